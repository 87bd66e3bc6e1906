/*
 * Guards the writing of unpacked entries. SafeRelativePath turns an entry name into a path that
 * stays under the destination, and MakeFoldersUnder creates its folders without passing through
 * anything that is not a real folder. PendingFile writes the data to a hidden temporary file that
 * becomes the target only on Commit.
 */
#include "archive/safe_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/files.h"

namespace strimora::archive {

std::optional<std::string> SafeRelativePath(std::string_view entryName) {
  if (entryName.empty() || entryName.find('\0') != std::string_view::npos) return std::nullopt;
  std::string name(entryName);
  for (char& c : name) {
    // Backslashes are separators too, so a name written with DOS separators gets the same checks.
    if (c == '\\') c = '/';
  }
  if (name.front() == '/') return std::nullopt;
  std::string out;
  size_t pos = 0;
  // The <= lets the last segment be read when no slash follows it. Empty and "." segments are
  // dropped, so "a\.\b//c" becomes "a/b/c", while any ".." rejects the whole name.
  while (pos <= name.size()) {
    size_t slash = name.find('/', pos);
    if (slash == std::string::npos) slash = name.size();
    const std::string_view part = std::string_view(name).substr(pos, slash - pos);
    pos = slash + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") return std::nullopt;
    if (!out.empty()) out.push_back('/');
    out.append(part);
  }
  // A name made only of separators and dots, such as "./", leaves nothing and is refused.
  if (out.empty()) return std::nullopt;
  return out;
}

bool MakeFoldersUnder(const std::string& root, const std::string& relative) {
  std::string path = root;
  size_t pos = 0;
  while (pos < relative.size()) {
    size_t slash = relative.find('/', pos);
    if (slash == std::string::npos) slash = relative.size();
    path += "/" + relative.substr(pos, slash - pos);
    pos = slash + 1;
    struct stat st {};
    // An existing component must be a real folder according to lstat, so a symbolic link to a
    // folder also fails.
    if (::lstat(path.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return false;  // a file or a symlink in the way
      continue;
    }
    // EEXIST covers a folder created in the meantime; the second lstat confirms that what exists
    // is a folder.
    if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) return false;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  }
  return true;
}

PendingFile::PendingFile(std::string target) : target_(std::move(target)) {
  // The temporary file sits in the target's own folder, so the rename in Commit stays within one
  // file system.
  std::string templ = platform::FolderOf(target_) + "/.unpack-XXXXXX";
  fd_ = ::mkstemp(templ.data());
  if (fd_ >= 0) {
    temp_ = templ;
    ::fchmod(fd_, 0644);
  }
}

PendingFile::~PendingFile() {
  if (fd_ >= 0) ::close(fd_);
  // An uncommitted temporary file is deleted; after a successful Commit temp_ is empty and nothing
  // is removed.
  if (!temp_.empty()) ::unlink(temp_.c_str());
}

bool PendingFile::Write(const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    // write may store fewer bytes than asked, so the loop continues from where it stopped, and
    // EINTR is retried.
    const ssize_t w = ::write(fd_, p, size);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    size -= static_cast<size_t>(w);
  }
  return true;
}

bool PendingFile::Commit(std::time_t modified) {
  if (fd_ < 0) return false;
  if (modified > 0) {
    const struct timespec times[2] = {{modified, 0}, {modified, 0}};
    ::futimens(fd_, times);
  }
  const bool closed = ::close(fd_) == 0;
  fd_ = -1;
  // A failed close or rename returns false with temp_ still set, so the destructor removes the
  // temporary file.
  if (!closed) return false;
  // A folder of the same name cannot be replaced by a file.
  struct stat st {};
  if (::lstat(target_.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return false;
  if (::rename(temp_.c_str(), target_.c_str()) != 0) return false;
  temp_.clear();
  return true;
}

}  // namespace strimora::archive
