/*
 * Builds the connection-error dialog of the HTTP client and installs the handler that shows it.
 * AskUserFromWorker runs on the requesting worker and hands AskOnUi to the UI thread through
 * CallOnUiUnlessStopped, with a one-hour limit and the request's cancel flag. Any of those ending
 * without a result gives a default answer. AskOnUi picks its text through ProblemText and adds
 * user name and password fields only for server or proxy authentication.
 */
#include "ui/http_error_dialog.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <chrono>

#include "net/http.h"
#include "ui/ui_text.h"
#include "ui/ui_thread.h"

namespace strimora::ui {
namespace {

QString ProblemText(const net::ErrorDialogRequest& request) {
  const QString url = QString::fromStdString(request.url);
  switch (request.problem) {
    case net::HttpProblem::ServerAuth:
      return UiText(QT_TRANSLATE_NOOP("strimora", "Сервер требует имя пользователя и пароль:\n%1"))
          .arg(url);
    case net::HttpProblem::ProxyAuth:
      return UiText(QT_TRANSLATE_NOOP("strimora",
                                      "Прокси-сервер требует имя пользователя и пароль:\n%1"))
          .arg(url);
    // Every problem other than the two authentication kinds gets the certificate text, with
    // request.message as the second argument.
    default:
      return UiText(
                 QT_TRANSLATE_NOOP("strimora", "Сертификат сервера не прошёл проверку:\n%1\n\n%2"))
          .arg(url, QString::fromStdString(request.message));
  }
}

net::ErrorDialogAnswer AskOnUi(const net::ErrorDialogRequest& request) {
  QDialog dialog(QApplication::activeWindow());
  dialog.setWindowTitle(UiText(QT_TRANSLATE_NOOP("strimora", "Ошибка соединения")));
  auto* column = new QVBoxLayout(&dialog);
  auto* text = new QLabel(ProblemText(request), &dialog);
  text->setWordWrap(true);
  text->setTextInteractionFlags(Qt::TextSelectableByMouse);
  column->addWidget(text);
  // This one test decides both whether the fields exist and whether the answer copies them.
  const bool askCredentials = request.problem == net::HttpProblem::ServerAuth ||
                              request.problem == net::HttpProblem::ProxyAuth;
  QLineEdit* user = nullptr;
  QLineEdit* password = nullptr;
  if (askCredentials) {
    auto* form = new QFormLayout();
    user = new QLineEdit(&dialog);
    password = new QLineEdit(&dialog);
    password->setEchoMode(QLineEdit::Password);
    form->addRow(UiText(QT_TRANSLATE_NOOP("strimora", "Имя пользователя")), user);
    form->addRow(UiText(QT_TRANSLATE_NOOP("strimora", "Пароль")), password);
    column->addLayout(form);
  }
  auto* buttons = new QDialogButtonBox(&dialog);
  buttons->addButton(UiText(QT_TRANSLATE_NOOP("strimora", "Повторить")),
                     QDialogButtonBox::AcceptRole);
  buttons->addButton(QDialogButtonBox::Cancel);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  column->addWidget(buttons);

  net::ErrorDialogAnswer answer;
  // Cancel, closing the window or any result other than Accepted returns the answer as
  // default-constructed, without setting retry or credentials.
  if (dialog.exec() != QDialog::Accepted) return answer;
  answer.retry = true;
  // user and password are non-null only when askCredentials holds, so this guard keeps the
  // dereferences valid.
  if (askCredentials) {
    answer.userName = user->text().toStdString();
    answer.password = password->text().toStdString();
  }
  return answer;
}

}  // namespace

net::ErrorDialogAnswer AskUserFromWorker(const net::ErrorDialogRequest& request) {
  // The user takes their time; a closed application, or a request being stopped (a close or a
  // new list joining its worker), gives no answer (no retry).
  return CallOnUiUnlessStopped<net::ErrorDialogAnswer>([request] { return AskOnUi(request); },
                                                       std::chrono::hours(1), request.cancel)
      .value_or(net::ErrorDialogAnswer{});
}

void InstallHttpErrorDialog() {
  net::SetErrorDialogHandler(AskUserFromWorker);
}

}  // namespace strimora::ui
