/*
 * POSIX wrappers for file and folder checks, reads, writes and removal, plus string helpers for
 * paths. WriteFileAtomic and AppendToFile both write through WriteAll. The removal functions walk
 * folders by descriptor through OpenFolderNoFollow, so no symlink is entered. FolderOf,
 * FileNameOf, JoinPath and ChangeExtension only work on strings.
 */
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>

namespace strimora::platform {

bool PathExists(const std::string& path) {
  struct stat st;
  // stat follows symlinks, so a link to a missing target counts as absent.
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

bool FileExists(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool FolderExists(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

long long FileSize(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return -1;
  return static_cast<long long>(st.st_size);
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string data;
  struct stat st;
  // The size only reserves space; reading runs until read returns 0, so a file that reports size 0
  // or grows meanwhile is still read whole.
  if (::fstat(fd, &st) == 0 && st.st_size > 0) data.reserve(static_cast<size_t>(st.st_size));
  char buffer[65536];
  while (true) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    // EINTR restarts the read; any other error closes the descriptor and gives nullopt, never a
    // partial text.
    if (got < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return std::nullopt;
    }
    if (got == 0) break;
    data.append(buffer, static_cast<size_t>(got));
  }
  ::close(fd);
  return data;
}

namespace {
bool WriteAll(int fd, std::string_view contents) {
  size_t done = 0;
  while (done < contents.size()) {
    // write may take fewer bytes than asked; the loop resumes at `done` until all are written.
    const ssize_t put = ::write(fd, contents.data() + done, contents.size() - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(put);
  }
  return true;
}
}  // namespace

bool WriteFileAtomic(const std::string& path, std::string_view contents) {
  static std::atomic<unsigned> counter{0};
  // The process id and a per-process counter keep concurrent writers apart, e.g. "a.ini.tmp4242_0"
  // then "a.ini.tmp4242_1"; beside `path`, the temporary lies on the same file system for rename.
  const std::string temp =
      path + ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(counter.fetch_add(1));
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // fsync comes before rename so the contents are on disk before the name points at them; a failed
  // close also fails the write.
  bool ok = WriteAll(fd, contents) && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (ok) ok = ::rename(temp.c_str(), path.c_str()) == 0;
  // On any failure the temporary is removed and `path` keeps its old contents.
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

bool AppendToFile(const std::string& path, std::string_view contents) {
  // Mode 0600 applies only when the file is created; an existing file keeps its mode.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool ok = WriteAll(fd, contents);
  return (::close(fd) == 0) && ok;
}

bool DeleteFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool CreateFolder(const std::string& path) {
  // An existing folder of that name counts as success; an existing file does not.
  return ::mkdir(path.c_str(), 0755) == 0 || FolderExists(path);
}

bool CreateFolders(const std::string& path) {
  if (path.empty()) return false;
  if (FolderExists(path)) return true;
  const std::string parent = FolderOf(path);
  // Parents are made first, recursively; the walk stops at "/", which FolderOf returns for itself,
  // or at the first part of a relative path, where FolderOf gives "".
  if (!parent.empty() && parent != path && !FolderExists(parent) && !CreateFolders(parent)) {
    return false;
  }
  return CreateFolder(path);
}

std::vector<std::string> ListFolder(const std::string& path) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(path.c_str());
  // An unreadable folder gives an empty list, like an empty one; names come in readdir order.
  if (!dir) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  return names;
}

namespace {

// Deepest folder nesting the removal descends into; deeper trees are left in place.
constexpr int kMaxRemoveDepth = 64;

// Opens the folder `name` in `parentFd` without following a symlink at any point of the walk.
DIR* OpenFolderNoFollow(int parentFd, const char* name) {
  // On a symlink or a non-folder the open fails with ELOOP or ENOTDIR, which RemoveEntryAt tells
  // apart from other errors.
  const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return nullptr;
  DIR* dir = ::fdopendir(fd);
  // fdopendir takes over the descriptor only on success, so it is closed here on failure.
  if (!dir) ::close(fd);
  return dir;
}

bool IsDotName(const char* name) {
  // Matches exactly "." and ".."; names like ".x" or "..x" are real entries.
  return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

// Removes the entry `name` of `parentFd`: a folder with everything in it, anything else
// (a file, a socket, a symlink) as the entry itself. A symlink is never followed.
bool RemoveEntryAt(int parentFd, const char* name, int depth) {
  DIR* dir = OpenFolderNoFollow(parentFd, name);
  if (!dir) {
    // A symlink or non-folder is unlinked as the entry itself; other errors, such as a missing
    // entry, fail.
    if (errno != ELOOP && errno != ENOTDIR) return false;
    return ::unlinkat(parentFd, name, 0) == 0;
  }
  bool ok = true;
  // At the depth limit nothing inside is removed, so the folder stays unless empty and the result
  // is false.
  if (depth >= kMaxRemoveDepth) {
    ok = false;
  } else {
    while (const dirent* entry = ::readdir(dir)) {
      if (IsDotName(entry->d_name)) continue;
      // DT_UNKNOWN goes the folder route too; OpenFolderNoFollow then tells a folder from anything
      // else.
      if (entry->d_type == DT_DIR || entry->d_type == DT_UNKNOWN) {
        // `&& ok` follows the call so every entry is still tried after a failure.
        ok = RemoveEntryAt(::dirfd(dir), entry->d_name, depth + 1) && ok;
      } else {
        ok = ::unlinkat(::dirfd(dir), entry->d_name, 0) == 0 && ok;
      }
    }
  }
  ::closedir(dir);
  // The folder itself is removed after closedir, once its contents are gone.
  return ::unlinkat(parentFd, name, AT_REMOVEDIR) == 0 && ok;
}

}  // namespace

bool RemoveFolderContents(const std::string& path) {
  DIR* dir = OpenFolderNoFollow(AT_FDCWD, path.c_str());
  if (!dir) return false;
  bool ok = true;
  while (const dirent* entry = ::readdir(dir)) {
    if (IsDotName(entry->d_name)) continue;
    struct stat st;
    // AT_SYMLINK_NOFOLLOW makes a symlink to a folder count as a link, so it is unlinked while
    // real subfolders are skipped; when fstatat fails the unlink is still tried.
    if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(st.st_mode)) {
      continue;
    }
    ok = ::unlinkat(::dirfd(dir), entry->d_name, 0) == 0 && ok;
  }
  ::closedir(dir);
  return ok;
}

bool RemoveFolderTree(const std::string& path) {
  if (path.empty()) return false;
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  return RemoveEntryAt(AT_FDCWD, trimmed.c_str(), 0);
}

bool IsPrivateFolder(const std::string& path) {
  struct stat st;
  // lstat rejects a symlink even to a private folder; group and others may still read.
  return !path.empty() && ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
         st.st_uid == ::getuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool EnsurePrivateFolder(const std::string& path) {
  if (path.empty()) return false;
  // The umask can only narrow 0700; an existing folder is checked, not changed.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  return IsPrivateFolder(path);
}

bool RestrictToOwner(const std::string& path) {
  // O_NOFOLLOW refuses a symlink at `path`; the mode is set through the opened descriptor.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fchmod(fd, 0600) == 0;
  ::close(fd);
  return ok;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return {};
  // Examples: "a/b/c" gives "a/b", "/x" gives "/", and "x" gives "".
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string FileNameOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

std::string ChangeExtension(const std::string& path, const std::string& extension) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  // A dot only in a folder name is ignored: "dir.d/file" with ".ts" gives "dir.d/file.ts", while
  // "a/b.tar.gz" gives "a/b.tar.ts".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
    return path + extension;
  }
  return path.substr(0, dot) + extension;
}

std::string CurrentFolder() {
  char buf[PATH_MAX];
  return ::getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
}

std::string AbsolutePath(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  std::string base = CurrentFolder();
  std::string p = path;
  while (p.starts_with("./")) p = p.substr(2);
  if (p == ".") return base;
  return JoinPath(base, p);
}

std::optional<FileStamp> StampOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  FileStamp stamp;
  stamp.device = st.st_dev;
  stamp.inode = st.st_ino;
  stamp.size = st.st_size;
  // Seconds and nanoseconds combine into one count: 2 s and 500 ns give 2000000500.
  stamp.modifiedNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  return stamp;
}

}  // namespace strimora::platform
