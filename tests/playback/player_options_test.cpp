// The settings panel as options: global and per-channel option tables, crop geometry, the
// capture device, the panel read from and written back to the channel settings string, the
// start-up variables and the start channel.
#include "playback/player_options.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/md5.h"
#include "channels/channel_table.h"
#include "playback/channel_panel.h"
#include "playback/start_channel.h"

namespace strimora::playback {
namespace {

// Settings fields are separated by '|', and field 0 is empty. Here fields 2–6 hold the neutral
// picture values 100|100|0|100|100, field 7 is deinterlace "1", field 8 is aspect "None" and field
// 9 is crop "0".
constexpr const char* kTemplate = "|1|100|100|0|100|100|1|None|0|||||0||0|0|0||";

// The value of `name` in a list, or "<absent>".
std::string ValueOf(const OptionList& options, const std::string& name) {
  // "<absent>" tells a missing option apart from one set to an empty value, which removes an
  // earlier setting of that name.
  std::string value = "<absent>";
  for (const auto& [n, v] : options) {
    if (n == name) value = v;  // the last setting wins, as on the player
  }
  return value;
}

// Counts options whose name ends in `suffix`, such as the "-caching" family.
int CountOf(const OptionList& options, const std::string& suffix) {
  return static_cast<int>(std::count_if(options.begin(), options.end(),
                                        [&](const auto& o) { return o.first.ends_with(suffix); }));
}

// A neutral panel leaves the adjust filter out but still writes contrast, gamma and hue. Moving
// one value off neutral turns the filter on: brightness 125 becomes "1.25", the percent divided by
// 100.
TEST(PlayerOptionsTest, NeutralPictureHasNoAdjustFilterButGammaKeepsAdjustmentOn) {
  const ChannelPanel panel = ChannelPanel::Parse(kTemplate);
  EXPECT_TRUE(IsPictureNeutral(panel));
  // Default GlobalPanel and environment, so only the channel panel shapes the options.
  const OptionList options = ChannelOptions(panel, GlobalPanel{}, "http://h/a.ts", {});
  EXPECT_EQ(ValueOf(options, "video-filter"), "");
  EXPECT_EQ(ValueOf(options, "contrast"), "1");
  EXPECT_EQ(ValueOf(options, "gamma"), "1");
  EXPECT_EQ(ValueOf(options, "hue"), "0");
  const PictureAdjust adjust = PictureAdjustOf(panel);
  EXPECT_EQ(adjust, (PictureAdjust{0, 1.0f, 1.0f, 1.0f, 1.0f}));
  EXPECT_FALSE(IsAdjustNeutral(adjust)) << "gamma 1.0 is not the adjustment's neutral case";

  // A copy that differs from the neutral panel only in brightness.
  ChannelPanel bright = panel;
  bright.brightness = 125;
  const OptionList changed = ChannelOptions(bright, GlobalPanel{}, "http://h/a.ts", {});
  EXPECT_EQ(ValueOf(changed, "video-filter"), "adjust");
  EXPECT_EQ(ValueOf(changed, "brightness"), "1.25");
}

// Width and height are divided by 4, rounded half to even and multiplied back: 722/4 = 180.5 → 180
// → 720, and 726/4 = 181.5 → 182 → 728. Offsets appear only when a top is given, an empty height
// gives no geometry, and spaces around a value are ignored.
TEST(PlayerOptionsTest, CropGeometryTable) {
  struct Case {
    const char *w, *h, *l, *t, *expected;
  } cases[] = {
      {"718", "574", "10", "", "720x576"},        // rounded; no offsets without a top
      {"722", "574", "10", "8", "720x576+10+8"},  // 180.5 → 180 (halves to even)
      {"726", "576", "", "", "728x576"},          // 181.5 → 182
      {"720", "", "0", "0", ""},
      {" 640 ", "480", "0", "0", "640x480+0+0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CropGeometry(c.w, c.h, c.l, c.t), c.expected) << c.w << "x" << c.h;
  }
  // Field 9 "1" turns crop on with 718, 574 and left 10 but no top, giving "720x576". Turning crop
  // off gives "auto" rather than no option.
  ChannelPanel panel = ChannelPanel::Parse("|1|100|100|0|100|100|0|None|1|718|574|10||0||0|0|0||");
  EXPECT_EQ(ValueOf(ChannelOptions(panel, {}, "", {}), "crop"), "720x576");
  panel.crop = false;
  EXPECT_EQ(ValueOf(ChannelOptions(panel, {}, "", {}), "crop"), "auto");
  // The crop-to-window case wins over the channel's own crop.
  GlobalPanel fit;
  fit.fitToWidth = true;
  fit.pictureFitsWindow = false;
  fit.listHidden = true;
  fit.videoWidth = 1280;
  fit.videoHeight = 720;
  panel.crop = true;
  EXPECT_EQ(ValueOf(ChannelOptions(panel, fit, "", {}), "crop"), "1280:720");
}

// The default cache setting adds no caching option. A number sets all seven "-caching" options to
// it, and "15x" is not a number, so it sets none.
TEST(PlayerOptionsTest, CachingAutoSetsNothingAndANumberSetsEveryPrefix) {
  GlobalPanel panel;
  EXPECT_EQ(CountOf(GlobalOptions(panel, {}), "-caching"), 0);
  panel.cache = "1500";
  const OptionList numbered = GlobalOptions(panel, {});
  EXPECT_EQ(CountOf(numbered, "-caching"), 7);
  EXPECT_EQ(ValueOf(numbered, "network-caching"), "1500");
  EXPECT_EQ(ValueOf(numbered, "mms-caching"), "1500");
  panel.cache = "15x";
  EXPECT_EQ(CountOf(GlobalOptions(panel, {}), "-caching"), 0);
}

// The whole list is compared, so order matters as well as content. The screensaver and
// time-stretch settings each appear twice, as the option and its "no-" form. The record folder
// gains a trailing slash.
TEST(PlayerOptionsTest, GlobalOptionsInOrder) {
  GlobalPanel panel;
  panel.multicast = "10.0.0.5";
  panel.audioLanguage = "rus";
  panel.audioDevice = "alsa_output.pci";
  panel.recDir = "/home/User/Videos";
  const OptionList options = GlobalOptions(panel, {});
  const OptionList expected = {
      {"ipv4", "1"},
      {"miface", "10.0.0.5"},
      {"miface-addr", "10.0.0.5"},
      {"audio-language", "rus"},
      {"directx-audio-device", "alsa_output.pci"},
      {"http-reconnect", "1"},
      {"disable-screensaver", "0"},
      {"no-disable-screensaver", "1"},
      {"snapshot-format", "jpg"},
      {"snapshot-preview", "1"},
      // The folder keeps its case: paths are case-sensitive here.
      {"snapshot-path", "/home/User/Videos/"},
      {"audio-time-stretch", "0"},
      {"no-audio-time-stretch", "1"},
  };
  EXPECT_EQ(options, expected);
  // In mosaic mode, snapshots go to the temp folder, with a trailing slash added, and the preview
  // is turned off.
  PlayerEnvironment mosaic;
  mosaic.mosaic = true;
  mosaic.tempFolder = "/tmp/stri1234.tmp";
  EXPECT_EQ(ValueOf(GlobalOptions(panel, mosaic), "snapshot-path"), "/tmp/stri1234.tmp/");
  EXPECT_EQ(ValueOf(GlobalOptions(panel, mosaic), "no-snapshot-preview"), "1");
}

// Field 7 "8" selects yadif2x. The "deinterlace" option is written twice, and ValueOf returns the
// later "1". Field 8 gives the aspect "16:9", field 17 "2" gives audio-track "2", and field 18 "1"
// gives the mono filter. With a temp folder set, timeshift uses it.
TEST(PlayerOptionsTest, DeinterlaceAspectAudioOutputAndDecoding) {
  ChannelPanel panel = ChannelPanel::Parse("|1|100|100|0|100|100|8|16:9|0|||||0||0|2|1||");
  GlobalPanel global;
  PlayerEnvironment env;
  env.tempFolder = "/tmp/t.tmp";
  OptionList options = ChannelOptions(panel, global, "http://h/a.ts", env);
  EXPECT_EQ(ValueOf(options, "deinterlace-mode"), "yadif2x");
  EXPECT_EQ(ValueOf(options, "deinterlace"), "1");  // after the "0" that comes first
  EXPECT_EQ(ValueOf(options, "aspect-ratio"), "16:9");
  EXPECT_EQ(ValueOf(options, "audio-track"), "2");
  EXPECT_EQ(ValueOf(options, "audio-filter"), "mono");
  EXPECT_EQ(ValueOf(options, "vout"), "");
  EXPECT_EQ(ValueOf(options, "input-timeshift-path"), "/tmp/t.tmp");
  EXPECT_EQ(ValueOf(options, "input-timeshift-granularity"), "268435456");
  EXPECT_EQ(ValueOf(options, "avcodec-hw"), "none");
  EXPECT_EQ(DeinterlaceModeOption(8), "yadif2x");
  EXPECT_EQ(DeinterlaceModeOption(0), "");

  // After these changes: deinterlace 0 writes no mode, aspect "None" empties aspect-ratio, and no
  // audio-track is set. OpenGL selects vout "gl". A missing temp folder moves timeshift to the
  // record folder, and hardware decoding gives avcodec-hw "any".
  panel.deinterlace = 0;
  panel.aspect = "None";
  panel.mono = false;
  global.openGl = true;
  global.hwDecoding = true;
  global.audioLanguage = "eng";
  env.tempFolderExists = false;
  global.recDir = "/rec";
  options = ChannelOptions(panel, global, "http://h/a.ts", env);
  EXPECT_EQ(ValueOf(options, "deinterlace"), "0");
  EXPECT_EQ(ValueOf(options, "deinterlace-mode"), "<absent>");
  EXPECT_EQ(ValueOf(options, "aspect-ratio"), "");
  EXPECT_EQ(ValueOf(options, "audio-language"), "eng");
  EXPECT_EQ(ValueOf(options, "audio-track"), "<absent>");
  EXPECT_EQ(ValueOf(options, "audio-filter"), "");
  EXPECT_EQ(ValueOf(options, "vout"), "gl");
  EXPECT_EQ(ValueOf(options, "input-timeshift-path"), "/rec");
  EXPECT_EQ(ValueOf(options, "avcodec-hw"), "any");
  // With version "2.0.8" set, ffmpeg-hw "1" is added. Hiding the hardware-decoding box drops it
  // again.
  env.version = "2.0.8";
  EXPECT_EQ(ValueOf(ChannelOptions(panel, global, "", env), "ffmpeg-hw"), "1");
  // A "vout" item of the engine's extra options wins.
  env.extraOptions = "aout=dummy vout=dummy";
  EXPECT_EQ(ValueOf(ChannelOptions(panel, global, "", env), "vout"), "dummy");
  global.hwDecodingShown = false;
  EXPECT_EQ(ValueOf(ChannelOptions(panel, global, "", env), "ffmpeg-hw"), "<absent>");
}

// "cable" maps to input 1 and "air" to input 2, and the number before the dash is the channel. A
// capture address gets fixed v4l2 size, chroma, standard and caching options. Cable 5 tunes to
// 93250 and air 27 to 519250.
TEST(PlayerOptionsTest, CaptureChannelTunerOptions) {
  const CaptureTuner cable = ParseCaptureAddress("dshow://5-cable");
  EXPECT_EQ(cable.channel, 5);
  EXPECT_EQ(cable.input, 1);
  const CaptureTuner air = ParseCaptureAddress("dshow://27-air");
  EXPECT_EQ(air.channel, 27);
  EXPECT_EQ(air.input, 2);

  ChannelPanel panel = ChannelPanel::Parse(kTemplate);
  panel.brightness = 150;  // filters are dropped for the capture device
  const OptionList options = ChannelOptions(panel, {}, "dshow://5-cable", {});
  EXPECT_EQ(ValueOf(options, "video-filter"), "");
  EXPECT_EQ(ValueOf(options, "v4l2-width"), "720");
  EXPECT_EQ(ValueOf(options, "v4l2-height"), "576");
  EXPECT_EQ(ValueOf(options, "v4l2-chroma"), "YUY2");
  EXPECT_EQ(ValueOf(options, "live-caching"), "200");
  EXPECT_EQ(ValueOf(options, "v4l2-standard"), "SECAM_DK");
  EXPECT_EQ(ValueOf(options, "v4l2-tuner-frequency"), "93250");  // R5
  EXPECT_EQ(ValueOf(ChannelOptions(panel, {}, "dshow://27-air", {}), "v4l2-tuner-frequency"),
            "519250");
  // A channel outside the plan removes an earlier frequency.
  EXPECT_EQ(ValueOf(ChannelOptions(panel, {}, "dshow://15-air", {}), "v4l2-tuner-frequency"), "");
  // A non-capture address gets no v4l2 options at all, not even empty ones.
  EXPECT_EQ(ValueOf(ChannelOptions(panel, {}, "http://h/a.ts", {}), "v4l2-width"), "<absent>");
}

// Parse then Format, and Load then Store, must each reproduce the string byte for byte, including
// negative numbers, empty fields and UTF-8 text. This holds for entry 3 both without and with the
// common overrides.
TEST(ChannelPanelTest, WrittenBackEqualsLoadedWhenNothingChanged) {
  const std::string strings[] = {
      kTemplate,
      "|1|120|90|-15|110|80|7|16:10|1|718|574|10||0|Первый канал|-3|1|1|http://l/1.png|",
      "|1|100|100|0|100|100|0|my 2.35:1|0|720|576|0|0|0|guide|5|-1|0||",
  };
  for (const std::string& s : strings) {
    EXPECT_EQ(ChannelPanel::Parse(s).Format(), s);
    CommonOverrides common;
    EXPECT_EQ(StoreChannelPanel(LoadChannelPanel(s, common, 3), s, common, 3), s);
    // With every common box on, the panel shows the common values and the channel keeps
    // its own fields.
    common = {true, 4, true, "4:3", true, true};
    // The shown panel takes deinterlace 4, aspect "4:3" and crop on from the common values.
    // Storing it still writes back the channel's own fields. TakeCommonValues returns false
    // because nothing differs from the common values.
    const ChannelPanel shown = LoadChannelPanel(s, common, 3);
    EXPECT_EQ(shown.deinterlace, 4);
    EXPECT_EQ(shown.aspect, "4:3");
    EXPECT_TRUE(shown.crop);
    EXPECT_EQ(StoreChannelPanel(shown, s, common, 3), s);
    EXPECT_FALSE(TakeCommonValues(shown, common, 3));
  }
  // The second string's field 4 is "-15", field 16 is "-3" and field 17 is "1", read as below.
  const ChannelPanel p = ChannelPanel::Parse(strings[1]);
  EXPECT_EQ(p.hue, -15);
  EXPECT_EQ(p.guideShift, 3);  // the field holds the slider negated
  EXPECT_EQ(p.audioTrack, 2);  // box index = field + 1
  EXPECT_EQ(p.guideName, "Первый канал");
  EXPECT_EQ(p.DeinterlaceText(), "Yadif");
}

// Entry 0 keeps its own deinterlace 1, while entry 5 shows the common 2.
TEST(ChannelPanelTest, CommonValuesAndEntryZero) {
  CommonOverrides common{true, 2, false, "16:9", false, false};
  ChannelPanel panel = ChannelPanel::Parse(kTemplate);
  // Entry 0 never follows the common values.
  EXPECT_EQ(LoadChannelPanel(kTemplate, common, 0).deinterlace, 1);
  EXPECT_EQ(LoadChannelPanel(kTemplate, common, 5).deinterlace, 2);
  // TakeCommonValues copies the panel's 6 into the common values and returns true for entry 5. For
  // entry 0 it returns false.
  panel.deinterlace = 6;
  EXPECT_TRUE(TakeCommonValues(panel, common, 5));
  EXPECT_EQ(common.deinterlace, 6);
  EXPECT_FALSE(TakeCommonValues(panel, common, 0));
  // The channel's own field is kept while the common box rules.
  EXPECT_EQ(channels::SettingsField(StoreChannelPanel(panel, kTemplate, common, 5), 7), "1");
  EXPECT_EQ(channels::SettingsField(StoreChannelPanel(panel, kTemplate, common, 0), 7), "6");
}

// Items are comma-separated and split at the first '=', so "a=b=c" gives a and "b=c". Items with
// an empty name, an empty value or no '=' are dropped.
TEST(PlayerOptionsTest, StartupVariables) {
  EXPECT_EQ(ParseVarList("network-caching=1000, =x,novalue=,plain,sout-keep=1,a=b=c"),
            (OptionList{{"network-caching", "1000"}, {"sout-keep", "1"}, {"a", "b=c"}}));
  EXPECT_TRUE(ParseVarList("").empty());
}

// Five channels, and a file test that accepts one path. A stored hash of channel 3's address picks
// channel 3, while "?" or an unknown hash picks nothing. With the second member true, the index
// wins: 999 clamps to 5 and 0 becomes 1. An argument equal to a channel's address picks that
// channel even over index 4. Another address or an existing file goes to entry 0.
TEST(StartChannelTest, StoredArgumentAndChSwitch) {
  auto table = std::make_unique<channels::ChannelTable>();
  for (int i = 1; i <= 5; ++i) {
    (*table)[i].mrl = "http://h/" + std::to_string(i) + ".ts";
    (*table)[i].name = "Ch" + std::to_string(i);
  }
  table->lastIndex = 5;
  const auto isFile = [](const std::string& p) { return p == "/media/film.mkv"; };
  const std::string md5Of3 = base::Md5Hex("http://h/3.ts");
  struct Case {
    StartRequest request;
    StartKind kind;
    int index;
    std::string mrl;
  } cases[] = {
      {{"", false, 0, "?"}, StartKind::None, 0, ""},
      {{"", false, 0, md5Of3}, StartKind::Channel, 3, ""},
      {{"", false, 0, "0123"}, StartKind::None, 0, ""},
      {{"", true, 2, md5Of3}, StartKind::Channel, 2, ""},
      {{md5Of3, false, 0, "?"}, StartKind::Channel, 3, ""},
      {{"", true, 0, "?"}, StartKind::Channel, 1, ""},
      {{"/ch", true, 999, "?"}, StartKind::Channel, 5, ""},
      {{"http://h/2.ts", false, 0, "?"}, StartKind::Channel, 2, ""},
      {{"http://h/2.ts", true, 4, "?"}, StartKind::Channel, 2, ""},
      {{"http://other/x.ts", false, 0, "?"}, StartKind::EntryZero, 0, "http://other/x.ts"},
      {{"/media/film.mkv", false, 0, "?"}, StartKind::EntryZero, 0, "/media/film.mkv"},
      {{"/nosplash", false, 0, "?"}, StartKind::None, 0, ""},
      {{"ab://x", false, 0, "?"}, StartKind::EntryZero, 0, "ab://x"},
      {{"a://x", false, 0, "?"}, StartKind::None, 0, ""},  // "://" before the third character
  };
  // Each field's failure message names the first argument, which tells the rows apart.
  for (const Case& c : cases) {
    const StartDecision d = DecideStartChannel(*table, c.request, isFile);
    EXPECT_EQ(d.kind, c.kind) << c.request.firstArgument;
    EXPECT_EQ(d.index, c.index) << c.request.firstArgument;
    EXPECT_EQ(d.mrl, c.mrl) << c.request.firstArgument;
  }
}

}  // namespace
}  // namespace strimora::playback
