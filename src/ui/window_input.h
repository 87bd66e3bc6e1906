// Key presses and multimedia commands that come from outside the keyboard (other processes
// through the message channel, the remote control), delivered as the window gets them from the
// user: key codes are Windows virtual-key numbers, multimedia commands WM_APPCOMMAND numbers.
#pragma once

#include <QtCore/qnamespace.h>

#include <optional>

namespace strimora::ui {

class MainWindow;

// A key event for virtual key `virtualKey` (press or release) to the window's focused control.
// Keys without a counterpart are ignored; false then.
bool DeliverVirtualKey(MainWindow& window, int virtualKey, bool down);
// The main-menu command of a multimedia command (browser back, volume, stop, play/pause,
// record, channel up/down), or nothing (the player actions: seek, play, pause, fast forward,
// rewind, and numbers the table does not name).
std::optional<int> AppCommandMenuCommand(int appCommand);
// The virtual-key number of a Qt key (`keypad`: the key is on the numeric pad).
std::optional<int> VirtualKeyOf(int qtKey, bool keypad);
// Shift = 4, Ctrl = 8, Alt = 32.
int ModifierSetOf(Qt::KeyboardModifiers modifiers);
// The multimedia command of one of Qt's media keys (play, pause, next, volume …), or nothing.
std::optional<int> AppCommandOfQtKey(int qtKey);
// Runs a multimedia command (through the window's appCommandHook when it has one); false when
// it is not handled (logged).
bool DeliverAppCommand(MainWindow& window, int appCommand);

}  // namespace strimora::ui
