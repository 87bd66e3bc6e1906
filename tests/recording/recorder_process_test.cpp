// The "/bgrec" role as a real process of the built program: two recorders told apart and
// stopped one by one through their channels by this (another) process, their status queries,
// an argument string without a file, and preview mode under Xvfb.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <optional>

#include "app/profile.h"
#include "platform/files.h"
#include "platform/message_channel.h"
#include "platform/process.h"
#include "playback/playback_fixture.h"
#include "recording/background_recorder.h"
#include "recording/recorder_list.h"
#include "recording/recording_fixture.h"
#include "support/http_test_server.h"
#include "support/test_support.h"
#include "support/xvfb.h"

namespace strimora::recording {
namespace {

using namespace std::chrono_literals;
using playback::testing::LoggedProfile;

// A started "/bgrec" process; killed when the test leaves it running.
class RecorderProcess {
 public:
  // Starts the built program with "/bgrec" and the whole argument string as one argument;
  // started() counts any pid not above zero as a failed start.
  explicit RecorderProcess(const std::string& arguments)
      : pid_(platform::StartProcess(test::BinDir() + "/strimora", {"/bgrec", arguments})) {}
  // Kills and reaps only while no exit code has been collected: once WaitExit has reaped the
  // child, its pid is free again and could belong to another process.
  ~RecorderProcess() {
    if (!exitCode_ && pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // The exit code once the process has ended within `limit`; nothing while it runs.
  std::optional<int> WaitExit(std::chrono::seconds limit) {
    // Polls waitpid with WNOHANG until the child has ended or `limit` runs out; in the second case
    // exitCode_ stays empty and the destructor kills the child.
    test::WaitFor(
        [&] {
          int status = 0;
          if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
          // A child ended by a signal is recorded as -1, so tests that expect 0 or 1 fail on a
          // crash or a kill.
          exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
          return true;
        },
        limit);
    return exitCode_;
  }
  // The channel of this process among the recorder channels of `className`.
  std::string Channel(const std::string& className) const {
    // Several recorders share one class, so the pid suffix ".<pid>.sock" picks this process's
    // channel; the empty result while the channel is not yet open is what the tests poll on.
    for (const auto& path : platform::FindWindowChannels(className)) {
      if (path.ends_with("." + std::to_string(pid_) + ".sock")) return path;
    }
    return {};
  }

 private:
  pid_t pid_ = -1;
  std::optional<int> exitCode_;
};

// Any failed send or missing answer becomes "", so a polling caller simply asks again.
std::string Query(const std::string& channel, const std::string& field) {
  platform::WindowMessage m;
  m.kind = platform::MessageKind::QueryText;
  m.text = field;
  return platform::SendToChannel(channel, m, 2000).value_or("");
}

class RecorderProcessTest : public ::testing::Test {
 protected:
  // The clip and the built binary must both exist before any test starts a child process.
  void SetUp() override {
    STRIMORA_NEED_PROGRAM("ffmpeg");
    STRIMORA_NEED_PROGRAM("ffprobe");
    clip = testing::TsClip();
    ASSERT_FALSE(clip.empty());
    ASSERT_TRUE(platform::FileExists(test::BinDir() + "/strimora"));
  }
  // Only the address, mux, file and name are set; every other field of the argument string keeps
  // its RecorderArgs default.
  RecorderArgs Args(const std::string& address, const std::string& name, const std::string& file) {
    RecorderArgs a;
    a.address = address;
    a.mux = "ts";
    a.file = file;
    a.name = name;
    return a;
  }
  LoggedProfile profile;  // the children find it through StrimoraProfile
  std::string clip;
};

TEST_F(RecorderProcessTest, TwoRecordersAreToldApartAndStoppedOneByOneByName) {
  test::HttpTestServer server;
  testing::ServeLive(server, clip);
  const std::string recClass = app::WindowClassName(app::WindowRole::BgRec);
  const std::string fileA = profile.dir().File("a.ts"), fileB = profile.dir().File("b.ts");
  // The names carry Cyrillic letters and the file-name-unsafe ':' and '/' to check that ChName
  // returns them unchanged and that StopBackgroundRecorder finds each one by its exact text.
  RecorderProcess a(Args(server.Url("/live.ts"), "Первый", fileA).Build());
  RecorderProcess b(Args(server.Url("/live.ts"), "News: 24/7", fileB).Build());
  ASSERT_TRUE(a.started() && b.started());
  // Both channels must exist before any query, since Query on an empty path only yields "".
  ASSERT_TRUE(test::WaitFor(
      [&] { return !a.Channel(recClass).empty() && !b.Channel(recClass).empty(); }, 30s));
  EXPECT_EQ(Query(a.Channel(recClass), "ChName"), "Первый");
  EXPECT_EQ(Query(b.Channel(recClass), "ChName"), "News: 24/7");
  // The server sends 32 kB every 100 ms, about 327 kB/s, so 200,000 bytes each means both
  // recorders are writing.
  ASSERT_TRUE(test::WaitFor(
      [&] { return platform::FileSize(fileA) > 200'000 && platform::FileSize(fileB) > 200'000; },
      30s));
  std::string status;
  // The status text can still show another state at first, so it is polled; on failure the last
  // answer is printed.
  ASSERT_TRUE(test::WaitFor(
      [&] {
        status = Query(b.Channel(recClass), "Status");
        return status.find("Идёт запись [TS]") != std::string::npos;
      },
      10s))
      << status;
  // The status names the file by its base name "b.ts", not by its full path.
  EXPECT_NE(status.find("Файл\t: b.ts"), std::string::npos) << status;
  // The scheduler window's list of running recordings, asked the same way.
  std::vector<RecorderListRow> rows;
  // QueryRunningRecorders gives no fixed order, hence the sort below.
  ASSERT_TRUE(test::WaitFor(
      [&] {
        rows = QueryRunningRecorders();
        return rows.size() == 2 && rows[0].recording && rows[1].recording;
      },
      10s));
  std::vector<std::string> listed = {rows[0].channelAndFile, rows[1].channelAndFile};
  std::sort(listed.begin(), listed.end());
  // After sorting, "(Первый)" comes second because its UTF-8 bytes (from 0xD0) are above every
  // ASCII byte of "News".
  EXPECT_EQ(listed, (std::vector<std::string>{"(News: 24/7) b.ts", "(Первый) a.ts"}));
  for (const auto& row : rows) {
    EXPECT_NE(row.sizeAndTime.find(" Mb ("), std::string::npos) << row.sizeAndTime;
    // The planned time "/00:00:00" of a recording without a duration does not appear in the row.
    EXPECT_EQ(row.sizeAndTime.find("/00:00:00"), std::string::npos) << row.sizeAndTime;
  }

  ASSERT_TRUE(StopBackgroundRecorder("News: 24/7"));
  EXPECT_EQ(b.WaitExit(30s), std::optional<int>(0));
  EXPECT_TRUE(a.Channel(recClass).size() > 0) << "the other recorder goes on";
  const long long sizeA = platform::FileSize(fileA);
  // The size of a.ts taken after b stopped must still grow, so stopping one recorder leaves the
  // other's stream running.
  ASSERT_TRUE(test::WaitFor([&] { return platform::FileSize(fileA) > sizeA; }, 10s));
  // An unknown name returns false and stops neither process.
  EXPECT_FALSE(StopBackgroundRecorder("nobody"));
  ASSERT_TRUE(StopBackgroundRecorder("Первый"));
  EXPECT_EQ(a.WaitExit(30s), std::optional<int>(0));
  EXPECT_TRUE(RecorderChannels().empty());

  // Each recorder opened exactly one connection; a reconnect would raise the count.
  EXPECT_EQ(server.Count("/live.ts"), 2) << "one connection per recorder";
  for (const auto& file : {fileA, fileB}) {
    // 188 bytes is the MPEG-TS packet size, so the stop left no partial packet at the end.
    EXPECT_EQ(platform::FileSize(file) % 188, 0) << file;
    const auto probe = testing::ProbeFile(file);
    EXPECT_TRUE(probe.video && probe.audio) << file;
    EXPECT_TRUE(testing::ReadsToEnd(file)) << file;
  }
  EXPECT_EQ(profile.CountLines("bgrec end: closed"), 2) << profile.Log();
}

TEST_F(RecorderProcessTest, ArgumentStringWithoutAFileEndsAtOnce) {
  // The fourth field, the file, is empty, so the argument string does not parse and the process
  // exits with code 1; the address on port 9 is never served by the test.
  RecorderProcess p("|http://127.0.0.1:9/x.ts|ts||5|x|Auto|0|-1|");
  ASSERT_TRUE(p.started());
  EXPECT_EQ(p.WaitExit(30s), std::optional<int>(1));
}

TEST_F(RecorderProcessTest, PreviewShowsThePictureUnderXvfbAndWritesNoFile) {
  STRIMORA_NEED_PROGRAM("Xvfb");
  test::Xvfb xvfb;
  ASSERT_FALSE(xvfb.display().empty());
  // The guards set DISPLAY and QT_QPA_PLATFORM for the child, which inherits this process's
  // environment.
  test::EnvGuard display("DISPLAY", xvfb.display().c_str());
  test::EnvGuard platformEnv("QT_QPA_PLATFORM", "xcb");
  test::HttpTestServer server;
  testing::ServeLive(server, clip);
  // This listing is compared at the end to show that preview adds no file to the profile folder.
  const auto before = platform::ListFolder(profile.dir().path());
  // The file "0" selects preview mode, as Preview() reports for such an argument string.
  RecorderProcess p(Args(server.Url("/live.ts"), "Просмотр", "0").Build());
  ASSERT_TRUE(p.started());
  const std::string previewClass = app::WindowClassName(app::WindowRole::BgPla);
  ASSERT_TRUE(test::WaitFor([&] { return !p.Channel(previewClass).empty(); }, 30s));
  // In preview the process opens only a BgPla channel, never a BgRec one.
  EXPECT_TRUE(p.Channel(app::WindowClassName(app::WindowRole::BgRec)).empty());
  std::string picture;
  ASSERT_TRUE(test::WaitFor(
      [&] {
        picture = Query(p.Channel(previewClass), "Picture");
        // The answer is read as a byte count; atoll turns an empty or non-numeric answer into 0,
        // so the wait goes on.
        return std::atoll(picture.c_str()) > 500;
      },
      30s))
      << "snapshot bytes: " << picture;
  EXPECT_EQ(Query(p.Channel(previewClass), "State"), "3");

  platform::WindowMessage close;
  close.kind = platform::MessageKind::Close;
  // A Close message on the preview channel ends the process with exit code 0.
  ASSERT_TRUE(platform::SendToChannel(p.Channel(previewClass), close));
  EXPECT_EQ(p.WaitExit(30s), std::optional<int>(0));
  EXPECT_EQ(platform::ListFolder(profile.dir().path()), before) << "preview writes no file";
}

}  // namespace
}  // namespace strimora::recording
