/*
 * Classifies files by their leading bytes, reading only a few bytes from disk through FileHead.
 * Every check works on a head string, so a short or unreadable file matches nothing.
 */
#include "archive/archive_kind.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>

namespace strimora::archive {

ArchiveKind ArchiveKindOf(std::string_view head) {
  // Fewer than four bytes never match, including the empty head of an unreadable file.
  if (head.size() < 4) return ArchiveKind::None;
  if (head.starts_with(std::string_view("PK\x03\x04", 4))) return ArchiveKind::Zip;
  if (head.starts_with("Rar!")) return ArchiveKind::Rar;
  if (head.starts_with("7z\xBC\xAF")) return ArchiveKind::SevenZip;
  return ArchiveKind::None;
}

ArchiveKind ArchiveKindOfFile(const std::string& path) { return ArchiveKindOf(FileHead(path, 4)); }

bool LooksLikeZip(std::string_view head) {
  if (ArchiveKindOf(head) == ArchiveKind::Zip) return true;
  // A short prefix (a self-extractor stub or a header) before the first local header.
  const size_t window = std::min<size_t>(head.size(), 63);
  // With a 64-byte head, window is 63 and 63 - 15 = 48, so the first 48 bytes are searched and the
  // signature must start at offset 43 or earlier. A shorter head shrinks the searched span to
  // about three quarters of its length.
  const std::string_view searched = head.substr(0, std::min<size_t>(window - window / 4, 48));
  const size_t at = searched.find(std::string_view("PK\x03\x04", 4));
  return at != std::string_view::npos && at <= 43;
}

bool IsGzip(std::string_view head) { return head.starts_with("\x1F\x8B\x08"); }

bool IsGzipFile(const std::string& path) { return IsGzip(FileHead(path, 3)); }

std::string FileHead(const std::string& path, size_t count) {
  std::string out(count, '\0');
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // An open failure gives an empty string, not count zero bytes.
  if (fd < 0) return {};
  size_t got = 0;
  while (got < count) {
    const ssize_t r = ::read(fd, out.data() + got, count - got);
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  ::close(fd);
  // Trims the buffer to what was actually read, so a short file gives a short head.
  out.resize(got);
  return out;
}

}  // namespace strimora::archive
