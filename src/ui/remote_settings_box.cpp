/*
 * Builds the settings page's remote-control group (a checkbox and a port field), keeps both in
 * step with the form settings and reports each change through `onChanged`. Toggling the checkbox
 * goes straight to Changed, while a finished port edit first passes PortEdited, which drops text
 * that is not a port and ports equal to the stored one. The port colour is refreshed after Load
 * and Changed, and every 500 ms while the box is shown: showEvent starts the timer and hideEvent
 * stops it.
 */
#include "ui/remote_settings_box.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QIntValidator>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QTimer>

#include "ui/ui_text.h"

namespace strimora::ui {

namespace {
constexpr int kRefreshMs = 500;
constexpr int kMinPort = 1;
constexpr int kMaxPort = 65535;
}  // namespace

RemoteSettingsBox::RemoteSettingsBox(app::FormSettings& form, std::function<bool()> running,
                                     QWidget* parent)
    : QGroupBox(
          UiText(QT_TRANSLATE_NOOP("strimora", "Пульт ДУ: телефон или браузер в локальной сети")),
          parent),
      form_(form),
      running_(std::move(running)) {
  auto* layout = new QFormLayout(this);
  enabled_ =
      new QCheckBox(UiText(QT_TRANSLATE_NOOP("strimora", "Сервер удалённого управления")), this);
  enabled_->setObjectName("rcserv");
  layout->addRow(enabled_);
  port_ = new QLineEdit(this);
  port_->setObjectName("rcserv-port");
  // The validator keeps typing within 1 to 65535, and PortEdited still checks the range before
  // anything is stored.
  port_->setValidator(new QIntValidator(kMinPort, kMaxPort, port_));
  port_->setMaximumWidth(96);
  port_->setToolTip(
      UiText(QT_TRANSLATE_NOOP("strimora", "Порт TCP и UDP; красный фон: сервер не запущен")));
  layout->addRow(UiText(QT_TRANSLATE_NOOP("strimora", "Порт")), port_);

  refresh_ = new QTimer(this);
  refresh_->setInterval(kRefreshMs);
  connect(refresh_, &QTimer::timeout, this, [this] { RefreshPortColour(); });
  connect(enabled_, &QCheckBox::toggled, this, [this] { Changed(); });
  connect(port_, &QLineEdit::editingFinished, this, [this] { PortEdited(); });
  Load();
}

void RemoteSettingsBox::Load() {
  // Blocking the checkbox's signals keeps a reload from reaching Changed, so showing the page
  // never restarts the server.
  const QSignalBlocker block(enabled_);
  enabled_->setChecked(form_.rcServ);
  port_->setText(QString::number(form_.rcServPort));
  RefreshPortColour();
}

void RemoteSettingsBox::PortEdited() {
  bool ok = false;
  const int port = port_->text().trimmed().toInt(&ok);
  // For example, "0" or an empty field puts the stored port back in the field and changes nothing.
  if (!ok || port < kMinPort || port > kMaxPort) {
    port_->setText(QString::number(form_.rcServPort));  // not a port: the stored one stays
    return;
  }
  // Finishing an edit without changing the port does not call `onChanged`, so the server is not
  // restarted.
  if (port == form_.rcServPort) return;
  Changed();
}

void RemoteSettingsBox::Changed() {
  bool ok = false;
  const int port = port_->text().trimmed().toInt(&ok);
  // When Changed comes from the checkbox and the field holds no valid port, the stored port is
  // kept and is sent with the new on/off state.
  if (ok && port >= kMinPort && port <= kMaxPort) form_.rcServPort = port;
  form_.rcServ = enabled_->isChecked();
  if (onChanged) onChanged(form_.rcServ, form_.rcServPort);
  RefreshPortColour();
}

void RemoteSettingsBox::RefreshPortColour() {
  // Marked only while the option is on and `running_` is missing or reports no server.
  const bool marked = form_.rcServ && !(running_ && running_());
  // A style sheet of its own: the application's style sheet draws every field's background.
  const QString sheet = marked ? QString("QLineEdit { background: rgb(%1, %2, %3); color: black; }")
                                     .arg(kPortNotRunningRgb[0])
                                     .arg(kPortNotRunningRgb[1])
                                     .arg(kPortNotRunningRgb[2])
                               : QString();
  // The comparison avoids setting the same style sheet again on every timer tick.
  if (port_->styleSheet() != sheet) port_->setStyleSheet(sheet);
}

void RemoteSettingsBox::showEvent(QShowEvent* event) {
  QGroupBox::showEvent(event);
  // Reloading on show brings in form values that were changed while the page was hidden.
  Load();
  refresh_->start();
}

void RemoteSettingsBox::hideEvent(QHideEvent* event) {
  QGroupBox::hideEvent(event);
  refresh_->stop();
}

}  // namespace strimora::ui
