// Peers outside the allowed ranges get no answer. The test builds its own network: a child
// process in a fresh network namespace runs the server, a grandchild in a second namespace is
// the client, and a veth pair joins them. The client's side carries a public-range address
// (203.0.113.2, documentation range) and a private one (192.168.77.2); the same request is
// refused from the first and answered from the second, so the refusal is the server's choice
// and not a broken link. Nothing of the host's network is touched.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>

#include <cstdio>
#include <mutex>

#include "remote/remote_client.h"
#include "remote/remote_server.h"
#include "support/test_support.h"

namespace strimora::remote {
namespace {

using namespace std::chrono_literals;

class CountingSink : public RemoteCommandSink {
 public:
  ChannelNameList ChannelNames() override {
    return std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"One"});
  }
  void ChooseChannel(int) override {}
  void PressKey(int vk) override {
    std::lock_guard lock(mutex);
    keys.push_back(vk);
  }
  void SendAppCommand(int) override {}
  void PowerOff() override {}
  std::vector<int> Keys() {
    std::lock_guard lock(mutex);
    return keys;
  }
  std::mutex mutex;
  std::vector<int> keys;
};

bool Run(const std::string& command) { return std::system(command.c_str()) == 0; }

// From `source`: a GET of /send/1/<key>/ to the server and a datagram with the same key.
// Returns the bytes answered, or "(no connection)".
std::string RequestFrom(const char* source, int key) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  inet_pton(AF_INET, source, &local.sin_addr);
  bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(1331);
  inet_pton(AF_INET, source[0] == '2' ? "203.0.113.1" : "192.168.77.1", &server.sin_addr);
  if (connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
    close(fd);
    return "(no connection)";
  }
  const std::string request = "GET /send/1/" + std::to_string(key) + "/ HTTP/1.0\r\n\r\n";
  send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string answer = test::ReadUntilClosed(fd, 5s);
  close(fd);

  const int udp = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  bind(udp, reinterpret_cast<sockaddr*>(&local), sizeof local);
  const char datagram[2] = {1, static_cast<char>(key)};
  sendto(udp, datagram, 2, 0, reinterpret_cast<sockaddr*>(&server), sizeof server);
  close(udp);
  return answer;
}

// The client namespace: waits until the link exists, sets up its side, sends from the public
// address first, then from the private one. Exit 0 when the first got nothing and the second
// got "ok".
[[noreturn]] void Client(int readyFd, int goFd) {
  if (unshare(CLONE_NEWNET) != 0) _exit(2);
  char byte = 'r';
  if (write(readyFd, &byte, 1) != 1 || read(goFd, &byte, 1) != 1) _exit(3);
  if (!Run("ip addr add 203.0.113.2/24 dev rv1 && ip addr add 192.168.77.2/24 dev rv1 && "
           "ip link set rv1 up && ip link set lo up")) {
    _exit(4);
  }
  // The link comes up asynchronously: the private address is tried until it connects
  // (bounded), so the refused request below runs over a link known to work.
  std::string allowed = "(no connection)";
  for (int i = 0; i < 50 && allowed == "(no connection)"; ++i) {
    if (i > 0) usleep(100 * 1000);
    allowed = RequestFrom("192.168.77.2", 40);
  }
  if (allowed.find("\r\n\r\nok") == std::string::npos) _exit(5);
  const std::string refused = RequestFrom("203.0.113.2", 38);
  if (!refused.empty()) {
    std::fprintf(stderr, "refused peer got an answer: %s\n", refused.c_str());
    _exit(6);
  }
  // A last allowed request after the refused one: the server still answers.
  if (RequestFrom("192.168.77.2", 41).find("\r\n\r\nok") == std::string::npos) _exit(7);
  _exit(0);
}

// The server namespace. Exit 0 on success, 2 when namespaces or veth links are not available.
[[noreturn]] void ServerSide() {
  if (unshare(CLONE_NEWNET) != 0) _exit(2);
  int ready[2], go[2];
  if (pipe(ready) != 0 || pipe(go) != 0) _exit(2);
  const pid_t client = fork();
  if (client < 0) _exit(2);
  if (client == 0) Client(ready[1], go[0]);
  char byte = 0;
  if (read(ready[0], &byte, 1) != 1) _exit(2);
  if (!Run("ip link add rv0 type veth peer name rv1 netns " + std::to_string(client) +
           " && ip addr add 203.0.113.1/24 dev rv0 && ip addr add 192.168.77.1/24 dev rv0 && "
           "ip link set rv0 up && ip link set lo up")) {
    kill(client, SIGKILL);
    _exit(2);
  }
  CountingSink sink;
  RemoteServerConfig config;
  config.port = 1331;
  config.sink = &sink;
  RemoteServer server(config);
  server.Start();
  if (!strimora::test::WaitFor([&] { return server.Running(); }, 10s)) _exit(10);
  if (write(go[1], "g", 1) != 1) _exit(11);
  int status = 0;
  waitpid(client, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "client ended with %d\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    _exit(12);
  }
  // The datagrams of the allowed address arrive (40 and 41); the refused one's (38) never does.
  if (!strimora::test::WaitFor([&] { return sink.Keys().size() >= 4; }, 5s)) {
    // Two from GET, two from datagrams.
    std::fprintf(stderr, "allowed commands missing: %zu\n", sink.Keys().size());
    _exit(13);
  }
  for (const int key : sink.Keys()) {
    if (key == 38) _exit(14);
  }
  server.Stop();
  _exit(0);
}

TEST(RefusedPeer, PublicAddressGetsNoAnswerPrivateOneDoes) {
  STRIMORA_NEED_PROGRAM("ip");
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) ServerSide();
  int status = 0;
  ASSERT_TRUE(strimora::test::WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 60s));
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 2) {
    STRIMORA_NEED_TOOL(false, "network namespaces with veth links");
  }
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace strimora::remote
