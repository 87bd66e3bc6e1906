/*
 * Collects a channel's request options from "#EXTVLCOPT:" lines and from a "|Name=value&…" address
 * suffix into a list keyed by case-insensitive name. It writes them out as libvlc media options,
 * as HTTP header lines, or as one percent-encoded string. The kHeaders table ties the four sent
 * headers to their option names and drives both reading the suffix and writing the headers. Set
 * canonicalises the referrer spelling, strips control characters and drops empty values, and both
 * suffix reading and DecodeStreamOptions go through it.
 */
#include "channels/stream_options.h"

#include <array>
#include <cstring>

#include "base/text.h"
#include "net/http.h"

namespace strimora::channels {
namespace {

// A header of the address suffix and the option it sets.
struct KnownHeader {
  std::string_view header;  // as sent
  std::string_view option;
};
// The table's order is also the order of the lines HttpHeaderLines writes.
constexpr std::array<KnownHeader, 4> kHeaders = {{
    {"User-Agent", kUserAgentOption},
    {"Referer", kReferrerOption},
    {"Origin", kOriginOption},
    {"Cookie", kCookieOption},
}};

// The option a suffix header sets, empty for headers the program does not send.
std::string_view OptionOfHeader(std::string_view name) {
  // "Referrer" is accepted as an alias; it is not in the table, so output always uses "Referer".
  if (base::EqualsNoCase(name, "Referrer")) return kReferrerOption;
  for (const KnownHeader& h : kHeaders) {
    if (base::EqualsNoCase(name, h.header)) return h.option;
  }
  return {};
}

bool IsHeaderNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

// Option names also allow "." and ":", which header names do not.
bool IsOptionNameChar(char c) { return IsHeaderNameChar(c) || c == '.' || c == ':'; }

bool IsName(std::string_view name, bool (*allowed)(char)) {
  if (name.empty()) return false;
  for (const char c : name) {
    if (!allowed(c)) return false;
  }
  return true;
}

// Control characters (line breaks above all) never reach a header or an option.
std::string WithoutControls(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (const char c : value) {
    const auto u = static_cast<unsigned char>(c);
    // Only bytes below 0x20 and DEL are dropped, so UTF-8 text passes: "a\r\nb" becomes "ab".
    if (u >= 0x20 && u != 0x7F) out.push_back(c);
  }
  return out;
}

// "http-referer" is the spelling of many lists; libvlc's option is "http-referrer".
std::string_view CanonicalName(std::string_view name) {
  // Any other name is returned unchanged as a view into the argument.
  return base::EqualsNoCase(name, "http-referer") ? kReferrerOption : name;
}

// Calls `pair(name, value)` for each "&"-separated pair of `text`; false at the first part
// without "=" or with a name that is not a header name.
template <class F>
bool ForEachPair(std::string_view text, F&& pair) {
  // Empty text fails, so an address ending in "|" has no suffix.
  if (text.empty()) return false;
  size_t start = 0;
  // The `<=` lets a trailing "&" produce an empty last part, which has no "=" and fails: "a=1&"
  // gives false.
  while (start <= text.size()) {
    size_t end = text.find('&', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view part = text.substr(start, end - start);
    const size_t eq = part.find('=');
    // A part with an empty name such as "=x" also fails IsName.
    if (eq == std::string_view::npos || !IsName(part.substr(0, eq), IsHeaderNameChar)) {
      return false;
    }
    // The value may be empty and may itself contain "=".
    pair(part.substr(0, eq), part.substr(eq + 1));
    start = end + 1;
  }
  return true;
}

}  // namespace

std::string StreamOptions::Value(std::string_view name) const {
  for (const StreamOption& o : options) {
    if (base::EqualsNoCase(o.name, name)) return o.value;
  }
  return {};
}

void StreamOptions::Set(std::string_view name, std::string_view value) {
  // Canonicalising first makes "http-referer" and "http-referrer" the same entry.
  name = CanonicalName(name);
  std::string clean = WithoutControls(value);
  for (auto it = options.begin(); it != options.end(); ++it) {
    if (!base::EqualsNoCase(it->name, name)) continue;
    // An empty cleaned value removes the option, so a value such as "\r\n" deletes an earlier one.
    if (clean.empty()) {
      options.erase(it);
    } else {
      it->value = std::move(clean);
    }
    return;
  }
  if (!clean.empty()) options.push_back({std::string(name), std::move(clean)});
}

void StreamOptions::AddMissing(const StreamOptions& other) {
  for (const StreamOption& o : other.options) {
    // Copied without going through Set, and appended after this object's own options.
    if (Value(o.name).empty()) options.push_back(o);
  }
}

bool ReadVlcOptLine(std::string_view line, StreamOption& option) {
  constexpr std::string_view kTag = "#EXTVLCOPT:";
  // The tag must match byte for byte, case included.
  if (line.size() < kTag.size() || std::memcmp(line.data(), kTag.data(), kTag.size()) != 0) {
    return false;
  }
  std::string_view rest = line.substr(kTag.size());
  const size_t eq = rest.find('=');
  // Without "=", the whole rest is the name: "#EXTVLCOPT:foo" gives the option "foo" with an empty
  // value.
  const std::string name = base::Trim(rest.substr(0, eq));
  if (!IsName(name, IsOptionNameChar)) return false;
  option.name = std::string(CanonicalName(name));
  option.value = eq == std::string_view::npos ? std::string() : base::Trim(rest.substr(eq + 1));
  return true;
}

size_t HeaderSuffixStart(std::string_view address) {
  const size_t bar = address.find('|');
  // Only the first "|" is considered.
  if (bar == std::string_view::npos) return bar;
  bool known = false;
  const bool pairs = ForEachPair(address.substr(bar + 1), [&](std::string_view name, auto) {
    known = known || !OptionOfHeader(name).empty();
  });
  // Every pair must be well formed, and one known header is enough. "x|User-Agent=A&X-Y=1" gives
  // the bar's position, while "x?a=1|b=2" gives npos.
  return pairs && known ? bar : std::string_view::npos;
}

std::string_view StreamAddress(std::string_view address) {
  const size_t bar = HeaderSuffixStart(address);
  return bar == std::string_view::npos ? address : address.substr(0, bar);
}

void ReadHeaderSuffix(std::string_view address, StreamOptions& options) {
  const size_t bar = HeaderSuffixStart(address);
  if (bar == std::string_view::npos) return;
  ForEachPair(address.substr(bar + 1), [&](std::string_view name, std::string_view value) {
    const std::string_view option = OptionOfHeader(name);
    // Unknown headers are skipped; values are URL-decoded, then Set strips control characters.
    if (!option.empty()) options.Set(option, net::UrlDecode(std::string(value)));
  });
}

std::vector<std::string> VlcMediaOptions(const StreamOptions& options) {
  std::vector<std::string> out;
  // Only these two are handed on; origin, cookie and any other option are left out.
  for (const std::string_view name : {kUserAgentOption, kReferrerOption}) {
    const std::string value = options.Value(name);
    if (!value.empty()) out.push_back(":" + std::string(name) + "=" + value);
  }
  return out;
}

std::string HttpHeaderLines(const StreamOptions& options) {
  std::string out;
  for (const KnownHeader& h : kHeaders) {
    const std::string value = options.Value(h.option);
    if (value.empty()) continue;
    // CR-LF goes between lines, never after the last one.
    if (!out.empty()) out += "\r\n";
    out += h.header;
    out += ": ";
    out += value;
  }
  return out;
}

std::string EncodeStreamOptions(const StreamOptions& options) {
  std::string out;
  for (const StreamOption& o : options.options) {
    if (!out.empty()) out += '&';
    // Names and values are both percent-encoded, so an "&" or "=" inside them cannot split a pair.
    out += net::UrlEncode(o.name, true);
    out += '=';
    out += net::UrlEncode(o.value, true);
  }
  return out;
}

StreamOptions DecodeStreamOptions(std::string_view text) {
  StreamOptions out;
  for (const std::string& part : base::Split(text, '&')) {
    const size_t eq = part.find('=');
    // Parts without "=" or with an empty name are skipped rather than failing the whole text.
    if (eq == std::string::npos || eq == 0) continue;
    // Going through Set drops empty values, and for a repeated name the last value wins.
    out.Set(net::UrlDecode(part.substr(0, eq)), net::UrlDecode(part.substr(eq + 1)));
  }
  return out;
}

std::vector<std::string> SplitGuideSources(std::string_view text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    // Commas, spaces and tabs all separate, and adjacent separators give empty parts, which are
    // dropped.
    size_t end = text.find_first_of(", \t", start);
    if (end == std::string_view::npos) end = text.size();
    std::string part(text.substr(start, end - start));
    bool seen = part.empty();
    // Repeats are found by exact, case-sensitive comparison, and the first occurrence keeps its
    // place: "a, b,a" gives "a" and "b".
    for (const std::string& s : out) seen = seen || s == part;
    if (!seen) out.push_back(std::move(part));
    start = end + 1;
  }
  return out;
}

}  // namespace strimora::channels
