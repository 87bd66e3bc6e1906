/*
 * Shows the engine install to the user. The dialog builds a status label, a progress bar and a
 * hidden, copyable command row. Start creates an EngineInstaller: its progress signal moves the
 * bar and relabels the step, and its finished signal lands in OnFinished. OnFinished records the
 * outcome, tries the optional reloadEngine hook on success, picks the closing message or reveals
 * the apt command, and then emits installFinished. AskEngineMissing is the three-way start-up
 * question, and RunEngineInstall wraps the dialog in its own QApplication for a standalone run
 * whose exit code tells whether the packages are in.
 */
#include "ui/engine_install_dialog.h"

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "app/log.h"
#include "app/profile.h"
#include "base/text.h"
#include "ui/translations.h"
#include "ui/ui_text.h"

namespace strimora::ui {
namespace {

using playback::InstallOutcome;
using playback::InstallStep;

// Maps the installer's current step to the status line; CreateTransaction and any other step
// without its own case get the default text about reaching the package service.
QString StepText(InstallStep step) {
  switch (step) {
    case InstallStep::Resolve:
      return UiText(QT_TRANSLATE_NOOP("strimora", "Поиск пакетов VLC…"));
    case InstallStep::Install:
      return UiText(QT_TRANSLATE_NOOP(
          "strimora", "Установка пакетов VLC… (система может спросить пароль администратора)"));
    default:
      return UiText(QT_TRANSLATE_NOOP("strimora", "Обращение к службе установки пакетов…"));
  }
}

}  // namespace

EngineInstallDialog::EngineInstallDialog(Options options, QWidget* parent)
    : QDialog(parent), options_(std::move(options)) {
  setWindowTitle(QString::fromUtf8(app::kProductName));
  auto* column = new QVBoxLayout(this);
  // The label starts on the first step's text before any progress arrives, so the window has words
  // from the moment it opens.
  status_ = new QLabel(StepText(InstallStep::CreateTransaction), this);
  status_->setWordWrap(true);
  column->addWidget(status_);
  bar_ = new QProgressBar(this);
  bar_->setRange(0, 100);
  bar_->setValue(0);
  column->addWidget(bar_);
  // The command to copy: selectable text, shown only when PackageKit cannot do the install.
  auto* commandRow = new QHBoxLayout;
  // The row is filled now with the plain install command and stays hidden; OnFinished may
  // overwrite it with the reinstall variant when it shows the row.
  command_ = new QLabel(QString::fromStdString(playback::AptInstallCommand()), this);
  command_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  command_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  command_->setVisible(false);
  commandRow->addWidget(command_, 1);
  copy_ = new QPushButton(UiText(QT_TRANSLATE_NOOP("strimora", "Копировать")), this);
  copy_->setVisible(false);
  connect(copy_, &QPushButton::clicked, this,
          [this] { QGuiApplication::clipboard()->setText(command_->text()); });
  commandRow->addWidget(copy_);
  column->addLayout(commandRow);
  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton(UiText(QT_TRANSLATE_NOOP("strimora", "Закрыть")),
                     QDialogButtonBox::RejectRole);
  // The only button rejects; exec then returns, and if the install has not finished, outcome stays
  // Running, which RunEngineInstall turns into exit code 1.
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  column->addWidget(buttons);
  setMinimumWidth(460);
}

void EngineInstallDialog::Start() {
  // A second call is ignored once an installer exists, so one dialog runs the install at most
  // once.
  if (installer_) return;
  installer_ = new EngineInstaller(options_.installer, this);
  connect(installer_, &EngineInstaller::progress, this, [this](int percent) {
    bar_->setValue(percent);
    // installer_ is assigned before Start is called, so it is set whenever progress arrives; the
    // text always follows the course's current step.
    status_->setText(StepText(installer_->course().step()));
  });
  connect(installer_, &EngineInstaller::finished, this, &EngineInstallDialog::OnFinished);
  installer_->Start();
}

void EngineInstallDialog::OnFinished(InstallOutcome outcome, const QString& reason) {
  // The outcome is stored first, so outcome() already reports it to installFinished's receivers
  // and to exec's caller.
  outcome_ = outcome;
  if (outcome == InstallOutcome::Failed) {
    ShowCommand(UiText(QT_TRANSLATE_NOOP("strimora",
                                         "Не удалось установить пакеты VLC через PackageKit "
                                         "(%1).\nУстановите их в терминале командой:"))
                    .arg(reason));
  } else {
    bar_->setValue(100);
    // The hook is optional; without it reloaded_ stays false and the choice below falls through to
    // the restart message.
    reloaded_ = options_.reloadEngine && options_.reloadEngine();
    if (reloaded_) {
      status_->setText(UiText(QT_TRANSLATE_NOOP(
          "strimora", "Пакеты VLC установлены, движок запущен: воспроизведение доступно.")));
    } else if (outcome == InstallOutcome::AlreadyInstalled && options_.reloadEngine) {
      // The packages are there and the engine still does not start: a reinstall may help.
      ShowCommand(UiText(QT_TRANSLATE_NOOP("strimora",
                                           "Пакеты VLC уже установлены, но движок не "
                                           "запускается. Переустановите их командой:")));
      // ShowCommand has just shown the row with the plain command; this replaces it with the
      // command plus --reinstall.
      command_->setText(QString::fromStdString(playback::AptInstallCommand() + " --reinstall"));
    } else {
      status_->setText(
          UiText(QT_TRANSLATE_NOOP("strimora",
                                   "Пакеты VLC установлены. Перезапустите плеер, чтобы включить "
                                   "воспроизведение.")));
    }
    // Only a non-failed outcome closes the window by itself, 1.5 seconds later so the last message
    // can be read; a failure keeps the window open with the command.
    if (options_.closeWhenInstalled) QTimer::singleShot(1500, this, &QDialog::accept);
  }
  emit installFinished(outcome);
}

void EngineInstallDialog::ShowCommand(const QString& why) {
  status_->setText(why);
  command_->setVisible(true);
  copy_->setVisible(true);
}

QString EngineInstallDialog::statusText() const { return status_->text(); }
QString EngineInstallDialog::commandText() const { return command_->text(); }
bool EngineInstallDialog::commandShown() const { return !command_->isHidden(); }
int EngineInstallDialog::percent() const { return bar_->value(); }

// Asks with no parent window; the packages in the text are EnginePackages joined with commas.
// Cancel, closing the box or any other answer counts as Quit.
EngineMissingChoice AskEngineMissing() {
  const QString text =
      UiText(QT_TRANSLATE_NOOP("strimora",
                               "Модули VLC не запускаются!\n\nВарианты :\n"
                               "   ДА - Установить пакеты VLC из репозитория системы (%1)\n"
                               "   НЕТ - Перейти на встроенный движок GStreamer и продолжить\n"
                               "   ОТМЕНА - Выход (ничего не делать)\n"))
          .arg(QString::fromStdString(base::Join(playback::EnginePackages(), ", ")));
  const auto answer =
      QMessageBox::question(nullptr, QString::fromStdString(app::AppTitle()), text,
                            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
  if (answer == QMessageBox::Yes) return EngineMissingChoice::Install;
  if (answer == QMessageBox::No) return EngineMissingChoice::Gstreamer;
  return EngineMissingChoice::Quit;
}

int RunEngineInstall(int argc, char** argv, const std::vector<std::string>& args) {
  // Builds its own QApplication, so this run needs a process where none exists yet.
  QApplication qapp(argc, argv);
  QApplication::setApplicationName(app::kProductName);
  InstallTranslations(InterfaceLanguage());
  // The version argument of other platforms' engine downloads has no meaning here: the
  // system's packages are the engine's version.
  if (args.size() > 1 && !args[1].empty()) {
    app::WriteLog("engine install: version " + args[1] + " ignored, system packages used");
  }
  EngineInstallDialog::Options options;
  options.closeWhenInstalled = true;
  EngineInstallDialog dialog(std::move(options));
  // Start is queued until exec's event loop runs, so progress and finished reach a dialog that is
  // already on screen.
  QTimer::singleShot(0, &dialog, [&dialog] { dialog.Start(); });
  dialog.exec();
  const auto outcome = dialog.outcome();
  // Installed and AlreadyInstalled give 0; Failed, or a window closed while still Running, gives
  // 1.
  return outcome == InstallOutcome::Installed || outcome == InstallOutcome::AlreadyInstalled ? 0
                                                                                             : 1;
}

}  // namespace strimora::ui
