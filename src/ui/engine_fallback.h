// The per-channel way out when libvlc cannot open a channel: the window offers, once per
// channel, to play it through GStreamer, and remembers the answer in the channel's engine key
// (app::ReadChannelEngine). "Yes" plays the channel through GStreamer now and on later
// switches to it; "No" keeps libvlc and the offer does not come back. A channel GStreamer
// cannot open either gets no offer, only the words why.
//
// Everything runs on the user-interface thread from a short timer: the player's state is read
// without waiting (TryGetProgress), GStreamer's check of the address runs on a worker whose
// result the timer picks up, and the offer is a bar in the status line (no modal box).
// The status line also names the engine behind the current play ("VLC" / "GStreamer").
#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>

class QLabel;
class QPushButton;
class QTimer;
class QWidget;

namespace strimora::playback {
class PlayerFacade;
}

namespace strimora::ui {

class MainWindow;
class OsdController;
class PlaybackController;

class EngineFallback : public QObject {
  Q_OBJECT
 public:
  // How long GStreamer's check of an address may take.
  static constexpr std::chrono::milliseconds kProbeLimit{8000};

  EngineFallback(MainWindow& window, PlaybackController& playback, playback::PlayerFacade& facade,
                 OsdController& osd);
  ~EngineFallback() override;

  // One look at the current play (the timer calls it; tests may too).
  void Tick();

  QWidget* offerBar() const { return bar_; }
  QPushButton* yesButton() const { return yes_; }
  QPushButton* noButton() const { return no_; }
  QLabel* engineLabel() const { return engine_; }
  // The channel the bar offers GStreamer for (0: none).
  int offeredChannel() const { return offerIndex_; }

 private:
  void BuildBar();
  void TrackPlay();
  bool CurrentPlayFailed();
  void CheckWithGstreamer(int index);
  void TakeProbeResult();
  void ShowOffer(int index);
  void Answer(bool useGstreamer);
  void HideOffer();

  MainWindow& window_;
  PlaybackController& playback_;
  playback::PlayerFacade& facade_;
  OsdController& osd_;
  QTimer* timer_ = nullptr;
  QWidget* bar_ = nullptr;
  QLabel* question_ = nullptr;
  QPushButton* yes_ = nullptr;
  QPushButton* no_ = nullptr;
  QLabel* engine_ = nullptr;

  int trackedPlay_ = -1;
  std::chrono::steady_clock::time_point playStart_;
  bool sawPicture_ = false;
  // libvlc's events, noted on its threads with the number of the play they belong to (the
  // switcher counts a play before it starts it): a video output made, an end or an error.
  struct VlcEvents {
    std::atomic<int> videoPlay{-1};
    std::atomic<int> failedPlay{-1};
  };
  std::shared_ptr<VlcEvents> events_ = std::make_shared<VlcEvents>();
  bool handled_ = false;  // this play's failure has been dealt with
  bool gstShown_ = false;  // the overlay named GStreamer for this play
  int offerIndex_ = 0;
  std::string offerMrl_;
  int probeIndex_ = 0;
  std::string probeMrl_;
  std::future<std::string> probe_;
};

}  // namespace strimora::ui
