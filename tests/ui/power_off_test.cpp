// The power-off request against a mock logind (python3-dbusmock) on a private bus that the
// test starts and names as the system bus: nothing real is ever powered off.
#include "ui/power_off.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <optional>

#include "mock_system_bus.h"
#include "platform/files.h"
#include "support/test_support.h"

using namespace strimora;
using namespace std::chrono_literals;

namespace {

using ui::PowerOffOutcome;

class PowerOffTest : public ::testing::Test {
 protected:
  void SetUp() override {
    python = test::DbusmockPython();
    STRIMORA_NEED_TOOL(!python.empty(), "python3-dbusmock");
    STRIMORA_NEED_TOOL(platform::FileExists("/usr/bin/dbus-daemon"), "dbus-daemon");
    // A private bus: its own config, socket in the test's folder.
    system.emplace(dir);
    ASSERT_TRUE(system->ok());
    address = system->address();
    bus = &system->bus();
    ASSERT_TRUE(
        system->StartMock(python, "logind", "", "org.freedesktop.login1", dir.File("mock.log")))
        << "mock logind did not appear";
  }
  void TearDown() override {
    QDBusConnection::disconnectFromBus("strimora-poweroff");
    system.reset();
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
  std::optional<test::MockSystemBus> system;
  QDBusConnection* bus = nullptr;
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
  ASSERT_TRUE(system->StopMocks("org.freedesktop.login1"));
  const std::string mark = dir.File("fallback-ran");
  auto result = Run({"/bin/sh", "-c", "touch \"$0\"", mark});
  ASSERT_TRUE(result);
  EXPECT_EQ(result->first, PowerOffOutcome::FallbackStarted) << result->second;
  EXPECT_TRUE(test::WaitFor([&] { return platform::PathExists(mark); }, 10s));
}

}  // namespace
