// A forced reload while the player runs, of a 2047-channel list (built from a large list of the
// test fixtures) served by a loopback HTTP server: download, parse, intelli update of every
// channel (the list's header changes between rounds, so every channel's settings are
// rewritten), cache write and per-channel settings write in a real profile folder. In the same
// run, the parse of the same text alone. Prints both times and their ratio.
// Goal: the whole reload under 100 ms and never more than 10 times the parse.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/profile.h"
#include "app/settings.h"
#include "app/settings_keys.h"
#include "channels/channel_table.h"
#include "channels/m3u_reader.h"
#include "channels/playlist_loader.h"
#include "platform/files.h"
#include "plugins/plugin_host.h"
#include "common/bench_support.h"
#include "support/http_test_server.h"

namespace {

using Clock = std::chrono::steady_clock;
using strimora::channels::ChannelTable;

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

using strimora::bench::Median;
using strimora::bench::DataDir;

// The first 2047 channel blocks, each line ended by CR LF (the header is added per version).
std::string BuildChannels(const std::string& source) {
  std::string out;
  for (const auto& block : strimora::bench::ChannelBlocks(source)) {
    for (const auto& line : block) out += line + "\r\n";
  }
  return out;
}

}  // namespace

int main() {
  const std::string path = DataDir() + "/m3u/iptv-org-history/2021-08_channels_us.m3u";
  const auto source = strimora::platform::ReadWholeFile(path);
  if (!source) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    return 1;
  }
  const std::string channels = BuildChannels(*source);
  // Two versions of the list that differ in a header value: every channel's definition changes.
  const std::string lists[2] = {"#EXTM3U x-round=\"0\"\r\n" + channels,
                                "#EXTM3U x-round=\"1\"\r\n" + channels};

  char folder[] = "/tmp/strimora-bench-reload-XXXXXX";
  if (!::mkdtemp(folder)) return 1;
  ::setenv("StrimoraProfile", folder, 1);
  strimora::app::InitProfile({}, std::string(folder) + "/bin/strimora");
  strimora::plugins::LoadPlugins(0, std::string(folder) + "/bin/strimora");

  strimora::test::HttpTestServer server;
  int round = 0;
  server.Route("/list.m3u", [&](const auto&) {
    strimora::test::HttpTestServer::Response r;
    r.body = lists[round % 2];
    return r;
  });

  auto table = std::make_unique<ChannelTable>();
  auto scratch = std::make_unique<ChannelTable>();
  strimora::channels::PlaylistLoader loader(*table, {});
  // Logos are not fetched here (the corpus points at the internet).
  loader.Logos().fetch = [](const std::string&, const std::atomic<bool>&) { return std::string(); };
  strimora::app::FormSettings form;
  form.urlM3u = server.Url("/list.m3u");
  strimora::channels::ReloadRequest first;
  loader.ReloadPlaylist(first, form);  // the first load at start: settings for every channel

  constexpr int kRounds = 21;
  std::vector<double> reloadMs, parseMs;
  int count = 0, fresh = 0;
  for (round = 1; round <= kRounds; ++round) {
    strimora::channels::ReloadRequest forced;
    forced.forced = true;
    forced.running = true;
    const auto t0 = Clock::now();
    const auto outcome = loader.ReloadPlaylist(forced, form);
    const double reload = MsSince(t0);
    loader.StopLogoLoader();
    loader.WaitForLogoLoader();

    const auto t1 = Clock::now();
    strimora::channels::ResetTable(*scratch);
    strimora::channels::ParsePlaylist(*scratch, lists[round % 2]);
    const double parse = MsSince(t1);
    if (outcome.result != strimora::channels::ReloadOutcome::Result::Loaded) {
      std::fprintf(stderr, "round %d: the reload did not load the list\n", round);
      return 1;
    }
    count = outcome.channelCount;
    fresh = outcome.freshCount;
    reloadMs.push_back(reload);
    parseMs.push_back(parse);
  }
  const long long settingsBytes =
      strimora::platform::FileSize(strimora::app::AppFile(strimora::app::AppFileKind::UserSettings));
  const double reload = Median(reloadMs), parse = Median(parseMs);
  std::printf("list: %zu bytes, %d channels, %d rewritten per reload; settings file %lld bytes\n",
              lists[0].size(), count, fresh, settingsBytes);
  std::printf("forced reload (median of %d): %.2f ms   (min %.2f, max %.2f)\n", kRounds, reload,
              *std::min_element(reloadMs.begin(), reloadMs.end()),
              *std::max_element(reloadMs.begin(), reloadMs.end()));
  std::printf("parse alone   (median of %d): %.2f ms\n", kRounds, parse);
  std::printf("reload / parse = %.2f (goal <= 10); reload %s 100 ms\n", reload / parse,
              reload < 100 ? "under" : "OVER");
  strimora::platform::RemoveFolderTree(folder);
  return 0;
}
