// The window's side of recording: the record button and command 34 (in the player through
// the duplicating chain, or in the background recorder for dumps and multicast), command 35
// and the channel menu's background recordings and "В новом окне" preview, the snapshot
// command 36, and the recording indicator on the record button.
//
// Threads: commands run on the UI thread; address resolution and snapshots run on one worker
// at a time (never libvlc or the network on the UI thread); the player thread asks whether a
// recording runs through an atomic flag.
#pragma once

#include <QObject>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "app/settings_keys.h"
#include "base/datetime.h"
#include "base/one_job.h"
#include "playback/mrl_resolver.h"
#include "recording/player_recording.h"

class QTimer;

namespace strimora::playback {
class PlayerFacade;
}

namespace strimora::ui {

class MainWindow;
class PlaybackController;

class RecordingController : public QObject {
  Q_OBJECT
 public:
  RecordingController(MainWindow& window, PlaybackController& playback,
                      playback::PlayerFacade& facade, app::FormSettings& form);
  ~RecordingController() override;

  bool recording() const { return on_; }
  // A prefix for the next recording's file name (the scheduler leaves one); used once.
  void SetNamePrefix(const std::string& prefix) { prefix_ = prefix; }

  // The scheduler's recordings. In the player: channel `index`, which the caller has made the
  // current one, with the task's file-name addition before the name; false when the channel
  // cannot be recorded now. In the background: the task's duration, at-end action and
  // addition.
  bool StartScheduledRecording(int index, const std::string& prefix);
  void StartScheduledBackground(int index, int minutes, int atEnd, const std::string& prefix);
  void StopRecording();
  // At shut-down, once the player has stopped: the scheduled recordings still waiting for the
  // worker start (each within its deadline); nothing starts in the player any more.
  void Shutdown();

 private:
  void RegisterCommands();
  void ToggleRecording();
  // Resolves the current channel's address on the worker, then starts; false when refused. A
  // scheduled start waits its turn on the worker instead of being refused.
  bool StartRecordingOfCurrent(bool scheduled = false);
  // `stream`: the channel's request options, for a recording in the background.
  void StartRecording(int index, const std::string& address, const channels::StreamOptions& stream,
                      const std::string& prefix);
  // The scheduler's jobs queue on the worker; one whose turn comes after `wait` is reported.
  void QueueScheduled(std::function<void()> work, std::chrono::minutes wait,
                      const std::string& what);
  void StopButtonRecorder();
  // The status check: a recording in the player ends before the disk is full.
  void StopWhenDiskIsFull();
  // Background recording of channel `index` for `minutes` (0: until stopped), or a preview.
  void RecordInBackground(int index, int minutes, bool previewOnly);
  // What a background recording of a channel needs, gathered on the UI thread.
  struct BackgroundJob {
    recording::BackgroundRequest request;
    playback::ResolveContext context;
    std::string address;
    std::string folderProblem;  // empty when the recording folder can be written
  };
  std::optional<BackgroundJob> BackgroundJobFor(int index, int minutes, bool previewOnly);
  void StartBackgroundJob(BackgroundJob job);
  void ToggleBackgroundOfCurrent();
  void TakeSnapshot();
  // Resolution and the recorders' starts and stops on the first worker, snapshots on the other.
  bool RunOnWorker(std::function<void()> work) { return worker_.Run(std::move(work)); }
  std::string Mux() const;
  std::string Folder() const;
  void UpdateIndicator();

  MainWindow& window_;
  PlaybackController& playback_;
  playback::PlayerFacade& facade_;
  app::FormSettings& form_;
  QTimer* indicator_ = nullptr;

  bool closing_ = false;  // UI thread
  std::atomic<bool> on_{false};
  std::atomic<bool> skipNextStop_{false};
  std::atomic<recording::RecordingWay> way_{recording::RecordingWay::Player};
  std::string file_;
  base::DateTime started_ = 0;
  std::string prefix_;

  base::OneJobRunner worker_;
  base::OneJobRunner snapshotWorker_;
};

}  // namespace strimora::ui
