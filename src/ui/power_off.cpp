/*
 * Asks logind over D-Bus to power the machine off without an authentication prompt, and runs the
 * request's fallback command when no bus or no logind answers. RequestPowerOff connects, sends the
 * call asynchronously and returns at once. The reply handler then sorts the result into requested,
 * refused or fallback, and reports it through the request's optional `done` callback.
 */
#include "ui/power_off.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include "scheduler/command_line.h"

namespace strimora::ui {
namespace {

// Errors that mean logind is not there to ask (as opposed to logind saying no).
bool LogindUnreachable(const QDBusError& error) {
  // Only these error types start the fallback; any other error, such as a denied permission,
  // counts as logind refusing.
  switch (error.type()) {
    case QDBusError::ServiceUnknown:
    case QDBusError::NoServer:
    case QDBusError::Disconnected:
    case QDBusError::NoReply:
    case QDBusError::Timeout:
    case QDBusError::UnknownObject:
    case QDBusError::UnknownInterface:
      return true;
    default:
      return false;
  }
}

// Without a `done` callback the outcome is dropped.
void Finish(const PowerOffRequest& request, PowerOffOutcome outcome, const std::string& reason) {
  if (request.done) request.done(outcome, reason);
}

void StartFallback(const PowerOffRequest& request, const std::string& why) {
  // A positive pid counts as started; otherwise Failed is reported with the same reason.
  const auto started = scheduler::StartCommand(request.fallback);
  if (started.pid > 0) {
    Finish(request, PowerOffOutcome::FallbackStarted, why);
  } else {
    Finish(request, PowerOffOutcome::Failed, why);
  }
}

}  // namespace

void RequestPowerOff(PowerOffRequest request) {
  // An empty address means the system bus; any other address gets its own connection named
  // "strimora-poweroff".
  QDBusConnection bus = request.busAddress.empty()
                            ? QDBusConnection::systemBus()
                            : QDBusConnection::connectToBus(
                                  QString::fromStdString(request.busAddress), "strimora-poweroff");
  if (!bus.isConnected()) {
    StartFallback(request, bus.lastError().message().toStdString());
    return;
  }
  QDBusMessage call =
      QDBusMessage::createMethodCall("org.freedesktop.login1", "/org/freedesktop/login1",
                                     "org.freedesktop.login1.Manager", "PowerOff");
  call << false;  // interactive = false: no authentication prompt
  call.setInteractiveAuthorizationAllowed(false);
  // The watcher has the application as its parent and deletes itself in the handler; the call
  // times out after 25000 ms.
  auto* watcher =
      new QDBusPendingCallWatcher(bus.asyncCall(call, 25000), QCoreApplication::instance());
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished,
                   [request = std::move(request)](QDBusPendingCallWatcher* w) {
                     const QDBusPendingReply<> reply = *w;
                     w->deleteLater();
                     if (!reply.isError()) {
                       Finish(request, PowerOffOutcome::Requested, {});
                     } else if (LogindUnreachable(reply.error())) {
                       StartFallback(request, reply.error().message().toStdString());
                     } else {
                       Finish(
                           request, PowerOffOutcome::Refused,
                           (reply.error().name() + ": " + reply.error().message()).toStdString());
                     }
                   });
}

}  // namespace strimora::ui
