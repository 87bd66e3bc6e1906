// The scheduler window ("Планировщик"): a modal tool window that edits a copy of the stored
// tasks and writes the whole set on "OK". The editing rules, durations and list operations are
// scheduler::TaskListEditor's; this window shows them and passes the user's changes on.
#pragma once

#include <QDialog>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "scheduler/task_editor.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QListWidget;
class QTimeEdit;

namespace strimora::ui {

class RecorderListBox;

struct SchedulerWindowSetup {
  std::vector<std::string> channelNames;  // list entries 1..n
  std::function<std::optional<std::string>(int channelLess1)> channelAddress;
  std::string userSettingsFile;
  std::string olderTaskFile;  // ".Shed.ini"
  std::function<base::DateTime()> now;
  // The player's two options shown below the tasks, applied on "OK".
  bool standbyAfterClose = false;
  bool demoMode = false;
};

class SchedulerWindow : public QDialog {
  Q_OBJECT
 public:
  SchedulerWindow(SchedulerWindowSetup setup, QWidget* parent = nullptr);

  // Writes the tasks (the older file is removed) and closes with Accepted; false when the
  // settings file could not be written (the window stays).
  bool Save();
  bool schedulerEnabled() const;
  bool standbyAfterClose() const;
  bool demoMode() const;
  const scheduler::TaskListEditor& editor() const { return editor_; }

 private:
  void BuildControls();
  void Load();
  void RefreshList();
  void ShowSelected();
  void ApplyRules();
  // Runs `change` on the selected task and refreshes what depends on it.
  void Edit(const std::function<void(scheduler::SchedulerTask&)>& change);
  bool eventFilter(QObject* watched, QEvent* event) override;

  SchedulerWindowSetup setup_;
  scheduler::TaskListEditor editor_;
  bool showing_ = false;  // controls are being filled from a task: no edits
  bool dragging_ = false;

  QListWidget* list_ = nullptr;
  QCheckBox* enabled_ = nullptr;
  QLineEdit* name_ = nullptr;
  QTimeEdit* start_ = nullptr;
  QDateEdit* date_ = nullptr;
  std::array<QCheckBox*, 7> weekdays_{};
  QComboBox* action_ = nullptr;
  QComboBox* channel_ = nullptr;
  QLineEdit* subFileName_ = nullptr;
  QComboBox* command_ = nullptr;
  QTimeEdit* end_ = nullptr;
  QTimeEdit* duration_ = nullptr;
  QComboBox* atEnd_ = nullptr;
  QCheckBox* standby_ = nullptr;
  QCheckBox* demo_ = nullptr;
  RecorderListBox* recorders_ = nullptr;
};

}  // namespace strimora::ui
