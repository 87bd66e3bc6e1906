/*
 * Decodes JTV guide pairs. The ".ndx" gives each programme's FILETIME start and a ".pdt" offset,
 * and ParseJtv reads the length-prefixed text found there, decodes it and cleans it as a title.
 * ReadJtvPair loads both files first.
 */
#include "guide/jtv.h"

#include <cstdint>

#include "base/text.h"
#include "platform/files.h"

namespace strimora::guide {
namespace {

constexpr size_t kPdtHeader = 26;
constexpr double kDaysFrom1601To1899 = 109205;  // 1601-01-01 → 1899-12-30

uint16_t U16(std::string_view s, size_t pos) {
  return static_cast<uint16_t>(static_cast<unsigned char>(s[pos]) |
                               (static_cast<unsigned char>(s[pos + 1]) << 8));
}

// Little-endian: the loop starts at the byte at pos + 7, so each shift moves the bytes read
// earlier up by eight bits.
uint64_t U64(std::string_view s, size_t pos) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[pos + i]);
  return v;
}

}  // namespace

base::DateTime FileTimeToDateTime(unsigned long long fileTime) {
  // One day holds 864000000000 hundred-nanosecond units, so the quotient counts days since 1601;
  // subtracting the constant moves day 0 to 1899-12-30.
  return static_cast<double>(fileTime) / 864000000000.0 - kDaysFrom1601To1899;
}

std::vector<TProg> ParseJtv(std::string_view ndx, std::string_view pdt) {
  std::vector<TProg> out;
  if (ndx.size() < 2) return out;
  const size_t size = pdt.size();
  // Past this size the stored 2-byte offsets are ignored; texts are read one after another from
  // the end of the header, each advancing `running` by its length plus its 2-byte prefix.
  const bool sequential = size > kJtvOffsetLimit;
  size_t running = kPdtHeader;
  const size_t count = U16(ndx, 0);
  out.reserve(count);
  for (size_t k = 0; k < count; ++k) {
    const size_t rec = 2 + 12 * k;
    if (rec + 12 > ndx.size()) break;
    const base::DateTime start = FileTimeToDateTime(U64(ndx, rec + 2));
    size_t offset = U16(ndx, rec + 10);
    if (sequential) offset = running;
    if (offset >= size || offset + 2 > size) break;
    const size_t length = U16(pdt, offset);
    // A length running past the end of the ".pdt" ends the list here, together with every later
    // record.
    if (length > size - offset - 2) break;
    if (sequential) running += length + 2;
    const std::string_view raw = pdt.substr(offset + 2, std::min(length, kJtvMaxText));
    out.push_back({start, CleanTitle(base::DecodeText(raw))});
  }
  return out;
}

std::vector<TProg> ReadJtvPair(const std::string& basePath) {
  const auto ndx = platform::ReadWholeFile(basePath + ".ndx");
  const auto pdt = platform::ReadWholeFile(basePath + ".pdt");
  if (!ndx || !pdt) return {};
  return ParseJtv(*ndx, *pdt);
}

}  // namespace strimora::guide
