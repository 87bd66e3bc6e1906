/*
 * Builds the settings page for update checks and reports to the provider: an update-check switch,
 * a hidden update notice with a button to the download page, and a hidden reports box. ShowUpdate
 * reveals the notice and the button. ShowReports writes which hosts receive viewing statistics and
 * log lines, and shows the box only when at least one address is set. Toggling either switch calls
 * onChanged when it is set; the values are read through updateCheck() and reportsAllowed().
 */
#include "ui/services_page.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "net/http.h"
#include "net/update_check.h"
#include "ui/ui_text.h"

namespace strimora::ui {
namespace {

// Only the host is shown, so the text names where data goes without repeating the full address.
QString HostOf(const std::string& url) { return QString::fromStdString(net::HostOfUrl(url)); }

}  // namespace

QString UpdateNoticeText() {
  return UiText(QT_TRANSLATE_NOOP("strimora", "Доступно обновление плеера"));
}

ServicesPage::ServicesPage(bool updateCheck, bool updateOptionVisible, bool reportsAllowed,
                           QWidget* parent)
    : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  updateCheck_ =
      new QCheckBox(UiText(QT_TRANSLATE_NOOP("strimora", "Проверять наличие обновлений")), this);
  updateCheck_->setChecked(updateCheck);
  // This changes visibility only: a hidden switch still keeps its checked value for updateCheck().
  updateCheck_->setVisible(updateOptionVisible);
  updateNotice_ = new QLabel(this);
  updateNotice_->hide();
  updateButton_ =
      new QPushButton(UiText(QT_TRANSLATE_NOOP("strimora", "Открыть страницу загрузки")), this);
  updateButton_->setObjectName("updateButton");
  updateButton_->hide();
  column->addWidget(updateCheck_);
  column->addWidget(updateNotice_);
  column->addWidget(updateButton_, 0, Qt::AlignLeft);

  // Nothing is sent before the user allows it here.
  reportsBox_ = new QGroupBox(UiText(QT_TRANSLATE_NOOP("strimora", "Отчёты провайдеру")), this);
  auto* reports = new QVBoxLayout(reportsBox_);
  reportsText_ = new QLabel(reportsBox_);
  reportsText_->setWordWrap(true);
  reportsSwitch_ = new QCheckBox(
      UiText(QT_TRANSLATE_NOOP("strimora", "Разрешить отправку отчётов")), reportsBox_);
  reportsSwitch_->setChecked(reportsAllowed);
  reports->addWidget(reportsText_);
  reports->addWidget(reportsSwitch_);
  reportsBox_->hide();
  column->addWidget(reportsBox_);
  column->addStretch(1);

  connect(updateButton_, &QPushButton::clicked, this, [this] {
    // The page opens in the browser; the program downloads and starts nothing itself.
    updateButton_->hide();
    QDesktopServices::openUrl(QUrl(QString::fromUtf8(net::kDownloadPage)));
  });
  // onChanged may be unset, so it is tested before each call.
  for (QCheckBox* box : {updateCheck_, reportsSwitch_}) {
    connect(box, &QCheckBox::toggled, this, [this] {
      if (onChanged) onChanged();
    });
  }
}

void ServicesPage::ShowUpdate(const QString& version) {
  // The version follows a colon only when given; an empty version leaves the bare notice.
  updateNotice_->setText(UpdateNoticeText() + (version.isEmpty() ? QString() : ": " + version));
  updateNotice_->show();
  updateButton_->show();
}

void ServicesPage::ShowReports(const std::string& statUrl, const std::string& logUrl) {
  QStringList lines;
  if (!statUrl.empty()) {
    lines << UiText(QT_TRANSLATE_NOOP("strimora",
                                      "Статистика просмотра (канал, время) отправляется на %1."))
                 .arg(HostOf(statUrl));
  }
  if (!logUrl.empty()) {
    lines << UiText(QT_TRANSLATE_NOOP("strimora", "Строки журнала плеера отправляются на %1."))
                 .arg(HostOf(logUrl));
  }
  // This line is always added, but the whole box stays hidden when both addresses are empty.
  lines << UiText(QT_TRANSLATE_NOOP("strimora", "Пароли и ключи из адресов не отправляются."));
  reportsText_->setText(lines.join('\n'));
  reportsBox_->setVisible(!statUrl.empty() || !logUrl.empty());
}

bool ServicesPage::updateCheck() const { return updateCheck_->isChecked(); }
bool ServicesPage::reportsAllowed() const { return reportsSwitch_->isChecked(); }

}  // namespace strimora::ui
