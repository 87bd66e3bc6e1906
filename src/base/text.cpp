/*
 * Converts, inspects and edits text held as UTF-8 bytes. Windows-1251 or UTF-16LE input is turned
 * into UTF-8, and ToCodePoints and FromCodePoints move between bytes and code points. The case
 * functions map only ASCII and Cyrillic letters, which keeps each mapped letter's byte length.
 * Byte scans take sixteen bytes at a time with SSE2 when the build targets it, and otherwise use
 * eight-byte or byte-by-byte loops.
 */
#include "base/text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace strimora::base {
namespace {

// Unicode values of Windows-1251 bytes 0x80..0xFF.
constexpr std::array<char16_t, 128> kCp1251High = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039,
    0x040A, 0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0xFFFD, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408,
    0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB,
    0x0458, 0x0405, 0x0455, 0x0457, 0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423,
    0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439, 0x043A, 0x043B,
    0x043C, 0x043D, 0x043E, 0x043F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F};

// Length of the valid UTF-8 sequence at `i`, or 0 when the bytes there are not one.
size_t Utf8SequenceAt(std::string_view s, size_t i, char32_t* cp) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    if (cp) *cp = b0;
    return 1;
  }
  size_t len;
  char32_t value;
  char32_t min;
  // The lead byte gives the length and its payload bits; min is the smallest value that needs this
  // length, so an overlong form such as C0 80 (value 0, below 0x80) fails the range check below.
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, value = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, value = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, value = b0 & 0x07, min = 0x10000;
  } else {
    // Continuation bytes (0x80..0xBF) and lead bytes 0xF8 and above start no sequence.
    return 0;
  }
  // A sequence cut off by the end of the text counts as invalid.
  if (i + len > s.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    value = (value << 6) | (b & 0x3F);
  }
  // Rejects overlong forms, values past U+10FFFF and UTF-16 surrogate values.
  if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  if (cp) *cp = value;
  return len;
}

// NUL, tab, CR, LF, space and every other code up to 32 count as trimmable.
bool IsSpaceOrControl(char c) { return static_cast<unsigned char>(c) <= 32; }

}  // namespace

// Picks 1 to 4 bytes by value with no range check; for example U+0416 (below 0x800) becomes
// 0xC0|0x10 = D0 and 0x80|0x16 = 96.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// With no final LF, pos moves one past the end and the next call returns false; a text ending in
// LF yields no empty last line, so "a\n\nb" gives "a", "", "b".
bool NextLine(std::string_view text, size_t& pos, std::string_view& line) {
  if (pos >= text.size()) return false;
  size_t eol = text.find('\n', pos);
  if (eol == std::string_view::npos) eol = text.size();
  line = text.substr(pos, eol - pos);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  pos = eol + 1;
  return true;
}

bool IsAscii(std::string_view text) {
  const char* p = text.data();
  const size_t n = text.size();
#if defined(__SSE2__)
  if (n >= 16) {
    // Sixteen bytes at a time, the last sixteen overlapping the step before.
    __m128i any = _mm_setzero_si128();
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
      any = _mm_or_si128(any, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
    }
    any = _mm_or_si128(any, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 16)));
    // movemask collects the high bit of each of the sixteen ORed bytes; any set bit means some
    // byte was 0x80 or more.
    return _mm_movemask_epi8(any) == 0;
  }
#endif
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t word;
    std::memcpy(&word, p + i, 8);
    if (word & 0x8080808080808080ULL) return false;
  }
  for (; i < n; ++i) {
    if (static_cast<unsigned char>(p[i]) >= 0x80) return false;
  }
  return true;
}

// A word with any high bit falls through to Utf8SequenceAt at i, which advances by that one
// sequence before the eight-byte test is tried again.
bool IsValidUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    // Runs of ASCII eight bytes at a time.
    if (i + 8 <= text.size()) {
      uint64_t word;
      std::memcpy(&word, text.data() + i, 8);
      if ((word & 0x8080808080808080ULL) == 0) {
        i += 8;
        continue;
      }
    }
    const size_t len = Utf8SequenceAt(text, i, nullptr);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string Cp1251ToUtf8(std::string_view text) {
  std::string out;
  // Each byte of 0x80 or more becomes two or three UTF-8 bytes, so the reservation is an estimate
  // rather than a bound.
  out.reserve(text.size() * 2);
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out.push_back(c);
    } else {
      AppendUtf8(out, kCp1251High[b - 0x80]);
    }
  }
  return out;
}

std::string DecodeText(std::string_view text) {
  // Valid UTF-8, including pure ASCII, is copied unchanged; one invalid sequence sends the whole
  // text through Windows-1251.
  if (IsValidUtf8(text)) return std::string(text);
  return Cp1251ToUtf8(text);
}

std::string Utf16LeToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  // Reads units two bytes at a time; the condition i + 1 < size drops an odd last byte.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    char32_t unit =
        static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
    // A high surrogate followed by a low one combines: D83D DE00 gives 0x10000 + (0x3D << 10) +
    // 0x200 = 0x1F600, and the low unit is skipped.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < bytes.size()) {
      const char32_t low = static_cast<unsigned char>(bytes[i + 2]) |
                           (static_cast<unsigned char>(bytes[i + 3]) << 8);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      } else {
        // An unpaired high surrogate becomes U+FFFD and the unit after it is read on its own.
        unit = 0xFFFD;
      }
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      unit = 0xFFFD;
    }
    AppendUtf8(out, unit);
  }
  return out;
}

std::u32string ToCodePoints(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char32_t cp;
    const size_t len = Utf8SequenceAt(text, i, &cp);
    // An invalid byte is kept as its own value and only that byte is consumed, so decoding resumes
    // at the next byte.
    if (len == 0) {
      out.push_back(static_cast<unsigned char>(text[i]));
      ++i;
    } else {
      out.push_back(cp);
      i += len;
    }
  }
  return out;
}

std::string FromCodePoints(std::u32string_view cps) {
  std::string out;
  out.reserve(cps.size());
  for (const char32_t cp : cps) AppendUtf8(out, cp);
  return out;
}

// Counts the bytes that are not continuation bytes (10xxxxxx), which for valid UTF-8 is the number
// of characters.
size_t Utf8Length(std::string_view text) {
  size_t n = 0;
  for (const char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  }
  return n;
}

// Stops at the first byte of character number count (counted from 0) and returns what lies before
// it; count 0 gives an empty text, and a text with fewer characters comes back whole.
std::string Utf8Prefix(std::string_view text, size_t count) {
  size_t chars = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (chars == count) return std::string(text.substr(0, i));
      ++chars;
    }
  }
  return std::string(text);
}

// Cyrillic 0x0410..0x042F move up 0x20, 0x0400..0x040F move up 0x50 (so 0x0401 becomes 0x0451),
// and 0x0490 becomes 0x0491; every other code point is returned as it is.
char32_t LowerChar(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  if (c >= 0x0410 && c <= 0x042F) return c + 0x20;
  if (c >= 0x0400 && c <= 0x040F) return c + 0x50;
  if (c == 0x0490) return 0x0491;
  return c;
}

// Reverses LowerChar over the same ranges.
char32_t UpperChar(char32_t c) {
  if (c >= 'a' && c <= 'z') return c - 32;
  if (c >= 0x0430 && c <= 0x044F) return c - 0x20;
  if (c >= 0x0450 && c <= 0x045F) return c - 0x50;
  if (c == 0x0491) return 0x0490;
  return c;
}

namespace {
template <typename F>
std::string MapChars(std::string_view text, F map) {
  // For ASCII input each byte is mapped in place; LowerChar and UpperChar send ASCII to ASCII, so
  // the cast back to char loses nothing and the code point round trip is skipped.
  bool ascii = std::all_of(text.begin(), text.end(),
                           [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(map(static_cast<char32_t>(c)));
    return out;
  }
  std::u32string cps = ToCodePoints(text);
  for (char32_t& c : cps) c = map(c);
  return FromCodePoints(cps);
}
}  // namespace

std::string LowerText(std::string_view text) { return MapChars(text, LowerChar); }
std::string UpperText(std::string_view text) { return MapChars(text, UpperChar); }

std::string LowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  const auto ascii = [](std::string_view t) {
    return std::all_of(t.begin(), t.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  };
  // The byte loop below holds only when both texts are ASCII; otherwise both are lowered whole and
  // compared.
  if (!ascii(a) || !ascii(b)) return LowerText(a) == LowerText(b);
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerChar(static_cast<unsigned char>(a[i])) != LowerChar(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  // The prefix is measured in bytes: the first prefix.size() bytes of text are compared.
  if (prefix.size() > text.size()) return false;
  return EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
  if (suffix.size() > text.size()) return false;
  return EqualsNoCase(text.substr(text.size() - suffix.size()), suffix);
}

size_t FindBytes(std::string_view text, std::string_view needle, size_t from) {
  constexpr size_t npos = std::string_view::npos;
  const size_t n = needle.size();
  // Returns npos when from is past the end or fewer than n bytes remain; an empty needle is found
  // at from, as with string_view::find.
  if (from > text.size() || text.size() - from < n) return npos;
  if (n == 0) return from;
  const char* p = text.data();
  if (n == 1) {
    const void* hit = std::memchr(p + from, needle[0], text.size() - from);
    return hit ? static_cast<size_t>(static_cast<const char*>(hit) - p) : npos;
  }
  const size_t last = text.size() - n;  // the last possible start
  size_t i = from;
#if defined(__SSE2__)
  // Sixteen starts at a time: candidates are where both the first and the last byte of the
  // needle match; only those are compared in full.
  const __m128i firstByte = _mm_set1_epi8(needle[0]);
  const __m128i lastByte = _mm_set1_epi8(needle[n - 1]);
  // The bound keeps the second load inside the text: it ends at byte i + n + 14, which is at most
  // size - 1 when i + 15 <= last.
  for (; i + 16 <= last + 1; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + n - 1));
    auto mask = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_and_si128(_mm_cmpeq_epi8(a, firstByte), _mm_cmpeq_epi8(b, lastByte))));
    while (mask != 0) {
      const size_t at = i + static_cast<size_t>(__builtin_ctz(mask));
      // The first and last bytes already match, so only the n - 2 bytes between them are compared,
      // none when n is 2.
      if (std::memcmp(p + at + 1, needle.data() + 1, n - 2) == 0) return at;
      // Clears the lowest set bit, so candidates are tried in order of position and the first hit
      // is the leftmost.
      mask &= mask - 1;
    }
  }
  // Runs when starts remain and at least sixteen starts lie from from on, so last - 15 stays at or
  // above from.
  if (i <= last && last >= 15 + from) {
    // The remaining starts as one more step of sixteen that overlaps the steps before.
    const size_t at0 = last - 15;
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at0));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at0 + n - 1));
    auto mask = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_and_si128(_mm_cmpeq_epi8(a, firstByte), _mm_cmpeq_epi8(b, lastByte))));
    // After the main loop i lies in at0 + 1..at0 + 15, so the shift drops the 1 to 15 starts
    // already checked.
    mask &= ~0u << (i - at0);  // starts before i were looked at already
    while (mask != 0) {
      const size_t at = at0 + static_cast<size_t>(__builtin_ctz(mask));
      if (std::memcmp(p + at + 1, needle.data() + 1, n - 2) == 0) return at;
      mask &= mask - 1;
    }
    return npos;
  }
#endif
  // Handles builds without SSE2 and ranges too short for a sixteen-wide step.
  for (; i <= last; ++i) {
    if (p[i] == needle[0] && p[i + n - 1] == needle[n - 1] &&
        std::memcmp(p + i + 1, needle.data() + 1, n - 2) == 0) {
      return i;
    }
  }
  return npos;
}

size_t FindNoCase(std::string_view text, std::string_view needle, size_t from) {
  const std::string t = LowerText(text);
  const std::string n = LowerText(needle);
  // Lower-casing keeps byte lengths for the letters it maps, so positions carry over.
  return t.find(n, from);
}

std::string Trim(std::string_view text) { return TrimRight(TrimLeft(text)); }

std::string TrimLeft(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && IsSpaceOrControl(text[i])) ++i;
  return std::string(text.substr(i));
}

std::string TrimRight(std::string_view text) {
  size_t n = text.size();
  while (n > 0 && IsSpaceOrControl(text[n - 1])) --n;
  return std::string(text.substr(0, n));
}

std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
  // An empty from would match at every position, so the text comes back unchanged.
  if (from.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (true) {
    const size_t hit = text.find(from, pos);
    if (hit == std::string_view::npos) break;
    out.append(text.substr(pos, hit - pos));
    out.append(to);
    // Matches do not overlap and the search resumes after each one: "aaa" with "aa" gives one
    // replacement.
    pos = hit + from.size();
  }
  out.append(text.substr(pos));
  return out;
}

std::string ReplaceAllNoCase(std::string_view text, std::string_view from, std::string_view to) {
  if (from.empty()) return std::string(text);
  const std::string lower = LowerText(text);
  const std::string needle = LowerText(from);
  // LowerText re-encodes invalid bytes as two-byte sequences, which changes the length; positions
  // in lower would then not line up with text, so an exact-case replace is done instead.
  if (lower.size() != text.size()) return ReplaceAll(text, from, to);
  std::string out;
  size_t pos = 0;
  while (true) {
    const size_t hit = lower.find(needle, pos);
    if (hit == std::string::npos) break;
    // Hits are found in the lowered copy but the original text is copied, so the parts outside the
    // matches keep their case.
    out.append(text.substr(pos, hit - pos));
    out.append(to);
    pos = hit + needle.size();
  }
  out.append(text.substr(pos));
  return out;
}

// At least one part comes back: an empty text gives one empty part, and "a,,b," gives "a", "",
// "b", "".
std::vector<std::string> Split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    const size_t hit = text.find(separator, start);
    if (hit == std::string_view::npos) {
      parts.emplace_back(text.substr(start));
      return parts;
    }
    parts.emplace_back(text.substr(start, hit - start));
    start = hit + 1;
  }
}

std::string Join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out.append(separator);
    out.append(parts[i]);
  }
  return out;
}

bool WildcardMatch(std::string_view text, std::string_view pattern) {
  // Both sides are lowered per code point first, so the match ignores ASCII and Cyrillic case.
  std::u32string t = ToCodePoints(text);
  std::u32string p = ToCodePoints(pattern);
  for (char32_t& c : t) c = LowerChar(c);
  for (char32_t& c : p) c = LowerChar(c);
  // Greedy matcher with one backtrack point: linear for the usual patterns.
  size_t ti = 0, pi = 0, star = std::u32string::npos, mark = 0;
  while (ti < t.size()) {
    if (pi < p.size() && (p[pi] == U'?' || p[pi] == t[ti])) {
      ++ti, ++pi;
    } else if (pi < p.size() && p[pi] == U'*') {
      star = pi++;
      mark = ti;
    } else if (star != std::u32string::npos) {
      pi = star + 1;
      ti = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == U'*') ++pi;
  // Once the text is used up, only trailing stars may be left in the pattern.
  return pi == p.size();
}

// Reads until the first non-digit, so "12ab" gives 12 and "-" gives 0.
int64_t ReadNumber(std::string_view text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // Once value passes (INT64_MAX - 9) / 10 the next step could overflow, so the remaining digits
    // are not read and the value so far is returned.
    if (value > (INT64_MAX - 9) / 10) break;  // saturate instead of overflowing
    value = value * 10 + (text[i] - '0');
  }
  return negative ? -value : value;
}

bool TryParseInt(std::string_view text, int64_t& value) {
  const std::string t = Trim(text);
  if (t.empty()) return false;
  const char* first = t.data();
  // std::from_chars does not accept a leading plus, so it is skipped here.
  if (*first == '+') ++first;
  const auto [ptr, ec] = std::from_chars(first, t.data() + t.size(), value);
  // Fails on overflow (result_out_of_range) and on any character left after the number.
  return ec == std::errc() && ptr == t.data() + t.size();
}

bool TryParseFloat(std::string_view text, double& value) {
  std::string t = Trim(text);
  if (t.empty()) return false;
  // Commas become dots, so "1,5" reads 1.5, while "1,000.5" then has two dots and fails.
  std::replace(t.begin(), t.end(), ',', '.');
  const char* first = t.data();
  if (*first == '+') ++first;
  const auto [ptr, ec] = std::from_chars(first, t.data() + t.size(), value);
  // isfinite rejects the "inf" and "nan" texts that from_chars accepts.
  return ec == std::errc() && ptr == t.data() + t.size() && std::isfinite(value);
}

std::string FormatFixed(double value, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
  std::string s = buf;
  // Zeros are stripped only after a decimal point, so "100" keeps its zeros while "2.50" becomes
  // "2.5" and "3.00" becomes "3".
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  // A small negative value such as -0.001 with 2 decimals prints "-0.00", which strips to "-0" and
  // is shown as "0".
  if (s == "-0") s = "0";
  return s;
}

}  // namespace strimora::base
