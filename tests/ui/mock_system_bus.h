// A private D-Bus daemon that a test names as the system bus, with python3-dbusmock services
// on it: nothing of the real system (logind, PackageKit) is ever reached. Shared by the window
// tests that talk to system services.
#pragma once

#include <signal.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/process.h"
#include "support/test_support.h"

namespace strimora::test {

// The interpreter that has dbusmock: the system's python3 (a python3 earlier on PATH may not).
inline std::string DbusmockPython() {
  for (const char* python : {"/usr/bin/python3", "/usr/local/bin/python3"}) {
    if (!platform::FileExists(python)) continue;
    const pid_t pid = platform::StartProcess(python, {"-c", "import dbusmock"});
    if (pid > 0 && platform::WaitProcess(pid) == 0) return python;
  }
  return {};
}

class MockSystemBus {
 public:
  // Starts the daemon with its socket in `folder`; ok() tells whether it listens.
  explicit MockSystemBus(const TempDir& folder) {
    const std::string socket = folder.File("bus");
    WriteFile(folder.File("bus.conf"),
              "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
              "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
              "<busconfig><type>session</type><listen>unix:path=" +
                  socket +
                  "</listen><policy context=\"default\"><allow send_destination=\"*\" "
                  "eavesdrop=\"true\"/>"
                  "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
    daemon_ = platform::StartProcess("/usr/bin/dbus-daemon",
                                     {"--config-file=" + folder.File("bus.conf"), "--nofork"});
    if (daemon_ > 0 &&
        WaitFor([&] { return platform::PathExists(socket); }, std::chrono::seconds(20))) {
      address_ = "unix:path=" + socket;
      bus_.emplace(QDBusConnection::connectToBus(QString::fromStdString(address_), kName));
    }
  }
  ~MockSystemBus() {
    StopMocks();
    bus_.reset();
    QDBusConnection::disconnectFromBus(kName);
    if (daemon_ > 0) {
      kill(daemon_, SIGTERM);
      platform::WaitProcess(daemon_);
    }
  }
  MockSystemBus(const MockSystemBus&) = delete;
  MockSystemBus& operator=(const MockSystemBus&) = delete;

  bool ok() const { return bus_ && bus_->isConnected(); }
  const std::string& address() const { return address_; }
  QDBusConnection& bus() { return *bus_; }

  // Starts dbusmock with `template_` (a name of its own templates or a path to a template file)
  // and JSON `parameters`, its calls logged to `log`; waits until it owns `service`.
  bool StartMock(const std::string& python, const std::string& template_,
                 const std::string& parameters, const std::string& service,
                 const std::string& log) {
    EnvGuard systemBus("DBUS_SYSTEM_BUS_ADDRESS", address_.c_str());
    std::vector<std::string> args = {"-m", "dbusmock", "--system", "-t", template_, "-l", log};
    if (!parameters.empty()) {
      args.push_back("-p");
      args.push_back(parameters);
    }
    const pid_t pid = platform::StartProcess(python, args);
    if (pid <= 0) return false;
    mocks_.push_back(pid);
    return WaitFor([&] { return Owned(service); }, std::chrono::seconds(20));
  }
  // Ends the mocks and waits until `service` has left the bus.
  bool StopMocks(const std::string& service = {}) {
    for (pid_t pid : mocks_) {
      kill(pid, SIGTERM);
      platform::WaitProcess(pid);
    }
    mocks_.clear();
    return service.empty() || WaitFor([&] { return !Owned(service); }, std::chrono::seconds(20));
  }
  bool Owned(const std::string& service) {
    if (!ok()) return false;
    auto reply = bus_->interface()->isServiceRegistered(QString::fromStdString(service));
    return reply.isValid() && reply.value();
  }

 private:
  static constexpr const char* kName = "mock-system-bus";
  pid_t daemon_ = -1;
  std::string address_;
  std::optional<QDBusConnection> bus_;
  std::vector<pid_t> mocks_;
};

}  // namespace strimora::test
