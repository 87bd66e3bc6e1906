#include "channels/attributes.h"

#include <cstdint>
#include <cstring>
#include <ctime>
#include <vector>

#include "base/datetime.h"
#include "base/text.h"
#include "channels/byte_scan.h"

namespace strimora::channels {
namespace {

constexpr size_t kMaxValueChars = 1024;

std::string LowerAsciiFast(std::string_view s) {
  std::string out(s.size(), '\0');
  const auto* in = reinterpret_cast<const unsigned char*>(s.data());
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  // Branch-free so that the compiler can vectorise it.
  for (size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = in[i];
    o[i] = static_cast<unsigned char>(c + ((static_cast<unsigned char>(c - 'A') < 26) << 5));
  }
  return out;
}

size_t Find(std::string_view hay, std::string_view needle, size_t from = 0) {
  return base::FindBytes(hay, needle, from);
}

// Lower case that keeps every byte at its position, so that positions found in the lowered
// text are valid in the original.
std::string LowerSameLength(std::string_view s) {
  if (!base::IsAscii(s) && base::IsValidUtf8(s)) {
    std::string lowered = base::LowerText(s);
    if (lowered.size() == s.size()) return lowered;
  }
  return LowerAsciiFast(s);
}

// `out` = `s` in lower case, byte for byte the same length, reusing out's storage.
void LowerInto(std::string_view s, std::string& out) {
  if (base::IsAscii(s)) {
    out.resize(s.size());
    const auto* in = reinterpret_cast<const unsigned char*>(s.data());
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    for (size_t i = 0; i < s.size(); ++i) {
      const unsigned char c = in[i];
      o[i] = static_cast<unsigned char>(c + ((static_cast<unsigned char>(c - 'A') < 26) << 5));
    }
    return;
  }
  out = LowerSameLength(s);
}

// ASCII letters of the eight bytes of a word in lower case, other bytes unchanged.
uint64_t LowerAsciiWord(uint64_t x) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  const uint64_t low7 = x & (0x7F * kOnes);
  const uint64_t atLeastA = low7 + (0x80 - 'A') * kOnes;    // high bit: byte >= 'A'
  const uint64_t aboveZ = low7 + (0x80 - 'Z' - 1) * kOnes;  // high bit: byte > 'Z'
  const uint64_t upper = atLeastA & ~aboveZ & ~x & (0x80 * kOnes);
  return x | (upper >> 2);
}

// Byte offset within `s` just past its first `chars` characters (UTF-8 lead bytes counted).
size_t CharLimit(std::string_view s, size_t chars) {
  size_t count = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (count == chars) return i;
      ++count;
    }
  }
  return s.size();
}

// Appends a value without its "|" characters (they would shift the settings fields).
void AppendWithoutBars(std::string& out, std::string_view value) {
  if (value.find('|') == std::string_view::npos) {
    out += value;
    return;
  }
  for (const char c : value) {
    if (c != '|') out.push_back(c);
  }
}

// The attributes the settings string is built from.
constexpr AttributeName kDeinterlace("deinterlace");
constexpr AttributeName kAspectRatio("aspect-ratio");
constexpr AttributeName kCrop("crop");
constexpr AttributeName kTvgId("tvg-id");
constexpr AttributeName kTvgName("tvg-name");
constexpr AttributeName kChannelId("channel-id");
constexpr AttributeName kCnId("cn-id");
constexpr AttributeName kTvgShift("tvg-shift");
constexpr AttributeName kAudioTrack("audio-track");
constexpr AttributeName kMono("mono");
constexpr AttributeName kTvgLogo("tvg-logo");

}  // namespace

void AttributeText::AddKey(size_t blank, size_t equals) {
  const size_t size = equals - blank - 1;
  uint64_t prefix = 0;
  if (blank + 9 <= text_.size()) {
    std::memcpy(&prefix, text_.data() + blank + 1, 8);
    if (size < 8) prefix &= (uint64_t{1} << (8 * size)) - 1;
  } else {
    std::memcpy(&prefix, text_.data() + blank + 1, size < 8 ? size : 8);
  }
  prefix = LowerAsciiWord(prefix);
  keys_.push_back({static_cast<uint32_t>(blank), static_cast<uint32_t>(size), prefix});
  filter_ |= uint64_t{1} << AttributeName::FilterIndex(size, prefix);
}

void AttributeText::Assign(std::string_view attributes) { Assign(attributes, {}); }

void AttributeText::Assign(std::string_view first, std::string_view second) {
  // " " + trim(first + second) + " "
  text_.clear();
  text_.push_back(' ');
  text_.append(first);
  text_.append(second);
  size_t b = 1;
  size_t e = text_.size();
  while (b < e && static_cast<unsigned char>(text_[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(text_[e - 1]) <= 32) --e;
  text_.resize(e);
  if (b > 1) text_.erase(1, b - 1);
  text_.push_back(' ');
  lowered_ = false;
  keys_.clear();
  filter_ = 0;
  traits_ = Traits{};
  if (text_.size() > UINT32_MAX) return;  // look-ups then take the slow path
  // Every " name=": for each "=", the run before it back to the last blank, provided no other
  // "=" comes first. (Lower-casing changes neither blanks nor "=", so this holds for the lowered
  // text as well.)
  constexpr size_t kNone = SIZE_MAX;
  size_t segment = 0;        // just past the previous "="
  size_t lastBlank = kNone;  // the last blank before the part
  // One part of the text: masks of its blanks and "=" signs, `bits` bytes from `start`.
  const auto part = [&](size_t start, uint64_t blanks, uint64_t equals, unsigned bits) {
    for (; equals != 0; equals &= equals - 1) {
      const auto bit = static_cast<unsigned>(__builtin_ctzll(equals));
      const size_t q = start + bit;
      const uint64_t before = blanks & ((uint64_t{1} << bit) - 1);
      const size_t blank =
          before != 0 ? start + 63 - static_cast<size_t>(__builtin_clzll(before)) : lastBlank;
      if (blank != kNone && blank >= segment && blank + 1 < q) AddKey(blank, q);
      segment = q + 1;
    }
    if (blanks != 0) lastBlank = start + 63 - static_cast<size_t>(__builtin_clzll(blanks));
    (void)bits;
  };
  const char* data = text_.data();
  const size_t n = text_.size();
#if defined(__SSE2__)
  // Sixteen bytes at a time. The traits other than "=" only need to be known for the whole
  // text, so they are or-ed together in registers; a double blank is a blank whose next byte
  // (loaded one byte further on) is a blank too. The last part, and a part whose next-byte load
  // would reach past the text, is copied into a buffer padded with zero bytes.
  const __m128i blank = _mm_set1_epi8(' ');
  const __m128i equal = _mm_set1_epi8('=');
  const __m128i hash = _mm_set1_epi8('#');
  const __m128i tab = _mm_set1_epi8('\t');
  __m128i doubleBlanks = _mm_setzero_si128();
  __m128i hashesAndTabs = _mm_setzero_si128();
  __m128i high = _mm_setzero_si128();
  __m128i anyEquals = _mm_setzero_si128();
  alignas(16) char tail[48];
  for (size_t start = 0; start < n; start += 16) {
    const char* p = data + start;
    if (n - start <= 16) {
      std::memset(tail, 0, sizeof tail);
      std::memcpy(tail, p, n - start);
      p = tail;
    }
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
    const __m128i isBlank = _mm_cmpeq_epi8(v, blank);
    const __m128i isEqual = _mm_cmpeq_epi8(v, equal);
    doubleBlanks = _mm_or_si128(doubleBlanks, _mm_and_si128(isBlank, _mm_cmpeq_epi8(next, blank)));
    hashesAndTabs =
        _mm_or_si128(hashesAndTabs, _mm_or_si128(_mm_cmpeq_epi8(v, hash), _mm_cmpeq_epi8(v, tab)));
    high = _mm_or_si128(high, v);
    anyEquals = _mm_or_si128(anyEquals, isEqual);
    const auto equals = static_cast<uint32_t>(_mm_movemask_epi8(isEqual));
    const auto blanks = static_cast<uint32_t>(_mm_movemask_epi8(isBlank));
    part(start, blanks, equals, 16);
  }
  traits_.doubleBlank = _mm_movemask_epi8(doubleBlanks) != 0;
  traits_.hashOrTab = _mm_movemask_epi8(hashesAndTabs) != 0;
  traits_.high = _mm_movemask_epi8(high) != 0;
  traits_.equals = _mm_movemask_epi8(anyEquals) != 0;
#else
  uint64_t blankBefore = 0;  // the last byte of the block before was a blank
  ScanBlocks<' ', '=', '#', '\t'>(text_, [&](size_t start, const BlockMasks<4>& masks) {
    const uint64_t blanks = masks.of[0];
    traits_.doubleBlank = traits_.doubleBlank || (blanks & ((blanks >> 1) | blankBefore)) != 0;
    blankBefore = blanks >> 63;
    traits_.equals = traits_.equals || masks.of[1] != 0;
    traits_.hashOrTab = traits_.hashOrTab || (masks.of[2] | masks.of[3]) != 0;
    traits_.high = traits_.high || masks.high != 0;
    part(start, blanks, masks.of[1], 64);
    return true;
  });
  (void)data;
  (void)n;
#endif
}

const std::string& AttributeText::Lower() const {
  if (!lowered_) {
    LowerInto(text_, lower_);
    lowered_ = true;
  }
  return lower_;
}

// The value that starts at `start`, cut before the closing delimiter; empty without one within
// the first 1024 characters.
std::string_view AttributeText::ValueAt(size_t start, char delimiter) const {
  const std::string_view rest = std::string_view(text_).substr(start);
  const size_t close = rest.find(delimiter);
  if (close == std::string_view::npos) return {};
  if (close >= kMaxValueChars) {
    // Characters are UTF-8 characters in UTF-8 text, bytes otherwise.
    const size_t limit = base::IsValidUtf8(rest) ? CharLimit(rest, kMaxValueChars) : kMaxValueChars;
    if (close >= limit) return {};
  }
  return rest.substr(0, close);
}

// The key's name equals `name` (plain lower-case ASCII) with the text's ASCII letters taken
// in lower case, which for such a name is the same as comparing with the lowered text.
bool AttributeText::Matches(const Key& key, const AttributeName& name) const {
  if (key.size != name.name_.size() || key.prefix != name.prefix_) return false;
  const char* t = text_.data() + key.blank + 1;
  for (size_t i = 8; i < key.size; ++i) {
    char c = t[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != name.name_[i]) return false;
  }
  return true;
}

std::string_view AttributeText::View(const AttributeName& attribute) const {
  if (attribute.plain_ && text_.size() <= UINT32_MAX) {
    // Fast path over the recorded keys; the same answer as the search below.
    if ((filter_ & attribute.bit_) == 0) return {};
    const Key* bare = nullptr;
    for (const Key& k : keys_) {
      if (k.prefix == attribute.prefix_ && Matches(k, attribute)) {
        bare = &k;
        break;
      }
    }
    if (!bare) return {};
    for (const char quote : {'"', '\''}) {
      for (const Key* k = bare; k != keys_.data() + keys_.size(); ++k) {
        const size_t after = k->blank + k->size + 2;  // just past "="
        if (after < text_.size() && text_[after] == quote && Matches(*k, attribute)) {
          return ValueAt(after + 1, quote);
        }
      }
    }
    return ValueAt(bare->blank + bare->size + 2, ' ');
  }

  const std::string_view name = attribute.name_;
  const std::string& lower = Lower();
  const std::string needle = " " + LowerSameLength(base::Trim(name)) + "=";
  // Every delimiter's search includes the bare needle: when that is absent, all fail.
  const size_t bare = Find(lower, needle);
  if (bare == std::string_view::npos) return {};
  for (const char quote : {'"', '\''}) {
    const size_t hit = Find(lower, needle + quote, bare);
    if (hit != std::string_view::npos) return ValueAt(hit + needle.size() + 1, quote);
  }
  return ValueAt(bare + needle.size(), ' ');
}

std::string AttrValue(std::string_view attributes, std::string_view name) {
  return AttributeText(attributes).Value(name);
}

int LocalZoneHours() {
  const long seconds = base::LocalUtcOffset(std::time(nullptr));
  return static_cast<int>((seconds / 60) / 60);
}

std::string SettingsFromAttributes(const AttributeText& attrs, int zoneHours) {
  std::string out;
  out.reserve(160);
  SettingsFromAttributes(attrs, zoneHours, out);
  return out;
}

void SettingsFromAttributes(const AttributeText& attrs, int zoneHours, std::string& out) {
  // The values first, then the text in one piece.
  const auto value = [&](const AttributeName& name, std::string_view def) {
    const std::string_view v = attrs.View(name);
    return v.empty() ? def : v;
  };
  const std::string_view deinterlace = value(kDeinterlace, "1");
  const std::string_view aspect = value(kAspectRatio, "None");

  // Crop "W x H + L + T": fields 9 … 14 = 1, W, H, L, T, 0. Only a lower-case "x" separates
  // width and height; whatever the value holds, exactly four crop fields are written so the
  // fields after them stay in place.
  std::string cropFields = "0|||||0";
  const std::string_view crop = attrs.View(kCrop);
  if (!crop.empty() && base::WildcardMatch(crop, "*x*+*+*")) {
    std::string split;
    AppendWithoutBars(split, crop);
    for (char& c : split) {
      if (c == '+' || c == 'x') c = '|';
    }
    std::vector<std::string> parts = base::Split(split, '|');
    parts.resize(4);
    cropFields = "1|" + base::Join(parts, "|") + "|0";
  }

  std::string_view guide;
  for (const AttributeName* name : {&kTvgId, &kTvgName, &kChannelId, &kCnId}) {
    guide = attrs.View(*name);
    if (!guide.empty()) break;
  }

  std::string zoneShift;
  std::string_view shift = attrs.View(kTvgShift);
  if (shift.empty()) {
    shift = "0";
  } else if (base::Utf8Length(shift) > 3 && base::StartsWithNoCase(shift, "tz")) {
    const int64_t hours = base::ReadNumber(shift.substr(2));
    int64_t total;
    if (__builtin_add_overflow(hours, static_cast<int64_t>(zoneHours), &total)) total = hours;
    zoneShift = std::to_string(total);
    shift = zoneShift;
  }
  const std::string_view audio = value(kAudioTrack, "0");
  const std::string_view mono = value(kMono, "0");
  const std::string_view logo = attrs.View(kTvgLogo);

  constexpr std::string_view kFixed = "|1|100|100|0|100|100|";
  out.resize(kFixed.size() + deinterlace.size() + aspect.size() + cropFields.size() + guide.size() +
             shift.size() + audio.size() + mono.size() + logo.size() + 9);
  char* o = out.data();
  const auto put = [&](std::string_view v) {
    if (v.empty()) return;
    std::memcpy(o, v.data(), v.size());
    o += v.size();
  };
  // Values without their "|" characters (they would shift the fields after them).
  const auto field = [&](std::string_view v) {
    if (v.size() <= 16) {
      for (const char c : v) {
        *o = c;
        o += c != '|';
      }
    } else if (std::memchr(v.data(), '|', v.size()) == nullptr) {
      put(v);
    } else {
      for (const char c : v) {
        *o = c;
        o += c != '|';
      }
    }
    *o++ = '|';
  };
  put(kFixed);
  field(deinterlace);
  field(aspect);
  put(cropFields);  // built without "|" in the values
  *o++ = '|';
  field(guide);
  field(shift);
  field(audio);
  field(mono);
  field(logo);
  out.resize(static_cast<size_t>(o - out.data()));
}

std::string SettingsFromAttributes(std::string_view attributes, int zoneHours) {
  return SettingsFromAttributes(AttributeText(attributes), zoneHours);
}

std::string SettingsFromAttributes(std::string_view attributes) {
  return SettingsFromAttributes(attributes, LocalZoneHours());
}

}  // namespace strimora::channels
