#include "ui/playlist_controller.h"

#include <QApplication>
#include <QImage>
#include <QMessageBox>
#include <QToolButton>

#include "app/log.h"
#include "app/profile.h"
#include "channels/provider_profiles.h"
#include "ui/channel_list_view.h"
#include "ui/main_window.h"
#include "ui/ui_thread.h"

namespace strimora::ui {

PlaylistController::PlaylistController(MainWindow& window, app::FormSettings& form)
    : window_(window), form_(form) {
  loader_ = std::make_unique<channels::PlaylistLoader>(channels::Channels(), MakeHooks());
  window_.onReloadPlaylist = [this](bool overwriteAll) { Reload(overwriteAll); };
  window_.listCommandHandler = [this](int id, int channel) { return HandleListCommand(id, channel); };
  window_.providerLists = [] {
    std::vector<ProviderListEntry> entries;
    for (const auto& profile : channels::ListProviderProfiles()) {
      entries.push_back({profile.Caption(), profile.current});
    }
    return entries;
  };
}

PlaylistController::~PlaylistController() {
  if (cancel_) *cancel_ = true;
  JoinWorker();
}

channels::ReloadHooks PlaylistController::MakeHooks() {
  channels::ReloadHooks hooks;
  hooks.setReloadEnabled = [this](bool enabled) { window_.updateButton()->setEnabled(enabled); };
  hooks.showMessage = [this](const std::string& text) {
    window_.ShowMessage(QString::fromStdString(text));
  };
  hooks.listRebuilt = [this] {
    window_.channelModel()->ClearLogos();
    window_.RefreshChannelList();
    window_.RebuildChannelMenu();
  };
  hooks.switchChannel = [this](int index, bool keepStream) {
    if (switchChannel) {
      switchChannel(index, keepStream);
    } else if (channels::Channels().IsChannel(index)) {
      channels::Channels().currentIndex = index;
    }
    window_.channelView()->SelectChannel(channels::Channels().currentIndex);
    window_.MarkCurrentChannelInMenu();
  };
  hooks.startGuideUpdate = [this] {
    PostToUi([this] {
      if (startGuideUpdate) startGuideUpdate();
    });
  };
  hooks.logosReady = [this] {
    // Runs on the logo thread: the images are decoded on the UI thread.
    PostToUi([this] { DecodeLogos(); });
  };
  return hooks;
}

void PlaylistController::FirstLoad(const channels::ReloadRequest& request) {
  AfterLoad(loader_->ReloadPlaylist(request, form_));
}

void PlaylistController::Reload(bool overwriteAll) {
  if (overwriteAll) loader_->RequestOverwriteAll();
  channels::ReloadRequest request;
  request.forced = true;
  request.running = true;
  request.recording = isRecording && isRecording();
  channels::ReloadOutcome refused;
  std::optional<channels::FetchJob> job = loader_->BeginReload(request, form_, &refused);
  if (!job) return;
  StartFetch(std::move(*job));
}

void PlaylistController::StartFetch(channels::FetchJob job) {
  JoinWorker();
  cancel_ = job.cancel;
  window_.ShowMessage(QString::fromUtf8("Загрузка списка каналов…"));
  worker_ = std::thread([this, job = std::move(job)]() mutable {
    channels::FetchedPlaylist fetched = channels::FetchPlaylistText(job);
    if (job.cancel->load()) return;
    // Cancelled (shut-down, destructor) before the queued call runs: `this` may be gone.
    PostToUi([this, cancel = job.cancel, fetched = std::move(fetched)]() mutable {
      if (!cancel->load()) Apply(std::move(fetched));
    });
  });
}

void PlaylistController::Apply(channels::FetchedPlaylist fetched) {
  const channels::ReloadOutcome outcome = loader_->ApplyPlaylistText(std::move(fetched), form_);
  AfterLoad(outcome);
  if (outcome.redirect) {
    if (auto job = loader_->BeginReload(*outcome.redirect, form_)) StartFetch(std::move(*job));
  }
}

void PlaylistController::AfterLoad(const channels::ReloadOutcome& outcome) {
  if (outcome.result == channels::ReloadOutcome::Result::Loaded ||
      outcome.result == channels::ReloadOutcome::Result::Redirected) {
    window_.RefreshChannelList();
  }
}

void PlaylistController::DecodeLogos() {
  auto& logos = loader_->Logos();
  auto& table = channels::Channels();
  const int size = logos.PixelSize();
  for (int i = 1; i <= table.Count(); ++i) {
    const auto image = logos.Image(i);
    if (!image) continue;
    QImage decoded = QImage::fromData(reinterpret_cast<const uchar*>(image->bytes.data()),
                                      static_cast<int>(image->bytes.size()));
    if (decoded.isNull()) continue;
    window_.channelModel()->SetLogo(
        i, decoded.scaled(size * 3 / 2, size, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  }
}

bool PlaylistController::HandleListCommand(int id, int) {
  channels::ProfileSwitch change;
  if (id == 22) {
    change = channels::AddProviderProfile();
  } else if (id == 23) {
    const QString caption = QString::fromUtf8("Удалить");
    const QString question = QString::fromStdString(
        channels::DeleteProfileQuestion(caption.toStdString(), form_.urlM3u));
    if (QMessageBox::question(&window_, window_.windowTitle(), question,
                              QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes) {
      return true;
    }
    change = channels::DeleteCurrentProviderProfile();
  } else if (id >= 25) {
    const auto profiles = channels::ListProviderProfiles();
    const size_t n = static_cast<size_t>(id - 25);
    if (n >= profiles.size()) return true;
    change = channels::ChooseProviderProfile(profiles[n].name);
  } else {
    return false;
  }
  if (!change.closeWindow) return true;
  removeProviderData_ = removeProviderData_ || change.removeProfileData;
  window_.restartLine = change.restartLine;
  window_.close();
  return true;
}

void PlaylistController::Shutdown() {
  if (cancel_) *cancel_ = true;
  JoinWorker();
  channels::WriteAllChannelSettings(channels::Channels());
  loader_->StopLogoLoader();
  loader_->WaitForLogoLoader();
}

void PlaylistController::JoinWorker() {
  if (worker_.joinable()) worker_.join();
}

}  // namespace strimora::ui
