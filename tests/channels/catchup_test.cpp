// Archive announcements of list entries: what the reader keeps per channel from the catch-up
// attributes, and that they leave the settings string and the definition hash as they were.
#include "channels/catchup.h"

#include <gtest/gtest.h>

#include "channels/attributes.h"
#include "channels_test_util.h"

namespace strimora::channels {

void PrintTo(const CatchupInfo& info, std::ostream* out) {
  *out << "{mode " << static_cast<int>(info.mode) << ", days " << info.days << ", \"" << info.source
       << "\"}";
}

namespace {

using testing::Lines;
using testing::Parse;

struct CatchupCase {
  const char* title;
  const char* attributes;  // of the #EXTINF line
  CatchupInfo expected;
};

TEST(Catchup, ReaderKeepsWhatEachChannelAnnounces) {
  const std::string source = "?offset=-${offset}&utcstart=${timestamp}";
  const CatchupCase cases[] = {
      {"append with days and a template",
       R"(catchup="append" catchup-days="3" catchup-source="?offset=-${offset}&utcstart=${timestamp}")",
       {CatchupMode::Append, 3, source}},
      {"the spelling catch-up, mode in capitals",
       R"(catch-up="DEFAULT" catchup-days="2" catchup-source="http://a/${start}")",
       {CatchupMode::Default, 2, "http://a/${start}"}},
      {"append without a template takes the mode of catchup-type",
       R"(catchup="append" catchup-days="7" catchup-type="flussonic")",
       {CatchupMode::Flussonic, 7, ""}},
      {"default without a template asks as shift",
       R"(catchup="default" catchup-days="4")",
       {CatchupMode::Shift, 4, ""}},
      {"fs and xc, no day count: the default days",
       R"(catchup="fs")",
       {CatchupMode::Flussonic, kDefaultCatchupDays, ""}},
      {"xc", R"(catchup="xc" catchup-days="1")", {CatchupMode::Xc, 1, ""}},
      {"a bare tvg-rec is a shift archive", R"(tvg-rec="3")", {CatchupMode::Shift, 3, ""}},
      {"a bare timeshift likewise", R"(timeshift="5")", {CatchupMode::Shift, 5, ""}},
      {"catchup-days wins over timeshift",
       R"(timeshift="3" catchup="shift" catchup-days="2")",
       {CatchupMode::Shift, 2, ""}},
      {"tvg-rec 0 is no archive", R"(tvg-rec="0")", {}},
      {"a mode with 0 days is no archive", R"(catchup="shift" catchup-days="0")", {}},
      {"an unknown mode is no archive", R"(catchup="vod" catchup-days="3" tvg-rec="3")", {}},
      {"catchup-days alone is no archive", R"(catchup-days="3")", {}},
      {"no attributes", R"(tvg-id="x")", {}},
  };
  for (const CatchupCase& c : cases) {
    SCOPED_TRACE(c.title);
    const auto p = Parse(
        Lines({"#EXTM3U", std::string("#EXTINF:-1 ") + c.attributes + ",A", "http://h/a.m3u8"}));
    ASSERT_EQ(p.count(), 1);
    EXPECT_EQ(p.table->catchup[1], c.expected);
    // The same as the attributes alone give.
    EXPECT_EQ(CatchupFromAttributes(AttributeText(c.attributes)), c.expected);
  }
}

TEST(Catchup, HeaderAnnouncesForEveryChannelAndTheSettingsStringStaysAsItWas) {
  const std::string withArchive =
      Lines({R"(#EXTM3U url-tvg="http://g/e.xml" catchup="shift" catchup-days="5")",
             R"(#EXTINF:-1 tvg-id="one",One)", "http://h/1",
             R"(#EXTINF:-1 catchup="append" catchup-source="&x=${start}",Two)", "http://h/2"});
  const auto p = Parse(withArchive);
  ASSERT_EQ(p.count(), 2);
  EXPECT_EQ(p.table->catchup[1], (CatchupInfo{CatchupMode::Shift, 5, ""}));
  EXPECT_EQ(p.table->catchup[2], (CatchupInfo{CatchupMode::Append, 5, "&x=${start}"}));
  // The settings string holds nothing of the archive: the list without the catch-up attributes
  // gives the same string for both channels.
  const auto plain =
      Parse(Lines({R"(#EXTM3U url-tvg="http://g/e.xml")", R"(#EXTINF:-1 tvg-id="one",One)",
                   "http://h/1", "#EXTINF:-1,Two", "http://h/2"}));
  EXPECT_EQ(p[1].settings, plain[1].settings);
  EXPECT_EQ(p[2].settings, ChannelSettingsTemplate);

  // A reload into the same table forgets what the previous list announced.
  ResetTable(*p.table);
  ParsePlaylist(*p.table, Lines({"#EXTM3U", "#EXTINF:-1,Two", "http://h/2"}));
  EXPECT_FALSE(p.table->catchup[1].Available());
  EXPECT_FALSE(p.table->catchup[2].Available());
}

}  // namespace
}  // namespace strimora::channels
