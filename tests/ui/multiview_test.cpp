// The live multiview in the window on a private X server: four channels served over HTTP from
// 127.0.0.1 play at once, each through its own libvlc player into its own cell window; only the
// selected cell is heard (libvlc's mute state, with ALSA's "null" device as every player's
// audio output), arrows and clicks move the sound, Enter opens the channel in the normal view,
// and leaving releases every player.
#include "playback/multiview.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <cstdio>
#include <memory>

#include "app/profile.h"
#include "app/settings.h"
#include "app/settings_keys.h"
#include "channels/channel_table.h"
#include "channels/m3u_reader.h"
#include "playback/player_facade.h"
#include "support/http_test_server.h"
#include "support/test_support.h"
#include "ui/sanitizer_support.h"
#include "support/xvfb.h"
#include "ui/channel_list_view.h"
#include "ui/commands.h"
#include "ui/main_window.h"
#include "ui/mosaic_controller.h"
#include "ui/mosaic_view.h"
#include "ui/playback_controller.h"
#include "ui/video_widget.h"

using namespace strimora;
using namespace std::chrono_literals;

namespace {

using playback::MultiviewCellStatus;

// Mean and standard deviation (0 … 1) of a screen region, through ImageMagick.
std::pair<double, double> RegionBrightness(const std::string& display, const std::string& shot,
                                           const QRect& area) {
  if (test::RunShell("DISPLAY=" + display + " import -window root " + shot + " 2>/dev/null") != 0) {
    return {-1, -1};
  }
  const std::string geometry = std::to_string(area.width()) + "x" + std::to_string(area.height()) +
                               "+" + std::to_string(area.x()) + "+" + std::to_string(area.y());
  const std::string out = shot + ".txt";
  test::RunShell("convert " + shot + " -crop " + geometry +
                 " -colorspace Gray -format '%[fx:mean] %[fx:standard_deviation]' info: > " + out);
  double mean = -1, deviation = -1;
  std::sscanf(test::ReadFile(out).c_str(), "%lf %lf", &mean, &deviation);
  return {mean, deviation};
}

bool OnlyAudible(const std::vector<MultiviewCellStatus>& cells, int audible) {
  for (size_t i = 0; i < cells.size(); ++i) {
    if (cells[i].mute != (static_cast<int>(i) == audible ? 0 : 1)) return false;
  }
  return !cells.empty();
}

class MultiviewUiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::KeepVlcPluginsLoaded();  // the leak check sees libvlc's plug-ins by name
    for (const char* program : {"ffmpeg", "import", "convert", "Xvfb"}) {
      STRIMORA_NEED_PROGRAM(program);
    }
    ASSERT_FALSE(xvfb_.display().empty()) << "no Xvfb server could be started";
    ASSERT_TRUE(app::InitProfile({}, profile_.File("strimora")).ok);
    clip_ = media_.File("clip.ts");
    ASSERT_EQ(test::RunShell("ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=320x240:rate=25"
                             " -f lavfi -i sine=frequency=440 -t 30 -c:v mpeg2video -q:v 5"
                             " -c:a mp2 -f mpegts " +
                             clip_),
              0);
    ASSERT_TRUE(server_.ok());
    std::string list = "#EXTM3U\n";
    for (int i = 1; i <= 6; ++i) {
      server_.File("/" + std::to_string(i) + ".ts", clip_);
      list += "#EXTINF:-1,Канал " + std::to_string(i) + "\n" +
              server_.Url("/" + std::to_string(i) + ".ts") + "\n";
    }
    // Every cell gets an audio output whose mute state libvlc keeps, and no sound card.
    app::WriteStr("initvlcvars", "aout=alsa,alsa-audio-device=null");
    channels::ChannelTable& table = channels::Channels();
    channels::ResetTable(table);
    ASSERT_EQ(channels::ParsePlaylist(table, list).channelCount, 6);

    qapp_ = std::make_unique<QApplication>(argc_, argv_);
    window_ = std::make_unique<ui::MainWindow>(settings_);
    playback_ = std::make_unique<ui::PlaybackController>(*window_, facade_, settings_);
    mosaic_ = std::make_unique<ui::MosaicController>(*window_, playback_->switcher(), facade_,
                                                     [] { return false; });
    playback_->beforeStop = [this] { mosaic_->TurnOffIfShown(); };
    window_->channelView()->listModel()->Refresh();
    window_->SyncMenus();
    window_->resize(800, 600);
    window_->show();
  }
  void TearDown() override {
    mosaic_.reset();
    playback_.reset();
    window_.reset();
    if (qapp_) QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    qapp_.reset();
  }

  // Pumps the window's events while waiting.
  bool Until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    return test::WaitFor(
        [&] {
          QCoreApplication::processEvents();
          return done();
        },
        timeout);
  }
  std::vector<MultiviewCellStatus> Status() const {
    return mosaic_->liveGrid() ? mosaic_->liveGrid()->Status() : std::vector<MultiviewCellStatus>{};
  }
  void Key(QWidget* target, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
  }
  void SelectInList(const std::vector<int>& channels) {
    ui::ChannelListView* list = window_->channelView();
    list->selectionModel()->clearSelection();
    for (int row = 0; row < list->listModel()->rowCount(); ++row) {
      if (list->listModel()->IsGroupRow(row)) continue;
      const int channel = list->listModel()->ChannelAt(row);
      if (std::find(channels.begin(), channels.end(), channel) == channels.end()) continue;
      list->selectionModel()->select(list->listModel()->index(row),
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
  }

  test::Xvfb xvfb_{"800x600x24"};
  test::TempDir profile_, runtime_, media_;
  test::EnvGuard env_{"StrimoraProfile", profile_.path().c_str()};
  test::EnvGuard rt_{"XDG_RUNTIME_DIR", runtime_.path().c_str()};
  test::EnvGuard display_{"DISPLAY", xvfb_.display().c_str()};
  test::EnvGuard bus_{"DBUS_SESSION_BUS_ADDRESS",
                      test::UnreachableSessionBus(runtime_.path()).c_str()};
  test::EnvGuard qpa_{"QT_QPA_PLATFORM", "xcb"};
  test::HttpTestServer server_;
  std::string clip_;
  int argc_ = 1;
  char name_[9] = "ui_tests";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> qapp_;
  app::FormSettings settings_;
  playback::PlayerFacade facade_;  // no main engine: the grid brings its own
  std::unique_ptr<ui::MainWindow> window_;
  std::unique_ptr<ui::PlaybackController> playback_;
  std::unique_ptr<ui::MosaicController> mosaic_;
};

TEST_F(MultiviewUiTest, FourSelectedChannelsPlayAtOnceOneHeardSoundFollowsSelection) {
  SelectInList({2, 3, 5, 6});
  ASSERT_TRUE(window_->commands().IsEnabled(ui::CommandMenu::Multiview, 1));
  ASSERT_TRUE(window_->commands().Dispatch(ui::CommandMenu::Multiview, 1));  // 2 × 2
  ASSERT_TRUE(mosaic_->liveShown());
  EXPECT_TRUE(window_->commands().IsChecked(ui::CommandMenu::Multiview, 1));
  EXPECT_FALSE(window_->commands().IsChecked(ui::CommandMenu::Multiview, 2));
  EXPECT_TRUE(window_->commands().IsChecked(ui::CommandMenu::Main, 3));
  EXPECT_EQ(mosaic_->liveChannels(), (std::vector<int>{2, 3, 5, 6}));
  ui::MosaicView* view = window_->mosaicView();
  ASSERT_EQ(view->cellCount(), 4);
  EXPECT_TRUE(view->isVisible());
  EXPECT_FALSE(window_->video()->isVisible());
  EXPECT_EQ(view->cell(3)->caption().toStdString(), " 5. Канал 5 ");

  // Every cell's player plays, with time going on in all of them at once.
  std::vector<MultiviewCellStatus> first;
  ASSERT_TRUE(Until(
      [&] {
        first = Status();
        return first.size() == 4 && std::all_of(first.begin(), first.end(), [](const auto& c) {
                 return c.state == 3 && c.timeMs > 0;
               });
      },
      30s));
  EXPECT_EQ(mosaic_->livePlayers(), 4);
  ASSERT_TRUE(Until(
      [&] {
        const auto now = Status();
        for (size_t i = 0; i < now.size(); ++i) {
          if (now[i].timeMs < first[i].timeMs + 1000) return false;
        }
        return now.size() == 4;
      },
      15s));
  for (const char* path : {"/2.ts", "/3.ts", "/5.ts", "/6.ts"}) EXPECT_GE(server_.Count(path), 1);
  EXPECT_EQ(server_.Count("/1.ts"), 0);

  // Each cell's own window shows its picture (the test pattern is far from flat).
  ui::MosaicCell* cell4 = view->cell(4);
  const QRect area(cell4->mapToGlobal(QPoint(cell4->width() / 4, cell4->height() / 4)),
                   QSize(cell4->width() / 2, cell4->height() / 2));
  std::pair<double, double> region{-1, -1};
  EXPECT_TRUE(Until(
      [&] {
        region = RegionBrightness(xvfb_.display(), media_.File("shot.png"), area);
        return region.first > 0.1 && region.second > 0.05;
      },
      15s))
      << "cell 4: mean " << region.first << ", deviation " << region.second;

  // The first cell is heard, then the arrows and a click move the sound.
  ASSERT_TRUE(Until([&] { return OnlyAudible(Status(), 0); }, 5s));
  EXPECT_TRUE(view->cell(1)->selected());
  Key(view, Qt::Key_Right);
  EXPECT_EQ(mosaic_->liveSelected(), 1);
  EXPECT_TRUE(Until([&] { return OnlyAudible(Status(), 1); }, 5s));
  Key(view, Qt::Key_Down);
  Key(view, Qt::Key_Down);  // past the last row: stays
  EXPECT_EQ(mosaic_->liveSelected(), 3);
  EXPECT_TRUE(Until([&] { return OnlyAudible(Status(), 3); }, 5s));
  EXPECT_TRUE(view->cell(4)->selected());
  EXPECT_FALSE(view->cell(2)->selected());
  ui::MosaicCell* cell3 = view->cell(3);
  QMouseEvent click(QEvent::MouseButtonPress, QPointF(5, 5), cell3->mapToGlobal(QPointF(5, 5)),
                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(cell3, &click);
  EXPECT_EQ(mosaic_->liveSelected(), 2);
  EXPECT_TRUE(Until([&] { return OnlyAudible(Status(), 2); }, 5s));

  // Enter: the selected channel in the normal view; the four players are released.
  Key(view, Qt::Key_Return);
  EXPECT_FALSE(mosaic_->liveShown());
  EXPECT_FALSE(view->isVisible());
  EXPECT_TRUE(window_->video()->isVisible());
  EXPECT_EQ(channels::Channels().currentIndex, 5);
  EXPECT_FALSE(window_->commands().IsChecked(ui::CommandMenu::Multiview, 1));
  EXPECT_TRUE(
      Until([&] { return mosaic_->livePlayers() == 0; }, playback::MultiviewGrid::kStopDeadline));
  EXPECT_EQ(playback::MultiviewGrid::PlayersAliveInProcess(), 0);
}

TEST_F(MultiviewUiTest, WithoutSelectionTheCurrentChannelAndFollowingAndEscLeaves) {
  channels::Channels().currentIndex = 5;
  SelectInList({4});  // one selected row is no choice
  ASSERT_TRUE(window_->commands().Dispatch(ui::CommandMenu::Multiview, 2));  // 3 × 3
  ASSERT_TRUE(mosaic_->liveShown());
  EXPECT_EQ(mosaic_->liveChannels(), (std::vector<int>{5, 6, 1, 2, 3, 4}));
  ui::MosaicView* view = window_->mosaicView();
  ASSERT_EQ(view->cellCount(), 9);
  EXPECT_TRUE(view->cell(7)->caption().isEmpty());
  ASSERT_TRUE(Until([&] { return mosaic_->livePlayers() == 6; }, 10s));
  ASSERT_TRUE(Until([&] { return OnlyAudible(Status(), 0); }, 30s));
  // Right from the last filled cell of the row below goes nowhere; down into the empty row too.
  Key(view, Qt::Key_Down);
  Key(view, Qt::Key_Right);
  Key(view, Qt::Key_Right);
  EXPECT_EQ(mosaic_->liveSelected(), 5);
  Key(view, Qt::Key_Down);
  EXPECT_EQ(mosaic_->liveSelected(), 5);

  // The 2 × 2 item replaces the grid: four cells of the same channels' first four.
  ASSERT_TRUE(window_->commands().Dispatch(ui::CommandMenu::Multiview, 1));
  EXPECT_EQ(view->cellCount(), 4);
  EXPECT_EQ(mosaic_->liveChannels(), (std::vector<int>{5, 6, 1, 2}));

  Key(view, Qt::Key_Escape);
  EXPECT_FALSE(mosaic_->liveShown());
  EXPECT_TRUE(window_->video()->isVisible());
  EXPECT_EQ(channels::Channels().currentIndex, 5);
  EXPECT_TRUE(Until([&] { return mosaic_->livePlayers() == 0; },
                    2 * playback::MultiviewGrid::kStopDeadline));
}

}  // namespace
