// A file served over HTTP/1.0 on 127.0.0.1 to every connection (the benchmarks' stream
// source).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace strimora::bench {

// Serves one file over HTTP/1.0 to every connection on 127.0.0.1.
class FileServer {
 public:
  explicit FileServer(std::string body) : body_(std::move(body)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    // sin_port stays 0, so the kernel picks a free loopback port; it is read back after bind.
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // Any bind or listen failure ends the whole benchmark process.
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd_, 16) != 0) {
      std::perror("bind");
      std::exit(1);
    }
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // The acceptor starts only after port_ is set, so callers can use port() as soon as the
    // constructor returns.
    acceptor_ = std::thread([this] { Accept(); });
  }
  ~FileServer() {
    // shutdown makes the blocked accept4 fail, which ends Accept; the acceptor is joined before
    // clients_ because only it appends to that vector.
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    acceptor_.join();
    for (auto& t : clients_) t.join();
  }
  int port() const { return port_; }

 private:
  void Accept() {
    while (!stop_) {
      const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) break;
      clients_.emplace_back([this, client] { Serve(client); });
    }
  }
  // The request is read but never parsed: every connection gets a 200 with the whole body.
  void Serve(int client) {
    timeval timeout{5, 0};
    ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    std::string request;
    char buf[2048];
    // Stops at the blank line ending the headers, at 64 KiB, or on a closed or timed-out socket.
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
      const ssize_t n = ::recv(client, buf, sizeof buf, 0);
      if (n <= 0) break;
      request.append(buf, static_cast<size_t>(n));
    }
    const std::string head = "HTTP/1.0 200 OK\r\nContent-Type: video/mp2t\r\nContent-Length: " +
                             std::to_string(body_.size()) + "\r\n\r\n";
    std::string out = head + body_;
    size_t sent = 0;
    // Checking stop_ lets the destructor end a long send; MSG_NOSIGNAL turns a vanished client
    // into an error instead of SIGPIPE.
    while (sent < out.size() && !stop_) {
      const ssize_t n = ::send(client, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    ::close(client);
  }
  std::string body_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread acceptor_;
  std::vector<std::thread> clients_;
};

}  // namespace strimora::bench
