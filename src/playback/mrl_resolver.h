// Stream address resolution: the chain of rewrites a channel's address goes through before
// libvlc gets it (plugins, video-service pages, torrent-stream identifiers, UTF-8, the LAN
// UDP-to-HTTP proxy, the capture device), the relay for HLS and RTMP, the HTTP proxy option,
// and the address form of the alternative engine.
//
// Threads: `ResolveMrl` and `RelayMrl` run on the play worker of the channel switcher and may
// block it (a plugin answer, the video-service request, starting a relay); the other
// functions are pure. The plugin hook is called on that worker thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace strimora::net {
class RelayLogWindow;
struct StreamRelay;
}  // namespace strimora::net

namespace strimora::channels {
struct ChannelTable;
struct StreamOptions;
}  // namespace strimora::channels

namespace strimora::playback {

// A plugin answer to a message: `action="getmrl" mrl="<address>"`. The plugin host sends the
// message to every loaded plugin; the last non-empty answer wins, empty when none answers.
using PluginCallHook = std::function<std::string(const std::string& message)>;

struct ResolveContext {
  // Empty while no plugin is loaded.
  PluginCallHook pluginCall;
  // The multicast setting: "Auto", a local IPv4 address, or a proxy host:port.
  std::string multicast = "Auto";
  // Hosts of the video service whose "/watch?" pages are resolved to a stream address.
  std::vector<std::string> videoServiceHosts = {"youtube.com", "www.youtube.com"};
  // Time limit of the video-service request (seconds, < 0: the HTTP settings' own).
  int videoServiceTimeout = 15;
};

// The address for libvlc: plugins, video-service page, "enc://" (left unchanged: its
// unscrambling routine is not part of this program), "acestream:", UTF-8, the LAN proxy
// rewrite with the doubled scheme reduced, and "dshow://" addresses as "v4l2://".
std::string ResolveMrl(const std::string& address, const ResolveContext& context);

// The stream address of a video-service page (steps of the "/watch?" rule), or empty when the
// request fails or the answer lacks the stream map.
std::string VideoServiceStream(const std::string& pageAddress, int timeoutSeconds);
bool IsVideoServicePage(const std::string& address, const std::vector<std::string>& hosts);

// Relay settings for `RelayMrl`.
struct RelayContext {
  bool relayOn = true;  // "hlsget"
  // The relay's log window when its control is visible ("hlsget-showlog"), else null.
  std::shared_ptr<net::RelayLogWindow> logWindow;
  // First port tried; 0: 40000 + a random number up to 1000.
  int basePort = 0;
  // The channel's request headers (channels::HttpHeaderLines), sent with every request the
  // relay makes.
  std::string requestHeaders;
};

// "tcp://127.0.0.1:<port>" of a started relay when `net::IsRelayAddress` accepts the address
// and it starts with "hls:" or the relay is on; otherwise (or when the relay cannot start) the
// address unchanged. `started`, when given, receives the started relay (null when none), so
// that the caller can stop a relay it will not play after all.
std::string RelayMrl(const std::string& address, const RelayContext& context,
                     std::shared_ptr<net::StreamRelay>* started = nullptr);

// The request options of a play of entry `index` whose address is `mrl`: the channel's own, or
// for entry 0 (an address opened directly) those of the address's header suffix.
channels::StreamOptions PlayStreamOptions(const channels::ChannelTable& table, int index,
                                          const std::string& mrl);

// The "http-proxy" option's value for the final address: the proxy the HTTP client would use
// for an http:// or https:// address, empty otherwise (which removes the option).
std::string HttpProxyOption(const std::string& address);

// "elecard://" + group:port (+ ":i=" + interface when the setting is a local address) + "/" +
// scheme for a multicast address; other addresses unchanged.
std::string ElecardMrl(const std::string& address, const std::string& multicastSetting);

}  // namespace strimora::playback
