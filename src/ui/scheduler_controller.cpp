/*
 * Serves as the scheduler runner's host: `runner_` calls back into this object to ask about the
 * player (playing, recording, current channel) and to act (switch channel, record, stop, close,
 * power off, set standby). An 8-second timer ticks the runner between Start and Stop. Main-menu
 * command 59 opens a single scheduler window, and saving in it rebuilds the menu indicator, tells
 * the runner that the tasks changed and applies a changed standby choice. Recording actions go
 * through the `recordings` callbacks, and when one is unset, Unavailable logs it and shows a
 * message.
 */
#include "ui/scheduler_controller.h"

#include <QPointer>
#include <cstring>

#include "app/log.h"
#include "app/profile.h"
#include "app/settings.h"
#include "app/switches.h"
#include "base/md5.h"
#include "base/text.h"
#include "channels/channel_table.h"
#include "platform/autostart.h"
#include "platform/message_channel.h"
#include "platform/process.h"
#include "playback/player_facade.h"
#include "scheduler/task_editor.h"
#include "ui/main_window.h"
#include "ui/playback_controller.h"
#include "ui/power_off.h"
#include "ui/scheduler_window.h"
#include "ui/ui_text.h"

namespace strimora::ui {

SchedulerController::SchedulerController(MainWindow& window, PlaybackController& playback,
                                         playback::PlayerFacade& facade)
    : window_(window),
      playback_(playback),
      facade_(facade),
      runner_(*this, [] { return base::Now(); }) {
  timer_.setInterval(8000);
  QObject::connect(&timer_, &QTimer::timeout, [this] { runner_.Tick(); });
  // The last argument hands the menu `indicator_`, which Start and each accepted save recompute.
  window_.commands().Set(
      CommandMenu::Main, 59, [this](int, const CommandDef&) { OpenWindow(); }, {},
      [this] { return indicator_; });
}

void SchedulerController::OpenWindow() {
  // While a scheduler window is held, it is brought to the front instead of a second one being
  // opened.
  if (schedulerWindow_) {
    schedulerWindow_->show();
    schedulerWindow_->raise();
    schedulerWindow_->activateWindow();
    return;
  }
  SchedulerWindowSetup setup;
  const auto& table = channels::Channels();
  // The names are copied at opening time, in list order, so list position 0 is table channel 1.
  for (int i = 1; i <= table.Count(); ++i) setup.channelNames.push_back(table[i].name);
  // Read when the window saves: the list may have been reloaded meanwhile.
  setup.channelAddress = [](int less1) -> std::optional<std::string> {
    const auto& t = channels::Channels();
    // Zero-based on the window's side: `less1` 0 reads channel 1, and an index beyond a reloaded,
    // shorter list gives nullopt.
    if (!t.IsChannel(less1 + 1)) return std::nullopt;
    return t[less1 + 1].mrl;
  };
  setup.userSettingsFile = app::AppFile(app::AppFileKind::UserSettings);
  setup.olderTaskFile = app::AppFile(app::AppFileKind::SchedulerFile);
  setup.standbyAfterClose = StandbyAfterClose();
  setup.demoMode = demoMode;
  auto* dialog = new SchedulerWindow(std::move(setup), &window_);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  QObject::connect(dialog, &QDialog::accepted, dialog, [this, dialog] {
    // The indicator is rebuilt from the dialog's enabled flag and its tasks, and TasksChanged lets
    // the runner pick up the new list.
    indicator_ = scheduler::SchedulerIndicator(dialog->schedulerEnabled(), dialog->editor().tasks);
    runner_.TasksChanged();
    // The autostart entry is written or removed only when the dialog's choice differs from its
    // current state.
    if (dialog->standbyAfterClose() != StandbyAfterClose()) SetStandby(dialog->standbyAfterClose());
    demoMode = dialog->demoMode();
    window_.SyncMenus();
    app::WriteLog("scheduler tasks saved");
  });
  schedulerWindow_ = dialog;
  dialog->show();
}

SchedulerController::~SchedulerController() = default;

void SchedulerController::Start() {
  const scheduler::StoredTasks stored = LoadTasks();
  std::vector<scheduler::SchedulerTask> tasks;
  for (const auto& st : stored.tasks) tasks.push_back(st.task);
  // Stored tasks are read here only to compute the indicator shown in the menu.
  indicator_ = scheduler::SchedulerIndicator(stored.enabled, tasks);
  window_.SyncMenus();
  started_ = true;
  timer_.start();
}

void SchedulerController::Stop() {
  timer_.stop();
  started_ = false;
}

bool SchedulerController::StandbyAfterClose() { return platform::AutostartEntryExists(); }

bool SchedulerController::AgentDueAtClose() {
  // The agent is also needed when a background-recording window channel is still found.
  return StandbyAfterClose() ||
         !platform::FindWindowChannels(app::WindowChannelName(app::WindowRole::BgRec)).empty();
}

// The scheduler counts as started only once Start has run and the window's form exists.
bool SchedulerController::StartupDone() const { return started_ && window_.formCreated; }

bool SchedulerController::ProviderPrefixSet() const {
  return !app::Profile().providerPrefix.empty();
}

bool SchedulerController::StartedWithShClose() const { return app::HasSwitch("/shclose"); }

bool SchedulerController::IsPlaying() const { return facade_.player_isplaying(); }

bool SchedulerController::IsRecording() const {
  // No `isRecording` callback counts as not recording.
  return recordings.isRecording && recordings.isRecording();
}

int SchedulerController::CurrentChannel() const { return channels::Channels().currentIndex; }

int SchedulerController::ChannelCount() const { return channels::Channels().Count(); }

void SchedulerController::SwitchChannel(int channel) { playback_.SwitchTo(channel); }

void SchedulerController::Unavailable(const std::string& what) {
  app::WriteLog("scheduler: " + what + " not started");
  window_.ShowMessage(UiText(QT_TRANSLATE_NOOP("strimora", "Планировщик: запись не начата")));
}

void SchedulerController::StartPlayerRecording(int channel, const std::string& suffix) {
  // Switching first makes the requested channel the current one, which startInPlayer expects.
  if (channel != CurrentChannel()) playback_.SwitchTo(channel);
  if (!recordings.startInPlayer || !recordings.startInPlayer(channel, suffix)) {
    Unavailable("recording");
  }
}

void SchedulerController::ToggleRecordingOff() {
  if (recordings.stopInPlayer) recordings.stopInPlayer();
}

void SchedulerController::StopPlayer() { playback_.switcher().Stop(); }

void SchedulerController::HideToTray() { window_.RunCommand(62); }

void SchedulerController::CloseMainWindow() {
  // Queued: the runner is still walking its task list.
  QTimer::singleShot(0, &window_, [this] { window_.close(); });
}

void SchedulerController::SetStandby(bool on) {
  // Standby means an autostart entry that points at this executable.
  const bool ok =
      on ? platform::WriteAutostartEntry(app::Profile().exePath) : platform::RemoveAutostartEntry();
  if (!ok) app::WriteLog("scheduler: standby entry not written");
}

void SchedulerController::StartGuideUpdate() {
  if (startGuideUpdate) startGuideUpdate();
}

void SchedulerController::ReloadChannelList() {
  if (reloadChannelList) reloadChannelList();
}

void SchedulerController::StartBackgroundRecording(int channel, int minutes, int atEnd,
                                                   const std::string& subFileName) {
  if (recordings.startBackground) {
    recordings.startBackground(channel, minutes, atEnd, subFileName);
  } else {
    Unavailable("background recording");
  }
}

void SchedulerController::PowerOff() {
  app::WriteLog("scheduler: power off requested");
  PowerOffRequest request;
  QPointer<MainWindow> window(&window_);
  // The QPointer keeps the callback from touching a window that has been destroyed before the
  // outcome arrives.
  request.done = [window](PowerOffOutcome outcome, const std::string& reason) {
    if (outcome == PowerOffOutcome::Requested || outcome == PowerOffOutcome::FallbackStarted) {
      app::WriteLog("scheduler: power off accepted");
      return;
    }
    // Refused (or nothing could ask): the player says so and stays.
    app::WriteLog("scheduler: power off refused: " + reason);
    // Any outcome other than Requested or FallbackStarted is logged with its reason and shown to
    // the user.
    if (window)
      window->ShowMessage(
          UiText(QT_TRANSLATE_NOOP("strimora", "Выключение компьютера отклонено системой")));
  };
  RequestPowerOff(std::move(request));
}

scheduler::PlaceholderValues SchedulerController::PlayerPlaceholders(int channel) {
  scheduler::PlaceholderValues v;
  v.self = app::Profile().exePath;
  // Interface, capture-folder and mux values come from the "miff", "rec-dir" and "mux" settings,
  // and the channel's address and name stay empty when `channel` is not a channel.
  v.ip = scheduler::InterfacePlaceholder(app::ReadStr("miff", ""));
  v.capdir = scheduler::CaptureFolderPlaceholder(app::ReadStr("rec-dir", ""));
  const auto& table = channels::Channels();
  if (table.IsChannel(channel)) {
    v.mrl = table[channel].mrl;
    v.name = table[channel].name;
  }
  v.mux = base::LowerText(app::ReadStr("mux", ""));
  v.temp = platform::SystemTempFolder();
  return v;
}

void SchedulerController::CommandFailed(const std::string& program, int error) {
  // `error` is an errno-style code turned into text by strerror.
  app::WriteLog("scheduler command not started: " + program + " (" + std::strerror(error) + ")");
  window_.ShowMessage(UiText(QT_TRANSLATE_NOOP("strimora", "Не удалось запустить команду: ")) +
                      QString::fromStdString(program));
}

scheduler::StoredTasks SchedulerController::LoadTasks() {
  const auto& table = channels::Channels();
  // Tasks name channels by the MD5 of their address, so a task follows its channel when the list
  // is reordered. A hash matching table channel 3 gives index 2, and -1 means that no channel has
  // that address.
  return scheduler::LoadTasksFollowingChannels(app::AppFile(app::AppFileKind::UserSettings),
                                               [&table](const std::string& md5) {
                                                 for (int i = 1; i <= table.Count(); ++i) {
                                                   if (base::Md5Hex(table[i].mrl) == md5)
                                                     return i - 1;
                                                 }
                                                 return -1;
                                               });
}

}  // namespace strimora::ui
