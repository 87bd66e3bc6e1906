// The texts through which the guide reaches the user: the now-playing part of a channel row,
// the now-playing summary for the on-screen display, the day-by-day listing of one channel's
// guide, and the address of a past programme in the provider's archive.
//
//   DayListing day = BuildDayListing(store.Load(ref.name).get(), ref.shiftHours, base::Now());
//   auto address = ArchiveAddress({urlTvRec, mrl, ref.name, ref.shiftHours}, list.get(), 5,
//                                 base::Now());
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/datetime.h"
#include "channels/channel_table.h"
#include "guide/guide_store.h"

namespace strimora::guide {

// A programme belongs to the calendar day of its shifted start minus 04:59.
inline constexpr int kGuideDayStartMinutes = 299;
inline constexpr int kRowTitleChars = 40;
// The pane's only line when a channel has no guide.
inline constexpr std::string_view kNoGuideInfo = "   Нет информации";

// `text` cut to `maxChars` characters (UTF-8 code points) followed by "…" when longer.
std::string CutText(std::string_view text, size_t maxChars);
// Every "&" doubled, for surfaces that read "&" as an accelerator mark (menus).
std::string DoubleAmpersands(std::string_view text);

// "19:00-19:30, 45% Evening news" (the title cut to 40 characters); empty unless on air.
std::string NowPlayingText(const channels::TProgNow& now);
// The full row: "12. News 24", a tab and the now-playing text, "&" doubled in name and title;
// only the number and name when nothing is on air.
std::string ChannelRowText(int index, std::string_view name, const channels::TProgNow& now);
// "$ch|index|progress|start|stop|title|" for the on-screen display; empty without a programme.
std::string StatusSummary(int index, const channels::TProgNow& now);

struct DayLine {
  std::string text;
  int entry = 0;           // guide entry of a programme line, 0 for headers and blank lines
  bool inArchive = false;  // a past programme the channel's own archive still holds
};

struct DayListing {
  std::vector<DayLine> lines;
  int selected = -1;      // the programme on air (or the first one still to come), -1 for none
  int firstVisible = 0;   // the line to scroll to the top: six lines above the selected one
  bool hasGuide = false;  // false: the single "no information" line
};

// The day blocks of a guide list (null: no guide) with times shifted by `shiftHours`. With
// `archiveDays` > 0 the programmes that ended before `now` and started at most that many days
// before it are marked inArchive.
DayListing BuildDayListing(const GuideList* list, int shiftHours, base::DateTime now,
                           int archiveDays = 0);

// A programme from `start` to `end` (shifted local times) is in an archive of `days` days at
// `now`: it has ended and started at most `days` days ago.
bool InArchiveWindow(base::DateTime start, base::DateTime end, int days, base::DateTime now);

// Archive addresses keep letters, digits and "_*-."; a space becomes "+", any other byte
// "%XX" with upper-case hexadecimal digits.
std::string ArchiveEncode(std::string_view text);

struct ArchiveRequest {
  std::string service;    // "url-tvrec"; empty: the channel's own archive, if it has one
  std::string mrl;        // the channel's stream address
  std::string guideName;  // the channel's guide name
  int shiftHours = 0;
  channels::CatchupInfo catchup;  // what the channel's list entry announces
};

// The archive service is used when it is set; otherwise a channel that announces its own
// archive (catchup.h) is asked for the programme by the rule of its mode.
bool HasArchive(const ArchiveRequest& request);

// The archive address of guide entry `entry`, or nothing when there is no archive (see
// HasArchive), the entry is not a programme of the list, or the programme has not ended yet at
// `now`; from the channel's own archive also when the programme is older than its days.
std::optional<std::string> ArchiveAddress(const ArchiveRequest& request, const GuideList* list,
                                          int entry, base::DateTime now);

}  // namespace strimora::guide
