#include "platform/marker.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/process.h"

namespace strimora::platform {
namespace {

// Attempts to take a marker whose file vanished under us (its owner released it between our
// open and our lock) before giving up.
constexpr int kAcquireAttempts = 4;

std::string MarkerPath(const std::string& name) {
  const std::string folder = RuntimeFolder();
  if (folder.empty()) return {};
  std::string safe;
  for (const char c : name) safe.push_back(c == '/' ? '_' : c);
  return folder + "/" + safe + ".lock";
}

// An open-file-description lock over the whole file: it belongs to the open file (not to the
// process's other descriptors), goes with the last close, and can be tested without taking it.
bool LockFile(int fd) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  while (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

bool LockedByOther(int fd) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  if (::fcntl(fd, F_OFD_GETLK, &lock) != 0) return false;
  return lock.l_type != F_UNLCK;
}

// True while `path` still names the file open on `fd`.
bool StillNamed(int fd, const std::string& path) {
  struct stat open {
  }, named{};
  return ::fstat(fd, &open) == 0 && ::lstat(path.c_str(), &named) == 0 &&
         open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

}  // namespace

bool NamedMarker::Acquire(const std::string& name) {
  Release();
  const std::string path = MarkerPath(name);
  if (path.empty()) return false;
  for (int attempt = 0; attempt < kAcquireAttempts; ++attempt) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    if (!LockFile(fd)) {
      ::close(fd);
      return false;
    }
    // The owner that released the marker removed its file after we opened it: a lock on the
    // removed file would hold nothing, so start over on the file that is there now.
    if (StillNamed(fd, path)) {
      fd_ = fd;
      path_ = path;
      return true;
    }
    ::close(fd);
  }
  return false;
}

void NamedMarker::Release() {
  if (fd_ < 0) return;
  // Removed while still locked: whoever opened the file before this sees the lock, or after
  // the close finds the file gone from its name and opens a fresh one.
  if (StillNamed(fd_, path_)) ::unlink(path_.c_str());
  ::close(fd_);
  fd_ = -1;
  path_.clear();
}

bool MarkerHeld(const std::string& name) {
  const std::string path = MarkerPath(name);
  if (path.empty()) return false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  const bool held = LockedByOther(fd);
  ::close(fd);
  return held;
}

}  // namespace strimora::platform
