#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "platform/files.h"
#include "platform/marker.h"
#include "platform/message_channel.h"
#include "platform/process.h"
#include "support/test_support.h"

using namespace strimora;
using namespace strimora::platform;

namespace {
class ChannelTest : public ::testing::Test {
 protected:
  test::TempDir runtime;
  test::EnvGuard env{"XDG_RUNTIME_DIR", runtime.path().c_str()};
};
}  // namespace

TEST_F(ChannelTest, MessagesRoundTripAndTextQueries) {
  std::vector<std::string> seen;
  MessageChannel channel;
  ASSERT_TRUE(channel.Open("TestWndClass", [&](const WindowMessage& m) {
    seen.push_back(m.Encode());
    return m.kind == MessageKind::QueryText && m.text == "ChName" ? "Первый канал" : "OK";
  }));
  EXPECT_TRUE(WindowExists("TestWndClass"));
  WindowMessage cmd{MessageKind::Command, 70, ""};
  EXPECT_EQ(SendWindowMessage("TestWndClass", cmd), "OK");
  WindowMessage key{MessageKind::KeyDown, 13, ""};
  EXPECT_EQ(SendWindowMessage("TestWndClass", key), "OK");
  WindowMessage query{MessageKind::QueryText, 0, "ChName"};
  EXPECT_EQ(SendWindowMessage("TestWndClass", query), "Первый канал");
  WindowMessage close{MessageKind::Close, 0, ""};
  SendWindowMessage("TestWndClass", close);
  EXPECT_EQ(seen, (std::vector<std::string>{"CMD 70", "KEYDOWN 13", "TEXT ChName", "CLOSE"}));
  channel.Close();
  EXPECT_FALSE(WindowExists("TestWndClass"));
  EXPECT_FALSE(SendWindowMessage("TestWndClass", cmd).has_value());
}

TEST_F(ChannelTest, DecodeRejectsMalformedLines) {
  EXPECT_FALSE(WindowMessage::Decode("CMD").has_value());
  EXPECT_FALSE(WindowMessage::Decode("CMD x").has_value());
  EXPECT_FALSE(WindowMessage::Decode("HELLO 1").has_value());
  EXPECT_EQ(WindowMessage::Decode("APPCMD 46")->value, 46);
}

TEST_F(ChannelTest, SecondOwnerOfAClassGetsItsOwnChannel) {
  MessageChannel first, second, perProcess;
  ASSERT_TRUE(first.Open("DupWndClass", [](const WindowMessage&) { return "first"; }));
  ASSERT_TRUE(second.Open("DupWndClass", [](const WindowMessage&) { return "second"; }));
  EXPECT_NE(first.socketPath(), second.socketPath());
  const auto found = FindWindowChannels("DupWndClass");
  ASSERT_EQ(found.size(), 1u + 1u);
  // The plain name is found first.
  EXPECT_EQ(SendWindowMessage("DupWndClass", {MessageKind::Restore, 0, ""}), "first");
}

TEST_F(ChannelTest, StaleSocketOfAnEndedProcessIsReplaced) {
  test::WriteFile(RuntimeFolder() + "/StaleWndClass.sock", "");
  EXPECT_FALSE(WindowExists("StaleWndClass"));
  MessageChannel channel;
  ASSERT_TRUE(channel.Open("StaleWndClass", [](const WindowMessage&) { return "OK"; }));
  EXPECT_TRUE(WindowExists("StaleWndClass"));
}

TEST_F(ChannelTest, MarkersAreHeldUntilReleased) {
  NamedMarker a, b;
  EXPECT_FALSE(MarkerHeld("Test_Mutex_1"));
  ASSERT_TRUE(a.Acquire("Test_Mutex_1"));
  EXPECT_TRUE(MarkerHeld("Test_Mutex_1"));
  EXPECT_FALSE(b.Acquire("Test_Mutex_1"));
  // A marker held by another process counts as well.
  const pid_t pid = fork();
  if (pid == 0) {
    NamedMarker child;
    _exit(child.Acquire("Test_Mutex_1") ? 1 : 0);
  }
  EXPECT_EQ(WaitProcess(pid), 0);
  a.Release();
  EXPECT_FALSE(MarkerHeld("Test_Mutex_1"));
  EXPECT_TRUE(b.Acquire("Test_Mutex_1"));
}

TEST(Process, CommandLineSplittingAndQuoting) {
  EXPECT_EQ(SplitCommandLine(" /nosplash  /cfg \"a b\" c\"d e\""),
            (std::vector<std::string>{"/nosplash", "/cfg", "a b", "cd e"}));
  EXPECT_EQ(QuotedCommandLine("/opt/s trimora/strimora", "/agent"),
            "\"/opt/s trimora/strimora\" /agent");
}

TEST_F(ChannelTest, ReleasedMarkersLeaveNoFiles) {
  const std::string folder = RuntimeFolder();
  const auto lockFiles = [&] {
    int n = 0;
    for (const auto& name : ListFolder(folder)) n += name.ends_with(".lock");
    return n;
  };
  for (int n = 0; n < 20; ++n) {
    NamedMarker marker;
    ASSERT_TRUE(marker.Acquire("StrimoraMainWndClass_Mutex_" + std::to_string(n)));
  }
  EXPECT_EQ(lockFiles(), 0);
  // A file left by a process that ended without releasing is reused, not piled up.
  test::WriteFile(folder + "/Crashed_Mutex_1.lock", "");
  EXPECT_FALSE(MarkerHeld("Crashed_Mutex_1"));
  {
    NamedMarker marker;
    ASSERT_TRUE(marker.Acquire("Crashed_Mutex_1"));
    EXPECT_TRUE(MarkerHeld("Crashed_Mutex_1"));
    EXPECT_EQ(lockFiles(), 1);
  }
  EXPECT_EQ(lockFiles(), 0);
}

TEST_F(ChannelTest, ASocketOfAnotherUserIsNotTalkedTo) {
  if (getuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
  // A child binds a socket at the channel's name and listens as user 65534 (the address is
  // bound while still root, since only the owner may write to the runtime folder).
  const std::string path = RuntimeFolder() + "/ForeignWndClass.sock";
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  if (child == 0) {
    close(ready[0]);
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) _exit(2);
    if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(3);
    if (listen(fd, 4) != 0) _exit(4);
    if (write(ready[1], "r", 1) != 1) _exit(5);
    for (int served = 0; served < 8; ++served) {  // answers every line with "OK"
      const int client = accept(fd, nullptr, nullptr);
      if (client < 0) _exit(0);
      char buf[256];
      if (read(client, buf, sizeof buf) > 0 && write(client, "OK\n", 3) != 3) _exit(6);
      close(client);
    }
    _exit(0);
  }
  close(ready[1]);
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1) << "the child could not listen";
  close(ready[0]);
  EXPECT_FALSE(WindowExists("ForeignWndClass"));
  EXPECT_FALSE(SendToChannel(path, {MessageKind::Close, 0, ""}, 1000).has_value());
  EXPECT_FALSE(SendWindowMessage("ForeignWndClass", {MessageKind::Close, 0, ""}, 1000).has_value());
  kill(child, SIGKILL);
  WaitProcess(child);
}
