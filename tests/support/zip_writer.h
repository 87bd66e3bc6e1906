// Builds ZIP archives byte by byte for tests, including the broken and hostile ones no archiver
// would write: wrong CRCs, sizes that lie, names that climb out of the folder, symlink entries.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace strimora::test {

struct ZipEntry {
  std::string name;
  std::string data;
  bool deflate = false;
  bool utf8Flag = false;
  uint32_t unixMode = 0100644;  // S_IFLNK | 0777 makes a symlink entry (data = target)
  int64_t declaredSize = -1;    // the uncompressed size written, when it should lie
  int64_t crcOverride = -1;     // the CRC written, when it should be wrong
  uint16_t dosTime = 0x6000;    // 12:00:00
  uint16_t dosDate = 0x5821;    // 2024-01-01
};

// `data` compressed by zlib at `level`; `windowBits` picks the framing: negative for raw deflate
// (ZIP entries), 16 + MAX_WBITS for gzip.
inline std::string Compressed(const std::string& data, int windowBits, int level) {
  z_stream zs{};
  deflateInit2(&zs, level, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&zs, data.size()) + 64, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

inline std::string Deflated(const std::string& data) { return Compressed(data, -MAX_WBITS, 9); }

inline void Put16(std::string& s, uint32_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>((v >> 8) & 0xFF));
}
inline void Put32(std::string& s, uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}

// The archive's bytes, optionally after `prefix` (offsets are written for the prefixed file).
inline std::string BuildZip(const std::vector<ZipEntry>& entries, const std::string& prefix = "") {
  std::string out = prefix, central;
  for (const ZipEntry& e : entries) {
    const uint32_t crc =
        e.crcOverride >= 0
            ? static_cast<uint32_t>(e.crcOverride)
            : static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(e.data.data()),
                                          static_cast<uInt>(e.data.size())));
    const std::string packed = e.deflate ? Deflated(e.data) : e.data;
    const uint32_t size = e.declaredSize >= 0 ? static_cast<uint32_t>(e.declaredSize)
                                              : static_cast<uint32_t>(e.data.size());
    const uint16_t flags = e.utf8Flag ? 0x0800 : 0;
    const uint16_t method = e.deflate ? 8 : 0;
    const uint32_t offset = static_cast<uint32_t>(out.size());
    out += std::string("PK\x03\x04", 4);
    Put16(out, 20);
    Put16(out, flags);
    Put16(out, method);
    Put16(out, e.dosTime);
    Put16(out, e.dosDate);
    Put32(out, crc);
    Put32(out, static_cast<uint32_t>(packed.size()));
    Put32(out, size);
    Put16(out, static_cast<uint32_t>(e.name.size()));
    Put16(out, 0);
    out += e.name + packed;

    central += std::string("PK\x01\x02", 4);
    Put16(central, 0x0314);  // made by Unix, version 2.0
    Put16(central, 20);
    Put16(central, flags);
    Put16(central, method);
    Put16(central, e.dosTime);
    Put16(central, e.dosDate);
    Put32(central, crc);
    Put32(central, static_cast<uint32_t>(packed.size()));
    Put32(central, size);
    Put16(central, static_cast<uint32_t>(e.name.size()));
    Put16(central, 0);
    Put16(central, 0);
    Put16(central, 0);
    Put16(central, 0);
    Put32(central, e.unixMode << 16);
    Put32(central, offset);
    central += e.name;
  }
  const uint32_t cdOffset = static_cast<uint32_t>(out.size());
  out += central;
  out += std::string("PK\x05\x06", 4);
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, static_cast<uint32_t>(entries.size()));
  Put16(out, static_cast<uint32_t>(entries.size()));
  Put32(out, static_cast<uint32_t>(central.size()));
  Put32(out, cdOffset);
  Put16(out, 0);
  return out;
}

}  // namespace strimora::test
