// The built-in phone page in a real browser: headless Chromium at a phone's 410-pixel width,
// driven through chromedriver (WebDriver over HTTP, from a small node script), loads the page
// from the running player, lists its channels, and its drop-down list and buttons switch the
// player. The screenshot is kept in the build folder (remote-page.png).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include "platform/files.h"
#include "platform/message_channel.h"
#include "platform/process.h"
#include "remote/remote_client.h"
#include "support/http_test_server.h"
#include "support/test_support.h"

using namespace strimora;
using namespace std::chrono_literals;

namespace {

// Drives the browser: argv[2] chromedriver address, argv[3] page address, argv[4] screenshot
// file, argv[5] profile folder. Prints one JSON line with what it saw.
constexpr const char* kDriverScript = R"JS(
const [driver, page, shot, profile] = process.argv.slice(2);
const fs = require('fs');
async function call(method, path, body) {
  const r = await fetch(driver + path, {method, headers: {'Content-Type': 'application/json'},
                                         body: body ? JSON.stringify(body) : undefined});
  const j = await r.json();
  if (!r.ok) throw new Error(path + ': ' + JSON.stringify(j));
  return j.value;
}
const sleep = ms => new Promise(r => setTimeout(r, ms));
(async () => {
  const session = await call('POST', '/session', {capabilities: {alwaysMatch: {
    browserName: 'chrome', 'goog:chromeOptions': {binary: '/usr/bin/chromium',
      args: ['--headless=new', '--no-sandbox', '--disable-gpu', '--window-size=410,1000',
             '--user-data-dir=' + profile]}}}});
  const s = '/session/' + session.sessionId;
  const out = {};
  try {
    await call('POST', s + '/url', {url: page});
    const js = script => call('POST', s + '/execute/sync', {script, args: []});
    // The list fills from "/channels/" (bounded wait).
    for (let i = 0; i < 100; i++) {
      if (await js('return document.getElementById("channels").options.length') > 1) break;
      await sleep(100);
    }
    out.title = await js('return document.title');
    out.options = await js('return Array.from(document.getElementById("channels").options).map(o => o.textContent)');
    out.width = await js('return document.documentElement.clientWidth');
    out.overflow = await js('return document.documentElement.scrollWidth > document.documentElement.clientWidth');
    fs.writeFileSync(shot, Buffer.from(await call('GET', s + '/screenshot'), 'base64'));
    // Choosing the second channel as a user does: a click on its entry.
    const find = css => call('POST', s + '/element', {using: 'css selector', value: css});
    const key = Object.keys(await find('#channels')).find(k => k.startsWith('element-'));
    const option = await find('#channels option:nth-child(3)');
    await call('POST', s + '/element/' + option[key] + '/click', {});
    await sleep(0);
    for (let i = 0; i < 50; i++) {
      if (await js('return document.getElementById("channels").selectedIndex') === 0) break;
      await sleep(100);
    }
    out.selectedAfter = await js('return document.getElementById("channels").selectedIndex');
    // Wait until the player has switched before the next button (the test watches its log).
    for (let i = 0; i < 100 && !fs.existsSync(shot + '.go'); i++) await sleep(100);
    const plus = await js('return Array.from(document.querySelectorAll("button")).findIndex(b => b.textContent === "CH+")');
    const buttons = await call('POST', s + '/elements', {using: 'css selector', value: 'button'});
    await call('POST', s + '/element/' + buttons[plus][key] + '/click', {});
  } finally {
    await call('DELETE', s);
  }
  console.log(JSON.stringify(out));
})().catch(e => { console.log(JSON.stringify({error: String(e)})); process.exit(1); });
)JS";

// Fixture that writes a four-channel playlist and a settings file turning on the remote-control
// server at a free loopback port. TearDown kills the player and chromedriver if a test leaves them
// running.
class RemotePageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    STRIMORA_NEED_PROGRAM("node");
    STRIMORA_NEED_PROGRAM("chromium");
    STRIMORA_NEED_PROGRAM("chromedriver");
    port = test::FreeLoopbackPort();
    std::string list = "#EXTM3U\n";
    // The names mix Cyrillic text, double quotes and a backslash to test how the page shows them.
    // Each address embeds list.size() at that moment, so all four channels get different
    // addresses.
    for (const char* name : {"Первый канал", "Спорт \"HD\"", "Кино\\Сериалы", "News 24"}) {
      list += std::string("#EXTINF:-1,") + name + "\nhttp://127.0.0.1:9/" +
              std::to_string(list.size()) + ".ts\n";
    }
    test::WriteFile(profile.File("list.m3u"), list);
    test::WriteFile(profile.File("strimora.User.ini"),
                    "[Settings]\nurl-m3u=" + profile.File("list.m3u") +
                        "\nm3uautoload=0\nrcserv=1\nrcserv-port=" + std::to_string(port) + "\n");
    // The log starts empty so that every line searched for was written by this run.
    test::WriteFile(profile.File("strimora.log"), "");
  }
  void TearDown() override {
    // Both pids start at -1 and are set only when their process is launched. A positive pid that
    // is still alive is killed and reaped, so neither process outlives the test.
    for (pid_t* pid : {&player, &driver}) {
      if (*pid > 0 && platform::ProcessAlive(*pid)) {
        kill(*pid, SIGKILL);
        waitpid(*pid, nullptr, 0);
      }
    }
  }
  std::string Log() const { return test::ReadFile(profile.File("strimora.log")); }

  test::TempDir profile;
  test::TempDir runtime;
  test::TempDir browser;
  test::EnvGuard env{"StrimoraProfile", profile.path().c_str()};
  test::EnvGuard rt{"XDG_RUNTIME_DIR", runtime.path().c_str()};
  test::EnvGuard qpa{"QT_QPA_PLATFORM", "offscreen"};
  // HOME points into the temporary browser folder, so programs that read HOME write their user
  // files there and not in the real home.
  test::EnvGuard home{"HOME", browser.path().c_str()};
  int port = 0;
  pid_t player = -1;
  pid_t driver = -1;
};

}  // namespace

TEST_F(RemotePageTest, PageListsChannelsAndItsChoicesSwitchThePlayer) {
  player = platform::StartProcess(test::BinDir() + "/strimora", {"/nosplash"});
  // The server counts as up once a GET of "/about/" comes back as a complete reply. Polling for
  // this also waits out the player's start-up.
  ASSERT_TRUE(test::WaitFor(
      [&] { return remote::test::Split(remote::test::Get(port, "/about/")).complete; }, 20s))
      << "no remote-control server on port " << port;

  const int driverPort = test::FreeLoopbackPort();
  driver =
      platform::StartProcess("/usr/bin/chromedriver", {"--port=" + std::to_string(driverPort)});
  // chromedriver is ready once its port accepts a TCP connection. Each probe socket is closed
  // right away, so polling leaks no descriptors.
  ASSERT_TRUE(test::WaitFor(
      [&] {
        const int fd = remote::test::ConnectTcp(driverPort);
        if (fd >= 0) close(fd);
        return fd >= 0;
      },
      20s));

  const std::string script = browser.File("drive.js");
  // The screenshot goes one level above the binary folder, so it is kept after the temporary
  // folders go. A leftover ".go" marker is deleted first, because the script takes the file's
  // existence as its signal to press CH+.
  const std::string shot = test::BinDir() + "/../remote-page.png";
  platform::DeleteFile(shot + ".go");
  test::WriteFile(script, kDriverScript);
  const std::string out = browser.File("out.json");
  // The log's length now marks where this run's switch lines begin, so earlier lines cannot
  // satisfy the waits below.
  const size_t from = Log().size();
  // The script runs in the background; the test tells it to go on once channel 2 plays.
  const pid_t node = platform::StartProcess(
      "/bin/sh", {"-c", "node '" + script + "' http://127.0.0.1:" + std::to_string(driverPort) +
                            " http://127.0.0.1:" + std::to_string(port) + "/ '" + shot + "' '" +
                            browser.File("chrome") + "' > '" + out + "'"});
  // The script clicks the third option, which is channel 2 since the header comes first, and the
  // player logs a switch to index 2. Only then is the marker written. That releases the script to
  // press CH+, which must move the player to index 3.
  EXPECT_TRUE(test::WaitFor(
      [&] { return Log().find("begin switchtochannel idx=2", from) != std::string::npos; }, 60s))
      << test::ReadFile(out);
  test::WriteFile(shot + ".go", "");
  EXPECT_TRUE(test::WaitFor(
      [&] { return Log().find("begin switchtochannel idx=3", from) != std::string::npos; }, 30s))
      << test::ReadFile(out);
  // The node script exits with 0 only if every WebDriver call succeeded. On any error it prints a
  // JSON object with an "error" field and exits with 1.
  int status = -1;
  ASSERT_TRUE(test::WaitFor([&] { return waitpid(node, &status, WNOHANG) == node; }, 60s));
  platform::DeleteFile(shot + ".go");
  const std::string result = test::ReadFile(out);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << result;
  EXPECT_NE(result.find("\"title\":\"Strimora Control\""), std::string::npos) << result;
  // The list begins with the header "CHANNELS ⇓", followed by numbered names with the quotes
  // dropped. The backslash is escaped once by JSON and once again in this C++ literal, so it
  // appears four times here.
  EXPECT_NE(result.find("\"options\":[\"CHANNELS ⇓\",\"1. Первый канал\",\"2. Спорт HD\","
                        "\"3. Кино\\\\Сериалы\",\"4. News 24\"]"),
            std::string::npos)
      << result;
  // A selectedIndex of 0 after the click means the page put the list back on its header after
  // sending the choice.
  EXPECT_NE(result.find("\"selectedAfter\":0"), std::string::npos) << result;
  // overflow false means the page fits the 410-pixel window with no horizontal scrolling. The
  // screenshot must be larger than 1000 bytes, which means something was actually captured.
  EXPECT_NE(result.find("\"overflow\":false"), std::string::npos) << result;
  EXPECT_GT(platform::FileSize(shot), 1000);
}
