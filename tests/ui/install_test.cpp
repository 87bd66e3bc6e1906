// The installed program: `cmake --install` into a temporary prefix puts the executable, its
// translations, the desktop entry, the AppStream description and the icons where the desktop
// looks for them; the desktop's own checkers accept the two files, and the installed program
// starts to its window in English under an English locale, finding its translation under
// share/strimora/.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>

#include "platform/files.h"
#include "platform/message_channel.h"
#include "platform/process.h"
#include "support/test_support.h"
#include "ui/player_channel.h"

using namespace strimora;
using namespace std::chrono_literals;

TEST(Install, InstalledProgramStartsAndItsDesktopFilesValidate) {
  for (const char* program : {"cmake", "desktop-file-validate", "appstreamcli"}) {
    STRIMORA_NEED_PROGRAM(program);
  }
  test::TempDir prefix;
  const std::string build = platform::FolderOf(test::BinDir());
  ASSERT_EQ(
      test::RunShell("cmake --install '" + build + "' --prefix '" + prefix.path() + "' >/dev/null"),
      0);
  const std::string share = prefix.path() + "/share";
  for (const std::string& file :
       {prefix.path() + "/bin/strimora", share + "/strimora/lang/strimora_en.qm",
        share + "/applications/io.strimora.Strimora.desktop",
        share + "/metainfo/io.strimora.Strimora.metainfo.xml",
        share + "/icons/hicolor/16x16/apps/strimora.png",
        share + "/icons/hicolor/48x48/apps/strimora.png",
        share + "/icons/hicolor/256x256/apps/strimora.png",
        share + "/icons/hicolor/scalable/apps/strimora.svg"}) {
    EXPECT_TRUE(platform::FileExists(file)) << file;
  }
  EXPECT_EQ(test::RunShell("desktop-file-validate '" + share +
                           "/applications/io.strimora.Strimora.desktop'"),
            0);
  EXPECT_EQ(test::RunShell("appstreamcli validate --no-net '" + share +
                           "/metainfo/io.strimora.Strimora.metainfo.xml' >/dev/null"),
            0);

  test::TempDir profile;
  test::TempDir runtime;
  test::EnvGuard env{"StrimoraProfile", profile.path().c_str()};
  test::EnvGuard rt{"XDG_RUNTIME_DIR", runtime.path().c_str()};
  test::EnvGuard qpa{"QT_QPA_PLATFORM", "offscreen"};
  test::EnvGuard lang{"LANG", "en_US.UTF-8"};
  test::EnvGuard all{"LC_ALL", "en_US.UTF-8"};
  test::WriteFile(profile.File("strimora.log"), "");  // the log is written when it exists
  const pid_t pid = platform::StartProcess(prefix.path() + "/bin/strimora", {"/nosplash"});
  ASSERT_GT(pid, 0);
  const bool shown = test::WaitFor(
      [&] { return platform::WindowExists(test::PlayerChannel(profile.path())); }, 30s);
  platform::WindowMessage close;
  close.kind = platform::MessageKind::Close;
  if (shown) platform::SendWindowMessage(test::PlayerChannel(profile.path()), close, 5000);
  int status = -1;
  const bool ended =
      test::WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, shown ? 30s : 1s);
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  ASSERT_TRUE(shown) << "the installed program did not open its window";
  EXPECT_TRUE(ended && WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const std::string log = test::ReadFile(profile.File("strimora.log"));
  EXPECT_NE(log.find("form created"), std::string::npos);
  EXPECT_NE(log.find("interface language en"), std::string::npos)
      << "the installed translation was not loaded:\n"
      << log;
}
