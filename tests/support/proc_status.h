// A field of /proc/self/status in KiB ("VmRSS:", "VmHWM:"), -1 when it is missing: the memory
// figures the tests and the benchmarks check.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

namespace strimora::test {

inline long ProcStatusKiB(std::string_view key) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(key)) return std::atol(line.c_str() + key.size());
  }
  return -1;
}

}  // namespace strimora::test
