// Date-time values: doubles counting days since 1899-12-30, the fraction being the time of
// day, in local time. The guide, the scheduler and the log all use them.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace strimora::base {

using DateTime = double;

struct DateParts {
  int year = 1899, month = 12, day = 30;
  int hour = 0, minute = 0, second = 0, millisecond = 0;
};

DateTime EncodeDate(int year, int month, int day);
DateTime EncodeTime(int hour, int minute, int second, int millisecond = 0);
DateTime EncodeDateTime(const DateParts& parts);
DateParts DecodeDateTime(DateTime value);
// Day of week, 1 = Sunday … 7 = Saturday.
int DayOfWeek(DateTime value);

// Local time now, and conversions between local date-time values and Unix time.
DateTime Now();
DateTime FromUnixTime(std::time_t seconds, int milliseconds = 0);
std::time_t ToUnixTime(DateTime local);
// Offset of local time from UTC in seconds at the given Unix time (daylight saving included).
long LocalUtcOffset(std::time_t at);

// Formats with the tokens yyyy, yy, MM, M, dd, d, HH, H, mm, ss, zzz; other characters are
// copied ("yyyy-MM-dd", "HH:mm:ss", "yyyyMMdd", "HHmmss", "dd.MM.yyyy").
std::string FormatDateTime(std::string_view format, DateTime value);

}  // namespace strimora::base
