// strimora: one executable in five roles, chosen by the first argument.
#include <unistd.h>

#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <string>
#include <vector>

#include "app/profile.h"
#include "app/roles.h"
#include "app/switches.h"
#include "base/sanitizers.h"
#include "base/text.h"
#include "platform/allocator.h"
#include "platform/process.h"
#include "ui/agent_app.h"
#include "ui/engine_install_dialog.h"
#include "ui/player_app.h"
#include "ui/recorder_window.h"

using namespace strimora;

#ifdef STRIMORA_TSAN
extern "C" const char* __tsan_default_suppressions() {
  return base::kTsanForeignLibrarySuppressions;
}
#endif

#ifdef STRIMORA_ASAN
// Sanitizer builds: memory that the playback engine, its plug-ins and the system libraries
// they load (D-Bus, the graphics and font stacks) keep until the process ends is not ours.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libvlccore.so\nleak:libvlc.so\nleak:_plugin.so\nleak:libdbus-1.so\n"
         "leak:libfontconfig.so\nleak:libxcb\nleak:libX11.so\nleak:libGLX_mesa.so\n"
         "leak:libEGL_mesa.so\nleak:swrast_dri.so\nleak:libglib-2.0.so\nleak:libplacebo.so\n";
}
// Libraries stay loaded until the leak check at exit, so that what the engine's plug-ins keep
// is reported under their names (and suppressed above) instead of an unloaded "unknown module".
extern "C" int dlclose(void*) { return 0; }
#endif

namespace {

// Message boxes of the start-up come before any window exists; "\r" in the texts breaks lines.
int FatalBox(int argc, char** argv, const std::string& text) {
  QApplication qapp(argc, argv);
  QMessageBox::critical(nullptr, app::kProductName,
                        QString::fromStdString(base::ReplaceAll(text, "\r", "\n")));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Before any thread exists: zapping must not leave the player larger with every switch.
  platform::TuneAllocator();
  std::vector<std::string> args(argv + 1, argv + argc);
  // Asked for the usage or the version: printed before any profile folder is made.
  switch (app::DetectInfoRequest(args)) {
    case app::InfoRequest::Usage:
      std::fputs(app::UsageText().c_str(), stdout);
      return 0;
    case app::InfoRequest::Version:
      std::fputs(app::VersionText().c_str(), stdout);
      return 0;
    case app::InfoRequest::None:
      break;
  }
  app::SetArguments(args);
  const auto profile = app::InitProfile(args, platform::ExecutablePath());
  if (!profile.ok) return FatalBox(argc, argv, profile.error);
  if (::chdir(app::Profile().exeFolder.c_str()) != 0) {
    // Relative resource paths then resolve against the start folder; nothing else depends on it.
  }
  switch (app::DetectRole(args)) {
    case app::ProcessRole::Closer:
      return app::RunCloser(args);
    case app::ProcessRole::ComponentDownloader:
      // The engine's system packages through PackageKit; nothing is downloaded or run here.
      return ui::RunEngineInstall(argc, argv, args);
    case app::ProcessRole::Agent:
      return ui::RunAgent(argc, argv, args);
    case app::ProcessRole::BackgroundRecorder:
      return ui::RunRecorderProcess(argc, argv, args.size() > 1 ? args[1] : "");
    case app::ProcessRole::Player:
      break;
  }
  std::string tempError;
  app::InstanceTempFolder(".tmp", &tempError);
  if (!tempError.empty()) return FatalBox(argc, argv, tempError);
  return ui::RunPlayer(argc, argv, args);
}
