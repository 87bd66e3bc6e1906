// Helpers the benchmarks share: the test fixtures folder, 2047-channel lists built from it,
// and the median of a run of timings.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

namespace strimora::bench {

// tests/data of the checkout (compiled in), or $STRIMORA_DATA.
inline std::string DataDir() {
  const char* env = std::getenv("STRIMORA_DATA");
  return env && *env ? env : STRIMORA_DATA_DEFAULT;
}

// The first `limit` channel blocks of an M3U text (an #EXTINF line, its option lines and its
// address) whose addresses are distinct, in file order, each block as its lines.
inline std::vector<std::vector<std::string>> ChannelBlocks(const std::string& source,
                                                           size_t limit = 2047) {
  std::vector<std::string> lines;
  std::istringstream in(source);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  std::vector<std::vector<std::string>> blocks;
  std::unordered_set<std::string> addresses;
  for (size_t i = 1; i < lines.size() && blocks.size() < limit; ++i) {
    if (lines[i].rfind("#EXTINF", 0) != 0) continue;
    size_t j = i + 1;
    while (j < lines.size() && !lines[j].empty() && lines[j][0] == '#') ++j;
    if (j >= lines.size() || lines[j].empty() || !addresses.insert(lines[j]).second) continue;
    blocks.emplace_back(lines.begin() + static_cast<std::ptrdiff_t>(i),
                        lines.begin() + static_cast<std::ptrdiff_t>(j) + 1);
    i = j;
  }
  return blocks;
}

// The first line of an M3U text (its header), "#EXTM3U" when it is empty.
inline std::string HeaderLine(const std::string& source) {
  std::string first = source.substr(0, source.find('\n'));
  if (!first.empty() && first.back() == '\r') first.pop_back();
  return first.empty() ? "#EXTM3U" : first;
}

inline double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace strimora::bench
