/*
 * Builds libvlc option lists of name and value pairs from the settings panels and the player
 * environment, without calling any player. GlobalOptions covers the multicast interface, caching,
 * audio, snapshots and time stretch; ChannelOptions covers picture sliders, filters, crop, capture
 * tuner, video output, time-shift and hardware decoding. An empty value in a pair is how an option
 * is cleared. Smaller helpers parse comma-separated option strings and capture addresses.
 */
#include "playback/player_options.h"

#include <cmath>

#include "base/text.h"

namespace strimora::playback {

namespace {

// An empty string is not a number, so an empty setting never counts as one.
bool AllDigits(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool IsAuto(const std::string& text) { return base::EqualsNoCase(base::Trim(text), "Auto"); }

}  // namespace

std::vector<std::string> CachingOptionNames() {
  // Gives "udp-caching", "tcp-caching" and so on up to "network-caching".
  std::vector<std::string> names = {"udp", "tcp", "rtp", "http", "ftp", "mms", "network"};
  for (std::string& name : names) name += "-caching";
  return names;
}

OptionList InterfaceOptions(const std::string& multicastSetting) {
  OptionList out = {{"ipv4", "1"}};
  // A name such as "eth0" goes into both options; "Auto", a text with ':' or a plain number such
  // as "2" leaves both empty.
  const bool useInterface = !IsAuto(multicastSetting) &&
                            multicastSetting.find(':') == std::string::npos &&
                            !AllDigits(multicastSetting);
  const std::string value = useInterface ? multicastSetting : "";
  out.emplace_back("miface", value);
  out.emplace_back("miface-addr", value);
  return out;
}

std::string OptionFolder(const std::string& folder) {
  // Backslashes become slashes and one trailing slash is ensured: "C:\rec" gives "C:/rec/"; an
  // empty folder stays empty.
  std::string out = base::ReplaceAll(folder, "\\", "/");
  if (!out.empty() && out.back() != '/') out.push_back('/');
  return out;
}

OptionList GlobalOptions(const GlobalPanel& panel, const PlayerEnvironment& env) {
  OptionList out = InterfaceOptions(panel.multicast);
  // Caching: only a number replaces the engine's own values; "Auto" sets nothing.
  const std::string cache = base::Trim(panel.cache);
  // "1500" sets all seven caching options to 1500; "1.5" or "Auto" sets none.
  if (!IsAuto(cache) && AllDigits(cache)) {
    for (const std::string& name : CachingOptionNames()) out.emplace_back(name, cache);
  }
  out.emplace_back("audio-language", panel.audioLanguage);
  // The chosen audio device travels as this option; the player hands it to libvlc's device
  // choice at every play. An empty identifier (the default device) removes it.
  out.emplace_back("directx-audio-device", panel.audioDevice);
  out.emplace_back("http-reconnect", "1");
  out.emplace_back("disable-screensaver", "0");
  out.emplace_back("no-disable-screensaver", "1");
  out.emplace_back("snapshot-format", "jpg");
  // In mosaic mode snapshots go to the temporary folder without a preview; otherwise they go to
  // the recording folder with one.
  if (env.mosaic) {
    out.emplace_back("snapshot-preview", "0");
    out.emplace_back("no-snapshot-preview", "1");
    out.emplace_back("snapshot-path", OptionFolder(env.tempFolder));
  } else {
    out.emplace_back("snapshot-preview", "1");
    out.emplace_back("snapshot-path", OptionFolder(panel.recDir));
  }
  out.emplace_back("audio-time-stretch", "0");
  out.emplace_back("no-audio-time-stretch", "1");
  return out;
}

// The slider value is divided by 100, so 150 gives 1.5 written with two decimals.
std::string SliderText(int value) { return base::FormatFixed(value / 100.0, 2); }

int RoundToMultipleOfFour(int value) {
  if (value % 4 == 0) return value;
  // Halves go to the even neighbour (banker's rounding), as the settings always did.
  return static_cast<int>(std::nearbyint(value / 4.0)) * 4;
}

std::string CropGeometry(const std::string& width, const std::string& height,
                         const std::string& left, const std::string& top) {
  const std::string w = base::Trim(width), h = base::Trim(height);
  // Without both width and height there is no geometry at all, and the offsets are ignored.
  if (w.empty() || h.empty()) return "";
  std::string geometry =
      std::to_string(RoundToMultipleOfFour(static_cast<int>(base::ReadNumber(w)))) + "x" +
      std::to_string(RoundToMultipleOfFour(static_cast<int>(base::ReadNumber(h))));
  const std::string l = base::Trim(left), t = base::Trim(top);
  // Offsets are appended as typed and only as a pair, as in "720x576+8+0".
  if (!l.empty() && !t.empty()) geometry += "+" + l + "+" + t;
  return geometry;
}

PictureAdjust PictureAdjustOf(const ChannelPanel& panel) {
  PictureAdjust a;
  a.hue = panel.hue;
  // The percent sliders become factors (100 gives 1.0); hue is kept as given.
  a.brightness = static_cast<float>(panel.brightness) / 100.0f;
  a.contrast = static_cast<float>(panel.contrast) / 100.0f;
  a.saturation = static_cast<float>(panel.saturation) / 100.0f;
  a.gamma = static_cast<float>(panel.gamma) / 100.0f;
  return a;
}

bool IsAdjustNeutral(const PictureAdjust& a) {
  return a.hue == 0 && a.brightness == 1.0f && a.contrast == 1.0f && a.saturation == 1.0f &&
         a.gamma == 0.0f;
}

std::string DeinterlaceModeOption(int index) {
  // Index 0 and any index past the table give an empty mode, which the caller reads as no
  // deinterlacing.
  if (index <= 0 || index >= static_cast<int>(kDeinterlaceModes.size())) return "";
  return base::LowerAscii(kDeinterlaceModes[static_cast<size_t>(index)]);
}

bool IsCaptureAddress(const std::string& mrl) {
  return base::FindNoCase(mrl, "dshow://") != std::string::npos;
}

CaptureTuner ParseCaptureAddress(const std::string& mrl) {
  CaptureTuner tuner;
  std::string rest = base::ReplaceAllNoCase(mrl, "dshow://", "");
  // Input 1 when "-cable" appears anywhere in the address, else 2; the channel number is read from
  // what remains after both suffixes are removed.
  tuner.input = base::FindNoCase(rest, "-cable") != std::string::npos ? 1 : 2;
  rest = base::ReplaceAllNoCase(rest, "-air", "");
  rest = base::ReplaceAllNoCase(rest, "-cable", "");
  tuner.channel = static_cast<int>(base::ReadNumber(base::Trim(rest)));
  return tuner;
}

int TunerFrequencyKhz(int channel) {
  // Video carriers of the D/K plan: R1 … R5 and R6 … R12 in the VHF bands, 21 … 69 in UHF.
  static const int kVhf[] = {49750,  59250,  77250,  85250,  93250,  175250,
                             183250, 191250, 199250, 207250, 215250, 223250};
  if (channel >= 1 && channel <= 12) return kVhf[channel - 1];
  // Example: channel 22 gives 471250 + 8000 = 479250 kHz; channels 13 to 20 and anything outside
  // both ranges give 0.
  if (channel >= 21 && channel <= 69) return 471250 + (channel - 21) * 8000;
  return 0;
}

OptionList CaptureOptions(const std::string& mrl) {
  const CaptureTuner tuner = ParseCaptureAddress(mrl);
  OptionList out = {
      {"v4l2-width", "720"},
      {"v4l2-height", "576"},
      {"live-caching", "200"},
      {"v4l2-chroma", "YUY2"},
  };
  // Country 7 broadcasts SECAM D/K.
  if (tuner.country == 7) out.emplace_back("v4l2-standard", "SECAM_DK");
  const int khz = TunerFrequencyKhz(tuner.channel);
  // A channel without a known frequency sends an empty value.
  out.emplace_back("v4l2-tuner-frequency", khz > 0 ? std::to_string(khz) : "");
  return out;
}

std::string ExtraOptionValue(const std::string& extraOptions, const std::string& name) {
  std::string value;
  // Spaces separate items like commas, a leading "--" and letter case are ignored, and the last
  // match wins: "--vout=x11 --verbose=2" with "vout" gives "x11".
  std::string normalised = base::ReplaceAll(extraOptions, " ", ",");
  for (const std::string& item : base::Split(normalised, ',')) {
    const size_t eq = item.find('=');
    if (eq == std::string::npos) continue;
    std::string key = base::Trim(item.substr(0, eq));
    if (key.starts_with("--")) key.erase(0, 2);
    if (base::EqualsNoCase(key, name)) value = base::Trim(item.substr(eq + 1));
  }
  return value;
}

OptionList ChannelOptions(const ChannelPanel& panel, const GlobalPanel& global,
                          const std::string& currentMrl, const PlayerEnvironment& env) {
  OptionList out;
  // The first aspect ratio of the table stands for the default and is sent as empty.
  out.emplace_back("aspect-ratio", panel.aspect == kAspectRatios[0] ? "" : panel.aspect);
  out.emplace_back("contrast", SliderText(panel.contrast));
  out.emplace_back("brightness", SliderText(panel.brightness));
  out.emplace_back("hue", std::to_string(panel.hue));
  out.emplace_back("saturation", SliderText(panel.saturation));
  out.emplace_back("gamma", SliderText(panel.gamma));
  out.emplace_back("autocrop", "0");

  // Filters.
  std::vector<std::string> videoFilters;
  const bool neutral = IsPictureNeutral(panel);
  const std::string mode = DeinterlaceModeOption(panel.deinterlace);
  const std::string geometry =
      panel.crop ? CropGeometry(panel.cropWidth, panel.cropHeight, panel.cropLeft, panel.cropTop)
                 : "";
  if (!neutral) videoFilters.push_back("adjust");
  out.emplace_back("deinterlace", "0");
  if (!mode.empty()) {
    out.emplace_back("deinterlace-mode", mode);
    out.emplace_back("deinterlace", "1");
  }
  // Without a crop geometry the value is "auto"; cropping to the window replaces even a geometry
  // with a ratio such as "1920:1080".
  std::string crop = geometry.empty() ? "auto" : geometry;
  if (global.CropToWindow()) {
    crop = std::to_string(global.videoWidth) + ":" + std::to_string(global.videoHeight);
  }
  out.emplace_back("crop", crop);

  // The capture device: no filters, the device's own picture size, caching and tuner.
  if (IsCaptureAddress(currentMrl)) {
    // A capture address drops the adjust filter and adds the device's size, caching and tuner
    // options.
    videoFilters.clear();
    for (auto& option : CaptureOptions(currentMrl)) out.push_back(std::move(option));
  }

  // Filters of the video output are not used by this engine: an empty value removes any.
  out.emplace_back("vout-filter", "");
  // The filters are joined with ':', so the value is "adjust" or empty.
  out.emplace_back("video-filter", base::Join(videoFilters, ":"));
  out.emplace_back("audio-visual", "");

  if (!global.audioLanguage.empty()) {
    out.emplace_back("audio-language", global.audioLanguage);
  } else {
    // Without a preferred language the panel's 1-based track becomes libvlc's 0-based one: track 1
    // gives "0".
    out.emplace_back("audio-track", std::to_string(panel.audioTrack - 1));
  }
  // Mono: libvlc 3 has no channel-configuration call; its stereo-to-mono audio filter does it.
  out.emplace_back("audio-filter", panel.mono ? "mono" : "");

  // Video output: libvlc's default, or its OpenGL output; a "vout" item of the engine's extra
  // options wins.
  std::string vout = global.openGl ? "gl" : "";
  if (const std::string forced = ExtraOptionValue(env.extraOptions, "vout"); !forced.empty()) {
    vout = forced;
  }
  out.emplace_back("vout", base::LowerAscii(vout));

  // Time-shift files go to the temporary folder (the recording folder when it is missing).
  out.emplace_back("access-filter", "access_filter_timeshift");
  // Time-shift files go to the temporary folder when it exists, else to the recording folder.
  const std::string shiftFolder = env.tempFolderExists ? env.tempFolder : global.recDir;
  out.emplace_back("input-timeshift-path", shiftFolder);
  out.emplace_back("input-timeshift-granularity", "268435456");

  if (global.hwDecodingShown) {
    // Versions starting with "2.0." take "ffmpeg-hw"; every other version takes "avcodec-hw";
    // neither is sent while the option is hidden.
    if (!env.version.starts_with("2.0.")) {
      out.emplace_back("avcodec-hw", global.hwDecoding ? "any" : "none");
    } else {
      out.emplace_back("ffmpeg-hw", global.hwDecoding ? "1" : "0");
    }
  }
  return out;
}

OptionList ParseVarList(const std::string& text) {
  OptionList out;
  for (const std::string& item : base::Split(text, ',')) {
    // Items are split at their first '=', so "x=a=b" gives value "a=b"; "a=1, b = 2,c=" gives
    // (a,1) and (b,2), skipping items without '=' or with an empty name or value.
    const size_t eq = item.find('=');
    if (eq == std::string::npos) continue;
    std::string name = base::Trim(item.substr(0, eq));
    std::string value = base::Trim(item.substr(eq + 1));
    if (name.empty() || value.empty()) continue;
    out.emplace_back(std::move(name), std::move(value));
  }
  return out;
}

}  // namespace strimora::playback
