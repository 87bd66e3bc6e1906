// The rules of the video window's keys, mouse wheel and multimedia commands, free of Qt: what
// a key does given what the window shows (the lists, the overlay, what plays), the double-press
// timing, the level cycle, the zoom keys, the wheel values and the window's resize about its
// centre. The window side (video_key_controller.h) carries the steps out.
//
// Keys are Windows virtual-key numbers and modifier sets (Shift = 4, Ctrl = 8, Alt = 32), as
// the shortcuts, the "Keys" section and the remote control carry them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace strimora::ui {

inline constexpr int kVkClear = 12;
inline constexpr int kVkEnter = 13;
inline constexpr int kVkEscape = 27;
inline constexpr int kVkEnd = 35;
inline constexpr int kVkHome = 36;
inline constexpr int kVkLeft = 37;
inline constexpr int kVkUp = 38;
inline constexpr int kVkRight = 39;
inline constexpr int kVkDown = 40;
inline constexpr int kVkF4 = 115;
inline constexpr int kVkF6 = 117;
inline constexpr int kVkF7 = 118;

// The levels the Up / Down keys change while no list is shown, in the order Enter selects them.
inline constexpr int kLevelVolume = 0;
inline constexpr int kLevelBrightness = 1;
inline constexpr int kLevelContrast = 2;
inline constexpr int kLevelZoom = 3;
int NextLevel(int level);
int PreviousLevel(int level);

// A modifier set of exactly 64, 68 or 72 (an extended-key bit on top) counts as 0, 4 or 8.
int NormalizeModifiers(int modifiers);

// The same key again within 4 × 10⁻⁶ days (about 0.35 seconds) of the previous press.
class DoublePress {
 public:
  static constexpr double kWindowSeconds = 4e-6 * 86400.0;
  bool IsDouble(int key, double nowSeconds) const;
  void Record(int key, double nowSeconds);

 private:
  int lastKey_ = -1;
  double lastTime_ = -1e9;
};

// What the window shows when a key arrives.
struct VideoKeyView {
  bool guideShown = false;          // the day guide list
  bool listShown = false;           // the channel list
  bool listAtLeftEdge = false;      // its left position is at most 3 pixels
  bool grouping = false;            // the list shows group headers
  bool groupRowSelected = false;    // the list's selection is a group header
  bool channelRowSelected = false;  // the list's selection is a channel
  bool mosaicShown = false;
  bool numberedOrIdle = true;  // a numbered channel is current, or nothing plays
  bool bandShowsLevel = false;
  bool overlayShown = false;  // the band or the channel label is showing
  bool fitToWidthShown = false;
  int level = kLevelVolume;
};

enum class VideoAction {
  GuideFirst,
  GuideLast,
  GuideUp,
  GuideDown,
  ListFirst,  // select and show the channel label for it
  ListLast,
  ListUp,  // one channel entry up, opening the list first when it is hidden (wheel)
  ListDown,
  LevelUp,  // value: the level
  LevelDown,
  RunCommand,  // value: the main-menu command
  FoldSelectedGroup,
  ToggleSelectedGroup,
  PlaySelectedAndHideList,
  HideList,
  SeekBack,
  SeekForward,
  Rewind,  // the control panel's rewind / fast-forward action
  FastForward,
  SetLevel,  // value: the level now selected
  OpenList,  // level back to volume, channel overlay shown
  ShowLevelOverlay,
  ShowChannelOverlay,
  ChannelDigit,  // value: the digit
  Shortcuts,     // the commands bound to the key, then the fixed keys below
  AspectNext,
  FitToWidthNext,
  Zoom,  // value: the change, or kZoomReset
  Play,  // multimedia commands
  Pause,
  GrowWindow,  // value: +1 grow, -1 shrink (about the centre)
};
inline constexpr int kZoomReset = 1 << 20;

struct VideoStep {
  VideoAction action;
  int value = 0;
  bool operator==(const VideoStep&) const = default;
};

// The steps of one key press over the video, in order (several may fire for one key).
// `doublePress`: the same key came within the double-press time.
std::vector<VideoStep> PlanVideoKey(int key, int modifiers, bool doublePress,
                                    const VideoKeyView& view);

// The zoom keys (numeric "+", "-", "*", main-keyboard "=" and "-", Shift+8): the change of the
// zoom, or kZoomReset for any other combination of them; nothing for other keys.
std::optional<int> ZoomKeyChange(int key, int modifiers);
// The zoom after a change, kept within 0 … 100.
int ApplyZoomChange(int zoom, int change);

// The wheel message's value: (delta << 16 | button and key state) as an unsigned 32-bit number
// modulo 100. State bits: left button 1, right button 2, Shift 4, Ctrl 8, middle button 16.
int WheelValue(int delta, int state);
inline constexpr int kWheelRightButton = 2;
inline constexpr int kWheelShift = 4;
inline constexpr int kWheelCtrl = 8;
// The step of a wheel value (none for values the table does not name).
std::optional<VideoStep> PlanWheel(int value, bool numberedOrIdle, bool fullScreen);

// Multimedia commands (WM_APPCOMMAND numbers): a main-menu command or a player action.
std::optional<VideoStep> PlanAppCommand(int appCommand);

// A window rectangle; resizing about its centre changes the size by 10 % and the position by
// 5 % of the size the other way.
struct Box {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Box&) const = default;
};
Box ResizeAboutCentre(const Box& box, bool grow);
// The video's rectangle in its area at a zoom of `percent` (0 = the area itself): larger by
// that many percent, centred, the edges beyond the area cut off.
Box ZoomedBox(const Box& area, int percent);

// The left-button zone that toggles the channel list: the outer tenth of the width on the
// list's side, between 40 % and 60 % of the height.
bool InListToggleZone(int x, int y, int width, int height, bool listOnLeft);

// The corners of the video where the pointer becomes a sizing cursor and a left press resizes
// the window: squares of kCornerZone pixels.
enum class Corner { None, TopLeft, TopRight, BottomLeft, BottomRight };
inline constexpr int kCornerZone = 5;
Corner CornerAt(int x, int y, int width, int height);
// The window after its `corner` was dragged by (dx, dy): the opposite corner stays where it was,
// and the size stays at least the minimum.
Box ResizeFromCorner(const Box& start, Corner corner, int dx, int dy, int minWidth, int minHeight);

// The aspect-ratio entry after `current` (wrapping; a typed value starts from the first).
std::string NextAspect(std::string_view current);

}  // namespace strimora::ui
