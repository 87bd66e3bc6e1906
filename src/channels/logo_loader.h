// The channel-logo loader: after each list load a background thread fetches the logos whose
// address (settings field 19) is an "http://" or "https://" address ("%name%" becomes the
// channel's name, lower-cased and URL-encoded, "%tvg%" the guide name of field 15) and keeps
// the image bytes by channel position. The user interface decodes and scales them
// (LogoPixelSize() pixels square) when it draws a row.
//
// How the user interface calls it: the PlaylistLoader starts it at the end of every load
// (Start, UI thread). The UI reads images with Image(index) from the UI thread at any time, or
// takes each image as it arrives through `imageFetched`, which runs on the logo thread (decode
// and scale there, then hand the result to the UI thread); the `done` callback also runs on
// the logo thread, so it must only post to the UI thread.
// Shut-down: Stop() (the thread stops after the current image) then Wait() (joins); the
// destructor does both. Start() never waits: it tells a previous run to stop, and the new
// thread joins the old one before it fetches anything.
#pragma once

#include <atomic>
#include <cstdint>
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
  // (not when stopped early). Returns at once, also while a previous run is still downloading.
  void Start(const ChannelTable& table, int playlistScale, std::function<void()> done = {});
  // Asks the thread to stop and ends the current run (images still arriving are dropped);
  // returns at once.
  void Stop();
  void Wait();  // joins the thread, and through it every earlier run
  bool Running() const { return running_.load(); }
  // The number of the current run: every Start and every Stop begins a new one. What a hook
  // hands over with an older number belongs to a list that is gone.
  uint64_t CurrentRun() const { return run_.load(); }

  // The image fetched for entry `index`; nullptr when none (not fetched, failed, no address).
  std::shared_ptr<const LogoImage> Image(int index) const;
  int PixelSize() const { return pixelSize_.load(); }
  size_t ImageCount() const;

  // How an image is fetched; unset: net::HttpGet. Set before Start (tests).
  std::function<std::string(const std::string& url, const std::atomic<bool>& cancel)> fetch;
  // Called on the logo thread for every entry whose image arrived (entries that share an
  // address get the same image), with the number of the run that fetched it. Set before Start.
  std::function<void(uint64_t run, int index, const LogoImage& image)> imageFetched;

 private:
  struct RunState {
    uint64_t run = 0;
    std::shared_ptr<std::atomic<bool>> stop;
    std::vector<std::pair<int, std::string>> work;
    std::function<void()> done;
  };
  void Run(std::thread previous, RunState state);
  // Stores an image of run `run`; false when that run is over (stopped or replaced).
  bool StoreImage(uint64_t run, int index, std::shared_ptr<const LogoImage> image);

  std::thread thread_;
  std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
  std::atomic<uint64_t> run_{0};
  uint64_t lastStarted_ = 0;  // under mutex_
  std::atomic<bool> running_{false};
  std::atomic<int> pixelSize_{24};
  mutable std::mutex mutex_;  // stop_, lastStarted_, images_ and changes of run_
  std::unordered_map<int, std::shared_ptr<const LogoImage>> images_;
};

}  // namespace strimora::channels
