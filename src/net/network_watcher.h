// The network watcher: a background thread that pings the default gateway (or the proxy host
// of the multicast interface text) and tells the player when the network goes away and when it
// comes back, so that playback stops while the network is down and resumes by itself.
//
// Threads: the watcher's own thread runs the pings and calls the hooks; the hooks hand their
// work to the user-interface thread. Stop ends the thread within one ping's time-out.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace strimora::net {

// The next hop of the lowest-metric default route in the text of /proc/net/route (dotted
// IPv4), or empty when there is no default route through a gateway.
std::string DefaultGatewayFromRouteTable(std::string_view routeTable);
// The same, read from this system's routing table.
std::string DefaultGateway();
// What the watcher pings: the host part of the multicast interface text when it holds a
// proxy "host:port", otherwise the default gateway.
std::string WatchTarget(const std::string& interfaceText);

struct NetworkWatcherTiming {
  int startDelayMs = 2000;  // before the first cycle
  int pings = 4;            // per cycle, no early stop; no reply at all means down
  int downDelayMs = 700;    // after noticing the loss, before stopping playback
  int upDelayMs = 300;      // between the stop and the resumption on return
  int downSleepMs = 500;    // between cycles while down
  int upSleepMs = 8000;     // between cycles while up
};

struct NetworkWatcherHooks {
  std::function<std::string()> target;               // asked every cycle
  std::function<int(const std::string& host)> ping;  // one echo; 1 when answered
  std::function<void()> stopPlayback;                // command 33
  std::function<void(bool waiting)> showWaiting;     // the persistent message on or off
  std::function<void()> resumePlayback;              // the current channel again
};

class NetworkWatcher {
 public:
  NetworkWatcher(NetworkWatcherHooks hooks, NetworkWatcherTiming timing = {});
  ~NetworkWatcher();
  NetworkWatcher(const NetworkWatcher&) = delete;
  NetworkWatcher& operator=(const NetworkWatcher&) = delete;

  void Start();
  // Asks the thread to end (returns at once); Stop also waits for it.
  void RequestStop();
  void Stop();
  bool networkDown() const { return down_; }

 private:
  void Run();
  // Waits `ms` unless a stop is requested; false when it was.
  bool Wait(int ms);
  int CountReplies();

  NetworkWatcherHooks hooks_;
  NetworkWatcherTiming timing_;
  std::atomic<bool> down_{false};
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;  // under mutex_
  std::thread thread_;
};

}  // namespace strimora::net
