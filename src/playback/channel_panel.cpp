/*
 * Converts between a channel's settings string and the ChannelPanel values, and applies the common
 * overrides to deinterlace, aspect and crop. Parse reads fields by their one-based number, Fields
 * builds all 19 strings back, and Format joins them. LoadChannelPanel lays the common values over
 * fields 7 to 9. StoreChannelPanel puts the channel's own stored values back in those fields, so a
 * common value is not copied into each channel's string. TakeCommonValues carries the panel's
 * edits of those three values into the overrides.
 */
#include "playback/channel_panel.h"

#include "app/settings.h"
#include "app/settings_keys.h"
#include "base/text.h"
#include "channels/channel_table.h"

namespace strimora::playback {

namespace {

int FieldNumber(std::string_view settings, int n) {
  return static_cast<int>(base::ReadNumber(channels::SettingsField(settings, n)));
}

// Entry 0 never takes the common values, even with a box on. For example, on=true with index 0
// gives false, while index 3 gives true.
bool UsesCommon(bool on, int channelIndex) { return on && channelIndex != 0; }

std::string JoinFields(const std::array<std::string, 19>& fields) {
  // A leading "|" and then each field followed by "|". For example, fields "1", "100", … give
  // "|1|100|…|": 20 separators for 19 fields.
  std::string out = "|";
  for (const std::string& field : fields) {
    out += field;
    out.push_back('|');
  }
  return out;
}

}  // namespace

CommonOverrides CommonOverrides::Load() {
  const app::WindowDefaults& d = app::DefaultsOfWindow();
  CommonOverrides c;
  // Each key falls back to the window's default when unset.
  c.deinterlaceOn = app::ReadBool("cmn-deinterlace-on", d.cmnDeinterlaceOn);
  c.deinterlace = app::ReadInt("cmn-deinterlace", d.cmnDeinterlace);
  c.ratioOn = app::ReadBool("cmn-ratio-on", d.cmnRatioOn);
  c.ratio = app::ReadStr("cmn-ratio", d.cmnRatio);
  c.croppingOn = app::ReadBool("cmn-cropping-on", d.cmnCroppingOn);
  c.cropping = app::ReadBool("cmn-cropping", d.cmnCropping);
  return c;
}

void CommonOverrides::Save() const {
  app::WriteBool("cmn-deinterlace-on", deinterlaceOn);
  app::WriteInt("cmn-deinterlace", deinterlace);
  app::WriteBool("cmn-ratio-on", ratioOn);
  app::WriteStr("cmn-ratio", ratio);
  app::WriteBool("cmn-cropping-on", croppingOn);
  app::WriteBool("cmn-cropping", cropping);
}

ChannelPanel ChannelPanel::Parse(std::string_view settings) {
  ChannelPanel p;
  p.contrast = FieldNumber(settings, 2);
  p.brightness = FieldNumber(settings, 3);
  p.hue = FieldNumber(settings, 4);
  p.saturation = FieldNumber(settings, 5);
  p.gamma = FieldNumber(settings, 6);
  p.deinterlace = FieldNumber(settings, 7);
  p.aspect = channels::SettingsField(settings, 8);
  p.crop = channels::SettingsField(settings, 9) == "1";
  p.cropWidth = channels::SettingsField(settings, 10);
  p.cropHeight = channels::SettingsField(settings, 11);
  p.cropLeft = channels::SettingsField(settings, 12);
  p.cropTop = channels::SettingsField(settings, 13);
  p.guideName = channels::SettingsField(settings, 15);
  // The stored field is negated: field "5" gives slider position -5, and Fields writes it back as
  // "5".
  p.guideShift = -FieldNumber(settings, 16);
  // Field 0 becomes box index 1 (" 1"), and field -1 becomes index 0 ("None").
  p.audioTrack = FieldNumber(settings, 17) + 1;
  p.mono = channels::SettingsField(settings, 18) == "1";
  p.logo = channels::SettingsField(settings, 19);
  return p;
}

std::array<std::string, 19> ChannelPanel::Fields() const {
  // Array index is the field number minus one. Field 1 is always "1" and field 14 always "0";
  // Parse reads neither.
  return {"1",
          std::to_string(contrast),
          std::to_string(brightness),
          std::to_string(hue),
          std::to_string(saturation),
          std::to_string(gamma),
          std::to_string(deinterlace),
          aspect,
          crop ? "1" : "0",
          cropWidth,
          cropHeight,
          cropLeft,
          cropTop,
          "0",
          guideName,
          std::to_string(-guideShift),
          std::to_string(audioTrack - 1),
          mono ? "1" : "0",
          logo};
}

std::string ChannelPanel::Format() const { return JoinFields(Fields()); }

std::string ChannelPanel::DeinterlaceText() const {
  // An index outside kDeinterlaceModes shows as "None" rather than reading past the array.
  if (deinterlace < 0 || deinterlace >= static_cast<int>(kDeinterlaceModes.size())) return "None";
  return std::string(kDeinterlaceModes[static_cast<size_t>(deinterlace)]);
}

ChannelPanel LoadChannelPanel(std::string_view settings, const CommonOverrides& common,
                              int channelIndex) {
  ChannelPanel p = ChannelPanel::Parse(settings);
  if (UsesCommon(common.deinterlaceOn, channelIndex)) p.deinterlace = common.deinterlace;
  if (UsesCommon(common.ratioOn, channelIndex)) p.aspect = common.ratio;
  if (UsesCommon(common.croppingOn, channelIndex)) p.crop = common.cropping;
  return p;
}

std::string StoreChannelPanel(const ChannelPanel& panel, std::string_view loadedSettings,
                              const CommonOverrides& common, int channelIndex) {
  // Where the common value rules, the channel keeps its own field as it was stored.
  std::array<std::string, 19> fields = panel.Fields();
  // fields[6], [7] and [8] are settings fields 7, 8 and 9, read from the loaded string by their
  // one-based numbers.
  if (UsesCommon(common.deinterlaceOn, channelIndex))
    fields[6] = channels::SettingsField(loadedSettings, 7);
  if (UsesCommon(common.ratioOn, channelIndex))
    fields[7] = channels::SettingsField(loadedSettings, 8);
  if (UsesCommon(common.croppingOn, channelIndex))
    fields[8] = channels::SettingsField(loadedSettings, 9);
  return JoinFields(fields);
}

bool TakeCommonValues(const ChannelPanel& panel, CommonOverrides& common, int channelIndex) {
  const CommonOverrides before = common;
  if (UsesCommon(common.deinterlaceOn, channelIndex)) common.deinterlace = panel.deinterlace;
  if (UsesCommon(common.ratioOn, channelIndex)) common.ratio = panel.aspect;
  if (UsesCommon(common.croppingOn, channelIndex)) common.cropping = panel.crop;
  // The defaulted == compares all six members, so this is true only when one of the three copied
  // values differed.
  return !(before == common);
}

bool IsPictureNeutral(const ChannelPanel& panel) {
  // For the four scaled values, 100 stands for 1.0.
  return panel.contrast == 100 && panel.brightness == 100 && panel.saturation == 100 &&
         panel.gamma == 100 && panel.hue == 0;
}

}  // namespace strimora::playback
