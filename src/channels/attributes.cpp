#include "channels/attributes.h"

#include <ctime>
#include <vector>

#include "base/datetime.h"
#include "base/text.h"

namespace strimora::channels {
namespace {

constexpr size_t kMaxValueChars = 1024;

bool IsAscii(std::string_view s) {
  for (const char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// Lower case that keeps every byte at its position, so that positions found in the lowered
// text are valid in the original.
std::string LowerSameLength(std::string_view s) {
  if (!IsAscii(s) && base::IsValidUtf8(s)) {
    std::string lowered = base::LowerText(s);
    if (lowered.size() == s.size()) return lowered;
  }
  return base::LowerAscii(s);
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

std::string WithoutBars(std::string value) {
  if (value.find('|') == std::string::npos) return value;
  std::string out;
  out.reserve(value.size());
  for (const char c : value) {
    if (c != '|') out.push_back(c);
  }
  return out;
}

}  // namespace

AttributeText::AttributeText(std::string_view attributes) {
  const std::string trimmed = base::Trim(attributes);
  text_.reserve(trimmed.size() + 2);
  text_.push_back(' ');
  text_.append(trimmed);
  text_.push_back(' ');
  lower_ = LowerSameLength(text_);
}

std::string AttributeText::Value(std::string_view name) const {
  std::string needle = " ";
  needle += LowerSameLength(base::Trim(name));
  needle += '=';
  // Every delimiter's search includes the bare needle: when that is absent, all fail.
  const size_t bare = lower_.find(needle);
  if (bare == std::string::npos) return {};
  for (const char delimiter : {'"', '\'', ' '}) {
    size_t hit;
    size_t start;
    if (delimiter == ' ') {
      hit = bare;
      start = hit + needle.size();
    } else {
      needle.push_back(delimiter);
      hit = lower_.find(needle, bare);
      needle.pop_back();
      start = hit + needle.size() + 1;
    }
    if (hit == std::string::npos) continue;
    const std::string_view rest = std::string_view(text_).substr(start);
    const size_t close = rest.find(delimiter);
    if (close == std::string_view::npos) return {};
    // Only the first 1024 characters after the delimiter are looked at.
    if (close >= kMaxValueChars && close >= CharLimit(rest, kMaxValueChars)) return {};
    return std::string(rest.substr(0, close));
  }
  return {};
}

std::string AttrValue(std::string_view attributes, std::string_view name) {
  return AttributeText(attributes).Value(name);
}

int LocalZoneHours() {
  const long seconds = base::LocalUtcOffset(std::time(nullptr));
  return static_cast<int>((seconds / 60) / 60);
}

std::string SettingsFromAttributes(const AttributeText& attrs, int zoneHours) {
  const auto valueOr = [&](std::string_view name, std::string_view def) {
    std::string v = attrs.Value(name);
    return v.empty() ? std::string(def) : WithoutBars(std::move(v));
  };

  std::string out = "|1|100|100|0|100|100|";
  out += valueOr("deinterlace", "1");
  out += '|';
  out += valueOr("aspect-ratio", "None");
  out += '|';

  // Crop "W x H + L + T": fields 9 … 14 = 1, W, H, L, T, 0. Only a lower-case "x" separates
  // width and height; whatever the value holds, exactly four crop fields are written so the
  // fields after them stay in place.
  const std::string crop = WithoutBars(attrs.Value("crop"));
  if (!crop.empty() && base::WildcardMatch(crop, "*x*+*+*")) {
    std::string split = crop;
    for (char& c : split) {
      if (c == '+' || c == 'x') c = '|';
    }
    std::vector<std::string> parts = base::Split(split, '|');
    parts.resize(4);
    out += "1|" + base::Join(parts, "|") + "|0|";
  } else {
    out += "0|||||0|";
  }

  std::string guide;
  for (const char* name : {"tvg-id", "tvg-name", "channel-id", "cn-id"}) {
    guide = attrs.Value(name);
    if (!guide.empty()) break;
  }
  out += WithoutBars(std::move(guide));
  out += '|';

  std::string shift = attrs.Value("tvg-shift");
  if (shift.empty()) {
    shift = "0";
  } else if (base::Utf8Length(shift) > 3 && base::StartsWithNoCase(shift, "tz")) {
    const int64_t hours = base::ReadNumber(std::string_view(shift).substr(2));
    int64_t total;
    if (__builtin_add_overflow(hours, static_cast<int64_t>(zoneHours), &total)) total = hours;
    shift = std::to_string(total);
  }
  out += WithoutBars(std::move(shift));
  out += '|';
  out += valueOr("audio-track", "0");
  out += '|';
  out += valueOr("mono", "0");
  out += '|';
  out += valueOr("tvg-logo", "");
  out += '|';
  return out;
}

std::string SettingsFromAttributes(std::string_view attributes, int zoneHours) {
  return SettingsFromAttributes(AttributeText(attributes), zoneHours);
}

std::string SettingsFromAttributes(std::string_view attributes) {
  return SettingsFromAttributes(attributes, LocalZoneHours());
}

}  // namespace strimora::channels
