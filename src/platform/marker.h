// Named markers: a process holds a name as long as it runs (the counterpart of a named mutex).
// A marker is a locked file in the runtime folder; the lock vanishes with its process, and a
// released marker takes its file away with it, so that files of ended processes do not pile up
// (a file left by a crash is reused by the next owner of the name).
#pragma once

#include <string>

namespace strimora::platform {

class NamedMarker {
 public:
  NamedMarker() = default;
  ~NamedMarker() { Release(); }
  NamedMarker(const NamedMarker&) = delete;
  NamedMarker& operator=(const NamedMarker&) = delete;

  // Takes the name; false when another process holds it.
  bool Acquire(const std::string& name);
  void Release();
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
  std::string path_;
};

// True when some process holds the marker `name`.
bool MarkerHeld(const std::string& name);

}  // namespace strimora::platform
