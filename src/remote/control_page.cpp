/*
 * Supplies the page served at "/". When an override file can be read, its bytes are returned as
 * they are. Otherwise the gzip page linked into the program is inflated on each call, capped at 1
 * MiB by default.
 */
#include "remote/control_page.h"

#include <zlib.h>

#include "platform/files.h"

namespace strimora::remote {

// Generated at build time from data/remote/control.html (see CMakeLists.txt).
extern const unsigned char kControlPageGzip[];
extern const size_t kControlPageGzipSize;

std::string_view BuiltInControlPageGzip() {
  return {reinterpret_cast<const char*>(kControlPageGzip), kControlPageGzipSize};
}

std::string InflateGzip(std::string_view gzip, size_t limit) {
  z_stream z{};
  // 16 + MAX_WBITS makes zlib expect a gzip header and trailer, so raw zlib data is refused.
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return {};
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gzip.data()));
  z.avail_in = static_cast<uInt>(gzip.size());
  std::string out;
  char buffer[16384];
  int status = Z_OK;
  while (status == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    status = inflate(&z, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - z.avail_out);
    // Once the output passes the limit, the loop stops and the status is not Z_STREAM_END, so the
    // result is empty.
    if (out.size() > limit) status = Z_BUF_ERROR;
    // All input is used up but the stream has not ended, which means the data was cut short; the
    // function then returns empty.
    if (status == Z_BUF_ERROR && z.avail_in == 0 && out.size() <= limit) break;
  }
  inflateEnd(&z);
  return status == Z_STREAM_END ? out : std::string();
}

std::string ControlPage(const std::string& overrideFile) {
  if (!overrideFile.empty() && platform::FileExists(overrideFile)) {
    // If the file cannot be read, the built-in page is used instead.
    if (auto bytes = platform::ReadWholeFile(overrideFile)) return *bytes;
  }
  return InflateGzip(BuiltInControlPageGzip());
}

}  // namespace strimora::remote
