// Statistics and log reports posted to a server on 127.0.0.1, with a fixed clock.
#include "net/reports.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "base/mask.h"
#include "net/http.h"
#include "support/http_test_server.h"
#include "support/test_support.h"

namespace strimora::net {
namespace {

constexpr std::time_t kStart = 1797156000;  // 2026-12-13 10:00:00 UTC
const std::string kUid = "0123456789abcdef0123456789abcdef";

class ReportsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.ok());
    tzset();
    hooks.now = [this] { return now; };
  }
  void TearDown() override { tzset(); }
  // The documents posted to `path`, decoded from the form field.
  std::vector<std::string> Posts(const std::string& path) const {
    std::vector<std::string> posts;
    for (const auto& request : server.Requests()) {
      if (request.path != path || request.method != "POST") continue;
      EXPECT_EQ(request.Header("content-type"), "application/x-www-form-urlencoded");
      EXPECT_TRUE(request.body.starts_with("postdata=")) << request.body;
      posts.push_back(UrlDecode(request.body.substr(9)));
    }
    return posts;
  }

  test::EnvGuard tz{"TZ", "UTC"};
  test::HttpTestServer server;
  std::time_t now = kStart;
  ReportHooks hooks;
};

TEST_F(ReportsTest, ViewingSessionPostsItemsAtTheQuarterHourAndAtShutDown) {
  server.Body("/stat", "ignored");
  // Channel 5's address carries credentials in three forms; none reaches the server.
  const std::string secret = "http://joe:s3cret@tv.example/live/joe/s3cret/5.ts?token=t0ken";
  ReportCollector reports({server.Url("/stat"), "", kUid}, hooks);
  reports.Collect({0, "", "", "", false});  // nothing plays
  reports.Collect({3, "http://tv.example/3", "Три & Co", "", false});
  now += 120;
  // A switch records channel 3's two minutes without posting.
  reports.Collect({5, secret, "Пять", "", false});
  now += 60;
  reports.Collect({5, secret, "Пять", "", false});
  reports.Wait();
  EXPECT_TRUE(Posts("/stat").empty());
  // Past 15 minutes since the start: both items go out.
  now = kStart + 15 * 60 + 1;
  reports.Collect({5, secret, "Пять", "", false});
  reports.Wait();
  // Ten more minutes, then the shut-down call.
  now += 600;
  // The player stopped before the last call: the item is closed and sent all the same.
  reports.Collect({0, "", "", "", true});
  reports.Wait();
  const auto posts = Posts("/stat");
  ASSERT_EQ(posts.size(), 2u);
  EXPECT_EQ(posts[0], "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n<Stat>\r\n<User><Id>" + kUid +
                          "</Id></User>\r\n"
                          "<Data><From>2026-12-13 10:00:00</From><To>2026-12-13 10:02:00</To>"
                          "<Mrl>http://tv.example/3</Mrl><Name>Три &amp; Co</Name></Data>\r\n"
                          "<Data><From>2026-12-13 10:02:00</From><To>2026-12-13 10:15:01</To>"
                          "<Mrl>" +
                          base::MaskCredentials(secret) +
                          "</Mrl><Name>Пять</Name></Data>\r\n</Stat>");
  EXPECT_NE(posts[1].find("<From>2026-12-13 10:15:01</From><To>2026-12-13 10:25:01</To>"),
            std::string::npos)
      << posts[1];
  for (const auto& post : posts) {
    EXPECT_EQ(post.find("s3cret"), std::string::npos) << post;
    EXPECT_EQ(post.find("t0ken"), std::string::npos) << post;
    EXPECT_EQ(post.find("joe"), std::string::npos) << post;
  }
}

TEST_F(ReportsTest, LogFilterAnswerChoosesTheLinesAndALongBacklogPostsAtOnce) {
  server.Route("/log", [](const test::HttpTestServer::Request& request) {
    test::HttpTestServer::Response response;
    if (request.method == "GET") response.body = "<Answer><Filter>*error*,*failed*</Filter>";
    return response;
  });
  ReportCollector reports({"", server.Url("/log"), kUid}, hooks);
  // The first sender asks for the filter; the lines gathered under "*" are dropped.
  reports.Collect({1, "http://tv.example/1", "One", "opening\nsome error\n", false});
  reports.Wait();
  EXPECT_EQ(reports.Filter(), "*error*,*failed*");
  EXPECT_TRUE(Posts("/log").empty());
  // Lines that match wait for the five minutes.
  now += 10;
  reports.Collect({1, "http://tv.example/1", "One",
                   "ok line\nconnection failed\nerror: http://joe:pw@h/x?password=pw\n", false});
  reports.Wait();
  EXPECT_TRUE(Posts("/log").empty());
  // Nothing is gathered while no channel plays.
  reports.Collect({0, "", "", "another error\n", false});
  // More than 10,240 characters pending: posted at once.
  std::string many;
  for (int i = 0; i < 200; ++i) many += "decoder error number " + std::to_string(i) + "\n";
  now += 10;
  reports.Collect({1, "http://tv.example/1", "One", many, false});
  reports.Wait();
  auto posts = Posts("/log");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_TRUE(
      posts[0].starts_with("<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n<Log>\r\n"
                           "<User><Id>" +
                           kUid + "</Id></User>\r\n<Data><Time>2026-12-13 10:00:10"))
      << posts[0].substr(0, 200);
  EXPECT_TRUE(posts[0].ends_with("</Data>\r\n</Log>"));
  EXPECT_NE(posts[0].find("<Msg>connection failed</Msg>"), std::string::npos);
  EXPECT_NE(posts[0].find("decoder error number 199"), std::string::npos);
  EXPECT_EQ(posts[0].find("ok line"), std::string::npos);
  EXPECT_EQ(posts[0].find("another error"), std::string::npos);
  EXPECT_EQ(posts[0].find("pw"), std::string::npos);
  // A filter answer without a filter keeps the filter; the one request was the first sender's.
  EXPECT_EQ(server.Count("/log"), 2);
  EXPECT_EQ(FilterOfAnswer("<Filter></Filter>"), "");
  EXPECT_EQ(FilterOfAnswer("no filter"), "");
  EXPECT_FALSE(LogLineWanted("", "anything"));
}

}  // namespace
}  // namespace strimora::net
