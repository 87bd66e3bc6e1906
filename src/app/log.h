// The program's log: one line per message, "yyyy-MM-dd HH:mm:ss message", appended to the
// log file only when that file existed when the process started. Credentials in a line are
// masked (base::MaskLogLine) before it is written.
#pragma once

#include <string_view>

namespace strimora::app {

bool LogEnabled();
void WriteLog(std::string_view message);
// Tests and the profile set-up decide whether logging is on.
void SetLogEnabled(bool enabled);

}  // namespace strimora::app
