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
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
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

// The one server of the process. Start and stop wait for the server they replace or end (its
// listeners and the connections being answered); `RemoteServerRunning` never waits for them.
void StartRemoteServer(RemoteServerConfig config);
void StopRemoteServer();
bool RemoteServerRunning();

// Turns the process's server on (on a port) or off on a thread of its own, so that the caller
// (the settings page, on the user-interface thread) never waits for a server to stop or bind.
// Requests that come while one is being carried out are merged: only the last one is applied.
// A request for the state already applied restarts nothing, unless the server is not running
// (its port was busy), when it tries again.
class RemoteServerSwitch {
 public:
  struct Hooks {
    // The configuration of a server on `port`. Called on the switch's thread.
    std::function<RemoteServerConfig(int port)> config;
    // Called on the switch's thread just before a server stops and just before one starts
    // (the window lets waiting commands go, and takes them again).
    std::function<void()> beforeStop;
    std::function<void()> beforeStart;
  };
  explicit RemoteServerSwitch(Hooks hooks);
  // Ends the switch's thread once it has finished what it is doing; a request still waiting
  // is dropped. The server stays as it is.
  ~RemoteServerSwitch();
  RemoteServerSwitch(const RemoteServerSwitch&) = delete;
  RemoteServerSwitch& operator=(const RemoteServerSwitch&) = delete;

  // Returns at once.
  void Request(bool on, int port);
  // Waits at most `limit` until every request so far has been carried out.
  bool WaitIdle(std::chrono::milliseconds limit);

 private:
  void Run();

  Hooks hooks_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool pending_ = false;  // a request waits
  bool busy_ = false;     // one is being carried out
  bool quit_ = false;
  bool wantOn_ = false;
  int wantPort_ = 0;
  bool appliedOn_ = false;
  int appliedPort_ = 0;
  std::thread thread_;
};
// A configuration for `port` with the answers taken from the profile: the ".RC.html" file
// beside the program, the cached list, the user settings, "url-tvg" and the version.
RemoteServerConfig ProfileServerConfig(int port, RemoteCommandSink* sink);

}  // namespace strimora::remote
