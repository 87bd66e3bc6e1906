// The power-off request against a mock logind (python3-dbusmock) on a private bus that the
// test starts and names as the system bus: nothing real is ever powered off.
#include "ui/power_off.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <optional>

#include "platform/files.h"
#include "platform/process.h"
#include "support/test_support.h"

using namespace strimora;
using namespace std::chrono_literals;

namespace {

using ui::PowerOffOutcome;

// The interpreter that has dbusmock: the system's python3 (a python3 earlier on PATH may not).
std::string DbusmockPython() {
  for (const char* python : {"/usr/bin/python3", "/usr/local/bin/python3"}) {
    if (!platform::FileExists(python)) continue;
    const pid_t pid = platform::StartProcess(python, {"-c", "import dbusmock"});
    if (pid > 0 && platform::WaitProcess(pid) == 0) return python;
  }
  return {};
}

class PowerOffTest : public ::testing::Test {
 protected:
  void SetUp() override {
    python = DbusmockPython();
    STRIMORA_NEED_TOOL(!python.empty(), "python3-dbusmock");
    STRIMORA_NEED_TOOL(platform::FileExists("/usr/bin/dbus-daemon"), "dbus-daemon");
    // A private bus: its own config, socket in the test's folder.
    const std::string socket = dir.File("bus");
    test::WriteFile(
        dir.File("bus.conf"),
        "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
        "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
        "<busconfig><type>session</type><listen>unix:path=" +
            socket +
            "</listen><policy context=\"default\"><allow send_destination=\"*\" "
            "eavesdrop=\"true\"/>"
            "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
    daemon = platform::StartProcess("/usr/bin/dbus-daemon",
                                    {"--config-file=" + dir.File("bus.conf"), "--nofork"});
    ASSERT_GT(daemon, 0);
    ASSERT_TRUE(test::WaitFor([&] { return platform::PathExists(socket); }, 20s));
    address = "unix:path=" + socket;
    test::EnvGuard systemBus("DBUS_SYSTEM_BUS_ADDRESS", address.c_str());  // for the mock
    mock = platform::StartProcess(
        python, {"-m", "dbusmock", "--system", "-t", "logind", "-l", dir.File("mock.log")});
    ASSERT_GT(mock, 0);
    bus.emplace(QDBusConnection::connectToBus(QString::fromStdString(address), "mockbus"));
    ASSERT_TRUE(bus->isConnected());
    ASSERT_TRUE(test::WaitFor(
        [&] {
          auto reply = bus->interface()->isServiceRegistered("org.freedesktop.login1");
          return reply.isValid() && reply.value();
        },
        20s))
        << "mock logind did not appear";
  }
  void TearDown() override {
    if (bus) QDBusConnection::disconnectFromBus("mockbus");
    QDBusConnection::disconnectFromBus("strimora-poweroff");
    for (pid_t pid : {mock, daemon}) {
      if (pid > 0) {
        kill(pid, SIGTERM);
        platform::WaitProcess(pid);
      }
    }
  }
  // Runs one request and waits (bounded) for its outcome, serving Qt's events meanwhile.
  std::optional<std::pair<PowerOffOutcome, std::string>> Run(std::vector<std::string> fallback) {
    std::optional<std::pair<PowerOffOutcome, std::string>> result;
    ui::PowerOffRequest request;
    request.fallback = std::move(fallback);
    request.busAddress = address;
    request.done = [&](PowerOffOutcome o, const std::string& reason) { result.emplace(o, reason); };
    ui::RequestPowerOff(std::move(request));
    test::WaitFor(
        [&] {
          QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
          return result.has_value();
        },
        30s);
    return result;
  }
  int argc = 1;
  char arg0[8] = "test";
  char* argv[2] = {arg0, nullptr};
  QCoreApplication app{argc, argv};
  test::TempDir dir;
  std::string python, address;
  pid_t daemon = -1, mock = -1;
  std::optional<QDBusConnection> bus;
};

TEST_F(PowerOffTest, PowerOffReachesLogindWithoutInteraction) {
  // A fallback that would leave a mark: it must not run while logind answers.
  const std::string mark = dir.File("fallback-ran");
  auto result = Run({"/bin/sh", "-c", "touch \"$0\"", mark});
  ASSERT_TRUE(result);
  EXPECT_EQ(result->first, PowerOffOutcome::Requested) << result->second;
  // The mock's log holds the call with its argument.
  EXPECT_TRUE(test::WaitFor(
      [&] {
        return test::ReadFile(dir.File("mock.log")).find("PowerOff False") != std::string::npos;
      },
      10s))
      << test::ReadFile(dir.File("mock.log"));
  EXPECT_EQ(test::ReadFile(dir.File("mock.log")).find("PowerOff True"), std::string::npos);
  EXPECT_FALSE(platform::PathExists(mark));
}

TEST_F(PowerOffTest, RefusalIsReportedAndNothingElseIsTried) {
  // A plain method call: no introspection, so Qt keeps no interface description behind.
  QDBusMessage addMethod =
      QDBusMessage::createMethodCall("org.freedesktop.login1", "/org/freedesktop/login1",
                                     "org.freedesktop.DBus.Mock", "AddMethod");
  addMethod << "org.freedesktop.login1.Manager"
            << "PowerOff"
            << "b"
            << ""
            << "raise dbus.exceptions.DBusException('Interactive authentication required.', "
               "name='org.freedesktop.DBus.Error.InteractiveAuthorizationRequired')";
  const QDBusMessage added = bus->call(addMethod);
  ASSERT_NE(added.type(), QDBusMessage::ErrorMessage) << added.errorMessage().toStdString();
  const std::string mark = dir.File("fallback-ran");
  auto result = Run({"/bin/sh", "-c", "touch \"$0\"", mark});
  ASSERT_TRUE(result);
  EXPECT_EQ(result->first, PowerOffOutcome::Refused) << result->second;
  EXPECT_NE(result->second.find("InteractiveAuthorizationRequired"), std::string::npos)
      << result->second;
  EXPECT_FALSE(platform::PathExists(mark));
}

TEST_F(PowerOffTest, WithoutLogindTheFallbackCommandRuns) {
  kill(mock, SIGTERM);
  platform::WaitProcess(mock);
  mock = -1;
  ASSERT_TRUE(test::WaitFor(
      [&] { return !bus->interface()->isServiceRegistered("org.freedesktop.login1").value(); },
      20s));
  const std::string mark = dir.File("fallback-ran");
  auto result = Run({"/bin/sh", "-c", "touch \"$0\"", mark});
  ASSERT_TRUE(result);
  EXPECT_EQ(result->first, PowerOffOutcome::FallbackStarted) << result->second;
  EXPECT_TRUE(test::WaitFor([&] { return platform::PathExists(mark); }, 10s));
}

}  // namespace
