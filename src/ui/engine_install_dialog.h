// The engine install as the user sees it: the start-up question when the engine does not
// start, and the small window that installs the engine's system packages through PackageKit
// with a progress bar. When PackageKit is absent, refuses or fails, the window shows the exact
// apt command to copy. Used by the player's start-up and by the "/getvlc" run.
#pragma once

#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "playback/engine_install.h"
#include "ui/engine_installer.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace strimora::ui {

class EngineInstallDialog : public QDialog {
  Q_OBJECT
 public:
  struct Options {
    EngineInstallerOptions installer;
    // Called after a successful install; true when the engine now starts without a restart.
    std::function<bool()> reloadEngine;
    // The window closes by itself after a successful install (the "/getvlc" run).
    bool closeWhenInstalled = false;
  };

  explicit EngineInstallDialog(Options options, QWidget* parent = nullptr);

  // Starts the install; the window stays responsive throughout.
  void Start();
  playback::InstallOutcome outcome() const { return outcome_; }
  bool engineReloaded() const { return reloaded_; }
  // What the window shows (for the log and the tests).
  QString statusText() const;
  QString commandText() const;
  bool commandShown() const;
  int percent() const;

 signals:
  void installFinished(playback::InstallOutcome outcome);

 private:
  void OnFinished(playback::InstallOutcome outcome, const QString& reason);
  void ShowCommand(const QString& why);

  Options options_;
  EngineInstaller* installer_ = nullptr;
  QLabel* status_ = nullptr;
  QProgressBar* bar_ = nullptr;
  QLabel* command_ = nullptr;
  QPushButton* copy_ = nullptr;
  playback::InstallOutcome outcome_ = playback::InstallOutcome::Running;
  bool reloaded_ = false;
};

// The start-up question when the engine does not start.
enum class EngineMissingChoice { Install, Gstreamer, Quit };
EngineMissingChoice AskEngineMissing();

// The "/getvlc" run: the install window on its own; exit code 0 when the packages are in.
int RunEngineInstall(int argc, char** argv, const std::vector<std::string>& args);

}  // namespace strimora::ui
