// The guide in the window: the pane beside the video that lists one channel's programmes day
// by day, the now-playing part of the channel rows (kept fresh for the rows on screen), the
// archive request of a past programme, and the automatic guide matching (command 53).
//
// Guides are read on a worker (GuideReader), never on the window's thread; results come back
// as queued calls. Commands 49, 53 and the channel-list item "Телепрограмма" are attached to
// the command table here.
#pragma once

#include <QListWidget>
#include <QObject>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "guide/guide_display.h"
#include "guide/guide_match.h"
#include "guide/guide_reader.h"
#include "playback/channel_panel.h"

class QTimer;

namespace strimora::guide {
class GuideStore;
}

namespace strimora::ui {

class MainWindow;

// The list of the guide pane: one line per text line of the day listing; programme lines
// carry their guide entry as item data (Qt::UserRole), headers and blank lines 0. Past
// programmes that the channel's own archive holds carry a small mark (and true in
// kInArchiveRole).
class GuidePane : public QListWidget {
  Q_OBJECT
 public:
  static constexpr int kInArchiveRole = Qt::UserRole + 1;

  explicit GuidePane(QWidget* parent = nullptr);
  // Fills the list, selects the programme on air and scrolls it six lines below the top.
  void ShowListing(const guide::DayListing& listing);
  // The same day's listing again, a minute later: archive marks and the programme on air are
  // brought up to date in place, leaving the user's scroll position alone. A listing of other
  // lines is shown anew.
  void UpdateListing(const guide::DayListing& listing);
  // Guide entry of a line (0 for headers, blank lines and rows that do not exist).
  int EntryAt(int row) const;

 signals:
  // A programme line was activated (double click, Enter).
  void programmeActivated(int entry);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  bool SameLines(const guide::DayListing& listing) const;

  int onAir_ = -1;  // the line of the programme on air in the listing shown
};

// What the guide's window side needs from the rest of the player; any may be left empty.
struct GuideUiHooks {
  std::function<std::string()> archiveService;                 // "url-tvrec"
  std::function<void(const std::string&)> playAddress;         // as a free address (entry 0)
  std::function<std::vector<std::string>()> guideNames;        // names of the guide folder
  std::function<guide::GuideSourcePreset()> guideSource;       // which source "url-tvg" is
  std::function<void()> startGuideUpdate;                      // command 57's action
  std::function<void()> stopPlayback;                          // the transport stop
  std::function<void(int)> playChannel;                        // switch to a channel (plays)
  std::function<void()> runOutdatedTest;                       // the outdated test, soon
  std::function<playback::CommonOverrides()> commonOverrides;  // the common settings boxes
  std::function<void(const std::string&)> showOverlay;         // a short text for the user
};

class GuideController : public QObject {
  Q_OBJECT
 public:
  GuideController(MainWindow& window, guide::GuideStore& store, GuideUiHooks hooks);
  ~GuideController() override;

  GuidePane* pane() const { return pane_; }
  bool PaneOpen() const;
  // Opens the pane on channel `index` (negative: the current channel); does nothing when the
  // open pane shows that channel already.
  void ShowDayListing(int index);
  void ClosePane();
  // A channel switch: an open pane follows the channel (entry 0, a file or an archive address,
  // leaves it on the channel it shows).
  void ChannelSwitched(int index);
  // Recomputes what is on air for the channel rows on screen and the current channel.
  void RefreshVisibleRows();
  // The open pane's listing again (the minute timer): marks and the programme on air follow
  // the clock.
  void RefreshListing();
  // The guide folder changed (an update finished): rows and an open pane are read again.
  void GuideChanged();
  // The now-playing summary of the current channel for the on-screen display.
  std::string StatusSummaryText() const;
  // The archive request for entry `entry` of the channel the pane shows.
  void RequestArchive(int entry);
  // Command 53: matches every channel against the guide names on a worker, then stores the
  // results in the channels' settings on this thread.
  void MatchAllChannels();
  bool Matching() const { return matching_; }
  // Program closing: the workers end without waiting for their jobs.
  void Stop();

 signals:
  // Test and diagnostics: a day listing was put into the pane; the matching finished.
  void listingShown(int channel);
  void matchingFinished(bool ok);

 private:
  void RegisterCommands();
  enum class ListingUse { Show, Update };
  void RequestListing(int index, ListingUse use);
  void ApplyMatches(const std::vector<guide::GuideMatch>& matches,
                    const std::vector<std::string>& names, int rememberedChannel);
  std::vector<int> VisibleChannels() const;
  std::string ArchiveService() const;  // "url-tvrec" (empty when not set)

  MainWindow& window_;
  guide::GuideStore& store_;
  GuideUiHooks hooks_;
  GuidePane* pane_ = nullptr;
  QTimer* minuteTimer_ = nullptr;
  QTimer* scrollTimer_ = nullptr;
  int shownChannel_ = -1;    // channel of the listing in the pane
  uint64_t listingSeq_ = 0;  // the latest listing asked for (older answers are dropped)
  bool matching_ = false;
  std::atomic<bool> cancelMatch_{false};
  std::thread matchWorker_;
  guide::GuideReader reader_;  // last: its jobs end before the members they use go
};

}  // namespace strimora::ui
