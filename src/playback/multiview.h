// The live multiview: up to 9 channels playing at once, each in its own libvlc media player
// drawing into its own window, all muted except the selected one. One libvlc engine serves the
// whole grid; a worker thread owns the engine and every player, so no libvlc call ever runs on
// the caller's (the interface's) thread.
//
//   MultiviewGrid grid("");                             // engine options: "initvlcvars" form
//   grid.SetStatusHandler([](auto cells) { ... });      // on the worker: hand over to the UI
//   grid.Start({{mrl1, {}, window1}, {mrl2, {}, window2}, ...}, 0);   // returns at once
//   grid.Select(2);                                     // the sound moves to cell 2
//   grid.RequestStop();                                 // returns at once
//   grid.WaitStopped(2s);                               // every player released in time?
//
// Without a window (window 0) each player opens a video window of its own, or none with the
// option "vout=dummy": that is how a benchmark starts N cells on N addresses and measures them.
//
// Threads: every member may be called from any thread. The status handler runs on the worker
// after a look at the players (every `kMultiviewTick`) found a cell's state or mute state
// changed; it must not destroy the grid.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "playback/vlc_loader.h"

namespace strimora::playback {

// The largest grid: 3 × 3.
inline constexpr int kMultiviewMaxCells = 9;
inline constexpr std::chrono::milliseconds kMultiviewTick{200};

// The side of the square grid for `channels` cells: 2 up to 4 channels, else 3.
int MultiviewSide(int channels);

// The channels a multiview of `cells` cells shows: the channels selected in the list when
// there are at least 2 (in list order, the first `cells` of them), otherwise the current
// channel (at least 1) and the ones after it, wrapping to channel 1, never more than `count`.
// Channel numbers outside 1 … `count` are dropped; a channel is never shown twice.
std::vector<int> MultiviewChannels(const std::vector<int>& selected, int current, int count,
                                   int cells);

struct MultiviewSource {
  std::string mrl;                   // a local path ("/…") or an address
  std::vector<std::string> options;  // media options of this cell (":http-user-agent=…")
  uint32_t window = 0;               // the X window drawn into; 0: no video output window
};

// What the worker last saw of one cell's player.
struct MultiviewCellStatus {
  int state = 0;        // libvlc state number (3: playing, 7: error)
  int64_t timeMs = -1;  // playing time, -1 unknown
  int mute = -1;        // libvlc's mute state of the player's audio output, -1 without one
  bool operator==(const MultiviewCellStatus&) const = default;
};

class MultiviewGrid {
 public:
  // `extraOptions`: comma-separated libvlc options without "--", added to the engine's own.
  explicit MultiviewGrid(std::string extraOptions, VlcLoader& loader = ProcessVlcLoader());
  // Asks the worker to stop and waits for it at most `kStopDeadline`; a worker still stuck in
  // libvlc after that finishes on its own and frees what it holds (a log line says so).
  ~MultiviewGrid();
  MultiviewGrid(const MultiviewGrid&) = delete;
  MultiviewGrid& operator=(const MultiviewGrid&) = delete;

  static constexpr std::chrono::milliseconds kStopDeadline{5000};

  // Plays the sources (at most `kMultiviewMaxCells`), all muted except `selected`. Once per
  // grid; false (and nothing started) when called again, after a stop, with no source or too
  // many.
  bool Start(std::vector<MultiviewSource> sources, int selected);
  // Moves the sound to cell `cell` (0-based); a cell outside the grid is ignored.
  void Select(int cell);
  int selected() const;
  // Stops and releases every player and the engine on the worker; returns at once.
  void RequestStop();
  // Waits until the worker released everything, at most `deadline`; true when it did.
  bool WaitStopped(std::chrono::milliseconds deadline);

  // The last look at each cell (empty before the players exist).
  std::vector<MultiviewCellStatus> Status() const;
  // libvlc media players of this grid that exist now.
  int playersAlive() const;
  // Whether a libvlc engine could be created (false until the worker tried).
  bool engineFailed() const;
  // Receives the cells' status when it changed (on the worker).
  void SetStatusHandler(std::function<void(const std::vector<MultiviewCellStatus>&)> handler);

  // libvlc media players of all grids of the process that exist now.
  static int PlayersAliveInProcess();

 private:
  struct Shared;
  static void Run(const std::shared_ptr<Shared>& shared);

  std::shared_ptr<Shared> shared_;
  std::thread worker_;
};

}  // namespace strimora::playback
