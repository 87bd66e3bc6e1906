// The attribute look-up rule of the channel list written out plainly (lower-cased search for
// " name=" with a double quote, a single quote or a blank as delimiter, at most 1,024
// characters), for the tests and the fuzz target to check the prepared look-up against.
#pragma once

#include <string>
#include <string_view>

#include "base/text.h"

namespace strimora::test {

inline std::string ReferenceAttrValue(std::string_view attributes, std::string_view name) {
  const std::string hay = " " + base::Trim(attributes) + " ";
  std::string lower = base::LowerText(hay);
  if (lower.size() != hay.size()) lower = base::LowerAscii(hay);
  const std::string trimmedName = base::Trim(name);
  std::string lowerName = base::LowerText(trimmedName);
  if (lowerName.size() != trimmedName.size()) lowerName = base::LowerAscii(trimmedName);
  const std::string needle = " " + lowerName + "=";
  for (const char d : {'"', '\'', ' '}) {
    const std::string search = d == ' ' ? needle : needle + d;
    const size_t hit = lower.find(search);
    if (hit == std::string::npos) continue;
    const std::string rest = hay.substr(hit + search.size());
    if (!base::IsValidUtf8(rest)) {  // characters are bytes
      const std::string first = rest.substr(0, 1024);
      const size_t close = first.find(d);
      return close == std::string::npos ? std::string() : first.substr(0, close);
    }
    const std::u32string first = base::ToCodePoints(rest).substr(0, 1024);
    const size_t close = first.find(static_cast<char32_t>(d));
    if (close == std::u32string::npos) return {};
    return base::FromCodePoints(first.substr(0, close));
  }
  return {};
}

}  // namespace strimora::test
