#include "base/mask.h"

#include <gtest/gtest.h>

using namespace strimora::base;

namespace {
struct Case {
  const char* in;
  const char* out;
};
}  // namespace

TEST(Masking, CredentialsInAddresses) {
  const Case cases[] = {
      {"http://user:secret@host:8080/list.m3u", "http://***@host:8080/list.m3u"},
      {"http://host/get.php?username=bob&password=pw&type=m3u",
       "http://host/get.php?username=***&password=***&type=m3u"},
      {"http://host/a?token=abc#frag", "http://host/a?token=***#frag"},
      {"HTTP://host/a?Password=x&PWD=y&user=u", "HTTP://host/a?Password=***&PWD=***&user=***"},
      // Provider forms with the account in the path.
      {"http://host:8080/live/bob/s3cr3t/1234.ts", "http://host:8080/live/***/***/1234.ts"},
      {"http://host/live/bob/s3cr3t/1234.m3u8?x=1", "http://host/live/***/***/1234.m3u8?x=1"},
      {"http://host/movie/bob/s3cr3t/77.mkv", "http://host/movie/***/***/77.mkv"},
      {"http://host/timeshift/bob/s3cr3t/60/2026-01-01:10-00/5.ts",
       "http://host/timeshift/***/***/60/2026-01-01:10-00/5.ts"},
      {"http://host:25461/bob/s3cr3t/1234", "http://host:25461/***/***/1234"},
      {"http://host/bob/s3cr3t/1234.ts", "http://host/***/***/1234.ts"},
      {"https://host/bob/s3cr3t/99.M3U8", "https://host/***/***/99.M3U8"},
      // Addresses without an account stay as they are.
      {"http://host/live/stream.m3u8", "http://host/live/stream.m3u8"},
      {"http://host/channels/first/news.ts", "http://host/channels/first/news.ts"},
      {"http://host/a/b/c/1234.ts", "http://host/a/b/c/1234.ts"},
      {"http://host/bob/s3cr3t/1234.mp4x", "http://host/bob/s3cr3t/1234.mp4x"},
      {"udp://@239.0.0.1:1234", "udp://@239.0.0.1:1234"},
      {"rtmp://host/app/play", "rtmp://host/app/play"},
      {"/home/u/list.m3u", "/home/u/list.m3u"},
      {"http://host/p@th", "http://host/p@th"},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskCredentials(c.in), c.out) << c.in;
}

TEST(Masking, EveryCredentialInALogLine) {
  const Case cases[] = {
      {"mrl assigned \"http://u:p@h/live/bob/pw/1.ts\"",
       "mrl assigned \"http://***@h/live/***/***/1.ts\""},
      {"begin applysettings \"http://h/bob/pw/12.m3u8\" and \"http://h/a.ts?password=x\"",
       "begin applysettings \"http://h/***/***/12.m3u8\" and \"http://h/a.ts?password=***\""},
      {"player_setvar http-proxy=puser:ppass@127.0.0.1:3128",
       "player_setvar http-proxy=***@127.0.0.1:3128"},
      {"player_setvar http-proxy-pwd=hunter2", "player_setvar http-proxy-pwd=***"},
      {"player_setvar :http-user=bob :http-pwd=pw", "player_setvar :http-user=*** :http-pwd=***"},
      {"player_setvar http-user-agent=Mozilla/5.0", "player_setvar http-user-agent=Mozilla/5.0"},
      {"fetch get.php?username=bob&password=pw&type=m3u_plus",
       "fetch get.php?username=***&password=***&type=m3u_plus"},
      {"proxy bob:pw@proxy.lan:8080 refused", "proxy ***@proxy.lan:8080 refused"},
      // Lines with nothing secret stay exactly as written.
      {"begin switchtochannel idx=2", "begin switchtochannel idx=2"},
      {"vlc loaded br=12 ver=3.0.20 dir=/usr/lib", "vlc loaded br=12 ver=3.0.20 dir=/usr/lib"},
      {"form created in 0.27 sec", "form created in 0.27 sec"},
      {"mail to a@b.c at 12:30", "mail to a@b.c at 12:30"},
      {"mrl assigned \"udp://@239.1.1.1:5000\"", "mrl assigned \"udp://@239.1.1.1:5000\""},
      {"odd ://x text", "odd ://x text"},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskLogLine(c.in), c.out) << c.in;
  // Masking twice changes nothing more.
  for (const auto& c : cases) EXPECT_EQ(MaskLogLine(c.out), c.out) << c.out;
}
