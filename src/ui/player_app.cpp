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
#include "channels/channel_views.h"
#include "channels/playlist_loader.h"
#include "guide/guide_service.h"
#include "net/relay.h"
#include "platform/files.h"
#include "platform/message_channel.h"
#include "playback/vlc_loader.h"
#include "plugins/plugin_host.h"
#include "ui/app_icon.h"
#include "ui/http_error_dialog.h"
#include "ui/main_menu.h"
#include "ui/main_window.h"
#include "ui/mosaic_controller.h"
#include "ui/playback_controller.h"
#include "ui/playlist_controller.h"
#include "ui/recording_controller.h"
#include "ui/remote_controller.h"
#include "ui/settings_window.h"
#include "ui/theme.h"
#include "ui/translate_window.h"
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
  p.drawText(pixmap.rect(), Qt::AlignCenter, QString::fromUtf8("Strimora — загрузка…"));
  return pixmap;
}

}  // namespace

PlayerApp::PlayerApp(QApplication& qapp, std::vector<std::string> args)
    : qapp_(qapp), args_(std::move(args)) {}

PlayerApp::~PlayerApp() = default;

bool PlayerApp::SingleInstanceTest() {
  if (app::AcquirePlayerMarker()) return true;
  // Another player of this installation runs: bring it forward, hand over the switches, leave.
  app::HandOverToRunningPlayer(args_);
  return false;
}

int PlayerApp::RunPreconfiguration() {
  // The provider dialog is not part of this build: the player starts without a provider.
  WriteLog("begin preconf");
  const int response = 1;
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
  if (facade_.LoadEngine(videoWindow, extraOptions, configFile)) {
    // Delayed recording plays through a file that a second player without video writes.
    if (playback::ApiBranch() >= 9 && app::ReadBool("rec-delay", false)) {
      facade_.SetSecondary(std::make_unique<playback::TVLCPlugin>(0, extraOptions, configFile));
      WriteLog("secondary vlc for delay loaded");
    }
    return;
  }
  // No libvlc: play through GStreamer, go on without playback, or end.
  const QString text = QString::fromUtf8(
      "Модули VLC не запускаются!\n\nВарианты :\n"
      "   ДА - Продолжить без воспроизведения (установите пакеты libvlc5 и vlc-plugin-base "
      "и запустите программу снова)\n"
      "   НЕТ - Перейти на встроенный движок GStreamer и продолжить\n"
      "   ОТМЕНА - Выход (ничего не делать)\n");
  const auto answer =
      QMessageBox::question(nullptr, QString::fromStdString(app::AppTitle()), text,
                            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
  if (answer == QMessageBox::No && UseGstreamerEngine(videoWindow)) {
    app::WriteBool("usedshow", true);
    WriteLog("switched to dx");
    return;
  }
  if (answer == QMessageBox::Cancel) {
    WriteLog("halt now - novlc");
    WriteLog(app::kLogRule);
    std::_Exit(0);
  }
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
  hooks.done = [](const guide::OutdatedResult& r) {
    PostToUi([r] { guide::ApplyNowPlaying(channels::Channels(), r); });
  };
  guide::GuideServiceHooks ui;
  ui.status = [this](const std::string& text) {
    PostToUi([this, text] { window_->ShowMessage(QString::fromStdString(text)); });
  };
  ui.updateRunning = [this](bool running) {
    PostToUi([this, running] { window_->SetCommandEnabled(57, !running); });
  };
  ui.folderScanned = [this](const guide::GuideFolderScan& scan) {
    PostToUi([this, names = scan.names] {
      if (playback_) playback_->settingsWindow()->SetGuideNames(names);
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
  guide_->Start(settings_.urlTvg, preconfResponse_ == 2);
}

void PlayerApp::StartNetworkWatcher() {}

void PlayerApp::ReadReportAddresses() {
  // The playlist header can supply these; without one the provider's values are the defaults.
  reportStat_ = app::ReadStr("reportstat", "", app::SettingsSource::ProviderThenUser);
  reportLog_ = app::ReadStr("reportlog", "", app::SettingsSource::ProviderThenUser);
  urlTvRec_ = app::ReadStr("url-tvrec", "", app::SettingsSource::ProviderThenUser);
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
  recording_ = std::make_unique<RecordingController>(*window_, *playback_, facade_, settings_);
  mosaic_ = std::make_unique<MosaicController>(*window_, playback_->switcher(), facade_, [this] {
    return playback_->recordingHooks.isRecording && playback_->recordingHooks.isRecording();
  });
  playback_->beforeStop = [this] { mosaic_->TurnOffIfShown(); };
  playlists_->switchChannel = [this](int index, bool keepStream) {
    if (!keepStream) playback_->SwitchTo(index);
  };
  DeferChannelCommandsUntilStart();
  WriteLog("video container configured");
  // Applied on the player thread, which writes "vars imported" when it has run them, ahead of
  // any switch; the form does not wait for it.
  playback_->switcher().ApplyStartupVars(app::ReadStr("setvlcvars", ""));
  WriteLog("osd controls created");
  WriteLog("tooltips created");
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
  playback_->Tick();
  if (!firstTick) return;
  if (app::HasSwitch("/tray")) {
    window_->RunCommand(62);
  }
  if (app::HasSwitch("/cells")) window_->RunCommand(3);
  if (app::HasSwitch("/cfg")) window_->RunCommand(60);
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
  if (app::NeedsPreconfiguration(args_, hasConfiguration)) preconfResponse_ = RunPreconfiguration();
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
  window_->StartTimers();
  return qapp_.exec();
}

void PlayerApp::Shutdown() {
  closeClock_.start();
  WriteLog("begin close");
  window_->StopTimers();
  WriteLog("timers stopped");
  // A mosaic walk ends before the player it drives.
  playback_->beforeStop = nullptr;
  mosaic_.reset();
  const std::string lastChannel = playback_->LastChannelKey();
  if (playback_->StopForShutdown()) {
    WriteLog("player_stop done");
    settings_.mrl = lastChannel;
  } else {
    // Not playing: the last channel is forgotten unless "/shclose" keeps it.
    settings_.mrl = app::HasSwitch("/shclose") ? lastChannel : "?";
  }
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
  window_->CloseMessageChannel();
  app::ReleasePlayerMarker();
  WriteLog("mutex closed");
  const app::FollowUp followUp = app::ChooseFollowUp(window_->restartLine, false);
  if (followUp.start) {
    app::StartFollowUp(followUp);
  } else if (!settings_.rcServ) {
    platform::WindowMessage close;
    close.kind = platform::MessageKind::Close;
    platform::SendWindowMessage(app::WindowChannelName(app::WindowRole::Agent), close, 1000);
  }
  WriteLog("restart or agent");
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
  ApplyTheme(qapp);
  qapp.setWindowIcon(AppIconAllSizes());
  PlayerApp player(qapp, args);
  return player.Run();
}

}  // namespace strimora::ui
