// The command table behind every menu, key and message: the window and its controllers built
// in this process on Qt's offscreen platform, with the settings of a private profile.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QSlider>
#include <QSystemTrayIcon>
#include <QToolButton>
#include <future>
#include <memory>

#include "app/profile.h"
#include "app/settings_keys.h"
#include "channels/channel_table.h"
#include "channels/m3u_reader.h"
#include "platform/message_channel.h"
#include "playback/player_facade.h"
#include "support/test_support.h"
#include "ui/menu_actions.h"
#include "ui/offscreen_app.h"
#include "ui/channel_list_view.h"
#include "ui/commands.h"
#include "ui/main_menu.h"
#include "ui/main_window.h"
#include "ui/playback_controller.h"
#include "ui/playlist_controller.h"
#include "ui/recording_controller.h"
#include "ui/scheduler_controller.h"
#include "ui/shortcuts.h"
#include "ui/video_widget.h"
#include "ui/window_input.h"

using namespace strimora;
using namespace std::chrono_literals;

namespace {

using test::FindAction;

class CommandTableTest : public ::testing::Test, protected test::OffscreenApp {
 protected:
  void SetUp() override { ASSERT_TRUE(app::InitProfile({}, profile_.File("strimora")).ok); }
  // Built after the test wrote its settings (the "Keys" section is read as the window is made).
  void Build() {
    window_ = std::make_unique<ui::MainWindow>(settings_);
    playback_ = std::make_unique<ui::PlaybackController>(*window_, facade_, settings_);
    playlists_ = std::make_unique<ui::PlaylistController>(*window_, settings_);
    recording_ =
        std::make_unique<ui::RecordingController>(*window_, *playback_, facade_, settings_);
    scheduler_ = std::make_unique<ui::SchedulerController>(*window_, *playback_, facade_);
    window_->SyncMenus();
  }
  void TearDown() override {
    scheduler_.reset();
    recording_.reset();
    playlists_.reset();
    playback_.reset();
    window_.reset();
    // Style animations of the closed window (a button greyed) are deleted later: before the
    // application goes.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  app::FormSettings settings_;
  playback::PlayerFacade facade_;
  std::unique_ptr<ui::MainWindow> window_;
  std::unique_ptr<ui::PlaybackController> playback_;
  std::unique_ptr<ui::PlaylistController> playlists_;
  std::unique_ptr<ui::RecordingController> recording_;
  std::unique_ptr<ui::SchedulerController> scheduler_;
};

}  // namespace

// Every item of the three menus either runs a handler or is greyed with a tooltip naming what
// it waits for; no enabled item is silent, and labels are never enabled.
TEST_F(CommandTableTest, EveryItemHasAHandlerOrIsGreyedWithItsReason) {
  Build();
  struct MenuCase {
    ui::CommandMenu which;
    QMenu* menu;
  };
  QMenu listMenuProbe;  // the channel-list and update menus are private: rebuild them alike
  QMenu updateMenuProbe;
  auto listActions = ui::BuildMenu(&listMenuProbe, ui::CommandMenu::ChannelList);
  auto updateActions = ui::BuildMenu(&updateMenuProbe, ui::CommandMenu::Update);
  ui::SyncMenuState(listActions, ui::CommandMenu::ChannelList, window_->commands());
  ui::SyncMenuState(updateActions, ui::CommandMenu::Update, window_->commands());
  const MenuCase cases[] = {{ui::CommandMenu::Main, window_->mainMenu()},
                            {ui::CommandMenu::ChannelList, &listMenuProbe},
                            {ui::CommandMenu::Update, &updateMenuProbe}};
  std::vector<int> greyedMain;
  for (const MenuCase& c : cases) {
    int expectedId = 0;
    for (const ui::CommandDef& def : ui::CommandDefs(c.which)) {
      SCOPED_TRACE(std::to_string(static_cast<int>(c.which)) + "/" + std::to_string(def.id));
      EXPECT_EQ(def.id, expectedId++) << "identifiers are the items' positions";
      if (def.kind == ui::ItemKind::Range && def.text[0] == '\0') continue;
      QAction* action = FindAction(c.menu, def.id);
      ASSERT_NE(action, nullptr);
      const bool handled = window_->commands().HasHandler(c.which, def.id);
      if (!ui::IsRunnable(def)) {
        EXPECT_FALSE(handled);
        if (def.kind == ui::ItemKind::Label) EXPECT_FALSE(action->isEnabled());
        continue;
      }
      if (handled) continue;
      ASSERT_NE(def.missing, nullptr) << "an item without a handler must say what it waits for";
      EXPECT_FALSE(action->isEnabled());
      EXPECT_EQ(action->toolTip().toStdString(), def.missing);
      EXPECT_FALSE(window_->commands().Dispatch(c.which, def.id));
      if (c.which == ui::CommandMenu::Main) greyedMain.push_back(def.id);
    }
  }
  // What these controllers leave greyed (57 is attached where the guide service starts); each
  // names a part still to come.
  EXPECT_EQ(greyedMain, (std::vector<int>{3, 9, 43, 49, 51, 53, 57}));
  // A handler plugged in later enables its item and drops the tooltip.
  int ran = 0;
  window_->commands().Set(ui::CommandMenu::Main, 43, [&](int, const ui::CommandDef&) { ++ran; });
  window_->SyncMenus();
  QAction* record = FindAction(window_->mainMenu(), 43);
  EXPECT_TRUE(record->isEnabled());
  EXPECT_TRUE(record->toolTip().isEmpty() || record->toolTip() == record->text());
  record->trigger();
  EXPECT_EQ(ran, 1);
}

// The menu, the tray, a key, a key or multimedia command from the remote control, and the
// message channel of another process all reach the one handler of the command.
TEST_F(CommandTableTest, MenuKeysRemoteAndMessageChannelReachTheSameHandler) {
  Build();
  std::vector<std::string> paths;
  std::string via;
  window_->commands().Set(ui::CommandMenu::Main, 42, [&](int id, const ui::CommandDef& def) {
    EXPECT_EQ(id, 42);
    EXPECT_STREQ(def.text, "Включить / Выключить звук");
    paths.push_back(via);
  });
  via = "menu";
  FindAction(window_->mainMenu(), 42)->trigger();
  via = "key";  // M, the default shortcut of mute
  QKeyEvent press(QEvent::KeyPress, Qt::Key_M, Qt::NoModifier, "m");
  QApplication::sendEvent(window_.get(), &press);
  via = "remote key";
  EXPECT_TRUE(ui::DeliverVirtualKey(*window_, 'M', true));
  via = "multimedia";  // volume mute
  EXPECT_TRUE(ui::DeliverAppCommand(*window_, 8));

  via = "message channel";
  ASSERT_TRUE(window_->OpenMessageChannel());
  platform::WindowMessage message;
  message.kind = platform::MessageKind::Command;
  message.value = 42;
  auto answer = std::async(std::launch::async, [&] {
    return platform::SendWindowMessage(app::WindowChannelName(app::WindowRole::Main), message,
                                       10000);
  });
  ASSERT_TRUE(test::WaitFor(
      [&] {
        QCoreApplication::processEvents();
        return answer.wait_for(0ms) == std::future_status::ready;
      },
      15s));
  EXPECT_EQ(answer.get(), std::optional<std::string>("OK"));
  window_->CloseMessageChannel();

  EXPECT_EQ(paths, (std::vector<std::string>{"menu", "key", "remote key", "multimedia",
                                             "message channel"}));
}

// A command whose rule says no is not run by any path, and the menu shows it greyed.
TEST_F(CommandTableTest, DisabledCommandRunsFromNoPath) {
  Build();
  bool allowed = false;
  int ran = 0;
  window_->commands().Set(
      ui::CommandMenu::Main, 60, [&](int, const ui::CommandDef&) { ++ran; },
      [&] { return allowed; });
  window_->SyncMenus();
  EXPECT_FALSE(FindAction(window_->mainMenu(), 60)->isEnabled());
  window_->RunCommand(60);
  QKeyEvent press(QEvent::KeyPress, Qt::Key_P, Qt::ControlModifier, "p");  // Ctrl+P
  QApplication::sendEvent(window_.get(), &press);
  EXPECT_EQ(ran, 0);
  allowed = true;
  QApplication::sendEvent(window_.get(), &press);
  EXPECT_EQ(ran, 1);
}

// With the GStreamer engine, what it has no part for (recording, snapshots, the mosaic, the
// preview window, background recordings, the channel's settings) is greyed with the reason and
// runs from no path; the rest stays as it was.
TEST_F(CommandTableTest, GstreamerEngineGreysWhatItLacks) {
  Build();
  using M = ui::CommandMenu;
  int mosaicRuns = 0;
  window_->commands().Set(M::Main, 3, [&](int, const ui::CommandDef&) { ++mosaicRuns; });
  window_->SyncMenus();
  const int mainIds[] = {3, 34, 35, 36};
  for (const int id : mainIds) EXPECT_TRUE(window_->commands().IsEnabled(M::Main, id)) << id;
  EXPECT_TRUE(window_->commands().DisabledReason(M::ChannelList, 13).empty());
  EXPECT_TRUE(window_->recordButton()->isEnabled());

  window_->DisableForAlternativeEngine();
  const std::string reason = "Недоступно со встроенным движком GStreamer";
  for (const int id : mainIds) {
    QAction* action = FindAction(window_->mainMenu(), id);
    EXPECT_FALSE(action->isEnabled()) << id;
    EXPECT_EQ(action->toolTip().toStdString(), reason) << id;
    EXPECT_FALSE(window_->commands().Dispatch(M::Main, id)) << id;
  }
  for (const int id : {1, 4, 11, 13}) {
    EXPECT_FALSE(window_->commands().IsEnabled(M::ChannelList, id)) << id;
    EXPECT_EQ(window_->commands().DisabledReason(M::ChannelList, id), reason) << id;
  }
  EXPECT_EQ(mosaicRuns, 0);
  EXPECT_FALSE(window_->recordButton()->isEnabled());
  EXPECT_EQ(window_->recordButton()->toolTip().toStdString(), reason);
  // Playback, volume and channel commands are untouched.
  for (const int id : {32, 33, 42, 45, 46}) {
    EXPECT_TRUE(window_->commands().IsEnabled(M::Main, id)) << id;
  }
  EXPECT_TRUE(window_->commands().IsEnabled(M::ChannelList, 15));
}

// Default shortcuts and "Keys" overrides: which commands a key runs and what the caption says.
TEST_F(CommandTableTest, DefaultShortcutsAndKeysOverrides) {
  test::WriteFile(profile_.File("strimora.User.ini"),
                  "[Keys]\ncount=5\n0=70;0;1\n1=32;0;33\n2=13;0;62\n3=junk\n4=38;0;64\n");
  Build();
  const ui::ShortcutMap& keys = window_->shortcuts();
  struct Case {
    int key, modifiers;
    std::vector<int> commands;
  };
  const Case cases[] = {
      {8, 0, {47}},               // Backspace: previous channel
      {113, 0, {34}},             // F2: record
      {70, 0, {0, 1}},            // F: full screen, and (from "Keys") the other monitor
      {70, ui::kModCtrl, {}},     // Ctrl+F moved away from command 1
      {32, 0, {32, 33}},          // Space: play/pause keeps it, stop gets it too (both run)
      {83, ui::kModCtrl, {}},     // stop's Ctrl+S is replaced
      {80, ui::kModCtrl, {60}},   // Ctrl+P: settings
      {88, ui::kModAlt, {}},      // exit's Alt+X was replaced by Up, which never matches
      {45, ui::kModShift, {38}},  // Shift+Insert: clipboard address
      {13, 0, {}},                // Enter and arrows stay the video window's own keys
      {38, 0, {}},
      {'5', 0, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(keys.CommandsFor(c.key, c.modifiers), c.commands) << c.key << "+" << c.modifiers;
  }
  EXPECT_EQ(FindAction(window_->mainMenu(), 1)->text(),
            QString::fromUtf8("На другой монитор\t(F)"));
  EXPECT_EQ(FindAction(window_->mainMenu(), 60)->text(), QString::fromUtf8("Настройки\t(Ctrl+P)"));
  EXPECT_EQ(FindAction(window_->mainMenu(), 33)->text(), QString::fromUtf8("Остановить\t(Space)"));
  EXPECT_EQ(FindAction(window_->mainMenu(), 64)->text(), QString::fromUtf8("Выход\t(Up)"));
  struct Name {
    int key, modifiers;
    const char* text;
  };
  const Name names[] = {{107, 0, "Num +"}, {191, 0, "?"},    {113, 12, "Ctrl+Shift+F2"},
                        {0, 0, "<None>"},  {250, 0, "#250"}, {65, 16, "#16+A"}};
  for (const Name& n : names) EXPECT_EQ(ui::KeyName(n.key, n.modifiers), n.text);
}

// Sizes come from the table, never from the caption; "&" in a channel name stays an "&".
TEST_F(CommandTableTest, VideoSizesAndAmpersandCaptions) {
  Build();
  window_->show();
  window_->RunCommand(20);  // 640x360
  ASSERT_TRUE(test::WaitFor(
      [&] {
        QCoreApplication::processEvents();
        return window_->video()->size() == QSize(640, 360);
      },
      5s))
      << window_->video()->width() << "x" << window_->video()->height();
  EXPECT_EQ(ui::MenuCaption("Rock & Roll"), QString("Rock && Roll"));
}

// What a newcomer tripped over: Enter or Down in the search box lands on the first channel
// found, and a click on the volume slider moves it there and tells the level.
TEST_F(CommandTableTest, SearchBoxKeysAndVolumeSliderClick) {
  Build();
  channels::ChannelTable& table = channels::Channels();
  channels::ResetTable(table);
  ASSERT_EQ(channels::ParsePlaylist(table,
                                    "#EXTM3U\r\n#EXTINF:-1,Alpha\r\nhttp://h/1\r\n"
                                    "#EXTINF:-1,Beta\r\nhttp://h/2\r\n"
                                    "#EXTINF:-1,Bravo\r\nhttp://h/3")
                .channelCount,
            3);
  window_->RefreshChannelList();
  window_->show();
  auto* search = window_->findChild<QLineEdit*>();
  ASSERT_NE(search, nullptr);
  for (const int key : {Qt::Key_Down, Qt::Key_Return}) {
    search->setFocus();
    search->setText("br");
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(search, &press);
    EXPECT_EQ(window_->channelView()->SelectedChannel(), 3) << key;
    EXPECT_TRUE(window_->channelView()->hasFocus() || !window_->isActiveWindow()) << key;
  }

  QSlider* slider = window_->volumeSlider();
  slider->setValue(0);
  ASSERT_TRUE(test::WaitFor(
      [&] {
        QCoreApplication::processEvents();
        return slider->isVisible() && slider->width() > 50;
      },
      5s));
  const QPoint at(slider->width() * 3 / 4, slider->height() / 2);
  QMouseEvent down(QEvent::MouseButtonPress, at, slider->mapToGlobal(at), Qt::LeftButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(slider, &down);
  QMouseEvent up(QEvent::MouseButtonRelease, at, slider->mapToGlobal(at), Qt::LeftButton,
                 Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(slider, &up);
  // Three quarters of the groove, give or take the handle's half width.
  EXPECT_GE(slider->value(), 13);
  EXPECT_LE(slider->value(), 17);
  EXPECT_EQ(slider->toolTip(), QString::fromUtf8("Громкость: ") +
                                   QString::number(slider->value() * 100 / slider->maximum()) +
                                   "%");
}
