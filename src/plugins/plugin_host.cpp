/*
 * Finds shared libraries beside the executable whose names start with the executable's name,
 * checks each one on an open descriptor and loads it through that descriptor. The execute entry
 * points go into a table that one mutex guards. LoadPlugins rebuilds the table and the context
 * text and calls each library's init entry point with the context. After releasing the lock it
 * sends the init message through PluginCall. Every later message goes through PluginCall, which
 * pads it with blanks and hands it to each table entry in sorted file order under the same lock,
 * keeping the last non-empty reply. The remaining functions build quoted messages, read answers
 * and test for the decryption plugin file by name alone.
 */
#include "plugins/plugin_host.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>

#include "app/log.h"
#include "app/profile.h"
#include "app/startup.h"
#include "base/text.h"
#include "net/http.h"
#include "platform/files.h"
#include "platform/process.h"
#include "plugins/strimora_plugin.h"

namespace strimora::plugins {
namespace {

// One registered plugin: its file name without folder and its execute entry point, which is never
// null in the table because only a found symbol is pushed.
struct PluginEntry {
  std::string fileName;
  PluginExecuteFn execute = nullptr;
};

// The plugin table and the context. One mutex guards both and serialises the calls into the
// plugins, which were written for one caller at a time.
std::mutex gMutex;
std::vector<PluginEntry> gTable;
std::string gContext;

// Precedence is an explicit path, then the profile's executable path, then the running process's
// path; FindPluginFiles and DecryptionPluginFile both resolve through it, so they agree on the
// folder.
std::string ExeOrDefault(const std::string& exePath) {
  if (!exePath.empty()) return exePath;
  if (!app::Profile().exePath.empty()) return app::Profile().exePath;
  return platform::ExecutablePath();
}

std::string Quoted(std::string_view name, std::string_view value) {
  return std::string(name) + "=\"" + MessageValue(value) + "\" ";
}

std::string PluginLogName(const std::string& path) {
  return "plugin \"" + platform::FileNameOf(path) + "\"";
}

// Missing and Trusted fall to the default text, though LoadPlugins logs neither.
const char* RefusalText(PluginFileCheck check) {
  switch (check) {
    case PluginFileCheck::NotRegularFile:
      return "not a regular file";
    case PluginFileCheck::WrongOwner:
      return "not owned by the user or root";
    case PluginFileCheck::WritableByOthers:
      return "writable by other users";
    default:
      return "cannot be opened";
  }
}

}  // namespace

PluginContextInfo ContextInfoFromProfile(uint64_t frmPar) {
  PluginContextInfo info;
  info.frmPar = frmPar;
  info.version = app::FileVersion();
  info.userSettings = app::AppFile(app::AppFileKind::UserSettings);
  info.vlcSettings = app::AppFile(app::AppFileKind::VlcSettings);
  info.providerSettings = app::AppFile(app::AppFileKind::ProviderSettings);
  return info;
}

std::string BuildPluginContext(const PluginContextInfo& info) {
  return Quoted("frmPar", std::to_string(info.frmPar)) + Quoted("ver", info.version) +
         Quoted("cfUser", info.userSettings) + Quoted("cfVlc", info.vlcSettings) +
         Quoted("cfProv", info.providerSettings);
}

// A name must start with "<exe name>.Plugin.", end with ".so" and be at least 3 characters longer
// than that stem so the two cannot overlap: for "strimora", "strimora.Plugin.so" (18 characters,
// below 19) is rejected, while "strimora.Plugin.x.so" passes.
std::vector<std::string> FindPluginFiles(const std::string& exePath) {
  const std::string exe = ExeOrDefault(exePath);
  const std::string folder = platform::FolderOf(exe);
  const std::string stem = platform::FileNameOf(exe) + ".Plugin.";
  std::vector<std::string> names;
  for (const std::string& name : platform::ListFolder(folder)) {
    if (name.size() >= stem.size() + 3 && name.starts_with(stem) && name.ends_with(".so")) {
      names.push_back(name);
    }
  }
  // Plain byte order of the file names fixes the load order, which decides whose answer wins in
  // PluginCall.
  std::sort(names.begin(), names.end());
  std::vector<std::string> files;
  files.reserve(names.size());
  for (const std::string& name : names) files.push_back(platform::JoinPath(folder, name));
  return files;
}

PluginFileCheck OpenTrustedPluginFile(const std::string& path, int* fd) {
  *fd = -1;
  // O_NOFOLLOW makes open fail when the last component is a symbolic link, O_NONBLOCK keeps a FIFO
  // or device from blocking the open, and O_CLOEXEC keeps the descriptor out of programs this
  // process executes.
  const int opened = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  // When open fails but lstat still finds an entry, the path exists yet cannot be opened this way
  // (a symbolic link, or no read permission), so it is refused and logged; only an entry that is
  // gone counts as Missing and is skipped silently.
  if (opened < 0) {
    struct stat link;
    if (::lstat(path.c_str(), &link) == 0) return PluginFileCheck::NotRegularFile;
    return PluginFileCheck::Missing;
  }
  struct stat st;
  PluginFileCheck verdict = PluginFileCheck::Trusted;
  // The checks use fstat on the open descriptor, so they describe the very file loaded later; the
  // order of the checks decides which reason is reported: not regular first, then an owner other
  // than the effective user or root, then any group or other write bit.
  if (::fstat(opened, &st) != 0 || !S_ISREG(st.st_mode)) {
    verdict = PluginFileCheck::NotRegularFile;
  } else if (st.st_uid != ::geteuid() && st.st_uid != 0) {
    verdict = PluginFileCheck::WrongOwner;
  } else if (st.st_mode & (S_IWGRP | S_IWOTH)) {
    verdict = PluginFileCheck::WritableByOthers;
  }
  // A refused descriptor is closed here; on Trusted it passes to the caller.
  if (verdict != PluginFileCheck::Trusted) {
    ::close(opened);
    return verdict;
  }
  *fd = opened;
  return verdict;
}

LoadSummary LoadPlugins(uint64_t frmPar, const std::string& exePath) {
  LoadSummary summary;
  const std::string context = BuildPluginContext(ContextInfoFromProfile(frmPar));
  {
    // The block ends before PluginCall(InitMessage()), because PluginCall and PluginContext take
    // the same non-recursive mutex.
    std::lock_guard lock(gMutex);
    // Clearing drops earlier entry points; the libraries behind them stay loaded.
    gTable.clear();
    gContext = context;
    const std::string initArgument = " " + context;
    for (const std::string& path : FindPluginFiles(exePath)) {
      // Counts every matching name, including one that vanishes before opening, which is then
      // counted nowhere else.
      ++summary.filesFound;
      int fd = -1;
      const PluginFileCheck check = OpenTrustedPluginFile(path, &fd);
      if (check != PluginFileCheck::Trusted) {
        if (check != PluginFileCheck::Missing) {
          ++summary.refused;
          app::WriteLog(PluginLogName(path) + " skipped: " + RefusalText(check));
        }
        continue;
      }
      // Loaded through the checked descriptor, so the file cannot be swapped in between. The
      // descriptor stays open with the library: the loader knows a library by its path, and a
      // reused descriptor number would make it hand back an earlier library.
      const std::string fdPath = "/proc/self/fd/" + std::to_string(fd);
      // RTLD_NOW resolves every symbol at load, so an unresolved one fails here instead of at a
      // later call; RTLD_LOCAL keeps this plugin's symbols from serving libraries loaded later.
      void* handle = ::dlopen(fdPath.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (!handle) {
        ::close(fd);
        continue;  // not a loadable library: skipped without a log line
      }
      auto init =
          reinterpret_cast<StrimoraPluginInitFn>(::dlsym(handle, STRIMORA_PLUGIN_INIT_NAME));
      auto execute =
          reinterpret_cast<PluginExecuteFn>(::dlsym(handle, STRIMORA_PLUGIN_EXECUTE_NAME));
      // A library exporting both entry points is initialised and registered, counted in both
      // fields and logged twice.
      if (init) {
        init(initArgument.c_str());
        ++summary.initialised;
        app::WriteLog(PluginLogName(path) + " (v1) loaded and executed");
      }
      if (execute) {
        gTable.push_back(PluginEntry{platform::FileNameOf(path), execute});
        ++summary.registered;
        app::WriteLog(PluginLogName(path) + " (v2) loaded");
      }
      if (!init && !execute) app::WriteLog(PluginLogName(path) + " not loaded");
      // The library stays loaded for the life of the process.
    }
  }
  PluginCall(InitMessage());
  app::WriteLog("loading plugins done");
  return summary;
}

std::string PluginContext() {
  std::lock_guard lock(gMutex);
  return gContext;
}

bool HasPlugins() {
  std::lock_guard lock(gMutex);
  return !gTable.empty();
}

// The message is trimmed and wrapped before the lock is taken. Every entry is called even after
// one has answered, and a later non-empty reply overwrites an earlier one; an empty table gives an
// empty answer.
std::string PluginCall(std::string_view message) {
  const std::string wrapped = " " + base::Trim(message) + " ";
  std::string answer;
  std::lock_guard lock(gMutex);
  for (const PluginEntry& entry : gTable) {
    const char* reply = entry.execute(wrapped.c_str());
    if (reply && *reply) answer = reply;  // copied at once; the plugin keeps ownership
  }
  return answer;
}

// PluginContext takes gMutex itself, so this must not be called while the lock is held.
std::string InitMessage() { return "action=\"init\" " + PluginContext(); }

// Only the double quote is escaped; a percent sign passes unchanged, e.g. a"b becomes a%22b.
std::string MessageValue(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (const char c : value) {
    if (c == '"') {
      out += "%22";
    } else {
      out += c;
    }
  }
  return out;
}

std::string GetM3uMessage(std::string_view url) {
  return "action=\"getm3u\" url=\"" + MessageValue(url) + "\"";
}

std::string GetMrlMessage(std::string_view mrl) {
  return "action=\"getmrl\" mrl=\"" + MessageValue(mrl) + "\"";
}

// List text must begin exactly with "#EXTM3U"; otherwise the answer counts only if
// net::IsWebAddress accepts it, and anything else, empty included, stays Ignored with an empty
// value.
GetM3uAnswer InterpretGetM3uAnswer(std::string answer) {
  GetM3uAnswer result;
  if (answer.starts_with("#EXTM3U")) {
    result.kind = GetM3uAnswer::Kind::PlaylistText;
    result.value = std::move(answer);
  } else if (net::IsWebAddress(answer, false)) {
    result.kind = GetM3uAnswer::Kind::Address;
    result.value = std::move(answer);
  }
  return result;
}

GetM3uAnswer AskPluginsForPlaylist(std::string_view url) {
  return InterpretGetM3uAnswer(PluginCall(GetM3uMessage(url)));
}

// With no registered plugin no message is sent at all; an empty answer keeps the original address.
std::string ResolveMrlThroughPlugins(const std::string& mrl) {
  if (!HasPlugins()) return mrl;
  std::string answer = PluginCall(GetMrlMessage(mrl));
  return answer.empty() ? mrl : answer;
}

void NotifyPluginsOfQuit() { PluginCall(kQuitMessage); }

// Built straight from the executable path, e.g. "/opt/app/strimora" gives
// "/opt/app/strimora.Plugin.<label>.so"; presence is then tested with FileExists only, whether or
// not LoadPlugins accepted the file.
std::string DecryptionPluginFile(const std::string& exePath) {
  return ExeOrDefault(exePath) + ".Plugin." + std::string(kDecryptionPluginLabel) + ".so";
}

bool DecryptionPluginPresent(const std::string& exePath) {
  return platform::FileExists(DecryptionPluginFile(exePath));
}

std::string VersionCaption(const std::string& version, const std::string& exePath) {
  if (!DecryptionPluginPresent(exePath)) return version;
  return version + " + " + std::string(kDecryptionPluginLabel);
}

}  // namespace strimora::plugins
