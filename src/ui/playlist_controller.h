// The window's side of channel-list loading: runs the first load at start-up and every reload
// with the download on a worker thread (the window stays responsive and the reload button
// stays disabled until the new list is in), redraws the list and the channel menu, takes the
// channel logos that the logo thread decoded, and handles the provider lists of the channel
// menu ("Списки", "Добавить", "Удалить").
#pragma once

#include <QObject>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "app/settings_keys.h"
#include "channels/playlist_loader.h"
#include "channels/provider_profiles.h"

namespace strimora::ui {

class MainWindow;

class PlaylistController : public QObject {
  Q_OBJECT
 public:
  PlaylistController(MainWindow& window, app::FormSettings& form);
  ~PlaylistController() override;

  // Start-up step 10: the fetch runs on a worker while the form is built and shown; `loaded`
  // runs on the UI thread once the list is in the table (after any redirects).
  void FirstLoad(const channels::ReloadRequest& request, std::function<void()> loaded);
  // A list has been applied to the table (false while the first load is still out).
  bool listLoaded() const { return listLoaded_; }
  // Command 58, the reload button and its menu: download on a worker, apply on the UI thread.
  void Reload(bool overwriteAll);
  // Shut-down: abandons a running download, writes every channel's settings, ends the logo
  // loader.
  void Shutdown();

  channels::PlaylistLoader& loader() { return *loader_; }
  bool removeProviderData() const { return removeProviderData_; }

  // Switching to a channel (the playback side installs it): index, keep the running stream.
  std::function<void(int, bool)> switchChannel;
  // A recording runs: reloads are skipped.
  std::function<bool()> isRecording;
  // A loaded list brought a new guide address (runs on the user-interface thread).
  std::function<void()> startGuideUpdate;

 private:
  channels::ReloadHooks MakeHooks();
  void StartFetch(channels::FetchJob job);
  void Apply(channels::FetchedPlaylist fetched);
  void AfterLoad(const channels::ReloadOutcome& outcome);
  void InstallLogoDecoder();
  void FinishFirstLoad();
  void RegisterCommands();
  void ApplyProfileSwitch(const channels::ProfileSwitch& change);
  void ExportList();
  void JoinWorker();

  MainWindow& window_;
  app::FormSettings& form_;
  std::unique_ptr<channels::PlaylistLoader> loader_;
  std::thread worker_;
  std::shared_ptr<std::atomic<bool>> cancel_;
  bool removeProviderData_ = false;
  bool listLoaded_ = false;
  std::function<void()> firstLoaded_;  // consumed by the end of the first load
};

}  // namespace strimora::ui
