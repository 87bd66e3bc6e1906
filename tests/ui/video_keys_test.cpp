// The video window's keys and mouse: the rules as tables (key and what the window shows →
// steps; wheel values; zoom keys; double-press timing; resize about the centre; multimedia
// commands), then real key and wheel events sent to the video widget of a player window.
#include "ui/video_keys.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QSlider>
#include <QToolButton>
#include <QWheelEvent>
#include <memory>

#include "app/log.h"
#include "app/profile.h"
#include "app/settings_keys.h"
#include "channels/channel_table.h"
#include "channels/m3u_reader.h"
#include "playback/player_facade.h"
#include "support/test_support.h"
#include "ui/offscreen_app.h"
#include "ui/channel_list_view.h"
#include "ui/main_window.h"
#include "ui/osd_controller.h"
#include "ui/playback_controller.h"
#include "ui/translations.h"
#include "ui/video_widget.h"
#include "ui/window_input.h"

using namespace strimora;
using namespace std::chrono_literals;
using ui::VideoAction;
using ui::VideoStep;

namespace {

using Steps = std::vector<VideoStep>;
// Most plans end with this step, which lets the key's own shortcut run; for the function and zoom
// keys it comes first, and digits and Esc in the mosaic leave it out.
const VideoStep kShortcuts{VideoAction::Shortcuts};

// The default view: no list, guide or overlay shown.
ui::VideoKeyView NoList() { return {}; }
// The list shown with a channel row selected; the list cases start from this view.
ui::VideoKeyView List() {
  ui::VideoKeyView v;
  v.listShown = true;
  v.channelRowSelected = true;
  return v;
}

// One table row: name labels failures, key is the numeric key code, modifiers the flag bits,
// doublePress whether the press repeats the previous key in time, and expected the steps in order.
struct KeyCase {
  const char* name;
  int key;
  int modifiers;
  bool doublePress;
  ui::VideoKeyView view;
  Steps expected;
};

TEST(VideoKeyRules, KeyAndWindowStateGiveTheSteps) {
  // Each view starts from NoList or List and changes one or two fields, so each case differs from
  // its neighbour only in the state that decides it.
  ui::VideoKeyView atLeft = List();
  atLeft.listAtLeftEdge = true;
  ui::VideoKeyView withGuide = List();
  withGuide.guideShown = true;
  ui::VideoKeyView atLeftWithGuide = atLeft;
  atLeftWithGuide.guideShown = true;
  ui::VideoKeyView grouped = List();
  grouped.grouping = true;
  ui::VideoKeyView groupHeader = grouped;
  groupHeader.channelRowSelected = false;
  groupHeader.groupRowSelected = true;
  ui::VideoKeyView brightness = NoList();
  brightness.level = ui::kLevelBrightness;
  ui::VideoKeyView levelShown = NoList();
  levelShown.bandShowsLevel = true;
  levelShown.overlayShown = true;
  ui::VideoKeyView labelShown = NoList();
  labelShown.overlayShown = true;
  ui::VideoKeyView filePlaying = NoList();
  filePlaying.numberedOrIdle = false;
  ui::VideoKeyView mosaic = NoList();
  mosaic.mosaicShown = true;
  ui::VideoKeyView zoomShown = levelShown;
  zoomShown.level = ui::kLevelZoom;

  // The case names show the modifier bits: 4 with Shift, 8 with Ctrl, 32 with Alt, while 64 still
  // leaves a digit a digit. Digits arrive as character codes, and key 99 from the numeric pad
  // gives digit 3. Enter on a shown level band moves to the next level (0 → 1), Shift+Enter to the
  // previous one (0 wraps to 3), and Enter on zoom wraps back to 0.
  const KeyCase cases[] = {
      {"Home in the list", 36, 0, false, List(), {{VideoAction::ListFirst}, kShortcuts}},
      {"End in the guide", 35, 0, false, withGuide, {{VideoAction::GuideLast}, kShortcuts}},
      {"Home with no list", 36, 0, false, NoList(), {kShortcuts}},
      {"Up with no list: volume",
       38,
       0,
       false,
       NoList(),
       {{VideoAction::RunCommand, 40}, kShortcuts}},
      {"Down with no list: volume",
       40,
       0,
       false,
       NoList(),
       {{VideoAction::RunCommand, 41}, kShortcuts}},
      {"Up on brightness", 38, 0, false, brightness, {{VideoAction::LevelUp, 1}, kShortcuts}},
      {"Down in the list", 40, 0, false, List(), {{VideoAction::ListDown}, kShortcuts}},
      {"Up in the guide", 38, 0, false, withGuide, {{VideoAction::GuideUp}, kShortcuts}},
      {"Left with the list: guide",
       37,
       0,
       false,
       List(),
       {{VideoAction::RunCommand, 49}, kShortcuts}},
      {"Left twice, grouped: fold",
       37,
       0,
       true,
       grouped,
       {{VideoAction::RunCommand, 49}, {VideoAction::FoldSelectedGroup}, kShortcuts}},
      {"Left twice, not grouped", 37, 0, true, List(), {{VideoAction::RunCommand, 49}, kShortcuts}},
      {"Right with the list: hide", 39, 0, false, List(), {{VideoAction::HideList}, kShortcuts}},
      {"Right with list and guide",
       39,
       0,
       false,
       withGuide,
       {{VideoAction::RunCommand, 49}, kShortcuts}},
      {"Left, list at the left edge: hide",
       37,
       0,
       false,
       atLeft,
       {{VideoAction::HideList}, kShortcuts}},
      {"Left, left edge, guide shown",
       37,
       0,
       false,
       atLeftWithGuide,
       {{VideoAction::RunCommand, 49}, kShortcuts}},
      {"Right, list at the left edge",
       39,
       0,
       false,
       atLeft,
       {{VideoAction::RunCommand, 49}, kShortcuts}},
      {"Left with no list: channel back",
       37,
       0,
       false,
       NoList(),
       {{VideoAction::RunCommand, 45}, kShortcuts}},
      {"Right with no list", 39, 0, false, NoList(), {{VideoAction::RunCommand, 46}, kShortcuts}},
      {"Left while a file plays", 37, 0, false, filePlaying, {{VideoAction::SeekBack}, kShortcuts}},
      {"Right while a file plays",
       39,
       0,
       false,
       filePlaying,
       {{VideoAction::SeekForward}, kShortcuts}},
      {"Ctrl+Left", 37, 8, false, List(), {{VideoAction::Rewind}, kShortcuts}},
      {"Ctrl+Right", 39, 8, false, NoList(), {{VideoAction::FastForward}, kShortcuts}},
      {"Shift+Left, left edge: no swap",
       37,
       4,
       false,
       atLeft,
       {{VideoAction::SeekBack}, kShortcuts}},
      {"Shift+Right", 39, 4, false, NoList(), {{VideoAction::SeekForward}, kShortcuts}},
      {"Alt+Enter", 13, 32, false, NoList(), {{VideoAction::RunCommand, 0}, kShortcuts}},
      {"Enter in the mosaic", 13, 0, false, mosaic, {{VideoAction::RunCommand, 3}, kShortcuts}},
      {"Enter with the guide",
       13,
       0,
       false,
       withGuide,
       {{VideoAction::RunCommand, 49}, kShortcuts}},
      {"Enter on a channel",
       13,
       0,
       false,
       List(),
       {{VideoAction::PlaySelectedAndHideList}, kShortcuts}},
      {"Enter on a group header",
       13,
       0,
       false,
       groupHeader,
       {{VideoAction::ToggleSelectedGroup}, kShortcuts}},
      {"Enter, nothing shown",
       13,
       0,
       false,
       NoList(),
       {{VideoAction::ShowChannelOverlay}, kShortcuts}},
      {"Enter, label shown",
       13,
       0,
       false,
       labelShown,
       {{VideoAction::ShowLevelOverlay}, kShortcuts}},
      {"Enter on a level: next",
       13,
       0,
       false,
       levelShown,
       {{VideoAction::SetLevel, 1}, {VideoAction::ShowLevelOverlay}, kShortcuts}},
      {"Shift+Enter on the volume: zoom",
       13,
       4,
       false,
       levelShown,
       {{VideoAction::SetLevel, 3}, {VideoAction::ShowLevelOverlay}, kShortcuts}},
      {"Enter on zoom wraps to volume",
       13,
       0,
       false,
       zoomShown,
       {{VideoAction::SetLevel, 0}, {VideoAction::ShowLevelOverlay}, kShortcuts}},
      {"Enter twice opens the list",
       13,
       0,
       true,
       labelShown,
       {{VideoAction::OpenList}, kShortcuts}},
      {"Clear acts as Enter",
       12,
       0,
       false,
       NoList(),
       {{VideoAction::ShowChannelOverlay}, kShortcuts}},
      {"Esc in the mosaic, nothing else", 27, 0, false, mosaic, {{VideoAction::RunCommand, 3}}},
      {"Esc otherwise: its shortcut", 27, 0, false, NoList(), {kShortcuts}},
      {"Digit", '7', 0, false, NoList(), {{VideoAction::ChannelDigit, 7}}},
      {"Numeric pad digit", 99, 0, false, List(), {{VideoAction::ChannelDigit, 3}}},
      {"Digit with an extended bit", '4', 64, false, NoList(), {{VideoAction::ChannelDigit, 4}}},
      {"Ctrl+digit: shortcuts only", '4', 8, false, NoList(), {kShortcuts}},
      {"Alt+F4", 115, 32, false, NoList(), {kShortcuts, {VideoAction::RunCommand, 64}}},
      {"F4 alone: its shortcut", 115, 0, false, NoList(), {kShortcuts}},
      {"F6", 117, 0, false, NoList(), {kShortcuts, {VideoAction::AspectNext}}},
      {"F7 without the option", 118, 0, false, NoList(), {kShortcuts}},
      {"Shift+Num +", 107, 4, false, NoList(), {kShortcuts, {VideoAction::Zoom, 10}}},
      {"Num *", 106, 0, false, NoList(), {kShortcuts, {VideoAction::Zoom, ui::kZoomReset}}},
      {"Letter: shortcuts", 'F', 0, false, NoList(), {kShortcuts}},
  };
  // Steps are compared as whole ordered vectors, so an extra, missing or reordered step fails the
  // case named in the message.
  for (const KeyCase& c : cases) {
    EXPECT_EQ(ui::PlanVideoKey(c.key, c.modifiers, c.doublePress, c.view), c.expected) << c.name;
  }
  // Unlike the "F7 without the option" row, F7 adds FitToWidthNext after the shortcut step once
  // fitToWidthShown is set.
  ui::VideoKeyView fitShown = NoList();
  fitShown.fitToWidthShown = true;
  EXPECT_EQ(ui::PlanVideoKey(118, 0, false, fitShown),
            (Steps{kShortcuts, {VideoAction::FitToWidthNext}}));
}

TEST(VideoKeyRules, ZoomKeysAndLevels) {
  // change is the zoom delta the key gives, kZoomReset for a reset, or nothing when the key is no
  // zoom key.
  struct ZoomCase {
    int key, modifiers;
    std::optional<int> change;
  };
  // Keys 107 and 187 add, and 109 and 189 subtract, one per press or ten with Shift (4); Ctrl (8)
  // or Alt (32) on these keys resets, as do key 106 and '8' with Shift, while '8' alone is no zoom
  // key.
  const ZoomCase cases[] = {
      {107, 0, 1},
      {187, 0, 1},
      {107, 4, 10},
      {187, 4, 10},
      {109, 0, -1},
      {189, 0, -1},
      {109, 4, -10},
      {189, 4, -10},
      {106, 0, ui::kZoomReset},
      {'8', 4, ui::kZoomReset},
      {107, 8, ui::kZoomReset},
      {189, 32, ui::kZoomReset},
      {'8', 0, std::nullopt},
      {'A', 0, std::nullopt},
  };
  for (const ZoomCase& c : cases) {
    EXPECT_EQ(ui::ZoomKeyChange(c.key, c.modifiers), c.change) << c.key << "+" << c.modifiers;
  }
  // ApplyZoomChange keeps the zoom within 0..100: 5 − 10 stops at 0, 95 + 10 stops at 100, and a
  // reset gives 0 from any value.
  EXPECT_EQ(ui::ApplyZoomChange(5, 10), 15);
  EXPECT_EQ(ui::ApplyZoomChange(5, -10), 0);
  EXPECT_EQ(ui::ApplyZoomChange(95, 10), 100);
  EXPECT_EQ(ui::ApplyZoomChange(40, ui::kZoomReset), 0);
  // The levels form a cycle from volume to zoom, so Next after zoom and Previous before volume
  // both wrap.
  EXPECT_EQ(ui::NextLevel(ui::kLevelVolume), ui::kLevelBrightness);
  EXPECT_EQ(ui::NextLevel(ui::kLevelZoom), ui::kLevelVolume);
  EXPECT_EQ(ui::PreviousLevel(ui::kLevelVolume), ui::kLevelZoom);
  EXPECT_EQ(ui::NextAspect("None"), "1:1");
  EXPECT_EQ(ui::NextAspect("5:4"), "None");  // wraps
  EXPECT_EQ(ui::NextAspect("7:3"), "None");  // a typed value starts from the first entry
}

TEST(VideoKeyRules, DoublePressWithinAThirdOfASecond) {
  // IsDouble only asks; Record stores the key and time that the next IsDouble compares with.
  ui::DoublePress press;
  // Nothing has been recorded yet, so the first press is never a double.
  EXPECT_FALSE(press.IsDouble(13, 100.0));
  press.Record(13, 100.0);
  // 0.30 after the recorded press is inside the window; 0.36 is past it.
  EXPECT_TRUE(press.IsDouble(13, 100.30));
  EXPECT_FALSE(press.IsDouble(13, 100.36));  // 4e-6 days = 0.3456 s
  EXPECT_FALSE(press.IsDouble(37, 100.1));   // another key
  // Recording another key replaces the remembered one, so key 13 at 100.2 no longer counts as a
  // repeat.
  press.Record(37, 100.1);
  EXPECT_FALSE(press.IsDouble(13, 100.2));
}

TEST(VideoKeyRules, WheelValuesAndTheirActions) {
  // value is what WheelValue gives for a delta and a button/modifier state; step is what PlanWheel
  // makes of that value with the numbered and full-screen flags.
  struct WheelCase {
    int delta, state, value;
    bool numbered;
    bool fullScreen;
    std::optional<VideoStep> step;
  };
  using A = VideoAction;
  // +120 starts from 20 and −120 from 76, and the state is added, so 120 with state 8 gives 28 and
  // −120 with state 2 gives 78; any other delta gives 40, which plans nothing. Plain notches run
  // the volume commands, state 2 moves the list when numbered, 8 seeks when not, and 4 resizes the
  // window except in full screen.
  const WheelCase cases[] = {
      {120, 0, 20, true, false, VideoStep{A::RunCommand, 40}},
      {-120, 0, 76, true, false, VideoStep{A::RunCommand, 41}},
      {120, 2, 22, true, false, VideoStep{A::ListUp}},
      {120, 8, 28, false, false, VideoStep{A::SeekForward}},
      {-120, 2, 78, true, false, VideoStep{A::ListDown}},
      {-120, 8, 84, false, false, VideoStep{A::SeekBack}},
      {120, 4, 24, true, false, VideoStep{A::GrowWindow, 1}},
      {-120, 4, 80, true, false, VideoStep{A::GrowWindow, -1}},
      {120, 4, 24, true, true, std::nullopt},   // not in full screen
      {120, 1, 21, true, false, std::nullopt},  // left button held
      {15, 0, 40, true, false, std::nullopt},   // a high-resolution step: not the volume
      {240, 0, 40, true, false, std::nullopt},  // two notches at once
  };
  for (const WheelCase& c : cases) {
    EXPECT_EQ(ui::WheelValue(c.delta, c.state), c.value) << c.delta << "/" << c.state;
    EXPECT_EQ(ui::PlanWheel(c.value, c.numbered, c.fullScreen), c.step) << c.value;
  }
  // Growing scales 400×300 by 1.1 to 440×330 and moves the origin back by half the growth (20, 15)
  // so the centre stays; shrinking scales by 0.9 to 360×270 and moves the origin in by the same
  // amounts.
  EXPECT_EQ(ui::ResizeAboutCentre({100, 100, 400, 300}, true), (ui::Box{80, 85, 440, 330}));
  EXPECT_EQ(ui::ResizeAboutCentre({100, 100, 400, 300}, false), (ui::Box{120, 115, 360, 270}));
  // ZoomedBox grows the box by the zoom percentage about its centre: 10 % of 400×200 is 40×20, and
  // half of that shifts the origin to −20, −10; zoom 0 leaves the box as is.
  EXPECT_EQ(ui::ZoomedBox({0, 0, 400, 200}, 0), (ui::Box{0, 0, 400, 200}));
  EXPECT_EQ(ui::ZoomedBox({0, 0, 400, 200}, 10), (ui::Box{-20, -10, 440, 220}));
  // The zone is the list-side tenth of the width, between 40 % and 60 % of the height: x 395 of
  // 400 is in the right tenth and y 100 of 200 is half-way; the last argument moves the zone to
  // the left tenth, where x 5 counts instead.
  EXPECT_TRUE(ui::InListToggleZone(395, 100, 400, 200, false));
  EXPECT_FALSE(ui::InListToggleZone(5, 100, 400, 200, false));
  EXPECT_TRUE(ui::InListToggleZone(5, 100, 400, 200, true));
  EXPECT_FALSE(ui::InListToggleZone(395, 30, 400, 200, false));  // above 40 % of the height
}

// The sizing corners are squares of five pixels; dragging one moves its edges and leaves the
// opposite corner in place, never below the minimum size.
TEST(VideoKeyRules, CornerZonesAndTheirResize) {
  using C = ui::Corner;
  // In a 400×300 box the corner bands are x 0..4 or 395..399 together with y 0..4 or 295..299; 5
  // is the first pixel outside, and points on or past the far edge or at negative coordinates have
  // no corner.
  const std::tuple<int, int, C> zones[] = {
      {0, 0, C::TopLeft},
      {4, 4, C::TopLeft},
      {5, 4, C::None},
      {4, 5, C::None},
      {399, 0, C::TopRight},
      {395, 4, C::TopRight},
      {394, 4, C::None},
      {0, 299, C::BottomLeft},
      {399, 299, C::BottomRight},
      {395, 295, C::BottomRight},
      {200, 299, C::None},
      {200, 150, C::None},
      {400, 300, C::None},
      {-1, 0, C::None},
  };
  for (const auto& [x, y, corner] : zones) {
    EXPECT_EQ(ui::CornerAt(x, y, 400, 300), corner) << x << "," << y;
  }
  EXPECT_EQ(ui::CornerAt(2, 2, 8, 8), C::None);  // too small to have corners

  const ui::Box start{100, 100, 400, 300};
  // A drag moves only the edges its corner touches: TopLeft +50,+20 moves the origin to 150,120
  // and shrinks the size to 350×280, while BottomRight only adds to the size.
  const std::tuple<C, int, int, ui::Box> drags[] = {
      {C::BottomRight, 50, 20, {100, 100, 450, 320}},
      {C::TopLeft, 50, 20, {150, 120, 350, 280}},
      {C::TopRight, 50, 20, {100, 120, 450, 280}},
      {C::BottomLeft, -30, -40, {70, 100, 430, 260}},
      {C::TopLeft, 390, 290, {300, 250, 200, 150}},  // held at the minimum, bottom right stays
      {C::None, 50, 50, start},
  };
  // In the held case 400−390 and 300−290 fall below the 200×150 minimum, so the size is clamped
  // and the origin becomes 500−200, 400−150 = 300, 250, which keeps the bottom right in place.
  for (const auto& [corner, dx, dy, box] : drags) {
    EXPECT_EQ(ui::ResizeFromCorner(start, corner, dx, dy, 200, 150), box)
        << static_cast<int>(corner) << " " << dx << "," << dy;
  }
}

TEST(VideoKeyRules, MultimediaCommands) {
  using A = VideoAction;
  // Pairs a multimedia command number with its step; 2 and 53 are outside the table and give none.
  // Numbers 10 and 9 plan the same commands, 40 and 41, that Up and Down give with no list shown.
  const std::pair<int, std::optional<VideoStep>> cases[] = {
      {1, VideoStep{A::RunCommand, 47}},
      {8, VideoStep{A::RunCommand, 42}},
      {9, VideoStep{A::RunCommand, 41}},
      {10, VideoStep{A::RunCommand, 40}},
      {11, VideoStep{A::SeekForward}},
      {12, VideoStep{A::SeekBack}},
      {13, VideoStep{A::RunCommand, 33}},
      {14, VideoStep{A::RunCommand, 32}},
      {46, VideoStep{A::Play}},
      {47, VideoStep{A::Pause}},
      {48, VideoStep{A::RunCommand, 34}},
      {49, VideoStep{A::FastForward}},
      {50, VideoStep{A::Rewind}},
      {51, VideoStep{A::RunCommand, 46}},
      {52, VideoStep{A::RunCommand, 45}},
      {2, std::nullopt},
      {53, std::nullopt},
  };
  for (const auto& [appCommand, step] : cases) {
    EXPECT_EQ(ui::PlanAppCommand(appCommand), step) << appCommand;
  }
  // Qt media keys map onto the table's numbers, e.g. Key_MediaPlay to 46, which plans Play; a key
  // with no media meaning maps to nothing.
  EXPECT_EQ(ui::AppCommandOfQtKey(Qt::Key_MediaPlay), 46);
  EXPECT_EQ(ui::AppCommandOfQtKey(Qt::Key_MediaPause), 47);
  EXPECT_EQ(ui::AppCommandOfQtKey(Qt::Key_AudioForward), 49);
  EXPECT_EQ(ui::AppCommandOfQtKey(Qt::Key_AudioRewind), 50);
  EXPECT_EQ(ui::AppCommandOfQtKey(Qt::Key_MediaNext), 11);
  EXPECT_EQ(ui::AppCommandOfQtKey(Qt::Key_A), std::nullopt);
}

// A player window with ten channels; keys and the wheel go to its video widget.
class VideoKeysWindowTest : public ::testing::Test, protected test::OffscreenApp {
 protected:
  // The profile is set up before the window is built; then ten channels C1..C10, in lines joined
  // by CRLF, are parsed into the shared table after it is cleared, so channels from an earlier
  // test cannot change the count of 10.
  void SetUp() override {
    ASSERT_TRUE(app::InitProfile({}, profile_.File("strimora")).ok);
    std::string text = "#EXTM3U";
    for (int i = 1; i <= 10; ++i) {
      text +=
          "\r\n#EXTINF:-1,C" + std::to_string(i) + "\r\nhttp://127.0.0.1:9/" + std::to_string(i);
    }
    channels::ResetTable(channels::Channels());
    ASSERT_EQ(channels::ParsePlaylist(channels::Channels(), text).channelCount, 10);
    // The playback controller is given the window and the OSD controller is given both, so each is
    // created after what it is given.
    window_ = std::make_unique<ui::MainWindow>(settings_);
    playback_ = std::make_unique<ui::PlaybackController>(*window_, facade_, settings_);
    osd_ = std::make_unique<ui::OsdController>(*window_, *playback_, facade_, settings_);
    // The key handler reads its time from now_, so the tests decide whether two presses come close
    // enough to be a double press.
    osd_->videoKeys().SetClock([this] { return now_; });
    window_->RefreshChannelList();
    window_->resize(900, 600);
    window_->show();
    window_->formCreated = true;
    // Every test starts at volume 10, so one step up reads 11 and one down reads 9.
    window_->volumeSlider()->setValue(10);
  }
  void TearDown() override {
    // Released in reverse order of creation, so neither controller outlives the window or playback
    // controller it was given.
    osd_.reset();
    playback_.reset();
    window_.reset();
  }
  // A key as the keyboard delivers it to the focused video widget; the clock moves on by a
  // second first (no double press unless a test says so).
  void Key(int qtKey, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    now_ += 1.0;
    QKeyEvent event(QEvent::KeyPress, qtKey, modifiers);
    QApplication::sendEvent(window_->video(), &event);
  }
  void Wheel(int delta, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // The wheel event goes to the video's centre with only an angle delta, no pixel delta and no
    // buttons held; ±120 is one notch of a plain wheel.
    const QPointF centre(window_->video()->width() / 2.0, window_->video()->height() / 2.0);
    QWheelEvent event(centre, window_->video()->mapToGlobal(centre), QPoint(), QPoint(0, delta),
                      Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(window_->video(), &event);
  }
  void HideList() {
    // Command 7 runs only while the pane is visible; the assertion then makes sure the list is
    // hidden before the test goes on.
    if (window_->channelPane()->isVisible()) window_->RunCommand(7);
    ASSERT_FALSE(window_->channelPane()->isVisible());
  }

  app::FormSettings settings_;
  playback::PlayerFacade facade_;
  std::unique_ptr<ui::MainWindow> window_;
  std::unique_ptr<ui::PlaybackController> playback_;
  std::unique_ptr<ui::OsdController> osd_;
  // The injected clock; Key moves it on before each press.
  double now_ = 1000.0;
};

// Up with no list raises the volume and shows its level; Enter on the level band moves on to
// brightness, and Up then brightens the picture by a hundredth of the slider.
TEST_F(VideoKeysWindowTest, LevelsWithNoListShown) {
  // The list is shown after SetUp, and while it is shown Up would move the selection instead of
  // the volume.
  HideList();
  ui::Overlay& overlay = osd_->overlay();
  Key(Qt::Key_Up);
  EXPECT_EQ(window_->volumeSlider()->value(), 11);
  EXPECT_EQ(overlay.bandMessage(), "$vol|0|Громкость|55|55%|");
  EXPECT_TRUE(overlay.bandShown());

  // Enter on the shown volume band steps to the next level, brightness, so the Up that follows
  // changes brightness, not the volume.
  Key(Qt::Key_Return);
  EXPECT_EQ(overlay.level(), ui::LevelKind::Brightness);
  EXPECT_EQ(overlay.bandMessage(), "$vol|1|Яркость|50|0|");
  Key(Qt::Key_Up);
  EXPECT_EQ(playback_->switcher().channelPanel().brightness, 102);
  EXPECT_EQ(overlay.bandMessage(), "$vol|1|Яркость|51|+1|");
  EXPECT_EQ(window_->volumeSlider()->value(), 11);  // the volume stays

  // Enter twice within the double-press time opens the channel list at the volume level.
  Key(Qt::Key_Return);
  EXPECT_EQ(overlay.level(), ui::LevelKind::Contrast);
  // The repeat is sent directly instead of through Key, so the clock moves only 0.2 instead of a
  // whole step and stays inside the double-press window; the double press opens the list and
  // resets the level to volume.
  now_ += 0.2;
  QKeyEvent again(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(window_->video(), &again);
  EXPECT_TRUE(window_->channelPane()->isVisible());
  EXPECT_EQ(overlay.level(), ui::LevelKind::Volume);

  // The zoom keys: Shift+Num + adds ten, Num * resets.
  Key(Qt::Key_Plus, Qt::KeypadModifier | Qt::ShiftModifier);
  EXPECT_EQ(settings_.zoom, 10);
  EXPECT_EQ(overlay.bandMessage(), "$vol|3|Увеличение|10|+10%|");
  // After a zoom of 10 the video is wider than its parent; the reset brings its width back to the
  // parent's.
  EXPECT_GT(window_->video()->width(), window_->video()->parentWidget()->width());
  Key(Qt::Key_Asterisk, Qt::KeypadModifier);
  EXPECT_EQ(settings_.zoom, 0);
  EXPECT_EQ(window_->video()->width(), window_->video()->parentWidget()->width());
}

// Down in the shown list moves the selection and names the channel in the label; Right hides
// the list.
TEST_F(VideoKeysWindowTest, ListKeysWithTheListShown) {
  ASSERT_TRUE(window_->channelPane()->isVisible());
  // Down from channel 3 selects 4 and puts its number and name in the label; End jumps to the last
  // of the ten.
  window_->channelView()->SelectChannel(3);
  Key(Qt::Key_Down);
  EXPECT_EQ(window_->channelView()->SelectedChannel(), 4);
  EXPECT_TRUE(osd_->overlay().labelShown());
  EXPECT_EQ(osd_->overlay().labelText(), " 4. C4  ");
  Key(Qt::Key_End);
  EXPECT_EQ(window_->channelView()->SelectedChannel(), 10);
  EXPECT_EQ(osd_->overlay().labelText(), " 10. C10  ");
  Key(Qt::Key_Right);
  EXPECT_FALSE(window_->channelPane()->isVisible());
}

// F6 moves to the next aspect ratio and says so in the band.
TEST_F(VideoKeysWindowTest, F6CyclesTheAspect) {
  // The aspect steps from None to 1:1 and then to 4:3, and each change is named in the info band.
  ASSERT_EQ(playback_->switcher().channelPanel().aspect, "None");
  Key(Qt::Key_F6);
  EXPECT_EQ(playback_->switcher().channelPanel().aspect, "1:1");
  EXPECT_EQ(osd_->overlay().bandMessage(), "$info|Пропорции: 1:1|");
  Key(Qt::Key_F6);
  EXPECT_EQ(playback_->switcher().channelPanel().aspect, "4:3");
}

// The wheel over the video: up raises the volume, a high-resolution step does not, Shift
// resizes the window by 10 % about its centre.
TEST_F(VideoKeysWindowTest, WheelOverTheVideo) {
  // +120 takes the volume to 11 and two −120 notches bring it to 9; the 15-unit step maps to a
  // wheel value that plans nothing, so the volume stays at 9.
  Wheel(120);
  EXPECT_EQ(window_->volumeSlider()->value(), 11);
  EXPECT_TRUE(osd_->overlay().bandMessage().startsWith("$vol|0|"));
  Wheel(-120);
  Wheel(-120);
  EXPECT_EQ(window_->volumeSlider()->value(), 9);
  Wheel(15);
  EXPECT_EQ(window_->volumeSlider()->value(), 9);

  const QRect before = window_->geometry();
  Wheel(120, Qt::ShiftModifier);
  const QRect after = window_->geometry();
  // Shift with +120 grows each side by 10 % and keeps the centre, to within a pixel of rounding,
  // without touching the volume.
  EXPECT_EQ(after.width(), qRound(before.width() * 1.1));
  EXPECT_EQ(after.height(), qRound(before.height() * 1.1));
  EXPECT_LE(std::abs(after.center().x() - before.center().x()), 1);
  EXPECT_LE(std::abs(after.center().y() - before.center().y()), 1);
  EXPECT_EQ(window_->volumeSlider()->value(), 9);
}

// Media keys are multimedia commands: volume up through the command table; a seek with
// nothing playing is handled without effect; numbers outside the table are not handled.
TEST_F(VideoKeysWindowTest, MediaKeys) {
  // DeliverAppCommand returns true for a number in the table, even for the seek (11) that changes
  // nothing with no stream, and false for 2; number 9 lowers the volume from 11 back to 10.
  Key(Qt::Key_VolumeUp);
  EXPECT_EQ(window_->volumeSlider()->value(), 11);
  EXPECT_TRUE(ui::DeliverAppCommand(*window_, 9));
  EXPECT_EQ(window_->volumeSlider()->value(), 10);
  EXPECT_TRUE(ui::DeliverAppCommand(*window_, 11));
  EXPECT_FALSE(ui::DeliverAppCommand(*window_, 2));
  Key(Qt::Key_MediaPause);  // nothing plays: nothing to pause
  EXPECT_EQ(window_->volumeSlider()->value(), 10);
}

// The same window with the log on, and the pointer's presses, moves and releases sent to the
// video widget as the platform delivers them; positions are fractions of the video's size.
class VideoMouseWindowTest : public VideoKeysWindowTest {
 protected:
  // The empty log file has to exist before the base SetUp runs, because logging is expected to be
  // on once that SetUp is done.
  void SetUp() override {
    test::WriteFile(profile_.File("strimora.log"), "");
    VideoKeysWindowTest::SetUp();
    ASSERT_TRUE(app::LogEnabled());
  }
  void TearDown() override {
    VideoKeysWindowTest::TearDown();
    // Logging is switched off after the window is gone, so later tests start without it.
    app::SetLogEnabled(false);
  }
  // Fractions of the video's current size, truncated to whole pixels.
  QPoint At(double fx, double fy) const {
    const QWidget* video = window_->video();
    return {static_cast<int>(video->width() * fx), static_cast<int>(video->height() * fy)};
  }
  void Mouse(QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons held) {
    QWidget* video = window_->video();
    QMouseEvent event(type, QPointF(pos), QPointF(video->mapToGlobal(pos)), button, held,
                      Qt::NoModifier);
    QApplication::sendEvent(video, &event);
  }
  // A press and its release at the same point; the button is held only between them.
  void Click(QPoint pos, Qt::MouseButton button) {
    Mouse(QEvent::MouseButtonPress, pos, button, button);
    Mouse(QEvent::MouseButtonRelease, pos, button, Qt::NoButton);
  }
  // The whole log so far; the tests search it for the line each press writes.
  std::string Log() const { return test::ReadFile(profile_.File("strimora.log")); }
};

// Left presses in the list-side tenth between 40 % and 60 % of the height toggle the channel
// list (the left tenth when "playlist-side" puts the list on the left); the middle button mutes
// as command 42 does. Every press is logged with its button and position.
TEST_F(VideoMouseWindowTest, LeftAndMiddleButtons) {
  // Each case says whether its click should toggle the list and whether it should flip the mute
  // setting.
  struct Case {
    const char* what;
    bool listOnLeft;
    double fx, fy;
    Qt::MouseButton button;
    bool togglesList;
    bool mutes;
  };
  const Case cases[] = {
      {"right tenth, middle height", false, 0.95, 0.5, Qt::LeftButton, true, false},
      {"right tenth at 41 %", false, 0.95, 0.41, Qt::LeftButton, true, false},
      {"right tenth above 40 %", false, 0.95, 0.35, Qt::LeftButton, false, false},
      {"right tenth below 60 %", false, 0.95, 0.65, Qt::LeftButton, false, false},
      {"left tenth, list on the right", false, 0.05, 0.5, Qt::LeftButton, false, false},
      {"centre", false, 0.5, 0.5, Qt::LeftButton, false, false},
      {"left tenth, list on the left", true, 0.05, 0.5, Qt::LeftButton, true, false},
      {"right tenth, list on the left", true, 0.95, 0.5, Qt::LeftButton, false, false},
      {"middle button in the list zone", false, 0.95, 0.5, Qt::MiddleButton, false, true},
      {"middle button in the centre", false, 0.5, 0.5, Qt::MiddleButton, false, true},
  };
  // The cases run one after another in the same window, so each compares with the state just
  // before its own click, not with a fixed start.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Set before the click, because the side decides which tenth of the width toggles the list.
    settings_.playlistSide = c.listOnLeft;
    const bool listBefore = window_->channelPane()->isVisible();
    const bool muteBefore = settings_.volumeMute;
    const QPoint pos = At(c.fx, c.fy);
    Click(pos, c.button);
    EXPECT_EQ(window_->channelPane()->isVisible(), c.togglesList ? !listBefore : listBefore);
    EXPECT_EQ(settings_.volumeMute, c.mutes ? !muteBefore : muteBefore);
    // The mute button's checked state must follow the setting after every click.
    EXPECT_EQ(window_->muteButton()->isChecked(), settings_.volumeMute);
    // A press logs "videomousedown", the button number (1 for left, 3 for middle, 2 for right in
    // the next test) and the press's x,y.
    const std::string line = "videomousedown " +
                             std::string(c.button == Qt::LeftButton ? "1" : "3") + " " +
                             std::to_string(pos.x()) + "," + std::to_string(pos.y()) + "\n";
    EXPECT_NE(Log().find(line), std::string::npos) << line;
  }
}

// The right button opens the main menu as a pop-up on release; with the wheel turned while it
// was held, the release plays the channel the wheel selected instead and hides the list.
TEST_F(VideoMouseWindowTest, RightButtonMenuOrPlay) {
  QMenu* menu = window_->mainMenu();
  const QPoint centre = At(0.5, 0.5);
  // The press alone opens nothing; the menu appears on the release.
  Mouse(QEvent::MouseButtonPress, centre, Qt::RightButton, Qt::RightButton);
  EXPECT_FALSE(menu->isVisible()) << "the menu waits for the release";
  Mouse(QEvent::MouseButtonRelease, centre, Qt::RightButton, Qt::NoButton);
  EXPECT_TRUE(menu->isVisible());
  EXPECT_NE(Log().find("videomousedown 2 " + std::to_string(centre.x()) + "," +
                       std::to_string(centre.y()) + "\n"),
            std::string::npos);
  menu->close();
  ASSERT_FALSE(menu->isVisible());

  // Second half: the list hidden and channel 3 selected before the right button goes down.
  HideList();
  window_->channelView()->SelectChannel(3);
  Mouse(QEvent::MouseButtonPress, centre, Qt::RightButton, Qt::RightButton);
  // Wheel down with the right button held: nothing plays, so it opens the list and moves down.
  QWheelEvent wheel(QPointF(centre), QPointF(window_->video()->mapToGlobal(centre)), QPoint(),
                    QPoint(0, -120), Qt::RightButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(window_->video(), &wheel);
  ASSERT_TRUE(window_->channelPane()->isVisible());
  ASSERT_EQ(window_->channelView()->SelectedChannel(), 4);
  // A release that follows a wheel turn plays the selected channel 4 and hides the list instead of
  // opening the menu.
  Mouse(QEvent::MouseButtonRelease, centre, Qt::RightButton, Qt::NoButton);
  EXPECT_FALSE(menu->isVisible());
  EXPECT_FALSE(window_->channelPane()->isVisible());
  EXPECT_EQ(playback_->switcher().currentIndex(), 4);
}

// A double click toggles full screen (command 0) both ways.
TEST_F(VideoMouseWindowTest, DoubleClickTogglesFullScreen) {
  ASSERT_FALSE(window_->IsFullScreenVideo());
  // A double click arrives as press, release, double-click event, release; the first pass enters
  // full screen and the second leaves it.
  for (const bool expected : {true, false}) {
    const QPoint centre = At(0.5, 0.5);
    Mouse(QEvent::MouseButtonPress, centre, Qt::LeftButton, Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, centre, Qt::LeftButton, Qt::NoButton);
    Mouse(QEvent::MouseButtonDblClick, centre, Qt::LeftButton, Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, centre, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(window_->IsFullScreenVideo(), expected);
  }
}

// The pointer over a 5-pixel corner becomes a sizing cursor, and dragging it resizes the
// window from that corner (by hand here: the offscreen platform has no window manager to do
// it); in full screen the corners are plain video.
TEST_F(VideoMouseWindowTest, CornersResizeTheWindow) {
  QWidget* video = window_->video();
  // Moves the pointer with no buttons held and reads the cursor the video shows afterwards.
  const auto hover = [&](QPoint pos) {
    Mouse(QEvent::MouseMove, pos, Qt::NoButton, Qt::NoButton);
    return video->cursor().shape();
  };
  const int w = video->width(), h = video->height();
  // The bands are five pixels wide at every corner: w−3,h−1 is bottom right, w−1,4 top right and
  // 0,h−5 bottom left, while 6,6 is already outside.
  EXPECT_EQ(hover({2, 2}), Qt::SizeFDiagCursor);
  EXPECT_EQ(hover({w - 3, h - 1}), Qt::SizeFDiagCursor);
  EXPECT_EQ(hover({w - 1, 4}), Qt::SizeBDiagCursor);
  EXPECT_EQ(hover({0, h - 5}), Qt::SizeBDiagCursor);
  EXPECT_EQ(hover({w / 2, h / 2}), Qt::ArrowCursor);
  EXPECT_EQ(hover({6, 6}), Qt::ArrowCursor);

  const bool listBefore = window_->channelPane()->isVisible();
  const QRect before = window_->geometry();
  const QPoint corner(w - 2, h - 2);
  EXPECT_EQ(hover(corner), Qt::SizeFDiagCursor);
  // The drag moves to +20,+10 and then to +40,+30 from the press, and the window grows by the last
  // offset, 40×30, not by the sum of the moves, so the size follows the distance from the press
  // point; a left press in a corner leaves the list as it was.
  Mouse(QEvent::MouseButtonPress, corner, Qt::LeftButton, Qt::LeftButton);
  Mouse(QEvent::MouseMove, corner + QPoint(20, 10), Qt::NoButton, Qt::LeftButton);
  Mouse(QEvent::MouseMove, corner + QPoint(40, 30), Qt::NoButton, Qt::LeftButton);
  Mouse(QEvent::MouseButtonRelease, corner + QPoint(40, 30), Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(window_->geometry(), QRect(before.topLeft(), before.size() + QSize(40, 30)));
  EXPECT_EQ(window_->channelPane()->isVisible(), listBefore);
  EXPECT_NE(Log().find("videomousedown 1 " + std::to_string(corner.x()) + "," +
                       std::to_string(corner.y()) + "\n"),
            std::string::npos);
  // The pointer moving on after the release no longer resizes.
  Mouse(QEvent::MouseMove, corner + QPoint(60, 60), Qt::NoButton, Qt::NoButton);
  EXPECT_EQ(window_->geometry().size(), before.size() + QSize(40, 30));

  // The top-left corner moves the top and left edges; the bottom right stays.
  const QRect grown = window_->geometry();
  // A 30,20 drag of the top-left corner moves the left edge 30 to the right and the top edge 20
  // down.
  Mouse(QEvent::MouseButtonPress, {1, 1}, Qt::LeftButton, Qt::LeftButton);
  Mouse(QEvent::MouseMove, {31, 21}, Qt::NoButton, Qt::LeftButton);
  Mouse(QEvent::MouseButtonRelease, {31, 21}, Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(window_->geometry(), grown.adjusted(30, 20, 0, 0));

  // Command 0 enters full screen; there the corner shows the arrow and a drag from it leaves the
  // geometry as it is.
  window_->RunCommand(0);
  ASSERT_TRUE(window_->IsFullScreenVideo());
  const QRect full = window_->geometry();
  EXPECT_EQ(hover({2, 2}), Qt::ArrowCursor);
  Mouse(QEvent::MouseButtonPress, {2, 2}, Qt::LeftButton, Qt::LeftButton);
  Mouse(QEvent::MouseMove, {42, 42}, Qt::NoButton, Qt::LeftButton);
  Mouse(QEvent::MouseButtonRelease, {42, 42}, Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(window_->geometry(), full);
}

}  // namespace
