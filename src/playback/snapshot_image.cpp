/*
 * Re-encodes a PNG snapshot file as JPEG in place when its name asks for JPEG. The whole file is
 * read, decoded to packed RGB through libpng's simplified API, compressed row by row by libjpeg
 * into a memory buffer, and those bytes replace the file in one atomic write.
 */
#include "playback/snapshot_image.h"

#include <png.h>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/text.h"
#include "platform/files.h"

namespace strimora::playback {

bool WantsJpeg(const std::string& path) {
  return base::EndsWithNoCase(path, ".jpg") || base::EndsWithNoCase(path, ".jpeg");
}

bool ConvertPngToJpeg(const std::string& path, int quality) {
  // Data shorter than the eight-byte PNG signature, or not starting with it, is refused before
  // libpng sees it.
  const std::optional<std::string> data = platform::ReadWholeFile(path);
  if (!data || data->size() < 8 ||
      png_sig_cmp(reinterpret_cast<png_const_bytep>(data->data()), 0, 8) != 0) {
    return false;
  }
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data->data(), data->size())) return false;
  // Setting the format after the header read and before PNG_IMAGE_SIZE makes the buffer three
  // bytes per pixel, which matches input_components below.
  image.format = PNG_FORMAT_RGB;
  if (image.width == 0 || image.height == 0 || image.width > 16384 || image.height > 16384) {
    png_image_free(&image);
    return false;
  }
  std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    return false;
  }

  jpeg_compress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);
  // The library's default error handler exits the process; the input here is our own
  // well-formed RGB buffer, so only allocation failures could reach it.
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  jpeg_mem_dest(&cinfo, &out, &outSize);
  cinfo.image_width = image.width;
  cinfo.image_height = image.height;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  // Row stride 0 in finish_read means packed rows, so row n starts n × width × 3 bytes in (a
  // 640-wide image has 1920 bytes per row).
  const size_t stride = static_cast<size_t>(image.width) * 3;
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = pixels.data() + cinfo.next_scanline * stride;
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  const bool ok =
      out && outSize > 0 &&
      platform::WriteFileAtomic(path, std::string_view(reinterpret_cast<char*>(out), outSize));
  // The buffer that jpeg_mem_dest allocated is released here whether or not the write succeeded.
  std::free(out);
  return ok;
}

}  // namespace strimora::playback
