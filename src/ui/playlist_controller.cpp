#include "ui/playlist_controller.h"

#include <QApplication>
#include <QFileDialog>
#include <QImage>
#include <QMessageBox>
#include <QToolButton>

#include "app/log.h"
#include "app/profile.h"
#include "channels/playlist_export.h"
#include "channels/provider_profiles.h"
#include "ui/channel_list_view.h"
#include "ui/core_text.h"
#include "ui/logo_strip.h"
#include "ui/main_menu.h"
#include "ui/main_window.h"
#include "ui/ui_text.h"
#include "ui/ui_thread.h"

namespace strimora::ui {

PlaylistController::PlaylistController(MainWindow& window, app::FormSettings& form)
    : window_(window), form_(form) {
  loader_ = std::make_unique<channels::PlaylistLoader>(channels::Channels(), MakeHooks());
  window_.onReloadPlaylist = [this](bool overwriteAll) { Reload(overwriteAll); };
  RegisterCommands();
  InstallLogoDecoder();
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
  // The logo thread calls into this object: it ends before anything here goes.
  loader_->StopLogoLoader();
  loader_->WaitForLogoLoader();
}

channels::ReloadHooks PlaylistController::MakeHooks() {
  channels::ReloadHooks hooks;
  hooks.setReloadEnabled = [this](bool enabled) { window_.updateButton()->setEnabled(enabled); };
  hooks.showMessage = [this](const std::string& text) { window_.ShowMessage(CoreText(text)); };
  hooks.listRebuilt = [this] {
    // Logos still arriving for the previous list belong to other rows: that run ends here.
    loader_->StopLogoLoader();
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
  return hooks;
}

void PlaylistController::InstallLogoDecoder() {
  // Decoding and scaling run on the logo thread; the UI thread only puts the picture in place,
  // unless the list changed since the run that fetched it began.
  channels::LogoLoader* logos = &loader_->Logos();
  logos->imageFetched = [this, logos](uint64_t run, int index, const channels::LogoImage& image) {
    QImage logo = DecodeLogo(image.bytes, logos->PixelSize());
    if (logo.isNull()) return;
    QMetaObject::invokeMethod(
        this,
        [this, logos, run, index, logo = std::move(logo)] {
          if (run == logos->CurrentRun()) window_.channelModel()->SetLogo(index, logo);
        },
        Qt::QueuedConnection);
  };
}

void PlaylistController::FirstLoad(const channels::ReloadRequest& request,
                                   std::function<void()> loaded) {
  firstLoaded_ = std::move(loaded);
  std::optional<channels::FetchJob> job = loader_->BeginReload(request, form_);
  if (!job) {
    FinishFirstLoad();
    return;
  }
  app::WriteLog("first playlist load started");
  StartFetch(std::move(*job));
}

void PlaylistController::FinishFirstLoad() {
  if (!firstLoaded_) return;
  auto loaded = std::move(firstLoaded_);
  firstLoaded_ = nullptr;
  loaded();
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
  // A newer fetch replaces a running one: the old one is stopped, so that joining it never
  // waits for the network (or for a question it asks this thread).
  if (cancel_) *cancel_ = true;
  JoinWorker();
  cancel_ = job.cancel;
  window_.ShowMessage(UiText(QT_TRANSLATE_NOOP("strimora", "Загрузка списка каналов…")));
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
    if (auto job = loader_->BeginReload(*outcome.redirect, form_)) {
      StartFetch(std::move(*job));
      return;
    }
  }
  FinishFirstLoad();
}

void PlaylistController::AfterLoad(const channels::ReloadOutcome& outcome) {
  if (outcome.result == channels::ReloadOutcome::Result::Loaded ||
      outcome.result == channels::ReloadOutcome::Result::Redirected) {
    listLoaded_ = true;
    window_.RefreshChannelList();
  }
}

// The channel-list commands of the "Списки" submenu and the export of the main menu.
void PlaylistController::RegisterCommands() {
  CommandTable& t = window_.commands();
  const auto L = CommandMenu::ChannelList;
  t.Set(L, 22,
        [this](int, const CommandDef&) { ApplyProfileSwitch(channels::AddProviderProfile()); });
  t.Set(
      L, 23,
      [this](int, const CommandDef& def) {
        const QString question =
            QString::fromStdString(channels::DeleteProfileQuestion(def.text, form_.urlM3u));
        if (QMessageBox::question(&window_, window_.windowTitle(), question,
                                  QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes) {
          return;
        }
        ApplyProfileSwitch(channels::DeleteCurrentProviderProfile());
      },
      [this] { return !window_.firstListIsCurrent(); });
  t.Set(L, kFirstProviderListCommand, [this](int id, const CommandDef&) {
    const auto profiles = channels::ListProviderProfiles();
    const size_t n = static_cast<size_t>(id - kFirstProviderListCommand);
    if (n < profiles.size()) ApplyProfileSwitch(channels::ChooseProviderProfile(profiles[n].name));
  });
  t.Set(
      CommandMenu::Main, 54, [this](int, const CommandDef&) { ExportList(); },
      [] { return channels::Channels().Count() > 0; });
}

void PlaylistController::ApplyProfileSwitch(const channels::ProfileSwitch& change) {
  if (!change.closeWindow) return;
  removeProviderData_ = removeProviderData_ || change.removeProfileData;
  window_.restartLine = change.restartLine;
  window_.close();
}

// "Экспорт настроек": the list with its guide assignments as an M3U file the user picks.
void PlaylistController::ExportList() {
  const auto outcome = channels::ExportPlaylist(
      channels::Channels(), form_.urlTvg, form_.cache, [this](const std::string& proposed) {
        return QFileDialog::getSaveFileName(
                   &window_, UiText(QT_TRANSLATE_NOOP("strimora", "Экспорт настроек")),
                   QString::fromStdString(proposed), "*.m3u")
            .toStdString();
      });
  if (outcome == channels::ExportOutcome::WriteFailed) {
    window_.ShowMessage(UiText(QT_TRANSLATE_NOOP("strimora", "Не удалось записать файл")));
  }
}

void PlaylistController::Shutdown() {
  if (cancel_) *cancel_ = true;
  JoinWorker();
  firstLoaded_ = nullptr;
  // Closed before the first list arrived: the table holds nothing that was read, and writing
  // it would replace the stored settings of entry 0.
  if (listLoaded_) channels::WriteAllChannelSettings(channels::Channels());
  loader_->StopLogoLoader();
  loader_->WaitForLogoLoader();
}

void PlaylistController::JoinWorker() {
  if (worker_.joinable()) worker_.join();
}

}  // namespace strimora::ui
