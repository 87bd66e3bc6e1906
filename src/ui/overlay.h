// The on-screen display over the video: the channel label (number, name, optionally the clock)
// and the band (a message, a level, or the programme on air with its progress), both hidden
// together by one 4-second timer, which also ends typed channel-number entry.
//
// Both are small frameless top-level windows that follow the video widget: the engine draws
// into the widget's native window, so a child widget would be painted over by the video, and
// the engine's own text overlay cannot draw the progress bar, draws only while a stream plays
// (an error shown over a failed stream would never appear) and needs calls on the player thread.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "channels/channel_table.h"
#include "ui/overlay_text.h"

class QTimer;

namespace strimora::ui {

// Position and length of what list entry 0 plays, in seconds (-1 when unknown).
struct StreamPosition {
  int64_t position = -1;
  int64_t length = -1;
  QString name;
};

// Where the overlay takes what it shows; each may be left empty.
struct OverlaySources {
  std::function<int()> channelCount;    // the last channel number
  std::function<int()> currentChannel;  // -1 when nothing was chosen
  std::function<QString(int)> channelName;
  // The programme on air of channel N ≥ 1 (the guide's now-playing summary; state 1 = on air).
  std::function<channels::TProgNow(int)> programme;
  // What entry 0 plays; nothing while no stream plays.
  std::function<std::optional<StreamPosition>()> stream;
  std::function<int(LevelKind)> levelPercent;  // 0 … 100
  std::function<QString(LevelKind)> levelCaption;
  std::function<void(int)> switchTo;  // a typed channel number was taken
  // Moves what entry 0 plays to a fraction (0 … 1) of its length.
  std::function<void(double)> seekTo;
  std::function<bool()> clockOn;      // the label carries the clock
  std::function<QString()> clockNow;  // "HH:mm"
};

// The band: a strip along the bottom of the video with the elapsed part in a second colour.
class OverlayBand : public QWidget {
  Q_OBJECT
 public:
  explicit OverlayBand(QWidget* owner);
  const QString& message() const { return message_; }
  // Replaces the message; false (and no repaint) when it is the same.
  bool SetMessage(const QString& message);
  int paints() const { return paints_; }

 signals:
  // A left press (a double click counts as one) at `fraction` of the band's width.
  void pressed(double fraction);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  QString message_;
  int paints_ = 0;
};

// The label: the channel's number and name (or the number being typed) at the top left.
class OverlayLabel : public QWidget {
  Q_OBJECT
 public:
  explicit OverlayLabel(QWidget* owner);
  const QString& text() const { return text_; }
  void SetText(const QString& text);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
};

class Overlay : public QObject {
  Q_OBJECT
 public:
  static constexpr int kHideMs = 4000;
  // Index values of ShowOverlay besides channel numbers.
  static constexpr int kCurrentChannel = -1;
  static constexpr int kLevel = -2;
  static constexpr int kMessage = -3;

  Overlay(QWidget* video, OverlaySources sources);
  ~Overlay() override;

  // Shows a message (-3), the last changed level (-2), the current channel (-1) or channel N.
  // `timerMode` ≥ 0 stops the hide timer, 1 restarts it; a negative mode leaves it alone.
  void ShowOverlay(int index, const QString& text = {}, int timerMode = 1);
  void SetLevel(LevelKind kind) { level_ = kind; }
  LevelKind level() const { return level_; }
  // A digit typed over the video: channel-number entry.
  void TypeDigit(int digit);
  // The status tick: the programme of the current channel moves on, the clock follows.
  void Tick();
  void RestartHideTimer();
  void HideAll();

  QString bandMessage() const { return band_->message(); }
  QString labelText() const { return label_->text(); }
  bool bandShown() const { return bandShown_; }
  bool labelShown() const { return labelShown_; }
  bool typing() const { return typing_; }
  OverlayBand* band() const { return band_; }
  OverlayLabel* label() const { return label_; }
  QTimer* hideTimer() const { return hideTimer_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void SetBand(const QString& message);
  void SetLabel(const QString& text);
  void HideLabel();
  void ShowChannel(int channel);
  void TakeTypedNumber();
  void OnHideTimer();
  void Follow();
  void BandPressed(double fraction);
  void ToggleChannelAndLevel();
  QString Clock() const;

  QPointer<QWidget> video_;
  QPointer<QWidget> videoWindow_;
  OverlaySources sources_;
  QPointer<OverlayBand> band_;
  QPointer<OverlayLabel> label_;
  QTimer* hideTimer_ = nullptr;
  bool bandShown_ = false;
  bool labelShown_ = false;
  bool typing_ = false;
  int labelChannel_ = -1;  // the channel the label names (-1: typed number or nothing)
  QString typed_;
  LevelKind level_ = LevelKind::Volume;
};

}  // namespace strimora::ui
