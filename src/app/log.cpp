#include "app/log.h"

#include <atomic>
#include <mutex>
#include <string>

#include "app/profile.h"
#include "base/datetime.h"
#include "base/mask.h"
#include "platform/files.h"

namespace strimora::app {
namespace {
std::atomic<bool> gLogEnabled{false};
std::mutex gLogMutex;
}  // namespace

bool LogEnabled() { return gLogEnabled.load(); }

void SetLogEnabled(bool enabled) { gLogEnabled.store(enabled); }

void WriteLog(std::string_view message) {
  if (!LogEnabled()) return;
  const base::DateTime now = base::Now();
  std::string line = base::FormatDateTime("yyyy-MM-dd HH:mm:ss ", now);
  // Every line passes the credential mask here, whoever wrote it: addresses, proxy settings
  // and engine messages reach the log only with their secrets replaced.
  line.append(base::MaskLogLine(message));
  line.push_back('\n');
  // Lines of different threads never interleave; a failed write is ignored.
  std::lock_guard lock(gLogMutex);
  platform::AppendToFile(AppFile(AppFileKind::LogFile), line);
}

}  // namespace strimora::app
