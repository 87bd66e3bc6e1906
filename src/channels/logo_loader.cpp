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
  if (result.status >= 400) bytes.clear();
  return bytes;
}

}  // namespace

int LogoPixelSize(int playlistScale) {
  return static_cast<int>(std::lround(24.0 * playlistScale / 100.0));
}

std::string LogoAddress(const TChannelRec& channel) {
  std::string logo = SettingsField(channel.settings, kFieldLogo);
  if (!net::IsWebAddress(logo)) return {};
  if (logo.find('%') == std::string::npos) return logo;
  logo = base::ReplaceAll(logo, "%name%", net::UrlEncode(base::LowerText(channel.name)));
  return base::ReplaceAll(logo, "%tvg%", SettingsField(channel.settings, kFieldGuideName));
}

LogoLoader::~LogoLoader() {
  Stop();
  Wait();
}

void LogoLoader::Start(const ChannelTable& table, int playlistScale, std::function<void()> done) {
  Stop();
  Wait();
  std::vector<std::pair<int, std::string>> work;
  {
    std::shared_lock lock(table.mutex);
    for (int i = 0; i <= table.lastIndex; ++i) {
      std::string address = LogoAddress(table[i]);
      if (!address.empty()) work.emplace_back(i, std::move(address));
    }
  }
  {
    std::lock_guard lock(mutex_);
    images_.clear();
  }
  pixelSize_.store(LogoPixelSize(playlistScale));
  stop_.store(false);
  running_.store(true);
  thread_ = std::thread(&LogoLoader::Run, this, std::move(work), std::move(done));
}

void LogoLoader::Stop() { stop_.store(true); }

void LogoLoader::Wait() {
  if (thread_.joinable()) thread_.join();
  running_.store(false);
}

void LogoLoader::Run(std::vector<std::pair<int, std::string>> work, std::function<void()> done) {
  // One fetch per address: lists often give many channels the same logo.
  std::unordered_map<std::string, std::shared_ptr<const LogoImage>> fetched;
  for (auto& [index, address] : work) {
    if (stop_.load()) break;
    std::shared_ptr<const LogoImage> image;
    if (auto it = fetched.find(address); it != fetched.end()) {
      image = it->second;
    } else {
      std::string bytes = fetch ? fetch(address, stop_) : FetchImage(address, stop_);
      if (!bytes.empty() && !stop_.load()) {
        image = std::make_shared<LogoImage>(LogoImage{address, std::move(bytes)});
      }
      fetched.emplace(address, image);
    }
    if (!image) continue;
    std::lock_guard lock(mutex_);
    images_[index] = std::move(image);
  }
  const bool finished = !stop_.load();
  running_.store(false);
  if (finished && done) done();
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
