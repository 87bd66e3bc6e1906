// The per-channel way out to GStreamer, in a real window on a private X server with real
// libvlc and GStreamer: the player's libvlc options force the MPEG-TS demultiplexer
// ("demux=ts", as a user's "setvlcvars" would), so libvlc plays the TS channel but cannot open
// the Matroska one, which GStreamer plays; a channel of random bytes opens on neither. All
// three are served over HTTP from 127.0.0.1.
#include "ui/engine_fallback.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <memory>

#include "app/log.h"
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
#include "ui/commands.h"
#include "ui/main_window.h"
#include "ui/osd_controller.h"
#include "ui/playback_controller.h"
#include "ui/video_widget.h"

using namespace strimora;
using namespace std::chrono_literals;

namespace {

class EngineFallbackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::KeepVlcPluginsLoaded();  // the leak check sees libvlc's plug-ins by name
    for (const char* program : {"ffmpeg", "Xvfb"}) STRIMORA_NEED_PROGRAM(program);
    ASSERT_FALSE(xvfb_.display().empty()) << "no Xvfb server could be started";
    ASSERT_TRUE(app::InitProfile({}, profile_.File("strimora")).ok);
    test::WriteFile(app::AppFile(app::AppFileKind::LogFile), "");
    app::SetLogEnabled(true);
    const std::string pattern = " -f lavfi -i testsrc2=size=320x240:rate=25 -t 60 ";
    ASSERT_EQ(test::RunShell("ffmpeg -loglevel error -y" + pattern + "-c:v mpeg2video -q:v 5 " +
                             media_.File("ch1.ts")),
              0);
    ASSERT_EQ(test::RunShell("ffmpeg -loglevel error -y" + pattern +
                             "-c:v mpeg4 -q:v 5 -f matroska " + media_.File("ch2.mkv")),
              0);
    ASSERT_EQ(test::RunShell("head -c 400000 /dev/urandom > " + media_.File("ch3.bin")), 0);
    std::string list = "#EXTM3U";
    const char* files[] = {"/ch1.ts", "/ch2.mkv", "/ch3.bin"};
    for (int n = 0; n < 3; ++n) {
      server_.File(files[n], media_.File(files[n] + 1));
      list += "\r\n#EXTINF:-1,C" + std::to_string(n + 1) + "\r\n" + server_.Url(files[n]);
    }
    channels::ResetTable(channels::Channels());
    ASSERT_EQ(channels::ParsePlaylist(channels::Channels(), list).channelCount, 3);
  }

  // The window with its controllers, as the player builds them (again after a restart).
  void Build() {
    window_ = std::make_unique<ui::MainWindow>(settings_);
    window_->show();
    facade_ = std::make_unique<playback::PlayerFacade>();
    ASSERT_TRUE(facade_->LoadEngine(static_cast<uint32_t>(window_->video()->winId()),
                                    "aout=dummy", profile_.File("strimora.Vlc.ini")));
    playback_ = std::make_unique<ui::PlaybackController>(*window_, *facade_, settings_);
    osd_ = std::make_unique<ui::OsdController>(*window_, *playback_, *facade_, settings_);
    fallback_ = std::make_unique<ui::EngineFallback>(*window_, *playback_, *facade_, *osd_);
    window_->SyncMenus();
    window_->formCreated = true;
    playback_->switcher().ApplyStartupVars("demux=ts");
  }
  void TearDown() override {
    fallback_.reset();
    osd_.reset();
    playback_.reset();
    facade_.reset();
    window_.reset();
  }

  // Runs the window's event loop and its status tick until `condition` holds.
  bool Until(const std::function<bool()>& condition, std::chrono::milliseconds limit = 30s) {
    return test::WaitFor(
        [&] {
          QCoreApplication::processEvents();
          // The player's order: the overlay's watchers, then the playback status.
          osd_->Tick();
          playback_->Tick();
          fallback_->Tick();
          window_->SyncMenus();
          return condition();
        },
        limit);
  }
  bool VlcPlays() {
    auto* player = facade_->primary();
    const auto progress = player ? player->TryGetProgress() : std::nullopt;
    return !facade_->activeGst() && progress && progress->state == playback::kStatePlaying;
  }
  // GStreamer plays with its time advancing past `after` seconds.
  bool GstPlaysPast(int64_t after) {
    playback::GstPlayer* gst = facade_->activeGst();
    return gst && gst->HasVideoFrame() && gst->GetTime() > after;
  }
  std::string Log() { return test::ReadFile(app::AppFile(app::AppFileKind::LogFile)); }

  test::Xvfb xvfb_{"800x600x24"};
  test::TempDir profile_, media_, runtime_;
  test::EnvGuard env_{"StrimoraProfile", profile_.path().c_str()};
  test::EnvGuard rt_{"XDG_RUNTIME_DIR", runtime_.path().c_str()};
  test::EnvGuard display_{"DISPLAY", xvfb_.display().c_str()};
  test::EnvGuard qpa_{"QT_QPA_PLATFORM", "xcb"};
  test::EnvGuard bus_{"DBUS_SESSION_BUS_ADDRESS",
                      test::UnreachableSessionBus(runtime_.path()).c_str()};
  int argc_ = 1;
  char name_[9] = "ui_tests";
  char* argv_[2] = {name_, nullptr};
  QApplication qapp_{argc_, argv_};
  test::HttpTestServer server_;
  app::FormSettings settings_;
  std::unique_ptr<ui::MainWindow> window_;
  std::unique_ptr<playback::PlayerFacade> facade_;
  std::unique_ptr<ui::PlaybackController> playback_;
  std::unique_ptr<ui::OsdController> osd_;
  std::unique_ptr<ui::EngineFallback> fallback_;
};

TEST_F(EngineFallbackTest, OfferedOncePlaysOnGstreamerAndIsRememberedAfterRestart) {
  Build();
  const std::string mkvKey = channels::ChannelKey(channels::Channels(), 2);

  // libvlc plays the TS channel itself: no offer, the status line names VLC.
  playback_->SwitchTo(1);
  ASSERT_TRUE(Until([&] { return VlcPlays(); })) << Log();
  EXPECT_EQ(fallback_->engineLabel()->text(), "VLC");
  EXPECT_TRUE(fallback_->offerBar()->isHidden());

  // The Matroska channel fails on libvlc: GStreamer is offered for it, without a modal box.
  playback_->SwitchTo(2);
  ASSERT_TRUE(Until([&] { return fallback_->offerBar()->isVisible(); })) << Log();
  EXPECT_EQ(fallback_->offeredChannel(), 2);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_EQ(app::ReadChannelEngine(mkvKey), "");
  const std::string vlcReason = window_->commands().DisabledReason(ui::CommandMenu::Main, 34);

  // "Yes": the channel plays through GStreamer, its time advancing; recording is greyed.
  fallback_->yesButton()->click();
  EXPECT_TRUE(fallback_->offerBar()->isHidden());
  ASSERT_TRUE(Until([&] { return GstPlaysPast(0); })) << Log();
  const int64_t first = facade_->activeGst()->GetTime();
  EXPECT_TRUE(Until([&] { return GstPlaysPast(first + 1); }, 15s));
  EXPECT_EQ(fallback_->engineLabel()->text(), "GStreamer");
  EXPECT_EQ(window_->FieldText("Status"), "Воспроизведение");
  EXPECT_EQ(app::ReadChannelEngine(mkvKey), "gstreamer");
  EXPECT_FALSE(window_->commands().IsEnabled(ui::CommandMenu::Main, 34));
  const std::string gstReason = window_->commands().DisabledReason(ui::CommandMenu::Main, 34);
  EXPECT_NE(gstReason, vlcReason);
  EXPECT_FALSE(window_->commands().IsEnabled(ui::CommandMenu::Main, 36));
  EXPECT_GE(server_.Count("/ch2.mkv"), 1);

  // The next channel is libvlc's again, and the restriction lifts.
  playback_->SwitchTo(1);
  ASSERT_TRUE(Until([&] { return VlcPlays(); })) << Log();
  EXPECT_EQ(fallback_->engineLabel()->text(), "VLC");
  EXPECT_EQ(window_->commands().DisabledReason(ui::CommandMenu::Main, 34), vlcReason);

  // Random bytes open on neither engine: the words say so and nothing is offered.
  playback_->SwitchTo(3);
  EXPECT_TRUE(Until([&] {
    return window_->FieldText("Status").find("ни VLC, ни GStreamer") != std::string::npos;
  })) << Log();
  EXPECT_TRUE(fallback_->offerBar()->isHidden());
  EXPECT_EQ(Log().find("gstreamer offered for channel 3"), std::string::npos);
  EXPECT_EQ(app::ReadChannelEngine(channels::ChannelKey(channels::Channels(), 3)), "");

  // A new window and controllers: the remembered channel goes straight to GStreamer.
  TearDown();
  Build();
  const size_t offers = Log().find("gstreamer offered for channel 2");
  playback_->SwitchTo(2);
  EXPECT_TRUE(Until([&] { return GstPlaysPast(0); })) << Log();
  EXPECT_TRUE(fallback_->offerBar()->isHidden());
  EXPECT_EQ(Log().find("gstreamer offered for channel 2", offers + 1), std::string::npos);
}

// "No" keeps libvlc for the channel and the offer does not come back.
TEST_F(EngineFallbackTest, RefusalIsRemembered) {
  Build();
  playback_->SwitchTo(2);
  ASSERT_TRUE(Until([&] { return fallback_->offerBar()->isVisible(); })) << Log();
  fallback_->noButton()->click();
  EXPECT_EQ(app::ReadChannelEngine(channels::ChannelKey(channels::Channels(), 2)), "vlc");
  playback_->SwitchTo(1);
  ASSERT_TRUE(Until([&] { return VlcPlays(); })) << Log();
  const int play = playback_->switcher().playsStarted();
  playback_->SwitchTo(2);
  // libvlc gives up on the channel again (its play ended); no second offer, no GStreamer play.
  EXPECT_TRUE(Until([&] {
    auto* player = facade_->primary();
    const auto progress = player ? player->TryGetProgress() : std::nullopt;
    return playback_->switcher().playsStarted() > play && progress &&
           (progress->state == playback::kStateEnded || progress->state == playback::kStateStopped);
  })) << Log();
  fallback_->Tick();
  EXPECT_TRUE(fallback_->offerBar()->isHidden());
  EXPECT_EQ(facade_->activeGst(), nullptr);
  const std::string log = Log();
  const size_t offer = log.find("gstreamer offered for channel 2");
  EXPECT_NE(offer, std::string::npos);
  EXPECT_EQ(log.find("gstreamer offered for channel 2", offer + 1), std::string::npos);
}

}  // namespace
