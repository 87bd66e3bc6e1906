/*
 * Lays out the mosaic panel's cells, paints them, and turns mouse and keyboard input in the live
 * multiview into signals. MosaicView::Build places a columns × rows share of a pool of MosaicCell
 * widgets into a grid layout with no margins or spacing, and hides the rest of the pool; each cell
 * gets a 1-based number when it is created and keeps it across rebuilds. A cell paints a black or
 * dark-red background, a centred thumbnail, a shadowed caption and a grey frame, plus a thick
 * frame while it is live and selected. SetLive on the view switches every shown cell to its lazily
 * made native picture window and takes the focus, so that the arrows and Enter reach
 * keyPressEvent.
 */
#include "ui/mosaic_view.h"

#include <QContextMenuEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QPainter>
#include <optional>

namespace strimora::ui {
namespace {

const QColor kCaptionColour(192, 192, 192);  // silver
const QColor kFailedColour(153, 0, 0);       // dark red
const QColor kFrameColour(128, 128, 128);
constexpr int kCaptionPixels = 14;
const QColor kSelectedColour(255, 200, 0);  // the frame of the heard cell
// The picture window is inset by this on every side, and the selected frame is drawn with this pen
// width, so the frame fills that margin around the picture.
constexpr int kLiveFrame = 3;               // pixels around a live picture

// The arrow keys as steps through the grid.
std::optional<QPoint> ArrowStep(int key) {
  // x counts columns and y counts rows; any other key gives nullopt, so callers can test the
  // result as a bool.
  switch (key) {
    case Qt::Key_Left:
      return QPoint(-1, 0);
    case Qt::Key_Right:
      return QPoint(1, 0);
    case Qt::Key_Up:
      return QPoint(0, -1);
    case Qt::Key_Down:
      return QPoint(0, 1);
    default:
      return std::nullopt;
  }
}

bool IsEnter(int key) { return key == Qt::Key_Return || key == Qt::Key_Enter; }

}  // namespace

MosaicCell::MosaicCell(QWidget* parent) : QWidget(parent) {
  // A native window gives the cell a winId that CellWindow can hand to the engine; the
  // opaque-paint flag fits because paintEvent fills the whole rectangle first.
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
  // A JPEG that does not decode returns before any field changes, so the old thumbnail and the
  // failed state stay.
  if (!image.loadFromData(jpeg, "JPEG")) return false;
  thumbnail_ = image.scaled(size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
  // A decoded picture clears an earlier failure, so the red background goes.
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
  // The failure colour is also the shadow colour below, so the caption's outline blends into
  // whichever background is shown.
  const QColor background = failed_ ? kFailedColour : QColor(Qt::black);
  p.fillRect(rect(), background);
  if (!thumbnail_.isNull()) {
    // Centred: a 133 × 100 thumbnail in a 200 × 100 cell is drawn at (33, 0).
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
  // QRect's right and bottom edges are inclusive, so shrinking by one puts the 1-pixel outline on
  // the last column and row instead of one pixel past them.
  p.drawRect(rect().adjusted(0, 0, -1, -1));
  if (live_ && selected_) {
    QPen pen(kSelectedColour);
    pen.setWidth(kLiveFrame);
    pen.setJoinStyle(Qt::MiterJoin);
    p.setPen(pen);
    // A 3-pixel mitred pen centred on a path one pixel in covers about pixels 0 to 2, which is the
    // margin left around video_, drawn over the grey frame.
    p.drawRect(rect().adjusted(1, 1, -2, -2));
  }
}

// Made on the first call and never deleted until the cell is. The black fill shows until a player
// draws, the native window supplies VideoWindow's id, and it is visible only while live_ is set.
QWidget* MosaicCell::Video() {
  if (!video_) {
    video_ = new QWidget(this);
    video_->setAttribute(Qt::WA_NativeWindow);
    video_->setAutoFillBackground(true);
    QPalette pal = video_->palette();
    pal.setColor(QPalette::Window, Qt::black);
    video_->setPalette(pal);
    video_->setGeometry(rect().adjusted(kLiveFrame, kLiveFrame, -kLiveFrame, -kLiveFrame));
    video_->setVisible(live_);
  }
  return video_;
}

void MosaicCell::SetLive(bool live) {
  live_ = live;
  // When turning off, Video() is called only if the child already exists, so a cell that was never
  // live never makes a picture window.
  if (live || video_) Video()->setVisible(live);
  // Leaving live mode drops the selection, so the frame does not come back by itself on the next
  // live turn-on.
  if (!live) selected_ = false;
  update();
}

// Asking a native widget for its winId makes the window if it does not yet exist.
uintptr_t MosaicCell::VideoWindow() { return static_cast<uintptr_t>(Video()->winId()); }

void MosaicCell::SetSelected(bool selected) {
  selected_ = selected;
  update();
}

void MosaicCell::resizeEvent(QResizeEvent*) {
  if (video_) {
    // Keeps the kLiveFrame inset when the layout resizes the cell; the thumbnail is not touched
    // here.
    video_->setGeometry(rect().adjusted(kLiveFrame, kLiveFrame, -kLiveFrame, -kLiveFrame));
  }
}

void MosaicCell::mousePressEvent(QMouseEvent* event) {
  // Only the left button emits, and the event still goes on to QWidget's handler.
  if (event->button() == Qt::LeftButton) emit clicked();
  QWidget::mousePressEvent(event);
}

void MosaicCell::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) emit doubleClicked();
  QWidget::mouseDoubleClickEvent(event);
}

// The black fill shows behind the cells wherever the layout leaves space uncovered.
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
  // The pool grows to `wanted` and never shrinks; extra cells from an earlier, larger build are
  // kept hidden.
  const int wanted = columns * rows;
  while (static_cast<int>(cells_.size()) < wanted) {
    auto* cell = new MosaicCell(this);
    // Each cell's number is its pool index plus one, captured once; both lambdas emit only while
    // the view is live.
    const int number = static_cast<int>(cells_.size()) + 1;
    connect(cell, &MosaicCell::clicked, this, [this, number] {
      if (live_) emit cellClicked(number);
    });
    connect(cell, &MosaicCell::doubleClicked, this, [this, number] {
      if (live_) emit cellActivated(number);
    });
    cells_.push_back(cell);
  }
  // Every cell is taken out and put back, so a rebuild with another column count moves cells: with
  // 3 columns, cell index 4 goes to row 1, column 1.
  for (MosaicCell* c : cells_) grid_->removeWidget(c);
  for (int i = 0; i < static_cast<int>(cells_.size()); ++i) {
    MosaicCell* c = cells_[static_cast<size_t>(i)];
    // All pooled cells are cleared, the hidden ones too, so a cell shown later starts empty.
    c->Clear();
    if (i < wanted) {
      grid_->addWidget(c, i / columns, i % columns);
      c->show();
    } else {
      c->hide();
    }
  }
  // The layout keeps rows and columns from an earlier, larger build; stretch 0 stops them taking
  // space. After a 4 × 4 build, a 2 × 2 build leaves rows 2 and 3 at stretch 0.
  for (int r = 0; r < grid_->rowCount(); ++r) grid_->setRowStretch(r, r < rows ? 1 : 0);
  for (int col = 0; col < grid_->columnCount(); ++col) {
    grid_->setColumnStretch(col, col < columns ? 1 : 0);
  }
  // built_ bounds cell(), so hidden pool cells cannot be reached by number.
  built_ = wanted;
}

MosaicCell* MosaicView::cell(int number) const {
  // Numbers are 1-based; 0, a negative number, or one above built_ gives null, which makes
  // CellWindow return 0.
  if (number < 1 || number > built_) return nullptr;
  return cells_[static_cast<size_t>(number - 1)];
}

uintptr_t MosaicView::CellWindow(int number) const {
  MosaicCell* c = cell(number);
  return c ? static_cast<uintptr_t>(c->winId()) : 0;
}

void MosaicView::contextMenuEvent(QContextMenuEvent* event) {
  // Only the global position is passed on; the connected receiver decides which menu to show.
  emit contextMenuRequested(event->globalPos());
}

void MosaicView::SetLive(bool live) {
  live_ = live;
  // Only cells shown in the current build go live; hidden pool cells stay off.
  for (MosaicCell* c : cells_) c->SetLive(live && c->isVisibleTo(this));
  // StrongFocus together with setFocus sends key presses here while live; off, the view takes no
  // focus.
  setFocusPolicy(live ? Qt::StrongFocus : Qt::NoFocus);
  if (live) setFocus(Qt::OtherFocusReason);
}

bool MosaicView::event(QEvent* event) {
  // In the live view the arrows and Enter move through the cells before any shortcut sees them.
  if (live_ && event->type() == QEvent::ShortcutOverride) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (ArrowStep(key) || IsEnter(key)) {
      event->accept();
      return true;
    }
  }
  return QWidget::event(event);
}

void MosaicView::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  if (live_) {
    if (const auto step = ArrowStep(key)) {
      emit moveRequested(step->x(), step->y());
      event->accept();
      return;
    }
    if (IsEnter(key)) {
      emit activateRequested();
      event->accept();
      return;
    }
  }
  // Reached when the view is not live or the key is not an arrow or Enter.
  QWidget::keyPressEvent(event);  // Esc and the rest go on to the window
}

}  // namespace strimora::ui
