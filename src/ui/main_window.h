// The player's main window: the video area, the control panel, the channel list beside the
// video, the status line, the tray icon and the main menu. Every user action is a main-menu
// command (RunCommand); other processes reach the window through its message channel.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QSystemTrayIcon>
#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/settings_keys.h"
#include "platform/message_channel.h"
#include "ui/commands.h"
#include "ui/shortcuts.h"

class QLabel;
class QPushButton;
class QSlider;
class QSplitter;
class QStackedLayout;
class QToolButton;
class QLineEdit;
class QTimer;

namespace strimora::ui {

class VideoWidget;
class MosaicView;
class ChannelListView;
class ChannelListModel;

// One entry of the "Списки" submenu (a provider list kept in this profile).
struct ProviderListEntry {
  std::string caption;  // its address, "<None>" when empty
  bool current = false;
};

class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  explicit MainWindow(app::FormSettings& settings);
  ~MainWindow() override;

  // Every command runs through the one table: menus, keys, the tray, the message channel and
  // the remote control reach it by identifier.
  void RunCommand(int id);
  void RunListCommand(int id);
  void RunUpdateCommand(int id);
  CommandTable& commands() { return commands_; }
  // Channel under the cursor when the channel-list menu opened.
  int menuChannel() const { return menuChannel_; }
  // The first channel list of the profile is the current one (it cannot be removed).
  bool firstListIsCurrent() const { return firstListIsCurrent_; }
  // Brings enabled states, tooltips and check marks of every menu in line with the table.
  void SyncMenus();
  // Binds a key to a command and shows it in the command's caption ("…\t(Ctrl+P)").
  void AssignShortcut(const Shortcut& shortcut);
  // The defaults, then the "Keys" section of the user settings.
  void LoadShortcuts();
  const ShortcutMap& shortcuts() const { return shortcuts_; }
  // Runs the command bound to a key; false when none is.
  bool RunShortcut(int virtualKey, int modifiers);

  // Opens the message channel of the main window class (other processes find the window).
  bool OpenMessageChannel();
  void CloseMessageChannel();

  // Text of a named field ("ChName", "Status") for text queries of other processes.
  std::string FieldText(const std::string& name) const;
  void SetStatusText(const QString& text);
  void SetChannelName(const QString& text);
  // A short message for the user (list loaded, errors), shown for a few seconds.
  void ShowMessage(const QString& text);
  // A message that stays until it is cleared with an empty text ("Ожидание сети…"); other
  // processes read it as the field "Message".
  void SetPersistentMessage(const QString& text);
  // Enables or disables a main-menu command (the guide update while one runs).
  void SetCommandEnabled(int id, bool enabled);

  // Window layout from and to the settings.
  void ApplyLayoutSettings();
  void CollectLayoutSettings();
  void ParkOffScreen();
  // The GStreamer engine plays: recording, snapshots, the surfing grid and the channel
  // options page are disabled (that engine has none of them).
  void DisableForAlternativeEngine();
  // True while a channel plays through GStreamer although libvlc is the engine: what the
  // alternative engine lacks is greyed meanwhile too.
  std::function<bool()> gstreamerPlays;

  VideoWidget* video() const { return video_; }
  MosaicView* mosaicView() const { return mosaicView_; }
  // The mosaic's grid takes the video area's place, or gives it back.
  void ShowMosaic(bool shown);
  bool mosaicShown() const;
  ChannelListView* channelView() const { return channelView_; }
  ChannelListModel* channelModel() const { return channelModel_; }
  QToolButton* updateButton() const { return updateButton_; }
  QSlider* volumeSlider() const { return volumeSlider_; }
  QToolButton* muteButton() const { return muteButton_; }
  QToolButton* recordButton() const { return recordButton_; }
  // The panel's position label ("0:00:00 / 0:00:00") and play button state.
  void SetPositionText(const QString& text);
  void SetPlayingState(bool playing);
  // Redraws the channel list after the table changed (a load, a view change).
  void RefreshChannelList();
  // The "Каналы" submenu: entry 0 and one item per channel, command 68 + N, for the first
  // kMenuChannelCount channels; a disabled last item tells how many more the list holds.
  void RebuildChannelMenu();
  void MarkCurrentChannelInMenu();
  QMenu* mainMenu() const { return mainMenu_; }
  QMenu* channelsSubmenu() const;
  bool IsFullScreenVideo() const { return fullScreen_; }
  void SetFullScreen(bool on, int monitor = 0);

  // A pane beside the video, between it and the channel list (the day guide); hidden until
  // its owner shows it, and given its own width out of the video area's.
  void AddSidePane(QWidget* pane);
  QWidget* sidePane() const { return sidePane_; }
  QWidget* channelPane() const { return channelPane_; }
  // Enlarges the picture by `percent` about the video area's centre (0: the area itself); the
  // edges beyond the area are cut off.
  void SetVideoZoom(int percent);

  // Start-up and shut-down hooks of the player role.
  std::function<void()> onCloseRequested;  // runs the shut-down sequence once
  std::function<void(bool)> onStatusTick;  // the 800 ms status tick (argument: first tick)
  // Consulted before a channel command (68 + N) runs; true when it took the command over.
  std::function<bool(int)> channelCommandGate;
  std::function<void(int)> onSwitchChannel;    // play channel N
  std::function<void(int)> onChannelSettings;  // the settings window on channel N's page
  std::function<void(bool)> onReloadPlaylist;  // argument: overwrite every channel's settings
  std::function<std::vector<ProviderListEntry>()> providerLists;
  // Keys of the video window handled before the shortcuts (channel-number entry); true when
  // the key was taken. Arguments: virtual key, modifier set.
  std::function<bool(int, int)> videoKeyHook;
  // Multimedia commands (Qt's media keys, the message channel, the remote control); true when
  // handled.
  std::function<bool(int)> appCommandHook;
  bool formCreated = false;
  std::atomic<bool> closing{false};
  std::string restartLine;  // follow-up command line stored by the settings or list dialogs

  void StartTimers();
  void StopTimers();
  void ShowTrayIcon(bool show);
  void HideToTray();
  void RestoreFromTray();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void BuildPanel(QWidget* panel);
  void BuildChannelPane(QWidget* pane);
  void BuildMenus();
  void BuildTray();
  std::string HandleMessage(const platform::WindowMessage& message);
  void UpdateListSide();
  void SyncViewControls();
  void SyncMenuChecks();
  void RegisterWindowCommands();
  void RestrictForAlternativeEngine();
  bool OnGstreamer() const;
  void ApplyOnTop();
  void FillListsMenu(QMenu* menu);
  void SetListWidth(int width);
  void FitVideoArea();

  static constexpr int kListWidth = 280;

  app::FormSettings& settings_;
  VideoWidget* video_ = nullptr;
  MosaicView* mosaicView_ = nullptr;
  class VideoStackLayout;
  VideoStackLayout* videoStack_ = nullptr;  // the video area or the mosaic
  QSplitter* splitter_ = nullptr;
  QWidget* channelPane_ = nullptr;
  QWidget* sidePane_ = nullptr;
  QWidget* panel_ = nullptr;
  ChannelListView* channelView_ = nullptr;
  ChannelListModel* channelModel_ = nullptr;
  int menuChannel_ = 0;  // channel under the cursor when the list menu opened
  QLineEdit* filter_ = nullptr;
  QToolButton* favouritesButton_ = nullptr;
  QToolButton* updateButton_ = nullptr;
  QToolButton* playButton_ = nullptr;
  QToolButton* muteButton_ = nullptr;
  QToolButton* recordButton_ = nullptr;
  QSlider* volumeSlider_ = nullptr;
  QLabel* positionLabel_ = nullptr;
  QLabel* statusLabel_ = nullptr;
  QLabel* channelLabel_ = nullptr;
  QPushButton* restoreButton_ = nullptr;
  QMenu* mainMenu_ = nullptr;
  QMenu* listMenu_ = nullptr;
  QMenu* updateMenu_ = nullptr;
  std::map<int, QAction*> mainActions_;
  QAction* channelMenuNote_ = nullptr;  // "Ещё каналов в списке: N" (longer lists only)
  std::map<int, QAction*> listActions_;
  bool alternativeEngine_ = false;
  bool recordGreyed_ = false;  // the record button is greyed for GStreamer
  std::map<int, QAction*> updateActions_;
  CommandTable commands_;
  bool firstListIsCurrent_ = false;
  ShortcutMap shortcuts_;
  void SetCommandCaption(int id, const QString& text);
  QSystemTrayIcon* tray_ = nullptr;
  QTimer* statusTimer_ = nullptr;
  bool firstTick_ = true;
  bool fullScreen_ = false;
  QSize videoTarget_;        // video area size the stored layout asks for
  bool fitPending_ = false;  // the window is not yet fitted to videoTarget_
  bool hiddenToTray_ = false;
  QByteArray geometryBeforeFullScreen_;
  platform::MessageChannel channel_;
  // Texts the message channel answers from its own thread.
  mutable std::mutex fieldMutex_;
  std::string statusText_;
  std::string channelText_;
  std::string persistentText_;
  QLabel* persistentLabel_ = nullptr;
};

}  // namespace strimora::ui
