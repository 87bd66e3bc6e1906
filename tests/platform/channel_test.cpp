#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>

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
