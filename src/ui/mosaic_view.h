// The mosaic view's panel: a grid of cells, one per channel, each a native window that the
// engine can draw a channel into; between checks a cell shows its thumbnail (or dark red after
// a failure) under its caption.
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

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString caption_;
  QImage thumbnail_;
  bool failed_ = false;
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

 signals:
  void contextMenuRequested(const QPoint& globalPos);

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  QGridLayout* grid_ = nullptr;
  std::vector<MosaicCell*> cells_;
  int built_ = 0;
};

}  // namespace strimora::ui
