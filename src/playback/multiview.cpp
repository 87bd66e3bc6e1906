/*
 * Runs a grid of libvlc players on one worker thread that owns the engine and every player, while
 * callers only change fields of a shared block under its mutex and wake the worker. The worker
 * waits up to one tick for a start, a selection change or a stop, starts all cells once, then
 * looks at every player on each pass. Each look keeps only the selected cell unmuted and passes
 * the status to the handler when a state or mute state changed. Grid and worker both hold the
 * shared block through a shared_ptr, so a detached worker can still finish after the grid is gone.
 */
#include "playback/multiview.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "app/log.h"
#include "base/text.h"

namespace strimora::playback {
namespace {

// Players of every grid in the process; the worker raises and lowers it together with each grid's
// own `alive`.
std::atomic<int> gPlayersAlive{0};

// The engine of a grid: no on-screen texts over the small cells, no settings file of its own.
std::vector<std::string> EngineArguments(const std::string& extraOptions) {
  // The fixed engine flags come first and each extra item follows with "--", so
  // "vout=dummy,verbose=2" adds "--vout=dummy" and "--verbose=2"; empty items from doubled commas
  // are skipped.
  std::vector<std::string> args = {"--ignore-config", "--no-osd", "--no-video-title-show",
                                   "--no-media-library", "--no-snapshot-preview"};
  if (!extraOptions.empty()) {
    for (const std::string& item : base::Split(extraOptions, ',')) {
      if (!item.empty()) args.push_back("--" + item);
    }
  }
  return args;
}

}  // namespace

// For example, 4 channels give a side of 2 and 5 give 3; zero or negative counts also give 2.
int MultiviewSide(int channels) { return channels <= 4 ? 2 : 3; }

std::vector<int> MultiviewChannels(const std::vector<int>& selected, int current, int count,
                                   int cells) {
  std::vector<int> out;
  // The cell limit is the smallest of the three, so 9 cells over a 5-channel list give 5.
  const int wanted = std::min({cells, count, kMultiviewMaxCells});
  if (wanted <= 0) return out;
  // `add` drops channels out of range, channels already taken and anything past `wanted`, so the
  // order of `selected` is kept.
  auto add = [&](int channel) {
    if (channel >= 1 && channel <= count &&
        std::find(out.begin(), out.end(), channel) == out.end() &&
        static_cast<int>(out.size()) < wanted) {
      out.push_back(channel);
    }
  };
  for (int channel : selected) add(channel);
  // A selection with fewer than 2 usable channels is thrown away and replaced by the run from the
  // current channel.
  if (out.size() >= 2) return out;
  out.clear();
  // `wanted > 0` implies `count >= 1` here, so the clamp bounds are in order.
  const int first = std::clamp(current, 1, count);
  for (int step = 0; step < count && static_cast<int>(out.size()) < wanted; ++step) {
    // Example: current 7, count 8, wanted 4: steps 0 to 3 give channels 7, 8, 1, 2.
    add((first - 1 + step) % count + 1);
  }
  return out;
}

// State shared by the grid and its worker; the worker's own shared_ptr keeps it alive after a
// detach.
struct MultiviewGrid::Shared {
  Shared(std::string options, VlcLoader& l) : extraOptions(std::move(options)), loader(l) {}

  const std::string extraOptions;
  VlcLoader& loader;

  mutable std::mutex mutex;  // the fields below up to the handler
  std::condition_variable wake;
  std::condition_variable finished;
  // Sources handed over by Start; the worker swaps them out, so a non-empty list means a start is
  // pending.
  std::vector<MultiviewSource> toStart;
  bool started = false;
  bool stopAsked = false;
  bool stopped = false;
  // Set by Select to wake the worker; cleared when the worker takes `selected`.
  bool selectionChanged = false;
  int selected = 0;
  int cellCount = 0;
  bool engineFailed = false;
  std::vector<MultiviewCellStatus> status;

  // A separate lock for the handler lets it run while `mutex` is free, so Status() and selected()
  // stay callable from the handler, but a handler calling SetStatusHandler would block on this
  // lock.
  std::mutex handlerMutex;
  std::function<void(const std::vector<MultiviewCellStatus>&)> handler;

  // Atomic so playersAlive() can read it without taking `mutex`.
  std::atomic<int> alive{0};
};

MultiviewGrid::MultiviewGrid(std::string extraOptions, VlcLoader& loader)
    : shared_(std::make_shared<Shared>(std::move(extraOptions), loader)) {
  // The process loader is loaded at start-up; a loader of a test or a tool loads here, before
  // the worker may look at it.
  loader.Load();
  // The lambda copies `shared_`, which is the reference that outlives a detached worker.
  worker_ = std::thread([shared = shared_] { Run(shared); });
}

MultiviewGrid::~MultiviewGrid() {
  // Clearing the handler first waits out a running handler call and prevents any later one
  // reaching the caller during destruction.
  SetStatusHandler({});
  RequestStop();
  if (WaitStopped(kStopDeadline)) {
    worker_.join();
  } else {
    app::WriteLog("multiview: players still stopping after " +
                  std::to_string(kStopDeadline.count()) + " ms, left to finish alone");
    worker_.detach();  // it holds its own reference to what it frees
  }
}

bool MultiviewGrid::Start(std::vector<MultiviewSource> sources, int selected) {
  if (sources.empty() || static_cast<int>(sources.size()) > kMultiviewMaxCells) return false;
  {
    std::lock_guard lock(shared_->mutex);
    // Once started, or once a stop was asked, every further Start is refused.
    if (shared_->started || shared_->stopAsked) return false;
    shared_->started = true;
    shared_->cellCount = static_cast<int>(sources.size());
    // `cellCount` is at least 1 here; a `selected` of 5 with 3 sources becomes 2 and a negative
    // one becomes 0.
    shared_->selected = std::clamp(selected, 0, shared_->cellCount - 1);
    shared_->toStart = std::move(sources);
  }
  shared_->wake.notify_all();
  return true;
}

void MultiviewGrid::Select(int cell) {
  {
    std::lock_guard lock(shared_->mutex);
    // Before Start, `cellCount` is 0, so every cell is ignored.
    if (cell < 0 || cell >= shared_->cellCount) return;
    shared_->selected = cell;
    shared_->selectionChanged = true;
  }
  shared_->wake.notify_all();
}

int MultiviewGrid::selected() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->selected;
}

void MultiviewGrid::RequestStop() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->stopAsked = true;
  }
  shared_->wake.notify_all();
}

bool MultiviewGrid::WaitStopped(std::chrono::milliseconds deadline) {
  std::unique_lock lock(shared_->mutex);
  // The predicate makes a worker that already stopped return true at once.
  return shared_->finished.wait_for(lock, deadline, [&] { return shared_->stopped; });
}

std::vector<MultiviewCellStatus> MultiviewGrid::Status() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->status;
}

int MultiviewGrid::playersAlive() const { return shared_->alive; }

bool MultiviewGrid::engineFailed() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->engineFailed;
}

void MultiviewGrid::SetStatusHandler(
    std::function<void(const std::vector<MultiviewCellStatus>&)> handler) {
  std::lock_guard lock(shared_->handlerMutex);
  shared_->handler = std::move(handler);
}

int MultiviewGrid::PlayersAliveInProcess() { return gPlayersAlive; }

// Everything libvlc lives here, on the worker: the engine, the players and every call on them.
void MultiviewGrid::Run(const std::shared_ptr<Shared>& shared) {
  // A loader that did not load leaves `api` null; startAll then records `engineFailed`, and no
  // player exists, so look and the release loop never touch `api`.
  const VlcApi* api = shared->loader.loaded() ? &shared->loader.api() : nullptr;
  libvlc_instance_t* instance = nullptr;
  std::vector<libvlc_media_player_t*> players;

  auto startAll = [&](const std::vector<MultiviewSource>& sources, int selected) {
    const std::vector<std::string> args = EngineArguments(shared->extraOptions);
    std::vector<const char*> argv;
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    // `argv` points into `args`, which lives until the lambda returns.
    instance = api ? api->new_instance(static_cast<int>(argv.size()), argv.data()) : nullptr;
    if (!instance) {
      app::WriteLog("multiview: no vlc engine");
      std::lock_guard lock(shared->mutex);
      shared->engineFailed = true;
      return;
    }
    for (size_t i = 0; i < sources.size(); ++i) {
      const MultiviewSource& source = sources[i];
      // MRLs starting with "/" open as local paths, anything else as a location.
      libvlc_media_t* media = source.mrl.starts_with("/")
                                  ? api->media_new_path(instance, source.mrl.c_str())
                                  : api->media_new_location(instance, source.mrl.c_str());
      libvlc_media_player_t* player = media ? api->media_player_new_from_media(media) : nullptr;
      if (media) {
        for (const std::string& option : source.options) {
          api->media_add_option(media, option.c_str());
        }
        api->media_release(media);  // the player keeps its own reference
      }
      // A null player is still stored so that player indices match the sources; look reports it as
      // state 7.
      players.push_back(player);
      if (!player) continue;
      ++shared->alive;
      ++gPlayersAlive;
      if (source.window != 0) {
        api->media_player_set_xwindow(player, source.window);
        // Clicks and keys on the picture reach the cell's window, not libvlc.
        api->video_set_mouse_input(player, 0);
        api->video_set_key_input(player, 0);
      }
      api->audio_set_mute(player, static_cast<int>(i) != selected);
      api->media_player_play(player);
    }
    app::WriteLog("multiview: " + std::to_string(sources.size()) + " cells started");
  };

  // A look at every player; the mute state follows the selection (an audio output that came
  // up after the last look gets its state here).
  auto look = [&](int selected) {
    std::vector<MultiviewCellStatus> cells(players.size());
    for (size_t i = 0; i < players.size(); ++i) {
      libvlc_media_player_t* player = players[i];
      if (!player) {
        cells[i].state = 7;
        continue;
      }
      const int wantMute = static_cast<int>(i) != selected ? 1 : 0;
      int mute = api->audio_get_mute(player);
      // A mute of -1 (no audio output yet) is left alone; after a change the mute is read back, so
      // the status holds what libvlc reports.
      if (mute >= 0 && mute != wantMute) {
        api->audio_set_mute(player, wantMute);
        mute = api->audio_get_mute(player);
      }
      cells[i].state = static_cast<int>(api->media_player_get_state(player));
      cells[i].timeMs = api->media_player_get_time(player);
      cells[i].mute = mute;
    }
    // The handler hears of states and mute states; the time alone changes at every look.
    bool changed = false;
    {
      std::lock_guard lock(shared->mutex);
      // A size change counts as a change, so the first look after the start always reaches the
      // handler.
      changed = cells.size() != shared->status.size();
      for (size_t i = 0; !changed && i < cells.size(); ++i) {
        changed =
            cells[i].state != shared->status[i].state || cells[i].mute != shared->status[i].mute;
      }
      shared->status = cells;
    }
    if (changed) {
      // The status was stored before this call, so Status() inside the handler already returns the
      // same cells.
      std::lock_guard lock(shared->handlerMutex);
      if (shared->handler) shared->handler(cells);
    }
  };

  for (;;) {
    std::vector<MultiviewSource> sources;
    int selected = 0;
    {
      std::unique_lock lock(shared->mutex);
      // `wait_for` also returns at each tick without any event, which makes the look below run
      // about every `kMultiviewTick`.
      shared->wake.wait_for(lock, kMultiviewTick, [&] {
        return shared->stopAsked || !shared->toStart.empty() || shared->selectionChanged;
      });
      // A stop wins over a pending start: sources handed over with it are never started.
      if (shared->stopAsked) break;
      // The swap empties `toStart`, so each handed-over list starts once.
      sources.swap(shared->toStart);
      shared->selectionChanged = false;
      selected = shared->selected;
    }
    if (!sources.empty()) startAll(sources, selected);
    if (!players.empty()) look(selected);
  }

  // Each existing player is stopped and released before the engine, and both counters go down with
  // it.
  for (libvlc_media_player_t* player : players) {
    if (!player) continue;
    api->media_player_stop(player);
    api->media_player_release(player);
    --shared->alive;
    --gPlayersAlive;
  }
  if (instance) api->release(instance);
  if (!players.empty()) app::WriteLog("multiview: cells released");
  {
    std::lock_guard lock(shared->mutex);
    // `stopped` is set under the mutex and notified after unlocking, so WaitStopped cannot miss
    // it.
    shared->stopped = true;
    shared->status.clear();
  }
  shared->finished.notify_all();
}

}  // namespace strimora::playback
