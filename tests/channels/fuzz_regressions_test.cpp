// Inputs found by the reader's fuzz target (tests/fuzz/playlist.cpp), kept as regression cases.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "channels/attributes.h"
#include "channels/playlist_export.h"
#include "channels_test_util.h"

namespace strimora::channels {
namespace {

// The invariants the fuzz target checks after every parse.
void ExpectSoundTable(const ChannelTable& t) {
  ASSERT_GE(t.lastIndex, 0);
  ASSERT_LE(t.lastIndex, kMaxChannels);
  std::set<std::string> names;
  for (int i = 1; i <= t.lastIndex; ++i) {
    if (t[i].name != kEntryZeroName) EXPECT_TRUE(names.insert(t[i].name).second) << t[i].name;
    EXPECT_EQ(t[i].mrl.find("udp://2"), std::string::npos);
    EXPECT_EQ(t[i].mrl.find("igmp://"), std::string::npos);
    if (!t[i].settings.empty()) EXPECT_EQ(testing::CountBars(t[i].settings), 20);
  }
}

// An attribute name that is not UTF-8 is lowered byte for byte, like the attribute text
// around it: it must not match the UTF-8 form of the same letter.
TEST(FuzzRegressions, NonUtf8AttributeName) {
  const std::string input(
      "#EXTM\xd4\xd4\xd4\xd4\xd4\x0a#E\xa2\xab\xb6\xb1"
      "F:-1 tvg-id \x00\x00\x00\x00\x00\x00\x00\x04=/15E143U"
      "\xd4\xd4\xd4\xd4\xd4\xd4\xd4\xd4\xd4\xd4\xd4\xd4\xd4\xd4\xd4\xd4\xd4\xd4\xd4\xd4\xd4\xd4"
      "\xd4\xd4\xd4\xd4\x0a#E\xa2\xab\xb6\xb1"
      "F:-1 tvg-\x01\x00\x00\x80\xff\xff\xff\xff\x00\x00\x04=/15E148\x22 gro #extm\xc3\x94="
      "up-title=\x22UndeM3U\x0a\x9a"
      "E\xa2\xab\xb6\xb1group-titfinu8\x0a",
      160);
  ASSERT_EQ(input.size(), 160u);
  EXPECT_EQ(AttrValue(input.substr(6), input.substr(0, 6)), "");
  EXPECT_EQ(AttrValue("#extm\xc3\x94=x", "#EXTM\xc3\x94"), "x");  // the UTF-8 name matches

  const auto p = testing::Parse(input);
  ExpectSoundTable(*p.table);
  const auto again = testing::Parse(BuildExportText(*p.table, "", "Auto"));
  ExpectSoundTable(*again.table);
}

}  // namespace
}  // namespace strimora::channels
