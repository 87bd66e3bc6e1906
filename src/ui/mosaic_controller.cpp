#include "ui/mosaic_controller.h"

#include <QApplication>
#include <QMenu>

#include "app/log.h"
#include "app/profile.h"
#include "app/settings.h"
#include "app/settings_keys.h"
#include "channels/channel_table.h"
#include "playback/channel_switcher.h"
#include "playback/player_facade.h"
#include "ui/main_window.h"
#include "ui/mosaic_view.h"
#include "ui/ui_thread.h"
#include "ui/video_widget.h"

namespace strimora::ui {

using playback::MosaicCellState;

MosaicController::MosaicController(MainWindow& window, playback::ChannelSwitcher& switcher,
                                   playback::PlayerFacade& facade,
                                   std::function<bool()> isRecording)
    : window_(window), switcher_(switcher), facade_(facade), isRecording_(std::move(isRecording)) {
  window_.commands().Set(
      CommandMenu::Main, 3, [this](int, const CommandDef&) { Toggle(); },
      [this] { return shown() || !(isRecording_ && isRecording_()); }, [this] { return shown(); });
  connect(window_.mosaicView(), &MosaicView::contextMenuRequested, &window_,
          [this](const QPoint& pos) { window_.mainMenu()->popup(pos); });
}

MosaicController::~MosaicController() {
  if (checker_) checker_->RequestStop();
  for (auto& old : retired_) old->RequestStop();
  // The threads end within a snapshot or a notify request's time-out.
  checker_.reset();
  retired_.clear();
}

void MosaicController::Toggle() {
  if (facade_.gst()) return;
  if (shown()) {
    TurnOff();
  } else if (!(isRecording_ && isRecording_())) {
    TurnOn();
  }
}

void MosaicController::TurnOffIfShown() {
  if (shown()) TurnOff();
}

void MosaicController::Post(std::function<void()> fn) {
  const unsigned generation = generation_;
  QPointer<MosaicController> self(this);
  PostToUi([self, generation, fn = std::move(fn)] {
    if (self && self->checker_ && self->generation_ == generation) fn();
  });
}

void MosaicController::ReapFinished() {
  retired_.remove_if([](const auto& old) { return !old->running(); });
}

void MosaicController::TurnOn() {
  ReapFinished();
  switcher_.Stop();
  folder_ = app::InstanceTempFolder(".tmp");
  playback::DeleteMosaicSnapshots(folder_);
  const auto& table = channels::Channels();
  rememberedChannel_ = table.currentIndex;

  std::vector<playback::MosaicChannel> channels;
  {
    std::shared_lock lock(table.mutex);
    for (int i = 1; i <= table.Count(); ++i) channels.push_back({table[i].name, table[i].mrl});
  }
  const playback::MosaicGrid grid = playback::MosaicGridFor(static_cast<int>(channels.size()));
  MosaicView* view = window_.mosaicView();
  view->Build(grid.columns, grid.rows);
  for (int i = 1; i <= static_cast<int>(channels.size()); ++i) {
    view->cell(i)->SetCaption(QString::fromStdString(playback::MosaicCellCaption(
        i, channels[static_cast<size_t>(i - 1)].name, MosaicCellState::Idle)));
  }
  window_.ShowMosaic(true);
  // Each channel draws into its own cell; snapshots go to the temporary folder.
  switcher_.SetMosaic([view](int index) { return view->CellWindow(index); });
  switcher_.ApplyGlobals(playback::Sender::GlobalOption);

  playback::MosaicParams params = playback::ParseCellsParams(
      app::ReadStr("cellsparams", std::string(app::kDefaultCellsParams)));
  params.reswitchPause = fixedPauses.reswitchPause;
  params.afterStop = fixedPauses.afterStop;
  params.pausedPoll = fixedPauses.pausedPoll;
  ++generation_;
  checker_ = std::make_unique<playback::MosaicChecker>(
      Hooks(), folder_, params, app::ReadStr("cellsnotifyurl", ""), std::move(channels));
  checker_->Start(rememberedChannel_);
  app::WriteLog("mosaic on");
}

playback::MosaicHooks MosaicController::Hooks() {
  playback::MosaicHooks h;
  h.switchTo = [this](int channel) {
    Post([this, channel] { switcher_.SwitchToChannel(channel, playback::Sender::ChannelList); });
  };
  // The player object serialises its own calls; the walk's thread takes the snapshot.
  h.takeSnapshot = [this] {
    if (playback::TVLCPlugin* player = facade_.primary()) player->TakeSnapshot("");
  };
  h.playerState = [this] {
    playback::TVLCPlugin* player = facade_.primary();
    return player ? player->GetState() : 0;
  };
  h.stop = [this] { Post([this] { switcher_.Stop(); }); };
  h.checking = [this](int channel) {
    Post([this, channel] {
      if (MosaicCell* cell = window_.mosaicView()->cell(channel)) {
        const auto& table = channels::Channels();
        const std::string name = table.IsChannel(channel) ? table[channel].name : "";
        cell->SetCaption(QString::fromStdString(
            playback::MosaicCellCaption(channel, name, MosaicCellState::Checking)));
      }
    });
  };
  h.done = [this](int channel, const std::string& jpeg) {
    Post([this, channel, jpeg] {
      MosaicCell* cell = window_.mosaicView()->cell(channel);
      if (!cell) return;
      const auto& table = channels::Channels();
      const std::string name = table.IsChannel(channel) ? table[channel].name : "";
      const bool shown = !jpeg.empty() &&
                         cell->SetThumbnail(QByteArray(jpeg.data(), static_cast<int>(jpeg.size())));
      if (!shown) {
        cell->SetFailed();
        QApplication::beep();
      }
      cell->SetCaption(QString::fromStdString(playback::MosaicCellCaption(
          channel, name, shown ? MosaicCellState::Idle : MosaicCellState::Failed)));
    });
  };
  if (notify) h.notify = notify;
  return h;
}

void MosaicController::TurnOff() {
  checker_->RequestStop();
  retired_.push_back(std::move(checker_));
  ++generation_;
  switcher_.Stop();
  playback::DeleteMosaicSnapshots(folder_);
  window_.ShowMosaic(false);
  switcher_.SetMosaic({});
  switcher_.ApplyGlobals(playback::Sender::GlobalOption);
  const std::string video = std::to_string(window_.video()->NativeId());
  switcher_.RunOnPlayerThread([this, video] { facade_.player_setvar("drawable", video); });
  app::WriteLog("mosaic off");
  switcher_.SwitchToChannel(std::max(rememberedChannel_, 1), playback::Sender::ChannelList, "",
                            true);
}

}  // namespace strimora::ui
