// Favourites and folded groups as a user sets them: the real player in a private X server on a
// generated list, a channel starred and a group folded with the mouse in the channel list, the
// player closed and started again; the star and the folds are back.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <functional>

#include "app/ini.h"
#include "platform/files.h"
#include "platform/message_channel.h"
#include "platform/process.h"
#include "support/test_support.h"
#include "support/xvfb.h"
#include "ui/player_channel.h"

using namespace strimora;
using namespace std::chrono_literals;

namespace {

struct Rgb {
  int r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};
// The theme's colours of group rows and of the favourite mark.
constexpr Rgb kGroupRow{0x1b, 0x1d, 0x21};
constexpr Rgb kStarFilled{0xf0, 0xc0, 0x30};

// The screen of the X server as RGB pixels, through ImageMagick.
class Screen {
 public:
  bool Take(const std::string& display, const test::TempDir& dir) {
    const std::string png = dir.File("screen.png");
    const std::string raw = dir.File("screen.rgb");
    if (test::RunShell("DISPLAY=" + display + " import -window root " + png + " 2>/dev/null") !=
            0 ||
        test::RunShell("convert " + png + " -depth 8 rgb:" + raw) != 0) {
      return false;
    }
    pixels_ = test::ReadFile(raw);
    return pixels_.size() == static_cast<size_t>(kWidth * kHeight * 3);
  }
  Rgb At(int x, int y) const {
    const size_t at = (static_cast<size_t>(y) * kWidth + static_cast<size_t>(x)) * 3;
    return {static_cast<unsigned char>(pixels_[at]), static_cast<unsigned char>(pixels_[at + 1]),
            static_cast<unsigned char>(pixels_[at + 2])};
  }
  // Runs of `colour` down the column x: {first y, length}.
  std::vector<std::pair<int, int>> Runs(int x, Rgb colour) const {
    std::vector<std::pair<int, int>> runs;
    for (int y = 0; y < kHeight; ++y) {
      if (!(At(x, y) == colour)) continue;
      if (!runs.empty() && runs.back().first + runs.back().second == y) {
        ++runs.back().second;
      } else {
        runs.push_back({y, 1});
      }
    }
    return runs;
  }
  // The last x on row y that has `colour` (its caption interrupts a row, so not the end of a
  // run).
  int LastX(int y, Rgb colour) const {
    int last = -1;
    for (int x = 0; x < kWidth; ++x) {
      if (At(x, y) == colour) last = x;
    }
    return last;
  }
  bool Holds(Rgb colour, int left, int top, int right, int bottom) const {
    for (int y = top; y <= bottom; ++y) {
      for (int x = left; x <= right; ++x) {
        if (At(x, y) == colour) return true;
      }
    }
    return false;
  }

  static constexpr int kWidth = 800;
  static constexpr int kHeight = 600;

 private:
  std::string pixels_;
};

class ListViewSavedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* program : {"Xvfb", "xdotool", "import", "convert"}) {
      STRIMORA_NEED_PROGRAM(program);
    }
    if (xvfb.display().empty()) FAIL() << "Xvfb would not start";
    // Two channels in "Новости", two in "Кино"; the list itself folds "Спорт".
    std::string list = "#EXTM3U\n";
    const struct {
      const char* attributes;
      const char* name;
    } channels[] = {{R"(group-title="Новости")", "A1"},
                    {R"(group-title="Новости")", "A2"},
                    {R"(group-title="Кино")", "B1"},
                    {R"(group-title="Кино")", "B2"},
                    {R"(group-title="Спорт" group-collapse="1")", "S1"}};
    for (const auto& c : channels) {
      list += "#EXTINF:-1 " + std::string(c.attributes) + "," + c.name + "\nhttp://127.0.0.1:9/" +
              c.name + ".ts\n";
    }
    test::WriteFile(profile.File("list.m3u"), list);
    // The list on the left of a window in the top left corner.
    test::WriteFile(profile.File("strimora.User.ini"),
                    "[Settings]\nurl-m3u=" + profile.File("list.m3u") +
                        "\nm3uautoload=0\nplaylist=1\nplaylist-side=1\nvideo-left=0\nvideo-top=0\n"
                        "video-width=640\nvideo-height=360\n");
    test::WriteFile(LogPath(), "");
  }
  void TearDown() override {
    if (player > 0 && platform::ProcessAlive(player)) {
      kill(player, SIGKILL);
      waitpid(player, nullptr, 0);
    }
  }

  void StartPlayer() {
    const size_t before = Count("form created in");
    player = platform::StartProcess(test::BinDir() + "/strimora", {"/nosplash"});
    ASSERT_TRUE(test::WaitFor([] { return platform::WindowExists(test::PlayerChannel()); }, 20s));
    ASSERT_TRUE(test::WaitFor([&] { return Count("form created in") > before; }, 20s));
  }
  void ClosePlayer() {
    platform::WindowMessage close;
    close.kind = platform::MessageKind::Close;
    platform::SendWindowMessage(test::PlayerChannel(), close, 2000);
    int status = -1;
    ASSERT_TRUE(test::WaitFor([&] { return waitpid(player, &status, WNOHANG) == player; }, 20s));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "player ended with " << status;
    player = -1;
  }
  size_t Count(const std::string& what) const {
    const std::string text = test::ReadFile(LogPath());
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
  std::string LogPath() const { return profile.File("strimora.log"); }
  std::string Stored(const std::string& key) const {
    return app::IniReadString(profile.File("strimora.User.ini"), "Settings", key, "<none>");
  }
  void Click(int x, int y) {
    ASSERT_EQ(test::RunShell("DISPLAY=" + xvfb.display() + " xdotool mousemove " +
                             std::to_string(x) + " " + std::to_string(y) + " click 1"),
              0);
  }
  // Waits until the screen shows what `shows` looks for.
  bool WaitForScreen(const std::function<bool(const Screen&)>& shows) {
    return test::WaitFor([&] { return screen.Take(xvfb.display(), shots) && shows(screen); }, 10s);
  }

  test::Xvfb xvfb{"800x600x24"};
  test::TempDir profile;
  test::TempDir runtime;
  test::TempDir shots;
  test::EnvGuard env{"StrimoraProfile", profile.path().c_str()};
  test::EnvGuard rt{"XDG_RUNTIME_DIR", runtime.path().c_str()};
  test::EnvGuard display{"DISPLAY", xvfb.display().c_str()};
  test::EnvGuard qpa{"QT_QPA_PLATFORM", "xcb"};
  Screen screen;
  pid_t player = -1;
};

}  // namespace

TEST_F(ListViewSavedTest, StarAndFoldMadeInTheListAreBackAfterARestart) {
  StartPlayer();
  // Rows, top to bottom: [Новости] A1 A2 [Кино] B1 B2 [Спорт] (folded by the list). Group rows
  // have their own colour: down a column just inside the list, three runs one row high.
  constexpr int kColumn = 8;
  std::vector<std::pair<int, int>> groups;
  ASSERT_TRUE(WaitForScreen([&](const Screen& s) {
    groups = s.Runs(kColumn, kGroupRow);
    return groups.size() == 3;
  })) << "group rows not found";
  const int top = groups[0].first;
  const int row = groups[0].second;
  ASSERT_EQ(groups[1].first, top + 3 * row);
  ASSERT_EQ(groups[2].first, top + 6 * row);
  const int right = screen.LastX(top + row / 2, kGroupRow);
  const auto middle = [&](int r) { return top + r * row + row / 2; };

  // Star B1 (row 4) at the right end of its row, then fold "Новости" (row 0).
  Click(right - 11, middle(4));
  ASSERT_TRUE(WaitForScreen([&](const Screen& s) {
    return s.Holds(kStarFilled, right - 22, top + 4 * row, right, top + 5 * row - 1);
  })) << "no filled star on B1 (rows from "
      << top << ", " << row << " high, right end " << right << ")";
  Click(60, middle(0));
  // Now [Новости] [Кино] B1★ B2 [Спорт], and nothing below (the first row may be drawn
  // selected, so its colour is not looked at).
  const auto starAndFolds = [&](const Screen& s) {
    const auto isGroup = [&](int r) { return s.At(kColumn, middle(r)) == kGroupRow; };
    return isGroup(1) && !isGroup(2) && !isGroup(3) && isGroup(4) && !isGroup(5) &&
           s.Holds(kStarFilled, right - 22, top + 2 * row, right, top + 3 * row - 1) &&
           !s.Holds(kStarFilled, right - 22, top + 3 * row, right, top + 4 * row - 1);
  };
  ASSERT_TRUE(WaitForScreen(starAndFolds)) << "the fold did not take";
  ClosePlayer();
  EXPECT_EQ(Stored("playlist-favs"), "B1|");
  EXPECT_EQ(Stored("playlist-collapse"), "Новости|Спорт|");

  // The next start shows the same.
  StartPlayer();
  EXPECT_TRUE(WaitForScreen(starAndFolds)) << "the star or the folds are not back";
  ClosePlayer();
  // Nothing changed in the second session: the values the table held are saved again.
  EXPECT_EQ(Stored("playlist-favs"), "B1|");
  EXPECT_EQ(Stored("playlist-collapse"), "Новости|Спорт|");
}
