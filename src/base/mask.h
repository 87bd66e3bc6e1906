// Masks credentials in addresses before they are written to the log: the user name and
// password of "scheme://user:pass@host" and the values of query parameters that carry secrets.
#pragma once

#include <string>
#include <string_view>

namespace strimora::base {

std::string MaskCredentials(std::string_view address);

}  // namespace strimora::base
