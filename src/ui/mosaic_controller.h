// Command 3, the mosaic view: turns the video area into the grid of cells and runs the check
// walk over the channels (playback/mosaic.h) until the view is turned off.
#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <list>
#include <memory>

#include "playback/mosaic.h"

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
  bool shown() const { return checker_ != nullptr; }
  // Timings of the walk's fixed pauses (tests shorten them); the settings give the rest.
  playback::MosaicParams fixedPauses;
  // The notify request (tests may replace it; default: the HTTP client).
  std::function<void(const std::string&)> notify;

 private:
  void TurnOn();
  void TurnOff();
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
  unsigned generation_ = 0;  // interface thread: a new walk makes older posts void
  std::unique_ptr<playback::MosaicChecker> checker_;
  // Walks asked to stop that may still finish a snapshot or a notify request.
  std::list<std::unique_ptr<playback::MosaicChecker>> retired_;
};

}  // namespace strimora::ui
