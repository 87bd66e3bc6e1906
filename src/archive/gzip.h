// Gzip decompression through zlib's gzip reader, for downloaded guides.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "archive/extract.h"

namespace strimora::archive {

// Decompresses the gzip file `source` into `dest` (written under a temporary name and renamed,
// so `dest` is either whole or untouched). Fails on a damaged stream, a source that is not
// gzip, or output beyond `maxBytes`.
bool GunzipFile(const std::string& source, const std::string& dest,
                uint64_t maxBytes = kDefaultUnpackCap);
// The same in place: on failure the file is left exactly as it was.
bool GunzipFileInPlace(const std::string& path, uint64_t maxBytes = kDefaultUnpackCap);
// Decompresses gzip bytes held in memory; nothing on failure or beyond `maxBytes`.
std::optional<std::string> GunzipBytes(std::string_view data, uint64_t maxBytes);

}  // namespace strimora::archive
