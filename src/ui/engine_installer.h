// The D-Bus side of the engine install: performs the steps of `playback::EngineInstallCourse`
// against PackageKit on the system bus with asynchronous calls, follows the transactions'
// signals and gives each step a deadline. The UI thread never waits on the bus: every answer
// arrives through the event loop.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantMap>
#include <optional>
#include <string>

#include "playback/engine_install.h"

namespace strimora::ui {

struct EngineInstallerOptions {
  // The bus to ask; empty for the system bus.
  std::string busAddress;
  // A method call's answer.
  int callTimeoutMs = 25000;
  // The look-up's transaction; the install's (it includes the user's authorisation and the
  // download of the packages).
  int resolveDeadlineMs = 120000;
  int installDeadlineMs = 30 * 60 * 1000;
};

class EngineInstaller : public QObject {
  Q_OBJECT
 public:
  explicit EngineInstaller(EngineInstallerOptions options = {}, QObject* parent = nullptr);
  ~EngineInstaller() override;

  // Starts the course; `progress` and then once `finished` follow.
  void Start();
  const playback::EngineInstallCourse& course() const { return course_; }

 signals:
  void progress(int percent);
  void finished(playback::InstallOutcome outcome, const QString& reason);

 private slots:
  void OnPackage(uint info, const QString& packageId, const QString& summary);
  void OnErrorCode(uint code, const QString& details);
  void OnFinished(uint exit, uint runtime);
  void OnPropertiesChanged(const QString& interface, const QVariantMap& changed,
                           const QStringList& invalidated);

 private:
  void Perform(playback::InstallStep step);
  void Call(const QString& path, const QString& interface, const QString& method,
            const QVariantList& args, int deadlineMs);
  void Follow(const QString& path);
  void Unfollow();
  void Finish();

  EngineInstallerOptions options_;
  playback::EngineInstallCourse course_;
  QString connectionName_;
  std::optional<QDBusConnection> bus_;
  QString followed_;
  QTimer deadline_;
  bool done_ = false;
};

}  // namespace strimora::ui
