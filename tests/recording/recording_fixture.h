// Shared set-up of the recording tests: a TS clip with picture and sound made by ffmpeg, a
// server on 127.0.0.1 that sends it at a live-like pace (or stalls, or drops half-way), and
// ffprobe's view of a recorded file.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "platform/files.h"
#include "support/http_test_server.h"
#include "support/test_support.h"

namespace strimora::recording::testing {

// A 30-second TS clip (testsrc picture in MPEG-2, sine tone in MP2, about 1 Mbit/s); empty
// when ffmpeg is missing. Made once per test process.
inline std::string TsClip() {
  static test::TempDir* dir = new test::TempDir();  // lives for the whole test process
  const std::string path = dir->File("clip.ts");
  if (platform::FileExists(path)) return path;
  if (!test::HaveProgram("ffmpeg")) return {};
  const std::string cmd =
      "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=duration=30:size=320x240:rate=25"
      " -f lavfi -i sine=frequency=440:duration=30 -c:v mpeg2video -b:v 900k -g 25 -c:a mp2"
      " -b:a 96k -shortest -f mpegts '" +
      path + "'";
  if (test::RunShell(cmd) != 0) return {};
  return path;
}

// Serves `file` at "/live.ts" in pieces of 32 kB every 100 ms (about 2.6 Mbit/s), so that a
// recording of a few seconds never reaches the clip's end. `dropAfter` ends the transfer early.
inline void ServeLive(test::HttpTestServer& server, const std::string& file,
                      size_t dropAfter = static_cast<size_t>(-1)) {
  server.Route("/live.ts", [file, dropAfter](const test::HttpTestServer::Request&) {
    test::HttpTestServer::Response r;
    r.bodyFile = file;
    r.pieceBytes = 32 * 1024;
    r.pieceDelayMs = 100;
    r.dropAfter = dropAfter;
    r.headers.emplace_back("Content-Type", "video/mp2t");
    return r;
  });
}

// Runs a command and returns its standard output (test set-up only).
inline std::string Capture(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  ::pclose(pipe);
  return out;
}

struct Probe {
  bool video = false;
  bool audio = false;
  double duration = 0;  // seconds
};

// ffprobe's streams and duration of `file`.
inline Probe ProbeFile(const std::string& file) {
  Probe p;
  const std::string out = Capture(
      "ffprobe -v error -show_entries stream=codec_type:format=duration -of default=nw=1 '" + file +
      "' 2>/dev/null");
  p.video = out.find("codec_type=video") != std::string::npos;
  p.audio = out.find("codec_type=audio") != std::string::npos;
  const size_t at = out.find("duration=");
  if (at != std::string::npos) p.duration = std::atof(out.c_str() + at + 9);
  return p;
}

// Whether ffmpeg reads every packet of `file` to its end without an error.
inline bool ReadsToEnd(const std::string& file) {
  return test::RunShell("ffmpeg -hide_banner -v error -xerror -i '" + file +
                        "' -map 0 -c copy -f null - 2>/dev/null") == 0;
}

// An HTTP server of one connection that sends the first `bytes` of `file` and then goes
// silent, keeping the connection open until the object goes: a stream that stalls.
class StallingServer {
 public:
  StallingServer(const std::string& file, size_t bytes) {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listenFd_, 4) != 0 ||
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      return;
    }
    port_ = ntohs(a.sin_port);
    const std::string body = test::ReadFile(file).substr(0, bytes);
    thread_ = std::thread([this, body] { Serve(body); });
  }
  ~StallingServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listenFd_ >= 0) ::close(listenFd_);
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/live.ts"; }
  int connections() const { return connections_; }

 private:
  void Serve(const std::string& body) {
    std::vector<int> clients;
    while (!stop_) {
      pollfd p{listenFd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      ++connections_;
      clients.push_back(fd);
      char request[4096];
      pollfd r{fd, POLLIN, 0};
      if (::poll(&r, 1, 2000) > 0) (void)::recv(fd, request, sizeof request, 0);
      const std::string head =
          "HTTP/1.1 200 OK\r\nContent-Type: video/mp2t\r\nConnection: close\r\n\r\n";
      (void)::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
      (void)::send(fd, body.data(), body.size(), MSG_NOSIGNAL);
    }
    for (const int fd : clients) ::close(fd);
  }

  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::thread thread_;
};

}  // namespace strimora::recording::testing
