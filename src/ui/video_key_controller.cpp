/*
 * Turns input on the video widget, and the window's application commands, into player and window
 * actions. Keys, app commands and wheel turns are first planned into VideoStep lists by
 * PlanVideoKey, PlanAppCommand and PlanWheel, which get a VideoKeyView snapshot of what is on
 * screen. Carry then runs each step against the main window, the channel switcher, the overlay and
 * the form settings. The event filter handles the mouse directly: corner resizing, window
 * dragging, the list-toggle zone, mute on the middle button, and a right button whose release
 * either opens the main menu or, after a wheel turn, plays the selected channel.
 */
#include "ui/video_key_controller.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <string>

#include "app/log.h"
#include "channels/channel_table.h"
#include "channels/channel_views.h"
#include "playback/channel_switcher.h"
#include "ui/channel_list_view.h"
#include "ui/main_window.h"
#include "ui/overlay.h"
#include "ui/playback_controller.h"
#include "ui/settings_window.h"
#include "ui/ui_text.h"
#include "ui/video_widget.h"

namespace strimora::ui {
namespace {

using playback::Sender;

// Seconds on the monotonic clock; only differences between readings matter, to tell a double press
// from two separate presses.
double SteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The brightness and contrast sliders run 0 … 200; a key step is a hundredth of that.
constexpr int kPictureMax = 200;
// Two units per press: brightness 100 becomes 102 on Up, and 199 stops at 200.
constexpr int kPictureStep = kPictureMax / 100;
// A position of 0.300 moves to 0.305 forward or 0.295 back, and the result is clamped to 0 … 1.
constexpr float kSeekFraction = 0.005f;  // 0.5 % of the media
constexpr int kCmdChannelList = 7;
constexpr int kCmdMute = 42;
// The smallest window a resize from a corner leaves.
constexpr int kMinResizeWidth = 240;
constexpr int kMinResizeHeight = 160;

Qt::Edges EdgesOf(Corner corner) {
  switch (corner) {
    case Corner::TopLeft:
      return Qt::TopEdge | Qt::LeftEdge;
    case Corner::TopRight:
      return Qt::TopEdge | Qt::RightEdge;
    case Corner::BottomLeft:
      return Qt::BottomEdge | Qt::LeftEdge;
    case Corner::BottomRight:
      return Qt::BottomEdge | Qt::RightEdge;
    case Corner::None:
      break;
  }
  return {};
}

// Packs the held buttons and modifiers into one flag word for WheelValue: left is 1 and middle is
// 16, and the rest use the named constants.
int WheelState(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
  int state = 0;
  if (buttons & Qt::LeftButton) state |= 1;
  if (buttons & Qt::RightButton) state |= kWheelRightButton;
  if (modifiers & Qt::ShiftModifier) state |= kWheelShift;
  if (modifiers & Qt::ControlModifier) state |= kWheelCtrl;
  if (buttons & Qt::MiddleButton) state |= 16;
  return state;
}

}  // namespace

VideoKeyController::VideoKeyController(MainWindow& window, PlaybackController& playback,
                                       playback::PlayerFacade& facade, app::FormSettings& form,
                                       Overlay& overlay, std::function<void()> activity)
    : window_(window),
      playback_(playback),
      facade_(facade),
      form_(form),
      overlay_(overlay),
      activity_(std::move(activity)),
      nowSeconds_(&SteadySeconds) {
  window_.video()->installEventFilter(this);
  // Moves without a button pressed show the sizing cursor over the corners.
  window_.video()->setMouseTracking(true);
  // The window forwards its application commands here; the hook's result tells it whether the
  // command was handled.
  window_.appCommandHook = [this](int appCommand) { return AppCommand(appCommand); };
  // Clamped to 0 … 100 before its first use, so an out-of-range stored zoom never reaches the
  // window.
  form_.zoom = std::clamp(form_.zoom, 0, 100);
  window_.SetVideoZoom(form_.zoom);
}

VideoKeyController::~VideoKeyController() {
  // Cleared first, so the window cannot call into a controller that is being destroyed.
  window_.appCommandHook = nullptr;
  if (VideoWidget* video = window_.video()) video->removeEventFilter(this);
}

QListWidget* VideoKeyController::GuideList() const {
  // The side pane counts only when it is a list widget and visible; otherwise guide moves do
  // nothing.
  auto* guide = qobject_cast<QListWidget*>(window_.sidePane());
  return guide && guide->isVisible() ? guide : nullptr;
}

bool VideoKeyController::ListShown() const { return window_.channelPane()->isVisible(); }

int VideoKeyController::PlayerState() const {
  auto* player = facade_.primary();
  // Idle whenever there is no primary player, the engine is not ready, or no progress can be read.
  if (!player || !facade_.engineReady()) return playback::kStateIdle;
  const auto progress = player->TryGetProgress();
  return progress ? progress->state : playback::kStateIdle;
}

bool VideoKeyController::NumberedOrIdle() const {
  // True when a numbered channel is current (index 1 or more), or when the player is neither
  // playing nor paused.
  if (playback_.switcher().currentIndex() >= 1) return true;
  const int state = PlayerState();
  return state != playback::kStatePlaying && state != playback::kStatePaused;
}

VideoKeyView VideoKeyController::View() const {
  VideoKeyView view;
  view.guideShown = GuideList() != nullptr;
  view.listShown = ListShown();
  // The list counts as at the left edge when its left side lies within 3 pixels of the window's
  // left side.
  view.listAtLeftEdge =
      view.listShown && window_.channelPane()->mapTo(&window_, QPoint(0, 0)).x() <= 3;
  const ChannelListView* list = window_.channelView();
  const ChannelListModel* model = window_.channelModel();
  const int row = list->currentIndex().isValid() ? list->currentIndex().row() : -1;
  // Grouping needs both the show-all-channels setting and at least one group row in the model.
  view.grouping = channels::Channels().showAllChannels && [model] {
    for (int r = 0; r < model->rowCount(); ++r) {
      if (model->IsGroupRow(r)) return true;
    }
    return false;
  }();
  view.groupRowSelected = row >= 0 && model->IsGroupRow(row);
  // A channel row counts only when its channel number is above 0.
  view.channelRowSelected = row >= 0 && !model->IsGroupRow(row) && model->ChannelAt(row) > 0;
  view.mosaicShown = window_.mosaicShown();
  view.numberedOrIdle = NumberedOrIdle();
  // The band counts as showing a level only for messages that start with "$vol|".
  view.bandShowsLevel = overlay_.bandShown() && overlay_.bandMessage().startsWith("$vol|");
  view.overlayShown = overlay_.bandShown() || overlay_.labelShown();
  // The settings page has no fit-to-width option yet: F7 has nothing to advance.
  view.fitToWidthShown = false;
  view.level = static_cast<int>(overlay_.level());
  return view;
}

bool VideoKeyController::KeyDown(int key, int modifiers) {
  if (activity_) activity_();
  const double now = nowSeconds_();
  // Checked before Record, so the press is compared with the previous press and not with itself.
  const bool doublePress = doublePress_.IsDouble(key, now);
  // Planning sees the normalized modifiers, while the log keeps the raw value.
  const int mods = NormalizeModifiers(modifiers);
  for (const VideoStep& step : PlanVideoKey(key, mods, doublePress, View())) {
    Carry(step, key, mods);
  }
  doublePress_.Record(key, now);
  app::WriteLog("videokeydown " + std::to_string(key) + " " + std::to_string(modifiers));
  // Always true: every key that reaches here is taken as handled.
  return true;
}

bool VideoKeyController::AppCommand(int appCommand) {
  const auto step = PlanAppCommand(appCommand);
  if (!step) {
    app::WriteLog("appcommand " + std::to_string(appCommand) + " is not handled");
    // False lets the window treat the command as unhandled; no activity is reported for it.
    return false;
  }
  if (activity_) activity_();
  Carry(*step, 0, 0);
  return true;
}

void VideoKeyController::Carry(const VideoStep& step, int key, int modifiers) {
  auto& switcher = playback_.switcher();
  switch (step.action) {
    case VideoAction::GuideFirst:
    case VideoAction::GuideLast:
      // GuideFirst jumps to row 0 and GuideLast to the last row.
      MoveGuide(step.action == VideoAction::GuideFirst ? -1 : 1, true);
      break;
    case VideoAction::GuideUp:
    case VideoAction::GuideDown:
      MoveGuide(step.action == VideoAction::GuideUp ? -1 : 1, false);
      break;
    case VideoAction::ListFirst:
    case VideoAction::ListLast:
      MoveList(step.action == VideoAction::ListFirst ? -1 : 1, true);
      break;
    case VideoAction::ListUp:
    case VideoAction::ListDown:
      // Up and Down open a hidden list before moving in it.
      if (!ListShown()) ShowList();
      MoveList(step.action == VideoAction::ListUp ? -1 : 1, false);
      break;
    case VideoAction::LevelUp:
    case VideoAction::LevelDown:
      // The step's value names the level; Up adds one step and Down takes one away.
      ChangePicture(step.value, step.action == VideoAction::LevelUp ? 1 : -1);
      break;
    case VideoAction::RunCommand:
      window_.RunCommand(step.value);
      break;
    case VideoAction::FoldSelectedGroup: {
      auto& table = channels::Channels();
      // Finds the selected channel's group by its first channel; a first of 0 or less means no
      // group, and a failed collapse changes nothing.
      const int first = channels::GroupOf(table, window_.channelView()->SelectedChannel()).first;
      if (first <= 0 || !channels::ChangeGroup(table, first, channels::GroupAction::Collapse)) {
        break;
      }
      ChannelListModel* model = window_.channelModel();
      // Refresh rebuilds the rows, so the folded header is selected again by matching its first
      // channel.
      model->Refresh();
      for (int r = 0; r < model->rowCount(); ++r) {
        if (model->IsGroupRow(r) && model->ChannelAt(r) == first) {
          window_.channelView()->setCurrentIndex(model->index(r));
          break;
        }
      }
      break;
    }
    case VideoAction::ToggleSelectedGroup:
    case VideoAction::PlaySelectedAndHideList: {
      // The list's own Enter: folds or unfolds a group header, plays a channel.
      QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
      QApplication::sendEvent(window_.channelView(), &enter);
      // The channel-list command toggles the list, so it runs only while the list is shown.
      if (step.action == VideoAction::PlaySelectedAndHideList && ListShown()) {
        window_.RunCommand(kCmdChannelList);
      }
      break;
    }
    case VideoAction::HideList:
      if (ListShown()) window_.RunCommand(kCmdChannelList);
      break;
    case VideoAction::SeekBack:
    case VideoAction::Rewind:
      // The player has no rewind of its own: the nearest is a step back.
      Seek(-1);
      break;
    case VideoAction::SeekForward:
    case VideoAction::FastForward:
      Seek(1);
      break;
    case VideoAction::SetLevel:
      overlay_.SetLevel(static_cast<LevelKind>(step.value));
      break;
    case VideoAction::OpenList:
      if (!ListShown()) ShowList();
      // Opening the list also points the level overlay back at the volume and shows the current
      // channel.
      overlay_.SetLevel(LevelKind::Volume);
      overlay_.ShowOverlay(Overlay::kCurrentChannel);
      break;
    case VideoAction::ShowLevelOverlay:
      overlay_.ShowOverlay(Overlay::kLevel);
      break;
    case VideoAction::ShowChannelOverlay:
      overlay_.ShowOverlay(Overlay::kCurrentChannel);
      break;
    case VideoAction::ChannelDigit:
      overlay_.TypeDigit(step.value);
      break;
    case VideoAction::Shortcuts:
      window_.RunShortcut(key, modifiers);
      break;
    case VideoAction::AspectNext: {
      auto& panel = switcher.channelPanel();
      // The next proportion is stored in the channel panel and applied at once; an open settings
      // window reloads so its controls match.
      panel.aspect = NextAspect(panel.aspect);
      switcher.ApplyNow(Sender::Aspect);
      if (SettingsWindow* settings = playback_.settingsWindow();
          settings && settings->isVisible()) {
        settings->LoadFromPanel();
      }
      overlay_.ShowOverlay(Overlay::kMessage, UiText(QT_TRANSLATE_NOOP("strimora", "Пропорции")) +
                                                  ": " + QString::fromStdString(panel.aspect));
      break;
    }
    case VideoAction::FitToWidthNext:
      app::WriteLog("fit to width is not available");
      break;
    case VideoAction::Zoom:
      // The zoom change comes in the step's value; the result is stored and applied, then shown as
      // the zoom level.
      SetZoom(ApplyZoomChange(form_.zoom, step.value));
      overlay_.SetLevel(LevelKind::Zoom);
      overlay_.ShowOverlay(Overlay::kLevel);
      break;
    case VideoAction::Play: {
      const int state = PlayerState();
      // A paused player resumes, any other state except playing starts playback, and a playing
      // player is left alone.
      if (state == playback::kStatePaused) {
        switcher.PlayOrPause();  // resumes where it stopped
      } else if (state != playback::kStatePlaying) {
        switcher.Play();
      }
      break;
    }
    case VideoAction::Pause:
      // Pause acts only while the player is playing.
      if (PlayerState() == playback::kStatePlaying) switcher.Pause();
      break;
    case VideoAction::GrowWindow: {
      // Full-screen video keeps its size; a positive value grows the window about its centre, and
      // any other value shrinks it.
      if (window_.IsFullScreenVideo()) break;
      const QRect r = window_.geometry();
      const Box box = ResizeAboutCentre({r.x(), r.y(), r.width(), r.height()}, step.value > 0);
      window_.setGeometry(box.x, box.y, box.width, box.height);
      break;
    }
  }
}

void VideoKeyController::MoveGuide(int step, bool toEnd) {
  QListWidget* guide = GuideList();
  if (!guide || guide->count() == 0) return;
  // With no current row Qt reports -1, so Down lands on row 0 and Up is clamped to row 0.
  const int row = toEnd ? (step < 0 ? 0 : guide->count() - 1)
                        : std::clamp(guide->currentRow() + step, 0, guide->count() - 1);
  guide->setCurrentRow(row);
  guide->scrollToItem(guide->item(row));
}

// One row at a time until the selection is on a channel (a group header also stops it), or
// to the first / last such row; the channel label then names the selected channel.
void VideoKeyController::MoveList(int step, bool toEnd) {
  ChannelListView* list = window_.channelView();
  ChannelListModel* model = window_.channelModel();
  const int rows = model->rowCount();
  if (rows == 0) return;
  // Without a current index the first row is chosen whatever the direction; otherwise the row
  // moves one step and is clamped, so Down on the last row stays there.
  int row = toEnd ? (step < 0 ? 0 : rows - 1)
                  : (list->currentIndex().isValid() ? list->currentIndex().row() + step : 0);
  row = std::clamp(row, 0, rows - 1);
  list->setCurrentIndex(model->index(row));
  list->scrollTo(model->index(row), QAbstractItemView::EnsureVisible);
  // Group headers move the selection but show no channel label.
  if (!model->IsGroupRow(row)) {
    overlay_.ShowOverlay(model->ChannelAt(row));
  }
}

void VideoKeyController::ShowList() {
  if (!ListShown()) window_.RunCommand(kCmdChannelList);
  const int current = playback_.switcher().currentIndex();
  // When nothing is selected and a numbered channel is current, the list opens with that channel
  // selected.
  if (!window_.channelView()->currentIndex().isValid() && current >= 1) {
    window_.channelView()->SelectChannel(current);
  }
}

// Up / Down on a picture level: one hundredth of the slider's range, applied at once.
void VideoKeyController::ChangePicture(int level, int step) {
  auto& switcher = playback_.switcher();
  auto& panel = switcher.channelPanel();
  // Brightness and contrast change the panel value and apply it at once, and zoom goes through
  // SetZoom; any other level changes nothing but still has its overlay shown.
  if (level == kLevelBrightness || level == kLevelContrast) {
    int& value = level == kLevelBrightness ? panel.brightness : panel.contrast;
    value = std::clamp(value + step * kPictureStep, 0, kPictureMax);
    switcher.ApplyNow(level == kLevelBrightness ? Sender::Brightness : Sender::Contrast);
    if (SettingsWindow* settings = playback_.settingsWindow(); settings && settings->isVisible()) {
      settings->LoadFromPanel();
    }
  } else if (level == kLevelZoom) {
    SetZoom(ApplyZoomChange(form_.zoom, step));
  }
  overlay_.SetLevel(static_cast<LevelKind>(level));
  overlay_.ShowOverlay(Overlay::kLevel);
}

void VideoKeyController::SetZoom(int zoom) {
  // Stored in the form settings as well as applied, so the next zoom change starts from this
  // value.
  form_.zoom = zoom;
  window_.SetVideoZoom(zoom);
}

void VideoKeyController::Seek(int direction) {
  app::WriteLog(direction < 0 ? "videoseek back" : "videoseek forward");
  // On the player thread: the window never waits for libvlc.
  playback_.switcher().RunOnPlayerThread([&facade = facade_, direction] {
    auto* player = facade.primary();
    if (!player || !facade.engineReady() || player->GetLength() <= 0) return;
    const float position = player->GetPosition();
    if (position < 0) return;
    player->SetPosition(std::clamp(position + direction * kSeekFraction, 0.0f, 1.0f));
  });
}

void VideoKeyController::SeekTo(double fraction) {
  // Clamped before queueing, so 1.3 seeks to the end and -0.2 to the start.
  const auto target = static_cast<float>(std::clamp(fraction, 0.0, 1.0));
  playback_.switcher().RunOnPlayerThread([&facade = facade_, target] {
    auto* player = facade.primary();
    if (!player || !facade.engineReady() || player->GetLength() <= 0) return;
    player->SetPosition(target);
  });
}

void VideoKeyController::Wheel(int delta, Qt::MouseButtons buttons,
                               Qt::KeyboardModifiers modifiers) {
  // Noting the wheel turn here makes the later right-button release play the selection instead of
  // opening the menu.
  if (buttons & Qt::RightButton) wheelWhileRight_ = true;
  const int value = WheelValue(delta, WheelState(buttons, modifiers));
  app::WriteLog("videomousewheel " + std::to_string(value));
  // The plan may give no step, and then no activity is reported.
  if (const auto step = PlanWheel(value, NumberedOrIdle(), window_.IsFullScreenVideo())) {
    if (activity_) activity_();
    Carry(*step, 0, 0);
  }
}

// `act`: false under a sizing cursor, where a press only logs and counts as activity.
void VideoKeyController::MousePress(QPoint pos, Qt::MouseButton button, bool act) {
  // The log number is 1 for left, 2 for right and 3 for any other button, middle included.
  const int number = button == Qt::LeftButton ? 1 : button == Qt::RightButton ? 2 : 3;
  app::WriteLog("videomousedown " + std::to_string(number) + " " + std::to_string(pos.x()) + "," +
                std::to_string(pos.y()));
  if (activity_) activity_();
  if (!act) return;
  VideoWidget* video = window_.video();
  if (button == Qt::LeftButton &&
      InListToggleZone(pos.x(), pos.y(), video->width(), video->height(), form_.playlistSide)) {
    window_.RunCommand(kCmdChannelList);
  } else if (button == Qt::MiddleButton) {
    window_.RunCommand(kCmdMute);
  } else if (button == Qt::RightButton) {
    // A right press brings the window forward and starts a new right-button gesture with no wheel
    // turn yet.
    window_.raise();
    window_.activateWindow();
    rightHeld_ = true;
    wheelWhileRight_ = false;
  }
}

void VideoKeyController::RightRelease(QPoint globalPos) {
  // A release without a press seen here is ignored.
  if (!rightHeld_) return;
  rightHeld_ = false;
  if (!wheelWhileRight_) {
    window_.mainMenu()->popup(globalPos);
    return;
  }
  wheelWhileRight_ = false;
  // After a wheel turn with the right button held, the release plays the selected entry and hides
  // the list, if the list is shown.
  if (ListShown()) Carry({VideoAction::PlaySelectedAndHideList}, 0, 0);
}

Corner VideoKeyController::SizingCorner(QPoint pos) const {
  if (window_.IsFullScreenVideo()) return Corner::None;
  const VideoWidget* video = window_.video();
  return CornerAt(pos.x(), pos.y(), video->width(), video->height());
}

void VideoKeyController::UpdateCursor(QPoint pos) {
  const Corner corner = SizingCorner(pos);
  // The cursor is set only when the corner changes, not on every move.
  if (corner == cursorCorner_) return;
  cursorCorner_ = corner;
  VideoWidget* video = window_.video();
  if (corner == Corner::None) {
    video->unsetCursor();
  } else {
    // Top-left and bottom-right share the falling diagonal cursor, and the other two corners share
    // the rising one.
    video->setCursor(corner == Corner::TopLeft || corner == Corner::BottomRight
                         ? Qt::SizeFDiagCursor
                         : Qt::SizeBDiagCursor);
  }
}

void VideoKeyController::StartResize(Corner corner, QPoint globalPos) {
  QWidget* top = window_.video()->window();
  // The system resize is tried first; only when it fails does the controller resize by hand, from
  // the saved corner, start point and geometry.
  if (QWindow* handle = top->windowHandle(); handle && handle->startSystemResize(EdgesOf(corner))) {
    return;
  }
  resizeCorner_ = corner;
  resizeStart_ = globalPos;
  const QRect r = top->geometry();
  resizeFrom_ = {r.x(), r.y(), r.width(), r.height()};
}

void VideoKeyController::ResizeTo(QPoint globalPos) {
  QWidget* top = window_.video()->window();
  const QPoint moved = globalPos - resizeStart_;
  // The window never shrinks below 240 × 160 or below its own minimum size, whichever is larger.
  const Box box = ResizeFromCorner(resizeFrom_, resizeCorner_, moved.x(), moved.y(),
                                   std::max(kMinResizeWidth, top->minimumWidth()),
                                   std::max(kMinResizeHeight, top->minimumHeight()));
  top->setGeometry(box.x, box.y, box.width, box.height);
}

bool VideoKeyController::eventFilter(QObject* watched, QEvent* event) {
  // Only the video widget's events are handled here; all others go to the default filter.
  if (watched != window_.video()) return QObject::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::Wheel: {
      auto* wheel = static_cast<QWheelEvent*>(event);
      const QPoint angle = wheel->angleDelta();
      // The vertical turn is used, or the horizontal one when there is no vertical turn.
      Wheel(angle.y() != 0 ? angle.y() : angle.x(), wheel->buttons(), wheel->modifiers());
      return true;
    }
    case QEvent::MouseButtonPress: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      const QPoint pos = mouse->position().toPoint();
      const Corner corner = SizingCorner(pos);
      if (mouse->button() == Qt::LeftButton && corner != Corner::None) {
        // Under a sizing cursor the press resizes and does nothing else.
        MousePress(pos, mouse->button(), false);
        StartResize(corner, mouse->globalPosition().toPoint());
        // A resize press never also drags the window.
        dragArmed_ = false;
        return true;
      }
      MousePress(pos, mouse->button(), true);
      // The left and middle buttons drag the window (not in full screen) once the pointer
      // moves: a click or a double click stays one.
      dragArmed_ = (mouse->button() == Qt::LeftButton || mouse->button() == Qt::MiddleButton) &&
                   !window_.IsFullScreenVideo();
      dragStart_ = mouse->globalPosition().toPoint();
      // Returning false lets the video widget still receive the press.
      return false;
    }
    case QEvent::MouseMove: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      // A hand resize follows the pointer while the left button is held; once it is not held, the
      // resize ends.
      if (resizeCorner_ != Corner::None) {
        if (mouse->buttons() & Qt::LeftButton) {
          ResizeTo(mouse->globalPosition().toPoint());
          return true;
        }
        resizeCorner_ = Corner::None;
      }
      // The sizing cursor is updated only while no button is held.
      if (mouse->buttons() == Qt::NoButton) UpdateCursor(mouse->position().toPoint());
      // Dragging starts only once the pointer has moved the platform's drag distance, measured as
      // Manhattan length, so a little jitter during a click does not move the window.
      if (dragArmed_ && (mouse->buttons() & (Qt::LeftButton | Qt::MiddleButton)) &&
          (mouse->globalPosition().toPoint() - dragStart_).manhattanLength() >=
              QApplication::startDragDistance()) {
        dragArmed_ = false;
        if (QWindow* handle = window_.windowHandle()) handle->startSystemMove();
      }
      return false;
    }
    case QEvent::MouseButtonRelease: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      // A right release leaves a left or middle drag armed.
      if (mouse->button() != Qt::RightButton) dragArmed_ = false;
      if (mouse->button() == Qt::LeftButton && resizeCorner_ != Corner::None) {
        resizeCorner_ = Corner::None;
        return true;
      }
      if (mouse->button() == Qt::RightButton) {
        RightRelease(mouse->globalPosition().toPoint());
        return true;
      }
      return false;
    }
    case QEvent::ContextMenu:
      // The right button's menu opens on release (above); the keyboard's menu key still opens
      // it here.
      return static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Mouse;
    default:
      return false;
  }
}

}  // namespace strimora::ui
