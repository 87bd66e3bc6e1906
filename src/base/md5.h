// MD5 digests as 32 lower-case hexadecimal digits: channel keys, guide file names, cache
// fingerprints, relay identifiers and the instance key.
#pragma once

#include <string>
#include <string_view>

namespace strimora::base {

std::string Md5Hex(std::string_view bytes);
// Digest of a file's bytes; empty when the file cannot be read.
std::string Md5HexOfFile(const std::string& path);
bool IsMd5Hex(std::string_view text);

}  // namespace strimora::base
