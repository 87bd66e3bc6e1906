// The scheduler window (offscreen Qt): it shows the older task file's tasks before the stored
// ones, creates, edits and deletes tasks through its controls with the editing rules applied,
// writes the whole set on "OK" (removing the older file) and nothing on "Отмена".
#include "ui/scheduler_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimeEdit>
#include <cstring>

#include "base/md5.h"
#include "platform/files.h"
#include "scheduler/due.h"
#include "support/test_support.h"

using namespace strimora;
using scheduler::SchedulerTask;

namespace {

// Every test time falls on one fixed day, so only the hour and minute passed here differ between
// calls; the seeded tasks and the window's clock all use it.
base::DateTime At(int h, int m) { return base::EncodeDate(2026, 3, 2) + base::EncodeTime(h, m, 0); }

// Builds the older task file by hand: a 12-byte header of three 32-bit integers copied in host
// byte order, the third being the task count, then each task's record as PackTask lays it out, so
// one task gives 12 bytes plus one packed record.
void WriteOlderFile(const std::string& path, const std::vector<SchedulerTask>& tasks) {
  std::string bytes(12, '\0');
  const int32_t head[3] = {17, 1, static_cast<int32_t>(tasks.size())};
  std::memcpy(bytes.data(), head, sizeof head);
  for (const auto& t : tasks) {
    const auto record = scheduler::PackTask(t);
    bytes.append(reinterpret_cast<const char*>(record.data()), record.size());
  }
  test::WriteFile(path, bytes);
}

// Types into a widget the way the keyboard does (the edit signals of the user fire).
void TypeText(QWidget* w, const QString& text) {
  // One key press per character, with key code 0 and the character as the event text; no release
  // events are sent.
  for (const QChar c : text) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(w, &press);
  }
}

// Sends one mouse event at a widget-local point and gives it the global position mapped from that
// point; button is the one that changed and held is the set still down after the event, so a press
// passes the same button twice and a release holds none.
void Mouse(QWidget* w, QEvent::Type type, const QPoint& at, Qt::MouseButton button,
           Qt::MouseButtons held) {
  QMouseEvent e(type, QPointF(at), QPointF(w->mapToGlobal(at)), button, held, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

// Each test gets its own application object and its own temporary directory holding the user
// settings file and the older task file, both seeded in SetUp.
class SchedulerWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The older file gets one task at 7:00 and the settings one at 8:00; the window lists the
    // older file's task first, so row 0 is the older task and row 1 the stored one.
    SchedulerTask older = scheduler::NewTask("Из старого файла", At(7, 0));
    WriteOlderFile(olderFile, {older});
    SchedulerTask stored = scheduler::NewTask("Сохранённая", At(8, 0));
    // Action item 0 and channel 1; channels count from zero, so after saving, this task's address
    // hash is that of the address ending /2.
    scheduler::SetActionItem(stored, 0);
    stored.channel = 1;
    // The true argument leaves the scheduler switched on, which the SchedulerEnabled box shows
    // once the window opens.
    ASSERT_TRUE(scheduler::SaveStoredTasks(userIni, true, {{stored, ""}}));
  }
  std::unique_ptr<ui::SchedulerWindow> Open() {
    ui::SchedulerWindowSetup setup;
    setup.channelNames = {"Первый", "Второй", "Третий"};
    // Maps a zero-based channel to its address by adding one, so channel 0 gives /1 and channel 2
    // gives /3; outside 0..2 there is no address. The saved mrlMd5 values checked later are hashes
    // of these strings.
    setup.channelAddress = [](int less1) -> std::optional<std::string> {
      if (less1 < 0 || less1 > 2) return std::nullopt;
      return "http://127.0.0.1/" + std::to_string(less1 + 1);
    };
    setup.userSettingsFile = userIni;
    setup.olderTaskFile = olderFile;
    // A new task's end is worked out from this fixed 20:15: AddTask gives it an end of 21:15.
    setup.now = [] { return At(20, 15); };
    return std::make_unique<ui::SchedulerWindow>(std::move(setup));
  }
  template <class W>
  static W* Child(QWidget* window, const char* name) {
    // Searches all of the window's descendants for the name; a missing one records a failure
    // carrying the name and the null pointer is returned as is.
    W* w = window->findChild<W*>(name);
    EXPECT_NE(w, nullptr) << name;
    return w;
  }

  // QApplication needs argc and argv to stay valid for its whole life, so they are members
  // declared before it.
  int argc_ = 1;
  char name_[9] = "ui_tests";
  char* argv_[2] = {name_, nullptr};
  // Members initialise in declaration order: the platform variable is set before the application
  // is built, and the directory exists before the two file paths are taken from it.
  test::EnvGuard qpa_{"QT_QPA_PLATFORM", "offscreen"};
  QApplication qapp_{argc_, argv_};
  test::TempDir dir;
  std::string userIni = dir.File("strimora.User.ini");
  std::string olderFile = dir.File("strimora.Shed.ini");
};

TEST_F(SchedulerWindowTest, CreatesEditsAndDeletesTasksAndSavesTheWholeSet) {
  auto w = Open();
  auto* list = Child<QListWidget>(w.get(), "TaskList");
  ASSERT_EQ(list->count(), 2);
  EXPECT_EQ(list->item(0)->text().toStdString(), "Из старого файла");
  EXPECT_EQ(list->item(1)->text().toStdString(), "Сохранённая");
  EXPECT_EQ(list->currentRow(), 0);
  EXPECT_TRUE(Child<QCheckBox>(w.get(), "SchedulerEnabled")->isChecked());
  auto* channel = Child<QComboBox>(w.get(), "Channel");
  ASSERT_EQ(channel->count(), 3);
  EXPECT_EQ(channel->itemText(2).toStdString(), "Третий");
  auto* command = Child<QComboBox>(w.get(), "Command");
  ASSERT_EQ(command->count(), 7);
  EXPECT_EQ(command->itemText(2).toStdString(),
            "\"%self%\" /bgrec \"|%mrl%|ps|%capdir%%subfn% - %name%-%date%-%time%.mpg|%dur%|%name%|"
            "%ip%|0|-1|\"");
  EXPECT_EQ(command->itemText(6).toStdString(), "$close");

  // A new task named from the name field.
  auto* name = Child<QLineEdit>(w.get(), "TaskName");
  // AddTask takes the new task's name from this field, so it is set first.
  name->setText(QString::fromUtf8("Вечер"));
  Child<QPushButton>(w.get(), "AddTask")->click();
  ASSERT_EQ(list->count(), 3);
  EXPECT_EQ(list->currentRow(), 2);
  EXPECT_EQ(list->item(2)->text().toStdString(), "Вечер");
  auto* action = Child<QComboBox>(w.get(), "Action");
  auto* atEnd = Child<QComboBox>(w.get(), "AtEnd");
  auto* end = Child<QTimeEdit>(w.get(), "EndTime");
  auto* duration = Child<QTimeEdit>(w.get(), "Duration");
  // A new task's defaults: action index 1, end action index 2, an end one hour after the clock's
  // 20:15, and a disabled command box because the action is not the command one.
  EXPECT_EQ(action->currentIndex(), 1);
  EXPECT_EQ(atEnd->currentIndex(), 2);
  EXPECT_EQ(end->time(), QTime(21, 15));
  EXPECT_TRUE(atEnd->isEnabled());
  EXPECT_FALSE(command->isEnabled());

  // Edits go into the selected task and the rules follow them.
  auto* start = Child<QTimeEdit>(w.get(), "StartTime");
  // A 23:30 start with the one-hour duration wraps past midnight to 0:30; moving the end to 1:00
  // then recomputes the duration as 1:30, and a 0:45 duration moves the end back to 0:15.
  start->setTime(QTime(23, 30));
  EXPECT_EQ(end->time(), QTime(0, 30)) << "the start moves the end, keeping the duration";
  end->setTime(QTime(1, 0));
  EXPECT_EQ(duration->time(), QTime(1, 30));
  duration->setTime(QTime(0, 45));
  EXPECT_EQ(end->time(), QTime(0, 15));
  auto* sunday = Child<QCheckBox>(w.get(), "Weekday6");
  EXPECT_EQ(sunday->text().toStdString(), "Вс");
  auto* date = Child<QDateEdit>(w.get(), "Date");
  EXPECT_TRUE(date->isEnabled());
  // Ticking a weekday makes the task repeat by weekday, which disables the single date field.
  sunday->setChecked(true);
  EXPECT_FALSE(date->isEnabled());
  // Combo index 3 is saved as actionLess1 2, one less than the index; this action forces the end
  // action to index 5 and locks that box.
  action->setCurrentIndex(3);
  EXPECT_EQ(atEnd->currentIndex(), 5) << "background recordings end with nothing to do";
  EXPECT_FALSE(atEnd->isEnabled());
  // Channel index 2 is saved as channel 2 and hashed as the address ending /3.
  channel->setCurrentIndex(2);
  auto* sub = Child<QLineEdit>(w.get(), "SubFileName");
  EXPECT_TRUE(sub->isEnabled());
  // Typed through key events so the edit signals store the text in the selected task; it comes
  // back as subFileName.
  TypeText(sub, QString::fromUtf8("Кино"));

  // A command task: only the command, and what its placeholders ask for.
  Child<QPushButton>(w.get(), "CopyTask")->click();
  // CopyTask appends a copy of the selected task and selects it at row 3, so the command edits
  // below change only the copy.
  ASSERT_EQ(list->count(), 4);
  EXPECT_EQ(list->item(3)->text().toStdString(), "Вечер");
  // The command action disables the channel and end fields until the command text asks for them.
  action->setCurrentIndex(scheduler::kActionItemCommand);
  EXPECT_TRUE(command->isEnabled());
  EXPECT_FALSE(channel->isEnabled());
  EXPECT_FALSE(end->isEnabled());
  // %dur% turns the end back on and %mrl% the channel; with no %subfn% in the command the sub file
  // name stays off.
  command->setEditText("/usr/bin/rec %dur% %mrl%");
  EXPECT_TRUE(end->isEnabled());
  EXPECT_TRUE(channel->isEnabled());
  EXPECT_FALSE(sub->isEnabled());

  // Delete the first task (the older file's): its neighbour is selected.
  list->setCurrentRow(0);
  // After row 0 is deleted the stored task moves up to row 0, becomes current and fills the name
  // field.
  Child<QPushButton>(w.get(), "DeleteTask")->click();
  ASSERT_EQ(list->count(), 3);
  EXPECT_EQ(list->currentRow(), 0);
  EXPECT_EQ(name->text().toStdString(), "Сохранённая");
  // Unchecking the item clears that task's enabled flag; unchecking SchedulerEnabled clears the
  // enabled flag of the whole saved set.
  list->item(0)->setCheckState(Qt::Unchecked);
  Child<QCheckBox>(w.get(), "SchedulerEnabled")->setChecked(false);

  // OK writes the three remaining tasks in list order and deletes the older file.
  Child<QPushButton>(w.get(), "OK")->click();
  EXPECT_EQ(w->result(), QDialog::Accepted);
  EXPECT_FALSE(platform::FileExists(olderFile));
  const auto saved = scheduler::LoadStoredTasks(userIni);
  EXPECT_FALSE(saved.enabled);
  ASSERT_EQ(saved.tasks.size(), 3u);
  EXPECT_EQ(saved.tasks[0].task.name, "Сохранённая");
  EXPECT_FALSE(saved.tasks[0].task.enabled);
  EXPECT_EQ(saved.tasks[0].mrlMd5, base::Md5Hex("http://127.0.0.1/2"));
  const SchedulerTask& evening = saved.tasks[1].task;
  EXPECT_EQ(evening.name, "Вечер");
  EXPECT_EQ(evening.kind, scheduler::TaskKind::Record);
  // Set from combo index 3 above, one less than the index.
  EXPECT_EQ(evening.actionLess1, 2);
  EXPECT_EQ(evening.atEnd, 5);
  EXPECT_EQ(evening.channel, 2);
  EXPECT_EQ(evening.subFileName, "Кино");
  EXPECT_TRUE(evening.weekdays[6]);
  EXPECT_EQ(base::FormatDateTime("HH:mm", evening.start), "23:30");
  // 45 minutes from the edits above, even though the end wraps past midnight to 0:15.
  EXPECT_EQ(scheduler::TaskDurationMinutes(evening), 45);
  EXPECT_EQ(saved.tasks[1].mrlMd5, base::Md5Hex("http://127.0.0.1/3"));
  const SchedulerTask& cmd = saved.tasks[2].task;
  EXPECT_EQ(cmd.kind, scheduler::TaskKind::Command);
  EXPECT_EQ(cmd.command, "/usr/bin/rec %dur% %mrl%");
  EXPECT_EQ(saved.tasks[2].mrlMd5, "");
}

TEST_F(SchedulerWindowTest, CancelWritesNothing) {
  // The raw bytes are compared, so the unsaved AddTask must leave the settings file exactly as
  // SetUp wrote it, and the older file must still exist.
  const std::string before = test::ReadFile(userIni);
  auto w = Open();
  Child<QPushButton>(w.get(), "AddTask")->click();
  Child<QPushButton>(w.get(), "Cancel")->click();
  EXPECT_EQ(w->result(), QDialog::Rejected);
  EXPECT_EQ(test::ReadFile(userIni), before);
  EXPECT_TRUE(platform::FileExists(olderFile));
}

TEST_F(SchedulerWindowTest, DraggingTheSelectedTaskSwapsItAlong) {
  auto w = Open();
  // The list has to be shown and laid out before visualItemRect returns real positions for the
  // mouse events.
  w->show();
  QApplication::processEvents();
  auto* list = Child<QListWidget>(w.get(), "TaskList");
  Child<QLineEdit>(w.get(), "TaskName")->setText(QString::fromUtf8("Третья"));
  Child<QPushButton>(w.get(), "AddTask")->click();  // three tasks, the new one selected
  list->setCurrentRow(0);
  QWidget* viewport = list->viewport();
  const QPoint first = list->visualItemRect(list->item(0)).center();
  const QPoint third = list->visualItemRect(list->item(2)).center();
  // One move goes straight from row 0 to row 2, so the dragged task and the third one trade
  // places, the stored task stays in row 1, and the selection follows the dragged task to row 2.
  Mouse(viewport, QEvent::MouseButtonPress, first, Qt::LeftButton, Qt::LeftButton);
  Mouse(viewport, QEvent::MouseMove, third, Qt::NoButton, Qt::LeftButton);
  Mouse(viewport, QEvent::MouseButtonRelease, third, Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(list->item(2)->text().toStdString(), "Из старого файла");
  EXPECT_EQ(list->item(0)->text().toStdString(), "Третья");
  EXPECT_EQ(list->item(1)->text().toStdString(), "Сохранённая");
  EXPECT_EQ(list->currentRow(), 2);
}

}  // namespace
