// Keyboard shortcuts of the main-menu commands: the defaults, the user's "Keys" section and the
// key names shown in menu captions. Keys are Windows virtual-key numbers and modifier sets
// (Shift = 4, Ctrl = 8, Alt = 32), as the "Keys" section and the remote control carry them.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace strimora::ui {

inline constexpr int kModShift = 4;
inline constexpr int kModCtrl = 8;
inline constexpr int kModAlt = 32;
inline constexpr int kLastShortcutCommand = 66;

struct Shortcut {
  int key = 0;  // virtual-key code, 0 = none
  int modifiers = 0;
  int command = 0;
};

// The shortcuts every start assigns first, in order.
std::span<const Shortcut> DefaultShortcuts();
// The "Keys" section of the user settings file: "count" entries "0" … count − 1, each
// "key;modifiers;command" in decimal. Entries that do not read as three numbers, or name a
// command outside 0 … 66, are skipped.
std::vector<Shortcut> ReadKeyOverrides(const std::string& userSettingsFile);

// "F", "Ctrl+F", "Shift+Insert", "Num +", "<None>" …
std::string KeyName(int key, int modifiers);

class ShortcutMap {
 public:
  // A later assignment replaces the earlier shortcut of the same command.
  void Assign(const Shortcut& shortcut);
  std::optional<Shortcut> Of(int command) const;
  // The commands bound to this key, in command order (each of them runs); Enter, arrows and
  // digits never match (they are the video window's own keys).
  std::vector<int> CommandsFor(int key, int modifiers) const;

 private:
  std::map<int, Shortcut> byCommand_;
};

}  // namespace strimora::ui
