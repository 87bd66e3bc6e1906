/*
 * Implements the two overlay windows and the Overlay object that drives them. OverlayBand decodes
 * its message string with BandContentOf and paints a background, the elapsed part, the two end
 * texts and an elided centre text; it reports left presses as a fraction of its width.
 * OverlayLabel paints one line and lets the mouse pass through. Overlay turns ShowOverlay,
 * TypeDigit, Tick and band presses into band messages and label texts, pulling data from the
 * OverlaySources callbacks; SetBand, SetLabel and HideLabel record what is shown and call Follow
 * to place the windows over the video, and the single-shot hide timer either takes a typed number
 * or hides both.
 */
#include "ui/overlay.h"

#include <QEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <algorithm>

namespace strimora::ui {
namespace {

// Frameless tool-tip windows that never take keyboard focus.
constexpr Qt::WindowFlags kOverlayFlags =
    Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus;
// Gap in pixels between the video's edges and the windows, and between the band's edge and its end
// texts.
constexpr int kMargin = 8;
const QColor kBandBackground(18, 20, 24, 215);
const QColor kBandElapsed(42, 92, 170, 230);
const QColor kText(240, 242, 245);
const QColor kShadow(0, 0, 0);

void MakeOverlayWindow(QWidget* w) {
  // Showing without activating keeps the main window active when the band or label appears.
  w->setAttribute(Qt::WA_TranslucentBackground);
  w->setAttribute(Qt::WA_ShowWithoutActivating);
  w->setAttribute(Qt::WA_NoSystemBackground);
  w->setFocusPolicy(Qt::NoFocus);
}

QFont OverlayFont(const QWidget* w, int height) {
  QFont font = w->font();
  font.setBold(true);
  // About 10/19 of the window's height, never below 10 px: a 22 px band gets 11 px, a 44 px band
  // 23 px.
  font.setPixelSize(std::max(10, height * 10 / 19));
  return font;
}

// Text with a shadow one pixel (two on a taller band) below and right of it.
void DrawShadowed(QPainter& p, const QRect& rect, int flags, const QString& text, int shadow) {
  p.setPen(kShadow);
  p.drawText(rect.translated(shadow, shadow), flags, text);
  p.setPen(kText);
  p.drawText(rect, flags, text);
}

}  // namespace

OverlayBand::OverlayBand(QWidget* owner) : QWidget(owner, kOverlayFlags) {
  setObjectName("OverlayBand");
  MakeOverlayWindow(this);
}

bool OverlayBand::SetMessage(const QString& message) {
  if (message == message_) return false;
  message_ = message;
  update();
  return true;
}

void OverlayBand::paintEvent(QPaintEvent*) {
  // Counts paint events, read through paints().
  ++paints_;
  const BandContent content = BandContentOf(message_);
  QPainter p(this);
  // Source mode writes the translucent background as it is instead of blending it over the
  // window's earlier contents; SourceOver is restored before the text so the text and its shadow
  // blend over the band.
  p.setCompositionMode(QPainter::CompositionMode_Source);
  p.fillRect(rect(), kBandBackground);
  // Progress is per mille of the width: a 600 px band at 250 fills 150 px.
  p.fillRect(QRect(0, 0, width() * content.progress / 1000, height()), kBandElapsed);
  p.setCompositionMode(QPainter::CompositionMode_SourceOver);
  p.setFont(OverlayFont(this, height()));
  // Floating-point division, so a band 33 px or taller gets a 2 px shadow and a shorter one 1 px.
  const int shadow = height() / 1.3 > 25 ? 2 : 1;
  const QRect inner = rect().adjusted(kMargin, 0, -kMargin, 0);
  if (!content.left.isEmpty())
    DrawShadowed(p, inner, Qt::AlignLeft | Qt::AlignVCenter, content.left, shadow);
  if (!content.right.isEmpty())
    DrawShadowed(p, inner, Qt::AlignRight | Qt::AlignVCenter, content.right, shadow);
  const QFontMetrics metrics(p.font());
  // The wider end text is kept clear on both sides so the centre text stays centred: ends 60 and
  // inner 584 leave a middle of 584 − 2 × 68 = 448 px.
  const int ends =
      std::max(metrics.horizontalAdvance(content.left), metrics.horizontalAdvance(content.right));
  const QRect middle = inner.adjusted(ends + kMargin, 0, -ends - kMargin, 0);
  DrawShadowed(p, middle, Qt::AlignCenter,
               metrics.elidedText(content.text, Qt::ElideRight, middle.width()), shadow);
}

// QWidget's double-click handler calls this one, so a double click is a press as well.
void OverlayBand::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // max(1, width) keeps a zero width from dividing by zero; a press at x = 150 on a 600 px band
  // gives 0.25.
  emit pressed(std::clamp(event->position().x() / std::max(1, width()), 0.0, 1.0));
}

OverlayLabel::OverlayLabel(QWidget* owner) : QWidget(owner, kOverlayFlags) {
  setObjectName("OverlayLabel");
  MakeOverlayWindow(this);
  // Only the band reacts to the mouse; presses on the label reach what lies beneath it.
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void OverlayLabel::SetText(const QString& text) {
  // An unchanged text schedules no repaint.
  if (text == text_) return;
  text_ = text;
  update();
}

void OverlayLabel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setCompositionMode(QPainter::CompositionMode_Source);
  p.fillRect(rect(), kBandBackground);
  p.setCompositionMode(QPainter::CompositionMode_SourceOver);
  p.setFont(OverlayFont(this, height()));
  DrawShadowed(p, rect(), Qt::AlignLeft | Qt::AlignVCenter, text_, height() / 1.3 > 25 ? 2 : 1);
}

Overlay::Overlay(QWidget* video, OverlaySources sources)
    : video_(video), videoWindow_(video->window()), sources_(std::move(sources)) {
  // Given the video's top-level window as parent but shown as separate windows because of the
  // tool-tip flag; the QPointers become null if that window deletes them first.
  band_ = new OverlayBand(video->window());
  label_ = new OverlayLabel(video->window());
  hideTimer_ = new QTimer(this);
  hideTimer_->setSingleShot(true);
  // Never early: a coarse timer may fire 5 % before its time.
  hideTimer_->setTimerType(Qt::PreciseTimer);
  hideTimer_->setInterval(kHideMs);
  connect(hideTimer_, &QTimer::timeout, this, [this] { OnHideTimer(); });
  connect(band_, &OverlayBand::pressed, this, [this](double fraction) { BandPressed(fraction); });
  // Moves, resizes, showing, hiding and state changes of the video or its top-level window
  // re-place the overlay; the second filter is skipped when the video widget is itself the
  // top-level window.
  video->installEventFilter(this);
  if (videoWindow_ && videoWindow_ != video_) videoWindow_->installEventFilter(this);
}

Overlay::~Overlay() {
  // The windows belong to the main window; they go with the overlay that drives them.
  delete band_.data();
  delete label_.data();
}

QString Overlay::Clock() const {
  // Empty unless clockOn and clockNow are both given and clockOn is true; an empty clock leaves "
  // | clock" out of the label.
  if (!sources_.clockOn || !sources_.clockOn() || !sources_.clockNow) return {};
  return sources_.clockNow();
}

void Overlay::ShowOverlay(int index, const QString& text, int timerMode) {
  const int count = sources_.channelCount ? sources_.channelCount() : 0;
  if (index == kMessage) {
    // A message changes only the band; the label stays as it is.
    SetBand(InfoMessage(text));
  } else if (index == kLevel) {
    const int percent =
        std::clamp(sources_.levelPercent ? sources_.levelPercent(level_) : 0, 0, 100);
    const QString caption = sources_.levelCaption ? sources_.levelCaption(level_) : QString();
    SetBand(LevelMessage(level_, caption, percent));
    HideLabel();
  } else if (index == kCurrentChannel) {
    const int current = sources_.currentChannel ? sources_.currentChannel() : -1;
    // An unknown index returns before the timer, so nothing at all changes.
    if (current < 0 || current > count) return;
    ShowChannel(current);
  } else if (index >= 0 && index <= count) {
    ShowChannel(index);
  } else {
    return;
  }
  // Mode 1 stops and starts, restarting the full 4 seconds; mode 0 only stops, so the overlay
  // stays until hidden otherwise; Tick passes −1 to keep the running countdown.
  if (timerMode >= 0) hideTimer_->stop();
  if (timerMode == 1) hideTimer_->start();
}

void Overlay::ShowChannel(int channel) {
  const QString name = sources_.channelName ? sources_.channelName(channel) : QString();
  if (channel == 0) {
    // Entry 0 only while a stream plays.
    const auto stream = sources_.stream ? sources_.stream() : std::nullopt;
    // With no stream, nothing changes here, but ShowOverlay still applies its timer mode.
    if (!stream) return;
    // Showing a channel ends number entry; typed_ is left as it is, but the next digit starts
    // afresh because typing_ is false.
    typing_ = false;
    labelChannel_ = 0;
    SetLabel(ChannelLabelText(0, name, Clock()));
    SetBand(StreamMessage(stream->position, stream->length, stream->name));
    return;
  }
  typing_ = false;
  labelChannel_ = channel;
  SetLabel(ChannelLabelText(channel, name, Clock()));
  const channels::TProgNow now =
      sources_.programme ? sources_.programme(channel) : channels::TProgNow{};
  if (now.state == 1) {
    SetBand(ProgrammeMessage(channel, now.progress, QString::fromStdString(now.start),
                             QString::fromStdString(now.stop), QString::fromStdString(now.title)));
  } else {
    // Off air or without a programme source the band is emptied and only the label shows.
    SetBand({});
  }
}

void Overlay::TypeDigit(int digit) {
  if (digit < 0 || digit > 9) return;
  const int count = sources_.channelCount ? sources_.channelCount() : 0;
  // Digits are appended only while the typed label is still shown; otherwise a new number begins.
  if (labelShown_ && typing_) {
    typed_ += QString::number(digit);
  } else {
    typed_ = QString::number(digit);
  }
  typing_ = true;
  // −1 keeps Tick from writing a channel label over the typed digits.
  labelChannel_ = -1;
  SetLabel(" " + typed_ + " ");
  SetBand({});
  level_ = LevelKind::Volume;
  const int number = typed_.toInt();
  // Taken at once when another digit could only go past the last channel.
  if (static_cast<int64_t>(number) * 10 > count || typed_.size() >= QString::number(count).size()) {
    TakeTypedNumber();
    return;
  }
  // Otherwise the next digit has up to 4 seconds.
  RestartHideTimer();
}

void Overlay::TakeTypedNumber() {
  hideTimer_->stop();
  const int number = typed_.toInt();
  const int count = sources_.channelCount ? sources_.channelCount() : 0;
  typing_ = false;
  typed_.clear();
  SetBand({});
  HideLabel();
  // Only 1 … count switches; 0 or a larger number just hides. Both windows are already hidden when
  // the switch happens.
  if (number >= 1 && number <= count && sources_.switchTo) sources_.switchTo(number);
}

void Overlay::OnHideTimer() {
  hideTimer_->stop();
  // The number is taken only if the label still shows digits alone; any other label means the
  // entry was replaced, so both are hidden.
  if (typing_ && labelShown_ && IsTypedNumber(label_->text())) {
    TakeTypedNumber();
    return;
  }
  HideAll();
}

void Overlay::HideAll() {
  typing_ = false;
  typed_.clear();
  SetBand({});
  HideLabel();
}

void Overlay::RestartHideTimer() { hideTimer_->start(); }

void Overlay::Tick() {
  // While a number is typed the tick leaves the digits alone.
  if (typing_) return;
  const int current = sources_.currentChannel ? sources_.currentChannel() : -1;
  // The programme of the current channel moves on (progress, times) while it is shown.
  if (bandShown_ && labelShown_ && current >= 0 &&
      band_->message().startsWith("$ch|" + QString::number(current) + "|")) {
    ShowOverlay(kCurrentChannel, {}, -1);
    return;
  }
  // The clock in the label follows the time.
  if (labelShown_ && labelChannel_ >= 0) {
    const QString name = sources_.channelName ? sources_.channelName(labelChannel_) : QString();
    SetLabel(ChannelLabelText(labelChannel_, name, Clock()));
  }
}

// On entry 0's position bar a press seeks to the pressed point; anywhere else it switches the
// band between the channel and the level.
void Overlay::BandPressed(double fraction) {
  // Only entry 0 with both times shown seeks; a seek-less source falls back to the toggle.
  if (ShowsPositionBar(band_->message()) && sources_.seekTo) {
    sources_.seekTo(fraction);
    return;
  }
  ToggleChannelAndLevel();
}

void Overlay::ToggleChannelAndLevel() {
  // From the level the band goes to the current channel; from anything else, including an empty
  // band, to the volume, and the hide timer restarts.
  const bool showsLevel = band_->message().startsWith("$vol|");
  level_ = LevelKind::Volume;
  ShowOverlay(showsLevel ? kCurrentChannel : kLevel);
}

void Overlay::SetBand(const QString& message) {
  band_->SetMessage(message);
  // An empty message hides the band.
  bandShown_ = !message.isEmpty();
  Follow();
}

void Overlay::SetLabel(const QString& text) {
  label_->SetText(text);
  // The label is shown even with empty text; HideLabel is the only way to hide it.
  labelShown_ = true;
  Follow();
}

void Overlay::HideLabel() {
  labelShown_ = false;
  // The text stays in the window; labelShown_ decides whether it counts.
  labelChannel_ = -1;
  Follow();
}

// Places both windows over the video widget, and shows them only while the video is visible.
void Overlay::Follow() {
  // A destroyed video or window reads as null here, so the overlay hides instead of following it.
  const bool videoShown = video_ && video_->isVisible() && videoWindow_ &&
                          !videoWindow_->isMinimized() && video_->width() > 0;
  if (!videoShown) {
    band_->hide();
    label_->hide();
    return;
  }
  const QRect area(video_->mapToGlobal(QPoint(0, 0)), video_->size());
  // 1/12 of the video's height within 22 … 44 px: 360 px gives 30, 200 gives 22, 720 gives 44.
  const int bandHeight = std::clamp(area.height() / 12, 22, 44);
  // QRect::bottom() is the last row, hence + 1: video top 100 and height 360 put the band at rows
  // 422 … 451, leaving 8 rows below it.
  const QRect bandRect(area.left() + kMargin, area.bottom() - kMargin - bandHeight + 1,
                       std::max(1, area.width() - 2 * kMargin), bandHeight);
  // Geometry and visibility are set only when they differ, avoiding needless moves and repaints; a
  // window that appears is raised above the main window.
  if (band_->geometry() != bandRect) band_->setGeometry(bandRect);
  if (bandShown_ != band_->isVisible()) {
    band_->setVisible(bandShown_);
    if (bandShown_) band_->raise();
  }

  const int labelHeight = bandHeight;
  const QFontMetrics metrics(OverlayFont(label_, labelHeight));
  // Measured with the font that paints the label, so the window fits its text, but never wider
  // than the band less 2 px.
  const int labelWidth =
      std::min(metrics.horizontalAdvance(label_->text()) + 2 * kMargin, bandRect.width() - 2);
  // Top left of the video, inset by the margin, as tall as the band.
  const QRect labelRect(area.left() + kMargin, area.top() + kMargin, std::max(1, labelWidth),
                        labelHeight);
  if (label_->geometry() != labelRect) label_->setGeometry(labelRect);
  if (labelShown_ != label_->isVisible()) {
    label_->setVisible(labelShown_);
    if (labelShown_) label_->raise();
  }
}

bool Overlay::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::WindowStateChange:
      // After the widget has taken its new place.
      QMetaObject::invokeMethod(
          this, [this] { Follow(); }, Qt::QueuedConnection);
      break;
    default:
      break;
  }
  // Events are never consumed; the watched widgets handle them as usual.
  return QObject::eventFilter(watched, event);
}

}  // namespace strimora::ui
