/*
 * Decompresses gzip data, either from a file into a PendingFile or from memory into a string. Both
 * paths refuse input without the gzip signature and output beyond a byte limit.
 */
#include "archive/gzip.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <vector>

#include "archive/archive_kind.h"
#include "archive/safe_output.h"
#include "platform/files.h"

namespace strimora::archive {

bool GunzipFile(const std::string& source, const std::string& dest, uint64_t maxBytes) {
  if (!IsGzipFile(source)) return false;
  const int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // gzdopen takes over the descriptor, and gzclose_r later closes it; when gzdopen fails, the
  // descriptor is closed here.
  gzFile in = gzdopen(fd, "rb");
  if (!in) {
    ::close(fd);
    return false;
  }
  gzbuffer(in, 1 << 16);
  PendingFile out(dest);
  bool ok = out.ok();
  uint64_t total = 0;
  std::vector<char> buf(16384);
  while (ok) {
    const int n = gzread(in, buf.data(), static_cast<unsigned>(buf.size()));
    if (n == 0) break;
    if (n < 0) {
      ok = false;
      break;
    }
    total += static_cast<uint64_t>(n);
    // The limit is checked on the running total before writing, so the chunk that crosses it is
    // never written and the uncommitted temporary file is removed later.
    ok = total <= maxBytes && out.Write(buf.data(), static_cast<size_t>(n));
  }
  int err = Z_OK;
  // A stream that ends early can read as 0 just like a clean end; the error state recorded by
  // gzerror tells the two apart.
  gzerror(in, &err);
  if (err != Z_OK && err != Z_STREAM_END) ok = false;
  if (gzclose_r(in) != Z_OK) ok = false;
  // Commits only when every step succeeded; otherwise PendingFile's destructor deletes the
  // temporary file and dest stays as it was.
  return ok && out.Commit();
}

bool GunzipFileInPlace(const std::string& path, uint64_t maxBytes) {
  // The output goes to a temporary file beside it and replaces it only when whole.
  return GunzipFile(path, path, maxBytes);
}

std::optional<std::string> GunzipBytes(std::string_view data, uint64_t maxBytes) {
  if (!IsGzip(data)) return std::nullopt;
  z_stream zs{};
  // 16 + MAX_WBITS tells zlib to expect a gzip header and trailer rather than a raw zlib stream.
  if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) return std::nullopt;
  std::string out;
  std::vector<char> buf(1 << 16);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  int rc = Z_OK;
  bool ok = true;
  while (ok) {
    zs.next_out = reinterpret_cast<Bytef*>(buf.data());
    zs.avail_out = static_cast<uInt>(buf.size());
    rc = inflate(&zs, Z_NO_FLUSH);
    const size_t got = buf.size() - zs.avail_out;
    if (out.size() + got > maxBytes)
      ok = false;
    else
      out.append(buf.data(), got);
    if (rc == Z_STREAM_END) {
      // Concatenated members follow one another.
      if (zs.avail_in == 0) break;
      // inflateReset restarts decoding at the next member, using the input that remains.
      if (inflateReset(&zs) != Z_OK) ok = false;
      continue;
    }
    // No input left and no output this round means the stream is truncated; any code other than
    // Z_OK also fails.
    if (rc != Z_OK || (zs.avail_in == 0 && got == 0)) ok = false;
  }
  inflateEnd(&zs);
  if (!ok) return std::nullopt;
  return out;
}

}  // namespace strimora::archive
