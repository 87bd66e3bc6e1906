// The on-screen display: its messages and what the band prints, the band and label shown over
// a video widget and hidden by the 4-second timer, following the widget as its window moves,
// the programme on air from a guide provider, and typed channel numbers. Built in this process
// on Qt's offscreen platform.
#include "ui/overlay.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <map>

#include "support/test_support.h"
#include "ui/overlay_text.h"

using namespace strimora;
using namespace std::chrono_literals;

namespace {

struct BandCase {
  QString message;
  int progress;
  QString text, left, right;
};

TEST(OverlayText, MessagesAndWhatTheBandPrints) {
  const BandCase cases[] = {
      {ui::InfoMessage("Готово"), 0, "Готово", "", ""},
      // Volume at 75 %: the caption, ": " and 75 with a percent sign; the bar at 750 ‰.
      {ui::LevelMessage(ui::LevelKind::Volume, "Громкость", 75), 750, "Громкость: 75%", "", ""},
      {ui::LevelMessage(ui::LevelKind::Brightness, "Яркость", 55), 550, "Яркость: +5", "", ""},
      {ui::LevelMessage(ui::LevelKind::Contrast, "Контраст", 40), 400, "Контраст: -10", "", ""},
      {ui::LevelMessage(ui::LevelKind::Zoom, "Увеличение", 12), 120, "Увеличение: +12%", "", ""},
      // A 60-minute file 30 minutes in: progress 500, " 50% name", position and length at the ends.
      {ui::StreamMessage(1800, 3600, "film.mkv"), 500, " 50% film.mkv", "30:00", "1:00:00"},
      // Without a length: "$ch|0|0|||name|", the " 0% " dropped as there is no start text.
      {ui::StreamMessage(12, -1, "radio"), 0, "radio", "", ""},
      {ui::ProgrammeMessage(3, 254, "19:00", "20:30", "Новости"), 254, " 25% Новости", "19:00",
       "20:30"},
      {"просто текст", 0, "просто текст", "", ""},
  };
  for (const BandCase& c : cases) {
    SCOPED_TRACE(c.message.toStdString());
    const ui::BandContent band = ui::BandContentOf(c.message);
    EXPECT_EQ(band.progress, c.progress);
    EXPECT_EQ(band.text, c.text);
    EXPECT_EQ(band.left, c.left);
    EXPECT_EQ(band.right, c.right);
  }
  EXPECT_EQ(ui::StreamMessage(12, -1, "radio"), "$ch|0|0|||radio|");
  EXPECT_EQ(ui::InfoMessage("x"), "$info|x|");
  EXPECT_EQ(ui::LevelMessage(ui::LevelKind::Volume, "Громкость", 75), "$vol|0|Громкость|75|75%|");
  EXPECT_EQ(ui::ChannelLabelText(12, "Первый", ""), " 12. Первый  ");
  EXPECT_EQ(ui::ChannelLabelText(12, "Первый", "21:05"), " 12. Первый | 21:05  ");
  EXPECT_TRUE(ui::IsTypedNumber(" 12 "));
  EXPECT_FALSE(ui::IsTypedNumber(" 12. Первый  "));
  EXPECT_TRUE(ui::ShowsPositionBar(ui::StreamMessage(1800, 3600, "film.mkv")));
  EXPECT_FALSE(ui::ShowsPositionBar(ui::StreamMessage(12, -1, "radio")));
  EXPECT_FALSE(ui::ShowsPositionBar(ui::ProgrammeMessage(3, 254, "19:00", "20:30", "Новости")));
}

class OverlayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_.resize(640, 400);
    auto* column = new QVBoxLayout(&host_);
    column->setContentsMargins(0, 0, 0, 40);
    video_ = new QWidget(&host_);
    video_->setAttribute(Qt::WA_NativeWindow);
    column->addWidget(video_);
    host_.move(100, 100);
    host_.show();
    sources_.channelCount = [this] { return channelCount_; };
    sources_.currentChannel = [this] { return current_; };
    sources_.channelName = [](int n) { return "Канал " + QString::number(n); };
    sources_.programme = [this](int n) {
      const auto it = guide_.find(n);
      return it == guide_.end() ? channels::TProgNow{} : it->second;
    };
    sources_.levelPercent = [this](ui::LevelKind) { return volume_; };
    sources_.levelCaption = [](ui::LevelKind) { return QString("Громкость"); };
    sources_.switchTo = [this](int n) { switched_.push_back(n); };
    sources_.stream = [this] { return stream_; };
    sources_.seekTo = [this](double fraction) { seeks_.push_back(fraction); };
    overlay_ = std::make_unique<ui::Overlay>(video_, sources_);
  }
  void TearDown() override { overlay_.reset(); }

  // Both windows drawn where they belong once the queued placement has run.
  bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    return test::WaitFor(
        [&] {
          QCoreApplication::processEvents();
          return condition();
        },
        limit);
  }
  QRect VideoArea() const { return {video_->mapToGlobal(QPoint(0, 0)), video_->size()}; }

  test::TempDir runtime_;
  test::EnvGuard rt_{"XDG_RUNTIME_DIR", runtime_.path().c_str()};
  test::EnvGuard qpa_{"QT_QPA_PLATFORM", "offscreen"};
  int argc_ = 1;
  char name_[9] = "ui_tests";
  char* argv_[2] = {name_, nullptr};
  QApplication qapp_{argc_, argv_};
  QWidget host_;
  QWidget* video_ = nullptr;
  ui::OverlaySources sources_;
  std::unique_ptr<ui::Overlay> overlay_;
  int channelCount_ = 150;
  int current_ = -1;
  int volume_ = 50;
  std::map<int, channels::TProgNow> guide_;
  std::vector<int> switched_;
  std::optional<ui::StreamPosition> stream_;
  std::vector<double> seeks_;
};

// A message shows the band over the video and the timer hides it four seconds later.
TEST_F(OverlayTest, MessageShowsOverTheVideoAndHidesAfterFourSeconds) {
  QElapsedTimer clock;
  clock.start();
  overlay_->ShowOverlay(ui::Overlay::kMessage, "Привет", 1);
  EXPECT_EQ(overlay_->bandMessage(), "$info|Привет|");
  ASSERT_TRUE(WaitUntil([&] { return overlay_->band()->isVisible(); }, 5s));
  EXPECT_TRUE(overlay_->band()->isWindow());
  EXPECT_TRUE(VideoArea().contains(overlay_->band()->geometry())) << "the band lies over the video";
  EXPECT_FALSE(overlay_->label()->isVisible());
  ASSERT_TRUE(WaitUntil([&] { return !overlay_->band()->isVisible(); }, 20s));
  EXPECT_GE(clock.elapsed(), ui::Overlay::kHideMs - 100);
  EXPECT_FALSE(overlay_->bandShown());
  // Timer mode 0 stops the timer: the message stays until the next call.
  overlay_->ShowOverlay(ui::Overlay::kMessage, "Остаётся", 0);
  EXPECT_FALSE(overlay_->hideTimer()->isActive());
  // Indexes outside -3 … last channel do nothing.
  overlay_->ShowOverlay(-4, "нет", 1);
  overlay_->ShowOverlay(channelCount_ + 1, "нет", 1);
  EXPECT_EQ(overlay_->bandMessage(), "$info|Остаётся|");
}

// The band and label stay over the video as its window moves and resizes, and go with it.
TEST_F(OverlayTest, FollowsTheVideoWidget) {
  current_ = 7;
  guide_[7] = {"Кино", "20:00", "22:00", 300, 1};
  overlay_->ShowOverlay(ui::Overlay::kCurrentChannel, {}, 0);
  ASSERT_TRUE(WaitUntil([&] { return overlay_->band()->isVisible(); }, 5s));
  const QRect before = overlay_->band()->geometry();
  host_.move(host_.pos() + QPoint(60, 35));
  ASSERT_TRUE(WaitUntil(
      [&] { return overlay_->band()->geometry().topLeft() == before.topLeft() + QPoint(60, 35); },
      5s))
      << "band at " << overlay_->band()->geometry().x() << "," << overlay_->band()->geometry().y();
  EXPECT_TRUE(VideoArea().contains(overlay_->label()->geometry()));
  host_.resize(800, 500);
  ASSERT_TRUE(WaitUntil(
      [&] { return overlay_->band()->geometry().bottom() == VideoArea().bottom() - 8; }, 5s));
  EXPECT_TRUE(VideoArea().contains(overlay_->band()->geometry()));
  host_.hide();
  ASSERT_TRUE(WaitUntil([&] { return !overlay_->band()->isVisible(); }, 5s));
  EXPECT_FALSE(overlay_->label()->isVisible());
  host_.show();
  ASSERT_TRUE(WaitUntil([&] { return overlay_->band()->isVisible(); }, 5s));
}

// The programme on air comes from the guide provider; a channel without a guide shows only its
// label; the same call again does not repaint the band; a level hides the label.
TEST_F(OverlayTest, ChannelProgrammeLabelAndLevel) {
  guide_[2] = {"Вечерние новости", "21:00", "21:30", 500, 1};
  overlay_->ShowOverlay(2, {}, 1);
  EXPECT_EQ(overlay_->bandMessage(), "$ch|2|500|21:00|21:30|Вечерние новости|");
  EXPECT_EQ(ui::BandContentOf(overlay_->bandMessage()).text, " 50% Вечерние новости");
  EXPECT_EQ(overlay_->labelText(), " 2. Канал 2  ");
  ASSERT_TRUE(WaitUntil([&] { return overlay_->band()->paints() > 0; }, 5s));
  const int paints = overlay_->band()->paints();
  overlay_->ShowOverlay(2, {}, 1);
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(overlay_->band()->paints(), paints) << "an unchanged message is not repainted";

  overlay_->ShowOverlay(5, {}, 1);  // no guide
  EXPECT_FALSE(overlay_->bandShown());
  EXPECT_TRUE(overlay_->labelShown());
  EXPECT_EQ(overlay_->labelText(), " 5. Канал 5  ");

  volume_ = 75;
  overlay_->ShowOverlay(ui::Overlay::kLevel, {}, 1);
  EXPECT_EQ(overlay_->bandMessage(), "$vol|0|Громкость|75|75%|");
  EXPECT_FALSE(overlay_->labelShown());
}

// Typed numbers: taken at once when another digit could only overshoot, else after 4 s.
TEST_F(OverlayTest, TypedChannelNumbers) {
  struct Case {
    int count;
    std::vector<int> digits;
    int expected;
    bool waits;
  };
  const Case cases[] = {
      {150, {1, 2}, 12, true},     // 120 < 150: another digit may follow
      {15, {1, 2}, 12, false},     // 120 > 15: at once
      {50, {9}, 9, false},         // 90 > 50
      {150, {0, 0, 7}, 7, false},  // as many digits as the channel count has
      {150, {9, 9}, 99, false},    // 9 may go on (90 < 150), 99 may not (990 > 150)
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    channelCount_ = c.count;
    switched_.clear();
    QElapsedTimer clock;
    clock.start();
    for (const int d : c.digits) overlay_->TypeDigit(d);
    if (!c.waits) {
      EXPECT_EQ(switched_, (std::vector<int>{c.expected}));
      EXPECT_FALSE(overlay_->labelShown());
      continue;
    }
    EXPECT_TRUE(switched_.empty());
    EXPECT_EQ(overlay_->labelText(), " 12 ");
    EXPECT_FALSE(overlay_->bandShown());
    ASSERT_TRUE(WaitUntil([&] { return !switched_.empty(); }, 20s));
    EXPECT_GE(clock.elapsed(), ui::Overlay::kHideMs - 100);
    EXPECT_EQ(switched_, (std::vector<int>{c.expected}));
    EXPECT_FALSE(overlay_->labelShown());
  }
  // A number past the last channel switches nowhere.
  channelCount_ = 5;
  switched_.clear();
  overlay_->TypeDigit(8);
  EXPECT_TRUE(switched_.empty());
}

// A left press on the band, as the pointer delivers it to the band's window: on a file's
// position bar it seeks to the pressed fraction of the bar (a double click too); on any other
// band it switches between the channel and the level (back to volume).
TEST_F(OverlayTest, PressOnTheBand) {
  const auto press = [this](QEvent::Type type, double fraction) {
    ui::OverlayBand* band = overlay_->band();
    const QPointF at(band->width() * fraction, band->height() / 2.0);
    QMouseEvent event(type, at, band->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(band, &event);
  };
  current_ = 0;
  stream_ = ui::StreamPosition{1800, 3600, "film.mkv"};
  overlay_->ShowOverlay(ui::Overlay::kCurrentChannel, {}, 1);
  ASSERT_TRUE(WaitUntil([&] { return overlay_->band()->isVisible(); }, 5s));
  const QString bar = overlay_->bandMessage();
  ASSERT_TRUE(ui::ShowsPositionBar(bar)) << bar.toStdString();
  press(QEvent::MouseButtonPress, 0.25);
  press(QEvent::MouseButtonDblClick, 0.75);
  ASSERT_EQ(seeks_.size(), 2u);
  EXPECT_NEAR(seeks_[0], 0.25, 0.01);
  EXPECT_NEAR(seeks_[1], 0.75, 0.01);
  EXPECT_EQ(overlay_->bandMessage(), bar);

  // A stream of unknown length has no bar: the press shows the volume level instead.
  stream_ = ui::StreamPosition{12, -1, "radio"};
  overlay_->ShowOverlay(ui::Overlay::kCurrentChannel, {}, 1);
  EXPECT_EQ(overlay_->bandMessage(), "$ch|0|0|||radio|");
  overlay_->SetLevel(ui::LevelKind::Contrast);
  press(QEvent::MouseButtonPress, 0.5);
  EXPECT_EQ(overlay_->bandMessage(), "$vol|0|Громкость|50|50%|");
  EXPECT_EQ(overlay_->level(), ui::LevelKind::Volume);
  // On the level a press goes back to the channel.
  press(QEvent::MouseButtonPress, 0.5);
  EXPECT_EQ(overlay_->bandMessage(), "$ch|0|0|||radio|");
  EXPECT_TRUE(overlay_->labelShown());
  EXPECT_EQ(seeks_.size(), 2u);
}

}  // namespace
