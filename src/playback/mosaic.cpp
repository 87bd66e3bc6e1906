/*
 * Runs the mosaic view's endless channel walk on a worker thread and provides the pure helpers it
 * uses: grid size, setting parsing, captions, the notify address and the snapshot files. Start
 * launches Run, which calls Check for each channel in turn, wrapping from the last channel back to
 * the first. Check drives the player only through the hooks and sleeps through Wait, so
 * RequestStop can cut any pause short through the shared stop flag, mutex and condition variable.
 * Each check clears the folder's "vlc*.jpg" files before and after it, and Run clears them once
 * more when the walk ends.
 */
#include "playback/mosaic.h"

#include <algorithm>

#include "app/log.h"
#include "base/text.h"
#include "net/http.h"
#include "platform/files.h"

namespace strimora::playback {
namespace {

using namespace std::chrono_literals;

// Passed to the HTTP client as the default notify request's time limit.
constexpr int kNotifyTimeoutSeconds = 10;
// A paused player gets this many extra polls per attempt at most.
constexpr int kPausedPollLimit = 20;

// Field `index` of "a;b;c;d;" when it is a whole number within [low, high].
bool ReadField(const std::vector<std::string>& fields, size_t index, int64_t low, int64_t high,
               int64_t& value) {
  // A missing field, including one past the trailing ";", keeps the caller's default.
  if (index >= fields.size()) return false;
  int64_t number = 0;
  if (!base::TryParseInt(base::Trim(fields[index]), number)) return false;
  if (number < low || number > high) return false;
  value = number;
  return true;
}

}  // namespace

// Grows alternately in width and height, so columns are never fewer than rows; 10 goes 1×1, 2×1,
// 2×2, 3×2, 3×3, 4×3. A count of 1 or less gives 1×1.
MosaicGrid MosaicGridFor(int channelCount) {
  MosaicGrid grid;
  while (grid.cells() < channelCount) {
    if (grid.columns == grid.rows) {
      ++grid.columns;
    } else {
      ++grid.rows;
    }
  }
  return grid;
}

MosaicParams ParseCellsParams(const std::string& text) {
  MosaicParams params;
  // For "5;14;3;1;" this gives fields 0 to 3 plus an empty fifth field, which is never read.
  const std::vector<std::string> fields = base::Split(text, ';');
  int64_t value = 0;
  if (ReadField(fields, 0, 0, 3600, value)) params.firstWait = std::chrono::seconds(value);
  if (ReadField(fields, 1, 1, 1000, value)) params.attempts = static_cast<int>(value);
  // The lower bound of 1 keeps the modulo in Check from dividing by zero.
  if (ReadField(fields, 2, 1, 1000, value)) params.reswitchEvery = static_cast<int>(value);
  if (ReadField(fields, 3, 0, 3600, value)) params.attemptWait = std::chrono::seconds(value);
  return params;
}

std::string MosaicCellCaption(int number, const std::string& name, MosaicCellState state) {
  const std::string body = std::to_string(number) + ". " + name + " ";
  switch (state) {
    case MosaicCellState::Checking:
      return " … " + body;
    case MosaicCellState::Failed:
      return " [!] " + body;
    case MosaicCellState::Idle:
      break;
  }
  // The Idle caption is the body with one leading space, which keeps every caption's body framed
  // by spaces.
  return " " + body;
}

std::string MosaicNotifyAddress(const std::string& pattern, int number, const std::string& mrl,
                                const std::string& name) {
  if (!net::IsWebAddress(pattern)) return {};
  // One pass, so that a replaced value holding a placeholder's text is left as it is.
  std::string out;
  size_t at = 0;
  while (at < pattern.size()) {
    const size_t mark = pattern.find('%', at);
    if (mark == std::string::npos) break;
    out.append(pattern, at, mark - at);
    const std::string_view rest = std::string_view(pattern).substr(mark);
    if (base::StartsWithNoCase(rest, "%num%")) {
      out += std::to_string(number);
      at = mark + 5;
    } else if (base::StartsWithNoCase(rest, "%mrl%")) {
      out += net::UrlEncode(mrl, true);
      at = mark + 5;
    } else if (base::StartsWithNoCase(rest, "%name%")) {
      out += net::UrlEncode(name, true);
      at = mark + 6;
    } else {
      out += '%';
      at = mark + 1;
    }
  }
  // Appends whatever follows the last placeholder, or the whole pattern when it holds no "%".
  out.append(pattern, std::min(at, pattern.size()), std::string::npos);
  return out;
}

std::vector<std::string> MosaicSnapshotFiles(const std::string& folder) {
  std::vector<std::string> out;
  for (const std::string& name : platform::ListFolder(folder)) {
    if (base::WildcardMatch(name, "vlc*.jpg")) out.push_back(platform::JoinPath(folder, name));
  }
  // The sort gives TakeThumbnail a fixed order in which to try the files.
  std::sort(out.begin(), out.end());
  return out;
}

void DeleteMosaicSnapshots(const std::string& folder) {
  for (const std::string& path : MosaicSnapshotFiles(folder)) platform::DeleteFile(path);
}

MosaicChecker::MosaicChecker(MosaicHooks hooks, std::string folder, MosaicParams params,
                             std::string notifyTemplate, std::vector<MosaicChannel> channels)
    : hooks_(std::move(hooks)),
      folder_(std::move(folder)),
      params_(params),
      notifyTemplate_(std::move(notifyTemplate)),
      channels_(std::move(channels)) {
  // Only notify gets a default; Check calls every other hook without testing it, so the caller
  // must set them all.
  if (!hooks_.notify) {
    hooks_.notify = [](const std::string& address) {
      net::HttpRequest(address, 80, "GET", kNotifyTimeoutSeconds);
    };
  }
}

MosaicChecker::~MosaicChecker() {
  RequestStop();
  if (thread_.joinable()) thread_.join();
}

void MosaicChecker::Start(int channel) {
  // Only the destructor joins thread_, so once a walk has started, later calls do nothing, even
  // after it has stopped.
  if (thread_.joinable() || channels_.empty()) return;
  const int first = std::clamp(channel, 1, static_cast<int>(channels_.size()));
  running_ = true;
  thread_ = std::thread([this, first] { Run(first); });
}

void MosaicChecker::RequestStop() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
}

bool MosaicChecker::Wait(std::chrono::milliseconds time) {
  std::unique_lock lock(mutex_);
  // wait_for with a predicate returns true when stop_ became set, so true here means the full time
  // passed without a stop.
  return !wake_.wait_for(lock, time, [this] { return stop_.load(); });
}

void MosaicChecker::Run(int channel) {
  const int count = static_cast<int>(channels_.size());
  while (!Stopped() && Check(channel)) {
    ++checksDone_;
    // Steps 1 → 2 → … → count → 1; with 3 channels, channel 3 is followed by channel 1.
    channel = channel % count + 1;
  }
  // A check cut short leaves no snapshot behind.
  DeleteMosaicSnapshots(folder_);
  running_ = false;
}

std::string MosaicChecker::TakeThumbnail() {
  for (const std::string& path : MosaicSnapshotFiles(folder_)) {
    // Files of 500 bytes or less are skipped, and the first larger file that reads back non-empty
    // is used.
    if (platform::FileSize(path) <= kMosaicMinSnapshotBytes) continue;
    std::string jpeg = platform::ReadWholeFile(path).value_or("");
    if (!jpeg.empty()) return jpeg;
  }
  return {};
}

bool MosaicChecker::Check(int channel) {
  const MosaicChannel& info = channels_[static_cast<size_t>(channel - 1)];
  hooks_.checking(channel);
  hooks_.switchTo(channel);
  DeleteMosaicSnapshots(folder_);
  // Every Wait that reports a stop ends the check at once, without calling done or stop.
  if (!Wait(params_.firstWait)) return false;

  std::string jpeg;
  for (int attempt = 0; attempt < params_.attempts; ++attempt) {
    // With the default of 3, the channel is switched to again before attempts 3, 6, 9 and 12
    // (counting from 0).
    if (attempt > 0 && attempt % params_.reswitchEvery == 0) {
      hooks_.switchTo(channel);
      if (!Wait(params_.reswitchPause)) return false;
    }
    hooks_.takeSnapshot();
    if (!Wait(params_.attemptWait)) return false;
    // While the player reports state 4 (paused), it waits up to 20 further polls before reading
    // the snapshot files.
    for (int polls = 0; polls < kPausedPollLimit && hooks_.playerState() == 4; ++polls) {
      if (!Wait(params_.pausedPoll)) return false;
    }
    jpeg = TakeThumbnail();
    if (!jpeg.empty()) break;
  }
  DeleteMosaicSnapshots(folder_);
  // Covers a stop that arrived after the last Wait, so done is not reported for a cut-short check.
  if (Stopped()) return false;
  hooks_.done(channel, jpeg);
  if (jpeg.empty()) {
    app::WriteLog("mosaic: channel " + std::to_string(channel) + " gave no picture");
    const std::string address = MosaicNotifyAddress(notifyTemplate_, channel, info.mrl, info.name);
    if (!address.empty()) hooks_.notify(address);
  }
  hooks_.stop();
  // The pause after stopping also decides whether Run goes on to the next channel.
  return Wait(params_.afterStop);
}

}  // namespace strimora::playback
