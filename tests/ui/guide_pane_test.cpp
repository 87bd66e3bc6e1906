// The guide in the main window, built in this process on Qt's offscreen platform: a channel
// list of streams on a loopback server, a guide downloaded from that server by the guide
// update, the programmes on air in the channel rows, the day guide pane (command 49) with the
// programme on air selected, and a past programme played from the archive service through the
// real player (the server sees the request). Command 53 matches the channels to the guide
// names and stores the result in their settings.
#include "ui/guide_pane.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QScrollBar>
#include <ctime>

#include "app/log.h"
#include "app/profile.h"
#include "app/settings.h"
#include "app/settings_keys.h"
#include "channels/channel_table.h"
#include "channels/m3u_reader.h"
#include "guide/guide_store.h"
#include "guide/guide_update.h"
#include "playback/player_facade.h"
#include "support/http_test_server.h"
#include "support/test_support.h"
#include "ui/channel_list_view.h"
#include "ui/main_window.h"
#include "ui/playback_controller.h"
#include "ui/sanitizer_support.h"

using namespace strimora;
using namespace std::chrono_literals;

namespace {

// "yyyyMMddHHmmss +0000" of a Unix time (the tests run with TZ=UTC).
std::string XmltvStamp(std::time_t t) {
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d%H%M%S +0000", &tm);
  return buf;
}

struct Programme {
  int fromMinutes;  // start relative to now (whole minutes)
  const char* title;
};

constexpr Programme kProgrammes[] = {
    {-180, "Past show"}, {-120, "Earlier show"}, {-30, "Current show"}, {30, "Next show"}};

std::string GuideXml(std::time_t minute) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tv>\n"
      "<channel id=\"c1\"><display-name>Channel One</display-name></channel>\n";
  for (size_t i = 0; i < std::size(kProgrammes); ++i) {
    const std::time_t start = minute + kProgrammes[i].fromMinutes * 60;
    const std::time_t stop = i + 1 < std::size(kProgrammes)
                                 ? minute + kProgrammes[i + 1].fromMinutes * 60
                                 : start + 3600;
    xml += "<programme start=\"" + XmltvStamp(start) + "\" stop=\"" + XmltvStamp(stop) +
           "\" channel=\"c1\"><title>" + std::string(kProgrammes[i].title) +
           "</title></programme>\n";
  }
  return xml + "</tv>\n";
}

// Local date-time of a Unix time (TZ=UTC), as the guide shows it.
std::string Hm(std::time_t t) { return base::FormatDateTime("HH:mm", base::FromUnixTime(t)); }
std::string Stamp(std::time_t t) {
  const base::DateTime v = base::FromUnixTime(t);
  return base::FormatDateTime("yyyy-MM-dd", v) + "T" + base::FormatDateTime("HH:mm:ss", v);
}

void LoadList(const std::string& text) {
  channels::ChannelTable& table = channels::Channels();
  channels::ResetTable(table);
  ASSERT_GT(channels::ParsePlaylist(table, text).channelCount, 0);
}

bool WaitUi(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  return test::WaitFor(
      [&] {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        return done();
      },
      timeout);
}

int RowWith(const ui::GuidePane* pane, const QString& text) {
  for (int row = 0; row < pane->count(); ++row) {
    if (pane->item(row)->text().contains(text)) return row;
  }
  return -1;
}

void PressEnter(QWidget* widget) {
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(widget, &press);
}

class GuideWindowTest : public ::testing::Test {
 protected:
  test::TempDir profile_;
  test::TempDir runtime_;
  test::EnvGuard env_{"StrimoraProfile", profile_.path().c_str()};
  test::EnvGuard rt_{"XDG_RUNTIME_DIR", runtime_.path().c_str()};
  test::EnvGuard qpa_{"QT_QPA_PLATFORM", "offscreen"};
  struct ZoneReset {
    ~ZoneReset() { tzset(); }  // after the guard below has put TZ back
  } zoneReset_;
  test::EnvGuard tz_{"TZ", "UTC"};
  int argc_ = 1;
  char name_[9] = "ui_tests";
  char* argv_[2] = {name_, nullptr};

  void SetUp() override {
    tzset();
    ASSERT_TRUE(app::InitProfile({}, profile_.File("strimora")).ok);
    test::WriteFile(app::AppFile(app::AppFileKind::LogFile), "");
    app::SetLogEnabled(true);
  }
  void TearDown() override { app::SetLogEnabled(false); }

  // A short MPEG-TS clip of generated video in the profile folder.
  std::string MakeClip() {
    const std::string clip = profile_.File("clip.ts");
    const int status = test::RunShell(
        "ffmpeg -hide_banner -loglevel error -y -f lavfi -i "
        "testsrc=duration=3:size=160x120:rate=25 -c:v mpeg2video -f mpegts '" +
        clip + "'");
    return status == 0 ? clip : std::string();
  }

  // The guide as the update fetches it from `address` and builds it; empty on failure.
  std::string UpdateGuide(const std::string& address) {
    const std::string folder = profile_.File("TVGuide");
    guide::GuideUpdateConfig config;
    config.folder = folder;
    config.startDelay = 0ms;
    config.endDelay = 0ms;
    guide::GuideUpdater updater(config, {});
    if (!updater.Start(address) || !updater.WaitIdle(60s) || !updater.LastReport().swapped) {
      return {};
    }
    return folder;
  }
};

}  // namespace

TEST_F(GuideWindowTest, RowsPaneAndArchiveRequestFromALoopbackGuide) {
  STRIMORA_NEED_PROGRAM("ffmpeg");
  const std::string clip = MakeClip();
  ASSERT_FALSE(clip.empty());
  const std::time_t minute = std::time(nullptr) / 60 * 60;
  test::HttpTestServer server;
  ASSERT_TRUE(server.ok());
  server.Body("/guide.xml", GuideXml(minute), "application/xml");
  server.File("/live1.ts", clip);
  server.File("/archive", clip);
  LoadList("#EXTM3U\n#EXTINF:-1 tvg-id=\"c1\",Channel One\n" + server.Url("/live1.ts") +
           "\n#EXTINF:-1,Channel Two\n" + server.Url("/live2.ts") + "\n");

  const std::string folder = UpdateGuide(server.Url("/guide.xml"));
  ASSERT_FALSE(folder.empty());
  guide::GuideStore store(folder);
  store.LoadIndex();

  test::KeepVlcPluginsLoaded();
  QApplication qapp(argc_, argv_);
  app::FormSettings settings;
  playback::PlayerFacade facade;
  ui::MainWindow window(settings);
  ASSERT_TRUE(facade.LoadEngine(0, "aout=dummy,vout=dummy", profile_.File("strimora.Vlc.ini")));
  ui::PlaybackController playback(window, facade, settings);
  ui::GuideUiHooks hooks;
  hooks.archiveService = [&] { return server.Url("/archive"); };
  hooks.playAddress = [&](const std::string& address) { playback.switcher().OpenAddress(address); };
  ui::GuideController guideUi(window, store, hooks);
  window.RefreshChannelList();
  window.resize(900, 500);
  window.show();

  // The row of channel 1 shows its programme on air; channel 2 has no guide.
  guideUi.RefreshVisibleRows();
  ui::ChannelListModel* model = window.channelModel();
  const QModelIndex row1 = model->index(model->RowOfChannel(1));
  const QString expectedTimes = QString::fromStdString(Hm(minute - 1800) + "-" + Hm(minute + 1800));
  ASSERT_TRUE(WaitUi(
      [&] { return model->data(row1, ui::ChannelListModel::NowPlayingRole).toString() != ""; },
      30s));
  const QString now1 = model->data(row1, ui::ChannelListModel::NowPlayingRole).toString();
  EXPECT_TRUE(now1.startsWith(expectedTimes + ", ")) << now1.toStdString();
  EXPECT_TRUE(now1.endsWith("% Current show")) << now1.toStdString();
  const QModelIndex row2 = model->index(model->RowOfChannel(2));
  EXPECT_EQ(model->data(row2, ui::ChannelListModel::NowPlayingRole).toString(), "");

  // Command 49 opens the day guide of the channel selected in the list.
  window.channelView()->SelectChannel(1);
  window.RunCommand(49);
  ui::GuidePane* pane = guideUi.pane();
  ASSERT_TRUE(WaitUi([&] { return RowWith(pane, "Next show") >= 0; }, 30s));
  EXPECT_TRUE(window.commands().IsChecked(ui::CommandMenu::Main, 49));
  EXPECT_TRUE(pane->isVisible());
  const int current = RowWith(pane, "Current show");
  ASSERT_GE(current, 0);
  EXPECT_EQ(pane->currentRow(), current);
  EXPECT_EQ(pane->item(current)->text().toStdString(),
            "   " + Hm(minute - 1800) + "  Current show");
  EXPECT_EQ(pane->EntryAt(current), 3);
  EXPECT_EQ(pane->EntryAt(1), 0);  // the day header
  EXPECT_TRUE(pane->item(1)->text().startsWith(" ")) << pane->item(1)->text().toStdString();

  // A past programme plays from the archive: the player asks the archive service for it.
  const int earlier = RowWith(pane, "Earlier show");
  ASSERT_GE(earlier, 0);
  pane->setCurrentRow(earlier);
  PressEnter(pane);
  ASSERT_TRUE(WaitUi([&] { return server.Count("/archive") > 0; }, 60s))
      << test::ReadFile(app::AppFile(app::AppFileKind::LogFile));
  std::string query;
  for (const auto& request : server.Requests()) {
    if (request.path == "/archive" && query.empty()) query = request.query;
  }
  EXPECT_EQ(query, "mrl=http%3A%2F%2F127.0.0.1%3A" + std::to_string(server.port()) +
                       "%2Flive1.ts&tvg=c1&time=" + Stamp(minute - 7200) +
                       "&end=" + Stamp(minute - 1800));

  // Command 49 again closes the pane.
  window.RunCommand(49);
  EXPECT_FALSE(pane->isVisible());
  EXPECT_FALSE(window.commands().IsChecked(ui::CommandMenu::Main, 49));
  guideUi.Stop();
  playback.StopForShutdown();
}

// A list without an archive service whose channel announces its own archive ("append" with
// a template, two days): the pane marks the past programmes, and activating one plays the
// address built by the channel's rule (the server sees it).
TEST_F(GuideWindowTest, ChannelOwnArchiveIsMarkedAndRequested) {
  STRIMORA_NEED_PROGRAM("ffmpeg");
  const std::string clip = MakeClip();
  ASSERT_FALSE(clip.empty());
  const std::time_t minute = std::time(nullptr) / 60 * 60;
  test::HttpTestServer server;
  ASSERT_TRUE(server.ok());
  server.Body("/guide.xml", GuideXml(minute), "application/xml");
  server.File("/c1/index.ts", clip);
  LoadList(
      "#EXTM3U\n#EXTINF:-1 tvg-id=\"c1\" catchup=\"append\" catchup-days=\"2\" "
      "catchup-source=\"?utc=${start}&len=${duration}\",Channel One\n" +
      server.Url("/c1/index.ts") + "\n");
  const std::string folder = UpdateGuide(server.Url("/guide.xml"));
  ASSERT_FALSE(folder.empty());
  guide::GuideStore store(folder);
  store.LoadIndex();

  test::KeepVlcPluginsLoaded();
  QApplication qapp(argc_, argv_);
  app::FormSettings settings;
  playback::PlayerFacade facade;
  ui::MainWindow window(settings);
  ASSERT_TRUE(facade.LoadEngine(0, "aout=dummy,vout=dummy", profile_.File("strimora.Vlc.ini")));
  ui::PlaybackController playback(window, facade, settings);
  ui::GuideUiHooks hooks;  // no archive service
  hooks.playAddress = [&](const std::string& address) { playback.switcher().OpenAddress(address); };
  ui::GuideController guideUi(window, store, hooks);
  window.RefreshChannelList();
  window.resize(900, 500);
  window.show();

  window.channelView()->SelectChannel(1);
  window.RunCommand(49);
  ui::GuidePane* pane = guideUi.pane();
  ASSERT_TRUE(WaitUi([&] { return RowWith(pane, "Next show") >= 0; }, 30s));
  const auto marked = [&](const char* title) {
    return pane->item(RowWith(pane, title))->data(ui::GuidePane::kInArchiveRole).toBool();
  };
  EXPECT_TRUE(marked("Past show"));
  EXPECT_TRUE(marked("Earlier show"));
  EXPECT_FALSE(marked("Current show"));
  EXPECT_FALSE(marked("Next show"));
  EXPECT_FALSE(pane->item(RowWith(pane, "Past show"))->icon().isNull());

  // The programme on air is not over: nothing is asked for. A past one plays from the archive.
  pane->setCurrentRow(RowWith(pane, "Current show"));
  PressEnter(pane);
  pane->setCurrentRow(RowWith(pane, "Earlier show"));
  PressEnter(pane);
  ASSERT_TRUE(WaitUi([&] { return server.Count("/c1/index.ts") > 0; }, 60s))
      << test::ReadFile(app::AppFile(app::AppFileKind::LogFile));
  std::vector<std::string> queries;
  for (const auto& request : server.Requests()) {
    if (request.path == "/c1/index.ts") queries.push_back(request.query);
  }
  ASSERT_FALSE(queries.empty());
  for (const std::string& query : queries) {  // the player's requests, all for that programme
    EXPECT_EQ(query, "utc=" + std::to_string(minute - 7200) + "&len=5400");
  }
  guideUi.Stop();
  playback.StopForShutdown();
}

// A minute later the same day's listing comes again with the programme that ended now in the
// archive and the next one on air: the marks and the selection follow in place, the user's
// scroll position stays, a selection the user moved stays, and other lines replace the list.
TEST_F(GuideWindowTest, OpenListingFollowsTheClockInPlace) {
  QApplication qapp(argc_, argv_);
  const auto listing = [](int onAir, int archivedUpTo, int lines) {
    guide::DayListing day;
    day.hasGuide = true;
    day.lines.push_back({"Header", 0, false});
    for (int entry = 1; entry < lines; ++entry) {
      day.lines.push_back({"Show " + std::to_string(entry), entry, entry <= archivedUpTo});
    }
    day.selected = onAir;
    day.firstVisible = std::max(0, onAir - 6);
    return day;
  };
  ui::GuidePane pane;
  pane.resize(240, 120);
  pane.show();
  pane.ShowListing(listing(20, 0, 40));
  EXPECT_EQ(pane.currentRow(), 20);
  EXPECT_TRUE(pane.item(19)->icon().isNull());  // no archive: no marks at all
  pane.verticalScrollBar()->setValue(3);
  const int scrolled = pane.verticalScrollBar()->value();

  pane.UpdateListing(listing(21, 20, 40));
  EXPECT_EQ(pane.currentRow(), 21);
  EXPECT_TRUE(pane.item(20)->data(ui::GuidePane::kInArchiveRole).toBool());
  EXPECT_FALSE(pane.item(20)->icon().isNull());
  EXPECT_FALSE(pane.item(21)->data(ui::GuidePane::kInArchiveRole).toBool());
  EXPECT_EQ(pane.verticalScrollBar()->value(), scrolled);

  pane.setCurrentRow(5);  // the user picks a programme: the next minute leaves it selected
  pane.UpdateListing(listing(22, 21, 40));
  EXPECT_EQ(pane.currentRow(), 5);
  EXPECT_TRUE(pane.item(21)->data(ui::GuidePane::kInArchiveRole).toBool());

  pane.UpdateListing(listing(3, 0, 10));  // another day's lines: shown anew
  EXPECT_EQ(pane.count(), 10);
  EXPECT_EQ(pane.currentRow(), 3);
}

TEST_F(GuideWindowTest, MatchingStoresGuideNamesAndReturnsToTheChannel) {
  LoadList(
      "#EXTM3U\n#EXTINF:-1,Первый "
      "канал\nhttp://127.0.0.1:9/1\n#EXTINF:-1,НТВ\nhttp://127.0.0.1:9/2\n"
      "#EXTINF:-1,Zzzz\nhttp://127.0.0.1:9/3\n");
  channels::Channels().currentIndex = 2;
  QApplication qapp(argc_, argv_);
  app::FormSettings settings;
  ui::MainWindow window(settings);
  test::TempDir guideDir;
  guide::GuideStore store(guideDir.path());
  std::vector<std::string> names = {"Первый", "НТВ", "Россия 1"};
  std::vector<std::string> overlay;
  std::vector<int> played;
  int stops = 0;
  ui::GuideUiHooks hooks;
  hooks.guideNames = [&] { return names; };
  hooks.showOverlay = [&](const std::string& text) { overlay.push_back(text); };
  hooks.playChannel = [&](int index) { played.push_back(index); };
  hooks.stopPlayback = [&] { ++stops; };
  ui::GuideController guideUi(window, store, hooks);
  bool finished = false, ok = false;
  QObject::connect(&guideUi, &ui::GuideController::matchingFinished, [&](bool result) {
    finished = true;
    ok = result;
  });

  window.RunCommand(53);
  EXPECT_FALSE(window.commands().IsEnabled(ui::CommandMenu::Main, 53));  // while it runs
  ASSERT_TRUE(WaitUi([&] { return finished; }, 30s));
  EXPECT_TRUE(ok);
  EXPECT_TRUE(window.commands().IsEnabled(ui::CommandMenu::Main, 53));
  const channels::ChannelTable& table = channels::Channels();
  EXPECT_EQ(channels::SettingsField(table[1].settings, channels::kFieldGuideName), "Первый");
  // An exact hit keeps the name empty (the channel's own name finds the guide).
  EXPECT_EQ(channels::SettingsField(table[2].settings, channels::kFieldGuideName), "");
  EXPECT_EQ(channels::SettingsField(table[3].settings, channels::kFieldGuideName), "");
  // Stored as settings are: the user settings file has channel 1's new string.
  EXPECT_EQ(app::ReadChannelSettings(channels::ChannelKey(table, 1), ""), table[1].settings);
  EXPECT_EQ(stops, 1);
  EXPECT_EQ(played, std::vector<int>{2});
  EXPECT_EQ(overlay, std::vector<std::string>{"Автоматическое сопоставление : OK"});

  // No guide names and an update that cannot reach its source: an error, nothing changed.
  const std::string before = table[1].settings;
  names.clear();
  overlay.clear();
  played.clear();
  guide::GuideUpdateConfig config;
  config.folder = guideDir.File("TVGuide");
  config.startDelay = 0ms;
  guide::GuideUpdater updater(config, {});
  const std::string unreachable =
      "http://127.0.0.1:" + std::to_string(test::FreeLoopbackPort()) + "/guide.xml";
  bool updateStarted = false;
  hooks.startGuideUpdate = [&] { updateStarted = updater.Start(unreachable); };
  finished = false;
  ui::GuideController second(window, store, hooks);
  QObject::connect(&second, &ui::GuideController::matchingFinished, [&](bool result) {
    finished = true;
    ok = result;
  });
  window.RunCommand(53);
  EXPECT_TRUE(finished);
  EXPECT_FALSE(ok);
  EXPECT_TRUE(updateStarted);
  EXPECT_EQ(overlay, std::vector<std::string>{"Автоматическое сопоставление : Error!"});
  EXPECT_TRUE(played.empty());
  EXPECT_EQ(table[1].settings, before);
  EXPECT_TRUE(updater.WaitIdle(30s));
  EXPECT_FALSE(updater.LastReport().swapped);
}
