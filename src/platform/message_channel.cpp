/*
 * Implements local request-and-answer channels over Unix-domain stream sockets. A server socket is
 * opened in the runtime folder, and a background thread accepts one client at a time. For each
 * client it reads one line, decodes it into a WindowMessage, passes it to the handler and writes
 * one answer line back. Clients look up the live sockets of a class by file name, connect, check
 * that the peer runs as the same user, send one encoded line and wait for one reply. Close wakes
 * the serving thread through a pipe, joins it, then closes the descriptors and removes the socket
 * file.
 */
#include "platform/message_channel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "base/text.h"
#include "platform/files.h"
#include "platform/process.h"

namespace strimora::platform {
namespace {

// ReadLine gives up once a line reaches this many bytes without a newline, so one client cannot
// grow the buffer without bound.
constexpr size_t kMaxLine = 4096;

struct KindName {
  MessageKind kind;
  const char* name;
};
// Shared by Encode and Decode: the word sent on the wire for each kind. A kind missing here
// encodes to an empty string, and an unknown word does not decode.
constexpr KindName kKinds[] = {
    {MessageKind::Command, "CMD"},     {MessageKind::Close, "CLOSE"},
    {MessageKind::Restore, "RESTORE"}, {MessageKind::KeyDown, "KEYDOWN"},
    {MessageKind::KeyUp, "KEYUP"},     {MessageKind::AppCommand, "APPCMD"},
    {MessageKind::QueryText, "TEXT"}};

bool FillAddress(const std::string& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  // sun_path must hold the path and its terminating null, so a path of sizeof(sun_path) bytes or
  // more is refused rather than cut short.
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// The user of the process at the other end of a connected socket (for a client: the server
// that listens; for a server: the client that connected); -1 when unknown.
long PeerUser(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  // SO_PEERCRED reports the peer's credentials from when the connection was made; a failed or
  // short result counts as unknown.
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) return -1;
  return static_cast<long>(cred.uid);
}

// A channel answers only this user: a socket that another user put in the way is not talked to.
bool PeerIsThisUser(int fd) { return PeerUser(fd) == static_cast<long>(::getuid()); }

int ConnectTo(const std::string& path) {
  sockaddr_un addr;
  if (!FillAddress(path, addr)) return -1;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // A listener owned by another user gets its connection closed at once, so nothing is ever sent
  // to it.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || !PeerIsThisUser(fd)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// A socket file with no listener behind it fails connect, so a leftover file of an ended process
// reads as not alive.
bool Alive(const std::string& path) {
  const int fd = ConnectTo(path);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// Reads up to a line end within the deadline; false on time-out, error or an overlong line.
bool ReadLine(int fd, std::string& line, int timeoutMs) {
  // One deadline covers the whole line, so each poll gets only the time left. For example, with
  // 2000 ms and 1500 ms already spent, the next poll waits at most 500 ms.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  line.clear();
  char c;
  while (line.size() < kMaxLine) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    const int rc = ::poll(&p, 1, static_cast<int>(left));
    if (rc < 0 && errno == EINTR) continue;
    if (rc <= 0) return false;
    // Reading one byte at a time leaves anything after the newline unread in the socket.
    const ssize_t got = ::read(fd, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    // At end of stream, text read so far counts as a line; nothing read counts as failure.
    if (got <= 0) return !line.empty();
    if (c == '\n') return true;
    line.push_back(c);
  }
  return false;
}

bool WriteLine(int fd, const std::string& text) {
  std::string data = text;
  for (char& c : data) {
    // Embedded line breaks become blanks so the message stays a single line for ReadLine.
    if (c == '\n' || c == '\r') c = ' ';
  }
  data.push_back('\n');
  size_t done = 0;
  while (done < data.size()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE.
    const ssize_t put = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    done += static_cast<size_t>(put);
  }
  return true;
}

std::string ChannelPath(const std::string& className, pid_t pid) {
  const std::string folder = RuntimeFolder();
  if (folder.empty()) return {};
  std::string path = folder + "/" + className;
  // For example, class "Main" with pid 1234 gives "<runtime>/Main.1234.sock", and pid 0 gives
  // "<runtime>/Main.sock".
  if (pid > 0) path += "." + std::to_string(pid);
  return path + ".sock";
}

}  // namespace

std::string WindowMessage::Encode() const {
  for (const auto& k : kKinds) {
    if (k.kind != kind) continue;
    // Close and Restore carry no argument, a text query carries the field name, and every other
    // kind carries value in decimal.
    switch (kind) {
      case MessageKind::Close:
      case MessageKind::Restore:
        return k.name;
      case MessageKind::QueryText:
        return std::string(k.name) + " " + text;
      default:
        return std::string(k.name) + " " + std::to_string(value);
    }
  }
  return {};
}

std::optional<WindowMessage> WindowMessage::Decode(const std::string& line) {
  const std::string trimmed = base::Trim(line);
  const size_t blank = trimmed.find(' ');
  const std::string word = trimmed.substr(0, blank);
  // For example, "  KEYDOWN  65 " trims to "KEYDOWN  65", giving word "KEYDOWN" and rest "65".
  const std::string rest = blank == std::string::npos ? "" : base::Trim(trimmed.substr(blank + 1));
  for (const auto& k : kKinds) {
    if (word != k.name) continue;
    WindowMessage m;
    m.kind = k.kind;
    if (k.kind == MessageKind::QueryText) {
      m.text = rest;
    } else if (k.kind != MessageKind::Close && k.kind != MessageKind::Restore) {
      int64_t v;
      // A kind that needs a number is rejected when the rest does not parse as an integer.
      if (!base::TryParseInt(rest, v)) return std::nullopt;
      m.value = static_cast<int>(v);
    }
    return m;
  }
  return std::nullopt;
}

bool MessageChannel::Open(const std::string& className, MessageHandler handler, bool perProcess) {
  Close();
  handler_ = std::move(handler);
  path_ = ChannelPath(className, perProcess ? ::getpid() : 0);
  if (path_.empty()) return false;
  // When a live listener already holds the plain name, this channel moves to the per-process name
  // instead. A plain name with no listener is taken over.
  if (!perProcess && PathExists(path_) && Alive(path_)) {
    path_ = ChannelPath(className, ::getpid());
  }
  ::unlink(path_.c_str());  // a stale socket of a process that ended
  sockaddr_un addr;
  if (!FillAddress(path_, addr)) return false;
  listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) return false;
  // The pipe exists only so that Close can wake the serving thread; all three descriptors must be
  // ready before the thread starts.
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listenFd_, 16) != 0 || ::pipe2(wakeFds_, O_CLOEXEC) != 0) {
    ::close(listenFd_);
    listenFd_ = -1;
    return false;
  }
  thread_ = std::thread([this] { Serve(); });
  return true;
}

void MessageChannel::Close() {
  if (listenFd_ < 0) return;
  const char wake = 'x';
  // One byte on the pipe makes the poll in Serve return.
  [[maybe_unused]] ssize_t ignored = ::write(wakeFds_[1], &wake, 1);
  // The thread is joined before any descriptor is closed, so it never polls a closed or reused
  // descriptor.
  if (thread_.joinable()) thread_.join();
  ::close(listenFd_);
  ::close(wakeFds_[0]);
  ::close(wakeFds_[1]);
  listenFd_ = -1;
  wakeFds_[0] = wakeFds_[1] = -1;
  ::unlink(path_.c_str());
}

void MessageChannel::Serve() {
  while (true) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFds_[0], POLLIN, 0}};
    // With no time-out, only a connection or the wake byte ends the wait.
    const int rc = ::poll(fds, 2, -1);
    if (rc < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // The wake end is checked first, so a pending connection is dropped once Close has asked to
    // stop.
    if (fds[1].revents) return;
    if (fds[0].revents & POLLIN) {
      const int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client >= 0) {
        // Clients are served one after another on this thread, so a silent client holds up the
        // others until ReadLine's 2-second limit.
        ServeClient(client);
        ::close(client);
      }
    }
  }
}

void MessageChannel::ServeClient(int fd) {
  // Only processes of the same user (or the administrator) may talk to the program's windows.
  if (!PeerIsThisUser(fd) && PeerUser(fd) != 0) return;
  std::string line;
  // When no complete line arrives, the client gets no answer at all.
  if (!ReadLine(fd, line, 2000)) return;
  const auto message = WindowMessage::Decode(line);
  if (!message) {
    WriteLine(fd, "ERR");
    return;
  }
  WriteLine(fd, handler_ ? handler_(*message) : "OK");
}

std::vector<std::string> FindWindowChannels(const std::string& className) {
  std::vector<std::string> found;
  const std::string folder = RuntimeFolder();
  if (folder.empty()) return found;
  const std::string plain = ChannelPath(className, 0);
  // The plain name is listed first, ahead of the per-process sockets.
  if (Alive(plain)) found.push_back(plain);
  const std::string prefix = className + ".";
  for (const auto& name : ListFolder(folder)) {
    if (!name.starts_with(prefix) || !name.ends_with(".sock")) continue;
    // The 5 is the length of ".sock". For example, "Main.1234.sock" with prefix "Main." leaves
    // "1234"; a middle that is not an integer is skipped.
    const std::string middle = name.substr(prefix.size(), name.size() - prefix.size() - 5);
    int64_t pid;
    if (!base::TryParseInt(middle, pid)) continue;
    const std::string path = folder + "/" + name;
    if (Alive(path)) found.push_back(path);
  }
  return found;
}

bool WindowExists(const std::string& className) { return !FindWindowChannels(className).empty(); }

std::optional<std::string> SendToChannel(const std::string& socketPath,
                                         const WindowMessage& message, int timeoutMs) {
  const int fd = ConnectTo(socketPath);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> answer;
  std::string line;
  // An answer is returned only when the line was sent and a reply line was read in time.
  if (WriteLine(fd, message.Encode()) && ReadLine(fd, line, timeoutMs)) answer = line;
  ::close(fd);
  return answer;
}

std::optional<std::string> SendWindowMessage(const std::string& className,
                                             const WindowMessage& message, int timeoutMs) {
  for (const auto& path : FindWindowChannels(className)) {
    // The first channel that answers wins, and the remaining ones are not tried.
    if (auto answer = SendToChannel(path, message, timeoutMs)) return answer;
  }
  return std::nullopt;
}

}  // namespace strimora::platform
