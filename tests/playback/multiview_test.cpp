// The live multiview's grid without a window: the choice of its channels, and four local clips
// playing at once through the installed libvlc with one audible player (ALSA's "null" device
// gives every player an audio output whose mute state libvlc keeps).
#include "playback/multiview.h"

#include "playback_fixture.h"

namespace strimora::playback {
namespace {

using namespace std::chrono_literals;

// Every player's output goes nowhere, but each has an audio output that can be muted.
constexpr const char* kSilentOutputs = "vout=dummy,aout=alsa,alsa-audio-device=null";

TEST(MultiviewChoice, SelectionOrCurrentAndFollowing) {
  struct Case {
    std::vector<int> selected;
    int current, count, cells;
    std::vector<int> expected;
  };
  const Case cases[] = {
      {{5, 2, 9}, 1, 10, 4, {5, 2, 9}},              // the list's selection, in its order
      {{1, 2, 3, 4, 5, 6}, 1, 10, 4, {1, 2, 3, 4}},  // no more than the cells
      {{7}, 3, 10, 4, {3, 4, 5, 6}},                 // one selected: current and following
      {{}, 9, 10, 4, {9, 10, 1, 2}},                 // wrapping after the last channel
      {{}, 0, 3, 9, {1, 2, 3}},                      // nothing playing: from channel 1
      {{4, 4, 99, 0}, 2, 5, 4, {2, 3, 4, 5}},        // duplicates and strangers do not count
      {{}, 1, 0, 4, {}},                             // an empty list
      {{}, 1, 20, 16, {1, 2, 3, 4, 5, 6, 7, 8, 9}},  // never more than 3 × 3
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MultiviewChannels(c.selected, c.current, c.count, c.cells), c.expected)
        << "current " << c.current << ", count " << c.count;
  }
  EXPECT_EQ(MultiviewSide(2), 2);
  EXPECT_EQ(MultiviewSide(4), 2);
  EXPECT_EQ(MultiviewSide(5), 3);
}

// Only the selected cell may be heard: its mute state 0, every other 1.
bool OnlyAudible(const std::vector<MultiviewCellStatus>& cells, int audible) {
  for (size_t i = 0; i < cells.size(); ++i) {
    if (cells[i].mute != (static_cast<int>(i) == audible ? 0 : 1)) return false;
  }
  return !cells.empty();
}

TEST(MultiviewGridTest, FourClipsPlayAtOnceWithOneAudibleAndAreReleased) {
  testing::LoggedProfile profile;
  STRIMORA_NEED_PROGRAM("ffmpeg");
  const std::string clip = testing::TestClip("ts");
  ASSERT_FALSE(clip.empty());
  const int before = MultiviewGrid::PlayersAliveInProcess();
  const MultiviewSource source{clip, {}, 0};
  MultiviewGrid grid(kSilentOutputs);
  EXPECT_FALSE(grid.Start({}, 0));
  ASSERT_TRUE(grid.Start({source, source, source, source}, 1));
  EXPECT_FALSE(grid.Start({source}, 0)) << "a grid starts once";

  ASSERT_TRUE(test::WaitFor([&] { return grid.playersAlive() == 4; }, 10s));
  std::vector<MultiviewCellStatus> first;
  ASSERT_TRUE(test::WaitFor(
      [&] {
        first = grid.Status();
        return first.size() == 4 &&
               std::all_of(first.begin(), first.end(), [](const MultiviewCellStatus& c) {
                 return c.state == 3 && c.timeMs > 0;
               });
      },
      15s));
  // Time goes on in every cell at once.
  ASSERT_TRUE(test::WaitFor(
      [&] {
        const auto now = grid.Status();
        for (size_t i = 0; i < now.size(); ++i) {
          if (now[i].timeMs < first[i].timeMs + 500) return false;
        }
        return now.size() == 4;
      },
      10s));
  ASSERT_TRUE(test::WaitFor([&] { return OnlyAudible(grid.Status(), 1); }, 5s));

  grid.Select(3);
  EXPECT_EQ(grid.selected(), 3);
  EXPECT_TRUE(test::WaitFor([&] { return OnlyAudible(grid.Status(), 3); }, 3s));
  grid.Select(4);  // outside the grid: ignored
  EXPECT_EQ(grid.selected(), 3);

  grid.RequestStop();
  ASSERT_TRUE(grid.WaitStopped(MultiviewGrid::kStopDeadline));
  EXPECT_EQ(grid.playersAlive(), 0);
  EXPECT_EQ(MultiviewGrid::PlayersAliveInProcess(), before);
  EXPECT_TRUE(grid.Status().empty());
  EXPECT_NE(profile.Log().find("multiview: cells released"), std::string::npos);
}

}  // namespace
}  // namespace strimora::playback
