// The settings window's services page: the update check switch and the notice of a newer
// version with the button that opens the download page in the user's browser; and, when a
// provider asks for reports, what is sent and to which host, with the switch that allows it.
#pragma once

#include <QWidget>
#include <functional>
#include <string>

class QCheckBox;
class QLabel;
class QPushButton;

namespace strimora::ui {

class ServicesPage : public QWidget {
  Q_OBJECT
 public:
  // `updateOptionVisible`: false in a provider-branded installation (the switch is hidden).
  ServicesPage(bool updateCheck, bool updateOptionVisible, bool reportsAllowed,
               QWidget* parent = nullptr);

  // A newer version was announced: the notice and the button appear.
  void ShowUpdate(const QString& version);
  // The report addresses the provider set (empty: that report is off); the section shows only
  // when one is set.
  void ShowReports(const std::string& statUrl, const std::string& logUrl);

  bool updateCheck() const;
  bool reportsAllowed() const;
  QLabel* updateNotice() const { return updateNotice_; }
  QPushButton* updateButton() const { return updateButton_; }
  QLabel* reportsText() const { return reportsText_; }
  QCheckBox* reportsSwitch() const { return reportsSwitch_; }

  // The switches changed (saved by the owner).
  std::function<void()> onChanged;

 private:
  QCheckBox* updateCheck_ = nullptr;
  QLabel* updateNotice_ = nullptr;
  QPushButton* updateButton_ = nullptr;
  QWidget* reportsBox_ = nullptr;
  QLabel* reportsText_ = nullptr;
  QCheckBox* reportsSwitch_ = nullptr;
};

// "Доступно обновление плеера", the notice of a newer version.
QString UpdateNoticeText();

}  // namespace strimora::ui
