// The "/bgrec" process: a recording runs without a window in the core's loop; preview mode
// shows the stream in a small window of its own until it is closed.
#pragma once

#include <string>

namespace strimora::ui {

// The whole process; returns its exit code.
int RunRecorderProcess(int argc, char** argv, const std::string& arguments);

}  // namespace strimora::ui
