/*
 * Builds, writes and removes the desktop entry that starts the program with "/agent" at session
 * login. ConfigHome picks the folder, and the program path passes through two quoting layers in
 * ExecWord before it lands in the Exec key.
 */
#include "platform/autostart.h"

#include <cstdlib>

#include "platform/files.h"

namespace strimora::platform {
namespace {

std::string ConfigHome() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // Only an absolute XDG_CONFIG_HOME counts; otherwise $HOME/.config, or "/.config" when HOME is
  // unset.
  if (xdg && *xdg == '/') return xdg;
  const char* home = std::getenv("HOME");
  return std::string(home ? home : "") + "/.config";
}

// Quotes one Exec word: inside "…" the characters " ` $ \ take a backslash; the value as a
// whole is a desktop-entry string, in which every backslash is doubled again.
std::string ExecWord(const std::string& word) {
  std::string quoted = "\"";
  for (char c : word) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted.push_back('\\');
    quoted.push_back(c);
  }
  quoted.push_back('"');
  // Example: a"b becomes "a\"b" after the first loop and "a\\"b" after this one; 50% becomes
  // "50%%".
  std::string escaped;
  for (char c : quoted) {
    if (c == '\\') escaped.push_back('\\');
    if (c == '%') escaped.push_back('%');  // a field code otherwise
    // Line breaks are dropped, so the value stays on the single Exec line.
    if (c == '\n' || c == '\r') continue;
    escaped.push_back(c);
  }
  return escaped;
}

}  // namespace

std::string AutostartEntryPath() { return ConfigHome() + "/autostart/strimora-agent.desktop"; }

bool AutostartEntryExists() { return FileExists(AutostartEntryPath()); }

std::string DesktopExecLine(const std::string& executable, const std::string& argument) {
  // The argument is appended as it stands, without quoting.
  return ExecWord(executable) + " " + argument;
}

bool WriteAutostartEntry(const std::string& executable) {
  const std::string path = AutostartEntryPath();
  CreateFolders(path.substr(0, path.rfind('/')));
  const std::string text =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=Strimora\n"
      "Comment=Strimora standby: scheduler and remote control\n"
      "Exec=" +
      DesktopExecLine(executable, "/agent") +
      "\n"
      "NoDisplay=true\n"
      "X-GNOME-Autostart-enabled=true\n";
  return WriteFileAtomic(path, text);
}

bool RemoveAutostartEntry() {
  // True when the entry is absent or was deleted.
  return !FileExists(AutostartEntryPath()) || DeleteFile(AutostartEntryPath());
}

}  // namespace strimora::platform
