/*
 * Builds the settings window's tabs and ties every control to the switcher's panel values. Each
 * control's handler writes its value into `switcher_.channelPanel()` or `switcher_.globalPanel()`
 * and then calls `ApplyNow` with a `Sender` naming the change. `LoadFromPanel` redraws the
 * controls from those panels with `loading_` set, and every handler that checks `loading_` returns
 * early, so redrawing never writes values back or applies them. The audio device list is fetched
 * on the player thread and comes back as a queued call. `StoreGlobalsInForm` and
 * `LoadGlobalsFromForm` copy the playback values between the global panel and the form settings.
 */
#include "ui/settings_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QSlider>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "app/profile.h"
#include "app/settings.h"
#include "channels/channel_table.h"
#include "channels/provider_list.h"
#include "net/http.h"
#include "remote/remote_server.h"
#include "ui/logo_strip.h"
#include "ui/provider_dialog.h"
#include "ui/remote_settings_box.h"
#include "ui/services_page.h"
#include "ui/translations.h"
#include "ui/ui_text.h"
#include "ui/ui_thread.h"

namespace strimora::ui {

using playback::ChannelPanel;
using playback::Sender;

namespace {

// Converts using the string's size rather than a terminating zero, so every byte of the range is
// read as UTF-8.
QString Utf8(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Slider values are shown the way the player receives them: 100 is 1, 125 is 1.25.
QString SliderText(int value, bool plain) {
  // `plain` is true only for the hue slider (see `AddSlider`), so hue shows its degrees as a whole
  // number from -180 to 180.
  if (plain) return QString::number(value);
  // Up to 4 significant digits: 125 gives "1.25", 1000 gives "10" and 1 gives "0.01".
  return QString::number(value / 100.0, 'g', 4);
}

// The guide shift in hours, with "+" before positive numbers.
QString ShiftText(int hours) {
  // For example, 3 gives "+3 ч", -2 gives "-2 ч" and 0 gives "0 ч" (no sign).
  return UiText(QT_TRANSLATE_NOOP("strimora", "%1 ч"))
      .arg(hours > 0 ? "+" + QString::number(hours) : QString::number(hours));
}

// Picks the entry that matches exactly. Otherwise an editable box gets the text typed into its
// field, and a non-editable box keeps its current entry.
void SelectText(QComboBox* box, const QString& text) {
  const int index = box->findText(text);
  if (index >= 0) {
    box->setCurrentIndex(index);
  } else if (box->isEditable()) {
    box->setEditText(text);
  }
}

// The pause after the last keystroke in a crop field before the crop is applied. Each keystroke
// restarts the single-shot timer.
constexpr int kCropApplyDelayMs = 700;

}  // namespace

// Tabs are added as channel, playback, services, which gives indices 0, 1 and 2, matching
// `kChannelPage`, `kPlaybackPage` and `kServicesPage`.
SettingsWindow::SettingsWindow(playback::ChannelSwitcher& switcher, app::FormSettings& form,
                               QWidget* parent)
    : QWidget(parent, Qt::Window), switcher_(switcher), form_(form) {
  setObjectName("frmCfg");
  setWindowTitle(UiText(QT_TRANSLATE_NOOP("strimora", "Настройки")));
  auto* column = new QVBoxLayout(this);
  tabs_ = new QTabWidget(this);
  tabs_->addTab(BuildChannelPage(), UiText(QT_TRANSLATE_NOOP("strimora", "Канал")));
  tabs_->addTab(
      BuildPlaybackPage(),
      UiText(QT_TRANSLATE_NOOP3("strimora", "Воспроизведение", "settings page")));
  // The services page starts from the form's stored switches. The option's visibility comes from
  // `form_.updateCheckOptionVisible`.
  services_ = new ServicesPage(form_.updateCheck, form_.updateCheckOptionVisible,
                               form_.reportConsent, this);
  // Only mirrors the two switches into `form_`. Nothing is sent to the switcher.
  services_->onChanged = [this] {
    form_.updateCheck = services_->updateCheck();
    form_.reportConsent = services_->reportsAllowed();
  };
  tabs_->addTab(services_, UiText(QT_TRANSLATE_NOOP("strimora", "Сервис")));
  column->addWidget(tabs_);
  auto* close = new QPushButton(UiText(QT_TRANSLATE_NOOP("strimora", "Закрыть")), this);
  // Close only hides the window, so its widgets and state survive until the next `ShowPage`.
  connect(close, &QPushButton::clicked, this, &QWidget::hide);
  auto* row = new QHBoxLayout();
  row->addStretch(1);
  row->addWidget(close);
  column->addLayout(row);

  // Fast typing in the crop fields ends in a single `ApplyNow(Sender::CropBox)`, fired
  // `kCropApplyDelayMs` after the last edit.
  cropTimer_ = new QTimer(this);
  cropTimer_->setSingleShot(true);
  cropTimer_->setInterval(kCropApplyDelayMs);
  connect(cropTimer_, &QTimer::timeout, this, [this] { switcher_.ApplyNow(Sender::CropBox); });
}

// The row is stored in `sliders_` so that `LoadFromPanel` can set every slider through its member
// pointer `field`. The returned slider needs no further wiring.
QSlider* SettingsWindow::AddSlider(QGridLayout* grid, int row, const QString& caption, int min,
                                   int max, Sender sender, int ChannelPanel::*field) {
  auto* slider = new QSlider(Qt::Horizontal, this);
  slider->setRange(min, max);
  auto* value = new QLabel(this);
  value->setMinimumWidth(40);
  // Hue is the only field shown as a plain number. The others are shown divided by 100.
  const bool plain = field == &ChannelPanel::hue;
  grid->addWidget(new QLabel(caption, this), row, 0);
  grid->addWidget(slider, row, 1);
  grid->addWidget(value, row, 2);
  sliders_.push_back({slider, value, field});
  connect(slider, &QSlider::valueChanged, this, [this, value, field, sender, plain](int v) {
    value->setText(SliderText(v, plain));
    // The label is updated before the `loading_` check, so redraws from `LoadFromPanel` refresh it
    // too.
    if (loading_) return;
    switcher_.channelPanel().*field = v;
    Changed(sender);
  });
  return slider;
}

QWidget* SettingsWindow::BuildChannelPage() {
  auto* page = new QWidget(this);
  auto* column = new QVBoxLayout(page);
  title_ = new QLabel(page);
  QFont bold = title_->font();
  bold.setBold(true);
  // The channel title is drawn bold at 1.15 times the default size. For example, 9 pt becomes
  // about 10.35 pt.
  bold.setPointSizeF(bold.pointSizeF() * 1.15);
  title_->setFont(bold);
  address_ = new QLabel(page);
  address_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  address_->setStyleSheet("color: #a0a6ae;");
  column->addWidget(title_);
  column->addWidget(address_);

  auto* picture = new QGroupBox(UiText(QT_TRANSLATE_NOOP("strimora", "Изображение")), page);
  auto* grid = new QGridLayout(picture);
  // Ranges in slider units, where 100 means 1: contrast and brightness run 0 to 2, saturation 0 to
  // 3 and gamma 0.01 to 10.
  AddSlider(grid, 0, UiText(QT_TRANSLATE_NOOP("strimora", "Контраст")), 0, 200, Sender::Contrast,
            &ChannelPanel::contrast);
  AddSlider(grid, 1, UiText(QT_TRANSLATE_NOOP("strimora", "Яркость")), 0, 200, Sender::Brightness,
            &ChannelPanel::brightness);
  AddSlider(grid, 2, UiText(QT_TRANSLATE_NOOP("strimora", "Оттенок")), -180, 180, Sender::Hue,
            &ChannelPanel::hue);
  AddSlider(grid, 3, UiText(QT_TRANSLATE_NOOP("strimora", "Насыщенность")), 0, 300,
            Sender::Saturation, &ChannelPanel::saturation);
  AddSlider(grid, 4, UiText(QT_TRANSLATE_NOOP("strimora", "Гамма")), 1, 1000, Sender::Gamma,
            &ChannelPanel::gamma);
  auto* reset = new QPushButton(UiText(QT_TRANSLATE_NOOP("strimora", "Сбросить")), picture);
  connect(reset, &QPushButton::clicked, this, [this] {
    auto& panel = switcher_.channelPanel();
    // Resets to the neutral values: 100 (shown as 1) for the four factors and 0 for hue.
    // `LoadFromPanel` redraws with `loading_` set, so the five slider signals apply nothing. The
    // single `Changed` call then applies the reset.
    panel.contrast = panel.brightness = panel.saturation = panel.gamma = 100;
    panel.hue = 0;
    LoadFromPanel();
    Changed(Sender::Contrast);
  });
  grid->addWidget(reset, 5, 1, Qt::AlignLeft);
  column->addWidget(picture);

  auto* video = new QGroupBox(UiText(QT_TRANSLATE_NOOP("strimora", "Видео и звук")), page);
  auto* form = new QFormLayout(video);
  deinterlace_ = new QComboBox(video);
  for (auto mode : playback::kDeinterlaceModes) deinterlace_->addItem(Utf8(std::string(mode)));
  // `index` is -1 while the box is empty, and that case is ignored.
  connect(deinterlace_, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (loading_ || index < 0) return;
    switcher_.channelPanel().deinterlace = index;
    Changed(Sender::Deinterlace);
  });
  form->addRow(UiText(QT_TRANSLATE_NOOP("strimora", "Деинтерлейсинг")), deinterlace_);
  aspect_ = new QComboBox(video);
  aspect_->setEditable(true);
  for (auto ratio : playback::kAspectRatios) aspect_->addItem(Utf8(std::string(ratio)));
  connect(aspect_, &QComboBox::currentTextChanged, this, [this](const QString& text) {
    if (loading_) return;
    // The typed or chosen ratio is stored trimmed, so " 4:3 " is stored as "4:3".
    switcher_.channelPanel().aspect = text.trimmed().toStdString();
    Changed(Sender::Aspect);
  });
  form->addRow(UiText(QT_TRANSLATE_NOOP("strimora", "Пропорции")), aspect_);

  auto* cropRow = new QHBoxLayout();
  crop_ = new QCheckBox(UiText(QT_TRANSLATE_NOOP("strimora", "Обрезать")), video);
  cropRow->addWidget(crop_);
  // One validator, owned by the window, is shared by the four crop fields. It limits their input
  // to integers from 0 to 10000.
  auto* validator = new QIntValidator(0, 10000, this);
  // Captures `video`, `cropRow` and `validator` by reference. It is only called within this
  // function, while those locals still exist.
  auto cropBox = [&](std::string ChannelPanel::*field, const QString& hint) {
    auto* box = new QLineEdit(video);
    box->setValidator(validator);
    box->setPlaceholderText(hint);
    box->setMinimumWidth(72);
    box->setMaximumWidth(84);
    cropRow->addWidget(box);
    // `textEdited` fires only on user edits, not on `setText` from `LoadFromPanel`, so this
    // handler needs no `loading_` check.
    connect(box, &QLineEdit::textEdited, this, [this, field](const QString& text) {
      switcher_.channelPanel().*field = text.toStdString();
      cropTimer_->start();  // several digits make one change
    });
    return box;
  };
  cropWidth_ = cropBox(&ChannelPanel::cropWidth, UiText(QT_TRANSLATE_NOOP("strimora", "ширина")));
  cropHeight_ = cropBox(&ChannelPanel::cropHeight, UiText(QT_TRANSLATE_NOOP("strimora", "высота")));
  cropLeft_ = cropBox(&ChannelPanel::cropLeft, UiText(QT_TRANSLATE_NOOP("strimora", "слева")));
  cropTop_ = cropBox(&ChannelPanel::cropTop, UiText(QT_TRANSLATE_NOOP("strimora", "сверху")));
  // The fields are enabled or disabled before the `loading_` check, so a redraw also sets them to
  // match the panel.
  connect(crop_, &QCheckBox::toggled, this, [this](bool on) {
    EnableCropBoxes(on);
    if (loading_) return;
    switcher_.channelPanel().crop = on;
    Changed(Sender::CropCheck);
  });
  form->addRow(QString(), cropRow);

  audioTrack_ = new QComboBox(video);
  // Fills the box before its signal is connected. An empty box reports index -1, which is clamped
  // to 0 ("None").
  SetAudioTrackCount(playback::kAudioTrackBoxEntries - 1, -1);
  connect(audioTrack_, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (loading_ || index < 0) return;
    // Index 0 is "None", and index n is track n.
    switcher_.channelPanel().audioTrack = index;
    Changed(Sender::AudioTrack);
  });
  mono_ = new QCheckBox(UiText(QT_TRANSLATE_NOOP("strimora", "Моно")), video);
  connect(mono_, &QCheckBox::toggled, this, [this](bool on) {
    if (loading_) return;
    switcher_.channelPanel().mono = on;
    Changed(Sender::Mono);
  });
  auto* audioRow = new QHBoxLayout();
  audioRow->addWidget(audioTrack_, 1);
  audioRow->addWidget(mono_);
  form->addRow(UiText(QT_TRANSLATE_NOOP("strimora", "Аудиодорожка")), audioRow);
  column->addWidget(video);

  auto* guide =
      new QGroupBox(UiText(QT_TRANSLATE_NOOP("strimora", "Телепрограмма и логотип")), page);
  auto* guideForm = new QFormLayout(guide);
  guideName_ = new QComboBox(guide);
  guideName_->setEditable(true);
  // The guide name is stored as typed, untrimmed, on every text change.
  connect(guideName_, &QComboBox::currentTextChanged, this, [this](const QString& text) {
    if (loading_) return;
    switcher_.channelPanel().guideName = text.toStdString();
    Changed(Sender::GuideChannel);
  });
  guideForm->addRow(UiText(QT_TRANSLATE_NOOP("strimora", "Канал в телепрограмме")), guideName_);
  auto* shiftRow = new QHBoxLayout();
  guideShift_ = new QSlider(Qt::Horizontal, guide);
  guideShift_->setRange(playback::kGuideShiftMin, playback::kGuideShiftMax);
  guideShiftValue_ = new QLabel(guide);
  guideShiftValue_->setMinimumWidth(48);
  shiftRow->addWidget(guideShift_, 1);
  shiftRow->addWidget(guideShiftValue_);
  // Works like `AddSlider`: the label always follows the value, and only user moves are written
  // and applied.
  connect(guideShift_, &QSlider::valueChanged, this, [this](int v) {
    guideShiftValue_->setText(ShiftText(v));
    if (loading_) return;
    switcher_.channelPanel().guideShift = v;
    Changed(Sender::GuideShift);
  });
  guideForm->addRow(UiText(QT_TRANSLATE_NOOP("strimora", "Сдвиг")), shiftRow);
  // The logo chooser: "Auto", the library's names, or a typed web address; the box beside it
  // shows the library picture the choice gives for the channel on screen.
  auto* logoRow = new QHBoxLayout();
  logo_ = new QComboBox(guide);
  logo_->setEditable(true);
  logo_->addItem("Auto");
  logoBox_ = new QLabel(guide);
  logoBox_->setObjectName("logoBox");
  logoBox_->setFixedSize(LogoStrip::kSide + 4, LogoStrip::kSide + 4);
  logoBox_->setAlignment(Qt::AlignCenter);
  logoBox_->setFrameShape(QFrame::StyledPanel);
  logoRow->addWidget(logo_, 1);
  logoRow->addWidget(logoBox_);
  // "Auto" is stored as an empty logo. The preview box is refreshed even during redraws.
  auto logoChanged = [this] {
    ShowLogoBox();
    if (loading_) return;
    const QString text = logo_->currentText().trimmed();
    switcher_.channelPanel().logo = text == "Auto" ? std::string() : text.toStdString();
    Changed(Sender::Logo);
  };
  // Applies on a picked entry or a confirmed typed text, not on each keystroke. Programmatic
  // changes from `SetLogoLibrary` and `LoadFromPanel` do not emit either signal.
  connect(logo_, &QComboBox::activated, this, logoChanged);
  connect(logo_->lineEdit(), &QLineEdit::editingFinished, this, logoChanged);
  guideForm->addRow(UiText(QT_TRANSLATE_NOOP("strimora", "Логотип")), logoRow);
  column->addWidget(guide);
  column->addWidget(BuildCommonBox(page));
  column->addStretch(1);
  return page;
}

// Builds the box of settings shared by all channels. Any of its six controls runs `commonChanged`,
// which reads all six controls, writes them into `globalPanel().common`, saves them, mirrors them
// into `form_` and reloads the channel settings with the matching sender.
QWidget* SettingsWindow::BuildCommonBox(QWidget* parent) {
  auto* box = new QGroupBox(
      UiText(QT_TRANSLATE_NOOP("strimora", "Общие настройки для всех каналов")), parent);
  auto* grid = new QGridLayout(box);
  cmnDeinterlaceOn_ = new QCheckBox(UiText(QT_TRANSLATE_NOOP("strimora", "Деинтерлейсинг")), box);
  cmnDeinterlace_ = new QComboBox(box);
  for (auto mode : playback::kDeinterlaceModes) cmnDeinterlace_->addItem(Utf8(std::string(mode)));
  cmnRatioOn_ = new QCheckBox(UiText(QT_TRANSLATE_NOOP("strimora", "Пропорции")), box);
  cmnRatio_ = new QComboBox(box);
  cmnRatio_->setEditable(true);
  for (auto ratio : playback::kAspectRatios) cmnRatio_->addItem(Utf8(std::string(ratio)));
  cmnCroppingOn_ = new QCheckBox(UiText(QT_TRANSLATE_NOOP("strimora", "Обрезка")), box);
  cmnCropping_ = new QCheckBox(UiText(QT_TRANSLATE_NOOP("strimora", "Обрезать")), box);
  grid->addWidget(cmnDeinterlaceOn_, 0, 0);
  grid->addWidget(cmnDeinterlace_, 0, 1);
  grid->addWidget(cmnRatioOn_, 1, 0);
  grid->addWidget(cmnRatio_, 1, 1);
  grid->addWidget(cmnCroppingOn_, 2, 0);
  grid->addWidget(cmnCropping_, 2, 1);

  // A common box switched on or off reloads the channel's own values into the panel first.
  auto commonChanged = [this](Sender sender) {
    if (loading_) return;
    auto& common = switcher_.globalPanel().common;
    common.deinterlaceOn = cmnDeinterlaceOn_->isChecked();
    // `currentIndex` is -1 for an empty box, and that case is stored as 0.
    common.deinterlace = std::max(0, cmnDeinterlace_->currentIndex());
    common.ratioOn = cmnRatioOn_->isChecked();
    common.ratio = cmnRatio_->currentText().trimmed().toStdString();
    common.croppingOn = cmnCroppingOn_->isChecked();
    common.cropping = cmnCropping_->isChecked();
    common.Save();
    form_.cmnDeinterlaceOn = common.deinterlaceOn;
    form_.cmnDeinterlace = common.deinterlace;
    form_.cmnRatioOn = common.ratioOn;
    form_.cmnRatio = common.ratio;
    form_.cmnCroppingOn = common.croppingOn;
    form_.cmnCropping = common.cropping;
    switcher_.ReloadChannelSettings(sender);
  };
  // `[=]` copies the `commonChanged` lambda, which holds `this`. The copies stay valid after this
  // function returns.
  connect(cmnDeinterlaceOn_, &QCheckBox::toggled, this,
          [=] { commonChanged(Sender::CommonDeinterlace); });
  connect(cmnDeinterlace_, &QComboBox::currentIndexChanged, this,
          [=] { commonChanged(Sender::CommonDeinterlace); });
  connect(cmnRatioOn_, &QCheckBox::toggled, this, [=] { commonChanged(Sender::CommonRatio); });
  connect(cmnRatio_, &QComboBox::currentTextChanged, this,
          [=] { commonChanged(Sender::CommonRatio); });
  connect(cmnCroppingOn_, &QCheckBox::toggled, this,
          [=] { commonChanged(Sender::CommonCropping); });
  connect(cmnCropping_, &QCheckBox::toggled, this, [=] { commonChanged(Sender::CommonCropping); });
  return box;
}

QWidget* SettingsWindow::BuildPlaybackPage() {
  auto* page = new QWidget(this);
  auto* form = new QFormLayout(page);
  // `MakeListAddressRow` sets `listAddress_` through the pointer. Its two handlers forward to the
  // public callbacks only when these are set.
  form->addRow(UiText(QT_TRANSLATE_NOOP("strimora", "Список каналов")),
               MakeListAddressRow(
                   page, &listAddress_, channels::ShowProviderButton(form_.urlM3u),
                   [this](const QString& address) {
                     if (onListAddressChanged) onListAddressChanged(address.toStdString());
                   },
                   [this] {
                     if (onChooseProvider) onChooseProvider();
                   }));
  // The field exists only after the row is built, so the stored list address is shown here.
  listAddress_->setText(QString::fromStdString(form_.urlM3u));
  multicast_ = new QComboBox(page);
  multicast_->setEditable(true);
  // "Auto" comes first, followed by the local interface addresses from `net::LocalAddresses`.
  multicast_->addItem("Auto");
  std::vector<std::string> addresses;
  net::LocalAddresses(&addresses, true, ",");
  for (const auto& address : addresses) multicast_->addItem(Utf8(address));
  multicast_->setToolTip(UiText(QT_TRANSLATE_NOOP(
      "strimora", "Интерфейс для многоадресных потоков или адрес UDP-прокси (хост:порт)")));
  form->addRow(UiText(QT_TRANSLATE_NOOP("strimora", "Сетевой интерфейс")), multicast_);

  cache_ = new QComboBox(page);
  cache_->setEditable(true);
  for (const char* value : {"Auto", "300", "500", "1000", "1500", "2000", "3000", "5000"})
    cache_->addItem(value);
  // No validator is set, so any typed caching value is accepted and is stored trimmed by
  // `GlobalChanged`.
  cache_->setValidator(nullptr);
  form->addRow(UiText(QT_TRANSLATE_NOOP("strimora", "Кэширование, мс")), cache_);

  audioLanguage_ = new QComboBox(page);
  audioLanguage_->setEditable(true);
  // The leading empty entry lets the user choose no audio language.
  for (const char* value : {"", "rus", "eng", "ukr", "deu", "fra", "spa"})
    audioLanguage_->addItem(value);
  form->addRow(UiText(QT_TRANSLATE_NOOP("strimora", "Язык звука")), audioLanguage_);

  audioDevice_ = new QComboBox(page);
  form->addRow(UiText(QT_TRANSLATE_NOOP("strimora", "Устройство звука")), audioDevice_);

  openGl_ = new QCheckBox(UiText(QT_TRANSLATE_NOOP("strimora", "Использовать OpenGL")), page);
  form->addRow(QString(), openGl_);
  hwDecoding_ =
      new QCheckBox(UiText(QT_TRANSLATE_NOOP("strimora", "Аппаратное декодирование")), page);
  form->addRow(QString(), hwDecoding_);
  relay_ = new QCheckBox(
      UiText(QT_TRANSLATE_NOOP("strimora", "Получать HLS и RTMP потоки через свой ретранслятор")),
      page);
  form->addRow(QString(), relay_);

  auto* dirRow = new QHBoxLayout();
  recDir_ = new QLineEdit(page);
  auto* browse = new QPushButton(UiText(QT_TRANSLATE_NOOP("strimora", "Обзор…")), page);
  connect(browse, &QPushButton::clicked, this, [this] {
    const QString dir = QFileDialog::getExistingDirectory(
        this, UiText(QT_TRANSLATE_NOOP("strimora", "Папка для записи")), recDir_->text());
    // A cancelled dialog returns an empty string, and nothing changes.
    if (dir.isEmpty()) return;
    recDir_->setText(dir);
    GlobalChanged();
  });
  dirRow->addWidget(recDir_, 1);
  dirRow->addWidget(browse);
  form->addRow(UiText(QT_TRANSLATE_NOOP("strimora", "Папка для записи")), dirRow);

  // The signals are connected only after the boxes are filled, so the `addItem` calls above
  // trigger no `GlobalChanged`.
  for (QComboBox* box : {multicast_, cache_, audioLanguage_}) {
    connect(box, &QComboBox::currentTextChanged, this, [this] { GlobalChanged(); });
  }
  connect(audioDevice_, &QComboBox::currentIndexChanged, this, [this] { GlobalChanged(); });
  for (QCheckBox* box : {openGl_, hwDecoding_, relay_}) {
    connect(box, &QCheckBox::toggled, this, [this] { GlobalChanged(); });
  }
  // The folder is applied when editing ends (Enter or focus loss), not on each keystroke.
  connect(recDir_, &QLineEdit::editingFinished, this, [this] { GlobalChanged(); });
  form->addRow(UiText(QT_TRANSLATE_NOOP("strimora", "Язык интерфейса")), BuildLanguageRow(page));
  remote_ = new RemoteSettingsBox(form_, &remote::RemoteServerRunning, page);
  form->addRow(remote_);
  return page;
}

// Builds the interface language chooser. Each entry holds its code ("ru" or "en") as item data.
QWidget* SettingsWindow::BuildLanguageRow(QWidget* parent) {
  // Each language is named in its own language. The open windows keep their texts: the choice
  // is stored and takes effect at the next start.
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  language_ = new QComboBox(row);
  language_->setObjectName("language");
  language_->addItem(QString::fromUtf8("Русский"), QString("ru"));
  language_->addItem("English", QString("en"));
  const QString running = InterfaceLanguage();
  // An unknown running language (`findData` gives -1) shows as the first entry, Russian.
  language_->setCurrentIndex(std::max(0, language_->findData(running)));
  languageNote_ = new QLabel(
      UiText(QT_TRANSLATE_NOOP("strimora", "Язык интерфейса сменится при следующем запуске")), row);
  languageNote_->setObjectName("languageNote");
  languageNote_->hide();
  layout->addWidget(language_);
  layout->addWidget(languageNote_, 1);
  // Connected after the initial selection, so only user choices are written. The choice is stored
  // at once, and the note shows whenever it differs from the language the window was started with.
  connect(language_, &QComboBox::currentIndexChanged, this, [this, running] {
    const QString chosen = language_->currentData().toString();
    app::WriteStr("language", chosen.toStdString());
    languageNote_->setVisible(chosen != running);
  });
  return row;
}

void SettingsWindow::SetListAddress(const QString& address) { listAddress_->setText(address); }

// Forwards to the switcher. Callers check `loading_` before calling this.
void SettingsWindow::Changed(Sender sender) { switcher_.ApplyNow(sender); }

// Reads every playback-page control, not only the one that changed. The result is written into the
// global panel and the form, then applied as one `GlobalOption` change.
void SettingsWindow::GlobalChanged() {
  if (loading_) return;
  auto& global = switcher_.globalPanel();
  global.multicast = multicast_->currentText().trimmed().toStdString();
  global.cache = cache_->currentText().trimmed().toStdString();
  global.audioLanguage = audioLanguage_->currentText().trimmed().toStdString();
  // The device is stored by its id (the item data), not its shown name. The default entry holds an
  // empty id.
  global.audioDevice = audioDevice_->currentData().toString().toStdString();
  global.openGl = openGl_->isChecked();
  global.hwDecoding = hwDecoding_->isChecked();
  global.relay = relay_->isChecked();
  global.recDir = recDir_->text().trimmed().toStdString();
  StoreGlobalsInForm();
  switcher_.ApplyNow(Sender::GlobalOption);
}

// Sets `loading_` while clearing and refilling, so the box's index signals do not reach
// `GlobalChanged`. The previous value is restored afterwards, because this also runs from
// `ShowPage` and from the queued answer.
void SettingsWindow::FillAudioDevices() {
  const bool wasLoading = loading_;
  loading_ = true;
  const QString chosen = Utf8(switcher_.globalPanel().audioDevice);
  audioDevice_->clear();
  audioDevice_->addItem(UiText(QT_TRANSLATE_NOOP("strimora", "По умолчанию")), QString());
  for (const auto& device : audioDevices_) {
    audioDevice_->addItem(Utf8(device.description), Utf8(device.id));
  }
  // A chosen device the player has not listed (yet) is kept, so that it is not lost.
  if (!chosen.isEmpty() && audioDevice_->findData(chosen) < 0)
    audioDevice_->addItem(chosen, chosen);
  // For example, a stored id "X" that the player has not listed is added above as the entry "X"
  // and chosen here. If no entry matches, the default entry (index 0) is chosen.
  const int index = audioDevice_->findData(chosen);
  audioDevice_->setCurrentIndex(index >= 0 ? index : 0);
  loading_ = wasLoading;
}

void SettingsWindow::RequestAudioDevices() {
  // Only one question is outstanding at a time. `AudioDevicesFound` clears the flag.
  if (audioDevicesAsked_) return;
  audioDevicesAsked_ = true;
  // Listing the devices holds the player, which a stop may keep busy for seconds: the player
  // thread asks, and the answer comes back as a queued call.
  QPointer<SettingsWindow> self(this);
  playback::ChannelSwitcher* switcher = &switcher_;
  switcher_.RunOnPlayerThread([self, switcher] {
    std::vector<playback::AudioDevice> devices = switcher->AudioDevices();
    PostToUi([self, devices = std::move(devices)]() mutable {
      if (self) self->AudioDevicesFound(std::move(devices));
    });
  });
}

void SettingsWindow::AudioDevicesFound(std::vector<playback::AudioDevice> devices) {
  audioDevicesAsked_ = false;
  const auto same = [](const playback::AudioDevice& a, const playback::AudioDevice& b) {
    return a.id == b.id && a.description == b.description;
  };
  // The four-iterator `std::equal` also compares lengths. An unchanged list skips the refill, so
  // the box is not rebuilt while the user looks at it.
  if (std::equal(devices.begin(), devices.end(), audioDevices_.begin(), audioDevices_.end(),
                 same)) {
    return;
  }
  audioDevices_ = std::move(devices);
  FillAudioDevices();
}

void SettingsWindow::LoadFromPanel() {
  // While `loading_` is true, every control setter below leaves the panels untouched and applies
  // nothing. The flag is cleared at the end.
  loading_ = true;
  const ChannelPanel& panel = switcher_.channelPanel();
  for (const SliderRow& row : sliders_) {
    // Setting an unchanged value emits no `valueChanged` signal, which is why the label is set
    // separately below.
    row.slider->setValue(panel.*(row.field));
    // Also when the value did not change (no signal): the label shows it from the start.
    row.value->setText(SliderText(panel.*(row.field), row.field == &ChannelPanel::hue));
  }
  // A stored index outside the box's entries falls back to 0.
  deinterlace_->setCurrentIndex(
      panel.deinterlace >= 0 && panel.deinterlace < deinterlace_->count() ? panel.deinterlace : 0);
  SelectText(aspect_, Utf8(panel.aspect));
  crop_->setChecked(panel.crop);
  cropWidth_->setText(Utf8(panel.cropWidth));
  cropHeight_->setText(Utf8(panel.cropHeight));
  cropLeft_->setText(Utf8(panel.cropLeft));
  cropTop_->setText(Utf8(panel.cropTop));
  EnableCropBoxes(panel.crop);
  SelectText(guideName_, Utf8(panel.guideName));
  guideShift_->setValue(panel.guideShift);
  guideShiftValue_->setText(ShiftText(panel.guideShift));
  // Grows the box when the stored track lies beyond its entries. For example, with a stored track
  // of 5 and 4 entries, `SetAudioTrackCount(5, -1)` gives "None" plus 1 to 5, and index 5 becomes
  // valid.
  if (panel.audioTrack >= audioTrack_->count()) SetAudioTrackCount(panel.audioTrack, -1);
  // A negative stored track shows as "None".
  audioTrack_->setCurrentIndex(std::max(0, panel.audioTrack));
  mono_->setChecked(panel.mono);
  // An empty stored logo is shown as "Auto", the inverse of `logoChanged`.
  SelectText(logo_, panel.logo.empty() ? QString("Auto") : Utf8(panel.logo));
  ShowLogoBox();

  const auto& global = switcher_.globalPanel();
  const auto& common = global.common;
  cmnDeinterlaceOn_->setChecked(common.deinterlaceOn);
  cmnDeinterlace_->setCurrentIndex(common.deinterlace);
  cmnRatioOn_->setChecked(common.ratioOn);
  SelectText(cmnRatio_, Utf8(common.ratio));
  cmnCroppingOn_->setChecked(common.croppingOn);
  cmnCropping_->setChecked(common.cropping);

  SelectText(multicast_, Utf8(global.multicast));
  SelectText(cache_, Utf8(global.cache));
  SelectText(audioLanguage_, Utf8(global.audioLanguage));
  openGl_->setChecked(global.openGl);
  hwDecoding_->setChecked(global.hwDecoding);
  // The hardware decoding switch is hidden when the global panel says it is not offered.
  hwDecoding_->setVisible(global.hwDecodingShown);
  relay_->setChecked(global.relay);
  recDir_->setText(Utf8(global.recDir));
  loading_ = false;
}

void SettingsWindow::SetCaptions(const QString& title, const QString& addressLine) {
  // A stream with no title gets the generic caption.
  title_->setText(title.isEmpty() ? UiText(QT_TRANSLATE_NOOP("strimora", "Файл или поток"))
                                  : title);
  address_->setText(addressLine);
}

void SettingsWindow::EnableCropBoxes(bool enabled) {
  for (QLineEdit* box : {cropWidth_, cropHeight_, cropLeft_, cropTop_}) box->setEnabled(enabled);
}

// The signal blocker keeps `clear`, `addItem` and `setEditText` from emitting
// `currentTextChanged`, so refreshing the list applies nothing. The user's typed text is put back
// afterwards.
void SettingsWindow::SetGuideNames(const std::vector<std::string>& names) {
  const QString typed = guideName_->currentText();
  const QSignalBlocker block(guideName_);
  guideName_->clear();
  for (const std::string& name : names) guideName_->addItem(Utf8(name));
  guideName_->setEditText(typed);
}

// A null library leaves only "Auto". The previous choice is selected again, or typed into the
// editable field if the new library lacks it.
void SettingsWindow::SetLogoLibrary(const LogoStrip* library) {
  logos_ = library;
  const QString chosen = logo_->currentText();
  const QSignalBlocker block(logo_);
  logo_->clear();
  logo_->addItem("Auto");
  if (logos_) logo_->addItems(logos_->Names());
  SelectText(logo_, chosen);
  ShowLogoBox();
}

// Shows a picture only when a library is set and the table's current index is a channel. Otherwise
// the pixmap is cleared. "Auto" is passed as an empty choice, as in `logoChanged`.
void SettingsWindow::ShowLogoBox() {
  QImage image;
  const auto& table = channels::Channels();
  if (logos_ && table.IsChannel(table.currentIndex)) {
    const QString text = logo_->currentText().trimmed();
    image = logos_->ForChoice(text == "Auto" ? std::string() : text.toStdString(),
                              table[table.currentIndex].name);
  }
  logoBox_->setPixmap(image.isNull() ? QPixmap() : QPixmap::fromImage(image));
}

// Builds "None" plus `max(count, 1)` numbered entries, with `loading_` set so that `clear` and
// `addItem` apply nothing. A valid `current` is chosen; otherwise the previous index is kept,
// clamped to the new range. For example, count 3 with a previous index of 5 gives index 3.
void SettingsWindow::SetAudioTrackCount(int count, int current) {
  const bool wasLoading = loading_;
  loading_ = true;
  const int keep = audioTrack_->currentIndex();
  audioTrack_->clear();
  audioTrack_->addItem("None");
  for (int n = 1; n <= std::max(count, 1); ++n) audioTrack_->addItem(" " + QString::number(n));
  audioTrack_->setCurrentIndex(current >= 0 && current < audioTrack_->count()
                                   ? current
                                   : std::clamp(keep, 0, audioTrack_->count() - 1));
  loading_ = wasLoading;
}

// Fills the device box from the cached list, asks for a fresh list, and redraws from the panels
// before showing. The page is clamped, so 7 gives the services page (2).
void SettingsWindow::ShowPage(int page, QWidget* over) {
  FillAudioDevices();
  RequestAudioDevices();
  LoadFromPanel();
  tabs_->setCurrentIndex(std::clamp(page, 0, tabs_->count() - 1));
  // Sizes and centres the window only when it is hidden, so an open window stays where the user
  // put it. `adjustSize` runs first so that `rect()` has the final size.
  if (!isVisible()) {
    adjustSize();
    if (over) move(over->geometry().center() - rect().center());
  }
  show();
  raise();
  activateWindow();
}

int SettingsWindow::currentPage() const { return tabs_->currentIndex(); }

// Copies each global panel field into the form settings. It reads only the panel, not the widgets.
void SettingsWindow::StoreGlobalsInForm() {
  const auto& global = switcher_.globalPanel();
  form_.miff = global.multicast;
  form_.cache = global.cache;
  form_.auLang = global.audioLanguage;
  form_.audioCard = global.audioDevice;
  form_.noDx = global.openGl;
  form_.useFfmpegHw = global.hwDecoding;
  form_.hlsGet = global.relay;
  form_.recDir = global.recDir;
}

// Static start-up copy with no widgets involved. Empty or "?" interface and empty caching become
// "Auto", and an empty common ratio becomes "16:9".
void SettingsWindow::LoadGlobalsFromForm(const app::FormSettings& form,
                                         playback::GlobalPanel& global) {
  global.multicast = form.miff == "?" || form.miff.empty() ? "Auto" : form.miff;
  global.cache = form.cache.empty() ? "Auto" : form.cache;
  global.audioLanguage = form.auLang;
  global.audioDevice = form.audioCard;
  global.openGl = form.noDx;
  global.hwDecoding = form.useFfmpegHw;
  global.relay = form.hlsGet;
  global.recDir = form.recDir;
  // The form's volume is multiplied by 5. For example, a stored 20 gives a panel volume of 100.
  global.volume = form.volume * 5;
  global.muteShown = form.volumeMute;
  global.common.deinterlaceOn = form.cmnDeinterlaceOn;
  global.common.deinterlace = form.cmnDeinterlace;
  global.common.ratioOn = form.cmnRatioOn;
  global.common.ratio = form.cmnRatio.empty() ? "16:9" : form.cmnRatio;
  global.common.croppingOn = form.cmnCroppingOn;
  global.common.cropping = form.cmnCropping;
}

}  // namespace strimora::ui
