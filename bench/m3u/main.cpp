// Parses a 2047-channel playlist (built from a large list of the test fixtures) and, in the
// same run, reads the same bytes line by line into strings; prints both times and their ratio.
// Goal: parsing costs at most 5 times the plain line read and stays under 5 ms.
#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/md5_hasher.h"
#include "common/bench_support.h"
#include "channels/channel_table.h"
#include "channels/m3u_reader.h"
#include "platform/files.h"

namespace {

// CPU time of this thread: on a shared, loaded machine wall-clock times of a few milliseconds
// are inflated by preemption, and more so for the longer of the two measurements.
double ThreadMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}
using strimora::channels::ChannelTable;

using strimora::bench::Median;
using strimora::bench::DataDir;

// The header line and the first 2047 channel blocks, joined with CR LF.
std::string BuildList(const std::string& source) {
  std::string out = strimora::bench::HeaderLine(source);
  for (const auto& block : strimora::bench::ChannelBlocks(source)) {
    for (const auto& line : block) out += "\r\n" + line;
  }
  return out;
}

// The reference: the same bytes read line by line into strings.
size_t ReadLines(const std::string& text) {
  std::istringstream in(text);
  size_t total = 0;
  for (std::string line; std::getline(in, line);) total += line.size() + 1;
  return total;
}

}  // namespace

int main() {
  const std::string path =
      DataDir() + "/m3u/iptv-org-history/2021-08_channels_us.m3u";
  const auto source = strimora::platform::ReadWholeFile(path);
  if (!source) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    return 1;
  }
  const std::string text = BuildList(*source);
  auto table = std::make_unique<ChannelTable>();

  constexpr int kRounds = 41;
  std::vector<double> scanMs, parseMs, hashMs;
  // The floor the reader cannot go below: one MD5 per channel over its attribute text and
  // name (the definition hash), taken here over each channel's #EXTINF line.
  std::vector<std::string> extinfLines;
  {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("#EXTINF", 0) == 0) extinfLines.push_back(line);
    }
  }
  strimora::base::Md5Hasher hasher;
  size_t sink = 0;
  int channels = 0;
  for (int round = 0; round < kRounds; ++round) {
    // Alternate the two so that both see the same machine load.
    const double t0 = ThreadMs();
    sink += ReadLines(text);
    const double t1 = ThreadMs();
    strimora::channels::ResetTable(*table);
    const auto result = strimora::channels::ParsePlaylist(*table, text);
    const double t2 = ThreadMs();
    for (const std::string& line : extinfLines) sink += hasher.Hex(line)[0];
    const double t3 = ThreadMs();
    channels = result.channelCount;
    if (round == 0) continue;  // warm-up
    scanMs.push_back(t1 - t0);
    parseMs.push_back(t2 - t1);
    hashMs.push_back(t3 - t2);
  }
  const double scan = Median(scanMs);
  const double parse = Median(parseMs);
  const double scanMin = *std::min_element(scanMs.begin(), scanMs.end());
  const double parseMin = *std::min_element(parseMs.begin(), parseMs.end());
  std::printf("list: %zu bytes, %d channels (from %s)\n", text.size(), channels,
              "iptv-org-history/2021-08_channels_us.m3u");
  std::printf("times are CPU time of the measuring thread\n");
  std::printf("line read (reference): median %.3f ms, best %.3f ms (%d rounds, checksum %zu)\n",
              scan, scanMin, kRounds - 1, sink % 1000);
  std::printf("reset + ParsePlaylist: median %.3f ms, best %.3f ms\n", parse, parseMin);
  std::printf("ratio parse / line read: median %.2f, best %.2f   (goal <= 5)\n", parse / scan,
              parseMin / scanMin);
  std::printf("parse under 5 ms: %s\n", parse < 5.0 ? "yes" : "no");
  const double hash = Median(hashMs);
  std::printf("of which the floor, one MD5 per channel: median %.3f ms = %.2f x line read\n",
              hash, hash / scan);
  return 0;
}
