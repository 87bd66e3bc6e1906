#include "ui/remote_controller.h"

#include <QTimer>
#include <shared_mutex>

#include "app/log.h"
#include "app/startup.h"
#include "channels/channel_table.h"
#include "ui/main_window.h"
#include "ui/remote_settings_box.h"
#include "ui/ui_thread.h"
#include "ui/window_input.h"

namespace strimora::ui {

namespace {
constexpr int kExitCommand = 64;
constexpr auto kUiWait = std::chrono::seconds(2);
}  // namespace

RemoteController::RemoteController(MainWindow& window)
    : window_(window), gate_(std::make_shared<Gate>()) {
  remote::RemoteServerSwitch::Hooks hooks;
  hooks.config = [this](int port) { return remote::ProfileServerConfig(port, this); };
  // Server threads that wait for the window return at once while their server stops, so a
  // stop never waits for the user-interface thread; queued work is dropped.
  hooks.beforeStop = [gate = gate_] {
    {
      std::lock_guard lock(gate->mutex);
      gate->stopped = true;
    }
    gate->changed.notify_all();
  };
  hooks.beforeStart = [gate = gate_] {
    std::lock_guard lock(gate->mutex);
    gate->stopped = gate->closed;
  };
  switch_ = std::make_unique<remote::RemoteServerSwitch>(std::move(hooks));
}

RemoteController::~RemoteController() { Stop(); }

void RemoteController::Start(int port) { Apply(true, port); }

void RemoteController::Apply(bool on, int port) {
  if (switch_) switch_->Request(on, port);
}

void RemoteController::Attach(RemoteSettingsBox& box) {
  box.onChanged = [this](bool on, int port) { Apply(on, port); };
}

void RemoteController::Stop() {
  if (!switch_) return;
  {
    std::lock_guard lock(gate_->mutex);
    gate_->stopped = true;
    gate_->closed = true;
  }
  gate_->changed.notify_all();
  // The switch finishes what it is doing (never waiting for this thread: the gate is shut),
  // then the server stops here, so that the port is free when the closing sequence goes on.
  switch_.reset();
  remote::StopRemoteServer();
}

void RemoteController::OnUi(std::function<void()> fn, bool wait) {
  auto gate = gate_;
  auto done = std::make_shared<bool>(false);
  PostToUi([gate, done, fn = std::move(fn)] {
    {
      std::lock_guard lock(gate->mutex);
      if (gate->stopped) return;
    }
    fn();
    std::lock_guard lock(gate->mutex);
    *done = true;
    gate->changed.notify_all();
  });
  if (!wait) return;
  std::unique_lock lock(gate->mutex);
  gate->changed.wait_for(lock, kUiWait, [&] { return *done || gate->stopped; });
}

remote::ChannelNameList RemoteController::ChannelNames() {
  // Read on the server's thread under the table's shared lock; the window is not involved.
  // The list of the last call is handed out again while the table holds the same names.
  const channels::ChannelTable& table = channels::Channels();
  std::shared_lock lock(table.mutex);
  std::lock_guard namesLock(namesMutex_);
  const int count = table.Count();
  bool same = names_ && names_->size() == static_cast<size_t>(count);
  for (int i = 1; same && i <= count; ++i)
    same = (*names_)[static_cast<size_t>(i - 1)] == table[i].name;
  if (same) return names_;
  auto names = std::make_shared<std::vector<std::string>>();
  names->reserve(static_cast<size_t>(count));
  for (int i = 1; i <= count; ++i) names->push_back(table[i].name);
  names_ = std::move(names);
  return names_;
}

void RemoteController::ChooseChannel(int index) {
  // As a choice in the channel list; an index that is no channel does nothing.
  OnUi(
      [this, index] {
        if (window_.closing || !channels::Channels().IsChannel(index)) return;
        if (window_.onSwitchChannel) window_.onSwitchChannel(index);
      },
      false);
}

void RemoteController::PressKey(int virtualKey) {
  OnUi(
      [this, virtualKey] {
        if (window_.closing) return;
        DeliverVirtualKey(window_, virtualKey, true);
        DeliverVirtualKey(window_, virtualKey, false);
      },
      true);
}

void RemoteController::SendAppCommand(int command) {
  OnUi(
      [this, command] {
        if (!window_.closing) DeliverAppCommand(window_, command);
      },
      true);
}

void RemoteController::PowerOff() {
  // The standby agent keeps the remote reachable once the player has closed.
  OnUi(
      [this] {
        if (window_.closing) return;
        app::StartFollowUp({true, {"/agent"}});
        QTimer::singleShot(100, &window_, [this] { window_.RunCommand(kExitCommand); });
      },
      true);
}

}  // namespace strimora::ui
