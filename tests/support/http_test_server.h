// A small HTTP/1.1 server for tests: it listens on an ephemeral port of 127.0.0.1 in its own
// thread and answers the routes a test registers. Every response closes its connection.
//
//   strimora::test::HttpTestServer server;
//   server.Body("/list.m3u", "#EXTM3U\n...");            // fixed body, status 200
//   server.Redirect("/old", "/new");                      // 302 with a Location line
//   server.Status("/missing", 404, "not here");           // any status with a body
//   server.Route("/live.m3u8", [&](const auto& req) {     // computed answers
//     HttpTestServer::Response r; r.body = NextPlaylist(); return r; });
//   HttpGet(server.Url("/list.m3u"));
//
// A Response can also stream a file (`bodyFile`), repeat its body (`repeat`), send its body
// slowly (`pieceBytes` with `pieceDelayMs`), or drop the connection after `dropAfter` body bytes while its Content-Length
// announces the whole body. Unknown paths get 404. The server stops and joins its threads when
// the object goes.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace strimora::test {

// A TCP port of 127.0.0.1 that was free a moment ago (bound, read back and released).
int FreeLoopbackPort();

class HttpTestServer {
 public:
  struct Request {
    std::string method;
    std::string target;  // path with query, as sent
    std::string path;    // without the query
    std::string query;   // after "?", may be empty
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
    std::string Header(const std::string& lowerName) const;
  };

  struct Response {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;  // extra header lines
    std::string body;
    std::string bodyFile;  // when set, the body is streamed from this file
    size_t dropAfter = static_cast<size_t>(-1);  // close after this many body bytes
    size_t pieceBytes = 0;  // with pieceDelayMs: send the body in pieces of this size…
    int pieceDelayMs = 0;   // …waiting this long before each piece
    bool sendContentLength = true;
    // The body is sent this many times in a row; with sendContentLength false and a large
    // count, a stream far longer than any reader takes (it ends when the client goes away).
    size_t repeat = 1;
  };

  using Handler = std::function<Response(const Request&)>;

  HttpTestServer();
  ~HttpTestServer();
  HttpTestServer(const HttpTestServer&) = delete;
  HttpTestServer& operator=(const HttpTestServer&) = delete;

  bool ok() const { return listenFd_ >= 0; }
  int port() const { return port_; }
  // "http://127.0.0.1:<port>" + path.
  std::string Url(const std::string& path) const;

  // Routes match the request path (without query) exactly; a later registration replaces one.
  void Route(const std::string& path, Handler handler);
  void Body(const std::string& path, const std::string& body,
            const std::string& contentType = "application/octet-stream");
  void File(const std::string& path, const std::string& file);
  void Redirect(const std::string& path, const std::string& location, int status = 302);
  void Status(const std::string& path, int status, const std::string& body = "");

  // Requests received so far (all paths, or one path), in arrival order.
  std::vector<Request> Requests() const;
  int Count(const std::string& path) const;

 private:
  void AcceptLoop();
  void Serve(int fd);

  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread acceptThread_;
  mutable std::mutex mutex_;
  std::map<std::string, Handler> routes_;
  std::vector<Request> requests_;
  std::vector<std::thread> workers_;
};

}  // namespace strimora::test
