/*
 * Checks how attribute values are read out of a list entry's attribute text and how a channel's
 * bar-separated settings string is built from them. The table-driven cases for AttrValue cover
 * quoting, name case, repeats and the length limit. SettingsField and SettingsFromAttributes are
 * checked field by field. The last two tests compare AttrValue and a prepared AttributeText with
 * test::ReferenceAttrValue, over the fixture playlists and over hand-made awkward texts.
 */
#include "channels/attributes.h"

#include <gtest/gtest.h>

#include "base/text.h"
#include "channels/channel_table.h"
#include "channels_test_util.h"
#include "platform/files.h"
#include "support/reference_attributes.h"
#include "support/test_support.h"

namespace strimora::channels {
namespace {

TEST(AttrValue, Cases) {
  struct Case {
    std::string attributes;
    const char* name;
    std::string expected;
  };
  // At most 1024 characters after the quote are looked at, closing quote included.
  const std::string long1023(1023, 'v');
  // With the closing quote this is 1025 characters, one past the limit, so the expected value is
  // empty rather than a cut-off string.
  const std::string long1024(1024, 'v');
  // The name is matched without regard to case or surrounding blanks, while the value keeps its
  // case. The xtvg-id case shows that a name ending a longer name does not match.
  const Case cases[] = {
      {R"(tvg-id="a b" x=1)", "tvg-id", "a b"},
      {R"(tvg-id='q' x=1)", "tvg-id", "q"},
      {R"(x=1 tvg-id=abc y=2)", "tvg-id", "abc"},
      {R"(tvg-id=abc)", "tvg-id", "abc"},
      {R"(TVG-ID="Keep Case")", " tvg-id ", "Keep Case"},
      {R"(ГРУППА="x")", "группа", "x"},
      {R"(tvg-id="abc)", "tvg-id", ""},  // no closing quote: empty, no fallback
      {R"(a="1" a="2")", "a", "1"},      // the first occurrence wins
      {R"(xtvg-id="1" tvg-id="2")", "tvg-id", "2"},
      {R"(a=x b='y' a="z")", "a", "z"},  // quoted forms are tried before the bare one
      {R"(a='x' a="z")", "a", "z"},
      {R"(tvg-id="" tvg-name="n")", "tvg-id", ""},
      {R"(other="1")", "tvg-id", ""},
      {"", "tvg-id", ""},
      {"a=\"" + long1023 + "\"", "a", long1023},
      {"a=\"" + long1024 + "\"", "a", ""},
  };
  for (const Case& c : cases) {
    // The trace is cut to 60 characters so the 1024-character cases stay readable.
    SCOPED_TRACE(c.attributes.substr(0, 60) + " / " + c.name);
    EXPECT_EQ(AttrValue(c.attributes, c.name), c.expected);
  }
}

TEST(AttrValue, LimitCountsCharactersNotBytes) {
  std::string cyr;
  // Each ж is two bytes in UTF-8, so the 1001 characters up to the closing quote fit the limit
  // even though they take 2001 bytes.
  for (int i = 0; i < 1000; ++i) cyr += "ж";  // 2000 bytes, 1000 characters
  EXPECT_EQ(AttrValue("a=\"" + cyr + "\"", "a"), cyr);
}

// Fields are numbered from 1: field n lies between the nth and the next bar. A number past the
// last bar gives an empty string, as "|a|b|" with field 3 shows.
TEST(SettingsField, Fields) {
  EXPECT_EQ(SettingsField(ChannelSettingsTemplate, 1), "1");
  EXPECT_EQ(SettingsField(ChannelSettingsTemplate, 2), "100");
  EXPECT_EQ(SettingsField(ChannelSettingsTemplate, 8), "None");
  EXPECT_EQ(SettingsField(ChannelSettingsTemplate, 14), "0");
  EXPECT_EQ(SettingsField(ChannelSettingsTemplate, 15), "");
  EXPECT_EQ(SettingsField(ChannelSettingsTemplate, 18), "0");
  EXPECT_EQ(SettingsField(ChannelSettingsTemplate, 19), "");
  EXPECT_EQ(SettingsField(ChannelSettingsTemplate, 20), "");
  EXPECT_EQ(SettingsField("|a|b|", 2), "b");
  EXPECT_EQ(SettingsField("|a|b|", 3), "");
  EXPECT_EQ(SettingsField("", 1), "");
  // The string starts and ends with a bar, so it holds one more bar than it has fields.
  EXPECT_EQ(testing::CountBars(ChannelSettingsTemplate), kSettingsFieldCount + 1);
}

// Fields 7 to 19 here are: deinterlace, aspect, crop on, width, height, left, top, a field left at
// 0, guide name, shift, audio track, mono, logo.
TEST(SettingsFromAttributes, EveryField) {
  EXPECT_EQ(SettingsFromAttributes(R"(deinterlace=3 aspect-ratio=16:9 crop=720x576+8+0 )"
                                   R"(tvg-name="N 1" tvg-shift=-2 audio-track=2 mono=1 )"
                                   R"(tvg-logo="http://l/x.png")",
                                   0),
            "|1|100|100|0|100|100|3|16:9|1|720|576|8|0|0|N 1|-2|2|1|http://l/x.png|");
  // No attributes at all: the template's values.
  EXPECT_EQ(SettingsFromAttributes("", 0), ChannelSettingsTemplate);
  // An attribute the reader does not use changes nothing.
  EXPECT_EQ(SettingsFromAttributes("unrelated=1", 0), ChannelSettingsTemplate);
}

// The guide name is looked up in the order tvg-id, tvg-name, channel-id, cn-id. An empty value
// counts as absent, as the last case shows.
TEST(SettingsFromAttributes, GuideNameFallbacks) {
  const struct {
    const char* attributes;
    const char* guide;
  } cases[] = {
      {R"(cn-id="d" channel-id="c" tvg-name="b" tvg-id="a")", "a"},
      {R"(cn-id="d" channel-id="c" tvg-name="b")", "b"},
      {R"(cn-id="d" channel-id="c")", "c"},
      {R"(cn-id="d")", "d"},
      {R"(tvg-id="" tvg-name="b")", "b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SettingsField(SettingsFromAttributes(c.attributes, 0), kFieldGuideName), c.guide)
        << c.attributes;
  }
}

TEST(SettingsFromAttributes, CropForms) {
  const std::string lower = SettingsFromAttributes(R"(crop="720x576+8+0" tvg-id="g")", 0);
  // Fields 9 to 14 are the crop flag, width, height, left and top, with field 14 staying at 0.
  for (int f = 9; f <= 14; ++f) {
    EXPECT_EQ(SettingsField(lower, f),
              (std::vector<std::string>{"1", "720", "576", "8", "0", "0"}[f - 9]))
        << f;
  }
  // A capital X is not a separator; the following fields keep their places.
  const std::string upper = SettingsFromAttributes(R"(crop="720X576+8+0" tvg-id="g")", 0);
  EXPECT_EQ(SettingsField(upper, 9), "1");
  // The whole unsplit value lands in the width field.
  EXPECT_EQ(SettingsField(upper, 10), "720X576");
  EXPECT_EQ(SettingsField(upper, 14), "0");
  EXPECT_EQ(SettingsField(upper, kFieldGuideName), "g");
  EXPECT_EQ(testing::CountBars(upper), 20);
  // Not of the form W x H + L + T: crop off.
  const std::string bad = SettingsFromAttributes(R"(crop="720x576")", 0);
  // Width and height alone, with no offsets, leave crop off and the width empty.
  EXPECT_EQ(SettingsField(bad, 9), "0");
  EXPECT_EQ(SettingsField(bad, 10), "");
}

TEST(SettingsFromAttributes, BarsInValuesKeepTheLayout) {
  const std::string s =
      SettingsFromAttributes(R"(tvg-name="nosey | Maury" tvg-logo="http://x/a|b.png" mono=1)", 0);
  EXPECT_EQ(testing::CountBars(s), 20);
  // Bars inside values are dropped, not replaced, so both blanks around the removed bar remain.
  EXPECT_EQ(SettingsField(s, kFieldGuideName), "nosey  Maury");
  EXPECT_EQ(SettingsField(s, kFieldMono), "1");
  EXPECT_EQ(SettingsField(s, kFieldLogo), "http://x/ab.png");
}

}  // namespace
}  // namespace strimora::channels

namespace strimora::channels {
namespace {

// Only the first 300 #EXT lines of each file are used. The text up to the first comma is decoded
// and queried for names in odd spellings, so that the prepared AttributeText answers each of them
// like the plain reference rule.
TEST(AttrValue, AgreesWithThePlainRuleOnTheCorpus) {
  const char* names[] = {"tvg-id", "tvg-name", "group-title", "tvg-logo", "tvg-shift",  "catchup",
                         "x",      "TVG-ID",   " tvg-id ",    "tvg-ID",   "user-agent", "url-tvg"};
  int compared = 0;
  std::vector<std::string> dirs;
  for (const std::string& root : test::FixtureRoots("m3u")) {
    for (const char* dir : {"/iptv-org-history", "/ru-ua-provider",
                            "/parser-fixtures/iptv-playlist-parser", "/misc-dialects"}) {
      dirs.push_back(root + dir);
    }
  }
  for (const std::string& dir : dirs) {
    for (const std::string& file : platform::ListFolder(dir)) {
      const auto text = platform::ReadWholeFile(dir + "/" + file);
      if (!text) continue;
      int lines = 0;
      for (const std::string& line : base::Split(*text, '\n')) {
        // ++lines runs only for #EXT lines, because the starts-with test short-circuits first.
        if (line.rfind("#EXT", 0) != 0 || ++lines > 300) continue;
        // find returns npos on a line with no comma, and substr then keeps the whole line.
        const std::string attrs = base::DecodeText(line.substr(0, line.find(',')));
        const AttributeText prepared(attrs);
        for (const char* name : names) {
          ASSERT_EQ(prepared.Value(name), test::ReferenceAttrValue(attrs, name))
              << attrs << " / " << name;
          ++compared;
        }
      }
    }
  }
  // Fails if the fixture folders were not found and nearly nothing was compared.
  EXPECT_GT(compared, 10000);
}

TEST(AttrValue, AgreesWithThePlainRuleOnAwkwardTexts) {
  const char* texts[] = {
      "a=1 a=\"2\"",
      "a= a=\"x\"",
      "=a=1",
      "a==1 a=2",
      " a=\"x y\" a='z'",
      "b=\"a=1\" a=2",
      "A=\"Up\"",
      "a=\"\"",
      "a='",
      "x a=",
      "a=1\ta=2",
      "tvg-id=\"x\"tvg-name=y",
      "\xD0\x90=1 \xD0\xB0=2",
      "a=\xCF\xF0 b=1",
      "a=\"\xFF\"",
      "  ",
  };
  // Over-long values, in bytes when the text is not UTF-8 and in characters when it is.
  std::vector<std::string> longTexts;
  // The units are a one-byte ASCII letter, a lone byte that is not valid UTF-8, and a two-byte
  // UTF-8 letter. The counts bracket the 1024 limit, and each value is tried both quoted and bare.
  for (const std::string unit : {"v", "\xE6", "\xD0\xB6"}) {
    for (const int count : {1000, 1023, 1024, 1025}) {
      std::string value;
      for (int i = 0; i < count; ++i) value += unit;
      longTexts.push_back("a=\"" + value + "\" b=1");
      longTexts.push_back("a=" + value + " b=1");
    }
  }
  for (const std::string& t : longTexts) {
    EXPECT_EQ(AttrValue(t, "a"), test::ReferenceAttrValue(t, "a")) << t.size();
  }
  for (const char* t : texts) {
    // The names include a Cyrillic letter, "=" and the empty name.
    for (const char* name : {"a", "b", "A", "tvg-name", "а", "=", ""}) {
      EXPECT_EQ(AttrValue(t, name), test::ReferenceAttrValue(t, name)) << t << " / " << name;
    }
  }
}

}  // namespace
}  // namespace strimora::channels
