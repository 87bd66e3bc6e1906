// A raw client for the remote-control tests: whole requests over TCP, datagrams over UDP, and
// the answer split into status line, headers and body.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace strimora::remote::test {

inline int ConnectTcp(int port, const char* host = "127.0.0.1") {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, host, &a.sin_addr);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Reads until the peer closes (or `limit` passes).
inline std::string ReadUntilClosed(int fd, std::chrono::milliseconds limit) {
  std::string data;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  char buf[65536];
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (poll(&p, 1, static_cast<int>(std::max<long>(1, left.count()))) <= 0) continue;
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  return data;
}

// Sends `request` as is and returns everything the server sent before closing.
// With `leave`, the client closes its sending side after the request.
inline std::string Exchange(int port, const std::string& request,
                            std::chrono::milliseconds limit = std::chrono::seconds(10),
                            bool leave = false) {
  const int fd = ConnectTcp(port);
  if (fd < 0) return "(no connection)";
  send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  if (leave) shutdown(fd, SHUT_WR);
  std::string answer = ReadUntilClosed(fd, limit);
  close(fd);
  return answer;
}

inline std::string Get(int port, const std::string& target) {
  return Exchange(port, "GET " + target + " HTTP/1.0\r\nHost: phone\r\n\r\n");
}

struct Answer {
  std::string statusLine;
  std::string headers;  // lines after the status line, each ended by CR LF
  std::string body;
  bool complete = false;
};

inline Answer Split(const std::string& raw) {
  Answer a;
  const size_t end = raw.find("\r\n\r\n");
  if (end == std::string::npos) return a;
  const size_t firstLine = raw.find("\r\n");
  a.statusLine = raw.substr(0, firstLine);
  a.headers = raw.substr(firstLine + 2, end - firstLine);
  a.body = raw.substr(end + 4);
  a.complete = true;
  return a;
}

inline void SendDatagram(int port, const std::string& bytes, const char* host = "127.0.0.1") {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, host, &a.sin_addr);
  sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
  close(fd);
}

}  // namespace strimora::remote::test
