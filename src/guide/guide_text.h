// The per-channel guide text format: the line table that turns the lines of a guide file into
// programmes (XMLTV stamps, dated times, day headers with times under them), the title
// cleaning shared with the JTV reader, and the month names that day headers use.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/datetime.h"

namespace strimora::guide {

// One guide entry: its start (local time) and text (title, possibly ". " and a description).
struct TProg {
  base::DateTime start = 0;
  std::string title;
};

// Trims, drops enclosing double quotes, lowers long all-capital titles and caps the length at
// 1000 characters.
std::string CleanTitle(std::string_view text);

// Month number 1..12 of a month name (Russian nominative or genitive, English; any case), or 0.
int MonthFromName(std::string_view word);

// A date from its parts when they form a real date and time (no month 13, no hour 25); else 0.
base::DateTime CheckedDateTime(int year, int month, int day, int hour, int minute);

// The local time of the instant written as an XMLTV stamp "yyyyMMddHHmmss +hhmm" (seconds
// ignored), through the system's zone rules, so daylight saving applies; 0 when invalid.
base::DateTime XmltvStampToLocal(std::string_view stamp);

// A day header of the shapes "Weekday, dd Month. rest" (comma) or "Weekday. dd Month. rest"
// (point): on success gives the month and day and where the rest (the text after the header's
// last ". ") begins.
struct DayHeader {
  int day = 0, month = 0;
  size_t restPos = 0;
};
bool ReadCommaDayHeader(std::string_view line, DayHeader& header);
bool ReadPointDayHeader(std::string_view line, DayHeader& header);

// Reads a guide text file: lines are decoded (UTF-8, else Windows-1251), matched against the
// line table, titles cleaned and starts rolled to the next day when they go back in time
// (programmes after midnight under a date header). Day headers without a year take
// `currentYear`. Returns the programmes in file order, without header or end marker.
std::vector<TProg> ParseGuideText(std::string_view text, int currentYear);

}  // namespace strimora::guide
