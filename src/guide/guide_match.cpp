#include "guide/guide_match.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <cctype>
#include <ctime>
#include <optional>
#include <thread>
#include <unordered_set>

#include "base/text.h"
#include "platform/files.h"

namespace strimora::guide {
namespace {

// Windows-1251 bytes of the Cyrillic letters outside А…я.
struct ExtraLetter {
  char32_t code;
  unsigned char byte;
};
constexpr ExtraLetter kExtraLetters[] = {
    {0x401, 0xA8}, {0x451, 0xB8}, {0x404, 0xAA}, {0x454, 0xBA}, {0x406, 0xB2}, {0x456, 0xB3},
    {0x407, 0xAF}, {0x457, 0xBF}, {0x490, 0xA5}, {0x491, 0xB4}, {0x40E, 0xA1}, {0x45E, 0xA2},
};

unsigned char LowerCp1251(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + 32);
  if (c >= 0xC0 && c <= 0xDF) return static_cast<unsigned char>(c + 32);
  switch (c) {
    case 0xA8:
      return 0xB8;
    case 0xAA:
      return 0xBA;
    case 0xB2:
      return 0xB3;
    case 0xAF:
      return 0xBF;
    case 0xA5:
      return 0xB4;
    case 0xA1:
      return 0xA2;
    default:
      return c;
  }
}

unsigned char ToCp1251(char32_t code) {
  if (code < 0x80) return static_cast<unsigned char>(code);
  if (code >= 0x410 && code <= 0x44F) return static_cast<unsigned char>(0xC0 + (code - 0x410));
  for (const ExtraLetter& e : kExtraLetters)
    if (e.code == code) return e.byte;
  return '?';
}

// The next code point of UTF-8 text (an invalid byte stands for itself as U+FFFD).
char32_t NextCodePoint(std::string_view text, size_t& i) {
  const auto c = static_cast<unsigned char>(text[i]);
  int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
  if (c >= 0x80 && extra == 0) {
    ++i;
    return 0xFFFD;
  }
  char32_t code = extra == 0 ? c : c & (0x3F >> extra);
  ++i;
  for (; extra > 0; --extra) {
    if (i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return 0xFFFD;
    code = (code << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
    ++i;
  }
  return code;
}

uint32_t GramsTried(size_t length, int limit) {
  const size_t top = std::min(length, static_cast<size_t>(std::max(limit, 0)));
  uint64_t total = 0;
  for (size_t n = 1; n <= top; ++n) total += length - n + 1;
  return static_cast<uint32_t>(total);
}

int RoundPercent(uint16_t found, uint16_t tried) {
  if (tried == 0) return 0;
  const uint32_t x = static_cast<uint32_t>(found) * 100;
  uint32_t q = x / tried;
  const uint32_t twice = 2 * (x % tried);
  if (twice > tried || (twice == tried && (q & 1))) ++q;
  return static_cast<int>(q);
}

// The Windows zone names the player asks about, as tz database names.
std::string TzNameOf(std::string_view zone) {
  if (zone == "Russian Standard Time") return "Europe/Moscow";
  if (zone == "FLE Standard Time") return "Europe/Kiev";
  if (zone == "UTC") return "Etc/UTC";
  return std::string(zone);
}

bool SafeZoneName(const std::string& name) {
  if (name.empty() || name.front() == '/' || name.find("..") != std::string::npos) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '/' || c == '_' || c == '-' ||
           c == '+';
  });
}

int64_t ReadBigEndian(const std::string& data, size_t at, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | static_cast<unsigned char>(data[at + i]);
  if (bytes == 4) return static_cast<int32_t>(static_cast<uint32_t>(v));
  return static_cast<int64_t>(v);
}

// The UTC offset in seconds at `when` from a compiled tz database file (the 64-bit block of
// version 2 files, else the 32-bit one); the last transition's type holds after the table.
std::optional<int64_t> TzifOffset(const std::string& data, int64_t when) {
  if (data.size() < 44 || data.compare(0, 4, "TZif") != 0) return std::nullopt;
  auto counts = [&](size_t at) {
    std::array<int64_t, 6> c{};
    for (int i = 0; i < 6; ++i) c[i] = ReadBigEndian(data, at + 20 + 4 * i, 4);
    return c;  // isutcnt, isstdcnt, leapcnt, timecnt, typecnt, charcnt
  };
  size_t at = 0;
  int timeBytes = 4;
  auto c = counts(0);
  if (data[4] >= '2') {
    const size_t v1 = 44 + c[3] * 4 + c[3] + c[4] * 6 + c[5] + c[2] * 8 + c[1] + c[0];
    if (data.size() < v1 + 44 || data.compare(v1, 4, "TZif") != 0) return std::nullopt;
    at = v1;
    timeBytes = 8;
    c = counts(v1);
  }
  const int64_t timecnt = c[3], typecnt = c[4];
  const size_t times = at + 44, indices = times + timecnt * timeBytes, types = indices + timecnt;
  if (typecnt < 1 || data.size() < types + typecnt * 6) return std::nullopt;
  size_t type = 0;
  for (int64_t i = 0; i < timecnt; ++i) {
    if (ReadBigEndian(data, times + i * timeBytes, timeBytes) > when) break;
    type = static_cast<unsigned char>(data[indices + i]);
  }
  if (static_cast<int64_t>(type) >= typecnt) return std::nullopt;
  return ReadBigEndian(data, types + type * 6, 4);
}

}  // namespace

std::string NormaliseChannelName(std::string_view text) {
  std::string s(text);
  for (const char* piece : {"_", "-", " ", "Канал", "канал"}) s = base::ReplaceAll(s, piece, "");
  return s;
}

std::string FoldForGrams(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();)
    out.push_back(static_cast<char>(LowerCp1251(ToCp1251(NextCodePoint(utf8, i)))));
  return out;
}

std::pair<uint16_t, uint16_t> CountSharedGrams(std::string_view a, std::string_view b, int n) {
  const std::string fa = FoldForGrams(a), fb = FoldForGrams(b);
  uint16_t tried = 0, found = 0;
  if (n < 1 || fa.size() < static_cast<size_t>(n)) return {0, 0};
  const std::string_view vb(fb);
  for (size_t p = 0; p + n <= fa.size(); ++p) {
    ++tried;
    if (fb.size() >= static_cast<size_t>(n) &&
        vb.find(std::string_view(fa).substr(p, n)) != std::string_view::npos)
      ++found;
  }
  return {tried, found};
}

// A gram of length n starting at p of `a` is found in `b` exactly when n is at most the longest
// common prefix of a[p…] with some suffix of b. One table of common-prefix lengths gives those
// maxima for both directions, so the sum over every n costs one pass over the pairs (p, q). The
// rows are written without branches over narrow cells so that the compiler vectorises them.
template <typename Cell>
uint64_t FoundGrams(std::string_view a, std::string_view b, uint32_t cap) {
  const size_t la = a.size(), lb = b.size();
  thread_local std::vector<Cell> rows, bestB;
  rows.assign(2 * (lb + 1), 0);
  bestB.assign(lb, 0);
  Cell* next = rows.data();  // row p + 1
  Cell* cur = rows.data() + lb + 1;
  Cell* best = bestB.data();
  const auto* bb = reinterpret_cast<const unsigned char*>(b.data());
  uint64_t found = 0;
  for (size_t p = la; p-- > 0;) {
    const auto ch = static_cast<unsigned char>(a[p]);
    Cell bestA = 0;
    for (size_t q = 0; q < lb; ++q) {
      const Cell v = static_cast<Cell>((next[q + 1] + 1) & -static_cast<Cell>(bb[q] == ch));
      cur[q] = v;
      bestA = std::max(bestA, v);
      best[q] = std::max(best[q], v);
    }
    cur[lb] = 0;
    found += std::min<uint32_t>(bestA, cap);
    std::swap(cur, next);
  }
  for (size_t q = 0; q < lb; ++q) found += std::min<uint32_t>(best[q], cap);
  return found;
}

int FoldedSimilarity(int limit, std::string_view a, std::string_view b) {
  const uint32_t tried = GramsTried(a.size(), limit) + GramsTried(b.size(), limit);
  uint64_t found = 0;
  if (!a.empty() && !b.empty() && limit > 0) {
    const auto cap = static_cast<uint32_t>(limit);
    // Common prefixes are at most the shorter length: below 255 a byte holds them.
    found = std::min(a.size(), b.size()) < 255 ? FoundGrams<uint8_t>(a, b, cap)
                                               : FoundGrams<uint32_t>(a, b, cap);
  }
  return RoundPercent(static_cast<uint16_t>(found), static_cast<uint16_t>(tried));
}

int NameSimilarity(int limit, std::string_view a, std::string_view b) {
  return FoldedSimilarity(limit, FoldForGrams(a), FoldForGrams(b));
}

int UtcOffsetHours(std::string_view zone) {
  const std::time_t now = std::time(nullptr);
  if (zone.empty()) {
    std::tm local{};
    ::localtime_r(&now, &local);
    return static_cast<int>(local.tm_gmtoff / 60) / 60;
  }
  const std::string name = TzNameOf(zone);
  if (!SafeZoneName(name)) return 0;
  const auto data = platform::ReadWholeFile("/usr/share/zoneinfo/" + name);
  if (!data) return 0;
  const auto offset = TzifOffset(*data, now);
  return offset ? static_cast<int>(*offset / 60) / 60 : 0;
}

namespace {

int ShiftFor(GuideSourcePreset preset, bool* set) {
  *set = preset != GuideSourcePreset::Other;
  if (preset == GuideSourcePreset::Jtv)
    return UtcOffsetHours("Russian Standard Time") - UtcOffsetHours("");
  return 0;
}

// A normalised, folded name with the characters and (hashed) character pairs it holds: a gram
// can only be found in a text that holds each of its characters and pairs, which bounds the
// score from above without the full table.
struct GramName {
  std::string text;
  std::bitset<256> chars;
  std::bitset<4096> pairs;
};

size_t PairHash(unsigned char x, unsigned char y) { return (x * 31u + y * 131u) & 4095u; }

GramName MakeGramName(const std::string& name) {
  GramName g;
  g.text = FoldForGrams(NormaliseChannelName(name));
  const auto* t = reinterpret_cast<const unsigned char*>(g.text.data());
  for (size_t i = 0; i < g.text.size(); ++i) {
    g.chars.set(t[i]);
    if (i + 1 < g.text.size()) g.pairs.set(PairHash(t[i], t[i + 1]));
  }
  return g;
}

// Upper bound of the grams of `a` found in `b` over every length up to `cap`.
uint32_t FoundBound(const GramName& a, const GramName& b, uint32_t cap) {
  const auto* t = reinterpret_cast<const unsigned char*>(a.text.data());
  uint32_t run = 0, total = 0;
  for (size_t p = a.text.size(); p-- > 0;) {
    if (!b.chars.test(t[p])) {
      run = 0;
    } else if (p + 1 < a.text.size() && b.pairs.test(PairHash(t[p], t[p + 1]))) {
      ++run;
    } else {
      run = 1;
    }
    total += std::min(run, cap);
  }
  return total;
}

// The score of the pair, or -1 when it cannot reach `atLeast`.
int ScoreAtLeast(const GramName& a, const GramName& b, int atLeast) {
  const uint32_t tried = GramsTried(a.text.size(), 100) + GramsTried(b.text.size(), 100);
  if (tried > 0 && tried < 65536 && atLeast > 0) {
    const uint32_t bound = FoundBound(a, b, 100) + FoundBound(b, a, 100);
    if (bound < 65536 &&
        RoundPercent(static_cast<uint16_t>(bound), static_cast<uint16_t>(tried)) < atLeast)
      return -1;
  }
  return FoldedSimilarity(100, a.text, b.text);
}

struct FoldedNames {
  std::vector<GramName> normalised;       // NormaliseChannelName, then folded
  std::unordered_set<std::string> exact;  // the names folded as they stand
};

FoldedNames Fold(const std::vector<std::string>& guideNames) {
  FoldedNames f;
  f.normalised.reserve(guideNames.size());
  for (const std::string& name : guideNames) {
    f.normalised.push_back(MakeGramName(name));
    f.exact.insert(FoldForGrams(name));
  }
  return f;
}

GuideMatch MatchOne(const std::string& channelName, const std::vector<std::string>& guideNames,
                    const FoldedNames& folded, int shift, bool shiftSet) {
  GuideMatch m;
  m.shift = shift;
  m.shiftSet = shiftSet;
  int best = -1;
  size_t bestIndex = 0;
  if (folded.exact.count(FoldForGrams(channelName))) {
    best = kExactHit;
  } else {
    // Pairs that cannot reach the best so far (or the threshold) are skipped: only a chosen
    // entry's score matters.
    const GramName channel = MakeGramName(channelName);
    for (size_t i = 0; i < folded.normalised.size(); ++i) {
      const int score =
          ScoreAtLeast(folded.normalised[i], channel, std::max(best, kMatchThreshold));
      if (score >= 0 && score >= best) {  // a later entry wins a tie
        best = score;
        bestIndex = i;
      }
    }
  }
  m.score = best >= kMatchThreshold ? best : 0;
  if (best >= kMatchThreshold && best <= 100) m.guideName = guideNames[bestIndex];
  return m;
}

}  // namespace

GuideMatch MatchChannel(const std::string& channelName, const std::vector<std::string>& guideNames,
                        GuideSourcePreset preset) {
  bool set = false;
  const int shift = ShiftFor(preset, &set);
  return MatchOne(channelName, guideNames, Fold(guideNames), shift, set);
}

std::vector<GuideMatch> MatchChannels(const std::vector<std::string>& channelNames,
                                      const std::vector<std::string>& guideNames,
                                      GuideSourcePreset preset, const std::atomic<bool>* cancel) {
  bool set = false;
  const int shift = ShiftFor(preset, &set);
  const FoldedNames folded = Fold(guideNames);
  std::vector<GuideMatch> out(channelNames.size());
  std::atomic<size_t> nextIndex{0};
  auto work = [&] {
    for (size_t i = nextIndex++; i < channelNames.size(); i = nextIndex++) {
      if (cancel && cancel->load()) return;
      out[i] = MatchOne(channelNames[i], guideNames, folded, shift, set);
    }
  };
  const unsigned helpers =
      std::min<unsigned>(std::max(1u, std::thread::hardware_concurrency()), 8) - 1;
  std::vector<std::thread> threads;
  for (unsigned i = 0; i < helpers && channelNames.size() > 16; ++i) threads.emplace_back(work);
  work();
  for (std::thread& t : threads) t.join();
  return out;
}

}  // namespace strimora::guide
