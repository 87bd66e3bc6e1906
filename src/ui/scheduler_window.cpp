/*
 * Builds the scheduler dialog's controls, fills them from the selected task of a TaskListEditor,
 * and writes each user change back into that task. Load merges the tasks of the older task file
 * and of the user settings file into the editor. RefreshList rebuilds the list and ShowSelected
 * refills the form, with showing_ set so that the controls' change signals do not write back.
 * Every field edit goes through Edit, which changes the selected task and then shows it again, so
 * derived values and enabled states follow. Save copies the list's check marks into the tasks,
 * removes the older file and writes the whole set.
 */
#include "ui/scheduler_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "platform/files.h"
#include "ui/recorder_list_box.h"
#include "ui/ui_text.h"

namespace strimora::ui {
namespace {

using scheduler::SchedulerTask;

QString Text(const std::string& text) { return QString::fromStdString(text); }

// Box k edits t.weekdays[k], so this order must match the order of the task's weekday flags.
constexpr const char* kWeekdayBoxes[7] = {
    QT_TRANSLATE_NOOP("strimora", "Пн"), QT_TRANSLATE_NOOP("strimora", "Вт"),
    QT_TRANSLATE_NOOP("strimora", "Ср"), QT_TRANSLATE_NOOP("strimora", "Чт"),
    QT_TRANSLATE_NOOP("strimora", "Пт"), QT_TRANSLATE_NOOP("strimora", "Сб"),
    QT_TRANSLATE_NOOP("strimora", "Вс")};
// The row index of the action combo box is what scheduler::SetActionItem receives and what
// ActionItemOf returns, so the order here must follow those functions.
constexpr const char* kActions[scheduler::kActionCount] = {
    QT_TRANSLATE_NOOP("strimora", "Переключить канал"),
    QT_TRANSLATE_NOOP("strimora", "Обычная запись"),
    QT_TRANSLATE_NOOP("strimora", "Запись в фоне"),
    QT_TRANSLATE_NOOP("strimora", "Запись в фоне и включить записываемый канал"),
    QT_TRANSLATE_NOOP("strimora", "Запись в фоне, остановить и свернуть"),
    QT_TRANSLATE_NOOP("strimora", "Запись в фоне и в режим ожидания"),
    QT_TRANSLATE_NOOP("strimora", "Выполнить команду"),
};
// The row index is stored as t.atEnd as it is; ShowSelected clamps a stored value into
// 0..kAtEndCount-1 before selecting it.
constexpr const char* kAtEnd[scheduler::kAtEndCount] = {
    QT_TRANSLATE_NOOP("strimora", "Нажать на \"Стоп\""),
    QT_TRANSLATE_NOOP("strimora", "Продолжать просмотр"),
    QT_TRANSLATE_NOOP("strimora", "Плеер в режим ожидания"),
    QT_TRANSLATE_NOOP("strimora", "Выйти из программы"),
    QT_TRANSLATE_NOOP("strimora", "Выключить компьютер"),
    QT_TRANSLATE_NOOP("strimora", "Ничего не делать (для фоновой записи)"),
};
// These are the rows of the editable command box. The first row is empty, so a task can be left
// without a command. The text of the chosen row reaches t.command through currentTextChanged.
const char* const kCommandPresets[] = {
    "",
    "shutdown.exe -s -t 00",
    "\"%self%\" /bgrec \"|%mrl%|ps|%capdir%%subfn% - %name%-%date%-%time%.mpg|%dur%|%name%|%ip%|0|"
    "-1|\"",
    "$updatetvg",
    "$updatem3u",
    "$sleep",
    "$close",
};
// Used both as the name box's starting text and for a new task when the name box is blank.
constexpr const char* kDefaultTaskName = QT_TRANSLATE_NOOP("strimora", "Новая задача");

// Seconds are dropped because the time edits show only HH:mm.
QTime TimeOf(base::DateTime t) {
  const auto p = base::DecodeDateTime(t);
  return QTime(p.hour, p.minute);
}
QDate DateOf(base::DateTime t) {
  const auto p = base::DecodeDateTime(t);
  return QDate(p.year, p.month, p.day);
}
// The date part of `t` with the time of day `time` (seconds dropped).
base::DateTime WithTime(base::DateTime t, const QTime& time) {
  const auto p = base::DecodeDateTime(t);
  return base::EncodeDate(p.year, p.month, p.day) + base::EncodeTime(time.hour(), time.minute(), 0);
}
// Only the date is replaced; the time of day of `t` is kept, seconds included.
base::DateTime WithDate(base::DateTime t, const QDate& date) {
  const auto p = base::DecodeDateTime(t);
  return base::EncodeDate(date.year(), date.month(), date.day()) +
         base::EncodeTime(p.hour, p.minute, p.second);
}

}  // namespace

// The tool window is modal, so the main window waits while tasks are edited. A default clock is
// supplied when the setup gives none, because "Add task" and "Set current date and time" call
// setup_.now(). The controls must exist before Load fills them.
SchedulerWindow::SchedulerWindow(SchedulerWindowSetup setup, QWidget* parent)
    : QDialog(parent, Qt::Tool), setup_(std::move(setup)) {
  setWindowTitle(UiText(QT_TRANSLATE_NOOP("strimora", "Планировщик")));
  setModal(true);
  setObjectName("SchedulerWindow");
  if (!setup_.now) setup_.now = [] { return base::Now(); };
  BuildControls();
  Load();
}

void SchedulerWindow::BuildControls() {
  auto* root = new QHBoxLayout(this);
  auto* left = new QVBoxLayout;
  enabled_ = new QCheckBox(UiText(QT_TRANSLATE_NOOP("strimora", "Включить планировщик")), this);
  enabled_->setObjectName("SchedulerEnabled");
  left->addWidget(enabled_);
  auto* buttons = new QHBoxLayout;
  auto addButton = [&](const char* text, const char* objectName, auto handler) {
    auto* b = new QPushButton(UiText(text), this);
    b->setObjectName(objectName);
    connect(b, &QPushButton::clicked, this, handler);
    buttons->addWidget(b);
    return b;
  };
  // The new task takes the name typed in the name box, or the default when the box is blank, and
  // its times come from setup_.now().
  addButton(QT_TRANSLATE_NOOP("strimora", "Добавить задачу"), "AddTask", [this] {
    const QString typed = name_->text().trimmed();
    const std::string name =
        typed.isEmpty() ? UiText(kDefaultTaskName).toStdString() : typed.toStdString();
    editor_.Add(scheduler::NewTask(name, setup_.now()));
    RefreshList();
  });
  // Copy and delete act on editor_.selected; RefreshList then rebuilds the rows and shows the new
  // selection.
  addButton(QT_TRANSLATE_NOOP("strimora", "Скопировать текущую задачу"), "CopyTask", [this] {
    editor_.CopySelected();
    RefreshList();
  });
  addButton(QT_TRANSLATE_NOOP("strimora", "Удалить текущую задачу"), "DeleteTask", [this] {
    editor_.DeleteSelected();
    RefreshList();
  });
  addButton(QT_TRANSLATE_NOOP("strimora", "Установить текущую дату и время"), "SetNow", [this] {
    // The length is read before start moves and is put back afterwards, so the task keeps its
    // length at the new start.
    Edit([this](SchedulerTask& t) {
      const base::DateTime duration = scheduler::DurationOf(t);
      t.start = t.date = setup_.now();
      scheduler::SetDuration(t, duration);
    });
  });
  left->addLayout(buttons);
  list_ = new QListWidget(this);
  list_->setObjectName("TaskList");
  // Mouse events on the list's viewport go to eventFilter, which handles reordering by dragging.
  list_->viewport()->installEventFilter(this);
  left->addWidget(list_, 1);
  recorders_ = new RecorderListBox(this);
  left->addWidget(recorders_);
  // This signal also fires while RefreshList clears and refills the list; showing_ keeps those
  // calls from changing the selection.
  connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
    if (showing_) return;
    editor_.selected = row;
    ShowSelected();
  });
  // A row's check box writes straight to the task's enabled flag without going through Edit, so
  // the form is not refilled. The range test ignores any item outside the task vector.
  connect(list_, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
    if (showing_) return;
    const int row = list_->row(item);
    if (row >= 0 && row < static_cast<int>(editor_.tasks.size())) {
      editor_.tasks[static_cast<size_t>(row)].enabled = item->checkState() == Qt::Checked;
    }
  });
  root->addLayout(left, 1);

  auto* form = new QFormLayout;
  name_ = new QLineEdit(UiText(kDefaultTaskName), this);
  name_->setObjectName("TaskName");
  form->addRow(UiText(QT_TRANSLATE_NOOP("strimora", "Название задачи")), name_);
  // textEdited fires only on user input, so setText in ShowSelected does not loop back here. The
  // row text is changed in place rather than by rebuilding the whole list.
  connect(name_, &QLineEdit::textEdited, this, [this](const QString& text) {
    Edit([&](SchedulerTask& t) { t.name = scheduler::CutToShortString(text.toStdString()); });
    if (auto* item = list_->item(editor_.selected)) item->setText(text);
  });
  start_ = new QTimeEdit(this);
  start_->setObjectName("StartTime");
  start_->setDisplayFormat("HH:mm");
  date_ = new QDateEdit(this);
  date_->setObjectName("Date");
  date_->setCalendarPopup(true);
  date_->setDisplayFormat("dd.MM.yyyy");
  auto* startRow = new QHBoxLayout;
  startRow->addWidget(start_);
  startRow->addWidget(date_);
  form->addRow(UiText(QT_TRANSLATE_NOOP("strimora", "Время запуска")), startRow);
  // Moving the start time keeps the task's length in the same way as the "Set current date and
  // time" button.
  connect(start_, &QTimeEdit::timeChanged, this, [this](const QTime& time) {
    Edit([&](SchedulerTask& t) {
      const base::DateTime duration = scheduler::DurationOf(t);
      t.start = WithTime(t.start, time);
      scheduler::SetDuration(t, duration);
    });
  });
  connect(date_, &QDateEdit::dateChanged, this, [this](const QDate& date) {
    // Only t.date changes; the time of day stored in t.start is left alone.
    Edit([&](SchedulerTask& t) { t.date = WithDate(t.date, date); });
  });
  auto* days = new QHBoxLayout;
  for (size_t k = 0; k < weekdays_.size(); ++k) {
    weekdays_[k] = new QCheckBox(UiText(kWeekdayBoxes[k]), this);
    weekdays_[k]->setObjectName(QString("Weekday%1").arg(k));
    days->addWidget(weekdays_[k]);
    connect(weekdays_[k], &QCheckBox::toggled, this,
            [this, k](bool on) { Edit([&](SchedulerTask& t) { t.weekdays[k] = on; }); });
  }
  form->addRow(UiText(QT_TRANSLATE_NOOP("strimora", "По дням недели")), days);
  action_ = new QComboBox(this);
  action_->setObjectName("Action");
  for (const char* a : kActions) action_->addItem(UiText(a));
  form->addRow(UiText(QT_TRANSLATE_NOOP("strimora", "Действие")), action_);
  connect(action_, &QComboBox::currentIndexChanged, this,
          [this](int item) { Edit([&](SchedulerTask& t) { scheduler::SetActionItem(t, item); }); });
  channel_ = new QComboBox(this);
  channel_->setObjectName("Channel");
  for (const auto& name : setup_.channelNames) channel_->addItem(Text(name));
  form->addRow(UiText(QT_TRANSLATE_NOOP("strimora", "Канал")), channel_);
  connect(channel_, &QComboBox::currentIndexChanged, this, [this](int index) {
    // -1 comes while the box is cleared, or when a stored channel lies beyond the list; it is
    // never stored.
    if (index >= 0) Edit([&](SchedulerTask& t) { t.channel = index; });
  });
  subFileName_ = new QLineEdit(this);
  subFileName_->setObjectName("SubFileName");
  form->addRow(UiText(QT_TRANSLATE_NOOP("strimora", "Дополнение к имени файла")), subFileName_);
  connect(subFileName_, &QLineEdit::textEdited, this, [this](const QString& text) {
    Edit(
        [&](SchedulerTask& t) { t.subFileName = scheduler::CutToShortString(text.toStdString()); });
  });
  command_ = new QComboBox(this);
  command_->setObjectName("Command");
  command_->setEditable(true);
  // NoInsert keeps typed text from being added as a new preset row. The maximum length caps what
  // can be typed at kMaxCommandChars.
  command_->setInsertPolicy(QComboBox::NoInsert);
  command_->lineEdit()->setMaxLength(scheduler::kMaxCommandChars);
  for (const char* preset : kCommandPresets) command_->addItem(QString::fromUtf8(preset));
  form->addRow(UiText(QT_TRANSLATE_NOOP("strimora", "Команда")), command_);
  // Fires both when the user types and when a preset row is picked.
  connect(command_, &QComboBox::currentTextChanged, this, [this](const QString& text) {
    Edit([&](SchedulerTask& t) { t.command = scheduler::CutToShortString(text.toStdString()); });
  });
  end_ = new QTimeEdit(this);
  end_->setObjectName("EndTime");
  end_->setDisplayFormat("HH:mm");
  duration_ = new QTimeEdit(this);
  duration_->setObjectName("Duration");
  duration_->setDisplayFormat("HH:mm");
  auto* endRow = new QHBoxLayout;
  endRow->addWidget(end_);
  endRow->addWidget(new QLabel(UiText(QT_TRANSLATE_NOOP("strimora", "( Длина")), this));
  endRow->addWidget(duration_);
  endRow->addWidget(new QLabel(QString::fromUtf8(" )"), this));
  form->addRow(UiText(QT_TRANSLATE_NOOP("strimora", "Время окончания")), endRow);
  connect(end_, &QTimeEdit::timeChanged, this, [this](const QTime& time) {
    // Only the time of day of t.end changes; its date is kept.
    Edit([&](SchedulerTask& t) { t.end = WithTime(t.end, time); });
  });
  connect(duration_, &QTimeEdit::timeChanged, this, [this](const QTime& time) {
    // The length comes from the edit's hours and minutes. A QTimeEdit stops at 23:59, so longer
    // lengths cannot be entered here.
    Edit([&](SchedulerTask& t) {
      scheduler::SetDuration(t, base::EncodeTime(time.hour(), time.minute(), 0));
    });
  });
  atEnd_ = new QComboBox(this);
  atEnd_->setObjectName("AtEnd");
  for (const char* a : kAtEnd) atEnd_->addItem(UiText(a));
  form->addRow(UiText(QT_TRANSLATE_NOOP("strimora", "В конце")), atEnd_);
  connect(atEnd_, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (index >= 0) Edit([&](SchedulerTask& t) { t.atEnd = index; });
  });
  // On this platform the standby agent starts with the desktop session.
  standby_ = new QCheckBox(
      UiText(QT_TRANSLATE_NOOP(
          "strimora", "Запускаться вместе с сеансом рабочего стола, следить за расписанием")),
      this);
  standby_->setObjectName("StandbyAfterClose");
  // These two boxes only start from the setup values and are read back through standbyAfterClose()
  // and demoMode(); Save does not write them.
  standby_->setChecked(setup_.standbyAfterClose);
  demo_ = new QCheckBox(
      UiText(QT_TRANSLATE_NOOP("strimora", "Режим демонстрации (автопереключение каналов)")), this);
  demo_->setObjectName("DemoMode");
  demo_->setChecked(setup_.demoMode);
  auto* box = new QDialogButtonBox(this);
  auto* ok = box->addButton(QString::fromUtf8("OK"), QDialogButtonBox::AcceptRole);
  ok->setObjectName("OK");
  auto* cancel =
      box->addButton(UiText(QT_TRANSLATE_NOOP("strimora", "Отмена")), QDialogButtonBox::RejectRole);
  cancel->setObjectName("Cancel");
  // OK goes through Save, which closes the dialog only when writing succeeded; otherwise the
  // dialog stays open.
  connect(ok, &QPushButton::clicked, this, [this] { Save(); });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* right = new QVBoxLayout;
  right->addLayout(form);
  right->addStretch(1);
  right->addWidget(standby_);
  right->addWidget(demo_);
  right->addWidget(box);
  root->addLayout(right, 2);
}

// Tasks from the older file come first, then those of the settings file. The enable switch
// defaults to on. The older file's flag is used unless the settings file holds tasks, and then the
// settings file's flag wins. The first task is selected, or none when there are no tasks.
void SchedulerWindow::Load() {
  bool enabled = true;
  if (auto older = scheduler::ReadOlderTaskFile(setup_.olderTaskFile)) {
    for (auto& st : older->tasks) editor_.tasks.push_back(std::move(st.task));
    enabled = older->enabled;
  }
  auto stored = scheduler::LoadStoredTasks(setup_.userSettingsFile);
  if (!stored.tasks.empty()) enabled = stored.enabled;
  for (auto& st : stored.tasks) editor_.tasks.push_back(std::move(st.task));
  enabled_->setChecked(enabled);
  editor_.selected = editor_.tasks.empty() ? -1 : 0;
  RefreshList();
}

void SchedulerWindow::RefreshList() {
  // showing_ is set around clear, item creation and setCurrentRow, so the row and check signals
  // they raise change nothing.
  showing_ = true;
  list_->clear();
  for (const SchedulerTask& t : editor_.tasks) {
    auto* item = new QListWidgetItem(Text(t.name), list_);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(t.enabled ? Qt::Checked : Qt::Unchecked);
  }
  // With no tasks, -1 clears the current row.
  list_->setCurrentRow(editor_.selected);
  showing_ = false;
  ShowSelected();
}

// With no selected task the controls keep their old values and are only disabled by ApplyRules.
void SchedulerWindow::ShowSelected() {
  const SchedulerTask* t = editor_.Selected();
  showing_ = true;
  if (t) {
    // Edit calls this after each key press, so text is compared before setText. An unchanged line
    // edit then keeps its cursor position.
    if (name_->text() != Text(t->name)) name_->setText(Text(t->name));
    start_->setTime(TimeOf(t->start));
    date_->setDate(DateOf(t->date));
    for (size_t k = 0; k < weekdays_.size(); ++k) weekdays_[k]->setChecked(t->weekdays[k]);
    action_->setCurrentIndex(scheduler::ActionItemOf(*t));
    // A stored channel past the end of the list shows as no selection, not as some other channel.
    channel_->setCurrentIndex(t->channel < channel_->count() ? t->channel : -1);
    if (subFileName_->text() != Text(t->subFileName)) subFileName_->setText(Text(t->subFileName));
    if (command_->currentText() != Text(t->command)) command_->setEditText(Text(t->command));
    end_->setTime(TimeOf(t->end));
    // The duration is a fraction of a day. Multiplying by 1440 gives minutes, which are rounded,
    // and % 1440 turns a full day into 0. Example: 0.0625 gives 90 minutes and shows 01:30; 1.0
    // gives 1440, then 0, and shows 00:00.
    const long minutes = std::lround(scheduler::DurationOf(*t) * 1440.0) % 1440;
    duration_->setTime(QTime(static_cast<int>(minutes / 60), static_cast<int>(minutes % 60)));
    atEnd_->setCurrentIndex(std::clamp(t->atEnd, 0, scheduler::kAtEndCount - 1));
  }
  showing_ = false;
  ApplyRules();
}

void SchedulerWindow::ApplyRules() {
  const SchedulerTask* t = editor_.Selected();
  // Start, action and weekdays need only a selection. The other fields follow
  // scheduler::FieldStatesOf for the task. With no task, every control here is disabled by the t
  // test, whatever the default FieldStates holds.
  for (QWidget* w : std::initializer_list<QWidget*>{start_, action_}) w->setEnabled(t != nullptr);
  for (QCheckBox* box : weekdays_) box->setEnabled(t != nullptr);
  const scheduler::FieldStates s = t ? scheduler::FieldStatesOf(*t) : scheduler::FieldStates{};
  date_->setEnabled(t && s.date);
  channel_->setEnabled(t && s.channel);
  subFileName_->setEnabled(t && s.subFileName);
  command_->setEnabled(t && s.command);
  end_->setEnabled(t && s.endAndDuration);
  duration_->setEnabled(t && s.endAndDuration);
  atEnd_->setEnabled(t && s.atEnd);
}

void SchedulerWindow::Edit(const std::function<void(SchedulerTask&)>& change) {
  // Changes are ignored while the controls are being filled, and when no task is selected.
  if (showing_) return;
  SchedulerTask* t = editor_.Selected();
  if (!t) return;
  change(*t);
  // Derived values (end from duration, at-end from action) shown again.
  ShowSelected();
}

// A left press on the already selected row starts a drag. Each move over another row moves the
// selected task there through DragSelectedOnto and rebuilds the list, and a release ends the drag.
// Moves during a drag are consumed, so the list's own mouse handling does not also change the
// selection.
bool SchedulerWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched != list_->viewport()) return QDialog::eventFilter(watched, event);
  if (event->type() == QEvent::MouseButtonPress) {
    auto* e = static_cast<QMouseEvent*>(event);
    const int row = list_->row(list_->itemAt(e->position().toPoint()));
    // A press on any other row does not start a drag, so that press only selects the row as usual.
    dragging_ = e->button() == Qt::LeftButton && row >= 0 && row == editor_.selected;
  } else if (event->type() == QEvent::MouseButtonRelease) {
    dragging_ = false;
  } else if (event->type() == QEvent::MouseMove && dragging_) {
    auto* e = static_cast<QMouseEvent*>(event);
    const int row = list_->row(list_->itemAt(e->position().toPoint()));
    if (row >= 0 && row != editor_.selected) {
      editor_.DragSelectedOnto(row);
      RefreshList();
    }
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

bool SchedulerWindow::schedulerEnabled() const { return enabled_->isChecked(); }
bool SchedulerWindow::standbyAfterClose() const { return standby_->isChecked(); }
bool SchedulerWindow::demoMode() const { return demo_->isChecked(); }

bool SchedulerWindow::Save() {
  // Each row's check state is copied into its task. This relies on one row per task, in task
  // order, which RefreshList keeps.
  for (int row = 0; row < list_->count(); ++row) {
    editor_.tasks[static_cast<size_t>(row)].enabled = list_->item(row)->checkState() == Qt::Checked;
  }
  // The older file's tasks were already merged by Load, so it is removed so that they are not read
  // again. It is removed before the write, so it is gone even when the write fails.
  if (platform::FileExists(setup_.olderTaskFile)) platform::DeleteFile(setup_.olderTaskFile);
  const bool ok =
      scheduler::SaveStoredTasks(setup_.userSettingsFile, schedulerEnabled(),
                                 scheduler::TasksToStore(editor_.tasks, setup_.channelAddress));
  if (!ok) {
    QMessageBox::warning(this, windowTitle(),
                         UiText(QT_TRANSLATE_NOOP("strimora", "Не удалось сохранить задачи: ")) +
                             Text(setup_.userSettingsFile));
    return false;
  }
  // Closing with Accepted tells the caller it can read the tasks and options back.
  accept();
  return true;
}

}  // namespace strimora::ui
