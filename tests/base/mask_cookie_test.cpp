#include <gtest/gtest.h>

#include "base/mask.h"

namespace strimora::base {
namespace {

struct Case {
  const char* in;
  const char* out;
};

TEST(CookieMask, ValuesAreMaskedWhereverTheyStand) {
  const Case cases[] = {
      // Header suffix of an address: up to the next header.
      {"http://h/a.m3u8|User-Agent=UA&Cookie=sid=abc; t=1&Referer=http://r/",
       "http://h/a.m3u8|User-Agent=UA&Cookie=***&Referer=http://r/"},
      {"http://h/a|cookie=s%3D1", "http://h/a|cookie=***"},
      // Option forms and header lines in log text.
      {"player_setvar http-cookie=a=1; b=2", "player_setvar http-cookie=***"},
      {"mrl \"http://h/a|Cookie=x\" sent", "mrl \"http://h/a|Cookie=***\" sent"},
      {"User-Agent: UA\r\nCookie: a=1; b=2\r\nReferer: r",
       "User-Agent: UA\r\nCookie: ***\r\nReferer: r"},
      {"Set-Cookie: id=9; Path=/", "Set-Cookie: ***"},
      {"Cookie: a\nCookie=b&x=1", "Cookie: ***\nCookie=***&x=1"},
      // Not a cookie value.
      {"http-forward-cookies=1", "http-forward-cookies=1"},
      {"nocookie=1 cookies: 3", "nocookie=1 cookies: 3"},
      {"Cookie=", "Cookie="},
      {"a cookie jar", "a cookie jar"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MaskCookies(c.in), c.out) << c.in;
    EXPECT_EQ(MaskCookies(c.out), c.out) << c.out;  // masking twice changes nothing more
  }
}

TEST(CookieMask, AddressAndLogLineMaskingIncludeCookies) {
  // The log sink's mask: a blank of the user agent ends the address, the cookie stays masked.
  EXPECT_EQ(MaskLogLine("mrl assigned \"http://h/live/bob/pw/1.m3u8|User-Agent=Mozilla/5.0 "
                        "(X11)&Cookie=sid=abc&Referer=http://r/\""),
            "mrl assigned \"http://h/live/***/***/1.m3u8|User-Agent=Mozilla/5.0 "
            "(X11)&Cookie=***&Referer=http://r/\"");
  EXPECT_EQ(MaskLogLine("request headers Cookie: a=1; b=2"), "request headers Cookie: ***");
  EXPECT_EQ(MaskCredentials("http://u:p@h/a?x=1|Cookie=sid&User-Agent=UA"),
            "http://***@h/a?x=1|Cookie=***&User-Agent=UA");
  // A secret query value running into the suffix hides the rest of it as well.
  EXPECT_EQ(MaskCredentials("http://h/a?token=t|Cookie=sid&User-Agent=UA"),
            "http://h/a?token=***&User-Agent=UA");
}

}  // namespace
}  // namespace strimora::base
