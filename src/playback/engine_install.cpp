/*
 * Drives one install of the engine's packages through PackageKit as a step machine. Start asks for
 * a transaction, and OnTransaction turns it into a look-up or, the second time, an install. The
 * Package and ErrorCode signals record what the look-up offered and what went wrong, and
 * OnFinished moves from the look-up to a second transaction or to Done. Only Fail enters Failed
 * and records reason_. Within a course, percent_ only grows.
 */
#include "playback/engine_install.h"

#include <algorithm>
#include <utility>

#include "base/text.h"

namespace strimora::playback {
namespace {

bool Contains(const std::vector<std::string>& list, const std::string& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

const std::vector<std::string>& EnginePackages() {
  static const std::vector<std::string> packages = {"libvlc5", "vlc-plugin-base",
                                                    "vlc-plugin-video-output"};
  return packages;
}

std::string AptInstallCommand() { return "sudo apt install " + base::Join(EnginePackages(), " "); }

// Everything before the first ';': "libvlc5;3.0.20;amd64;debian" gives "libvlc5". An id with no
// ';' is returned whole, because find gives npos and substr then takes the rest.
std::string PackageNameOfId(const std::string& packageId) {
  return packageId.substr(0, packageId.find(';'));
}

EngineInstallCourse::EngineInstallCourse(std::vector<std::string> names)
    : names_(std::move(names)) {}

// Clears all that a previous course left, so one object can be run again; installing_ false makes
// the next transaction a look-up.
InstallStep EngineInstallCourse::Start() {
  step_ = InstallStep::CreateTransaction;
  installing_ = false;
  nothingToDo_ = false;
  transaction_.clear();
  installIds_.clear();
  installedNames_.clear();
  error_.clear();
  reason_.clear();
  percent_ = 0;
  return step_;
}

InstallStep EngineInstallCourse::OnTransaction(const std::string& path) {
  // An answer that arrives when no transaction is awaited is ignored, and the current step is
  // returned unchanged.
  if (step_ != InstallStep::CreateTransaction) return step_;
  if (path.empty() || path == "/") return Fail("no transaction was created");
  transaction_ = path;
  // An ErrorCode kept from the previous transaction must not be attached to this one's Finished.
  error_.clear();
  step_ = installing_ ? InstallStep::Install : InstallStep::Resolve;
  return step_;
}

InstallStep EngineInstallCourse::OnCallError(const std::string& error) {
  // Errors that come after the course ended change nothing.
  if (step_ == InstallStep::Done || step_ == InstallStep::Failed) return step_;
  return Fail(error.empty() ? "the package service did not answer" : error);
}

void EngineInstallCourse::OnPackage(uint32_t info, const std::string& packageId) {
  // Only the look-up's answers choose what to install; the install reports its own progress
  // through the same signal.
  if (step_ != InstallStep::Resolve) return;
  const std::string name = PackageNameOfId(packageId);
  if (!Contains(names_, name)) return;
  // An already installed name is remembered once, and no id is taken for it.
  if (info == pk::kInfoInstalled) {
    if (!Contains(installedNames_, name)) installedNames_.push_back(name);
    return;
  }
  // One id per name: the first one offered (the filter asks for the newest of this machine).
  for (const auto& id : installIds_) {
    if (PackageNameOfId(id) == name) return;
  }
  installIds_.push_back(packageId);
}

void EngineInstallCourse::OnErrorCode(uint32_t code, const std::string& details) {
  // Only the latest ErrorCode is kept. OnFinished appends it, e.g. "install failed (error 3)" when
  // the details are empty.
  error_ = "error " + std::to_string(code) + (details.empty() ? "" : ": " + details);
}

InstallStep EngineInstallCourse::OnFinished(uint32_t exit) {
  if (step_ != InstallStep::Resolve && step_ != InstallStep::Install) return step_;
  if (exit != pk::kExitSuccess) {
    std::string why = exit == pk::kExitCancelled ? "cancelled" : "failed";
    if (!error_.empty()) why += " (" + error_ + ")";
    return Fail((step_ == InstallStep::Resolve ? "look-up " : "install ") + why);
  }
  if (step_ == InstallStep::Resolve) return AfterResolve();
  percent_ = 100;
  step_ = InstallStep::Done;
  return step_;
}

InstallStep EngineInstallCourse::AfterResolve() {
  // An installed package is not installed again; a name nobody offers ends the course.
  std::vector<std::string> unknown;
  // An installed name drops any id the look-up also offered, and every other name must have an id.
  // E.g. with libvlc5 installed and both plugins offered, only the two plugin ids remain.
  for (const auto& name : names_) {
    if (Contains(installedNames_, name)) {
      installIds_.erase(
          std::remove_if(installIds_.begin(), installIds_.end(),
                         [&](const std::string& id) { return PackageNameOfId(id) == name; }),
          installIds_.end());
      continue;
    }
    const bool offered =
        std::any_of(installIds_.begin(), installIds_.end(),
                    [&](const std::string& id) { return PackageNameOfId(id) == name; });
    if (!offered) unknown.push_back(name);
  }
  if (!unknown.empty()) return Fail("packages not found: " + base::Join(unknown, " "));
  percent_ = 10;
  if (installIds_.empty()) {
    // Every name is already installed, so the course is Done without an install and reports
    // AlreadyInstalled.
    nothingToDo_ = true;
    step_ = InstallStep::Done;
    return step_;
  }
  // A transaction does one thing: the install needs a new one.
  installing_ = true;
  transaction_.clear();
  step_ = InstallStep::CreateTransaction;
  return step_;
}

int EngineInstallCourse::OnPercentage(uint32_t percent) {
  // Values above 100, such as pk::kPercentUnknown, leave the figure as it is. A look-up at 50
  // gives 5, and an install at 50 gives 10 + 45 = 55. std::max stops the figure from falling back.
  if (percent > 100) return percent_;
  const int p = static_cast<int>(percent);
  const int whole = step_ == InstallStep::Install ? 10 + p * 90 / 100 : p / 10;
  percent_ = std::max(percent_, whole);
  return percent_;
}

InstallStep EngineInstallCourse::OnDeadline() {
  if (step_ == InstallStep::Done || step_ == InstallStep::Failed) return step_;
  return Fail("the package service did not finish in time");
}

InstallOutcome EngineInstallCourse::outcome() const {
  switch (step_) {
    case InstallStep::Done:
      return nothingToDo_ ? InstallOutcome::AlreadyInstalled : InstallOutcome::Installed;
    case InstallStep::Failed:
      return InstallOutcome::Failed;
    default:
      return InstallOutcome::Running;
  }
}

InstallStep EngineInstallCourse::Fail(std::string reason) {
  reason_ = std::move(reason);
  step_ = InstallStep::Failed;
  return step_;
}

}  // namespace strimora::playback
