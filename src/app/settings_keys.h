// The player's configuration keys: what the main form reads while it is created (in two steps),
// with each key's source and default, and the block it writes back at close, in order.
#pragma once

#include <string>

namespace strimora::app {

// Initial states of settings-window controls: used both to build the controls and as the
// defaults of their keys, so a key that was never saved reads as the control shows it.
struct WindowDefaults {
  bool playlistStyle = false;
  bool expertMode = false;
  bool playlistSide = false;  // channel list on the right
  int mux = 0;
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
  bool hlsGetOptionVisible = true;
};

// Default of "video-width": the window sizes of the start layout, with the list's width when
// the list is shown.
int DefaultVideoWidth(int videoAreaWidth, int listWidth, bool listShown);
// "video-height" default (width × 3 / 4 rounded) and the reset of a screen-sized window.
void FixVideoHeight(FormSettings& s, const ScreenSize& screen, bool heightWasStored);

void ReadFormSettingsStep1(FormSettings& s);
void ReadFormSettingsStep2(FormSettings& s, const ScreenSize& screen, int defaultVideoWidth);
// Writes the close-time block in its fixed order, as one replacement of the settings file.
void SaveFormSettings(const FormSettings& s);

std::string DefaultRecordingFolder();

}  // namespace strimora::app
