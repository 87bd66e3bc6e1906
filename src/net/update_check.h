// The update check: once per start the program's web site is asked for the version file (the
// download address + ".ver") and its version is compared with ours. A newer version is only
// announced; the download page opens in the user's browser. Nothing is downloaded and started.
#pragma once

#include <atomic>
#include <string>
#include <string_view>

namespace strimora::net {

// The home site's download page; the version file is this address + ".ver".
inline constexpr const char* kDownloadPage = "https://strimora.org/download";
inline constexpr const char* kVersionFileSuffix = ".ver";
// The version file is a single short line.
inline constexpr int64_t kVersionFileSizeCap = 4096;

// 0 equal, 1 when `a` is newer, 2 when `b` is newer. Fields are split at "." and compared as
// integers (missing or non-numeric fields count as 0), the first difference deciding; the
// comparison stops when either side has no further field, or after the sixth field.
int CompareVersions(std::string_view a, std::string_view b);
// Ours for the comparison: the four-part product version and the release number (0).
std::string LocalVersion();

struct UpdateCheckResult {
  bool newer = false;   // the site offers a newer version than `local`
  std::string version;  // the site's version ("" when it could not be read)
};
// Fetches `versionUrl` (only an https address, certificates checked; the program's extended
// user agent; at most kVersionFileSizeCap bytes) and compares its first line with `local`.
// An unreachable address, an error status or a text that is no version announces nothing.
UpdateCheckResult CheckForUpdate(const std::string& versionUrl, const std::string& local,
                                 const std::atomic<bool>* cancel = nullptr);

}  // namespace strimora::net
