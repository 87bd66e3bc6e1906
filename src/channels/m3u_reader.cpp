#include "channels/m3u_reader.h"

#include <cstdint>
#include <cstring>
#include <unordered_set>

#include "base/md5.h"
#include "base/md5_batch.h"
#include "base/text.h"
#include "channels/attributes.h"
#include "channels/byte_scan.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace strimora::channels {
namespace {

constexpr std::string_view kEmptyMrl = "?empty";
constexpr AttributeName kFproto("fproto");
constexpr AttributeName kGroupTitle("group-title");
constexpr AttributeName kGroupCollapse("group-collapse");

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::memcmp(text.data(), prefix.data(), prefix.size()) == 0;
}

// Removes characters with codes 0 … 32 at both ends.
std::string_view TrimView(std::string_view s) {
  size_t b = 0;
  size_t e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
  return s.substr(b, e - b);
}

// The same on a string, in place.
void TrimInPlace(std::string& s) {
  size_t e = s.size();
  while (e > 0 && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
  s.resize(e);
  size_t b = 0;
  while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
  if (b > 0) s.erase(0, b);
}

size_t Find(std::string_view hay, std::string_view needle, size_t from = 0) {
  return base::FindBytes(hay, needle, from);
}

bool Contains(std::string_view hay, std::string_view needle) {
  return Find(hay, needle) != std::string_view::npos;
}

// Valid UTF-8 stays as it is; anything else is taken as Windows-1251.
void DecodeInto(std::string_view s, std::string& out) {
  if (base::IsAscii(s) || base::IsValidUtf8(s)) {
    out.assign(s);
  } else {
    out = base::Cp1251ToUtf8(s);
  }
}

std::string Decode(std::string_view s) {
  std::string out;
  DecodeInto(s, out);
  return out;
}

// `out` = `text` with every `from` replaced by `to`, left to right.
void ReplaceInto(std::string_view text, std::string_view from, std::string_view to,
                 std::string& out) {
  out.clear();
  size_t pos = 0;
  for (size_t hit = Find(text, from); hit != std::string_view::npos; hit = Find(text, from, pos)) {
    out.append(text.substr(pos, hit - pos));
    out.append(to);
    pos = hit + from.size();
  }
  out.append(text.substr(pos));
}

void ReplaceInPlace(std::string& text, std::string_view from, std::string_view to) {
  if (Contains(text, from)) text = base::ReplaceAll(text, from, to);
}

// TAB → blank, then one pass of double blank → blank (left to right, so three blanks become
// two), then trim; in place.
void TidyBlanks(std::string& text) {
  for (size_t tab = text.find('\t'); tab != std::string::npos; tab = text.find('\t', tab + 1)) {
    text[tab] = ' ';
  }
  const size_t first = Find(text, "  ");
  if (first != std::string_view::npos) {
    size_t out = first;
    for (size_t in = first; in < text.size();) {
      text[out++] = text[in];
      in += (text[in] == ' ' && in + 1 < text.size() && text[in + 1] == ' ') ? 2 : 1;
    }
    text.resize(out);
  }
  TrimInPlace(text);
}

// The address holds "udp://2" or "igmp://" (both have a ":" at the same distance from their
// end, so looking at each ":" suffices).
bool HasMulticastScheme(std::string_view mrl) {
  for (size_t colon = mrl.find(':'); colon != std::string_view::npos;
       colon = mrl.find(':', colon + 1)) {
    if (colon >= 3 && mrl.substr(colon - 3, 7) == "udp://2") return true;
    if (colon >= 4 && mrl.substr(colon - 4, 7) == "igmp://") return true;
  }
  return false;
}

// Characters of a raw line: UTF-8 characters when it is valid UTF-8, else bytes.
size_t CharCount(std::string_view line) {
  return base::IsAscii(line) || !base::IsValidUtf8(line) ? line.size() : base::Utf8Length(line);
}

// The first bytes of `text` equal `prefix` (upper-case ASCII) with ASCII letters compared
// without regard to case.
bool StartsWithNoCaseAscii(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (c != prefix[i]) return false;
  }
  return true;
}

// "#EXTINF*,*" ignoring case: the position of the line's first ",", or npos.
size_t ExtinfComma(std::string_view line) {
  if (!StartsWithNoCaseAscii(line, "#EXTINF")) return std::string_view::npos;
  return line.find(',', 7);
}

// "#EXT-INETRA-*:*" ignoring case.
bool IsInetraLine(std::string_view line) {
  return StartsWithNoCaseAscii(line, "#EXT-INETRA-") &&
         line.find(':', 12) != std::string_view::npos;
}

// The text after the first ":" of a line (empty when there is none).
std::string_view AfterColon(std::string_view line) {
  const size_t colon = line.find(':');
  return colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1);
}

// Lines of the text, one at a time: a LF not preceded by CR counts as CR LF, lines are split
// at CR LF, and a line end at the very end of the text does not open another (empty) line. A
// lone CR stays inside its line.
class LineCursor {
 public:
  explicit LineCursor(std::string_view text) : text_(text) {}
  bool Done() const { return pos_ >= text_.size(); }
  std::string_view Next() {
    const size_t start = pos_;
    const void* lf = std::memchr(text_.data() + start, '\n', text_.size() - start);
    if (!lf) {
      pos_ = text_.size();
      return text_.substr(start);
    }
    size_t end = static_cast<size_t>(static_cast<const char*>(lf) - text_.data());
    pos_ = end + 1;
    if (end > start && text_[end - 1] == '\r') --end;
    return text_.substr(start, end - start);
  }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

// A UTF-16 text: the byte-order mark FF FE (little-endian) or FE FF (big-endian), and at least
// 4 bytes.
bool IsUtf16Text(std::string_view text) {
  if (text.size() < 4) return false;
  const auto b0 = static_cast<unsigned char>(text[0]);
  const auto b1 = static_cast<unsigned char>(text[1]);
  return (b0 == 0xFF && b1 == 0xFE) || (b0 == 0xFE && b1 == 0xFF);
}

// A UTF-16 text (see IsUtf16Text) as UTF-8, without its byte-order mark.
std::string Utf16TextToUtf8(std::string_view text) {
  if (static_cast<unsigned char>(text[0]) == 0xFF) return base::Utf16LeToUtf8(text.substr(2));
  // Big-endian: the byte pairs swapped give the little-endian form (an odd last byte is
  // dropped, as there).
  std::string swapped(text.substr(2, (text.size() - 2) & ~size_t{1}));
  for (size_t i = 0; i + 1 < swapped.size(); i += 2) std::swap(swapped[i], swapped[i + 1]);
  return base::Utf16LeToUtf8(swapped);
}

// The text as the reader reads it: a UTF-16 text converted into `storage`, any other as it is.
std::string_view AsUtf8(std::string_view text, std::string& storage) {
  if (!IsUtf16Text(text)) return text;
  storage = Utf16TextToUtf8(text);
  return storage;
}

// "|", double quote and single quote, which names lose.
bool IsNameMark(char c) { return c == '|' || c == '"' || c == '\''; }

bool HasNameMark(std::string_view name) {
  const char* p = name.data();
  const size_t n = name.size();
#if defined(__SSE2__)
  if (n >= 16) {
    // Sixteen bytes at a time, the last sixteen overlapping the step before.
    const __m128i bar = _mm_set1_epi8('|');
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i apostrophe = _mm_set1_epi8('\'');
    __m128i any = _mm_setzero_si128();
    const auto step = [&](size_t at) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
      any = _mm_or_si128(
          any, _mm_or_si128(_mm_cmpeq_epi8(v, bar),
                            _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, apostrophe))));
    };
    for (size_t i = 0; i + 16 <= n; i += 16) step(i);
    step(n - 16);
    return _mm_movemask_epi8(any) != 0;
  }
#endif
  for (size_t i = 0; i < n; ++i) {
    if (IsNameMark(p[i])) return true;
  }
  return false;
}

void RemoveNameMarks(std::string& name) {
  if (!HasNameMark(name)) return;
  size_t out = 0;
  for (const char c : name) {
    if (!IsNameMark(c)) name[out++] = c;
  }
  name.resize(out);
}

bool IsYes(std::string_view v) { return v == "1" || base::EqualsNoCase(v, "yes"); }

// A hash of a text for the look-up tables below (not stored anywhere): sixteen bytes at a time
// through a 64 × 64 → 128-bit product.
uint64_t Mix(uint64_t a, uint64_t b) {
  const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
  return static_cast<uint64_t>(product) ^ static_cast<uint64_t>(product >> 64);
}

uint64_t HashText(std::string_view s) {
  constexpr uint64_t k0 = 0xA0761D6478BD642FULL;
  constexpr uint64_t k1 = 0xE7037ED1A0B428DBULL;
  constexpr uint64_t k2 = 0x8EBC6AF09C88C6E3ULL;
  const char* p = s.data();
  size_t n = s.size();
  uint64_t h = k2 ^ n;
  uint64_t g = k1 ^ n;
  // Two chains of sixteen bytes side by side.
  for (; n > 32; n -= 32, p += 32) {
    uint64_t w[4];
    std::memcpy(w, p, 32);
    h = Mix(w[0] ^ k0, w[1] ^ h);
    g = Mix(w[2] ^ k2, w[3] ^ g);
  }
  h ^= g;
  for (; n > 16; n -= 16, p += 16) {
    uint64_t a;
    uint64_t b;
    std::memcpy(&a, p, 8);
    std::memcpy(&b, p + 8, 8);
    h = Mix(a ^ k0, b ^ h);
  }
  uint64_t a = 0;
  uint64_t b = 0;
  if (n > 8) {
    std::memcpy(&a, p, 8);
    std::memcpy(&b, p + 8, n - 8);
  } else if (n > 0) {
    std::memcpy(&a, p, n);
  }
  return Mix(a ^ k1, b ^ h ^ k0);
}

// The first table entry holding each text of one field (name, address or group marker), for
// entries whose field stays unchanged while the list is read. Open addressing over at least
// twice as many slots as entries recorded; each slot packs the entry number (plus one, 0 for a
// free slot) in its low bits and the top bits of the text's hash above them.
class FirstEntryIndex {
 public:
  FirstEntryIndex(const ChannelTable& table, std::string TChannelRec::*field)
      : table_(table), field_(field), slots_(kInitialSlots), mask_(kInitialSlots - 1) {}

  // The first entry holding `text`, -1 when none; then the next Record() of that text takes
  // the slot found free.
  int Find(std::string_view text) {
    const uint64_t hash = HashText(text);
    for (size_t s = hash & mask_;; s = (s + 1) & mask_) {
      const uint32_t slot = slots_[s];
      if (slot == 0) {
        free_ = s;
        freeHash_ = hash;
        return -1;
      }
      const int index = static_cast<int>(slot & kIndexMask) - 1;
      if ((slot & ~kIndexMask) == Tag(hash) && Text(index) == text) return index;
    }
  }

  // Records entry `index`, whose text the last Find() did not find.
  void Record(int index) {
    slots_[free_] = Tag(freeHash_) | static_cast<uint32_t>(index + 1);
    if (++recorded_ * 2 > mask_ + 1) Grow();
  }

  // Records entry `index` unless an earlier entry holds the same text; false when one does.
  bool Insert(int index) {
    if (Find(Text(index)) >= 0) return false;
    Record(index);
    return true;
  }

 private:
  // Entry numbers up to kMaxChannels fit the low 17 bits; the hash's top 15 bits are the tag.
  static constexpr int kIndexBits = 17;
  static constexpr uint32_t kIndexMask = (uint32_t{1} << kIndexBits) - 1;
  static_assert(kMaxChannels + 1 <= static_cast<int>(kIndexMask),
                "entry numbers must fit the slots");
  static constexpr size_t kInitialSlots = static_cast<size_t>(kInitialTableSize) * 2;
  static_assert((kInitialSlots & (kInitialSlots - 1)) == 0, "slots must be a power of two");

  static uint32_t Tag(uint64_t hash) {
    return static_cast<uint32_t>(hash >> (64 - (32 - kIndexBits))) << kIndexBits;
  }
  std::string_view Text(int index) const { return table_[index].*field_; }

  // Twice the slots, every recorded entry placed again.
  void Grow() {
    std::vector<uint32_t> old(slots_.size() * 2, 0);
    old.swap(slots_);
    mask_ = slots_.size() - 1;
    for (const uint32_t slot : old) {
      if (slot == 0) continue;
      const uint64_t hash = HashText(Text(static_cast<int>(slot & kIndexMask) - 1));
      size_t s = hash & mask_;
      while (slots_[s] != 0) s = (s + 1) & mask_;
      slots_[s] = slot;
    }
  }

  const ChannelTable& table_;
  std::string TChannelRec::*field_;
  std::vector<uint32_t> slots_;
  size_t mask_;  // slots_.size() - 1
  size_t recorded_ = 0;
  size_t free_ = 0;
  uint64_t freeHash_ = 0;
};

class Reader {
 public:
  Reader(ChannelTable& table, const ParseOptions& options)
      : table_(table),
        options_(options),
        zoneHours_(options.zoneHours ? *options.zoneHours : LocalZoneHours()),
        names_(table, &TChannelRec::name),
        mrls_(table, &TChannelRec::mrl),
        seenGroups_(table, &TChannelRec::group) {
    // Look-ups of names and addresses while the list grows: the first entry holding a value,
    // entry 0 included, as FindByName and FindByMrl give it.
    for (int i = 0; i <= table_.lastIndex; ++i) {
      names_.Insert(i);
      mrls_.Insert(i);
    }
  }

  ParseResult Run(std::string_view text) {
    std::string converted;
    LineCursor lines(AsUtf8(text, converted));
    bool first = true;
    while (!lines.Done()) {
      if (table_.lastIndex >= kMaxChannels) {
        result_.entriesLeftOut = CountEntries(lines);
        break;
      }
      const std::string_view line = lines.Next();
      if (first) {
        first = false;
        ReadHeader(line);
        continue;
      }
      if (line.empty() || line[0] != '#') continue;  // every tag below starts with "#"
      if (StartsWith(line, "#EXTM3U")) {
        ReadHeader(line);
      } else if (IsInetraLine(line)) {
        const std::string decoded = Decode(line);
        pending_ =
            std::string(TrimView(pending_)) + " " + std::string(TrimView(AfterColon(decoded)));
      } else if (StartsWith(line, "#EXTGRP:")) {
        const std::string decoded = Decode(line);
        pending_ += " group-title=\"" + std::string(TrimView(AfterColon(decoded))) + "\"";
      } else if (const size_t comma = ExtinfComma(line); comma != std::string_view::npos) {
        if (lines.Done()) break;  // the last line
        ReadChannel(line, comma, lines);
      }
    }
    FinishPending();
    if (result_.groupsNotContiguous) DissolveGroups(table_);
    result_.channelCount = table_.Count();
    return std::move(result_);
  }

 private:
  // The #EXTINF entries in the rest of the text (those that would open a channel: not on the
  // last line).
  static int CountEntries(LineCursor& lines) {
    int count = 0;
    while (!lines.Done()) {
      const std::string_view line = lines.Next();
      if (ExtinfComma(line) != std::string_view::npos && !lines.Done()) ++count;
    }
    return count;
  }

  void ReadHeader(std::string_view line) {
    if (CharCount(line) < 13 || line.find('=') == std::string_view::npos) return;
    std::string text = base::ReplaceAll(line, "\xEF\xBB\xBF", "");
    text = base::ReplaceAll(text, "#EXTM3U", "");
    TidyBlanks(text);
    header_ = std::move(text);
    headerHigh_ = !base::IsAscii(header_);
    headerEquals_ = header_.find('=') != std::string::npos;
    spacedHeader_ = " " + header_;

    const AttributeText attrs(Decode(header_));
    const auto keepFirst = [&](std::string& slot, const char* name) {
      if (!slot.empty()) return;
      slot = attrs.Value(name);
    };
    keepFirst(table_.reportStat, "reportstat");
    keepFirst(table_.reportLog, "reportlog");
    keepFirst(table_.urlTvrec, "url-tvrec");
    PlaylistValues& v = result_.values;
    // "x-tvg-url" is the other spelling of the guide address.
    for (const char* name : {"url-tvg", "x-tvg-url"}) {
      if (std::string tvg = attrs.Value(name); !tvg.empty()) {
        if (!v.urlTvg.empty()) v.urlTvg += ", ";
        v.urlTvg += tvg;
      }
    }
    v.guideSources = SplitGuideSources(v.urlTvg);
    if (std::string m3u = attrs.Value("url-m3u"); !m3u.empty()) v.urlM3u = std::move(m3u);
    if (std::string cache = attrs.Value("cache"); !cache.empty()) v.cache = std::move(cache);
    if (IsYes(attrs.Value("nameaskey"))) {
      v.nameAsKey = true;
      table_.nameAsKey = true;
    }
    if (!attrs.Value("nocache").empty()) {
      v.noCache = true;
      table_.nameAsKey = true;
    }
    const std::string autoload = attrs.Value("m3uautoload");
    if (IsYes(autoload)) {
      v.m3uAutoload = true;
    } else if (autoload == "0" || base::EqualsNoCase(autoload, "no")) {
      v.m3uAutoload = false;
    }
  }

  // The attribute text of an #EXTINF line (the part before its first ","), with the header's
  // attributes, the pending attributes and the carried group, into attrs_.
  void BuildAttributes(std::string_view raw) {
    // "#EXTINF:0 " and then "#EXTINF:-1 " become a blank, TAB a blank, double blanks one blank
    // (one pass), and the result is trimmed. Without a "#" after the first byte only a prefix
    // can be replaced, and the blank it leaves goes with the blanks trimmed after it; the
    // rest needs tidying only where it has a TAB or a double blank. One pass over the line
    // tells which of these apply, and whether it holds "=" or bytes outside ASCII.
    bool laterHash = false;
    bool tab = false;
    bool doubleBlank = false;
    bool equals = false;
    bool high = false;
    uint64_t blankBefore = 0;  // the last byte of the previous block was a blank
    ScanBlocks<'#', '\t', ' ', '='>(raw, [&](size_t start, const BlockMasks<4>& m) {
      laterHash = (m.of[0] & (start == 0 ? ~uint64_t{1} : ~uint64_t{0})) != 0;
      tab = tab || m.of[1] != 0;
      const uint64_t blanks = m.of[2];
      doubleBlank = doubleBlank || (blanks & ((blanks >> 1) | blankBefore)) != 0;
      blankBefore = blanks >> 63;
      equals = equals || m.of[3] != 0;
      high = high || m.high != 0;
      return !laterHash;
    });
    if (!laterHash) {
      if (StartsWith(raw, "#EXTINF:0 ")) {
        raw.remove_prefix(10);
      } else if (StartsWith(raw, "#EXTINF:-1 ")) {
        raw.remove_prefix(11);
      }
      attrs_.assign(TrimView(raw));
      if (tab || doubleBlank) TidyBlanks(attrs_);
    } else {
      if (Contains(raw, "#EXTINF:0 ")) {
        ReplaceInto(raw, "#EXTINF:0 ", " ", scratch_);
        ReplaceInto(scratch_, "#EXTINF:-1 ", " ", attrs_);
      } else {
        ReplaceInto(raw, "#EXTINF:-1 ", " ", attrs_);
      }
      TidyBlanks(attrs_);
      equals = attrs_.find('=') != std::string::npos;
      high = !base::IsAscii(attrs_);
    }
    attrs_ += ' ';
    attrs_ += header_;
    // Decoded as one text: valid UTF-8 stays, anything else is taken as Windows-1251.
    if ((high || headerHigh_) && !base::IsValidUtf8(attrs_)) attrs_ = base::Cp1251ToUtf8(attrs_);
    if (!equals && !headerEquals_) attrs_.clear();
    if (!pending_.empty()) {
      attrs_ = std::string(TrimView(pending_)) + " " + attrs_;
      pending_.clear();
    }
    TrimInPlace(attrs_);
    attrs_ += ' ';
    attrs_ += TrimView(carried_);
    carried_.clear();
  }

  // The attributes of an #EXTINF line in the usual case, into `parsed`: nothing pending, no
  // carried group, no option lines, and a line part that the steps of BuildAttributes would
  // leave as it is (no "#" but the leading one, no TAB, no double blank, a "=", valid UTF-8),
  // which `parsed` tells while it takes the text. The final attribute text,
  // trim(trim(line part) + " " + header) + " ", is then the padded text of `parsed` without
  // its first blank. False when the case is not the usual one; then BuildAttributes does all
  // steps.
  bool PlainAttributes(std::string_view raw, AttributeText& parsed) {
    if (!pending_.empty() || !carried_.empty() || !optionLines_.empty()) return false;
    if (StartsWith(raw, "#EXTINF:0 ")) {
      raw.remove_prefix(10);
    } else if (StartsWith(raw, "#EXTINF:-1 ")) {
      raw.remove_prefix(11);
    }
    const std::string_view own = TrimView(raw);
    if (header_.empty()) {
      parsed.Assign(own);
    } else if (own.empty()) {
      parsed.Assign(header_);
    } else {
      parsed.Assign(own, spacedHeader_);
    }
    const AttributeText::Traits& seen = parsed.TextTraits();
    if (seen.hashOrTab || seen.doubleBlank || !seen.equals) return false;
    return !seen.high || base::IsValidUtf8(parsed.Padded());
  }

  // An option line's attribute: "#EXTIPTVOPT" adds the text from its 13th character on,
  // "#XMLTVID:" a tvg-id and "#EXTGRP:" a group-title with the rest of the line as value.
  void AppendOption(std::string_view line) {
    DecodeInto(line, scratch_);
    const std::string_view option = scratch_;
    if (StartsWith(line, "#EXTIPTVOPT")) {
      AppendAttribute(TrimView(option.size() > 12 ? option.substr(12) : std::string_view()));
    } else if (StartsWith(line, "#XMLTVID:")) {
      AppendAttribute("tvg-id=\"", TrimView(option.substr(9)), "\"");
    } else {
      AppendAttribute("group-title=\"", TrimView(option.substr(8)), "\"");
    }
  }

  // attrs_ = trim(attrs_ + " " + a + b + c)
  void AppendAttribute(std::string_view a, std::string_view b = {}, std::string_view c = {}) {
    attrs_ += ' ';
    attrs_ += a;
    attrs_ += b;
    attrs_ += c;
    TrimInPlace(attrs_);
  }

  // The cleaned name of an #EXTINF line (the part after its first ","), made unique; the
  // result is a view of name_ or unique_.
  std::string_view BuildName(std::string_view raw) {
    DecodeInto(TrimView(raw), name_);
    if (!name_.empty() && name_.back() == ' ') name_.pop_back();
    if (StartsWith(name_, "- ")) name_.erase(0, 2);
    RemoveNameMarks(name_);
    // While an entry other than 0 has the name, try "name (n)" with n = 2, 3, ….
    nameEntry_ = names_.Find(name_);
    if (nameEntry_ <= 0) return name_;
    for (int n = 2;; ++n) {
      unique_ = name_;
      unique_ += " (";
      unique_ += std::to_string(n);
      unique_ += ')';
      nameEntry_ = names_.Find(unique_);
      if (nameEntry_ <= 0) return unique_;
    }
  }

  // Reads the channel whose #EXTINF line is `line` (its first "," at `comma`); `lines` stands
  // after it and is left after the channel's address line.
  void ReadChannel(std::string_view line, size_t comma, LineCursor& lines) {
    const std::string_view name = BuildName(line.substr(comma + 1));

    // Option lines up to the address line; those that add attributes are kept, and so are the
    // request options of "#EXTVLCOPT:" lines (which add no attribute).
    optionLines_.clear();
    streamOptions_.options.clear();
    bool found = false;
    while (!lines.Done()) {
      const std::string_view trimmed = TrimView(lines.Next());
      if (trimmed.empty() || trimmed[0] != '#') {
        DecodeInto(trimmed, mrl_);
        found = true;
        break;
      }
      if (StartsWith(trimmed, "#EXTIPTVOPT") || StartsWith(trimmed, "#XMLTVID:") ||
          StartsWith(trimmed, "#EXTGRP:")) {
        optionLines_.push_back(trimmed);
      } else if (options_.readStreamOptions && ReadVlcOptLine(trimmed, vlcOption_)) {
        streamOptions_.Set(vlcOption_.name, Decode(vlcOption_.value));
      }
    }
    if (!found) mrl_ = kEmptyMrl;

    PendingChannel& slot = created_[pendingCount_];
    const std::string_view raw = line.substr(0, comma);
    std::string_view attributes;  // the final attribute text
    if (PlainAttributes(raw, slot.parsed)) {
      attributes = slot.parsed.Padded().substr(1);
    } else {
      BuildAttributes(raw);
      for (const std::string_view option : optionLines_) AppendOption(option);
      slot.parsed.Assign(attrs_);
      slot.ownAttributes.swap(attrs_);
      attributes = slot.ownAttributes;
    }
    const AttributeText& attrText = slot.parsed;
    if (const std::string_view proto = attrText.View(kFproto); !proto.empty()) {
      mrl_.insert(0, 1, ':');
      mrl_.insert(0, proto);
    }
    if (HasMulticastScheme(mrl_)) {
      ReplaceInPlace(mrl_, "udp://2", "udp://@2");
      ReplaceInPlace(mrl_, "igmp://", "udp://@");
    }

    // The header suffix of the address ("|User-Agent=…"), read after the option lines so that
    // its values win; the address keeps it.
    if (options_.readStreamOptions) ReadHeaderSuffix(mrl_, streamOptions_);

    const std::string_view groupTitle = attrText.View(kGroupTitle);
    const int mrlEntry = mrls_.Find(mrl_);
    if (mrlEntry > 0) {
      // Its request options go to the channel that has the address, for the options that
      // channel does not set itself.
      table_.streamOptions[static_cast<size_t>(mrlEntry)].AddMissing(streamOptions_);
      // A second channel with the same address is not created; its group passes on to the
      // next channel that has none of its own.
      if (!groupTitle.empty()) {
        carried_ = "group-title=\"";
        carried_ += groupTitle;
        carried_ += '"';
      }
      return;
    }

    table_.EnsureEntry(table_.lastIndex + 1);
    const int index = ++table_.lastIndex;
    TChannelRec& e = table_[index];
    e.name = name;
    e.mrl = mrl_;
    e.open = 1;
    e.favourite = 0;
    ResetNow(e.now);
    table_.streamOptions[static_cast<size_t>(index)].options.swap(streamOptions_.options);
    table_.catchup[static_cast<size_t>(index)] = CatchupFromAttributes(attrText);
    // The definition hash and the settings follow for a window of channels at once.
    md5_.Add(attributes, e.name);
    slot.index = index;
    slot.nameAsKey = table_.nameAsKey;
    slot.attributes = attributes;
    ++pendingCount_;
    // (Entry 0 keeps its name or address when a channel has the same.)
    if (nameEntry_ < 0) names_.Record(index);
    if (mrlEntry < 0) mrls_.Record(index);

    // Group marker.
    if (!groupTitle.empty() && groupTitle != previousGroupTitle_) {
      e.group = groupTitle;
      if (!seenGroups_.Insert(index)) result_.groupsNotContiguous = true;
    } else if (index == 1) {
      e.group = kTopGroup;
    } else {
      e.group.clear();
    }
    if (!e.group.empty()) currentGroup_ = e.group;
    previousGroupTitle_ = groupTitle;

    if (attrText.View(kGroupCollapse) == "1" && collapsedSeen_.insert(currentGroup_).second) {
      result_.collapsedGroups.push_back(currentGroup_);
    }
    if (pendingCount_ == created_.size()) FinishPending();
  }

  // The definition hashes of the channels created since the last call, computed side by side,
  // then their settings, in channel order.
  void FinishPending() {
    if (pendingCount_ == 0) return;
    md5_.Compute();
    for (size_t i = 0; i < pendingCount_; ++i) {
      const PendingChannel& p = created_[i];
      TChannelRec& e = table_[p.index];
      std::string& hash = table_.definitionHashes[static_cast<size_t>(p.index)];
      md5_.HexInto(i, hash);
      if (options_.decideSettings) {
        NewChannel created;
        created.index = p.index;
        created.attributes = p.attributes;
        created.name = e.name;
        created.mrl = e.mrl;
        created.definitionHash = hash;
        created.nameAsKey = p.nameAsKey;
        created.parsedAttributes = &p.parsed;
        created.zoneHours = zoneHours_;
        e.settings = options_.decideSettings(created);
      } else if (!TrimView(p.attributes).empty()) {
        SettingsFromAttributes(p.parsed, zoneHours_, e.settings);
      } else {
        e.settings.clear();
      }
    }
    md5_.Clear();
    pendingCount_ = 0;
  }

  static void ResetNow(TProgNow& now) {
    now.title.clear();
    now.start.clear();
    now.stop.clear();
    now.progress = 0;
    now.state = 0;
  }

  ChannelTable& table_;
  const ParseOptions& options_;
  const int zoneHours_;
  ParseResult result_;
  std::string header_;         // HeaderAttributes (trimmed)
  bool headerHigh_ = false;    // it holds bytes outside ASCII
  bool headerEquals_ = false;  // it holds "="
  std::string spacedHeader_;   // a blank and the header attributes
  std::string pending_;        // PendingAttributes
  std::string carried_;        // CarriedGroup
  std::string previousGroupTitle_;
  std::string currentGroup_;
  // Entries by name, by address, and the first entry of each group seen (its Group marker).
  FirstEntryIndex names_;
  FirstEntryIndex mrls_;
  FirstEntryIndex seenGroups_;
  std::unordered_set<std::string> collapsedSeen_;
  // Channels created whose definition hash and settings are still to come.
  struct PendingChannel {
    int index = 0;
    bool nameAsKey = false;       // the name-as-key flag when the channel was read
    std::string_view attributes;  // its final attribute text, in one of these two:
    AttributeText parsed;         // the same, prepared for look-ups
    std::string ownAttributes;    // (when it is not the padded text of `parsed` but one blank)
  };
  static constexpr size_t kPendingWindow = 64;
  std::vector<PendingChannel> created_ = std::vector<PendingChannel>(kPendingWindow);
  size_t pendingCount_ = 0;
  base::Md5Batch md5_;
  // Working texts of the channel being read, reused from channel to channel.
  std::string attrs_;
  std::string name_;
  int nameEntry_ = -1;  // the first entry holding the unique name (-1 none, 0 entry 0)
  std::string unique_;
  std::string mrl_;
  std::string scratch_;
  std::vector<std::string_view> optionLines_;  // of the channel being read
  StreamOptions streamOptions_;                // its request options
  StreamOption vlcOption_;
};

}  // namespace

std::string ConvertUtf16Text(std::string_view text) {
  if (IsUtf16Text(text)) return Utf16TextToUtf8(text);
  return std::string(text);
}

bool HoldsChannel(std::string_view text) {
  std::string converted;
  LineCursor lines(AsUtf8(text, converted));
  if (!lines.Done()) lines.Next();  // the header line, whatever it holds
  while (!lines.Done()) {
    const std::string_view line = lines.Next();
    if (ExtinfComma(line) == std::string_view::npos || lines.Done()) continue;
    // The reader takes the first following line that does not start with "#" as the address.
    while (!lines.Done()) {
      const std::string_view next = TrimView(lines.Next());
      if (next.empty()) break;
      if (next[0] != '#') return true;
    }
  }
  return false;
}

bool NewChannel::HasAttributes() const { return !TrimView(attributes).empty(); }

std::string NewChannel::ChannelKey() const {
  return nameAsKey ? base::Md5Hex(name) : std::string(mrl);
}

std::string NewChannel::SettingsFromOwnAttributes() const {
  if (parsedAttributes) return SettingsFromAttributes(*parsedAttributes, zoneHours);
  return SettingsFromAttributes(attributes, zoneHours);
}

std::string DefaultChannelSettings(const NewChannel& channel) {
  if (!channel.HasAttributes()) return {};
  return channel.SettingsFromOwnAttributes();
}

ParseResult ParsePlaylist(ChannelTable& table, std::string_view text, const ParseOptions& options) {
  if (table.lastIndex < 0) table.lastIndex = 0;
  return Reader(table, options).Run(text);
}

void DissolveGroups(ChannelTable& table) {
  for (int i = 1; i <= table.lastIndex; ++i) {
    table[i].group = i == 1 ? std::string(kTopGroup) : std::string();
  }
}

}  // namespace strimora::channels
