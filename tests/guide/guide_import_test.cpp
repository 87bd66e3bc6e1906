// Importing a guide source: gzip XMLTV, an archive holding an XMLTV document and a JTV pair,
// TV.ALL; the start-up import that runs only when the source changed; the guide service that
// imports on its worker and then runs the outdated test.
#include "guide/guide_import.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <string>

#include "guide/guide_service.h"
#include "platform/files.h"
#include "support/test_support.h"
#include "support/zip_writer.h"

namespace strimora::guide {
namespace {

using namespace std::chrono_literals;
using test::TempDir;
using test::WriteFile;

// Builds the path of a test-corpus XMLTV file under the shared test data folder.
std::string Fixture(const std::string& name) { return test::DataDir() + "/xmltv/" + name; }

TEST(GuideImport, GzipXmltvArchiveAndTvAll) {
  TempDir dir;
  const std::string folder = dir.File("TVGuide"), index = folder + "/.index";
  GuideImportResult r =
      ImportGuideFile(Fixture("iptv-org-epg/epgshare-arabic.xml.gz"), folder, index);
  EXPECT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.kind, GuideSourceKind::Gzip);
  EXPECT_GT(r.files, 0);
  GuideStore store(folder);
  store.LoadIndex();
  EXPECT_TRUE(store.Load("AlJazeera.Arabic.net"));
  // The gzip source is unpacked to a temporary file in the guide folder, which must be gone once
  // the import ends.
  EXPECT_FALSE(platform::FileExists(folder + "/.source-unpacked.tmp"));

  // A ZIP with an XMLTV document and a JTV pair: the document is converted, the pair stays.
  const std::string ndx = std::string("\x01\x00\x00\x00", 4) +
                          std::string("\x00\x60\x1c\x9b\x9f\x5c\xda\x01", 8) +
                          std::string("\x1a\x00", 2);
  const std::string pdt = std::string(26, 'h') + std::string("\x04\x00", 2) + "Film";
  // The XMLTV document is deflated and the JTV pair is stored as is, so one archive mixes both
  // entry kinds and both must come through the import.
  WriteFile(dir.File("mixed.zip"),
            test::BuildZip({{.name = "guide.xml",
                             .data = test::ReadFile(Fixture("iptv-org-epg/grab-multilang.xml")),
                             .deflate = true},
                            {.name = "Kino.ndx", .data = ndx},
                            {.name = "Kino.pdt", .data = pdt}}));
  const std::string folder2 = dir.File("TVGuide2");
  r = ImportGuideFile(dir.File("mixed.zip"), folder2, folder2 + "/.index");
  EXPECT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.kind, GuideSourceKind::Archive);
  // The XMLTV document is converted into per-channel guide files, so the document itself must not
  // be copied into the folder.
  EXPECT_FALSE(platform::FileExists(folder2 + "/guide.xml"));
  GuideStore store2(folder2);
  store2.LoadIndex();
  EXPECT_TRUE(store2.Load("Channel 1"));  // display name of channel 140
  ASSERT_TRUE(store2.Load("Kino"));
  // Entry 0 of a loaded list is the header the store adds, so the first programme of the pair is
  // entry 1.
  EXPECT_EQ((*store2.Load("Kino"))[1].title, "Film");

  // A TV.ALL source: the marker line, one day header naming the channel, and one programme, which
  // give exactly one guide file.
  WriteFile(dir.File("tv.all"), "TV.ALL\r\nПонедельник, 01 января. Канал\r\n06:00 Новости\r\n");
  r = ImportGuideFile(dir.File("tv.all"), dir.File("T3"), dir.File("T3/.index"));
  EXPECT_EQ(r.kind, GuideSourceKind::TvAll);
  EXPECT_EQ(r.files, 1);

  WriteFile(dir.File("other.bin"), "neither a guide nor an archive");
  EXPECT_FALSE(ImportGuideFile(dir.File("other.bin"), dir.File("T4"), dir.File("T4/.i")).ok);
  EXPECT_EQ(LocalGuideSourcePath("file:///srv/guide.xml"), "/srv/guide.xml");
  EXPECT_EQ(LocalGuideSourcePath("http://example.com/guide.xml"), "");
}

TEST(GuideImport, StartUpImportRunsOnlyWhenTheSourceChanged) {
  TempDir dir;
  const std::string folder = dir.File("TVGuide"), index = folder + "/.index";
  const std::string source = dir.File("guide.xml");
  WriteFile(source, test::ReadFile(Fixture("iptv-org-epg/grab-multilang.xml")));
  // The first call imports, since no earlier import of this source exists.
  ASSERT_TRUE(ImportGuideSourceIfChanged(source, folder, index));
  const auto first = platform::ListFolder(folder);
  // The same content a second time still reports success, but the folder listing must match the
  // first one exactly.
  ASSERT_TRUE(ImportGuideSourceIfChanged(source, folder, index));
  EXPECT_EQ(platform::ListFolder(folder), first);  // not imported again

  // New content counts as a change and triggers a fresh import.
  WriteFile(source, test::ReadFile(Fixture("iptv-org-epg/greek-workers.xml")));
  GuideImportResult r;
  ASSERT_TRUE(ImportGuideSourceIfChanged(source, folder, index, &r));
  EXPECT_TRUE(r.ok);
  GuideStore store(folder);
  store.LoadIndex();
  EXPECT_FALSE(store.Load("Channel 1"));  // the old guide is gone with its files
  const auto second = platform::ListFolder(folder);

  // A source that cannot be imported leaves the working guide alone.
  WriteFile(source, "<html>an error page</html>\n");
  EXPECT_FALSE(ImportGuideSourceIfChanged(source, folder, index));
  EXPECT_EQ(platform::ListFolder(folder), second);
  EXPECT_FALSE(ImportGuideSourceIfChanged(dir.File("missing.xml"), folder, index));
}

TEST(GuideService, ImportsTheLocalSourceOnItsWorkerThenRunsTheOutdatedTest) {
  TempDir dir;
  const std::string source = dir.File("g.xml");
  WriteFile(source, test::ReadFile(Fixture("iptv-org-epg/grab-multilang.xml")));
  std::mutex m;
  int runs = 0, withGuide = -1;
  OutdatedMonitor::Hooks hooks;
  // Two guide references, one with an empty name, so the outdated result can tell channels with a
  // guide from those without.
  hooks.refs = [] { return std::vector<GuideRef>{{"", 0}, {"Channel 1", 0}}; };
  // A fixed clock keeps the outdated test from depending on the real date.
  hooks.clock = [] { return base::EncodeDate(2022, 10, 20) + base::EncodeTime(5, 0, 0); };
  // The done hook runs on the service's worker thread, so its counters are written and read only
  // under the mutex.
  hooks.done = [&](const OutdatedResult& r) {
    std::lock_guard lock(m);
    ++runs;
    withGuide = r.withGuide;
  };
  GuideService service(dir.File("TVGuide"), dir.File("TVGuide/.index"), hooks);
  service.Start("file://" + source);
  // The import and the first outdated run happen on the worker, so the test waits for the hook
  // rather than for Start to return.
  ASSERT_TRUE(test::WaitFor(
      [&] {
        std::lock_guard lock(m);
        return runs >= 1;
      },
      30s));
  EXPECT_TRUE(service.ImportFinished());
  {
    std::lock_guard lock(m);
    // Only the reference naming "Channel 1" finds a guide; the empty name finds none.
    EXPECT_EQ(withGuide, 1);
  }
  EXPECT_TRUE(service.store().Load("Channel 1"));
  service.Stop();
}

}  // namespace
}  // namespace strimora::guide
