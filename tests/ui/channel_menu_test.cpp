// The "Каналы" submenu of the main window over a list longer than it shows: the window built
// in this process on Qt's offscreen platform.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>

#include "app/profile.h"
#include "app/settings_keys.h"
#include "channels/channel_table.h"
#include "channels/m3u_reader.h"
#include "support/test_support.h"
#include "ui/main_menu.h"
#include "ui/main_window.h"

using namespace strimora;

namespace {

std::string NumberedList(int count) {
  std::string text = "#EXTM3U";
  for (int i = 1; i <= count; ++i) {
    text += "\r\n#EXTINF:-1,C" + std::to_string(i) + "\r\nhttp://h/" + std::to_string(i);
  }
  return text;
}

void Load(int count) {
  channels::ChannelTable& table = channels::Channels();
  channels::ResetTable(table);
  ASSERT_EQ(channels::ParsePlaylist(table, NumberedList(count)).channelCount, count);
}

QAction* CommandAction(QMenu* menu, int id) {
  for (QAction* action : menu->actions()) {
    if (action->data().toInt() == id) return action;
  }
  return nullptr;
}

}  // namespace

TEST(ChannelMenu, SubmenuStopsAt2047ChannelsAndSaysHowManyMore) {
  test::TempDir profile;
  test::EnvGuard env("StrimoraProfile", profile.path().c_str());
  test::TempDir runtime;
  test::EnvGuard rt("XDG_RUNTIME_DIR", runtime.path().c_str());
  test::EnvGuard qpa("QT_QPA_PLATFORM", "offscreen");
  ASSERT_TRUE(app::InitProfile({}, profile.File("strimora")).ok);
  int argc = 1;
  char name[] = "ui_tests";
  char* argv[] = {name, nullptr};
  QApplication qapp(argc, argv);
  app::FormSettings settings;
  ui::MainWindow window(settings);
  std::vector<int> switched;
  window.onSwitchChannel = [&](int n) { switched.push_back(n); };

  Load(2100);
  window.RebuildChannelMenu();
  QMenu* menu = window.channelsSubmenu();
  ASSERT_NE(menu, nullptr);
  QAction* last = CommandAction(menu, ui::kFirstChannelCommand + 2047);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->text(), QString("2047. C2047"));
  EXPECT_EQ(CommandAction(menu, ui::kFirstChannelCommand + 2048), nullptr);
  EXPECT_EQ(menu->actions().back()->text(), QString::fromUtf8("Ещё каналов в списке: 53"));
  EXPECT_FALSE(menu->actions().back()->isEnabled());
  // Channels past the submenu are still reached by their command (as "/ch" forwards it).
  window.RunCommand(ui::kFirstChannelCommand + 2100);
  window.RunCommand(ui::kFirstChannelCommand + 2101);  // no such channel
  EXPECT_EQ(switched, std::vector<int>{2100});

  // A shorter list: every channel has its item and the note is gone.
  Load(30);
  window.RebuildChannelMenu();
  EXPECT_EQ(menu->actions().back()->data().toInt(), ui::kFirstChannelCommand + 30);
  EXPECT_TRUE(menu->actions().back()->isEnabled());
  EXPECT_EQ(CommandAction(menu, ui::kFirstChannelCommand + 31), nullptr);
}
