/*
 * Runs the standby agent process. A named marker keeps one agent per user, and a Qt application
 * with no windows then shows the tray icon. A 100 ms timer drives scheduler::AgentCore::Tick, and
 * the core calls back through the AgentHost methods of AgentWindow. A message channel lets the
 * closer or the player end the agent. A side thread warms up the playback engine. After the event
 * loop ends, the channel is closed and that thread is joined before the window is destroyed,
 * because both the thread and the channel handler capture the window by reference.
 */
#include "ui/agent_app.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QSystemTrayIcon>
#include <QTimer>
#include <thread>

#include "app/log.h"
#include "app/profile.h"
#include "app/settings.h"
#include "app/single_instance.h"
#include "app/switches.h"
#include "base/text.h"
#include "platform/marker.h"
#include "platform/message_channel.h"
#include "platform/process.h"
#include "playback/vlc_loader.h"
#include "remote/remote_server.h"
#include "scheduler/agent_core.h"
#include "ui/app_icon.h"
#include "ui/ui_text.h"
#include "ui/ui_thread.h"

namespace strimora::ui {
namespace {

// Loads the playback engine once and creates one instance, so that its modules are read and
// cached before a player needs them.
void PreloadEngine() {
  playback::MaskFloatingPointExceptions();
  // The engine library may be missing; then there is nothing to warm up.
  if (!playback::LoadVlc()) return;
  const auto& api = playback::ProcessVlcLoader().api();
  if (!api.new_instance || !api.release) return;
  const char* const argv[] = {"--no-video-title-show"};
  // The instance is released at once; loading its modules is the only effect wanted.
  if (auto* instance = api.new_instance(1, argv)) api.release(instance);
}

int BackgroundRecordingCount() {
  // Each background recording process owns a window channel of the BgRec role, so the number of
  // matching channels is the number of recordings.
  return static_cast<int>(
      platform::FindWindowChannels(app::WindowChannelName(app::WindowRole::BgRec)).size());
}

class AgentWindow : public scheduler::AgentHost {
 public:
  AgentWindow(QApplication& qapp, scheduler::AgentOptions options)
      : qapp_(qapp), core_(*this, options, [] { return base::Now(); }) {
    tray_.setIcon(AppIcon(16));
    tray_.setToolTip(app::kProductName);
    auto* open = menu_.addAction(UiText(QT_TRANSLATE_NOOP("strimora", "Открыть")));
    menu_.addSeparator();
    auto* exit = menu_.addAction(UiText(QT_TRANSLATE_NOOP("strimora", "Выход")));
    QObject::connect(open, &QAction::triggered, [this] { Open(); });
    QObject::connect(exit, &QAction::triggered, [this] { AskExit(); });
    tray_.setContextMenu(&menu_);
    QObject::connect(&tray_, &QSystemTrayIcon::activated, [this](auto reason) {
      if (reason == QSystemTrayIcon::DoubleClick) Open();
    });
    timer_.setInterval(100);
    QObject::connect(&timer_, &QTimer::timeout, [this] { core_.Tick(); });
  }
  // Stops the remote server even when the core never asked for it to stop.
  ~AgentWindow() override { remote::StopRemoteServer(); }

  void Start() {
    timer_.start();
    // One tick right away, so the first decisions do not wait for the first 100 ms interval.
    core_.Tick();
  }
  void End() {
    timer_.stop();
    tray_.hide();
    // Queued, so the quit runs after the current handler returns; End can be reached from inside a
    // timer tick or a menu action.
    QMetaObject::invokeMethod(&qapp_, &QCoreApplication::quit, Qt::QueuedConnection);
  }

  bool PlayerRunning() override { return platform::MarkerHeld(app::PlayerMarkerName()); }
  void ShowTrayIcon(bool shown) override { tray_.setVisible(shown); }
  void StartRemoteServer() override {
    // Port 1331 unless the settings give another.
    auto config = remote::ProfileServerConfig(app::ReadInt("rcserv-port", 1331), nullptr);
    // The wake request is handed to the UI thread, where Open and its timer can run.
    config.wakeAgent = [this] { PostToUi([this] { Open(); }); };
    remote::StartRemoteServer(std::move(config));
    app::WriteLog("agent remote control started");
  }
  void StopRemoteServer() override { remote::StopRemoteServer(); }
  void EndAgent() override { End(); }
  void StartPlayer(const std::vector<std::string>& switches) override {
    std::string line;
    for (const auto& s : switches) line += " " + s;
    app::WriteLog("agent starts player" + line);
    platform::StartProcess(app::Profile().exePath, switches);
  }
  std::vector<scheduler::SchedulerTask> LoadTasks() override {
    const auto stored = scheduler::LoadStoredTasks(app::AppFile(app::AppFileKind::UserSettings));
    std::vector<scheduler::SchedulerTask> tasks;
    // With the scheduler switched off, the core gets an empty list and so has no due tasks.
    if (stored.enabled) {
      for (const auto& st : stored.tasks) tasks.push_back(st.task);
    }
    return tasks;
  }

 private:
  void Open() {
    // A moment for the menu to close before the player's window appears.
    QTimer::singleShot(300, &qapp_, [this] { core_.OpenPlayer(); });
  }
  void AskExit() {
    const auto answer =
        QMessageBox::question(nullptr, app::kProductName,
                              QString::fromStdString(AgentExitQuestion(BackgroundRecordingCount())),
                              QMessageBox::Yes | QMessageBox::No);
    // "No" or closing the box keeps the agent running.
    if (answer == QMessageBox::Yes) End();
  }

  QApplication& qapp_;
  scheduler::AgentCore core_;
  QSystemTrayIcon tray_;
  QMenu menu_;
  QTimer timer_;
};

}  // namespace

std::string AgentExitQuestion(int backgroundRecordings) {
  const char* const question =
      backgroundRecordings <= 0
          ? QT_TRANSLATE_NOOP(
                "strimora",
                "Если вы закроете программу, то слежение за\rзаданиями планировщика будет "
                "прекращено.\r\rВы уверены что хотите выйти?")
          : QT_TRANSLATE_NOOP(
                "strimora",
                "ВНИМАНИЕ! В фоне работает %s процессов записи!\rЕсли вы закроете программу, то "
                "запись ПРОДОЛЖИТСЯ.\rПросмотреть или остановить процессы вы сможете\rтолько "
                "запустив программу снова!\r\rВы уверены что хотите выйти?");
  std::string text = UiText(question).toStdString();
  // Only the warning text contains "%s"; it becomes the number of background recordings.
  text = base::ReplaceAll(text, "%s", std::to_string(backgroundRecordings));
  // The texts use "\r" as their line break; the message box gets "\n".
  return base::ReplaceAll(text, "\r", "\n");
}

int RunAgent(int argc, char** argv, const std::vector<std::string>& args) {
  platform::NamedMarker marker;
  if (!marker.Acquire(app::AgentMarkerName())) return 0;  // a second agent exits silently
  QApplication qapp(argc, argv);
  QApplication::setApplicationName(app::kProductName);
  // The agent has only a tray icon, so closing a dialog such as the exit question must not end it.
  QApplication::setQuitOnLastWindowClosed(false);
  qapp.setWindowIcon(AppIconAllSizes());
  app::WriteLog("agent started");

  scheduler::AgentOptions options;
  options.remoteControl = app::ReadBool("rcserv", false);
  options.closing = app::HasSwitch("/close");
  AgentWindow window(qapp, options);

  // "/close" from the closer, or the player at its close, ends the agent.
  platform::MessageChannel channel;
  channel.Open(app::WindowChannelName(app::WindowRole::Agent),
               [&window](const platform::WindowMessage& m) {
                 // Every message gets the reply "OK", but only Close ends the agent, and it does
                 // so on the UI thread.
                 if (m.kind == platform::MessageKind::Close) PostToUi([&window] { window.End(); });
                 return std::string("OK");
               });

  std::thread preload;
  const bool playerRunning = platform::MarkerHeld(app::PlayerMarkerName());
  // The engine is warmed only when no player holds its marker, or when closing; with "/close" the
  // agent ends once the preload has finished.
  if (!playerRunning || options.closing) {
    preload = std::thread([&] {
      PreloadEngine();
      if (options.closing) PostToUi([&window] { window.End(); });
    });
  }
  window.Start();
  const int rc = qapp.exec();
  // Closing the channel first stops new Close messages from reaching a window about to go away.
  channel.Close();
  if (preload.joinable()) preload.join();
  app::WriteLog("agent ended");
  return rc;
}

}  // namespace strimora::ui
