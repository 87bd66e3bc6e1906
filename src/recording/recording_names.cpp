/*
 * Builds recording file names from a folder, an optional prefix, the channel name, the time and
 * the mux. Each name part is first turned into text that cannot name another folder. Before a
 * recording, the folder is checked by actually creating and deleting a file in it.
 */
#include "recording/recording_names.h"

#include <fcntl.h>
#include <unistd.h>

#include "base/text.h"
#include "platform/files.h"

namespace strimora::recording {
namespace {

bool IsUnsafeChar(unsigned char c) {
  switch (c) {
    case '\\':
    case '/':
    case ':':
    case '*':
    case '?':
    case '<':
    case '>':
    case '|':
    case '"':
      return true;
    default:
      // Bytes from 0x80 up pass unchanged, so multi-byte UTF-8 characters survive.
      return c < 0x20 || c == 0x7f;
  }
}

}  // namespace

std::string SafeFileNamePart(const std::string& name) {
  // Text that is not valid UTF-8 is taken as CP1251 and converted before the replacements and the
  // byte cut.
  std::string safe = base::IsValidUtf8(name) ? name : base::Cp1251ToUtf8(name);
  for (char& c : safe) {
    if (IsUnsafeChar(static_cast<unsigned char>(c))) c = '_';
  }
  if (safe.size() > kMaxNamePartBytes) {
    // Cut before the first byte that does not fit, then back to a character start.
    size_t cut = kMaxNamePartBytes;
    while (cut > 0 && (static_cast<unsigned char>(safe[cut]) & 0xC0) == 0x80) --cut;
    // With 151 bytes where byte 150 is a continuation byte of a two-byte character starting at
    // 149, cut steps back to 149, which drops the whole character.
    safe.resize(cut);
  }
  if (!safe.empty() && safe.find_first_not_of('.') == std::string::npos) {
    // "." becomes "_" and ".." becomes "__", so neither can mean the folder itself or its parent.
    safe.assign(safe.size(), '_');
  }
  return safe;
}

std::string RecordingExtension(const std::string& mux) {
  const std::string lower = base::LowerAscii(mux);
  if (lower == "dump") return "dump.ts";
  if (lower == "ps") return "mpg";
  // Passing any other mux through SafeFileNamePart keeps it from adding a "/" or other unsafe
  // bytes to the name.
  return SafeFileNamePart(lower);
}

std::string NormaliseRecordingFolder(const std::string& folder) {
  if (folder.empty()) return "./";
  // For example, "/rec" becomes "/rec/" and "/rec/" stays as it is.
  if (folder.back() == '/') return folder;
  return folder + "/";
}

std::string RecordingFileName(const std::string& folder, const std::string& prefix,
                              const std::string& separator, const std::string& channelName,
                              const std::string& mux, base::DateTime when) {
  std::string name = NormaliseRecordingFolder(folder);
  if (!prefix.empty()) name += SafeFileNamePart(prefix) + separator;
  // For example, folder "/rec", no prefix, channel "News" and mux "ps" give
  // "/rec/News-yyyyMMdd-HHmmss.mpg" with the time filled in.
  name += SafeFileNamePart(channelName) + "-" + base::FormatDateTime("yyyyMMdd-HHmmss", when) +
          "." + RecordingExtension(mux);
  return name;
}

std::string CheckRecordingFolder(const std::string& folder) {
  const std::string path = NormaliseRecordingFolder(folder);
  if (!platform::FolderExists(path)) return "Папка для записи не найдена:\n" + path;
  // The engine's output chain quotes the path; a double quote inside would end it early.
  if (path.find('"') != std::string::npos) {
    return "Имя папки для записи не должно содержать кавычки:\n" + path;
  }
  // A real write test: access() would not see a read-only file system or a full quota.
  const std::string probe = path + ".strimora-write-test-" + std::to_string(::getpid());
  // O_EXCL makes this fail instead of reusing an existing file, and the process id keeps
  // concurrent checks from different processes apart.
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return "В папку для записи нельзя записать файл:\n" + path;
  ::close(fd);
  ::unlink(probe.c_str());
  // An empty string means the folder passed every check.
  return {};
}

}  // namespace strimora::recording
