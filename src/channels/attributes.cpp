#include "channels/attributes.h"

#include <cstdint>
#include <cstring>
#include <ctime>
#include <vector>

#include "base/datetime.h"
#include "base/text.h"

namespace strimora::channels {
namespace {

constexpr size_t kMaxValueChars = 1024;

bool IsAscii(std::string_view s) {
  size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, s.data() + i, 8);
    if (word & 0x8080808080808080ULL) return false;
  }
  for (; i < s.size(); ++i) {
    if (static_cast<unsigned char>(s[i]) >= 0x80) return false;
  }
  return true;
}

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

// Position of `needle` in `hay` from `from` on, or npos. (memmem is much faster than
// string_view::find for needles that start with a frequent character such as a blank.)
size_t Find(std::string_view hay, std::string_view needle, size_t from = 0) {
  if (from > hay.size()) return std::string_view::npos;
  const void* hit = ::memmem(hay.data() + from, hay.size() - from, needle.data(), needle.size());
  if (!hit) return std::string_view::npos;
  return static_cast<size_t>(static_cast<const char*>(hit) - hay.data());
}

// Lower case that keeps every byte at its position, so that positions found in the lowered
// text are valid in the original.
std::string LowerSameLength(std::string_view s) {
  if (!IsAscii(s) && base::IsValidUtf8(s)) {
    std::string lowered = base::LowerText(s);
    if (lowered.size() == s.size()) return lowered;
  }
  return LowerAsciiFast(s);
}

// `out` = `s` in lower case, byte for byte the same length, reusing out's storage.
void LowerInto(std::string_view s, std::string& out) {
  if (IsAscii(s)) {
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

// A name already in lower case without surrounding blanks (as the reader asks) needs no work.
bool IsPlainLowerName(std::string_view name) {
  if (name.empty() || name.size() > 48) return false;
  for (const char c : name) {
    if (static_cast<unsigned char>(c) <= 32 || static_cast<unsigned char>(c) >= 0x80 ||
        (c >= 'A' && c <= 'Z'))
      return false;
  }
  return true;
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

}  // namespace

void AttributeText::Assign(std::string_view attributes) {
  size_t b = 0;
  size_t e = attributes.size();
  while (b < e && static_cast<unsigned char>(attributes[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(attributes[e - 1]) <= 32) --e;
  text_.clear();
  text_.push_back(' ');
  text_.append(attributes.substr(b, e - b));
  text_.push_back(' ');
  lowered_ = false;
  keys_.clear();
  if (text_.size() > UINT32_MAX) return;  // look-ups then take the slow path
  // Every " name=": for each "=", the run before it back to the last blank, provided no other
  // "=" comes first. (Lower-casing changes neither blanks nor "=", so this holds for the lowered
  // text as well.)
  const char* data = text_.data();
  const size_t n = text_.size();
  size_t segment = 0;  // just past the previous "="
  while (segment < n) {
    const void* eq = std::memchr(data + segment, '=', n - segment);
    if (!eq) break;
    const size_t q = static_cast<size_t>(static_cast<const char*>(eq) - data);
    const void* blank = ::memrchr(data + segment, ' ', q - segment);
    if (blank) {
      const size_t p = static_cast<size_t>(static_cast<const char*>(blank) - data);
      if (p + 1 < q) keys_.push_back({static_cast<uint32_t>(p), static_cast<uint32_t>(q - p - 1)});
    }
    segment = q + 1;
  }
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

std::string_view AttributeText::View(std::string_view name) const {
  if (IsPlainLowerName(name) && text_.size() <= UINT32_MAX) {
    // Fast path over the recorded keys; the same answer as the search below. The name is
    // lower-case ASCII, so comparing it with the text's bytes folded to lower case ASCII is the
    // same as comparing with the lowered text.
    const auto matches = [&](const Key& k) {
      if (k.size != name.size()) return false;
      const char* t = text_.data() + k.blank + 1;
      for (size_t i = 0; i < k.size; ++i) {
        char c = t[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        if (c != name[i]) return false;
      }
      return true;
    };
    const Key* bare = nullptr;
    for (const Key& k : keys_) {
      if (matches(k)) {
        bare = &k;
        break;
      }
    }
    if (!bare) return {};
    for (const char quote : {'"', '\''}) {
      for (const Key* k = bare; k != keys_.data() + keys_.size(); ++k) {
        const size_t after = k->blank + k->size + 2;  // just past "="
        if (after < text_.size() && text_[after] == quote && matches(*k)) {
          return ValueAt(after + 1, quote);
        }
      }
    }
    return ValueAt(bare->blank + bare->size + 2, ' ');
  }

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
  const auto field = [&](std::string_view name, std::string_view def) {
    const std::string_view v = attrs.View(name);
    AppendWithoutBars(out, v.empty() ? def : v);
    out += '|';
  };

  out += "|1|100|100|0|100|100|";
  field("deinterlace", "1");
  field("aspect-ratio", "None");

  // Crop "W x H + L + T": fields 9 … 14 = 1, W, H, L, T, 0. Only a lower-case "x" separates
  // width and height; whatever the value holds, exactly four crop fields are written so the
  // fields after them stay in place.
  const std::string_view crop = attrs.View("crop");
  if (!crop.empty() && base::WildcardMatch(crop, "*x*+*+*")) {
    std::string split;
    AppendWithoutBars(split, crop);
    for (char& c : split) {
      if (c == '+' || c == 'x') c = '|';
    }
    std::vector<std::string> parts = base::Split(split, '|');
    parts.resize(4);
    out += "1|" + base::Join(parts, "|") + "|0|";
  } else {
    out += "0|||||0|";
  }

  std::string_view guide;
  for (const char* name : {"tvg-id", "tvg-name", "channel-id", "cn-id"}) {
    guide = attrs.View(name);
    if (!guide.empty()) break;
  }
  AppendWithoutBars(out, guide);
  out += '|';

  const std::string_view shift = attrs.View("tvg-shift");
  if (shift.empty()) {
    out += '0';
  } else if (base::Utf8Length(shift) > 3 && base::StartsWithNoCase(shift, "tz")) {
    const int64_t hours = base::ReadNumber(shift.substr(2));
    int64_t total;
    if (__builtin_add_overflow(hours, static_cast<int64_t>(zoneHours), &total)) total = hours;
    out += std::to_string(total);
  } else {
    AppendWithoutBars(out, shift);
  }
  out += '|';
  field("audio-track", "0");
  field("mono", "0");
  field("tvg-logo", "");
  return out;
}

std::string SettingsFromAttributes(std::string_view attributes, int zoneHours) {
  return SettingsFromAttributes(AttributeText(attributes), zoneHours);
}

std::string SettingsFromAttributes(std::string_view attributes) {
  return SettingsFromAttributes(attributes, LocalZoneHours());
}

}  // namespace strimora::channels
