// The window's side of the remote control: starts and stops the process's remote-control
// server and carries its commands into the window on the user-interface thread (the server's
// threads never touch widgets). Key presses and multimedia commands wait until the window has
// handled them (at most two seconds, and never while the server stops); channel choices are
// posted. Start and Apply hand the server's start, restart or stop to a thread of their own
// and return at once; Stop (the closing sequence) waits until the port is free.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "remote/remote_server.h"

namespace strimora::ui {

class MainWindow;
class RemoteSettingsBox;

class RemoteController : public remote::RemoteCommandSink {
 public:
  explicit RemoteController(MainWindow& window);
  ~RemoteController() override;

  void Start(int port);
  // The settings page's "rcserv" and "rcserv-port": the server runs on `port` or stops.
  void Apply(bool on, int port);
  // The settings page's box applies its changes through Apply.
  void Attach(RemoteSettingsBox& box);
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
    bool stopped = true;  // commands are dropped (no server, or one that stops)
    bool closed = false;  // Stop ran: the gate stays shut
  };
  // Runs `fn` on the UI thread; with `wait`, returns once it ran, after two seconds, or at Stop.
  void OnUi(std::function<void()> fn, bool wait);

  MainWindow& window_;
  std::shared_ptr<Gate> gate_;
  std::mutex namesMutex_;
  remote::ChannelNameList names_;  // the table's names when last asked
  std::unique_ptr<remote::RemoteServerSwitch> switch_;
};

}  // namespace strimora::ui
