#include "ui/recording_controller.h"

#include <QMessageBox>
#include <QTimer>
#include <QToolButton>
#include <utility>

#include "app/log.h"
#include "app/profile.h"
#include "base/text.h"
#include "channels/channel_table.h"
#include "channels/stream_options.h"
#include "platform/files.h"
#include "playback/mrl_resolver.h"
#include "playback/player_facade.h"
#include "playback/vlc_plugin.h"
#include "plugins/plugin_host.h"
#include "recording/background_recorder.h"
#include "recording/recording_names.h"
#include "ui/core_text.h"
#include "ui/main_window.h"
#include "ui/playback_controller.h"
#include "ui/ui_text.h"

namespace strimora::ui {
namespace {

using recording::RecordingWay;

constexpr int kIndicatorMs = 800;
// How long a scheduled job may wait for the worker: a recording that cannot start within two
// minutes of its task's minute has lost its beginning, and is reported instead.
constexpr std::chrono::minutes kScheduledJobWait{2};
QString Text(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

RecordingController::RecordingController(MainWindow& window, PlaybackController& playback,
                                         playback::PlayerFacade& facade, app::FormSettings& form)
    : window_(window), playback_(playback), facade_(facade), form_(form) {
  RegisterCommands();
  playback_.recordingHooks.isRecording = [this] { return on_.load(); };
  playback_.recordingHooks.stopPlayerRecording = [this] {
    // Another switch ends the recording the button left in the background.
    if (on_ && way_ == RecordingWay::Background) StopButtonRecorder();
    on_ = false;
    UpdateIndicator();
  };
  playback_.recordingHooks.stopRecordingByButton = [this] { StopRecording(); };
  // player_stop (on the player thread) closes the button's background recorder while it runs.
  facade_.SetRecordingStopHook([this] {
    // The stop of the switch that the start itself asked for is not a stop of the recording.
    if (skipNextStop_.exchange(false)) return;
    if (on_ && way_ == RecordingWay::Background) {
      recording::StopBackgroundRecorder(recording::kButtonRecordingName);
    }
  });
  window_.recordButton()->setCheckable(true);
  indicator_ = new QTimer(this);
  indicator_->setInterval(kIndicatorMs);
  connect(indicator_, &QTimer::timeout, this, [this] {
    StopWhenDiskIsFull();
    UpdateIndicator();
    recording::ReapRecorders();
  });
  indicator_->start();
}

RecordingController::~RecordingController() {
  facade_.SetRecordingStopHook({});
  playback_.recordingHooks = {};
}

// Recording, snapshot and the channel menu's background recordings and preview.
void RecordingController::RegisterCommands() {
  CommandTable& t = window_.commands();
  t.Set(CommandMenu::Main, 34, [this](int, const CommandDef&) { ToggleRecording(); });
  t.Set(CommandMenu::Main, 35, [this](int, const CommandDef&) { ToggleBackgroundOfCurrent(); });
  t.Set(CommandMenu::Main, 36, [this](int, const CommandDef&) { TakeSnapshot(); });
  auto onChannel = [this] { return channels::Channels().IsChannel(window_.menuChannel()); };
  t.Set(
      CommandMenu::ChannelList, 1,
      [this](int, const CommandDef&) { RecordInBackground(window_.menuChannel(), 0, true); },
      onChannel);
  // Items 4 … 11 carry their duration in minutes ("до остановки": 0).
  for (const CommandDef& def : CommandDefs(CommandMenu::ChannelList)) {
    if (def.parent != 3) continue;
    t.Set(
        CommandMenu::ChannelList, def.id,
        [this](int, const CommandDef& item) {
          RecordInBackground(window_.menuChannel(), item.argA, false);
        },
        onChannel);
  }
}

std::string RecordingController::Mux() const {
  const auto& entries = app::kMuxEntries;
  const size_t index = static_cast<size_t>(std::clamp(form_.mux, 0, int(entries.size()) - 1));
  return recording::SafeRecordingMux(std::string(entries[index]));
}

std::string RecordingController::Folder() const {
  const std::string folder = playback_.switcher().globalPanel().recDir;
  return recording::NormaliseRecordingFolder(folder.empty() ? form_.recDir : folder);
}

void RecordingController::ToggleRecording() {
  if (!facade_.engineReady()) {
    window_.ShowMessage(UiText(QT_TRANSLATE_NOOP("strimora", "Запись возможна только через VLC")));
    return;
  }
  if (on_) {
    StopRecording();
    return;
  }
  StartRecordingOfCurrent();
}

bool RecordingController::StartRecordingOfCurrent(bool scheduled) {
  const auto& table = channels::Channels();
  const int index = table.currentIndex;
  if (!table.IsChannel(index)) return false;  // entry 0 (a file or an address) is not recorded
  const std::string problem = recording::CheckRecordingFolder(Folder());
  if (!problem.empty()) {
    QMessageBox::warning(&window_, app::kProductName, CoreText(problem));
    return false;
  }
  app::WriteLog("begin btnrec");
  playback::ResolveContext context;
  context.multicast = playback_.switcher().globalPanel().multicast;
  context.pluginCall = [](const std::string& message) { return plugins::PluginCall(message); };
  const std::string address = table[index].mrl;
  const channels::StreamOptions stream = playback::PlayStreamOptions(table, index, address);
  // Resolving may ask a plugin or a web page; the UI thread does not wait for it. The name
  // prefix goes with the job: a scheduled background recording taken meanwhile has its own.
  auto resolve = [this, index, address, context, stream, prefix = std::exchange(prefix_, {})] {
    const std::string resolved =
        playback::ResolveMrl(std::string(channels::StreamAddress(address)), context);
    QMetaObject::invokeMethod(
        this,
        [this, index, resolved, stream, prefix] { StartRecording(index, resolved, stream, prefix); },
        Qt::QueuedConnection);
  };
  if (scheduled) {
    QueueScheduled(std::move(resolve), kScheduledJobWait, "recording");
    return true;
  }
  const bool started = RunOnWorker(std::move(resolve));
  if (!started)
    window_.ShowMessage(
        UiText(QT_TRANSLATE_NOOP("strimora", "Подождите, предыдущая команда ещё идёт")));
  return started;
}

bool RecordingController::StartScheduledRecording(int index, const std::string& prefix) {
  if (on_ || !facade_.engineReady() || channels::Channels().currentIndex != index) return false;
  prefix_ = prefix;
  return StartRecordingOfCurrent(true);
}

void RecordingController::StartScheduledBackground(int index, int minutes, int atEnd,
                                                   const std::string& prefix) {
  auto job = BackgroundJobFor(index, minutes, false);
  if (!job) return;
  job->request.prefix = prefix;
  job->request.endAction = std::to_string(atEnd);
  if (!job->folderProblem.empty()) {
    app::WriteLog("scheduler: background recording not started: no recording folder");
    window_.ShowMessage(CoreText(job->folderProblem));
    return;
  }
  // Two tasks of one minute both start: the second waits for the first's turn on the worker,
  // but not past its recording's end.
  const auto wait = minutes > 0 ? std::min<std::chrono::minutes>(kScheduledJobWait,
                                                                  std::chrono::minutes(minutes))
                                : kScheduledJobWait;
  QueueScheduled(
      [this, job = std::move(*job)]() mutable { StartBackgroundJob(std::move(job)); }, wait,
      "background recording");
}

void RecordingController::QueueScheduled(std::function<void()> work,
                                         std::chrono::minutes wait, const std::string& what) {
  const bool queued = worker_.Queue(
      std::move(work), base::OneJobRunner::Clock::now() + wait, [this, what] {
        app::WriteLog("scheduler: " + what + " not started in time");
        QMetaObject::invokeMethod(
            this,
            [this] { window_.ShowMessage(
                  UiText(QT_TRANSLATE_NOOP("strimora", "Планировщик: запись не начата"))); },
            Qt::QueuedConnection);
      });
  if (!queued) app::WriteLog("scheduler: " + what + " not started: the player is closing");
}

void RecordingController::StopButtonRecorder() {
  // Queued, never refused: a stop that found the worker busy would leave the recorder running.
  worker_.Queue([] { recording::StopBackgroundRecorder(recording::kButtonRecordingName); },
                base::OneJobRunner::Clock::time_point::max());
}

// `index`: the channel the address was resolved for. A switch made while it was resolved (a
// scheduled task of the same minute) does not change what is recorded: the switch below makes
// it current again, as a switch during a recording would have been refused.
void RecordingController::StartRecording(int index, const std::string& address,
                                         const channels::StreamOptions& stream,
                                         const std::string& prefix) {
  auto& table = channels::Channels();
  if (closing_ || on_ || !table.IsChannel(index)) return;
  const std::string mux = Mux();
  const RecordingWay way = recording::ChooseRecordingWay(mux, address);
  const std::string file =
      recording::RecordingFileName(Folder(), prefix, "-", table[index].name, mux, base::Now());
  auto& switcher = playback_.switcher();
  if (way == RecordingWay::Background) {
    auto args = recording::ButtonRecorderArgs(address, mux, file, switcher.globalPanel().multicast);
    args.stream = stream;
    if (recording::StartBackgroundRecorder(args) < 0) {
      QMessageBox::warning(
          &window_, app::kProductName,
          UiText(QT_TRANSLATE_NOOP("strimora", "Не удалось запустить фоновую запись")));
      return;
    }
  } else {
    switcher.SetPlayerVars(
        {{"sout", recording::InPlayerSoutChain(mux, file)}, {"no-sout-file-append", "1"}});
  }
  way_ = way;
  file_ = file;
  started_ = base::Now();
  // The player way restarts the channel with the chain; the background way only when nothing
  // plays (a look that never waits for the player).
  playback::TVLCPlugin* primary = facade_.primary();
  const auto progress = primary ? primary->TryGetProgress() : std::nullopt;
  const bool playing = progress && progress->state == playback::kStatePlaying;
  if (way == RecordingWay::Player || !playing) {
    skipNextStop_ = way == RecordingWay::Background && switcher.playerOn();
    switcher.SwitchToChannel(index, playback::Sender::RecordButton, "", true);
  }
  on_ = true;
  app::WriteLog("end btnrec");
  window_.ShowMessage(UiText(QT_TRANSLATE_NOOP("strimora", "Запись: ")) +
                      Text(platform::FileNameOf(file)));
  UpdateIndicator();
}

void RecordingController::StopRecording() {
  if (!on_) return;
  app::WriteLog("begin btnrec");
  const RecordingWay way = way_;
  on_ = false;
  if (way == RecordingWay::Background) {
    StopButtonRecorder();
  } else {
    // Plain playback again, without the chain.
    playback_.switcher().SwitchToChannel(channels::Channels().currentIndex, playback::Sender::None,
                                         "", true);
  }
  app::WriteLog("end btnrec");
  window_.ShowMessage(UiText(QT_TRANSLATE_NOOP("strimora", "Запись остановлена: ")) +
                      Text(platform::FileNameOf(file_)));
  UpdateIndicator();
}

void RecordingController::Shutdown() {
  closing_ = true;
  worker_.Finish();
}

void RecordingController::StopWhenDiskIsFull() {
  if (!on_ || way_ != RecordingWay::Player) return;
  const long long free = recording::FreeBytesFor(file_);
  if (free < 0 || free >= recording::kMinFreeBytes) return;
  app::WriteLog("rec end: disk full");
  StopRecording();
  QMessageBox::warning(
      &window_, app::kProductName,
      UiText(QT_TRANSLATE_NOOP("strimora", "Запись остановлена: на диске не осталось места.\n")) +
          Text(file_));
}

std::optional<RecordingController::BackgroundJob> RecordingController::BackgroundJobFor(
    int index, int minutes, bool previewOnly) {
  const auto& table = channels::Channels();
  if (!table.IsChannel(index)) return std::nullopt;
  const auto& globals = playback_.switcher().globalPanel();
  BackgroundJob job;
  recording::BackgroundRequest& request = job.request;
  request.channelName = table[index].name;
  request.mux = Mux();
  request.folder = Folder();
  request.minutes = minutes;
  request.previewOnly = previewOnly;
  request.multicastSetting = globals.multicast;
  const std::string settings =
      table[index].settings.empty() ? table[0].settings : table[index].settings;
  request.audio = settings.empty()
                      ? "0"
                      : std::to_string(base::ReadNumber(channels::SettingsField(settings, 17)));
  if (!globals.audioLanguage.empty()) request.audio = globals.audioLanguage;
  request.prefix = prefix_;
  prefix_.clear();
  job.context.multicast = globals.multicast;
  job.context.pluginCall = [](const std::string& message) { return plugins::PluginCall(message); };
  job.address = table[index].mrl;
  request.stream = playback::PlayStreamOptions(table, index, job.address);
  if (!previewOnly) job.folderProblem = recording::CheckRecordingFolder(request.folder);
  return job;
}

// Runs on the worker: resolving may ask a plugin or a web page.
void RecordingController::StartBackgroundJob(BackgroundJob job) {
  if (!job.folderProblem.empty()) {
    QMetaObject::invokeMethod(
        this,
        [this, problem = job.folderProblem] {
          QMessageBox::warning(&window_, app::kProductName, CoreText(problem));
        },
        Qt::QueuedConnection);
    return;
  }
  job.request.resolvedAddress =
      playback::ResolveMrl(std::string(channels::StreamAddress(job.address)), job.context);
  const auto args = recording::BackgroundRecorderArgs(job.request, base::Now());
  const bool ok = recording::StartBackgroundRecorder(args) > 0;
  QMetaObject::invokeMethod(
      this,
      [this, ok, args, previewOnly = job.request.previewOnly] {
        if (!ok) {
          QMessageBox::warning(
              &window_, app::kProductName,
              UiText(QT_TRANSLATE_NOOP("strimora", "Не удалось запустить фоновую запись")));
        } else if (!previewOnly) {
          window_.ShowMessage(UiText(QT_TRANSLATE_NOOP("strimora", "Фоновая запись начата (")) +
                              Text(args.name) + " -> " + Text(platform::FileNameOf(args.file)) +
                              ")");
        }
      },
      Qt::QueuedConnection);
}

void RecordingController::RecordInBackground(int index, int minutes, bool previewOnly) {
  auto job = BackgroundJobFor(index, minutes, previewOnly);
  if (!job) return;
  if (!job->folderProblem.empty()) {
    QMessageBox::warning(&window_, app::kProductName, CoreText(job->folderProblem));
    return;
  }
  if (!RunOnWorker([this, job = std::move(*job)]() mutable { StartBackgroundJob(std::move(job)); }))
    window_.ShowMessage(
        UiText(QT_TRANSLATE_NOOP("strimora", "Подождите, предыдущая команда ещё идёт")));
}

// Stops the current channel's background recorder or, when none runs, starts one — in one
// worker job, so the start never finds the worker still busy with the stop attempt.
void RecordingController::ToggleBackgroundOfCurrent() {
  const int index = channels::Channels().currentIndex;
  auto job = BackgroundJobFor(index, 0, false);
  if (!job) return;
  const std::string name = channels::Channels()[index].name;
  const bool started = RunOnWorker([this, name, job = std::move(*job)]() mutable {
    if (!recording::StopBackgroundRecorder(name)) {
      StartBackgroundJob(std::move(job));
      return;
    }
    QMetaObject::invokeMethod(
        this,
        [this] {
          window_.ShowMessage(UiText(QT_TRANSLATE_NOOP("strimora", "Фоновая запись остановлена")));
        },
        Qt::QueuedConnection);
  });
  if (!started)
    window_.ShowMessage(
        UiText(QT_TRANSLATE_NOOP("strimora", "Подождите, предыдущая команда ещё идёт")));
}

void RecordingController::TakeSnapshot() {
  playback::TVLCPlugin* primary = facade_.primary();
  if (!facade_.engineReady() || !primary) return;
  // libvlc waits for the picture to be written; the UI thread does not.
  snapshotWorker_.Run([this, primary] {
    const bool ok = primary->TakeSnapshot("");
    app::WriteLog(ok ? "snapshot taken" : "snapshot failed");
    QMetaObject::invokeMethod(
        this,
        [this, ok] {
          window_.ShowMessage(
              ok ? UiText(QT_TRANSLATE_NOOP("strimora", "Снимок сохранён"))
                 : UiText(QT_TRANSLATE_NOOP("strimora", "Не удалось сделать снимок")));
        },
        Qt::QueuedConnection);
  });
}

void RecordingController::UpdateIndicator() {
  QToolButton* button = window_.recordButton();
  const bool on = on_;
  if (button->isChecked() != on) button->setChecked(on);
  if (!on) {
    button->setToolTip(UiText(QT_TRANSLATE_NOOP("strimora", "Записать / Остановить запись")));
    return;
  }
  const double seconds = (base::Now() - started_) * 86400.0;
  const long long s = std::max(0LL, static_cast<long long>(seconds));
  char clock[32];
  std::snprintf(clock, sizeof clock, "%02lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
  button->setToolTip(UiText(QT_TRANSLATE_NOOP("strimora", "Идёт запись ")) + clock + "\n" +
                     Text(file_));
}

}  // namespace strimora::ui
