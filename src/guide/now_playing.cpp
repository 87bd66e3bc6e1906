/*
 * Computes a channel's now-playing summary. GuideRefOf reads the guide name and hour shift from
 * the settings, ComputeNowPlaying loads that guide from the store, and NowPlaying finds the entry
 * on air, its "HH:mm" start and stop and its progress in thousandths. RunOutdatedTest repeats this
 * for each ref and counts the channels with a guide and those whose guide has run out;
 * AutoUpdateRule turns that share into a yes or no.
 */
#include "guide/now_playing.h"

#include <algorithm>
#include <cmath>

#include "base/text.h"

namespace strimora::guide {
namespace {

// Reads an optional sign and digits; anything else is 0.
int ReadShift(std::string_view text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return 0;
  int value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return 0;
    value = value * 10 + (text[i] - '0');
    // Values over 1000 give 0, which keeps the shift within ±1000 hours and the int far from
    // overflow.
    if (value > 1000) return 0;
  }
  return negative ? -value : value;
}

std::string NowTitle(std::string_view title) {
  // Literal backslash-n pairs and double spaces become single spaces; a title with neither is
  // copied as it is.
  if (title.find("\\n") == std::string_view::npos && title.find("  ") == std::string_view::npos) {
    return std::string(title);
  }
  return base::ReplaceAll(base::ReplaceAll(title, "\\n", " "), "  ", " ");
}

// "HH:mm" of a date-time value (the same rounding as the date formatter, without its cost: the
// outdated test formats two times for every channel).
std::string HourMinute(base::DateTime value) {
  const double totalMs = std::round(value * 86400000.0);
  // floor keeps the remainder between 0 and one day even for negative values; for example, 0.75
  // days gives 64800000 ms, which is 1080 minutes, "18:00".
  const double dayMs = totalMs - std::floor(totalMs / 86400000.0) * 86400000.0;
  const int minutes = static_cast<int>(dayMs / 60000.0);
  const int h = minutes / 60, m = minutes % 60;
  return {static_cast<char>('0' + h / 10), static_cast<char>('0' + h % 10), ':',
          static_cast<char>('0' + m / 10), static_cast<char>('0' + m % 10)};
}

}  // namespace

GuideRef GuideRefOf(const channels::TChannelRec& channel, int index) {
  GuideRef ref;
  ref.name = channels::SettingsField(channel.settings, channels::kFieldGuideName);
  if (ref.name.empty() && index != 0) ref.name = channel.name;
  ref.shiftHours = ReadShift(channels::SettingsField(channel.settings, channels::kFieldGuideShift));
  return ref;
}

TProgNow NowPlaying(const GuideList* list, int shiftHours, base::DateTime now) {
  TProgNow out;
  // A null list or one with fewer than three entries gives state 0; both searches begin at entry
  // 1.
  if (!list || list->size() < 3) return out;
  const double shift = shiftHours / 24.0;
  const size_t n = list->size();
  // The first entry (from 1 on) that starts later than now; a search when the starts are in
  // order (the usual case, and what the repeated outdated tests run over), else a walk.
  const auto later = [&](const TProg& p) { return p.start + shift > now; };
  size_t stopAt = n - 1;
  bool stopped = false;
  if (list->ordered) {
    // partition_point needs every entry that is not later to come before every later one, which is
    // what `ordered` promises.
    const auto it = std::partition_point(list->begin() + 1, list->end(),
                                         [&](const TProg& p) { return !later(p); });
    if (it != list->end()) {
      stopAt = static_cast<size_t>(it - list->begin());
      stopped = true;
    }
  } else {
    for (size_t i = 1; i < n; ++i) {
      if (later((*list)[i])) {
        stopAt = i;
        stopped = true;
        break;
      }
    }
  }
  // Even entry 1 starts after now: the guide has not begun, so the state stays 0.
  if (stopped && stopAt == 1) return out;
  // With no later entry, stopAt stays n-1, so the second-to-last entry is judged against the last
  // one's start, which is already past; the progress comes out at 1000 or more, usually state 2.
  const TProg& current = (*list)[stopAt - 1];
  const TProg& next = (*list)[stopAt];
  if (current.title.empty()) return out;
  const double start = current.start + shift, stop = next.start + shift;
  const double span = stop - start;
  // Example: start 20:00, stop 21:00, now 20:15 gives 250. A zero or negative span gives 1001,
  // which forces state 2.
  const double progress = span > 0 ? std::round((now - start) * 1000.0 / span) : 1001;
  if (progress <= 1000) {
    out.title = NowTitle(current.title);
    out.start = HourMinute(start);
    out.stop = HourMinute(stop);
    out.progress = static_cast<int32_t>(progress);
    out.state = 1;
  } else {
    out.start = "00:00";
    out.stop = "00:00";
    out.state = 2;
  }
  return out;
}

TProgNow ComputeNowPlaying(GuideStore& store, const GuideRef& ref, base::DateTime now) {
  // "?" and an empty name both mean no guide: state 0 without touching the store.
  if (ref.name == "?" || ref.name.empty()) return {};
  const GuidePtr list = store.Load(ref.name);
  return NowPlaying(list.get(), ref.shiftHours, now);
}

OutdatedResult RunOutdatedTest(GuideStore& store, const std::vector<GuideRef>& refs,
                               base::DateTime now, const std::atomic<bool>* closing) {
  OutdatedResult result;
  result.now.reserve(refs.size());
  for (const GuideRef& ref : refs) {
    // Closing returns before `complete` is set, so AutoUpdateRule::Due rejects the partial result.
    if (closing && closing->load()) return result;
    result.now.push_back(ComputeNowPlaying(store, ref, now));
    const int state = result.now.back().state;
    if (state > 0) ++result.withGuide;
    if (state == 2) ++result.outdated;
  }
  result.complete = true;
  if (result.withGuide > 0) {
    // For example, 3 outdated channels out of 40 with a guide give 7.5, which lround turns into
    // "8%" in the log line.
    result.percent = result.outdated * 100.0 / result.withGuide;
    result.logLine =
        "tvguide is outdated for " + std::to_string(std::lround(result.percent)) + "% of channels";
  }
  return result;
}

bool AutoUpdateRule::Due(const OutdatedResult& result, int limitPercent, base::DateTime now) {
  if (!result.complete || result.withGuide == 0) return false;
  // Differences are in days, so 0.5 is 12 hours, and a percentage equal to the limit is not
  // enough. lastStart_ starts at 0, so for the first automatic update only the limit decides.
  if (result.percent <= limitPercent || now - lastStart_ <= 0.5) return false;
  lastStart_ = now;
  return true;
}

}  // namespace strimora::guide
