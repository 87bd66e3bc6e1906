// The background recorder: the "/bgrec" process that records one stream to a file (or, in
// preview mode, shows it) with its own engine, independent of the player's window. It ends by
// itself when its duration is reached or when the file has stopped growing for a minute, or
// when another process closes it through its message channel; it then stops the engine, cuts
// a TS file back to its last whole packet, deletes a file that stayed empty and logs why it
// ended.
//
// Other processes find recorders by the channel of the recorder class (the class name holds
// the instance key; each process adds its id) and tell them apart by the "ChName" text. Text
// queries: "ChName", "Status", "Caption", "State" (the engine's state number) and, in preview,
// "Picture" (the byte size of a snapshot of what is shown).
//
// Threads: Start, Tick and Finish run on the process's main thread; the message channel's
// thread only reads the status under a mutex and sets the stop request.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/message_channel.h"
#include "recording/recorder_args.h"

namespace strimora::net {
struct StreamRelay;
}
namespace strimora::playback {
class TVLCPlugin;
}

namespace strimora::recording {

// The recorder's clock. The program uses the defaults; tests shorten the minute and the
// number of checks without growth that end a recording.
struct RecorderTiming {
  int tickMs = 500;
  int minuteMs = 60'000;
  int stallTicks = 120;   // more checks than this without growth end the recording (60 s)
  int stoppedTicks = 40;  // from this many the status shows "Остановлено" (20 s)
  int settleMs = 300;     // pauses around the engine's start and stop
};

// What the recorder reads from the settings (the player's own keys).
struct RecorderSettings {
  std::string initVlcVars;  // "initvlcvars"
  std::string vlcConfig;    // the profile's libvlc configuration file
  int soutAll = 0;          // "rec-bg-soutall"
  std::string transcode;    // "rec-bg-transcode"
  bool relay = true;        // "hlsget"
};
RecorderSettings ReadRecorderSettings();

enum class RecorderEnd { None, Duration, NoData, DiskFull, Closed };
// The log word of an ending ("duration", "no data", "disk full", "closed").
const char* RecorderEndText(RecorderEnd end);

// The engine options of a recording, in the order they are set; an empty value removes the
// option. `apiBranch` is the engine's interface generation.
std::vector<std::pair<std::string, std::string>> RecorderOptions(const RecorderArgs& args,
                                                                 const RecorderSettings& settings,
                                                                 int apiBranch);
// Whether the address goes through the relay.
bool RecorderUsesRelay(const std::string& address, const RecorderSettings& settings, int apiBranch);
// The status label's text.
std::string RecorderStatusText(const RecorderArgs& args, bool recording, long long bytes,
                               std::chrono::seconds elapsed);
// Cuts a TS file (first byte 0x47) back to whole 188-byte packets; true when the file was
// already whole or was cut.
bool TrimToWholePackets(const std::string& path);
// Below this much free space a recording ends, before the disk is full.
inline constexpr long long kMinFreeBytes = 4LL * 1024 * 1024;
// Free bytes of the file system that holds `path` (its folder), -1 when unknown.
long long FreeBytesFor(const std::string& path);

class BackgroundRecorder {
 public:
  explicit BackgroundRecorder(RecorderArgs args, RecorderTiming timing = {});
  ~BackgroundRecorder();
  BackgroundRecorder(const BackgroundRecorder&) = delete;
  BackgroundRecorder& operator=(const BackgroundRecorder&) = delete;

  // Creates the engine (video into `videoWindow` in preview mode), sets the options, opens
  // the message channel and starts playing. False when the engine could not be created.
  bool Start(const RecorderSettings& settings, uint32_t videoWindow = 0);
  // One check of the file; false once the recording has ended (by itself or by a request).
  bool Tick();
  // From any thread: ends the recording at the next check.
  void RequestStop();
  // Runs the checks until the end (the windowless process's loop).
  void RunUntilEnd();
  // Stops the engine, repairs or removes the file and logs the ending. Idempotent.
  void Finish();

  RecorderEnd end() const { return end_; }
  std::string Status() const;
  const RecorderArgs& args() const { return args_; }
  // The address the engine plays ("tcp://127.0.0.1:port" behind the relay).
  std::string PlayedAddress() const { return played_; }
  const std::string& channelPath() const { return channel_.socketPath(); }
  playback::TVLCPlugin* player() { return player_.get(); }
  // Called on the channel's thread when another process asks to see the window.
  void SetRestoreHandler(std::function<void()> handler);
  // Called on the channel's thread when another process asks the recorder to stop.
  void SetStopHandler(std::function<void()> handler);

 private:
  std::string HandleMessage(const platform::WindowMessage& message);
  // Preview: the size of a snapshot of the picture shown now (0 when there is none).
  long long PictureBytes();
  void Sleep(int ms) const;

  RecorderArgs args_;
  RecorderTiming timing_;
  std::unique_ptr<playback::TVLCPlugin> player_;
  std::shared_ptr<net::StreamRelay> relay_;
  platform::MessageChannel channel_;
  std::string played_;
  std::chrono::steady_clock::time_point started_;
  long long lastSize_ = 0;
  int idleTicks_ = 0;
  RecorderEnd end_ = RecorderEnd::None;
  bool finished_ = false;

  std::atomic<bool> stopRequested_{false};
  mutable std::mutex mutex_;  // status_, the handlers and the wake-up below
  mutable std::condition_variable wake_;
  std::string status_;
  std::function<void()> onRestore_;
  std::function<void()> onStop_;
};

// The argument string of this "/bgrec" process, with the cookie its starter put into the
// environment. The variable is removed, so that nothing this process starts inherits it.
std::optional<RecorderArgs> ProcessRecorderArgs(const std::string& arguments);
// The whole windowless "/bgrec" process: records, exits. Returns the process exit code (0, or
// 1 when the engine is missing).
int RunBackgroundRecorder(const RecorderArgs& args);

// --- The other side: starting and finding recorders ------------------------------------------

// Starts "/bgrec" with the argument string; the process id, or -1.
pid_t StartBackgroundRecorder(const RecorderArgs& args);
// Channels of the running recorders of this instance.
std::vector<std::string> RecorderChannels();
// Sends close to the first recorder whose "ChName" is `name`; false when none has that name.
bool StopBackgroundRecorder(const std::string& name);
// Collects recorder processes that have ended (started by this process), so none is left as
// a zombie.
void ReapRecorders();

}  // namespace strimora::recording
