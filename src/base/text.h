// Text helpers shared by every subsystem. Text inside the program is UTF-8; input that is not
// valid UTF-8 is taken as Windows-1251 and converted.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace strimora::base {

bool IsValidUtf8(std::string_view text);
// Every byte below 0x80 (such text is valid UTF-8 and Windows-1251 alike).
bool IsAscii(std::string_view text);
std::string Cp1251ToUtf8(std::string_view text);
// Appends the UTF-8 bytes of one Unicode code point.
void AppendUtf8(std::string& out, char32_t cp);
// UTF-8 stays as it is; anything else is converted from Windows-1251.
std::string DecodeText(std::string_view text);
// UTF-16 little-endian bytes (without byte-order mark) to UTF-8; an odd last byte is dropped.
std::string Utf16LeToUtf8(std::string_view bytes);

// Code points of UTF-8 text; invalid bytes come back as themselves (0x80..0xFF).
std::u32string ToCodePoints(std::string_view text);
std::string FromCodePoints(std::u32string_view cps);
size_t Utf8Length(std::string_view text);
// The first `count` characters of UTF-8 text.
std::string Utf8Prefix(std::string_view text, size_t count);

// Lower case for ASCII and Cyrillic letters (the letters the program's texts use).
char32_t LowerChar(char32_t c);
char32_t UpperChar(char32_t c);
std::string LowerText(std::string_view text);
std::string UpperText(std::string_view text);
std::string LowerAscii(std::string_view text);
bool EqualsNoCase(std::string_view a, std::string_view b);
bool StartsWithNoCase(std::string_view text, std::string_view prefix);
bool EndsWithNoCase(std::string_view text, std::string_view suffix);
// Position of the bytes `needle` in `text` from `from` on, or npos (what string_view::find
// gives, faster for the short texts of playlists and settings).
size_t FindBytes(std::string_view text, std::string_view needle, size_t from = 0);
// Position of `needle` in `text` ignoring case, or npos.
size_t FindNoCase(std::string_view text, std::string_view needle, size_t from = 0);

// Removes characters with codes 0..32 at both ends (or one end).
std::string Trim(std::string_view text);
// Reads the line that starts at `pos` into `line` (without its "\n" or "\r\n") and moves `pos`
// past it. False once `pos` has reached the end of `text`.
bool NextLine(std::string_view text, size_t& pos, std::string_view& line);
std::string TrimLeft(std::string_view text);
std::string TrimRight(std::string_view text);

std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to);
std::string ReplaceAllNoCase(std::string_view text, std::string_view from, std::string_view to);
std::vector<std::string> Split(std::string_view text, char separator);
std::string Join(const std::vector<std::string>& parts, std::string_view separator);

// Whole-text, case-insensitive match; "*" is any run of characters (also empty), "?" one.
bool WildcardMatch(std::string_view text, std::string_view pattern);

// An optional "+" or "-" and decimal digits up to the first other character; no digits reads 0.
int64_t ReadNumber(std::string_view text);
// Strict integer parse of a whole (trimmed) text; false when it is not one.
bool TryParseInt(std::string_view text, int64_t& value);
// Decimal number with "." or "," as separator; false when the text is not one.
bool TryParseFloat(std::string_view text, double& value);
// Shortest decimal text of a number with at most `decimals` decimals ("1.5", "3").
std::string FormatFixed(double value, int decimals);

}  // namespace strimora::base
