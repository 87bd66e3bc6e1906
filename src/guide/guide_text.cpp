#include "guide/guide_text.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "base/text.h"

namespace strimora::guide {
namespace {

using base::DateTime;

constexpr DateTime kUnixEpochDays = 25569;  // 1899-12-30 → 1970-01-01

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The decimal value of `count` digits at `pos`, or -1 when one of them is not a digit.
int DigitsAt(std::string_view s, size_t pos, size_t count) {
  if (pos + count > s.size()) return -1;
  int v = 0;
  for (size_t i = pos; i < pos + count; ++i) {
    if (!IsDigit(s[i])) return -1;
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

// Whether the `count` bytes at `pos` are all digits.
bool DigitsOnlyAt(std::string_view s, size_t pos, size_t count) {
  if (pos + count > s.size()) return false;
  for (size_t i = pos; i < pos + count; ++i) {
    if (!IsDigit(s[i])) return false;
  }
  return true;
}

bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (const char c : s) {
    if (!IsDigit(c)) return false;
  }
  return true;
}

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0)) return 29;
  return kDays[month - 1];
}

struct MonthName {
  const char* name;
  int month;
};
// Nominative ("MMMM") and genitive ("dd MMMM") Russian forms and the English names.
constexpr MonthName kMonthNames[] = {
    {"январь", 1},   {"февраль", 2},  {"март", 3},      {"апрель", 4},   {"май", 5},
    {"июнь", 6},     {"июль", 7},     {"август", 8},    {"сентябрь", 9}, {"октябрь", 10},
    {"ноябрь", 11},  {"декабрь", 12}, {"января", 1},    {"февраля", 2},  {"марта", 3},
    {"апреля", 4},   {"мая", 5},      {"июня", 6},      {"июля", 7},     {"августа", 8},
    {"сентября", 9}, {"октября", 10}, {"ноября", 11},   {"декабря", 12}, {"january", 1},
    {"february", 2}, {"march", 3},    {"april", 4},     {"may", 5},      {"june", 6},
    {"july", 7},     {"august", 8},   {"september", 9}, {"october", 10}, {"november", 11},
    {"december", 12}};

// Offset of local time from UTC at `utc`, remembered per quarter hour (zone changes happen on
// quarter hours) and per TZ value, because the system call takes a process-wide lock.
long CachedLocalOffset(std::time_t utc) {
  thread_local std::time_t cachedBucket = -1;
  thread_local long cachedOffset = 0;
  thread_local std::string cachedTz = "\x01";
  const char* tzEnv = std::getenv("TZ");
  const std::string_view tz = tzEnv ? tzEnv : "";
  const std::time_t bucket = utc - ((utc % 900) + 900) % 900;
  if (bucket != cachedBucket || tz != cachedTz) {
    cachedOffset = base::LocalUtcOffset(utc);
    cachedBucket = bucket;
    cachedTz = tz;
  }
  return cachedOffset;
}

// Reads "HH:mm" or "HH.mm" (separator `sep`) at the start of `s` under the date y-m-d.
DateTime DatedTime(int y, int m, int d, std::string_view hhmm, char sep) {
  if (hhmm.size() != 5 || hhmm[2] != sep) return 0;
  return CheckedDateTime(y, m, d, DigitsAt(hhmm, 0, 2), DigitsAt(hhmm, 3, 2));
}

// The state the line table keeps while reading one file.
struct ReaderState {
  bool haveDate = false;
  int year = 0, month = 0, day = 0;  // the current date as read (may be invalid)
  int currentYear = 0;

  void SetDate(int y, int m, int d) {
    haveDate = true;
    year = y;
    month = m;
    day = d;
  }
};

bool StartsNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = s[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (c != prefix[i]) return false;
  }
  return true;
}

enum class LineKind { Other, FullDate, UnderHeader };

// Applies the line table to one decoded line. A programme line sets start and title (start 0
// when its date could not be read) and tells whether it carried its own date or took the
// current one; header lines change `st`.
LineKind ReadLine(std::string_view s, ReaderState& st, DateTime& start, std::string_view& title) {
  const size_t n = s.size();
  // Rows 1 and 2: XMLTV stamps (with and without zone).
  if (n >= 15 && s[0] == '2' && s[1] == '0' && s[14] == ' ' && DigitsOnlyAt(s, 0, 14)) {
    if (n >= 21 && s[20] == ' ' && DigitsOnlyAt(s, 16, 4)) {
      start = XmltvStampToLocal(s.substr(0, 20));
      title = s.substr(21);
      return LineKind::FullDate;
    }
    start = CheckedDateTime(DigitsAt(s, 0, 4), DigitsAt(s, 4, 2), DigitsAt(s, 6, 2),
                            DigitsAt(s, 8, 2), DigitsAt(s, 10, 2));
    title = s.substr(15);
    return LineKind::FullDate;
  }
  // Rows 3 and 4: "yyyy-MM-dd HH:mm title" and "yyyy-MM-dd HH:mm:ss title".
  if (n >= 17 && s[0] == '2' && s[1] == '0' && s[4] == '-' && s[7] == '-' && s[10] == ' ' &&
      s[13] == ':') {
    const int y = DigitsAt(s, 0, 4), m = DigitsAt(s, 5, 2), d = DigitsAt(s, 8, 2);
    if (s[16] == ' ') {
      start = DatedTime(y, m, d, s.substr(11, 5), ':');
      title = s.substr(17);
      return LineKind::FullDate;
    }
    if (n >= 20 && s[16] == ':' && s[19] == ' ') {
      start = DatedTime(y, m, d, s.substr(11, 5), ':');
      title = s.substr(20);
      return LineKind::FullDate;
    }
  }
  if (st.haveDate) {
    // Row 5: "HH:mm HH:mm X title" (one character, then the title).
    if (n >= 14 && s[2] == ':' && s[5] == ' ' && s[8] == ':' && s[11] == ' ') {
      size_t p = 12;
      if (static_cast<unsigned char>(s[p]) >= 0x80) {  // one UTF-8 character
        ++p;
        while (p < n && (static_cast<unsigned char>(s[p]) & 0xC0) == 0x80) ++p;
      } else {
        ++p;
      }
      if (p < n && s[p] == ' ') {
        start = DatedTime(st.year, st.month, st.day, s.substr(0, 5), ':');
        title = s.substr(p + 1);
        return LineKind::UnderHeader;
      }
    }
    // Rows 6 and 7: "HH:mm title", "HH.mm title".
    if (n >= 6 && (s[2] == ':' || s[2] == '.') && s[5] == ' ') {
      start = DatedTime(st.year, st.month, st.day, s.substr(0, 5), s[2]);
      title = s.substr(6);
      return LineKind::UnderHeader;
    }
    // Rows 8 and 9: "H:mm title", "H.mm title".
    if (n >= 5 && (s[1] == ':' || s[1] == '.') && s[4] == ' ') {
      const std::string hhmm = "0" + std::string(s.substr(0, 4));
      start = DatedTime(st.year, st.month, st.day, hhmm, s[1]);
      title = s.substr(5);
      return LineKind::UnderHeader;
    }
  }
  // Rows 10 to 13: date lines.
  if (n == 24 && StartsNoCase(s, "#PROGRAMDATE: 20") && s[18] == '-' && s[21] == '-') {
    st.SetDate(DigitsAt(s, 14, 4), DigitsAt(s, 19, 2), DigitsAt(s, 22, 2));
    return LineKind::Other;
  }
  if (n == 10) {
    if (s[0] == '2' && s[1] == '0' && s[4] == '-' && s[7] == '-') {
      st.SetDate(DigitsAt(s, 0, 4), DigitsAt(s, 5, 2), DigitsAt(s, 8, 2));
      return LineKind::Other;
    }
    if (s[6] == '2' && s[7] == '0' &&
        ((s[2] == '-' && s[5] == '-') || (s[2] == '.' && s[5] == '.'))) {
      st.SetDate(DigitsAt(s, 6, 4), DigitsAt(s, 3, 2), DigitsAt(s, 0, 2));
      return LineKind::Other;
    }
  }
  // Rows 14 and 15: day headers ("Понедельник, 01 января. …"); the later shape wins.
  DayHeader header;
  bool isHeader = ReadCommaDayHeader(s, header);
  DayHeader second;
  if (ReadPointDayHeader(s, second)) {
    header = second;
    isHeader = true;
  }
  if (isHeader) st.SetDate(st.currentYear, header.month, header.day);
  return LineKind::Other;
}

// Checks a day header whose day digits follow the separator at `sep` (", " or ". ").
bool ReadHeaderAfter(std::string_view line, size_t sep, DayHeader& header) {
  if (sep == std::string_view::npos) return false;
  const size_t dayPos = sep + 2;
  if (dayPos + 3 > line.size() || line[dayPos + 2] != ' ') return false;
  const size_t space = line.find(' ', dayPos);
  if (!AllDigits(line.substr(dayPos, space - dayPos))) return false;
  const size_t monthPos = dayPos + 3;
  const size_t point = line.find(". ", monthPos);
  if (point == std::string_view::npos) return false;
  const int month = MonthFromName(line.substr(monthPos, point - monthPos));
  if (month == 0) return false;
  header.day = DigitsAt(line, dayPos, 2);
  header.month = month;
  header.restPos = point + 2;
  return true;
}

}  // namespace

std::string CleanTitle(std::string_view text) {
  std::string t = base::Trim(text);
  size_t length = base::Utf8Length(t);
  if (length > 5 && t.front() == '"' && t.back() == '"' && t.find('"', 1) == t.size() - 1) {
    t = t.substr(1, t.size() - 2);
    length -= 2;
  }
  if (length > 15) {
    bool same;
    if (base::IsAscii(t)) {
      same = true;
      for (const char c : t) {
        if (c >= 'a' && c <= 'z') {
          same = false;
          break;
        }
      }
    } else {
      same = base::UpperText(t) == t;
    }
    if (same) t = base::LowerText(t);
  }
  if (length > 1000) t = base::Utf8Prefix(t, 997) + "...";
  return t;
}

int MonthFromName(std::string_view word) {
  if (word.size() < 3 || word.size() > 16) return 0;
  const std::string lower = base::LowerText(word);
  for (const MonthName& m : kMonthNames) {
    if (lower == m.name) return m.month;
  }
  return 0;
}

DateTime CheckedDateTime(int year, int month, int day, int hour, int minute) {
  if (year < 1900 || year > 9999 || month < 1 || month > 12 || day < 1) return 0;
  if (day > DaysInMonth(year, month)) return 0;
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59) return 0;
  return base::EncodeDate(year, month, day) + base::EncodeTime(hour, minute, 0);
}

DateTime XmltvStampToLocal(std::string_view s) {
  if (s.size() < 20) return 0;
  const DateTime asUtc = CheckedDateTime(DigitsAt(s, 0, 4), DigitsAt(s, 4, 2), DigitsAt(s, 6, 2),
                                         DigitsAt(s, 8, 2), DigitsAt(s, 10, 2));
  const int zh = DigitsAt(s, 16, 2), zm = DigitsAt(s, 18, 2);
  if (asUtc == 0 || zh < 0 || zm < 0 || zh > 23 || zm > 59) return 0;
  const long zone = (s[15] == '-' ? -1 : 1) * (zh * 3600L + zm * 60L);
  const long long minutes = std::llround((asUtc - kUnixEpochDays) * 1440.0);
  const std::time_t utc = static_cast<std::time_t>(minutes * 60 - zone);
  const long local = CachedLocalOffset(utc);
  return static_cast<DateTime>(static_cast<long long>(utc) + local) / 86400.0 + kUnixEpochDays;
}

bool ReadCommaDayHeader(std::string_view line, DayHeader& header) {
  return ReadHeaderAfter(line, line.find(", "), header);
}

bool ReadPointDayHeader(std::string_view line, DayHeader& header) {
  return ReadHeaderAfter(line, line.find(". "), header);
}

std::vector<TProg> ParseGuideText(std::string_view text, int currentYear) {
  std::vector<TProg> out;
  ReaderState st;
  st.currentYear = currentYear;
  const bool allUtf8 = base::IsValidUtf8(text);
  DateTime previous = 0;
  std::string decoded;
  size_t pos = 0;
  std::string_view line;
  while (base::NextLine(text, pos, line)) {
    if (line.size() < 4) continue;
    if (!allUtf8 && !base::IsValidUtf8(line)) {
      decoded = base::Cp1251ToUtf8(line);
      line = decoded;
    }
    DateTime start = 0;
    std::string_view title;
    const LineKind kind = ReadLine(line, st, start, title);
    if (kind == LineKind::Other || title.empty() || start == 0) continue;
    // Times under a date header that go back belong to the next day. Lines with their own date
    // are not moved: local times of stamps go back by themselves when daylight saving ends.
    if (kind == LineKind::UnderHeader && start < previous) start += 1;
    previous = start;
    out.push_back({start, CleanTitle(title)});
  }
  return out;
}

}  // namespace strimora::guide
