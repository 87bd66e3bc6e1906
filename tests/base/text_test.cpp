#include <gtest/gtest.h>

#include "base/datetime.h"
#include "base/md5.h"
#include "base/text.h"
#include "support/test_support.h"

using namespace strimora::base;

TEST(TextDecoding, KeepsValidUtf8AndConvertsWindows1251) {
  EXPECT_EQ(DecodeText("Первый канал"), "Первый канал");
  // "Привет" in Windows-1251.
  EXPECT_EQ(DecodeText("\xCF\xF0\xE8\xE2\xE5\xF2"), "Привет");
  EXPECT_EQ(DecodeText("\xA8\xB8\xB9"), "Ёё№");
  // A lone continuation byte and an overlong form are not UTF-8.
  EXPECT_FALSE(IsValidUtf8("\x80"));
  EXPECT_FALSE(IsValidUtf8("\xC0\xAF"));
  EXPECT_FALSE(IsValidUtf8("\xED\xA0\x80"));  // a UTF-16 surrogate
  EXPECT_TRUE(IsValidUtf8("€ 😀"));
}

// The byte scans work in steps of 8 and 16 bytes: a mark at every position of texts around
// those lengths must be seen, and nothing outside the text.
TEST(TextScanning, MarksAtEveryPositionAcrossStepBoundaries) {
  for (size_t size = 0; size <= 70; ++size) {
    const std::string plain(size, 'a');
    EXPECT_TRUE(IsAscii(plain)) << size;
    EXPECT_TRUE(IsValidUtf8(plain)) << size;
    for (size_t at = 0; at < size; ++at) {
      std::string high = plain;
      high[at] = '\xD0';
      EXPECT_FALSE(IsAscii(high)) << size << " " << at;
      EXPECT_FALSE(IsValidUtf8(high)) << size << " " << at;  // a lead byte without its follower
      if (at + 1 < size) {
        high[at + 1] = '\x9F';  // "Я"
        EXPECT_TRUE(IsValidUtf8(high)) << size << " " << at;
      }
    }
  }
  const std::string_view text = "udp://239.0.0.1 udp://2 x  y #EXTINF:-1 ab";
  for (size_t size = 0; size <= text.size(); ++size) {
    const std::string_view part = text.substr(0, size);
    for (const std::string_view needle : {"udp://2", "  ", "#EXTINF:-1 ", "b", "", "zz"}) {
      for (size_t from = 0; from <= size + 1; ++from) {
        EXPECT_EQ(FindBytes(part, needle, from), part.find(needle, from))
            << part << "|" << needle << "|" << from;
      }
    }
  }
  std::string longText(100, '-');
  for (size_t at = 0; at + 3 <= longText.size(); ++at) {
    std::string t = longText;
    t.replace(at, 3, "ab=");
    EXPECT_EQ(FindBytes(t, "ab="), at);
    EXPECT_EQ(FindBytes(t, "ab=", at + 1), std::string::npos);
  }
}

TEST(TextDecoding, Utf16LittleEndianWithSurrogates) {
  const std::string bytes("\x1F\x04\x40\x04\x3D\xD8\x00\xDE", 8);  // "Пр😀"
  EXPECT_EQ(Utf16LeToUtf8(bytes), "Пр😀");
}

TEST(TextCase, CyrillicAndAsciiIgnoreCase) {
  EXPECT_TRUE(EqualsNoCase("ПЕРВЫЙ Ёж", "первый ёж"));
  EXPECT_TRUE(StartsWithNoCase("HTTP://x", "http://"));
  EXPECT_FALSE(EqualsNoCase("abc", "abd"));
  EXPECT_EQ(FindNoCase("Канал НТВ", "нтв"), std::string("Канал ").size());
}

TEST(Wildcard, Cases) {
  struct Case {
    const char* text;
    const char* pattern;
    bool match;
  } cases[] = {
      {"http://host/a.m3u8", "*.m3u8", true},   {"http://host/a.m3u8?x=1", "*.m3u8", false},
      {"abc", "a?c", true},                     {"ac", "a?c", false},
      {"", "*", true},                          {"", "?", false},
      {"ABC", "abc", true},                     {"Канал", "к*л", true},
      {"Канал", "?анал", true},                 {"aXbXc", "*x*x*", true},
      {"mississippi", "m*iss*ppi", true},       {"mississippi", "m*iss*ppx", false},
      {"[Settings_abc]", "[*_abc]", true},      {"abc", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WildcardMatch(c.text, c.pattern), c.match) << c.text << " ~ " << c.pattern;
  }
}

TEST(NumberReading, Cases) {
  struct Case {
    const char* text;
    int64_t value;
  } cases[] = {{"12", 12},   {"+7", 7},       {"-3x", -3}, {"abc", 0}, {"", 0},
               {"42 km", 42}, {" 5", 0},      {"-", 0},    {"0012", 12},
               {"99999999999999999999999", 999999999999999999}};
  for (const auto& c : cases) EXPECT_EQ(ReadNumber(c.text), c.value) << c.text;
}

TEST(Trimming, RemovesControlCodesAndBlanks) {
  EXPECT_EQ(Trim(std::string("\x01\t  a b \r\n\x1F", 10)), "a b");
  EXPECT_EQ(Trim(" \x7F"), "\x7F");  // DEL (127) is not trimmed
  EXPECT_EQ(Trim(""), "");
}

TEST(Md5, TextAndFile) {
  EXPECT_EQ(Md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(Md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
  strimora::test::TempDir dir;
  strimora::test::WriteFile(dir.File("f"), "abc");
  EXPECT_EQ(Md5HexOfFile(dir.File("f")), Md5Hex("abc"));
  EXPECT_EQ(Md5HexOfFile(dir.File("missing")), "");
}

TEST(DateTime, DaysSince1899AndFormats) {
  EXPECT_DOUBLE_EQ(EncodeDate(1899, 12, 30), 0.0);
  EXPECT_DOUBLE_EQ(EncodeDate(1970, 1, 1), 25569.0);
  const DateTime t = EncodeDate(2026, 3, 7) + EncodeTime(9, 5, 4);
  EXPECT_EQ(FormatDateTime("yyyy-MM-dd", t), "2026-03-07");
  EXPECT_EQ(FormatDateTime("HH:mm:ss", t), "09:05:04");
  EXPECT_EQ(FormatDateTime("yyyyMMdd", t), "20260307");
  EXPECT_EQ(FormatDateTime("HHmmss", t), "090504");
  EXPECT_EQ(FormatDateTime("dd.MM.yyyy", t), "07.03.2026");
  EXPECT_EQ(DayOfWeek(t), 7);  // a Saturday
  // A time just below midnight does not print as the next day or as 24:00.
  EXPECT_EQ(FormatDateTime("HH:mm:ss", EncodeDate(2026, 1, 1) + 0.9999999), "23:59:59");
}

TEST(DateTime, UnixRoundTripInLocalTime) {
  strimora::test::EnvGuard tz("TZ", "Europe/Moscow");
  tzset();
  const std::time_t when = 1767225600;  // 2026-01-01 00:00:00 UTC
  const DateTime local = FromUnixTime(when);
  EXPECT_EQ(FormatDateTime("yyyy-MM-dd HH:mm", local), "2026-01-01 03:00");
  EXPECT_EQ(ToUnixTime(local), when);
  EXPECT_EQ(LocalUtcOffset(when), 3 * 3600);
}
