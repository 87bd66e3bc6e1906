// The services page: the update notice and its button (the download page goes to the desktop's
// URL handler, caught here in place of a browser), and what the report section tells the user.
#include "ui/services_page.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QUrl>

#include "net/update_check.h"
#include "support/test_support.h"

using namespace strimora;

// Receives the addresses QDesktopServices::openUrl would give the browser.
class UrlCatcher : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> urls;
 public slots:
  void Open(const QUrl& url) { urls << url; }
};

namespace {

class ServicesPageTest : public ::testing::Test {
 protected:
  test::EnvGuard qpa{"QT_QPA_PLATFORM", "offscreen"};
  int argc = 1;
  char name[9] = "ui_tests";
  char* argv[2] = {name, nullptr};
  QApplication qapp{argc, argv};
};

TEST_F(ServicesPageTest, UpdateButtonOpensTheDownloadPageInTheBrowser) {
  UrlCatcher catcher;
  QDesktopServices::setUrlHandler("https", &catcher, "Open");
  ui::ServicesPage page(true, true, false);
  page.show();
  EXPECT_FALSE(page.updateButton()->isVisible());
  page.ShowUpdate("1.2.3.4.1");
  ASSERT_TRUE(page.updateButton()->isVisible());
  EXPECT_TRUE(page.updateNotice()->text().startsWith(ui::UpdateNoticeText()));
  EXPECT_TRUE(page.updateNotice()->text().contains("1.2.3.4.1"));
  page.updateButton()->click();
  QDesktopServices::unsetUrlHandler("https");
  ASSERT_EQ(catcher.urls.size(), 1);
  EXPECT_EQ(catcher.urls[0], QUrl(QString::fromUtf8(net::kDownloadPage)));
  EXPECT_FALSE(page.updateButton()->isVisible());
}

TEST_F(ServicesPageTest, ReportSectionNamesTheHostsAndStartsSwitchedOff) {
  ui::ServicesPage page(true, false, false);
  page.show();
  EXPECT_FALSE(page.reportsSwitch()->isVisible());  // no report address: no section
  page.ShowReports("http://u:pw@stats.example:8080/s?key=k3y", "https://logs.example/l");
  ASSERT_TRUE(page.reportsSwitch()->isVisible());
  const QString text = page.reportsText()->text();
  EXPECT_TRUE(text.contains("stats.example:8080")) << text.toStdString();
  EXPECT_TRUE(text.contains("logs.example")) << text.toStdString();
  EXPECT_FALSE(text.contains("pw") || text.contains("k3y")) << text.toStdString();
  EXPECT_FALSE(page.reportsAllowed());
  int changes = 0;
  page.onChanged = [&] { ++changes; };
  page.reportsSwitch()->click();
  EXPECT_TRUE(page.reportsAllowed());
  EXPECT_EQ(changes, 1);
  page.ShowReports("", "");
  EXPECT_FALSE(page.reportsSwitch()->isVisible());
}

}  // namespace

#include "services_page_test.moc"
