// The window's side of the remote control: starts and stops the process's remote-control
// server and carries its commands into the window on the user-interface thread (the server's
// threads never touch widgets). Key presses and multimedia commands wait until the window has
// handled them (at most two seconds, and never past Stop); channel choices are posted.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "remote/remote_server.h"

namespace strimora::ui {

class MainWindow;

class RemoteController : public remote::RemoteCommandSink {
 public:
  explicit RemoteController(MainWindow& window);
  ~RemoteController() override;

  void Start(int port);
  void Stop();

  remote::ChannelNameList ChannelNames() override;
  void ChooseChannel(int index) override;
  void PressKey(int virtualKey) override;
  void SendAppCommand(int command) override;
  void PowerOff() override;

 private:
  struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool stopped = false;
  };
  // Runs `fn` on the UI thread; with `wait`, returns once it ran, after two seconds, or at Stop.
  void OnUi(std::function<void()> fn, bool wait);

  MainWindow& window_;
  std::shared_ptr<Gate> gate_;
  std::mutex namesMutex_;
  remote::ChannelNameList names_;  // the table's names when last asked
  bool started_ = false;
};

}  // namespace strimora::ui
