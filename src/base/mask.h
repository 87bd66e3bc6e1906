// Masks credentials before text is written to the log. In an address: the user name and
// password of "scheme://user:pass@host", the values of query parameters that carry secrets
// ("username", "password", "token", …), and the user and password path segments of the
// provider address forms "/live/<user>/<pass>/<id>.<ext>" (also "movie", "series",
// "timeshift") and "/<user>/<pass>/<digits>" with an optional ".ts" or ".m3u8". In a log line:
// every address in it, "name=value" pairs whose name ends in a secret word ("http-pwd=…",
// "password=…") and a bare "user:pass@host" (a proxy setting). Both also mask cookie values
// (MaskCookies).
#pragma once

#include <string>
#include <string_view>

namespace strimora::base {

inline constexpr std::string_view kMask = "***";

std::string MaskCredentials(std::string_view address);
std::string MaskLogLine(std::string_view line);

// Masks cookie values anywhere in a text: "Cookie=…" of an address's header suffix (up to the
// next "&"), option forms such as "http-cookie=…", and header lines "Cookie: …" or
// "Set-Cookie: …" (to the end of the line). Masking twice changes nothing more.
std::string MaskCookies(std::string_view text);

}  // namespace strimora::base
