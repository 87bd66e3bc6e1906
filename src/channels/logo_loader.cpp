/*
 * Fetches channel logos on a background thread, one thread per run, and stores them by entry
 * number. Start() copies the addresses under the table's shared lock, so the thread never reads
 * the table. Each Start or Stop increases `run_` under `mutex_`, and StoreImage() drops images of
 * any older run; this is how late results of a replaced thread are thrown away. Each new thread
 * joins the one before it before fetching, so runs never overlap.
 */
#include "channels/logo_loader.h"

#include <cmath>
#include <shared_mutex>

#include "base/text.h"
#include "net/http.h"

namespace strimora::channels {
namespace {

// The image bytes; an error page is no image.
std::string FetchImage(const std::string& address, const std::atomic<bool>& cancel) {
  net::HttpOptions options;
  options.cancel = &cancel;
  options.maxBytes = net::kLogoSizeCap;
  net::HttpResult result;
  options.result = &result;
  std::string bytes = net::HttpGet(address, "", -1, "", options);
  // An error status gives empty bytes, which Run() treats as no image.
  if (result.status >= 400) bytes.clear();
  return bytes;
}

}  // namespace

int LogoPixelSize(int playlistScale) {
  // For example, scale 150 gives 36 pixels and 125 gives 30.
  return static_cast<int>(std::lround(24.0 * playlistScale / 100.0));
}

std::string LogoAddress(const TChannelRec& channel) {
  std::string logo = SettingsField(channel.settings, kFieldLogo);
  if (!net::IsWebAddress(logo)) return {};
  // An address without '%' is used as given. Only the name is URL-encoded; the guide name is
  // inserted as it stands.
  if (logo.find('%') == std::string::npos) return logo;
  logo = base::ReplaceAll(logo, "%name%", net::UrlEncode(base::LowerText(channel.name)));
  return base::ReplaceAll(logo, "%tvg%", SettingsField(channel.settings, kFieldGuideName));
}

LogoLoader::~LogoLoader() {
  Stop();
  Wait();
}

void LogoLoader::Start(const ChannelTable& table, int playlistScale, std::function<void()> done) {
  RunState state;
  {
    std::shared_lock lock(table.mutex);
    for (int i = 0; i <= table.lastIndex; ++i) {
      std::string address = LogoAddress(table[i]);
      if (!address.empty()) state.work.emplace_back(i, std::move(address));
    }
  }
  state.done = std::move(done);
  state.stop = std::make_shared<std::atomic<bool>>(false);
  {
    std::lock_guard lock(mutex_);
    // The old flag is raised and the new one installed under `mutex_`, together with the new run
    // number, so StoreImage() accepts nothing more from the old run.
    stop_->store(true);  // the previous run ends after its current image
    stop_ = state.stop;
    state.run = run_.fetch_add(1) + 1;
    lastStarted_ = state.run;
    images_.clear();
  }
  pixelSize_.store(LogoPixelSize(playlistScale));
  running_.store(true);
  // The previous thread is joined by the new one, so the caller never waits for a download.
  std::thread previous = std::move(thread_);
  thread_ = std::thread(&LogoLoader::Run, this, std::move(previous), std::move(state));
}

void LogoLoader::Stop() {
  std::lock_guard lock(mutex_);
  stop_->store(true);
  // Increasing the run makes the current run's next StoreImage() fail, so the thread also stops at
  // its next image.
  run_.fetch_add(1);
}

void LogoLoader::Wait() {
  if (thread_.joinable()) thread_.join();
  running_.store(false);
}

bool LogoLoader::StoreImage(uint64_t run, int index, std::shared_ptr<const LogoImage> image) {
  std::lock_guard lock(mutex_);
  if (run_.load() != run) return false;
  images_[index] = std::move(image);
  return true;
}

void LogoLoader::Run(std::thread previous, RunState state) {
  // Joining first keeps the old thread's images from mixing with this run's.
  if (previous.joinable()) previous.join();
  const std::atomic<bool>& stop = *state.stop;
  // One fetch per address: lists often give many channels the same logo.
  std::unordered_map<std::string, std::shared_ptr<const LogoImage>> fetched;
  for (auto& [index, address] : state.work) {
    if (stop.load()) break;
    std::shared_ptr<const LogoImage> image;
    if (auto it = fetched.find(address); it != fetched.end()) {
      image = it->second;
    } else {
      std::string bytes = fetch ? fetch(address, stop) : FetchImage(address, stop);
      if (!bytes.empty() && !stop.load()) {
        image = std::make_shared<LogoImage>(LogoImage{address, std::move(bytes)});
      }
      // Failures are cached as null too, so a failed address is not fetched again for other
      // channels.
      fetched.emplace(address, image);
    }
    if (!image) continue;
    if (!StoreImage(state.run, index, image)) break;
    if (imageFetched) imageFetched(state.run, index, *image);
  }
  const bool finished = !stop.load();
  {
    std::lock_guard lock(mutex_);
    // Only the latest run clears `running_`, so an older thread that finishes late leaves the
    // newer run's state alone.
    if (lastStarted_ == state.run) running_.store(false);
  }
  if (finished && state.done) state.done();
}

std::shared_ptr<const LogoImage> LogoLoader::Image(int index) const {
  std::lock_guard lock(mutex_);
  auto it = images_.find(index);
  return it == images_.end() ? nullptr : it->second;
}

size_t LogoLoader::ImageCount() const {
  std::lock_guard lock(mutex_);
  return images_.size();
}

}  // namespace strimora::channels
