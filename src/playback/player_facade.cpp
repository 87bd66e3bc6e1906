/*
 * Routes each player command of the interface either to a GStreamer player or to the libvlc
 * primary (and for some commands the secondary), then logs it. There are two GStreamer slots:
 * `gst_`, set by UseGstreamer, takes every routed call, while `fallback_` is used only while
 * `fallbackActive_` is set by PlayOnGstreamer and until player_stop clears it. activeGst() makes
 * that choice for every routed command. A helper raises the nice value of every thread of the
 * process.
 */
#include "playback/player_facade.h"

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>

#include "app/log.h"
#include "app/profile.h"
#include "platform/files.h"

namespace strimora::playback {

bool RaiseProcessPriority(int niceValue) {
  // A nice value belongs to each thread on Linux; the process's priority is that of all of
  // them (threads started later inherit it from their creator).
  bool ok = false;
  // Each entry of "/proc/self/task" is a thread id; "." and ".." read as 0 and are skipped by `tid
  // > 0`, and success on any single thread makes the result true.
  if (DIR* tasks = ::opendir("/proc/self/task")) {
    while (dirent* entry = ::readdir(tasks)) {
      const int tid = std::atoi(entry->d_name);
      if (tid > 0 && ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), niceValue) == 0) {
        ok = true;
      }
    }
    ::closedir(tasks);
  }
  return ok;
}

PlayerFacade::~PlayerFacade() {
  // The GStreamer players go first, then the secondary, then the primary.
  fallback_.reset();
  gst_.reset();
  secondary_.reset();
  primary_.reset();
}

bool PlayerFacade::LoadEngine(uint32_t videoWindow, const std::string& extraOptions,
                              const std::string& configFile) {
  app::WriteLog("begin loading vlc");
  primary_ = std::make_unique<TVLCPlugin>(videoWindow, extraOptions, configFile);
  if (primary_->status() == -1) {
    app::WriteLog("vlc engine not started");
    return false;
  }
  const VlcLoader& loader = ProcessVlcLoader();
  app::WriteLog("vlc loaded br=" + std::to_string(loader.apiBranch()) +
                " ver=" + primary_->GetVersion() + " dir=" + loader.loadedFrom());
  return true;
}

bool PlayerFacade::UseGstreamer(uintptr_t videoWindow) {
  if (!InitGstreamerEngine()) return false;
  gst_ = std::make_unique<GstPlayer>(videoWindow);
  return true;
}

bool PlayerFacade::PlayOnGstreamer(const std::string& address,
                                   const std::string& multicastSetting) {
  // In the alternative mode the play goes straight to `gst_`, leaving the libvlc players
  // untouched.
  if (gst_) return gst_->PlayMrl(GstMrl(address, multicastSetting));
  // The per-channel play needs EnableGstreamerFallback beforehand; InitGstreamerEngine is asked at
  // each such play.
  if (!fallback_ || !InitGstreamerEngine()) return false;
  // libvlc lets go of the video window before GStreamer draws into it.
  if (primary_) primary_->Stop();
  if (secondary_) secondary_->Stop();
  // Set before the play, so that activeGst() routes every later command to `fallback_`.
  fallbackActive_ = true;
  app::WriteLog("channel plays on gstreamer");
  return fallback_->PlayMrl(GstMrl(address, multicastSetting));
}

void PlayerFacade::EnableGstreamerFallback(uintptr_t videoWindow) {
  if (!fallback_) fallback_ = std::make_unique<GstPlayer>(videoWindow);
}

GstPlayer* PlayerFacade::activeGst() {
  if (gst_) return gst_.get();
  return fallbackActive_ ? fallback_.get() : nullptr;
}

const char* PlayerFacade::activeEngineName() { return activeGst() ? "GStreamer" : "VLC"; }

void PlayerFacade::SetPrimary(std::unique_ptr<TVLCPlugin> player) { primary_ = std::move(player); }

void PlayerFacade::SetSecondary(std::unique_ptr<TVLCPlugin> player) {
  secondary_ = std::move(player);
}

void PlayerFacade::player_play() {
  if (GstPlayer* gst = activeGst()) {
    gst->Play();
  } else if (primary_) {
    primary_->Resume();
  }
  app::WriteLog("player_play");
}

void PlayerFacade::player_pause() {
  if (GstPlayer* gst = activeGst()) {
    gst->Pause();
  } else if (primary_) {
    primary_->Pause();
  }
  app::WriteLog("player_pause");
}

void PlayerFacade::player_stop() {
  // The hook runs before any player stops, so a recording is closed while its source still plays.
  if (recordingStopHook_) recordingStopHook_();
  if (gst_) gst_->Stop();
  // The next play is libvlc's again unless it asks for GStreamer itself.
  if (fallbackActive_.exchange(false) && fallback_) fallback_->Stop();
  if (primary_) primary_->Stop();
  if (secondary_) secondary_->Stop();
  platform::DeleteFile(platform::JoinPath(app::InstanceTempFolder(".tmp"), "rewind.tmp"));
  app::WriteLog("player_stop");
}

void PlayerFacade::player_togglemute(int mode) {
  for (GstPlayer* gst : {gst_.get(), fallback_.get()}) {
    // With -1 each GStreamer player flips its own state; 1 mutes, and any other mode unmutes; both
    // players get it whichever is active.
    if (gst) gst->SetMute(mode == -1 ? !gst->GetMute() : mode == 1);
  }
  // The primary receives the mode unchanged; the secondary is not muted here.
  if (primary_) primary_->SetMute(mode);
  app::WriteLog("player_togglemute");
}

void PlayerFacade::player_setvar(const std::string& name, const std::string& value) {
  if (name == "high-priority" || name == "realtime-priority") {
    // Values other than "1" do nothing; the return skips both players and the log line, and the
    // result of RaiseProcessPriority is dropped.
    if (value == "1") RaiseProcessPriority(name == "high-priority" ? -10 : -20);
    return;
  }
  // The HTTP client hears the user agent before the players do.
  if (name == "http-user-agent" && userAgentHook_) userAgentHook_(value);
  if (primary_) primary_->SetVar(name, value);
  if (secondary_) secondary_->SetVar(name, value);
  app::WriteLog("player_setvar " + name + "=" + value);
}

void PlayerFacade::player_settime(int64_t seconds) {
  if (GstPlayer* gst = activeGst()) {
    gst->SetTime(seconds);
  } else if (primary_) {
    if (primary_->GetLength() > 0) {
      primary_->SetTime(seconds);
    } else {
      // A stream of unknown length: scale the position by the time played so far; with no
      // time played yet there is nothing to scale.
      const int64_t time = primary_->GetTime();
      if (time > 0) {
        // Example: a position of 0.25 after 600 s played, seeking to 1200 s, gives 0.25 × 1200 /
        // 600 = 0.5.
        const double target = static_cast<double>(primary_->GetPosition()) *
                              static_cast<double>(seconds) / static_cast<double>(time);
        if (std::isfinite(target)) primary_->SetPosition(static_cast<float>(target));
      }
    }
  }
  app::WriteLog("player_settime " + std::to_string(seconds));
}

void PlayerFacade::player_setvolume(int volume) {
  for (GstPlayer* gst : {gst_.get(), fallback_.get()}) {
    if (gst) {
      gst->SetVolume(volume);
      gst->SetMute(false);
    }
  }
  if (primary_) {
    // The slider's 0 to 100 is doubled onto libvlc's 0 to 200, so 50 sets 100.
    primary_->SetVolume(2 * volume);
    primary_->SetMute(0);
  }
  app::WriteLog("player_setvolume " + std::to_string(volume));
}

int PlayerFacade::player_getvolume() {
  if (GstPlayer* gst = activeGst()) return gst->GetVolume();
  return primary_ ? primary_->GetVolume() : 0;
}

bool PlayerFacade::player_isplaying() {
  if (GstPlayer* gst = activeGst()) return gst->IsPlaying();
  return primary_ && primary_->IsPlaying();
}

int64_t PlayerFacade::player_gettime() {
  if (GstPlayer* gst = activeGst()) return gst->GetTime();
  return primary_ ? primary_->GetTime() : 0;
}

int64_t PlayerFacade::player_getlength() {
  if (GstPlayer* gst = activeGst()) return gst->GetLength();
  if (!primary_) return 0;
  int64_t length = primary_->GetLength();
  if (length <= 0) {
    const float position = primary_->GetPosition();
    const int64_t time = primary_->GetTime();
    // Example: 300 s played at position 0.25 gives 300 / 0.25 = 1200 s; with no position or time
    // the engine's own value is returned.
    if (position > 0 && time > 0) length = std::llround(static_cast<double>(time) / position);
  }
  return length;
}

}  // namespace strimora::playback
