// The update check: the version comparison, and the version file fetched over HTTPS from
// 127.0.0.1 with a test authority.
#include "net/update_check.h"

#include <gtest/gtest.h>

#include "base/text.h"
#include "net/http.h"
#include "support/http_test_server.h"
#include "support/test_support.h"
#include "support/tls_test_server.h"

namespace strimora::net {
namespace {

TEST(UpdateCheck, CompareVersionsFieldByField) {
  struct Case {
    const char* a;
    const char* b;
    int want;
  } cases[] = {
      {"1.2.3.4.0", "1.2.3.4.0", 0},
      {"1.2.3.4.0", "1.2.3.4.1", 2},
      {"1.2.3.4.1", "1.2.3.4", 0},
      {"1.2.3.4.0", "1.2.3.4", 0},
      {"1.10.0.0.0", "1.9.9.9.9", 1},
      {"2.0", "10.0", 2},
      {"1.x.5", "1.0.4", 1},
      {"1.2.3.4.0", "", 1},
      {"1.2.3.4.5.6.7", "1.2.3.4.5.6.8", 0},
      {"1.2.3.4.5.5", "1.2.3.4.5.6", 2},
  };
  for (const auto& c : cases) EXPECT_EQ(CompareVersions(c.a, c.b), c.want) << c.a << " vs " << c.b;
  const std::string local = LocalVersion();
  EXPECT_EQ(base::Split(local, '.').size(), 5u) << local;
  EXPECT_TRUE(local.ends_with(".0")) << local;
}

TEST(UpdateCheck, VersionFileOverHttpsNewerEqualOlder) {
  STRIMORA_NEED_PROGRAM("openssl");
  test::TlsTestServer server;
  ASSERT_TRUE(server.Start());
  UpdateHttpSettings([&](HttpSettings& s) { s.caFile = server.CaFile(); });
  const std::string local = "1.2.3.4.0";
  struct Case {
    const char* file;
    bool newer;
  } cases[] = {
      {"1.2.3.4.1\r\n", true},  // five numbers ending in 1 against release 0
      {"1.2.3.4", false},       // the same four-part version
      {"1.2.3.3.9", false},     // older
      {"1.3.0.0.0", true},
  };
  for (const auto& c : cases) {
    server.Put("v.ver", c.file);
    const UpdateCheckResult result = CheckForUpdate(server.Url("/v.ver"), local);
    EXPECT_EQ(result.newer, c.newer) << c.file;
    EXPECT_EQ(result.version, base::Trim(c.file));
  }
  // Not a version (an error page, a missing file) and an address that is not https announce
  // nothing.
  server.Put("page.ver", "<html>9.9.9.9</html>");
  EXPECT_FALSE(CheckForUpdate(server.Url("/page.ver"), local).newer);
  EXPECT_FALSE(CheckForUpdate(server.Url("/missing.ver"), local).newer);
  UpdateHttpSettings([](HttpSettings& s) { s.caFile.clear(); });
  // Without the test authority the certificate fails: nothing is announced.
  server.Put("v.ver", "9.0.0.0.0");
  EXPECT_FALSE(CheckForUpdate(server.Url("/v.ver"), local).newer);

  test::HttpTestServer plain;
  ASSERT_TRUE(plain.ok());
  plain.Body("/v.ver", "9.0.0.0.0");
  EXPECT_FALSE(CheckForUpdate(plain.Url("/v.ver"), local).newer);
  EXPECT_EQ(plain.Count("/v.ver"), 0);
}

}  // namespace
}  // namespace strimora::net
