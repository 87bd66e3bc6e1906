// JTV guides: per-channel pairs of an index file (".ndx": a count, then 12-byte records with a
// FILETIME start and a text offset) and a text file (".pdt": a 26-byte header, then texts each
// preceded by a 2-byte length). Texts are Windows-1251 unless they are valid UTF-8.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "guide/guide_text.h"

namespace strimora::guide {

// Texts longer than this are cut to it.
inline constexpr size_t kJtvMaxText = 10240;
// A ".pdt" larger than this cannot be addressed by the 2-byte offsets and is read in sequence.
inline constexpr size_t kJtvOffsetLimit = 65535;

// The programmes of one pair, in ".ndx" order, ending at the first record that is truncated or
// points outside the ".pdt". Starts are taken as stored (no day roll, no zone conversion).
std::vector<TProg> ParseJtv(std::string_view ndx, std::string_view pdt);
// Reads `basePath` + ".ndx" and ".pdt"; empty when either is missing.
std::vector<TProg> ReadJtvPair(const std::string& basePath);

// The date-time value of a Windows FILETIME (100-ns units since 1601-01-01), no zone applied.
base::DateTime FileTimeToDateTime(unsigned long long fileTime);

}  // namespace strimora::guide
