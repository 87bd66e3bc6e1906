#include "ui/mosaic_view.h"

#include <QContextMenuEvent>
#include <QGridLayout>
#include <QPainter>

namespace strimora::ui {
namespace {

const QColor kCaptionColour(192, 192, 192);  // silver
const QColor kFailedColour(153, 0, 0);       // dark red
const QColor kFrameColour(128, 128, 128);
constexpr int kCaptionPixels = 14;

}  // namespace

MosaicCell::MosaicCell(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_NativeWindow);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMinimumSize(16, 12);
}

void MosaicCell::SetCaption(const QString& caption) {
  caption_ = caption;
  update();
}

bool MosaicCell::SetThumbnail(const QByteArray& jpeg) {
  QImage image;
  if (!image.loadFromData(jpeg, "JPEG")) return false;
  thumbnail_ = image.scaled(size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
  failed_ = false;
  update();
  return true;
}

void MosaicCell::SetFailed() {
  thumbnail_ = QImage();
  failed_ = true;
  update();
}

void MosaicCell::Clear() {
  thumbnail_ = QImage();
  failed_ = false;
  caption_.clear();
  update();
}

void MosaicCell::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QColor background = failed_ ? kFailedColour : QColor(Qt::black);
  p.fillRect(rect(), background);
  if (!thumbnail_.isNull()) {
    const QPoint at((width() - thumbnail_.width()) / 2, (height() - thumbnail_.height()) / 2);
    p.drawImage(at, thumbnail_);
  }
  if (!caption_.isEmpty()) {
    QFont f = font();
    f.setPixelSize(kCaptionPixels);
    p.setFont(f);
    // A shadow in the cell's colour one pixel off in each diagonal, then the caption.
    p.setPen(background);
    for (const QPoint off : {QPoint(-1, -1), QPoint(1, -1), QPoint(-1, 1), QPoint(1, 1)}) {
      p.drawText(rect().translated(off), Qt::AlignCenter, caption_);
    }
    p.setPen(kCaptionColour);
    p.drawText(rect(), Qt::AlignCenter, caption_);
  }
  p.setPen(kFrameColour);
  p.drawRect(rect().adjusted(0, 0, -1, -1));
}

MosaicView::MosaicView(QWidget* parent) : QWidget(parent) {
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::black);
  setPalette(pal);
  grid_ = new QGridLayout(this);
  grid_->setContentsMargins(0, 0, 0, 0);
  grid_->setSpacing(0);
}

void MosaicView::Build(int columns, int rows) {
  const int wanted = columns * rows;
  while (static_cast<int>(cells_.size()) < wanted) cells_.push_back(new MosaicCell(this));
  for (MosaicCell* c : cells_) grid_->removeWidget(c);
  for (int i = 0; i < static_cast<int>(cells_.size()); ++i) {
    MosaicCell* c = cells_[static_cast<size_t>(i)];
    c->Clear();
    if (i < wanted) {
      grid_->addWidget(c, i / columns, i % columns);
      c->show();
    } else {
      c->hide();
    }
  }
  for (int r = 0; r < grid_->rowCount(); ++r) grid_->setRowStretch(r, r < rows ? 1 : 0);
  for (int col = 0; col < grid_->columnCount(); ++col) {
    grid_->setColumnStretch(col, col < columns ? 1 : 0);
  }
  built_ = wanted;
}

MosaicCell* MosaicView::cell(int number) const {
  if (number < 1 || number > built_) return nullptr;
  return cells_[static_cast<size_t>(number - 1)];
}

uintptr_t MosaicView::CellWindow(int number) const {
  MosaicCell* c = cell(number);
  return c ? static_cast<uintptr_t>(c->winId()) : 0;
}

void MosaicView::contextMenuEvent(QContextMenuEvent* event) {
  emit contextMenuRequested(event->globalPos());
}

}  // namespace strimora::ui
