#include "ui/player_app.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPainter>
#include <QScreen>
#include <QSplashScreen>
#include <QThread>
#include <QTimer>
#include <utility>

#include "app/log.h"
#include "app/profile.h"
#include "app/settings.h"
#include "app/single_instance.h"
#include "app/startup.h"
#include "app/switches.h"
#include "base/text.h"
#include "channels/channel_table.h"
#include "channels/channel_views.h"
#include "channels/playlist_loader.h"
#include "guide/guide_service.h"
#include "net/http.h"
#include "net/network_watcher.h"
#include "net/relay.h"
#include "net/reports.h"
#include "net/update_check.h"
#include "platform/files.h"
#include "platform/message_channel.h"
#include "playback/vlc_loader.h"
#include "plugins/plugin_host.h"
#include "ui/app_icon.h"
#include "ui/channel_list_view.h"
#include "ui/core_text.h"
#include "ui/engine_install_dialog.h"
#include "ui/guide_pane.h"
#include "ui/http_error_dialog.h"
#include "ui/logo_strip.h"
#include "ui/main_menu.h"
#include "ui/main_window.h"
#include "ui/mosaic_controller.h"
#include "ui/engine_fallback.h"
#include "ui/osd_controller.h"
#include "ui/playback_controller.h"
#include "ui/playlist_controller.h"
#include "ui/provider_dialog.h"
#include "ui/recording_controller.h"
#include "ui/remote_controller.h"
#include "ui/scheduler_controller.h"
#include "ui/services_page.h"
#include "ui/settings_window.h"
#include "ui/theme.h"
#include "ui/translate_window.h"
#include "ui/translations.h"
#include "ui/ui_text.h"
#include "ui/ui_thread.h"
#include "ui/video_widget.h"

namespace strimora::ui {
namespace {

using app::WriteLog;

QPixmap SplashPixmap() {
  const QString loading =
      QString::fromStdString(app::AppFile(app::AppFileKind::ImagesFolder)) + "/Loading.png";
  QPixmap pixmap(loading);
  if (!pixmap.isNull()) return pixmap;
  pixmap = QPixmap(200, 18);
  pixmap.fill(QColor(0x1e, 0x20, 0x24));
  QPainter p(&pixmap);
  p.setPen(QColor(0xe6, 0xe8, 0xeb));
  p.drawText(pixmap.rect(), Qt::AlignCenter,
             UiText(QT_TRANSLATE_NOOP("strimora", "Strimora — загрузка…")));
  return pixmap;
}

}  // namespace

PlayerApp::PlayerApp(QApplication& qapp, std::vector<std::string> args)
    : qapp_(qapp), args_(std::move(args)) {}

PlayerApp::~PlayerApp() {
  // Stopped at close; joined here, after the window has gone.
  if (updateCancel_) updateCancel_->store(true);
  if (updateThread_.joinable()) updateThread_.join();
}

bool PlayerApp::SingleInstanceTest() {
  if (app::AcquirePlayerMarker()) return true;
  // Another player of this installation runs: bring it forward, hand over the switches, leave.
  app::HandOverToRunningPlayer(args_);
  return false;
}

int PlayerApp::RunPreconfiguration() {
  WriteLog("begin preconf");
  // "/pd" with its folder is not an argument of its own: it only names the profile.
  const bool withArgument = !args_.empty() && !base::EqualsNoCase(args_[0], "/pd");
  const int response = RunProviderDialog(withArgument);
  WriteLog("preconf done, responce=" + std::to_string(response));
  return response;
}

void PlayerApp::LoadPlugins() { plugins::LoadPlugins(static_cast<uint64_t>(window_->winId())); }

void PlayerApp::LoadEngine() {
  playback::SetVlcErrorHandler([](uint32_t, const std::string& caption, const std::string& text) {
    // Shown on the user-interface thread; a worker that reports an error does not wait for it.
    PostToUi([caption, text] {
      QMessageBox::warning(nullptr, QString::fromStdString(caption), QString::fromStdString(text));
    });
  });
  const auto videoWindow = static_cast<uint32_t>(window_->video()->winId());
  // The built-in GStreamer engine, chosen earlier: libvlc is not loaded at all.
  if (app::ReadBool("usedshow", false) && UseGstreamerEngine(videoWindow)) return;
  const std::string extraOptions = app::ReadStr("initvlcvars", "");
  const std::string configFile = app::AppFile(app::AppFileKind::VlcSettings);
  const auto loadVlc = [this, videoWindow, extraOptions, configFile] {
    if (!facade_.LoadEngine(videoWindow, extraOptions, configFile)) return false;
    // Delayed recording plays through a file that a second player without video writes.
    if (playback::ApiBranch() >= 9 && app::ReadBool("rec-delay", false)) {
      facade_.SetSecondary(std::make_unique<playback::TVLCPlugin>(0, extraOptions, configFile));
      WriteLog("secondary vlc for delay loaded");
    }
    return true;
  };
  if (loadVlc()) return;
  // No libvlc: install the system's engine packages, play through GStreamer, or end.
  const EngineMissingChoice choice = AskEngineMissing();
  if (choice == EngineMissingChoice::Install) {
    InstallEngine(loadVlc);
    return;
  }
  if (choice == EngineMissingChoice::Gstreamer && UseGstreamerEngine(videoWindow)) {
    app::WriteBool("usedshow", true);
    WriteLog("switched to dx");
    return;
  }
  if (choice == EngineMissingChoice::Quit) {
    WriteLog("halt now - novlc");
    WriteLog(app::kLogRule);
    std::_Exit(0);
  }
}

void PlayerApp::InstallEngine(std::function<bool()> reloadEngine) {
  // The install window runs its own event loop: the bus is never waited on. Without the
  // packages the player goes on without playback.
  EngineInstallDialog::Options options;
  options.reloadEngine = std::move(reloadEngine);
  EngineInstallDialog dialog(std::move(options));
  QTimer::singleShot(0, &dialog, [&dialog] { dialog.Start(); });
  dialog.exec();
  if (dialog.engineReloaded()) WriteLog("downloaded and installed components");
}

bool PlayerApp::UseGstreamerEngine(uintptr_t videoWindow) {
  if (!facade_.UseGstreamer(videoWindow)) return false;
  // What this engine lacks stays out of reach: media options, recording, snapshots, the grid.
  window_->DisableForAlternativeEngine();
  return true;
}

void PlayerApp::FirstPlaylistLoad() {
  // The list arrives while the form is built and shown; the start channel waits for it.
  playlists_->FirstLoad(channels::FirstLoadRequest(preconfResponse_, settings_.m3uAutoload,
                                                   app::HasSwitch("/nosplash")),
                        [this] {
                          listIn_ = true;
                          PlayStartChannelWhenReady();
                        });
}

std::string PlayerApp::ChooseStartChannel() {
  // The stored last channel is read once and erased at once: a crash does not replay it.
  storedStartMrl_ = app::ReadPrefixedStr("mrl", "?");
  app::WritePrefixedStr("mrl", "?");
  return storedStartMrl_;
}

void PlayerApp::DeferChannelCommandsUntilStart() {
  // A channel chosen before the first list is in (a second start handing over "/ch") names a
  // channel the table does not hold yet: the last such command runs after the start channel.
  window_->channelCommandGate = [this](int id) {
    if (!startChannelDone_ && id > kFirstChannelCommand) {
      deferredChannelCommand_ = id;
      return true;
    }
    return false;
  };
}

void PlayerApp::UseChannelList(const std::string& address) {
  settings_.urlM3u = address;
  app::WritePrefixedStr("url-m3u", address);
  playback_->settingsWindow()->SetListAddress(QString::fromStdString(address));
  playlists_->Reload(false);
}

void PlayerApp::ChooseProvider() {
  auto* dialog = new ProviderDialog(true, channels::ShippedProviderListPath(), {},
                                    playback_->settingsWindow());
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowModality(Qt::WindowModal);
  QObject::connect(dialog, &ProviderDialog::closedWithResponse, dialog, [this](int response) {
    if (response != 2) return;
    settings_.urlTvg.clear();
    UseChannelList(app::ReadPrefixedStr("url-m3u", ""));
  });
  dialog->show();
}

void PlayerApp::PlayStartChannelWhenReady() {
  // Once, when both the window is shown and the first list is in the table.
  if (!listIn_ || !windowShown_ || startChannelDone_) return;
  startChannelDone_ = true;
  // Started to the tray: the start channel is not sent to the player.
  if (!app::HasSwitch("/tray")) playback_->PlayStartChannel(args_, storedStartMrl_);
  if (deferredChannelCommand_ > 0) window_->RunCommand(std::exchange(deferredChannelCommand_, 0));
}

// The guide: the outdated test every 90 s, the import of a local guide file, and the guide
// update, which starts here when a guide address is set and either the provider was just chosen
// or no guide is there yet. Its messages, button state and guide names come back to this thread.
void PlayerApp::StartGuideUpdateIfDue() {
  guide::OutdatedMonitor::Hooks hooks;
  hooks.refs = [] { return guide::GuideRefsOf(channels::Channels()); };
  hooks.limitPercent = [limit = settings_.tvgSensLimit] { return limit; };
  hooks.done = [this](const guide::OutdatedResult& r) {
    PostToUi([this, r] {
      guide::ApplyNowPlaying(channels::Channels(), r);
      window_->channelModel()->Redraw();
    });
  };
  guide::GuideServiceHooks ui;
  ui.status = [this](const std::string& text) {
    PostToUi([this, text] { window_->ShowMessage(CoreText(text)); });
  };
  ui.updateRunning = [this](bool running) {
    PostToUi([this, running] { window_->SetCommandEnabled(57, !running); });
  };
  ui.folderScanned = [this](const guide::GuideFolderScan& scan) {
    PostToUi([this, names = scan.names] {
      if (playback_) playback_->settingsWindow()->SetGuideNames(names);
      // Bitmaps the guide brought give channels their logos.
      if (logos_.AddFolder({app::AppFile(app::AppFileKind::GuideFolder), true}) > 0) {
        if (playback_) playback_->settingsWindow()->SetLogoLibrary(&logos_);
        window_->channelModel()->Redraw();
      }
      if (guideUi_) guideUi_->GuideChanged();
    });
  };
  ui.hashChanged = [this](const std::string& hash) {
    PostToUi([this, hash] {
      settings_.urlTvgHash = hash;
      app::WritePrefixedStr("url-tvg-hash", hash);
    });
  };
  guide::GuideServiceConfig config;
  config.folder = app::AppFile(app::AppFileKind::GuideFolder);
  config.indexPath = app::AppFile(app::AppFileKind::GuideIndex);
  config.hash = settings_.urlTvgHash;
  guide_ = std::make_unique<guide::GuideService>(config, hooks, ui);
  // Command 57 and a list's new guide address start an update of the current address.
  window_->commands().Set(CommandMenu::Main, 57, [this](int, const CommandDef&) {
    guide_->StartUpdate(settings_.urlTvg);
  });
  playlists_->startGuideUpdate = [this] { guide_->StartUpdate(settings_.urlTvg); };
  CreateGuideWindowSide();
  guide_->Start(settings_.urlTvg, preconfResponse_ == 2);
}

// The day guide beside the video, the programmes in the channel rows, archive requests and the
// automatic matching, over the guide service's store.
void PlayerApp::CreateGuideWindowSide() {
  GuideUiHooks hooks;
  hooks.archiveService = [this] { return urlTvRec_; };
  hooks.playAddress = [this](const std::string& address) {
    playback_->switcher().OpenAddress(address);
  };
  hooks.guideNames = [this] { return guide_->GuideNames(); };
  // The guide-address field has no built-in sources in this build: every address leaves the
  // channels' shift as it is.
  hooks.guideSource = [] { return guide::GuideSourcePreset::Other; };
  hooks.startGuideUpdate = [this] { window_->RunCommand(57); };
  hooks.stopPlayback = [this] { window_->RunCommand(33); };
  hooks.playChannel = [this](int index) { playback_->SwitchTo(index); };
  hooks.runOutdatedTest = [this] { guide_->monitor().RunSoon(); };
  hooks.commonOverrides = [this] { return playback_->switcher().globalPanel().common; };
  hooks.showOverlay = [this](const std::string& text) {
    if (osd_) {
      osd_->overlay().ShowOverlay(Overlay::kMessage, CoreText(text));
    } else {
      window_->ShowMessage(CoreText(text));
    }
  };
  guideUi_ = std::make_unique<GuideController>(*window_, guide_->store(), std::move(hooks));
  playback_->showGuideFor = [this](int index) { guideUi_->ChannelSwitched(index); };
}

void PlayerApp::StartNetworkWatcher() {
  // The multicast interface text as it stands at start: a proxy "host:port" there is watched
  // in place of the gateway.
  const std::string interfaceText = playback_->switcher().globalPanel().multicast;
  MainWindow* window = window_.get();
  auto onUi = [window](std::function<void()> work) {
    QMetaObject::invokeMethod(window, std::move(work), Qt::QueuedConnection);
  };
  net::NetworkWatcherHooks hooks;
  hooks.target = [interfaceText] { return net::WatchTarget(interfaceText); };
  hooks.ping = [](const std::string& host) { return net::PingHost(host, 1, false); };
  hooks.stopPlayback = [window, onUi] { onUi([window] { window->RunCommand(33); }); };
  hooks.showWaiting = [this, window, onUi](bool waiting) {
    onUi([this, window, waiting] {
      const QString text = UiText(QT_TRANSLATE_NOOP("strimora", "Ожидание сети…"));
      window->SetPersistentMessage(waiting ? text : QString());
      if (!osd_) return;
      // Over the video, held (the hide timer stopped) until the network is back; then cleared
      // unless another message has taken the band meanwhile.
      Overlay& overlay = osd_->overlay();
      if (waiting) {
        overlay.ShowOverlay(Overlay::kMessage, text, 0);
      } else if (overlay.bandMessage().contains(text)) {
        overlay.HideAll();
      }
    });
  };
  hooks.resumePlayback = [this, window, onUi] {
    onUi([this, window] {
      const int current = channels::Channels().currentIndex;
      if (current == 0) {
        window->RunCommand(32);
      } else {
        playback_->SwitchTo(current);
      }
    });
  };
  networkWatcher_ = std::make_unique<net::NetworkWatcher>(std::move(hooks));
  networkWatcher_->Start();
  WriteLog("network watcher started");
}

void PlayerApp::ReadReportAddresses() {
  // The channel list's header values win as defaults; the first address known stays until the
  // program ends. Read again only when the list brought other header values.
  const auto& table = channels::Channels();
  const std::string header = table.reportStat + "\n" + table.reportLog + "\n" + table.urlTvrec;
  if (header == reportHeader_ && reportAddressesRead_) return;
  reportHeader_ = header;
  reportAddressesRead_ = true;
  const app::ReportAddresses read =
      app::ReadReportAddresses(table.reportStat, table.reportLog, table.urlTvrec);
  if (reportStat_.empty()) reportStat_ = read.reportStat;
  if (reportLog_.empty()) reportLog_ = read.reportLog;
  if (urlTvRec_.empty()) urlTvRec_ = read.urlTvrec;
  playback_->settingsWindow()->servicesPage()->ShowReports(reportStat_, reportLog_);
}

void PlayerApp::CollectReports(bool shutdown) {
  ReadReportAddresses();
  // Nothing is gathered or sent before the user allowed it on the services page.
  if (!settings_.reportConsent || (reportStat_.empty() && reportLog_.empty())) return;
  if (!reports_) {
    reports_ = std::make_unique<net::ReportCollector>(
        net::ReportConfig{reportStat_, reportLog_, app::EnsureUid()});
  }
  net::ReportTick tick;
  tick.shutdown = shutdown;
  const auto& table = channels::Channels();
  auto& switcher = playback_->switcher();
  const int current = switcher.currentIndex();
  // Only a channel stream counts: not a file, not a stopped player.
  if (playback_->playing() && table.IsChannel(current) &&
      switcher.currentMrl() == table[current].mrl) {
    tick.channel = current;
    tick.mrl = table[current].mrl;
    tick.name = table[current].name;
  }
  if (!reportLog_.empty() && facade_.primary()) tick.engineLog = facade_.primary()->ReadLog();
  reports_->Collect(tick);
}

void PlayerApp::StartUpdateCheck() {
  if (!settings_.updateCheck) return;
  updateCancel_ = std::make_shared<std::atomic<bool>>(false);
  updateThread_ = std::thread([this, cancel = updateCancel_] {
    const std::string url = std::string(net::kDownloadPage) + net::kVersionFileSuffix;
    const net::UpdateCheckResult result =
        net::CheckForUpdate(url, net::LocalVersion(), cancel.get());
    if (!result.newer || cancel->load()) return;
    PostToUi([this, cancel, version = result.version] {
      if (!cancel->load()) AnnounceUpdate(version);
    });
  });
}

void PlayerApp::AnnounceUpdate(const std::string& version) {
  SettingsWindow* settings = playback_->settingsWindow();
  settings->servicesPage()->ShowUpdate(QString::fromStdString(version));
  if (!settings->isVisible() && args_.empty()) {
    playback_->ShowSettings(kServicesPage);
  } else {
    window_->ShowMessage(UpdateNoticeText());
  }
}

void PlayerApp::CreateForm() {
  QElapsedTimer clock;
  clock.start();
  WriteLog("begin formcreate");
  if (!app::HasSwitch("/nosplash")) {
    splash_ = new QSplashScreen(SplashPixmap());
    splash_->show();
  }
  WriteLog("setting defaults, ui-reset done");
  TranslateWindow(window_.get(), window_->mainMenu());
  WriteLog("translate done");
  WriteLog("set hotkeys done");
  window_->video()->winId();  // the native video window exists from here on
  WriteLog("frmVideo created");
  WriteLog("lstPlaylist created");
  LoadEngine();
  playback_ = std::make_unique<PlaybackController>(*window_, facade_, settings_);
  playback_->useAsChannelList = [this](const std::string& path) { UseChannelList(path); };
  playback_->settingsWindow()->onListAddressChanged = [this](const std::string& address) {
    UseChannelList(address);
  };
  playback_->settingsWindow()->onChooseProvider = [this] { ChooseProvider(); };
  recording_ = std::make_unique<RecordingController>(*window_, *playback_, facade_, settings_);
  mosaic_ = std::make_unique<MosaicController>(*window_, playback_->switcher(), facade_, [this] {
    return playback_->recordingHooks.isRecording && playback_->recordingHooks.isRecording();
  });
  playback_->beforeStop = [this] { mosaic_->TurnOffIfShown(); };
  osd_ = std::make_unique<OsdController>(*window_, *playback_, facade_, settings_);
  if (!osd_->EnableMpris()) WriteLog("mpris not registered");
  engineFallback_ = std::make_unique<EngineFallback>(*window_, *playback_, facade_, *osd_);
  playlists_->switchChannel = [this](int index, bool keepStream) {
    // A reload rebuilt the table (its current entry back to 0): the channel that plays keeps
    // its stream and becomes the current one again, so that Stop, recording and the runner
    // still address it.
    if (keepStream) {
      channels::Channels().currentIndex = index;
    } else {
      playback_->SwitchTo(index);
    }
  };
  DeferChannelCommandsUntilStart();
  WriteLog("video container configured");
  // Applied on the player thread, which writes "vars imported" when it has run them, ahead of
  // any switch; the form does not wait for it.
  playback_->switcher().ApplyStartupVars(app::ReadStr("setvlcvars", ""));
  WriteLog("osd controls created");
  WriteLog("tooltips created");
  // The logo library is in place before the list is first drawn.
  logos_.Load(DefaultLogoFolders());
  window_->channelModel()->SetLogoLibrary(&logos_);
  playback_->settingsWindow()->SetLogoLibrary(&logos_);
  WriteLog("begin loading ini step1");
  app::ReadFormSettingsStep1(settings_);
  WriteLog("end loading ini step1");
  FirstPlaylistLoad();
  WriteLog("begin loading ini step2");
  const QSize screen = QGuiApplication::primaryScreen()->size();
  app::ReadFormSettingsStep2(settings_, {screen.width(), screen.height()},
                             app::DefaultVideoWidth(640, 280, true));
  WriteLog("now will dock");
  window_->ApplyLayoutSettings();
  playback_->LoadGlobals();
  WriteLog("end loading ini step2");
  startMrl_ = ChooseStartChannel();
  settings_.mrl = startMrl_;
  WriteLog("mrl in cfg erased");
  WriteLog("chnmnu updated");
  WriteLog("form created in " + app::FormatSeconds(clock.elapsed() / 1000.0) + " sec");
  window_->formCreated = true;
}

void PlayerApp::ApplyStartWindowState() {
  const std::string fsValue = app::SwitchValue("/fs");
  if (settings_.videoFs || app::HasSwitch("/fs")) {
    int monitor = 0;
    if (fsValue.size() == 1 && fsValue[0] >= '1' && fsValue[0] <= '9') monitor = fsValue[0] - '0';
    window_->SetFullScreen(true, monitor);
  } else if (settings_.panelFs) {
    window_->showMaximized();
  }
}

void PlayerApp::StatusTick(bool firstTick) {
  osd_->Tick();
  playback_->Tick();
  CollectReports(false);
  if (!firstTick) return;
  osd_->overlay().RestartHideTimer();
  if (app::HasSwitch("/tray")) {
    window_->RunCommand(62);
  }
  if (app::HasSwitch("/cells")) window_->RunCommand(3);
  if (app::HasSwitch("/cfg")) window_->RunCommand(60);
  StartUpdateCheck();
}

int PlayerApp::Run() {
  if (!SingleInstanceTest()) return 0;
  app::LogAppStart();

  window_ = std::make_unique<MainWindow>(settings_);
  window_->ParkOffScreen();
  window_->OpenMessageChannel();
  window_->onCloseRequested = [this] { Shutdown(); };
  window_->onStatusTick = [this](bool first) { StatusTick(first); };
  InstallHttpErrorDialog();
  playlists_ = std::make_unique<PlaylistController>(*window_, settings_);
  WriteLog("beforecreate done");
  // Qt draws every script, so the font character set of "font-charset" needs no change here.
  app::ReadInt("font-charset", 1, app::SettingsSource::ProviderThenUser);

  const bool hasConfiguration = app::HasConfiguration();
  app::EnsureUid();
  // A start without any list (no address, no cached list) counts as unconfigured too: the
  // provider dialog comes instead of the placeholder channel.
  const bool hasList = !app::ReadPrefixedStr("url-m3u", "").empty() ||
                       platform::FileExists(app::AppFile(app::AppFileKind::PlaylistCache));
  if (app::NeedsPreconfiguration(args_, hasConfiguration && hasList)) {
    preconfResponse_ = RunPreconfiguration();
  }
  LoadPlugins();
  CreateForm();

  window_->show();
  if (splash_) splash_->finish(window_.get());
  windowShown_ = true;
  PlayStartChannelWhenReady();
  ApplyStartWindowState();
  StartGuideUpdateIfDue();
  if (app::ReadInt("iffmon", 0) == 1) StartNetworkWatcher();
  ReadReportAddresses();
  remote_ = std::make_unique<RemoteController>(*window_);
  if (settings_.rcServ) remote_->Start(settings_.rcServPort);
  remote_->Attach(*playback_->settingsWindow()->remoteBox());
  window_->StartTimers();
  StartScheduler();
  return qapp_.exec();
}

void PlayerApp::StartScheduler() {
  scheduler_ = std::make_unique<SchedulerController>(*window_, *playback_, facade_);
  scheduler_->reloadChannelList = [this] { window_->RunUpdateCommand(0); };
  scheduler_->startGuideUpdate = [this] { window_->RunCommand(57); };
  RecordingController* rec = recording_.get();
  scheduler_->recordings.isRecording = [rec] { return rec->recording(); };
  scheduler_->recordings.startInPlayer = [rec](int channel, const std::string& suffix) {
    return rec->StartScheduledRecording(channel, suffix);
  };
  scheduler_->recordings.stopInPlayer = [rec] { rec->StopRecording(); };
  scheduler_->recordings.startBackground = [rec](int channel, int minutes, int atEnd,
                                                 const std::string& subFileName) {
    rec->StartScheduledBackground(channel, minutes, atEnd, subFileName);
  };
  scheduler_->Start();
}

void PlayerApp::Shutdown() {
  closeClock_.start();
  WriteLog("begin close");
  // Ends within one ping's time-out while the other steps run; joined below.
  if (networkWatcher_) networkWatcher_->RequestStop();
  if (scheduler_) scheduler_->Stop();
  window_->StopTimers();
  WriteLog("timers stopped");
  // A mosaic walk ends before the player it drives.
  playback_->beforeStop = nullptr;
  mosaic_.reset();
  if (updateCancel_) updateCancel_->store(true);
  const std::string lastChannel = playback_->LastChannelKey();
  if (playback_->StopForShutdown()) {
    WriteLog("player_stop done");
    settings_.mrl = lastChannel;
  } else {
    // Not playing: the last channel is forgotten unless "/shclose" keeps it.
    settings_.mrl = app::HasSwitch("/shclose") ? lastChannel : "?";
  }
  // Scheduled background recordings still waiting for the worker start before the agent
  // check below looks for running recorders.
  if (recording_) recording_->Shutdown();
  // Nothing plays any more: relays still feeding the player end with it.
  net::StopAllRelays();
  if (window_->IsFullScreenVideo()) window_->SetFullScreen(false);
  if (window_->isMinimized() || window_->isMaximized()) window_->showNormal();
  window_->CollectLayoutSettings();
  settings_.cfgPage = playback_->settingsWindow()->currentPage();
  // Favourites, folded groups and the view as the table holds them now (closed before the
  // first list arrived, the table holds none of them and the stored values stay).
  if (playlists_->listLoaded()) {
    const channels::SavedView view =
        channels::ViewToSave(channels::Channels(), settings_.playlistCollapse);
    settings_.playlistFavs = view.favourites;
    settings_.playlistCollapse = view.collapsed;
    settings_.playlistFilter = view.filter;
  }
  app::SaveFormSettings(settings_);
  WriteLog("settings saved");
  plugins::NotifyPluginsOfQuit();
  playlists_->Shutdown();
  WriteLog("mrl-settings saved");
  // The outdated test ends; a guide update still running is stopped and its half-built guide
  // discarded, the previous guide staying whole.
  if (guideUi_) guideUi_->Stop();
  if (guide_) guide_->Stop();
  WriteLog("tvguide stopped");
  if (window_->restartLine.empty()) app::CleanTemporaryFiles();
  if (removeProvider_ || playlists_->removeProviderData()) {
    app::RemoveProviderData(app::Profile().providerPrefix);
  }
  window_->hide();
  window_->ShowTrayIcon(false);
  WriteLog("forms and tray hidden, temp cleaned");
  WriteLog("frmvideo and frmcfg closed");
  if (remote_) remote_->Stop();
  if (networkWatcher_) networkWatcher_->Stop();
  window_->CloseMessageChannel();
  app::ReleasePlayerMarker();
  WriteLog("mutex closed");
  const app::FollowUp followUp =
      app::ChooseFollowUp(window_->restartLine, SchedulerController::AgentDueAtClose());
  if (followUp.start) {
    app::StartFollowUp(followUp);
  } else if (!settings_.rcServ) {
    platform::WindowMessage close;
    close.kind = platform::MessageKind::Close;
    platform::SendWindowMessage(app::WindowChannelName(app::WindowRole::Agent), close, 1000);
  }
  WriteLog("restart or agent");
  // The last report call flushes both reports; its senders end within their time-out after
  // the window has gone.
  CollectReports(true);
  WriteLog("stat commited if needed");
  WriteLog("form closed in " + app::FormatSeconds(closeClock_.elapsed() / 1000.0) + " sec");
  WriteLog(app::kLogRule);
  // Queued, so that a close that arrives before the event loop runs still ends it.
  QMetaObject::invokeMethod(&qapp_, &QCoreApplication::quit, Qt::QueuedConnection);
}

int RunPlayer(int argc, char** argv, const std::vector<std::string>& args) {
  QApplication qapp(argc, argv);
  QApplication::setApplicationName(app::kProductName);
  QApplication::setQuitOnLastWindowClosed(false);
  InstallTranslations(InterfaceLanguage());
  ApplyTheme(qapp);
  qapp.setWindowIcon(AppIconAllSizes());
  PlayerApp player(qapp, args);
  return player.Run();
}

}  // namespace strimora::ui
