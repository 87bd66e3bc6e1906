// File-system helpers over POSIX: whole-file reads, atomic replacement, folders.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace strimora::platform {

bool FileExists(const std::string& path);  // a regular file (or anything that is not a folder)
bool FolderExists(const std::string& path);
bool PathExists(const std::string& path);
std::optional<std::string> ReadWholeFile(const std::string& path);
// Writes to a temporary file in the same folder, syncs it, then renames it over `path`, so
// readers see either the old or the new contents, never a half-written file. Files the
// program creates (settings, cache, log) are readable by their owner only (mode 0600).
bool WriteFileAtomic(const std::string& path, std::string_view contents);
bool AppendToFile(const std::string& path, std::string_view contents);
bool RestrictToOwner(const std::string& path);  // mode 0600 on an existing file
bool DeleteFile(const std::string& path);
bool CreateFolder(const std::string& path);   // one level
bool CreateFolders(const std::string& path);  // with parents
// Removal never follows a symlink: a symlink (also one at `path` itself) is removed as the
// link, its target stays untouched.
bool RemoveFolderTree(const std::string& path);      // contents and the folder
bool RemoveFolderContents(const std::string& path);  // files only, the folder stays
// A private folder is a real folder (not a symlink to one), owned by this user and writable
// by nobody else. EnsurePrivateFolder creates a missing one with mode 0700 and checks an
// existing one; it never loosens or takes over a folder that fails the check.
bool IsPrivateFolder(const std::string& path);
bool EnsurePrivateFolder(const std::string& path);
std::vector<std::string> ListFolder(const std::string& path);  // names, without . and ..
long long FileSize(const std::string& path);                   // -1 when missing
// What identifies one version of a file: device, inode, size and modification time. A file
// replaced (atomic write) or changed in place gets a different stamp.
struct FileStamp {
  unsigned long long device = 0, inode = 0;
  long long size = -1, modifiedNs = 0;
  bool operator==(const FileStamp&) const = default;
};
std::optional<FileStamp> StampOf(const std::string& path);  // nothing when missing

std::string FolderOf(const std::string& path);  // without trailing "/"
std::string FileNameOf(const std::string& path);
std::string JoinPath(const std::string& folder, const std::string& name);
// Replaces everything from the last point of the file name on (or appends when there is none).
std::string ChangeExtension(const std::string& path, const std::string& extension);
std::string AbsolutePath(const std::string& path);  // against the current folder
std::string CurrentFolder();

}  // namespace strimora::platform
