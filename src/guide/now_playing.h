// What is on air: the now-playing summary of a channel from its guide, and the outdated test
// that computes it for every channel, counts the channels whose guide has run out and decides
// whether an automatic guide update is due.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "base/datetime.h"
#include "channels/channel_table.h"
#include "guide/guide_store.h"

namespace strimora::guide {

using channels::TProgNow;

// A channel's guide name ("?" = no guide) and shift in whole hours.
struct GuideRef {
  std::string name;
  int shiftHours = 0;
};

// The guide name and shift of entry `index`, from its settings string (guide name and shift
// fields); every entry but 0 falls back to its display name when the guide name is empty.
GuideRef GuideRefOf(const channels::TChannelRec& channel, int index);

// The summary for `now` from a guide list (null → state 0).
TProgNow NowPlaying(const GuideList* list, int shiftHours, base::DateTime now);
TProgNow ComputeNowPlaying(GuideStore& store, const GuideRef& ref, base::DateTime now);

struct OutdatedResult {
  std::vector<TProgNow> now;  // per channel index of the refs given
  int withGuide = 0;          // channels with state > 0
  int outdated = 0;           // channels with state 2
  bool complete = false;      // not stopped by closing
  double percent = 0;
  std::string logLine;  // empty when no channel has a guide
};

// Computes now playing for every ref (index 0 … n-1), stopping early when `closing` is set.
OutdatedResult RunOutdatedTest(GuideStore& store, const std::vector<GuideRef>& refs,
                               base::DateTime now, const std::atomic<bool>* closing = nullptr);

// The automatic update rule: over the limit and more than half a day since the last automatic
// update started (none after start-up). Remembers the time when it says yes.
class AutoUpdateRule {
 public:
  bool Due(const OutdatedResult& result, int limitPercent, base::DateTime now);

 private:
  base::DateTime lastStart_ = 0;
};

}  // namespace strimora::guide
