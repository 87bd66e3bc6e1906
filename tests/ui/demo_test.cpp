// The demo that `make run` shows: the profile that data/demo/make-demo.sh prepares, with clips
// of 2 seconds instead of 20, played by the real player in a private X server. The first start
// plays channel 1 by itself, and the channel keeps playing long after its clip ended.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cctype>
#include <chrono>

#include "platform/message_channel.h"
#include "platform/process.h"
#include "support/test_support.h"
#include "support/xvfb.h"
#include "ui/player_channel.h"

using namespace strimora;
using namespace std::chrono_literals;

namespace {

constexpr int kClipSeconds = 2;

std::optional<std::string> Field(const std::string& name) {
  platform::WindowMessage query;
  query.kind = platform::MessageKind::QueryText;
  query.text = name;
  return platform::SendWindowMessage(test::PlayerChannel(), query, 2000);
}

}  // namespace

TEST(DemoTest, DemoChannelPlaysOnPastTheEndOfItsClip) {
  for (const char* program : {"ffmpeg", "Xvfb"}) {
    STRIMORA_NEED_PROGRAM(program);
  }
  test::Xvfb xvfb("640x480x24");
  ASSERT_FALSE(xvfb.display().empty()) << "no Xvfb server could be started";
  test::TempDir profile;
  test::TempDir runtime;
  ASSERT_EQ(test::RunShell("DEMO_CLIP_SECONDS=" + std::to_string(kClipSeconds) + " bash " +
                           test::SourceDir() + "/data/demo/make-demo.sh " + profile.path()),
            0);
  test::EnvGuard env{"StrimoraProfile", profile.path().c_str()};
  test::EnvGuard rt{"XDG_RUNTIME_DIR", runtime.path().c_str()};
  test::EnvGuard display{"DISPLAY", xvfb.display().c_str()};
  test::EnvGuard qpa{"QT_QPA_PLATFORM", "xcb"};
  const pid_t player = platform::StartProcess(test::BinDir() + "/strimora", {"/nosplash"});

  EXPECT_TRUE(test::WaitFor([] { return Field("Status") == "Воспроизведение"; }, 30s))
      << "status: " << Field("Status").value_or("(no answer)");
  EXPECT_EQ(Field("ChName"), "1. Демо 1 — Полосы");
  // Three clip lengths: a clip that ended would have stopped the player and cleared the status.
  const auto until = std::chrono::steady_clock::now() + 3 * std::chrono::seconds(kClipSeconds);
  std::string status = "Воспроизведение";
  test::WaitFor(
      [&] {
        status = Field("Status").value_or("(no answer)");
        return status != "Воспроизведение" || std::chrono::steady_clock::now() >= until;
      },
      4 * std::chrono::seconds(kClipSeconds));
  EXPECT_EQ(status, "Воспроизведение") << "the demo channel stopped at the end of its clip";
  // The demo's guide is imported at start-up: every demo channel finds its programmes by the
  // name its list entry gives (tvg-name).
  std::string index;
  EXPECT_TRUE(test::WaitFor(
      [&] {
        index = test::ReadFile(profile.File("TVGuide/.index"));
        for (char& c : index) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return index.find("demo five=") != std::string::npos;
      },
      30s))
      << index;
  for (const char* name : {"demo one=", "demo two=", "demo three=", "demo four="}) {
    EXPECT_NE(index.find(name), std::string::npos) << name;
  }

  platform::WindowMessage close;
  close.kind = platform::MessageKind::Close;
  platform::SendWindowMessage(test::PlayerChannel(), close, 2000);
  int exitStatus = -1;
  EXPECT_TRUE(test::WaitFor([&] { return waitpid(player, &exitStatus, WNOHANG) == player; }, 30s));
  if (platform::ProcessAlive(player)) {
    kill(player, SIGKILL);
    waitpid(player, nullptr, 0);
  }
}
