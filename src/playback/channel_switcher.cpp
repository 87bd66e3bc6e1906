#include "playback/channel_switcher.h"

#include <algorithm>

#include "app/log.h"
#include "app/profile.h"
#include "base/text.h"
#include "channels/channel_table.h"
#include "channels/stream_options.h"
#include "net/relay.h"
#include "platform/files.h"

namespace strimora::playback {

namespace {

using namespace std::chrono_literals;

constexpr const char* kRewindFileName = "rewind.tmp";
constexpr long long kRewindReadyBytes = 102'399;  // the file must grow past this
constexpr auto kRewindPoll = 100ms;
constexpr auto kDelayedStart = 150ms;
constexpr auto kRewindRetryPause = 600ms;
constexpr int kRewindPlayAttempts = 9;
constexpr auto kRestartPause = 500ms;
constexpr int kReapplyTickLimit = 7;

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// Removes the engine's time-shift leftovers ("vlc-timeshift*") from a folder.
void DeleteTimeshiftFiles(const std::string& folder) {
  if (folder.empty() || !platform::FolderExists(folder)) return;
  for (const std::string& name : platform::ListFolder(folder)) {
    if (base::WildcardMatch(name, "vlc-timeshift*")) {
      platform::DeleteFile(platform::JoinPath(folder, name));
    }
  }
}

// Sleeps up to `total`, ending early when `keepWaiting` turns false.
template <typename Pred>
void SleepWhile(std::chrono::milliseconds total, Pred keepWaiting) {
  const auto end = std::chrono::steady_clock::now() + total;
  while (keepWaiting() && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(
        std::min<std::chrono::nanoseconds>(50ms, end - std::chrono::steady_clock::now()));
  }
}

bool IsLiveControl(Sender control) {
  switch (control) {
    case Sender::Deinterlace:
    case Sender::Aspect:
    case Sender::Contrast:
    case Sender::Brightness:
    case Sender::Hue:
    case Sender::Saturation:
    case Sender::Gamma:
    case Sender::CropCheck:
    case Sender::CropBox:
    case Sender::AudioTrack:
    case Sender::GuideChannel:
    case Sender::GuideShift:
    case Sender::Logo:
      return true;
    default:
      return false;
  }
}

bool IsGlobalControl(Sender control) {
  return control == Sender::GlobalOption || control == Sender::VolumeSlider ||
         control == Sender::CommonDeinterlace || control == Sender::CommonRatio ||
         control == Sender::CommonCropping;
}

// Tells a relay to end without waiting for its threads (they end within a fraction of a second
// and are joined by the relay registry); does nothing for null.
void EndRelay(const std::shared_ptr<net::StreamRelay>& relay) {
  if (relay) net::StopRelay(relay, 0);
}

// The primary plays something a plain replay cannot bring back: a relay's local port (the
// relay ends with its client) or the rewind file (deleted by every stop).
bool NeedsNewWorker(TVLCPlugin* primary) {
  if (!primary) return false;
  const std::string mrl = primary->CurrentMrl();
  return mrl.starts_with("tcp://127.0.0.1:") || platform::FileNameOf(mrl) == kRewindFileName;
}

}  // namespace

struct ChannelSwitcher::Worker {
  std::thread thread;
  std::atomic<bool> done{false};
};

struct ChannelSwitcher::PlayJob {
  uint64_t stamp = 0;
  int index = 0;
  std::string mrl;
  bool delayed = false;
  bool recording = false;
  bool gstreamer = false;  // a per-channel GStreamer play while libvlc is the engine
  std::string cache;
  ResolveContext resolve;
  RelayContext relay;  // with the channel's request headers
  // The channel's media options (":http-user-agent=…"), passed with each play of the job.
  std::vector<std::string> mediaOptions;
  // Filled by the worker: the relay it started (null when none), the "http-proxy" value of
  // the final address and whether that value has been handed to the players.
  std::shared_ptr<net::StreamRelay> startedRelay;
  std::string proxy;
  bool proxySet = false;
};

ChannelSwitcher::ChannelSwitcher(PlayerFacade& facade, channels::ChannelTable& table,
                                 SwitchView& view, SwitcherHooks hooks, SwitcherConfig config)
    : facade_(facade),
      table_(table),
      view_(view),
      hooks_(std::move(hooks)),
      config_(std::move(config)) {
  if (config_.env.tempFolder.empty()) {
    config_.env.tempFolder = app::InstanceTempFolder(".tmp");
    config_.env.tempFolderExists = platform::FolderExists(config_.env.tempFolder);
  }
  formCreating_ = config_.startingInTray;
  currentMrl_ = table_.IsChannel(table_.currentIndex) ? table_[table_.currentIndex].mrl : "";
  playerThread_ = std::thread([this] { PlayerThreadLoop(); });
}

ChannelSwitcher::~ChannelSwitcher() {
  switchStamp_.fetch_add(1);  // pending workers end without playing
  stopping_ = true;
  {
    std::lock_guard lock(queueMutex_);
    queueChanged_.notify_all();
  }
  if (playerThread_.joinable()) playerThread_.join();
  ReapWorkers(true);
  StopPlayingRelay();
}

// --- The player thread and the workers ---------------------------------------------------

void ChannelSwitcher::Post(Task task) {
  std::lock_guard lock(queueMutex_);
  queue_.push_back(std::move(task));
  queueChanged_.notify_all();
}

void ChannelSwitcher::PlayerThreadLoop() {
  std::unique_lock lock(queueMutex_);
  for (;;) {
    queueChanged_.wait(lock, [&] { return !queue_.empty() || stopping_; });
    if (queue_.empty()) return;  // stopping with nothing left
    Task task = std::move(queue_.front());
    queue_.pop_front();
    queueBusy_ = true;
    lock.unlock();
    task();
    lock.lock();
    queueBusy_ = false;
    queueChanged_.notify_all();
  }
}

void ChannelSwitcher::ReapWorkers(bool all) {
  std::list<std::unique_ptr<Worker>> finished;
  {
    std::lock_guard lock(workersMutex_);
    for (auto it = workers_.begin(); it != workers_.end();) {
      if (all || (*it)->done) {
        finished.push_back(std::move(*it));
        it = workers_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& worker : finished) {
    if (worker->thread.joinable()) worker->thread.join();
  }
}

void ChannelSwitcher::StartWorker(PlayJob job) {
  ReapWorkers(false);
  auto worker = std::make_unique<Worker>();
  Worker* raw = worker.get();
  {
    std::lock_guard lock(workersMutex_);
    workers_.push_back(std::move(worker));
    raw->thread = std::thread([this, raw, job = std::move(job)]() mutable {
      RunWorker(std::move(job));
      raw->done = true;
      std::lock_guard doneLock(workersMutex_);
      workersChanged_.notify_all();
    });
  }
}

bool ChannelSwitcher::PlayIfCurrent(TVLCPlugin& player, const std::string& mrl, PlayJob& job,
                                    bool channelRequest) {
  std::lock_guard lock(playMutex_);
  if (!StampCurrent(job.stamp)) return false;
  // The proxy option belongs to this play: set under the lock, after the stamp check, so that
  // a superseded worker cannot replace the value a newer worker's play is about to use.
  if (!job.proxySet) {
    facade_.player_setvar("http-proxy", job.proxy);
    job.proxySet = true;
  }
  // Counted before the play starts: whatever the engine reports from here on is this play's.
  ++playsStarted_;
  player.Play(mrl, -666, job.mediaOptions);
  if (channelRequest) playedRequest_ = job.mrl;
  // The relay of the play before this one has lost its reader.
  if (job.startedRelay != playingRelay_) {
    EndRelay(playingRelay_);
    playingRelay_ = job.startedRelay;
  }
  return true;
}

// The GStreamer engine takes the resolved address itself (no relay, no options).
void ChannelSwitcher::PlayOnGstreamerIfCurrent(const std::string& address, PlayJob& job) {
  std::lock_guard lock(playMutex_);
  if (!StampCurrent(job.stamp)) {
    ++workersAbandoned_;
    return;
  }
  ++playsStarted_;
  facade_.PlayOnGstreamer(address, job.resolve.multicast);
  playedRequest_ = job.mrl;
}

void ChannelSwitcher::StopPlayingRelay() {
  std::lock_guard lock(playMutex_);
  EndRelay(playingRelay_);
  playingRelay_.reset();
}

void ChannelSwitcher::StopRelayUnlessPlaying(const std::shared_ptr<net::StreamRelay>& relay) {
  std::lock_guard lock(playMutex_);
  if (relay != playingRelay_) EndRelay(relay);
}

std::string ChannelSwitcher::PlayedRequest() {
  std::lock_guard lock(playMutex_);
  return playedRequest_;
}

void ChannelSwitcher::RunWorker(PlayJob job) {
  if (job.delayed) SleepWhile(kDelayedStart, [&] { return StampCurrent(job.stamp); });
  // A header suffix of the address ("|User-Agent=…") is not part of what is fetched.
  const std::string resolved =
      ResolveMrl(std::string(channels::StreamAddress(job.mrl)), job.resolve);
  if (facade_.gst() || job.gstreamer) {
    PlayOnGstreamerIfCurrent(resolved, job);
    return;
  }
  TVLCPlugin* primary = facade_.primary();
  // A newer switch came while the address resolved: no relay is started for this one.
  if (!StampCurrent(job.stamp) || !primary) {
    ++workersAbandoned_;
    return;
  }
  const std::string address = RelayMrl(resolved, job.relay, &job.startedRelay);
  job.proxy = HttpProxyOption(address);
  // The channel-surfing grid and entry 0 play directly, as does a player without the
  // secondary player of delayed recording.
  if (!facade_.secondary() || job.index == 0 || mosaicShown_) {
    if (!PlayIfCurrent(*primary, address, job)) ++workersAbandoned_;
  } else {
    PlayThroughRewindFile(job, address);
  }
  // A relay started for a switch that a newer one superseded ends now instead of waiting for
  // a client that never comes.
  StopRelayUnlessPlaying(job.startedRelay);
}

void ChannelSwitcher::PlayThroughRewindFile(PlayJob& job, const std::string& address) {
  TVLCPlugin& primary = *facade_.primary();
  TVLCPlugin& secondary = *facade_.secondary();
  const std::string path = platform::JoinPath(config_.env.tempFolder, kRewindFileName);
  const auto current = [&] { return StampCurrent(job.stamp); };

  secondary.SetVar("vout", "dummy");
  secondary.SetVar("aout", "dummy");
  secondary.SetVar("demux", "dump");
  secondary.SetVar("demuxdump-file", path);
  if (!PlayIfCurrent(secondary, address, job, false)) {
    ++workersAbandoned_;
    return;
  }
  // The live picture while the file fills.
  if (!job.recording && !PlayIfCurrent(primary, address, job)) return;

  const auto deadline = std::chrono::steady_clock::now() + config_.rewindWaitLimit;
  while (platform::FileSize(path) <= kRewindReadyBytes) {
    if (!current()) return;
    if (std::chrono::steady_clock::now() >= deadline) {
      app::WriteLog("rewind file not filled in " +
                    std::to_string(config_.rewindWaitLimit.count() / 1000) + " s, playing live");
      if (job.recording) PlayIfCurrent(primary, address, job);
      return;
    }
    std::this_thread::sleep_for(kRewindPoll);
  }

  primary.SetVar("file-caching", "");
  int64_t cache = 0;
  if (base::TryParseInt(job.cache, cache) && cache > 600) {
    primary.SetVar("file-caching", std::to_string(cache));
    SleepWhile(std::chrono::milliseconds(cache - 200), current);
  }
  for (int attempt = 0; attempt < kRewindPlayAttempts; ++attempt) {
    if (!PlayIfCurrent(primary, path, job)) return;
    SleepWhile(kRewindRetryPause, current);
    if (primary.GetState() <= kStatePaused) break;
  }
}

bool ChannelSwitcher::WaitIdle(std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    {
      std::unique_lock lock(queueMutex_);
      if (!queueChanged_.wait_until(lock, end, [&] { return queue_.empty() && !queueBusy_; })) {
        return false;
      }
    }
    {
      std::unique_lock lock(workersMutex_);
      const bool done = workersChanged_.wait_until(lock, end, [&] {
        return std::all_of(workers_.begin(), workers_.end(),
                           [](const auto& w) { return w->done.load(); });
      });
      if (!done) return false;
    }
    ReapWorkers(false);
    std::lock_guard lock(queueMutex_);
    if (queue_.empty() && !queueBusy_) return true;
  }
}

// --- Settings ---------------------------------------------------------------------------

void ChannelSwitcher::SetMosaic(std::function<uintptr_t(int index)> cellWindow) {
  mosaicCell_ = std::move(cellWindow);
  config_.env.mosaic = static_cast<bool>(mosaicCell_);
  mosaicShown_ = config_.env.mosaic;
}

bool ChannelSwitcher::IsRecording() const { return hooks_.isRecording && hooks_.isRecording(); }

int ChannelSwitcher::currentIndex() const { return table_.currentIndex; }

int ChannelSwitcher::previousIndex() const { return std::max(table_.previousIndex, 0); }

ChannelSwitcher::Task ChannelSwitcher::GlobalsTask(Sender sender) {
  OptionList options = GlobalOptions(globalPanel_, config_.env);
  const int volume = globalPanel_.volume;
  bool unmute = false;
  if (sender == Sender::VolumeSlider && globalPanel_.muteShown && volume != lastVolume_) {
    globalPanel_.muteShown = false;
    unmute = true;
    view_.MuteCleared();
  }
  const bool setVolume = !globalPanel_.muteShown;
  if (setVolume) lastVolume_ = volume;
  return [this, options = std::move(options), unmute, setVolume, volume] {
    for (const auto& [name, value] : options) facade_.player_setvar(name, value);
    if (unmute) facade_.player_togglemute(0);
    if (setVolume) facade_.player_setvolume(volume);
    app::WriteLog("applyglobals done");
  };
}

void ChannelSwitcher::StoreFromPanel(Sender sender) {
  const int index = panelIndex_;
  const std::string settings =
      StoreChannelPanel(channelPanel_, loadedSettings_, globalPanel_.common, index);
  if (index == table_.currentIndex && sender != Sender::VideoWindow && index >= 0 &&
      index < table_.Size()) {
    std::unique_lock lock(table_.mutex);
    table_[index].settings = settings;
  }
  loadedSettings_ = settings;
  TakeCommonValues(channelPanel_, globalPanel_.common, index);
}

ChannelSwitcher::Task ChannelSwitcher::SettingsTask(Sender sender) {
  view_.EnableCropBoxes(channelPanel_.crop);
  StoreFromPanel(sender);
  if (sender == Sender::GuideShift || sender == Sender::GuideChannel) view_.RefreshOverlay();

  struct Plan {
    std::string mrl;
    bool apply = false;
    OptionList options;
    PictureAdjust adjust;
    bool mono = false;
    bool monoChanged = false;
    bool audioTracks = false;  // fill / show the audio-track box
    bool fromVideoWindow = false;
    int audioTrack = 0;
    bool setCrop = false;
    std::string crop;
    bool setAspect = false;
    std::string aspect;
    bool setDeinterlace = false;
    std::string deinterlace;
  } plan;
  plan.mrl = currentMrl_;
  plan.apply = playerOn_;
  if (plan.apply) {
    plan.options = ChannelOptions(channelPanel_, globalPanel_, currentMrl_, config_.env);
    if (mosaicCell_) {
      plan.options.emplace_back("drawable", std::to_string(mosaicCell_(table_.currentIndex)));
    }
    plan.adjust = PictureAdjustOf(channelPanel_);
    plan.mono = channelPanel_.mono;
    plan.monoChanged =
        sender == Sender::Mono || (sender == Sender::VideoWindow && channelPanel_.mono);
    plan.fromVideoWindow = sender == Sender::VideoWindow;
    plan.audioTracks = sender == Sender::AudioTrack || plan.fromVideoWindow;
    plan.audioTrack = channelPanel_.audioTrack;
    for (const auto& [name, value] : plan.options) {
      if (name == "crop") plan.crop = value;
      if (name == "aspect-ratio") plan.aspect = value;
      if (name == "deinterlace-mode") plan.deinterlace = value;
    }
    plan.setCrop = sender == Sender::CropCheck || sender == Sender::CropBox ||
                   (plan.fromVideoWindow && globalPanel_.CropToWindow());
    plan.setAspect = sender == Sender::Aspect;
    plan.setDeinterlace = sender == Sender::Deinterlace;
  }
  return [this, plan = std::move(plan)] {
    app::WriteLog("begin applysettings " + Quoted(plan.mrl));
    if (plan.apply) {
      for (const auto& [name, value] : plan.options) facade_.player_setvar(name, value);
      TVLCPlugin* primary = facade_.primary();
      if (primary && primary->IsPlaying()) {
        const PictureAdjust& a = plan.adjust;
        primary->SetAdjust(a.hue, a.brightness, a.contrast, a.saturation, a.gamma);
        if (plan.monoChanged) primary->SetAudioDevice(2 - (plan.mono ? 1 : 0));
        if (plan.audioTracks) {
          int count = 0;
          if (!audioTracksFilled_) {
            count = primary->GetAudioTrackCount();
            if (count > 0) {
              audioTracksFilled_ = true;
            } else {
              count = 0;
            }
          }
          if (plan.fromVideoWindow) {
            // The box shows the current track once the stream's tracks are known; before
            // that libvlc would report "no audio" and the box would lose the channel's choice.
            if (audioTracksFilled_) view_.AudioTracksFound(count, primary->GetAudioTrackIndex());
          } else {
            if (count > 0) view_.AudioTracksFound(count, -1);
            primary->SetAudioTrackIndex(plan.audioTrack);
          }
        }
        if (plan.setCrop) primary->SetCrop(plan.crop);
        if (plan.setAspect) primary->SetAspectRatio(plan.aspect);
        // "None" switches deinterlacing off at once as well.
        if (plan.setDeinterlace) primary->SetDeinterlace(plan.deinterlace);
      }
    }
    app::WriteLog("end applysettings " + Quoted(plan.mrl));
  };
}

void ChannelSwitcher::ApplyGlobals(Sender sender) { Post(GlobalsTask(sender)); }

void ChannelSwitcher::ApplySettings(Sender sender) { Post(SettingsTask(sender)); }

void ChannelSwitcher::ApplyNow(Sender control) {
  if (IsLiveControl(control)) {
    ApplySettings(control);
    return;
  }
  Task globals = IsGlobalControl(control) ? GlobalsTask(control) : Task{};
  Task settings = SettingsTask(control);
  const bool recording = IsRecording();
  const std::string mrl = currentMrl_;
  // A restart that cannot simply replay the primary's address goes through a new worker.
  PlayJob job = MakePlayJob(switchStamp_.load(), table_.currentIndex);
  Post([this, globals = std::move(globals), settings = std::move(settings), recording, mrl,
        job = std::move(job)]() mutable {
    if (recording || !facade_.player_isplaying()) {
      if (globals) globals();
      settings();
      return;
    }
    app::WriteLog("begin applysettings now " + Quoted(mrl));
    const int64_t length = facade_.player_getlength();
    const int64_t time = length >= 1 ? facade_.player_gettime() : 0;
    const bool viaWorker = NeedsNewWorker(facade_.primary());
    facade_.player_stop();
    StopPlayingRelay();
    std::this_thread::sleep_for(kRestartPause);
    if (globals) globals();
    settings();
    if (viaWorker) {
      if (StampCurrent(job.stamp)) StartWorker(std::move(job));
    } else {
      facade_.player_play();
    }
    app::WriteLog("end applysettings now " + Quoted(mrl));
    if (!viaWorker && time > 0 && length >= 1) facade_.player_settime(time);
    audioTracksFilled_ = false;
  });
}

bool ChannelSwitcher::ReapplyTick() {
  ++reapplyTicks_;
  const bool needed = channelPanel_.mono || !globalPanel_.audioLanguage.empty() ||
                      globalPanel_.CropToWindow() || !IsPictureNeutral(channelPanel_);
  if (needed) ApplySettings(Sender::VideoWindow);
  if (audioTracksFilled_ || reapplyTicks_ >= kReapplyTickLimit) {
    reapplyTicks_ = 0;
    return false;
  }
  return true;
}

void ChannelSwitcher::ApplyStartupVars(const std::string& setvlcvars) {
  Post([this, vars = ParseVarList(setvlcvars)] {
    for (const auto& [name, value] : vars) facade_.player_setvar(name, value);
    app::WriteLog("vars imported");
  });
}

void ChannelSwitcher::SetPlayerVars(std::vector<std::pair<std::string, std::string>> vars) {
  Post([this, vars = std::move(vars)] {
    for (const auto& [name, value] : vars) facade_.player_setvar(name, value);
  });
}

void ChannelSwitcher::FormCreated() { formCreating_ = false; }

std::vector<AudioDevice> ChannelSwitcher::AudioDevices() {
  TVLCPlugin* primary = facade_.primary();
  return primary ? primary->AudioOutputDevices() : std::vector<AudioDevice>{};
}

// --- Switching --------------------------------------------------------------------------

void ChannelSwitcher::LoadPanelFor(int index) {
  std::string settings = table_[index].settings;
  if (settings.empty()) settings = table_[0].settings;
  panelIndex_ = index;
  if (!settings.empty()) {
    channelPanel_ = LoadChannelPanel(settings, globalPanel_.common, index);
    loadedSettings_ = settings;
  } else {
    // Neither the channel nor entry 0 has settings: the panel keeps its values and only the
    // audio track goes back to the first one.
    channelPanel_.audioTrack = 1;
    loadedSettings_ = channelPanel_.Format();
  }
}

bool ChannelSwitcher::SwitchToChannel(int index, Sender sender, const std::string& explicitMrl,
                                      bool bringToFront) {
  const int target = std::max(index, 0);
  if ((playerOn_ && IsRecording()) || (target < 1 && sender != Sender::MainWindow) ||
      target >= table_.Size() || (target >= 1 && !table_.IsChannel(target))) {
    return false;
  }
  table_.currentIndex = target;
  struct {
    std::string name, mrl;
  } const channel{table_[target].name, table_[target].mrl};
  view_.ShowChannel(target, base::ReplaceAll(channel.name, "\t", " "), sender);
  if (sender != Sender::RecordButton && playerOn_ && hooks_.stopPlayerRecording) {
    hooks_.stopPlayerRecording();
  }
  view_.ShowGuideFor(target);

  // With the player on, a newer switch makes every older worker end without playing.
  const uint64_t stamp = playerOn_ ? switchStamp_.fetch_add(1) + 1 : switchStamp_.load();
  const int owner = currentMrl_.empty() ? -1 : channels::FindByMrl(table_, currentMrl_);
  if (owner != target) {
    table_.previousIndex = std::max(owner, 0);
    currentMrl_ = channel.mrl;
  }
  view_.ShowPanelCaptions(target == 0 ? "" : channel.name,
                          target == 0 ? kDefaultSettingsCaption : channel.mrl);
  if (channel.mrl == channels::kEntryZeroMrl && sender != Sender::None && !explicitMrl.empty()) {
    currentMrl_ = explicitMrl;
  }
  const bool hadSettings = !table_[target].settings.empty() || !table_[0].settings.empty();
  LoadPanelFor(target);
  view_.PanelLoaded();

  const bool resetRecording = sender != Sender::RecordButton;
  Task globals = GlobalsTask(sender);
  Task settings = SettingsTask(sender);
  // Entry 0 without an address has nothing to play.
  const bool play =
      !currentMrl_.empty() && currentMrl_ != channels::kEntryZeroMrl && playerOn_ && !formCreating_;
  PlayJob job;
  if (play) job = MakePlayJob(stamp, target);
  Post([this, target, stop = playerOn_, mrl = currentMrl_, hadSettings, resetRecording,
        globals = std::move(globals), settings = std::move(settings), play,
        recDir = globalPanel_.recDir, job = std::move(job)]() mutable {
    app::WriteLog("begin switchtochannel idx=" + std::to_string(target));
    if (stop) {
      facade_.player_stop();
      StopPlayingRelay();
    }
    DeleteTimeshiftFiles(recDir);
    DeleteTimeshiftFiles(config_.env.tempFolder);
    app::WriteLog("mrl assigned " + Quoted(mrl));
    if (hadSettings) app::WriteLog("per-mrl setting loaded");
    if (resetRecording) {
      facade_.player_setvar("sout", "");
      facade_.player_setvar("no-sout-file-append", "1");
      app::WriteLog("rec vlc setvars to empty done");
    }
    globals();
    settings();
    if (play) {
      audioTracksFilled_ = false;
      if (StampCurrent(job.stamp)) {
        StartWorker(std::move(job));
      } else {
        ++workersAbandoned_;  // a newer switch is already queued
      }
      app::WriteLog("dx or vlc mrl sent");
    }
    app::WriteLog("end switchtochannel");
  });
  if (play) {
    reapplyTicks_ = 0;
    view_.StartReapplyTimer();
  }
  if (bringToFront) view_.BringToFront();
  view_.RefreshOverlay();
  return true;
}

// The channel's request options: media options for libvlc, request headers for the relay.
void ChannelSwitcher::SetRequestOptions(PlayJob& job) const {
  const channels::StreamOptions options = PlayStreamOptions(table_, job.index, job.mrl);
  job.mediaOptions = channels::VlcMediaOptions(options);
  job.relay.requestHeaders = channels::HttpHeaderLines(options);
}

// What a play worker needs, copied from the user-interface thread's state.
ChannelSwitcher::PlayJob ChannelSwitcher::MakePlayJob(uint64_t stamp, int index) const {
  PlayJob job;
  job.stamp = stamp;
  job.index = index;
  job.mrl = currentMrl_;
  job.recording = IsRecording();
  job.cache = globalPanel_.cache;
  job.resolve.pluginCall = hooks_.pluginCall;
  job.resolve.multicast = globalPanel_.multicast;
  job.resolve.videoServiceHosts = config_.videoServiceHosts;
  job.relay.relayOn = globalPanel_.relay;
  job.relay.logWindow = config_.relayLog;
  job.gstreamer = index > 0 && !mosaicShown_ && facade_.gstreamerFallback() &&
                  hooks_.playsOnGstreamer && hooks_.playsOnGstreamer(index);
  SetRequestOptions(job);
  return job;
}

void ChannelSwitcher::ReloadChannelSettings(Sender control) {
  const bool wasOn = playerOn_;
  playerOn_ = false;
  SwitchToChannel(table_.currentIndex, Sender::MainWindow, currentMrl_);
  playerOn_ = wasOn;
  ApplyNow(control);
}

// --- Transport ----------------------------------------------------------------------------

void ChannelSwitcher::Play() { StartPlay(false); }

void ChannelSwitcher::PlayOrPause() { StartPlay(!IsRecording()); }

void ChannelSwitcher::StartPlay(bool pauseWhenPlaying) {
  if (table_.currentIndex == 0 && (currentMrl_.empty() || currentMrl_ == channels::kEntryZeroMrl)) {
    view_.AskForFile();
    return;
  }
  PlayJob job = MakePlayJob(switchStamp_.fetch_add(1) + 1, table_.currentIndex);
  Post([this, pauseWhenPlaying, job = std::move(job)]() mutable {
    TVLCPlugin* primary = facade_.primary();
    // The player's state is read here, on the player thread, so that the caller never waits
    // for libvlc.
    const bool gstPlaying = facade_.activeGst() && facade_.player_isplaying();
    if (pauseWhenPlaying && (gstPlaying || (primary && primary->GetState() == kStatePlaying))) {
      facade_.player_pause();
      return;
    }
    facade_.player_setvar("sout", "");
    facade_.player_setvar("no-sout-file-append", "1");
    const bool paused = primary && primary->GetState() == kStatePaused;
    // A paused stream resumes and a stopped one whose address the player still holds plays
    // again; a relayed or rewind-file stream, another channel chosen while the player was
    // off, or nothing played yet starts through a worker.
    const bool replay =
        primary && !job.gstreamer && PlayedRequest() == job.mrl && !NeedsNewWorker(primary);
    if (paused || replay) {
      facade_.player_play();
    } else {
      StartWorker(std::move(job));
    }
  });
  reapplyTicks_ = 0;
  view_.StartReapplyTimer();
}

void ChannelSwitcher::Pause() {
  if (IsRecording()) return;
  Post([this] { facade_.player_pause(); });
}

void ChannelSwitcher::Stop() {
  if (IsRecording() && hooks_.stopRecordingByButton) hooks_.stopRecordingByButton();
  switchStamp_.fetch_add(1);  // a worker still resolving must not start playing afterwards
  Post([this] {
    facade_.player_stop();
    StopPlayingRelay();
  });
}

void ChannelSwitcher::NextChannel() {
  const int count = table_.Count();
  if (count < 1) return;
  const int next = table_.currentIndex + 1;
  SwitchToChannel(next > count || next < 1 ? 1 : next, Sender::ChannelList);
}

void ChannelSwitcher::PreviousChannel() {
  const int count = table_.Count();
  if (count < 1) return;
  const int previous = table_.currentIndex - 1;
  SwitchToChannel(previous < 1 || previous > count ? count : previous, Sender::ChannelList);
}

void ChannelSwitcher::LastChannel() {
  const int previous = table_.previousIndex;
  if (previous >= 1 && table_.IsChannel(previous)) SwitchToChannel(previous, Sender::ChannelList);
}

bool ChannelSwitcher::OpenFile(const std::string& path) {
  if (IsRecording() || path.empty()) return false;
  return SwitchToChannel(0, Sender::MainWindow, path, true);
}

bool ChannelSwitcher::OpenAddress(const std::string& address) {
  return OpenFile(base::Trim(address));
}

}  // namespace strimora::playback
