/*
 * Runs an HTTPS file server for tests as a child `openssl s_server` process. Start first runs the
 * openssl program in the temporary folder to make a test authority and a server certificate for
 * 127.0.0.1. It then forks, and the child runs s_server with -WWW in that folder on a port from
 * FreeLoopbackPort. Start polls until the port accepts a connection. Put writes into the folder
 * the server serves, Url builds addresses on the chosen port, and the destructor ends and reaps
 * the child only when a fork happened.
 */
#include "support/tls_test_server.h"

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

namespace strimora::test {
namespace {

bool Accepts(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(fd);
  return ok;
}

}  // namespace

// pid_ stays -1 when Start never ran or fork failed, so no signal is sent then; waitpid reaps the
// child so it does not linger as a zombie.
TlsTestServer::~TlsTestServer() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

bool TlsTestServer::Start() {
  const std::string d = dir_.path();
  const std::string make =
      "cd " + d +
      " && "
      "openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 "
      "-subj '/CN=Strimora Test CA' >/dev/null 2>&1 && "
      "openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr "
      "-subj '/CN=127.0.0.1' >/dev/null 2>&1 && "
      "printf 'subjectAltName=IP:127.0.0.1\\n' > ext.cnf && "
      "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial "
      "-out server.pem -days 2 -extfile ext.cnf >/dev/null 2>&1";
  // The certificates must exist before the fork, because the child opens server.pem and server.key
  // relative to the folder it changes into.
  if (RunShell(make) != 0) return false;
  port_ = FreeLoopbackPort();
  pid_ = fork();
  if (pid_ < 0) return false;
  if (pid_ == 0) {
    // Any failure in the child ends it with 127 and never returns into the test's code; Start then
    // just times out waiting.
    if (chdir(d.c_str()) != 0) _exit(127);
    if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(127);
    execlp("openssl", "openssl", "s_server", "-WWW", "-accept",
           ("127.0.0.1:" + std::to_string(port_)).c_str(), "-cert", "server.pem", "-key",
           "server.key", "-quiet", static_cast<char*>(nullptr));
    _exit(127);
  }
  // Returns false after 10 s if nothing accepts, for example when the child exited; the destructor
  // still reaps it because pid_ is positive.
  return WaitFor([&] { return Accepts(port_); }, std::chrono::seconds(10));
}

void TlsTestServer::Put(const std::string& name, const std::string& contents) const {
  WriteFile(dir_.File(name), contents);
}

std::string TlsTestServer::Url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + path;
}

}  // namespace strimora::test
