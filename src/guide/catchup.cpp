/*
 * Turns a channel's catchup announcement and a programme's times into an archive address.
 * CatchupAddress checks the request and picks the rule by mode. Default and append fill a template
 * through FillCatchupTemplate, which scans left to right and tries the ${(b)…}/${(e)…} form before
 * the fixed placeholder table. Shift adds a query. Flussonic and xc split the stream address with
 * SplitAddress into head, last path part, query and header suffix, rewrite a part and join them
 * again. Local-time fields come from gmtime_r on a time already moved by the caller's zone offset,
 * so neither a clock nor a zone database is read.
 */
#include "guide/catchup.h"

#include <array>
#include <ctime>
#include <vector>

#include "channels/stream_options.h"

namespace strimora::guide {
namespace {

using channels::CatchupMode;

// Left-pads the decimal text with zeros up to `width`; longer text stays whole, so Padded(7, 2)
// gives "07" and Padded(2024, 2) gives "2024".
std::string Padded(int value, int width) {
  std::string text = std::to_string(value);
  if (static_cast<int>(text.size()) < width) text.insert(0, width - text.size(), '0');
  return text;
}

// The calendar fields of `seconds` shifted by the zone offset.
std::tm LocalFields(int64_t seconds, long zoneOffset) {
  // Adding the offset before a UTC breakdown makes the fields read as local time: 3600 seconds
  // with offset 10800 gives hour 4; gmtime_r fills the caller's struct rather than a shared one.
  const std::time_t shifted = static_cast<std::time_t>(seconds + zoneOffset);
  std::tm fields{};
  gmtime_r(&shifted, &fields);
  return fields;
}

// An address split into the parts the modes rewrite: everything before the path's last
// "/"-part, that last part, the query (with its "?"), and the request-header suffix.
struct AddressParts {
  std::string head;    // "http://host/dir/" (ends with "/")
  std::string last;    // "index.m3u8"
  std::string query;   // "?token=1" or empty
  std::string suffix;  // "|User-Agent=…" or empty
};

std::optional<AddressParts> SplitAddress(std::string_view mrl) {
  AddressParts parts;
  const std::string_view stream = channels::StreamAddress(mrl);
  parts.suffix = std::string(mrl.substr(stream.size()));
  const size_t scheme = stream.find("://");
  if (scheme == std::string_view::npos) return std::nullopt;
  const size_t pathStart = stream.find('/', scheme + 3);
  const size_t queryStart = stream.find('?', scheme + 3);
  // A "?" before the first "/" after the host means there is no path; when there is no "?" at all,
  // queryStart is npos and this test never trips.
  if (pathStart == std::string_view::npos || pathStart > queryStart) return std::nullopt;
  // With no query, substr(0, npos) takes the whole stream part as the path.
  const std::string_view path = stream.substr(0, queryStart);
  if (queryStart != std::string_view::npos) parts.query = std::string(stream.substr(queryStart));
  const size_t slash = path.rfind('/');
  parts.head = std::string(path.substr(0, slash + 1));
  parts.last = std::string(path.substr(slash + 1));
  if (parts.last.empty()) return std::nullopt;
  return parts;
}

bool EndsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// For start 1700000000 and end 1700001800, ".../index.m3u8" becomes
// ".../archive-1700000000-1800.m3u8", and ".../mpegts" becomes ".../timeshift_abs-1700000000.ts";
// head, query and suffix go back unchanged.
std::optional<std::string> FlussonicAddress(std::string_view mrl, const CatchupTimes& t) {
  std::optional<AddressParts> parts = SplitAddress(mrl);
  if (!parts) return std::nullopt;
  const std::string start = std::to_string(t.start);
  if (EndsWith(parts->last, ".m3u8")) {
    parts->last = "archive-" + start + "-" + std::to_string(t.end - t.start) + ".m3u8";
  } else if (parts->last == "mpegts" || EndsWith(parts->last, ".ts")) {
    parts->last = "timeshift_abs-" + start + ".ts";
  } else {
    return std::nullopt;
  }
  return parts->head + parts->last + parts->query + parts->suffix;
}

std::optional<std::string> XcAddress(std::string_view mrl, const CatchupTimes& t) {
  std::optional<AddressParts> parts = SplitAddress(mrl);
  if (!parts) return std::nullopt;
  // head is "scheme://host[:port]/[live/]user/password/": take its last two path parts.
  const size_t hostEnd = parts->head.find('/', parts->head.find("://") + 3);
  std::vector<std::string> dirs;
  size_t at = hostEnd + 1;
  while (at < parts->head.size()) {
    const size_t slash = parts->head.find('/', at);
    dirs.push_back(parts->head.substr(at, slash - at));
    at = slash + 1;
  }
  // An optional leading "live" is dropped; exactly a user and a password must remain, otherwise
  // there is no archive address.
  if (!dirs.empty() && dirs.front() == "live") dirs.erase(dirs.begin());
  if (dirs.size() != 2 || dirs[0].empty() || dirs[1].empty()) return std::nullopt;
  std::string stream = parts->last;
  // A stream name with no extension gets ".ts".
  if (stream.find('.') == std::string::npos) stream += ".ts";
  // Rounds the length up to whole minutes: 1800 seconds gives 30, 1801 gives 31.
  const int64_t minutes = (t.end - t.start + 59) / 60;
  const std::tm f = LocalFields(t.start, t.zoneOffset);
  // tm_year counts from 1900 and tm_mon from 0, hence the added 1900 and 1 in the YYYY-MM-DD:HH-MM
  // text.
  const std::string when = Padded(f.tm_year + 1900, 4) + "-" + Padded(f.tm_mon + 1, 2) + "-" +
                           Padded(f.tm_mday, 2) + ":" + Padded(f.tm_hour, 2) + "-" +
                           Padded(f.tm_min, 2);
  // Keeps the scheme and host with their "/", then rebuilds the path under "timeshift/" without
  // the live/user/password directories.
  return parts->head.substr(0, hostEnd + 1) + "timeshift/" + dirs[0] + "/" + dirs[1] + "/" +
         std::to_string(minutes) + "/" + when + "/" + stream + parts->query + parts->suffix;
}

// "${(b)FORMAT}" or "${(e)FORMAT}" at the start of `text`: the programme's begin or end written
// in FORMAT (yyyy MM dd HH mm ss; other characters copied), in the zone's local time or, with
// a "|UTC" ending, in UTC. Appends it to `out` and gives the length read; 0 when not one.
size_t FormattedTime(std::string_view text, const CatchupTimes& t, std::string& out) {
  // The text must open with "${(", a one-letter selector and ")" and hold at least six characters.
  // Returning 0 for anything else, including a missing "}" or a "|" that is not followed by
  // exactly "UTC", makes the caller copy the text one character at a time.
  if (text.size() < 6 || text.substr(0, 3) != "${(" || text[4] != ')') return 0;
  if (text[3] != 'b' && text[3] != 'e') return 0;
  // The first "}" closes the form, so a FORMAT cannot itself contain "}".
  const size_t close = text.find('}');
  if (close == std::string_view::npos) return 0;
  std::string_view format = text.substr(5, close - 5);
  long offset = t.zoneOffset;
  if (const size_t bar = format.find('|'); bar != std::string_view::npos) {
    if (format.substr(bar + 1) != "UTC") return 0;
    offset = 0;
    format = format.substr(0, bar);
  }
  const std::tm f = LocalFields(text[3] == 'b' ? t.start : t.end, offset);
  // At each position the first token that matches is written; "MM" and "mm" are told apart only by
  // case, and text such as "yy" that matches no token is copied as is.
  static constexpr std::pair<std::string_view, int std::tm::*> kTokens[] = {
      {"yyyy", &std::tm::tm_year}, {"MM", &std::tm::tm_mon}, {"dd", &std::tm::tm_mday},
      {"HH", &std::tm::tm_hour},   {"mm", &std::tm::tm_min}, {"ss", &std::tm::tm_sec}};
  for (size_t i = 0; i < format.size();) {
    bool token = false;
    for (const auto& [name, field] : kTokens) {
      if (format.substr(i, name.size()) != name) continue;
      int value = f.*field;
      if (field == &std::tm::tm_year) value += 1900;
      if (field == &std::tm::tm_mon) value += 1;
      // The value is padded to the token's length, so with "HH:mm" a time of 7:05 gives "07:05".
      out += Padded(value, static_cast<int>(name.size()));
      i += name.size();
      token = true;
      break;
    }
    if (!token) out += format[i++];
  }
  // The count includes the closing "}", so the caller resumes just after the form.
  return close + 1;
}

// The stream address with `addition` added to its query (the header suffix stays last).
std::string AppendToAddress(std::string_view mrl, std::string addition) {
  const std::string_view stream = channels::StreamAddress(mrl);
  const std::string_view suffix = mrl.substr(stream.size());
  const bool hasQuery = stream.find('?') != std::string_view::npos;
  if (hasQuery && !addition.empty() && addition[0] == '?') addition[0] = '&';
  return std::string(stream) + addition + std::string(suffix);
}

}  // namespace

// Every value is computed once before the scan; {Y} to {S} always describe the start, in the zone
// of t.zoneOffset.
std::string FillCatchupTemplate(std::string_view text, const CatchupTimes& t) {
  const std::tm f = LocalFields(t.start, t.zoneOffset);
  const std::string start = std::to_string(t.start);
  const std::string end = std::to_string(t.end);
  const std::string now = std::to_string(t.now);
  const std::string duration = std::to_string(t.end - t.start);
  const std::string offset = std::to_string(t.now - t.start);
  const std::array<std::pair<std::string_view, std::string>, 19> values = {{
      {"${start}", start},
      {"{utc}", start},
      {"{start}", start},
      {"${end}", end},
      {"{utcend}", end},
      {"{end}", end},
      {"${timestamp}", now},
      {"{lutc}", now},
      {"{timestamp}", now},
      {"${duration}", duration},
      {"{duration}", duration},
      {"${offset}", offset},
      {"{offset}", offset},
      {"{Y}", Padded(f.tm_year + 1900, 4)},
      {"{m}", Padded(f.tm_mon + 1, 2)},
      {"{d}", Padded(f.tm_mday, 2)},
      {"{H}", Padded(f.tm_hour, 2)},
      {"{M}", Padded(f.tm_min, 2)},
      {"{S}", Padded(f.tm_sec, 2)},
  }};
  std::string out;
  out.reserve(text.size() + 32);
  size_t i = 0;
  while (i < text.size()) {
    bool replaced = false;
    // FormattedTime is tried first at each position and returns 0 unless the ${(b)…} or ${(e)…}
    // form starts there.
    if (const size_t used = FormattedTime(text.substr(i), t, out); used > 0) {
      i += used;
      continue;
    }
    // Only "$" or "{" can begin a name, so other characters skip the table scan.
    if (text[i] == '$' || text[i] == '{') {
      for (const auto& [name, value] : values) {
        if (text.substr(i, name.size()) == name) {
          out += value;
          i += name.size();
          replaced = true;
          break;
        }
      }
    }
    // Unmatched text is copied one byte at a time, so "{foo}" stays as it is and a name just after
    // a lone "$" is still found; "{utc}" with start 1700000000 becomes "1700000000".
    if (!replaced) out += text[i++];
  }
  return out;
}

std::optional<std::string> CatchupAddress(const channels::CatchupInfo& info, std::string_view mrl,
                                          const CatchupTimes& times) {
  // No address is built when the announcement says nothing is available, when the times have end
  // at or before start, or when there is no stream address.
  if (!info.Available() || times.end <= times.start || mrl.empty()) return std::nullopt;
  switch (info.mode) {
    case CatchupMode::Default: {
      std::string address = FillCatchupTemplate(info.source, times);
      // A filled template without "://" is not a whole address and is added to the stream address
      // as in append mode.
      if (address.find("://") == std::string::npos) return AppendToAddress(mrl, address);
      return address;
    }
    case CatchupMode::Append:
      return AppendToAddress(mrl, FillCatchupTemplate(info.source, times));
    case CatchupMode::Shift: {
      const bool hasQuery = channels::StreamAddress(mrl).find('?') != std::string_view::npos;
      return AppendToAddress(mrl, std::string(hasQuery ? "&" : "?") +
                                      "utc=" + std::to_string(times.start) +
                                      "&lutc=" + std::to_string(times.now));
    }
    case CatchupMode::Flussonic:
      return FlussonicAddress(mrl, times);
    case CatchupMode::Xc:
      return XcAddress(mrl, times);
    case CatchupMode::None:
      break;
  }
  return std::nullopt;
}

}  // namespace strimora::guide
