// The scheduler window's list of running background recordings (offscreen Qt) against a real
// "/bgrec" process recording a stream from 127.0.0.1: the row and the count appear, and ending
// the row's recording ends the process and empties the list.
#include "ui/recorder_list_box.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <QApplication>
#include <QLabel>
#include <QTreeWidget>

#include "platform/process.h"
#include "playback/playback_fixture.h"
#include "recording/recorder_args.h"
#include "recording/recording_fixture.h"
#include "support/http_test_server.h"
#include "support/test_support.h"

using namespace strimora;
using namespace std::chrono_literals;

namespace {

bool WaitWithEvents(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  return test::WaitFor(
      [&] {
        QApplication::processEvents();
        return done();
      },
      limit);
}

}  // namespace

TEST(RecorderListBoxTest, ListsTheRunningRecordingAndEndsIt) {
  STRIMORA_NEED_PROGRAM("ffmpeg");
  const std::string clip = recording::testing::TsClip();
  ASSERT_FALSE(clip.empty());
  test::TempDir runtime;
  test::EnvGuard runtimeEnv("XDG_RUNTIME_DIR", runtime.path().c_str());
  // This process finds the recorder by the class name of the same profile.
  playback::testing::LoggedProfile profile;
  test::HttpTestServer server;
  recording::testing::ServeLive(server, clip);
  recording::RecorderArgs args;
  args.address = server.Url("/live.ts");
  args.mux = "ts";
  args.file = profile.dir().File("news.ts");
  args.name = "News";
  const pid_t recorder =
      platform::StartProcess(test::BinDir() + "/strimora", {"/bgrec", args.Build()});
  ASSERT_GT(recorder, 0);

  int argc = 1;
  char name[] = "ui_tests";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  ui::RecorderListBox box;
  box.show();
  EXPECT_TRUE(WaitWithEvents(
      [&] {
        return box.list()->topLevelItemCount() == 1 &&
               box.list()->topLevelItem(0)->text(0) == QString::fromUtf8("(News) news.ts") &&
               box.list()->topLevelItem(0)->text(1).contains(" Mb (");
      },
      30s));
  EXPECT_EQ(box.caption()->text(), QString::fromUtf8("Список фоновых записей : 1 процессов"));

  box.EndRecorderAt(0);
  int status = -1;
  EXPECT_TRUE(
      test::WaitFor([&] { return ::waitpid(recorder, &status, WNOHANG) == recorder; }, 30s));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(WaitWithEvents([&] { return box.list()->topLevelItemCount() == 0; }, 10s));
  EXPECT_EQ(box.caption()->text(), QString::fromUtf8("Список фоновых записей : 0 процессов"));
  if (::waitpid(recorder, &status, WNOHANG) == 0) {
    ::kill(recorder, SIGKILL);
    ::waitpid(recorder, nullptr, 0);
  }
}
