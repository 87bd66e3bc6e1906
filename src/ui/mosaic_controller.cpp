/*
 * Runs the two grid modes that take the video area's place. In the channel walk, a MosaicChecker
 * thread steers the single player through every channel and fills each cell with a snapshot. In
 * the live multiview, a MultiviewGrid plays up to side×side channels at once, one per cell.
 * Main-menu command 3 and the Multiview submenu commands are registered in the window's command
 * table and lead to Toggle and ToggleLive, and starting either mode stops the other. Worker
 * threads reach the UI through Post or PostToUi, guarded by generation_, which every start and
 * stop bumps so stale callbacks are dropped; stopped walks and grids wait in retired lists until
 * they have finished.
 */
#include "ui/mosaic_controller.h"

#include <QApplication>
#include <QMenu>
#include <QTimer>

#include "app/log.h"
#include "app/profile.h"
#include "app/settings.h"
#include "app/settings_keys.h"
#include "channels/channel_table.h"
#include "playback/channel_switcher.h"
#include "playback/player_facade.h"
#include "ui/channel_list_view.h"
#include "ui/main_menu.h"
#include "ui/main_window.h"
#include "ui/mosaic_view.h"
#include "ui/ui_thread.h"
#include "ui/video_widget.h"

namespace strimora::ui {

using playback::MosaicCellState;

namespace {
// Stopping grids are looked at this often until their players are gone or the deadline passed.
constexpr int kReapMs = 250;
// Polling therefore lasts about one grid's stop deadline; with a deadline counted in milliseconds,
// 2000 would give 8 rounds, and integer division drops any remainder.
constexpr int kReapRounds =
    static_cast<int>(playback::MultiviewGrid::kStopDeadline.count()) / kReapMs;
}  // namespace

MosaicController::MosaicController(MainWindow& window, playback::ChannelSwitcher& switcher,
                                   playback::PlayerFacade& facade,
                                   std::function<bool()> isRecording)
    : window_(window), switcher_(switcher), facade_(facade), isRecording_(std::move(isRecording)) {
  // While a recording runs, the walk cannot be turned on but can still be turned off, because a
  // shown walk keeps the command enabled.
  window_.commands().Set(
      CommandMenu::Main, 3, [this](int, const CommandDef&) { Toggle(); },
      [this] { return shown() || !(isRecording_ && isRecording_()); }, [this] { return shown(); });
  connect(window_.mosaicView(), &MosaicView::contextMenuRequested, &window_,
          [this](const QPoint& pos) { window_.mainMenu()->popup(pos); });
  // Each runnable Multiview command toggles a grid whose side is its argA; only the command for
  // the side now shown is checked.
  for (const CommandDef& def : CommandDefs(CommandMenu::Multiview)) {
    if (!IsRunnable(def)) continue;
    window_.commands().Set(
        CommandMenu::Multiview, def.id, [this](int, const CommandDef& d) { ToggleLive(d.argA); },
        [this] { return !facade_.gst() && (liveShown() || !(isRecording_ && isRecording_())); },
        [this, side = def.argA] { return liveShown() && liveSide_ == side; });
  }
  InstallMultiviewMenu();
  MosaicView* view = window_.mosaicView();
  // Cells are numbered from 1 and live indices from 0, hence the minus one.
  connect(view, &MosaicView::cellClicked, this, [this](int number) { SelectLive(number - 1); });
  connect(view, &MosaicView::cellActivated, this, [this](int number) {
    SelectLive(number - 1);
    OpenLiveSelected();
  });
  connect(view, &MosaicView::moveRequested, this, &MosaicController::MoveLive);
  connect(view, &MosaicView::activateRequested, this, &MosaicController::OpenLiveSelected);
}

// Stop is requested from every walk before any is destroyed, so their endings overlap instead of
// queueing one after another.
MosaicController::~MosaicController() {
  if (checker_) checker_->RequestStop();
  for (auto& old : retired_) old->RequestStop();
  // The threads end within a snapshot or a notify request's time-out.
  checker_.reset();
  retired_.clear();
  // Each grid waits for its players at most its stop deadline.
  if (live_) live_->RequestStop();
  for (auto& old : retiredLive_) old->RequestStop();
  live_.reset();
  retiredLive_.clear();
}

void MosaicController::InstallMultiviewMenu() {
  // The holder owns the built menu; only its submenu action is moved into the main menu.
  multiviewHolder_ = std::make_unique<QMenu>();
  multiviewActions_ = BuildMenu(multiviewHolder_.get(), CommandMenu::Multiview);
  QAction* submenu = multiviewActions_.at(0);
  // Right after "Серфинг каналов".
  QMenu* main = window_.mainMenu();
  const QList<QAction*> items = main->actions();
  QAction* before = nullptr;
  // The bound i + 1 < size means a command-3 item in last place never matches. In that case before
  // stays null and insertAction appends the submenu at the end.
  for (qsizetype i = 0; i + 1 < items.size(); ++i) {
    if (items[i]->data().isValid() && items[i]->data().toInt() == 3 && !items[i]->menu()) {
      before = items[i + 1];
    }
  }
  main->insertAction(before, submenu);
  for (const auto& [id, action] : multiviewActions_) {
    if (action->menu()) continue;
    connect(action, &QAction::triggered, this,
            [this, id = id] { window_.commands().Dispatch(CommandMenu::Multiview, id); });
  }
  // Enabled and checked states are recomputed from the table each time the submenu opens.
  connect(submenu->menu(), &QMenu::aboutToShow, this,
          [this] { SyncMenuState(multiviewActions_, CommandMenu::Multiview, window_.commands()); });
}

int MosaicController::livePlayers() const {
  // Retired grids whose players are still stopping count as well as the current one.
  int players = live_ ? live_->playersAlive() : 0;
  for (const auto& old : retiredLive_) players += old->playersAlive();
  return players;
}

void MosaicController::Toggle() {
  // The GStreamer engine has no grids, so the command does nothing there.
  if (facade_.gst()) return;
  if (liveShown()) {
    StopLive();
    BackToChannel(rememberedChannel_);
  } else if (shown()) {
    TurnOff();
  } else if (!(isRecording_ && isRecording_())) {
    TurnOn();
  }
}

void MosaicController::TurnOffIfShown() {
  if (liveShown()) {
    StopLive();
    BackToChannel(rememberedChannel_);
  } else if (checker_) {
    TurnOff();
  }
}

void MosaicController::Post(std::function<void()> fn) {
  // The generation is taken when posting. If a stop or start bumps it before the UI thread runs
  // the closure, the closure is dropped; for example, a closure posted at 4 is skipped after
  // StopWalk raises the counter to 5.
  const unsigned generation = generation_;
  QPointer<MosaicController> self(this);
  PostToUi([self, generation, fn = std::move(fn)] {
    if (self && self->generation_ == generation) fn();
  });
}

void MosaicController::ReapFinished() {
  retired_.remove_if([](const auto& old) { return !old->running(); });
}

void MosaicController::TurnOn() {
  ReapFinished();
  if (liveShown()) StopLive();
  switcher_.Stop();
  // Snapshots go to this instance's temporary folder, and leftovers from an earlier walk are
  // removed first.
  folder_ = app::InstanceTempFolder(".tmp");
  playback::DeleteMosaicSnapshots(folder_);
  const auto& table = channels::Channels();
  rememberedChannel_ = table.currentIndex;

  std::vector<playback::MosaicChannel> channels;
  {
    // Names and addresses are copied under the shared lock; the table is 1-based, so channel i
    // lands at vector index i - 1.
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
  // The three pauses always come from fixedPauses, whatever the "cellsparams" setting holds.
  params.reswitchPause = fixedPauses.reswitchPause;
  params.afterStop = fixedPauses.afterStop;
  params.pausedPoll = fixedPauses.pausedPoll;
  // Bumped before the new checker exists, so closures from the previous walk no longer run.
  ++generation_;
  checker_ = std::make_unique<playback::MosaicChecker>(
      Hooks(), folder_, params, app::ReadStr("cellsnotifyurl", ""), std::move(channels));
  checker_->Start(rememberedChannel_);
  app::WriteLog("mosaic on");
}

playback::MosaicHooks MosaicController::Hooks() {
  playback::MosaicHooks h;
  // The walk's thread never switches channels itself; the switch is posted to the UI thread.
  h.switchTo = [this](int channel) {
    Post([this, channel] { switcher_.SwitchToChannel(channel, playback::Sender::ChannelList); });
  };
  // The player object serialises its own calls; the walk's thread takes the snapshot.
  h.takeSnapshot = [this] {
    if (playback::TVLCPlugin* player = facade_.primary()) player->TakeSnapshot("");
  };
  h.playerState = [this] {
    playback::TVLCPlugin* player = facade_.primary();
    // Without a primary player the state reads 0.
    return player ? player->GetState() : 0;
  };
  h.stop = [this] { Post([this] { switcher_.Stop(); }); };
  h.checking = [this](int channel) {
    Post([this, channel] {
      if (MosaicCell* cell = window_.mosaicView()->cell(channel)) {
        const auto& table = channels::Channels();
        // A channel no longer in the table is captioned with an empty name.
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
      // A thumbnail counts as shown only if the JPEG is non-empty and SetThumbnail accepts it;
      // otherwise the cell is marked failed and the user hears a beep.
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
  // The notify hook is set only when the controller's notify callback is.
  if (notify) h.notify = notify;
  return h;
}

void MosaicController::TurnOff() {
  StopWalk();
  BackToChannel(rememberedChannel_);
}

void MosaicController::StopWalk() {
  // Requires a running walk: checker_ must be non-null. Moving it to retired_ lets its thread
  // finish without blocking the UI.
  checker_->RequestStop();
  retired_.push_back(std::move(checker_));
  ++generation_;
  switcher_.Stop();
  playback::DeleteMosaicSnapshots(folder_);
  window_.ShowMosaic(false);
  switcher_.SetMosaic({});
  switcher_.ApplyGlobals(playback::Sender::GlobalOption);
  // With the cell mapping cleared, the player's drawable is pointed back at the main video widget;
  // setvar runs on the player thread.
  const std::string video = std::to_string(window_.video()->NativeId());
  switcher_.RunOnPlayerThread([this, video] { facade_.player_setvar("drawable", video); });
  app::WriteLog("mosaic off");
}

void MosaicController::BackToChannel(int channel) {
  // A remembered index below 1 (no channel playing) falls back to channel 1.
  switcher_.SwitchToChannel(std::max(channel, 1), playback::Sender::ChannelList, "", true);
}

void MosaicController::ToggleLive(int side) {
  if (facade_.gst()) return;
  // Coming from the walk or another grid, the channel to go back to stays the one from before.
  const bool keepRemembered = shown();
  if (liveShown()) {
    const bool same = side == liveSide_;
    StopLive();
    // The same size again closes the grid; a different size falls through and rebuilds it.
    // Changing size is allowed even while recording, since the recording check applies only when
    // no grid is shown.
    if (same) {
      BackToChannel(rememberedChannel_);
      return;
    }
  } else if (isRecording_ && isRecording_()) {
    return;
  }
  if (checker_) StopWalk();
  if (!keepRemembered) rememberedChannel_ = channels::Channels().currentIndex;
  TurnOnLive(side);
}

void MosaicController::TurnOnLive(int side) {
  const auto& table = channels::Channels();
  const std::vector<int> selected = window_.channelView()->SelectedChannels();
  std::vector<playback::MultiviewSource> sources;
  std::vector<std::string> names;
  {
    std::shared_lock lock(table.mutex);
    // Up to side × side channels come from the selection, the current channel and the table size;
    // side 3 allows at most 9.
    liveChannels_ =
        playback::MultiviewChannels(selected, table.currentIndex, table.Count(), side * side);
    for (int channel : liveChannels_) {
      sources.push_back({table[channel].mrl, {}, 0});
      names.push_back(table[channel].name);
    }
  }
  // With no channel to show, nothing further happens.
  if (liveChannels_.empty()) return;
  switcher_.Stop();

  const int count = static_cast<int>(liveChannels_.size());
  liveSide_ = side;
  // The grid is never wider than the requested side, and it shrinks to what MultiviewSide gives
  // for the channel count.
  liveGridSide_ = std::min(side, playback::MultiviewSide(count));
  MosaicView* view = window_.mosaicView();
  view->SetLive(false);
  view->Build(liveGridSide_, liveGridSide_);
  for (int i = 0; i < count; ++i) {
    view->cell(i + 1)->SetCaption(QString::fromStdString(
        playback::MosaicCellCaption(liveChannels_[static_cast<size_t>(i)],
                                    names[static_cast<size_t>(i)], MosaicCellState::Idle)));
  }
  window_.ShowMosaic(true);
  view->SetLive(true);
  // The cells' video windows are read only after the view is shown and set live.
  for (int i = 0; i < count; ++i)
    sources[static_cast<size_t>(i)].window = view->cell(i + 1)->VideoWindow();

  const unsigned generation = ++generation_;
  live_ = std::make_unique<playback::MultiviewGrid>(app::ReadStr("initvlcvars", ""));
  QPointer<MosaicController> self(this);
  // Status arrives on the grid's own thread and is posted to the UI; the generation captured here
  // drops it after a stop or a newer grid.
  live_->SetStatusHandler(
      [self, generation](const std::vector<playback::MultiviewCellStatus>& cells) {
        PostToUi([self, generation, cells] {
          if (self && self->generation_ == generation) self->ShowLiveStatus(cells);
        });
      });
  live_->Start(std::move(sources), 0);
  SelectLive(0);
  app::WriteLog("multiview on: " + std::to_string(count) + " channels");
}

void MosaicController::StopLive() {
  // Requires a running grid. The status handler is cleared first so the stopping grid posts
  // nothing more.
  live_->SetStatusHandler({});
  live_->RequestStop();
  retiredLive_.push_back(std::move(live_));
  ++generation_;
  window_.mosaicView()->SetLive(false);
  window_.ShowMosaic(false);
  liveChannels_.clear();
  liveSide_ = 0;
  liveSelected_ = 0;
  app::WriteLog("multiview off");
  ReapLive(kReapRounds);
}

void MosaicController::ReapLive(int roundsLeft) {
  retiredLive_.remove_if(
      [](const auto& old) { return old->WaitStopped(std::chrono::milliseconds(0)); });
  if (retiredLive_.empty()) return;
  if (roundsLeft <= 0) {
    // Released at the latest when the view's owner goes (each grid bounded by its deadline).
    app::WriteLog("multiview: players still stopping");
    return;
  }
  // The timer is bound to this object, so the chain ends if the controller is destroyed first.
  QTimer::singleShot(kReapMs, this, [this, roundsLeft] { ReapLive(roundsLeft - 1); });
}

void MosaicController::SelectLive(int cell) {
  // Out-of-range indices are ignored, for example cell 0 arriving from a click on a 1-based number
  // 1 is fine, but -1 is not.
  if (!live_ || cell < 0 || cell >= static_cast<int>(liveChannels_.size())) return;
  liveSelected_ = cell;
  live_->Select(cell);
  MosaicView* view = window_.mosaicView();
  for (int n = 1; n <= view->cellCount(); ++n) view->cell(n)->SetSelected(n == cell + 1);
}

void MosaicController::MoveLive(int columns, int rows) {
  if (!live_ || liveGridSide_ <= 0) return;
  // Cells run row-major. With side 3 and cell 4 selected (row 1, column 1), a move of one column
  // gives row 1, column 2, which is cell 5.
  const int column = liveSelected_ % liveGridSide_ + columns;
  const int row = liveSelected_ / liveGridSide_ + rows;
  // A row past the bottom is not caught here; SelectLive rejects it. With side 3 and 7 channels,
  // moving down from cell 5 gives 8, which is ignored.
  if (column < 0 || column >= liveGridSide_ || row < 0) return;
  SelectLive(row * liveGridSide_ + column);
}

// Enter or a double click: the selected channel full size in the normal view.
void MosaicController::OpenLiveSelected() {
  if (!live_) return;
  // The channel is read before StopLive clears liveChannels_.
  const int channel = liveChannels_[static_cast<size_t>(liveSelected_)];
  StopLive();
  BackToChannel(channel);
}

// A cell whose player failed turns dark red with the "[!]" caption.
void MosaicController::ShowLiveStatus(const std::vector<playback::MultiviewCellStatus>& cells) {
  MosaicView* view = window_.mosaicView();
  const auto& table = channels::Channels();
  for (size_t i = 0; i < cells.size() && i < liveChannels_.size(); ++i) {
    MosaicCell* cell = view->cell(static_cast<int>(i) + 1);
    // Only the error state is acted on, and each cell only once; a cell already failed is skipped.
    if (!cell || cells[i].state != playback::kStateError || cell->failed()) continue;
    const int channel = liveChannels_[i];
    const std::string name = table.IsChannel(channel) ? table[channel].name : "";
    // The cell stops showing live video before it is marked failed.
    cell->SetLive(false);
    cell->SetFailed();
    cell->SetCaption(QString::fromStdString(
        playback::MosaicCellCaption(channel, name, MosaicCellState::Failed)));
  }
}

}  // namespace strimora::ui
