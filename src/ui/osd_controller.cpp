/*
 * Runs the on-screen display and the checks tied to the player's state. The constructor builds the
 * Overlay from closures (Sources) that read the channel table, the switcher, the player facade and
 * the form settings whenever they are needed. It also installs hooks into playback_ and window_,
 * makes the video key handler, and registers two commands. Tick polls the primary player's
 * progress once and passes it to the overlay, MPRIS, the stream error check, the inactivity stop
 * and the screen saver hold. Stream errors are tied to the switcher's playsStarted count, so each
 * play is reported once and a late HTTP probe for an earlier play is dropped. The destructor
 * clears the installed hooks.
 */
#include "ui/osd_controller.h"

#include <QApplication>
#include <QCursor>
#include <QPointer>
#include <QSlider>
#include <QTime>

#include "app/log.h"
#include "net/http.h"
#include "ui/main_window.h"
#include "ui/playback_controller.h"
#include "ui/settings_window.h"
#include "ui/ui_text.h"
#include "ui/video_widget.h"

namespace strimora::ui {
namespace {

// Steady-clock seconds for the inactivity timer, unaffected by wall-clock changes; nowSeconds_
// points here unless it is replaced.
int64_t SteadySeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool IsWebAddress(const std::string& mrl) {
  // rfind at position 0 is a case-sensitive prefix test.
  return mrl.rfind("http://", 0) == 0 || mrl.rfind("https://", 0) == 0;
}

// The status of an address that failed to play: one request without redirects, bounded in time
// and size; 0 when there is no answer.
long ProbeStatus(const std::string& url) {
  net::HttpResult result;
  net::HttpOptions options;
  // No error dialog, the status goes into result, and at most 64 KiB are read.
  options.showErrorDialog = false;
  options.result = &result;
  options.maxBytes = 64 * 1024;
  net::HttpRequest(url, 0, "HEAD", 5, "", net::kUnsetText, net::kAccessFromSettings, "", "", "", "",
                   "/", options);
  return result.status;
}

}  // namespace

OsdController::OsdController(MainWindow& window, PlaybackController& playback,
                             playback::PlayerFacade& facade, app::FormSettings& form)
    : window_(window),
      playback_(playback),
      facade_(facade),
      form_(form),
      nowSeconds_(&SteadySeconds) {
  // The default reads the table's now entry; a number that is not a channel gives an empty
  // TProgNow. SetProgrammeProvider can replace it.
  programme_ = [](int n) {
    const auto& table = channels::Channels();
    return table.IsChannel(n) ? table[n].now : channels::TProgNow{};
  };
  overlay_ = std::make_unique<Overlay>(window_.video(), Sources());
  screenSaver_ = std::make_unique<ScreenSaverInhibitor>();
  screenSaver_->SetWindow(window_.video()->NativeId());
  RegisterCommands();
  playback_.onRefreshOverlay = [this] { overlay_->ShowOverlay(Overlay::kCurrentChannel); };
  // The status line keeps telling why the current play stopped.
  playback_.idleStatus = [this] {
    // The error text lasts only while no newer play has started: an error shown during play 5
    // gives an empty status once play 6 begins.
    return errorShownForPlay_ == playback_.switcher().playsStarted() ? errorText_ : QString();
  };
  videoKeys_ = std::make_unique<VideoKeyController>(
      window_, playback_, facade_, form_, *overlay_,
      [this] { inactivity_.Activity(nowSeconds_()); });
  window_.videoKeyHook = [this](int key, int modifiers) {
    return videoKeys_->KeyDown(key, modifiers);
  };
  // Volume changes (commands 40 and 41, the wheel, the slider) show the level.
  connect(window_.volumeSlider(), &QSlider::valueChanged, this, [this] {
    // Changes of the slider before formCreated is set show nothing.
    if (!window_.formCreated) return;
    overlay_->SetLevel(LevelKind::Volume);
    overlay_->ShowOverlay(Overlay::kLevel);
  });
}

OsdController::~OsdController() {
  // Cleared so that playback_ and window_ never call into a destroyed controller.
  playback_.onRefreshOverlay = nullptr;
  playback_.idleStatus = nullptr;
  window_.videoKeyHook = nullptr;
  // Reset explicitly while overlay_, which the key handler holds by reference, still exists,
  // whatever the order of the members.
  videoKeys_.reset();
}

void OsdController::SetProgrammeProvider(std::function<channels::TProgNow(int)> provider) {
  // An empty provider is ignored and the previous one kept.
  if (provider) programme_ = std::move(provider);
}

OverlaySources OsdController::Sources() {
  OverlaySources s;
  s.channelCount = [] { return channels::Channels().Count(); };
  s.currentChannel = [this] { return playback_.switcher().currentIndex(); };
  s.channelName = [](int n) {
    const auto& table = channels::Channels();
    // Number 0 is the file or stream entry, not a table channel; other numbers outside the table
    // get an empty name.
    if (n == 0) return UiText(QT_TRANSLATE_NOOP("strimora", "Файл или поток"));
    return table.IsChannel(n) ? QString::fromStdString(table[n].name) : QString();
  };
  s.programme = [this](int n) { return programme_(n); };
  s.stream = [this]() -> std::optional<StreamPosition> {
    const std::string& mrl = playback_.switcher().currentMrl();
    auto* player = facade_.primary();
    // An empty or "?" address, no player, or an engine that is not ready all give no stream
    // position.
    if (mrl.empty() || mrl == "?" || !player || !facade_.engineReady()) return std::nullopt;
    const auto progress = player->TryGetProgress();
    if (!progress ||
        (progress->state != playback::kStatePlaying && progress->state != playback::kStatePaused)) {
      return std::nullopt;
    }
    const auto slash = mrl.find_last_of('/');
    return StreamPosition{
        progress->time, progress->length,
        QString::fromStdString(slash == std::string::npos ? mrl : mrl.substr(slash + 1))};
  };
  s.levelPercent = [this](LevelKind kind) {
    switch (kind) {
      case LevelKind::Volume: {
        const QSlider* slider = window_.volumeSlider();
        // max(1, …) avoids division by zero; a value of 50 on a slider with maximum 200 gives 25
        // %.
        return slider->value() * 100 / std::max(1, slider->maximum());
      }
      case LevelKind::Brightness:
      case LevelKind::Contrast: {
        // The picture sliders run 0 … 200 (100 = unchanged).
        const auto& panel = playback_.switcher().channelPanel();
        const int value = kind == LevelKind::Brightness ? panel.brightness : panel.contrast;
        // Maps 0 … 200 onto 0 … 100, rounding halves up: 200 gives 100, 101 gives 51, 100 gives
        // 50.
        return (value + 1) / 2;
      }
      case LevelKind::Zoom:
        return form_.zoom;
    }
    return 0;
  };
  s.levelCaption = [](LevelKind kind) {
    switch (kind) {
      case LevelKind::Volume:
        // The first word of "Громкость выше" (command 40), in the interface language.
        return UiText(QT_TRANSLATE_NOOP("strimora", "Громкость выше")).section(' ', 0, 0);
      case LevelKind::Brightness:
        return UiText(QT_TRANSLATE_NOOP("strimora", "Яркость"));
      case LevelKind::Contrast:
        return UiText(QT_TRANSLATE_NOOP("strimora", "Контраст"));
      case LevelKind::Zoom:
        return UiText(QT_TRANSLATE_NOOP("strimora", "Увеличение"));
    }
    return QString();
  };
  s.switchTo = [this](int n) { playback_.SwitchTo(n); };
  s.seekTo = [this](double fraction) {
    // Nothing happens once the key handler is gone, as during destruction.
    if (videoKeys_) videoKeys_->SeekTo(fraction);
  };
  s.clockOn = [this] { return form_.osdTime >= 1; };
  s.clockNow = [] { return QTime::currentTime().toString("HH:mm"); };
  return s;
}

void OsdController::RegisterCommands() {
  window_.commands().Set(CommandMenu::Main, 51, [this](int, const CommandDef&) {
    overlay_->ShowOverlay(Overlay::kCurrentChannel);
  });
  window_.commands().Set(CommandMenu::Main, 43,
                         [this](int, const CommandDef&) { NextAudioTrack(); });
}

void OsdController::NextAudioTrack() {
  // The track list comes from libvlc on the player thread; the choice is made and shown here.
  QPointer<OsdController> self(this);
  // The QPointer lets the queued reply see whether the controller was destroyed meanwhile; posting
  // to qApp makes ApplyAudioTrack run on the interface thread.
  playback_.switcher().RunOnPlayerThread([self, &facade = facade_] {
    std::vector<playback::AudioTrack> tracks;
    if (auto* player = facade.primary(); player && facade.engineReady()) {
      tracks = player->AudioTracks();
    }
    QMetaObject::invokeMethod(
        qApp,
        [self, tracks = std::move(tracks)] {
          if (self) self->ApplyAudioTrack(tracks);
        },
        Qt::QueuedConnection);
  });
}

void OsdController::ApplyAudioTrack(const std::vector<playback::AudioTrack>& tracks) {
  // The first entry is "no audio"; the cycle runs over the tracks after it.
  const int count = static_cast<int>(tracks.size()) - 1;
  if (count < 1) {
    overlay_->ShowOverlay(Overlay::kMessage,
                          UiText(QT_TRANSLATE_NOOP("strimora", "Нет звуковых дорожек")));
    return;
  }
  playback::ChannelSwitcher& switcher = playback_.switcher();
  auto& panel = switcher.channelPanel();
  // Steps 1 … count - 1 move up by one, and anything else, 0 or count included, restarts at 1.
  // With 3 tracks the cycle is 1, 2, 3, 1; tracks[next] fits because entry 0 is "no audio".
  const int next = panel.audioTrack >= 1 && panel.audioTrack < count ? panel.audioTrack + 1 : 1;
  panel.audioTrack = next;
  switcher.ApplyNow(playback::Sender::AudioTrack);
  // The settings window reloads only while it is visible, so its controls match the new track.
  if (SettingsWindow* settings = playback_.settingsWindow(); settings && settings->isVisible()) {
    settings->LoadFromPanel();
  }
  overlay_->ShowOverlay(Overlay::kMessage, QString::number(next) + ": " +
                                               QString::fromStdString(tracks[next].name));
}

void OsdController::Tick() {
  overlay_->Tick();
  auto* player = facade_.primary();
  std::optional<playback::TVLCPlugin::Progress> progress;
  if (player && facade_.engineReady()) progress = player->TryGetProgress();
  // Without a reading the state is idle, so there is no picture, MPRIS reports Stopped, and no
  // error check runs.
  const int state = progress ? progress->state : playback::kStateIdle;
  const bool picture = state == playback::kStatePlaying || state == playback::kStatePaused;
  // Set before Refresh because the MPRIS status hook reads lastState_.
  lastState_ = state;
  if (mpris_) mpris_->Refresh();
  if (progress) CheckStreamError(state, progress->length, progress->time);
  CheckInactivity(state == playback::kStatePlaying);
  // Held off while a picture is shown and the windows are not hidden to the tray.
  screenSaver_->Hold(picture && window_.isVisible());
}

bool OsdController::EnableMpris(QDBusConnection bus) {
  MprisService::Hooks hooks;
  // MPRIS commands go through window_.RunCommand like menu commands.
  hooks.runCommand = [this](int id) { window_.RunCommand(id); };
  hooks.status = [this] {
    if (lastState_ == playback::kStatePlaying) return MprisService::Status::Playing;
    if (lastState_ == playback::kStatePaused) return MprisService::Status::Paused;
    return MprisService::Status::Stopped;
  };
  auto current = [] {
    const auto& table = channels::Channels();
    // The table's current index counts only if it is a channel; otherwise -1 makes the metadata
    // NoTrack.
    return table.IsChannel(table.currentIndex) ? table.currentIndex : -1;
  };
  hooks.channelNumber = current;
  hooks.channelName = [current] {
    const int n = current();
    return n > 0 ? QString::fromStdString(channels::Channels()[n].name) : QString();
  };
  hooks.programmeTitle = [this, current] {
    const int n = current();
    if (n <= 0) return QString();
    const channels::TProgNow now = programme_(n);
    return now.state == 1 ? QString::fromStdString(now.title) : QString();
  };
  hooks.raise = [this] { window_.RestoreFromTray(); };
  mpris_ = std::make_unique<MprisService>(std::move(hooks), std::move(bus));
  // On failure mpris_ is reset, so Tick does not call Refresh.
  if (mpris_->Register()) return true;
  mpris_.reset();
  return false;
}

void OsdController::CheckStreamError(int state, int64_t length, int64_t time) {
  const int play = playback_.switcher().playsStarted();
  // A new play starts without a picture seen.
  if (play != trackedPlay_) {
    trackedPlay_ = play;
    sawPicture_ = false;
  }
  // libvlc reports "playing" for a moment even when no demultiplexer takes the stream: a
  // play counts once its time has moved.
  if ((state == playback::kStatePlaying || state == playback::kStatePaused) && time > 0) {
    sawPicture_ = true;
  }
  // wait_for with zero polls without blocking, and get() leaves the future invalid so a later
  // failure may probe again. Only a status of 400 or more, for the current play, is shown.
  if (statusProbe_.valid() &&
      statusProbe_.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
    const long status = statusProbe_.get();
    if (probeForPlay_ == play && status >= 400) ShowStreamError(status);
  }
  // The engine's error, or an end before any picture of a stream without a length: the
  // address did not open.
  const bool failed = state == playback::kStateError ||
                      (state == playback::kStateEnded && !sawPicture_ && length <= 0);
  // failureSeenForPlay_ makes each play's failure show once, though Tick keeps seeing the failed
  // state.
  if (!failed || failureSeenForPlay_ == play) return;
  failureSeenForPlay_ = play;
  ShowStreamError(0);
  // A web address tells why: its HTTP status, asked once on a worker with a deadline.
  const std::string mrl = playback_.switcher().currentMrl();
  // One probe at a time: while one is pending, a failure on a newer play starts none.
  if (IsWebAddress(mrl) && !statusProbe_.valid()) {
    probeForPlay_ = play;
    statusProbe_ = std::async(std::launch::async, [mrl] { return ProbeStatus(mrl); });
  }
}

void OsdController::ShowStreamError(long httpStatus, const QString& detail) {
  const int play = playback_.switcher().playsStarted();
  // An HTTP status already told for this play says more than any later detail.
  if (httpStatus > 0) {
    httpStatusForPlay_ = play;
  } else if (httpStatusForPlay_ == play) {
    return;
  }
  QString text = UiText(QT_TRANSLATE_NOOP("strimora", "Канал недоступен"));
  if (httpStatus > 0) text += ": " + QString::number(httpStatus);
  if (!detail.isEmpty()) text += ": " + detail;
  errorShownForPlay_ = play;
  app::WriteLog("stream error shown" + (httpStatus > 0 ? " " + std::to_string(httpStatus) : ""));
  overlay_->ShowOverlay(Overlay::kMessage, text, 1);
  // Kept for idleStatus, which shows it in the status line while this play lasts.
  errorText_ = text;
  window_.SetStatusText(text);
}

void OsdController::CheckInactivity(bool playing) {
  // Counted only while playing, and only with the inactivity option on.
  if (!playing || !app::InactiveTimeOn(form_)) return;
  // Hours become whole seconds, rounded: 1.5 gives 5400 and 0.25 gives 900.
  const auto limit = static_cast<int64_t>(app::InactiveTimeHours(form_) * 3600.0 + 0.5);
  const InactivityVerdict verdict =
      inactivity_.Check(QCursor::pos(), nowSeconds_(), limit,
                        UiText(QT_TRANSLATE_NOOP("strimora", "часов неактивности")));
  if (verdict.kind == InactivityVerdict::Stop) {
    // A Stop verdict runs main-menu command 33 and then shows its message; a Warn verdict only
    // shows it.
    window_.RunCommand(33);
    overlay_->ShowOverlay(Overlay::kMessage, verdict.message, 1);
  } else if (verdict.kind == InactivityVerdict::Warn) {
    overlay_->ShowOverlay(Overlay::kMessage, verdict.message, 1);
  }
}

}  // namespace strimora::ui
