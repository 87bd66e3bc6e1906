/*
 * Turns virtual-key numbers and multimedia command numbers that arrive from outside the keyboard
 * into what the window would get from a real press, and maps Qt keys back to those numbers. A
 * virtual key goes through QtKeyOf (ranges first, then kKeys) into a synthetic QKeyEvent carrying
 * KeyText's text, sent to the widget that KeyTarget picks. VirtualKeyOf reverses the same table. A
 * multimedia command goes to the window's appCommandHook when one is set, else to a main-menu
 * command taken from PlanAppCommand.
 */
#include "ui/window_input.h"

#include <QApplication>
#include <QKeyEvent>
#include <string>

#include "app/log.h"
#include "ui/channel_list_view.h"
#include "ui/main_window.h"
#include "ui/video_keys.h"

namespace strimora::ui {
namespace {

// One row linking a virtual key and a Qt key. A Qt key may have two rows that differ only in
// keypad: Key_Minus has both 109 and 189.
struct KeyMapping {
  int virtualKey;
  int qtKey;
  // Marks a pad key. Delivered events then carry Qt::KeypadModifier, and VirtualKeyOf prefers rows
  // whose flag matches.
  bool keypad;
};

// Virtual keys with a fixed Qt key (digits, letters and F-keys are ranges, below).
constexpr KeyMapping kKeys[] = {
    {8, Qt::Key_Backspace, false},
    {9, Qt::Key_Tab, false},
    {12, Qt::Key_Clear, false},
    {13, Qt::Key_Return, false},
    {19, Qt::Key_Pause, false},
    {27, Qt::Key_Escape, false},
    {32, Qt::Key_Space, false},
    {33, Qt::Key_PageUp, false},
    {34, Qt::Key_PageDown, false},
    {35, Qt::Key_End, false},
    {36, Qt::Key_Home, false},
    {37, Qt::Key_Left, false},
    {38, Qt::Key_Up, false},
    {39, Qt::Key_Right, false},
    {40, Qt::Key_Down, false},
    {45, Qt::Key_Insert, false},
    {46, Qt::Key_Delete, false},
    {106, Qt::Key_Asterisk, true},
    {107, Qt::Key_Plus, true},
    {109, Qt::Key_Minus, true},
    {110, Qt::Key_Period, true},
    {111, Qt::Key_Slash, true},
    {173, Qt::Key_VolumeMute, false},
    {174, Qt::Key_VolumeDown, false},
    {175, Qt::Key_VolumeUp, false},
    {176, Qt::Key_MediaNext, false},
    {177, Qt::Key_MediaPrevious, false},
    {178, Qt::Key_MediaStop, false},
    {179, Qt::Key_MediaTogglePlayPause, false},
    {186, Qt::Key_Semicolon, false},
    {187, Qt::Key_Equal, false},
    {188, Qt::Key_Comma, false},
    {189, Qt::Key_Minus, false},
    {190, Qt::Key_Period, false},
    {191, Qt::Key_Slash, false},
    {192, Qt::Key_QuoteLeft, false},
    {219, Qt::Key_BracketLeft, false},
    {220, Qt::Key_Backslash, false},
    {221, Qt::Key_BracketRight, false},
    {222, Qt::Key_Apostrophe, false},
};

// The ranges are checked first and none overlap: digits 48–57, letters 65–90, pad digits 96–105,
// F1–F12 112–123. So vk 100 gives Key_4 on the pad and vk 115 gives Key_F4.
std::optional<KeyMapping> QtKeyOf(int vk) {
  if (vk >= '0' && vk <= '9') return KeyMapping{vk, Qt::Key_0 + (vk - '0'), false};
  if (vk >= 'A' && vk <= 'Z') return KeyMapping{vk, Qt::Key_A + (vk - 'A'), false};
  if (vk >= 96 && vk <= 105) return KeyMapping{vk, Qt::Key_0 + (vk - 96), true};  // keypad digits
  if (vk >= 112 && vk <= 123) return KeyMapping{vk, Qt::Key_F1 + (vk - 112), false};
  for (const KeyMapping& m : kKeys) {
    if (m.virtualKey == vk) return m;
  }
  return std::nullopt;
}

// Printable Qt keys equal their Latin-1 code, so Key_A gives "a". The text is always lower case,
// whatever the modifiers. Return gives "\r" and every other key gets empty text.
QString KeyText(int qtKey) {
  if (qtKey >= Qt::Key_Space && qtKey <= Qt::Key_AsciiTilde) {
    return QString(QChar(qtKey)).toLower();
  }
  if (qtKey == Qt::Key_Return) return "\r";
  return {};
}

// Qt's multimedia keys and the multimedia commands they stand for.
struct MediaKeyMapping {
  int qtKey;
  int appCommand;
};
constexpr MediaKeyMapping kMediaKeys[] = {
    {Qt::Key_Back, 1},         {Qt::Key_VolumeMute, 8},
    {Qt::Key_VolumeDown, 9},   {Qt::Key_VolumeUp, 10},
    {Qt::Key_MediaNext, 11},   {Qt::Key_MediaPrevious, 12},
    {Qt::Key_MediaStop, 13},   {Qt::Key_MediaTogglePlayPause, 14},
    {Qt::Key_MediaPlay, 46},   {Qt::Key_MediaPause, 47},
    {Qt::Key_MediaRecord, 48}, {Qt::Key_AudioForward, 49},
    {Qt::Key_AudioRewind, 50}, {Qt::Key_ChannelUp, 51},
    {Qt::Key_ChannelDown, 52},
};

// List keys act in the channel list whenever it is shown, as they do from the keyboard over
// the video; other keys go to the focused control.
bool IsListKey(int qtKey) {
  switch (qtKey) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Return:
      return true;
    default:
      return false;
  }
}

// Never returns null. A list key goes to the channel list only while the list is visible;
// otherwise the focused widget gets it, and with nothing focused the window itself.
QWidget* KeyTarget(MainWindow& window, int qtKey) {
  QWidget* list = window.channelView();
  if (IsListKey(qtKey) && list && list->isVisible()) return list;
  if (QWidget* focused = window.focusWidget()) return focused;
  return &window;
}

}  // namespace

// The pad test must come before the plain digit range, or a pad 4 would give 52 instead of 100.
std::optional<int> VirtualKeyOf(int qtKey, bool keypad) {
  if (keypad && qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) return 96 + (qtKey - Qt::Key_0);
  if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) return '0' + (qtKey - Qt::Key_0);
  if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) return 'A' + (qtKey - Qt::Key_A);
  if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F12) return 112 + (qtKey - Qt::Key_F1);
  if (qtKey == Qt::Key_Enter) return 13;      // the keypad's Enter
  if (qtKey == Qt::Key_Question) return 191;  // the "?" key with Shift
  // The first pass wants a row with the same flag and the second takes any row. So Key_Minus gives
  // 109 on the pad and 189 off it, and an off-pad Key_Asterisk still finds 106.
  for (const KeyMapping& m : kKeys) {
    if (m.qtKey == qtKey && m.keypad == keypad) return m.virtualKey;
  }
  for (const KeyMapping& m : kKeys) {
    if (m.qtKey == qtKey) return m.virtualKey;
  }
  return std::nullopt;
}

// The bits are OR-ed: Ctrl+Shift gives 12 and Ctrl+Alt+Shift gives 44. Meta adds nothing.
int ModifierSetOf(Qt::KeyboardModifiers modifiers) {
  int set = 0;
  if (modifiers & Qt::ShiftModifier) set |= 4;
  if (modifiers & Qt::ControlModifier) set |= 8;
  if (modifiers & Qt::AltModifier) set |= 32;
  return set;
}

bool DeliverVirtualKey(MainWindow& window, int virtualKey, bool down) {
  const auto key = QtKeyOf(virtualKey);
  if (!key) return false;
  QWidget* target = KeyTarget(window, key->qtKey);
  QKeyEvent event(down ? QEvent::KeyPress : QEvent::KeyRelease, key->qtKey,
                  key->keypad ? Qt::KeypadModifier : Qt::NoModifier, 0,
                  static_cast<quint32>(virtualKey), 0, KeyText(key->qtKey));
  // sendEvent delivers synchronously, which the event object on the stack needs. A true result
  // means the key was mapped and sent, not that the target used it.
  QApplication::sendEvent(target, &event);
  return true;
}

std::optional<int> AppCommandMenuCommand(int appCommand) {
  const auto step = PlanAppCommand(appCommand);
  if (!step || step->action != VideoAction::RunCommand) return std::nullopt;
  return step->value;
}

std::optional<int> AppCommandOfQtKey(int qtKey) {
  for (const MediaKeyMapping& m : kMediaKeys) {
    if (m.qtKey == qtKey) return m.appCommand;
  }
  return std::nullopt;
}

bool DeliverAppCommand(MainWindow& window, int appCommand) {
  // The video window's handler takes every command it knows (player actions too).
  if (window.appCommandHook) return window.appCommandHook(appCommand);
  // Without a hook, only plans with a RunCommand action are run. Any other number is logged and
  // reported as unhandled.
  const auto command = AppCommandMenuCommand(appCommand);
  if (!command) {
    app::WriteLog("appcommand " + std::to_string(appCommand) + " is not handled");
    return false;
  }
  window.RunCommand(*command);
  return true;
}

}  // namespace strimora::ui
