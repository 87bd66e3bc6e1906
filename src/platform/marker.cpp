#include "platform/marker.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/process.h"

namespace strimora::platform {
namespace {
std::string MarkerPath(const std::string& name) {
  std::string safe;
  for (const char c : name) safe.push_back(c == '/' ? '_' : c);
  return RuntimeFolder() + "/" + safe + ".lock";
}
}  // namespace

bool NamedMarker::Acquire(const std::string& name) {
  Release();
  path_ = MarkerPath(name);
  fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd_ < 0) return false;
  if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  return true;
}

void NamedMarker::Release() {
  if (fd_ >= 0) {
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
  }
}

bool MarkerHeld(const std::string& name) {
  const int fd = ::open(MarkerPath(name).c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  if (free) ::flock(fd, LOCK_UN);
  ::close(fd);
  return !free;
}

}  // namespace strimora::platform
