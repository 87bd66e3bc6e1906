// Installing the playback engine from the system's own packages. The engine is never
// downloaded into the program's folder: its Debian packages are installed through PackageKit,
// which asks the user for authorisation itself. Where PackageKit cannot do it, the user is given
// the exact apt command to run.
//
// This file holds the course of one install as a small state machine without any bus: the
// caller (the user interface's D-Bus adapter) performs the call each step names and feeds the
// answers and the transaction's signals back in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace strimora::playback {

// The packages libvlc playback needs here: the library (with its core as a dependency), the
// demuxers, decoders and audio outputs, and the X11/OpenGL video outputs.
const std::vector<std::string>& EnginePackages();

// "sudo apt install libvlc5 vlc-plugin-base vlc-plugin-video-output": shown to copy.
std::string AptInstallCommand();

// PackageKit's D-Bus names and the numbers of its enumerations used here.
namespace pk {
inline constexpr const char* kService = "org.freedesktop.PackageKit";
inline constexpr const char* kPath = "/org/freedesktop/PackageKit";
inline constexpr const char* kInterface = "org.freedesktop.PackageKit";
inline constexpr const char* kTransactionInterface = "org.freedesktop.PackageKit.Transaction";
// Filter bits (1 << PkFilterEnum): the newest package of the machine's architecture.
inline constexpr uint64_t kFilterNewest = uint64_t{1} << 16;
inline constexpr uint64_t kFilterArch = uint64_t{1} << 18;
// Transaction flag bits (1 << PkTransactionFlagEnum): only packages from trusted sources.
inline constexpr uint64_t kFlagOnlyTrusted = uint64_t{1} << 1;
inline constexpr uint32_t kInfoInstalled = 1;
inline constexpr uint32_t kExitSuccess = 1;
inline constexpr uint32_t kExitCancelled = 3;
// Percentage 101 means "not known".
inline constexpr uint32_t kPercentUnknown = 101;
}  // namespace pk

// The name part of a package id "name;version;arch;data".
std::string PackageNameOfId(const std::string& packageId);

enum class InstallStep {
  CreateTransaction,  // call CreateTransaction on the service, answer with OnTransaction
  Resolve,            // call Resolve(filter, names) on the transaction
  Install,            // call InstallPackages(flags, ids) on the transaction
  Done,               // the engine's packages are installed
  Failed,             // nothing more to do: show the apt command and `reason`
};

enum class InstallOutcome { Running, Installed, AlreadyInstalled, Failed };

class EngineInstallCourse {
 public:
  explicit EngineInstallCourse(std::vector<std::string> names = EnginePackages());

  // The first step: a transaction for the look-up.
  InstallStep Start();
  // A transaction was created (its object path); the step to call on it.
  InstallStep OnTransaction(const std::string& path);
  // A call was refused or did not reach the service (error name and message).
  InstallStep OnCallError(const std::string& error);
  // The transaction's signals.
  void OnPackage(uint32_t info, const std::string& packageId);
  void OnErrorCode(uint32_t code, const std::string& details);
  InstallStep OnFinished(uint32_t exit);
  // The current transaction's progress (0..100, or pk::kPercentUnknown); the whole course's
  // percentage: the look-up takes the first tenth, the install the rest.
  int OnPercentage(uint32_t percent);
  // The deadline of the current step passed.
  InstallStep OnDeadline();

  InstallStep step() const { return step_; }
  InstallOutcome outcome() const;
  const std::string& transaction() const { return transaction_; }
  const std::vector<std::string>& names() const { return names_; }
  uint64_t resolveFilter() const { return pk::kFilterNewest | pk::kFilterArch; }
  uint64_t installFlags() const { return pk::kFlagOnlyTrusted; }
  // The package ids to install (filled by the look-up).
  const std::vector<std::string>& installIds() const { return installIds_; }
  // Why the course failed, in short English words for the log and the dialog.
  const std::string& reason() const { return reason_; }
  int percent() const { return percent_; }

 private:
  InstallStep Fail(std::string reason);
  InstallStep AfterResolve();

  std::vector<std::string> names_;
  InstallStep step_ = InstallStep::CreateTransaction;
  bool installing_ = false;  // the second transaction (the install) is under way
  bool nothingToDo_ = false;
  std::string transaction_;
  std::vector<std::string> installIds_;
  std::vector<std::string> installedNames_;
  std::string error_;  // the last ErrorCode of the current transaction
  std::string reason_;
  int percent_ = 0;
};

}  // namespace strimora::playback
