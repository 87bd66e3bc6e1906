// Masks credentials in addresses before they are written to the log: the user name and
// password of "scheme://user:pass@host" and the values of query parameters that carry secrets.
#pragma once

#include <string>
#include <string_view>

namespace strimora::base {

std::string MaskCredentials(std::string_view address);

// Masks cookie values anywhere in a text: "Cookie=…" of an address's header suffix (up to the
// next "&"), option forms such as "http-cookie=…", and header lines "Cookie: …" or
// "Set-Cookie: …" (to the end of the line). Masking twice changes nothing more.
std::string MaskCookies(std::string_view text);

}  // namespace strimora::base
