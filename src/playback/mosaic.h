// The mosaic view's channel check: the video area becomes a grid with one cell per channel,
// and a worker walks the channels endlessly, playing each into its cell, taking a snapshot and
// handing the cell a thumbnail, or marking it failed (and requesting the notify address).
//
//   MosaicGrid grid = MosaicGridFor(channelCount);            // 10 → 4 × 3
//   MosaicChecker checker(hooks, tempFolder, ParseCellsParams(ReadStr("cellsparams", ...)),
//                         notifyTemplate, channels);           // channels[0] is channel 1
//   checker.Start(currentChannel);                            // the walk on its own thread
//   checker.RequestStop();                                    // at once, never waits
//   // ~MosaicChecker waits for the thread (a snapshot or a notify request in progress).
//
// Threads: the hooks are called on the checker's thread; hooks that reach the interface must
// hand over to its thread. RequestStop may be called from any thread; after it returns no
// further hook is called except one already running.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace strimora::playback {

struct MosaicGrid {
  int columns = 1;
  int rows = 1;
  int cells() const { return columns * rows; }
};
// From 1 × 1 a column is added while columns equal rows, else a row, until the grid holds
// `channelCount` cells.
MosaicGrid MosaicGridFor(int channelCount);

// "cellsparams": first wait after switching, attempts per channel, re-switch after every this
// many attempts, wait after each snapshot request. A field that is missing, not a number or
// out of range keeps its default ("5;14;3;1;").
struct MosaicParams {
  std::chrono::milliseconds firstWait{5000};
  int attempts = 14;
  int reswitchEvery = 3;
  std::chrono::milliseconds attemptWait{1000};
  // Pauses of the walk that are not settings (shortened by tests only).
  std::chrono::milliseconds reswitchPause{2000};
  std::chrono::milliseconds afterStop{500};
  std::chrono::milliseconds pausedPoll{300};
};
MosaicParams ParseCellsParams(const std::string& text);

enum class MosaicCellState { Idle, Checking, Failed };
// " 3. Name ", while checked " … 3. Name ", after a failure " [!] 3. Name ".
std::string MosaicCellCaption(int number, const std::string& name, MosaicCellState state);

// The notify address for a failed channel: "%num%", "%mrl%" and "%name%" replaced (address
// and name URL-encoded). Empty when the template is not an http or https address.
std::string MosaicNotifyAddress(const std::string& pattern, int number, const std::string& mrl,
                                const std::string& name);

// The snapshot files of the view in `folder` ("vlc*.jpg"), as full paths; and their removal.
std::vector<std::string> MosaicSnapshotFiles(const std::string& folder);
void DeleteMosaicSnapshots(const std::string& folder);
// A snapshot of this size or less holds no picture.
inline constexpr long long kMosaicMinSnapshotBytes = 500;

struct MosaicChannel {
  std::string name;
  std::string mrl;
};

struct MosaicHooks {
  std::function<void(int channel)> switchTo;  // play the channel into its cell
  std::function<void()> takeSnapshot;         // into the folder, under a "vlc*.jpg" name
  std::function<int()> playerState;           // the player's state number (4: paused)
  std::function<void()> stop;                 // "player_stop"
  std::function<void(int channel)> checking;  // caption the cell as being checked
  // The check's result: the JPEG bytes of the thumbnail, empty when no picture came.
  std::function<void(int channel, const std::string& jpeg)> done;
  // A GET of the notify address; the answer is ignored (default: the HTTP client, 10 s).
  std::function<void(const std::string& address)> notify;
};

class MosaicChecker {
 public:
  MosaicChecker(MosaicHooks hooks, std::string folder, MosaicParams params,
                std::string notifyTemplate, std::vector<MosaicChannel> channels);
  ~MosaicChecker();
  MosaicChecker(const MosaicChecker&) = delete;
  MosaicChecker& operator=(const MosaicChecker&) = delete;

  // Starts the walk at `channel` (kept within 1 … the number of channels).
  void Start(int channel);
  void RequestStop();
  bool running() const { return running_; }
  // Channels checked so far (each completed check counts once).
  int checksDone() const { return checksDone_; }

 private:
  void Run(int channel);
  // Sleeps up to `time`; false when a stop was asked meanwhile.
  bool Wait(std::chrono::milliseconds time);
  bool Stopped() const { return stop_; }
  bool Check(int channel);  // false when stopped during the check
  std::string TakeThumbnail();

  MosaicHooks hooks_;
  const std::string folder_;
  const MosaicParams params_;
  const std::string notifyTemplate_;
  const std::vector<MosaicChannel> channels_;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> running_{false};
  std::atomic<int> checksDone_{0};
  std::thread thread_;
};

}  // namespace strimora::playback
