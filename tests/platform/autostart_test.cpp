#include "platform/autostart.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace strimora::platform {
namespace {

TEST(Autostart, EntryIsWrittenUnderTheConfigHomeAndRemoved) {
  test::TempDir dir;
  test::EnvGuard env("XDG_CONFIG_HOME", dir.path().c_str());
  EXPECT_EQ(AutostartEntryPath(), dir.path() + "/autostart/strimora-agent.desktop");
  EXPECT_FALSE(AutostartEntryExists());
  ASSERT_TRUE(WriteAutostartEntry("/opt/my apps/strimora"));
  EXPECT_TRUE(AutostartEntryExists());
  const std::string text = test::ReadFile(AutostartEntryPath());
  EXPECT_NE(text.find("\nExec=\"/opt/my apps/strimora\" /agent\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Type=Application\n"), std::string::npos);
  ASSERT_TRUE(RemoveAutostartEntry());
  EXPECT_FALSE(AutostartEntryExists());
  EXPECT_TRUE(RemoveAutostartEntry());  // nothing to remove is not a failure
}

TEST(Autostart, ExecQuotingKeepsSpecialCharactersInsideThePath) {
  EXPECT_EQ(DesktopExecLine("/a/$x`y\"z\\w%", "/agent"), R"("/a/\\$x\\`y\\"z\\\\w%%" /agent)");
}

}  // namespace
}  // namespace strimora::platform
