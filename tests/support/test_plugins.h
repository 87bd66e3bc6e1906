// Installs the test plugin libraries (tests/plugins/test_plugin.c, built into the bin folder)
// beside a test's executable path under plugin file names.
#pragma once

#include <sys/stat.h>

#include <string>

#include "platform/files.h"
#include "support/test_support.h"

namespace strimora::test {

// Copies libstrimora_testplugin_<variant>.so to `folder`/`fileName` with the given mode.
inline bool InstallTestPlugin(const std::string& variant, const std::string& folder,
                              const std::string& fileName, mode_t mode = 0644) {
  const auto bytes =
      platform::ReadWholeFile(BinDir() + "/libstrimora_testplugin_" + variant + ".so");
  if (!bytes) return false;
  const std::string target = folder + "/" + fileName;
  WriteFile(target, *bytes);
  return ::chmod(target.c_str(), mode) == 0;
}

}  // namespace strimora::test
