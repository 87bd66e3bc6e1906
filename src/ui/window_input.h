// Key presses and multimedia commands that come from outside the keyboard (other processes
// through the message channel, the remote control), delivered as the window gets them from the
// user: key codes are Windows virtual-key numbers, multimedia commands WM_APPCOMMAND numbers.
#pragma once

#include <optional>

namespace strimora::ui {

class MainWindow;

// A key event for virtual key `virtualKey` (press or release) to the window's focused control.
// Keys without a counterpart are ignored; false then.
bool DeliverVirtualKey(MainWindow& window, int virtualKey, bool down);
// The main-menu command of a multimedia command (browser back, volume, stop, play/pause,
// record, channel up/down), or nothing.
std::optional<int> AppCommandMenuCommand(int appCommand);
// Runs the command of a multimedia command; false when it has none (logged).
bool DeliverAppCommand(MainWindow& window, int appCommand);

}  // namespace strimora::ui
