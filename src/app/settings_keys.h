// The player's configuration keys: what the main form reads while it is created (in two steps),
// with each key's source and default, and the block it writes back at close, in order.
//
// How the user interface calls it (UI thread): ReadFormSettingsStep1 and ...Step2 at their
// moments of the form's creation, ApplyEngineGeneration once the engine is loaded, the
// controls built from DefaultsOfWindow() (the same values are the defaults of their keys), and
// SaveFormSettings at close after the computed values (FormatColors, FormatInactiveTime, the
// "mrl" value of channels::LastChannelValue, window states) were put into FormSettings.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace strimora::app {

// Initial states of settings-window controls: used both to build the controls and as the
// defaults of their keys, so a key that was never saved reads as the control shows it.
struct WindowDefaults {
  bool playlistStyle = false;
  bool expertMode = false;
  bool playlistSide = false;  // channel list on the right
  int mux = 2;                // "TS"
  bool cmnDeinterlaceOn = false;
  int cmnDeinterlace = 0;
  bool cmnRatioOn = false;
  std::string cmnRatio = "16:9";
  bool cmnCroppingOn = false;
  bool cmnCropping = false;
  bool inTaskbar = true;
  bool noDx = false;
  bool autoSwitch = false;
  bool useFfmpegHw = false;
  bool rcServ = false;
  bool hlsGet = true;
  bool docked = true;
  int videoLeft = 80;
  int videoTop = 60;
};
const WindowDefaults& DefaultsOfWindow();

// The recording container box ("mux" holds the index).
inline constexpr std::array<std::string_view, 3> kMuxEntries = {"PS", "DUMP", "TS"};
// The multicast interface box's first entry; the others are the local IPv4 addresses.
inline constexpr std::string_view kMulticastAuto = "Auto";
// Default "cellsparams" (channel-surfing view).
inline constexpr std::string_view kDefaultCellsParams = "5;14;3;1;";
// The program's home and documentation pages ("home-url", "support-url" of Provider.ini
// replace them).
inline constexpr std::string_view kDefaultHomeUrl = "https://strimora.org/";
inline constexpr std::string_view kDefaultSupportUrl = "https://strimora.org/docs/";

struct ScreenSize {
  int width = 1920;
  int height = 1080;
};

struct FormSettings {
  // step 1
  bool panelMini = true;
  bool useDShow = false;
  bool fontBold = false;
  std::string font;
  bool playlistScroll = false;
  int playlistScale = 100;
  std::string initVlcVars;
  bool recDelay = false;
  std::string setVlcVars;
  bool hlsgetShowLog = false;
  bool playlistStyle = false;
  std::string urlM3u;
  bool m3uAutoload = false;
  std::string urlTvg;
  std::string urlTvgHash;
  int tvgSensLimit = 10;
  std::string cache = "Auto";
  bool expertMode = false;
  // step 2
  int panelLeft = 15, panelTop = 15, panelHeight = 382;
  int videoLeft = 0, videoTop = 0;
  bool playlist = true;
  int videoWidth = 720, videoHeight = 540;
  bool panelOnTop = false;
  bool panel = true;
  int cfgPage = 0;
  int volume = 10;
  bool volumeMute = false;
  int zoom = 0;
  bool playlistSide = false;
  std::string miff = "?";
  std::string lanSubnet;
  std::string auLang;
  std::string audioCard;
  int mux = 0;
  std::string recDir;
  std::string colors;
  bool videoOnTop = false;
  bool videoFsOnTop = true;
  bool cmnDeinterlaceOn = false;
  int cmnDeinterlace = 0;
  bool cmnRatioOn = false;
  std::string cmnRatio;
  bool cmnCroppingOn = false;
  bool cmnCropping = false;
  int videoHeightOverflow = 0;
  bool userColors = true;
  bool inTaskbar = true;
  bool noDx = false;
  bool autoSwitch = false;
  bool useFfmpegHw = false;
  int osdTime = 0;
  bool rcServ = false;
  int rcServPort = 1331;
  bool updateCheck = true;
  std::string pluginUpdaterUrl;
  std::string inactiveTime = "0";
  bool hlsGet = true;
  std::string mrl = "?";
  bool panelBorder = true;
  bool docked = true;
  bool videoFs = false;
  bool panelFs = false;
  bool videoFixPos = true;
  int iffMon = 0;
  // read with the channel list
  std::string playlistCollapse;
  std::string playlistFavs;
  int playlistFilter = 0;
  // whether the options behind "update-check" and "hlsget" are shown and enabled
  bool updateCheckOptionVisible = true;
  bool reportConsent = false;  // "report-consent": the user allowed the provider's reports
  bool hlsGetOptionVisible = true;
};

// Default of "video-width": the window sizes of the start layout, with the list's width when
// the list is shown.
int DefaultVideoWidth(int videoAreaWidth, int listWidth, bool listShown);
// "video-height" default (width × 3 / 4 rounded) and the reset of a screen-sized window.
void FixVideoHeight(FormSettings& s, const ScreenSize& screen, bool heightWasStored);

void ReadFormSettingsStep1(FormSettings& s);
// After the engine is loaded: "no-dx" is forced off with interface generation 12 or later
// (unless DirectShow is used) and "useffmpeghw" below generation 11.
void ApplyEngineGeneration(FormSettings& s, int generation);
// The multicast interface box's text for "miff": a proxy address (with ":"), several addresses
// (with ",") or one of the box's entries stays as read; anything else becomes `picked`, the
// first local address inside "lansubnet" (net::PickLocalAddress(entries, lanSubnet, 0)).
std::string ResolveMulticastInterface(const std::string& miff,
                                      const std::vector<std::string>& boxEntries,
                                      const std::string& picked);
void ReadFormSettingsStep2(FormSettings& s, const ScreenSize& screen, int defaultVideoWidth);
// Writes the close-time block in its fixed order, as one replacement of the settings file.
void SaveFormSettings(const FormSettings& s);

std::string DefaultRecordingFolder();

// Values computed when saved.
// "colors": each colour as a decimal integer followed by ";".
std::string FormatColors(const std::array<int, 7>& colours);
// Reads "colors": a field that is empty or missing keeps the built-in colour.
std::array<int, 7> ParseColors(const std::string& text, const std::array<int, 7>& builtIn);
// "inactivetime": off "0"; on, the control's days as hours with at most three decimals.
std::string FormatInactiveTime(bool on, double days);
// The inactivity option is on when "inactivetime" is not "0"; its time-out in hours (the
// control holds 3 hours when off).
bool InactiveTimeOn(const FormSettings& s);
double InactiveTimeHours(const FormSettings& s);

// "reportstat", "reportlog", "url-tvrec": the channel list's header values win as defaults of
// the user's own values; without one, the provider's value is the default.
struct ReportAddresses {
  std::string reportStat;
  std::string reportLog;
  std::string urlTvrec;
};
ReportAddresses ReadReportAddresses(const std::string& headerStat, const std::string& headerLog,
                                    const std::string& headerTvrec);

// Keys other parts of the core read at their own moments.
struct OtherKeys {
  int fontCharset = 1;        // "font-charset" (PU)
  std::string homeUrl;        // "home-url" (P), normalised as PageAddress does
  std::string supportUrl;     // "support-url" (P)
  std::string cellsNotifyUrl;  // "cellsnotifyurl" (U)
  std::string cellsParams;    // "cellsparams" (U)
  int recBgSoutAll = 0;       // "rec-bg-soutall" (U)
  std::string recBgTranscode;  // "rec-bg-transcode" (U)
};
OtherKeys ReadOtherKeys();
// A page address from "home-url"/"support-url": every "http://" is removed and one is put in
// front; an "https://" address stays https.
std::string PageAddress(const std::string& value);

}  // namespace strimora::app
