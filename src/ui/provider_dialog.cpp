/*
 * Runs the first-start provider dialog and the settings page's list-address row. The constructor
 * either starts in typed-address mode or starts loading the provider list at once. Loading and
 * resolving a chosen entry both go through RunWorker, each on one worker thread over a copy of the
 * session that is written back to session_ on the UI thread. A per-run cancel flag and a
 * generation counter drop results that are cancelled, stale, or arrive after the dialog is gone. A
 * resolved address is confirmed, while a nested list is loaded in turn. Finish sets the response
 * once and emits closedWithResponse, which RunProviderDialog waits on.
 */
#include "ui/provider_dialog.h"

#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

#include "app/log.h"
#include "app/profile.h"
#include "platform/files.h"
#include "ui/translate_window.h"
#include "ui/ui_text.h"
#include "ui/ui_thread.h"

namespace strimora::ui {
namespace {

using channels::ProviderChoice;
using channels::ProviderChoiceResult;
using channels::ProviderList;
using channels::ProviderSession;

const char* const kNotLoaded =
    QT_TRANSLATE_NOOP("strimora", "Cписок не загружен! Повторить попытку?");  // a Latin "C" first
const char* const kNoAddress = QT_TRANSLATE_NOOP("strimora", "Адрес списка каналов не найден!");
const char* const kTooDeep =
    QT_TRANSLATE_NOOP("strimora", "Слишком много вложенных списков провайдеров!");

// Fills only the prompts the caller left empty, so a caller can replace any one of them while the
// rest stay message boxes or the file dialog owned by `owner`.
ProviderDialog::Prompts DefaultPrompts(QWidget* owner, ProviderDialog::Prompts given) {
  const QString title = QString::fromUtf8(app::kProductName);
  if (!given.askRetry) {
    given.askRetry = [owner, title](const QString& text) {
      // Any answer other than Yes counts as no, which keeps the empty list.
      return QMessageBox::warning(owner, title, text, QMessageBox::Yes | QMessageBox::No) ==
             QMessageBox::Yes;
    };
  }
  if (!given.inform) {
    given.inform = [owner, title](const QString& text) {
      QMessageBox::information(owner, title, text);
    };
  }
  if (!given.pickFile) {
    given.pickFile = [owner] {
      // The m3u/m3u8 filter comes first and all files second; an empty result means cancelled, and
      // Browse then does nothing.
      return QFileDialog::getOpenFileName(owner, QString(), QString(),
                                          "*.m3u, *.m3u8 (*.m3u *.m3u8);;*.* (*)");
    };
  }
  return given;
}

}  // namespace

// The message boxes get this dialog as owner, which is valid here because the QDialog base is
// already built.
ProviderDialog::ProviderDialog(bool startedWithArgument, std::string shippedList, Prompts prompts,
                               QWidget* parent)
    : QDialog(parent),
      startedWithArgument_(startedWithArgument),
      prompts_(DefaultPrompts(this, std::move(prompts))),
      session_(std::move(shippedList)) {
  setWindowTitle(QString::fromUtf8(app::kProductName));
  setFont(QFont("MS Shell Dlg 2"));
  resize(276, 204);

  listButton_ = new QRadioButton(UiText(QT_TRANSLATE_NOOP("strimora", "Выберите список")), this);
  // The text is replaced with the entry count once a list has loaded; until then the label stays
  // hidden.
  count_ = new QLabel("(N)", this);
  count_->hide();
  providers_ = new QComboBox(this);
  busy_ = new QProgressBar(this);
  busy_->setRange(0, 0);  // an animated busy indicator
  busy_->setTextVisible(false);
  busy_->hide();
  addressButton_ = new QRadioButton(
      UiText(QT_TRANSLATE_NOOP("strimora", "Адрес списка каналов (файл M3U)")), this);
  address_ = new QLineEdit(this);
  address_->setPlaceholderText("http://...");
  browse_ = new QPushButton(QString::fromUtf8("…"), this);
  browse_->setFixedWidth(28);
  ok_ = new QPushButton("OK", this);
  ok_->setDefault(true);
  cancelButton_ = new QPushButton(UiText(QT_TRANSLATE_NOOP("strimora", "Отмена")), this);

  auto* layout = new QVBoxLayout(this);
  auto* listRow = new QHBoxLayout;
  listRow->addWidget(listButton_);
  listRow->addWidget(count_);
  listRow->addStretch();
  layout->addLayout(listRow);
  layout->addWidget(providers_);
  layout->addWidget(busy_);
  layout->addWidget(addressButton_);
  auto* addressRow = new QHBoxLayout;
  addressRow->addWidget(address_);
  addressRow->addWidget(browse_);
  layout->addLayout(addressRow);
  layout->addStretch();
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok_);
  buttons->addWidget(cancelButton_);
  layout->addLayout(buttons);

  // Cancel goes through the reject override, so Cancel and Escape behave alike.
  connect(listButton_, &QRadioButton::clicked, this, [this] { PressListButton(); });
  connect(addressButton_, &QRadioButton::clicked, this, [this] { PressAddressButton(); });
  connect(ok_, &QPushButton::clicked, this, [this] { Ok(); });
  connect(cancelButton_, &QPushButton::clicked, this, [this] { reject(); });
  connect(browse_, &QPushButton::clicked, this, [this] { Browse(); });
  TranslateWindow(this);

  // A provider's own profile, or a translated program without a provider file, starts with the
  // typed address; otherwise the list loads at once.
  const bool prefixed = !app::Profile().providerPrefix.empty();
  const bool translatedOnly =
      platform::FileExists(app::AppFile(app::AppFileKind::LanguageFile)) &&
      !platform::FileExists(app::AppFile(app::AppFileKind::ProviderSettings));
  // The list branch starts the worker from inside the constructor, before the dialog is shown.
  if (prefixed || translatedOnly) {
    PressAddressButton();
  } else {
    PressListButton();
  }
}

// Setting the flag lets a running transfer end early before the join. cancel_ is null when no run
// was ever started.
ProviderDialog::~ProviderDialog() {
  if (cancel_) cancel_->store(true);
  JoinWorker();
}

// Joining a thread that has already ended returns at once; a thread that never started is not
// joinable and is skipped.
void ProviderDialog::JoinWorker() {
  if (worker_.joinable()) worker_.join();
}

// Only one worker exists at a time: each run joins the previous one before it starts.
template <typename Result>
void ProviderDialog::RunWorker(
    std::function<Result(ProviderSession&, const std::atomic<bool>&)> work,
    std::function<void(ProviderSession, Result)> done) {
  // A previous run was cancelled (its flag is set), so it ends within its transfer's check.
  JoinWorker();
  // Each run gets a fresh flag, so the old run's set flag cannot cancel the new one.
  cancel_ = std::make_shared<std::atomic<bool>>(false);
  // A result posted by an older run may still be queued. With run 2 started, run 1's task sees 2
  // != 1 and returns.
  const int generation = ++generation_;
  QPointer<ProviderDialog> self(this);
  // The session is captured by value, so the worker changes only its copy. The shared flag keeps
  // living even if the dialog is destroyed.
  worker_ = std::thread([self, generation, cancel = cancel_, session = session_,
                         work = std::move(work), done = std::move(done)]() mutable {
    Result result = work(session, *cancel);
    if (cancel->load()) return;
    PostToUi([self, generation, cancel, session = std::move(session), result = std::move(result),
              done]() mutable {
      // The task is dropped when the dialog is gone, the run was cancelled after posting, or a
      // newer run has started.
      if (!self || cancel->load() || self->generation_ != generation) return;
      done(std::move(session), std::move(result));
    });
  });
}

void ProviderDialog::SetBusy(bool busy) {
  // loading_ makes Ok and PressListButton ignore presses while the worker runs.
  loading_ = busy;
  busy_->setVisible(busy);
  // The busy bar takes the combo box's place.
  providers_->setVisible(!busy);
  // Only Cancel stays usable while the worker runs.
  for (QWidget* w : std::initializer_list<QWidget*>{listButton_, addressButton_, providers_,
                                                    address_, browse_, ok_}) {
    w->setEnabled(!busy);
  }
}

void ProviderDialog::PressListButton() {
  listButton_->setChecked(true);
  providers_->setFocus();
  // The list loads once. A nested list clears loaded_ so that this call loads the new list.
  if (loaded_ || loading_) return;
  providers_->clear();
  count_->hide();
  StartLoading();
}

void ProviderDialog::PressAddressButton() {
  addressButton_->setChecked(true);
  address_->setFocus();
}

void ProviderDialog::StartLoading() {
  SetBusy(true);
  RunWorker<ProviderList>(
      [](ProviderSession& session, const std::atomic<bool>& cancel) {
        ProviderList list = session.LoadList(1, cancel);
        // One more try: the home site's list after the shipped one, or the same list again.
        if (list.entries.empty() && !cancel.load()) list = session.LoadList(2, cancel);
        return list;
      },
      [this](ProviderSession session, ProviderList list) {
        session_ = std::move(session);
        LoadFinished(std::move(list));
      });
}

void ProviderDialog::LoadFinished(ProviderList list) {
  // Yes restarts the load and the dialog stays busy. No goes on with the empty list, which leads
  // to the address mode below.
  if (list.entries.empty() && prompts_.askRetry(UiText(kNotLoaded))) {
    StartLoading();
    return;
  }
  list_ = std::move(list);
  loaded_ = true;
  SetBusy(false);
  // The loaded list is kept but not shown when the address option is the checked one or the list
  // option was hidden.
  if (!listButton_->isChecked() || listButton_->isHidden()) return;
  for (const auto& entry : list_.entries) providers_->addItem(QString::fromStdString(entry.name));
  // The first entry is preselected only with the session's own list address or a provider settings
  // file. Otherwise the index is -1 and OK waits for a pick.
  const bool ownList = session_.HasListAddress() ||
                       platform::FileExists(app::AppFile(app::AppFileKind::ProviderSettings));
  providers_->setCurrentIndex(list_.entries.empty() || !ownList ? -1 : 0);
  // With nothing to pick, the list option is hidden and only the address remains.
  if (list_.entries.empty()) {
    PressAddressButton();
    listButton_->hide();
    return;
  }
  count_->setText("(" + QString::number(list_.entries.size()) + ")");
  count_->show();
  // A single entry confirms itself, unless the program got a command-line argument or the list
  // does not allow it.
  if (providers_->currentIndex() <= 0 && list_.entries.size() == 1 && !startedWithArgument_ &&
      list_.autoOk) {
    Ok();
    return;
  }
  // With two or more entries the popup opens by itself, but only while the dialog is on screen.
  if (list_.entries.size() > 1 && isVisible()) providers_->showPopup();
}

void ProviderDialog::Ok() {
  // Presses during a worker run or after Finish are ignored.
  if (loading_ || response_ != 0) return;
  if (addressButton_->isChecked()) {
    // The address option is confirmed with its trimmed text and closes the dialog without a
    // worker.
    ProviderSession::Confirm(address_->text().trimmed().toStdString());
    Finish(true);
    return;
  }
  const int index = providers_->currentIndex();
  // With no entry selected, OK does nothing.
  if (list_.entries.empty() || index < 0) return;
  SetBusy(true);
  RunWorker<ProviderChoiceResult>(
      [list = list_, index](ProviderSession& session, const std::atomic<bool>& cancel) {
        return session.Choose(list, index, cancel);
      },
      [this](ProviderSession session, ProviderChoiceResult result) {
        session_ = std::move(session);
        SetBusy(false);
        ChoiceFinished(result);
      });
}

void ProviderDialog::ChoiceFinished(const ProviderChoiceResult& result) {
  switch (result.kind) {
    case ProviderChoice::Address:
      ProviderSession::Confirm(result.address);
      Finish(true);
      return;
    case ProviderChoice::NestedList:
      // session_ already holds the session with the nested list, so clearing loaded_ makes
      // PressListButton clear the combo box and load that list.
      loaded_ = false;
      PressListButton();
      return;
    case ProviderChoice::NoAddress:
      // The dialog stays open, so another entry or an address can be tried.
      prompts_.inform(UiText(kNoAddress));
      return;
    case ProviderChoice::HopLimit:
      app::WriteLog("provider list: too many nested lists");
      prompts_.inform(UiText(kTooDeep));
      return;
    case ProviderChoice::Nothing:
      return;
  }
}

void ProviderDialog::Browse() {
  QString file = prompts_.pickFile();
  if (file.isEmpty()) return;
  // The profile's own cached list is not a source: it is rewritten from the source.
  if (platform::AbsolutePath(file.toStdString()) ==
      platform::AbsolutePath(app::AppFile(app::AppFileKind::PlaylistCache))) {
    // Choosing the cache file empties the field instead of using it.
    file.clear();
  }
  address_->setText(file);
  PressAddressButton();
  QPointer<ProviderDialog> self(this);
  // Shortly after a pick, OK is pressed by itself. The timer's context is this dialog, so the
  // timer goes away with the dialog.
  QTimer::singleShot(600, this, [self] {
    if (self) self->Ok();
  });
}

void ProviderDialog::reject() {
  if (loading_ && !loaded_) {
    // Cancel while the list loads: the loading ends, the typed address stays as the way on.
    if (cancel_) cancel_->store(true);
    SetBusy(false);
    PressAddressButton();
    // The list option stays hidden for the rest of the dialog, and LoadFinished also checks for
    // that.
    listButton_->hide();
    return;
  }
  // Setting the flag drops the pending choice's result before the dialog closes.
  if (loading_ && cancel_) cancel_->store(true);  // a choice being resolved
  Finish(false);
}

void ProviderDialog::Finish(bool confirmed) {
  // Only the first call counts, whether it comes from OK, a resolved choice or Cancel.
  if (response_ != 0) return;
  // Disabling the dialog keeps anything else from being pressed while it closes.
  setEnabled(false);
  ProviderSession::Close();
  // A response of 2 means confirmed and 1 means closed without a choice; 0 means the dialog is
  // still open.
  response_ = confirmed ? 2 : 1;
  // The signal is emitted before done(), so RunProviderDialog's loop ends even though the dialog
  // was only shown, not executed.
  emit closedWithResponse(response_);
  done(confirmed ? QDialog::Accepted : QDialog::Rejected);
}

// `*field` receives the address edit, so the caller can fill it and read it.
QWidget* MakeListAddressRow(QWidget* parent, QLineEdit** field, bool withProviderButton,
                            std::function<void(const QString&)> changed,
                            std::function<void()> chooseProvider) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* edit = new QLineEdit(row);
  edit->setPlaceholderText("http://...");
  auto* browse = new QPushButton(QString::fromUtf8("…"), row);
  browse->setFixedWidth(28);
  layout->addWidget(edit, 1);
  layout->addWidget(browse);
  // Only a real change reloads the list.
  auto last = std::make_shared<QString>();
  auto commit = [edit, last, changed](const QString& text) {
    if (text.trimmed() == *last) return;
    *last = text.trimmed();
    changed(*last);
  };
  QObject::connect(edit, &QLineEdit::textChanged, edit, [edit, last](const QString& text) {
    if (!edit->isModified()) *last = text.trimmed();  // set by the program, not typed
  });
  // editingFinished fires on Enter or on losing focus.
  QObject::connect(edit, &QLineEdit::editingFinished, edit,
                   [edit, commit] { commit(edit->text()); });
  QObject::connect(browse, &QPushButton::clicked, edit, [edit, commit] {
    const QString file = QFileDialog::getOpenFileName(edit->window(), QString(), QString(),
                                                      "*.m3u, *.m3u8 (*.m3u *.m3u8);;*.* (*)");
    if (file.isEmpty()) return;
    // The pick is reported before the field is set; the program's setText then only records the
    // same text as the last one.
    commit(file);
    edit->setText(file);
  });
  if (withProviderButton) {
    auto* providers = new QPushButton(UiText(QT_TRANSLATE_NOOP("strimora", "Провайдеры…")), row);
    QObject::connect(providers, &QPushButton::clicked, row, [chooseProvider] { chooseProvider(); });
    layout->addWidget(providers);
  }
  *field = edit;
  return row;
}

int RunProviderDialog(bool startedWithArgument) {
  // Default prompts are used, and the session starts from the shipped list.
  ProviderDialog dialog(startedWithArgument, channels::ShippedProviderListPath());
  app::WriteLog("preconf form created");
  dialog.show();
  app::WriteLog("preconf form shown, waiting");
  // A response already set would never be signalled again, and the loop would then wait for ever.
  if (dialog.response() == 0) {
    QEventLoop loop;
    QObject::connect(&dialog, &ProviderDialog::closedWithResponse, &loop, &QEventLoop::quit);
    // A local loop processes events for the non-modal dialog until closedWithResponse quits it.
    loop.exec();
  }
  return dialog.response();
}

}  // namespace strimora::ui
