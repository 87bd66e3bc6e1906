/*
 * Tests reading and saving the form settings: defaults with no files, the rules applied to single
 * stored values, and how the provider's Provider.ini beside the executable ranks against the
 * user's file. They also cover provider-prefixed keys, the exact key order of a save, and helpers
 * that format or parse values. A fixture points StrimoraProfile at a temporary folder and runs
 * InitProfile before each test. Reads always go through ReadFormSettingsStep1 and then Step2,
 * which also takes the screen size and a window width.
 */
#include "app/settings_keys.h"

#include <gtest/gtest.h>

#include "app/ini.h"
#include "app/profile.h"
#include "app/settings.h"
#include "base/text.h"
#include "platform/files.h"
#include "support/test_support.h"

using namespace strimora;
using namespace strimora::app;
using test::ReadFile;
using test::WriteFile;

namespace {

class SettingsKeysTest : public ::testing::Test {
 protected:
  void SetUp() override { Init(); }
  // Also called again inside a test when a value that InitProfile reads, such as prefix, has just
  // been written.
  void Init() { ASSERT_TRUE(InitProfile({}, exeDir.File("strimora")).ok); }
  std::string User() { return AppFile(AppFileKind::UserSettings); }
  FormSettings ReadBoth(ScreenSize screen = {1920, 1080}, int width = 1000) {
    FormSettings s;
    ReadFormSettingsStep1(s);
    // Step 2 gets the screen and a width, from which the default window sizes and the overflow
    // default are derived.
    ReadFormSettingsStep2(s, screen, width);
    return s;
  }
  // Keys of the "Settings" section in file order.
  std::vector<std::string> SavedKeys() { return IniReadKeys(User(), kSettingsSection); }

  // profile is declared before env, and members are built in declaration order, so profile's path
  // exists when env is built from it.
  test::TempDir profile, exeDir;
  test::EnvGuard env{"StrimoraProfile", profile.path().c_str()};
};

}  // namespace

TEST_F(SettingsKeysTest, DefaultsWithoutAnySettings) {
  const FormSettings s = ReadBoth({1920, 1080}, 1000);
  const WindowDefaults& w = DefaultsOfWindow();
  EXPECT_TRUE(s.panelMini);
  EXPECT_FALSE(s.useDShow);
  EXPECT_EQ(s.playlistScale, 100);
  EXPECT_EQ(s.urlM3u, "");
  EXPECT_FALSE(s.m3uAutoload);
  EXPECT_EQ(s.tvgSensLimit, 10);
  EXPECT_EQ(s.cache, "Auto");
  EXPECT_EQ(s.panelLeft, 15);
  EXPECT_EQ(s.panelTop, 15);
  EXPECT_EQ(s.panelHeight, 382);
  EXPECT_EQ(s.videoLeft, w.videoLeft);
  EXPECT_EQ(s.videoWidth, 1000);
  EXPECT_EQ(s.videoHeight, 750);  // width × 3 / 4
  EXPECT_EQ(s.volume, 10);
  EXPECT_EQ(s.miff, "?");
  EXPECT_EQ(s.mux, 2);  // "TS"
  EXPECT_EQ(kMuxEntries[static_cast<size_t>(s.mux)], "TS");
  EXPECT_EQ(s.videoHeightOverflow, 1);  // 1920 × 100 / 1080 = 177 ≥ 161
  EXPECT_TRUE(s.videoFsOnTop);
  EXPECT_EQ(s.rcServPort, 1331);
  EXPECT_TRUE(s.updateCheck);
  EXPECT_EQ(s.inactiveTime, "0");
  // An inactive time of "0" still reports 3 hours.
  EXPECT_EQ(InactiveTimeHours(s), 3);
  EXPECT_EQ(s.hlsGet, w.hlsGet);
  EXPECT_EQ(s.mrl, "?");
  EXPECT_TRUE(s.panelBorder);
  EXPECT_EQ(s.docked, w.docked);
  EXPECT_TRUE(s.videoFixPos);
  EXPECT_EQ(s.cmnRatio, w.cmnRatio);
  EXPECT_FALSE(s.recDir.empty());
  EXPECT_FALSE(platform::FileExists(User()));  // reading writes nothing
  // A 4:3 screen gives the other overflow default.
  EXPECT_EQ(ReadBoth({1024, 768}, 640).videoHeightOverflow, 0);
}

TEST_F(SettingsKeysTest, ReadRulesOfSingleKeys) {
  WriteStr("cfgpage", "7");
  WriteStr("osdtime", "5");
  WriteStr("video-height-overflow", "9");
  WriteStr("panel-height", "40");
  WriteStr("mux", "17");
  WriteStr("url-m3u", "ftp://provider/list.m3u");
  WriteStr("inactivetime", "1.5");
  // The stored 7, 5, 9, 17 and 40 are not kept. cfgpage, osdtime and the overflow come back as 2,
  // mux falls back to its default 2, and panel-height comes back as 93.
  FormSettings s = ReadBoth();
  EXPECT_EQ(s.cfgPage, 2);
  EXPECT_EQ(s.osdTime, 2);
  EXPECT_EQ(s.videoHeightOverflow, 2);
  EXPECT_EQ(s.panelHeight, 93);
  EXPECT_EQ(s.mux, 2);
  EXPECT_TRUE(s.m3uAutoload);  // default on for a network address
  // A stored nonzero inactivetime turns the timer on and is read as hours.
  EXPECT_TRUE(InactiveTimeOn(s));
  EXPECT_EQ(InactiveTimeHours(s), 1.5);
  // A window exactly as large as the screen comes back at 720 × 576.
  WriteStr("video-width", "1920");
  WriteStr("video-height", "1080");
  s = ReadBoth({1920, 1080});
  EXPECT_EQ(s.videoWidth, 720);
  EXPECT_EQ(s.videoHeight, 576);
}

TEST_F(SettingsKeysTest, ProviderValueAppliesUntilTheUserSavesOne) {
  WriteFile(exeDir.File("Provider.ini"),
            "[Settings]\ncache=3000\nlansubnet=10.0.0.0/255.0.0.0\nhlsget=0\npanel-mini=0\n");
  FormSettings s = ReadBoth();
  EXPECT_EQ(s.cache, "3000");
  EXPECT_EQ(s.lanSubnet, "10.0.0.0/255.0.0.0");
  EXPECT_FALSE(s.hlsGet);    // PU
  EXPECT_TRUE(s.panelMini);  // U: the provider's value is not read
  // Saving writes the provider-derived cache into the user's file, so from then on the user's
  // value wins over any later change in Provider.ini.
  SaveFormSettings(s);
  EXPECT_EQ(ReadStr("cache", ""), "3000");  // now the user's own value
  WriteFile(exeDir.File("Provider.ini"), "[Settings]\ncache=5000\n");
  EXPECT_EQ(ReadBoth().cache, "3000");
  EXPECT_EQ(ReadFile(exeDir.File("Provider.ini")), "[Settings]\ncache=5000\n");  // never written
}

TEST_F(SettingsKeysTest, PrefixedKeysOfAProvider) {
  WriteStr("prefix", "abc");
  // prefix is read by InitProfile, hence Init() again before any prefixed key is used.
  Init();
  WriteStr("abc_url-m3u", "http://abc/list.m3u");
  WriteStr("url-m3u", "http://default/list.m3u");
  FormSettings s = ReadBoth();
  // With a prefix set, url-m3u is read from abc_url-m3u, ahead of the plain key.
  EXPECT_EQ(s.urlM3u, "http://abc/list.m3u");
  s.urlTvg = "http://abc/guide.xml";
  s.cache = "1200";
  SaveFormSettings(s);
  // On save url-tvg is written only under the prefix, while cache stays unprefixed. The plain
  // url-m3u is left as it was.
  EXPECT_EQ(ReadStr("abc_url-tvg", ""), "http://abc/guide.xml");
  EXPECT_EQ(ReadStr("url-tvg", "none"), "none");
  EXPECT_EQ(ReadStr("cache", ""), "1200");
  EXPECT_EQ(ReadStr("abc_cache", "none"), "none");
  EXPECT_EQ(ReadStr("url-m3u", ""), "http://default/list.m3u");
}

TEST_F(SettingsKeysTest, SaveWritesTheCloseBlockInItsOrder) {
  FormSettings s = ReadBoth();
  s.rcServPort = 1331;
  SaveFormSettings(s);
  const std::vector<std::string> expected = {"panel-left",
                                             "panel-top",
                                             "panel-height",
                                             "panel-ontop",
                                             "panel-border",
                                             "panel-fs",
                                             "panel",
                                             "video-left",
                                             "video-top",
                                             "video-width",
                                             "video-height",
                                             "video-ontop",
                                             "video-fs-ontop",
                                             "video-fs",
                                             "docked",
                                             "cmn-deinterlace-on",
                                             "cmn-deinterlace",
                                             "cmn-ratio-on",
                                             "cmn-ratio",
                                             "cmn-cropping-on",
                                             "cmn-cropping",
                                             "playlist",
                                             "playlist-collapse",
                                             "playlist-favs",
                                             "playlist-filter",
                                             "playlist-side",
                                             "playlist-style",
                                             "playlist-scroll",
                                             "playlist-scale",
                                             "panel-mini",
                                             "mrl",
                                             "volume",
                                             "volume-mute",
                                             "zoom",
                                             "miff",
                                             "aulang",
                                             "mux",
                                             "rec-dir",
                                             "colors",
                                             "usercolors",
                                             "intaskbar",
                                             "no-dx",
                                             "video-height-overflow",
                                             "url-m3u",
                                             "audio-card",
                                             "url-tvg",
                                             "url-tvg-hash",
                                             "autoswitch",
                                             "cache",
                                             "m3uautoload",
                                             "inactivetime",
                                             "rcserv",
                                             "rcserv-port",
                                             "useffmpeghw",
                                             "expertmode",
                                             "rec-delay",
                                             "osdtime",
                                             "cfgpage",
                                             "update-check",
                                             "hlsget",
                                             "report-consent"};
  // Keys are compared in file order, 61 in all.
  EXPECT_EQ(SavedKeys(), expected);
  EXPECT_EQ(ReadStr("rcserv-port", ""), "1331");

  // Hidden or disabled options are not written.
  platform::DeleteFile(User());
  s.updateCheckOptionVisible = false;
  s.hlsGetOptionVisible = false;
  SaveFormSettings(s);
  const auto keys = SavedKeys();
  ASSERT_EQ(keys.size(), expected.size() - 2);
  // Without update-check and hlsget, 59 keys remain, and cfgpage is second to last, just before
  // report-consent.
  EXPECT_EQ(keys[keys.size() - 2], "cfgpage");
}

TEST_F(SettingsKeysTest, ComputedValues) {
  // Each color is written followed by ";" and parsed back by position. An empty field keeps the
  // default in that slot, so "5;;7" gives 5, 2, 7 and then the remaining defaults.
  EXPECT_EQ(FormatColors({1, 2, 3, 16777215, 0, -1, 7}), "1;2;3;16777215;0;-1;7;");
  EXPECT_EQ(ParseColors("5;;7", {1, 2, 3, 4, 5, 6, 7}), (std::array<int, 7>{5, 2, 7, 4, 5, 6, 7}));
  // The time is a fraction of a day written as hours: 0.125 × 24 = 3, 1/72 × 24 = 0.333 (three
  // decimals), 1.5/24 × 24 = 1.5. When off, the result is "0".
  EXPECT_EQ(FormatInactiveTime(false, 0.5), "0");
  EXPECT_EQ(FormatInactiveTime(true, 0.125), "3");
  EXPECT_EQ(FormatInactiveTime(true, 1.0 / 24 / 3), "0.333");
  EXPECT_EQ(FormatInactiveTime(true, 1.5 / 24), "1.5");

  FormSettings s;
  s.noDx = true;
  s.useFfmpegHw = true;
  // At generation 12, noDx is cleared unless useDShow is set, and useFfmpegHw is kept; at
  // generation 9, useFfmpegHw is cleared.
  ApplyEngineGeneration(s, 12);
  EXPECT_FALSE(s.noDx);
  EXPECT_TRUE(s.useFfmpegHw);
  s.noDx = true;
  s.useDShow = true;
  ApplyEngineGeneration(s, 12);
  EXPECT_TRUE(s.noDx);
  ApplyEngineGeneration(s, 9);
  EXPECT_FALSE(s.useFfmpegHw);

  const std::vector<std::string> box = {"Auto", "192.168.1.5", "10.0.0.7"};
  // Concrete addresses, including one with a port or a comma list, pass through as given; "?"
  // takes the third argument instead.
  EXPECT_EQ(ResolveMulticastInterface("10.0.0.7", box, "Auto"), "10.0.0.7");
  EXPECT_EQ(ResolveMulticastInterface("192.168.1.1:4022", box, "Auto"), "192.168.1.1:4022");
  EXPECT_EQ(ResolveMulticastInterface("1.1.1.1,2.2.2.2", box, "Auto"), "1.1.1.1,2.2.2.2");
  EXPECT_EQ(ResolveMulticastInterface("?", box, "10.0.0.7"), "10.0.0.7");

  EXPECT_EQ(PageAddress("http://a.example/http://"), "http://a.example/");
  EXPECT_EQ(PageAddress("a.example/help"), "http://a.example/help");
  EXPECT_EQ(PageAddress("https://a.example/"), "https://a.example/");
}

TEST_F(SettingsKeysTest, ReportAddressesAndOtherKeys) {
  WriteFile(exeDir.File("Provider.ini"),
            "[Settings]\nreportstat=http://prov/stat\nreportlog=http://prov/log\n"
            "home-url=http://http://home.example/\nfont-charset=204\n");
  ReportAddresses r = ReadReportAddresses("", "http://header/log", "");
  EXPECT_EQ(r.reportStat, "http://prov/stat");  // no header value: the provider's
  EXPECT_EQ(r.reportLog, "http://header/log");  // the header's value, user file empty
  EXPECT_EQ(r.urlTvrec, "");
  WriteStr("reportlog", "http://user/log");
  // A reportlog in the user's file wins over the address passed in, which in turn wins over
  // Provider.ini.
  EXPECT_EQ(ReadReportAddresses("", "http://header/log", "").reportLog, "http://user/log");

  const OtherKeys k = ReadOtherKeys();
  EXPECT_EQ(k.fontCharset, 204);
  // The doubled scheme of home-url in Provider.ini comes back as a single one.
  EXPECT_EQ(k.homeUrl, "http://home.example/");
  // Keys found in neither file come back as their defaults.
  EXPECT_EQ(k.supportUrl, std::string(kDefaultSupportUrl));
  EXPECT_EQ(k.cellsParams, "5;14;3;1;");
  EXPECT_EQ(k.recBgSoutAll, 0);
}
