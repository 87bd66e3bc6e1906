// `TVLCPlugin`: the one object through which the program drives libvlc. It creates a libvlc
// engine with the program's fixed options, plays an MRL with a list of pending media options
// (set with SetVar, attached to every later Play until removed), and wraps the player
// operations: pause, stop, seek, rate, volume, mute, audio track and device, crop, aspect
// ratio, picture adjustment, deinterlacing, snapshots and the engine's log.
//
// Units: time and length are whole seconds (values below 1 pass through, so -1 means
// unknown); position is a fraction 0..1; volume is libvlc's 0..200 scale.
//
// Threads: the play worker calls SetVar and Play while the user-interface thread calls the
// other operations; every field is guarded, and a Play that arrives while another runs waits
// for it and then plays, so that every Play call is carried out in the order the calls got in.
// libvlc delivers log messages and events on its own threads.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "playback/vlc_loader.h"

namespace strimora::playback {

// The "VLC Error" message box. The user interface installs it; it receives the parent window,
// the caption "VLC Error" and the text ("Error 0 : ..."), and shows a warning box with one OK
// button over that window. Without a handler the failure is only logged.
using VlcErrorHandler =
    std::function<void(uint32_t parentWindow, const std::string& caption, const std::string& text)>;
void SetVlcErrorHandler(VlcErrorHandler handler);

// libvlc player states (libvlc_state_t).
enum VlcState {
  kStateIdle = 0,
  kStateOpening = 1,
  kStateBuffering = 2,
  kStatePlaying = 3,
  kStatePaused = 4,
  kStateStopped = 5,
  kStateEnded = 6,
  kStateError = 7
};

// Player events forwarded to an optional handler (called on a libvlc thread).
enum class PlayerEvent { Playing, VideoOutput, EndReached, Error };

struct AudioDevice {
  std::string id;
  std::string description;
};

// One entry of the stream's audio-track list; the first is "Disable" (id -1).
struct AudioTrack {
  int id = -1;
  std::string name;
};

// The picture adjustment values of the current player as libvlc holds them. (Whether the
// filter is on cannot be read back: libvlc 3 answers that question from its sub-picture
// sources.)
struct AdjustState {
  int hue = 0;
  float contrast = 0, brightness = 0, saturation = 0, gamma = 0;
};

class TVLCPlugin {
 public:
  // `parentWindow`: the X11 window video is drawn into (0: no video window). `extraOptions`:
  // comma-separated libvlc options without "--" (the "initvlcvars" setting). `configFile`: the
  // libvlc configuration file; empty means the executable's path + ".Vlc.ini".
  TVLCPlugin(uint32_t parentWindow, const std::string& extraOptions, const std::string& configFile);
  // The same with a loader other than the process-wide one (tests, tools).
  TVLCPlugin(uint32_t parentWindow, const std::string& extraOptions, const std::string& configFile,
             VlcLoader& loader);
  // Ends the engine; whatever libvlc wrote into the configuration file meanwhile is discarded.
  ~TVLCPlugin();
  TVLCPlugin(const TVLCPlugin&) = delete;
  TVLCPlugin& operator=(const TVLCPlugin&) = delete;

  // -1 when no engine was created, else 0.
  int status() const { return status_; }
  // The argument vector the engine was created with (without the terminating null).
  std::vector<std::string> EngineArguments() const;

  // Plays `mrl` with the pending options and then `channelOptions` (media options of this play
  // only, such as the channel's ":http-user-agent=…"); `position` is the playlist position of
  // the old interface (-666: the end) and is unused here. Returns 0.
  int Play(const std::string& mrl, int position = -666,
           const std::vector<std::string>& channelOptions = {});
  // Plays started so far (each Play that reached libvlc's play call).
  int playsStarted() const { return playsStarted_; }
  // Continues a paused player, otherwise plays the current MRL again (with its channel options).
  int Resume();
  void Pause();  // toggles
  void Stop();
  int GetState();
  // State, time and length (seconds) in one look, or nothing while another thread holds the
  // player (a stop or a play in progress): the status tick of the window never waits.
  struct Progress {
    int state = 0;
    int64_t time = 0;
    int64_t length = 0;
  };
  std::optional<Progress> TryGetProgress();
  bool IsPlaying();
  int64_t GetLength();
  int64_t GetTime();
  void SetTime(int64_t seconds);
  float GetPosition();
  void SetPosition(float position);
  float GetRate();
  void ChangeRate(float delta);
  int GetVolume();  // the volume last set (0..200)
  void SetVolume(int volume);
  bool GetMute();
  void SetMute(int mode);  // -1 toggle, 0 off, 1 on
  void SetCrop(const std::string& geometry);
  void SetAspectRatio(const std::string& ratio);
  void SetDeinterlace(const std::string& mode);
  void SetAdjust(int hue, float brightness, float contrast, float saturation, float gamma);
  int GetAudioTrackCount();
  int GetAudioTrack();
  void SetAudioTrack(int track);
  // The old interface's channel-configuration choice; libvlc 2 and newer have no counterpart
  // for it, so this does nothing here (devices are chosen with SetAudioOutputDevice).
  void SetAudioDevice(int device);
  // The audio output's devices, and the choice of one of them (by id) for the current player.
  // A pending "directx-audio-device" option is applied the same way at every Play.
  // (Also before the first play.)
  std::vector<AudioDevice> AudioOutputDevices();
  // The audio-track list (first entry: no audio), and the current track / a choice by its
  // position in that list (the settings' audio-track box index).
  std::vector<AudioTrack> AudioTracks();
  int GetAudioTrackIndex();
  void SetAudioTrackIndex(int index);
  AdjustState GetAdjust();
  void SetAudioOutputDevice(const std::string& id);
  // Writes a snapshot of the first video output; an empty path builds
  // GetVar("snapshot-path") + "/vlcsnap-yyyyMMdd-HHmmss-N.jpg". True when libvlc accepted it.
  bool TakeSnapshot(const std::string& path);
  std::string GetVersion();
  void SetVar(const std::string& name, const std::string& value);
  std::string GetVar(const std::string& name);
  int AddInterface(const std::string& module);
  // The engine's messages (notices, warnings, errors) collected since the last call, each
  // followed by CR LF; empty when there are none.
  std::string ReadLog();
  std::string GetVlcDir();

  // Pending options as they will be handed to the next media (":no-x=1" becomes ":no-x").
  std::vector<std::string> MediaOptions();
  std::string CurrentMrl();
  uint32_t ParentWindow();
  // The socket that holds the program's multicast membership, -1 when none.
  int MulticastSocket();
  // Receives player events on libvlc's threads; install before Play.
  void SetEventHandler(std::function<void(PlayerEvent)> handler);

 private:
  void Create(uint32_t parentWindow, const std::string& extraOptions, const std::string& configFile,
              bool allowRetry);
  void LeaveGroupLocked();
  void StopLocked();
  void SetVolumeLocked(int volume);
  void SetMuteLocked(int mode);
  void SetVarLocked(const std::string& name, const std::string& value);
  std::string GetVarLocked(const std::string& name);
  void ReleasePlayerLocked();
  std::vector<AudioTrack> AudioTracksLocked();
  void AttachEventsLocked();
  static void LogCallback(void* data, int level, const libvlc_log_t* ctx, const char* fmt,
                          va_list args);
  static void EventCallback(const libvlc_event_t* event, void* data);

  VlcLoader& loader_;
  const VlcApi* api_ = nullptr;
  std::recursive_mutex mutex_;  // every field below except the log buffer and the handler
  std::string currentMrl_;
  std::vector<std::string> currentChannelOptions_;  // those of the current MRL (Resume)
  std::string version_;
  void* internalObject_ = nullptr;
  libvlc_instance_t* instance_ = nullptr;
  libvlc_media_player_t* player_ = nullptr;
  libvlc_media_t* media_ = nullptr;
  void* log_ = nullptr;
  uint32_t parentWindow_ = 0;
  std::string configFile_;
  std::vector<std::string> optionNames_;
  std::vector<std::string> optionValues_;
  int volume_ = 40;
  bool mute_ = false;
  int multicastSocket_ = -1;
  std::string multicastMrl_;
  std::string multicastInterface_;
  // One Play at a time; a later one waits until `playBusy_` clears. The gate's mutex is held
  // only to read and change the flag, never around libvlc calls.
  std::mutex playGateMutex_;
  std::condition_variable playGateFree_;
  bool playBusy_ = false;
  std::atomic<int> playsStarted_{0};
  int status_ = 0;
  std::vector<std::string> arguments_;

  std::mutex logMutex_;
  std::string logBuffer_;
  std::mutex handlerMutex_;
  std::function<void(PlayerEvent)> eventHandler_;
};

}  // namespace strimora::playback
