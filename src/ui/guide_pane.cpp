/*
 * Shows a channel's day guide beside the channel list and keeps the list's now-playing data fresh.
 * GuidePane is the list widget: it lays out a DayListing, marks programmes held in the archive and
 * turns a double click or Enter on a programme line into programmeActivated. GuideController owns
 * the pane and posts every guide read to reader_'s workers. Each result comes back as a queued
 * call on the UI thread, where a sequence number drops stale listings and a name check drops rows
 * whose channel changed meanwhile. Matching every channel to a guide name runs on its own thread;
 * Stop ends the reader and that thread.
 */
#include "ui/guide_pane.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <mutex>
#include <shared_mutex>

#include "app/log.h"
#include "channels/channel_table.h"
#include "channels/playlist_loader.h"
#include "guide/guide_store.h"
#include "guide/now_playing.h"
#include "ui/channel_list_view.h"
#include "ui/commands.h"
#include "ui/core_text.h"
#include "ui/main_window.h"
#include "ui/ui_text.h"

namespace strimora::ui {
namespace {

constexpr int kRowRefreshMs = 60000;  // what is on air changes by the minute
constexpr int kScrollSettleMs = 150;  // rows scrolled into view are read once scrolling rests
constexpr const char* kMatchCaption = QT_TRANSLATE_NOOP("strimora", "Автоматическое сопоставление");

QString Utf8(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The channel's record under the table's shared lock.
struct ChannelSnapshot {
  bool exists = false;
  std::string name;
  std::string mrl;
  guide::GuideRef ref;
  channels::CatchupInfo catchup;
};

// Copies the fields under the shared lock, so worker lambdas hold values, not references into the
// table. Index 0 is accepted; below 0 or past lastIndex gives exists false.
ChannelSnapshot Snapshot(int index) {
  const channels::ChannelTable& table = channels::Channels();
  std::shared_lock lock(table.mutex);
  ChannelSnapshot snap;
  if (index < 0 || index > table.lastIndex) return snap;
  snap.exists = true;
  snap.name = table[index].name;
  snap.mrl = table[index].mrl;
  snap.ref = guide::GuideRefOf(table[index], index);
  snap.catchup = table.catchup[static_cast<size_t>(index)];
  return snap;
}

constexpr int kMarkSize = 8;

// A small filled triangle pointing left ("play from the past").
const QIcon& ArchiveMark() {
  // Built once on first use; the triangle runs from the top and bottom of the right edge to the
  // middle of the left side of the 8-pixel square.
  static const QIcon icon = [] {
    QPixmap pixmap(kMarkSize, kMarkSize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x2a, 0x7a, 0xd5));
    const QPointF points[] = {
        {kMarkSize - 1.0, 0.5}, {kMarkSize - 1.0, kMarkSize - 0.5}, {1.0, kMarkSize / 2.0}};
    painter.drawPolygon(points, 3);
    return QIcon(pixmap);
  }();
  return icon;
}

const QIcon& BlankMark() {
  // A transparent icon of the same size; unmarked lines carry it so their text starts where marked
  // lines' text does.
  static const QIcon icon = [] {
    QPixmap pixmap(kMarkSize, kMarkSize);
    pixmap.fill(Qt::transparent);
    return QIcon(pixmap);
  }();
  return icon;
}

// What an archive request for the channel needs; `service` is the list's "url-tvrec".
guide::ArchiveRequest ArchiveRequestOf(const ChannelSnapshot& snap, std::string service) {
  guide::ArchiveRequest request;
  // A missing channel gives an empty request, service included.
  if (!snap.exists) return request;
  request.service = std::move(service);
  request.mrl = snap.mrl;
  request.guideName = snap.ref.name;
  request.shiftHours = snap.ref.shiftHours;
  request.catchup = snap.catchup;
  return request;
}

int CurrentChannel() {
  const channels::ChannelTable& table = channels::Channels();
  std::shared_lock lock(table.mutex);
  return table.currentIndex;
}

// Programmes the channel's archive holds carry a small mark; when any does, every line gets an
// icon (a blank one without the mark) so that the texts stay aligned.
void SetArchiveMark(QListWidgetItem* item, const guide::DayLine& line, bool marks) {
  // The flag is kept on the item under kInArchiveRole even when no icon is drawn.
  item->setData(GuidePane::kInArchiveRole, line.inArchive);
  item->setIcon(marks ? (line.inArchive ? ArchiveMark() : BlankMark()) : QIcon());
}

bool AnyArchiveMark(const guide::DayListing& listing) {
  return std::any_of(listing.lines.begin(), listing.lines.end(),
                     [](const guide::DayLine& line) { return line.inArchive; });
}

}  // namespace

GuidePane::GuidePane(QWidget* parent) : QListWidget(parent) {
  setObjectName("lstTVGuide");
  setSelectionMode(QAbstractItemView::SingleSelection);
  setUniformItemSizes(true);
  setMinimumWidth(220);
  setIconSize(QSize(kMarkSize, kMarkSize));
  connect(this, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
    // Entry 0 belongs to headers and the no-information line, so only positive entries can be
    // activated.
    const int entry = item->data(Qt::UserRole).toInt();
    if (entry > 0) emit programmeActivated(entry);
  });
}

void GuidePane::ShowListing(const guide::DayListing& listing) {
  // Repainting stays off while the list is rebuilt, so the pane is redrawn once at the end.
  setUpdatesEnabled(false);
  clear();
  // The on-air row is remembered so UpdateListing can tell whether the user moved the selection
  // away from it.
  onAir_ = listing.selected;
  const bool marks = AnyArchiveMark(listing);
  for (const guide::DayLine& line : listing.lines) {
    // Headers and the "no information" line are the core's texts; programme lines are data.
    auto* item = new QListWidgetItem(line.entry == 0 ? CoreText(line.text) : Utf8(line.text), this);
    item->setData(Qt::UserRole, line.entry);
    SetArchiveMark(item, line, marks);
    if (line.entry == 0) item->setFlags(Qt::ItemIsEnabled);  // headers are not selectable
  }
  // A negative selected means there is no on-air line; nothing is selected and the list stays at
  // its top.
  if (listing.selected >= 0) {
    setCurrentRow(listing.selected);
    // The first visible line is six lines above the programme on air.
    scrollToItem(item(listing.firstVisible), QAbstractItemView::PositionAtTop);
  }
  setUpdatesEnabled(true);
}

// Compares only entry numbers: the same count with a different entry at any row makes
// UpdateListing rebuild through ShowListing. Texts are not compared.
bool GuidePane::SameLines(const guide::DayListing& listing) const {
  if (static_cast<int>(listing.lines.size()) != count()) return false;
  for (int row = 0; row < count(); ++row) {
    if (EntryAt(row) != listing.lines[row].entry) return false;
  }
  return true;
}

void GuidePane::UpdateListing(const guide::DayListing& listing) {
  if (!SameLines(listing)) {
    ShowListing(listing);
    return;
  }
  const bool marks = AnyArchiveMark(listing);
  for (int row = 0; row < count(); ++row) SetArchiveMark(item(row), listing.lines[row], marks);
  // The selection follows the programme on air unless the user has moved it elsewhere.
  const bool followingOnAir = currentRow() == onAir_ || currentRow() < 0;
  onAir_ = listing.selected;
  if (followingOnAir && listing.selected >= 0) {
    const int scrolled = verticalScrollBar()->value();  // moving the selection would scroll
    setCurrentRow(listing.selected);
    // The scroll position is restored, so a minute's refresh never moves the view.
    verticalScrollBar()->setValue(scrolled);
  }
}

int GuidePane::EntryAt(int row) const {
  const QListWidgetItem* line = item(row);
  // A row past the end gives 0, the same as a header.
  return line ? line->data(Qt::UserRole).toInt() : 0;
}

void GuidePane::keyPressEvent(QKeyEvent* event) {
  // Enter on a programme acts like a double click; on a header it is swallowed without reaching
  // the base class.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentItem()) {
    const int entry = currentItem()->data(Qt::UserRole).toInt();
    if (entry > 0) emit programmeActivated(entry);
    return;
  }
  QListWidget::keyPressEvent(event);
}

GuideController::GuideController(MainWindow& window, guide::GuideStore& store, GuideUiHooks hooks)
    : window_(window), store_(store), hooks_(std::move(hooks)) {
  pane_ = new GuidePane();
  // The pane starts hidden; command 49 or the channel-list menu shows it.
  pane_->hide();
  window_.AddSidePane(pane_);
  connect(pane_, &GuidePane::programmeActivated, this, &GuideController::RequestArchive);

  minuteTimer_ = new QTimer(this);
  minuteTimer_->setInterval(kRowRefreshMs);
  connect(minuteTimer_, &QTimer::timeout, this, [this] {
    // Each minute the visible rows' now-playing data is reread, and the listing too when the pane
    // is open.
    RefreshVisibleRows();
    RefreshListing();
  });
  minuteTimer_->start();
  scrollTimer_ = new QTimer(this);
  scrollTimer_->setSingleShot(true);
  scrollTimer_->setInterval(kScrollSettleMs);
  connect(scrollTimer_, &QTimer::timeout, this, [this] { RefreshVisibleRows(); });
  ChannelListView* view = window_.channelView();
  // Each scroll step restarts the single-shot timer, so rows are read only 150 ms after the last
  // movement; a model reset does the same.
  connect(view->verticalScrollBar(), &QScrollBar::valueChanged, scrollTimer_,
          qOverload<>(&QTimer::start));
  connect(view->model(), &QAbstractItemModel::modelReset, scrollTimer_,
          qOverload<>(&QTimer::start));
  RegisterCommands();
}

GuideController::~GuideController() { Stop(); }

void GuideController::Stop() {
  // The flag is set before joining, and MatchChannels gets a pointer to it, so a running match can
  // see it and return.
  cancelMatch_.store(true);
  reader_.Stop();
  if (matchWorker_.joinable()) matchWorker_.join();
}

void GuideController::RegisterCommands() {
  CommandTable& t = window_.commands();
  // 49: closes an open pane; otherwise opens it on the channel selected in the list, or on
  // the current channel.
  t.Set(
      CommandMenu::Main, 49,
      [this](int, const CommandDef&) {
        if (PaneOpen()) {
          ClosePane();
          return;
        }
        const int selected = window_.channelView()->SelectedChannel();
        // A selected channel above 0 is used; otherwise -1 lets ShowDayListing take the current
        // channel.
        ShowDayListing(selected > 0 ? selected : -1);
      },
      {}, [this] { return PaneOpen(); });
  // The channel-list menu's "Телепрограмма": this channel's day guide (49 when it is open).
  t.Set(
      CommandMenu::ChannelList, 2,
      [this](int, const CommandDef&) {
        if (PaneOpen()) {
          // With the pane open this delegates to command 49, which closes it.
          window_.RunCommand(49);
          return;
        }
        const int channel = window_.menuChannel();
        ShowDayListing(channel > 0 ? channel : -1);
      },
      {}, [this] { return PaneOpen(); });
  t.Set(
      CommandMenu::Main, 53, [this](int, const CommandDef&) { MatchAllChannels(); },
      [this] { return !matching_; });
}

bool GuideController::PaneOpen() const { return pane_->isVisible(); }

void GuideController::ShowDayListing(int index) {
  if (index < 0) index = CurrentChannel();
  // Asking again for the channel already shown in an open pane does nothing; GuideChanged clears
  // shownChannel_ to force a reload.
  if (PaneOpen() && index == shownChannel_) return;
  shownChannel_ = index;
  // The old channel's lines are cleared at once, so they do not stay on view while the new listing
  // is read.
  pane_->clear();
  pane_->show();
  RequestListing(index, ListingUse::Show);
  window_.SyncMenus();
}

void GuideController::RefreshListing() {
  if (PaneOpen()) RequestListing(shownChannel_, ListingUse::Update);
}

void GuideController::RequestListing(int index, ListingUse use) {
  const ChannelSnapshot snap = Snapshot(index);
  // Each request takes a new number; its result is applied only if no later request or ClosePane
  // has bumped listingSeq_ since.
  const uint64_t seq = ++listingSeq_;
  // A missing channel uses the name "?", which the worker treats as no guide, so BuildDayListing
  // gets a null list.
  guide::GuideRef ref = snap.exists ? snap.ref : guide::GuideRef{"?", 0};
  // Past programmes are marked for the channel's own archive (the archive service, when set,
  // is used instead and says nothing about what it holds).
  const guide::ArchiveRequest archive = ArchiveRequestOf(snap, ArchiveService());
  // Example: no archive service and a catch-up of 3 days give archiveDays 3; a set service, or no
  // catch-up, gives 0.
  const int archiveDays =
      archive.service.empty() && archive.catchup.Available() ? archive.catchup.days : 0;
  reader_.Post(guide::GuideReader::Kind::DayListing,
               [this, seq, index, ref, archiveDays, use](const std::atomic<bool>& stop) {
                 if (stop.load()) return;
                 guide::GuidePtr list;
                 if (ref.name != "?" && !ref.name.empty()) list = store_.Load(ref.name);
                 guide::DayListing listing =
                     guide::BuildDayListing(list.get(), ref.shiftHours, base::Now(), archiveDays);
                 QMetaObject::invokeMethod(
                     this,
                     [this, seq, index, use, listing = std::move(listing)] {
                       if (seq != listingSeq_) return;  // a newer listing was asked for
                       if (use == ListingUse::Update) {
                         pane_->UpdateListing(listing);
                       } else {
                         pane_->ShowListing(listing);
                       }
                       // listingShown follows both a full rebuild and an in-place update.
                       emit listingShown(index);
                     },
                     Qt::QueuedConnection);
               });
}

void GuideController::ClosePane() {
  pane_->hide();
  // The sequence is bumped, so a listing still being read is dropped instead of filling the hidden
  // pane.
  ++listingSeq_;
  window_.SyncMenus();
}

void GuideController::ChannelSwitched(int index) {
  // Only an open pane follows channel switches; an index of 0 or below is ignored.
  if (!PaneOpen() || index <= 0) return;
  ShowDayListing(index);
}

void GuideController::GuideChanged() {
  RefreshVisibleRows();
  if (!PaneOpen()) return;
  const int channel = shownChannel_;
  // Clearing shownChannel_ gets the reload past ShowDayListing's same-channel check.
  shownChannel_ = -1;
  ShowDayListing(channel);
}

std::vector<int> GuideController::VisibleChannels() const {
  std::vector<int> channels;
  const ChannelListView* view = window_.channelView();
  const ChannelListModel* model = view->listModel();
  if (view->isVisible() && model->rowCount() > 0) {
    const QModelIndex top = view->indexAt(QPoint(1, 1));
    // An invalid index at the bottom, as when the list is shorter than the view, means reading
    // down to the last row; group rows are skipped below.
    const QModelIndex bottom = view->indexAt(QPoint(1, view->viewport()->height() - 2));
    const int first = top.isValid() ? top.row() : 0;
    const int last = bottom.isValid() ? bottom.row() : model->rowCount() - 1;
    for (int row = first; row <= last; ++row) {
      if (!model->IsGroupRow(row)) channels.push_back(model->ChannelAt(row));
    }
  }
  const int current = CurrentChannel();
  // A current channel above 0 is added even when it is scrolled out of view or the list is hidden,
  // so StatusSummaryText reads fresh data.
  if (current > 0 && std::find(channels.begin(), channels.end(), current) == channels.end()) {
    channels.push_back(current);
  }
  return channels;
}

void GuideController::RefreshVisibleRows() {
  struct Row {
    int index;
    std::string name;
    guide::GuideRef ref;
  };
  std::vector<Row> rows;
  for (const int index : VisibleChannels()) {
    ChannelSnapshot snap = Snapshot(index);
    // Entry 0 is never read, and neither is a channel that no longer exists.
    if (snap.exists && index > 0)
      rows.push_back({index, std::move(snap.name), std::move(snap.ref)});
  }
  if (rows.empty()) return;
  reader_.Post(guide::GuideReader::Kind::NowPlaying,
               [this, rows = std::move(rows)](const std::atomic<bool>& stop) {
                 const base::DateTime now = base::Now();
                 std::vector<channels::TProgNow> results;
                 results.reserve(rows.size());
                 for (const Row& row : rows) {
                   // A stop request abandons the whole batch, so nothing partial is written back.
                   if (stop.load()) return;
                   results.push_back(guide::ComputeNowPlaying(store_, row.ref, now));
                 }
                 QMetaObject::invokeMethod(
                     this,
                     [this, rows, results = std::move(results)] {
                       channels::ChannelTable& table = channels::Channels();
                       {
                         // The exclusive lock is taken only on the UI thread, for the write-back.
                         std::unique_lock lock(table.mutex);
                         for (size_t i = 0; i < rows.size(); ++i) {
                           const int index = rows[i].index;
                           // A list loaded meanwhile: the row belongs to another channel now.
                           if (index > table.lastIndex || table[index].name != rows[i].name)
                             continue;
                           table[index].now = results[i];
                         }
                       }
                       // The list is redrawn after the lock is released.
                       window_.channelModel()->Redraw();
                     },
                     Qt::QueuedConnection);
               });
}

std::string GuideController::StatusSummaryText() const {
  const channels::ChannelTable& table = channels::Channels();
  std::shared_lock lock(table.mutex);
  const int current = table.currentIndex;
  // A current channel out of range gives an empty summary.
  if (current <= 0 || current > table.lastIndex) return {};
  return guide::StatusSummary(current, table[current].now);
}

std::string GuideController::ArchiveService() const {
  return hooks_.archiveService ? hooks_.archiveService() : std::string();
}

void GuideController::RequestArchive(int entry) {
  // Needs a positive programme entry and a channel shown in the pane.
  if (entry <= 0 || shownChannel_ < 0) return;
  const ChannelSnapshot snap = Snapshot(shownChannel_);
  if (!snap.exists || snap.ref.name == "?" || snap.ref.name.empty()) return;
  const guide::ArchiveRequest request = ArchiveRequestOf(snap, ArchiveService());
  // Without an archive for this channel nothing is posted.
  if (!guide::HasArchive(request)) return;
  reader_.Post(
      guide::GuideReader::Kind::Archive, [this, request, entry](const std::atomic<bool>& stop) {
        if (stop.load()) return;
        const guide::GuidePtr list = store_.Load(request.guideName);
        const auto address = guide::ArchiveAddress(request, list.get(), entry, base::Now());
        if (!address) return;  // not over yet, or no such programme
        QMetaObject::invokeMethod(
            this,
            [this, address = *address] {
              app::WriteLog("archive request " + address);
              // The address goes to the optional hook; without it the request is only logged.
              if (hooks_.playAddress) hooks_.playAddress(address);
            },
            Qt::QueuedConnection);
      });
}

void GuideController::MatchAllChannels() {
  if (matching_) return;
  const std::string caption = UiText(kMatchCaption).toStdString();
  std::vector<std::string> guideNames;
  if (hooks_.guideNames) guideNames = hooks_.guideNames();
  if (guideNames.empty()) {
    // No guide yet: an update starts (on its own worker); matching needs the names now.
    if (hooks_.startGuideUpdate) hooks_.startGuideUpdate();
    // The names are asked for once more right after the update starts; if they are still empty,
    // the run ends with an error overlay and matchingFinished(false).
    if (hooks_.guideNames) guideNames = hooks_.guideNames();
    if (guideNames.empty()) {
      if (hooks_.showOverlay) hooks_.showOverlay(caption + " : Error!");
      emit matchingFinished(false);
      return;
    }
  }
  matching_ = true;
  window_.SyncMenus();
  if (hooks_.stopPlayback) hooks_.stopPlayback();
  // The current channel, or 1 when there is none (0 or -1), is played again after matching.
  const int remembered = std::max(1, CurrentChannel());
  std::vector<std::string> names;
  {
    const channels::ChannelTable& table = channels::Channels();
    std::shared_lock lock(table.mutex);
    // Names are copied from 1 to lastIndex, so match k belongs to channel k+1; ApplyMatches relies
    // on this.
    for (int i = 1; i <= table.lastIndex; ++i) names.push_back(table[i].name);
  }
  const guide::GuideSourcePreset preset =
      hooks_.guideSource ? hooks_.guideSource() : guide::GuideSourcePreset::Other;
  if (matchWorker_.joinable()) matchWorker_.join();  // the previous run ended already
  // The flag is reset only after the previous thread is joined, so no old run sees it cleared.
  cancelMatch_.store(false);
  matchWorker_ = std::thread([this, names, guideNames = std::move(guideNames), preset, remembered] {
    std::vector<guide::GuideMatch> matches =
        guide::MatchChannels(names, guideNames, preset, &cancelMatch_);
    // A cancelled run posts nothing, so ApplyMatches never receives a partial result.
    if (cancelMatch_.load()) return;
    QMetaObject::invokeMethod(
        this,
        [this, matches = std::move(matches), names, remembered] {
          ApplyMatches(matches, names, remembered);
        },
        Qt::QueuedConnection);
  });
}

void GuideController::ApplyMatches(const std::vector<guide::GuideMatch>& matches,
                                   const std::vector<std::string>& names, int rememberedChannel) {
  channels::ChannelTable& table = channels::Channels();
  const playback::CommonOverrides common =
      hooks_.commonOverrides ? hooks_.commonOverrides() : playback::CommonOverrides{};
  {
    std::unique_lock lock(table.mutex);
    for (size_t k = 0; k < matches.size(); ++k) {
      // Example: matches[0] goes to channel 1, since names[0] was read from channel 1.
      const int i = static_cast<int>(k) + 1;
      // A list loaded meanwhile: its channels keep what they have.
      if (i > table.lastIndex || table[i].name != names[k]) continue;
      // The channel's own settings, or entry 0's when it has none (what a switch loads).
      const std::string loaded = table[i].settings.empty() ? table[0].settings : table[i].settings;
      playback::ChannelPanel panel = playback::LoadChannelPanel(loaded, common, i);
      panel.guideName = matches[k].guideName;
      // The guide name is always replaced; the shift only when the match set one.
      if (matches[k].shiftSet) panel.guideShift = matches[k].shift;
      table[i].settings = playback::StoreChannelPanel(panel, loaded, common, i);
    }
  }
  // All channels' settings are written after the lock is released.
  channels::WriteAllChannelSettings(table);
  app::WriteLog("guide matching done for " + std::to_string(matches.size()) + " channels");
  matching_ = false;
  window_.SyncMenus();
  if (hooks_.runOutdatedTest) hooks_.runOutdatedTest();
  RefreshVisibleRows();
  // The remembered channel is played only if it still exists; a shorter list loaded meanwhile
  // skips it.
  if (hooks_.playChannel && rememberedChannel <= table.lastIndex) {
    hooks_.playChannel(rememberedChannel);
  }
  if (hooks_.showOverlay) hooks_.showOverlay(UiText(kMatchCaption).toStdString() + " : OK");
  emit matchingFinished(true);
}

}  // namespace strimora::ui
