/*
 * Drives the PackageKit install over D-Bus. Each InstallStep the course returns goes through
 * Perform, which emits the current percent and then either makes the next asynchronous call or
 * finishes. Call sends the method with interactive authorisation and restarts one deadline timer
 * per step. Replies, transaction signals subscribed by Follow, and the timer's expiry all feed the
 * course, and the steps it returns go back into Perform. Start must come first because it opens
 * bus_; Finish sets done_, after which Perform does nothing.
 */
#include "ui/engine_installer.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <atomic>

#include "app/log.h"

namespace strimora::ui {
namespace {

using playback::InstallStep;
namespace pk = playback::pk;

// PackageKit transactions report their Percentage through this interface's PropertiesChanged
// signal.
constexpr const char* kPropertiesInterface = "org.freedesktop.DBus.Properties";

QString ConnectionName() {
  // A private connection needs a name of its own; the static counter gives suffixes 1, 2 and so on
  // for the life of the process.
  static std::atomic<int> counter{0};
  return QStringLiteral("strimora-engine-install-%1").arg(++counter);
}

QStringList ToQt(const std::vector<std::string>& list) {
  QStringList out;
  for (const auto& item : list) out << QString::fromStdString(item);
  return out;
}

}  // namespace

EngineInstaller::EngineInstaller(EngineInstallerOptions options, QObject* parent)
    : QObject(parent), options_(std::move(options)) {
  deadline_.setSingleShot(true);
  // An expired step deadline goes through the course like any other event, and Perform acts on the
  // step it returns.
  connect(&deadline_, &QTimer::timeout, this, [this] { Perform(course_.OnDeadline()); });
}

EngineInstaller::~EngineInstaller() {
  Unfollow();
  // Only a connection opened by name to a given address is torn down; the system bus connection is
  // left alone. bus_ is reset before the name is disconnected.
  if (!options_.busAddress.empty() && !connectionName_.isEmpty()) {
    bus_.reset();
    QDBusConnection::disconnectFromBus(connectionName_);
  }
}

void EngineInstaller::Start() {
  // done_ is cleared so a repeated Start can act again; the bus is opened only on the first call.
  done_ = false;
  if (!bus_) {
    if (options_.busAddress.empty()) {
      bus_.emplace(QDBusConnection::systemBus());
    } else {
      connectionName_ = ConnectionName();
      bus_.emplace(QDBusConnection::connectToBus(QString::fromStdString(options_.busAddress),
                                                 connectionName_));
    }
  }
  app::WriteLog("engine install: " + playback::AptInstallCommand().substr(5));
  if (!bus_->isConnected()) {
    // With no bus, the course is still started so that it can take the error; Perform then acts on
    // the step it returns.
    course_.Start();
    Perform(course_.OnCallError("no system bus: " + bus_->lastError().message().toStdString()));
    return;
  }
  Perform(course_.Start());
}

void EngineInstaller::Perform(InstallStep step) {
  // Once Finish has run, every later step from a reply, signal or timer is dropped, so finished is
  // emitted once.
  if (done_) return;
  emit progress(course_.percent());
  switch (step) {
    case InstallStep::CreateTransaction:
      // A new transaction first drops the previous transaction's signal subscriptions.
      Unfollow();
      Call(pk::kPath, pk::kInterface, "CreateTransaction", {}, options_.callTimeoutMs);
      return;
    case InstallStep::Resolve: {
      const QString path = QString::fromStdString(course_.transaction());
      // The subscriptions are made before the call goes out, so the transaction's first signals
      // already have a receiver.
      Follow(path);
      Call(path, pk::kTransactionInterface, "Resolve",
           {QVariant::fromValue(qulonglong(course_.resolveFilter())), ToQt(course_.names())},
           options_.resolveDeadlineMs);
      return;
    }
    case InstallStep::Install: {
      const QString path = QString::fromStdString(course_.transaction());
      Follow(path);
      Call(path, pk::kTransactionInterface, "InstallPackages",
           {QVariant::fromValue(qulonglong(course_.installFlags())), ToQt(course_.installIds())},
           options_.installDeadlineMs);
      return;
    }
    case InstallStep::Done:
    case InstallStep::Failed:
      Finish();
      return;
  }
}

void EngineInstaller::Call(const QString& path, const QString& interface, const QString& method,
                           const QVariantList& args, int deadlineMs) {
  QDBusMessage call = QDBusMessage::createMethodCall(pk::kService, path, interface, method);
  call.setArguments(args);
  // PackageKit asks the user through the desktop's authorisation agent.
  call.setInteractiveAuthorizationAllowed(true);
  // The deadline of the whole step: the call's answer and, for a transaction, its end.
  deadline_.start(deadlineMs);
  // The call's own answer times out after callTimeoutMs, while deadline_ covers the whole step;
  // for CreateTransaction both use callTimeoutMs.
  auto* watcher = new QDBusPendingCallWatcher(bus_->asyncCall(call, options_.callTimeoutMs), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this, method](QDBusPendingCallWatcher* w) {
            // The watcher is freed once the event loop regains control, not inside its own signal.
            w->deleteLater();
            const QDBusMessage reply = w->reply();
            if (reply.type() == QDBusMessage::ErrorMessage) {
              Perform(course_.OnCallError(
                  (reply.errorName() + ": " + reply.errorMessage()).toStdString()));
              return;
            }
            // For Resolve and InstallPackages a successful reply ends here; the step moves on when
            // Finished arrives or the deadline expires.
            if (method != "CreateTransaction") return;  // the signals carry the rest
            const QDBusPendingReply<QDBusObjectPath> path = *w;
            // A reply without a valid object path is passed on as an empty string for the course
            // to judge.
            Perform(course_.OnTransaction(path.isValid() ? path.value().path().toStdString()
                                                         : std::string()));
          });
}

void EngineInstaller::Follow(const QString& path) {
  Unfollow();
  followed_ = path;
  // The bus's string-based connect takes old-style SLOT signatures, so these must match the
  // private slots exactly.
  bus_->connect(pk::kService, path, pk::kTransactionInterface, "Package", this,
                SLOT(OnPackage(uint, QString, QString)));
  bus_->connect(pk::kService, path, pk::kTransactionInterface, "ErrorCode", this,
                SLOT(OnErrorCode(uint, QString)));
  bus_->connect(pk::kService, path, pk::kTransactionInterface, "Finished", this,
                SLOT(OnFinished(uint, uint)));
  bus_->connect(pk::kService, path, kPropertiesInterface, "PropertiesChanged", this,
                SLOT(OnPropertiesChanged(QString, QVariantMap, QStringList)));
}

void EngineInstaller::Unfollow() {
  // Returns when no transaction is followed or the bus was never opened, so the destructor and
  // Perform can call it at any time.
  if (followed_.isEmpty() || !bus_) return;
  bus_->disconnect(pk::kService, followed_, pk::kTransactionInterface, "Package", this,
                   SLOT(OnPackage(uint, QString, QString)));
  bus_->disconnect(pk::kService, followed_, pk::kTransactionInterface, "ErrorCode", this,
                   SLOT(OnErrorCode(uint, QString)));
  bus_->disconnect(pk::kService, followed_, pk::kTransactionInterface, "Finished", this,
                   SLOT(OnFinished(uint, uint)));
  bus_->disconnect(pk::kService, followed_, kPropertiesInterface, "PropertiesChanged", this,
                   SLOT(OnPropertiesChanged(QString, QVariantMap, QStringList)));
  followed_.clear();
}

void EngineInstaller::OnPackage(uint info, const QString& packageId, const QString&) {
  // Package and ErrorCode only update the course; they never start a step.
  course_.OnPackage(info, packageId.toStdString());
}

void EngineInstaller::OnErrorCode(uint code, const QString& details) {
  course_.OnErrorCode(code, details.toStdString());
}

// The transaction's runtime is ignored; only the exit code goes to the course.
void EngineInstaller::OnFinished(uint exit, uint) { Perform(course_.OnFinished(exit)); }

void EngineInstaller::OnPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                          const QStringList&) {
  // Changes on other interfaces of the same path, and changes without a Percentage key, are
  // ignored.
  if (interface != pk::kTransactionInterface) return;
  const auto it = changed.find("Percentage");
  if (it == changed.end()) return;
  const int before = course_.percent();
  // progress is emitted only on a real change: a report of 40 while the course already stands at
  // 40 emits nothing.
  if (course_.OnPercentage(it->toUInt()) != before) emit progress(course_.percent());
}

void EngineInstaller::Finish() {
  // The flag, the timer stop and Unfollow all come before the signal, so no late timer or
  // transaction signal can start another step.
  done_ = true;
  deadline_.stop();
  Unfollow();
  const auto outcome = course_.outcome();
  if (outcome == playback::InstallOutcome::Failed) {
    app::WriteLog("engine install failed: " + course_.reason());
  } else {
    app::WriteLog(outcome == playback::InstallOutcome::Installed
                      ? "engine packages installed"
                      : "engine packages already installed");
  }
  emit finished(outcome, QString::fromStdString(course_.reason()));
}

}  // namespace strimora::ui
