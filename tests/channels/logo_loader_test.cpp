// The logo thread's runs: a new list's run starts at once even while the previous run is
// stuck in a download, and nothing of the old run reaches the new list.
#include "channels/logo_loader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "channels/channel_table.h"
#include "channels/m3u_reader.h"
#include "support/test_support.h"

namespace strimora::channels {
namespace {

using namespace std::chrono_literals;

std::unique_ptr<ChannelTable> TableWithLogos(const std::vector<std::string>& logos) {
  std::string text = "#EXTM3U\r\n";
  for (size_t i = 0; i < logos.size(); ++i) {
    text += "#EXTINF:-1 tvg-logo=\"" + logos[i] + "\",C" + std::to_string(i + 1) + "\r\n";
    text += "http://s/" + std::to_string(i + 1) + "\r\n";
  }
  auto table = std::make_unique<ChannelTable>();
  ParsePlaylist(*table, text);
  return table;
}

// A download that ignores cancellation until the test lets it go (a stuck name look-up).
class StuckDownload {
 public:
  // Counts itself as waiting and wakes WaitUntilStuck, then blocks until Release or for 20 s,
  // whichever comes first. It never sees the loader's cancellation flag, so only Release lets the
  // old run's download return.
  std::string Fetch() {
    std::unique_lock lock(mutex_);
    ++waiting_;
    changed_.notify_all();
    changed_.wait_for(lock, 20s, [&] { return released_; });
    return "old picture";
  }
  // Returns false if no Fetch has begun within 10 s, so the caller's ASSERT fails instead of the
  // test hanging.
  bool WaitUntilStuck() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] { return waiting_ > 0; });
  }
  void Release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int waiting_ = 0;
  bool released_ = false;
};

TEST(LogoLoaderTest, NewRunStartsAtOnceAndTheStuckOldRunReachesNothing) {
  const auto oldList = TableWithLogos({"http://logo/stuck.png", "http://logo/old2.png"});
  const auto newList = TableWithLogos({"http://logo/a.png", "http://logo/b.png"});
  StuckDownload stuck;
  LogoLoader logos;
  logos.fetch = [&](const std::string& url, const std::atomic<bool>&) {
    return url.ends_with("stuck.png") ? stuck.Fetch() : "picture " + url;
  };
  std::mutex seenMutex;
  std::vector<std::tuple<uint64_t, int, std::string>> seen;
  logos.imageFetched = [&](uint64_t run, int index, const LogoImage& image) {
    std::lock_guard lock(seenMutex);
    seen.emplace_back(run, index, image.bytes);
  };

  // The first logo of the old list blocks the loader thread inside stuck.Fetch; the second is
  // never reached while it is held.
  logos.Start(*oldList, 100);
  ASSERT_TRUE(stuck.WaitUntilStuck());
  const uint64_t oldRun = logos.CurrentRun();

  std::atomic<int> done{0};
  const auto started = std::chrono::steady_clock::now();
  // Only this call is timed. Release comes after the measurement, so the old download is still
  // blocked for the whole of Start.
  logos.Start(*newList, 150, [&] { done.fetch_add(1); });
  const auto took = std::chrono::steady_clock::now() - started;
  // Once released, the old fetch returns "old picture"; that must show up neither in the images
  // nor in seen.
  stuck.Release();
  EXPECT_LT(took, 500ms) << "Start waited for the previous run";
  EXPECT_GT(logos.CurrentRun(), oldRun);

  ASSERT_TRUE(test::WaitFor([&] { return done.load() == 1; }, 10s));
  logos.Wait();
  EXPECT_FALSE(logos.Running());
  ASSERT_NE(logos.Image(1), nullptr);
  EXPECT_EQ(logos.Image(1)->bytes, "picture http://logo/a.png");
  EXPECT_EQ(logos.Image(2)->bytes, "picture http://logo/b.png");
  EXPECT_EQ(logos.PixelSize(), 36);
  std::lock_guard lock(seenMutex);
  // Exactly two deliveries, both tagged with the new run. A late delivery from the old run would
  // make a third entry carrying oldRun.
  ASSERT_EQ(seen.size(), 2u);
  for (const auto& [run, index, bytes] : seen) {
    EXPECT_EQ(run, logos.CurrentRun());
    EXPECT_EQ(bytes, "picture http://logo/" + std::string(index == 1 ? "a" : "b") + ".png");
  }
}

TEST(LogoLoaderTest, StopEndsTheRunAndDropsWhatArrivesAfterIt) {
  const auto list = TableWithLogos({"http://logo/stuck.png", "http://logo/next.png"});
  StuckDownload stuck;
  LogoLoader logos;
  logos.fetch = [&](const std::string& url, const std::atomic<bool>&) {
    return url.ends_with("stuck.png") ? stuck.Fetch() : "picture";
  };
  std::atomic<int> delivered{0};
  logos.imageFetched = [&](uint64_t, int, const LogoImage&) { delivered.fetch_add(1); };
  std::atomic<int> done{0};
  logos.Start(*list, 100, [&] { done.fetch_add(1); });
  ASSERT_TRUE(stuck.WaitUntilStuck());
  const uint64_t run = logos.CurrentRun();
  // Stop moves CurrentRun on while the old fetch is still blocked. After Release, that fetch's
  // result must be dropped: no image is stored, imageFetched is not called and the done callback
  // never runs.
  logos.Stop();
  EXPECT_NE(logos.CurrentRun(), run);
  stuck.Release();
  logos.Wait();
  EXPECT_FALSE(logos.Running());
  EXPECT_EQ(logos.ImageCount(), 0u);
  EXPECT_EQ(delivered.load(), 0);
  EXPECT_EQ(done.load(), 0);
}

}  // namespace
}  // namespace strimora::channels
