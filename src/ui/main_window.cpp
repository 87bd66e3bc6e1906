/*
 * The player's main window: a video area that shows either the video widget or the mosaic, a
 * channel pane beside it in a splitter, a control panel, a status bar, a tray icon and three menus
 * built from the command table. Buttons, menu items, shortcuts and messages from other processes
 * all end in RunCommand, RunListCommand or RunUpdateCommand, which dispatch through commands_.
 * RegisterWindowCommands attaches the handlers for what the window does itself; the rest reach
 * controllers through the table and the std::function hooks such as onSwitchChannel and
 * onReloadPlaylist. An 800 ms timer calls onStatusTick and resyncs the menus. HandleMessage is
 * answered through PostToUi and CallOnUi, and the status texts are mirrored into strings under
 * fieldMutex_, so FieldText can answer text queries without waiting for the UI thread.
 */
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
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QSlider>
#include <QSplitter>
#include <QStackedLayout>
#include <QStatusBar>
#include <QStyle>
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
#include "ui/mosaic_view.h"
#include "ui/panel_icons.h"
#include "ui/ui_text.h"
#include "ui/ui_thread.h"
#include "ui/video_keys.h"
#include "ui/video_widget.h"
#include "ui/window_input.h"

namespace strimora::ui {
namespace {

// A click on the slider's groove moves the handle there at once (not a page step).
class JumpSliderStyle : public QProxyStyle {
 public:
  // Returning LeftButton for SH_Slider_AbsoluteSetButtons makes a left click set the value under
  // the pointer; every other hint falls through to the base style.
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override {
    if (hint == QStyle::SH_Slider_AbsoluteSetButtons) return Qt::LeftButton;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }
};

QToolButton* MakeButton(QWidget* parent, PanelGlyph glyph, const QString& tip) {
  auto* button = new QToolButton(parent);
  button->setIcon(PanelIcon(glyph));
  button->setIconSize(QSize(20, 20));
  button->setToolTip(tip);
  button->setAutoRaise(true);
  return button;
}

// Interval of statusTimer_, which drives onStatusTick and the menu resync.
constexpr int kTickMs = 800;
constexpr const char* kNotOnGstreamer =
    QT_TRANSLATE_NOOP("strimora", "Недоступно со встроенным движком GStreamer");

// "Громкость: 75%": the slider's position as a percentage of its range.
QString VolumeTip(const QSlider* slider) {
  // Example: value 15 of maximum 20 gives 15 * 100 / 20 = 75. std::max(1, …) keeps a zero maximum
  // from dividing by zero.
  const int percent = slider->value() * 100 / std::max(1, slider->maximum());
  return UiText(QT_TRANSLATE_NOOP("strimora", "Громкость: ")) + QString::number(percent) + "%";
}

}  // namespace

// The video area's layout: the video or the mosaic fills it; a zoomed video is larger than the
// area and centred in it (the area cuts its edges off).
class MainWindow::VideoStackLayout : public QStackedLayout {
 public:
  using QStackedLayout::QStackedLayout;
  // Stores the zoom and reapplies the geometry at once, so a change shows without waiting for a
  // resize; a percent of 0 or less means the video simply fills the area.
  void SetZoom(QWidget* video, int percent) {
    video_ = video;
    zoom_ = percent;
    if (QWidget* area = parentWidget()) setGeometry(area->contentsRect());
  }
  void setGeometry(const QRect& rect) override {
    QStackedLayout::setGeometry(rect);
    // Only the shown, zoomed video is moved; the mosaic and an unzoomed video keep the size
    // QStackedLayout gave them.
    if (!video_ || zoom_ <= 0 || currentWidget() != video_) return;
    const Box box = ZoomedBox({rect.x(), rect.y(), rect.width(), rect.height()}, zoom_);
    video_->setGeometry(box.x, box.y, box.width, box.height);
  }

 private:
  QWidget* video_ = nullptr;
  int zoom_ = 0;
};

// Order matters: the channel pane exists before BuildMenus connects channelView_ and
// updateButton_. LoadShortcuts rewrites the captions of the actions that BuildMenus made, and the
// tray reuses mainMenu_ as its context menu.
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
  // The video area and, in its place while shown, the mosaic's grid.
  auto* videoArea = new QWidget(splitter_);
  // The video widget is added first, so it is the page shown until ShowMosaic(true).
  videoStack_ = new VideoStackLayout(videoArea);
  video_ = new VideoWidget(videoArea);
  video_->SetPlaceholderText(UiText(QT_TRANSLATE_NOOP("strimora", "Выберите канал в списке")));
  channelPane_ = new QWidget(splitter_);
  BuildChannelPane(channelPane_);
  mosaicView_ = new MosaicView(videoArea);
  videoStack_->addWidget(video_);
  videoStack_->addWidget(mosaicView_);
  splitter_->addWidget(videoArea);
  splitter_->addWidget(channelPane_);
  // Extra width on resize goes to the video area; the channel pane keeps its width.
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
  // The channel name takes the free width at the left; the status and the persistent message are
  // permanent widgets at the right.
  statusBar()->addWidget(channelLabel_, 1);
  statusBar()->addPermanentWidget(statusLabel_);
  persistentLabel_ = new QLabel(this);
  persistentLabel_->setObjectName("Message");
  persistentLabel_->hide();
  statusBar()->addPermanentWidget(persistentLabel_);
  statusBar()->setSizeGripEnabled(true);

  // Hidden button another player instance "presses" to bring this one forward.
  restoreButton_ = new QPushButton("Restore", this);
  restoreButton_->setObjectName("Restore");
  restoreButton_->hide();
  connect(restoreButton_, &QPushButton::clicked, this, [this] { RestoreFromTray(); });

  BuildMenus();
  LoadShortcuts();
  BuildTray();

  // Double-clicking the video runs command 0, the full-screen toggle set in
  // RegisterWindowCommands.
  connect(video_, &VideoWidget::doubleClicked, this, [this] { RunCommand(0); });
  connect(video_, &VideoWidget::contextMenuRequested, this,
          [this](const QPoint& pos) { mainMenu_->popup(pos); });

  statusTimer_ = new QTimer(this);
  statusTimer_->setInterval(kTickMs);
  connect(statusTimer_, &QTimer::timeout, this, [this] {
    // `first` is true on one tick only: the first tick after formCreated is set. Ticks before that
    // pass false and leave firstTick_ set.
    const bool first = firstTick_ && formCreated;
    if (first) firstTick_ = false;
    if (onStatusTick) onStatusTick(first);
    SyncMenuChecks();
  });
}

// The check marks of the menus follow what is shown (full screen, list, panel, the filter).
void MainWindow::SyncMenuChecks() {
  // "Поверх всех окон" for the window (4) while windowed, for full screen (5) while full.
  mainActions_[4]->setVisible(!fullScreen_);
  // Exactly one of the two on-top items is shown, the one for the current mode; ApplyOnTop reads
  // the matching setting.
  mainActions_[5]->setVisible(fullScreen_);
  SyncViewControls();
  SyncMenus();
}

// Refreshes all three menus from commands_. The record button is touched only when the GStreamer
// state changes, which recordGreyed_ tracks.
void MainWindow::SyncMenus() {
  SyncMenuState(mainActions_, CommandMenu::Main, commands_);
  // The record button is greyed, with the reason, while GStreamer plays, and back after.
  if (const bool greyed = OnGstreamer(); greyed != recordGreyed_) {
    recordGreyed_ = greyed;
    recordButton_->setEnabled(!greyed);
    recordButton_->setToolTip(
        greyed ? UiText(kNotOnGstreamer)
               : UiText(QT_TRANSLATE_NOOP("strimora", "Записать / Остановить запись")));
  }
  SyncMenuState(listActions_, CommandMenu::ChannelList, commands_);
  SyncMenuState(updateActions_, CommandMenu::Update, commands_);
}

// The channel's handler captures `this`, so the channel is closed with the window.
MainWindow::~MainWindow() { CloseMessageChannel(); }

// Every button only runs a command identifier; what it does depends on the handler the table holds
// for that identifier.
void MainWindow::BuildPanel(QWidget* panel) {
  panel->setObjectName("ControlPanel");
  panel->setAutoFillBackground(true);
  auto* row = new QHBoxLayout(panel);
  row->setContentsMargins(8, 4, 8, 4);
  row->setSpacing(2);

  auto* prev =
      MakeButton(panel, PanelGlyph::Previous, UiText(QT_TRANSLATE_NOOP("strimora", "Канал назад")));
  playButton_ = MakeButton(panel, PanelGlyph::Play,
                           UiText(QT_TRANSLATE_NOOP("strimora", "Воспроизвести / Приостановить")));
  auto* stop =
      MakeButton(panel, PanelGlyph::Stop, UiText(QT_TRANSLATE_NOOP("strimora", "Остановить")));
  auto* next =
      MakeButton(panel, PanelGlyph::Next, UiText(QT_TRANSLATE_NOOP("strimora", "Канал вперёд")));
  recordButton_ = new QToolButton(panel);
  recordButton_->setText(QString::fromUtf8("●"));
  recordButton_->setToolTip(UiText(QT_TRANSLATE_NOOP("strimora", "Записать / Остановить запись")));
  recordButton_->setStyleSheet("QToolButton { color: #e5484d; font-size: 15pt; }");
  // Commands 45, 32, 33, 46 and 34 are not registered by this window: their handlers come from
  // outside through commands_.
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
                           UiText(QT_TRANSLATE_NOOP("strimora", "Включить / Выключить звук")));
  muteButton_->setCheckable(true);
  // A click runs command 42, while `toggled` only swaps the icon. setChecked from
  // ApplyLayoutSettings emits toggled but not clicked, so it updates the icon without running the
  // command.
  connect(muteButton_, &QToolButton::clicked, this, [this] { RunCommand(42); });
  connect(muteButton_, &QToolButton::toggled, this, [this](bool muted) {
    muteButton_->setIcon(PanelIcon(muted ? PanelGlyph::Muted : PanelGlyph::Volume));
  });
  volumeSlider_ = new QSlider(Qt::Horizontal, panel);
  // Twenty steps of 5 %: value 15 shows as 75 % in VolumeTip.
  volumeSlider_->setRange(0, 20);
  volumeSlider_->setFixedWidth(110);
  // Parented to the slider, so the style is deleted with it; setStyle alone does not give the
  // widget ownership of the style.
  auto* jumpStyle = new JumpSliderStyle;
  jumpStyle->setParent(volumeSlider_);
  volumeSlider_->setStyle(jumpStyle);
  volumeSlider_->setToolTip(VolumeTip(volumeSlider_));
  // Each change is written to settings_.volume at once, including the one made by
  // ApplyLayoutSettings.
  connect(volumeSlider_, &QSlider::valueChanged, this, [this](int v) {
    settings_.volume = v;
    volumeSlider_->setToolTip(VolumeTip(volumeSlider_));
  });
  row->addWidget(muteButton_);
  row->addWidget(volumeSlider_);
  row->addSpacing(6);

  auto* fullScreen = MakeButton(panel, PanelGlyph::FullScreen,
                                UiText(QT_TRANSLATE_NOOP("strimora", "На полный экран")));
  connect(fullScreen, &QToolButton::clicked, this, [this] { RunCommand(0); });
  auto* menuButton =
      MakeButton(panel, PanelGlyph::Menu, UiText(QT_TRANSLATE_NOOP("strimora", "Меню")));
  connect(menuButton, &QToolButton::clicked, this, [this, menuButton] {
    // The menu opens upward: its top is placed one menu height above the button, so it sits over
    // the panel.
    mainMenu_->popup(menuButton->mapToGlobal(QPoint(0, -mainMenu_->sizeHint().height())));
  });
  auto* settingsButton =
      MakeButton(panel, PanelGlyph::Settings, UiText(QT_TRANSLATE_NOOP("strimora", "Настройки")));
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
  filter_->setPlaceholderText(UiText(QT_TRANSLATE_NOOP("strimora", "Поиск канала")));
  filter_->setClearButtonEnabled(true);
  favouritesButton_ = new QToolButton(pane);
  favouritesButton_->setText(QString::fromUtf8("★"));
  favouritesButton_->setCheckable(true);
  favouritesButton_->setToolTip(UiText(QT_TRANSLATE_NOOP("strimora", "Любимые каналы")));
  updateButton_ = new QToolButton(pane);
  updateButton_->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
  updateButton_->setToolTip(UiText(QT_TRANSLATE_NOOP("strimora", "Обновить список каналов")));
  top->addWidget(filter_, 1);
  top->addWidget(favouritesButton_);
  top->addWidget(updateButton_);
  column->addLayout(top);

  // The model is built over the global channel table returned by channels::Channels().
  channelModel_ = new ChannelListModel(channels::Channels(), this);
  channelView_ = new ChannelListView(channelModel_, pane);
  connect(channelView_, &ChannelListView::channelActivated, this, [this](int index) {
    if (onSwitchChannel) onSwitchChannel(index);
  });
  connect(channelView_, &ChannelListView::viewChanged, this, [this] { SyncViewControls(); });
  connect(filter_, &QLineEdit::textChanged, this, [this](const QString& text) {
    // After a new filter the current channel is selected again, if the filter still shows it.
    channelModel_->SetFilter(text.trimmed());
    channelView_->SelectChannel(channels::Channels().currentIndex);
  });
  // Key presses in the search box go to eventFilter first.
  filter_->installEventFilter(this);
  connect(favouritesButton_, &QToolButton::clicked, this,
          [this](bool favourites) { RunListCommand(favourites ? 16 : 15); });
  column->addWidget(channelView_, 1);
}

void MainWindow::ShowMosaic(bool shown) {
  // The cast gives both branches of the conditional the same type.
  videoStack_->setCurrentWidget(shown ? static_cast<QWidget*>(mosaicView_) : video_);
}

void MainWindow::SetVideoZoom(int percent) { videoStack_->SetZoom(video_, percent); }

bool MainWindow::mosaicShown() const { return videoStack_->currentWidget() == mosaicView_; }

// Sticky: from here on OnGstreamer returns true and the restricted items stay greyed.
void MainWindow::DisableForAlternativeEngine() {
  alternativeEngine_ = true;
  SyncMenus();
}

void MainWindow::BuildMenus() {
  mainMenu_ = new QMenu(this);
  mainActions_ = BuildMenu(mainMenu_, CommandMenu::Main);
  // Submenu-opening actions and separators are not connected to commands.
  for (auto& [id, action] : mainActions_) {
    // Every submenu is brought up to date as it opens.
    if (QMenu* sub = action->menu())
      connect(sub, &QMenu::aboutToShow, this, [this] { SyncMenus(); });
    if (action->menu() || action->isSeparator()) continue;
    // `id = id` copies the key, because a lambda cannot capture a structured binding before C++20.
    connect(action, &QAction::triggered, this, [this, id = id] { RunCommand(id); });
  }
  connect(mainMenu_, &QMenu::aboutToShow, this, [this] { SyncMenuChecks(); });

  listMenu_ = new QMenu(this);
  listActions_ = BuildMenu(listMenu_, CommandMenu::ChannelList);
  for (auto& [id, action] : listActions_) {
    if (action->menu() || action->isSeparator()) continue;
    connect(action, &QAction::triggered, this, [this, id = id] { RunListCommand(id); });
  }
  // The channel under the pointer is stored before the sync, so the enabled tests of the list
  // commands judge that channel.
  connect(channelView_, &QTreeView::customContextMenuRequested, this, [this](const QPoint& pos) {
    menuChannel_ = channelView_->ChannelAtPoint(pos);
    SyncViewControls();
    SyncMenus();
    listMenu_->popup(channelView_->viewport()->mapToGlobal(pos));
  });
  // Item 21 opens the provider-list submenu, whose entries FillListsMenu rebuilds each time it
  // opens.
  if (QMenu* lists = listActions_[21]->menu()) {
    connect(lists, &QMenu::aboutToShow, this, [this, lists] { FillListsMenu(lists); });
  }

  updateMenu_ = new QMenu(this);
  updateActions_ = BuildMenu(updateMenu_, CommandMenu::Update);
  for (const auto& [id, action] : updateActions_) {
    connect(action, &QAction::triggered, this, [this, id = id] { RunUpdateCommand(id); });
  }
  connect(updateButton_, &QToolButton::clicked, this, [this] {
    SyncMenus();
    updateMenu_->popup(updateButton_->mapToGlobal(QPoint(0, updateButton_->height())));
  });
  RegisterWindowCommands();
}

// The commands the window performs itself; the controllers attach the others.
void MainWindow::RegisterWindowCommands() {
  using M = CommandMenu;
  auto& t = commands_;
  auto windowed = [this] { return !fullScreen_; };
  // Set takes the menu, the identifier, the handler, an enabled test and a check-mark test; {}
  // leaves a test unset.
  t.Set(
      M::Main, 0, [this](int, const CommandDef&) { SetFullScreen(!fullScreen_); }, {},
      [this] { return fullScreen_; });
  t.Set(M::Main, 1, [this](int, const CommandDef&) {
    const int count = static_cast<int>(QGuiApplication::screens().size());
    const int current = static_cast<int>(QGuiApplication::screens().indexOf(screen()));
    // The monitor number is 1-based. With 2 screens and the window on index 0: (0 + 1) % 2 + 1 =
    // 2, the second screen; from index 1 it wraps to 1. SetFullScreen accepts a monitor even when
    // already full screen.
    SetFullScreen(true, (current + 1) % std::max(count, 1) + 1);
  });
  t.Set(
      M::Main, 4,
      [this](int, const CommandDef&) {
        settings_.videoOnTop = !settings_.videoOnTop;
        ApplyOnTop();
      },
      {}, [this] { return settings_.videoOnTop; });
  t.Set(
      M::Main, 5,
      [this](int, const CommandDef&) {
        settings_.videoFsOnTop = !settings_.videoFsOnTop;
        ApplyOnTop();
      },
      {}, [this] { return settings_.videoFsOnTop; });
  t.Set(
      M::Main, 7,
      [this](int, const CommandDef&) {
        // Toggles from what is shown now and stores the result, so the next start shows the same.
        settings_.playlist = !channelPane_->isVisible();
        channelPane_->setVisible(settings_.playlist);
      },
      {}, [this] { return channelPane_->isVisible() || (fullScreen_ && settings_.playlist); });
  // The docked panel belongs to the video window: the command does nothing while docked.
  t.Set(
      M::Main, 8,
      [this](int, const CommandDef&) {
        // settings_.docked only blocks the toggle; the check mark still follows visibility.
        if (settings_.docked) return;
        settings_.panel = !panel_->isVisible();
        panel_->setVisible(settings_.panel);
      },
      {}, [this] { return panel_->isVisible() || (fullScreen_ && settings_.panel); });
  // Video sizes: the video area gets the item's width and height; not in full screen.
  for (const CommandDef& def : CommandDefs(M::Main)) {
    // Size items are the children of submenu 11 with a positive width: argA is the width, argB the
    // height.
    if (def.parent != 11 || def.argA <= 0) continue;
    t.Set(
        M::Main, def.id,
        [this](int, const CommandDef& size) {
          if (fullScreen_) return;
          // The chrome around the video is kept. Example: window 1000×700 with video 800×450 gives
          // a 200×250 difference; item 640×360 resizes the window to 840×610.
          resize(QSize(size.argA, size.argB) + (this->size() - video_->size()));
        },
        windowed);
  }
  t.Set(
      M::Main, 58,
      [this](int, const CommandDef&) {
        if (onReloadPlaylist) onReloadPlaylist(false);
      },
      [this] { return onReloadPlaylist && updateButton_->isEnabled(); });
  t.Set(M::Main, 62, [this](int, const CommandDef&) { HideToTray(); });
  t.Set(M::Main, 64, [this](int, const CommandDef&) { close(); });
  // 68 is list entry 0 (the file dialog of 37); 68 + N switches to channel N.
  t.Set(M::Main, kFirstChannelCommand, [this](int id, const CommandDef&) {
    // A gate that returns true has taken the command; nothing else runs.
    if (channelCommandGate && channelCommandGate(id)) return;
    const int n = id - kFirstChannelCommand;
    // Entry 0 opens the file dialog of command 37; other numbers switch only if the table has that
    // channel.
    if (n == 0) {
      RunCommand(37);
    } else if (channels::Channels().IsChannel(n) && onSwitchChannel) {
      onSwitchChannel(n);
    }
  });

  RestrictForAlternativeEngine();

  // Uses menuChannel_, which the context-menu request set.
  auto onChannel = [this] { return channels::Channels().IsChannel(menuChannel_); };
  t.Set(
      M::ChannelList, 0,
      [this](int, const CommandDef&) {
        if (onSwitchChannel) onSwitchChannel(menuChannel_);
      },
      onChannel);
  t.Set(
      M::ChannelList, 13,
      [this](int, const CommandDef&) {
        if (onChannelSettings) onChannelSettings(menuChannel_);
      },
      onChannel);
  auto allShown = [] { return channels::Channels().showAllChannels; };
  // Command 15 shows all channels, 16 only favourites; 15 is checked while showAllChannels is set
  // and 16 while it is not.
  for (const int id : {15, 16}) {
    t.Set(
        M::ChannelList, id,
        [this](int which, const CommandDef&) {
          channels::SetShowAllChannels(channels::Channels(), which == 15);
          RefreshChannelList();
        },
        {}, [allShown, id] { return allShown() == (id == 15); });
  }
  for (const int id : {18, 19}) {
    t.Set(
        M::ChannelList, id,
        [this](int which, const CommandDef&) {
          auto& table = channels::Channels();
          // The list is refreshed only when the collapse or expand reports true.
          if (which == 18 ? channels::CollapseAll(table) : channels::ExpandAll(table)) {
            RefreshChannelList();
          }
        },
        allShown);
  }
  // Update items 0 and 1 pass false and true to onReloadPlaylist; main command 58 passes false.
  for (const int id : {0, 1}) {
    t.Set(
        M::Update, id,
        [this](int which, const CommandDef&) {
          if (onReloadPlaylist) onReloadPlaylist(which == 1);
        },
        [this] { return static_cast<bool>(onReloadPlaylist); });
  }
}

// The GStreamer engine has no media options, recording, snapshots or rewind, and the mosaic
// checks channels through libvlc: those items stay greyed, with the reason, while it plays.
void MainWindow::RestrictForAlternativeEngine() {
  auto active = [this] { return OnGstreamer(); };
  // Each Restrict adds the OnGstreamer test and the reason shown in the tooltip while the item is
  // greyed.
  for (const int id : {3, 34, 35, 36}) {
    commands_.Restrict(CommandMenu::Main, id, active, kNotOnGstreamer);
  }
  // The preview window and background recordings, 4 … 11, and the channel's settings.
  for (const CommandDef& def : CommandDefs(CommandMenu::ChannelList)) {
    // Item 1, every child of submenu 3 and item 13 of the channel-list menu.
    if (def.id == 1 || def.parent == 3 || def.id == 13) {
      commands_.Restrict(CommandMenu::ChannelList, def.id, active, kNotOnGstreamer);
    }
  }
}

bool MainWindow::OnGstreamer() const {
  // True after DisableForAlternativeEngine, or while the gstreamerPlays hook reports playback.
  return alternativeEngine_ || (gstreamerPlays && gstreamerPlays());
}

// "Поверх всех окон": the windowed and the full-screen choice are kept apart.
void MainWindow::ApplyOnTop() {
  // Full screen and windowed mode each have their own on-top setting.
  const bool onTop = fullScreen_ ? settings_.videoFsOnTop : settings_.videoOnTop;
  // On the platform window only: changing the widget's flags would recreate the native window
  // and take the picture away from the engine that draws into it.
  QWindow* window = windowHandle();
  // With no platform window yet, the widget flag can still be set; it applies when the window is
  // created.
  if (!window) {
    setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    return;
  }
  // The flag is only set when it differs, so repeated calls from the menu sync leave the window
  // alone.
  if (window->flags().testFlag(Qt::WindowStaysOnTopHint) != onTop) {
    window->setFlag(Qt::WindowStaysOnTopHint, onTop);
  }
}

QMenu* MainWindow::channelsSubmenu() const {
  // Command 66 opens the "Каналы" submenu; returns null if the table has no such item.
  auto it = mainActions_.find(66);
  return it == mainActions_.end() ? nullptr : it->second->menu();
}

void MainWindow::BuildTray() {
  // The tray menu is mainMenu_ itself, so tray items share the actions and their state.
  tray_ = new QSystemTrayIcon(AppIcon(16), this);
  tray_->setToolTip(QString::fromStdString(app::kProductName));
  tray_->setContextMenu(mainMenu_);
  connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
    // A single click or a double click brings the window back.
    if (r == QSystemTrayIcon::Trigger || r == QSystemTrayIcon::DoubleClick) RestoreFromTray();
  });
}

void MainWindow::ShowTrayIcon(bool show) {
  // Without a system tray the icon is left as it is.
  if (QSystemTrayIcon::isSystemTrayAvailable()) tray_->setVisible(show);
}

void MainWindow::HideToTray() {
  hiddenToTray_ = true;
  ShowTrayIcon(true);
  hide();
}

void MainWindow::RestoreFromTray() {
  hiddenToTray_ = false;
  // showNormal lifts a minimised window; raise and activateWindow bring it in front and give it
  // focus.
  if (isMinimized())
    showNormal();
  else
    show();
  raise();
  activateWindow();
}

void MainWindow::StartTimers() { statusTimer_->start(); }

void MainWindow::StopTimers() { statusTimer_->stop(); }

void MainWindow::SetFullScreen(bool on, int monitor) {
  // Returns early only when the state is unchanged and no monitor is named; a monitor number moves
  // a full-screen window to another screen.
  if (on == fullScreen_ && monitor == 0) return;
  if (on) {
    // The windowed geometry is saved only when entering from windowed mode, so changing screens
    // keeps the geometry that leaving full screen restores.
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
    // Panel and list come back as the settings say, not as they were before full screen.
    panel_->setVisible(settings_.panel);
    channelPane_->setVisible(settings_.playlist);
    statusBar()->show();
    // Restored after showNormal, so it is not overwritten by the normal-state geometry.
    if (!geometryBeforeFullScreen_.isEmpty()) restoreGeometry(geometryBeforeFullScreen_);
  }
  fullScreen_ = on;
  ApplyOnTop();
  SetCommandCaption(0, on ? UiText(QT_TRANSLATE_NOOP("strimora", "Выйти из полноэкранного режима"))
                          : UiText(QT_TRANSLATE_NOOP("strimora", "На полный экран")));
}

void MainWindow::SetCommandCaption(int id, const QString& text) {
  const auto it = mainActions_.find(id);
  if (it == mainActions_.end()) return;
  // A bound key is appended after a tab as "(key name)"; Qt shows the text after a tab in the
  // menu's shortcut column.
  const auto shortcut = shortcuts_.Of(id);
  it->second->setText(
      shortcut
          ? text + "\t(" + QString::fromStdString(KeyName(shortcut->key, shortcut->modifiers)) + ")"
          : text);
}

// The old "\t(…)" suffix is cut off before the new caption is set, so suffixes never pile up.
void MainWindow::AssignShortcut(const Shortcut& shortcut) {
  shortcuts_.Assign(shortcut);
  const auto it = mainActions_.find(shortcut.command);
  if (it == mainActions_.end()) return;
  QString caption = it->second->text();
  if (const auto tab = caption.indexOf('\t'); tab >= 0) caption.truncate(tab);
  SetCommandCaption(shortcut.command, caption);
}

void MainWindow::LoadShortcuts() {
  // The user's overrides are assigned after the defaults, so they are assigned last.
  for (const Shortcut& s : DefaultShortcuts()) AssignShortcut(s);
  app::WriteLog("set hotkeys done");
  for (const Shortcut& s : ReadKeyOverrides(app::AppFile(app::AppFileKind::UserSettings))) {
    AssignShortcut(s);
  }
}

bool MainWindow::RunShortcut(int virtualKey, int modifiers) {
  // Every command bound to the key runs, in the order CommandsFor returns; the result says whether
  // the key was bound at all.
  const std::vector<int> commands = shortcuts_.CommandsFor(virtualKey, modifiers);
  for (const int command : commands) RunCommand(command);
  return !commands.empty();
}

void MainWindow::RunCommand(int id) { commands_.Dispatch(CommandMenu::Main, id); }

void MainWindow::RunListCommand(int id) { commands_.Dispatch(CommandMenu::ChannelList, id); }

void MainWindow::RunUpdateCommand(int id) { commands_.Dispatch(CommandMenu::Update, id); }

void MainWindow::RefreshChannelList() {
  channelModel_->Refresh();
  channelView_->SelectChannel(channels::Channels().currentIndex);
  SyncViewControls();
}

void MainWindow::SyncViewControls() {
  favouritesButton_->setChecked(!channels::Channels().showAllChannels);
}

void MainWindow::FillListsMenu(QMenu* menu) {
  // Items 25 … are rebuilt each time the submenu opens; 22 and 23 stay.
  for (QAction* action : menu->actions()) {
    // actions() returns a list taken before the loop, so removing from the menu does not disturb
    // the iteration; deleteLater defers deletion to the event loop.
    if (action->data().toInt() >= kFirstProviderListCommand) {
      menu->removeAction(action);
      action->deleteLater();
    }
  }
  if (!providerLists) return;
  const std::vector<ProviderListEntry> entries = providerLists();
  // The first list of the profile cannot be removed while it is the current one.
  firstListIsCurrent_ = !entries.empty() && entries.front().current;
  listActions_[23]->setEnabled(commands_.IsEnabled(CommandMenu::ChannelList, 23));
  // Entry N of the list gets identifier 25 + N in list order; RunListCommand sends it to the
  // table.
  int id = kFirstProviderListCommand;
  for (const ProviderListEntry& entry : entries) {
    QAction* action = menu->addAction(MenuCaption(QString::fromStdString(entry.caption)));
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
  // Every action with an identifier above 68 is removed and deleted; entry 68 itself, the file
  // dialog, stays.
  for (auto it = mainActions_.upper_bound(kFirstChannelCommand); it != mainActions_.end();) {
    menu->removeAction(it->second);
    delete it->second;
    it = mainActions_.erase(it);
  }
  delete channelMenuNote_;
  channelMenuNote_ = nullptr;
  // Example: 3000 channels show 1 … 2047 and a greyed note that counts 3000 − 2047 = 953 more.
  const int shown = std::min(table.Count(), kMenuChannelCount);
  QList<QAction*> actions;
  actions.reserve(shown + 1);
  for (int n = 1; n <= shown; ++n) {
    auto* action = new QAction(
        MenuCaption(QString::number(n) + ". " + QString::fromStdString(table[n].name)), menu);
    const int id = kFirstChannelCommand + n;
    action->setData(id);
    action->setCheckable(true);
    connect(action, &QAction::triggered, this, [this, id] { RunCommand(id); });
    mainActions_[id] = action;
    actions.push_back(action);
  }
  if (table.Count() > shown) {
    channelMenuNote_ = new QAction(UiText(QT_TRANSLATE_NOOP("strimora", "Ещё каналов в списке: ")) +
                                       QString::number(table.Count() - shown),
                                   menu);
    channelMenuNote_->setEnabled(false);
    actions.push_back(channelMenuNote_);
  }
  // All actions are added in one call after the loop.
  menu->addActions(actions);
  MarkCurrentChannelInMenu();
}

void MainWindow::MarkCurrentChannelInMenu() {
  const int current = channels::Channels().currentIndex;
  // Starts at 69, the first channel action; only the current channel's item stays checked.
  for (auto it = mainActions_.lower_bound(kFirstChannelCommand + 1); it != mainActions_.end();
       ++it) {
    it->second->setChecked(it->first - kFirstChannelCommand == current);
  }
}

bool MainWindow::OpenMessageChannel() {
  // Replies are the strings HandleMessage returns.
  return channel_.Open(app::WindowChannelName(app::WindowRole::Main),
                       [this](const platform::WindowMessage& m) { return HandleMessage(m); });
}

void MainWindow::CloseMessageChannel() { channel_.Close(); }

// Close and Restore are queued to the UI thread and answered "OK" at once. Command and key
// messages wait up to 5000 ms for the UI thread and answer "TIMEOUT" when it does not finish in
// time. After closing is set, they answer "CLOSING" and do nothing.
std::string MainWindow::HandleMessage(const platform::WindowMessage& message) {
  using platform::MessageKind;
  switch (message.kind) {
    case MessageKind::Close:
      PostToUi([this] { close(); });
      return "OK";
    case MessageKind::Restore:
      // Restore goes through the hidden button, the same path another instance uses.
      PostToUi([this] { restoreButton_->click(); });
      return "OK";
    case MessageKind::Command: {
      // Answered once the command ran, like a synchronous window message.
      if (closing) return "CLOSING";
      const int id = message.value;
      auto done = CallOnUi<bool>(
          [this, id] {
            RunCommand(id);
            return true;
          },
          std::chrono::milliseconds(5000));
      return done ? "OK" : "TIMEOUT";
    }
    case MessageKind::QueryText:
      // Answered from the copies under fieldMutex_, without the UI thread.
      return FieldText(message.text);
    case MessageKind::KeyDown:
    case MessageKind::KeyUp:
    case MessageKind::AppCommand: {
      // Delivered on the window's thread; answered once handled.
      if (closing) return "CLOSING";
      // The message is copied into the lambda, so the lambda does not refer to the caller's object
      // even if it runs after the wait ended.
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
  // The names match the objectName of each label; an unknown name gets an empty answer.
  std::lock_guard lock(fieldMutex_);
  if (name == "ChName") return channelText_;
  if (name == "Status") return statusText_;
  if (name == "Message") return persistentText_;
  return {};
}

void MainWindow::SetStatusText(const QString& text) {
  // The label is set on the UI thread; the copy under the lock is what FieldText returns.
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

// The message disappears after 6000 ms.
void MainWindow::ShowMessage(const QString& text) { statusBar()->showMessage(text, 6000); }

void MainWindow::SetPersistentMessage(const QString& text) {
  persistentLabel_->setText(text);
  // The label is hidden while the text is empty.
  persistentLabel_->setVisible(!text.isEmpty());
  std::lock_guard lock(fieldMutex_);
  persistentText_ = text.toStdString();
}

void MainWindow::SetCommandEnabled(int id, bool enabled) {
  if (const auto it = mainActions_.find(id); it != mainActions_.end())
    it->second->setEnabled(enabled);
}

void MainWindow::SetChannelName(const QString& text) {
  channelLabel_->setText(text);
  std::lock_guard lock(fieldMutex_);
  channelText_ = text.toStdString();
}

void MainWindow::UpdateListSide() {
  // "playlist-side" on: the channel list stands left of the video.
  splitter_->insertWidget(settings_.playlistSide ? 0 : splitter_->count() - 1, channelPane_);
}

void MainWindow::AddSidePane(QWidget* pane) {
  sidePane_ = pane;
  pane->hide();
  // The side pane goes right after the video, starts hidden and gets no extra width on resize.
  splitter_->insertWidget(splitter_->indexOf(video_) + 1, pane);
  splitter_->setStretchFactor(splitter_->indexOf(pane), 0);
}

void MainWindow::ParkOffScreen() {
  QRect virtualScreen;
  for (QScreen* s : QGuiApplication::screens()) virtualScreen |= s->geometry();
  // Places the window 1024 pixels above and left of the union of all screens, so it is on none of
  // them.
  move(virtualScreen.topLeft() - QPoint(1024, 1024));
}

void MainWindow::ApplyLayoutSettings() {
  UpdateListSide();
  // The stored width includes the list and its handle (see CollectLayoutSettings), so both are
  // subtracted. Example: stored 1200 with list L and handle H leaves 1200 − L − H for the video,
  // never less than 320.
  const int listSpace = settings_.playlist ? kListWidth + splitter_->handleWidth() : 0;
  videoTarget_ =
      QSize(std::max(320, settings_.videoWidth - listSpace), std::max(180, settings_.videoHeight));
  channelPane_->setVisible(settings_.playlist);
  panel_->setVisible(settings_.panel);
  volumeSlider_->setValue(settings_.volume);
  muteButton_->setChecked(settings_.volumeMute);
  QPoint pos(settings_.videoLeft, settings_.videoTop);
  QScreen* screen = QGuiApplication::screenAt(pos);
  // Only with videoFixPos, and only when no screen holds the stored position.
  if (settings_.videoFixPos && !screen) {
    // Windows that lie outside every screen come back onto the primary one.
    pos = QGuiApplication::primaryScreen()->availableGeometry().topLeft() + QPoint(40, 40);
  }
  if (!screen) screen = QGuiApplication::primaryScreen();
  // A first guess; the exact fit waits for the layout of the shown window (showEvent).
  const int chromeHeight =
      (settings_.panel ? panel_->sizeHint().height() : 0) + statusBar()->sizeHint().height();
  // The window never starts larger than the screen it is on.
  const QRect available = screen->availableGeometry();
  // Example: an available area of 1920×1040, no list and chrome 60 caps the video at 1904×940.
  videoTarget_ =
      videoTarget_.boundedTo(QSize(std::max(320, available.width() - listSpace - 16),
                                   std::max(180, available.height() - chromeHeight - 40)));
  resize(videoTarget_.width() + listSpace, videoTarget_.height() + chromeHeight);
  SetListWidth(kListWidth);
  // Cleared by FitVideoArea after the first show; while set, CollectLayoutSettings keeps the
  // stored sizes.
  fitPending_ = true;
  // std::max keeps the clamp's upper bound at or above its lower bound, so a window wider or
  // taller than the screen sits at the screen's left or top edge.
  pos.setX(std::clamp(pos.x(), available.left(),
                      std::max(available.left(), available.right() - width())));
  pos.setY(std::clamp(pos.y(), available.top(),
                      std::max(available.top(), available.bottom() - height() - 30)));
  move(pos);
  ApplyOnTop();
  SyncMenus();
}

void MainWindow::SetListWidth(int width) {
  // Before the first layout the splitter has width 0, so the total is estimated from the target
  // video width.
  const int total = splitter_->width() > 0 ? splitter_->width() : videoTarget_.width() + width;
  const int side = sidePane_ && sidePane_->isVisible()
                       ? std::max(sidePane_->width(), sidePane_->minimumWidth())
                       : 0;
  // The video gets what is left, with two handles while the side pane shows. Example: total 1200,
  // list 260, no side pane and handle 5 give 935.
  const int video = std::max(1, total - width - side - splitter_->handleWidth() * (side ? 2 : 1));
  QList<int> sizes;
  for (int i = 0; i < splitter_->count(); ++i) {
    QWidget* w = splitter_->widget(i);
    // Each splitter slot gets its share: the list `width`, the side pane `side`, anything else the
    // video.
    sizes << (w == channelPane_ ? width : w == sidePane_ ? side : video);
  }
  splitter_->setSizes(sizes);
}

// Grows or shrinks the window until the video area has exactly the stored size, so that the
// sizes saved at close are the sizes restored at the next start.
void MainWindow::FitVideoArea() {
  // Runs once per ApplyLayoutSettings and not in full screen or maximised, where the window size
  // is not the user's.
  if (!fitPending_ || fullScreen_ || isMaximized()) return;
  fitPending_ = false;
  // The list is pinned before measuring and again after the resize, so it ends at kListWidth and
  // the difference lands on the video.
  if (channelPane_->isVisible()) SetListWidth(kListWidth);
  const QSize delta = videoTarget_ - video_->size();
  if (!delta.isNull()) resize(size() + delta);
  if (channelPane_->isVisible()) SetListWidth(kListWidth);
}

void MainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Queued with delay 0 so the fit runs after the shown window has its layout.
  if (fitPending_) QTimer::singleShot(0, this, [this] { FitVideoArea(); });
}

void MainWindow::CollectLayoutSettings() {
  // videoFs ends true exactly when the window is full screen or maximised.
  if (fullScreen_ || isMaximized()) {
    settings_.videoFs = fullScreen_ || isMaximized();
  } else {
    settings_.videoFs = false;
  }
  // normalGeometry is the geometry outside maximised and full-screen states, so the stored
  // position is the windowed one.
  const QRect frame = normalGeometry();
  settings_.videoLeft = frame.x();
  settings_.videoTop = frame.y();
  // A window never shown (started to the tray) keeps the stored sizes.
  if (!fitPending_) {
    settings_.videoWidth =
        video_->width() +
        (channelPane_->isVisible() ? channelPane_->width() + splitter_->handleWidth() : 0) +
        (sidePane_ && sidePane_->isVisible() ? sidePane_->width() + splitter_->handleWidth() : 0);
    settings_.videoHeight = video_->height();
  }
  // isVisibleTo ignores whether the window itself is shown, so a window hidden to the tray still
  // stores the pane's state.
  settings_.playlist = channelPane_->isVisibleTo(this) || (fullScreen_ && settings_.playlist);
  settings_.panel = panel_->isVisibleTo(this) || (fullScreen_ && settings_.panel);
  settings_.volume = volumeSlider_->value();
  settings_.volumeMute = muteButton_->isChecked();
  settings_.panelFs = false;
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // std::_Exit ends the process without destructors or atexit handlers.
  if (!formCreated) {
    // A close request before the form exists ends the process at once.
    std::_Exit(0);
  }
  // Qt never closes the window itself; onCloseRequested does the shutdown. exchange lets only the
  // first request through, and HandleMessage sees closing from then on.
  event->ignore();
  if (closing.exchange(true)) return;
  if (onCloseRequested) onCloseRequested();
}

// Enter and Down in the search box move into the list, on the first channel it shows.
bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  // Down, Return and Enter are consumed here; every other key still reaches the line edit.
  if (watched == filter_ && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Down || key == Qt::Key_Return || key == Qt::Key_Enter) {
      channelView_->setFocus();
      channelView_->SelectFirstShownChannel();
      return true;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
  // Esc and Enter leave the mosaic before anything else they do.
  const int pressed = event->key();
  // In the mosaic, Esc, Return and Enter run command 3 and nothing else.
  if (mosaicShown() &&
      (pressed == Qt::Key_Escape || pressed == Qt::Key_Return || pressed == Qt::Key_Enter)) {
    RunCommand(3);
    event->accept();
    return;
  }
  // Esc leaves full screen only when the mosaic did not take it.
  if (event->key() == Qt::Key_Escape && fullScreen_) {
    SetFullScreen(false);
    return;
  }
  // Media keys are multimedia commands.
  if (const auto appCommand = AppCommandOfQtKey(pressed)) {
    DeliverAppCommand(*this, *appCommand);
    event->accept();
    return;
  }
  // Keys the focused control left alone reach the commands bound to them.
  const auto key = VirtualKeyOf(event->key(), event->modifiers().testFlag(Qt::KeypadModifier));
  // The video key hook gets the key first; when it declines, the bound shortcuts run, and only an
  // unbound key goes to QMainWindow.
  if (key && videoKeyHook && videoKeyHook(*key, ModifierSetOf(event->modifiers()))) {
    event->accept();
    return;
  }
  if (key && RunShortcut(*key, ModifierSetOf(event->modifiers()))) {
    event->accept();
    return;
  }
  QMainWindow::keyPressEvent(event);
}

}  // namespace strimora::ui
