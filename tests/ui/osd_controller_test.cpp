// The overlay in the player's window (digits typed over the video, command 51, the volume
// level), the English interface through the command table, the inactivity stop on a fake
// clock, and the screen-saver inhibit seen by a listener on a private session bus.
#include "ui/osd_controller.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QSlider>
#include <QTimer>
#include <QTranslator>
#include <csignal>
#include <map>
#include <memory>

#include "app/profile.h"
#include "app/settings_keys.h"
#include "channels/channel_table.h"
#include "channels/m3u_reader.h"
#include "platform/files.h"
#include "platform/process.h"
#include "playback/player_facade.h"
#include "support/test_support.h"
#include "ui/menu_actions.h"
#include "ui/offscreen_app.h"
#include "ui/sanitizer_support.h"
#include "ui/commands.h"
#include "ui/inactivity.h"
#include "ui/main_window.h"
#include "ui/playback_controller.h"
#include "ui/screensaver.h"
#include "ui/translations.h"
#include "ui/ui_text.h"

using namespace strimora;
using namespace std::chrono_literals;

namespace {

using test::FindAction;

void LoadChannels(int count) {
  std::string text = "#EXTM3U";
  for (int i = 1; i <= count; ++i) {
    text += "\r\n#EXTINF:-1,C" + std::to_string(i) + "\r\nhttp://127.0.0.1:9/" + std::to_string(i);
  }
  channels::ResetTable(channels::Channels());
  ASSERT_EQ(channels::ParsePlaylist(channels::Channels(), text).channelCount, count);
}

bool Pump(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  return test::WaitFor(
      [&] {
        QCoreApplication::processEvents();
        return condition();
      },
      limit);
}

class OsdTest : public ::testing::Test, protected test::OffscreenApp {
 protected:
  void SetUp() override { ASSERT_TRUE(app::InitProfile({}, profile_.File("strimora")).ok); }
  void Build() {
    window_ = std::make_unique<ui::MainWindow>(settings_);
    playback_ = std::make_unique<ui::PlaybackController>(*window_, facade_, settings_);
    osd_ = std::make_unique<ui::OsdController>(*window_, *playback_, facade_, settings_);
    window_->SyncMenus();
    window_->show();
    window_->formCreated = true;
  }
  void TearDown() override {
    osd_.reset();
    playback_.reset();
    window_.reset();
    ui::InstallTranslations("ru");
  }

  app::FormSettings settings_;
  playback::PlayerFacade facade_;
  std::unique_ptr<ui::MainWindow> window_;
  std::unique_ptr<ui::PlaybackController> playback_;
  std::unique_ptr<ui::OsdController> osd_;
};

// Digits typed over the video pick a channel; command 51 shows the current channel; volume
// commands show the level.
TEST_F(OsdTest, DigitsCommand51AndVolumeReachTheOverlay) {
  LoadChannels(30);
  Build();
  ui::Overlay& overlay = osd_->overlay();
  QKeyEvent one(QEvent::KeyPress, Qt::Key_1, Qt::NoModifier, "1");
  QApplication::sendEvent(window_.get(), &one);
  EXPECT_TRUE(overlay.typing());
  EXPECT_EQ(overlay.labelText(), " 1 ");
  QKeyEvent two(QEvent::KeyPress, Qt::Key_2, Qt::KeypadModifier, "2");  // numeric pad
  QApplication::sendEvent(window_.get(), &two);
  // 12 × 10 > 30 channels: taken at once.
  ASSERT_TRUE(Pump([] { return channels::Channels().currentIndex == 12; }, 10s));

  window_->RunCommand(51);
  EXPECT_TRUE(overlay.labelShown());
  EXPECT_EQ(overlay.labelText(), " 12. C12  ");

  window_->volumeSlider()->setValue(10);
  window_->RunCommand(40);  // one step of 20 up
  EXPECT_EQ(overlay.bandMessage(), "$vol|0|Громкость|55|55%|");
  EXPECT_TRUE(overlay.hideTimer()->isActive());
}

// Command 43 steps through the audio tracks of the stream on screen, wrapping after the last,
// applies the choice to the player and names the track in the overlay.
TEST_F(OsdTest, Command43CyclesTheAudioTracksOfThePlayingStream) {
  STRIMORA_NEED_PROGRAM("ffmpeg");
  const std::string clip = profile_.File("two-tracks.ts");
  ASSERT_EQ(test::RunShell("ffmpeg -hide_banner -loglevel error -y -f lavfi -i "
                           "testsrc=duration=30:size=160x120:rate=25 -f lavfi -i "
                           "sine=frequency=440:duration=30 -f lavfi -i "
                           "sine=frequency=880:duration=30 -map 0 -map 1 -map 2 -c:v mpeg2video "
                           "-c:a mp2 -f mpegts '" + clip + "'"),
            0);
  channels::ResetTable(channels::Channels());
  ASSERT_EQ(channels::ParsePlaylist(channels::Channels(), "#EXTM3U\n#EXTINF:-1,Two\n" + clip + "\n")
                .channelCount,
            1);
  test::KeepVlcPluginsLoaded();
  ASSERT_TRUE(facade_.LoadEngine(0, "aout=dummy,vout=dummy", profile_.File("strimora.Vlc.ini")));
  Build();
  playback_->SwitchTo(1);
  ASSERT_TRUE(Pump([&] { return facade_.player_isplaying(); }, 30s));
  ui::Overlay& overlay = osd_->overlay();
  auto& panel = playback_->switcher().channelPanel();
  // One press of 43 and its answer in the band.
  const auto press = [&] {
    overlay.HideAll();
    window_->RunCommand(43);
    Pump([&] { return overlay.bandMessage().startsWith("$info|"); }, 10s);
    return overlay.bandMessage();
  };
  // The tracks are known once the stream's audio has started; until then 43 says there are none.
  const auto stepTo = [&](int track) {
    const QString expected = "$info|" + QString::number(track) + ": ";
    const auto until = std::chrono::steady_clock::now() + 20s;
    for (int attempt = 0; attempt < 400 && std::chrono::steady_clock::now() < until; ++attempt) {
      if (press().startsWith(expected)) return true;
      Pump([] { return false; }, 50ms);  // the answer was "none yet": give the stream time
    }
    return false;
  };
  const int first = panel.audioTrack;
  const int second = first == 1 ? 2 : 1;
  ASSERT_TRUE(stepTo(second)) << overlay.bandMessage().toStdString();
  EXPECT_EQ(panel.audioTrack, second);
  EXPECT_TRUE(stepTo(first)) << overlay.bandMessage().toStdString();  // wraps after the last
  playback_->StopForShutdown();
}

// With English chosen, every menu text comes from the command table in English; Russian
// brings the program's own texts back.
TEST_F(OsdTest, EnglishInterfaceThroughTheCommandTable) {
  test::WriteFile(profile_.File("strimora.User.ini"), "[Settings]\nlanguage=en\n");
  EXPECT_EQ(ui::InterfaceLanguage(), "en");
  ASSERT_TRUE(ui::InstallTranslations(ui::InterfaceLanguage()))
      << "bin/lang/strimora_en.qm is built from data/lang/strimora_en.ts";
  Build();
  EXPECT_EQ(FindAction(window_->mainMenu(), 33)->text(), "Stop\t(Ctrl+S)");
  EXPECT_EQ(FindAction(window_->mainMenu(), 64)->text(), "Exit\t(Alt+X)");
  EXPECT_EQ(FindAction(window_->mainMenu(), 29)->text(), "Playback");
  QAction* surfing = FindAction(window_->mainMenu(), 3);
  EXPECT_FALSE(surfing->isEnabled());
  EXPECT_EQ(surfing->toolTip(), "Not available: no channel-surfing grid");
  window_->RunCommand(40);
  EXPECT_TRUE(osd_->overlay().bandMessage().startsWith("$vol|0|Volume|"));
  // The window's own texts follow.
  const QLineEdit* search = window_->findChild<QLineEdit*>();
  ASSERT_NE(search, nullptr);
  EXPECT_EQ(search->placeholderText(), "Find a channel");
  window_->RunCommand(0);
  EXPECT_EQ(FindAction(window_->mainMenu(), 0)->text(), "Leave full screen\t(F)");
  window_->RunCommand(0);

  osd_.reset();
  playback_.reset();
  window_.reset();
  ASSERT_TRUE(ui::InstallTranslations("ru"));
  Build();
  EXPECT_EQ(FindAction(window_->mainMenu(), 33)->text(), "Остановить\t(Ctrl+S)");

  EXPECT_EQ(ui::LanguageOfLocale("ru_RU"), "ru");
  EXPECT_EQ(ui::LanguageOfLocale("en_GB"), "en");
  EXPECT_EQ(ui::LanguageOfLocale("de_DE"), "en");
  EXPECT_EQ(ui::LanguageOfLocale("C"), "ru");
}

// Every text of the command table and every text the translation file lists has an English
// entry: a new text without a translation fails here.
TEST_F(OsdTest, EveryTextHasAnEnglishTranslation) {
  ASSERT_TRUE(ui::InstallTranslations("en"));
  std::vector<std::string> missing;
  auto check = [&](const char* text) {
    const QString source = QString::fromUtf8(text);
    if (source.isEmpty() || source == "-" || !source.contains(QRegularExpression("[А-Яа-яЁё]")))
      return;
    if (ui::UiText(text) == source) missing.push_back(text);
  };
  for (const auto menu :
       {ui::CommandMenu::Main, ui::CommandMenu::ChannelList, ui::CommandMenu::Update}) {
    for (const ui::CommandDef& def : ui::CommandDefs(menu)) {
      check(def.text);
      if (def.missing) check(def.missing);
    }
  }
  QFile ts(QString::fromStdString(test::SourceDir()) + "/data/lang/strimora_en.ts");
  ASSERT_TRUE(ts.open(QIODevice::ReadOnly));
  const QString content = QString::fromUtf8(ts.readAll());
  EXPECT_FALSE(content.contains("type=\"unfinished\"")) << "untranslated entries in the file";
  const QRegularExpression source("<source>(.*?)</source>");
  int sources = 0;
  for (auto it = source.globalMatch(content); it.hasNext(); ++sources) {
    // The file's escapes: entities and the control characters lupdate writes as <byte>.
    const QString text = it.next()
                             .captured(1)
                             .replace("<byte value=\"xd\"/>", "\r")
                             .replace("&quot;", "\"")
                             .replace("&apos;", "'")
                             .replace("&gt;", ">")
                             .replace("&lt;", "<")
                             .replace("&amp;", "&");
    check(text.toUtf8().constData());
  }
  EXPECT_GT(sources, 70);
  EXPECT_TRUE(missing.empty()) << missing.size() << " texts without English, first: "
                               << (missing.empty() ? "" : missing.front());
}

// The inactivity stop on a fake clock: nothing until 30 s before the limit, then a warning
// that counts down, then the stop; pointer movement and keys start the time again.
TEST(Inactivity, WarnsThenStopsAndActivityRestartsTheTime) {
  ui::InactivityWatch watch;
  const QString label = "часов неактивности";
  const QPoint still(10, 10);
  struct Step {
    int64_t now;
    QPoint pointer;
    ui::InactivityVerdict::Kind kind;
    QString message;
  };
  const Step steps[] = {
      {1000, still, ui::InactivityVerdict::None, ""},
      {1000 + 3569, still, ui::InactivityVerdict::None, ""},
      {1000 + 3570, still, ui::InactivityVerdict::Warn,
       "Остановка из-за 01:00 часов неактивности через 30 секунд"},
      {1000 + 3590, still, ui::InactivityVerdict::Warn,
       "Остановка из-за 01:00 часов неактивности через 10 секунд"},
      {1000 + 3601, still, ui::InactivityVerdict::Stop,
       "Произошла остановка из-за 01:00 часов неактивности"},
      // The stop counts as activity: the hour starts again.
      {1000 + 3700, still, ui::InactivityVerdict::None, ""},
      // Movement just before the warning pushes it back.
      {1000 + 3601 + 3560, QPoint(11, 10), ui::InactivityVerdict::None, ""},
      {1000 + 3601 + 3600, QPoint(11, 10), ui::InactivityVerdict::None, ""},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.now);
    const ui::InactivityVerdict v = watch.Check(s.pointer, s.now, 3600, label);
    EXPECT_EQ(v.kind, s.kind);
    EXPECT_EQ(v.message, s.message);
  }
  watch.Activity(20000);
  EXPECT_EQ(watch.Check(QPoint(11, 10), 20000 + 3599, 3600, label).kind,
            ui::InactivityVerdict::Warn);
  // A limit under a minute counts as one minute.
  ui::InactivityWatch shortWatch;
  EXPECT_EQ(shortWatch.Check(still, 0, 5, label).kind, ui::InactivityVerdict::None);
  EXPECT_EQ(shortWatch.Check(still, 29, 5, label).kind, ui::InactivityVerdict::None);
  EXPECT_EQ(shortWatch.Check(still, 61, 5, label).kind, ui::InactivityVerdict::Stop);
}

// A stand-in for the desktop's screen-saver service that records the calls it gets.
class ScreenSaverService : public QDBusVirtualObject {
 public:
  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    calls.push_back(message.member());
    if (message.member() == "Inhibit") {
      connection.send(message.createReply(QVariant::fromValue(uint(4711))));
    } else if (message.member() == "UnInhibit") {
      released = message.arguments().value(0).toUInt();
      connection.send(message.createReply());
    }
    return true;
  }
  std::vector<QString> calls;
  uint released = 0;
};

// The inhibitor asks the session bus's screen-saver service to hold off while a picture is
// shown and gives the same cookie back when it stops; a private bus started here carries it.
// A session bus of the test's own: a dbus-daemon listening on a socket in a private folder,
// started here and ended with the object. (Started with posix_spawn: the thread sanitizer does
// not follow the clone that QProcess uses.)
class PrivateBus {
 public:
  PrivateBus() {
    const std::string socket = folder_.File("bus");
    pid_ = platform::StartProcess("/usr/bin/dbus-daemon", {"--session", "--nofork", "--nopidfile",
                                                           "--address=unix:path=" + socket});
    if (pid_ > 0 && test::WaitFor([&] { return platform::FileExists(socket); }, 15s)) {
      address_ = QString::fromStdString("unix:path=" + socket);
    }
  }
  ~PrivateBus() {
    for (const QString& name : names_) QDBusConnection::disconnectFromBus(name);
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      platform::WaitProcess(pid_);
    }
  }
  const QString& address() const { return address_; }
  QDBusConnection Connect(const QString& name) {
    names_.push_back(name);
    return QDBusConnection::connectToBus(address_, name);
  }
  // Runs a program with this bus as its session bus while the caller's event loop keeps
  // answering; its standard output.
  std::string RunClient(const std::string& command) {
    const std::string out = folder_.File("client.out");
    const pid_t pid = platform::StartProcess(
        "/bin/sh", {"-c", "DBUS_SESSION_BUS_ADDRESS='" + address_.toStdString() + "' " + command +
                              " > '" + out + "' 2>/dev/null"});
    int status = -1;
    const bool ended = Pump([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 20s);
    if (!ended) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return "(no answer)";
    }
    return QString::fromStdString(test::ReadFile(out)).trimmed().toStdString();
  }

 private:
  test::TempDir folder_;
  pid_t pid_ = -1;
  QString address_;
  std::vector<QString> names_;
};

TEST(ScreenSaver, InhibitAndReleaseOnAPrivateSessionBus) {
  STRIMORA_NEED_PROGRAM("dbus-daemon");
  test::EnvGuard qpa{"QT_QPA_PLATFORM", "offscreen"};
  int argc = 1;
  char name[9] = "ui_tests";
  char* argv[2] = {name, nullptr};
  QApplication qapp(argc, argv);
  PrivateBus bus;
  ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon gave no address";
  QDBusConnection service = bus.Connect("screensaver-service");
  ASSERT_TRUE(service.isConnected());
  ScreenSaverService saver;
  ASSERT_TRUE(service.registerVirtualObject("/org/freedesktop/ScreenSaver", &saver));
  ASSERT_TRUE(service.registerService("org.freedesktop.ScreenSaver"));
  QDBusConnection client = bus.Connect("screensaver-client");
  ASSERT_TRUE(client.isConnected());
  {
    ui::ScreenSaverInhibitor inhibitor(client);
    inhibitor.Hold(true);
    inhibitor.Hold(true);  // held already: no second call
    ASSERT_TRUE(Pump([&] { return inhibitor.via() == "dbus"; }, 10s));
    EXPECT_EQ(saver.calls, (std::vector<QString>{"Inhibit"}));
    inhibitor.Hold(false);
    ASSERT_TRUE(Pump([&] { return saver.calls.size() == 2; }, 10s));
    EXPECT_EQ(saver.calls.back(), "UnInhibit");
    EXPECT_EQ(saver.released, 4711u);
    EXPECT_TRUE(inhibitor.via().isEmpty());
    // Released while the Inhibit call is on its way: the cookie goes back as it arrives.
    inhibitor.Hold(true);
    inhibitor.Hold(false);
    ASSERT_TRUE(Pump([&] { return saver.calls.size() == 4; }, 10s));
    EXPECT_EQ(saver.calls[2], "Inhibit");
    EXPECT_EQ(saver.calls[3], "UnInhibit");
  }
  service.unregisterService("org.freedesktop.ScreenSaver");
  service.unregisterObject("/org/freedesktop/ScreenSaver");
}

// playerctl, as the desktop's media controls do, drives the player through the command table
// and reads the channel and its programme from the metadata.
TEST_F(OsdTest, MprisControlsReachTheCommandTable) {
  STRIMORA_NEED_PROGRAM("dbus-daemon");
  STRIMORA_NEED_PROGRAM("playerctl");
  PrivateBus bus;
  ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon gave no address";
  LoadChannels(30);
  Build();
  osd_->SetProgrammeProvider([](int n) {
    return n == 12 ? channels::TProgNow{"Вечерние новости", "21:00", "21:30", 400, 1}
                   : channels::TProgNow{};
  });
  std::map<int, int> ran;
  for (const int id : {32, 33, 45, 46}) {
    window_->commands().Set(ui::CommandMenu::Main, id,
                            [&ran](int command, const ui::CommandDef&) { ++ran[command]; });
  }
  ASSERT_TRUE(osd_->EnableMpris(bus.Connect("player")));
  channels::Channels().currentIndex = 12;

  auto playerctl = [&](const std::string& args) {
    return bus.RunClient("playerctl --player=strimora " + args);
  };
  playerctl("play-pause");
  playerctl("next");
  playerctl("previous");
  playerctl("stop");
  EXPECT_EQ(ran, (std::map<int, int>{{32, 1}, {33, 1}, {45, 1}, {46, 1}}));
  EXPECT_EQ(playerctl("status"), "Stopped");
  EXPECT_EQ(playerctl("metadata xesam:title"), "Вечерние новости");
  EXPECT_EQ(playerctl("metadata xesam:artist"), "C12");
}

}  // namespace
