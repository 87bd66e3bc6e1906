/*
 * Finds the ping target and runs a background thread that watches whether the network answers. The
 * lowest-metric default gateway is read from the routing table text, and a "host:port" interface
 * text overrides it. Start launches Run on its own thread. Each cycle pings the target, and only a
 * change between up and down calls the hooks, with set delays between the steps. RequestStop and
 * Stop set stop_ under mutex_ and wake the thread, so every Wait in Run returns false and the loop
 * ends. down_ is atomic because networkDown reads it from other threads.
 */
#include "net/network_watcher.h"

#include <arpa/inet.h>

#include <cstdint>
#include <fstream>
#include <limits>
#include <sstream>

#include "app/log.h"
#include "net/http.h"

namespace strimora::net {

namespace {
// A route counts only when both bits are set in its hex Flags column: it is up and goes through a
// gateway.
constexpr unsigned kRouteUp = 0x1, kRouteGateway = 0x2;
}

std::string DefaultGatewayFromRouteTable(std::string_view routeTable) {
  std::istringstream lines{std::string(routeTable)};
  std::string line;
  std::getline(lines, line);  // the header
  unsigned long bestMetric = std::numeric_limits<unsigned long>::max();
  std::string best;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string iface, destination, gateway, flags, refCount, use, metric, mask;
    if (!(fields >> iface >> destination >> gateway >> flags >> refCount >> use >> metric >> mask))
      continue;
    try {
      const unsigned long flagBits = std::stoul(flags, nullptr, 16);
      // Only default routes, with destination and mask both zero, qualify; a non-hex field throws
      // and the line is skipped.
      if (std::stoul(destination, nullptr, 16) != 0 || std::stoul(mask, nullptr, 16) != 0) continue;
      if ((flagBits & (kRouteUp | kRouteGateway)) != (kRouteUp | kRouteGateway)) continue;
      const unsigned long m = std::stoul(metric);
      // Strict comparison keeps the first of equal metrics; with metrics 600 then 100, the second
      // line wins.
      if (!best.empty() && m >= bestMetric) continue;
      // The table holds the address as the kernel stores it (network byte order) in hex.
      in_addr address{};
      // The hex value goes into s_addr unchanged; on a little-endian host "0101A8C0" prints as
      // 192.168.1.1.
      address.s_addr = static_cast<uint32_t>(std::stoul(gateway, nullptr, 16));
      char dotted[INET_ADDRSTRLEN] = {};
      if (!inet_ntop(AF_INET, &address, dotted, sizeof dotted)) continue;
      best = dotted;
      bestMetric = m;
    } catch (const std::exception&) {
      continue;  // a line that is not a route
    }
  }
  return best;
}

std::string DefaultGateway() {
  std::ifstream file("/proc/net/route");
  // An unreadable table gives an empty target, so no pings succeed and the network reads as down.
  if (!file) return {};
  std::ostringstream text;
  text << file.rdbuf();
  return DefaultGatewayFromRouteTable(text.str());
}

std::string WatchTarget(const std::string& interfaceText) {
  const size_t colon = interfaceText.find(':');
  if (colon != std::string::npos) return interfaceText.substr(0, colon);
  return DefaultGateway();
}

NetworkWatcher::NetworkWatcher(NetworkWatcherHooks hooks, NetworkWatcherTiming timing)
    : hooks_(std::move(hooks)), timing_(timing) {}

NetworkWatcher::~NetworkWatcher() { Stop(); }

void NetworkWatcher::Start() {
  // Calling Start while running does nothing; after Stop has joined, it resets stop_ and starts
  // again.
  if (thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stop_ = false;
  }
  thread_ = std::thread([this] { Run(); });
}

void NetworkWatcher::RequestStop() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
}

void NetworkWatcher::Stop() {
  RequestStop();
  if (thread_.joinable()) thread_.join();
}

bool NetworkWatcher::Wait(int ms) {
  std::unique_lock lock(mutex_);
  // Returns true only when the whole time passed without a stop; Wait(0) just tests the flag.
  return !wake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stop_; });
}

int NetworkWatcher::CountReplies() {
  const std::string target = hooks_.target ? hooks_.target() : std::string();
  int replies = 0;
  // One echo at a time, so that a stop request ends the cycle after at most one time-out.
  for (int i = 0; i < timing_.pings; ++i) {
    {
      std::lock_guard lock(mutex_);
      if (stop_) return replies;
    }
    // An empty target or a missing ping hook adds no replies, so the cycle counts as down.
    if (!target.empty() && hooks_.ping) replies += hooks_.ping(target) > 0 ? 1 : 0;
  }
  return replies;
}

void NetworkWatcher::Run() {
  if (!Wait(timing_.startDelayMs)) return;
  for (;;) {
    const bool down = CountReplies() == 0;
    // Checked again so a stop requested during the pings fires no hooks.
    if (!Wait(0)) return;
    if (down && !down_) {
      down_ = true;
      app::WriteLog("network down");
      if (!Wait(timing_.downDelayMs)) return;
      if (hooks_.stopPlayback) hooks_.stopPlayback();
      if (hooks_.showWaiting) hooks_.showWaiting(true);
    } else if (!down && down_) {
      down_ = false;
      app::WriteLog("network up");
      if (hooks_.stopPlayback) hooks_.stopPlayback();
      if (!Wait(timing_.upDelayMs)) return;
      if (hooks_.showWaiting) hooks_.showWaiting(false);
      if (hooks_.resumePlayback) hooks_.resumePlayback();
    }
    if (!Wait(down_ ? timing_.downSleepMs : timing_.upSleepMs)) return;
  }
}

}  // namespace strimora::net
