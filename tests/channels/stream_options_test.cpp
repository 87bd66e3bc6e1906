/*
 * Checks how the M3U reader collects each channel's request options from #EXTVLCOPT lines and from
 * a "|" header suffix on the address. It also checks that these options never change the stored
 * address, settings, group or definition hash, and that a reset empties them. Other tests cover
 * UTF-16 big-endian lists, guide sources from every header spelling, and how a StreamOptions
 * becomes player options and HTTP header lines. The last test checks that the recorder's field
 * encoding survives a "|"-separated argument string.
 */
#include "channels/stream_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text.h"
#include "channels/m3u_reader.h"
#include "channels_test_util.h"

namespace strimora::channels {
namespace {

using testing::Lines;
using testing::Parse;
using Options = std::vector<StreamOption>;

// A user agent with blanks, slashes and parentheses, so the cases show that such values pass
// unencoded from option lines and from a suffix.
constexpr const char* kUa = "Mozilla/5.0 (X11; Linux x86_64) Test/1.0";

// mrl keeps the header suffix as written; streamAddress is what StreamAddress strips it to;
// options are compared as an ordered vector, so their order counts.
struct ChannelExpect {
  std::string mrl;            // as stored
  std::string streamAddress;  // as played
  Options options;
};

// Channels are listed in the reader's index order; the first entry is channel 1.
struct ReaderCase {
  const char* what;
  std::string text;
  std::vector<ChannelExpect> channels;
};

// Covers where an option line may stand relative to #EXTINF and #EXTGRP, duplicate addresses, both
// header spellings, suffix decoding, and bars that are no header suffix.
TEST(StreamOptions, ReaderKeepsEachChannelsRequestOptions) {
  const ReaderCase cases[] = {
      {"option before #EXTGRP",
       Lines({"#EXTM3U", "#EXTINF:-1,A", std::string("#EXTVLCOPT:http-user-agent=") + kUa,
              "#EXTGRP:News", "http://h/a.m3u8"}),
       {{"http://h/a.m3u8", "http://h/a.m3u8", {{"http-user-agent", kUa}}}}},
      {"option after #EXTGRP",
       Lines({"#EXTM3U", "#EXTINF:-1,A", "#EXTGRP:News", "#EXTVLCOPT:http-referrer=http://r/",
              "http://h/a.m3u8"}),
       {{"http://h/a.m3u8", "http://h/a.m3u8", {{"http-referrer", "http://r/"}}}}},
      {"two options, the referer spelling, an option of another name, the next channel has none",
       Lines({"#EXTM3U", "#EXTINF:-1 tvg-id=\"a\",A", "#EXTVLCOPT:http-referer=http://r/p.html",
              std::string("#EXTVLCOPT:http-user-agent=") + kUa, "#EXTVLCOPT:network-caching=1000",
              "http://h/a", "#EXTINF:-1,B", "http://h/b"}),
       {{"http://h/a",
         "http://h/a",
         {{"http-referrer", "http://r/p.html"},
          {"http-user-agent", kUa},
          {"network-caching", "1000"}}},
        {"http://h/b", "http://h/b", {}}}},
      {"an option before the #EXTINF belongs to no channel",
       Lines({"#EXTM3U", "#EXTVLCOPT:http-user-agent=X", "#EXTINF:-1,A", "http://h/a"}),
       {{"http://h/a", "http://h/a", {}}}},
      {"a duplicate address gives its options to the channel that is kept; its own win",
       Lines({"#EXTM3U", "#EXTINF:-1,A", "#EXTVLCOPT:http-user-agent=First", "http://h/a",
              "#EXTINF:-1,A again", "#EXTVLCOPT:http-user-agent=Second",
              "#EXTVLCOPT:http-referrer=http://r/", "http://h/a", "#EXTINF:-1,B", "http://h/b"}),
       {{"http://h/a",
         "http://h/a",
         {{"http-user-agent", "First"}, {"http-referrer", "http://r/"}}},
        {"http://h/b", "http://h/b", {}}}},
      {"header suffix with encoded values; the stored address keeps it",
       Lines({"#EXTM3U", "#EXTINF:-1,A",
              "http://h/a.m3u8?t=1|User-Agent=Mozilla%2F5.0%20(X11)&Referer=http%3A%2F%2Fr%2F"
              "&origin=http://o&Cookie=s%3D1%3B%20t%3D2&X-Other=1"}),
       {{"http://h/a.m3u8?t=1|User-Agent=Mozilla%2F5.0%20(X11)&Referer=http%3A%2F%2Fr%2F"
         "&origin=http://o&Cookie=s%3D1%3B%20t%3D2&X-Other=1",
         "http://h/a.m3u8?t=1",
         {{"http-user-agent", "Mozilla/5.0 (X11)"},
          {"http-referrer", "http://r/"},
          {"http-origin", "http://o"},
          {"http-cookie", "s=1; t=2"}}}}},
      {"Referrer spelling and an unencoded user agent with blanks",
       Lines({"#EXTM3U", "#EXTINF:-1,A",
              std::string("http://h/v.mp4|Referrer=http://r/&User-Agent=") + kUa}),
       {{std::string("http://h/v.mp4|Referrer=http://r/&User-Agent=") + kUa,
         "http://h/v.mp4",
         {{"http-referrer", "http://r/"}, {"http-user-agent", kUa}}}}},
      {"the suffix wins over an option line of the same name",
       Lines({"#EXTM3U", "#EXTINF:-1,A", "#EXTVLCOPT:http-user-agent=Line",
              "http://h/a|User-Agent=Suffix"}),
       {{"http://h/a|User-Agent=Suffix", "http://h/a", {{"http-user-agent", "Suffix"}}}}},
      {"a bar inside the query without a header after it stays in the address",
       Lines({"#EXTM3U", "#EXTINF:-1,A", "http://h/a?a=1|2", "#EXTINF:-1,B", "http://h/b?x=1|b=2",
              "#EXTINF:-1,C", "http://h/c?x=1|User-Agent"}),
       {{"http://h/a?a=1|2", "http://h/a?a=1|2", {}},
        {"http://h/b?x=1|b=2", "http://h/b?x=1|b=2", {}},
        {"http://h/c?x=1|User-Agent", "http://h/c?x=1|User-Agent", {}}}},
      {"a decoded line break never reaches a value",
       Lines({"#EXTM3U", "#EXTINF:-1,A", "http://h/a|User-Agent=A%0D%0AX-Injected:%201"}),
       {{"http://h/a|User-Agent=A%0D%0AX-Injected:%201",
         "http://h/a",
         {{"http-user-agent", "AX-Injected: 1"}}}}},
  };
  // SCOPED_TRACE names the failing case, because one loop runs every case.
  for (const ReaderCase& c : cases) {
    SCOPED_TRACE(c.what);
    const auto p = Parse(c.text);
    // The count is checked first with ASSERT, so the indexing below never runs past the expected
    // list.
    ASSERT_EQ(p.count(), static_cast<int>(c.channels.size()));
    // Channel indices start at 1, so the expected entry is i - 1 while streamOptions is indexed by
    // i itself.
    for (int i = 1; i <= p.count(); ++i) {
      const ChannelExpect& want = c.channels[static_cast<size_t>(i - 1)];
      EXPECT_EQ(p[i].mrl, want.mrl);
      EXPECT_EQ(StreamAddress(p[i].mrl), want.streamAddress);
      // In the duplicate case the kept channel ends with user-agent "First" from its own line,
      // followed by the referrer taken from the dropped duplicate; "Second" is discarded.
      EXPECT_EQ(p.table->streamOptions[static_cast<size_t>(i)].options, want.options) << i;
    }
  }
}

// Parses the same list with option lines, without them, and with option reading switched off; all
// three must agree on every field except the options.
TEST(StreamOptions, OptionLinesChangeNoAttributeHashOrSettings) {
  const std::string with = Lines(
      {"#EXTM3U tvg-shift=1", "#EXTINF:-1 tvg-id=\"a\" tvg-logo=\"http://l/a.png\",A",
       "#EXTVLCOPT:http-user-agent=UA", "#EXTGRP:News", "#EXTVLCOPT:http-referrer=http://r/",
       "http://h/a|User-Agent=X", "#EXTINF:-1,B", "#EXTVLCOPT:http-user-agent=UA", "http://h/b"});
  const std::string without =
      Lines({"#EXTM3U tvg-shift=1", "#EXTINF:-1 tvg-id=\"a\" tvg-logo=\"http://l/a.png\",A",
             "#EXTGRP:News", "http://h/a|User-Agent=X", "#EXTINF:-1,B", "http://h/b"});
  const auto a = Parse(with);
  const auto b = Parse(without);
  // With readStreamOptions off, even the "|User-Agent=X" suffix on channel 1 yields no options,
  // yet its mrl still keeps the suffix.
  ParseOptions off;
  off.readStreamOptions = false;
  const auto c = Parse(with, off);
  ASSERT_EQ(a.count(), 2);
  ASSERT_EQ(b.count(), 2);
  ASSERT_EQ(c.count(), 2);
  for (int i = 1; i <= 2; ++i) {
    // Comparing a with both b and c shows that neither the option lines nor the reading switch
    // moves the hash, settings, group or mrl.
    for (const auto* other : {&b, &c}) {
      EXPECT_EQ(a[i].mrl, (*other)[i].mrl);
      EXPECT_EQ(a[i].settings, (*other)[i].settings);
      EXPECT_EQ(a[i].group, (*other)[i].group);
      EXPECT_EQ(a.table->definitionHashes[static_cast<size_t>(i)],
                other->table->definitionHashes[static_cast<size_t>(i)]);
    }
    EXPECT_TRUE(c.table->streamOptions[static_cast<size_t>(i)].Empty());
  }
  // Proves the options were really read in a, so the equal hashes above are not trivially true.
  EXPECT_FALSE(a.table->streamOptions[1].Empty());
  // A reload clears them.
  ResetTable(*a.table);
  EXPECT_TRUE(a.table->streamOptions[1].Empty());
}

// Writes each UTF-16 code unit high byte first, after an optional FE FF mark; u"a" gives FE FF 00
// 61, and an emoji outside the basic plane is written as its two surrogate units.
std::string Utf16Be(std::u16string_view text, bool bom = true) {
  std::string bytes = bom ? "\xFE\xFF" : "";
  for (const char16_t c : text) {
    bytes.push_back(static_cast<char>(c >> 8));
    bytes.push_back(static_cast<char>(c & 0xFF));
  }
  return bytes;
}

TEST(StreamOptions, Utf16BigEndianListsReadLikeLittleEndianOnes) {
  // Both line endings are tried, since the reader must split lines after converting, whichever
  // ending the text uses.
  for (const std::u16string_view eol : {u"\r\n", u"\n"}) {
    SCOPED_TRACE(eol.size() == 2 ? "CR LF" : "LF");
    std::u16string text = u"#EXTM3U x-tvg-url=\"http://g/a.xml\"";
    for (const std::u16string_view line :
         {u"#EXTINF:-1 group-title=\"Новости\",Первый", u"#EXTVLCOPT:http-user-agent=Агент",
          u"http://a", u"#EXTINF:-1,Второй 😀", u"http://b"}) {
      text += eol;
      text += line;
    }
    const auto p = Parse(Utf16Be(text));
    ASSERT_EQ(p.count(), 2);
    EXPECT_EQ(p[1].name, "Первый");
    EXPECT_EQ(p[1].mrl, "http://a");
    EXPECT_EQ(p[1].group, "Новости");
    EXPECT_EQ(p.table->streamOptions[1].Value(kUserAgentOption), "Агент");
    EXPECT_EQ(p[2].name, "Второй 😀");
    EXPECT_EQ(p[2].mrl, "http://b");
    EXPECT_EQ(p.result.values.guideSources, std::vector<std::string>{"http://g/a.xml"});
    // HoldsChannel must see the channel in the raw UTF-16 bytes too, not only after Parse.
    EXPECT_TRUE(HoldsChannel(Utf16Be(text)));
  }
  // Without the byte-order mark the text is not taken as UTF-16; too short, it stays as is.
  EXPECT_FALSE(HoldsChannel(Utf16Be(u"#EXTM3U\r\n#EXTINF:-1,A\r\nhttp://a\r\n", false)));
  // FE FF followed by a single byte leaves an odd length, so no whole code unit follows the mark
  // and the bytes come back unchanged.
  EXPECT_EQ(ConvertUtf16Text("\xFE\xFF"
                             "a"),
            "\xFE\xFF"
            "a");
  // With a mark and two whole units, the mark is dropped and 00 61 00 62 becomes "ab".
  EXPECT_EQ(ConvertUtf16Text(Utf16Be(u"ab")), "ab");
}

// Every #EXTM3U line counts, including one after channels, and url-tvg and x-tvg-url are both
// read.
TEST(StreamOptions, GuideSourcesFromEveryHeaderSpelling) {
  const auto p = Parse(
      Lines({"#EXTM3U url-tvg=\"http://g/a.xml.gz,http://g/b.xml\" x-tvg-url=\"http://g/c.xml "
             "http://g/a.xml.gz\"",
             "#EXTINF:-1,A", "http://h/a", "#EXTM3U x-tvg-url=\"http://g/d.xml, http://g/e.xml\"",
             "#EXTINF:-1,B", "http://h/b"}));
  // urlTvg keeps each attribute value as written, joined with ", " in the order met.
  EXPECT_EQ(p.result.values.urlTvg,
            "http://g/a.xml.gz,http://g/b.xml, http://g/c.xml http://g/a.xml.gz, "
            "http://g/d.xml, http://g/e.xml");
  // guideSources splits on commas and blanks and keeps only the first a.xml.gz, which the
  // x-tvg-url value repeats.
  EXPECT_EQ(p.result.values.guideSources,
            (std::vector<std::string>{"http://g/a.xml.gz", "http://g/b.xml", "http://g/c.xml",
                                      "http://g/d.xml", "http://g/e.xml"}));
  EXPECT_TRUE(
      Parse(Lines({"#EXTM3U", "#EXTINF:-1,A", "http://h/a"})).result.values.guideSources.empty());
}

// Shows which options reach the player and which reach an HTTP request.
TEST(StreamOptions, FormsPlaybackPassesOn) {
  StreamOptions o;
  o.Set("http-referer", "http://r/");  // stored under libvlc's spelling
  o.Set(kUserAgentOption, kUa);
  o.Set(kCookieOption, "sid=abc");
  o.Set(kOriginOption, "http://o");
  o.Set("sout", "#file{dst=/tmp/x}");
  // Only the user agent and the referrer become ":name=value" player options, user agent first
  // whatever the Set order; cookie, origin and "sout" are not passed on.
  EXPECT_EQ(VlcMediaOptions(o), (std::vector<std::string>{std::string(":http-user-agent=") + kUa,
                                                          ":http-referrer=http://r/"}));
  // Header lines run in the order User-Agent, Referer, Origin, Cookie, joined with CRLF and with
  // no CRLF after the last.
  EXPECT_EQ(HttpHeaderLines(o),
            std::string("User-Agent: ") + kUa +
                "\r\nReferer: http://r/\r\nOrigin: http://o\r\nCookie: sid=abc");
  o.Set(kCookieOption, "");  // an empty value removes the option
  EXPECT_EQ(o.Value(kCookieOption), "");
  // Empty options give no player options and an empty header text.
  EXPECT_TRUE(VlcMediaOptions(StreamOptions{}).empty());
  EXPECT_EQ(HttpHeaderLines(StreamOptions{}), "");
}

// Covers empty options, and values holding "|", "&", "=", "+", "%", blanks and non-ASCII text.
TEST(StreamOptions, RecorderFieldEncodingSurvivesTheBarSeparator) {
  const Options cases[] = {
      {},
      {{"http-user-agent", kUa}},
      {{"http-user-agent", "a|b&c=d e+f%20g"}, {"http-referrer", "http://r/?x=1&y=2|z"}},
      {{"http-cookie", "s=1; t=Ω"}, {"http-origin", "http://o"}, {"network-caching", "1000"}},
  };
  for (const Options& options : cases) {
    StreamOptions o;
    o.options = options;
    const std::string encoded = EncodeStreamOptions(o);
    SCOPED_TRACE(encoded);
    // None of these characters may appear, so the encoded text can stand as one field of a
    // bar-separated string passed as an argument.
    EXPECT_EQ(encoded.find_first_of("| \t\r\n\"+"), std::string::npos);
    // As one field of a "|"-separated argument string.
    const std::vector<std::string> fields =
        base::Split("http://h/a.m3u8|3600|" + encoded + "|/rec/file.ts", '|');
    // Four fields prove no bar leaked out of the encoding, even when the encoding is empty.
    ASSERT_EQ(fields.size(), 4u);
    EXPECT_EQ(DecodeStreamOptions(fields[2]).options, options);
  }
  // Parts without a name or "=" are skipped.
  EXPECT_EQ(DecodeStreamOptions("=x&junk&http-user-agent=A%20B").options,
            (Options{{"http-user-agent", "A B"}}));
}

}  // namespace
}  // namespace strimora::channels
