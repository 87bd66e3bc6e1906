/*
 * Runs one channel recording or preview inside a process started by StartBackgroundRecorder with
 * "/bgrec" and the encoded arguments. The process builds an engine player, sets its options, may
 * route the stream through a local relay, plays it and polls until an end reason appears. A
 * BackgroundRecorder is driven in the order Start, RunUntilEnd (Tick calls paced by a condition
 * variable), Finish. A window-message channel lets other processes ask for the name, status or
 * state, or ask it to close, which sets a stop flag that cuts every wait short. Status text is
 * shared under a mutex between the polling loop and the message handlers, and the free functions
 * at the end start, find, stop and reap these processes from the parent side.
 */
#include "recording/background_recorder.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>

#include "app/log.h"
#include "app/profile.h"
#include "app/settings.h"
#include "app/settings_keys.h"
#include "base/text.h"
#include "channels/stream_options.h"
#include "net/relay.h"
#include "platform/files.h"
#include "platform/process.h"
#include "playback/mrl_resolver.h"
#include "playback/vlc_loader.h"
#include "playback/vlc_plugin.h"
#include "recording/recorder_list.h"

namespace strimora::recording {
namespace {

// Size of one MPEG transport stream packet; TrimToWholePackets cuts files to a multiple of it.
constexpr size_t kTsPacket = 188;

// Hours do not wrap: 3725 gives "01:02:05" and 360000 gives "100:00:00".
std::string Clock(long long seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60,
                seconds % 60);
  return text;
}

// Process ids of the recorders this process started, until they are collected.
std::mutex gStartedMutex;
// Filled by StartBackgroundRecorder and pruned by ReapRecorders, both under gStartedMutex.
std::vector<pid_t> gStarted;

}  // namespace

RecorderSettings ReadRecorderSettings() {
  RecorderSettings s;
  s.initVlcVars = app::ReadStr("initvlcvars", "");
  s.vlcConfig = app::AppFile(app::AppFileKind::VlcSettings);
  s.soutAll = app::ReadInt("rec-bg-soutall", 0);
  s.transcode = app::ReadStr("rec-bg-transcode", "");
  // The relay setting is read from provider settings before user ones, defaulting to the window
  // defaults.
  s.relay = app::ReadBool("hlsget", app::DefaultsOfWindow().hlsGet,
                          app::SettingsSource::ProviderThenUser);
  return s;
}

const char* RecorderEndText(RecorderEnd end) {
  switch (end) {
    case RecorderEnd::Duration:
      return "duration";
    case RecorderEnd::NoData:
      return "no data";
    case RecorderEnd::DiskFull:
      return "disk full";
    case RecorderEnd::Closed:
      return "closed";
    case RecorderEnd::None:
      break;
  }
  return "none";
}

// Start passes these pairs to SetVar in list order, so a name repeated later, such as the empty
// values set for dump, is set again after its first value.
std::vector<std::pair<std::string, std::string>> RecorderOptions(const RecorderArgs& args,
                                                                 const RecorderSettings& settings,
                                                                 int apiBranch) {
  std::vector<std::pair<std::string, std::string>> o;
  o.emplace_back("ipv4", "1");
  // "Auto" or empty means no interface; "miface" is added only above API branch 8, "miface-addr"
  // on every branch.
  if (args.iface != "Auto" && !args.iface.empty()) {
    if (apiBranch > 8) o.emplace_back("miface", args.iface);
    o.emplace_back("miface-addr", args.iface);
  }
  // A positive number picks a track by index, and any other text except "0" and "Auto" is taken as
  // a language: "2" gives audio-track=2, "rus" gives audio-language=rus.
  if (base::ReadNumber(args.audio) > 0) {
    o.emplace_back("audio-track", args.audio);
  } else if (args.audio != "0" && args.audio != "Auto" && !args.audio.empty()) {
    o.emplace_back("audio-language", args.audio);
  }
  // A preview plays to the window with deinterlacing, and the filter option's name differs on
  // branch 8.
  if (args.Preview()) {
    o.emplace_back("deinterlace-mode", "blend");
    o.emplace_back(apiBranch == 8 ? "vout-filter" : "video-filter", "deinterlace");
  } else {
    // E.g. mux "ts" and file "/r/a.ts" give #std{access=file,mux=ts,dst="/r/a.ts"}.
    std::string sout = "#std{access=file,mux=" + args.mux + ",dst=\"" + args.file + "\"}";
    // Keeps every elementary stream, with the track and language choices cleared.
    if (settings.soutAll == 1) {
      o.emplace_back("sout-all", "1");
      o.emplace_back("audio-track", "");
      o.emplace_back("audio-language", "");
    }
    if (!settings.transcode.empty()) {
      // Inserts a transcode chain before std: transcode "vcodec=h264" gives
      // #transcode{vcodec=h264}:std{...}.
      sout = base::ReplaceAll(sout, "#std", "#transcode{" + settings.transcode + "}:std");
    }
    o.emplace_back("sout", sout);
    // Dump mode writes the raw input through the dump demuxer: sout and the stream choices are set
    // empty after the values above, and backslashes in the path become forward slashes.
    if (args.mux == "dump") {
      for (const char* name : {"sout", "sout-all", "audio-track", "audio-language"}) {
        o.emplace_back(name, "");
      }
      o.emplace_back("demux", "dump");
      o.emplace_back("demuxdump-file", base::ReplaceAll(args.file, "\\", "/"));
    }
    // A recording needs no picture or sound, so both outputs go to dummy modules.
    o.emplace_back("vout", "dummy");
    o.emplace_back("aout", "dummy");
  }
  o.emplace_back("no-sout-file-append", "1");
  o.emplace_back("http-reconnect", "1");
  // Branches up to 11 take http-caching, later ones network-caching.
  o.emplace_back(apiBranch <= 11 ? "http-caching" : "network-caching", "1500");
  o.emplace_back("disable-screensaver", "0");
  o.emplace_back("no-disable-screensaver", "1");
  o.emplace_back("ipv4-timeout", "90000");
  return o;
}

// Only relay-capable addresses qualify; then an "hls:" prefix in any case, or an API branch of 11
// or below, forces the relay, and otherwise the hlsget setting decides.
bool RecorderUsesRelay(const std::string& address, const RecorderSettings& settings,
                       int apiBranch) {
  if (!net::IsRelayAddress(address)) return false;
  return base::StartsWithNoCase(address, "hls:") || apiBranch <= 11 || settings.relay;
}

std::string RecorderStatusText(const RecorderArgs& args, bool recording, long long bytes,
                               std::chrono::seconds elapsed) {
  const std::string state =
      recording ? "Идёт запись [" + base::UpperText(args.mux) + "]" : std::string("Остановлено");
  // Rounded to whole mebibytes with halves rounded up: 1572864 bytes (1.5) gives 2.
  const long long megabytes = std::llround(static_cast<double>(bytes) / 1024.0 / 1024.0);
  const std::string size = std::to_string(megabytes) + " Mb (" + Clock(elapsed.count()) + "/" +
                           Clock(static_cast<long long>(args.DurationMinutes()) * 60) + ")";
  // Fields are separated by tabs and lines by carriage returns; the total after the slash is the
  // planned duration from DurationMinutes.
  return "Статус\t: " + state + "\rКанал\t: " + args.name + "\rАдрес\t: " + args.address +
         "\rФайл\t: " + platform::FileNameOf(args.file) + "\rРазмер\t: " + size;
}

// Cuts a file ending mid-packet back to whole packets, but only when the first byte is the 0x47
// sync byte, so other content is left as it is; a 1000-byte file becomes 940 (5 × 188). False only
// when the file cannot be opened or truncation fails.
bool TrimToWholePackets(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  unsigned char first = 0;
  const off_t size = ::lseek(fd, 0, SEEK_END);
  bool ok = true;
  if (size > 0 && ::pread(fd, &first, 1, 0) == 1 && first == 0x47) {
    const off_t whole = size - size % static_cast<off_t>(kTsPacket);
    if (whole != size) ok = ::ftruncate(fd, whole) == 0;
  }
  ::close(fd);
  return ok;
}

// Space available to unprivileged users, f_bavail blocks of f_frsize bytes; a path without a
// folder uses the current directory, and -1 on failure, which Tick treats as no limit.
long long FreeBytesFor(const std::string& path) {
  struct statvfs info {};
  const std::string folder = platform::FolderOf(path);
  if (::statvfs(folder.empty() ? "." : folder.c_str(), &info) != 0) return -1;
  return static_cast<long long>(info.f_bavail) * static_cast<long long>(info.f_frsize);
}

BackgroundRecorder::BackgroundRecorder(RecorderArgs args, RecorderTiming timing)
    : args_(std::move(args)), timing_(timing) {}

// Finish returns at once when it has already run, so an explicit Finish before destruction does no
// harm.
BackgroundRecorder::~BackgroundRecorder() { Finish(); }

void BackgroundRecorder::Sleep(int ms) const {
  // Pauses that a stop request may cut short.
  std::unique_lock lock(mutex_);
  // Waits at most ms milliseconds and returns early once stopRequested_ is set and wake_ notified.
  wake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopRequested_.load(); });
}

// Steps run in order: engine, status, message channel, options, relay, proxy, deletion of an old
// file, play. Without an engine the recorder is marked finished, so Tick and Finish do nothing
// more; the video window goes to the engine only for a preview.
bool BackgroundRecorder::Start(const RecorderSettings& settings, uint32_t videoWindow) {
  app::WriteLog("bgrec begin " + args_.name);
  player_ = std::make_unique<playback::TVLCPlugin>(args_.Preview() ? videoWindow : 0,
                                                   settings.initVlcVars, settings.vlcConfig);
  if (player_->status() == -1) {
    app::WriteLog("bgrec end: no engine");
    player_.reset();
    finished_ = true;
    return false;
  }
  {
    std::lock_guard lock(mutex_);
    status_ = RecorderStatusText(args_, false, 0, std::chrono::seconds(0));
  }
  const auto role = args_.Preview() ? app::WindowRole::BgPla : app::WindowRole::BgRec;
  // Its handler runs HandleMessage; a preview registers under a different class name, so
  // RecorderChannels lists only recordings.
  channel_.Open(
      app::WindowClassName(role),
      [this](const platform::WindowMessage& m) { return HandleMessage(m); }, true);
  Sleep(timing_.settleMs);

  const int branch = playback::ApiBranch();
  for (const auto& [name, value] : RecorderOptions(args_, settings, branch)) {
    player_->SetVar(name, value);
  }
  if (args_.Preview()) player_->SetVolume(5);

  played_ = args_.address;
  if (RecorderUsesRelay(args_.address, settings, branch)) {
    std::random_device random;
    // The starting port is chosen at random in 40000..41000; only a positive port from StartRelay
    // redirects playback to the local relay.
    const int basePort = 40000 + static_cast<int>(random() % 1001);
    relay_ = std::make_shared<net::StreamRelay>();
    relay_->RequestHeaders = channels::HttpHeaderLines(args_.stream);
    const int port = net::StartRelay(relay_, args_.address, basePort);
    if (port > 0) played_ = "tcp://127.0.0.1:" + std::to_string(port);
  }
  // The proxy is chosen for the address actually played, the relay's when one started.
  player_->SetVar("http-proxy", playback::HttpProxyOption(played_));

  Sleep(timing_.settleMs);
  if (!args_.Preview()) platform::DeleteFile(args_.file);  // never appended to
  // The stream's user agent and referrer, for this play only (behind the relay they are
  // already in every request it makes).
  player_->Play(played_, 0, channels::VlcMediaOptions(args_.stream));
  // Elapsed time for the status and the duration counts from here, after the settle pauses.
  started_ = std::chrono::steady_clock::now();
  app::WriteLog("bgrec play " + played_ + (args_.Preview() ? "" : " -> " + args_.file));
  Sleep(timing_.settleMs);
  return true;
}

// One poll, true while the recording goes on; a stop request becomes Closed, and the first end
// reason set is kept.
bool BackgroundRecorder::Tick() {
  if (finished_) return false;
  if (end_ == RecorderEnd::None && stopRequested_) end_ = RecorderEnd::Closed;
  if (end_ != RecorderEnd::None) return false;

  // A preview has no file, so its size is fixed at 1 and it never counts as idle.
  const long long size = args_.Preview() ? 1 : std::max(0LL, platform::FileSize(args_.file));
  // The file must keep growing: a stalled stream, a source that went away and a write that
  // failed all look the same from here.
  if (args_.Preview() || size > lastSize_) {
    idleTicks_ = 0;
  } else {
    ++idleTicks_;
  }
  lastSize_ = size;
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - started_);
  const bool playing = player_ && player_->IsPlaying();
  {
    std::lock_guard lock(mutex_);
    // "Recording" is shown only while the engine plays and the file grew within the last
    // stoppedTicks polls.
    status_ = RecorderStatusText(args_, playing && idleTicks_ < timing_.stoppedTicks,
                                 args_.Preview() ? 0 : size,
                                 std::chrono::duration_cast<std::chrono::seconds>(elapsed));
  }
  const int minutes = args_.DurationMinutes();
  // Duration is measured in units of minuteMs: 90 minutes with minuteMs 60000 ends at 5400000 ms.
  if (minutes > 0 && elapsed.count() >= static_cast<long long>(minutes) * timing_.minuteMs) {
    end_ = RecorderEnd::Duration;
  } else if (idleTicks_ > timing_.stallTicks - 1) {
    end_ = RecorderEnd::NoData;
  } else if (!args_.Preview()) {
    // Free space is checked only for a recording, and a failed query (-1) never ends it.
    const long long free = FreeBytesFor(args_.file);
    if (free >= 0 && free < kMinFreeBytes) end_ = RecorderEnd::DiskFull;
  }
  return end_ == RecorderEnd::None;
}

// The handler is copied under the lock and run after it is released, so a handler that calls back
// into the recorder does not block on mutex_.
void BackgroundRecorder::RequestStop() {
  std::function<void()> onStop;
  {
    std::lock_guard lock(mutex_);
    stopRequested_ = true;
    onStop = onStop_;
  }
  // Wakes Sleep and RunUntilEnd at once instead of after their timeout.
  wake_.notify_all();
  if (onStop) onStop();
}

void BackgroundRecorder::RunUntilEnd() {
  // Waits tickMs between polls or until a stop request, and ends when Tick returns false.
  while (Tick()) {
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, std::chrono::milliseconds(timing_.tickMs),
                   [this] { return stopRequested_.load(); });
  }
}

// Runs once. The channel is closed before player_ is reset, since the State and Picture queries
// read player_; the engine is stopped and given settleMs before the relay stops and the file is
// repaired and measured, and an empty recording is deleted.
void BackgroundRecorder::Finish() {
  if (finished_) return;
  finished_ = true;
  if (end_ == RecorderEnd::None) end_ = RecorderEnd::Closed;
  channel_.Close();
  if (player_) {
    // Stopping waits for the engine to close the file, so the repair below sees all of it.
    player_->Stop();
    std::this_thread::sleep_for(std::chrono::milliseconds(timing_.settleMs));
  }
  player_.reset();
  if (relay_) {
    relay_->stop = true;
    net::StopAllRelays(5000);
  }
  long long size = 0;
  if (!args_.Preview()) {
    // Only ts and dump files are cut to whole packets.
    if (args_.mux == "ts" || args_.mux == "dump") TrimToWholePackets(args_.file);
    size = std::max(0LL, platform::FileSize(args_.file));
    if (size == 0) platform::DeleteFile(args_.file);
  }
  app::WriteLog(std::string("bgrec end: ") + RecorderEndText(end_) + ", " + std::to_string(size) +
                " bytes");
  // Only an end reached by itself (duration or no data) with end action "4" powers the machine
  // off; a close or a full disk never does.
  const bool byItself = end_ == RecorderEnd::Duration || end_ == RecorderEnd::NoData;
  if (byItself && args_.endAction == "4") {
    app::WriteLog("bgrec shutdown request");
    platform::StartProcess("/usr/bin/systemctl", {"poweroff"});
  }
}

std::string BackgroundRecorder::Status() const {
  std::lock_guard lock(mutex_);
  return status_;
}

void BackgroundRecorder::SetRestoreHandler(std::function<void()> handler) {
  std::lock_guard lock(mutex_);
  onRestore_ = std::move(handler);
}

void BackgroundRecorder::SetStopHandler(std::function<void()> handler) {
  std::lock_guard lock(mutex_);
  onStop_ = std::move(handler);
}

// An unknown query text gets an empty reply, and any other message kind gets "OK".
std::string BackgroundRecorder::HandleMessage(const platform::WindowMessage& message) {
  switch (message.kind) {
    case platform::MessageKind::Close:
      RequestStop();
      return "OK";
    case platform::MessageKind::Restore: {
      std::function<void()> onRestore;
      {
        std::lock_guard lock(mutex_);
        onRestore = onRestore_;
      }
      if (onRestore) onRestore();
      return "OK";
    }
    case platform::MessageKind::QueryText:
      // StopBackgroundRecorder compares this reply to find a recorder by name.
      if (message.text == "ChName") return args_.name;
      if (message.text == "Status") return Status();  // line breaks travel as blanks
      if (message.text == "State") return std::to_string(player_ ? player_->GetState() : 0);
      if (message.text == "Picture") return std::to_string(PictureBytes());
      if (message.text == "Caption") {
        return platform::ChangeExtension(platform::FileNameOf(args_.file), "");
      }
      return {};
    default:
      return "OK";
  }
}

// Size of a snapshot written to a per-process temporary PNG and deleted at once; 0 when not a
// preview, without a player or temp folder, or when the snapshot fails.
long long BackgroundRecorder::PictureBytes() {
  if (!args_.Preview() || !player_) return 0;
  const std::string folder = app::InstanceTempFolder(".tmp");
  if (folder.empty()) return 0;
  const std::string path = folder + "/bgrec-picture-" + std::to_string(::getpid()) + ".png";
  const long long size = player_->TakeSnapshot(path) ? platform::FileSize(path) : 0;
  platform::DeleteFile(path);
  return std::max(0LL, size);
}

// The cookie arrives through the environment and is removed from it after reading, so processes
// started later do not inherit it.
std::optional<RecorderArgs> ProcessRecorderArgs(const std::string& arguments) {
  const char* cookie = std::getenv(kCookieVariable);
  auto args = ParseRecorderArgs(arguments, cookie ? cookie : "");
  ::unsetenv(kCookieVariable);
  return args;
}

// Exit status 1 when the engine library does not load or Start fails, 0 after a full run.
int RunBackgroundRecorder(const RecorderArgs& args) {
  if (!playback::LoadVlc()) {
    app::WriteLog("bgrec end: no engine");
    return 1;
  }
  BackgroundRecorder recorder(args);
  if (!recorder.Start(ReadRecorderSettings())) return 1;
  recorder.RunUntilEnd();
  recorder.Finish();
  return 0;
}

// A positive pid is remembered so ReapRecorders can collect the child later.
pid_t StartBackgroundRecorder(const RecorderArgs& args) {
  const pid_t pid =
      platform::StartProcess(app::Profile().exePath, {"/bgrec", args.Build()}, args.Environment());
  app::WriteLog("bgrec start " + args.name + (pid > 0 ? "" : " failed"));
  if (pid > 0) {
    std::lock_guard lock(gStartedMutex);
    gStarted.push_back(pid);
  }
  return pid;
}

std::vector<std::string> RecorderChannels() {
  return platform::FindWindowChannels(app::WindowClassName(app::WindowRole::BgRec));
}

// Asks each recording channel for its name with a limit of 1000 and closes the first whose reply
// equals the name cut to 256 characters; silent channels are skipped, and false means none
// matched.
bool StopBackgroundRecorder(const std::string& name) {
  platform::WindowMessage query;
  query.kind = platform::MessageKind::QueryText;
  query.text = "ChName";
  for (const std::string& channel : RecorderChannels()) {
    const auto answer = platform::SendToChannel(channel, query, 1000);
    if (!answer || *answer != name.substr(0, 256)) continue;
    return CloseRecorder(channel);
  }
  return false;
}

// Does not block: drops each pid for which waitpid returns non-zero, a collected child or an
// error, and keeps children still running.
void ReapRecorders() {
  std::lock_guard lock(gStartedMutex);
  std::erase_if(gStarted, [](pid_t pid) {
    int status = 0;
    return ::waitpid(pid, &status, WNOHANG) != 0;
  });
}

}  // namespace strimora::recording
