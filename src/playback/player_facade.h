// The main window's player facade: every player command of the user interface goes through
// these calls, which route it to the player object and write the "player_" log lines. The
// main window owns one `PlayerFacade`; it holds the primary player (with video) and, when
// delayed recording is on, the secondary player (without video).
//
// Usage by the main window:
//   facade.LoadEngine(videoWidget->winId(), ReadStr("initvlcvars", ""), AppFile(VlcSettings));
//   if (!facade.engineReady()) { ... ask what to do (engine missing) ... }
//   facade.player_setvar("network-caching", "1000");
//   facade.primary()->Play(mrl);          // from the play worker
//   facade.player_pause(); facade.player_setvolume(slider); facade.player_stop();
// The "VLC Error" box is shown through SetVlcErrorHandler (vlc_plugin.h), which the user
// interface installs before LoadEngine.
//
// In the alternative engine mode (UseGstreamer: "usedshow", or libvlc missing) the calls go
// to the GStreamer player instead; media options, recording and rewind do nothing there.
// The calls run on the user-interface thread; player_setvar may also be called from the play
// worker.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "playback/gst_player.h"
#include "playback/vlc_plugin.h"

namespace strimora::playback {

class PlayerFacade {
 public:
  PlayerFacade() = default;
  ~PlayerFacade();

  // Writes "begin loading vlc", creates the primary player for `videoWindow` (an X11 window
  // id, 0 for none) and reports whether its engine started (status not -1). On success it
  // writes "vlc loaded br=<generation> ver=<version> dir=<folder of libvlc>".
  bool LoadEngine(uint32_t videoWindow, const std::string& extraOptions,
                  const std::string& configFile);
  bool engineReady() const { return primary_ && primary_->status() != -1; }
  // Starts GStreamer (writing its start-up line) and routes the player calls to a GStreamer
  // player drawing into `videoWindow`. False when GStreamer cannot start.
  bool UseGstreamer(uintptr_t videoWindow);
  GstPlayer* gst() { return gst_.get(); }
  // Plays `address` (already resolved) on the GStreamer player, with the multicast interface
  // setting; the log lines are the player's own.
  bool PlayOnGstreamer(const std::string& address, const std::string& multicastSetting);
  // The per-channel GStreamer play while libvlc is the engine: `videoWindow` is where such a
  // play draws. PlayOnGstreamer then stops the libvlc players and plays on a GStreamer player
  // of its own until the next player_stop, which hands playback back to libvlc.
  // Called once before the first play (GStreamer itself starts on the first such play).
  void EnableGstreamerFallback(uintptr_t videoWindow);
  bool gstreamerFallback() const { return static_cast<bool>(fallback_); }
  // The GStreamer player that plays now: the engine's in the alternative mode, the per-channel
  // one while it plays a channel, else null.
  GstPlayer* activeGst();
  // "GStreamer" or "VLC": the engine behind the current play.
  const char* activeEngineName();
  // Takes over players built elsewhere (the secondary player of delayed recording, tests).
  void SetPrimary(std::unique_ptr<TVLCPlugin> player);
  void SetSecondary(std::unique_ptr<TVLCPlugin> player);
  TVLCPlugin* primary() { return primary_.get(); }
  TVLCPlugin* secondary() { return secondary_.get(); }

  // Called first by every player_stop; while a recording started by the record button runs
  // it closes the background recorder "fbgrec" (the recording code installs it and decides).
  void SetRecordingStopHook(std::function<void()> hook) { recordingStopHook_ = std::move(hook); }
  // Receives the value of "http-user-agent" for the HTTP client.
  void SetUserAgentHook(std::function<void(const std::string&)> hook) {
    userAgentHook_ = std::move(hook);
  }

  void player_play();   // "player_play": resume or replay the current MRL
  void player_pause();  // "player_pause": toggles
  // "player_stop": stops both players and deletes the rewind file of the instance's temporary
  // folder.
  void player_stop();
  void player_togglemute(int mode);  // "player_togglemute": -1 toggle, 0 off, 1 on
  // "player_setvar name=value": a pending option on both players. "high-priority" and
  // "realtime-priority" with "1" raise the process's scheduling priority instead (quietly
  // nothing without the right) and write no line.
  void player_setvar(const std::string& name, const std::string& value);
  // "player_settime s": seeks to `seconds`; for a stream of unknown length it scales the
  // position by the time played, and does nothing while that time is not positive.
  void player_settime(int64_t seconds);
  void player_setvolume(int volume);  // "player_setvolume v", 0..100, also unmutes
  int player_getvolume();             // 0..200 (the libvlc scale)
  bool player_isplaying();
  int64_t player_gettime();    // seconds
  int64_t player_getlength();  // seconds; estimated from time and position when unknown

 private:
  std::unique_ptr<TVLCPlugin> primary_;
  std::unique_ptr<TVLCPlugin> secondary_;
  std::unique_ptr<GstPlayer> gst_;
  std::unique_ptr<GstPlayer> fallback_;  // the per-channel GStreamer player
  std::atomic<bool> fallbackActive_{false};
  std::function<void()> recordingStopHook_;
  std::function<void(const std::string&)> userAgentHook_;
};

// The nice value that "high-priority" / "realtime-priority" ask for (-10 / -20), applied to
// every thread of the process. False when the process lacks the right.
bool RaiseProcessPriority(int niceValue);

}  // namespace strimora::playback
