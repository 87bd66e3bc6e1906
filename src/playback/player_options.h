// The settings panel turned into libvlc options: pure functions from panel values to the
// ordered list of (name, value) pairs that the switcher hands to `player_setvar` (an empty
// value removes a pending option). Nothing here touches a player, so every rule is testable
// as a table; channel_switcher.h makes the calls.
//
// Threads: pure functions, callable from any thread.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "playback/channel_panel.h"

namespace strimora::playback {

using OptionList = std::vector<std::pair<std::string, std::string>>;

// What the options depend on besides the panel.
struct PlayerEnvironment {
  std::string version = "3.0.0";  // libvlc's version text
  std::string tempFolder;         // the instance's temporary folder (".tmp")
  bool tempFolderExists = true;
  bool mosaic = false;       // the channel-surfing grid ("/cells") is shown
  std::string extraOptions;  // "initvlcvars": its "vout" item overrides the output
};

// "udp", "tcp", "rtp", "http", "ftp", "mms" and "network", each + "-caching".
std::vector<std::string> CachingOptionNames();

// "ipv4" = "1"; "miface" and "miface-addr" = the interface box text when it is not "Auto",
// holds no ":" and is not all digits, otherwise both empty.
OptionList InterfaceOptions(const std::string& multicastSetting);

// Steps 1 to 7 of the global options: interface, caching, audio language and device, the
// fixed options, snapshot folder and preview, time stretching. (The volume is the switcher's.)
OptionList GlobalOptions(const GlobalPanel& panel, const PlayerEnvironment& env);

// The folder as libvlc gets it: "\" turned into "/", a trailing "/" added.
std::string OptionFolder(const std::string& folder);

// Numbers as text: slider / 100 with a point and without trailing zeros (125 → "1.25").
std::string SliderText(int value);
// round(v / 4) × 4 with halves to the even neighbour (718 → 720, 722 → 720).
int RoundToMultipleOfFour(int value);
// width + "x" + height (each rounded to a multiple of 4), then "+" + left + "+" + top only
// when both left and top are given. Empty when width or height is empty.
std::string CropGeometry(const std::string& width, const std::string& height,
                         const std::string& left, const std::string& top);

// The arguments of `SetAdjust` for the panel (hue as is, the others / 100).
struct PictureAdjust {
  int hue = 0;
  float brightness = 1.0f;
  float contrast = 1.0f;
  float saturation = 1.0f;
  float gamma = 1.0f;
  bool operator==(const PictureAdjust&) const = default;
};
PictureAdjust PictureAdjustOf(const ChannelPanel& panel);
// SetAdjust's own neutral case (gamma 0.0): with the default sliders gamma is 1.0, so the
// adjustment stays enabled with neutral values.
bool IsAdjustNeutral(const PictureAdjust& adjust);

// The libvlc deinterlace mode of a box index ("blend", …; empty for None).
std::string DeinterlaceModeOption(int index);

// Capture addresses. Channel lists write the local capture device as "dshow://" followed by
// the tuner channel and "-air" or "-cable" ("dshow://5-cable"); on this platform the device
// is libvlc's "v4l2://".
struct CaptureTuner {
  int channel = 0;  // the address with "dshow://", "-air" and "-cable" removed, as a number
  int input = 2;    // 1 cable, 2 air (antenna)
  int country = 7;  // the tuner's country code
};
bool IsCaptureAddress(const std::string& mrl);
CaptureTuner ParseCaptureAddress(const std::string& mrl);
// Video carrier frequency in kHz of a broadcast channel of the D/K channel plan (R1 … R12,
// 21 … 69); 0 when the channel is not in the plan.
int TunerFrequencyKhz(int channel);
// The capture options for v4l2: picture size 720x576, caching 200 ms, chroma YUY2, and the
// tuner frequency of the channel when the plan has it.
OptionList CaptureOptions(const std::string& mrl);

// Step 3 of the per-channel options (aspect, picture, filters, crop, capture device, audio,
// video output, time-shift, hardware decoding), in order, for the channel whose address is
// `currentMrl`.
OptionList ChannelOptions(const ChannelPanel& panel, const GlobalPanel& global,
                          const std::string& currentMrl, const PlayerEnvironment& env);

// "setvlcvars": comma-separated name=value items, each split at its first "="; items with an
// empty name or value are skipped.
OptionList ParseVarList(const std::string& text);

// The value of item `name` in a list of name=value items separated by commas or blanks
// ("initvlcvars"); empty when absent.
std::string ExtraOptionValue(const std::string& extraOptions, const std::string& name);

}  // namespace strimora::playback
