// Writing unpacked files so that an archive can never write outside its destination folder:
// entry names are checked (no absolute paths, no ".." segments), folders are created one level
// at a time and must be real folders (not symlinks), and each file is written to a private
// temporary name and renamed into place, so an existing symlink is replaced, never followed,
// and a failed entry never leaves a partial file.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace strimora::archive {

// The entry name as a relative path with "/" separators ("\" counts as one too), or nothing
// when it is absolute, empty, holds a ".." segment or a NUL byte.
std::optional<std::string> SafeRelativePath(std::string_view entryName);

// Creates `relative` (a folder path from SafeRelativePath) under `root`, refusing symlinks.
bool MakeFoldersUnder(const std::string& root, const std::string& relative);

// One output file being written under its temporary name.
class PendingFile {
 public:
  // Opens a temporary file beside `target` (its folder must exist).
  explicit PendingFile(std::string target);
  ~PendingFile();  // removes the temporary file unless committed
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  bool ok() const { return fd_ >= 0; }
  bool Write(const void* data, size_t size);
  // Sets the modification time, closes and renames over the target.
  bool Commit(std::time_t modified = 0);

 private:
  std::string target_, temp_;
  int fd_ = -1;
};

}  // namespace strimora::archive
