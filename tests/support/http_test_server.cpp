#include "support/http_test_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace strimora::test {

// Binding to port 0 makes the kernel choose a free port, which getsockname reads back; the socket
// is closed before returning, so another process may take the port before the caller binds it.
int FreeLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

namespace {

// A status missing from this list still gets a well-formed status line, with the word "Status" as
// its phrase.
const char* Reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 206:
      return "Partial Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 307:
      return "Temporary Redirect";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 407:
      return "Proxy Authentication Required";
    case 500:
      return "Internal Server Error";
    default:
      return "Status";
  }
}

// Sends everything unless the server stops or the client takes nothing for 20 s: a client that
// keeps its connection open without reading never holds the server's shutdown.
bool SendAll(int fd, const char* data, size_t size, const std::atomic<bool>& stop) {
  // The 20-second limit restarts after every send that moves bytes, so a slow but steady client is
  // never cut off; only a stretch with no progress counts.
  constexpr auto kStall = std::chrono::seconds(20);
  auto deadline = std::chrono::steady_clock::now() + kStall;
  while (size > 0) {
    if (stop || std::chrono::steady_clock::now() >= deadline) return false;
    pollfd p{fd, POLLOUT, 0};
    // The 100 ms poll bounds how long a stop request can go unnoticed.
    if (poll(&p, 1, 100) <= 0) continue;
    // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE, and MSG_DONTWAIT
    // keeps a nearly full socket from blocking past the stop check.
    const ssize_t n = send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return false;
    }
    deadline = std::chrono::steady_clock::now() + kStall;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Reads until the end of the header block (and the announced body); false on close/time-out.
bool ReadRequest(int fd, HttpTestServer::Request& req) {
  std::string data;
  char buf[8192];
  size_t headerEnd = std::string::npos;
  // One 10-second limit covers the whole request, however many reads it takes.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  size_t bodyLength = 0;
  for (;;) {
    // Headers are parsed once, the first time the buffer holds the blank line; later rounds only
    // wait for the rest of the body.
    if (headerEnd == std::string::npos) {
      headerEnd = data.find("\r\n\r\n");
      if (headerEnd != std::string::npos) {
        std::string head = data.substr(0, headerEnd);
        size_t lineEnd = head.find("\r\n");
        const std::string first = head.substr(0, lineEnd);
        const size_t s1 = first.find(' ');
        // For "GET /a?b=1 HTTP/1.1", s1 is 3 and s2 is 10, so the target is "/a?b=1", the path
        // "/a" and the query "b=1"; without a second space the target runs to the line's end.
        const size_t s2 = first.find(' ', s1 + 1);
        if (s1 == std::string::npos) return false;
        req.method = first.substr(0, s1);
        req.target =
            first.substr(s1 + 1, s2 == std::string::npos ? std::string::npos : s2 - s1 - 1);
        const size_t q = req.target.find('?');
        req.path = req.target.substr(0, q);
        req.query = q == std::string::npos ? "" : req.target.substr(q + 1);
        // Each header line starts two bytes past the previous CRLF; lines without a colon are
        // skipped, names are lower-cased, leading blanks of the value are dropped, and a repeated
        // name keeps its last value.
        while (lineEnd != std::string::npos) {
          const size_t next = head.find("\r\n", lineEnd + 2);
          const std::string line = head.substr(
              lineEnd + 2, next == std::string::npos ? std::string::npos : next - lineEnd - 2);
          const size_t colon = line.find(':');
          if (colon != std::string::npos) {
            std::string name = line.substr(0, colon);
            std::transform(name.begin(), name.end(), name.begin(),
                           [](unsigned char c) { return std::tolower(c); });
            size_t v = colon + 1;
            while (v < line.size() && line[v] == ' ') ++v;
            req.headers[name] = line.substr(v);
          }
          lineEnd = next;
        }
        // A missing or unparsable Content-Length reads as 0, so a request without a body is
        // complete at the blank line.
        bodyLength = static_cast<size_t>(std::atoll(req.Header("content-length").c_str()));
      }
    }
    if (headerEnd != std::string::npos && data.size() >= headerEnd + 4 + bodyLength) {
      req.body = data.substr(headerEnd + 4, bodyLength);
      return true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(std::min<long long>(left, 200))) <= 0) continue;
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    // A closed connection or a read error before the request is complete leaves it unanswered and
    // unrecorded.
    if (n <= 0) return false;
    data.append(buf, static_cast<size_t>(n));
  }
}

}  // namespace

std::string HttpTestServer::Request::Header(const std::string& lowerName) const {
  const auto it = headers.find(lowerName);
  return it == headers.end() ? "" : it->second;
}

// On any failure listenFd_ ends as -1, ok() reports false and no accept thread is started.
HttpTestServer::HttpTestServer() {
  listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) return;
  int one = 1;
  setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listenFd_, 64) != 0 ||
      getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    close(listenFd_);
    listenFd_ = -1;
    return;
  }
  port_ = ntohs(addr.sin_port);
  // The thread starts only once port_ is known and the socket listens.
  acceptThread_ = std::thread([this] { AcceptLoop(); });
}

HttpTestServer::~HttpTestServer() {
  // Setting stop_ ends the accept loop within one 50 ms poll and makes each worker stop sending at
  // its next check.
  stop_ = true;
  if (acceptThread_.joinable()) acceptThread_.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(mutex_);
    // Swapping the list out lets the joins run without holding mutex_, which the workers still
    // need in Serve.
    workers.swap(workers_);
  }
  for (auto& t : workers) t.join();
  if (listenFd_ >= 0) close(listenFd_);
}

std::string HttpTestServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void HttpTestServer::Route(const std::string& path, Handler handler) {
  std::lock_guard lock(mutex_);
  // Serve copies the handler under the lock, so a request already being served keeps the handler
  // it found.
  routes_[path] = std::move(handler);
}

void HttpTestServer::Body(const std::string& path, const std::string& body,
                          const std::string& contentType) {
  Route(path, [body, contentType](const Request&) {
    Response r;
    r.body = body;
    r.headers.emplace_back("Content-Type", contentType);
    return r;
  });
}

void HttpTestServer::File(const std::string& path, const std::string& file) {
  Route(path, [file](const Request&) {
    Response r;
    r.bodyFile = file;
    return r;
  });
}

void HttpTestServer::Redirect(const std::string& path, const std::string& location, int status) {
  Route(path, [location, status](const Request&) {
    Response r;
    r.status = status;
    r.headers.emplace_back("Location", location);
    r.body = "moved";
    return r;
  });
}

void HttpTestServer::Status(const std::string& path, int status, const std::string& body) {
  Route(path, [status, body](const Request&) {
    Response r;
    r.status = status;
    r.body = body;
    return r;
  });
}

std::vector<HttpTestServer::Request> HttpTestServer::Requests() const {
  std::lock_guard lock(mutex_);
  // A copy is returned, so the caller can read it while workers keep appending.
  return requests_;
}

int HttpTestServer::Count(const std::string& path) const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(std::count_if(requests_.begin(), requests_.end(),
                                        [&](const Request& r) { return r.path == path; }));
}

void HttpTestServer::AcceptLoop() {
  while (!stop_) {
    pollfd p{listenFd_, POLLIN, 0};
    // The 50 ms poll lets the loop see stop_ even when no client connects.
    if (poll(&p, 1, 50) <= 0) continue;
    const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(mutex_);
    // Every connection gets its own thread, which serves one request and closes the socket; these
    // threads are joined only by the destructor.
    workers_.emplace_back([this, fd] {
      Serve(fd);
      close(fd);
    });
  }
}

void HttpTestServer::Serve(int fd) {
  Request req;
  if (!ReadRequest(fd, req)) return;
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    // Every request read in full is recorded, whether or not a route matches it.
    requests_.push_back(req);
    const auto it = routes_.find(req.path);
    if (it != routes_.end()) handler = it->second;
  }
  Response resp;
  if (handler) {
    resp = handler(req);
  } else {
    resp.status = 404;
    resp.body = "not found";
  }
  int file = -1;
  if (resp.body.empty()) resp.repeat = 1;
  // The length counts every repetition: a 4-byte body with repeat 3 announces and sends 12 bytes.
  size_t length = resp.body.size() * resp.repeat;
  if (!resp.bodyFile.empty()) {
    file = open(resp.bodyFile.c_str(), O_RDONLY | O_CLOEXEC);
    // A file that cannot be opened turns the answer into 404 with a short body, whatever status
    // the handler chose.
    if (file < 0) {
      resp.status = 404;
      resp.body = "no file";
      length = resp.body.size();
    } else {
      // For a file the length is its size, found by seeking to the end and back; the in-memory
      // body is then not sent.
      length = static_cast<size_t>(lseek(file, 0, SEEK_END));
      lseek(file, 0, SEEK_SET);
    }
  }
  std::string head = "HTTP/1.1 " + std::to_string(resp.status) + " " + Reason(resp.status) + "\r\n";
  for (const auto& [name, value] : resp.headers) head += name + ": " + value + "\r\n";
  // With sendContentLength false the body ends only when the connection closes.
  if (resp.sendContentLength) head += "Content-Length: " + std::to_string(length) + "\r\n";
  head += "Connection: close\r\n\r\n";
  // A HEAD request gets the headers, including the full Content-Length, but no body.
  if (!SendAll(fd, head.data(), head.size(), stop_) || req.method == "HEAD") {
    if (file >= 0) close(file);
    return;
  }
  // The body, from memory or the file, honouring the drop point and the slow pieces.
  const size_t limit = std::min(length, resp.dropAfter);
  size_t sent = 0;
  std::vector<char> buf(65536);
  while (sent < limit && !stop_) {
    size_t want = std::min(limit - sent, buf.size());
    // Each round sends at most one 64 KiB buffer, or one piece when pieceBytes is set, and sleeps
    // first when pieceDelayMs is set.
    if (resp.pieceBytes > 0) want = std::min(want, resp.pieceBytes);
    if (resp.pieceDelayMs > 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(resp.pieceDelayMs));
    const char* data = nullptr;
    if (file >= 0) {
      const ssize_t n = read(file, buf.data(), want);
      // A file that ends early or fails to read stops the body short, which then counts as a drop
      // below.
      if (n <= 0) break;
      want = static_cast<size_t>(n);
      data = buf.data();
    } else {
      // Repeated bodies take the offset modulo the body size and never cross its end: with a
      // 4-byte body and 6 bytes sent, the next send starts at offset 2 and covers at most 2 bytes.
      const size_t at = sent % resp.body.size();
      want = std::min(want, resp.body.size() - at);
      data = resp.body.data() + at;
    }
    if (!SendAll(fd, data, want, stop_)) break;
    sent += want;
  }
  if (file >= 0) close(file);
  // An abortive close (RST) when dropping, so the client sees a broken transfer at once.
  if (sent < length) {
    linger l{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  } else {
    // After a complete body only the write side is shut, so the client sees the body end and then
    // end of file.
    shutdown(fd, SHUT_WR);
  }
}

}  // namespace strimora::test
