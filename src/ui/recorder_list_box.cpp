/*
 * Lists the running background recorders in two columns and refreshes them on a two-second timer
 * and on each show. The query runs on the asker runner, and its rows come back to this object
 * through a queued call to ShowRows, which replaces rows_ and rebuilds the list. The context menu
 * ends a recorder after a yes: the close runs on the closer runner and then queues a fresh
 * Refresh.
 */
#include "ui/recorder_list_box.h"

#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QStyle>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "ui/ui_text.h"

namespace strimora::ui {
namespace {

constexpr int kRefreshMs = 2000;

// Passing the length converts the whole byte string, not only up to a first zero byte.
QString Utf8(const std::string& text) {
  return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// %1 receives the number of rows.
QString CaptionText(size_t count) {
  return UiText(QT_TRANSLATE_NOOP("strimora", "Список фоновых записей : %1 процессов")).arg(count);
}

}  // namespace

RecorderListBox::RecorderListBox(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // The caption shows zero until the first answer arrives.
  caption_ = new QLabel(CaptionText(0), this);
  caption_->setObjectName("RecorderCaption");
  layout->addWidget(caption_);
  list_ = new QTreeWidget(this);
  list_->setObjectName("RecorderList");
  // The list is flat, with no expand decorations.
  list_->setRootIsDecorated(false);
  list_->setHeaderLabels({UiText(QT_TRANSLATE_NOOP("strimora", "Канал и файл")),
                          UiText(QT_TRANSLATE_NOOP("strimora", "Размер и время"))});
  list_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(list_, &QTreeWidget::customContextMenuRequested, this, &RecorderListBox::OpenMenu);
  layout->addWidget(list_);
  timer_ = new QTimer(this);
  timer_->setInterval(kRefreshMs);
  connect(timer_, &QTimer::timeout, this, &RecorderListBox::Refresh);
  // The timer runs even while the box is hidden; Refresh then returns at once.
  timer_->start();
}

// The worker's answer is posted to this object; the runners join before the object goes, so
// no answer arrives at a destroyed list.
RecorderListBox::~RecorderListBox() { timer_->stop(); }

void RecorderListBox::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A newly shown list is filled at once instead of at the next tick.
  Refresh();
}

void RecorderListBox::Refresh() {
  if (!isVisible()) return;
  // The rows are built on the worker and handed over by a queued call, so ShowRows touches the
  // widgets on this object's thread.
  asker_.Run([this] {
    auto rows = recording::QueryRunningRecorders();
    QMetaObject::invokeMethod(
        this, [this, rows = std::move(rows)]() mutable { ShowRows(std::move(rows)); },
        Qt::QueuedConnection);
  });
}

// rows_ and the top-level items stay in the same order, so an item's index is its index in rows_.
void RecorderListBox::ShowRows(std::vector<recording::RecorderListRow> rows) {
  rows_ = std::move(rows);
  caption_->setText(CaptionText(rows_.size()));
  const QIcon recordingIcon = style()->standardIcon(QStyle::SP_MediaPlay);
  const QIcon idleIcon = style()->standardIcon(QStyle::SP_MediaStop);
  list_->clear();
  for (const auto& row : rows_) {
    auto* item = new QTreeWidgetItem(list_, {Utf8(row.channelAndFile), Utf8(row.sizeAndTime)});
    item->setIcon(0, row.recording ? recordingIcon : idleIcon);
  }
}

void RecorderListBox::OpenMenu(const QPoint& at) {
  // A click on empty space gives a null item, whose index is -1, and the menu does not open.
  const int row = list_->indexOfTopLevelItem(list_->itemAt(at));
  if (row < 0 || row >= static_cast<int>(rows_.size())) return;
  QMenu menu(this);
  menu.setToolTipsVisible(true);
  QAction* end = menu.addAction(UiText(QT_TRANSLATE_NOOP("strimora", "Завершить")));
  // Background recorders run without a window on this platform: there is nothing to show.
  QAction* show = menu.addAction(UiText(QT_TRANSLATE_NOOP("strimora", "Показать/Скрыть окно")));
  show->setEnabled(false);
  show->setToolTip(UiText(QT_TRANSLATE_NOOP("strimora", "У фоновой записи нет окна")));
  // exec returns the chosen action, or null when the menu is dismissed.
  if (menu.exec(list_->viewport()->mapToGlobal(at)) != end) return;
  const QString question = Utf8(rows_[static_cast<size_t>(row)].channelAndFile) + "?";
  if (QMessageBox::question(this, window()->windowTitle(), question,
                            QMessageBox::Yes | QMessageBox::No) == QMessageBox::No) {
    return;
  }
  EndRecorderAt(row);
  // The main window is brought back to the front after the message box.
  window()->raise();
}

void RecorderListBox::EndRecorderAt(int row) {
  if (row < 0 || row >= static_cast<int>(rows_.size())) return;
  // The path is copied before the job starts, because a refresh may replace rows_ while the closer
  // runs.
  const std::string channel = rows_[static_cast<size_t>(row)].channelPath;
  closer_.Run([this, channel] {
    // Once the recorder is closed, a Refresh is queued back to this object so the list drops the
    // row.
    recording::CloseRecorder(channel);
    QMetaObject::invokeMethod(
        this, [this] { Refresh(); }, Qt::QueuedConnection);
  });
}

}  // namespace strimora::ui
