#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include "app/ini.h"
#include "app/log.h"
#include "app/profile.h"
#include "app/settings.h"
#include "platform/files.h"
#include "support/test_support.h"

using namespace strimora;
using namespace strimora::app;
using test::ReadFile;
using test::WriteFile;

namespace {

// A profile folder of its own for each test; the executable "lives" in a second folder.
class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override { Init(); }
  void Init() { ASSERT_TRUE(InitProfile({}, exeDir.File("strimora")).ok); }
  std::string User() { return AppFile(AppFileKind::UserSettings); }

  test::TempDir profile;
  test::TempDir exeDir;
  test::EnvGuard env{"StrimoraProfile", profile.path().c_str()};
};

}  // namespace

TEST_F(SettingsTest, MissingFileGivesDefaultWithoutCreatingIt) {
  EXPECT_EQ(ReadStr("cache", "Auto"), "Auto");
  EXPECT_EQ(ReadInt("volume", 10), 10);
  EXPECT_TRUE(ReadBool("panel", true));
  EXPECT_FALSE(platform::FileExists(User()));
}

TEST_F(SettingsTest, ProviderThenUserPrecedence) {
  WriteFile(profile.File("Provider.ini"), "[Settings]\ncache=3000\nlansubnet=10.0.0.*\n");
  EXPECT_EQ(ReadStr("cache", "Auto", SettingsSource::ProviderThenUser), "3000");
  EXPECT_EQ(ReadStr("cache", "Auto", SettingsSource::UserOnly), "Auto");
  EXPECT_EQ(ReadStr("lansubnet", "", SettingsSource::ProviderOnly), "10.0.0.*");
  WriteStr("cache", "1500");
  EXPECT_EQ(ReadStr("cache", "Auto", SettingsSource::ProviderThenUser), "1500");
  EXPECT_EQ(ReadStr("cache", "Auto", SettingsSource::ProviderOnly), "3000");
  // Writes never go to the provider's file.
  EXPECT_EQ(ReadFile(profile.File("Provider.ini")), "[Settings]\ncache=3000\nlansubnet=10.0.0.*\n");
}

TEST_F(SettingsTest, ProviderFileBesideProfileWinsOverExecutableFolder) {
  WriteFile(exeDir.File("Provider.ini"), "[Settings]\napptitle1=FromExe\n");
  EXPECT_EQ(AppTitle(), "FromExe");
  WriteFile(profile.File("Provider.ini"), "[Settings]\napptitle1=From  Profile\napptitle2=\" TV\"\n");
  EXPECT_EQ(AppTitle(), "From Profile TV");
}

TEST_F(SettingsTest, PrefixShapesNamesAndKeys) {
  WriteStr("prefix", "abc");
  Init();
  EXPECT_EQ(Profile().providerPrefix, "abc");
  EXPECT_TRUE(AppFile(AppFileKind::PlaylistCache).ends_with("/strimora_abc.m3u"));
  EXPECT_EQ(AppFile(AppFileKind::GuideFolder), profile.path() + "/TVGuide/abc");
  EXPECT_EQ(ChannelSettingsSection(), "Settings_MRLs_abc");
  WritePrefixedStr("url-m3u", "http://x/list.m3u");
  WriteStr("cache", "2000");
  const std::string text = ReadFile(User());
  EXPECT_NE(text.find("abc_url-m3u=http://x/list.m3u"), std::string::npos);
  EXPECT_NE(text.find("\ncache=2000"), std::string::npos);
  EXPECT_EQ(ReadPrefixedStr("url-m3u", ""), "http://x/list.m3u");
  WriteChannelSettings("udp://@239.0.0.1:1234", "|1|");
  EXPECT_NE(ReadFile(User()).find("[Settings_MRLs_abc]"), std::string::npos);

  WriteStr("prefix", "-");  // "-" is no prefix at all
  Init();
  EXPECT_EQ(Profile().providerPrefix, "");
  EXPECT_TRUE(AppFile(AppFileKind::PlaylistCache).ends_with("/strimora.m3u"));
  EXPECT_EQ(AppFile(AppFileKind::GuideFolder), profile.path() + "/TVGuide");
  EXPECT_EQ(ChannelSettingsSection(), "Settings_MRLs");
  EXPECT_EQ(PrefixedKey("url-m3u"), "url-m3u");
}

TEST_F(SettingsTest, EscapedKeysReadBackUnderTheirNames) {
  WriteChannelSettings("http://h/a?x=1|y", "|5|");
  WriteStr("", "empty-key");
  const std::string text = ReadFile(User());
  EXPECT_NE(text.find("http://h/a?x%3D1%7Cy=|5|"), std::string::npos);
  EXPECT_NE(text.find("$empty=empty-key"), std::string::npos);
  EXPECT_EQ(ReadChannelSettings("http://h/a?x=1|y", ""), "|5|");
  EXPECT_EQ(ReadStr("", ""), "empty-key");
}

TEST_F(SettingsTest, ReadLimitAndLineBreaks) {
  WriteStr("long", std::string(5000, 'x'));
  EXPECT_EQ(ReadStr("long", "").size(), kIniMaxValueChars);
  WriteStr("multi", "a\r\nb\nc");
  EXPECT_EQ(ReadStr("multi", ""), "abc");
  EXPECT_EQ(ReadStr("next", "d"), "d");  // the broken line did not create another key
}

TEST_F(SettingsTest, OtherLinesKeepTheirTextAndPlace) {
  WriteFile(User(),
            "; comment\n[Other]\nKey=1\n\n[SETTINGS]\nVolume=5\n  odd line\n[Settings]\nvolume=9\n");
  EXPECT_EQ(ReadInt("volume", 0), 5);  // sections and keys ignore case; the first match wins
  WriteInt("volume", 7);
  WriteStr("new", "v");
  EXPECT_EQ(ReadFile(User()),
            "; comment\n[Other]\nKey=1\n\n[SETTINGS]\nvolume=7\n  odd line\nnew=v\n[Settings]\nvolume=9\n");
}

TEST_F(SettingsTest, ChannelSectionEraseAndBatch) {
  WriteStr("keep", "1");
  {
    SettingsBatch batch;
    for (int i = 0; i < 200; ++i) WriteChannelSettings("ch" + std::to_string(i), "|" + std::to_string(i) + "|");
    EXPECT_EQ(ReadChannelSettings("ch7", ""), "|7|");  // reads see the collected writes
    EXPECT_EQ(ReadFile(User()).find("ch7"), std::string::npos);  // nothing written yet
  }
  EXPECT_EQ(ReadChannelSettings("ch199", ""), "|199|");
  EraseChannelSettings();
  EXPECT_EQ(ReadChannelSettings("ch7", "none"), "none");
  EXPECT_EQ(ReadStr("keep", ""), "1");
}

TEST_F(SettingsTest, ReadsSeeChangesMadeByOtherWritersAtOnce) {
  // Parsed files are kept between reads; a change by anyone else must still be seen, also one
  // of the same size made in place right after a read, and one made to a file last written by
  // the store itself.
  WriteFile(User(), "[Settings]\nvolume=5\n");
  EXPECT_EQ(ReadInt("volume", 0), 5);
  WriteFile(User(), "[Settings]\nvolume=6\n");
  EXPECT_EQ(ReadInt("volume", 0), 6);
  WriteInt("volume", 7);
  EXPECT_EQ(ReadInt("volume", 0), 7);
  WriteFile(User(), "[Settings]\nvolume=9\n");
  EXPECT_EQ(ReadInt("volume", 0), 9);
  ASSERT_TRUE(platform::WriteFileAtomic(User(), "[Settings]\nvolume=8\n"));
  EXPECT_EQ(ReadInt("volume", 0), 8);
  ASSERT_TRUE(platform::DeleteFile(User()));
  EXPECT_EQ(ReadInt("volume", 1), 1);
}

TEST_F(SettingsTest, FailedWriteLeavesPreviousFileIntact) {
  WriteStr("volume", "3");
  const std::string before = ReadFile(User());
  // A child process hits a file-size limit half-way through writing a large value (as on a
  // full disk); the settings file must stay as it was.
  const pid_t pid = fork();
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{64, 64};
    setrlimit(RLIMIT_FSIZE, &limit);
    WriteStr("big", std::string(100000, 'y'));
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(ReadFile(User()), before);
  EXPECT_EQ(ReadStr("big", "none"), "none");
  // No temporary file is left behind either.
  for (const auto& name : platform::ListFolder(profile.path())) {
    EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
  }
}

TEST(IniStruct, HexWithChecksumRoundTripAndCorruption) {
  struct Rec {
    int a;
    char b[6];
  } in{258, "hello"}, out{};
  const std::string text = EncodeIniStruct(&in, sizeof in);
  EXPECT_EQ(text.size(), sizeof in * 2 + 2);
  EXPECT_TRUE(DecodeIniStruct(text, &out, sizeof out));
  EXPECT_EQ(out.a, 258);
  EXPECT_STREQ(out.b, "hello");
  std::string bad = text;
  bad[0] = bad[0] == '0' ? '1' : '0';
  EXPECT_FALSE(DecodeIniStruct(bad, &out, sizeof out));             // checksum
  EXPECT_FALSE(DecodeIniStruct(text.substr(2), &out, sizeof out));  // length
}
