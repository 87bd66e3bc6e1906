/*
 * Tests the plugin host. The host scans the program's folder for library files with the program's
 * plugin prefix and refuses files that other users could write or that are not regular files. It
 * hands the v1 entry point the bare context and the v2 entry point an init message, then passes
 * messages such as getmrl through every registered plugin. The fixture points the profile and the
 * test plugin's call log at temporary folders through environment guards, so each test can read
 * back both the program log and the plugin's own record of its calls. The helpers that build and
 * read plugin messages are checked without a fixture.
 */
#include "plugins/plugin_host.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/profile.h"
#include "app/settings.h"
#include "app/settings_keys.h"
#include "app/startup.h"
#include "base/text.h"
#include "net/http.h"
#include "platform/files.h"
#include "support/test_plugins.h"
#include "support/test_support.h"

using namespace strimora;
using namespace strimora::plugins;

namespace {

// A profile with logging on and an executable folder for plugin files. Each test starts
// with an empty plugin table (LoadPlugins in an empty folder).
class PluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The log file is created before InitProfile and emptied again once the empty reload is done.
    // The test then sees only the lines its own calls write, not those of the setup.
    test::WriteFile(profile.File("strimora.log"), "");
    ASSERT_TRUE(app::InitProfile({}, Exe()).ok);
    // Plugin state is shared by the whole process (HasPlugins takes no object), so loading from
    // the still empty folder clears any table left by an earlier test.
    Reload();
    test::WriteFile(LogPath(), "");
    test::WriteFile(pluginLog.File("calls"), "");
  }
  std::string Exe() const { return exeDir.File("strimora"); }
  std::string LogPath() const { return profile.File("strimora.log"); }
  // frmPar reaches the plugins unchanged as the frmPar="..." value of the context string.
  LoadSummary Reload(uint64_t frmPar = 0) { return LoadPlugins(frmPar, Exe()); }
  // The default 0644 passes the ownership and write checks. Tests pass 0664 or 0646 to make a copy
  // group or world writable and so have it refused.
  void Install(const std::string& variant, const std::string& name, mode_t mode = 0644) {
    ASSERT_TRUE(test::InstallTestPlugin(variant, exeDir.path(), name, mode)) << variant;
  }
  // Log messages without their date and time.
  std::vector<std::string> LogMessages() const {
    // Each log line starts with a 20-character date and time. Lines of 20 characters or fewer,
    // including the empty piece after the final newline, are dropped.
    std::vector<std::string> out;
    for (const std::string& line : base::Split(test::ReadFile(LogPath()), '\n')) {
      if (line.size() > 20) out.push_back(line.substr(20));
    }
    return out;
  }
  std::vector<std::string> Calls() const {
    std::vector<std::string> out;
    for (const std::string& line : base::Split(test::ReadFile(pluginLog.File("calls")), '\n')) {
      // Skipping empty pieces drops the one that follows the last newline of the call log.
      if (!line.empty()) out.push_back(line);
    }
    return out;
  }

  test::TempDir profile, exeDir, pluginLog;
  // Members are built in declaration order, so the three TempDirs exist before these guards take
  // their paths; the guards are also destroyed before the folders.
  test::EnvGuard env{"StrimoraProfile", profile.path().c_str()};
  test::EnvGuard callLog{"STRIMORA_TEST_PLUGIN_LOG", pluginLog.File("calls").c_str()};
};

}  // namespace

// Only the five names with the strimora.Plugin prefix and the .so ending count as found.
// initialised counts the libraries with the v1 entry point (Both, V1) and registered those with
// the v2 one (A, Both). Log lines come in name order, and Both gets one line per entry point.
TEST_F(PluginTest, LoadsEachKindOfLibraryWithItsLogLineAndSendsInit) {
  Install("a", "strimora.Plugin.A.so");
  Install("both", "strimora.Plugin.Both.so");
  Install("v1", "strimora.Plugin.V1.so");
  Install("none", "strimora.Plugin.None.so");
  test::WriteFile(exeDir.File("strimora.Plugin.Broken.so"), "not a library");
  ::chmod(exeDir.File("strimora.Plugin.Broken.so").c_str(), 0644);
  Install("b", "other.Plugin.B.so");      // another program's plugin
  Install("b", "strimora.Plugin.B.txt");  // not a library name

  const LoadSummary summary = Reload(4242);
  EXPECT_EQ(summary.filesFound, 5);
  EXPECT_EQ(summary.initialised, 2);
  EXPECT_EQ(summary.registered, 2);
  EXPECT_TRUE(HasPlugins());

  EXPECT_EQ(LogMessages(), (std::vector<std::string>{
                               "plugin \"strimora.Plugin.A.so\" (v2) loaded",
                               "plugin \"strimora.Plugin.Both.so\" (v1) loaded and executed",
                               "plugin \"strimora.Plugin.Both.so\" (v2) loaded",
                               "plugin \"strimora.Plugin.None.so\" not loaded",
                               "plugin \"strimora.Plugin.V1.so\" (v1) loaded and executed",
                               "loading plugins done",
                           }));

  const std::string context = "frmPar=\"4242\" ver=\"" + app::FileVersion() + "\" cfUser=\"" +
                              profile.File("strimora.User.ini") + "\" cfVlc=\"" +
                              profile.File("strimora.Vlc.ini") + "\" cfProv=\"" +
                              exeDir.File("Provider.ini") + "\" ";
  EXPECT_EQ(PluginContext(), context);
  const std::string init = " action=\"init\" " + base::Trim(context) + " ";
  // The v1 entry points are called while the folder is scanned; the init message reaches the v2
  // plugins only after that, in name order.
  EXPECT_EQ(Calls(), (std::vector<std::string>{
                         "Both v1  " + context,  // a blank, then the context
                         "V1 v1  " + context,
                         "A v2 " + init,
                         "Both v2 " + init,
                     }));
}

// With an empty table a message gets an empty answer and the address comes back as it was given.
TEST_F(PluginTest, NoPluginFilesLogsOnlyTheEndLine) {
  Reload();
  EXPECT_FALSE(HasPlugins());
  EXPECT_EQ(LogMessages(), std::vector<std::string>{"loading plugins done"});
  EXPECT_EQ(PluginCall("action=\"getmrl\" mrl=\"x\""), "");
  EXPECT_EQ(ResolveMrlThroughPlugins("udp://@239.1.1.1:1234"), "udp://@239.1.1.1:1234");
}

// Every refused copy is variant B, so a call line starting with "B " would show a refused file was
// loaded anyway. The link points at the accepted A file but is still refused, because the link
// itself is checked and not its target.
TEST_F(PluginTest, OnlyFilesOfTheUserOrRootThatNobodyElseCanWriteAreLoaded) {
  Install("a", "strimora.Plugin.A.so");
  Install("b", "strimora.Plugin.GroupWritable.so", 0664);
  Install("b", "strimora.Plugin.WorldWritable.so", 0646);
  Install("b", "strimora.Plugin.Stranger.so");
  ASSERT_EQ(::symlink(exeDir.File("strimora.Plugin.A.so").c_str(),
                      exeDir.File("strimora.Plugin.Link.so").c_str()),
            0);
  // Only root can give a file to another owner. Otherwise Stranger stays the user's own file and
  // is loaded, so a non-root run expects 2 registered (A, Stranger) and 3 refused, and a root run
  // 1 and 4.
  const bool canChown = ::geteuid() == 0;
  if (canChown) {
    ASSERT_EQ(::chown(exeDir.File("strimora.Plugin.Stranger.so").c_str(), 65534, 65534), 0);
  }

  const LoadSummary summary = Reload();
  EXPECT_EQ(summary.registered, canChown ? 1 : 2);
  EXPECT_EQ(summary.refused, canChown ? 4 : 3);
  const auto log = LogMessages();
  const auto has = [&](const std::string& line) {
    return std::find(log.begin(), log.end(), line) != log.end();
  };
  EXPECT_TRUE(has("plugin \"strimora.Plugin.GroupWritable.so\" skipped: writable by other users"));
  EXPECT_TRUE(has("plugin \"strimora.Plugin.WorldWritable.so\" skipped: writable by other users"));
  EXPECT_TRUE(has("plugin \"strimora.Plugin.Link.so\" skipped: not a regular file"));
  if (canChown) {
    EXPECT_TRUE(
        has("plugin \"strimora.Plugin.Stranger.so\" skipped: not owned by the user or root"));
  }
  // None of the refused copies (all variant B) was ever called.
  for (const std::string& call : Calls()) EXPECT_FALSE(call.starts_with("B ")) << call;

  int fd = -1;
  EXPECT_EQ(OpenTrustedPluginFile(exeDir.File("strimora.Plugin.A.so"), &fd),
            PluginFileCheck::Trusted);
  EXPECT_GE(fd, 0);
  ::close(fd);
  // fd still holds the number closed above, so the expected -1 shows the call resets fd itself on
  // Missing.
  EXPECT_EQ(OpenTrustedPluginFile(exeDir.File("strimora.Plugin.Missing.so"), &fd),
            PluginFileCheck::Missing);
  EXPECT_EQ(fd, -1);
}

// Plugin 1 is variant A and plugin 2 variant B; loading goes by name, so B is asked last. The
// guards are set after Reload, which works because the test plugin reads its answer from the
// environment at each call.
TEST_F(PluginTest, LastNonEmptyAnswerWinsInLoadingOrder) {
  Install("a", "strimora.Plugin.1.so");
  Install("b", "strimora.Plugin.2.so");
  Reload();
  test::EnvGuard a("STRIMORA_TEST_PLUGIN_A_getmrl", "http://first/");
  test::EnvGuard b("STRIMORA_TEST_PLUGIN_B_getmrl", "http://second/");
  EXPECT_EQ(ResolveMrlThroughPlugins("udp://@239.0.0.1:1234"), "http://second/");
  EXPECT_EQ(Calls().back(), "B v2  action=\"getmrl\" mrl=\"udp://@239.0.0.1:1234\" ");
  {
    // The second plugin says nothing: the first one's answer stands.
    test::EnvGuard quiet("STRIMORA_TEST_PLUGIN_B_getmrl", nullptr);
    EXPECT_EQ(ResolveMrlThroughPlugins("udp://@239.0.0.1:1234"), "http://first/");
    // An empty answer counts as no answer. With B silent too, nothing replaces the address and it
    // comes back unchanged.
    test::EnvGuard alsoQuiet("STRIMORA_TEST_PLUGIN_A_getmrl", "");
    EXPECT_EQ(ResolveMrlThroughPlugins("udp://@239.0.0.1:1234"), "udp://@239.0.0.1:1234");
  }
  // The message is trimmed and wrapped in one blank on each side.
  PluginCall("   action=\"quit\"\r\n");
  EXPECT_EQ(Calls().back(), "B v2  action=\"quit\" ");
  NotifyPluginsOfQuit();
  EXPECT_EQ(Calls().back(), "B v2  action=\"quit\" ");
}

// Text starting with #EXTM3U is a playlist; http and https addresses, the scheme in any case, are
// addresses. Other schemes, local paths, a blank before #EXTM3U and the empty answer are ignored,
// and the value of a kept answer is the answer verbatim.
TEST(PluginAnswers, GetM3uAnswerUse) {
  using Kind = GetM3uAnswer::Kind;
  const struct {
    std::string answer;
    Kind kind;
  } cases[] = {
      {"#EXTM3U\n#EXTINF:-1,One\nhttp://one/", Kind::PlaylistText},
      {"http://provider/list.m3u", Kind::Address},
      {"HTTPS://provider/list.m3u", Kind::Address},
      {"ftp://provider/list.m3u", Kind::Ignored},
      {"/home/user/list.m3u", Kind::Ignored},
      {" #EXTM3U", Kind::Ignored},
      {"", Kind::Ignored},
  };
  for (const auto& c : cases) {
    const GetM3uAnswer a = InterpretGetM3uAnswer(c.answer);
    EXPECT_EQ(a.kind, c.kind) << c.answer;
    if (c.kind != Kind::Ignored) {
      EXPECT_EQ(a.value, c.answer);
    }
  }
  EXPECT_EQ(GetM3uMessage("http://x/y"), "action=\"getm3u\" url=\"http://x/y\"");
}

TEST(PluginMessageTest, DoubleQuotesInValuesCannotEndTheValue) {
  // An address or path with a double quote would otherwise close its value and add an
  // attribute of its own choosing.
  const std::string hostile = "http://h/a\" action=\"quit";
  // Only the double quote is replaced, by %22; the blank and the rest of the value stay as they
  // were.
  EXPECT_EQ(GetMrlMessage(hostile), "action=\"getmrl\" mrl=\"http://h/a%22 action=%22quit\"");
  EXPECT_EQ(GetM3uMessage(hostile), "action=\"getm3u\" url=\"http://h/a%22 action=%22quit\"");
  PluginContextInfo info;
  info.frmPar = 7;
  info.version = "1.0.0.1";
  info.userSettings = "/home/u/\"x\"/strimora.User.ini";
  // cfVlc and cfProv are left empty in info, yet ten quotes are expected. So BuildPluginContext
  // writes all five name="value" pairs even for empty values, and the quotes inside cfUser no
  // longer appear as quotes.
  const std::string context = BuildPluginContext(info);
  EXPECT_NE(context.find("cfUser=\"/home/u/%22x%22/strimora.User.ini\" "), std::string::npos)
      << context;
  EXPECT_EQ(std::count(context.begin(), context.end(), '"'), 10) << "five values, two quotes each";
  // Addresses without double quotes pass unchanged.
  EXPECT_EQ(MessageValue("udp://@239.0.0.1:1234?a=%20&b"), "udp://@239.0.0.1:1234?a=%20&b");
}

// Before the file exists, the caption is the bare version, and the stored hlsget and update-check
// values are read back with their options shown. Once the file exists, both read false and are
// hidden, while the stored values stay true.
TEST_F(PluginTest, DecryptionPluginFileEffects) {
  EXPECT_FALSE(DecryptionPluginPresent(Exe()));
  EXPECT_EQ(VersionCaption("1.2.3.4", Exe()), "1.2.3.4");
  app::WriteBool("hlsget", true);
  app::WriteBool("update-check", true);
  app::FormSettings before;
  app::ReadFormSettingsStep2(before, {1920, 1080}, 720);
  EXPECT_TRUE(before.hlsGet);
  EXPECT_TRUE(before.hlsGetOptionVisible);
  EXPECT_TRUE(before.updateCheckOptionVisible);

  // Its mere presence counts: the file need not even be a library.
  test::WriteFile(exeDir.File("strimora.Plugin.Morvane.so"), "");
  EXPECT_TRUE(DecryptionPluginPresent(Exe()));
  EXPECT_EQ(VersionCaption("1.2.3.4", Exe()), "1.2.3.4 + Morvane");
  app::FormSettings after;
  app::ReadFormSettingsStep2(after, {1920, 1080}, 720);
  EXPECT_FALSE(after.hlsGet);
  EXPECT_FALSE(after.hlsGetOptionVisible);
  EXPECT_FALSE(after.updateCheck);
  EXPECT_FALSE(after.updateCheckOptionVisible);

  // The agent is cleared before and after so the test starts from the default agent and leaves no
  // rewritten agent for later tests. With the plugin file present, ApplyStartupUserAgent rewrites
  // "/5.0 (" into the compatible form shown and appends the program name and file version.
  net::UpdateHttpSettings([](net::HttpSettings& s) { s.UserAgent.clear(); });
  const std::string plain = net::CurrentUserAgent();
  net::ApplyStartupUserAgent();
  const std::string rewritten = net::CurrentUserAgent();
  net::UpdateHttpSettings([](net::HttpSettings& s) { s.UserAgent.clear(); });
  EXPECT_EQ(rewritten, base::ReplaceAll(plain, "/5.0 (", "/4.0 (compatible; MSIE 6.0; ") +
                           " Strimora/" + app::FileVersion());
}
