// Snapshot files. libvlc 2 and newer always encode the snapshots of
// libvlc_video_take_snapshot as PNG, whatever the file is called; the program names its
// snapshots ".jpg" and means JPEG (the snapshot command, the mosaic thumbnails), so a PNG
// written under such a name is re-encoded in place.
#pragma once

#include <string>

namespace strimora::playback {

// True when `path` ends in ".jpg" or ".jpeg" (any case).
bool WantsJpeg(const std::string& path);
// Re-encodes the PNG file `path` as a JPEG of the given quality, replacing it atomically.
// False (file untouched) when it is not a readable PNG or cannot be written.
bool ConvertPngToJpeg(const std::string& path, int quality = 90);

}  // namespace strimora::playback
