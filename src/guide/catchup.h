// Archive addresses of past programmes for channels that announce their own archive in the
// list (channels/catchup.h), built from the channel's stream address and the programme's times.
// Pure functions: no clock, no zone database; the caller passes the times and the zone offset.
//
//   CatchupTimes times{start, end, now, base::LocalUtcOffset(start)};
//   std::optional<std::string> address = CatchupAddress(info, mrl, times);
//
// Modes:
// - default:   the template replaces the stream address; its placeholders are filled in. A
//              template that is not a whole address (no "://") is added as in append.
// - append:    the filled-in template is added to the end of the stream address; a template
//              that starts with "?" continues an address that has a query already with "&".
// - shift:     "utc=<start>&lutc=<now>" is added to the address as a query ("?" or "&").
// - flussonic: the last part of the address path names the archive: an HLS playlist
//              (".../index.m3u8", any name ending in ".m3u8") becomes
//              "archive-<start>-<duration>.m3u8"; an MPEG-TS stream (".../mpegts" or a ".ts"
//              file) becomes "timeshift_abs-<start>.ts". Other addresses have no archive.
// - xc:        a live address ".../[live/]<user>/<password>/<stream>.<ext>" becomes
//              ".../timeshift/<user>/<password>/<minutes>/<YYYY-MM-DD:HH-MM>/<stream>.<ext>":
//              the length in whole minutes (rounded up) and the start in the zone's local time.
// In every mode the query of the address stays, and a request-header suffix
// ("|User-Agent=…") stays at the end.
//
// Placeholders of the templates (times are Unix seconds):
//   ${start} {utc} {start}             programme start
//   ${end} {utcend} {end}              programme end
//   ${timestamp} {lutc} {timestamp}    now
//   ${duration} {duration}             end − start, seconds
//   ${offset} {offset}                 now − start, seconds
//   {Y} {m} {d} {H} {M} {S}            the start's local year (4 digits), month, day, hour,
//                                      minute, second (2 digits each) in the zone given
//   ${(b)FORMAT} ${(e)FORMAT}          start / end written in FORMAT (yyyy MM dd HH mm ss,
//                                      other characters copied), local to the zone, or in
//                                      UTC when FORMAT ends with "|UTC"
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "channels/catchup.h"

namespace strimora::guide {

struct CatchupTimes {
  int64_t start = 0;    // programme start, Unix seconds
  int64_t end = 0;      // programme end, Unix seconds
  int64_t now = 0;      // the moment of the request, Unix seconds
  long zoneOffset = 0;  // seconds east of UTC of the zone the local-time fields use
};

// The template with its placeholders filled in; unknown "{…}" texts stay as they are.
std::string FillCatchupTemplate(std::string_view text, const CatchupTimes& times);

// The archive address of the programme for a channel with stream address `mrl`; nothing when
// the channel announces no archive, the times are not a programme (end ≤ start), or the
// address does not have the form the mode rewrites.
std::optional<std::string> CatchupAddress(const channels::CatchupInfo& info, std::string_view mrl,
                                          const CatchupTimes& times);

}  // namespace strimora::guide
