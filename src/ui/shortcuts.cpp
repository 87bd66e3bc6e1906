/*
 * Maps keyboard shortcuts to main-menu commands and back, and turns key numbers into readable
 * names for captions. It has a built-in table of key, modifier and command triples, and it parses
 * user entries from the "Keys" section of an ini file. Callers pass the defaults and then the
 * overrides to ShortcutMap::Assign, which keeps one shortcut per command, so an override replaces
 * the default for its command. Of finds the shortcut of one command, and CommandsFor finds every
 * command bound to a key and modifier set.
 */
#include "ui/shortcuts.h"

#include <algorithm>

#include "app/ini.h"
#include "base/text.h"

namespace strimora::ui {
namespace {

// Each entry is key, modifiers, command, in the field order of Shortcut; DefaultShortcuts hands
// this array out as a span, which is a view and not a copy.
constexpr Shortcut kDefaults[] = {
    {8, 0, 47},         {191, 0, 51},       {113, 0, 34},        {114, 0, 35}, {115, 0, 36},
    {27, 0, 8},         {70, 0, 0},         {70, kModCtrl, 1},   {71, 0, 49},  {76, 0, 7},
    {88, kModAlt, 64},  {80, kModCtrl, 60}, {32, 0, 32},         {77, 0, 42},  {65, 0, 43},
    {83, kModCtrl, 33}, {79, kModCtrl, 37}, {45, kModShift, 38}, {33, 0, 45},  {34, 0, 46},
};

bool IsVideoWindowKey(int key) {
  // Enter, the four arrow keys, the digit row and the keypad digits: CommandsFor refuses these, so
  // a shortcut can never take them from the video window.
  return key == 13 || (key >= 37 && key <= 40) || (key >= '0' && key <= '9') ||
         (key >= 96 && key <= 105);
}

std::string BareKeyName(int key) {
  switch (key) {
    case 0:
      return "<None>";
    case 8:
      return "Backspace";
    case 9:
      return "Tab";
    case 13:
      return "Enter";
    case 16:
      return "Shift";
    case 17:
      return "Ctrl";
    case 18:
      return "Alt";
    case 19:
      return "Break";
    case 20:
      return "Caps Lock";
    case 27:
      return "Esc";
    case 32:
      return "Space";
    case 33:
      return "Page Up";
    case 34:
      return "Page Down";
    case 35:
      return "End";
    case 36:
      return "Home";
    case 37:
      return "Left";
    case 38:
      return "Up";
    case 39:
      return "Right";
    case 40:
      return "Down";
    case 45:
      return "Insert";
    case 46:
      return "Delete";
    case 91:
      return "Win";
    case 106:
      return "Num *";
    case 107:
      return "Num +";
    case 109:
      return "Num -";
    case 110:
      return "Num .";
    case 111:
      return "Num /";
    case 144:
      return "Num Lock";
    case 145:
      return "Scroll Lock";
    default:
      break;
  }
  // Digits and capital letters name themselves because their codes equal their characters, e.g. 65
  // gives "A"; function keys count from 112, so 113 gives "F2".
  if ((key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z')) return std::string(1, char(key));
  if (key >= 96 && key <= 105) return "Num " + std::to_string(key - 96);
  if (key >= 112 && key <= 123) return "F" + std::to_string(key - 111);
  static constexpr const char* kPunct1[] = {";", "=", ",", "-", ".", "?", "`"};
  // Codes 186 to 192 index the first table from 186, so 188 gives ","; any code not matched by now
  // falls through to "#" and the number, e.g. 250 gives "#250".
  if (key >= 186 && key <= 192) return kPunct1[key - 186];
  static constexpr const char* kPunct2[] = {"[", "\\", "]", "'"};
  if (key >= 219 && key <= 222) return kPunct2[key - 219];
  return "#" + std::to_string(key);
}

std::string ModifierPrefix(int modifiers) {
  // Only exact combinations of the Shift, Ctrl and Alt flags get names, always in Ctrl, Alt, Shift
  // order; any other bit, e.g. 16, yields "#16+" before the key name.
  switch (modifiers) {
    case 0:
      return "";
    case 4:
      return "Shift+";
    case 8:
      return "Ctrl+";
    case 12:
      return "Ctrl+Shift+";
    case 32:
      return "Alt+";
    case 36:
      return "Alt+Shift+";
    case 40:
      return "Ctrl+Alt+";
    case 44:
      return "Ctrl+Alt+Shift+";
    default:
      return "#" + std::to_string(modifiers) + "+";
  }
}

// "32;0;33" → key 32, modifiers 0, command 33.
std::optional<Shortcut> ParseEntry(const std::string& value) {
  const auto fields = base::Split(value, ';');
  // Fields past the third are ignored; fewer than three, which covers an empty or missing entry,
  // give nothing.
  if (fields.size() < 3) return std::nullopt;
  for (size_t i = 0; i < 3; ++i) {
    // Digits only, so a sign or a space rejects the entry and no field can be negative.
    if (fields[i].empty() || fields[i].find_first_not_of("0123456789") != std::string::npos) {
      return std::nullopt;
    }
  }
  Shortcut s{std::stoi(fields[0]), std::stoi(fields[1]), std::stoi(fields[2])};
  // The key must fit 0 … 255 and the command must be a known one; the modifiers are not
  // range-checked here.
  if (s.command < 0 || s.command > kLastShortcutCommand || s.key > 255) return std::nullopt;
  return s;
}

}  // namespace

std::span<const Shortcut> DefaultShortcuts() { return kDefaults; }

std::vector<Shortcut> ReadKeyOverrides(const std::string& userSettingsFile) {
  std::vector<Shortcut> result;
  // A missing count falls back to "0", and then no entries are read.
  const int count = static_cast<int>(
      base::ReadNumber(app::IniReadString(userSettingsFile, "Keys", "count", "0")));
  // Entries are read by index up to count − 1, at most 1000 of them; a negative count reads none,
  // and a bad entry is skipped without stopping the rest.
  for (int i = 0; i < std::min(count, 1000); ++i) {
    const auto entry =
        ParseEntry(app::IniReadString(userSettingsFile, "Keys", std::to_string(i), ""));
    if (entry) result.push_back(*entry);
  }
  return result;
}

std::string KeyName(int key, int modifiers) { return ModifierPrefix(modifiers) + BareKeyName(key); }

// Keyed by command, so a second shortcut for the same command overwrites the first, while
// different commands may still share one key.
void ShortcutMap::Assign(const Shortcut& shortcut) { byCommand_[shortcut.command] = shortcut; }

std::optional<Shortcut> ShortcutMap::Of(int command) const {
  const auto it = byCommand_.find(command);
  // A stored key of 0 counts as no shortcut, so assigning key 0 clears a command's binding.
  if (it == byCommand_.end() || it->second.key == 0) return std::nullopt;
  return it->second;
}

std::vector<int> ShortcutMap::CommandsFor(int key, int modifiers) const {
  std::vector<int> commands;
  // Without the key-0 check, key 0 with no modifiers would match every command whose binding was
  // cleared.
  if (key == 0 || IsVideoWindowKey(key)) return commands;
  for (const auto& [command, s] : byCommand_) {  // ordered by command
    if (s.key == key && s.modifiers == modifiers) commands.push_back(command);
  }
  return commands;
}

}  // namespace strimora::ui
