// The engine install window and the "/getvlc" run against a small PackageKit (a dbusmock
// template of ours, tests/ui/packagekit_mock.py) on a private bus named as the system bus:
// nothing is installed on the machine. The install call must carry the engine's packages; a
// refusal, a silent service and a bus without PackageKit must end with the apt command shown.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QApplication>
#include <QLabel>
#include <functional>
#include <optional>

#include "app/profile.h"
#include "mock_system_bus.h"
#include "platform/message_channel.h"
#include "platform/process.h"
#include "player_channel.h"
#include "support/test_support.h"
#include "support/xvfb.h"
#include "ui/engine_install_dialog.h"
#include "ui/shared_app.h"

namespace strimora {
namespace {

using namespace std::chrono_literals;
using playback::InstallOutcome;
using test::PumpUntil;

const char kCommand[] = "sudo apt install libvlc5 vlc-plugin-base vlc-plugin-video-output";

class EngineInstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::SharedApp();
    test::WriteFile(dir.File("strimora.log"), "");  // an existing log file switches the log on
    ASSERT_TRUE(app::InitProfile({}, dir.File("strimora")).ok);
    python = test::DbusmockPython();
    STRIMORA_NEED_TOOL(!python.empty(), "python3-dbusmock");
    STRIMORA_NEED_TOOL(platform::FileExists("/usr/bin/dbus-daemon"), "dbus-daemon");
    system.emplace(dir);
    ASSERT_TRUE(system->ok());
  }
  void TearDown() override {
    dialog.reset();
    system.reset();
  }
  void StartPackageKit(const std::string& parameters) {
    ASSERT_TRUE(system->StartMock(python, test::SourceDir() + "/tests/ui/packagekit_mock.py",
                                  parameters, "org.freedesktop.PackageKit", MockLog()))
        << test::ReadFile(MockLog());
  }
  std::string MockLog() const { return dir.File("packagekit.log"); }
  // Opens the window, starts the install and waits (bounded) for its end.
  void Install(int installDeadlineMs = 30000) {
    ui::EngineInstallDialog::Options options;
    options.installer.busAddress = system->address();
    options.installer.installDeadlineMs = installDeadlineMs;
    options.reloadEngine = [this] {
      ++reloads;
      return reloadWorks;
    };
    dialog = std::make_unique<ui::EngineInstallDialog>(std::move(options));
    dialog->show();
    dialog->Start();
    // Start returns before any answer of the bus: the window keeps serving its events.
    EXPECT_EQ(dialog->outcome(), InstallOutcome::Running);
    ASSERT_TRUE(PumpUntil([&] { return dialog->outcome() != InstallOutcome::Running; }, 30s))
        << test::ReadFile(MockLog());
  }
  // The shown command must be the exact one, and selectable to copy.
  void ExpectAptCommandShown() {
    EXPECT_TRUE(dialog->commandShown());
    EXPECT_EQ(dialog->commandText().toStdString(), kCommand);
    bool selectable = false;
    for (auto* label : dialog->findChildren<QLabel*>()) {
      if (label->text() == kCommand && label->isVisible()) {
        selectable = label->textInteractionFlags() & Qt::TextSelectableByMouse;
      }
    }
    EXPECT_TRUE(selectable);
    EXPECT_EQ(reloads, 0);
  }

  test::TempDir dir;
  test::EnvGuard profileEnv{"StrimoraProfile", dir.path().c_str()};
  std::string python;
  std::optional<test::MockSystemBus> system;
  std::unique_ptr<ui::EngineInstallDialog> dialog;
  int reloads = 0;
  bool reloadWorks = true;
};

TEST_F(EngineInstallTest, InstallCallCarriesTheEnginePackagesThenTheEngineIsReloaded) {
  StartPackageKit(R"({"packages": {"libvlc5": "available", "vlc-plugin-base": "available",
                                   "vlc-plugin-video-output": "installed"}})");
  Install();
  EXPECT_EQ(dialog->outcome(), InstallOutcome::Installed);
  const std::string log = test::ReadFile(MockLog());
  // The look-up names every engine package (newest, this architecture) ...
  EXPECT_NE(log.find("Resolve 327680 [\"libvlc5\", \"vlc-plugin-base\", "
                     "\"vlc-plugin-video-output\"]"),
            std::string::npos)
      << log;
  // ... and the install, from trusted sources only, carries the ids of the missing ones.
  EXPECT_NE(log.find("InstallPackages 2 [\"libvlc5;3.0.99-1;amd64;debian-stable\", "
                     "\"vlc-plugin-base;3.0.99-1;amd64;debian-stable\"]"),
            std::string::npos)
      << log;
  EXPECT_EQ(dialog->percent(), 100);
  EXPECT_FALSE(dialog->commandShown());
  EXPECT_EQ(reloads, 1);
  EXPECT_TRUE(dialog->engineReloaded());
  EXPECT_NE(test::ReadFile(dir.File("strimora.log")).find("engine packages installed"),
            std::string::npos);
}

TEST_F(EngineInstallTest, InstalledWithoutAWorkingReloadAsksForARestart) {
  StartPackageKit(R"({"packages": {"libvlc5": "available", "vlc-plugin-base": "available",
                                   "vlc-plugin-video-output": "available"}})");
  reloadWorks = false;
  Install();
  EXPECT_EQ(dialog->outcome(), InstallOutcome::Installed);
  EXPECT_EQ(reloads, 1);
  EXPECT_FALSE(dialog->engineReloaded());
  EXPECT_NE(dialog->statusText().indexOf(QString::fromUtf8("Перезапустите плеер")), -1)
      << dialog->statusText().toStdString();
  EXPECT_FALSE(dialog->commandShown());
}

TEST_F(EngineInstallTest, RefusedOrImpossibleInstallShowsTheAptCommand) {
  struct Case {
    const char* parameters;
    const char* reason;
  } cases[] = {
      {R"({"packages": {"libvlc5": "available", "vlc-plugin-base": "available",
                        "vlc-plugin-video-output": "available"}, "install": "refuse"})",
       "Not authorized"},
      {R"({"packages": {"libvlc5": "available"}})", "packages not found"},
      {R"({"create": "refuse"})", "org.freedesktop.PackageKit.Denied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.parameters);
    StartPackageKit(c.parameters);
    Install();
    EXPECT_EQ(dialog->outcome(), InstallOutcome::Failed);
    EXPECT_NE(dialog->statusText().indexOf(c.reason), -1) << dialog->statusText().toStdString();
    ExpectAptCommandShown();
    dialog.reset();
    ASSERT_TRUE(system->StopMocks("org.freedesktop.PackageKit"));
  }
}

TEST_F(EngineInstallTest, WithoutPackageKitOnTheBusTheAptCommandIsShown) {
  Install();
  EXPECT_EQ(dialog->outcome(), InstallOutcome::Failed);
  EXPECT_NE(dialog->statusText().indexOf("ServiceUnknown"), -1)
      << dialog->statusText().toStdString();
  ExpectAptCommandShown();
}

TEST_F(EngineInstallTest, ATransactionThatNeverFinishesEndsAtItsDeadline) {
  StartPackageKit(R"({"packages": {"libvlc5": "available", "vlc-plugin-base": "available",
                                   "vlc-plugin-video-output": "available"}, "install": "silent"})");
  Install(1500);
  EXPECT_EQ(dialog->outcome(), InstallOutcome::Failed);
  EXPECT_NE(test::ReadFile(MockLog()).find("InstallPackages"), std::string::npos);
  EXPECT_NE(dialog->statusText().indexOf("did not finish in time"), -1)
      << dialog->statusText().toStdString();
  ExpectAptCommandShown();
}

// The "/getvlc" run of the program: its own window, the system bus of its environment, and
// exit code 0 once the packages are in.
TEST_F(EngineInstallTest, GetvlcRunInstallsThroughPackageKitAndEnds) {
  StartPackageKit(R"({"packages": {"libvlc5": "available", "vlc-plugin-base": "installed",
                                   "vlc-plugin-video-output": "installed"}})");
  test::TempDir runtime;
  test::EnvGuard rt{"XDG_RUNTIME_DIR", runtime.path().c_str()};
  test::EnvGuard bus{"DBUS_SYSTEM_BUS_ADDRESS", system->address().c_str()};
  test::EnvGuard qpa{"QT_QPA_PLATFORM", "offscreen"};
  const pid_t pid = platform::StartProcess(test::BinDir() + "/strimora", {"/getvlc", "1.1.11"});
  ASSERT_GT(pid, 0);
  int status = -1;
  const bool ended = test::WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 30s);
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  ASSERT_TRUE(ended) << test::ReadFile(dir.File("strimora.log"));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_NE(test::ReadFile(MockLog()).find(
                "InstallPackages 2 [\"libvlc5;3.0.99-1;amd64;debian-stable\"]"),
            std::string::npos)
      << test::ReadFile(MockLog());
  const std::string log = test::ReadFile(dir.File("strimora.log"));
  EXPECT_NE(log.find("version 1.1.11 ignored"), std::string::npos) << log;
  EXPECT_NE(log.find("engine packages installed"), std::string::npos) << log;
}

// The player without a usable libvlc: the question's "Yes" installs through PackageKit; the
// packages arrive but the engine still cannot start (the program's own pointer leads to a broken
// library), so the window asks for a restart, and once it is closed the start-up goes on.
TEST_F(EngineInstallTest, QuestionYesInstallsThePackagesAndTheStartGoesOn) {
  for (const char* program : {"Xvfb", "xdotool"}) STRIMORA_NEED_PROGRAM(program);
  StartPackageKit(R"({"packages": {"libvlc5": "available", "vlc-plugin-base": "available",
                                   "vlc-plugin-video-output": "installed"}})");
  test::Xvfb xvfb;
  ASSERT_FALSE(xvfb.display().empty()) << "no Xvfb server could be started";
  test::TempDir profile, runtime, program;
  test::EnvGuard env{"StrimoraProfile", profile.path().c_str()};
  test::EnvGuard rt{"XDG_RUNTIME_DIR", runtime.path().c_str()};
  test::EnvGuard display{"DISPLAY", xvfb.display().c_str()};
  test::EnvGuard session{"DBUS_SESSION_BUS_ADDRESS",
                         test::UnreachableSessionBus(runtime.path()).c_str()};
  test::EnvGuard systemBus{"DBUS_SYSTEM_BUS_ADDRESS", system->address().c_str()};
  test::EnvGuard qpa{"QT_QPA_PLATFORM", "xcb"};
  const std::string exe = program.File("strimora");
  ASSERT_EQ(test::RunShell("cp '" + test::BinDir() + "/strimora' '" + exe + "'"), 0);
  ASSERT_TRUE(platform::CreateFolder(program.File("novlc")));
  test::WriteFile(program.File("novlc/libvlc.so.5"), "not a library");
  test::WriteFile(program.File("libvlc.so.5.path"), "novlc");
  test::WriteFile(profile.File("strimora.User.ini"),
                  "[Settings]\nurl-m3u=\nm3uautoload=0\nplaylist=0\nlanguage=en\n");
  const std::string logPath = profile.File("strimora.log");
  test::WriteFile(logPath, "");

  const pid_t player = platform::StartProcess(exe, {"/nosplash"});
  ASSERT_GT(player, 0);
  // Presses `key` in the visible window titled exactly "Strimora" once `ready` holds.
  auto press = [&](const std::string& key, const std::function<bool()>& ready) {
    std::string window;
    const bool found = test::WaitFor(
        [&] {
          const std::string ids = program.File("ids.txt");
          test::RunShell("xdotool search --onlyvisible --name '^Strimora$' > " + ids +
                         " 2>/dev/null");
          window = test::ReadFile(ids);
          return !window.empty() && ready();
        },
        30s);
    if (!found) return false;
    window = window.substr(0, window.find('\n'));
    return test::RunShell("xdotool windowfocus --sync " + window + " key " + key) == 0;
  };
  const auto logHas = [&](const char* line) {
    return test::ReadFile(logPath).find(line) != std::string::npos;
  };
  EXPECT_TRUE(press("alt+y", [&] { return logHas("vlc not found"); })) << test::ReadFile(logPath);
  EXPECT_TRUE(test::WaitFor([&] { return logHas("engine packages installed"); }, 30s))
      << test::ReadFile(logPath) << test::ReadFile(MockLog());
  EXPECT_NE(
      test::ReadFile(MockLog()).find("InstallPackages 2 [\"libvlc5;3.0.99-1;amd64;debian-stable\", "
                                     "\"vlc-plugin-base;3.0.99-1;amd64;debian-stable\"]"),
      std::string::npos)
      << test::ReadFile(MockLog());
  // The engine still does not start: no claim that it did; closing the window goes on.
  EXPECT_TRUE(press("Escape", [] { return true; }));
  EXPECT_TRUE(test::WaitFor([&] { return logHas("form created in"); }, 30s))
      << test::ReadFile(logPath);
  const std::string log = test::ReadFile(logPath);
  EXPECT_EQ(log.find("downloaded and installed components"), std::string::npos) << log;
  EXPECT_EQ(log.find("switched to dx"), std::string::npos) << log;
  EXPECT_EQ(log.find("halt now - novlc"), std::string::npos) << log;

  platform::WindowMessage close;
  close.kind = platform::MessageKind::Close;
  platform::SendWindowMessage(test::PlayerChannel(), close, 2000);
  int status = -1;
  if (!test::WaitFor([&] { return waitpid(player, &status, WNOHANG) == player; }, 20s)) {
    kill(player, SIGKILL);
    waitpid(player, nullptr, 0);
  }
}

}  // namespace
}  // namespace strimora
