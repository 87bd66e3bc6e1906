/*
 * Checks the M3U text that BuildExportText makes from a parsed channel table and the file that
 * ExportPlaylist writes. The header carries url-tvg and cache only when a guide address or a cache
 * such as 1500 is given, and "Auto" or "300" leave cache out. Channel lines get tvg-name,
 * tvg-shift and tvg-logo from the stored settings fields, and addresses come out in the form the
 * reader stored. A round trip reads the export back and compares those fields.
 */
#include "channels/playlist_export.h"

#include <gtest/gtest.h>

#include "base/datetime.h"
#include "channels_test_util.h"
#include "platform/files.h"
#include "support/test_support.h"

namespace strimora::channels {
namespace {

using testing::Lines;

TEST(PlaylistExport, TwoChannelsWithoutAttributes) {
  const auto p = testing::Parse(
      Lines({"#EXTM3U", "#EXTINF:-1,One", "http://a/1", "#EXTINF:-1,Два", "udp://239.0.0.1:1234"}));
  EXPECT_EQ(BuildExportText(*p.table, "", "Auto"),
            "#EXTM3U\r\n#EXTINF:-1,One\r\nhttp://a/1\r\n#EXTINF:-1,Два\r\nudp://@239.0.0.1:1234");
}

TEST(PlaylistExport, HeaderLine) {
  const auto p = testing::Parse(Lines({"#EXTM3U", "#EXTINF:-1,One", "a"}));
  const auto header = [&](const char* tvg, const char* cache) {
    const std::string text = BuildExportText(*p.table, tvg, cache);
    return text.substr(0, text.find("\r\n"));
  };
  EXPECT_EQ(header("", "300"), "#EXTM3U");
  EXPECT_EQ(header("http://g/x.xml", "Auto"), "#EXTM3U url-tvg=\"http://g/x.xml\" ");
  EXPECT_EQ(header("", "1500"), "#EXTM3U cache=1500 ");
  EXPECT_EQ(header("http://g", "1500"), "#EXTM3U url-tvg=\"http://g\" cache=1500 ");
}

TEST(PlaylistExport, ChannelLines) {
  auto p = testing::Parse(Lines({"#EXTM3U", "#EXTINF:-1,A", "a", "#EXTINF:-1,B", "b",
                                 "#EXTINF:-1,C", "c", "#EXTINF:-1,D", "d"}));
  ChannelTable& t = *p.table;
  // Split on "|", field 15 becomes tvg-name, 16 becomes tvg-shift and 19 becomes tvg-logo. A shift
  // of "0" or empty is left out, as in rows 1 and 4, and a logo equal to the channel name ("C") is
  // left out too. Values containing a blank get quotes.
  t[1].settings = "|1|100|100|0|100|100|1|None|0|||||0|Guide One|0|0|0||";
  t[2].settings = "|1|100|100|0|100|100|1|None|0|||||0|g2|-2|0|0|http://l/b.png|";
  t[3].settings = "|1|100|100|0|100|100|1|None|0|||||0||3|0|0|C|";  // logo = name
  t[4].settings = "|1|100|100|0|100|100|1|None|0|||||0|||0|0|my logo.png|";
  const std::string text = BuildExportText(t, "", "Auto");
  // The blank before the comma ends a bare value.
  EXPECT_EQ(text, Lines({"#EXTM3U", R"(#EXTINF:-1 tvg-name="Guide One" ,A)", "a",
                         "#EXTINF:-1 tvg-name=g2 tvg-shift=-2 tvg-logo=http://l/b.png ,B", "b",
                         "#EXTINF:-1 tvg-shift=3 ,C", "c",
                         R"(#EXTINF:-1 tvg-logo="my logo.png" ,D)", "d"}));
}

TEST(PlaylistExport, ReadingTheExportGivesTheSameGuideSettings) {
  const std::string source = Lines({
      R"(#EXTM3U url-tvg="http://guide/a.xml" tvg-shift=1)",
      R"(#EXTINF:-1 tvg-id="first.ru" tvg-logo="http://logo/1.png" group-title="News",Первый)",
      "http://s/1",
      R"(#EXTINF:-1 tvg-name="Канал Два" tvg-shift="-2",Второй)",
      "udp://239.1.1.1:5000",
      R"(#EXTINF:-1 tvg-shift="0" tvg-logo="http://logo/3 x.png",Третий)",
      "http://s/3",
      "#EXTINF:-1,Plain",
      "http://s/4",
      R"(#EXTINF:-1 tvg-id="x",Plain)",
      "http://s/5",
  });
  const auto first = testing::Parse(source);
  ASSERT_EQ(first.count(), 5);
  const std::string exported = BuildExportText(*first.table, "http://guide/a.xml", "Auto");
  const auto again = testing::Parse(exported);
  ASSERT_EQ(again.count(), first.count());
  for (int i = 1; i <= first.count(); ++i) {
    SCOPED_TRACE(first[i].name);
    EXPECT_EQ(again[i].name, first[i].name);
    EXPECT_EQ(again[i].mrl, first[i].mrl);
    // Only the guide name, guide shift and logo fields are compared; other settings may differ
    // after the round trip.
    for (int f : {kFieldGuideName, kFieldGuideShift, kFieldLogo}) {
      EXPECT_EQ(SettingsField(again[i].settings, f), SettingsField(first[i].settings, f))
          << "field " << f;
    }
  }
  EXPECT_EQ(again.result.values.urlTvg, "http://guide/a.xml");
}

TEST(PlaylistExport, WritesTheChosenFile) {
  test::TempDir dir;
  ChannelTable empty;
  bool asked = false;
  const AskExportPath ask = [&](const std::string&) {
    asked = true;
    return dir.File("x.m3u");
  };
  // With no channels, the outcome is decided before the path callback is ever called.
  EXPECT_EQ(ExportPlaylist(empty, "", "Auto", ask), ExportOutcome::NoChannels);
  EXPECT_FALSE(asked);

  const auto p = testing::Parse(Lines({"#EXTM3U", "#EXTINF:-1,One", "a"}));
  // An empty path from the callback means the user cancelled.
  EXPECT_EQ(ExportPlaylist(*p.table, "", "Auto", [](const std::string&) { return std::string(); }),
            ExportOutcome::Cancelled);

  std::string proposed;
  // The existing file is longer than the new text; the read-back shows it is replaced whole, with
  // no old tail left.
  test::WriteFile(dir.File("x.m3u"), "old contents that are longer than the new ones");
  EXPECT_EQ(ExportPlaylist(*p.table, "", "Auto",
                           [&](const std::string& name) {
                             proposed = name;
                             return dir.File("x.m3u");
                           }),
            ExportOutcome::Written);
  EXPECT_EQ(test::ReadFile(dir.File("x.m3u")), "#EXTM3U\r\n#EXTINF:-1,One\r\na");
  EXPECT_EQ(proposed, base::FormatDateTime("yyyy-MM-dd", base::Now()) + ".m3u");
  EXPECT_EQ(ProposedExportFileName(base::EncodeDate(2026, 3, 7)), "2026-03-07.m3u");

  // Writing into a folder that does not exist reports WriteFailed.
  EXPECT_EQ(ExportPlaylist(*p.table, "", "Auto",
                           [&](const std::string&) { return dir.File("missing/dir/x.m3u"); }),
            ExportOutcome::WriteFailed);
}

}  // namespace
}  // namespace strimora::channels
