// The settings window: the channel page (the picture, deinterlace, aspect, crop, guide, audio
// and logo settings of the channel on screen, and the settings common to all channels) and the
// playback page (network interface, caching, audio language and device, video output,
// hardware decoding, recording folder, relay). Every change goes into the switcher's panel
// values and is applied at once (ApplyNow / ApplyGlobals); the window only draws them.
#pragma once

#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "app/settings_keys.h"
#include "playback/channel_switcher.h"

class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QSlider;
class QTabWidget;
class QTimer;

namespace strimora::ui {

class LogoStrip;
class ServicesPage;

// The pages of the window, in tab order.
inline constexpr int kChannelPage = 0;
inline constexpr int kPlaybackPage = 1;
inline constexpr int kServicesPage = 2;
class RemoteSettingsBox;

class SettingsWindow : public QWidget {
  Q_OBJECT
 public:
  SettingsWindow(playback::ChannelSwitcher& switcher, app::FormSettings& form,
                 QWidget* parent = nullptr);

  // Redraws every control from the switcher's panel values (after a switch loaded them).
  void LoadFromPanel();
  void SetCaptions(const QString& title, const QString& addressLine);
  void EnableCropBoxes(bool enabled);
  // The stream has `count` audio tracks: the box gets that many numbered entries.
  void SetAudioTrackCount(int count, int current);
  // The guide names the guide folder offers, as the drop-down list of the guide-name field
  // (the typed text stays).
  void SetGuideNames(const std::vector<std::string>& names);
  // The logo library: its names fill the logo chooser, its pictures the logo box.
  void SetLogoLibrary(const LogoStrip* library);
  // The services page (update notice, reports).
  ServicesPage* servicesPage() const { return services_; }
  // Shows the window on the given page (0 channel, 1 playback), centred over `over`.
  void ShowPage(int page, QWidget* over);
  int currentPage() const;
  // The playback page's remote-control controls.
  RemoteSettingsBox* remoteBox() const { return remote_; }

  // The playback page's values written back into the form settings (saved at close).
  void StoreGlobalsInForm();
  // The form settings' values as the switcher's global panel (start-up).
  static void LoadGlobalsFromForm(const app::FormSettings& form, playback::GlobalPanel& global);

  // The channel-list address field: shows `address`; a changed address goes to the handler.
  void SetListAddress(const QString& address);
  std::function<void(const std::string&)> onListAddressChanged;
  std::function<void()> onChooseProvider;

 private:
  QWidget* BuildChannelPage();
  QWidget* BuildCommonBox(QWidget* parent);
  QWidget* BuildPlaybackPage();
  QWidget* BuildLanguageRow(QWidget* parent);
  QSlider* AddSlider(QGridLayout* grid, int row, const QString& caption, int min, int max,
                     playback::Sender sender, int playback::ChannelPanel::*field);
  void Changed(playback::Sender sender);
  void GlobalChanged();
  // The device box from the devices known so far (the chosen device stays chosen).
  void FillAudioDevices();
  // Asks the player thread for libvlc's devices; the box is refilled when they arrive.
  void RequestAudioDevices();
  void AudioDevicesFound(std::vector<playback::AudioDevice> devices);
  void ShowLogoBox();

  playback::ChannelSwitcher& switcher_;
  app::FormSettings& form_;
  bool loading_ = false;
  std::vector<playback::AudioDevice> audioDevices_;  // the last answer of the player thread
  bool audioDevicesAsked_ = false;                   // a question is out

  QTabWidget* tabs_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* address_ = nullptr;
  struct SliderRow {
    QSlider* slider;
    QLabel* value;
    int playback::ChannelPanel::*field;
  };
  std::vector<SliderRow> sliders_;
  QComboBox* deinterlace_ = nullptr;
  QComboBox* aspect_ = nullptr;
  QCheckBox* crop_ = nullptr;
  QLineEdit* cropWidth_ = nullptr;
  QLineEdit* cropHeight_ = nullptr;
  QLineEdit* cropLeft_ = nullptr;
  QLineEdit* cropTop_ = nullptr;
  QTimer* cropTimer_ = nullptr;
  QComboBox* guideName_ = nullptr;
  QSlider* guideShift_ = nullptr;
  QLabel* guideShiftValue_ = nullptr;
  QComboBox* audioTrack_ = nullptr;
  QCheckBox* mono_ = nullptr;
  QComboBox* logo_ = nullptr;
  QLabel* logoBox_ = nullptr;
  const LogoStrip* logos_ = nullptr;
  QCheckBox* cmnDeinterlaceOn_ = nullptr;
  QComboBox* cmnDeinterlace_ = nullptr;
  QCheckBox* cmnRatioOn_ = nullptr;
  QComboBox* cmnRatio_ = nullptr;
  QCheckBox* cmnCroppingOn_ = nullptr;
  QCheckBox* cmnCropping_ = nullptr;

  QComboBox* multicast_ = nullptr;
  QComboBox* cache_ = nullptr;
  QComboBox* audioLanguage_ = nullptr;
  QComboBox* audioDevice_ = nullptr;
  QCheckBox* openGl_ = nullptr;
  QCheckBox* hwDecoding_ = nullptr;
  QLineEdit* recDir_ = nullptr;
  QCheckBox* relay_ = nullptr;
  QLineEdit* listAddress_ = nullptr;
  QComboBox* language_ = nullptr;   // the "language" setting: "ru" or "en"
  QLabel* languageNote_ = nullptr;  // shown when the choice differs from the running language
  ServicesPage* services_ = nullptr;
  RemoteSettingsBox* remote_ = nullptr;
};

}  // namespace strimora::ui
