// Archive addresses of channels that announce their own archive: one programme (18:00-19:30
// UTC on 6 January 2024, asked for at 12:00 UTC the next day) in the Moscow zone (UTC+3),
// through every mode and placeholder.
#include "guide/catchup.h"

#include <gtest/gtest.h>

#include <optional>

#include "base/mask.h"

namespace strimora::guide {
namespace {

using channels::CatchupInfo;
using channels::CatchupMode;

// Start and end are 5400 s apart (90 minutes); the request time lies 64800 s (18 hours) after the
// start; the zone is 10800 s, so 18:00 UTC is 21:00 local.
constexpr CatchupTimes kProgramme{1704564000, 1704569400, 1704628800, 3 * 3600};

struct AddressCase {
  const char* title;
  CatchupInfo info;
  const char* mrl;
  // nullopt means the mode cannot form an archive address for this stream.
  std::optional<std::string> expected;
};

// Offset 64800 is the request time minus the start; xc's "90" is 5400 s in minutes, and its
// "21-00" is the local start.
TEST(CatchupAddress, OneProgrammeThroughEveryMode) {
  const AddressCase cases[] = {
      {"default: the template is the address",
       {CatchupMode::Default, 7,
        "http://arc.example/c/${start}-${end}.m3u8?d=${duration}&o=${offset}&n=${timestamp}"},
       "http://live.example/c/index.m3u8",
       "http://arc.example/c/1704564000-1704569400.m3u8?d=5400&o=64800&n=1704628800"},
      {"default: brace placeholders, local fields in the zone",
       {CatchupMode::Default, 7,
        "http://arc.example/{Y}/{m}/{d}/{H}-{M}-{S}.ts?utc={utc}&lutc={lutc}&e={utcend}"
        "&d={duration}&o={offset}&x={unknown}"},
       "http://live.example/c.ts",
       "http://arc.example/2024/01/06/21-00-00.ts?utc=1704564000&lutc=1704628800&e=1704569400"
       "&d=5400&o=64800&x={unknown}"},
      {"default: formatted begin and end, UTC and local",
       {CatchupMode::Default, 7,
        "http://v.example/m.m3u8?starttime=${(b)yyyyMMdd|UTC}T${(b)HHmmss|UTC}"
        "&endtime=${(e)yyyy-MM-dd HH:mm}"},
       "http://live.example/c.m3u8",
       "http://v.example/m.m3u8?starttime=20240106T180000&endtime=2024-01-06 22:30"},
      {"default: a template that is no whole address is added to the stream address",
       {CatchupMode::Default, 7, "?utcstart=${start}&utcend=${end}"},
       "http://live.example/c.m3u8",
       "http://live.example/c.m3u8?utcstart=1704564000&utcend=1704569400"},
      {"append: \"?\" continues an existing query with \"&\"",
       {CatchupMode::Append, 7, "?offset=-${offset}&utcstart=${timestamp}"},
       "http://live.example/c/index.m3u8?token=abc",
       "http://live.example/c/index.m3u8?token=abc&offset=-64800&utcstart=1704628800"},
      {"append: the request-header suffix stays last",
       {CatchupMode::Append, 7, "?utc=${start}"},
       "http://live.example/c.m3u8|User-Agent=Box/1.0",
       "http://live.example/c.m3u8?utc=1704564000|User-Agent=Box/1.0"},
      {"shift",
       {CatchupMode::Shift, 3, ""},
       "http://live.example/c/index.m3u8",
       "http://live.example/c/index.m3u8?utc=1704564000&lutc=1704628800"},
      {"shift after a query",
       {CatchupMode::Shift, 3, ""},
       "http://live.example/c.m3u8?t=1",
       "http://live.example/c.m3u8?t=1&utc=1704564000&lutc=1704628800"},
      {"flussonic: HLS playlist",
       {CatchupMode::Flussonic, 7, ""},
       "http://fs.example:8080/ch1/index.m3u8?token=abc",
       "http://fs.example:8080/ch1/archive-1704564000-5400.m3u8?token=abc"},
      {"flussonic: MPEG-TS",
       {CatchupMode::Flussonic, 7, ""},
       "http://fs.example/ch1/mpegts",
       "http://fs.example/ch1/timeshift_abs-1704564000.ts"},
      {"flussonic: an address of no flussonic form",
       {CatchupMode::Flussonic, 7, ""},
       "udp://@239.0.0.1:1234",
       std::nullopt},
      {"xc: live address",
       {CatchupMode::Xc, 7, ""},
       "http://xc.example:8080/live/user/secret/123.ts",
       "http://xc.example:8080/timeshift/user/secret/90/2024-01-06:21-00/123.ts"},
      {"xc: without \"live\", HLS",
       {CatchupMode::Xc, 7, ""},
       "http://xc.example/user/secret/123.m3u8",
       "http://xc.example/timeshift/user/secret/90/2024-01-06:21-00/123.m3u8"},
      {"xc: not the provider form",
       {CatchupMode::Xc, 7, ""},
       "http://xc.example/a/b/c/123.ts",
       std::nullopt},
      {"no archive announced", {}, "http://live.example/c.m3u8", std::nullopt},
  };
  for (const AddressCase& c : cases) {
    SCOPED_TRACE(c.title);
    // The result is compared whole, so the query joining, the suffix placement and the
    // placeholders left unknown must all match exactly.
    EXPECT_EQ(CatchupAddress(c.info, c.mrl, kProgramme), c.expected);
  }
}

// A programme with no length, or a stream with no address, yields no archive address.
TEST(CatchupAddress, NoProgrammeNoAddressAndTheLogMasksTheProviderLogin) {
  const CatchupInfo shift{CatchupMode::Shift, 3, ""};
  CatchupTimes empty = kProgramme;
  // Setting end to start makes a zero-length programme.
  empty.end = empty.start;
  EXPECT_EQ(CatchupAddress(shift, "http://h/c.m3u8", empty), std::nullopt);
  EXPECT_EQ(CatchupAddress(shift, "", kProgramme), std::nullopt);
  // The address goes to the log: the password of an xc archive address is masked there.
  const auto xc = CatchupAddress({CatchupMode::Xc, 7, ""},
                                 "http://xc.example/live/user/secret/123.ts", kProgramme);
  // ASSERT stops the test before *xc could dereference an empty optional.
  ASSERT_TRUE(xc);
  // On failure the masked line is printed, showing what was left unmasked.
  EXPECT_EQ(base::MaskLogLine("archive request " + *xc).find("secret"), std::string::npos)
      << base::MaskLogLine("archive request " + *xc);
}

}  // namespace
}  // namespace strimora::guide
