// The logo library: the choice rules over a table of cases, and a folder of generated files.
#include "channels/logo_library.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace strimora::channels {
namespace {

LogoLibrary Library() {
  LogoLibrary library;
  for (const char* name : {"-TV", "Discovery", "Euronews", "Первый", "Спорт", "BBC One"}) {
    library.Add(name);
  }
  return library;
}

TEST(LogoLibrary, ChoiceRules) {
  const LogoLibrary library = Library();
  struct Case {
    const char* field;
    const char* name;
    bool reserveColumn;
    const char* expected;  // logo name, "" for none
  };
  const Case cases[] = {
      {"", "Discovery", false, "Discovery"},              // automatic by name
      {"Auto", "discovery", false, "Discovery"},          // letter case does not matter
      {"auto", "Discovery HD", false, "Discovery"},       // " HD" cut
      {"", "Euronews (UK)", false, "Euronews"},           // bracketed addition cut
      {"", "Euronews TV", false, "Euronews"},             // " TV"
      {"", "Euronews-tv", false, "Euronews"},             // "-TV" in any case
      {"", "EuronewsTV", false, "Euronews"},              // "TV"
      {"", "Первый ТВ", false, "Первый"},                 // Cyrillic " ТВ"
      {"", "Спорт-ТВ", false, "Спорт"},                   // Cyrillic "-ТВ"
      {"Спорт", "Discovery", false, "Спорт"},             // explicit name wins
      {"Nothing here", "BBC One", false, "BBC One"},      // unknown explicit: by the name
      {"Nothing here", "BBC One (UK) HD", false, ""},     // bracket cut only for the whole name
      {"", "Unknown", false, ""},                         // no logo…
      {"", "Unknown", true, "-TV"},                       // …or the generic one in a logo column
      {"http://127.0.0.1/x.png", "Discovery", true, ""},  // web logos come from the loader
      {"", "TV", false, ""},                              // nothing left after the suffix
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " / " + c.name);
    const int k = library.Choose(c.field, c.name, c.reserveColumn);
    EXPECT_EQ(k > 0 ? library.Name(k) : "", c.expected);
  }
}

TEST(LogoLibrary, FolderReplacesKnownNamesAndAppendsNewOnes) {
  test::TempDir folder;
  // Generated files: the library only names and orders them; decoding is the window's part.
  for (const char* file : {"Zeta.png", "Discovery.png", "alpha.gif", "notes.txt", "Beta.BMP"}) {
    test::WriteFile(folder.File(file), "generated");
  }
  LogoLibrary library = Library();
  const int before = library.Count();
  const auto added = library.AddFolder(folder.path(), false);
  ASSERT_EQ(added.size(), 4u);  // the text file is not a logo
  // Sorted by file name: "Beta.BMP", "Discovery.png", "Zeta.png", "alpha.gif".
  EXPECT_EQ(added[0].path, folder.File("Beta.BMP"));
  EXPECT_EQ(added[1].index, library.IndexOf("Discovery"));  // replaces the known logo
  EXPECT_EQ(library.Count(), before + 3);
  EXPECT_EQ(library.Name(before + 1), "Beta");
  EXPECT_EQ(library.Name(before + 3), "alpha");

  // The guide folder brings only bitmaps.
  LogoLibrary guide = Library();
  const auto fromGuide = guide.AddFolder(folder.path(), true);
  ASSERT_EQ(fromGuide.size(), 1u);
  EXPECT_EQ(guide.Name(fromGuide[0].index), "Beta");
}

}  // namespace
}  // namespace strimora::channels
