// Channel switching and the application of the settings panel to the players.
//
// `ChannelSwitcher` is the main window's playback controller without the windows: it keeps the
// current and previous channel and the current address, loads a channel's settings into the
// panel values (`channelPanel()`, `globalPanel()`), turns them into libvlc options, and plays
// the channel through the facade's players.
//
// How the user interface calls it:
//   - Every public call below is made on the user-interface thread and returns within a few
//     milliseconds. The panel values, the channel table's current/previous index and the
//     channel records' settings strings are touched only on that thread.
//   - Everything that talks to libvlc (stop, options, picture, play) runs in order on the
//     switcher's own player thread; address resolution and `Play` run on one play worker per
//     switch. A newer switch (or Stop) makes an older worker end without playing.
//   - `SwitchView` callbacks are made on the user-interface thread from inside the public
//     calls, except those marked "player thread", which the interface must hand over to its
//     own thread (a queued call) before touching widgets.
//   - The interface's timers call `ReapplyTick()` every 3 s after `StartReapplyTimer()` until
//     it returns false, and their own short timer for the crop boxes calls
//     `ApplyNow(Sender::CropBox)`.
//
//   ChannelSwitcher switcher(facade, channels::Channels(), view, hooks, config);
//   switcher.ApplyStartupVars(ReadStr("setvlcvars", ""));      // logs "vars imported" itself
//   switcher.SwitchToChannel(5, Sender::ChannelList);          // the list's double click
//   switcher.channelPanel().contrast = 120;                    // a slider moved
//   switcher.ApplyNow(Sender::Contrast);
//   switcher.OpenFile(path);                                   // "Открыть файл"
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "playback/channel_panel.h"
#include "playback/mrl_resolver.h"
#include "playback/player_facade.h"
#include "playback/player_options.h"

namespace strimora::channels {
struct ChannelTable;
}

namespace strimora::playback {

// The address line of the settings panel for entry 0.
inline constexpr const char* kDefaultSettingsCaption = "<настройки по-умолчанию>";
// The file dialog of "Открыть файл".
inline constexpr const char* kOpenFileTitle = "Открыть файл";
inline constexpr const char* kOpenFileFilter = "All files (*)|*";
// The audio-track box entry a switch without any settings string selects.
inline constexpr const char* kFirstAudioTrackEntry = " 1";

// What caused a switch or a settings change.
enum class Sender {
  None,
  MainWindow,           // the main window itself (may open entry 0)
  ChannelList,          // the channel list, the channel menu, keys, remote control, scheduler
  ChannelSettingsList,  // the list of the settings window's channel page
  RecordButton,         // a switch made by the recording code keeps its stream output
  VideoWindow,          // the re-apply timer
  // per-channel controls
  Contrast,
  Brightness,
  Hue,
  Saturation,
  Gamma,
  Deinterlace,
  Aspect,
  CropCheck,
  CropBox,
  GuideChannel,
  GuideShift,
  AudioTrack,
  Mono,
  Logo,
  // global controls
  VolumeSlider,
  CommonDeinterlace,
  CommonRatio,
  CommonCropping,
  GlobalOption,  // interface, caching, audio language or device, OpenGL, hardware decoding
};

class SwitchView {
 public:
  virtual ~SwitchView() = default;
  // The channel's name in the title, number and name in the list caption (tabs as blanks),
  // the channel selected in the lists.
  virtual void ShowChannel(int index, const std::string& name, Sender sender) {}
  // The guide window (when visible) shows this channel's guide.
  virtual void ShowGuideFor(int index) {}
  // The settings panel's title (the channel's name, empty for entry 0) and address line
  // (the address, kDefaultSettingsCaption for entry 0).
  virtual void ShowPanelCaptions(const std::string& title, const std::string& addressLine) {}
  // The panel values changed (a switch loaded them): refresh every control from them.
  virtual void PanelLoaded() {}
  // The four crop boxes are enabled only while the crop check box is on.
  virtual void EnableCropBoxes(bool enabled) {}
  // A play was started: restart the overlay timer and start the 3-second re-apply timer.
  virtual void StartReapplyTimer() {}
  virtual void BringToFront() {}
  // Show the channel overlay for the current channel (also after a guide setting changed).
  virtual void RefreshOverlay() {}
  // The volume slider unmuted the player: hide the mute mark.
  virtual void MuteCleared() {}
  // Play on entry 0 without an address: show the "Открыть файл" dialog, then call OpenFile.
  virtual void AskForFile() {}
  // Player thread. `count` ≥ 1: the stream has that many audio tracks, extend the
  // audio-track box to that many numbered entries (0: the list stays); `current` ≥ 0 is the
  // box index to show (-1: leave the selection).
  virtual void AudioTracksFound(int count, int current) {}
};

// Ways into the other subsystems; each may be left empty.
struct SwitcherHooks {
  // A recording from the player (or one it started in the background) runs.
  std::function<bool()> isRecording;
  // Closes the player's own background recorder ("fbgrec") and marks recording off.
  std::function<void()> stopPlayerRecording;
  // Stops the recording as the record button does (before a Stop while recording).
  std::function<void()> stopRecordingByButton;
  // The plugins' getmrl answer (player thread; empty answer = unchanged).
  PluginCallHook pluginCall;
  // Channel `index` plays through the facade's GStreamer player although libvlc is the
  // engine (user-interface thread, asked once per play).
  std::function<bool(int index)> playsOnGstreamer;
};

struct SwitcherConfig {
  PlayerEnvironment env;  // version, temporary folder, "initvlcvars"
  // How long a play through the rewind file waits for the file to reach 100 kB.
  std::chrono::milliseconds rewindWaitLimit{20'000};
  // The relay's log window when "hlsget-showlog" is on.
  std::shared_ptr<net::RelayLogWindow> relayLog;
  // Hosts of the video service (tests point them at a local server).
  std::vector<std::string> videoServiceHosts = ResolveContext{}.videoServiceHosts;
  // How long a play may take to show a picture before it counts as not opened.
  std::chrono::milliseconds openTimeout{15'000};
  // The program was started with "/tray": the switch made while the main form is being
  // created loads settings but does not play (cleared by FormCreated()).
  bool startingInTray = false;
};

class ChannelSwitcher {
 public:
  ChannelSwitcher(PlayerFacade& facade, channels::ChannelTable& table, SwitchView& view,
                  SwitcherHooks hooks = {}, SwitcherConfig config = {});
  // Waits for the player thread and the play workers.
  ~ChannelSwitcher();
  ChannelSwitcher(const ChannelSwitcher&) = delete;
  ChannelSwitcher& operator=(const ChannelSwitcher&) = delete;

  // Switches to entry `index` (0: a file or an address given as `explicitMrl`, only from the
  // main window). False when refused: a recording runs while the player is on, or entry 0
  // from another sender.
  bool SwitchToChannel(int index, Sender sender, const std::string& explicitMrl = "",
                       bool bringToFront = false);
  // A common check box changed: reloads the current channel's settings into the panel
  // without playing, then applies the changed control.
  void ReloadChannelSettings(Sender control);

  // The global options (interface, caching, audio, fixed options, snapshot folder, volume).
  void ApplyGlobals(Sender sender);
  // The panel written back into the channel record (and the common values), then the
  // per-channel options and what libvlc changes on the fly.
  void ApplySettings(Sender sender);
  // A control changed while a channel may play: live changes where libvlc has them (picture,
  // deinterlace, aspect, crop, audio track, guide fields), otherwise a restart of playback
  // with the new options at the same position.
  void ApplyNow(Sender control);
  // One tick of the 3-second re-apply timer; false when the timer should stop.
  bool ReapplyTick();

  // Transport buttons and commands.
  void Play();  // plain play of the current address (entry 0 with "?": AskForFile)
  // "Воспроизвести / Приостановить": pauses a playing stream (not while recording), otherwise
  // as Play; a paused stream resumes where it stopped.
  void PlayOrPause();
  void Pause();            // not while recording
  void Stop();             // stops a recording first; a pending play worker ends without playing
  void NextChannel();      // "Канал вперёд": number + 1, after the last channel 1
  void PreviousChannel();  // "Канал назад": number - 1, before channel 1 the last
  void LastChannel();      // "Предыдущий канал": the channel shown before, when any
  // "Открыть файл" / an address: plays it as entry 0 (ignored while recording).
  bool OpenFile(const std::string& path);
  bool OpenAddress(const std::string& address);

  // "setvlcvars" at start-up: each name=value item to player_setvar, then the log line
  // "vars imported" (on the player thread, before any later switch).
  void ApplyStartupVars(const std::string& setvlcvars);
  // Options for the next play, set in order on the player thread (after what is queued).
  void SetPlayerVars(std::vector<std::pair<std::string, std::string>> vars);
  // The main form has been created ("/tray" start no longer holds plays back).
  void FormCreated();
  // The mosaic view is shown (`cellWindow` gives the X window of a channel's cell) or hidden
  // (null): channels then play directly into their cell, and the next ApplyGlobals points
  // snapshots at the temporary folder without preview.
  void SetMosaic(std::function<uintptr_t(int index)> cellWindow);
  bool mosaic() const { return static_cast<bool>(mosaicCell_); }

  // The power state: when off, a switch only loads settings.
  bool playerOn() const { return playerOn_; }
  void SetPlayerOn(bool on) { playerOn_ = on; }
  int currentIndex() const;
  int previousIndex() const;
  const std::string& currentMrl() const { return currentMrl_; }
  ChannelPanel& channelPanel() { return channelPanel_; }
  GlobalPanel& globalPanel() { return globalPanel_; }
  const PlayerEnvironment& environment() const { return config_.env; }
  std::chrono::milliseconds openTimeout() const { return config_.openTimeout; }
  // The audio-track box has been filled for this play.
  bool audioTracksFilled() const { return audioTracksFilled_; }
  // libvlc's audio devices (blocks on the player: call it on the player thread).
  std::vector<AudioDevice> AudioDevices();
  // Runs `task` on the player thread after everything posted before it: the way for the
  // interface to reach the player without waiting while libvlc is busy (a stop can take
  // seconds).
  void RunOnPlayerThread(std::function<void()> task) { Post(std::move(task)); }

  // Waits until the player thread has nothing left and every play worker has ended (tests,
  // shut-down); false when that took longer than `limit`.
  bool WaitIdle(std::chrono::milliseconds limit = std::chrono::seconds(30));
  // Counts of what the play workers did (diagnostics and tests).
  int playsStarted() const { return playsStarted_; }
  int workersAbandoned() const { return workersAbandoned_; }

 private:
  using Task = std::function<void()>;
  struct Worker;
  struct PlayJob;

  void Post(Task task);
  void PlayerThreadLoop();
  bool StampCurrent(uint64_t stamp) const { return switchStamp_.load() == stamp; }
  PlayJob MakePlayJob(uint64_t stamp, int index) const;
  void SetRequestOptions(PlayJob& job) const;
  void StartWorker(PlayJob job);
  void RunWorker(PlayJob job);
  // Plays `mrl` on `player` when the job's switch is still the newest; `channelRequest`: the
  // play shows the job's channel (not the secondary's recording of it).
  bool PlayIfCurrent(TVLCPlugin& player, const std::string& mrl, PlayJob& job,
                     bool channelRequest = true);
  std::string PlayedRequest();
  void PlayThroughRewindFile(PlayJob& job, const std::string& address);
  void StartPlay(bool pauseWhenPlaying);
  void PlayOnGstreamerIfCurrent(const std::string& address, PlayJob& job);
  // The relay behind the current play ends (after a stop, or at the end).
  void StopPlayingRelay();
  // A worker's own relay ends unless it is the one being played.
  void StopRelayUnlessPlaying(const std::shared_ptr<net::StreamRelay>& relay);
  void ReapWorkers(bool all);
  bool IsRecording() const;
  std::string RecDir() const { return globalPanel_.recDir; }

  // Parts of the apply routines: computed on the user-interface thread, run on the player
  // thread by the returned task.
  Task GlobalsTask(Sender sender);
  Task SettingsTask(Sender sender);
  void StoreFromPanel(Sender sender);
  void LoadPanelFor(int index);

  PlayerFacade& facade_;
  channels::ChannelTable& table_;
  SwitchView& view_;
  SwitcherHooks hooks_;
  SwitcherConfig config_;

  // User-interface thread state.
  std::string currentMrl_;
  std::string loadedSettings_;  // the string the panel was loaded from
  int panelIndex_ = 0;          // the channel the panel shows
  ChannelPanel channelPanel_;
  GlobalPanel globalPanel_;
  bool playerOn_ = true;
  bool formCreating_ = false;
  int reapplyTicks_ = 0;
  int lastVolume_ = -1;  // the volume last handed to the player

  // Shared with the player thread and the workers.
  std::atomic<uint64_t> switchStamp_{0};
  std::atomic<bool> audioTracksFilled_{false};
  std::atomic<int> playsStarted_{0};
  std::atomic<int> workersAbandoned_{0};
  std::atomic<bool> stopping_{false};
  std::atomic<bool> mosaicShown_{false};            // read by the play workers
  std::function<uintptr_t(int index)> mosaicCell_;  // user-interface thread

  std::mutex queueMutex_;
  std::condition_variable queueChanged_;
  std::deque<Task> queue_;
  bool queueBusy_ = false;
  std::thread playerThread_;

  std::mutex playMutex_;       // one Play at a time, the newest switch's
  std::string playedRequest_;  // the channel address behind the primary's last play
  std::shared_ptr<net::StreamRelay> playingRelay_;  // the relay the last play reads from
  std::mutex workersMutex_;
  std::condition_variable workersChanged_;
  std::list<std::unique_ptr<Worker>> workers_;
};

}  // namespace strimora::playback
