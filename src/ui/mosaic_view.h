// The mosaic view's panel: a grid of cells, one per channel, each a native window that the
// engine can draw a channel into; between checks a cell shows its thumbnail (or dark red after
// a failure) under its caption. In the live multiview each cell holds a native child window
// its own player draws into, framed in a bright colour while the cell is the selected one;
// clicks, arrow keys and Enter choose and open cells.
#pragma once

#include <QImage>
#include <QWidget>
#include <vector>

class QGridLayout;

namespace strimora::ui {

class MosaicCell : public QWidget {
  Q_OBJECT
 public:
  explicit MosaicCell(QWidget* parent = nullptr);
  void SetCaption(const QString& caption);
  // The JPEG scaled to fit the cell; false (and the cell unchanged) when it does not decode.
  bool SetThumbnail(const QByteArray& jpeg);
  void SetFailed();
  void Clear();
  const QString& caption() const { return caption_; }
  bool failed() const { return failed_; }
  bool hasThumbnail() const { return !thumbnail_.isNull(); }

  // Live: the picture window inside the cell's frame shown (made on first use); off: hidden.
  void SetLive(bool live);
  bool live() const { return live_; }
  // The X window of the live picture (made on first use).
  uintptr_t VideoWindow();
  void SetSelected(bool selected);
  bool selected() const { return selected_; }

 signals:
  void clicked();
  void doubleClicked();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  QWidget* Video();
  QString caption_;
  QImage thumbnail_;
  bool failed_ = false;
  bool live_ = false;
  bool selected_ = false;
  QWidget* video_ = nullptr;
};

class MosaicView : public QWidget {
  Q_OBJECT
 public:
  explicit MosaicView(QWidget* parent = nullptr);
  // Lays out `columns` × `rows` cells, all cleared; the cells are kept for later use.
  void Build(int columns, int rows);
  int cellCount() const { return built_; }
  // Cell `number` (1 … cellCount()), null outside.
  MosaicCell* cell(int number) const;
  // The X window of cell `number`, 0 outside.
  uintptr_t CellWindow(int number) const;
  // Live multiview: the view takes the focus and the arrow keys and Enter; cells show their
  // picture windows. Off: the snapshot cells again.
  void SetLive(bool live);
  bool live() const { return live_; }

 signals:
  void contextMenuRequested(const QPoint& globalPos);
  // Live multiview only: a cell clicked or double-clicked, an arrow key (-1/0/1 steps), Enter.
  void cellClicked(int number);
  void cellActivated(int number);
  void moveRequested(int columns, int rows);
  void activateRequested();

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  bool live_ = false;
  QGridLayout* grid_ = nullptr;
  std::vector<MosaicCell*> cells_;
  int built_ = 0;
};

}  // namespace strimora::ui
