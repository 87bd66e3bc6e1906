/*
 * Checks the profile module, starting with where InitProfile puts the profile: the StrimoraProfile
 * variable, the /pd switch, a portable probe beside the executable, or a folder under
 * XDG_CONFIG_HOME. It also covers the file paths and window class names derived from that, the
 * instance key, the private per-instance temporary folder with its refusals and fallbacks, file
 * modes, the log switch and start-up checks. InitProfile sets process-wide state that AppFile,
 * Profile, InstanceTempFolder and the log all read. Each test therefore sets its environment
 * guards first and calls InitProfile after them. Tests that make temp folders or turn the log on
 * end with CleanTemporaryFiles or SetLogEnabled(false).
 */
#include "app/profile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>

#include "app/log.h"
#include "app/settings.h"
#include "app/startup.h"
#include "base/md5.h"
#include "base/text.h"
#include "platform/files.h"
#include "support/test_support.h"

using namespace strimora;
using namespace strimora::app;

TEST(Profile, AppFileKinds) {
  test::TempDir profile, exeDir;
  test::EnvGuard env("StrimoraProfile", (profile.path() + "/").c_str());
  ASSERT_TRUE(InitProfile({}, exeDir.File("strimora")).ok);
  // The profile's files share the base "<profile>/strimora", after the executable's name. Provider
  // settings, the language file and the images folder stay beside the executable instead.
  const std::string b = profile.path() + "/strimora";
  EXPECT_EQ(Profile().profileDir, profile.path());  // trailing "/" dropped
  EXPECT_EQ(AppFile(AppFileKind::PlaylistCache), b + ".m3u");
  EXPECT_EQ(AppFile(AppFileKind::SchedulerFile), b + ".Shed.ini");
  EXPECT_EQ(AppFile(AppFileKind::UserSettings), b + ".User.ini");
  EXPECT_EQ(AppFile(AppFileKind::VlcSettings), b + ".Vlc.ini");
  EXPECT_EQ(AppFile(AppFileKind::ProviderListFile), b + ".ProvList.ini");
  EXPECT_EQ(AppFile(AppFileKind::LogFile), b + ".log");
  EXPECT_EQ(AppFile(AppFileKind::ProviderSettings), exeDir.File("Provider.ini"));
  EXPECT_EQ(AppFile(AppFileKind::GuideIndex), profile.path() + "/TVGuide/.index");
  EXPECT_EQ(AppFile(AppFileKind::LanguageFile), exeDir.File("strimora.lng"));
  EXPECT_EQ(AppFile(AppFileKind::ImagesFolder), exeDir.File("Images"));
  EXPECT_EQ(WindowClassName(WindowRole::Main), "StrimoraMainWndClass");
  // Only the background-recording class carries the instance key, so instances with different keys
  // get different names while the main class name stays fixed.
  EXPECT_EQ(WindowClassName(WindowRole::BgRec), "StrimoraBgRecWndClass_" + Profile().instanceKey);
  // A profile folder removed while running is made again (a plain file in its way goes).
  platform::RemoveFolderTree(profile.path());
  test::WriteFile(profile.path(), "in the way");
  // Called only for its side effect of making the folder again; the returned path is not checked.
  AppFile(AppFileKind::UserSettings);
  EXPECT_TRUE(platform::FolderExists(profile.path()));
}

TEST(Profile, InstanceKeys) {
  test::TempDir a, b, exe1, exe2;
  std::string key1, key2, key3;
  {
    test::EnvGuard env("StrimoraProfile", a.path().c_str());
    InitProfile({}, exe1.File("strimora"));
    key1 = Profile().instanceKey;
    InitProfile({}, exe2.File("strimora"));  // same profile and name, other folder
    key2 = Profile().instanceKey;
  }
  {
    test::EnvGuard env("StrimoraProfile", b.path().c_str());
    InitProfile({}, exe1.File("strimora"));
    key3 = Profile().instanceKey;
  }
  // In profile mode the key ignores the executable's folder, which is why key1 equals key2. It
  // changes with the profile path, which is why key3 differs.
  EXPECT_EQ(key1, key2);
  EXPECT_NE(key1, key3);
  // The key is the MD5 hex of the lowercased profile path joined with "/strimora".
  EXPECT_EQ(key1, base::Md5Hex(base::LowerText(a.path() + "/strimora")));
  // Portable copies in two folders differ too.
  test::EnvGuard noProfile("StrimoraProfile", nullptr);
  InitProfile({}, exe1.File("strimora"));
  const std::string portable1 = Profile().instanceKey;
  EXPECT_FALSE(Profile().useProfile);
  InitProfile({}, exe2.File("strimora"));
  EXPECT_NE(portable1, Profile().instanceKey);
}

TEST(Profile, PdSwitchSetsTheProfileForChildren) {
  test::TempDir profile, exeDir;
  test::EnvGuard env("StrimoraProfile", nullptr);
  ASSERT_TRUE(InitProfile({"/pd", profile.path()}, exeDir.File("strimora")).ok);
  EXPECT_TRUE(Profile().useProfile);
  // The switch is exported to the environment, where child processes started later inherit it.
  EXPECT_EQ(std::string(getenv("StrimoraProfile")), profile.path());
}

TEST(Profile, PortableProbeFallsBackToProfileWhenFolderIsReadOnly) {
  // /proc/1 takes no new files, not even from root.
  test::TempDir home;
  test::EnvGuard env("StrimoraProfile", nullptr);
  test::EnvGuard xdg("XDG_CONFIG_HOME", home.path().c_str());
  InitProfile({}, "/proc/1/strimora");
  EXPECT_TRUE(Profile().useProfile);
  // The fallback profile is XDG_CONFIG_HOME/Strimora, and its files keep the strimora base name.
  EXPECT_EQ(Profile().profileDir, home.path() + "/Strimora");
  EXPECT_EQ(AppFile(AppFileKind::UserSettings), home.path() + "/Strimora/strimora.User.ini");
}

TEST(Profile, PortableProbeStaysBesideAWritableExecutable) {
  test::TempDir exeDir;
  test::EnvGuard env("StrimoraProfile", nullptr);
  // With StrimoraProfile unset, InitProfile probes whether the executable's folder takes a file.
  // Here it does, so the program runs portable.
  InitProfile({}, exeDir.File("strimora"));
  EXPECT_FALSE(Profile().useProfile);
  EXPECT_FALSE(platform::FileExists(exeDir.File("strimora.User.ini")));  // probe removed
  EXPECT_EQ(AppFile(AppFileKind::UserSettings), exeDir.File("strimora.User.ini"));
}

TEST(Profile, UncreatableProfileFolderIsReported) {
  test::TempDir exeDir;
  test::EnvGuard env("StrimoraProfile", "/proc/strimora-cannot-exist");
  const auto result = InitProfile({}, exeDir.File("strimora"));
  EXPECT_FALSE(result.ok);
  // The error is the message text, two "\r", then the folder in angle brackets.
  EXPECT_EQ(result.error, "Не удаётся создать папку профиля!\r\r</proc/strimora-cannot-exist>");
}

namespace {

// Builds the temp folder name: "stri", then the key's first four characters upper-cased, then the
// suffix. A key starting "9f3a" gives "stri9F3A.tmp".
std::string TempName(const std::string& suffix) {
  std::string key = Profile().instanceKey.substr(0, 4);
  for (char& c : key) c = static_cast<char>(toupper(c));
  return "stri" + key + suffix;
}

// A folder of the user's own with a file in it: what a planted symlink points at.
struct Victim {
  test::TempDir dir;
  Victim() { test::WriteFile(dir.File("precious.txt"), "keep me"); }
  // The file's content after a clean-up shows whether anything was deleted or written through a
  // symlink that points at this folder.
  bool Intact() const { return test::ReadFile(dir.File("precious.txt")) == "keep me"; }
};

}  // namespace

TEST(Profile, InstanceTempFolderIsPrivate) {
  test::TempDir profile, exeDir, runtime, temp;
  test::EnvGuard env("StrimoraProfile", profile.path().c_str());
  test::EnvGuard tmp("TMPDIR", temp.path().c_str());
  InitProfile({}, exeDir.File("strimora"));
  {
    // In the runtime folder when there is one.
    test::EnvGuard rt("XDG_RUNTIME_DIR", runtime.path().c_str());
    const std::string folder = InstanceTempFolder(".tmp");
    EXPECT_EQ(folder, runtime.path() + "/strimora/" + TempName(".tmp"));
    EXPECT_TRUE(platform::IsPrivateFolder(runtime.path() + "/strimora"));
    EXPECT_TRUE(platform::IsPrivateFolder(folder));
  }
  // Else in a folder of this process made with mkdtemp under $TMPDIR, the same on each call.
  test::EnvGuard noRuntime("XDG_RUNTIME_DIR", nullptr);
  const std::string folder = InstanceTempFolder(".tmp");
  ASSERT_FALSE(folder.empty());
  const std::string base = platform::FolderOf(folder);
  EXPECT_EQ(platform::FolderOf(base), temp.path());
  EXPECT_TRUE(platform::FileNameOf(base).starts_with("strimora-"));
  EXPECT_EQ(platform::FileNameOf(folder), TempName(".tmp"));
  EXPECT_TRUE(platform::IsPrivateFolder(base));
  EXPECT_TRUE(platform::IsPrivateFolder(folder));
  EXPECT_EQ(InstanceTempFolder(".tmp"), folder);
  EXPECT_FALSE(platform::PathExists(temp.File(TempName(".tmp"))));  // nothing at the old name
  // The exit clean-up removes the folder and the base made for it.
  CleanTemporaryFiles();
  EXPECT_FALSE(platform::PathExists(base));
}

TEST(Profile, PlantedSymlinkAtTheTemporaryFolderIsRefusedAndItsTargetSurvives) {
  test::TempDir profile, exeDir, runtime, temp;
  test::EnvGuard env("StrimoraProfile", profile.path().c_str());
  test::EnvGuard tmp("TMPDIR", temp.path().c_str());
  test::EnvGuard rt("XDG_RUNTIME_DIR", runtime.path().c_str());
  InitProfile({}, exeDir.File("strimora"));
  ASSERT_TRUE(platform::EnsurePrivateFolder(runtime.path() + "/strimora"));
  const std::string newName = runtime.path() + "/strimora/" + TempName(".tmp");
  const std::string oldName = temp.File(TempName(".tmp"));
  const std::string fallback = profile.File("strimora.User.tmp");
  Victim atNew, atOld;
  // Symlinks at both the runtime name and the older TMPDIR name point at the user's own folders;
  // neither may be followed.
  ASSERT_EQ(symlink(atNew.dir.path().c_str(), newName.c_str()), 0);
  ASSERT_EQ(symlink(atOld.dir.path().c_str(), oldName.c_str()), 0);

  std::string error;
  // With both refused, the folder falls back beside the settings, named after the settings file
  // plus the suffix. Falling back is not an error, so the error text stays empty.
  EXPECT_EQ(InstanceTempFolder(".tmp", &error), fallback);  // the symlink is not used
  EXPECT_TRUE(error.empty());
  EXPECT_TRUE(platform::IsPrivateFolder(fallback));
  CleanTemporaryFiles();
  EXPECT_TRUE(atNew.Intact());
  EXPECT_TRUE(atOld.Intact());
  EXPECT_FALSE(platform::PathExists(fallback));

  // A symlink at the fallback too: nothing is usable, the start-up message names the folder.
  Victim atFallback;
  ASSERT_EQ(symlink(atFallback.dir.path().c_str(), fallback.c_str()), 0);
  // With all three places refused the result is empty, and the error names the runtime path, the
  // first choice.
  EXPECT_EQ(InstanceTempFolder(".tmp", &error), "");
  EXPECT_EQ(error, "Не удаётся создать папку для временных файлов!\r\r<" + newName + ">");
  CleanTemporaryFiles();
  EXPECT_TRUE(atNew.Intact());
  EXPECT_TRUE(atFallback.Intact());

  // A folder that others may write to, or a symlinked runtime base, is refused the same way.
  ASSERT_EQ(unlink(newName.c_str()), 0);
  ASSERT_EQ(unlink(fallback.c_str()), 0);
  ASSERT_EQ(mkdir(newName.c_str(), 0700), 0);
  // Mode 0777 is set after mkdir because the mode given to mkdir is narrowed by the umask.
  ASSERT_EQ(chmod(newName.c_str(), 0777), 0);
  // A runtime folder that others may write to is refused just like a symlink, so the fallback
  // beside the settings is used.
  EXPECT_EQ(InstanceTempFolder(".tmp"), fallback);
  test::TempDir otherRuntime;
  Victim atBase;
  ASSERT_EQ(symlink(atBase.dir.path().c_str(), otherRuntime.File("strimora").c_str()), 0);
  test::EnvGuard rt2("XDG_RUNTIME_DIR", otherRuntime.path().c_str());
  // A symlinked runtime base instead sends the folder to a mkdtemp base under TMPDIR, two levels
  // below temp.
  const std::string folder = InstanceTempFolder(".tmp");
  EXPECT_EQ(platform::FolderOf(platform::FolderOf(folder)), temp.path());
  CleanTemporaryFiles();
  EXPECT_TRUE(atBase.Intact());
  // Nothing may have been created inside the symlink's target.
  EXPECT_FALSE(platform::PathExists(atBase.dir.File(TempName(".tmp"))));
}

TEST(Profile, InstanceTempFolderFallsBackBesideTheSettings) {
  test::TempDir profile, exeDir;
  test::EnvGuard env("StrimoraProfile", profile.path().c_str());
  test::EnvGuard noRuntime("XDG_RUNTIME_DIR", nullptr);
  // When the system temporary folder cannot take the base, the folder goes beside the settings.
  test::EnvGuard badTmp("TMPDIR", "/proc/strimora-no-temp");
  InitProfile({}, exeDir.File("strimora"));
  std::string error;
  // The suffix is joined to the settings file's base, so "_unp.tmp" gives strimora.User_unp.tmp.
  EXPECT_EQ(InstanceTempFolder("_unp.tmp", &error), profile.path() + "/strimora.User_unp.tmp");
  EXPECT_TRUE(error.empty());
  EXPECT_TRUE(platform::IsPrivateFolder(profile.path() + "/strimora.User_unp.tmp"));
}

TEST(Profile, SettingsCacheAndLogAreReadableByTheOwnerOnly) {
  test::TempDir profile, exeDir;
  test::EnvGuard env("StrimoraProfile", profile.path().c_str());
  test::WriteFile(profile.File("strimora.log"), "");
  // A log that others can already read checks that existing files are narrowed to 0600, not only
  // new ones. The file existing also turns the log on.
  ASSERT_EQ(chmod(profile.File("strimora.log").c_str(), 0644), 0);
  InitProfile({}, exeDir.File("strimora"));
  WriteStr("url-m3u", "http://host/get.php?username=u&password=p");
  ASSERT_TRUE(platform::WriteFileAtomic(AppFile(AppFileKind::PlaylistCache), "#EXTM3U\n"));
  WriteLog("one line");
  SetLogEnabled(false);
  for (const auto kind :
       {AppFileKind::UserSettings, AppFileKind::PlaylistCache, AppFileKind::LogFile}) {
    struct stat st {};
    ASSERT_EQ(stat(AppFile(kind).c_str(), &st), 0) << AppFile(kind);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << AppFile(kind);
  }
}

TEST(Log, FormatAndEnabledOnlyWhenFileExisted) {
  test::TempDir profile, exeDir;
  test::EnvGuard env("StrimoraProfile", profile.path().c_str());
  InitProfile({}, exeDir.File("strimora"));
  // The log is on only when its file existed at InitProfile. Until then WriteLog does nothing and
  // creates no file.
  EXPECT_FALSE(LogEnabled());
  WriteLog("not written");
  EXPECT_FALSE(platform::FileExists(profile.File("strimora.log")));

  test::WriteFile(profile.File("strimora.log"), "");
  // InitProfile runs again so that it sees the file now in place.
  InitProfile({}, exeDir.File("strimora"));
  EXPECT_TRUE(LogEnabled());
  WriteLog("begin formcreate");
  WriteLog("form created in 0.12 sec");
  const std::string text = test::ReadFile(profile.File("strimora.log"));
  // Each line is a date, a time to the second, a space, the text and a newline.
  const std::regex line(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d begin formcreate\n)"
                        R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d form created in 0\.12 sec\n)");
  EXPECT_TRUE(std::regex_match(text, line)) << text;
  SetLogEnabled(false);
}

TEST(Profile, IsNetUrl) {
  // The scheme is compared without regard to case. The second argument lets ftp count too, and a
  // file path counts in neither case.
  EXPECT_TRUE(IsNetUrl("HTTP://a", false));
  EXPECT_TRUE(IsNetUrl("https://a", false));
  EXPECT_FALSE(IsNetUrl("ftp://a", false));
  EXPECT_TRUE(IsNetUrl("ftp://a", true));
  EXPECT_FALSE(IsNetUrl("/home/a.m3u", true));
}

TEST(Startup, ConfigurationAndProviderRemoval) {
  test::TempDir profile, exeDir;
  test::EnvGuard env("StrimoraProfile", profile.path().c_str());
  InitProfile({}, exeDir.File("strimora"));
  EXPECT_FALSE(HasConfiguration());
  // Preconfiguration is asked for with no arguments or with only a /pd switch. A stream address
  // alone skips it, unless /preconf is given with the second argument set.
  EXPECT_TRUE(NeedsPreconfiguration({}, false));
  EXPECT_TRUE(NeedsPreconfiguration({"/pd", "x"}, false));
  EXPECT_FALSE(NeedsPreconfiguration({"http://a/b.ts"}, false));
  EXPECT_TRUE(NeedsPreconfiguration({"http://a/b.ts", "/preconf"}, true));
  WriteStr("volume", "3");
  // Only a playlist address counts as configuration; a stored volume alone does not.
  EXPECT_FALSE(HasConfiguration());
  WriteStr("url-m3u", "http://x");
  EXPECT_TRUE(HasConfiguration());
  const std::string uid = EnsureUid();
  // EnsureUid makes a 32-character id once and returns the stored one on later calls.
  EXPECT_EQ(uid.size(), 32u);
  EXPECT_EQ(EnsureUid(), uid);

  // A removed provider "abc" loses its cache, guide, channel section, keys and sections.
  WriteStr("abc_url-m3u", "http://abc");
  // abcd_ shares the letters but not the "abc_" prefix, so this key must survive the removal.
  WriteStr("abcd_url-m3u", "http://other");
  test::WriteFile(profile.File("strimora_abc.m3u"), "#EXTM3U");
  platform::CreateFolders(profile.File("TVGuide/abc"));
  test::WriteFile(profile.File("TVGuide/abc/x.txt"), "guide");
  IniWriteString(AppFile(AppFileKind::UserSettings), "Settings_MRLs_abc", "k", "v");
  IniWriteString(AppFile(AppFileKind::UserSettings), "Other_abc", "k", "v");
  // Removal covers the cache strimora_abc.m3u, the TVGuide/abc tree, keys starting "abc_" and
  // sections ending "_abc".
  RemoveProviderData("abc");
  const std::string text = test::ReadFile(AppFile(AppFileKind::UserSettings));
  EXPECT_EQ(text.find("abc_url-m3u"), std::string::npos) << text;
  EXPECT_NE(text.find("abcd_url-m3u=http://other"), std::string::npos);
  EXPECT_EQ(text.find("_abc]"), std::string::npos);
  EXPECT_NE(text.find("url-m3u=http://x"), std::string::npos);
  EXPECT_FALSE(platform::PathExists(profile.File("strimora_abc.m3u")));
  EXPECT_FALSE(platform::PathExists(profile.File("TVGuide/abc")));
}
