/*
 * Paints the black video surface, adds a dimmed application icon and centred text while the
 * placeholder is visible, and passes left double clicks and context-menu requests on as signals.
 */
#include "ui/video_widget.h"

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>

#include "ui/app_icon.h"

namespace strimora::ui {

VideoWidget::VideoWidget(QWidget* parent) : QWidget(parent) {
  // Giving the widget a native window of its own makes winId, which NativeId returns, name this
  // widget rather than the top-level window.
  setAttribute(Qt::WA_NativeWindow);
  // paintEvent fills the whole rect, so Qt need not clear the background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAutoFillBackground(false);
  setMinimumSize(160, 120);
  // Move events arrive even with no button held.
  setMouseTracking(true);
  // A click on the picture gives the keyboard to the video window's keys.
  setFocusPolicy(Qt::ClickFocus);
}

unsigned long VideoWidget::NativeId() { return static_cast<unsigned long>(winId()); }

void VideoWidget::SetPlaceholderText(const QString& text) {
  placeholderText_ = text;
  update();
}

void VideoWidget::SetPlaceholderVisible(bool visible) {
  placeholderVisible_ = visible;
  update();
}

void VideoWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::black);
  if (!placeholderVisible_) return;
  const int size = 48;
  // The icon sits 8 pixels above the middle, and the text starts 4 pixels below it.
  const QPoint iconPos((width() - size) / 2, height() / 2 - size - 8);
  p.setOpacity(0.55);
  p.drawPixmap(iconPos, AppIcon(48).pixmap(size, size));
  p.setOpacity(1.0);
  p.setPen(QColor(0xb0, 0xb6, 0xbe));
  QFont f = font();
  f.setPointSizeF(f.pointSizeF() * 1.25);
  p.setFont(f);
  p.drawText(QRect(0, height() / 2 + 4, width(), 40), Qt::AlignHCenter | Qt::AlignTop,
             placeholderText_);
}

void VideoWidget::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) emit doubleClicked();
}

void VideoWidget::contextMenuEvent(QContextMenuEvent* event) {
  emit contextMenuRequested(event->globalPos());
}

}  // namespace strimora::ui
