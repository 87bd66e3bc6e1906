// The remote-control server: a small HTTP/1.0 server (libmicrohttpd, one request per
// connection) and a UDP command port on the same number, for a phone or browser on the local
// network. It hands out the control page, the channel names and a few files, and turns "send"
// requests and datagrams into commands of the window through a RemoteCommandSink.
//
// Threads: libmicrohttpd's listener and one thread per connection; a watch thread that closes
// connections that passed the request deadline; a UDP thread. The accept policy checks the peer
// and bounds the connections: when every slot is taken, the oldest connection that has not
// sent its request yet gives its slot to the new one (slow clients cannot starve others); when
// all are being answered, the new one is closed. The sink is called from the connection and
// UDP threads; it must hand the work to its own thread.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "remote/remote_protocol.h"

namespace strimora::remote {

// What the server needs from the window. Called on server threads.
class RemoteCommandSink {
 public:
  virtual ~RemoteCommandSink() = default;
  // The names listed by "/channels/"; position i (from 1) is channel choice i. The same
  // object while the names stay the same, so that the server can reuse its answer.
  virtual ChannelNameList ChannelNames() = 0;
  // Choose channel `index` (1-based); the window ignores an index that is not a channel.
  virtual void ChooseChannel(int index) = 0;
  // A key press (down and up) with a Windows virtual-key code, 1 … 254.
  virtual void PressKey(int virtualKey) = 0;
  // A WM_APPCOMMAND command number (0 … 4095).
  virtual void SendAppCommand(int command) = 0;
  // Power off: leave a standby agent behind and close the player.
  virtual void PowerOff() = 0;
};

struct RemoteServerConfig {
  // The last "/channels/" answer, reused while the sink hands out the same names.
  std::shared_ptr<ChannelArrayCache> channelArrays = std::make_shared<ChannelArrayCache>();
  int port = kDefaultPort;
  RemoteCommandSink* sink = nullptr;  // none in the standby agent
  // Where the answers come from.
  std::string pageOverride;  // a ".RC.html" file that replaces the built-in page when present
  std::string playlistFile;  // "/playlist/"
  std::string settingsFile;  // "/ini/" (served with credentials masked)
  std::function<std::string()> tvGuideAddress;  // "/settings/"
  std::string playerVersion;                    // "/about/"
  // Without a sink, the power command and Enter wake the standby agent.
  std::function<void()> wakeAgent;

  // Limits.
  int maxConnections = 64;
  std::chrono::milliseconds requestDeadline{10000};  // the whole request must arrive by then
  size_t requestMemory = 8192;                       // request line and headers
  int bindAttempts = 21;
  std::chrono::milliseconds bindRetryDelay{500};
};

// The answer to a path (status 200 or 404, the content type and the body); shared by the
// server and the fuzz target.
struct RemoteAnswer {
  int status = 200;
  std::string contentType;
  std::string body;
};
RemoteAnswer AnswerPath(const RemoteServerConfig& config, std::string_view path);
// The common end of "/send/" and the UDP port.
void DispatchRemoteCommand(const RemoteServerConfig& config, const RemoteCommand& command);

class RemoteServer {
 public:
  explicit RemoteServer(RemoteServerConfig config);
  ~RemoteServer();  // stops
  RemoteServer(const RemoteServer&) = delete;
  RemoteServer& operator=(const RemoteServer&) = delete;

  // Starts both listeners (binding is retried on their threads) and returns at once.
  void Start();
  // Ends both listeners and every connection; the port is free again afterwards.
  void Stop();
  // Both sockets are bound.
  bool Running() const;
  bool TcpReady() const;
  bool UdpReady() const;
  // Connections being served at this moment, not counting those shut down and closing.
  int OpenConnections() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The one server of the process.
void StartRemoteServer(RemoteServerConfig config);
void StopRemoteServer();
bool RemoteServerRunning();
// A configuration for `port` with the answers taken from the profile: the ".RC.html" file
// beside the program, the cached list, the user settings, "url-tvg" and the version.
RemoteServerConfig ProfileServerConfig(int port, RemoteCommandSink* sink);

}  // namespace strimora::remote
