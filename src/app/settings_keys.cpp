/*
 * Maps the player's configuration keys onto FormSettings. ReadFormSettingsStep1 and
 * ReadFormSettingsStep2 fill the struct from the user and provider files, taking defaults from
 * WindowDefaults, the screen size, the environment and files next to the executable.
 * SaveFormSettings writes the close-time block back inside one SettingsBatch. Some fields depend
 * on ones read before them, so the order of reads inside each step matters. Helpers format and
 * parse computed values (colours, inactivity time, page addresses) and read keys that other parts
 * of the core need later.
 */
#include "app/settings_keys.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "app/profile.h"
#include "app/settings.h"
#include "base/text.h"
#include "platform/files.h"

namespace strimora::app {
namespace {

// Short names for the three sources used in the read lists below: user file only, provider file
// only, and provider value overridden by the user's.
constexpr auto U = SettingsSource::UserOnly;
constexpr auto P = SettingsSource::ProviderOnly;
constexpr auto PU = SettingsSource::ProviderThenUser;

// Output of `xdg-user-dir NAME`, or empty.
std::string XdgUserDir(const char* name) {
  // Runs through the shell with errors dropped; every output line is appended and the whole is
  // trimmed, so a failed popen or no output gives an empty string.
  std::string cmd = std::string("xdg-user-dir ") + name + " 2>/dev/null";
  FILE* pipe = ::popen(cmd.c_str(), "r");
  if (!pipe) return {};
  char buf[4096];
  std::string out;
  while (std::fgets(buf, sizeof buf, pipe)) out += buf;
  ::pclose(pipe);
  return base::Trim(out);
}

// True when a shared library named after the executable with a fixed plugin suffix exists in the
// executable's folder.
bool DecryptionPluginPresent() {
  return platform::FileExists(
      platform::JoinPath(Profile().exeFolder, Profile().exeName + ".Plugin.Morvane.so"));
}

}  // namespace

const WindowDefaults& DefaultsOfWindow() {
  // Built once on the first call; every caller shares this one instance.
  static const WindowDefaults defaults;
  return defaults;
}

std::string DefaultRecordingFolder() {
  const char* home = std::getenv("HOME");
  // An unset or empty HOME falls back to /tmp.
  const std::string homeDir = home && *home ? home : "/tmp";
  std::string videos = XdgUserDir("VIDEOS");
  // An answer equal to the home folder counts as no answer, and home + "/Videos" is tried instead.
  // If the chosen Videos folder does not exist, the search moves on to Documents and then to home
  // itself.
  if (videos.empty() || videos == homeDir) videos = homeDir + "/Videos";
  if (platform::FolderExists(videos)) return videos;
  std::string documents = XdgUserDir("DOCUMENTS");
  if (!documents.empty() && platform::FolderExists(documents)) return documents;
  return homeDir;
}

int DefaultVideoWidth(int videoAreaWidth, int listWidth, bool listShown) {
  // Example: video area 640 and list 200 give 840 with the list shown, 640 without.
  return videoAreaWidth + (listShown ? listWidth : 0);
}

void FixVideoHeight(FormSettings& s, const ScreenSize& screen, bool heightWasStored) {
  // Example: width 1366 gives 1024.5, which lround takes to 1025.
  if (!heightWasStored) s.videoHeight = static_cast<int>(std::lround(s.videoWidth * 3.0 / 4.0));
  // A window exactly the screen's size, such as 1920×1080 on a 1920×1080 screen, is reset to
  // 720×576; one pixel less keeps it.
  if (s.videoWidth == screen.width && s.videoHeight == screen.height) {
    s.videoWidth = 720;
    s.videoHeight = 576;
  }
}

void ReadFormSettingsStep1(FormSettings& s) {
  const WindowDefaults& w = DefaultsOfWindow();
  s.panelMini = ReadBool("panel-mini", true, U);
  s.useDShow = ReadBool("usedshow", false, U);
  s.fontBold = ReadBool("font-bold", false, U);
  s.font = ReadStr("font", "Sans Serif", U);
  s.playlistScroll = ReadBool("playlist-scroll", false, U);
  s.playlistScale = ReadInt("playlist-scale", 100, U);
  s.initVlcVars = ReadStr("initvlcvars", "", U);
  s.recDelay = ReadBool("rec-delay", false, U);
  s.setVlcVars = ReadStr("setvlcvars", "", U);
  s.hlsgetShowLog = ReadBool("hlsget-showlog", false, U);
  s.playlistStyle = ReadBool("playlist-style", w.playlistStyle, U);
  s.urlM3u = ReadPrefixedStr("url-m3u", "", U);
  // Its default depends on urlM3u, so the list address must be read first: an address IsNetUrl
  // accepts turns autoload on unless the key says otherwise.
  s.m3uAutoload = ReadPrefixedBool("m3uautoload", IsNetUrl(s.urlM3u, true), U);
  s.urlTvg = ReadPrefixedStr("url-tvg", "", U);
  s.urlTvgHash = ReadPrefixedStr("url-tvg-hash", "", U);
  s.tvgSensLimit = ReadInt("tvg-senslimit", 10, PU);
  s.cache = ReadStr("cache", "Auto", PU);
  s.expertMode = ReadBool("expertmode", w.expertMode, U);
}

void ApplyEngineGeneration(FormSettings& s, int generation) {
  // Example: generation 11 changes neither flag; 12 with useDShow off clears noDx; 10 clears
  // useFfmpegHw.
  if (generation >= 12 && !s.useDShow) s.noDx = false;
  if (generation < 11) s.useFfmpegHw = false;
}

std::string ResolveMulticastInterface(const std::string& miff,
                                      const std::vector<std::string>& boxEntries,
                                      const std::string& picked) {
  // A ':' or ',' anywhere keeps the text without looking at the box; otherwise it must equal an
  // entry exactly, case included, so the stored default "?" becomes picked unless the box holds
  // "?".
  if (miff.find(':') != std::string::npos || miff.find(',') != std::string::npos) return miff;
  if (std::find(boxEntries.begin(), boxEntries.end(), miff) != boxEntries.end()) return miff;
  return picked;
}

void ReadFormSettingsStep2(FormSettings& s, const ScreenSize& screen, int defaultVideoWidth) {
  const WindowDefaults& w = DefaultsOfWindow();
  s.panelLeft = ReadInt("panel-left", 15, U);
  s.panelTop = ReadInt("panel-top", 15, U);
  // Heights below 93 are raised to 93.
  s.panelHeight = std::max(93, ReadInt("panel-height", 382, U));
  s.videoLeft = ReadInt("video-left", w.videoLeft, U);
  s.videoTop = ReadInt("video-top", w.videoTop, U);
  s.playlist = ReadBool("playlist", true, U);
  s.videoWidth = ReadInt("video-width", defaultVideoWidth, U);
  // Checked before the read because ReadInt cannot tell a stored value from its default;
  // FixVideoHeight then recomputes only a height that was never stored.
  const bool heightStored = KeyExists("video-height");
  s.videoHeight = ReadInt("video-height", static_cast<int>(std::lround(s.videoWidth * 3.0 / 4.0)), U);
  FixVideoHeight(s, screen, heightStored);
  s.panelOnTop = ReadBool("panel-ontop", false, U);
  s.panel = ReadBool("panel", true, U);
  // Values above 2 become 2.
  s.cfgPage = std::min(2, ReadInt("cfgpage", 0, U));
  s.volume = ReadInt("volume", 10, U);
  s.volumeMute = ReadBool("volume-mute", false, U);
  s.zoom = ReadInt("zoom", 0, U);
  s.playlistSide = ReadBool("playlist-side", w.playlistSide, U);
  s.miff = ReadStr("miff", "?", U);
  s.lanSubnet = ReadStr("lansubnet", "", P);
  s.auLang = ReadStr("aulang", "", PU);
  s.audioCard = ReadStr("audio-card", "", U);
  // Clamped to an index of kMuxEntries: 7 becomes 2 and -1 becomes 0.
  s.mux = std::clamp(ReadInt("mux", w.mux, PU), 0, static_cast<int>(kMuxEntries.size()) - 1);
  s.recDir = ReadStr("rec-dir", DefaultRecordingFolder(), U);
  s.colors = ReadStr("colors", "", PU);
  s.videoOnTop = ReadBool("video-ontop", false, U);
  s.videoFsOnTop = ReadBool("video-fs-ontop", true, U);
  s.cmnDeinterlaceOn = ReadBool("cmn-deinterlace-on", w.cmnDeinterlaceOn, U);
  s.cmnDeinterlace = ReadInt("cmn-deinterlace", w.cmnDeinterlace, U);
  s.cmnRatioOn = ReadBool("cmn-ratio-on", w.cmnRatioOn, U);
  s.cmnRatio = ReadStr("cmn-ratio", w.cmnRatio, U);
  s.cmnCroppingOn = ReadBool("cmn-cropping-on", w.cmnCroppingOn, U);
  s.cmnCropping = ReadBool("cmn-cropping", w.cmnCropping, U);
  // Integer ratio times 100: 1920×1080 gives 177 and defaults to 1, while 1680×1050 gives 160 and
  // defaults to 0; a zero height skips the division and gives 0.
  const int overflowDefault = screen.height > 0 && screen.width * 100 / screen.height >= 161 ? 1 : 0;
  s.videoHeightOverflow = std::min(2, ReadInt("video-height-overflow", overflowDefault, U));
  s.userColors = ReadBool("usercolors", true, U);
  s.inTaskbar = ReadBool("intaskbar", w.inTaskbar, U);
  s.noDx = ReadBool("no-dx", w.noDx, U);
  s.autoSwitch = ReadBool("autoswitch", w.autoSwitch, U);
  s.useFfmpegHw = ReadBool("useffmpeghw", w.useFfmpegHw, PU);
  s.osdTime = std::min(2, ReadInt("osdtime", 0, U));
  s.rcServ = ReadBool("rcserv", w.rcServ, U);
  s.rcServPort = ReadInt("rcserv-port", 1331, U);
  s.pluginUpdaterUrl = ReadStr("plugin.updater.url", "", P);
  // A non-empty "productname" in the provider file's "Setup" section counts as a custom product.
  const bool customProduct =
      !IniReadString(AppFile(AppFileKind::ProviderSettings), "Setup", "productname", "").empty();
  s.updateCheckOptionVisible =
      s.pluginUpdaterUrl.empty() && !DecryptionPluginPresent() && !customProduct;
  // When the option is hidden, the stored "update-check" is not read and the check is off.
  s.updateCheck = s.updateCheckOptionVisible && ReadBool("update-check", true, U);
  // Reports to the provider go out only once the user has allowed them.
  s.reportConsent = ReadBool("report-consent", false, U);
  s.inactiveTime = ReadStr("inactivetime", "0", PU);
  if (s.inactiveTime != "0") s.inactiveTime = ReadStr("inactivetime", "3", PU);
  s.hlsGetOptionVisible = !DecryptionPluginPresent();
  // With the plugin present, hlsGet is false whatever the key holds.
  s.hlsGet = s.hlsGetOptionVisible && ReadBool("hlsget", w.hlsGet, PU);
  s.mrl = ReadPrefixedStr("mrl", "?", U);
  s.panelBorder = ReadBool("panel-border", true, PU);
  s.docked = ReadBool("docked", w.docked, U);
  s.videoFs = ReadBool("video-fs", false, U);
  s.panelFs = ReadBool("panel-fs", false, U);
  s.videoFixPos = ReadBool("video-fixpos", true, U);
  s.iffMon = ReadInt("iffmon", 0, U);
  s.playlistCollapse = ReadPrefixedStr("playlist-collapse", "", U);
  s.playlistFavs = ReadPrefixedStr("playlist-favs", "", U);
  s.playlistFilter = ReadInt("playlist-filter", 0, U);
}

void SaveFormSettings(const FormSettings& s) {
  // Lives until the function returns, so each write below goes into the batch instead of straight
  // to the file.
  SettingsBatch batch;
  WriteInt("panel-left", s.panelLeft);
  WriteInt("panel-top", s.panelTop);
  WriteInt("panel-height", s.panelHeight);
  WriteBool("panel-ontop", s.panelOnTop);
  WriteBool("panel-border", s.panelBorder);
  WriteBool("panel-fs", s.panelFs);
  WriteBool("panel", s.panel);
  WriteInt("video-left", s.videoLeft);
  WriteInt("video-top", s.videoTop);
  WriteInt("video-width", s.videoWidth);
  WriteInt("video-height", s.videoHeight);
  WriteBool("video-ontop", s.videoOnTop);
  WriteBool("video-fs-ontop", s.videoFsOnTop);
  WriteBool("video-fs", s.videoFs);
  WriteBool("docked", s.docked);
  WriteBool("cmn-deinterlace-on", s.cmnDeinterlaceOn);
  WriteInt("cmn-deinterlace", s.cmnDeinterlace);
  WriteBool("cmn-ratio-on", s.cmnRatioOn);
  WriteStr("cmn-ratio", s.cmnRatio);
  WriteBool("cmn-cropping-on", s.cmnCroppingOn);
  WriteBool("cmn-cropping", s.cmnCropping);
  WriteBool("playlist", s.playlist);
  WritePrefixedStr("playlist-collapse", s.playlistCollapse);
  WritePrefixedStr("playlist-favs", s.playlistFavs);
  WriteInt("playlist-filter", s.playlistFilter);
  WriteBool("playlist-side", s.playlistSide);
  WriteBool("playlist-style", s.playlistStyle);
  WriteBool("playlist-scroll", s.playlistScroll);
  WriteInt("playlist-scale", s.playlistScale);
  WriteBool("panel-mini", s.panelMini);
  WritePrefixedStr("mrl", s.mrl);
  WriteInt("volume", s.volume);
  WriteBool("volume-mute", s.volumeMute);
  WriteInt("zoom", s.zoom);
  WriteStr("miff", s.miff);
  WriteStr("aulang", s.auLang);
  WriteInt("mux", s.mux);
  WriteStr("rec-dir", s.recDir);
  WriteStr("colors", s.colors);
  WriteBool("usercolors", s.userColors);
  WriteBool("intaskbar", s.inTaskbar);
  WriteBool("no-dx", s.noDx);
  WriteInt("video-height-overflow", s.videoHeightOverflow);
  WritePrefixedStr("url-m3u", s.urlM3u);
  WriteStr("audio-card", s.audioCard);
  WritePrefixedStr("url-tvg", s.urlTvg);
  WritePrefixedStr("url-tvg-hash", s.urlTvgHash);
  WriteBool("autoswitch", s.autoSwitch);
  WriteStr("cache", s.cache);
  WritePrefixedBool("m3uautoload", s.m3uAutoload);
  WriteStr("inactivetime", s.inactiveTime);
  WriteBool("rcserv", s.rcServ);
  WriteStr("rcserv-port", std::to_string(s.rcServPort));
  WriteBool("useffmpeghw", s.useFfmpegHw);
  WriteBool("expertmode", s.expertMode);
  WriteBool("rec-delay", s.recDelay);
  WriteInt("osdtime", s.osdTime);
  WriteInt("cfgpage", s.cfgPage);
  // Hidden options are not written, so a value stored earlier stays untouched.
  if (s.updateCheckOptionVisible) WriteBool("update-check", s.updateCheck);
  if (s.hlsGetOptionVisible) WriteBool("hlsget", s.hlsGet);
  // Keys of our own come after the block the older versions wrote.
  WriteBool("report-consent", s.reportConsent);
}

std::string FormatColors(const std::array<int, 7>& colours) {
  std::string out;
  // Example: {1,2,3,4,5,6,7} gives "1;2;3;4;5;6;7;", with a trailing ";".
  for (const int c : colours) out += std::to_string(c) + ";";
  return out;
}

std::array<int, 7> ParseColors(const std::string& text, const std::array<int, 7>& builtIn) {
  std::array<int, 7> out = builtIn;
  const std::vector<std::string> fields = base::Split(text, ';');
  // Only the first seven fields count, and a field TryParseInt rejects keeps builtIn's value:
  // "10;;x" changes only the first colour.
  for (size_t i = 0; i < out.size() && i < fields.size(); ++i) {
    int64_t v;
    if (base::TryParseInt(fields[i], v)) out[i] = static_cast<int>(v);
  }
  return out;
}

std::string FormatInactiveTime(bool on, double days) {
  if (!on) return "0";
  // Days become hours rounded to thousandths: 1/7 day is 3.428571… hours, stored as 3.429.
  return base::FormatFixed(std::lround(days * 24.0 * 1000.0) / 1000.0, 3);
}

bool InactiveTimeOn(const FormSettings& s) { return s.inactiveTime != "0"; }

double InactiveTimeHours(const FormSettings& s) {
  double hours = 3;
  // Off, or text TryParseFloat rejects, gives the 3-hour fallback.
  if (InactiveTimeOn(s) && base::TryParseFloat(s.inactiveTime, hours)) return hours;
  return 3;
}

ReportAddresses ReadReportAddresses(const std::string& headerStat, const std::string& headerLog,
                                    const std::string& headerTvrec) {
  const auto read = [](const char* key, const std::string& header) {
    // With a header value, the user's key is read with it as default and the provider file is
    // ignored; without one, the provider value is the default of the user's.
    return header.empty() ? ReadStr(key, "", PU) : ReadStr(key, header, U);
  };
  return {read("reportstat", headerStat), read("reportlog", headerLog),
          read("url-tvrec", headerTvrec)};
}

std::string PageAddress(const std::string& value) {
  const std::string bare = base::ReplaceAllNoCase(value, "http://", "");
  if (base::StartsWithNoCase(bare, "https://")) return bare;
  return "http://" + bare;
}

OtherKeys ReadOtherKeys() {
  OtherKeys k;
  k.fontCharset = ReadInt("font-charset", 1, PU);
  // Provider-only keys: an entry in the user file never changes the home or support page.
  k.homeUrl = PageAddress(ReadStr("home-url", kDefaultHomeUrl, P));
  k.supportUrl = PageAddress(ReadStr("support-url", kDefaultSupportUrl, P));
  k.cellsNotifyUrl = ReadStr("cellsnotifyurl", "", U);
  k.cellsParams = ReadStr("cellsparams", kDefaultCellsParams, U);
  k.recBgSoutAll = ReadInt("rec-bg-soutall", 0, U);
  k.recBgTranscode = ReadStr("rec-bg-transcode", "", U);
  return k;
}

}  // namespace strimora::app
