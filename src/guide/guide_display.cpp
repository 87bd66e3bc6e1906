/*
 * Formats guide data for display: the row and on-screen texts from a channel's now-playing record,
 * the day-by-day listing of one channel's guide, and the archive address of a past programme.
 * Guide lists are read from entry 1 up to, but not including, the last entry. Each programme ends
 * where the next entry starts. Every time is moved by the channel's shift, turned from hours into
 * a fraction of a day. ArchiveAddress either builds a query to the configured archive service or,
 * without one, passes Unix times and the zone offset to CatchupAddress.
 */
#include "guide/guide_display.h"

#include <cmath>

#include "base/text.h"
#include "guide/catchup.h"

namespace strimora::guide {
namespace {

// Looked up with DayOfWeek(day) − 1, so a value of 1 selects the first name here.
constexpr const char* kWeekdays[] = {"воскресенье", "понедельник", "вторник", "среда",
                                     "четверг",     "пятница",     "суббота"};
// Month names in the form that follows a day number, looked up with month − 1.
constexpr const char* kMonthsOf[] = {"января",   "февраля", "марта",  "апреля",
                                     "мая",      "июня",    "июля",   "августа",
                                     "сентября", "октября", "ноября", "декабря"};

// UTF-8 continuation bytes have the form 10xxxxxx; skipping them counts whole code points.
bool IsContinuationByte(unsigned char c) { return (c & 0xC0) == 0x80; }

// The first letter of a UTF-8 word in upper case (Cyrillic and Latin lower-case letters).
std::string CapitaliseFirst(std::string word) {
  if (word.empty()) return word;
  const auto c0 = static_cast<unsigned char>(word[0]);
  // An ASCII lower-case letter becomes upper case by subtracting 32; in every branch the byte
  // length of the word stays the same.
  if (c0 >= 'a' && c0 <= 'z') {
    word[0] = static_cast<char>(c0 - 32);
  } else if (word.size() >= 2 && c0 == 0xD0) {
    const auto c1 = static_cast<unsigned char>(word[1]);
    if (c1 >= 0xB0 && c1 <= 0xBF) word[1] = static_cast<char>(c1 - 0x20);  // а..п → А..П
  } else if (word.size() >= 2 && c0 == 0xD1) {
    const auto c1 = static_cast<unsigned char>(word[1]);
    if (c1 >= 0x80 && c1 <= 0x8F) {  // р..я → Р..Я
      word[0] = static_cast<char>(0xD0);
      word[1] = static_cast<char>(c1 + 0x20);
    }
  }
  return word;
}

// " Понедельник, 6 января": the day header of the block that `day` (already moved back by the
// day start) belongs to.
std::string DayBlockHeader(base::DateTime day) {
  // `day` arrives already moved back by the day start, so a programme at 02:00 is headed with the
  // calendar day before.
  const base::DateParts parts = base::DecodeDateTime(day);
  return " " + CapitaliseFirst(kWeekdays[base::DayOfWeek(day) - 1]) + ", " +
         std::to_string(parts.day) + " " + kMonthsOf[parts.month - 1];
}

// Only values below 10 get a leading zero; 100 stays three digits.
std::string TwoDigits(long value) {
  return value < 10 ? "0" + std::to_string(value) : std::to_string(value);
}

}  // namespace

// The text is cut just before the first byte of character maxChars + 1, so a multibyte character
// is never split; maxChars 0 with any non-empty text gives only "…".
std::string CutText(std::string_view text, size_t maxChars) {
  size_t chars = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (IsContinuationByte(static_cast<unsigned char>(text[i]))) continue;
    if (chars == maxChars) return std::string(text.substr(0, i)) + "…";
    ++chars;
  }
  return std::string(text);
}

std::string DoubleAmpersands(std::string_view text) { return base::ReplaceAll(text, "&", "&&"); }

std::string NowPlayingText(const channels::TProgNow& now) {
  if (now.state != 1) return {};
  // progress is read in tenths of a percent and rounded: 453 gives "45%".
  return now.start + "-" + now.stop + ", " + TwoDigits(std::lround(now.progress / 10.0)) + "% " +
         CutText(now.title, kRowTitleChars);
}

std::string ChannelRowText(int index, std::string_view name, const channels::TProgNow& now) {
  // Both the name and the now-playing text have "&" doubled; a tab separates them.
  std::string row = std::to_string(index) + ". " + DoubleAmpersands(name);
  if (now.state != 1) return row;
  return row + "\t" + DoubleAmpersands(NowPlayingText(now));
}

std::string StatusSummary(int index, const channels::TProgNow& now) {
  if (now.state != 1) return {};
  // Unlike the row text, progress is written raw and the title is neither cut nor doubled.
  return "$ch|" + std::to_string(index) + "|" + std::to_string(now.progress) + "|" + now.start +
         "|" + now.stop + "|" + now.title + "|";
}

// DateTime counts days here, so `now - days` lies that many days back; `days` of 0 or less never
// matches.
bool InArchiveWindow(base::DateTime start, base::DateTime end, int days, base::DateTime now) {
  return days > 0 && end <= now && start >= now - days;
}

DayListing BuildDayListing(const GuideList* list, int shiftHours, base::DateTime now,
                           int archiveDays) {
  DayListing out;
  // Hours become a fraction of a day: 3 hours is 0.125, and 299 minutes is 299/1440.
  const double shift = shiftHours / 24.0;
  const double dayStart = kGuideDayStartMinutes / 1440.0;
  // At least three entries are needed so that one programme lies between entry 0 and the end
  // marker.
  if (list && list->size() >= 3) {
    out.hasGuide = true;
    std::string lastDay;
    const size_t last = list->size() - 1;  // the end marker
    for (size_t e = 1; e < last; ++e) {
      const base::DateTime t = (*list)[e].start + shift;
      // The day key uses the start minus 04:59: a programme at 04:58 joins the day before, one at
      // 05:00 its own day.
      const std::string day = base::FormatDateTime("dd-MM-yyyy", t - dayStart);
      if (day != lastDay) {
        lastDay = day;
        // Each new day adds a blank line, the header and another blank line, all with entry 0.
        out.lines.push_back({});
        out.lines.push_back({DayBlockHeader(t - dayStart), 0});
        out.lines.push_back({});
      }
      out.lines.push_back({"   " + base::FormatDateTime("HH:mm", t) + "  " +
                               base::ReplaceAll((*list)[e].title, "\\n", " "),
                           static_cast<int>(e),
                           InArchiveWindow(t, (*list)[e + 1].start + shift, archiveDays, now)});
      // The first programme that ends after now is selected: the one on air or, across a gap, the
      // next one.
      if (out.selected < 0 && (*list)[e + 1].start + shift > now) {
        out.selected = static_cast<int>(out.lines.size()) - 1;
      }
    }
    out.lines.push_back({});
  }
  if (out.lines.empty()) {
    out.hasGuide = false;
    out.lines.push_back({std::string(kNoGuideInfo), 0});
  }
  // The listing scrolls to six lines above the selection, never below 0: selection 4 gives 0 and
  // 10 gives 4.
  if (out.selected >= 0) out.firstVisible = std::max(0, out.selected - 6);
  return out;
}

// A space becomes "+" and any other byte becomes "%" with two hexadecimal digits: "a b/" gives
// "a+b%2F", and a two-byte UTF-8 character gives two "%XX" groups.
std::string ArchiveEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
        c == '*' || c == '-' || c == '.') {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

bool HasArchive(const ArchiveRequest& request) {
  return !request.service.empty() || request.catchup.Available();
}

std::optional<std::string> ArchiveAddress(const ArchiveRequest& request, const GuideList* list,
                                          int entry, base::DateTime now) {
  // The entry must lie between 1 and size − 2 so that entry + 1, its end, exists.
  if (!HasArchive(request) || !list || entry < 1) return std::nullopt;
  if (static_cast<size_t>(entry) >= list->size() - 1) return std::nullopt;
  const double shift = request.shiftHours / 24.0;
  const base::DateTime start = (*list)[static_cast<size_t>(entry)].start + shift;
  const base::DateTime end = (*list)[static_cast<size_t>(entry) + 1].start + shift;
  // A programme that has not ended yet has no archive address, in either kind of archive.
  if (now < end) return std::nullopt;  // not over yet: the archive has nothing to give
  // Only the channel's own archive is limited by its days; the service is asked for any ended
  // programme.
  if (request.service.empty()) {
    if (!InArchiveWindow(start, end, request.catchup.days, now)) return std::nullopt;
    const std::time_t startUnix = base::ToUnixTime(start);
    const CatchupTimes times{startUnix, base::ToUnixTime(end), base::ToUnixTime(now),
                             base::LocalUtcOffset(startUnix)};
    return CatchupAddress(request.catchup, request.mrl, times);
  }
  const auto stamp = [](base::DateTime t) {
    return base::FormatDateTime("yyyy-MM-dd", t) + "T" + base::FormatDateTime("HH:mm:ss", t);
  };
  // The mrl and guide name are encoded; the service address and the "yyyy-MM-ddTHH:mm:ss" stamps
  // of the shifted times are written as they are.
  return request.service + "?mrl=" + ArchiveEncode(request.mrl) +
         "&tvg=" + ArchiveEncode(request.guideName) + "&time=" + stamp(start) +
         "&end=" + stamp(end);
}

}  // namespace strimora::guide
