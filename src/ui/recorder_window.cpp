#include "ui/recorder_window.h"

#include <unistd.h>

#include <QApplication>
#include <QCloseEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWidget>
#include <cstdio>

#include "base/sanitizers.h"
#include "platform/files.h"
#include "playback/vlc_loader.h"
#include "playback/vlc_plugin.h"
#include "recording/background_recorder.h"

namespace strimora::ui {
namespace {

// The preview window: the video panel fills it; the wheel changes the volume one step per
// notch; closing it (by the user or through the message channel) ends the process.
class PreviewWindow : public QWidget {
 public:
  explicit PreviewWindow(recording::BackgroundRecorder& recorder) : recorder_(recorder) {
    setWindowTitle(QString::fromStdString(
        platform::ChangeExtension(platform::FileNameOf(recorder.args().name), "")));
    resize(480, 270);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    video_ = new QWidget(this);
    video_->setAttribute(Qt::WA_NativeWindow);
    video_->setAttribute(Qt::WA_OpaquePaintEvent);
    video_->setStyleSheet("background: black");
    layout->addWidget(video_);
  }
  uint32_t VideoWindow() const { return static_cast<uint32_t>(video_->winId()); }

 protected:
  void wheelEvent(QWheelEvent* event) override {
    auto* player = recorder_.player();
    const int notches = event->angleDelta().y() / 120;
    if (player && notches != 0) player->SetVolume(player->GetVolume() + notches);
  }
  void closeEvent(QCloseEvent* event) override {
    hide();
    recorder_.Finish();
    event->accept();
    QApplication::quit();
  }

 private:
  recording::BackgroundRecorder& recorder_;
  QWidget* video_ = nullptr;
};

int RunPreview(int argc, char** argv, const recording::RecorderArgs& args) {
  if (!playback::LoadVlc()) return 1;
  QApplication app(argc, argv);
  recording::BackgroundRecorder recorder(args);
  PreviewWindow window(recorder);
  // The video panel needs its native window before the engine draws into it.
  const uint32_t videoWindow = window.VideoWindow();
  // A close from another process arrives on the channel's thread; the window closes on its own.
  recorder.SetStopHandler([&window] {
    QMetaObject::invokeMethod(
        &window, [&window] { window.close(); }, Qt::QueuedConnection);
  });
  recorder.SetRestoreHandler([&window] {
    QMetaObject::invokeMethod(
        &window,
        [&window] {
          window.showNormal();
          window.raise();
          window.activateWindow();
        },
        Qt::QueuedConnection);
  });
  if (!recorder.Start(recording::ReadRecorderSettings(), videoWindow)) return 1;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, &window, [&] {
    if (!recorder.Tick()) window.close();
  });
  tick.start(500);
  window.show();
  window.raise();
  const int code = app.exec();
  recorder.SetStopHandler({});
  recorder.SetRestoreHandler({});
  recorder.Finish();
  return code;
}

}  // namespace

int RunRecorderProcess(int argc, char** argv, const std::string& arguments) {
  const auto args = recording::ProcessRecorderArgs(arguments);
  if (!args) return 1;
  if (args->Preview()) return RunPreview(argc, argv, *args);
  const int code = recording::RunBackgroundRecorder(*args);
#ifdef STRIMORA_ASAN
  // The leak checker's scan of dynamic thread-local storage crashes in a process that has
  // loaded and released the engine's stream-output modules (with the library unloading the
  // sanitizer build turns off), turning a clean end into a failure. The recorder's own code
  // is leak-checked where the tests run it inside the test process.
  std::fflush(nullptr);
  ::_exit(code);
#endif
  return code;
}

}  // namespace strimora::ui
