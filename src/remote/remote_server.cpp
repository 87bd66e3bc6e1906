#include "remote/remote_server.h"

#include <fcntl.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstring>
#include <list>
#include <mutex>
#include <set>
#include <thread>

#include "app/log.h"
#include "app/profile.h"
#include "app/settings.h"
#include "app/startup.h"
#include "base/mask.h"
#include "base/text.h"
#include "platform/files.h"
#include "platform/message_channel.h"
#include "remote/control_page.h"

namespace strimora::remote {
namespace {

using Clock = std::chrono::steady_clock;

// Settings text with the credentials of every line masked: the page is open to the whole LAN.
std::string MaskedSettingsText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    out += base::MaskCredentials(std::string_view(text).substr(start, end - start));
    if (end < text.size()) out += '\n';
    start = end + 1;
  }
  return out;
}

std::string FileText(const std::string& path) {
  if (path.empty()) return {};
  return platform::ReadWholeFile(path).value_or(std::string());
}

}  // namespace

RemoteAnswer AnswerPath(const RemoteServerConfig& config, std::string_view path) {
  RemoteAnswer answer;
  const RemoteRoute route = RouteOf(path);
  answer.contentType = std::string(ContentTypeOf(route));
  switch (route) {
    case RemoteRoute::Page:
      answer.body = ControlPage(config.pageOverride);
      break;
    case RemoteRoute::Channels:
      answer.body =
          *config.channelArrays->ArrayOf(config.sink ? config.sink->ChannelNames() : nullptr);
      break;
    case RemoteRoute::Favicon:
      answer.body = FaviconIcon();
      break;
    case RemoteRoute::Settings:
      answer.body = SettingsDocument(config.tvGuideAddress ? config.tvGuideAddress() : "");
      break;
    case RemoteRoute::About:
      answer.body = AboutDocument(config.playerVersion);
      break;
    case RemoteRoute::Playlist:
      answer.body = FileText(config.playlistFile);
      break;
    case RemoteRoute::Ini:
      answer.body = MaskedSettingsText(FileText(config.settingsFile));
      break;
    case RemoteRoute::Send:
      if (auto command = ParseSendPath(path)) DispatchRemoteCommand(config, *command);
      answer.body = "ok";
      break;
    case RemoteRoute::NotFound:
      answer.status = 404;
      answer.contentType = "text/plain";
      answer.body = kNotFoundBody;
      break;
  }
  return answer;
}

void DispatchRemoteCommand(const RemoteServerConfig& config, const RemoteCommand& command) {
  RemoteCommandSink* sink = config.sink;
  if (!sink) {
    // The standby agent: the power button and Enter start the player.
    const bool wakes = command.type == kPower || (command.type == kKeyPress && command.value == 13);
    if (wakes && config.wakeAgent) config.wakeAgent();
    return;
  }
  switch (command.type) {
    case kChooseChannel:
      if (command.value >= 1) sink->ChooseChannel(command.value);
      return;
    case kKeyPress:
      if (command.value >= 1 && command.value <= 254) sink->PressKey(command.value);
      return;
    case kPower:
      sink->PowerOff();
      return;
    case kAppCommand:
      // The command number travels in the high word of lParam; its top four bits name the
      // device, not the command.
      if (command.value >= 0 && command.value <= 0xFFFF)
        sink->SendAppCommand(command.value & 0x0FFF);
      return;
    default:
      return;
  }
}

// One accepted connection, known from libmicrohttpd's start notice to its close notice (the
// socket is closed only after that notice, so it may be shut down while it is listed).
struct Connection {
  int fd = -1;
  Clock::time_point accepted;
  bool requested = false;  // its request line and headers have arrived
  bool evicted = false;    // shut down by the server; closing
};

struct RemoteServer::State {
  RemoteServerConfig config;
  std::atomic<bool> stopping{false};
  std::atomic<bool> tcpReady{false};
  std::atomic<bool> udpReady{false};
  int wakeFd = -1;
  std::mutex daemonMutex;
  MHD_Daemon* daemon = nullptr;  // from binding to stop
  std::thread tcpThread;
  std::thread udpThread;

  mutable std::mutex connectionsMutex;
  std::list<Connection*> connections;  // oldest first
  int live = 0;                        // listed and not evicted

  std::mutex refusedMutex;
  std::set<std::string> refused;

  // --- peers ---
  bool Admit(const sockaddr* peer, socklen_t length) {
    if (IsAllowedPeer(peer, length)) return true;
    const std::string text = PeerText(peer, length);
    bool first = false;
    {
      std::lock_guard lock(refusedMutex);
      if (refused.size() < 4096) first = refused.insert(text).second;
    }
    if (first) app::WriteLog("rcserv refused " + text);
    return false;
  }

  // --- waiting that stop interrupts ---
  void SignalStop() {
    const uint64_t one = 1;
    if (write(wakeFd, &one, sizeof one) < 0) {
      // Only a full counter fails; it is set already.
    }
  }
  // Waits for `fd` to be readable at most `timeout`; false when stopping.
  bool WaitReadable(int fd, std::chrono::milliseconds timeout, bool* readable) {
    pollfd fds[2] = {{wakeFd, POLLIN, 0}, {fd, POLLIN, 0}};
    // The stop signal is never read back: it stays set and wakes every waiter.
    const int n = poll(fds, fd >= 0 ? 2 : 1, static_cast<int>(timeout.count()));
    if (readable) *readable = n > 0 && fd >= 0 && (fds[1].revents & (POLLIN | POLLERR | POLLHUP));
    return !stopping;
  }

  int Bind(int type) {
    for (int attempt = 0; attempt < config.bindAttempts; ++attempt) {
      if (attempt > 0 && !WaitReadable(-1, config.bindRetryDelay, nullptr)) return -1;
      const int fd = socket(AF_INET, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      if (fd < 0) continue;
      if (type == SOCK_STREAM) {
        // A new process can take the port while old connections still linger in TIME_WAIT.
        const int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
      }
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_ANY);
      address.sin_port = htons(static_cast<uint16_t>(config.port));
      if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
          (type != SOCK_STREAM || listen(fd, 100) == 0)) {
        return fd;
      }
      close(fd);
    }
    if (!stopping) {
      app::WriteLog(std::string("rcserv cannot bind ") + (type == SOCK_STREAM ? "tcp" : "udp") +
                    " port " + std::to_string(config.port));
    }
    return -1;
  }

  // --- connections ---
  // Shuts down the oldest connection that has held a slot for `idle` without a request.
  // Called with the mutex held.
  bool EvictOne(Clock::time_point now, std::chrono::milliseconds idle) {
    for (Connection* c : connections) {
      if (c->requested || c->evicted || now - c->accepted < idle) continue;
      c->evicted = true;
      --live;
      shutdown(c->fd, SHUT_RDWR);
      return true;
    }
    return false;
  }
  void ReapLate(Clock::time_point now) {
    std::lock_guard lock(connectionsMutex);
    while (EvictOne(now, config.requestDeadline)) {
    }
  }
  // The listener: binds (with retries) and hands the socket to libmicrohttpd, which accepts
  // and serves; this thread then closes connections that passed the request deadline.
  void ServeTcp() {
    const int listenFd = Bind(SOCK_STREAM);
    if (listenFd < 0) return;
    {
      std::lock_guard lock(daemonMutex);
      if (stopping || !StartDaemon(listenFd)) {
        if (!stopping) app::WriteLog("rcserv cannot start");
        close(listenFd);
        return;
      }
    }
    tcpReady = true;
    while (WaitReadable(-1, std::chrono::milliseconds(100), nullptr)) ReapLate(Clock::now());
    tcpReady = false;
  }

  // A slot for a new connection: a free one, or the one of the oldest connection that has not
  // sent its request yet (a slow or idle client; one being answered keeps its slot).
  bool TakeSlot() {
    std::lock_guard lock(connectionsMutex);
    return live < config.maxConnections || EvictOne(Clock::now(), std::chrono::milliseconds(0));
  }

  // Accept policy: peers outside the allowed ranges, and connections beyond the limit when no
  // slot can be freed, are closed at once without an answer.
  static MHD_Result OnAccept(void* cls, const sockaddr* address, socklen_t length) {
    auto* self = static_cast<State*>(cls);
    return self->Admit(address, length) && self->TakeSlot() ? MHD_YES : MHD_NO;
  }

  void ServeUdp() {
    const int fd = Bind(SOCK_DGRAM);
    if (fd < 0) return;
    udpReady = true;
    std::string buffer(65536, '\0');
    while (!stopping) {
      bool readable = false;
      if (!WaitReadable(fd, std::chrono::milliseconds(1000), &readable)) break;
      if (!readable) continue;
      sockaddr_storage peer{};
      socklen_t length = sizeof peer;
      const ssize_t n = recvfrom(fd, buffer.data(), buffer.size(), 0,
                                 reinterpret_cast<sockaddr*>(&peer), &length);
      if (n < 0) {
        if (errno == EAGAIN || errno == EINTR) continue;
        break;  // a receive error ends the listener
      }
      if (!Admit(reinterpret_cast<sockaddr*>(&peer), length)) continue;
      if (auto command = ParseDatagram(std::string_view(buffer.data(), static_cast<size_t>(n)))) {
        DispatchRemoteCommand(config, *command);
      }
    }
    close(fd);
    udpReady = false;
  }

  // --- libmicrohttpd callbacks ---
  static void OnConnection(void* cls, MHD_Connection* connection, void** socketContext,
                           MHD_ConnectionNotificationCode code) {
    auto* self = static_cast<State*>(cls);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
      auto* c = new Connection;
      const MHD_ConnectionInfo* info =
          MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
      c->fd = info ? info->connect_fd : -1;
      c->accepted = Clock::now();
      std::lock_guard lock(self->connectionsMutex);
      self->connections.push_back(c);
      ++self->live;
      *socketContext = c;
      return;
    }
    auto* c = static_cast<Connection*>(*socketContext);
    if (!c) return;
    {
      std::lock_guard lock(self->connectionsMutex);
      self->connections.remove(c);
      if (!c->evicted) --self->live;
    }
    delete c;
    *socketContext = nullptr;
  }

  // Keeps the request target exactly as sent (libmicrohttpd would split off the query and
  // decode every escape); it is freed when the request completes.
  static void* OnUri(void*, const char* uri, MHD_Connection*) { return new std::string(uri); }

  static void OnCompleted(void*, MHD_Connection*, void** requestContext,
                          MHD_RequestTerminationCode) {
    delete static_cast<std::string*>(*requestContext);
    *requestContext = nullptr;
  }

  void MarkRequested(MHD_Connection* connection) {
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    if (!info || !info->socket_context) return;
    std::lock_guard lock(connectionsMutex);
    static_cast<Connection*>(info->socket_context)->requested = true;
  }

  static MHD_Result OnRequest(void* cls, MHD_Connection* connection, const char*,
                              const char* method, const char*, const char*, size_t*,
                              void** requestContext) {
    auto* self = static_cast<State*>(cls);
    self->MarkRequested(connection);
    // Anything but GET and HEAD is closed without an answer.
    if (std::strcmp(method, "GET") != 0 && std::strcmp(method, "HEAD") != 0) return MHD_NO;
    const auto* target = static_cast<const std::string*>(*requestContext);
    // The body is handed over to the response, which frees it when sent.
    auto* answer = new RemoteAnswer(AnswerPath(self->config, RequestPath(target ? *target : "")));
    MHD_Response* response = MHD_create_response_from_buffer_with_free_callback_cls(
        answer->body.size(), answer->body.data(),
        [](void* cls) { delete static_cast<RemoteAnswer*>(cls); }, answer);
    if (!response) {
      delete answer;
      return MHD_NO;
    }
    MHD_set_response_options(response, MHD_RF_HTTP_VERSION_1_0_RESPONSE, MHD_RO_END);
    MHD_add_response_header(response, "Content-type", answer->contentType.c_str());
    MHD_add_response_header(response, "Pragma", "no-cache");
    MHD_add_response_header(response, "Connection", "close");
    const MHD_Result queued = MHD_queue_response(
        connection, answer->status == 200 ? MHD_HTTP_OK : MHD_HTTP_NOT_FOUND, response);
    MHD_destroy_response(response);
    return queued;
  }

  bool StartDaemon(int listenFd) {
    const unsigned flags = MHD_USE_THREAD_PER_CONNECTION | MHD_USE_POLL_INTERNAL_THREAD |
                           MHD_USE_ITC | MHD_USE_SUPPRESS_DATE_NO_CLOCK;
    const auto timeoutSeconds =
        static_cast<unsigned>(std::max<int64_t>(1, config.requestDeadline.count() / 1000));
    daemon = MHD_start_daemon(
        flags, 0, &State::OnAccept, this, &State::OnRequest, this, MHD_OPTION_LISTEN_SOCKET,
        listenFd,
        // The hard limit leaves room for connections that are shut down and still closing.
        MHD_OPTION_CONNECTION_LIMIT, static_cast<unsigned>(config.maxConnections * 4),
        MHD_OPTION_CONNECTION_TIMEOUT, timeoutSeconds, MHD_OPTION_CONNECTION_MEMORY_LIMIT,
        config.requestMemory, MHD_OPTION_THREAD_STACK_SIZE, static_cast<size_t>(512 * 1024),
        MHD_OPTION_URI_LOG_CALLBACK, &State::OnUri, nullptr, MHD_OPTION_NOTIFY_COMPLETED,
        &State::OnCompleted, nullptr, MHD_OPTION_NOTIFY_CONNECTION, &State::OnConnection, this,
        MHD_OPTION_END);
    return daemon != nullptr;
  }
};

RemoteServer::RemoteServer(RemoteServerConfig config) : state_(std::make_unique<State>()) {
  state_->config = std::move(config);
}

RemoteServer::~RemoteServer() { Stop(); }

void RemoteServer::Start() {
  State& s = *state_;
  if (s.tcpThread.joinable() || s.udpThread.joinable()) return;
  s.stopping = false;
  s.wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (s.wakeFd < 0) {
    app::WriteLog("rcserv cannot start");
    return;
  }
  s.tcpThread = std::thread([&s] { s.ServeTcp(); });
  s.udpThread = std::thread([&s] { s.ServeUdp(); });
}

void RemoteServer::Stop() {
  State& s = *state_;
  if (!s.tcpThread.joinable() && !s.udpThread.joinable()) return;
  s.stopping = true;
  s.SignalStop();
  if (s.tcpThread.joinable()) s.tcpThread.join();
  if (s.udpThread.joinable()) s.udpThread.join();
  {
    // Closes the listening socket, shuts every connection down and waits for their threads.
    std::lock_guard lock(s.daemonMutex);
    if (s.daemon) MHD_stop_daemon(s.daemon);
    s.daemon = nullptr;
  }
  close(s.wakeFd);
  s.wakeFd = -1;
}

bool RemoteServer::Running() const { return TcpReady() && UdpReady(); }
bool RemoteServer::TcpReady() const { return state_->tcpReady; }
bool RemoteServer::UdpReady() const { return state_->udpReady; }

int RemoteServer::OpenConnections() const {
  std::lock_guard lock(state_->connectionsMutex);
  return state_->live;
}

namespace {
// One start or stop at a time; the pointer has its own lock, held only for a moment, so that
// asking whether the server runs never waits for a stop.
std::mutex gLifecycleMutex;
std::mutex gServerMutex;
std::unique_ptr<RemoteServer> gServer;

std::unique_ptr<RemoteServer> TakeServer() {
  std::lock_guard lock(gServerMutex);
  return std::move(gServer);
}
}  // namespace

void StartRemoteServer(RemoteServerConfig config) {
  std::lock_guard lifecycle(gLifecycleMutex);
  if (auto old = TakeServer()) old->Stop();
  auto server = std::make_unique<RemoteServer>(std::move(config));
  server->Start();
  std::lock_guard lock(gServerMutex);
  gServer = std::move(server);
}

void StopRemoteServer() {
  std::lock_guard lifecycle(gLifecycleMutex);
  if (auto server = TakeServer()) server->Stop();
}

bool RemoteServerRunning() {
  std::lock_guard lock(gServerMutex);
  return gServer && gServer->Running();
}

RemoteServerSwitch::RemoteServerSwitch(Hooks hooks) : hooks_(std::move(hooks)) {
  thread_ = std::thread([this] { Run(); });
}

RemoteServerSwitch::~RemoteServerSwitch() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void RemoteServerSwitch::Request(bool on, int port) {
  {
    std::lock_guard lock(mutex_);
    wantOn_ = on;
    wantPort_ = port;
    pending_ = true;
  }
  changed_.notify_all();
}

bool RemoteServerSwitch::WaitIdle(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [this] { return !pending_ && !busy_; });
}

void RemoteServerSwitch::Run() {
  std::unique_lock lock(mutex_);
  while (true) {
    changed_.wait(lock, [this] { return pending_ || quit_; });
    if (quit_) break;
    const bool on = wantOn_;
    const int port = wantPort_;
    const bool wasOn = appliedOn_;
    const bool same = on == appliedOn_ && (!on || port == appliedPort_);
    pending_ = false;
    busy_ = true;
    lock.unlock();
    if (!same || (on && !RemoteServerRunning())) {
      if (wasOn) {
        if (hooks_.beforeStop) hooks_.beforeStop();
        StopRemoteServer();
      }
      if (on) {
        if (hooks_.beforeStart) hooks_.beforeStart();
        RemoteServerConfig config;
        if (hooks_.config) {
          config = hooks_.config(port);
        } else {
          config.port = port;
        }
        StartRemoteServer(std::move(config));
      }
      app::WriteLog(on ? "rcserv on, port " + std::to_string(port) : std::string("rcserv off"));
    }
    lock.lock();
    appliedOn_ = on;
    appliedPort_ = port;
    busy_ = false;
    changed_.notify_all();
  }
}

RemoteServerConfig ProfileServerConfig(int port, RemoteCommandSink* sink) {
  RemoteServerConfig config;
  config.port = port;
  config.sink = sink;
  config.pageOverride = app::Profile().exePath + ".RC.html";
  config.playlistFile = app::AppFile(app::AppFileKind::PlaylistCache);
  config.settingsFile = app::AppFile(app::AppFileKind::UserSettings);
  config.tvGuideAddress = [] { return app::ReadPrefixedStr("url-tvg", ""); };
  config.playerVersion = app::FileVersion();
  config.wakeAgent = [] {
    platform::WindowMessage command;
    command.kind = platform::MessageKind::Command;
    command.value = 0;
    platform::SendWindowMessage(app::WindowChannelName(app::WindowRole::Agent), command, 3000);
  };
  return config;
}

}  // namespace strimora::remote
