/*
 * Turns a key press, wheel message or multimedia command, together with a snapshot of what the
 * window shows, into a list of VideoStep values, without touching any window. PlanVideoKey first
 * normalizes the modifiers and then lets each key group (Home/End, Up/Down, Left/Right, Enter)
 * append its steps. Unless Escape over the mosaic or an unmodified digit returns early, it ends
 * with a Shortcuts step and the fixed keys. The remaining functions are plain arithmetic on
 * levels, zoom, wheel values and window boxes, so they can be tested with plain numbers.
 */
#include "ui/video_keys.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "playback/channel_panel.h"

namespace strimora::ui {
namespace {

// Modifier sets are compared with ==, so a combined set such as Ctrl+Shift (12) matches none of
// the single-modifier rules below.
constexpr int kShift = 4;
constexpr int kCtrl = 8;
constexpr int kAlt = 32;
// NextLevel and PreviousLevel wrap over these four levels.
constexpr int kLevelCount = 4;
// Upper bound of ApplyZoomChange; the lower bound is 0.
constexpr int kMaxZoom = 100;

// Main-menu commands the keys reach.
constexpr int kCmdFullScreen = 0;
constexpr int kCmdMosaic = 3;
constexpr int kCmdVolumeUp = 40;
constexpr int kCmdVolumeDown = 41;
constexpr int kCmdMute = 42;
constexpr int kCmdChannelBack = 45;
constexpr int kCmdChannelForward = 46;
constexpr int kCmdGuide = 49;
constexpr int kCmdExit = 64;

// Both the main-row digits and the numeric pad give 0 … 9; any other key is no digit and goes on
// to the shortcuts.
std::optional<int> DigitOf(int key) {
  if (key >= '0' && key <= '9') return key - '0';
  if (key >= 96 && key <= 105) return key - 96;  // numeric pad
  return std::nullopt;
}

// Home selects the first entry and End the last, in the day guide when it is shown, else in the
// channel list; with neither shown, this adds no step.
void HomeEnd(int key, const VideoKeyView& view, std::vector<VideoStep>& steps) {
  const bool first = key == kVkHome;
  if (view.guideShown) {
    steps.push_back({first ? VideoAction::GuideFirst : VideoAction::GuideLast});
  } else if (view.listShown) {
    steps.push_back({first ? VideoAction::ListFirst : VideoAction::ListLast});
  }
}

// The guide wins over the channel list. With no list, Up/Down on the volume level run the volume
// commands, and on any other level they carry that level, e.g. brightness (1) gives {LevelUp, 1}.
void UpDown(int key, const VideoKeyView& view, std::vector<VideoStep>& steps) {
  const bool up = key == kVkUp;
  if (view.guideShown) {
    steps.push_back({up ? VideoAction::GuideUp : VideoAction::GuideDown});
  } else if (view.listShown) {
    steps.push_back({up ? VideoAction::ListUp : VideoAction::ListDown});
  } else if (view.level == kLevelVolume) {
    steps.push_back({VideoAction::RunCommand, up ? kCmdVolumeUp : kCmdVolumeDown});
  } else {
    steps.push_back({up ? VideoAction::LevelUp : VideoAction::LevelDown, view.level});
  }
}

// Receives the key already mirrored for a left-edge list. Left over a list runs the guide command,
// and a double press on a channel row while grouping also folds its group. Right over a list runs
// the guide command if the guide is shown, else hides the list. Without a list, a numbered channel
// or nothing playing steps channels; otherwise the key seeks.
void LeftRight(int key, bool doublePress, const VideoKeyView& view, std::vector<VideoStep>& steps) {
  if (key == kVkLeft) {
    if (view.listShown) {
      steps.push_back({VideoAction::RunCommand, kCmdGuide});
      if (doublePress && view.grouping && view.channelRowSelected) {
        steps.push_back({VideoAction::FoldSelectedGroup});
      }
    } else if (view.numberedOrIdle) {
      steps.push_back({VideoAction::RunCommand, kCmdChannelBack});
    } else {
      steps.push_back({VideoAction::SeekBack});
    }
    return;
  }
  if (view.listShown) {
    if (view.guideShown) {
      steps.push_back({VideoAction::RunCommand, kCmdGuide});
    } else {
      steps.push_back({VideoAction::HideList});
    }
  } else if (view.numberedOrIdle) {
    steps.push_back({VideoAction::RunCommand, kCmdChannelForward});
  } else {
    steps.push_back({VideoAction::SeekForward});
  }
}

// The first shown of mosaic, guide and list decides. Only with none shown may a level change and
// an overlay step follow, in that order.
void EnterKey(bool shift, bool doublePress, const VideoKeyView& view,
              std::vector<VideoStep>& steps) {
  if (view.mosaicShown) {
    steps.push_back({VideoAction::RunCommand, kCmdMosaic});
  } else if (view.guideShown) {
    steps.push_back({VideoAction::RunCommand, kCmdGuide});
  } else if (view.listShown) {
    // Enter on a group header opens or closes it; on a channel row, or without grouping, it plays
    // the selection.
    steps.push_back({view.grouping && view.groupRowSelected
                         ? VideoAction::ToggleSelectedGroup
                         : VideoAction::PlaySelectedAndHideList});
  } else {
    if (view.bandShowsLevel) {
      // Enter cycles forward and Shift+Enter back, e.g. from zoom (3) forward to volume (0).
      steps.push_back(
          {VideoAction::SetLevel, shift ? PreviousLevel(view.level) : NextLevel(view.level)});
    }
    // A double press opens the list instead of showing an overlay; any SetLevel step above still
    // comes first.
    if (doublePress) {
      steps.push_back({VideoAction::OpenList});
    } else if (view.overlayShown) {
      steps.push_back({VideoAction::ShowLevelOverlay});
    } else {
      steps.push_back({VideoAction::ShowChannelOverlay});
    }
  }
}

// The commands bound to the key, then the fixed keys that have no menu command of their own.
void OtherKeys(int key, int modifiers, const VideoKeyView& view, std::vector<VideoStep>& steps) {
  // Every key that reaches this point gets the Shortcuts step first, so the bound commands come
  // ahead of the fixed keys.
  steps.push_back({VideoAction::Shortcuts});
  if (key == kVkF4 && modifiers == kAlt) steps.push_back({VideoAction::RunCommand, kCmdExit});
  if (key == kVkF6 && modifiers == 0) steps.push_back({VideoAction::AspectNext});
  // F7 adds a step only while the fit-to-width choice is shown.
  if (key == kVkF7 && modifiers == 0 && view.fitToWidthShown) {
    steps.push_back({VideoAction::FitToWidthNext});
  }
  if (const auto change = ZoomKeyChange(key, modifiers)) {
    steps.push_back({VideoAction::Zoom, *change});
  }
}

}  // namespace

// e.g. 3 → 0.
int NextLevel(int level) { return (level + 1) % kLevelCount; }

// Adding kLevelCount before the modulo keeps the result non-negative: 0 → 3.
int PreviousLevel(int level) { return (level + kLevelCount - 1) % kLevelCount; }

int NormalizeModifiers(int modifiers) {
  // e.g. 68 → 4 and 72 → 8; any other set containing 64, such as 96, stays as it is and so matches
  // none of the modifier rules.
  if (modifiers == 64 || modifiers == 68 || modifiers == 72) return modifiers - 64;
  return modifiers;
}

bool DoublePress::IsDouble(int key, double nowSeconds) const {
  // The difference must lie within 0 … kWindowSeconds (about 0.346 s), so a clock that went
  // backwards never counts as a double press.
  return key == lastKey_ && nowSeconds - lastTime_ >= 0 && nowSeconds - lastTime_ <= kWindowSeconds;
}

void DoublePress::Record(int key, double nowSeconds) {
  // Only the most recent press is kept, so a third quick press is tested against the second.
  lastKey_ = key;
  lastTime_ = nowSeconds;
}

std::vector<VideoStep> PlanVideoKey(int key, int modifiers, bool doublePress,
                                    const VideoKeyView& view) {
  // Normalized first, so every rule below sees 64, 68 and 72 as 0, 4 and 8.
  modifiers = NormalizeModifiers(modifiers);
  std::vector<VideoStep> steps;
  // Key groups are tested one after another rather than with else, so several groups may add steps
  // for one key, and most keys still fall through to the shortcuts at the end.
  if (key == kVkHome || key == kVkEnd) HomeEnd(key, view, steps);
  if (key == kVkUp || key == kVkDown) UpDown(key, view, steps);
  // With the list at the window's left edge, Left and Right point the other way.
  int sided = key;
  // Only the unmodified arrows are mirrored; the Ctrl and Shift arrows below still use the raw
  // key.
  if (view.listShown && view.listAtLeftEdge && modifiers == 0) {
    if (key == kVkLeft) sided = kVkRight;
    if (key == kVkRight) sided = kVkLeft;
  }
  if ((sided == kVkLeft || sided == kVkRight) && modifiers == 0) {
    LeftRight(sided, doublePress, view, steps);
  }
  if (key == kVkLeft && modifiers == kCtrl) steps.push_back({VideoAction::Rewind});
  if (key == kVkRight && modifiers == kCtrl) steps.push_back({VideoAction::FastForward});
  if (key == kVkLeft && modifiers == kShift) steps.push_back({VideoAction::SeekBack});
  if (key == kVkRight && modifiers == kShift) steps.push_back({VideoAction::SeekForward});
  if (key == kVkEnter && modifiers == kAlt) {
    steps.push_back({VideoAction::RunCommand, kCmdFullScreen});
  }
  // Clear follows the Enter rules too. Alt+Enter is handled above and never reaches EnterKey.
  if ((key == kVkEnter || key == kVkClear) && (modifiers == 0 || modifiers == kShift)) {
    EnterKey(modifiers == kShift, doublePress, view, steps);
  }
  // Escape over the mosaic closes it and skips the shortcuts; otherwise Escape goes on to them.
  if (key == kVkEscape && view.mosaicShown) {
    steps.push_back({VideoAction::RunCommand, kCmdMosaic});
    return steps;
  }
  // An unmodified digit goes only to the channel number. With a modifier it falls through, so
  // Shift+8 can reach the zoom keys.
  if (const auto digit = DigitOf(key)) {
    if (modifiers == 0) {
      steps.push_back({VideoAction::ChannelDigit, *digit});
      return steps;
    }
  }
  OtherKeys(key, modifiers, view, steps);
  return steps;
}

std::optional<int> ZoomKeyChange(int key, int modifiers) {
  const bool plus = key == 107 || key == 187;  // numeric "+", main-keyboard "="
  const bool minus = key == 109 || key == 189;
  // Numeric "*" (106), Shift+8, and plus or minus with any other modifier (e.g. Ctrl+"=") all give
  // kZoomReset.
  const bool zoomKey = plus || minus || key == 106 || (key == '8' && modifiers == kShift);
  if (!zoomKey) return std::nullopt;
  if (plus && modifiers == 0) return 1;
  if (plus && modifiers == kShift) return 10;
  if (minus && modifiers == 0) return -1;
  if (minus && modifiers == kShift) return -10;
  return kZoomReset;
}

int ApplyZoomChange(int zoom, int change) {
  // The reset value lies far outside the clamp range, so it cannot be mistaken for a step. e.g. 95
  // + 10 gives 100, and 3 − 10 gives 0.
  if (change == kZoomReset) return 0;
  return std::clamp(zoom + change, 0, kMaxZoom);
}

int WheelValue(int delta, int state) {
  // The shift is done in 32 unsigned bits, so negative deltas wrap. Delta 120 with state 0 gives
  // 7864320, value 20; delta −120 gives 4287102976, value 76; the same with Shift (4) gives 24 and
  // 80.
  const uint32_t param =
      (static_cast<uint32_t>(delta) << 16) | static_cast<uint32_t>(state & 0xffff);
  return static_cast<int>(param % 100);
}

// Takes the values WheelValue produces. With a numbered channel or nothing playing, the wheel
// walks the channel list; otherwise it seeks. Resizing is refused in full screen.
std::optional<VideoStep> PlanWheel(int value, bool numberedOrIdle, bool fullScreen) {
  switch (value) {
    case 20:
      return VideoStep{VideoAction::RunCommand, kCmdVolumeUp};
    case 76:
      return VideoStep{VideoAction::RunCommand, kCmdVolumeDown};
    case 22:
    case 28:
      return VideoStep{numberedOrIdle ? VideoAction::ListUp : VideoAction::SeekForward};
    case 78:
    case 84:
      return VideoStep{numberedOrIdle ? VideoAction::ListDown : VideoAction::SeekBack};
    case 24:
    case 80:
      if (fullScreen) return std::nullopt;
      return VideoStep{VideoAction::GrowWindow, value == 24 ? 1 : -1};
    default:
      return std::nullopt;
  }
}

// Numbers not listed give nothing, so the caller can treat the command as not handled.
std::optional<VideoStep> PlanAppCommand(int appCommand) {
  switch (appCommand) {
    case 1:
      return VideoStep{VideoAction::RunCommand, 47};  // browser back: previously watched
    case 8:
      return VideoStep{VideoAction::RunCommand, kCmdMute};
    case 9:
      return VideoStep{VideoAction::RunCommand, kCmdVolumeDown};
    case 10:
      return VideoStep{VideoAction::RunCommand, kCmdVolumeUp};
    case 11:
      return VideoStep{VideoAction::SeekForward};  // next track
    case 12:
      return VideoStep{VideoAction::SeekBack};  // previous track
    case 13:
      return VideoStep{VideoAction::RunCommand, 33};  // stop
    case 14:
      return VideoStep{VideoAction::RunCommand, 32};  // play / pause
    case 46:
      return VideoStep{VideoAction::Play};
    case 47:
      return VideoStep{VideoAction::Pause};
    case 48:
      return VideoStep{VideoAction::RunCommand, 34};  // record / stop recording
    case 49:
      return VideoStep{VideoAction::FastForward};
    case 50:
      return VideoStep{VideoAction::Rewind};
    case 51:
      return VideoStep{VideoAction::RunCommand, kCmdChannelForward};  // channel up
    case 52:
      return VideoStep{VideoAction::RunCommand, kCmdChannelBack};  // channel down
    default:
      return std::nullopt;
  }
}

// e.g. 800×600 at (100, 100) grows to 880×660 at (60, 70), keeping the centre at (500, 400);
// shrinking gives 720×540 at (140, 130).
Box ResizeAboutCentre(const Box& box, bool grow) {
  const double sign = grow ? 1.0 : -1.0;
  const int dx = static_cast<int>(std::lround(box.width * 0.05));
  const int dy = static_cast<int>(std::lround(box.height * 0.05));
  return Box{box.x - static_cast<int>(sign) * dx, box.y - static_cast<int>(sign) * dy,
             static_cast<int>(std::lround(box.width * (1.0 + 0.1 * sign))),
             static_cast<int>(std::lround(box.height * (1.0 + 0.1 * sign)))};
}

Box ZoomedBox(const Box& area, int percent) {
  // A zoom of zero or less returns the area unchanged. e.g. 800×600 at (0, 0) at 10 % gives
  // 880×660 at (−40, −30), with the overflow split evenly on both sides.
  if (percent <= 0) return area;
  const int width = static_cast<int>(std::lround(area.width * (100.0 + percent) / 100.0));
  const int height = static_cast<int>(std::lround(area.height * (100.0 + percent) / 100.0));
  return Box{area.x - (width - area.width) / 2, area.y - (height - area.height) / 2, width, height};
}

bool InListToggleZone(int x, int y, int width, int height, bool listOnLeft) {
  // Empty sizes give false. The tests are integer comparisons scaled by 10: at width 1000 the left
  // side is x < 100 and the right side x ≥ 900; at height 600, rows 240 … 360 qualify.
  if (width <= 0 || height <= 0) return false;
  const bool side = listOnLeft ? x * 10 < width : x * 10 >= width * 9;
  return side && y * 10 >= height * 4 && y * 10 <= height * 6;
}

Corner CornerAt(int x, int y, int width, int height) {
  // A window of 10 pixels or less in either direction has no corners, so the two squares on one
  // side never overlap.
  if (width <= 2 * kCornerZone || height <= 2 * kCornerZone) return Corner::None;
  if (x < 0 || y < 0 || x >= width || y >= height) return Corner::None;
  const bool left = x < kCornerZone;
  const bool right = x >= width - kCornerZone;
  const bool top = y < kCornerZone;
  const bool bottom = y >= height - kCornerZone;
  if (top && left) return Corner::TopLeft;
  if (top && right) return Corner::TopRight;
  if (bottom && left) return Corner::BottomLeft;
  if (bottom && right) return Corner::BottomRight;
  return Corner::None;
}

Box ResizeFromCorner(const Box& start, Corner corner, int dx, int dy, int minWidth, int minHeight) {
  if (corner == Corner::None) return start;
  const bool left = corner == Corner::TopLeft || corner == Corner::BottomLeft;
  const bool top = corner == Corner::TopLeft || corner == Corner::TopRight;
  // Dragging a left or top corner outward is a negative delta, hence the sign flip. e.g. the
  // top-left corner of (100, 100, 400, 300) dragged by (50, 20) gives 350×280 at (150, 120).
  const int width = std::max(minWidth, start.width + (left ? -dx : dx));
  const int height = std::max(minHeight, start.height + (top ? -dy : dy));
  // A left or top edge moves; the right or bottom one stays put.
  const int x = left ? start.x + start.width - width : start.x;
  const int y = top ? start.y + start.height - height : start.y;
  return Box{x, y, width, height};
}

std::string NextAspect(std::string_view current) {
  const auto& list = playback::kAspectRatios;
  const auto it = std::find(list.begin(), list.end(), current);
  // A value not in the list, such as a typed one, restarts at the first entry; the last entry
  // wraps to the first.
  if (it == list.end()) return std::string(list.front());
  const auto next = std::next(it) == list.end() ? list.begin() : std::next(it);
  return std::string(*next);
}

}  // namespace strimora::ui
