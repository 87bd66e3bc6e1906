// The channel-logo loader: after each list load a background thread fetches the logos whose
// address (settings field 19) is an "http://" or "https://" address ("%name%" becomes the
// channel's name, lower-cased and URL-encoded, "%tvg%" the guide name of field 15) and keeps
// the image bytes by channel position. The user interface decodes and scales them
// (LogoPixelSize() pixels square) when it draws a row.
//
// How the user interface calls it: the PlaylistLoader starts it at the end of every load
// (Start, UI thread). The UI reads images with Image(index) from the UI thread at any time;
// the `done` callback runs on the logo thread, so it must only post a redraw to the UI thread.
// Shut-down: Stop() (the thread stops after the current image) then Wait() (joins); the
// destructor does both. Start() stops and joins a previous run first.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "channels/channel_table.h"

namespace strimora::channels {

// Logo size in pixels for the list's row scale in percent ("playlist-scale").
int LogoPixelSize(int playlistScale);
// The address to fetch for a channel: field 19 with "%name%" and "%tvg%" filled in; empty when
// the field is not an http(s) address.
std::string LogoAddress(const TChannelRec& channel);

struct LogoImage {
  std::string address;  // what was fetched
  std::string bytes;    // the image file's bytes as received (PNG, JPEG, GIF …)
};

class LogoLoader {
 public:
  LogoLoader() = default;
  ~LogoLoader();
  LogoLoader(const LogoLoader&) = delete;
  LogoLoader& operator=(const LogoLoader&) = delete;

  // Takes the logo addresses of entries 0 … last (under the table's shared lock), forgets the
  // images of the previous list and starts the thread. `done` runs on that thread at the end
  // (not when stopped early).
  void Start(const ChannelTable& table, int playlistScale, std::function<void()> done = {});
  void Stop();  // asks the thread to stop; returns at once
  void Wait();  // joins the thread
  bool Running() const { return running_.load(); }

  // The image fetched for entry `index`; nullptr when none (not fetched, failed, no address).
  std::shared_ptr<const LogoImage> Image(int index) const;
  int PixelSize() const { return pixelSize_.load(); }
  size_t ImageCount() const;

  // How an image is fetched; unset: net::HttpGet. Set before Start (tests).
  std::function<std::string(const std::string& url, const std::atomic<bool>& cancel)> fetch;

 private:
  void Run(std::vector<std::pair<int, std::string>> work, std::function<void()> done);

  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> running_{false};
  std::atomic<int> pixelSize_{24};
  mutable std::mutex mutex_;
  std::unordered_map<int, std::shared_ptr<const LogoImage>> images_;
};

}  // namespace strimora::channels
