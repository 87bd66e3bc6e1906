/*
 * Keeps the screen saver off through the desktop bus, and falls back to the xdg-screensaver tool.
 * Hold records the wanted state in wanted_. Inhibit sends an asynchronous call whose reply stores
 * a cookie. Release sends UnInhibit with that cookie and resumes through the tool when the tool
 * was in use. Because a reply can arrive after Hold(false), the reply handler checks wanted_ and
 * releases at once.
 */
#include "ui/screensaver.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include "app/log.h"

namespace strimora::ui {
namespace {

const QString kService = "org.freedesktop.ScreenSaver";
const QString kPath = "/org/freedesktop/ScreenSaver";
const QString kInterface = "org.freedesktop.ScreenSaver";

}  // namespace

// The session bus is used only when its address is set or the runtime directory holds a "bus"
// socket. Otherwise the connection by a name never opened is not connected, and Inhibit goes
// straight to the fallback.
QDBusConnection DesktopBus() {
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") ||
      (!runtime.isEmpty() && QFileInfo(QString::fromLocal8Bit(runtime) + "/bus").exists())) {
    return QDBusConnection::sessionBus();
  }
  return QDBusConnection(QStringLiteral("strimora-no-session-bus"));
}

ScreenSaverInhibitor::ScreenSaverInhibitor(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)) {}

ScreenSaverInhibitor::~ScreenSaverInhibitor() {
  wanted_ = false;
  Release();
}

void ScreenSaverInhibitor::Hold(bool on) {
  if (on == wanted_) return;
  wanted_ = on;
  if (on) {
    Inhibit();
  } else {
    Release();
  }
}

void ScreenSaverInhibitor::Inhibit() {
  // No second call is sent while one is pending or while a cookie is held.
  if (pending_ || haveCookie_) return;
  if (!bus_.isConnected()) {
    Fallback(true);
    return;
  }
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, "Inhibit");
  call << QString("Strimora") << QString("Playing video");
  pending_ = true;
  // The call times out after 5000 ms. The watcher is a child of this object and deletes itself in
  // its handler.
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, 5000), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
    w->deleteLater();
    pending_ = false;
    const QDBusPendingReply<uint> reply = *w;
    if (reply.isError()) {
      app::WriteLog("screensaver inhibit over dbus failed");
      // After an error the tool is used only if holding is still wanted.
      if (wanted_) Fallback(true);
      return;
    }
    cookie_ = reply.value();
    haveCookie_ = true;
    via_ = "dbus";
    // Released while the call was on its way.
    if (!wanted_) Release();
  });
}

void ScreenSaverInhibitor::Release() {
  if (haveCookie_) {
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, "UnInhibit");
    call << cookie_;
    bus_.asyncCall(call, 5000);  // nothing to wait for: the answer changes nothing here
    haveCookie_ = false;
  }
  // The tool is asked to resume only when it did the suspending; via_ is cleared in every case.
  if (via_ == "xdg-screensaver") Fallback(false);
  via_.clear();
}

void ScreenSaverInhibitor::Fallback(bool suspend) {
  const QString tool = QStandardPaths::findExecutable("xdg-screensaver");
  // Without the tool or a window id nothing is done, so via() can stay empty while a hold is
  // wanted.
  if (tool.isEmpty() || windowId_ == 0) return;
  QProcess::startDetached(tool, {suspend ? "suspend" : "resume", QString::number(windowId_)});
  via_ = suspend ? "xdg-screensaver" : "";
}

}  // namespace strimora::ui
