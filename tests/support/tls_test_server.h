// An HTTPS file server on 127.0.0.1 for tests: a test authority and a server certificate for
// 127.0.0.1 made with the openssl program, and `openssl s_server -WWW` serving the files of its
// own folder. Trust it with net::HttpSettings.caFile = CaFile().
//
//   test::TlsTestServer server;
//   ASSERT_TRUE(server.Start());          // false: openssl failed (the caller checks the tool)
//   server.Put("version.ver", "1.2.3.4.1");
//   HttpGet(server.Url("/version.ver"));
#pragma once

#include <sys/types.h>

#include <string>

#include "support/http_test_server.h"
#include "support/test_support.h"

namespace strimora::test {

class TlsTestServer {
 public:
  TlsTestServer() = default;
  ~TlsTestServer();
  TlsTestServer(const TlsTestServer&) = delete;
  TlsTestServer& operator=(const TlsTestServer&) = delete;

  // Makes the certificates and starts the server; waits (bounded) until it accepts.
  bool Start();
  void Put(const std::string& name, const std::string& contents) const;
  std::string Url(const std::string& path) const;
  std::string CaFile() const { return dir_.File("ca.pem"); }

 private:
  TempDir dir_;
  int port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace strimora::test
