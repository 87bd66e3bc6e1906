// Per-channel request options: what a channel's stream needs sent with its requests (user
// agent, referrer, origin, cookie, and any other "#EXTVLCOPT:" option of the list), read from
// the "#EXTVLCOPT:" lines of an entry and from a "|Name=value&…" header suffix of its address,
// and the forms in which playback passes them on (libvlc media options, HTTP request headers,
// one "|"-free field of the background recorder's argument string).
//
// The address the table stores (and hashes, and keys settings by) keeps its suffix; only the
// address handed to playback is cut before it (StreamAddress).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace strimora::channels {

// Option names (libvlc's where it has one; the origin and the cookie have none there).
inline constexpr std::string_view kUserAgentOption = "http-user-agent";
inline constexpr std::string_view kReferrerOption = "http-referrer";
inline constexpr std::string_view kOriginOption = "http-origin";
inline constexpr std::string_view kCookieOption = "http-cookie";

struct StreamOption {
  std::string name;  // as the list gives it ("http-referer" spelled "http-referrer")
  std::string value;
  bool operator==(const StreamOption&) const = default;
};

struct StreamOptions {
  std::vector<StreamOption> options;  // in the order read, one per name (names ignore case)

  bool Empty() const { return options.empty(); }
  // The value of `name` (case ignored), empty when absent.
  std::string Value(std::string_view name) const;
  // Sets `name` to `value`, replacing an earlier value; an empty value is not kept.
  void Set(std::string_view name, std::string_view value);
  // Takes the options of `other` whose names this one lacks.
  void AddMissing(const StreamOptions& other);
  bool operator==(const StreamOptions&) const = default;
};

// "#EXTVLCOPT:name=value" (the value may be empty): its option, true; other lines false.
bool ReadVlcOptLine(std::string_view line, StreamOption& option);

// Where the header suffix of an address starts (its "|"), npos when it has none. The suffix
// is the text after the address's first "|" when that text is one or more "&"-separated
// "Name=value" pairs with header-style names (letters, digits, "-", "_") of which at least one
// is User-Agent, Referer, Referrer, Origin or Cookie (any case). Otherwise the "|" belongs to
// the address ("…?a=1|2", "…?x=1|b=2").
size_t HeaderSuffixStart(std::string_view address);
// The address without its header suffix.
std::string_view StreamAddress(std::string_view address);
// Sets the options of the suffix's known headers (User-Agent, Referer/Referrer, Origin,
// Cookie), values URL-decoded; other headers are ignored. No suffix: nothing changes.
void ReadHeaderSuffix(std::string_view address, StreamOptions& options);

// The options libvlc understands for HTTP, as media options: ":http-user-agent=…",
// ":http-referrer=…". Other options of the list are not handed on: a list from the network
// must not set stream outputs, files or modules of the player.
std::vector<std::string> VlcMediaOptions(const StreamOptions& options);
// The request headers: "User-Agent: …", "Referer: …", "Origin: …", "Cookie: …", CR-LF
// separated (the form HttpRequest and HttpGet take).
std::string HttpHeaderLines(const StreamOptions& options);

// One text without "|", "&" inside values, blanks or line breaks: "name=value" pairs joined by
// "&", names and values percent-encoded. It survives any "|"-separated argument string, and
// DecodeStreamOptions gives the options back.
std::string EncodeStreamOptions(const StreamOptions& options);
StreamOptions DecodeStreamOptions(std::string_view text);

// The guide source addresses of a header's guide text: split at "," and blanks, empty parts
// and repeats dropped, in order.
std::vector<std::string> SplitGuideSources(std::string_view text);

}  // namespace strimora::channels
