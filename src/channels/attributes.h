// Attribute texts of M3U lines (name=value pairs such as tvg-id="x" group-title='News'
// tvg-shift=2) and the channel settings string built from them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace strimora::channels {

// The value of the named attribute in an attribute text; empty when absent.
// Names compare without regard to case; the value keeps its case. The delimiters double quote,
// single quote and blank are tried in that order; the first whose search succeeds decides, and
// a value without its closing delimiter (within 1024 characters) is empty.
std::string AttrValue(std::string_view attributes, std::string_view name);

// An attribute name prepared for many look-ups: its length and its first eight bytes in lower
// case, packed into a number.
class AttributeName {
 public:
  constexpr explicit AttributeName(std::string_view name) : name_(name) {
    plain_ = !name.empty() && name.size() <= 48;
    for (size_t i = 0; i < name.size() && plain_; ++i) {
      const auto c = static_cast<unsigned char>(name[i]);
      if (c <= 32 || c >= 0x80 || (c >= 'A' && c <= 'Z')) plain_ = false;
      if (i < 8) prefix_ |= static_cast<uint64_t>(c) << (8 * i);
    }
    bit_ = uint64_t{1} << FilterIndex(name.size(), prefix_);
  }
  // Where a name with this length and prefix goes in an attribute text's filter of names
  // (a 64-bit set).
  static constexpr unsigned FilterIndex(size_t size, uint64_t prefix) {
    return static_cast<unsigned>(((prefix ^ size) * 0x9E3779B97F4A7C15ULL) >> 58);
  }
  constexpr std::string_view Text() const { return name_; }

 private:
  friend class AttributeText;
  std::string_view name_;
  uint64_t prefix_ = 0;
  uint64_t bit_ = 0;
  bool plain_ = false;  // lower-case ASCII without blanks: the fast look-up applies
};

// An attribute text prepared once for many look-ups (the reader asks each channel's attributes
// for a dozen names). Value() gives the same result as AttrValue.
class AttributeText {
 public:
  AttributeText() = default;
  explicit AttributeText(std::string_view attributes) { Assign(attributes); }
  // Takes another attribute text, reusing the storage.
  void Assign(std::string_view attributes);
  // The same for the text `first` followed by `second`.
  void Assign(std::string_view first, std::string_view second);
  // The text as looked up: a blank, the trimmed attributes and a blank.
  std::string_view Padded() const { return text_; }
  // What Assign saw in the text (blanks and trimming included).
  struct Traits {
    bool hashOrTab = false;    // a "#" or a TAB
    bool doubleBlank = false;  // two blanks in a row
    bool equals = false;       // a "="
    bool high = false;         // a byte from 0x80 on
  };
  const Traits& TextTraits() const { return traits_; }
  std::string Value(std::string_view name) const { return std::string(View(name)); }
  // The same value as a view into this object (valid until the next Assign).
  std::string_view View(std::string_view name) const { return View(AttributeName(name)); }
  std::string_view View(const AttributeName& name) const;

 private:
  // Where each " name=" of the text starts (a blank, a run without blank or "=", and
  // "="), in text order: every occurrence of the needle " name=" for a name without blanks
  // and "=" is one of these.
  struct Key {
    uint32_t blank;   // position of the blank
    uint32_t size;    // length of the name
    uint64_t prefix;  // its first eight bytes, ASCII letters in lower case (as AttributeName)
  };
  void AddKey(size_t blank, size_t equals);
  bool Matches(const Key& key, const AttributeName& name) const;
  std::string_view ValueAt(size_t start, char delimiter) const;

  const std::string& Lower() const;

  std::string text_;  // " " + trimmed attributes + " "
  // The same in lower case, byte for byte the same length; made when first needed.
  mutable std::string lower_;
  mutable bool lowered_ = false;
  std::vector<Key> keys_;
  uint64_t filter_ = 0;  // the filter bit of every key: a name whose bit is not set is absent
  Traits traits_;
};

// The local time zone's offset from UTC in whole hours (truncated toward zero), as used for
// "tz" guide shifts.
int LocalZoneHours();

// The channel settings string built from a channel's attributes: deinterlace, aspect-ratio,
// crop ("WxH+L+T"), tvg-id / tvg-name / channel-id / cn-id (guide name), tvg-shift (hours,
// or "tz" + offset: that offset plus `zoneHours`), audio-track, mono, tvg-logo; defaults from
// ChannelSettingsTemplate. A "|" inside a value is dropped and the crop always fills exactly
// the fields 9 … 14, so the result always has 19 fields.
std::string SettingsFromAttributes(std::string_view attributes, int zoneHours);
std::string SettingsFromAttributes(std::string_view attributes);  // with LocalZoneHours()
std::string SettingsFromAttributes(const AttributeText& attributes, int zoneHours);
// The same written into `out` (its storage reused).
void SettingsFromAttributes(const AttributeText& attributes, int zoneHours, std::string& out);

}  // namespace strimora::channels
