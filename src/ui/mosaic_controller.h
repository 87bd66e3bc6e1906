// Command 3, the mosaic view: turns the video area into the grid of cells and runs the check
// walk over the channels (playback/mosaic.h) until the view is turned off. The multiview
// submenu shows the same grid live (playback/multiview.h): the channels selected in the list,
// or the current one and those after it, each playing in its cell, the selected cell heard.
#pragma once

#include <QObject>
#include <QPointer>
#include <atomic>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <vector>

#include "playback/mosaic.h"
#include "playback/multiview.h"

class QAction;
class QMenu;

namespace strimora::playback {
class ChannelSwitcher;
class PlayerFacade;
}  // namespace strimora::playback

namespace strimora::ui {

class MainWindow;

class MosaicController : public QObject {
  Q_OBJECT
 public:
  MosaicController(MainWindow& window, playback::ChannelSwitcher& switcher,
                   playback::PlayerFacade& facade, std::function<bool()> isRecording);
  ~MosaicController() override;

  // "Серфинг каналов": on or off. Ignored with the GStreamer engine and while a recording
  // from the player runs (the command table greys it then).
  void Toggle();
  void TurnOffIfShown();
  bool shown() const { return checker_ != nullptr || live_ != nullptr; }

  // The multiview submenu's items: a `side` × `side` live grid on or off (another side
  // replaces the grid). Ignored with the GStreamer engine and while a recording runs.
  void ToggleLive(int side);
  bool liveShown() const { return live_ != nullptr; }
  // The live grid (null while none is shown), the channel of each cell and the selected cell
  // (0-based).
  const playback::MultiviewGrid* liveGrid() const { return live_.get(); }
  const std::vector<int>& liveChannels() const { return liveChannels_; }
  int liveSelected() const { return liveSelected_; }
  // libvlc players of the live grids, the shown one and those still stopping.
  int livePlayers() const;
  // Timings of the walk's fixed pauses (tests shorten them); the settings give the rest.
  playback::MosaicParams fixedPauses;
  // The notify request (tests may replace it; default: the HTTP client).
  std::function<void(const std::string&)> notify;

 private:
  void TurnOn();
  void TurnOff();
  void StopWalk();
  void BackToChannel(int channel);
  void TurnOnLive(int side);
  void StopLive();
  void SelectLive(int cell);
  void MoveLive(int columns, int rows);
  void OpenLiveSelected();
  void ShowLiveStatus(const std::vector<playback::MultiviewCellStatus>& cells);
  void InstallMultiviewMenu();
  void ReapLive(int roundsLeft);
  playback::MosaicHooks Hooks();
  // Runs `fn` on the interface thread while this walk is still the view's.
  void Post(std::function<void()> fn);
  void ReapFinished();

  MainWindow& window_;
  playback::ChannelSwitcher& switcher_;
  playback::PlayerFacade& facade_;
  std::function<bool()> isRecording_;
  std::string folder_;
  int rememberedChannel_ = 1;
  // Changed on the interface thread (a new walk or grid makes older posts void), read by posts.
  std::atomic<unsigned> generation_{0};
  std::unique_ptr<playback::MosaicChecker> checker_;
  // Walks asked to stop that may still finish a snapshot or a notify request.
  std::list<std::unique_ptr<playback::MosaicChecker>> retired_;

  std::unique_ptr<playback::MultiviewGrid> live_;
  int liveSide_ = 0;      // the side asked for (the menu's check mark)
  int liveGridSide_ = 0;  // the side shown (fewer channels take a smaller grid)
  std::vector<int> liveChannels_;
  int liveSelected_ = 0;
  // Grids asked to stop, kept until their worker released the players.
  std::list<std::unique_ptr<playback::MultiviewGrid>> retiredLive_;
  std::unique_ptr<QMenu> multiviewHolder_;
  std::map<int, QAction*> multiviewActions_;
};

}  // namespace strimora::ui
