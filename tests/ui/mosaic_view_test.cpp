// The mosaic view in the window: the cells' pictures (thumbnail, dark red with "[!]"), and
// command 3 turning the view on and off around a walk whose channels give no picture (no engine
// is loaded), with the notify address answered by a local server. Qt's offscreen platform.
#include "ui/mosaic_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QKeyEvent>
#include <QPixmap>
#include <memory>

#include "app/profile.h"
#include "app/settings.h"
#include "app/settings_keys.h"
#include "channels/channel_table.h"
#include "channels/m3u_reader.h"
#include "playback/player_facade.h"
#include "support/http_test_server.h"
#include "support/test_support.h"
#include "ui/offscreen_app.h"
#include "ui/main_window.h"
#include "ui/mosaic_controller.h"
#include "ui/playback_controller.h"
#include "ui/video_widget.h"

using namespace strimora;
using namespace std::chrono_literals;

namespace {

class MosaicUiTest : public ::testing::Test, protected test::OffscreenApp {
 protected:
  void SetUp() override { ASSERT_TRUE(app::InitProfile({}, profile_.File("strimora")).ok); }

};

QByteArray GreenJpeg() {
  QImage image(160, 120, QImage::Format_RGB32);
  image.fill(QColor(0, 200, 0));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPEG", 90);
  return bytes;
}

bool Near(QColor a, QColor b) {
  return std::abs(a.red() - b.red()) < 24 && std::abs(a.green() - b.green()) < 24 &&
         std::abs(a.blue() - b.blue()) < 24;
}

TEST_F(MosaicUiTest, CellsShowThumbnailOrDarkRedAndKeepTheirPanels) {
  ui::MosaicView view;
  view.resize(600, 400);
  view.Build(3, 2);
  view.show();
  ASSERT_EQ(view.cellCount(), 6);
  EXPECT_EQ(view.cell(7), nullptr);
  QCoreApplication::processEvents();

  ui::MosaicCell* live = view.cell(1);
  ui::MosaicCell* dead = view.cell(2);
  EXPECT_TRUE(live->SetThumbnail(GreenJpeg()));
  EXPECT_FALSE(view.cell(3)->SetThumbnail("not a picture"));
  dead->SetFailed();
  dead->SetCaption(" [!] 2. Two ");
  const QImage liveShot = live->grab().toImage();
  const QImage deadShot = dead->grab().toImage();
  // Away from the centred caption and the frame.
  const QPoint probe(live->width() / 2, live->height() / 5);
  EXPECT_TRUE(Near(liveShot.pixelColor(probe), QColor(0, 200, 0)))
      << liveShot.pixelColor(probe).name().toStdString();
  EXPECT_TRUE(Near(deadShot.pixelColor(probe), QColor(153, 0, 0)))
      << deadShot.pixelColor(probe).name().toStdString();
  EXPECT_EQ(deadShot.pixelColor(0, 0), QColor(128, 128, 128));  // the frame
  // The caption is drawn: silver pixels appear in the middle band of the red cell.
  bool silver = false;
  for (int x = 0; x < deadShot.width() && !silver; ++x) {
    silver = Near(deadShot.pixelColor(x, deadShot.height() / 2), QColor(192, 192, 192));
  }
  EXPECT_TRUE(silver);

  // A smaller grid reuses the panels; they come back cleared.
  ui::MosaicCell* first = view.cell(1);
  view.Build(2, 1);
  EXPECT_EQ(view.cellCount(), 2);
  EXPECT_EQ(view.cell(1), first);
  EXPECT_FALSE(view.cell(1)->hasThumbnail());
  EXPECT_FALSE(view.cell(2)->failed());
  EXPECT_EQ(view.cell(3), nullptr);
}

TEST_F(MosaicUiTest, CommandThreeWalksTheListMarksDeadCellsAndTurnsOff) {
  test::HttpTestServer monitor;
  ASSERT_TRUE(monitor.ok());
  monitor.Status("/down", 200, "ok");
  app::WriteStr("cellsparams", "0;2;1;0;");
  app::WriteStr("cellsnotifyurl", monitor.Url("/down?n=%num%&c=%name%&u=%mrl%"));
  channels::ChannelTable& table = channels::Channels();
  channels::ResetTable(table);
  const std::string list =
      "#EXTM3U\n#EXTINF:-1,Первый канал\nhttp://127.0.0.1:9/a "
      "b\n#EXTINF:-1,Two\nudp://@239.1.1.1:1234\n"
      "#EXTINF:-1,Three\nhttp://127.0.0.1:9/3\n";
  ASSERT_EQ(channels::ParsePlaylist(table, list).channelCount, 3);
  table.currentIndex = 2;

  app::FormSettings settings;
  playback::PlayerFacade facade;  // no engine: no snapshot ever comes
  ui::MainWindow window(settings);
  ui::PlaybackController playback(window, facade, settings);
  ui::MosaicController mosaic(window, playback.switcher(), facade, [] { return false; });
  mosaic.fixedPauses.reswitchPause = 1ms;
  // The pause after each check keeps the marks in place long enough to be seen together.
  mosaic.fixedPauses.afterStop = 1500ms;
  playback.beforeStop = [&] { mosaic.TurnOffIfShown(); };
  window.SyncMenus();
  window.show();

  EXPECT_TRUE(window.commands().IsEnabled(ui::CommandMenu::Main, 3));
  window.RunCommand(3);
  ASSERT_TRUE(mosaic.shown());
  EXPECT_TRUE(window.commands().IsChecked(ui::CommandMenu::Main, 3));
  ui::MosaicView* view = window.mosaicView();
  EXPECT_TRUE(view->isVisible());
  EXPECT_FALSE(window.video()->isVisible());
  ASSERT_EQ(view->cellCount(), 4);  // 3 channels: 2 × 2
  EXPECT_EQ(view->cell(4)->caption(), "");

  // The walk starts at the current channel and wraps; every channel fails and is reported.
  ASSERT_TRUE(test::WaitFor(
      [&] {
        QCoreApplication::processEvents();
        return monitor.Count("/down") >= 3 && view->cell(1)->failed() && view->cell(2)->failed() &&
               view->cell(3)->failed() &&
               view->cell(1)->caption().toStdString() == " [!] 1. Первый канал " &&
               view->cell(3)->caption().toStdString() == " [!] 3. Three ";
      },
      60s));
  const auto requests = monitor.Requests();
  EXPECT_EQ(requests[0].query, "n=2&c=Two&u=udp%3A%2F%2F%40239.1.1.1%3A1234");
  EXPECT_EQ(requests[1].query, "n=3&c=Three&u=http%3A%2F%2F127.0.0.1%3A9%2F3");
  EXPECT_EQ(requests[2].query,
            "n=1&c=%D0%9F%D0%B5%D1%80%D0%B2%D1%8B%D0%B9%20%D0%BA%D0%B0%D0%BD%D0%B0%D0%BB"
            "&u=http%3A%2F%2F127.0.0.1%3A9%2Fa%20b");

  // The stop command leaves the view and goes back to the channel it started from.
  window.RunCommand(33);
  EXPECT_FALSE(mosaic.shown());
  EXPECT_FALSE(view->isVisible());
  EXPECT_TRUE(window.video()->isVisible());
  EXPECT_EQ(table.currentIndex, 2);
  EXPECT_FALSE(window.commands().IsChecked(ui::CommandMenu::Main, 3));
  // Esc leaves the view as well.
  window.RunCommand(3);
  ASSERT_TRUE(mosaic.shown());
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(&window, &escape);
  EXPECT_FALSE(mosaic.shown());
  EXPECT_TRUE(window.video()->isVisible());
  // Posts of the finished walks change nothing any more.
  const int requestsAfterOff = monitor.Count("/down");
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  EXPECT_LE(monitor.Count("/down"), requestsAfterOff + 1);
}

}  // namespace
