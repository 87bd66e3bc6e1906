/*
 * Checks provider profiles stored in strimora.User.ini inside a temporary profile folder, chosen
 * through the StrimoraProfile variable. A profile is a prefix whose "<prefix>_url-m3u" key sits in
 * [Settings]; the "prefix" key names the current profile, and "-" is the default, which uses the
 * unprefixed url-m3u. Choosing, adding and deleting rewrite "prefix" and return a ProfileSwitch
 * asking to close the window and restart, after which the tests call Init again so the new prefix
 * is read. RemoveProviderData clears one prefix's files, folders, keys and sections.
 */
#include "channels/provider_profiles.h"

#include <gtest/gtest.h>

#include "app/profile.h"
#include "app/settings.h"
#include "app/startup.h"
#include "platform/files.h"
#include "support/test_support.h"

namespace strimora::channels {
namespace {

using test::ReadFile;
using test::WriteFile;

class ProfilesTest : public ::testing::Test {
 protected:
  // ASSERT inside a void helper ends only the helper, not the test that called it.
  void Init() { ASSERT_TRUE(app::InitProfile({}, exeDir.File("strimora")).ok); }
  std::string User() const { return profile.File("strimora.User.ini"); }

  test::TempDir profile, exeDir;
  // Declared after profile, so that folder already exists when the guard sets the variable;
  // members are built in declaration order.
  test::EnvGuard env{"StrimoraProfile", profile.path().c_str()};
};

// Only [Settings] keys count: "_url-m3u" with an empty prefix is skipped and [Other] is ignored.
// "zz", whose value is empty, is still listed, with the caption "<None>". The caption doubles "&",
// and the current profile is the one named by "prefix".
TEST_F(ProfilesTest, ListsTheDefaultThenTheFirstSectionsPrefixedAddresses) {
  WriteFile(User(),
            "[Settings]\r\n"
            "prefix=ab12cd34\r\n"
            "url-m3u=http://main/list.m3u?a=1&b=2\r\n"
            "ab12cd34_url-m3u=http://second/list.m3u\r\n"
            "_url-m3u=http://nameless/\r\n"
            "zz_url-m3u=\r\n"
            "[Other]\r\n"
            "qq_url-m3u=http://other-section/\r\n");
  Init();
  const auto profiles = ListProviderProfiles();
  ASSERT_EQ(profiles.size(), 3u);
  EXPECT_EQ(profiles[0].name, "-");
  EXPECT_EQ(profiles[0].Caption(), "http://main/list.m3u?a=1&&b=2");
  EXPECT_FALSE(profiles[0].current);
  EXPECT_EQ(profiles[1].name, "ab12cd34");
  EXPECT_EQ(profiles[1].address, "http://second/list.m3u");
  EXPECT_TRUE(profiles[1].current);
  EXPECT_EQ(profiles[2].name, "zz");
  EXPECT_EQ(profiles[2].Caption(), "<None>");
  EXPECT_TRUE(CanDeleteCurrentProfile());
}

TEST_F(ProfilesTest, ChooseAddAndDeleteWritePrefixAndAskForARestart) {
  Init();
  EXPECT_FALSE(CanDeleteCurrentProfile());  // the default profile is current
  EXPECT_FALSE(DeleteCurrentProviderProfile().closeWindow);
  EXPECT_FALSE(ChooseProviderProfile("-").closeWindow);  // already current

  // Adding creates an 8-character lowercase hex prefix, makes it current and asks for a restart
  // with "/preconf".
  const ProfileSwitch added = AddProviderProfile();
  EXPECT_TRUE(added.closeWindow);
  EXPECT_EQ(added.restartLine, "/preconf");
  const std::string prefix = app::ReadStr("prefix", "");
  EXPECT_EQ(prefix.size(), 8u);
  EXPECT_EQ(prefix.find_first_not_of("0123456789abcdef"), std::string::npos);

  // The program comes back with that profile.
  Init();
  EXPECT_EQ(app::Profile().providerPrefix, prefix);
  app::WritePrefixedStr("url-m3u", "http://new/list.m3u");
  EXPECT_EQ(DeleteProfileQuestion("Удалить ", "http://new/list.m3u"),
            "Удалить \"http://new/list.m3u\" ?");
  const ProfileSwitch chosen = ChooseProviderProfile("-");
  EXPECT_TRUE(chosen.closeWindow);
  EXPECT_EQ(chosen.restartLine, " ");
  EXPECT_EQ(app::ReadStr("prefix", ""), "-");
  // Puts the added prefix back as current so the delete step below acts on it rather than on the
  // default.
  app::WriteStr("prefix", prefix);

  Init();
  // Deleting asks for the prefix's data to be removed and resets the current profile to "-"; the
  // default itself cannot be deleted, as checked at the top.
  const ProfileSwitch deleted = DeleteCurrentProviderProfile();
  EXPECT_TRUE(deleted.closeWindow);
  EXPECT_TRUE(deleted.removeProfileData);
  EXPECT_EQ(deleted.removedPrefix, prefix);
  EXPECT_EQ(deleted.restartLine, " ");
  EXPECT_EQ(app::ReadStr("prefix", ""), "-");
}

// Shut-down of a deleted profile: its cache, guide files and folder, per-channel section, keys
// and section headers go; the other profiles' data stays.
TEST_F(ProfilesTest, RemovedProfileLeavesNothingBehind) {
  WriteFile(User(),
            "[Settings]\n"
            "prefix=-\n"
            "url-m3u=http://main/\n"
            "p1_url-m3u=http://p1/\n"
            "p1_mrl=?\n"
            "p2_url-m3u=http://p2/\n"
            "[Settings_MRLs]\n"
            "http://main/1=|main|\n"
            "[Settings_MRLs_p1]\n"
            "http://p1/1=|p1|\n"
            "[Settings_MRLs_p2]\n"
            "http://p2/1=|p2|\n");
  WriteFile(profile.File("strimora_p1.m3u"), "#EXTM3U");
  WriteFile(profile.File("strimora_p2.m3u"), "#EXTM3U");
  ASSERT_TRUE(platform::CreateFolders(profile.File("TVGuide/p1")));
  WriteFile(profile.File("TVGuide/p1/a.ndx"), "x");
  WriteFile(profile.File("TVGuide/p1.tmp"), "x");
  Init();
  app::RemoveProviderData("p1");
  EXPECT_FALSE(platform::PathExists(profile.File("strimora_p1.m3u")));
  EXPECT_TRUE(platform::PathExists(profile.File("strimora_p2.m3u")));
  EXPECT_FALSE(platform::PathExists(profile.File("TVGuide/p1")));
  EXPECT_FALSE(platform::PathExists(profile.File("TVGuide/p1.tmp")));
  // All "p1_" keys, p1_mrl included, and the whole [Settings_MRLs_p1] section are gone, while p2's
  // key and section stay.
  EXPECT_EQ(ReadFile(User()),
            "[Settings]\n"
            "prefix=-\n"
            "url-m3u=http://main/\n"
            "p2_url-m3u=http://p2/\n"
            "[Settings_MRLs]\n"
            "http://main/1=|main|\n"
            "[Settings_MRLs_p2]\n"
            "http://p2/1=|p2|\n");
  const auto profiles = ListProviderProfiles();
  ASSERT_EQ(profiles.size(), 2u);
  EXPECT_EQ(profiles[1].name, "p2");
}

}  // namespace
}  // namespace strimora::channels
