// The settings page's remote-control box with the window's remote controller, built in this
// process on Qt's offscreen platform: the option starts the server, a new port moves it, a
// port that another program holds turns the field light red until the server could bind, and
// turning the option off stops it. The field's colour is read from what the field draws; the
// page with the light red field is kept in the build folder (remote-settings.png).
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <memory>

#include "app/profile.h"
#include "app/settings_keys.h"
#include "playback/player_facade.h"
#include "remote/remote_client.h"
#include "remote/remote_server.h"
#include "support/http_test_server.h"
#include "support/test_support.h"
#include "ui/offscreen_app.h"
#include "ui/main_window.h"
#include "ui/playback_controller.h"
#include "ui/remote_controller.h"
#include "ui/remote_settings_box.h"
#include "ui/settings_window.h"
#include "ui/theme.h"

using namespace strimora;
using namespace std::chrono_literals;

namespace {

class RemoteSettingsTest : public ::testing::Test, protected test::OffscreenApp {
 protected:
  void SetUp() override {
    ASSERT_TRUE(app::InitProfile({}, profile_.File("strimora")).ok);
    ui::ApplyTheme(qapp_);
    settings_.rcServ = false;
    settings_.rcServPort = test::FreeLoopbackPort();
    window_ = std::make_unique<ui::MainWindow>(settings_);
    playback_ = std::make_unique<ui::PlaybackController>(*window_, facade_, settings_);
    remote_ = std::make_unique<ui::RemoteController>(*window_);
    box_ = playback_->settingsWindow()->remoteBox();
    ASSERT_NE(box_, nullptr);
    remote_->Attach(*box_);
    playback_->ShowSettings(1);
  }
  void TearDown() override {
    remote_.reset();
    playback_.reset();
    window_.reset();
  }

  // The colour the port field draws at its right end (inside the frame, past the digits).
  QColor FieldColour() {
    const QImage image = box_->portField()->grab().toImage();
    return image.pixelColor(image.width() - 12, image.height() / 2);
  }
  bool FieldRed() {
    const QColor c = FieldColour();
    return c.red() == ui::kPortNotRunningRgb[0] && c.green() == ui::kPortNotRunningRgb[1] &&
           c.blue() == ui::kPortNotRunningRgb[2];
  }
  static bool Answers(int port) {
    return remote::test::Split(remote::test::Get(port, "/about/")).statusLine == "HTTP/1.0 200 OK";
  }
  // Waits for `done` while the window's events run.
  static bool WaitWithEvents(const std::function<bool()>& done) {
    return test::WaitFor(
        [&] {
          QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
          return done();
        },
        20s);
  }
  void TypePort(int port) {
    QLineEdit* field = box_->portField();
    field->setFocus();
    field->setText(QString::number(port));
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(field, &press);
  }

  app::FormSettings settings_;
  playback::PlayerFacade facade_;
  std::unique_ptr<ui::MainWindow> window_;
  std::unique_ptr<ui::PlaybackController> playback_;
  std::unique_ptr<ui::RemoteController> remote_;
  ui::RemoteSettingsBox* box_ = nullptr;
};

}  // namespace

TEST_F(RemoteSettingsTest, OptionAndPortStartMoveAndStopTheServer) {
  const int first = settings_.rcServPort;
  ASSERT_TRUE(box_->isVisible());
  const QColor usual = FieldColour();
  EXPECT_FALSE(FieldRed()) << "the option is off: the field keeps its usual colour";
  EXPECT_FALSE(box_->enabledBox()->isChecked());
  EXPECT_LT(remote::test::ConnectTcp(first), 0);

  box_->enabledBox()->click();
  EXPECT_TRUE(settings_.rcServ);
  ASSERT_TRUE(WaitWithEvents([&] { return Answers(first); }));
  EXPECT_TRUE(WaitWithEvents([&] { return !FieldRed() && remote::RemoteServerRunning(); }));
  EXPECT_EQ(FieldColour(), usual);

  // A port that another program holds: the server leaves the old port, cannot bind the new
  // one, and the field turns light red.
  const int second = test::FreeLoopbackPort();
  const int holder = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(second));
  ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(holder, 1), 0);
  TypePort(second);
  EXPECT_EQ(settings_.rcServPort, second);
  EXPECT_TRUE(WaitWithEvents([&] { return FieldRed(); }));
  // Kept in the build folder to be looked at.
  playback_->settingsWindow()->grab().save("remote-settings.png");
  EXPECT_TRUE(WaitWithEvents([&] { return remote::test::ConnectTcp(first) < 0; }));
  // Freed within the bind attempts, the port is taken and the field is drawn as usual again.
  close(holder);
  EXPECT_TRUE(WaitWithEvents([&] { return !FieldRed(); }));
  EXPECT_TRUE(Answers(second));

  box_->enabledBox()->click();
  EXPECT_FALSE(settings_.rcServ);
  EXPECT_TRUE(WaitWithEvents([&] { return remote::test::ConnectTcp(second) < 0; }));
  EXPECT_FALSE(remote::RemoteServerRunning());
  EXPECT_TRUE(WaitWithEvents([&] { return FieldColour() == usual; }));
}
