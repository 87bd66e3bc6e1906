// The running background recordings below the scheduler's tasks ("Список фоновых записей :"):
// refreshed every two seconds while shown, asked on a worker (a recorder that does not answer
// must not hold the window), ended from the list's context menu.
#pragma once

#include <QWidget>
#include <vector>

#include "base/one_job.h"
#include "recording/recorder_list.h"

class QLabel;
class QTimer;
class QTreeWidget;

namespace strimora::ui {

class RecorderListBox : public QWidget {
  Q_OBJECT
 public:
  explicit RecorderListBox(QWidget* parent = nullptr);
  ~RecorderListBox() override;

  // Asks the recorders again; nothing while the last question is still out.
  void Refresh();
  // Ends the recording of a listed row (after the user's yes).
  void EndRecorderAt(int row);
  QTreeWidget* list() const { return list_; }
  QLabel* caption() const { return caption_; }

 private:
  void showEvent(QShowEvent* event) override;
  void ShowRows(std::vector<recording::RecorderListRow> rows);
  void OpenMenu(const QPoint& at);

  QLabel* caption_ = nullptr;
  QTreeWidget* list_ = nullptr;
  QTimer* timer_ = nullptr;
  std::vector<recording::RecorderListRow> rows_;
  base::OneJobRunner asker_;
  base::OneJobRunner closer_;
};

}  // namespace strimora::ui
