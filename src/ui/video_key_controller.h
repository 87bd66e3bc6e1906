// The video window's keys, mouse wheel, mouse buttons and multimedia commands: reads what the
// window shows, asks the rules (video_keys.h) what to do and does it through the command
// table, the channel list, the day guide list, the overlay and the player.
#pragma once

#include <QObject>
#include <QPoint>
#include <functional>

#include "app/settings_keys.h"
#include "playback/player_facade.h"
#include "ui/video_keys.h"

class QListWidget;

namespace strimora::ui {

class MainWindow;
class Overlay;
class PlaybackController;

class VideoKeyController : public QObject {
  Q_OBJECT
 public:
  // `activity` records the time of the last user activity (the inactivity stop).
  VideoKeyController(MainWindow& window, PlaybackController& playback,
                     playback::PlayerFacade& facade, app::FormSettings& form, Overlay& overlay,
                     std::function<void()> activity);
  ~VideoKeyController() override;

  // One key press over the video (virtual key, modifier set); the key is always consumed.
  bool KeyDown(int key, int modifiers);
  // A multimedia command; false when it is not one the player handles.
  bool AppCommand(int appCommand);
  // Moves what plays to `fraction` (0 … 1) of its length, on the player thread.
  void SeekTo(double fraction);
  // The clock of the double-press test, in seconds (tests give their own).
  void SetClock(std::function<double()> nowSeconds) { nowSeconds_ = std::move(nowSeconds); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  VideoKeyView View() const;
  void Carry(const VideoStep& step, int key, int modifiers);
  QListWidget* GuideList() const;
  bool ListShown() const;
  bool NumberedOrIdle() const;
  int PlayerState() const;
  void MoveGuide(int step, bool toEnd);
  void MoveList(int step, bool toEnd);
  void ShowList();
  void ChangePicture(int level, int step);
  void SetZoom(int zoom);
  void Seek(int direction);
  void Wheel(int delta, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);
  void MousePress(QPoint pos, Qt::MouseButton button, bool act);
  void RightRelease(QPoint globalPos);
  // The sizing cursor over the video's corners (not in full screen).
  Corner SizingCorner(QPoint pos) const;
  void UpdateCursor(QPoint pos);
  // A left press on a corner resizes the window: by the window manager when the platform
  // offers it, else by hand as the pointer moves.
  void StartResize(Corner corner, QPoint globalPos);
  void ResizeTo(QPoint globalPos);

  MainWindow& window_;
  PlaybackController& playback_;
  playback::PlayerFacade& facade_;
  app::FormSettings& form_;
  Overlay& overlay_;
  std::function<void()> activity_;
  std::function<double()> nowSeconds_;
  DoublePress doublePress_;
  bool rightHeld_ = false;
  bool wheelWhileRight_ = false;
  bool dragArmed_ = false;  // a left or middle press may become a window move
  QPoint dragStart_;
  Corner cursorCorner_ = Corner::None;  // the corner whose sizing cursor is shown
  Corner resizeCorner_ = Corner::None;  // a resize by hand is in progress from this corner
  QPoint resizeStart_;
  Box resizeFrom_;
};

}  // namespace strimora::ui
