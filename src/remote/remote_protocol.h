// The remote-control protocol without sockets: request paths and their answers, the "/send/"
// and datagram commands, the channel-name array, the XML documents, the icon, and which peers
// the server answers. The server (remote_server.h) and the fuzz target call these.
#pragma once

#include <sys/socket.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace strimora::remote {

inline constexpr int kDefaultPort = 1331;

// Command types of "/send/<type>/<value>/" and of datagrams.
enum RemoteCommandType : int {
  kChooseChannel = 0,  // value: 1-based position in the channel names
  kKeyPress = 1,       // value: Windows virtual-key code
  kPower = 2,          // value ignored
  kAppCommand = 3,     // value: WM_APPCOMMAND command number
};

struct RemoteCommand {
  int type = 0;
  int value = 0;
  bool operator==(const RemoteCommand&) const = default;
};

// The path of a request target: every "%3A" replaced by ":", blanks around it trimmed. Query
// strings stay part of the path.
std::string RequestPath(std::string_view target);
// A path matching "/send/*/*/" (without regard to case): its third and fourth fields read as
// numbers (sign and digits; none reads 0; saturated to the int range).
std::optional<RemoteCommand> ParseSendPath(std::string_view path);
// A datagram: first byte the type, second byte (when present) the value; empty: nothing.
std::optional<RemoteCommand> ParseDatagram(std::string_view bytes);

// "/channels/": the names as a JavaScript (and JSON) array literal. Double quotes are removed
// from each name; backslashes and control characters are escaped, so that no name can end the
// string early or break the array.
std::string ChannelsArray(const std::vector<std::string>& names);

using ChannelNameList = std::shared_ptr<const std::vector<std::string>>;
// The array of the last name list asked for, built again only for another list.
class ChannelArrayCache {
 public:
  std::shared_ptr<const std::string> ArrayOf(const ChannelNameList& names);

 private:
  std::mutex mutex_;
  ChannelNameList names_;
  std::shared_ptr<const std::string> array_;
};
std::string SettingsDocument(std::string_view tvGuideAddress);
std::string AboutDocument(std::string_view playerVersion);
// The built-in 16×16 two-colour icon of "/favicon.ico" (198 bytes).
const std::string& FaviconIcon();

// Which fixed answer a path gets.
enum class RemoteRoute { Page, Channels, Favicon, Settings, About, Playlist, Ini, Send, NotFound };
RemoteRoute RouteOf(std::string_view path);
// The content type of a route's answer ("text/html", ...); empty for NotFound.
std::string_view ContentTypeOf(RemoteRoute route);

inline constexpr std::string_view kNotFoundBody = "404 Not Found";

// Loopback, private (RFC 1918), link-local and unique-local peers (IPv4, IPv6 and IPv4 mapped
// into IPv6); every other address is refused.
bool IsAllowedPeer(const sockaddr* address, socklen_t length);
// Dotted (or IPv6) text of a peer address, for log lines.
std::string PeerText(const sockaddr* address, socklen_t length);

}  // namespace strimora::remote
