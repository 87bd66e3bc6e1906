// The video area: a native window that the playback engine draws into. While no picture is
// shown it paints the placeholder (the program's mark and the channel name).
#pragma once

#include <QWidget>

namespace strimora::ui {

class VideoWidget : public QWidget {
  Q_OBJECT
 public:
  explicit VideoWidget(QWidget* parent = nullptr);
  // The X11 window id the engine embeds its output in.
  unsigned long NativeId();
  void SetPlaceholderText(const QString& text);
  void SetPlaceholderVisible(bool visible);

 signals:
  void doubleClicked();
  void contextMenuRequested(const QPoint& globalPos);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  QString placeholderText_;
  bool placeholderVisible_ = true;
};

}  // namespace strimora::ui
