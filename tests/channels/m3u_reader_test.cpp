/*
 * Checks the playlist reader by giving it M3U texts and comparing the channel table it fills. Most
 * rules run through the ReaderCases table, where each expected channel is written as
 * "Name|MRL|Group" and chosen settings fields are checked by number. Separate tests cover
 * encodings (UTF-16 with a byte-order mark, and Windows-1251 lines mixed with UTF-8), lists past
 * 2047 entries and up to kMaxChannels, header values and how they survive ResetTable, the
 * decideSettings callback, definition hashes, time-zone shifts and lookups that include entry 0.
 * HoldsChannel is checked against what Parse itself produces, so the two must agree on what counts
 * as a channel.
 */
#include "channels/m3u_reader.h"

#include <gtest/gtest.h>

#include <ctime>
#include <vector>

#include "base/md5.h"
#include "channels/attributes.h"
#include "channels_test_util.h"
#include "support/test_support.h"

namespace strimora::channels {
namespace {

using testing::Lines;
using testing::Parse;

// One expected settings field of a channel. Channels count from 1, and the field numbers are those
// of Parse's field(); in the cases below, 15 holds tvg-id and 16 holds tvg-shift.
struct FieldCheck {
  int channel;
  int field;
  std::string value;
};

// The group column is a marker, not the channel's group. It is set on the first channel of each
// run of equal groups, "$top" stands on the first channel when no group starts there, and later
// channels in a run stay empty.
struct ReaderCase {
  const char* title;
  std::string text;
  std::vector<std::string> channels;  // "Name|MRL|Group" for entries 1 … n
  std::vector<FieldCheck> fields = {};
};

// Examples of the marker rule. In the duplicate case, B's address m1 is already taken, so B is
// dropped and its G2 passes to C, the next channel without a group. In "News, Sport, News" the
// groups are not contiguous, so everything collapses to a single "$top".
std::vector<ReaderCase> ReaderCases() {
  return {
      {"a first line #EXTINF is the header: list-wide defaults, no channel",
       Lines({R"(#EXTINF:-1 tvg-shift="3" group-title="Hdr",First)", "http://a",
              "#EXTINF:-1,Second", "http://b"}),
       {"Second|http://b|Hdr"},
       {{1, 16, "3"}}},
      {"name cleaning: leading \"- \", bars and quotes go",
       Lines({"#EXTM3U", R"(#EXTINF:-1 tvg-id="a" group-title="News",- Первый|канал)", "http://x",
              R"(#EXTINF:-1,  "It's" - A )", "http://y"}),
       {"Первыйканал|http://x|News", "Its - A|http://y|"},
       {{1, 15, "a"}}},
      {"equal names get (2), (3); a literal \"X (2)\" moves on",
       Lines({"#EXTM3U", "#EXTINF:-1,X", "u1", "#EXTINF:-1,X", "u2", "#EXTINF:-1,X", "u3",
              "#EXTINF:-1,X (2)", "u4"}),
       {"X|u1|$top", "X (2)|u2|", "X (3)|u3|", "X (2) (2)|u4|"}},
      {"a duplicate address is dropped and its group goes to the next channel without one",
       Lines({"#EXTM3U", R"(#EXTINF:-1 group-title="G1",A)", "m1",
              R"(#EXTINF:-1 group-title="G2",B)", "m1", "#EXTINF:-1,C", "m2", "#EXTINF:-1,D", "m3",
              R"(#EXTINF:-1 group-title="G3",E)", "m1", R"(#EXTINF:-1 group-title="G4",F)", "m4",
              "#EXTINF:-1,H", "m5"}),
       {"A|m1|G1", "C|m2|G2", "D|m3|", "F|m4|G4", "H|m5|"}},
      {"header tvg-shift is inherited by channels without their own",
       Lines(
           {R"(#EXTM3U tvg-shift="2")", "#EXTINF:-1,A", "a", R"(#EXTINF:-1 tvg-shift="5",B)", "b"}),
       {"A|a|$top", "B|b|"},
       {{1, 16, "2"}, {2, 16, "5"}}},
      {"#EXTGRP before an #EXTINF overrides its group, after it does not",
       Lines({"#EXTM3U", "#EXTGRP:Before", R"(#EXTINF:-1 group-title="Own",A)", "a",
              R"(#EXTINF:-1 group-title="Own2",B)", "#EXTGRP:After", "b", "#EXTINF:-1,C",
              "#EXTGRP:Only", "c"}),
       {"A|a|Before", "B|b|Own2", "C|c|Only"}},
      {"multicast addresses are rewritten, fproto is put in front first",
       Lines({"#EXTM3U", "#EXTINF:-1,U", "udp://239.1.1.1:1234", "#EXTINF:-1,I",
              "igmp://239.1.1.2:1234", "#EXTINF:-1,K", "udp://@239.1.1.3:1234",
              R"(#EXTINF:-1 fproto="udp",F)", "//239.1.1.4:5000", "#EXTINF:-1,L",
              "udp://10.1.1.1:1234", "#EXTINF:-1,R", "rtp://239.1.1.5:5000"}),
       {"U|udp://@239.1.1.1:1234|$top", "I|udp://@239.1.1.2:1234|", "K|udp://@239.1.1.3:1234|",
        "F|udp://@239.1.1.4:5000|", "L|udp://10.1.1.1:1234|", "R|rtp://239.1.1.5:5000|"}},
      {"groups News, Sport, News dissolve into $top",
       Lines({"#EXTM3U", R"(#EXTINF:-1 group-title="News",A)", "a",
              R"(#EXTINF:-1 group-title="Sport",B)", "b", R"(#EXTINF:-1 group-title="News",C)",
              "c"}),
       {"A|a|$top", "B|b|", "C|c|"}},
      {"contiguous groups: marker on each run's first channel, $top before the first group",
       Lines({"#EXTM3U", "#EXTINF:-1,A", "a", R"(#EXTINF:-1 group-title="News",B)", "b",
              R"(#EXTINF:-1 group-title="News",C)", "c", R"(#EXTINF:-1 group-title="Sport",D)", "d",
              "#EXTINF:-1,E", "e"}),
       {"A|a|$top", "B|b|News", "C|c|", "D|d|Sport", "E|e|"}},
      {"an #EXTINF followed only by tag lines gets ?empty",
       Lines({"#EXTM3U", "#EXTINF:-1,A", "a", "#EXTINF:-1,B", "#EXTVLCOPT:x=1", ""}),
       {"A|a|$top", "B|?empty|"}},
      {"an #EXTINF on the last line stops the reader",
       Lines({"#EXTM3U", "#EXTINF:-1,A", "a", "#EXTINF:-1,B"}),
       {"A|a|$top"}},
      {"a blank line after #EXTINF is an empty address",
       Lines({"#EXTM3U", "#EXTINF:-1,A", "", "a", "#EXTINF:-1,B", "b"}),
       {"A||$top", "B|b|"}},
      {"attribute lines: #EXT-INETRA-*, #EXTIPTVOPT, #XMLTVID",
       Lines({"#EXTM3U", R"(#EXT-INETRA-CHANNEL-INF: tvg-id="inet")", "#EXTINF:-1,A", "a",
              "#EXTINF:-1,B", "#EXTIPTVOPT:tvg-shift=4", "#XMLTVID: xml-b ", "b",
              R"(#ext-inetra-grp: group-title="Low")", "#EXTINF:-1,C", "c"}),
       {"A|a|$top", "B|b|", "C|c|Low"},
       {{1, 15, "inet"}, {2, 15, "xml-b"}, {2, 16, "4"}}},
      {"UTF-8 byte-order mark on the header line",
       Lines({"\xEF\xBB\xBF#EXTM3U tvg-shift=1", "#EXTINF:-1,A", "a"}),
       {"A|a|$top"},
       {{1, 16, "1"}}},
      {"LF, CR LF and a lone CR",
       "#EXTM3U\n#EXTINF:-1,A\nhttp://a\r\n#EXTINF:-1,B\r\nhttp://b\rx\n",
       {"A|http://a|$top", "B|http://b\rx|"}},
      {"bare addresses and unknown tags are ignored",
       Lines({"#EXTM3U", "http://lonely", "#EXTVLCOPT:x", "=====", "#EXTINF:-1,A", "a"}),
       {"A|a|$top"}},
  };
}

// Compares entries 1 to lastIndex only; entry 0 is never compared here.
TEST(M3uReader, Cases) {
  for (const ReaderCase& c : ReaderCases()) {
    SCOPED_TRACE(c.title);
    const testing::Parsed p = Parse(c.text);
    std::vector<std::string> got;
    for (int i = 1; i <= p.table->lastIndex; ++i) {
      got.push_back(p[i].name + "|" + p[i].mrl + "|" + p[i].group);
    }
    EXPECT_EQ(got, c.channels);
    for (const FieldCheck& f : c.fields) {
      EXPECT_EQ(p.field(f.channel, f.field), f.value)
          << "channel " << f.channel << " field " << f.field;
    }
  }
}

// News is reported because it comes back after Sport; a single run of News is not reported.
TEST(M3uReader, GroupsNotContiguousIsReported) {
  const auto mixed = Parse(Lines({"#EXTM3U", R"(#EXTINF:-1 group-title="News",A)", "a",
                                  R"(#EXTINF:-1 group-title="Sport",B)", "b",
                                  R"(#EXTINF:-1 group-title="News",C)", "c"}));
  EXPECT_TRUE(mixed.result.groupsNotContiguous);
  const auto runs = Parse(Lines({"#EXTM3U", R"(#EXTINF:-1 group-title="News",A)", "a",
                                 R"(#EXTINF:-1 group-title="News",B)", "b"}));
  EXPECT_FALSE(runs.result.groupsNotContiguous);
}

// Builds UTF-16LE bytes by hand: the FF FE byte-order mark, then each code unit with its low byte
// first.
TEST(M3uReader, Utf16File) {
  const std::u16string text =
      u"#EXTM3U\r\n#EXTINF:-1 group-title=\"Новости\",Первый\r\nhttp://a\r\n";
  std::string bytes = "\xFF\xFE";
  for (const char16_t c : text) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  const auto p = Parse(bytes);
  ASSERT_EQ(p.count(), 1);
  EXPECT_EQ(p[1].name, "Первый");
  EXPECT_EQ(p[1].mrl, "http://a");
  EXPECT_EQ(p[1].group, "Новости");
  // Too short for UTF-16: taken as bytes.
  EXPECT_EQ(ConvertUtf16Text("\xFF\xFE"
                             "a"),
            "\xFF\xFE"
            "a");
}

TEST(M3uReader, Windows1251LinesAreConvertedUtf8LinesKept) {
  // "Первый" in Windows-1251, then a UTF-8 line in the same file.
  const std::string cp1251Name = "\xCF\xE5\xF0\xE2\xFB\xE9";
  const auto p = Parse(
      Lines({"#EXTM3U", "#EXTINF:-1 group-title=\"\xCD\xEE\xE2\xEE\xF1\xF2\xE8\"," + cp1251Name,
             "http://a", "#EXTINF:-1,Второй", "http://b"}));
  ASSERT_EQ(p.count(), 2);
  EXPECT_EQ(p[1].name, "Первый");
  EXPECT_EQ(p[1].group, "Новости");
  EXPECT_EQ(p[2].name, "Второй");
  // The definition hash is taken over the UTF-8 bytes.
  EXPECT_EQ(p.table->definitionHashes[1],
            base::Md5Hex(std::string("group-title=\"Новости\" ") + "Первый"));
}

std::string NumberedList(int count) {
  std::string text = "#EXTM3U";
  for (int i = 1; i <= count; ++i) {
    const std::string n = std::to_string(i);
    text += "\r\n#EXTINF:-1 group-title=\"G" + std::to_string(i / 1000) + "\",C" + n +
            "\r\nhttp://h/" + n;
  }
  return text;
}

TEST(M3uReader, ListsBeyond2047ChannelsAreReadWhole) {
  auto p = Parse(NumberedList(5000));
  ASSERT_EQ(p.count(), 5000);
  EXPECT_EQ(p.result.entriesLeftOut, 0);
  for (const int i : {1, 2047, 2048, 4000, 5000}) {
    EXPECT_EQ(p[i].name, "C" + std::to_string(i));
    EXPECT_EQ(p[i].mrl, "http://h/" + std::to_string(i));
  }
  // Channel 4000 is the first of the G4 run, so it holds the marker; 4001 inside the same run has
  // an empty group.
  EXPECT_EQ(p[4000].group, "G4");
  EXPECT_EQ(p[4001].group, "");
  EXPECT_EQ(p.table->definitionHashes[4000], base::Md5Hex(std::string("group-title=\"G4\" C4000")));

  // Duplicates and unique names are still found past the old limit, and a reload of a
  // shorter list into the same (grown) table leaves no channel of the longer one behind.
  std::string text = NumberedList(3000);
  text += "\r\n#EXTINF:-1,C2999\r\nhttp://h/new\r\n#EXTINF:-1,Dup\r\nhttp://h/2500";
  // The table grew to 5000 entries in the first parse; after ResetTable, entry 4000 must be
  // emptied and can no longer be found by name.
  ResetTable(*p.table);
  ParsePlaylist(*p.table, text, {.decideSettings = {}, .zoneHours = 0});
  ASSERT_EQ(p.count(), 3001);
  EXPECT_EQ(p[3001].name, "C2999 (2)");
  EXPECT_EQ(p[3001].mrl, "http://h/new");
  EXPECT_TRUE((*p.table)[4000].name.empty());
  EXPECT_EQ(FindByName(*p.table, "C4000"), -1);
}

// With kMaxChannels + 25 entries, reading stops at kMaxChannels and the remaining 25 are counted
// in entriesLeftOut.
TEST(M3uReader, StopsAtTheTableLimitAndCountsWhatIsLeftOut) {
  const auto p = Parse(NumberedList(kMaxChannels + 25));
  EXPECT_EQ(p.result.channelCount, kMaxChannels);
  EXPECT_EQ(p[kMaxChannels].name, "C" + std::to_string(kMaxChannels));
  EXPECT_EQ(p.result.entriesLeftOut, 25);
}

TEST(M3uReader, HoldsChannelOnlyWhenTheReaderWouldCreateOne) {
  // A zero byte after each ASCII character gives little-endian UTF-16 after the FF FE mark.
  std::string utf16 = "\xFF\xFE";
  for (const char c : std::string_view("#EXTM3U\r\n#EXTINF:-1,A\r\nhttp://a\r\n")) {
    utf16 += c;
    utf16 += '\0';
  }
  const struct {
    const char* title;
    std::string text;
    bool holds;
  } cases[] = {
      {"a plain list", Lines({"#EXTM3U", "#EXTINF:-1,A", "http://a"}), true},
      {"option lines before the address",
       Lines({"#EXTM3U", "#EXTINF:-1,A", "#EXTGRP:x", "udp://@1"}), true},
      {"lower-case tag, LF line ends", "#EXTM3U\n#extinf:0 tvg-id=\"a\",A\nhttp://a\n", true},
      {"UTF-16 text", utf16, true},
      {"the first line is the header", "#EXTINF:-1,A\r\nhttp://a", false},
      {"an entry on the last line", Lines({"#EXTM3U", "#EXTINF:-1,A"}), false},
      {"an entry with an empty address line", Lines({"#EXTM3U", "#EXTINF:-1,A", "", "http://a"}),
       false},
      {"an entry without comma", Lines({"#EXTM3U", "#EXTINF:-1 A", "http://a"}), false},
      {"bare addresses", Lines({"#EXTM3U", "http://a", "http://b"}), false},
      {"a header only", "#EXTM3U url-tvg=\"http://g/x.xml\"\r\n", false},
      {"a JSON error", R"({"error":"invalid token","code":403})", false},
      {"a text error", "Access denied\r\n#EXTINF is not for you\r\n", false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(HoldsChannel(c.text), c.holds);
    // The same answer as the reader itself gives: a channel with an address.
    const auto p = Parse(c.text);
    // A list holds a channel exactly when the first parsed entry has an address that is neither
    // empty nor "?empty".
    EXPECT_EQ(p.count() > 0 && !p[1].mrl.empty() && p[1].mrl != "?empty", c.holds);
  }
}

TEST(M3uReader, HeaderValues) {
  ChannelTable table;
  // This value is set before parsing, and the header's reportlog does not replace it; reportStat,
  // which is empty here, takes the first header's value.
  table.reportLog = "kept";
  const std::string text = Lines(
      {R"(#EXTM3U url-tvg="http://g1" url-m3u="http://m1" cache=500 reportstat="http://s1" reportlog="http://l1")",
       "#EXTINF:-1,A", "a",
       R"(#EXTM3U url-tvg="http://g2" url-m3u="http://m2" cache=900 reportstat="http://s2" m3uautoload=no)",
       "#EXTINF:-1,B", "b"});
  const ParseResult r = ParsePlaylist(table, text, {.decideSettings = {}, .zoneHours = 0});
  // All url-tvg values are joined with ", ", while url-m3u and cache take the last header's value.
  EXPECT_EQ(r.values.urlTvg, "http://g1, http://g2");
  EXPECT_EQ(r.values.urlM3u, "http://m2");
  EXPECT_EQ(r.values.cache, "900");
  EXPECT_EQ(r.values.m3uAutoload, std::optional<bool>(false));
  EXPECT_FALSE(r.values.nameAsKey);
  EXPECT_FALSE(r.values.noCache);
  EXPECT_EQ(table.reportStat, "http://s1");
  EXPECT_EQ(table.reportLog, "kept");
  // The first value seen survives a reload of the same table.
  ResetTable(table);
  ParsePlaylist(table, R"(#EXTM3U reportstat="http://s3")");
  EXPECT_EQ(table.reportStat, "http://s1");

  // Short headers (under 13 characters) and headers without "=" are skipped.
  const auto shortHeader = Parse(Lines({"#EXTM3U a=1", "#EXTINF:-1,A", "a"}));
  EXPECT_EQ(shortHeader.field(1, 16), "");  // no attributes at all: settings left empty
  EXPECT_EQ(shortHeader[1].settings, "");

  const auto autoload = Parse(R"(#EXTM3U m3uautoload="YES" nocache=1)");
  EXPECT_EQ(autoload.result.values.m3uAutoload, std::optional<bool>(true));
  EXPECT_TRUE(autoload.result.values.noCache);
  EXPECT_TRUE(autoload.table->nameAsKey);
  // A value such as "maybe" leaves m3uAutoload unset rather than false.
  const auto other = Parse(R"(#EXTM3U m3uautoload="maybe")");
  EXPECT_FALSE(other.result.values.m3uAutoload.has_value());
}

// Channel A comes before the nameaskey header, so its key is its address. B comes after it, so its
// key is the MD5 of its name. Whatever the callback returns is stored as the channel's settings.
TEST(M3uReader, SettingsDecisionSeesKeysAsKnownAtThatPoint) {
  std::vector<std::string> keys;
  std::vector<bool> hasAttributes;
  ParseOptions options;
  options.zoneHours = 0;
  options.decideSettings = [&](const NewChannel& c) {
    keys.push_back(c.ChannelKey());
    hasAttributes.push_back(c.HasAttributes());
    EXPECT_EQ(c.definitionHash, base::Md5Hex(std::string(c.attributes) + std::string(c.name)));
    return std::string("|stored|");
  };
  const auto p =
      Parse(Lines({"#EXTM3U", "#EXTINF:-1,A", "http://a", R"(#EXTM3U nameaskey="1" x="y")",
                   R"(#EXTINF:-1 tvg-id="b",B)", "http://b"}),
            options);
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0], "http://a");
  EXPECT_EQ(keys[1], base::Md5Hex("B"));
  EXPECT_EQ(hasAttributes, (std::vector<bool>{false, true}));
  EXPECT_EQ(p[1].settings, "|stored|");
  EXPECT_TRUE(p.result.values.nameAsKey);
  EXPECT_EQ(ChannelKey(*p.table, 2), base::Md5Hex("B"));
}

// The settings of a long list are decided in windows of channels (after their hashes): every
// channel once, in order, with its own attributes, hash and name-as-key flag as known when it
// was read, whichever way its attributes were built (plain line, option lines, pending group).
TEST(M3uReader, SettingsDecisionsOfALongListComeInOrderWithTheirOwnValues) {
  // Channel 101 is preceded by a header that turns on nameaskey. Every 7th channel gets an #EXTGRP
  // before it and every 5th an #EXTIPTVOPT logo line after it; 35, for example, gets both. An
  // extra entry reusing channel 60's address is dropped and must not reach decideSettings.
  std::vector<std::string> lines = {"#EXTM3U"};
  for (int k = 1; k <= 150; ++k) {
    if (k == 101) lines.push_back(R"(#EXTM3U nameaskey="1" x="y")");
    if (k % 7 == 0) lines.push_back("#EXTGRP:Pending " + std::to_string(k));
    lines.push_back("#EXTINF:-1 tvg-id=\"id" + std::to_string(k) + "\",Name " + std::to_string(k));
    if (k % 5 == 0) lines.push_back("#EXTIPTVOPT tvg-logo=\"logo" + std::to_string(k) + "\"");
    lines.push_back("http://a/" + std::to_string(k));
    if (k == 60) lines.insert(lines.end(), {"#EXTINF:-1,Again", "http://a/60"});  // dropped
  }
  std::string text;
  for (const std::string& l : lines) text += l + "\n";

  std::vector<int> order;
  ParseOptions options;
  options.decideSettings = [&](const NewChannel& c) {
    order.push_back(c.index);
    const std::string k = std::to_string(c.index);
    EXPECT_EQ(c.name, "Name " + k);
    EXPECT_EQ(c.mrl, "http://a/" + k);
    EXPECT_EQ(c.parsedAttributes->Value("tvg-id"), "id" + k);
    EXPECT_EQ(AttrValue(c.attributes, "tvg-logo"), c.index % 5 == 0 ? "logo" + k : "");
    EXPECT_EQ(AttrValue(c.attributes, "group-title"), c.index % 7 == 0 ? "Pending " + k : "");
    EXPECT_EQ(c.definitionHash, base::Md5Hex(std::string(c.attributes) + std::string(c.name)));
    // The flag is the header state at the moment the channel was read: false up to 100, true from
    // 101 on.
    EXPECT_EQ(c.nameAsKey, c.index > 100) << k;
    return "|s" + k + "|";
  };
  const auto p = Parse(text, options);
  ASSERT_EQ(p.count(), 150);
  ASSERT_EQ(order.size(), 150u);
  for (int i = 1; i <= 150; ++i) {
    EXPECT_EQ(order[static_cast<size_t>(i - 1)], i);
    EXPECT_EQ(p[i].settings, "|s" + std::to_string(i) + "|");
    // 32 characters: an MD5 digest in hex.
    EXPECT_EQ(p.table->definitionHashes[static_cast<size_t>(i)].size(), 32u);
  }
}

// The hash covers the attributes and the name but not the address, as the "same" case shows.
TEST(M3uReader, DefinitionHashFollowsAttributesAndName) {
  const auto a = Parse(Lines({"#EXTM3U", R"(#EXTINF:-1 tvg-id="x",A)", "a"}));
  const auto same = Parse(Lines({"#EXTM3U", R"(#EXTINF:-1 tvg-id="x",A)", "other-address"}));
  const auto attr = Parse(Lines({"#EXTM3U", R"(#EXTINF:-1 tvg-id="y",A)", "a"}));
  const auto name = Parse(Lines({"#EXTM3U", R"(#EXTINF:-1 tvg-id="x",B)", "a"}));
  const std::string h = a.table->definitionHashes[1];
  EXPECT_EQ(h.size(), 32u);
  EXPECT_EQ(same.table->definitionHashes[1], h);
  EXPECT_NE(attr.table->definitionHashes[1], h);
  EXPECT_NE(name.table->definitionHashes[1], h);
}

TEST(M3uReader, GroupCollapseAttributeListsGroups) {
  const auto p = Parse(Lines({"#EXTM3U", R"(#EXTINF:-1 group-title="News" group-collapse="1",A)",
                              "a", R"(#EXTINF:-1 group-title="News" group-collapse="1",B)", "b",
                              R"(#EXTINF:-1 group-title="Sport",C)", "c",
                              R"(#EXTINF:-1 group-title="Kids" group-collapse=1,D)", "d"}));
  // Each group is listed once, in order of first appearance, whether the value is quoted or bare;
  // Sport has no group-collapse and is left out.
  EXPECT_EQ(p.result.collapsedGroups, (std::vector<std::string>{"News", "Kids"}));
}

// A "tz±N" shift is added to the system's UTC offset. EET-2 (+2) with tz+3 gives 5, and EST5 (−5)
// with tz+3 gives −2; IST-5:30 with tz+0 gives 5, so the half hour is lost. "tz3" without a sign
// and plain numbers stay as written.
TEST(M3uReader, TimeZoneShifts) {
  struct Zone {
    const char* tz;
    const char* shift;
    const char* expected;
  };
  const Zone zones[] = {
      {"EET-2", "tz+3", "5"},   {"EET-2", "TZ-1", "1"}, {"EET-2", "tz3", "tz3"},
      {"EET-2", "tz+0", "2"},   {"EST5", "tz+3", "-2"}, {"IST-5:30", "tz+0", "5"},
      {"UTC0", "-4.5", "-4.5"}, {"EET-2", "3", "3"},
  };
  for (const Zone& z : zones) {
    SCOPED_TRACE(std::string(z.tz) + " " + z.shift);
    test::EnvGuard tz("TZ", z.tz);
    tzset();
    ChannelTable table;  // no zone given: the reader asks the system
    ParsePlaylist(
        table, Lines({"#EXTM3U", std::string("#EXTINF:-1 tvg-shift=\"") + z.shift + "\",A", "a"}));
    EXPECT_EQ(SettingsField(table[1].settings, 16), z.expected);
  }
  // The guard has already restored TZ at the end of each pass; this tzset makes the C library
  // reread it, so later tests see the original zone.
  tzset();
}

// Entry 0 exists with the address "?"; lookups include it, both by plain address and by its MD5
// with the flag set, and return -1 when nothing matches.
TEST(M3uReader, EntryZeroTakesPartInLookups) {
  // The empty-list text: a channel whose address is "?" like entry 0's is still created.
  const auto p = Parse("#EXTM3U\r\n#EXTINF:-1,Список каналов пуст!\r\n?");
  ASSERT_EQ(p.count(), 1);
  EXPECT_EQ(p[1].mrl, "?");
  EXPECT_EQ((*p.table)[0].name, "Файл или поток");
  EXPECT_EQ(FindByMrl(*p.table, "?"), 0);
  EXPECT_EQ(FindByMrl(*p.table, base::Md5Hex("?"), true), 0);
  EXPECT_EQ(FindByName(*p.table, "Список каналов пуст!"), 1);
  EXPECT_EQ(FindByName(*p.table, "nothing"), -1);
}

}  // namespace
}  // namespace strimora::channels
