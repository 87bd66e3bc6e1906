/*
 * Wraps a dynamically loaded libvlc behind one object guarded by a recursive mutex: Create builds
 * the engine and a player, and the play and user-interface threads then share the player through
 * locked methods. Settings are stored as pending media options by SetVar and read back by
 * GetVarLocked. Each Play turns these options into a fresh media and player and re-applies volume,
 * mute, crop, aspect, deinterlacing and audio device to it. Log text and player events arrive on
 * libvlc threads and are kept apart from the player state by their own mutexes. The destructor
 * puts the configuration file back as it was before the engine was released.
 */
#include "playback/vlc_plugin.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>

#include "app/log.h"
#include "base/datetime.h"
#include "base/text.h"
#include "platform/files.h"
#include "platform/process.h"
#include "playback/multicast.h"
#include "playback/snapshot_image.h"

namespace strimora::playback {

namespace {

// The handler is installed from the user interface and read from whichever thread reports a
// failure, so both sides take this mutex; ShowVlcError copies the handler out and calls it
// unlocked.
std::mutex gErrorHandlerMutex;
VlcErrorHandler gErrorHandler;

constexpr const char* kVlcErrorCaption = "VLC Error";
// The log collects what the old interface's verbosity 2 collected: notices, warnings, errors.
constexpr int kLogMinLevel = LIBVLC_NOTICE;
// The log buffer is drained by the status tick; if nobody reads it, old text is dropped.
constexpr size_t kLogBufferLimit = 1 << 20;

// Rounds to the nearest second while passing through zero and negative values unchanged, so -1
// (unknown) stays -1. For example, 1499 ms gives 1 and 1500 ms gives 2.
int64_t MsToSeconds(libvlc_time_t ms) {
  if (ms < 1) return ms;
  return std::llround(static_cast<double>(ms) / 1000.0);
}

// Makes lookups independent of whether callers add the prefix: "crop" and "conf::crop" both become
// "conf::crop". The stored option text still uses the name exactly as given.
std::string NormalName(const std::string& name) {
  return name.find("conf::") == std::string::npos ? "conf::" + name : name;
}

// For these four settings "0" is a real value rather than "off", so SetVarLocked keeps them when
// they are set to "0".
bool IsPictureName(const std::string& normal) {
  return normal == "conf::contrast" || normal == "conf::brightness" ||
         normal == "conf::saturation" || normal == "conf::gamma";
}

// The failure is always logged; the box is shown only when a handler is installed. The handler is
// called outside the lock so that it may itself call SetVlcErrorHandler.
void ShowVlcError(uint32_t window, const std::string& text) {
  app::WriteLog("vlc engine error: " + text);
  VlcErrorHandler handler;
  {
    std::lock_guard lock(gErrorHandlerMutex);
    handler = gErrorHandler;
  }
  if (handler) handler(window, kVlcErrorCaption, text);
}

}  // namespace

void SetVlcErrorHandler(VlcErrorHandler handler) {
  std::lock_guard lock(gErrorHandlerMutex);
  gErrorHandler = std::move(handler);
}

TVLCPlugin::TVLCPlugin(uint32_t parentWindow, const std::string& extraOptions,
                       const std::string& configFile)
    : TVLCPlugin(parentWindow, extraOptions, configFile, ProcessVlcLoader()) {}

// The loader is held by reference for the object's whole life, so it must outlive this object.
TVLCPlugin::TVLCPlugin(uint32_t parentWindow, const std::string& extraOptions,
                       const std::string& configFile, VlcLoader& loader)
    : loader_(loader) {
  Create(parentWindow, extraOptions, configFile, true);
}

// Resets every field before loading so that the recursive retry below starts from the same state
// as a first attempt. The caller's lock is re-entered during that retry, which works only because
// mutex_ is recursive.
void TVLCPlugin::Create(uint32_t parentWindow, const std::string& extraOptions,
                        const std::string& configFile, bool allowRetry) {
  std::lock_guard lock(mutex_);
  optionNames_.clear();
  optionValues_.clear();
  volume_ = 40;
  mute_ = false;
  parentWindow_ = parentWindow;
  // The default name comes from the executable path with its extension replaced by ".Vlc.ini".
  configFile_ = configFile.empty()
                    ? platform::ChangeExtension(platform::ExecutablePath(), ".Vlc.ini")
                    : configFile;
  currentMrl_.clear();
  currentChannelOptions_.clear();
  version_.clear();
  internalObject_ = nullptr;
  instance_ = nullptr;
  player_ = nullptr;
  media_ = nullptr;
  log_ = nullptr;
  status_ = 0;
  arguments_.clear();

  // A failed load leaves api_ null and status_ at -1, and no error box is shown; every later
  // method then finds instance_ or player_ null and does nothing.
  if (!loader_.Load()) {
    status_ = -1;
    return;
  }
  api_ = &loader_.api();

  // A copy shipped with the program brings its own plug-ins; the system copy finds its own.
  // libvlc 2 and newer take the folder from the environment only.
  if (!loader_.vlcDir().empty()) {
    ::setenv("VLC_PLUGIN_PATH", (loader_.vlcDir() + "plugins").c_str(), 1);
  }
  // arguments_ owns the strings, and argv below points into them, so arguments_ must not change
  // until new_instance has returned.
  arguments_ = {"--config=" + configFile_, "--no-osd", "--no-media-library",
                "--no-video-title-show"};
  // The extra options are split on commas and each gets a "--" prefix; for example "a,b=1" becomes
  // "--a" and "--b=1".
  const bool haveExtras = !extraOptions.empty();
  if (haveExtras) {
    for (const std::string& item : base::Split(extraOptions, ','))
      arguments_.push_back("--" + item);
  }
  // The null terminator is appended to argv, but the count passed below excludes it.
  std::vector<const char*> argv;
  for (const std::string& arg : arguments_) argv.push_back(arg.c_str());
  argv.push_back(nullptr);

  instance_ = api_->new_instance(static_cast<int>(arguments_.size()), argv.data());
  // The engine's internal root object is the first word of the instance.
  if (instance_) internalObject_ = *reinterpret_cast<void**>(instance_);
  // Both the instance and its internal object must exist; a half-made instance is released so that
  // the destructor's instance_ check stays meaningful.
  if (!instance_ || !internalObject_) {
    if (instance_) api_->release(instance_);
    instance_ = nullptr;
    internalObject_ = nullptr;
    // Only one retry is made, with no extra options and allowRetry false, so a bad "initvlcvars"
    // value cannot stop the engine from starting.
    if (haveExtras && allowRetry) {
      app::WriteLog("vlc engine failed, retry without extra options");
      Create(parentWindow, "", configFile, false);
      return;
    }
    // arguments_ is cleared so that EngineArguments reports nothing for an engine that does not
    // exist.
    status_ = -1;
    arguments_.clear();
    ShowVlcError(parentWindow, "Error 0 : ");
    return;
  }
  // This first player exists before any Play, so the player operations work at once. Play stops
  // and replaces it.
  player_ = api_->media_player_new(instance_);
  api_->set_log_verbosity(instance_, 2);
  log_ = api_->log_open(instance_);
  api_->log_set(instance_, &TVLCPlugin::LogCallback, this);
}

// Teardown order matters: the multicast group is left and the player released first, and the log
// callback is detached before the instance goes so that no message reaches a dying object.
TVLCPlugin::~TVLCPlugin() {
  std::lock_guard lock(mutex_);
  if (!instance_) return;
  LeaveGroupLocked();
  ReleasePlayerLocked();
  api_->log_unset(instance_);
  if (log_) api_->log_close(log_);
  log_ = nullptr;
  // Whatever libvlc writes into its configuration file while it runs is discarded.
  const bool existed = platform::FileExists(configFile_);
  const std::optional<std::string> before =
      existed ? platform::ReadWholeFile(configFile_) : std::nullopt;
  api_->release(instance_);
  instance_ = nullptr;
  internalObject_ = nullptr;
  // If the file existed but could not be read, it is left as libvlc wrote it. If it did not exist
  // before, whatever libvlc created is deleted.
  if (before) {
    platform::WriteFileAtomic(configFile_, *before);
  } else if (!existed) {
    platform::DeleteFile(configFile_);
  }
}

std::vector<std::string> TVLCPlugin::EngineArguments() const { return arguments_; }

// Runs on libvlc threads and takes only logMutex_, never mutex_, so logging does not wait on
// player calls.
void TVLCPlugin::LogCallback(void* data, int level, const libvlc_log_t*, const char* fmt,
                             va_list args) {
  // Messages below notice level are dropped before any formatting is done.
  if (level < kLogMinLevel || !fmt) return;
  auto* self = static_cast<TVLCPlugin*>(data);
  // Longer messages are cut to 1023 characters by vsnprintf. A copy of args is formatted so that
  // the caller's list is left untouched.
  char buffer[1024];
  va_list copy;
  va_copy(copy, args);
  const int written = std::vsnprintf(buffer, sizeof buffer, fmt, copy);
  va_end(copy);
  if (written < 0) return;
  std::lock_guard lock(self->logMutex_);
  // The check runs before appending, so the buffer can pass the limit by one message; once past
  // it, all collected text is discarded.
  if (self->logBuffer_.size() > kLogBufferLimit) self->logBuffer_.clear();
  self->logBuffer_.append(buffer);
  self->logBuffer_.append("\r\n");
}

// Maps the four attached event types to PlayerEvent and ignores any other type. The handler is
// copied under handlerMutex_ and called unlocked, so it may replace itself without deadlocking.
void TVLCPlugin::EventCallback(const libvlc_event_t* event, void* data) {
  auto* self = static_cast<TVLCPlugin*>(data);
  PlayerEvent kind;
  switch (event->type) {
    case libvlc_MediaPlayerPlaying:
      kind = PlayerEvent::Playing;
      break;
    case libvlc_MediaPlayerVout:
      kind = PlayerEvent::VideoOutput;
      break;
    case libvlc_MediaPlayerEndReached:
      kind = PlayerEvent::EndReached;
      break;
    case libvlc_MediaPlayerEncounteredError:
      kind = PlayerEvent::Error;
      break;
    default:
      return;
  }
  std::function<void(PlayerEvent)> handler;
  {
    std::lock_guard lock(self->handlerMutex_);
    handler = self->eventHandler_;
  }
  if (handler) handler(kind);
}

void TVLCPlugin::SetEventHandler(std::function<void(PlayerEvent)> handler) {
  std::lock_guard lock(handlerMutex_);
  eventHandler_ = std::move(handler);
}

// Play calls this for each new player, because the attachments belong to the player they were made
// on. The four types here must match the cases in EventCallback.
void TVLCPlugin::AttachEventsLocked() {
  if (!player_) return;
  libvlc_event_manager_t* events = api_->media_player_event_manager(player_);
  if (!events) return;
  for (libvlc_event_type_t type :
       {libvlc_MediaPlayerPlaying, libvlc_MediaPlayerVout, libvlc_MediaPlayerEndReached,
        libvlc_MediaPlayerEncounteredError}) {
    api_->event_attach(events, type, &TVLCPlugin::EventCallback, this);
  }
}

// The player is stopped before release, and both pointers are nulled so that a second call does
// nothing.
void TVLCPlugin::ReleasePlayerLocked() {
  if (player_) {
    api_->media_player_stop(player_);
    api_->media_player_release(player_);
  }
  if (media_) api_->media_release(media_);
  player_ = nullptr;
  media_ = nullptr;
}

// Leaves the group only when a socket was joined for a stored multicast MRL.
void TVLCPlugin::LeaveGroupLocked() {
  if (multicastSocket_ >= 0 && !multicastMrl_.empty()) {
    LeaveMulticast(multicastMrl_, multicastInterface_, multicastSocket_);
  }
}

// Keeps the order in which options were first set; replacing a value keeps its place in that
// order.
std::vector<std::string> TVLCPlugin::MediaOptions() {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const std::string& value : optionValues_) {
    // A negated option takes no value: ":no-foo=1" is handed over as ":no-foo".
    if (value.starts_with(":no-")) {
      out.push_back(value.substr(0, value.find('=')));
    } else {
      out.push_back(value);
    }
  }
  return out;
}

// Waits its turn at the play gate, then works in two locked phases: tear down the old player,
// pause, then build and start the new one. Every path returns 0, so callers learn of failures only
// through state and events.
int TVLCPlugin::Play(const std::string& mrl, int position,
                     const std::vector<std::string>& channelOptions) {
  (void)position;
  {
    // Plays are serialized here without holding mutex_, so other threads can still query the
    // player while a Play waits.
    std::unique_lock gate(playGateMutex_);
    playGateFree_.wait(gate, [&] { return !playBusy_; });
    playBusy_ = true;
  }
  // The destructor clears the gate on every return path, including the early returns below, and
  // wakes one waiting Play.
  struct GateRelease {
    TVLCPlugin& self;
    ~GateRelease() {
      {
        std::lock_guard gate(self.playGateMutex_);
        self.playBusy_ = false;
      }
      self.playGateFree_.notify_one();
    }
  } release{*this};

  // The multicast interface and the options are read before the player is released, under the same
  // lock as the teardown.
  std::vector<std::string> options;
  {
    std::lock_guard lock(mutex_);
    if (!instance_) return 0;
    LeaveGroupLocked();
    multicastInterface_ = GetVarLocked("miface-addr");
    options = MediaOptions();
    StopLocked();
    ReleasePlayerLocked();
  }
  // mutex_ is released for this pause, so progress queries and other callers are not blocked while
  // the old player winds down.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));

  // The MRL and channel options are stored even if media creation fails below, so Resume will try
  // the same MRL again.
  std::lock_guard lock(mutex_);
  currentMrl_ = mrl;
  currentChannelOptions_ = channelOptions;
  // Channel options come after the pending options and so can override them for this play only.
  options.insert(options.end(), channelOptions.begin(), channelOptions.end());
  // Local files are opened by path, everything else by address.
  media_ = mrl.starts_with("/") ? api_->media_new_path(instance_, mrl.c_str())
                                : api_->media_new_location(instance_, mrl.c_str());
  // A failure here leaves player_ null, and every player method then does nothing until the next
  // Play.
  if (!media_) return 0;
  for (const std::string& option : options) api_->media_add_option(media_, option.c_str());
  player_ = api_->media_player_new_from_media(media_);
  if (!player_) return 0;
  if (parentWindow_ != 0) {
    api_->media_player_set_xwindow(player_, parentWindow_);
    api_->video_set_mouse_input(player_, 0);
    api_->video_set_key_input(player_, 0);
  }
  SetVolumeLocked(volume_);
  SetMuteLocked(mute_ ? 1 : 0);
  // A stored crop of "auto" is passed as the empty geometry, the same mapping SetCrop uses.
  if (const std::string crop = GetVarLocked("crop"); !crop.empty()) {
    api_->video_set_crop_geometry(player_, crop == "auto" ? "" : crop.c_str());
  }
  if (const std::string aspect = GetVarLocked("aspect-ratio"); !aspect.empty()) {
    api_->video_set_aspect_ratio(player_, aspect.c_str());
  }
  // The mode is applied only when "deinterlace" is exactly "1"; "deinterlace-mode" on its own has
  // no effect.
  if (GetVarLocked("deinterlace") == "1") {
    api_->video_set_deinterlace(player_, GetVarLocked("deinterlace-mode").c_str());
  }
  // The audio device chosen in the settings travels as this option; on this platform it is a
  // device identifier of the audio output.
  if (const std::string device = GetVarLocked("directx-audio-device"); !device.empty()) {
    api_->audio_output_device_set(player_, nullptr, device.c_str());
  }
  AttachEventsLocked();
  api_->media_player_play(player_);
  // The count rises only when play was actually requested, not on the early returns.
  ++playsStarted_;
  // An MRL containing "://@" names a multicast group; the program joins it on its own socket, on
  // the interface read before the teardown.
  if (mrl.find("://@") != std::string::npos) {
    multicastMrl_ = mrl;
    multicastSocket_ = JoinMulticast(mrl, multicastInterface_);
  }
  return 0;
}

// Pause toggles, so calling it on a paused player resumes playback. Any other state replays the
// stored MRL through the full Play path.
int TVLCPlugin::Resume() {
  std::string mrl;
  std::vector<std::string> channelOptions;
  {
    std::lock_guard lock(mutex_);
    if (!instance_) return 0;
    if (player_ && api_->media_player_get_state(player_) == libvlc_Paused) {
      api_->media_player_pause(player_);
      return 0;
    }
    mrl = currentMrl_;
    channelOptions = currentChannelOptions_;
  }
  // With nothing ever played, or with no engine, this does nothing and still returns 0.
  if (mrl.empty()) return 0;
  return Play(mrl, -666, channelOptions);
}

void TVLCPlugin::Pause() {
  std::lock_guard lock(mutex_);
  if (player_) api_->media_player_pause(player_);
}

void TVLCPlugin::StopLocked() {
  LeaveGroupLocked();
  if (player_) api_->media_player_stop(player_);
}

void TVLCPlugin::Stop() {
  std::lock_guard lock(mutex_);
  StopLocked();
}

int TVLCPlugin::GetState() {
  std::lock_guard lock(mutex_);
  return player_ ? static_cast<int>(api_->media_player_get_state(player_)) : 0;
}

// Uses try_to_lock so that the window's status tick never waits behind a Play or Stop. Without a
// player it returns zeros, not nothing.
std::optional<TVLCPlugin::Progress> TVLCPlugin::TryGetProgress() {
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock()) return std::nullopt;
  Progress progress;
  if (!player_) return progress;
  progress.state = static_cast<int>(api_->media_player_get_state(player_));
  progress.time = MsToSeconds(api_->media_player_get_time(player_));
  progress.length = MsToSeconds(api_->media_player_get_length(player_));
  return progress;
}

// Opening and buffering count as playing, so a stream still starting up is already reported as
// playing.
bool TVLCPlugin::IsPlaying() {
  const int state = GetState();
  return state == kStateOpening || state == kStateBuffering || state == kStatePlaying;
}

int64_t TVLCPlugin::GetLength() {
  std::lock_guard lock(mutex_);
  return player_ ? MsToSeconds(api_->media_player_get_length(player_)) : 0;
}

int64_t TVLCPlugin::GetTime() {
  std::lock_guard lock(mutex_);
  return player_ ? MsToSeconds(api_->media_player_get_time(player_)) : 0;
}

// Converts seconds to a fraction of the known length. For example, with a length of 120000 ms, 30
// seconds gives position 0.25.
void TVLCPlugin::SetTime(int64_t seconds) {
  std::lock_guard lock(mutex_);
  if (!player_) return;
  const libvlc_time_t length = api_->media_player_get_length(player_);
  // Without a known length there is no position to compute.
  if (length <= 0) return;
  api_->media_player_set_position(
      player_, static_cast<float>(static_cast<double>(seconds) / (length / 1000.0)));
}

float TVLCPlugin::GetPosition() {
  std::lock_guard lock(mutex_);
  return player_ ? api_->media_player_get_position(player_) : 0.0f;
}

void TVLCPlugin::SetPosition(float position) {
  std::lock_guard lock(mutex_);
  if (player_) api_->media_player_set_position(player_, position);
}

float TVLCPlugin::GetRate() {
  std::lock_guard lock(mutex_);
  return player_ ? api_->media_player_get_rate(player_) : 0.0f;
}

// The floor of 1.0 applies only when slowing down. For example, rate 1.5 with delta -1 gives 1.0,
// but rate 0.5 with delta +0.25 stays 0.75.
void TVLCPlugin::ChangeRate(float delta) {
  std::lock_guard lock(mutex_);
  if (!player_) return;
  float rate = api_->media_player_get_rate(player_) + delta;
  if (delta < 0 && rate < 1.0f) rate = 1.0f;
  api_->media_player_set_rate(player_, rate);
}

int TVLCPlugin::GetVolume() {
  std::lock_guard lock(mutex_);
  return volume_;
}

// volume_ is stored before the player check, so a volume set with no player is applied by the next
// Play.
void TVLCPlugin::SetVolumeLocked(int volume) {
  volume_ = volume;
  if (!player_) return;
  int value = volume;
  // libvlc 2.0 has a cubic volume curve; the square root keeps the program's scale linear.
  if (GetVersion().starts_with("2.0.")) {
    // For example, program volume 50 gives sqrt(0.25)*200 = 100 and 200 stays 200. Other versions
    // receive the value unchanged.
    value = static_cast<int>(std::lround(std::sqrt(volume / 200.0) * 200.0));
  }
  api_->audio_set_volume(player_, value);
}

void TVLCPlugin::SetVolume(int volume) {
  std::lock_guard lock(mutex_);
  SetVolumeLocked(volume);
}

bool TVLCPlugin::GetMute() {
  std::lock_guard lock(mutex_);
  return mute_;
}

// Without a player nothing changes, not even mute_, so the next Play re-applies the earlier state.
void TVLCPlugin::SetMuteLocked(int mode) {
  if (!player_) return;
  // For a toggle, libvlc's current mute state is inverted; for example, 1 becomes 0.
  if (mode == -1) {
    const int current = api_->audio_get_mute(player_);
    // Without an audio output libvlc does not know; the stored state decides then.
    mode = current < 0 ? !mute_ : !current;
  }
  mute_ = mode != 0;
  api_->audio_set_mute(player_, mute_ ? 1 : 0);
}

void TVLCPlugin::SetMute(int mode) {
  std::lock_guard lock(mutex_);
  SetMuteLocked(mode);
}

void TVLCPlugin::SetCrop(const std::string& geometry) {
  std::lock_guard lock(mutex_);
  if (player_) api_->video_set_crop_geometry(player_, geometry == "auto" ? "" : geometry.c_str());
}

void TVLCPlugin::SetAspectRatio(const std::string& ratio) {
  std::lock_guard lock(mutex_);
  if (player_) api_->video_set_aspect_ratio(player_, ratio.c_str());
}

void TVLCPlugin::SetDeinterlace(const std::string& mode) {
  std::lock_guard lock(mutex_);
  if (player_) api_->video_set_deinterlace(player_, mode.c_str());
}

// With all values neutral (hue 0, brightness, contrast and saturation 1, gamma 0) the filter is
// switched off and the values are not written. Otherwise it is switched on and all five values are
// written.
void TVLCPlugin::SetAdjust(int hue, float brightness, float contrast, float saturation,
                           float gamma) {
  std::lock_guard lock(mutex_);
  if (!player_) return;
  const bool neutral =
      hue == 0 && brightness == 1.0f && contrast == 1.0f && saturation == 1.0f && gamma == 0.0f;
  if (neutral) {
    api_->video_set_adjust_int(player_, libvlc_adjust_Enable, 0);
    return;
  }
  api_->video_set_adjust_int(player_, libvlc_adjust_Enable, 1);
  api_->video_set_adjust_float(player_, libvlc_adjust_Contrast, contrast);
  api_->video_set_adjust_float(player_, libvlc_adjust_Brightness, brightness);
  api_->video_set_adjust_float(player_, libvlc_adjust_Saturation, saturation);
  api_->video_set_adjust_float(player_, libvlc_adjust_Gamma, gamma);
  api_->video_set_adjust_int(player_, libvlc_adjust_Hue, hue);
}

int TVLCPlugin::GetAudioTrackCount() {
  std::lock_guard lock(mutex_);
  if (!player_) return 0;
  const int count = api_->audio_get_track_count(player_);
  // libvlc's count is reduced by one; for example 3 becomes 2. A negative count is reported as -1.
  return count < 0 ? -1 : count - 1;
}

// libvlc's -1 (no track) is reported as 0.
int TVLCPlugin::GetAudioTrack() {
  std::lock_guard lock(mutex_);
  if (!player_) return 0;
  const int track = api_->audio_get_track(player_);
  return track == -1 ? 0 : track;
}

void TVLCPlugin::SetAudioTrack(int track) {
  std::lock_guard lock(mutex_);
  if (player_) api_->audio_set_track(player_, track);
}

void TVLCPlugin::SetAudioDevice(int) {}

// Null strings from libvlc become empty strings, so every entry has both fields.
std::vector<AudioDevice> TVLCPlugin::AudioOutputDevices() {
  std::lock_guard lock(mutex_);
  std::vector<AudioDevice> out;
  if (!instance_) return out;
  // Before the first play there is no player to ask; a player without media lists the
  // devices of the engine's audio output just as well.
  libvlc_media_player_t* player = player_ ? player_ : api_->media_player_new(instance_);
  if (!player) return out;
  libvlc_audio_output_device_t* list = api_->audio_output_device_enum(player);
  for (auto* it = list; it; it = it->p_next) {
    out.push_back(
        {it->psz_device ? it->psz_device : "", it->psz_description ? it->psz_description : ""});
  }
  if (list) api_->audio_output_device_list_release(list);
  // Only a player created here is released; the current player is left alone.
  if (player != player_) api_->media_player_release(player);
  return out;
}

std::vector<AudioTrack> TVLCPlugin::AudioTracks() {
  std::lock_guard lock(mutex_);
  return AudioTracksLocked();
}

std::vector<AudioTrack> TVLCPlugin::AudioTracksLocked() {
  std::vector<AudioTrack> out;
  // An API without the track-description entry yields an empty list rather than a call through a
  // null pointer.
  if (!player_ || !api_->audio_get_track_description) return out;
  libvlc_track_description_t* list = api_->audio_get_track_description(player_);
  for (auto* it = list; it; it = it->p_next) {
    out.push_back({it->i_id, it->psz_name ? it->psz_name : ""});
  }
  if (list) api_->track_description_list_release(list);
  return out;
}

// Maps libvlc's track id to its position in AudioTracksLocked; an id not in the list gives 0.
int TVLCPlugin::GetAudioTrackIndex() {
  std::lock_guard lock(mutex_);
  if (!player_) return 0;
  const int id = api_->audio_get_track(player_);
  const std::vector<AudioTrack> tracks = AudioTracksLocked();
  for (size_t i = 0; i < tracks.size(); ++i) {
    if (tracks[i].id == id) return static_cast<int>(i);
  }
  return 0;
}

void TVLCPlugin::SetAudioTrackIndex(int index) {
  std::lock_guard lock(mutex_);
  if (!player_) return;
  const std::vector<AudioTrack> tracks = AudioTracksLocked();
  if (tracks.empty()) return;
  // Past the last entry the first one (no audio) is chosen, as the old interface did.
  const size_t at =
      index >= 0 && static_cast<size_t>(index) < tracks.size() ? static_cast<size_t>(index) : 0;
  api_->audio_set_track(player_, tracks[at].id);
}

// Without a player, or without the getter in the API, the default AdjustState is returned, all
// zeros.
AdjustState TVLCPlugin::GetAdjust() {
  std::lock_guard lock(mutex_);
  AdjustState state;
  if (!player_ || !api_->video_get_adjust_int) return state;
  state.hue = api_->video_get_adjust_int(player_, libvlc_adjust_Hue);
  state.contrast = api_->video_get_adjust_float(player_, libvlc_adjust_Contrast);
  state.brightness = api_->video_get_adjust_float(player_, libvlc_adjust_Brightness);
  state.saturation = api_->video_get_adjust_float(player_, libvlc_adjust_Saturation);
  state.gamma = api_->video_get_adjust_float(player_, libvlc_adjust_Gamma);
  return state;
}

void TVLCPlugin::SetAudioOutputDevice(const std::string& id) {
  std::lock_guard lock(mutex_);
  if (player_) api_->audio_output_device_set(player_, nullptr, id.c_str());
}

// The lock covers only the libvlc call; the JPEG conversion runs afterwards without holding
// mutex_.
bool TVLCPlugin::TakeSnapshot(const std::string& path) {
  std::string target = path;
  {
    std::lock_guard lock(mutex_);
    if (!player_) return false;
    // The generated name combines date, time and a random number; the generator is per thread, so
    // concurrent calls do not share its state.
    if (target.empty()) {
      static thread_local std::mt19937 random{std::random_device{}()};
      const base::DateTime now = base::Now();
      target = GetVarLocked("snapshot-path") + "/vlcsnap-" + base::FormatDateTime("yyyyMMdd", now) +
               "-" + base::FormatDateTime("HHmmss", now) + "-" +
               std::to_string((random() % 10000) * 1000) + ".jpg";
    }
    // Collapses doubled slashes, for example from a "snapshot-path" ending in "/".
    target = base::ReplaceAll(target, "//", "/");
    target = base::ReplaceAll(target, "\\/", "\\");
    // libvlc writes the file before it returns.
    if (api_->video_take_snapshot(player_, 0, target.c_str(), 0, 0) != 0) return false;
  }
  // Whether to convert is decided from the target name after libvlc has written the file.
  if (WantsJpeg(target)) ConvertPngToJpeg(target);
  return true;
}

// Caches the first blank-separated word, so "A.B.C name" becomes "A.B.C". A text starting with a
// blank is kept whole. The cache is filled only once api_ is set.
std::string TVLCPlugin::GetVersion() {
  std::lock_guard lock(mutex_);
  if (version_.empty() && api_) {
    const char* text = api_->get_version();
    std::string full = text ? text : "";
    const size_t blank = full.find(' ');
    version_ = blank != std::string::npos && blank > 0 ? full.substr(0, blank) : full;
  }
  return version_;
}

void TVLCPlugin::SetVar(const std::string& name, const std::string& value) {
  std::lock_guard lock(mutex_);
  SetVarLocked(name, value);
}

// Keeps optionNames_ (normalized, matched case-insensitively) and optionValues_ (":name=value"
// text) as parallel vectors: same length, same order.
void TVLCPlugin::SetVarLocked(const std::string& name, const std::string& value) {
  const std::string normal = NormalName(name);
  // "drawable" moves the video to another window at once, and only while a player exists; with no
  // player it falls through and is stored as an ordinary option.
  if (normal == "conf::drawable" && player_) {
    parentWindow_ = static_cast<uint32_t>(base::ReadNumber(value));
    api_->media_player_set_xwindow(player_, parentWindow_);
    return;
  }
  // An empty value, "off" or "0" removes the option; a removal of an option not present changes
  // nothing. For the picture names "0" is kept as a value.
  const bool off = value.empty() || value == "off" || (value == "0" && !IsPictureName(normal));
  size_t index = 0;
  while (index < optionNames_.size() && !base::EqualsNoCase(optionNames_[index], normal)) ++index;
  const bool found = index < optionNames_.size();
  if (found && off) {
    optionNames_.erase(optionNames_.begin() + static_cast<std::ptrdiff_t>(index));
    optionValues_.erase(optionValues_.begin() + static_cast<std::ptrdiff_t>(index));
  } else if (found) {
    // The stored text uses the caller's name, not the normalized one; for example,
    // SetVar("no-audio","1") stores ":no-audio=1", which MediaOptions hands over as ":no-audio".
    optionValues_[index] = ":" + name + "=" + value;
  } else if (!off) {
    optionNames_.push_back(normal);
    optionValues_.push_back(":" + name + "=" + value);
  }
}

std::string TVLCPlugin::GetVar(const std::string& name) {
  std::lock_guard lock(mutex_);
  return GetVarLocked(name);
}

// Returns the text after the first "=" and caps it at 255 characters; for example ":crop=16:9"
// gives "16:9". Unknown names give an empty string.
std::string TVLCPlugin::GetVarLocked(const std::string& name) {
  const std::string normal = NormalName(name);
  for (size_t i = 0; i < optionNames_.size(); ++i) {
    if (!base::EqualsNoCase(optionNames_[i], normal)) continue;
    const size_t eq = optionValues_[i].find('=');
    if (eq == std::string::npos) return {};
    return optionValues_[i].substr(eq + 1, 255);
  }
  return {};
}

// Without an engine this returns -1 instead of calling libvlc.
int TVLCPlugin::AddInterface(const std::string& module) {
  std::lock_guard lock(mutex_);
  return instance_ ? api_->add_intf(instance_, module.c_str()) : -1;
}

// Swapping empties the buffer, so each message is returned by exactly one call.
std::string TVLCPlugin::ReadLog() {
  std::lock_guard lock(logMutex_);
  std::string out;
  out.swap(logBuffer_);
  return out;
}

std::string TVLCPlugin::GetVlcDir() { return loader_.vlcDir(); }

std::string TVLCPlugin::CurrentMrl() {
  std::lock_guard lock(mutex_);
  return currentMrl_;
}

uint32_t TVLCPlugin::ParentWindow() {
  std::lock_guard lock(mutex_);
  return parentWindow_;
}

int TVLCPlugin::MulticastSocket() {
  std::lock_guard lock(mutex_);
  return multicastSocket_;
}

}  // namespace strimora::playback
