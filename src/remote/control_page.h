// The control page of "/": a ".RC.html" file beside the program when there is one, otherwise
// the built-in page, which the program carries gzip-compressed and inflates for each request.
#pragma once

#include <string>
#include <string_view>

namespace strimora::remote {

// The built-in page as stored in the program (gzip).
std::string_view BuiltInControlPageGzip();
// The page to send: the bytes of `overrideFile` when it is a readable file, else the built-in
// page inflated.
std::string ControlPage(const std::string& overrideFile);
// Inflates a gzip stream; empty when it is not one or is damaged. `limit` caps the output.
std::string InflateGzip(std::string_view gzip, size_t limit = size_t{1} << 20);

}  // namespace strimora::remote
