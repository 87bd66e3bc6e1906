// The HTTP client against real servers on 127.0.0.1, and the network utilities.
#include "net/http.h"

#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <random>
#include <thread>

#include "base/md5.h"
#include "base/sanitizers.h"
#include "base/text.h"
#include "platform/files.h"
#include "platform/process.h"
#include "support/http_test_server.h"
#include "support/proc_status.h"
#include "support/test_support.h"
#include "support/tls_test_server.h"

// ThreadSanitizer's shadow memory grows with every byte the program touches, so resident-size
// figures mean nothing under it.

namespace strimora::net {
namespace {

using test::HttpTestServer;

// This test covers the HEAD request against a redirect and the GET that follows it.
TEST(HttpClient, HeadReturnsRawHeadersOfRedirectAndGetFollowsIt) {
  HttpTestServer server;
  ASSERT_TRUE(server.ok());
  server.Redirect("/old", "/new/target.txt");
  server.Body("/new/target.txt", "the target body");

  // HEAD returns the raw headers of the 302 itself: Location is present, and the target's body is
  // absent and never fetched.
  const std::string head = HttpRequest(server.Url("/old"), 0, "HEAD");
  EXPECT_TRUE(head.starts_with("HTTP/1.1 302")) << head;
  EXPECT_NE(head.find("Location: /new/target.txt\r\n"), std::string::npos) << head;
  EXPECT_EQ(head.find("the target body"), std::string::npos);
  EXPECT_EQ(server.Count("/new/target.txt"), 0) << "HEAD must not follow the redirect";
  // HEAD goes out as GET (the answer is a GET's headers).
  EXPECT_EQ(server.Requests().front().method, "GET");

  // Both GET paths follow the redirect to the target body.
  EXPECT_EQ(HttpRequest(server.Url("/old")), "the target body");
  EXPECT_EQ(HttpGet(server.Url("/old")), "the target body");
}

// This test covers how NUL bytes in a body are handled by the two readers.
TEST(HttpClient, NulBytesAreCutPerPieceByRequestAndKeptByGet) {
  HttpTestServer server;
  std::string body(3000, 'x');
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + i % 26);
  body[10] = '\0';          // piece 1: keeps 10 bytes
  body[1024 + 500] = '\0';  // piece 2: keeps 500 bytes
  // piece 3 (bytes 2048..2999) has no NUL and stays whole
  server.Body("/nul", body);

  // HttpRequest reads in 1024-byte pieces and keeps each piece only up to its first NUL: 10 bytes
  // of the first, 500 of the second, and all 952 of the third. HttpGet returns every byte.
  const std::string expected = body.substr(0, 10) + body.substr(1024, 500) + body.substr(2048);
  EXPECT_EQ(HttpRequest(server.Url("/nul")), expected);
  EXPECT_EQ(HttpGet(server.Url("/nul")), body);
}

TEST(HttpClient, DroppedDownloadIsRetriedOnlyWithProgressReceiver) {
  HttpTestServer server;
  const std::string body(200000, 'q');
  // Always breaks the connection after 70000 of the 200000 bytes.
  server.Route("/drop", [&](const HttpTestServer::Request&) {
    HttpTestServer::Response r;
    r.body = body;
    r.dropAfter = 70000;
    return r;
  });
  std::atomic<int> calls{0};
  // Breaks only the first answer, so a retry gets the whole body.
  server.Route("/drop-once", [&](const HttpTestServer::Request&) {
    HttpTestServer::Response r;
    r.body = body;
    if (calls++ == 0) r.dropAfter = 50000;
    return r;
  });

  HttpResult withoutProgress;
  HttpOptions plain;
  plain.result = &withoutProgress;
  // Without a progress receiver there is a single attempt, and the partial body comes back.
  const std::string partial = HttpGet(server.Url("/drop"), "", -1, "", plain);
  EXPECT_EQ(withoutProgress.attempts, 1);
  EXPECT_EQ(server.Count("/drop"), 1);
  EXPECT_LT(partial.size(), body.size());

  HttpResult withProgress;
  int64_t lastExpected = -1, lastReceived = -1;
  HttpOptions progress;
  progress.result = &withProgress;
  progress.progress = [&](int64_t received, int64_t expected) {
    lastReceived = received;
    lastExpected = expected;
  };
  // With a progress receiver the download is tried three times. The server count of 4 includes the
  // earlier plain request.
  HttpGet(server.Url("/drop"), "", -1, "", progress);
  EXPECT_EQ(withProgress.attempts, 3);
  EXPECT_EQ(server.Count("/drop"), 4);
  EXPECT_EQ(lastExpected, static_cast<int64_t>(body.size()));
  // received restarts with each attempt: it is the 70000 of the last one, not a sum. expected is
  // the announced length of 200000.
  EXPECT_EQ(lastReceived, 70000);

  // A second attempt that succeeds gives the complete body, not the pieces of both.
  HttpResult once;
  progress.result = &once;
  EXPECT_EQ(HttpGet(server.Url("/drop-once"), "", -1, "", progress), body);
  EXPECT_EQ(once.attempts, 2);
}

TEST(HttpClient, LargeDownloadToFileIsCompleteAndMemoryStaysBounded) {
  test::TempDir dir;
  const std::string source = dir.File("source.bin");
  // 140 << 20 bytes of seeded random data, written in 256 KiB blocks, so the MD5 compare below is
  // meaningful and the file cannot compress away.
  constexpr size_t kSize = 140u << 20;  // well past LargeDownloadLimit
  {
    std::ofstream out(source, std::ios::binary);
    std::mt19937 rng(7);
    std::vector<uint32_t> block(1 << 16);
    for (size_t written = 0; written < kSize; written += block.size() * 4) {
      for (auto& v : block) v = rng();
      out.write(reinterpret_cast<const char*>(block.data()), block.size() * 4);
    }
  }
  HttpTestServer server;
  server.File("/big.bin", source);

  // Reset the peak so that the figure covers only the download.
  { std::ofstream("/proc/self/clear_refs") << "5"; }
  const long before = test::ProcStatusKiB("VmRSS:");
  HttpResult result;
  HttpOptions options;
  options.result = &result;
  options.progress = [](int64_t, int64_t) {};
  const std::string target = dir.File("target.bin");
  EXPECT_EQ(HttpGet(server.Url("/big.bin"), target, -1, "", options), "");
  // Peak growth in MiB above the resident size measured before the download.
  const long peakGrowthMiB = (test::ProcStatusKiB("VmHWM:") - before) / 1024;

  EXPECT_EQ(result.attempts, 1);
  // toFile confirms the body went to the target file rather than into memory.
  EXPECT_TRUE(result.toFile);
  EXPECT_EQ(platform::FileSize(target), static_cast<long long>(kSize));
  EXPECT_EQ(base::Md5HexOfFile(target), base::Md5HexOfFile(source));
  // Only the source and the target are left: the temporary file became the target.
  EXPECT_EQ(platform::ListFolder(dir.path()).size(), 2u);
  // Streamed straight to the file: a small fraction of the 140 MiB of the file.
#ifdef STRIMORA_TSAN
  GTEST_SKIP() << "resident memory is not measurable under ThreadSanitizer";
#endif
  EXPECT_LT(peakGrowthMiB, 16) << "peak grew by " << peakGrowthMiB << " MiB";
}

// A server whose body never ends (a live stream behind a list's address), and bodies that
// announce more than the cap: the transfer stops at the cap and fails, memory stays bounded.
TEST(HttpClient, InMemoryDownloadsStopAtTheCallersCap) {
  HttpTestServer server;
  const std::string piece(64 * 1024, 'e');
  server.Route("/endless", [&](const HttpTestServer::Request&) {
    HttpTestServer::Response r;
    r.body = piece;
    r.repeat = size_t{1} << 20;  // 64 GiB, without Content-Length
    r.sendContentLength = false;
    return r;
  });
  server.Body("/announced", std::string(300 * 1024, 'a'));  // Content-Length 300 KiB
  server.Body("/exact", std::string(256 * 1024, 'x'));

  struct Case {
    const char* path;
    int64_t cap;
    bool fits;
  } cases[] = {
      {"/endless", 256 * 1024, false},
      {"/endless", kListSizeCap, false},
      {"/announced", 256 * 1024, false},
      {"/exact", 256 * 1024, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " cap " + std::to_string(c.cap));
    { std::ofstream("/proc/self/clear_refs") << "5"; }
    const long before = test::ProcStatusKiB("VmRSS:");
    HttpResult result;
    HttpOptions options;
    options.result = &result;
    options.maxBytes = c.cap;
    // A progress receiver (which would retry a short download) that also ends the test's
    // transfer should the cap not hold.
    std::atomic<bool> runaway{false};
    options.cancel = &runaway;
    options.progress = [&](int64_t received, int64_t) {
      // Setting the cancel flag ends the transfer if more than twice the cap arrives, so a broken
      // cap fails the test instead of running on.
      if (received > 2 * c.cap) runaway = true;
    };
    const auto start = std::chrono::steady_clock::now();
    const std::string body = HttpGet(server.Url(c.path), "", -1, "", options);
    // A cap that never triggers would keep the endless cases running. The time bound catches that.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    const long growthKiB = test::ProcStatusKiB("VmHWM:") - before;
    EXPECT_FALSE(runaway.load()) << "the transfer went on past the cap";
    EXPECT_EQ(result.tooLarge, !c.fits);
    EXPECT_EQ(result.attempts, 1);
    if (c.fits) {
      EXPECT_EQ(body.size(), static_cast<size_t>(c.cap));
      continue;
    }
    EXPECT_EQ(body, "");
    // Hitting the cap counts as a failed transfer, reported through a non-zero curl code.
    EXPECT_NE(result.curlCode, 0);
    EXPECT_LE(result.received, c.cap);
    if (std::string(c.path) == "/announced") {
      EXPECT_EQ(result.received, 0) << "refused on its Content-Length before any body";
    }
#ifndef STRIMORA_TSAN
    // The result string grows by doubling; the address checker keeps the freed smaller buffers
    // resident for a while, which adds up to about one more cap.
#ifdef STRIMORA_ASAN
    constexpr long kCaps = 3;
#else
    constexpr long kCaps = 1;
#endif
    // The allowance is the cap times kCaps, plus 16 MiB of slack. For a 256 KiB cap without the
    // address checker, that is 256 + 16384 KiB.
    EXPECT_LT(growthKiB, kCaps * c.cap / 1024 + 16 * 1024)
        << "peak grew by " << growthKiB << " KiB";
#endif
  }

  // The other in-memory readers keep to the cap too (a watchdog ends them should it not hold).
  std::atomic<bool> expired{false};
  std::mutex watchMutex;
  std::condition_variable watchDone;
  bool finished = false;
  // Waits up to 30 seconds for finished. If the time runs out it sets expired, the cancel flag of
  // the readers below, so a cap that does not hold ends those transfers instead of hanging the
  // test.
  std::thread watchdog([&] {
    std::unique_lock lock(watchMutex);
    if (!watchDone.wait_for(lock, std::chrono::seconds(30), [&] { return finished; }))
      expired = true;
  });
  HttpResult request;
  HttpOptions small;
  small.maxBytes = 100 * 1024;
  small.result = &request;
  small.cancel = &expired;
  EXPECT_EQ(HttpRequest(server.Url("/endless"), 0, "GET", -1, "", kUnsetText, kAccessFromSettings,
                        "", "", "", "", "/", small),
            "");
  EXPECT_TRUE(request.tooLarge);
  std::vector<std::string> chunks;
  HttpResult chunked;
  small.result = &chunked;
  // Under a 100 KiB cap, 64 KiB chunks can fill at most two.
  EXPECT_LE(HttpGetChunks(server.Url("/endless"), chunks, 65536, -1, "", small), 2u);
  EXPECT_TRUE(chunked.tooLarge);
  // Without a cap of its own a caller gets the small default.
  HttpResult defaulted;
  HttpOptions plain;
  plain.result = &defaulted;
  plain.cancel = &expired;
  // No maxBytes given, so kPageSizeCap applies.
  EXPECT_EQ(HttpGet(server.Url("/endless"), "", -1, "", plain), "");
  EXPECT_TRUE(defaulted.tooLarge);
  EXPECT_LE(defaulted.received, kPageSizeCap);
  {
    // finished is set under the mutex, so the watchdog's predicate cannot miss it between the
    // check and the wait.
    std::lock_guard lock(watchMutex);
    finished = true;
  }
  watchDone.notify_one();
  watchdog.join();
  // expired is still false, which shows every reader stopped at its cap on its own.
  EXPECT_FALSE(expired.load());
}

// A download into a file that fails leaves the old file as it was and no temporary file
// behind; one that succeeds replaces it.
TEST(HttpClient, FailedDownloadKeepsTheOldFile) {
  HttpTestServer server;
  const std::string fresh(200000, 'n');
  server.Route("/dropped", [&](const HttpTestServer::Request&) {
    HttpTestServer::Response r;
    r.body = fresh;
    r.dropAfter = 70000;
    return r;
  });
  server.Status("/missing", 404, "<html>not here</html>");
  server.Route("/slow", [&](const HttpTestServer::Request&) {
    HttpTestServer::Response r;
    r.body = fresh;
    // 200000 bytes in 10000-byte pieces, 20 ms apart, takes about 400 ms. That leaves time to
    // cancel once 30000 bytes have arrived.
    r.pieceBytes = 10000;
    r.pieceDelayMs = 20;
    return r;
  });
  server.Body("/fresh", fresh);
  std::atomic<int> calls{0};
  server.Route("/drop-once", [&](const HttpTestServer::Request&) {
    HttpTestServer::Response r;
    r.body = fresh;
    if (calls++ == 0) r.dropAfter = 50000;
    return r;
  });

  test::TempDir dir;
  const std::string target = dir.File("list.ini");
  const std::string old = "[old]\ncontents=kept\n";
  // The port is used as an address where nothing listens.
  const std::string closedPort = "http://127.0.0.1:" + std::to_string(test::FreeLoopbackPort());

  struct Case {
    std::string url;
    bool withProgress;
    bool cancelled;
  } failing[] = {
      {server.Url("/dropped"), false, false},  // connection broken half-way
      {server.Url("/dropped"), true, false},   // the same after three attempts
      {server.Url("/missing"), false, false},  // an error page is no download
      {closedPort + "/x", false, false},       // nothing listens
      {server.Url("/slow"), false, true},      // cancelled by the caller
  };
  for (const auto& c : failing) {
    SCOPED_TRACE(c.url);
    // Each case starts from the old contents, so a case that replaced the file would show up here.
    test::WriteFile(target, old);
    std::atomic<bool> cancel{false};
    HttpResult result;
    HttpOptions options;
    options.result = &result;
    if (c.withProgress) options.progress = [](int64_t, int64_t) {};
    if (c.cancelled) {
      options.cancel = &cancel;
      options.progress = [&](int64_t received, int64_t) {
        if (received >= 30000) cancel = true;
      };
    }
    EXPECT_EQ(HttpGet(c.url, target, 5, "", options), "");
    EXPECT_FALSE(result.toFile);
    EXPECT_EQ(test::ReadFile(target), old);
    // Only list.ini is left, so no temporary file remains after the failure.
    EXPECT_EQ(platform::ListFolder(dir.path()), std::vector<std::string>{"list.ini"});
  }

  // Success, also after a broken first attempt: the new body replaces the old file.
  for (const char* path : {"/fresh", "/drop-once"}) {
    test::WriteFile(target, old);
    HttpResult result;
    HttpOptions options;
    options.result = &result;
    options.progress = [](int64_t, int64_t) {};
    // The progress receiver is what lets /drop-once be retried after its broken first answer.
    HttpGet(server.Url(path), target, 5, "", options);
    EXPECT_TRUE(result.toFile) << path;
    EXPECT_TRUE(test::ReadFile(target) == fresh) << path;
    EXPECT_EQ(platform::ListFolder(dir.path()), std::vector<std::string>{"list.ini"}) << path;
  }
  // A folder that cannot be written: the download fails, nothing is created.
  HttpResult result;
  HttpOptions options;
  options.result = &result;
  // The target's folder does not exist, so the file cannot be created.
  HttpGet(server.Url("/fresh"), dir.File("no-such-folder/list.ini"), 5, "", options);
  EXPECT_FALSE(result.toFile);
  EXPECT_NE(result.curlCode, 0);
}

TEST(HttpClient, ErrorStatusGivesPageFromGetAndNoChunks) {
  HttpTestServer server;
  server.Status("/missing", 404, "<html>no such page</html>");
  std::string body(150000, '\0');
  // The byte values repeat every 256 positions and include NUL bytes.
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7);
  server.Body("/seg.ts", body);

  // An error status still returns its page through HttpGet and HttpRequest. HttpGetChunks returns
  // no chunks for it.
  EXPECT_EQ(HttpGet(server.Url("/missing")), "<html>no such page</html>");
  EXPECT_EQ(HttpRequest(server.Url("/missing")), "<html>no such page</html>");
  std::vector<std::string> chunks;
  EXPECT_EQ(HttpGetChunks(server.Url("/missing"), chunks, 65536), 0u);
  EXPECT_TRUE(chunks.empty());

  // 150000 bytes in 65536-byte buffers: two full ones and 18928 bytes in the third.
  EXPECT_EQ(HttpGetChunks(server.Url("/seg.ts"), chunks, 65536), 3u);
  ASSERT_EQ(chunks.size(), 3u);
  EXPECT_EQ(chunks[0].size(), 65536u);
  EXPECT_EQ(chunks[1].size(), 65536u);
  EXPECT_EQ(chunks[2].size(), 150000u - 2 * 65536u);
  EXPECT_EQ(chunks[0] + chunks[1] + chunks[2], body);

  // A body that breaks off: full buffers stay, the partly filled one is dropped.
  server.Route("/broken.ts", [&](const HttpTestServer::Request&) {
    HttpTestServer::Response r;
    r.body = body;
    r.dropAfter = 100000;
    return r;
  });
  chunks.clear();
  // At the break after 100000 bytes, the first 65536-byte buffer is full and kept. The 34464 bytes
  // of the second are dropped.
  EXPECT_EQ(HttpGetChunks(server.Url("/broken.ts"), chunks, 65536), 1u);
  EXPECT_EQ(chunks.size(), 1u);
}

TEST(HttpClient, RequestSendsVerbBodyHeadersAndUserAgent) {
  HttpTestServer server;
  // The route echoes method, body, two request headers and the user agent, joined by "|", so one
  // answer checks all of them.
  server.Route("/post", [](const HttpTestServer::Request& req) {
    HttpTestServer::Response r;
    r.body = req.method + "|" + req.body + "|" + req.Header("x-test") + "|" +
             req.Header("user-agent") + "|" + req.Header("local-date");
    return r;
  });
  const std::string date = FormatHttpDate(std::time(nullptr), true);
  // The body "a=1&b=2" is sent, and the extra headers are separated by CRLF.
  const std::string answer = HttpRequest(server.Url("/post"), 80, "POST", 3, "", "", 0, "a=1&b=2",
                                         "X-Test: yes\r\nLocal-date: " + date);
  EXPECT_EQ(answer, "POST|a=1&b=2|yes|" + BuildUserAgent() + "|" + date);
  EXPECT_EQ(BuildUserAgent().rfind("Mozilla/5.0 (X11; Linux ", 0), 0u);

  HttpOptions extended;
  extended.userAgent = ExtendedUserAgent();
  const std::string viaGet = HttpGet(server.Url("/post"), "", 5, "", extended);
  // The extended user agent is the current one with " Strimora/" and more appended.
  EXPECT_NE(viaGet.find(CurrentUserAgent() + " Strimora/"), std::string::npos) << viaGet;
  // The per-request user agent changed nothing for anyone else.
  EXPECT_EQ(HttpGet(server.Url("/post")).find("Strimora/"), std::string::npos);

  // An address without a path gets the default path; an empty address returns at once.
  server.Body("/index.html", "index");
  // The address has no path, so the last argument supplies "/index.html".
  const std::string hostOnly = "127.0.0.1:" + std::to_string(server.port());
  EXPECT_EQ(HttpRequest(hostOnly, 80, "GET", -1, "", kUnsetText, kAccessFromSettings, "", "", "",
                        "", "/index.html"),
            "index");
  EXPECT_EQ(HttpRequest(""), "");
}

TEST(HttpClient, CookiesAreSharedUnlessSwitchedOff) {
  HttpTestServer server;
  server.Route("/set", [](const HttpTestServer::Request&) {
    HttpTestServer::Response r;
    // The cookie set here must come back on later requests made by the same client.
    r.headers.emplace_back("Set-Cookie", "session=abc123; Path=/");
    r.body = "set";
    return r;
  });
  server.Route("/echo", [](const HttpTestServer::Request& req) {
    HttpTestServer::Response r;
    r.body = "cookie=" + req.Header("cookie");
    return r;
  });
  EXPECT_EQ(HttpGet(server.Url("/set")), "set");
  // The cookie from /set travels with the next request, so cookies are kept between calls.
  EXPECT_EQ(HttpGet(server.Url("/echo")), "cookie=session=abc123");
  HttpOptions noCookies;
  noCookies.allowCookies = false;
  // With cookies switched off the Cookie header is absent, and Header gives an empty string.
  EXPECT_EQ(HttpRequest(server.Url("/echo"), 80, "GET", -1, "", kUnsetText, kAccessFromSettings, "",
                        "", "", "", "/", noCookies),
            "cookie=");
}

TEST(HttpClient, ErrorDialogSuppliesCredentialsAndRetries) {
  HttpTestServer server;
  server.Route("/private", [](const HttpTestServer::Request& req) {
    HttpTestServer::Response r;
    if (req.Header("authorization") != "Basic dXNlcjpzZWNyZXQ=") {  // user:secret
      r.status = 401;
      r.headers.emplace_back("WWW-Authenticate", "Basic realm=\"test\"");
      r.body = "denied";
    } else {
      r.body = "welcome";
    }
    return r;
  });
  // Without a dialog the error page is the answer.
  EXPECT_EQ(HttpGet(server.Url("/private")), "denied");

  int asked = 0;
  HttpOptions options;
  // The per-request dialog is told of a 401 server-auth problem. Its credentials make the request
  // go out again, and only once.
  options.errorDialog = [&](const ErrorDialogRequest& request) {
    ++asked;
    EXPECT_EQ(request.problem, HttpProblem::ServerAuth);
    EXPECT_EQ(request.status, 401);
    return ErrorDialogAnswer{true, "user", "secret"};
  };
  EXPECT_EQ(HttpGet(server.Url("/private"), "", -1, "", options), "welcome");
  EXPECT_EQ(asked, 1);

  // The installed dialog is used when the settings switch asks for it; declining gives the page.
  SetErrorDialogHandler([&](const ErrorDialogRequest&) {
    ++asked;
    return ErrorDialogAnswer{};
  });
  HttpOptions switched;
  switched.showErrorDialog = true;
  EXPECT_EQ(HttpGet(server.Url("/private"), "", -1, "", switched), "denied");
  EXPECT_EQ(asked, 2);
  // Removing the handler keeps it from reaching later tests.
  SetErrorDialogHandler(nullptr);
}

TEST(HttpClient, SystemProxyFollowsEnvironmentAndBypassRules) {
  // The upper-case variants are cleared so that only the lower-case variables decide.
  test::EnvGuard http("http_proxy", "http://proxy-a:3128/");
  test::EnvGuard https("https_proxy", "proxy-b:8443");
  test::EnvGuard httpsUpper("HTTPS_PROXY", nullptr);
  // The list shows that entries are trimmed of spaces, that a scheme in an entry is ignored, that
  // "*" is a wildcard and that "<local>" matches dotless names.
  test::EnvGuard noProxy("no_proxy", ".corp.example, intranet.example.org ,http://10.1.*,<local>");
  test::EnvGuard noProxyUpper("NO_PROXY", nullptr);
  struct Case {
    const char* url;
    const char* proxy;
  } cases[] = {
      {"http://tv.example.com/list.m3u", "proxy-a:3128"},
      {"https://tv.example.com:8443/list.m3u", "proxy-b:8443"},
      {"HTTPS://tv.example.com/", "proxy-b:8443"},
      {"http://localhost:8080/x", ""},
      {"http://127.0.0.1/x", ""},
      {"http://user:pw@LOCALHOST/x", ""},
      {"http://www.corp.example/x", ""},
      {"http://corp.example/x", "proxy-a:3128"},  // ".corp.example" means subdomains only
      {"http://intranet.example.org/x", ""},
      {"http://10.1.2.3/x", ""},
      {"http://10.2.2.3/x", "proxy-a:3128"},
      {"http://nas/x", ""},                     // "<local>": a name without a dot
      {"tv.example.com/list", "proxy-a:3128"},  // no scheme reads as http
  };
  // The proxy comes back without scheme or path. The user info and the case of the host are
  // ignored when matching.
  for (const auto& c : cases) EXPECT_EQ(SystemProxyFor(c.url), c.proxy) << c.url;

  test::EnvGuard noHttps("https_proxy", nullptr);
  test::EnvGuard noAll("all_proxy", nullptr);
  // With https_proxy and all_proxy cleared, an https address gets no proxy even though http_proxy
  // is still set.
  EXPECT_EQ(SystemProxyFor("https://tv.example.com/"), "");
}

TEST(HttpClient, RequestsGoThroughTheProxyTheSettingsGive) {
  // A plain HTTP proxy is just a server that receives absolute targets.
  HttpTestServer proxy;
  // The route is keyed by the absolute target, the form a client sends to a proxy.
  proxy.Route("http://origin.invalid/page", [](const HttpTestServer::Request&) {
    HttpTestServer::Response r;
    r.body = "via proxy";
    return r;
  });
  const std::string proxyAddress = "127.0.0.1:" + std::to_string(proxy.port());
  {
    test::EnvGuard env("http_proxy", proxyAddress.c_str());
    test::EnvGuard noProxy("no_proxy", nullptr);
    EXPECT_EQ(HttpGet("http://origin.invalid/page"), "via proxy");
  }
  // The same proxy is set through the settings as a per-scheme list. The https entry is not used
  // by this http request.
  UpdateHttpSettings([&](HttpSettings& s) {
    s.AccessType = kAccessProxy;
    s.Proxy = "http=" + proxyAddress + ";https=127.0.0.1:1";
  });
  EXPECT_EQ(HttpGet("http://origin.invalid/page"), "via proxy");
  // Resetting to the preconfigured access keeps the proxy away from later tests.
  UpdateHttpSettings([](HttpSettings& s) {
    s.AccessType = kAccessPreconfig;
    s.Proxy.clear();
  });
  // The count of 2 shows both the environment route and the settings route went through the proxy.
  EXPECT_EQ(proxy.Count("http://origin.invalid/page"), 2);
}

TEST(HttpUtils, FormatHttpDateInTwoZones) {
  // 2026-12-06 14:33:24 UTC.
  const std::time_t t = 1796567604;
  struct Case {
    const char* tz;
    const char* local;
  } cases[] = {
      {"Europe/Moscow", "Sun, 6 Dec 2026 17:33:24 +0300"},
      {"America/New_York", "Sun, 6 Dec 2026 09:33:24 -0500"},
      {"UTC", "Sun, 6 Dec 2026 14:33:24 +0000"},
      {"Asia/Kolkata", "Sun, 6 Dec 2026 20:03:24 +0530"},
  };
  for (const auto& c : cases) {
    // tzset reloads the zone after each change of TZ. Kolkata shows a half-hour offset in the
    // local form.
    test::EnvGuard tz("TZ", c.tz);
    tzset();
    EXPECT_EQ(FormatHttpDate(t, true), c.local) << c.tz;
    // The non-local form is the same in every zone, in GMT.
    EXPECT_EQ(FormatHttpDate(t, false), "Sun, 6 Dec 2026 14:33:24 GMT") << c.tz;
  }
  {
    // Daylight saving: 2026-07-01 12:00:00 UTC in New York is 08:00 at -0400.
    test::EnvGuard tz("TZ", "America/New_York");
    tzset();
    EXPECT_EQ(FormatHttpDate(1782907200, true), "Wed, 1 Jul 2026 08:00:00 -0400");
  }
  // The guards are gone by now, so this reloads the restored zone.
  tzset();
}

TEST(HttpUtils, UrlEncodeAndDecode) {
  std::string every;
  for (int c = 0; c < 256; ++c) every += static_cast<char>(c);
  // All 256 byte values round-trip in both modes.
  EXPECT_EQ(UrlDecode(UrlEncode(every)), every);
  EXPECT_EQ(UrlDecode(UrlEncode(every, true)), every);
  const std::string encoded = UrlEncode(every);
  for (size_t i = 0; i < encoded.size(); ++i) {
    const char c = encoded[i];
    EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || std::strchr("_*-.+%", c))
        << "byte " << int(static_cast<unsigned char>(c)) << " left unescaped";
  }
  // By default a space becomes "+" and "~" is escaped. A non-ASCII letter is encoded as its UTF-8
  // bytes.
  EXPECT_EQ(UrlEncode("a b+c/ä_*-.~"), "a+b%2Bc%2F%C3%A4_*-.%7E");
  EXPECT_EQ(UrlEncode("a b+c", true), "a%20b%2Bc");
  // Lower-case hex is accepted. The malformed "%zz" and the cut "%4" are left as written.
  EXPECT_EQ(UrlDecode("a+b%2bc%zz%4"), "a b+c%zz%4");
  EXPECT_EQ(EscapeOptionValue("key=a|b=c"), "key%3Da%7Cb%3Dc");
  // The scheme test ignores case. The second argument also admits ftp.
  EXPECT_TRUE(IsWebAddress("HTTP://x"));
  EXPECT_TRUE(IsWebAddress("https://x"));
  EXPECT_FALSE(IsWebAddress("ftp://x"));
  EXPECT_TRUE(IsWebAddress("FTP://x", true));
  EXPECT_FALSE(IsWebAddress("httpx://x", true));
}

TEST(HttpUtils, AddressInSubnetAndPick) {
  struct Case {
    const char* address;
    const char* subnet;
    // The cases cover the "*" wildcard, which here spans more than one octet, and the address/mask
    // form. A mask of all zeros matches any address, while a subnet without a mask or a bad
    // address never matches.
    bool in;
  } cases[] = {
      {"192.168.1.17", "192.168.1.*", true},
      {"192.168.10.17", "192.168.1.*", false},
      {"10.0.0.5", "10.*.5", true},
      {"192.168.1.17", "192.168.1.0/255.255.255.0", true},
      {"192.168.2.17", "192.168.1.0/255.255.255.0", false},
      {"172.16.200.1", "172.16.0.0/255.240.0.0", true},
      {"172.32.0.1", "172.16.0.0/255.240.0.0", false},
      {"8.8.8.8", "0.0.0.0/0.0.0.0", true},
      {"192.168.1.17", "192.168.1.0", false},  // no mask
      {"garbage", "192.168.1.0/255.255.255.0", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(AddressInSubnet(c.address, c.subnet), c.in) << c.address << " " << c.subnet;

  const std::vector<std::string> list = {"Auto", "10.0.0.2", "192.168.1.5", "192.168.1.9"};
  // The first address in the subnet is picked. With no match the first entry, "Auto", comes back,
  // and with no subnet the given index is used.
  EXPECT_EQ(PickLocalAddress(list, "192.168.1.*", 0), "192.168.1.5");
  EXPECT_EQ(PickLocalAddress(list, "172.16.0.0/255.240.0.0", 0), "Auto");
  EXPECT_EQ(PickLocalAddress(list, "", 2), "192.168.1.5");
}

TEST(HttpUtils, LocalAddressesAndPing) {
  std::vector<std::string> all;
  const std::string text = LocalAddresses(&all, false, "|");
  ASSERT_FALSE(all.empty());
  EXPECT_NE(std::find(all.begin(), all.end(), "127.0.0.1"), all.end());
  // The joined text starts and ends with the separator.
  EXPECT_EQ(text, "|" + base::Join(all, "|") + "|");
  std::vector<std::string> external;
  LocalAddresses(&external, true, ";");
  EXPECT_EQ(std::find(external.begin(), external.end(), "127.0.0.1"), external.end());
  // The external list differs from the full list only by the loopback address.
  EXPECT_EQ(external.size() + 1, all.size());

  // PingHost returns the number of replies. A name that does not resolve gives 0.
  EXPECT_GE(PingHost("127.0.0.1", 2, true), 1);
  EXPECT_EQ(PingHost("no-such-host.invalid", 1, true), 0);
}

TEST(HttpUtils, PingOverIcmpDatagramSocketInOwnNetworkNamespace) {
  // The echo socket needs the group in ping_group_range, a per-namespace setting: a child in a
  // fresh network namespace allows it, brings loopback up and pings without the ping program.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  // In the child, exit code 2 means the setup is not possible here, and the parent turns that into
  // a skip.
  if (pid == 0) {
    if (unshare(CLONE_NEWNET) != 0) _exit(2);
    { std::ofstream("/proc/sys/net/ipv4/ping_group_range") << "0 2147483647"; }
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    ifreq ifr{};
    std::strcpy(ifr.ifr_name, "lo");
    // A fresh namespace starts with loopback down, so it is brought up.
    ioctl(s, SIOCGIFFLAGS, &ifr);
    ifr.ifr_flags |= IFF_UP;
    if (ioctl(s, SIOCSIFFLAGS, &ifr) != 0) _exit(2);
    close(s);
    // Probes that an echo socket can be opened at all before testing PingHost.
    const int icmp = socket(AF_INET, SOCK_DGRAM, IPPROTO_ICMP);
    if (icmp < 0) _exit(2);
    close(icmp);
    setenv("PATH", "/nonexistent", 1);  // no ping program to fall back on
    const int replies = PingHost("127.0.0.1", 3, false);
    const int none = PingHost("10.255.255.1", 1, true);  // no route in the empty namespace
    // _exit keeps the forked copy from running the test framework's teardown and exit handlers.
    _exit(replies == 3 && none == 0 ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "no network namespace for this test";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(HttpUtils, StartupUserAgentRewriteWhenDecryptionPluginIsPresent) {
  const std::string plugin = platform::ExecutablePath() + ".Plugin.Morvane.so";
  const std::string saved = CurrentUserAgent();
  // Without the plugin file next to the executable, the user agent stays as it was.
  ApplyStartupUserAgent();
  EXPECT_EQ(CurrentUserAgent(), saved) << "no plugin file: no change";
  test::WriteFile(plugin, "");
  ApplyStartupUserAgent();
  // The plugin file is deleted at once, so only the second call saw it.
  platform::DeleteFile(plugin);
  EXPECT_EQ(CurrentUserAgent(),
            base::ReplaceAll(saved, "Mozilla/5.0 (", "Mozilla/4.0 (compatible; MSIE 6.0; ") +
                " Strimora/" STRIMORA_VERSION);
  // Restores the saved user agent for later tests.
  UpdateHttpSettings([&](HttpSettings& s) { s.UserAgent = saved; });
}

TEST(HttpUtils, ResolveUrlFollowsRfc3986) {
  const std::string base = "http://a/b/c/d;p?q";
  struct Case {
    const char* ref;
    const char* out;
  } cases[] = {
      {"g:h", "g:h"},
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"g;x=1/../y", "http://a/b/c/y"},
  };
  // Each reference is resolved against the base, covering dot segments, a reference that is only a
  // query, a reference that is only a fragment, and the empty reference.
  for (const auto& c : cases) EXPECT_EQ(ResolveUrl(base, c.ref), c.out) << c.ref;
  // The base's query is dropped, and the relative path replaces the last segment.
  EXPECT_EQ(ResolveUrl("http://h:8080/live/index.m3u8?token=1", "seg/1.ts"),
            "http://h:8080/live/seg/1.ts");
  // User info and path are removed, and the port is kept.
  EXPECT_EQ(HostOfUrl("https://u:p@host.example:8443/x?y"), "host.example:8443");
  EXPECT_EQ(HostOfUrl("http://host"), "host");
}

// ---- TLS -----------------------------------------------------------------------------------

TEST(HttpClient, HttpsVerifiesCertificatesAndUsesTlsOnAnyPort) {
  STRIMORA_NEED_PROGRAM("openssl");
  test::TlsTestServer server;
  ASSERT_TRUE(server.Start());
  server.Put("hello.txt", "hello over tls");

  const std::string url = server.Url("/hello.txt");
  // Unknown authority: the request fails and the dialog hears of the certificate problem.
  int certificateProblems = 0;
  HttpResult result;
  HttpOptions options;
  options.result = &result;
  options.errorDialog = [&](const ErrorDialogRequest& r) {
    if (r.problem == HttpProblem::Certificate) ++certificateProblems;
    return ErrorDialogAnswer{};
  };
  EXPECT_EQ(HttpGet(url, "", 5, "", options), "");
  EXPECT_EQ(certificateProblems, 1);
  EXPECT_NE(result.curlCode, 0);
  EXPECT_EQ(HttpRequest(url, 80, "GET", 5), "");

  // Trusted authority: the same address works, over TLS on a port that is not 443 (the server
  // speaks nothing but TLS), also when the caller passes port 80.
  UpdateHttpSettings([&](HttpSettings& s) { s.caFile = server.CaFile(); });
  EXPECT_EQ(HttpGet(url, "", 5), "hello over tls");
  // The https scheme decides TLS even though port 80 is passed.
  EXPECT_EQ(HttpRequest(url, 80, "GET", 5), "hello over tls");
  const std::string head = HttpRequest(url, 0, "HEAD", 5);
  EXPECT_TRUE(head.starts_with("HTTP/1.0 200")) << head;
  std::vector<std::string> chunks;
  // A complete transfer keeps its last partial buffer: 4 + 4 + 4 + 2 bytes. The broken transfer
  // above dropped its partial buffer.
  EXPECT_EQ(HttpGetChunks(url, chunks, 4), 4u);  // 14 bytes in 4-byte buffers
  EXPECT_EQ(chunks.back(), "ls");
  // Clearing the CA file keeps the test authority away from later tests.
  UpdateHttpSettings([](HttpSettings& s) { s.caFile.clear(); });
}

}  // namespace
}  // namespace strimora::net
