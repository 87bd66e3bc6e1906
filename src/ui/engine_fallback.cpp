/*
 * Offers GStreamer for a channel that libvlc fails to open and remembers the answer per channel. A
 * 400 ms timer drives Tick. Tick notes each new play and judges from the player's events and
 * progress whether the current play failed. It then runs one background open check with GStreamer
 * and, when that check succeeds, shows a yes/no bar in the status bar. The player's event handler
 * and the timer share play numbers through events_. The check and the bar are tied to the channel
 * index and address they began with and are dropped when either changes.
 */
#include "ui/engine_fallback.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>

#include "app/log.h"
#include "app/settings.h"
#include "channels/channel_table.h"
#include "channels/stream_options.h"
#include "playback/gst_player.h"
#include "playback/player_facade.h"
#include "ui/main_window.h"
#include "ui/osd_controller.h"
#include "ui/playback_controller.h"
#include "ui/ui_text.h"
#include "ui/video_widget.h"

namespace strimora::ui {
namespace {

constexpr int kTickMs = 400;
// Values saved per channel key. Any non-empty saved value counts as an answer and stops further
// offers, but only kGstreamer makes a channel play on GStreamer.
constexpr const char* kGstreamer = "gstreamer";
constexpr const char* kVlc = "vlc";

// Entries that are not channels give an empty key, which callers treat as nothing to remember.
std::string EngineKey(int index) {
  const auto& table = channels::Channels();
  return table.IsChannel(index) ? channels::ChannelKey(table, index) : std::string();
}

}  // namespace

EngineFallback::EngineFallback(MainWindow& window, PlaybackController& playback,
                               playback::PlayerFacade& facade, OsdController& osd)
    : window_(window), playback_(playback), facade_(facade), osd_(osd) {
  // Only while libvlc is the engine: the alternative engine plays everything already.
  if (facade_.engineReady() && !facade_.gst()) {
    facade_.EnableGstreamerFallback(static_cast<uintptr_t>(window_.video()->winId()));
  }
  playback_.playsOnGstreamer = [](int index) {
    const std::string key = EngineKey(index);
    return !key.empty() && app::ReadChannelEngine(key) == kGstreamer;
  };
  window_.gstreamerPlays = [this] { return facade_.activeGst() != nullptr; };
  if (facade_.primary() && facade_.gstreamerFallback()) {
    // The switcher outlives this object, whose destructor removes the handler.
    const auto* switcher = &playback_.switcher();
    // Each event is stamped with the switcher's play number, so CurrentPlayFailed can ignore
    // events left over from an earlier play; the handler writes these fields and the timer reads
    // them through load().
    facade_.primary()->SetEventHandler([events = events_, switcher](playback::PlayerEvent event) {
      const int play = switcher->playsStarted();
      if (event == playback::PlayerEvent::VideoOutput) events->videoPlay = play;
      if (event == playback::PlayerEvent::EndReached || event == playback::PlayerEvent::Error) {
        events->failedPlay = play;
      }
    });
  }
  BuildBar();
  timer_ = new QTimer(this);
  timer_->setInterval(kTickMs);
  connect(timer_, &QTimer::timeout, this, [this] { Tick(); });
  timer_->start();
}

EngineFallback::~EngineFallback() {
  playback_.playsOnGstreamer = nullptr;
  window_.gstreamerPlays = nullptr;
  if (facade_.primary() && facade_.gstreamerFallback()) facade_.primary()->SetEventHandler({});
  // A check still running ends within its own limit.
  if (probe_.valid()) probe_.wait();
}

// The bar goes first in the status bar and stays hidden until ShowOffer. The engine label is
// permanent, and Tick refreshes its text on every tick.
void EngineFallback::BuildBar() {
  bar_ = new QWidget(&window_);
  bar_->setObjectName("GstreamerOffer");
  auto* row = new QHBoxLayout(bar_);
  row->setContentsMargins(4, 0, 4, 0);
  question_ = new QLabel(bar_);
  yes_ = new QPushButton(UiText(QT_TRANSLATE_NOOP("strimora", "Да")), bar_);
  no_ = new QPushButton(UiText(QT_TRANSLATE_NOOP("strimora", "Нет")), bar_);
  row->addWidget(question_);
  row->addWidget(yes_);
  row->addWidget(no_);
  connect(yes_, &QPushButton::clicked, this, [this] { Answer(true); });
  connect(no_, &QPushButton::clicked, this, [this] { Answer(false); });
  window_.statusBar()->insertWidget(0, bar_);
  bar_->hide();
  engine_ = new QLabel(&window_);
  engine_->setObjectName("EngineLabel");
  window_.statusBar()->addPermanentWidget(engine_);
}

void EngineFallback::Tick() {
  TrackPlay();
  engine_->setText(QString::fromLatin1(facade_.activeEngineName()));
  const int current = playback_.switcher().currentIndex();
  // The bar belongs to the channel it names.
  if (offerIndex_ != 0 &&
      (current != offerIndex_ || playback_.switcher().currentMrl() != offerMrl_)) {
    HideOffer();
  }
  // Collected before the early returns: handled_ is already set while a check runs, so the result
  // would otherwise never be read.
  TakeProbeResult();
  // current < 1 means no channel is playing, and nothing is checked while the switcher's mosaic is
  // active.
  if (handled_ || !facade_.gstreamerFallback() || current < 1 || playback_.switcher().mosaic()) {
    return;
  }
  if (!CurrentPlayFailed()) return;
  // Set before the key checks, so a failing play is examined only once; TrackPlay clears it when
  // the next play starts.
  handled_ = true;
  const std::string key = EngineKey(current);
  // Asked once per channel: a remembered answer stands.
  if (key.empty() || !app::ReadChannelEngine(key).empty()) return;
  CheckWithGstreamer(current);
}

void EngineFallback::TrackPlay() {
  const int play = playback_.switcher().playsStarted();
  // A changed play number means a new play, so its start time and the per-play flags start afresh.
  if (play != trackedPlay_) {
    trackedPlay_ = play;
    playStart_ = std::chrono::steady_clock::now();
    sawPicture_ = false;
    handled_ = false;
    gstShown_ = false;
  }
  // The overlay is shown once for each play that runs on GStreamer.
  if (facade_.engineReady() && facade_.activeGst() && !gstShown_) {
    gstShown_ = true;
    handled_ = true;  // a GStreamer play is not offered GStreamer
    osd_.overlay().ShowOverlay(Overlay::kMessage, "GStreamer", 1);
  }
}

// libvlc's error or end before it made a video output (its events), or no picture within the
// open time-out. libvlc's "playing" state alone proves nothing: it is reported for a moment
// even when no demultiplexer takes the stream.
bool EngineFallback::CurrentPlayFailed() {
  if (trackedPlay_ < 1 || facade_.activeGst()) return false;
  if (events_->videoPlay.load() == trackedPlay_) sawPicture_ = true;
  if (sawPicture_) return false;
  if (events_->failedPlay.load() == trackedPlay_) return true;
  auto* player = facade_.primary();
  if (!player) return false;
  const auto progress = player->TryGetProgress();
  if (!progress) return false;  // the player is busy: look again at the next tick
  const int state = progress->state;
  const bool running = state == playback::kStatePlaying || state == playback::kStatePaused;
  if (running && progress->time > 0) sawPicture_ = true;  // a stream without video plays too
  if (sawPicture_) return false;
  // Other states do not count, so a stopped player never times out. Example: with an open time-out
  // of 10 s, a play still buffering at the first tick 10 s or more after it began counts as
  // failed.
  const bool trying = running || state == playback::kStateOpening ||
                      state == playback::kStateBuffering;
  return trying &&
         std::chrono::steady_clock::now() - playStart_ >= playback_.switcher().openTimeout();
}

void EngineFallback::CheckWithGstreamer(int index) {
  if (probe_.valid()) return;  // one check at a time
  // Index and address are kept so that TakeProbeResult can drop the result once the user has
  // switched elsewhere.
  probeIndex_ = index;
  probeMrl_ = playback_.switcher().currentMrl();
  const std::string address = playback::GstMrl(
      std::string(channels::StreamAddress(probeMrl_)), playback_.switcher().globalPanel().multicast);
  app::WriteLog("vlc did not open the channel, asking gstreamer");
  // The check runs on another thread; an empty string from GstOpenError means GStreamer opened the
  // stream.
  probe_ = std::async(std::launch::async,
                      [address] { return playback::GstOpenError(address, kProbeLimit); });
}

void EngineFallback::TakeProbeResult() {
  // wait_for with a zero time polls without blocking the timer.
  if (!probe_.valid() || probe_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    return;
  }
  // get() leaves the future invalid, which lets the next CheckWithGstreamer start even when this
  // result is then discarded.
  const std::string error = probe_.get();
  auto& switcher = playback_.switcher();
  if (switcher.currentIndex() != probeIndex_ || switcher.currentMrl() != probeMrl_) return;
  if (error.empty()) {
    ShowOffer(probeIndex_);
    return;
  }
  app::WriteLog("gstreamer cannot open the channel either: " + error);
  osd_.ShowStreamError(0, UiText(QT_TRANSLATE_NOOP(
                              "strimora", "ни VLC, ни GStreamer не открывают этот поток")));
}

void EngineFallback::ShowOffer(int index) {
  offerIndex_ = index;
  offerMrl_ = playback_.switcher().currentMrl();
  question_->setText(UiText(QT_TRANSLATE_NOOP(
      "strimora", "VLC не открывает этот канал. Воспроизвести его через GStreamer?")));
  bar_->show();
  app::WriteLog("gstreamer offered for channel " + std::to_string(index));
}

void EngineFallback::HideOffer() {
  offerIndex_ = 0;
  offerMrl_.clear();
  bar_->hide();
}

void EngineFallback::Answer(bool useGstreamer) {
  // Read before HideOffer, which resets offerIndex_ to 0.
  const int index = offerIndex_;
  HideOffer();
  const std::string key = EngineKey(index);
  if (key.empty()) return;
  // Both answers are saved, so Tick will not offer this channel again.
  app::WriteChannelEngine(key, useGstreamer ? kGstreamer : kVlc);
  app::WriteLog(useGstreamer ? "gstreamer accepted for channel " + std::to_string(index)
                             : "gstreamer refused for channel " + std::to_string(index));
  // Switching again replays the channel, which playsOnGstreamer now reports as a GStreamer
  // channel.
  if (useGstreamer) playback_.switcher().SwitchToChannel(index, playback::Sender::ChannelList);
}

}  // namespace strimora::ui
