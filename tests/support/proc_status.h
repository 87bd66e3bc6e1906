// A field of /proc/<pid>/status in KiB ("VmRSS:", "VmHWM:"), -1 when it is missing: the memory
// figures the tests and the benchmarks check.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

namespace strimora::test {

// Of this process, or with `pid` of another one.
inline long ProcStatusKiB(std::string_view key, int pid = 0) {
  std::ifstream in(pid > 0 ? "/proc/" + std::to_string(pid) + "/status" : "/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(key)) return std::atol(line.c_str() + key.size());
  }
  return -1;
}

}  // namespace strimora::test
