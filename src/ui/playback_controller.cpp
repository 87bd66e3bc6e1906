/*
 * Connects the main window to a channel switcher that this controller creates and owns. The
 * constructor builds the switcher with hooks that call the public std::function members when they
 * run, so those members can be filled after construction. It then creates the settings window and
 * the re-apply timer and wires the channel list, the menu commands and the volume slider to
 * switcher calls. Tick is called from outside and turns the player's progress into the position
 * label, the status line and the video placeholder. The SwitchView overrides are how the switcher
 * redraws the window; the ones that may run off the user-interface thread queue their work onto
 * it.
 */
#include "ui/playback_controller.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QMessageBox>
#include <QSlider>
#include <QTimer>
#include <QToolButton>

#include "app/log.h"
#include "app/profile.h"
#include "app/settings.h"
#include "app/switches.h"
#include "base/text.h"
#include "channels/channel_table.h"
#include "channels/playlist_loader.h"
#include "platform/files.h"
#include "playback/start_channel.h"
#include "playback/vlc_loader.h"
#include "plugins/plugin_host.h"
#include "ui/channel_list_view.h"
#include "ui/core_text.h"
#include "ui/main_window.h"
#include "ui/settings_window.h"
#include "ui/ui_text.h"
#include "ui/ui_thread.h"
#include "ui/video_widget.h"

namespace strimora::ui {

using playback::Sender;

namespace {

// Interval of the re-apply timer; each timeout runs one ReapplyTick, and StartReapplyTimer starts
// the timer again.
constexpr int kReapplyMs = 3000;

// The library version is read only when the engine is ready, and whether the temporary folder
// exists is checked once, when the switcher is built.
playback::SwitcherConfig MakeConfig(playback::PlayerFacade& facade, const app::FormSettings& form) {
  playback::SwitcherConfig config;
  if (facade.engineReady()) config.env.version = playback::ProcessVlcLoader().libraryVersion();
  config.env.tempFolder = app::InstanceTempFolder(".tmp");
  config.env.tempFolderExists = platform::FolderExists(config.env.tempFolder);
  config.env.extraOptions = form.initVlcVars;
  return config;
}

}  // namespace

PlaybackController::PlaybackController(MainWindow& window, playback::PlayerFacade& facade,
                                       app::FormSettings& form)
    : window_(window), facade_(facade), form_(form) {
  playback::SwitcherHooks hooks;
  hooks.pluginCall = [](const std::string& message) { return plugins::PluginCall(message); };
  // Each hook tests its std::function when it is called, so hooks filled in after construction
  // still reach the switcher; an empty hook means not recording, does nothing, or plays on libvlc.
  hooks.isRecording = [this] { return recordingHooks.isRecording && recordingHooks.isRecording(); };
  hooks.stopPlayerRecording = [this] {
    if (recordingHooks.stopPlayerRecording) recordingHooks.stopPlayerRecording();
  };
  hooks.stopRecordingByButton = [this] {
    if (recordingHooks.stopRecordingByButton) recordingHooks.stopRecordingByButton();
  };
  hooks.playsOnGstreamer = [this](int index) {
    return playsOnGstreamer && playsOnGstreamer(index);
  };
  // Must come before the settings window, which takes the switcher by reference.
  switcher_ = std::make_unique<playback::ChannelSwitcher>(
      facade_, channels::Channels(), *this, std::move(hooks), MakeConfig(facade_, form_));

  settings_ = new SettingsWindow(*switcher_, form_, &window_);

  reapplyTimer_ = new QTimer(this);
  reapplyTimer_->setInterval(kReapplyMs);
  // The timer stops itself as soon as ReapplyTick returns false.
  connect(reapplyTimer_, &QTimer::timeout, this, [this] {
    if (!switcher_->ReapplyTick()) reapplyTimer_->stop();
  });

  window_.onSwitchChannel = [this](int index) { SwitchTo(index); };
  RegisterCommands();
  // The channel becomes current first, so settings page 0 opens for that channel.
  window_.onChannelSettings = [this](int index) {
    switcher_->SwitchToChannel(index, Sender::ChannelSettingsList);
    ShowSettings(0);
  };
  // Example: slider position 10 with maximum 20 gives 10 * 100 / 20 = 50; std::max keeps a maximum
  // of 0 from dividing by zero.
  connect(window_.volumeSlider(), &QSlider::valueChanged, this, [this](int position) {
    // The slider's range is 0 … 20 and the player's 0 … 100: the middle is the normal volume.
    switcher_->globalPanel().volume =
        position * 100 / std::max(1, window_.volumeSlider()->maximum());
    // Setting the slider from the stored settings while the form is built applies nothing: the
    // first switch applies the volume with the other global options.
    if (window_.formCreated) switcher_->ApplyGlobals(Sender::VolumeSlider);
  });
}

PlaybackController::~PlaybackController() = default;

void PlaybackController::SwitchTo(int index) {
  switcher_->SwitchToChannel(index, Sender::ChannelList);
}

void PlaybackController::PlayStartChannel(const std::vector<std::string>& args,
                                          const std::string& storedMrl) {
  playback::StartRequest request;
  request.firstArgument = args.empty() ? "" : args.front();
  // args[ch] is read only when ch is positive and lies inside args; otherwise chGiven stays false.
  const int ch = app::SwitchIndex(args, "/ch");
  if (ch > 0 && static_cast<size_t>(ch) < args.size()) {
    request.chGiven = true;
    request.chNumber = static_cast<int>(base::ReadNumber(args[static_cast<size_t>(ch)]));
  }
  request.storedMrl = storedMrl;
  const playback::StartDecision decision = playback::DecideStartChannel(
      channels::Channels(), request,
      [](const std::string& path) { return platform::FileExists(path); });
  // Channel plays a list index; EntryZero plays the decided address as entry 0 on behalf of the
  // main window; None plays nothing.
  switch (decision.kind) {
    case playback::StartKind::Channel:
      switcher_->SwitchToChannel(decision.index, Sender::ChannelList);
      break;
    case playback::StartKind::EntryZero:
      switcher_->SwitchToChannel(0, Sender::MainWindow, decision.mrl);
      break;
    case playback::StartKind::None:
      break;
  }
}

void PlaybackController::LoadGlobals() {
  SettingsWindow::LoadGlobalsFromForm(form_, switcher_->globalPanel());
}

std::string PlaybackController::LastChannelKey() const {
  // The key is derived from the address that plays now, not from the table's current index.
  return channels::LastChannelValue(channels::Channels(), switcher_->currentMrl());
}

// "m:ss" style of the position label: minutes and seconds with two digits each, hours only
// when there are hours.
QString PositionText(int64_t seconds) {
  // Example: 3725 s gives h=1, m=2, sec=5, so "1:02:05"; 65 s gives "01:05".
  const int64_t h = seconds / 3600, m = seconds / 60 % 60, sec = seconds % 60;
  QString text = QString("%1:%2").arg(m, 2, 10, QChar('0')).arg(sec, 2, 10, QChar('0'));
  return h > 0 ? QString::number(h) + ":" + text : text;
}

// Phase 0 to 5 gives 1, 3, 5, 7, 5, 3 bullets, a pulse that peaks at phase 3.
QString LiveBullets(int phase) {
  return QString::fromUtf8("• ").repeated(7 - 2 * std::abs(phase - 3));
}

// A channel played through GStreamer while libvlc is the engine: the state comes from what
// GStreamer has drawn (read without waiting for its lock). False when libvlc plays.
bool PlaybackController::TickGstreamerPlay() {
  // Uses the GStreamer path only when the engine is ready and a GStreamer player is active.
  playback::GstPlayer* gst = facade_.engineReady() ? facade_.activeGst() : nullptr;
  if (!gst) return false;
  // A failed or ended stream counts as no picture even after frames were drawn.
  const bool picture = gst->HasVideoFrame() && !gst->Failed() && !gst->Ended();
  playing_ = picture;
  window_.SetPlayingState(picture);
  window_.SetStatusText(picture ? UiText(QT_TRANSLATE_NOOP("strimora", "Воспроизведение"))
                                : UiText(QT_TRANSLATE_NOOP("strimora", "Подключение…")));
  window_.video()->SetPlaceholderVisible(!picture);
  return true;
}

void PlaybackController::Tick() {
  if (TickGstreamerPlay()) return;
  auto* player = facade_.primary();
  if (!player || !facade_.engineReady()) return;
  // A stop or play in progress holds the player: this tick leaves the display as it is.
  const auto progress = player->TryGetProgress();
  // An empty result means the player is busy; the label, status and state from the last tick stay
  // on screen.
  if (!progress) return;
  const int state = progress->state;
  const bool running = state == playback::kStatePlaying || state == playback::kStatePaused;
  playing_ = state == playback::kStatePlaying;
  window_.SetPlayingState(playing_);
  // The ended state stops the switcher from within the tick.
  if (state == playback::kStateEnded) switcher_->Stop();

  // This label stays when nothing runs, and also when the length is known but the time is
  // negative.
  QString label = "0:00:00 / 0:00:00";
  if (running || state == playback::kStateOpening || state == playback::kStateBuffering) {
    if (progress->length > 0) {
      if (progress->time >= 0)
        label = PositionText(progress->time) + " / " + PositionText(progress->length);
    } else {
      // No length means a live stream: while it runs, the counter steps once per tick and the
      // phase cycles through 0 to 5; while it opens or buffers, the phase stays at 1, which is
      // three bullets.
      animation_ = (animation_ + 1) % 1000;
      label = LiveBullets(running ? animation_ % 6 : 1).trimmed();
    }
  }
  window_.SetPositionText(label);

  QString status;
  if (state == playback::kStateOpening || state == playback::kStateBuffering) {
    status = UiText(QT_TRANSLATE_NOOP("strimora", "Подключение…"));
  } else if (state == playback::kStatePlaying) {
    status = UiText(QT_TRANSLATE_NOOP("strimora", "Воспроизведение"));
  } else if (state == playback::kStatePaused) {
    status = UiText(QT_TRANSLATE_NOOP("strimora", "Пауза"));
  } else if (state == playback::kStateError) {
    status = UiText(QT_TRANSLATE_NOOP("strimora", "Ошибка воспроизведения"));
  }
  // Idle text replaces the status only when nothing runs, opens or buffers, and only when it is
  // not empty. It can therefore replace the error text.
  if (!running && state != playback::kStateOpening && state != playback::kStateBuffering &&
      idleStatus) {
    if (const QString why = idleStatus(); !why.isEmpty()) status = why;
  }
  window_.SetStatusText(status);
  // The placeholder is hidden while the player is playing or paused.
  window_.video()->SetPlaceholderVisible(!running);
}

bool PlaybackController::StopForShutdown() {
  reapplyTimer_->stop();
  // The playing state is read before the stop. WaitIdle runs either way and is bounded to five
  // seconds.
  const bool playing = facade_.player_isplaying();
  if (playing) switcher_->Stop();
  switcher_->WaitIdle(std::chrono::seconds(5));
  return playing;
}

void PlaybackController::ShowGuideFor(int index) {
  // Queued: a switch may come from the player thread, and the guide lives on this thread.
  QMetaObject::invokeMethod(
      this,
      [this, index] {
        if (showGuideFor) showGuideFor(index);
      },
      Qt::QueuedConnection);
}

void PlaybackController::ShowSettings(int page) { settings_->ShowPage(page, &window_); }

// The playback commands of the main menu.
void PlaybackController::RegisterCommands() {
  CommandTable& t = window_.commands();
  const auto M = CommandMenu::Main;
  // Wraps an action with no arguments as a main-menu command handler that ignores the command's
  // arguments.
  auto on = [&t, M](int id, std::function<void()> run) {
    t.Set(M, id, [run = std::move(run)](int, const CommandDef&) { run(); });
  };
  on(32, [this] { switcher_->PlayOrPause(); });
  // The playing state is cleared at once instead of waiting for the next tick.
  on(33, [this] {
    if (beforeStop) beforeStop();
    switcher_->Stop();
    window_.SetPlayingState(false);
  });
  on(37, [this] { OpenFileDialog(); });
  on(38, [this] {
    const QString text = QApplication::clipboard()->text().trimmed();
    if (!text.isEmpty()) switcher_->OpenAddress(text.toStdString());
  });
  on(40, [this] { ChangeVolume(1); });
  on(41, [this] { ChangeVolume(-1); });
  // The form flag, the panel and the button flip right away, whatever the player thread does
  // afterwards.
  on(42, [this] {
    // On the player thread: a stop in progress holds the player, and the window must not
    // wait for it.
    switcher_->RunOnPlayerThread([this] { facade_.player_togglemute(-1); });
    form_.volumeMute = !form_.volumeMute;
    switcher_->globalPanel().muteShown = form_.volumeMute;
    window_.muteButton()->setChecked(form_.volumeMute);
  });
  on(45, [this] { switcher_->PreviousChannel(); });
  on(46, [this] { switcher_->NextChannel(); });
  on(47, [this] { switcher_->LastChannel(); });
  // The extra predicate reports this command as active while the settings window is visible.
  t.Set(
      M, 60, [this](int, const CommandDef&) { ShowSettings(form_.cfgPage); }, {},
      [this] { return settings_ && settings_->isVisible(); });
}

void PlaybackController::ChangeVolume(int steps) {
  QSlider* slider = window_.volumeSlider();
  // Clamping keeps the value inside the slider's range. setValue then fires valueChanged, which
  // applies the volume through the constructor's connection.
  slider->setValue(std::clamp(slider->value() + steps, slider->minimum(), slider->maximum()));
}

void PlaybackController::OpenFileDialog() {
  const QString path = QFileDialog::getOpenFileName(&window_, CoreText(playback::kOpenFileTitle),
                                                    QString(), "All files (*)");
  if (path.isEmpty()) return;
  // The .m3u and .m3u8 endings are matched without regard to case. The question is asked only when
  // useAsChannelList is set; answering No opens the file as a stream.
  const bool channelList = path.endsWith(".m3u", Qt::CaseInsensitive) ||
                           path.endsWith(".m3u8", Qt::CaseInsensitive);
  if (channelList && useAsChannelList &&
      QMessageBox::question(
          &window_, QString::fromStdString(app::AppTitle()),
          UiText(QT_TRANSLATE_NOOP("strimora", "Загрузить этот файл как список каналов?")),
          QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes) {
    useAsChannelList(path.toStdString());
    return;
  }
  switcher_->OpenFile(path.toStdString());
}

void PlaybackController::ShowChannel(int index, const std::string& name, Sender) {
  const QString title = QString::fromStdString(name);
  // A positive index is shown as a prefix, for example "5. Name". The window title becomes "Name -
  // " followed by the app title, or the app title alone when the name is empty.
  window_.SetChannelName(index > 0 ? QString::number(index) + ". " + title : title);
  window_.setWindowTitle(title.isEmpty() ? QString::fromStdString(app::AppTitle())
                                         : title + " - " + QString::fromStdString(app::AppTitle()));
  window_.channelModel()->Redraw();
  window_.channelView()->SelectChannel(index);
  window_.MarkCurrentChannelInMenu();
}

void PlaybackController::ShowPanelCaptions(const std::string& title,
                                           const std::string& addressLine) {
  settings_->SetCaptions(QString::fromStdString(title), CoreText(addressLine));
}

void PlaybackController::PanelLoaded() {
  // A hidden settings window is left as it is.
  if (settings_->isVisible()) settings_->LoadFromPanel();
}

void PlaybackController::EnableCropBoxes(bool enabled) { settings_->EnableCropBoxes(enabled); }

void PlaybackController::StartReapplyTimer() { reapplyTimer_->start(); }

void PlaybackController::BringToFront() { window_.RestoreFromTray(); }

void PlaybackController::RefreshOverlay() {
  if (onRefreshOverlay) onRefreshOverlay();
}

void PlaybackController::MuteCleared() {
  // Only the form flag and the mute button are cleared here.
  form_.volumeMute = false;
  window_.muteButton()->setChecked(false);
}

void PlaybackController::AskForFile() { OpenFileDialog(); }

void PlaybackController::AudioTracksFound(int count, int current) {
  // Called on the player thread.
  PostToUi([this, count, current] { settings_->SetAudioTrackCount(count, current); });
}

}  // namespace strimora::ui
