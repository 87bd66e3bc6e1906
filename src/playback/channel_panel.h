// The values of the settings panel as plain data, and their link to the channel settings
// string (the 19 "|"-separated fields of channel_table.h).
//
// How the user interface uses it (user-interface thread only; nothing here locks):
//   - `ChannelPanel` holds what the per-channel controls show: the five picture sliders,
//     deinterlace and aspect boxes, the crop check box and its four boxes, guide channel and
//     shift, audio track, mono and logo. `GlobalPanel` holds the controls common to every
//     channel (interface, caching, audio language and device, OpenGL, hardware decoding,
//     recording folder, relay switch, volume, the common overrides).
//   - The channel switcher (channel_switcher.h) owns one of each; the panel reads them in its
//     `PanelLoaded()` callback and writes a changed value back into them before it calls
//     `ApplyNow` for that control.
//   - `ChannelPanel::Parse` / `Format` convert without the common overrides; `LoadChannelPanel`
//     / `StoreChannelPanel` apply them (fields 7, 8 and 9 follow the common values when their
//     box is on and the channel is not entry 0). A panel loaded and stored again without a
//     change gives back the same string.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace strimora::playback {

// Entries of the deinterlace box (field 7 is an index into this list; 0 = off).
inline constexpr std::array<std::string_view, 9> kDeinterlaceModes = {
    "None", "Blend", "Mean", "Bob", "Linear", "X", "Discard", "Yadif", "Yadif2x"};
// Entries of the aspect box; the box also takes typed text. "None" = the stream's own.
inline constexpr std::array<std::string_view, 8> kAspectRatios = {
    "None", "1:1", "4:3", "16:9", "16:10", "14:9", "221:100", "5:4"};
// The audio-track box lists "None", then " 1" to " 9" (extended when a stream has more).
inline constexpr int kAudioTrackBoxEntries = 10;
// The guide shift slider's range (field 16 holds the position negated).
inline constexpr int kGuideShiftMin = -99;
inline constexpr int kGuideShiftMax = 100;

// The panel of settings common to all channels ("Общие настройки для всех каналов").
struct CommonOverrides {
  bool deinterlaceOn = false;  // "cmn-deinterlace-on"
  int deinterlace = 0;         // "cmn-deinterlace": index into kDeinterlaceModes
  bool ratioOn = false;        // "cmn-ratio-on"
  std::string ratio = "16:9";  // "cmn-ratio"
  bool croppingOn = false;     // "cmn-cropping-on"
  bool cropping = false;       // "cmn-cropping"

  // Reads / writes the six keys of the user settings (defaults: the window's).
  static CommonOverrides Load();
  void Save() const;
  bool operator==(const CommonOverrides&) const = default;
};

struct ChannelPanel {
  int contrast = 100;           // field 2, 100 = 1.0
  int brightness = 100;         // field 3
  int hue = 0;                  // field 4, 0 = unchanged
  int saturation = 100;         // field 5
  int gamma = 100;              // field 6
  int deinterlace = 1;          // field 7, index into kDeinterlaceModes
  std::string aspect = "None";  // field 8
  bool crop = false;            // field 9
  std::string cropWidth;        // fields 10 … 13 as typed (may be empty)
  std::string cropHeight;
  std::string cropLeft;
  std::string cropTop;
  std::string guideName;  // field 15
  int guideShift = 0;     // slider position; field 16 holds it negated
  int audioTrack = 1;     // audio-track box index: 0 "None", n " n"; field 17 = index - 1
  bool mono = false;      // field 18
  std::string logo;       // field 19

  // Reads a settings string (missing fields read as empty / 0).
  static ChannelPanel Parse(std::string_view settings);
  // The settings string of these values: "|1|" … "|0|" … each field followed by "|".
  std::string Format() const;
  // The 19 fields as text, in order.
  std::array<std::string, 19> Fields() const;
  // The deinterlace box's text ("None" for an index outside the list).
  std::string DeinterlaceText() const;
  bool operator==(const ChannelPanel&) const = default;
};

// The panel as a switch loads it for channel `channelIndex` from `settings` (the channel's own
// string, or entry 0's when it has none): fields 7, 8 and 9 come from `common` where its box
// is on, except for entry 0.
ChannelPanel LoadChannelPanel(std::string_view settings, const CommonOverrides& common,
                              int channelIndex);
// The string stored for the channel: the panel's values, but where a common box is on (and
// the channel is not entry 0) fields 7, 8 and 9 keep the value of `loadedSettings` (the string
// the panel was loaded from).
std::string StoreChannelPanel(const ChannelPanel& panel, std::string_view loadedSettings,
                              const CommonOverrides& common, int channelIndex);
// Where a common box is on (and the channel is not entry 0) the panel's value becomes the
// common value. Returns true when something changed.
bool TakeCommonValues(const ChannelPanel& panel, CommonOverrides& common, int channelIndex);

// Picture neutral: contrast, brightness, saturation and gamma at 100, hue at 0.
bool IsPictureNeutral(const ChannelPanel& panel);

// The controls common to every channel.
struct GlobalPanel {
  std::string multicast = "Auto";  // "miff": "Auto", a local IPv4 address or a proxy host:port
  std::string cache = "Auto";      // "cache": "Auto" or milliseconds
  std::string audioLanguage;       // "aulang"; empty = the box's first entry (none)
  std::string audioDevice;         // identifier of the chosen libvlc audio device; empty = default
  bool openGl = false;             // "no-dx": the OpenGL output instead of the default
  bool hwDecoding = false;         // "useffmpeghw"
  bool hwDecodingShown = true;     // the hardware decoding box is shown
  std::string recDir;              // "rec-dir"
  bool relay = true;               // "hlsget": the HLS and RTMP relay
  // "Вписать видео по ширине": crop to the video area's proportions when the picture does
  // not fit them and the channel list is hidden.
  bool fitToWidth = false;
  int videoWidth = 0;
  int videoHeight = 0;
  bool pictureFitsWindow = true;
  bool listHidden = false;
  int volume = 50;         // volume slider 0..100
  bool muteShown = false;  // the mute mark is shown
  CommonOverrides common;

  // The crop-to-window case: fitToWidth on, the picture does not fit, the list hidden.
  bool CropToWindow() const { return fitToWidth && !pictureFitsWindow && listHidden; }
};

}  // namespace strimora::playback
