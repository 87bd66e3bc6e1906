#include "ui/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QShowEvent>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include "app/log.h"
#include "app/profile.h"
#include "app/switches.h"
#include "channels/channel_table.h"
#include "channels/channel_views.h"
#include "ui/app_icon.h"
#include "ui/channel_list_view.h"
#include "ui/main_menu.h"
#include "ui/panel_icons.h"
#include "ui/ui_thread.h"
#include "ui/video_widget.h"
#include "ui/window_input.h"

namespace strimora::ui {
namespace {

QToolButton* MakeButton(QWidget* parent, PanelGlyph glyph, const QString& tip) {
  auto* button = new QToolButton(parent);
  button->setIcon(PanelIcon(glyph));
  button->setIconSize(QSize(20, 20));
  button->setToolTip(tip);
  button->setAutoRaise(true);
  return button;
}

constexpr int kTickMs = 800;

}  // namespace

MainWindow::MainWindow(app::FormSettings& settings) : settings_(settings) {
  setObjectName("StrimoraMain");
  setWindowTitle(QString::fromStdString(app::AppTitle()));
  setWindowIcon(AppIconAllSizes());

  auto* central = new QWidget(this);
  auto* column = new QVBoxLayout(central);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  splitter_ = new QSplitter(Qt::Horizontal, central);
  splitter_->setChildrenCollapsible(false);
  video_ = new VideoWidget(splitter_);
  video_->SetPlaceholderText(QString::fromUtf8("Выберите канал в списке"));
  channelPane_ = new QWidget(splitter_);
  BuildChannelPane(channelPane_);
  splitter_->addWidget(video_);
  splitter_->addWidget(channelPane_);
  splitter_->setStretchFactor(0, 1);
  splitter_->setStretchFactor(1, 0);
  column->addWidget(splitter_, 1);

  panel_ = new QWidget(central);
  BuildPanel(panel_);
  column->addWidget(panel_);
  setCentralWidget(central);

  statusLabel_ = new QLabel(this);
  statusLabel_->setObjectName("Status");
  channelLabel_ = new QLabel(this);
  channelLabel_->setObjectName("ChName");
  statusBar()->addWidget(channelLabel_, 1);
  statusBar()->addPermanentWidget(statusLabel_);
  statusBar()->setSizeGripEnabled(true);

  // Hidden button another player instance "presses" to bring this one forward.
  restoreButton_ = new QPushButton("Restore", this);
  restoreButton_->setObjectName("Restore");
  restoreButton_->hide();
  connect(restoreButton_, &QPushButton::clicked, this, [this] { RestoreFromTray(); });

  BuildMenus();
  BuildTray();

  connect(video_, &VideoWidget::doubleClicked, this, [this] { RunCommand(0); });
  connect(video_, &VideoWidget::contextMenuRequested, this,
          [this](const QPoint& pos) { mainMenu_->popup(pos); });

  statusTimer_ = new QTimer(this);
  statusTimer_->setInterval(kTickMs);
  connect(statusTimer_, &QTimer::timeout, this, [this] {
    const bool first = firstTick_ && formCreated;
    if (first) firstTick_ = false;
    if (onStatusTick) onStatusTick(first);
    SyncMenuChecks();
  });
}

// The check marks of the menus follow what is shown (full screen, list, panel, the filter).
void MainWindow::SyncMenuChecks() {
  mainActions_[0]->setCheckable(true);
  mainActions_[0]->setChecked(fullScreen_);
  mainActions_[7]->setChecked(channelPane_->isVisible() || (fullScreen_ && settings_.playlist));
  mainActions_[8]->setChecked(panel_->isVisible() || (fullScreen_ && settings_.panel));
  // "Поверх всех окон" for the window (4) while windowed, for full screen (5) while full.
  mainActions_[4]->setVisible(!fullScreen_);
  mainActions_[5]->setVisible(fullScreen_);
  SyncViewControls();
}

MainWindow::~MainWindow() { CloseMessageChannel(); }

void MainWindow::BuildPanel(QWidget* panel) {
  panel->setObjectName("ControlPanel");
  panel->setAutoFillBackground(true);
  auto* row = new QHBoxLayout(panel);
  row->setContentsMargins(8, 4, 8, 4);
  row->setSpacing(2);

  auto* prev = MakeButton(panel, PanelGlyph::Previous, QString::fromUtf8("Канал назад"));
  playButton_ = MakeButton(panel, PanelGlyph::Play,
                           QString::fromUtf8("Воспроизвести / Приостановить"));
  auto* stop = MakeButton(panel, PanelGlyph::Stop, QString::fromUtf8("Остановить"));
  auto* next = MakeButton(panel, PanelGlyph::Next, QString::fromUtf8("Канал вперёд"));
  recordButton_ = new QToolButton(panel);
  recordButton_->setText(QString::fromUtf8("●"));
  recordButton_->setToolTip(QString::fromUtf8("Записать / Остановить запись"));
  recordButton_->setStyleSheet("QToolButton { color: #e5484d; font-size: 15pt; }");
  connect(prev, &QToolButton::clicked, this, [this] { RunCommand(45); });
  connect(playButton_, &QToolButton::clicked, this, [this] { RunCommand(32); });
  connect(stop, &QToolButton::clicked, this, [this] { RunCommand(33); });
  connect(next, &QToolButton::clicked, this, [this] { RunCommand(46); });
  connect(recordButton_, &QToolButton::clicked, this, [this] { RunCommand(34); });
  for (QWidget* w : {static_cast<QWidget*>(prev), static_cast<QWidget*>(playButton_),
                     static_cast<QWidget*>(stop), static_cast<QWidget*>(next),
                     static_cast<QWidget*>(recordButton_)}) {
    row->addWidget(w);
  }
  row->addSpacing(10);
  positionLabel_ = new QLabel("0:00:00 / 0:00:00", panel);
  positionLabel_->setStyleSheet("color: #a0a6ae;");
  row->addWidget(positionLabel_);
  row->addStretch(1);

  muteButton_ = MakeButton(panel, PanelGlyph::Volume,
                           QString::fromUtf8("Включить / Выключить звук"));
  muteButton_->setCheckable(true);
  connect(muteButton_, &QToolButton::clicked, this, [this] { RunCommand(42); });
  connect(muteButton_, &QToolButton::toggled, this, [this](bool muted) {
    muteButton_->setIcon(PanelIcon(muted ? PanelGlyph::Muted : PanelGlyph::Volume));
  });
  volumeSlider_ = new QSlider(Qt::Horizontal, panel);
  volumeSlider_->setRange(0, 20);
  volumeSlider_->setFixedWidth(110);
  volumeSlider_->setToolTip(QString::fromUtf8("Громкость"));
  connect(volumeSlider_, &QSlider::valueChanged, this, [this](int v) { settings_.volume = v; });
  row->addWidget(muteButton_);
  row->addWidget(volumeSlider_);
  row->addSpacing(6);

  auto* fullScreen = MakeButton(panel, PanelGlyph::FullScreen,
                                QString::fromUtf8("На полный экран"));
  connect(fullScreen, &QToolButton::clicked, this, [this] { RunCommand(0); });
  auto* menuButton = MakeButton(panel, PanelGlyph::Menu,
                                QString::fromUtf8("Меню"));
  connect(menuButton, &QToolButton::clicked, this, [this, menuButton] {
    mainMenu_->popup(menuButton->mapToGlobal(QPoint(0, -mainMenu_->sizeHint().height())));
  });
  auto* settingsButton = MakeButton(panel, PanelGlyph::Settings,
                                    QString::fromUtf8("Настройки"));
  connect(settingsButton, &QToolButton::clicked, this, [this] { RunCommand(60); });
  row->addWidget(fullScreen);
  row->addWidget(settingsButton);
  row->addWidget(menuButton);
}

void MainWindow::BuildChannelPane(QWidget* pane) {
  pane->setObjectName("ChannelPane");
  pane->setMinimumWidth(220);
  auto* column = new QVBoxLayout(pane);
  column->setContentsMargins(6, 6, 6, 6);
  column->setSpacing(6);

  auto* top = new QHBoxLayout();
  filter_ = new QLineEdit(pane);
  filter_->setPlaceholderText(QString::fromUtf8("Поиск канала"));
  filter_->setClearButtonEnabled(true);
  favouritesButton_ = new QToolButton(pane);
  favouritesButton_->setText(QString::fromUtf8("★"));
  favouritesButton_->setCheckable(true);
  favouritesButton_->setToolTip(QString::fromUtf8("Любимые каналы"));
  updateButton_ = new QToolButton(pane);
  updateButton_->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
  updateButton_->setToolTip(QString::fromUtf8("Обновить список каналов"));
  top->addWidget(filter_, 1);
  top->addWidget(favouritesButton_);
  top->addWidget(updateButton_);
  column->addLayout(top);

  channelModel_ = new ChannelListModel(channels::Channels(), this);
  channelView_ = new ChannelListView(channelModel_, pane);
  connect(channelView_, &ChannelListView::channelActivated, this, [this](int index) {
    if (onSwitchChannel) onSwitchChannel(index);
  });
  connect(channelView_, &ChannelListView::viewChanged, this, [this] { SyncViewControls(); });
  connect(filter_, &QLineEdit::textChanged, this, [this](const QString& text) {
    channelModel_->SetFilter(text.trimmed());
    channelView_->SelectChannel(channels::Channels().currentIndex);
  });
  connect(favouritesButton_, &QToolButton::clicked, this, [this](bool favourites) {
    RunListCommand(favourites ? 16 : 15);
  });
  column->addWidget(channelView_, 1);
}

void MainWindow::DisableForAlternativeEngine() {
  alternativeEngine_ = true;
  recordButton_->setEnabled(false);
  for (const int id : {3, 34, 35, 36}) {
    if (auto it = mainActions_.find(id); it != mainActions_.end()) it->second->setEnabled(false);
  }
  for (const int id : {3, 13}) {
    if (auto it = listActions_.find(id); it != listActions_.end()) it->second->setEnabled(false);
  }
}

void MainWindow::BuildMenus() {
  mainMenu_ = new QMenu(this);
  mainActions_ = BuildMenu(mainMenu_, MainMenuTemplate());
  for (auto& [id, action] : mainActions_) {
    if (action->menu() || action->isSeparator()) continue;
    connect(action, &QAction::triggered, this, [this, id = id] { RunCommand(id); });
  }
  for (const int id : {4, 5, 7, 8, 9}) mainActions_[id]->setCheckable(true);
  mainActions_[30]->setEnabled(false);

  listMenu_ = new QMenu(this);
  listActions_ = BuildMenu(listMenu_, ChannelListMenuTemplate());
  for (auto& [id, action] : listActions_) {
    if (action->menu() || action->isSeparator()) continue;
    connect(action, &QAction::triggered, this, [this, id = id] { RunListCommand(id); });
  }
  connect(channelView_, &QTreeView::customContextMenuRequested, this, [this](const QPoint& pos) {
    menuChannel_ = channelView_->ChannelAtPoint(pos);
    SyncViewControls();
    listMenu_->popup(channelView_->viewport()->mapToGlobal(pos));
  });
  if (QMenu* lists = listActions_[21]->menu()) {
    connect(lists, &QMenu::aboutToShow, this, [this, lists] { FillListsMenu(lists); });
  }

  updateMenu_ = new QMenu(this);
  const auto updateActions = BuildMenu(updateMenu_, UpdateMenuTemplate());
  for (const auto& [id, action] : updateActions) {
    connect(action, &QAction::triggered, this, [this, id = id] { RunUpdateCommand(id); });
  }
  connect(updateButton_, &QToolButton::clicked, this, [this] {
    updateMenu_->popup(updateButton_->mapToGlobal(QPoint(0, updateButton_->height())));
  });
}

QMenu* MainWindow::channelsSubmenu() const {
  auto it = mainActions_.find(66);
  return it == mainActions_.end() ? nullptr : it->second->menu();
}

void MainWindow::BuildTray() {
  tray_ = new QSystemTrayIcon(AppIcon(16), this);
  tray_->setToolTip(QString::fromStdString(app::kProductName));
  tray_->setContextMenu(mainMenu_);
  connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
    if (r == QSystemTrayIcon::Trigger || r == QSystemTrayIcon::DoubleClick) RestoreFromTray();
  });
}

void MainWindow::ShowTrayIcon(bool show) {
  if (QSystemTrayIcon::isSystemTrayAvailable()) tray_->setVisible(show);
}

void MainWindow::HideToTray() {
  hiddenToTray_ = true;
  ShowTrayIcon(true);
  hide();
}

void MainWindow::RestoreFromTray() {
  hiddenToTray_ = false;
  if (isMinimized()) showNormal(); else show();
  raise();
  activateWindow();
}

void MainWindow::StartTimers() { statusTimer_->start(); }

void MainWindow::StopTimers() { statusTimer_->stop(); }

void MainWindow::SetFullScreen(bool on, int monitor) {
  if (on == fullScreen_ && monitor == 0) return;
  if (on) {
    if (!fullScreen_) geometryBeforeFullScreen_ = saveGeometry();
    const auto screens = QGuiApplication::screens();
    QScreen* target = screen();
    if (monitor >= 1 && monitor <= screens.size()) {
      target = screens[monitor - 1];
      windowHandle()->setScreen(target);
    }
    // Also sized by hand: without a window manager the full-screen state alone changes nothing.
    if (target) setGeometry(target->geometry());
    panel_->hide();
    channelPane_->hide();
    statusBar()->hide();
    showFullScreen();
  } else {
    showNormal();
    panel_->setVisible(settings_.panel);
    channelPane_->setVisible(settings_.playlist);
    statusBar()->show();
    if (!geometryBeforeFullScreen_.isEmpty()) restoreGeometry(geometryBeforeFullScreen_);
  }
  fullScreen_ = on;
  mainActions_[0]->setText(on ? QString::fromUtf8("Выйти из полноэкранного режима")
                              : QString::fromUtf8("На полный экран"));
}

void MainWindow::RunCommand(int id) {
  if (commandHandler && commandHandler(id)) return;
  if (id >= kFirstChannelCommand) {
    const int n = id - kFirstChannelCommand;
    if (n == 0) {
      RunCommand(37);
    } else if (channels::Channels().IsChannel(n) && onSwitchChannel) {
      onSwitchChannel(n);
    }
    return;
  }
  switch (id) {
    case 0:
      SetFullScreen(!fullScreen_);
      return;
    case 1: {
      const int count = static_cast<int>(QGuiApplication::screens().size());
      const int current = static_cast<int>(QGuiApplication::screens().indexOf(screen()));
      SetFullScreen(true, (current + 1) % std::max(count, 1) + 1);
      return;
    }
    case 7:
      settings_.playlist = !channelPane_->isVisible();
      channelPane_->setVisible(settings_.playlist);
      return;
    case 8:
      if (settings_.docked) return;  // the docked panel belongs to the video window
      settings_.panel = !panel_->isVisible();
      panel_->setVisible(settings_.panel);
      return;
    case 45:
    case 46:
    case 47: {
      const auto& table = channels::Channels();
      const int count = table.Count();
      if (count < 1 || !onSwitchChannel) return;
      int target = table.currentIndex;
      if (id == 45) target = target <= 1 ? count : std::min(target - 1, count);
      if (id == 46) target = target >= count ? 1 : target + 1;
      if (id == 47) target = table.previousIndex;
      if (table.IsChannel(target)) onSwitchChannel(target);
      return;
    }
    case 58:
      if (onReloadPlaylist && updateButton_->isEnabled()) onReloadPlaylist(false);
      return;
    case 62:
      HideToTray();
      return;
    case 64:
      close();
      return;
    default:
      break;
  }
  if (id >= 12 && id <= 28 && !fullScreen_) {
    const QString caption = mainActions_[id]->text();
    const int x = caption.indexOf('x');
    const QSize want(caption.left(x).toInt(), caption.mid(x + 1).toInt());
    const QSize extra = size() - video_->size();
    resize(want + extra);
    return;
  }
  app::WriteLog("command " + std::to_string(id) + " is not available yet");
}

void MainWindow::RunListCommand(int id) {
  auto& table = channels::Channels();
  if (listCommandHandler && listCommandHandler(id, menuChannel_)) return;
  switch (id) {
    case 0:
      if (table.IsChannel(menuChannel_) && onSwitchChannel) onSwitchChannel(menuChannel_);
      return;
    case 13:
      if (table.IsChannel(menuChannel_) && onChannelSettings) onChannelSettings(menuChannel_);
      return;
    case 15:
    case 16:
      channels::SetShowAllChannels(table, id == 15);
      RefreshChannelList();
      return;
    case 18:
    case 19:
      if (id == 18 ? channels::CollapseAll(table) : channels::ExpandAll(table)) RefreshChannelList();
      return;
    default:
      break;
  }
  app::WriteLog("list command " + std::to_string(id) + " is not available yet");
}

void MainWindow::RunUpdateCommand(int id) {
  if ((id == 0 || id == 1) && onReloadPlaylist) onReloadPlaylist(id == 1);
}

void MainWindow::RefreshChannelList() {
  channelModel_->Refresh();
  channelView_->SelectChannel(channels::Channels().currentIndex);
  SyncViewControls();
}

void MainWindow::SyncViewControls() {
  const bool all = channels::Channels().showAllChannels;
  favouritesButton_->setChecked(!all);
  listActions_[15]->setCheckable(true);
  listActions_[16]->setCheckable(true);
  listActions_[15]->setChecked(all);
  listActions_[16]->setChecked(!all);
  listActions_[18]->setEnabled(all);
  listActions_[19]->setEnabled(all);
  const bool onChannel = channels::Channels().IsChannel(menuChannel_);
  listActions_[0]->setEnabled(onChannel);
  listActions_[13]->setEnabled(onChannel && !alternativeEngine_);
}

void MainWindow::FillListsMenu(QMenu* menu) {
  // Items 25 … are rebuilt each time the submenu opens; 22 and 23 stay.
  for (QAction* action : menu->actions()) {
    if (action->data().toInt() >= 25) {
      menu->removeAction(action);
      action->deleteLater();
    }
  }
  if (!providerLists) return;
  const std::vector<ProviderListEntry> entries = providerLists();
  // The first list of the profile cannot be removed while it is the current one.
  listActions_[23]->setEnabled(entries.empty() || !entries.front().current);
  int id = 25;
  for (const ProviderListEntry& entry : entries) {
    QString caption = QString::fromStdString(entry.caption);
    caption.replace("&", "&&");
    QAction* action = menu->addAction(caption);
    action->setData(id);
    action->setCheckable(true);
    action->setChecked(entry.current);
    connect(action, &QAction::triggered, this, [this, id] { RunListCommand(id); });
    ++id;
  }
}

void MainWindow::RebuildChannelMenu() {
  QMenu* menu = channelsSubmenu();
  if (!menu) return;
  const auto& table = channels::Channels();
  for (auto it = mainActions_.upper_bound(kFirstChannelCommand); it != mainActions_.end();) {
    menu->removeAction(it->second);
    delete it->second;
    it = mainActions_.erase(it);
  }
  delete channelMenuNote_;
  channelMenuNote_ = nullptr;
  const int shown = std::min(table.Count(), kMenuChannelCount);
  QList<QAction*> actions;
  actions.reserve(shown + 1);
  for (int n = 1; n <= shown; ++n) {
    auto* action = new QAction(QString::number(n) + ". " + QString::fromStdString(table[n].name), menu);
    const int id = kFirstChannelCommand + n;
    action->setData(id);
    action->setCheckable(true);
    connect(action, &QAction::triggered, this, [this, id] { RunCommand(id); });
    mainActions_[id] = action;
    actions.push_back(action);
  }
  if (table.Count() > shown) {
    channelMenuNote_ = new QAction(
        QString::fromUtf8("Ещё каналов в списке: ") + QString::number(table.Count() - shown), menu);
    channelMenuNote_->setEnabled(false);
    actions.push_back(channelMenuNote_);
  }
  menu->addActions(actions);
  MarkCurrentChannelInMenu();
}

void MainWindow::MarkCurrentChannelInMenu() {
  const int current = channels::Channels().currentIndex;
  for (auto it = mainActions_.lower_bound(kFirstChannelCommand + 1); it != mainActions_.end(); ++it) {
    it->second->setChecked(it->first - kFirstChannelCommand == current);
  }
}

bool MainWindow::OpenMessageChannel() {
  return channel_.Open(app::WindowChannelName(app::WindowRole::Main),
                       [this](const platform::WindowMessage& m) { return HandleMessage(m); });
}

void MainWindow::CloseMessageChannel() { channel_.Close(); }

std::string MainWindow::HandleMessage(const platform::WindowMessage& message) {
  using platform::MessageKind;
  switch (message.kind) {
    case MessageKind::Close:
      PostToUi([this] { close(); });
      return "OK";
    case MessageKind::Restore:
      PostToUi([this] { restoreButton_->click(); });
      return "OK";
    case MessageKind::Command: {
      // Answered once the command ran, like a synchronous window message.
      if (closing) return "CLOSING";
      const int id = message.value;
      auto done = CallOnUi<bool>([this, id] { RunCommand(id); return true; },
                                 std::chrono::milliseconds(5000));
      return done ? "OK" : "TIMEOUT";
    }
    case MessageKind::QueryText:
      return FieldText(message.text);
    case MessageKind::KeyDown:
    case MessageKind::KeyUp:
    case MessageKind::AppCommand: {
      // Delivered on the window's thread; answered once handled.
      if (closing) return "CLOSING";
      const platform::WindowMessage m = message;
      auto done = CallOnUi<bool>(
          [this, m] {
            if (m.kind == MessageKind::AppCommand) return DeliverAppCommand(*this, m.value);
            return DeliverVirtualKey(*this, m.value, m.kind == MessageKind::KeyDown);
          },
          std::chrono::milliseconds(5000));
      return done ? "OK" : "TIMEOUT";
    }
  }
  return "OK";
}

std::string MainWindow::FieldText(const std::string& name) const {
  std::lock_guard lock(fieldMutex_);
  if (name == "ChName") return channelText_;
  if (name == "Status") return statusText_;
  return {};
}

void MainWindow::SetStatusText(const QString& text) {
  statusLabel_->setText(text);
  std::lock_guard lock(fieldMutex_);
  statusText_ = text.toStdString();
}

void MainWindow::SetPositionText(const QString& text) {
  positionLabel_->setText(text);
  // Menu item 30 shows the position, or "(( Live ))" for a stream without a length.
  mainActions_[30]->setText(text.contains('/') ? " " + text + " " : QString("(( Live ))"));
}

void MainWindow::SetPlayingState(bool playing) {
  playButton_->setIcon(PanelIcon(playing ? PanelGlyph::Pause : PanelGlyph::Play));
}

void MainWindow::ShowMessage(const QString& text) {
  statusBar()->showMessage(text, 6000);
}

void MainWindow::SetChannelName(const QString& text) {
  channelLabel_->setText(text);
  std::lock_guard lock(fieldMutex_);
  channelText_ = text.toStdString();
}

void MainWindow::UpdateListSide() {
  // "playlist-side" on: the channel list stands left of the video.
  splitter_->insertWidget(settings_.playlistSide ? 0 : 1, channelPane_);
}

void MainWindow::ParkOffScreen() {
  QRect virtualScreen;
  for (QScreen* s : QGuiApplication::screens()) virtualScreen |= s->geometry();
  move(virtualScreen.topLeft() - QPoint(1024, 1024));
}

void MainWindow::ApplyLayoutSettings() {
  UpdateListSide();
  const int listSpace = settings_.playlist ? kListWidth + splitter_->handleWidth() : 0;
  videoTarget_ = QSize(std::max(320, settings_.videoWidth - listSpace),
                       std::max(180, settings_.videoHeight));
  channelPane_->setVisible(settings_.playlist);
  panel_->setVisible(settings_.panel);
  volumeSlider_->setValue(settings_.volume);
  muteButton_->setChecked(settings_.volumeMute);
  QPoint pos(settings_.videoLeft, settings_.videoTop);
  QScreen* screen = QGuiApplication::screenAt(pos);
  if (settings_.videoFixPos && !screen) {
    // Windows that lie outside every screen come back onto the primary one.
    pos = QGuiApplication::primaryScreen()->availableGeometry().topLeft() + QPoint(40, 40);
  }
  if (!screen) screen = QGuiApplication::primaryScreen();
  // A first guess; the exact fit waits for the layout of the shown window (showEvent).
  const int chromeHeight = (settings_.panel ? panel_->sizeHint().height() : 0) +
                           statusBar()->sizeHint().height();
  // The window never starts larger than the screen it is on.
  const QRect available = screen->availableGeometry();
  videoTarget_ = videoTarget_.boundedTo(
      QSize(std::max(320, available.width() - listSpace - 16),
            std::max(180, available.height() - chromeHeight - 40)));
  resize(videoTarget_.width() + listSpace, videoTarget_.height() + chromeHeight);
  SetListWidth(kListWidth);
  fitPending_ = true;
  pos.setX(std::clamp(pos.x(), available.left(), std::max(available.left(), available.right() - width())));
  pos.setY(std::clamp(pos.y(), available.top(), std::max(available.top(), available.bottom() - height() - 30)));
  move(pos);
  mainActions_[7]->setChecked(settings_.playlist);
  mainActions_[8]->setChecked(settings_.panel);
}

void MainWindow::SetListWidth(int width) {
  const int total = splitter_->width() > 0 ? splitter_->width() : videoTarget_.width() + width;
  const int video = std::max(1, total - width - splitter_->handleWidth());
  splitter_->setSizes({settings_.playlistSide ? width : video, settings_.playlistSide ? video : width});
}

// Grows or shrinks the window until the video area has exactly the stored size, so that the
// sizes saved at close are the sizes restored at the next start.
void MainWindow::FitVideoArea() {
  if (!fitPending_ || fullScreen_ || isMaximized()) return;
  fitPending_ = false;
  if (channelPane_->isVisible()) SetListWidth(kListWidth);
  const QSize delta = videoTarget_ - video_->size();
  if (!delta.isNull()) resize(size() + delta);
  if (channelPane_->isVisible()) SetListWidth(kListWidth);
}

void MainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (fitPending_) QTimer::singleShot(0, this, [this] { FitVideoArea(); });
}

void MainWindow::CollectLayoutSettings() {
  if (fullScreen_ || isMaximized()) {
    settings_.videoFs = fullScreen_ || isMaximized();
  } else {
    settings_.videoFs = false;
  }
  const QRect frame = normalGeometry();
  settings_.videoLeft = frame.x();
  settings_.videoTop = frame.y();
  // A window never shown (started to the tray) keeps the stored sizes.
  if (!fitPending_) {
    settings_.videoWidth = video_->width() +
        (channelPane_->isVisible() ? channelPane_->width() + splitter_->handleWidth() : 0);
    settings_.videoHeight = video_->height();
  }
  settings_.playlist = channelPane_->isVisibleTo(this) || (fullScreen_ && settings_.playlist);
  settings_.panel = panel_->isVisibleTo(this) || (fullScreen_ && settings_.panel);
  settings_.volume = volumeSlider_->value();
  settings_.volumeMute = muteButton_->isChecked();
  settings_.panelFs = false;
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (!formCreated) {
    // A close request before the form exists ends the process at once.
    std::_Exit(0);
  }
  event->ignore();
  if (closing.exchange(true)) return;
  if (onCloseRequested) onCloseRequested();
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && fullScreen_) {
    SetFullScreen(false);
    return;
  }
  QMainWindow::keyPressEvent(event);
}

}  // namespace strimora::ui
