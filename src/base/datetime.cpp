#include "base/datetime.h"

#include <chrono>
#include <cmath>
#include <cstdio>

namespace strimora::base {
namespace {

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
long DaysFromCivil(int y, int m, int d) {
  y -= m <= 2;
  const long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long>(doe) - 719468;
}

void CivilFromDays(long z, int& y, int& m, int& d) {
  z += 719468;
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long yy = static_cast<long>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yy + (m <= 2));
}

constexpr long kEpochOffsetDays = 25569;  // 1899-12-30 → 1970-01-01

}  // namespace

DateTime EncodeDate(int year, int month, int day) {
  return static_cast<double>(DaysFromCivil(year, month, day) + kEpochOffsetDays);
}

DateTime EncodeTime(int hour, int minute, int second, int millisecond) {
  return (hour * 3600000.0 + minute * 60000.0 + second * 1000.0 + millisecond) / 86400000.0;
}

DateTime EncodeDateTime(const DateParts& p) {
  return EncodeDate(p.year, p.month, p.day) + EncodeTime(p.hour, p.minute, p.second, p.millisecond);
}

DateParts DecodeDateTime(DateTime value) {
  DateParts p;
  // Round to the millisecond first, so 0.99999999 of a day does not print as 23:59:59.
  const double totalMs = std::round(value * 86400000.0);
  long days = static_cast<long>(std::floor(totalMs / 86400000.0));
  long ms = static_cast<long>(totalMs - static_cast<double>(days) * 86400000.0);
  CivilFromDays(days - kEpochOffsetDays, p.year, p.month, p.day);
  p.hour = static_cast<int>(ms / 3600000);
  ms %= 3600000;
  p.minute = static_cast<int>(ms / 60000);
  ms %= 60000;
  p.second = static_cast<int>(ms / 1000);
  p.millisecond = static_cast<int>(ms % 1000);
  return p;
}

int DayOfWeek(DateTime value) {
  const long days = static_cast<long>(std::floor(value));
  // 1899-12-30 was a Saturday (7).
  return static_cast<int>(((days % 7) + 7 + 6) % 7) + 1;
}

DateTime FromUnixTime(std::time_t seconds, int milliseconds) {
  std::tm tm{};
  localtime_r(&seconds, &tm);
  return EncodeDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday) +
         EncodeTime(tm.tm_hour, tm.tm_min, tm.tm_sec, milliseconds);
}

std::time_t ToUnixTime(DateTime local) {
  const DateParts p = DecodeDateTime(local);
  std::tm tm{};
  tm.tm_year = p.year - 1900;
  tm.tm_mon = p.month - 1;
  tm.tm_mday = p.day;
  tm.tm_hour = p.hour;
  tm.tm_min = p.minute;
  tm.tm_sec = p.second;
  tm.tm_isdst = -1;
  return mktime(&tm);
}

long LocalUtcOffset(std::time_t at) {
  std::tm tm{};
  localtime_r(&at, &tm);
  return tm.tm_gmtoff;
}

DateTime Now() {
  const auto now = std::chrono::system_clock::now();
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  return FromUnixTime(static_cast<std::time_t>(ms / 1000), static_cast<int>(ms % 1000));
}

std::string FormatDateTime(std::string_view format, DateTime value) {
  const DateParts p = DecodeDateTime(value);
  std::string out;
  char buf[8];
  auto put = [&](const char* fmt, int v) {
    std::snprintf(buf, sizeof buf, fmt, v);
    out += buf;
  };
  for (size_t i = 0; i < format.size();) {
    const std::string_view rest = format.substr(i);
    if (rest.starts_with("yyyy")) put("%04d", p.year), i += 4;
    else if (rest.starts_with("yy")) put("%02d", p.year % 100), i += 2;
    else if (rest.starts_with("MM")) put("%02d", p.month), i += 2;
    else if (rest.starts_with("M")) put("%d", p.month), i += 1;
    else if (rest.starts_with("dd")) put("%02d", p.day), i += 2;
    else if (rest.starts_with("d")) put("%d", p.day), i += 1;
    else if (rest.starts_with("HH")) put("%02d", p.hour), i += 2;
    else if (rest.starts_with("H")) put("%d", p.hour), i += 1;
    else if (rest.starts_with("mm")) put("%02d", p.minute), i += 2;
    else if (rest.starts_with("ss")) put("%02d", p.second), i += 2;
    else if (rest.starts_with("zzz")) put("%03d", p.millisecond), i += 3;
    else out.push_back(format[i++]);
  }
  return out;
}

}  // namespace strimora::base
