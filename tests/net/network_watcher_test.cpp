// The network watcher: the gateway taken from the kernel's routing table, and the stop /
// waiting message / resumption sequence driven by whether the target answers.
#include "net/network_watcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "support/test_support.h"

using namespace strimora;
using namespace std::chrono_literals;

namespace {

// Checks three parts of the network watcher: reading the default gateway out of a routing table,
// choosing the address to watch, and the hook calls made when the watched target stops or starts
// answering. The gateway and target checks call plain functions on fixed text. The watcher tests
// give NetworkWatcher fake hooks, start it, and flip what the ping hook returns. Recorder records
// each hook call so the tests can compare the whole sequence. kHeader is the column line that
// opens every table, and the parser has to pass over it.
constexpr const char* kHeader =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

// The second case lists the metric 600 route first, yet metric 100 still wins. Its gateway field
// also starts with a space, which the parser has to accept. In the third case the metric 1 and
// metric 2 routes are passed over (flags 0002 and an all-zero gateway), so the metric 50 route is
// chosen.
TEST(NetworkWatcherTest, GatewayIsTheNextHopOfTheLowestMetricDefaultRoute) {
  struct Case {
    const char* name;
    std::string table;
    std::string gateway;
  };
  const std::vector<Case> cases = {
      {"one default route",
       std::string(kHeader) + "eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n" +
           "eth0\t0001A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n",
       "192.168.1.1"},
      {"lower metric wins whatever the order",
       std::string(kHeader) + "wlan0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n" +
           "eth0\t00000000\t FE00000A\t0003\t0\t0\t100\t00000000\t0\t0\t0\n",
       "10.0.0.254"},
      {"a route that is down or has no gateway is not taken",
       std::string(kHeader) + "eth0\t00000000\t0101A8C0\t0002\t0\t0\t1\t00000000\t0\t0\t0\n" +
           "tun0\t00000000\t00000000\t0001\t0\t0\t2\t00000000\t0\t0\t0\n" +
           "eth1\t00000000\t0200000A\t0003\t0\t0\t50\t00000000\t0\t0\t0\n",
       "10.0.0.2"},
      {"no default route",
       std::string(kHeader) + "eth0\t0001A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n", ""},
      {"garbage", "nonsense\nmore nonsense with words\n", ""},
  };
  // When no route qualifies, or the text cannot be parsed, the result is an empty string rather
  // than an error.
  for (const auto& c : cases) {
    EXPECT_EQ(net::DefaultGatewayFromRouteTable(c.table), c.gateway) << c.name;
  }
}

// A "host:port" text gives its host. "Auto" falls back to the current default gateway, so it is
// compared with a live call instead of a fixed address.
TEST(NetworkWatcherTest, TargetIsTheProxyHostWhenTheInterfaceTextHoldsOne) {
  EXPECT_EQ(net::WatchTarget("10.1.2.3:8080"), "10.1.2.3");
  EXPECT_EQ(net::WatchTarget("Auto"), net::DefaultGateway());
}

// Events the hooks saw, in order.
class Recorder {
 public:
  // Hooks may be called from the watcher's thread while the test reads, so every access takes the
  // mutex.
  void Add(const std::string& event) {
    std::lock_guard lock(mutex_);
    events_.push_back(event);
  }
  // Returns a copy, so the caller can compare it after the lock is released.
  std::vector<std::string> Events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> events_;
};

// Covers one full loss and return: two events on loss, none while the network stays down, and
// three more on return.
TEST(NetworkWatcherTest, LossStopsAndShowsWaitingReturnStopsClearsAndResumes) {
  std::atomic<bool> answering{true};
  std::atomic<int> pings{0};
  Recorder rec;
  net::NetworkWatcherHooks hooks;
  hooks.target = [] { return std::string("192.0.2.1"); };
  // Returns 1 for an answer and 0 for none, and checks that the target hook's address reaches the
  // ping.
  hooks.ping = [&](const std::string& host) {
    ++pings;
    EXPECT_EQ(host, "192.0.2.1");
    return answering.load() ? 1 : 0;
  };
  hooks.stopPlayback = [&] { rec.Add("stop"); };
  hooks.showWaiting = [&](bool on) { rec.Add(on ? "waiting" : "clear"); };
  hooks.resumePlayback = [&] { rec.Add("resume"); };
  // The same timing values are used throughout, so only the ping results change between phases.
  net::NetworkWatcherTiming timing{10, 4, 20, 20, 5, 5};
  net::NetworkWatcher watcher(hooks, timing);
  watcher.Start();
  // While the network answers nothing happens.
  ASSERT_TRUE(test::WaitFor([&] { return pings.load() >= 12; }, 10s));
  EXPECT_TRUE(rec.Events().empty());
  answering = false;
  // Waits for exactly two events, so an extra event at this point would fail the comparison below.
  ASSERT_TRUE(test::WaitFor([&] { return rec.Events().size() == 2; }, 10s));
  EXPECT_EQ(rec.Events(), (std::vector<std::string>{"stop", "waiting"}));
  EXPECT_TRUE(watcher.networkDown());
  // Staying down repeats nothing.
  const int seen = pings.load();
  // Twelve more pings while down must add no events.
  ASSERT_TRUE(test::WaitFor([&] { return pings.load() >= seen + 12; }, 10s));
  EXPECT_EQ(rec.Events().size(), 2u);
  answering = true;
  // On return, playback is stopped again before the message is cleared and playback resumes, which
  // gives five events in all.
  ASSERT_TRUE(test::WaitFor([&] { return rec.Events().size() == 5; }, 10s));
  EXPECT_EQ(rec.Events(), (std::vector<std::string>{"stop", "waiting", "stop", "clear", "resume"}));
  EXPECT_FALSE(watcher.networkDown());
  watcher.Stop();
}

// With one answer in every four pings, no events fire over 40 pings. Clearing the target then
// leads to the same two events as a loss.
TEST(NetworkWatcherTest, OneAnswerOfFourCountsAsUpAndNoTargetCountsAsDown) {
  std::atomic<int> pings{0};
  Recorder rec;
  net::NetworkWatcherHooks hooks;
  std::atomic<bool> haveTarget{true};
  // An empty string stands for "no target" here.
  hooks.target = [&] { return haveTarget ? std::string("192.0.2.1") : std::string(); };
  // Only every fourth echo is answered: still up.
  hooks.ping = [&](const std::string&) { return ++pings % 4 == 0 ? 1 : 0; };
  hooks.stopPlayback = [&] { rec.Add("stop"); };
  hooks.showWaiting = [&](bool on) { rec.Add(on ? "waiting" : "clear"); };
  net::NetworkWatcher watcher(hooks, {0, 4, 0, 0, 1, 1});
  watcher.Start();
  ASSERT_TRUE(test::WaitFor([&] { return pings.load() >= 40; }, 10s));
  EXPECT_TRUE(rec.Events().empty());
  // Only the stop and waiting hooks are set in this test, so two events is the complete reaction.
  haveTarget = false;  // no default route
  EXPECT_TRUE(test::WaitFor([&] { return rec.Events().size() == 2; }, 10s));
  watcher.Stop();
}

// Stop is called right after Start, while the large timing values keep the thread in a wait. Stop
// has to return within 5 s, so it cannot simply wait for that wait to run out.
TEST(NetworkWatcherTest, StopEndsTheThreadDuringItsLongWait) {
  net::NetworkWatcherHooks hooks;
  hooks.target = [] { return std::string("192.0.2.1"); };
  hooks.ping = [](const std::string&) { return 1; };
  net::NetworkWatcher watcher(hooks, {60'000, 4, 0, 0, 0, 60'000});
  watcher.Start();
  const auto begin = std::chrono::steady_clock::now();
  watcher.Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 5s);
}

}  // namespace
