// The channel-list reload against a real HTTP server on 127.0.0.1 and a real profile folder.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "app/ini.h"
#include "app/profile.h"
#include "app/settings.h"
#include "base/md5.h"
#include "base/text.h"
#include "channels/attributes.h"
#include "channels/channel_views.h"
#include "channels/m3u_reader.h"
#include "channels/playlist_loader.h"
#include "channels_test_util.h"
#include "platform/files.h"
#include "plugins/plugin_host.h"
#include "support/http_test_server.h"
#include "support/test_plugins.h"
#include "support/test_support.h"

namespace strimora::channels {
namespace {

using test::ReadFile;
using test::WriteFile;
using testing::CountBars;

struct Ch {
  std::string name;
  std::string attributes;  // may be empty
  std::string mrl;
};

std::string M3u(const std::vector<Ch>& channels, const std::string& header = "") {
  std::string text = "#EXTM3U" + (header.empty() ? "" : " " + header) + "\r\n";
  for (const Ch& c : channels) {
    text += "#EXTINF:-1" + (c.attributes.empty() ? "" : " " + c.attributes) + "," + c.name + "\r\n";
    text += c.mrl + "\r\n";
  }
  return text;
}

std::vector<Ch> Three() {
  return {{"One", R"(tvg-id="one" group-title="News")", "http://s/1"},
          {"Two", R"(tvg-id="two" group-title="News")", "http://s/2"},
          {"Three", R"(tvg-id="three" aspect-ratio="16:9" group-title="Kids")", "http://s/3"}};
}

// The settings each channel of `text` carries itself (entry i at position i).
std::vector<std::string> ListOwnSettings(const std::string& text) {
  auto scratch = std::make_unique<ChannelTable>();
  ParsePlaylist(*scratch, text);
  std::vector<std::string> out;
  for (int i = 0; i <= scratch->lastIndex; ++i) out.push_back((*scratch)[i].settings);
  return out;
}

// A real 2 × 2 RGB PNG image (uncompressed deflate block), as a logo server would send it.
std::string TinyPng() {
  const auto crc32 = [](std::string_view bytes) {
    uint32_t c = 0xFFFFFFFFu;
    for (const char b : bytes) {
      c ^= static_cast<unsigned char>(b);
      for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
  };
  const auto be32 = [](uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 8), static_cast<char>(v)};
  };
  const auto chunk = [&](const std::string& type, const std::string& data) {
    return be32(static_cast<uint32_t>(data.size())) + type + data + be32(crc32(type + data));
  };
  // Two rows, each a filter byte 0 and two red pixels.
  const std::string raw("\0\xFF\0\0\xFF\0\0\0\xFF\0\0\xFF\0\0", 14);
  uint32_t a = 1, b = 0;
  for (const char c : raw) {
    a = (a + static_cast<unsigned char>(c)) % 65521;
    b = (b + a) % 65521;
  }
  const std::string zlib =
      std::string("\x78\x01\x01\x0E\x00\xF1\xFF", 7) + raw + be32((b << 16) | a);
  return std::string("\x89PNG\r\n\x1A\n", 8) +
         chunk("IHDR", be32(2) + be32(2) + std::string("\x08\x02\x00\x00\x00", 5)) +
         chunk("IDAT", zlib) + chunk("IEND", "");
}

// A profile folder, logging on, no plugins, a loader over a table of its own, and hooks that
// record what the window would be told.
class ReloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(profile.File("strimora.log"), "");
    ASSERT_TRUE(app::InitProfile({}, Exe()).ok);
    plugins::LoadPlugins(0, Exe());
    WriteFile(profile.File("strimora.log"), "");
    ASSERT_TRUE(server.ok());
    hooks.showMessage = [this](const std::string& m) { shown.push_back(m); };
    hooks.listRebuilt = [this] { ++rebuilt; };
    hooks.setReloadEnabled = [this](bool on) { reloadEnabled = on; };
    hooks.switchChannel = [this](int index, bool keep) { switches.push_back({index, keep}); };
    hooks.startGuideUpdate = [this] { ++guideUpdates; };
    hooks.setChannelSettingsExport = [this](bool on) { exportEnabled = on; };
    MakeLoader();
  }
  // A new loader over a new table, with the cache file gone (as at a first start).
  void Fresh() {
    platform::DeleteFile(Cache());
    MakeLoader();
  }
  void MakeLoader() {
    loader.reset();
    table = std::make_unique<ChannelTable>();
    loader = std::make_unique<PlaylistLoader>(*table, hooks);
  }
  std::string Exe() const { return exeDir.File("strimora"); }
  std::string Cache() const { return app::AppFile(app::AppFileKind::PlaylistCache); }
  std::string User() const { return app::AppFile(app::AppFileKind::UserSettings); }
  std::string Log() const { return ReadFile(profile.File("strimora.log")); }
  std::string Stored(const std::string& key) const {
    return app::ReadChannelSettings(key, "<none>");
  }

  ReloadOutcome Reload(bool forced, bool running) {
    shown.clear();
    ReloadRequest r;
    r.forced = forced;
    r.running = running;
    return loader->ReloadPlaylist(r, form);
  }
  // First load at start from the server's /list.m3u.
  ReloadOutcome StartWith(const std::string& text, const std::string& path = "/list.m3u") {
    server.Body(path, text);
    form.urlM3u = server.Url(path);
    return Reload(false, false);
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (int i = 1; i <= table->lastIndex; ++i) names.push_back((*table)[i].name);
    return names;
  }
  std::vector<std::string> AllSettings() const {
    std::vector<std::string> s;
    for (int i = 0; i <= table->lastIndex; ++i) s.push_back((*table)[i].settings);
    return s;
  }
  static int CountOf(const std::string& text, const std::string& needle) {
    int n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
      ++n;
    return n;
  }

  test::TempDir profile, exeDir;
  test::EnvGuard env{"StrimoraProfile", profile.path().c_str()};
  test::HttpTestServer server;
  app::FormSettings form;
  ReloadHooks hooks;
  std::unique_ptr<ChannelTable> table;
  std::unique_ptr<PlaylistLoader> loader;
  std::vector<std::string> shown;
  int rebuilt = 0;
  int guideUpdates = 0;
  bool reloadEnabled = true;
  bool exportEnabled = true;
  std::vector<std::pair<int, bool>> switches;
};

// Counts the replacements of one file in its folder (each atomic write renames onto it).
class ReplaceCounter {
 public:
  ReplaceCounter(const std::string& folder, std::string name) : name_(std::move(name)) {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    inotify_add_watch(fd_, folder.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE);
  }
  ~ReplaceCounter() { ::close(fd_); }
  int Count() {
    alignas(inotify_event) char buf[65536];
    for (;;) {
      const ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n <= 0) break;
      for (char* p = buf; p < buf + n;) {
        auto* e = reinterpret_cast<inotify_event*>(p);
        if (e->len && name_ == e->name) ++count_;
        p += sizeof(inotify_event) + e->len;
      }
    }
    return count_;
  }

 private:
  int fd_ = -1;
  std::string name_;
  int count_ = 0;
};

TEST_F(ReloadTest, FirstStartDownloadsAndWritesCacheSettingsAndHashesInOneReplacement) {
  const std::string list = M3u(Three(), R"(url-tvg="http://guide/a.xml")");
  server.Body("/list.m3u", list);
  // The address carries credentials, as provider addresses often do.
  form.urlM3u =
      "http://user:secret@127.0.0.1:" + std::to_string(server.port()) + "/list.m3u?password=pw42";
  ReplaceCounter userFileWrites(profile.path(), "strimora.User.ini");
  const ReloadOutcome r = Reload(false, false);

  EXPECT_EQ(r.result, ReloadOutcome::Result::Loaded);
  EXPECT_TRUE(r.downloaded);
  EXPECT_EQ(r.channelCount, 3);
  EXPECT_EQ(r.freshCount, 3);
  EXPECT_TRUE(shown.empty());  // no messages at start
  EXPECT_EQ(Names(), (std::vector<std::string>{"One", "Two", "Three"}));
  ASSERT_EQ(server.Count("/list.m3u"), 1);
  const auto request = server.Requests().back();
  EXPECT_TRUE(request.Header("local-date").find(' ') != std::string::npos);
  EXPECT_EQ(ReadFile(Cache()), list);  // byte for byte
  EXPECT_EQ(loader->InMemoryText(), list);

  for (int i = 1; i <= 3; ++i) {
    const TChannelRec& c = (*table)[i];
    EXPECT_EQ(Stored(c.mrl), c.settings);
    EXPECT_EQ(CountBars(c.settings), 20);
    EXPECT_EQ(Stored("hash_" + c.mrl), table->definitionHashes[static_cast<size_t>(i)]);
    EXPECT_TRUE(base::IsMd5Hex(Stored("hash_" + c.mrl)));
  }
  EXPECT_EQ(SettingsField((*table)[3].settings, kFieldGuideName), "three");
  EXPECT_EQ(SettingsField((*table)[3].settings, kFieldAspect), "16:9");
  EXPECT_EQ(Stored("?"), std::string(ChannelSettingsTemplate));
  EXPECT_EQ(userFileWrites.Count(), 1);  // every key of the load in one file replacement

  EXPECT_EQ(form.urlTvg, "http://guide/a.xml");
  EXPECT_EQ(guideUpdates, 1);
  EXPECT_TRUE(reloadEnabled);
  const std::string log = Log();
  EXPECT_NE(
      log.find("playlist loaded from \"http://***@127.0.0.1:" + std::to_string(server.port()) +
               "/list.m3u?password=***\" len=" + std::to_string(list.size())),
      std::string::npos)
      << log;
  EXPECT_EQ(log.find("secret"), std::string::npos);
  EXPECT_EQ(log.find("pw42"), std::string::npos);
  EXPECT_NE(log.find("reloadplaylist done 3ch"), std::string::npos);
}

TEST_F(ReloadTest, ForcedReloadOfIdenticalTextLeavesTheTableAlone) {
  StartWith(M3u(Three()));
  ASSERT_EQ(rebuilt, 1);
  SetFavourite(*table, 2, true);
  (*table)[1].settings = "|changed in the window|";
  table->currentIndex = 1;
  const std::string userFile = ReadFile(User());

  const ReloadOutcome r = Reload(true, true);
  EXPECT_EQ(r.result, ReloadOutcome::Result::KeptPrevious);
  EXPECT_TRUE(r.unchanged);
  EXPECT_EQ(shown, std::vector<std::string>{"Список каналов не изменился"});
  EXPECT_EQ(server.Count("/list.m3u"), 2);
  EXPECT_EQ(rebuilt, 1);  // not rebuilt
  EXPECT_TRUE(switches.empty());
  EXPECT_EQ((*table)[2].favourite, 1);
  EXPECT_EQ((*table)[1].settings, "|changed in the window|");
  EXPECT_EQ(ReadFile(User()), userFile);
  EXPECT_TRUE(reloadEnabled);
}

TEST_F(ReloadTest, IntelliUpdateReplacesOnlyTheChangedChannelThenOverwriteAllRewritesEvery) {
  StartWith(M3u(Three()));
  // The user changed channel Two's settings; the provider changes channel One's attributes.
  app::WriteChannelSettings("http://s/2", "|user choice|");
  std::vector<Ch> changed = Three();
  changed[0].attributes = R"(tvg-id="one-new" group-title="News")";
  const std::string second = M3u(changed);
  server.Body("/list.m3u", second);

  ReloadOutcome r = Reload(true, true);
  EXPECT_EQ(r.result, ReloadOutcome::Result::Loaded);
  EXPECT_EQ(r.freshCount, 1);
  EXPECT_EQ(shown, std::vector<std::string>{ReloadSuccessMessage(second.size())});
  EXPECT_EQ(SettingsField(Stored("http://s/1"), kFieldGuideName), "one-new");
  EXPECT_EQ(Stored("http://s/2"), "|user choice|");
  EXPECT_EQ((*table)[2].settings, "|user choice|");
  EXPECT_EQ(SettingsField(Stored("http://s/3"), kFieldGuideName), "three");
  std::string log = Log();
  EXPECT_EQ(CountOf(log, "m3u intelli update: settings for channel"), 1);
  EXPECT_NE(log.find("m3u intelli update: settings for channel \"One\" overwritten"),
            std::string::npos);
  EXPECT_EQ(ReadFile(Cache()), second);

  // "Обновить и перезаписать настройки всех каналов": the same text again, every channel gets
  // the list's settings (and the request is used up).
  loader->RequestOverwriteAll();
  r = Reload(true, true);
  EXPECT_EQ(r.result, ReloadOutcome::Result::Loaded);
  EXPECT_FALSE(loader->OverwriteAllPending());
  EXPECT_EQ(SettingsField(Stored("http://s/2"), kFieldGuideName), "two");
  const std::vector<std::string> fromList = ListOwnSettings(second);
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ((*table)[i].settings, fromList[static_cast<size_t>(i)]);
    EXPECT_EQ(Stored((*table)[i].mrl), fromList[static_cast<size_t>(i)]);
  }
  EXPECT_EQ(CountOf(Log(), "m3u intelli update"), 1);  // hashes unchanged: no new log line
  // And the next plain forced reload of the same text is "unchanged" again.
  EXPECT_EQ(Reload(true, true).result, ReloadOutcome::Result::KeptPrevious);
}

// Answers that must never replace a good list: the previous list, table, cache and settings stay.
TEST_F(ReloadTest, FailedEmptyOrHtmlAnswersKeepEverything) {
  struct Case {
    const char* title;
    std::function<void(test::HttpTestServer&)> serve;
    bool unreachable = false;
  };
  const std::vector<Case> cases = {
      {"server unreachable", nullptr, true},
      {"empty answer", [](auto& s) { s.Body("/list.m3u", ""); }},
      {"HTML page",
       [](auto& s) {
         s.Body("/list.m3u", "<html><head><TITLE>Login</TITLE></head><body>#EXTM3U</body></html>");
       }},
      {"error status with a plain body",
       [](auto& s) { s.Status("/list.m3u", 404, "#EXTM3U\r\n"); }},
      // Answers with status 200 that hold no channel.
      {"JSON error",
       [](auto& s) {
         s.Body("/list.m3u", R"({"error":"token expired","status":401})", "application/json");
       }},
      {"PNG image", [](auto& s) { s.Body("/list.m3u", TinyPng(), "image/png"); }},
      {"text error", [](auto& s) { s.Body("/list.m3u", "Access denied\r\n", "text/plain"); }},
      {"header without channels",
       [](auto& s) {
         s.Body("/list.m3u", "#EXTM3U url-tvg=\"http://g/x.xml\"\r\n#EXTINF:-1,No address\r\n\r\n");
       }},
  };
  const std::string good = M3u(Three());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    StartWith(good);
    SetFavourite(*table, 3, true);
    const std::string cacheBefore = ReadFile(Cache());
    const std::string userBefore = ReadFile(User());
    const std::vector<std::string> settingsBefore = AllSettings();
    const int rebuiltBefore = rebuilt;

    int closedPort = 0;
    if (c.unreachable) {
      auto gone = std::make_unique<test::HttpTestServer>();
      closedPort = gone->port();
    }
    if (c.serve) c.serve(server);
    if (c.unreachable) form.urlM3u = "http://127.0.0.1:" + std::to_string(closedPort) + "/list.m3u";

    const ReloadOutcome r = Reload(true, true);
    EXPECT_EQ(r.result, ReloadOutcome::Result::KeptPrevious);
    EXPECT_TRUE(r.failed);
    EXPECT_EQ(shown, std::vector<std::string>{"Ошибка при обновлении списка каналов"});
    EXPECT_EQ(rebuilt, rebuiltBefore);
    EXPECT_EQ(Names(), (std::vector<std::string>{"One", "Two", "Three"}));
    EXPECT_EQ(AllSettings(), settingsBefore);
    EXPECT_EQ((*table)[3].favourite, 1);
    EXPECT_EQ(ReadFile(Cache()), cacheBefore);
    EXPECT_EQ(ReadFile(User()), userBefore);
    EXPECT_EQ(loader->InMemoryText(), good);
    EXPECT_TRUE(reloadEnabled);

    // Fresh profile state for the next case.
    platform::DeleteFile(Cache());
    platform::DeleteFile(User());
    MakeLoader();
  }
}

TEST_F(ReloadTest, FailedFirstLoadWithoutCacheShowsTheEmptyList) {
  server.Status("/list.m3u", 500, "");
  form.urlM3u = server.Url("/list.m3u");
  ReloadRequest request = FirstLoadRequest(0, true, false);  // auto-load: forced
  ASSERT_TRUE(request.forced);
  const ReloadOutcome r = loader->ReloadPlaylist(request, form);
  EXPECT_EQ(r.result, ReloadOutcome::Result::Loaded);
  EXPECT_EQ(r.messages, std::vector<std::string>{"Ошибка при обновлении списка каналов"});
  EXPECT_EQ(Names(), std::vector<std::string>{"Список каналов пуст!"});
  EXPECT_EQ((*table)[1].mrl, "?");
  EXPECT_FALSE(platform::FileExists(Cache()));  // nothing to cache
}

TEST_F(ReloadTest, NoCacheHeaderEmptiesTheCacheAndKeysChannelsByNameDigest) {
  WriteFile(Cache(), M3u(Three()));  // an earlier list
  const std::string list = M3u(Three(), R"(nocache="1")");
  server.Body("/list.m3u", list);
  form.urlM3u = server.Url("/list.m3u");
  form.m3uAutoload = false;
  const ReloadOutcome r = Reload(true, false);
  EXPECT_EQ(r.result, ReloadOutcome::Result::Loaded);
  EXPECT_TRUE(platform::FileExists(Cache()));
  EXPECT_EQ(ReadFile(Cache()), "");
  EXPECT_TRUE(table->nameAsKey);
  for (const char* name : {"One", "Two", "Three"}) {
    const int i = FindByName(*table, name);
    EXPECT_EQ(Stored(base::Md5Hex(name)), (*table)[i].settings) << name;
    EXPECT_EQ(Stored("hash_" + base::Md5Hex(name)),
              table->definitionHashes[static_cast<size_t>(i)]);
    EXPECT_EQ(Stored((*table)[i].mrl), "<none>");
  }
  EXPECT_TRUE(form.m3uAutoload);
  EXPECT_FALSE(exportEnabled);
  // Entry 0 keeps its settings under "?", where the next load reads them.
  EXPECT_EQ(Stored("?"), std::string(ChannelSettingsTemplate));
  // The in-memory text is the list itself: a reload while running finds it unchanged.
  EXPECT_EQ(Reload(true, true).result, ReloadOutcome::Result::KeptPrevious);
}

TEST_F(ReloadTest, UrlM3uHeaderRedirectsOnlyABrandNewList) {
  const std::string b = M3u({{"Bee", R"(tvg-id="b")", "http://s/b"}});
  server.Body("/b.m3u", b);
  const std::string a = M3u(Three(), "url-m3u=\"" + server.Url("/b.m3u") + "\"");
  const ReloadOutcome r = StartWith(a, "/a.m3u");
  EXPECT_EQ(r.result, ReloadOutcome::Result::Loaded);
  EXPECT_EQ(server.Count("/a.m3u"), 1);
  EXPECT_EQ(server.Count("/b.m3u"), 1);
  EXPECT_EQ(Names(), std::vector<std::string>{"Bee"});
  EXPECT_EQ(form.urlM3u, server.Url("/b.m3u"));
  EXPECT_EQ(ReadFile(Cache()), b);

  // Another profile where list A's channels already have their settings: the header is ignored.
  test::TempDir other;
  test::EnvGuard otherProfile("StrimoraProfile", other.path().c_str());
  ASSERT_TRUE(app::InitProfile({}, Exe()).ok);
  MakeLoader();
  const std::vector<std::string> own = ListOwnSettings(a);
  {
    auto scratch = std::make_unique<ChannelTable>();
    ParsePlaylist(*scratch, a);
    WriteAllChannelSettings(*scratch);
  }
  StartWith(a, "/a.m3u");
  EXPECT_EQ(Names(), (std::vector<std::string>{"One", "Two", "Three"}));
  EXPECT_EQ(form.urlM3u, server.Url("/a.m3u"));
  EXPECT_EQ(server.Count("/b.m3u"), 1);
}

TEST_F(ReloadTest, RedirectChainsEnd) {
  // Two lists that send the load to each other; every answer holds a channel not seen before,
  // so every hop is a brand-new list.
  int served = 0;
  const auto pointingTo = [&](const std::string& other) {
    return [&, other](const test::HttpTestServer::Request&) {
      const std::string n = std::to_string(++served);
      test::HttpTestServer::Response r;
      r.body = M3u({{"C" + n, "tvg-id=\"c" + n + "\"", "http://s/c" + n}},
                   "url-m3u=\"" + server.Url(other) + "\"");
      return r;
    };
  };
  server.Route("/x.m3u", pointingTo("/y.m3u"));
  server.Route("/y.m3u", pointingTo("/x.m3u"));
  form.urlM3u = server.Url("/x.m3u");
  const ReloadOutcome r = Reload(true, false);
  EXPECT_EQ(r.result, ReloadOutcome::Result::Loaded);
  EXPECT_EQ(server.Count("/x.m3u") + server.Count("/y.m3u"), kMaxRedirects + 1);
  EXPECT_NE(Log().find("playlist redirect ignored: too many hops"), std::string::npos);
}

TEST_F(ReloadTest, ErrorAnswersNeverReplaceTheListAtStartThroughRedirectsOrFromPlugins) {
  const std::string good = M3u(Three());
  const std::string json = R"({"error":"invalid credentials"})";
  server.Body("/error.json", json, "application/json");
  server.Body("/list.m3u", good);

  // Start-up with auto-load (forced, not running): the cached list is used, the cache stays.
  WriteFile(Cache(), good);
  form.urlM3u = server.Url("/error.json");
  ReloadOutcome r = loader->ReloadPlaylist(FirstLoadRequest(0, true, false), form);
  EXPECT_EQ(r.result, ReloadOutcome::Result::Loaded);
  EXPECT_FALSE(r.downloaded);
  EXPECT_EQ(r.messages, std::vector<std::string>{"Ошибка при обновлении списка каналов"});
  EXPECT_EQ(Names(), (std::vector<std::string>{"One", "Two", "Three"}));
  EXPECT_EQ(ReadFile(Cache()), good);
  EXPECT_NE(Log().find("playlist refused: no channel in the answer from \"" +
                       server.Url("/error.json") + "\" len=" + std::to_string(json.size())),
            std::string::npos);

  // A cache that holds an error answer (stored before answers were checked) is no cache: the
  // list is downloaded and replaces it.
  WriteFile(Cache(), json);
  MakeLoader();
  form.urlM3u = server.Url("/list.m3u");
  r = Reload(false, false);
  EXPECT_TRUE(r.downloaded);
  EXPECT_EQ(Names(), (std::vector<std::string>{"One", "Two", "Three"}));
  EXPECT_EQ(ReadFile(Cache()), good);

  // A brand-new list whose header sends the load to an error answer: the list stays, with its
  // cache and its channels' settings.
  Fresh();
  platform::DeleteFile(User());
  const std::string a = M3u(Three(), "url-m3u=\"" + server.Url("/error.json") + "\"");
  StartWith(a, "/a.m3u");
  EXPECT_EQ(server.Count("/error.json"), 2);
  EXPECT_EQ(Names(), (std::vector<std::string>{"One", "Two", "Three"}));
  EXPECT_EQ(ReadFile(Cache()), a);
  EXPECT_EQ(SettingsField(Stored("http://s/3"), kFieldAspect), "16:9");
}

TEST_F(ReloadTest, ListsBeyond2047ChannelsKeepTheirSettingsAcrossReloads) {
  std::vector<Ch> channels;
  for (int i = 1; i <= 5000; ++i) {
    const std::string n = std::to_string(i);
    channels.push_back({"Channel " + n,
                        "tvg-id=\"c" + n + "\" group-title=\"G" + std::to_string(i / 500) + "\"",
                        "http://s/c" + n});
  }
  StartWith(M3u(channels));
  ASSERT_EQ(table->Count(), 5000);
  EXPECT_TRUE(shown.empty());
  // The per-channel section is erased and rewritten at every load from now on.
  ASSERT_GT(platform::FileSize(User()), kChannelSectionEraseSize);
  // The user gives channel 4000 a guide name of their own and stars channel 4500.
  (*table)[4000].settings = "|1|100|100|0|100|100|1|None|0|||||0|mine|0|0|0||";
  WriteAllChannelSettings(*table);
  SetFavourite(*table, 4500, true);

  // The provider adds a channel: a forced reload while running, then a start from the cache.
  channels.push_back({"Channel 5001", "tvg-id=\"c5001\"", "http://s/c5001"});
  server.Body("/list.m3u", M3u(channels));
  ASSERT_EQ(Reload(true, true).result, ReloadOutcome::Result::Loaded);
  ASSERT_EQ(table->Count(), 5001);
  EXPECT_EQ(SettingsField((*table)[4000].settings, kFieldGuideName), "mine");
  EXPECT_EQ((*table)[4500].favourite, 1);
  EXPECT_EQ(SettingsField(Stored("http://s/c4000"), kFieldGuideName), "mine");
  EXPECT_EQ(SettingsField(Stored("http://s/c5001"), kFieldGuideName), "c5001");
  EXPECT_EQ(SettingsField(Stored("http://s/c4999"), kFieldGuideName), "c4999");

  MakeLoader();
  ASSERT_EQ(Reload(false, false).result, ReloadOutcome::Result::Loaded);
  EXPECT_EQ(table->Count(), 5001);
  EXPECT_EQ(SettingsField((*table)[4000].settings, kFieldGuideName), "mine");
  EXPECT_EQ((*table)[5001].name, "Channel 5001");
}

TEST_F(ReloadTest, ListLongerThanTheTableSaysHowManyChannelsWereLeftOut) {
  std::string text = "#EXTM3U\r\n";
  for (int i = 1; i <= kMaxChannels + 3; ++i) {
    text += "#EXTINF:-1,C" + std::to_string(i) + "\r\nhttp://s/" + std::to_string(i) + "\r\n";
  }
  const ReloadOutcome r = StartWith(text);
  EXPECT_EQ(r.channelCount, kMaxChannels);
  EXPECT_EQ(r.entriesLeftOut, 3);
  EXPECT_EQ(shown, std::vector<std::string>{"Загружены первые 100000 каналов, не загружено: 3"});
  EXPECT_NE(Log().find("playlist too long: 3 entries after channel 100000 left out"),
            std::string::npos);
}

TEST_F(ReloadTest, LargeSettingsFileLosesChannelsThatLeftTheList) {
  app::WriteStr("volume", "7");
  {
    app::SettingsBatch batch;
    for (int i = 0; i < 1000; ++i) {
      app::WriteChannelSettings(
          "http://gone/" + std::to_string(i),
          "|1|100|100|0|100|100|1|None|0|||||0|gone-channel-guide-name|0|0|0||");
    }
  }
  ASSERT_GT(platform::FileSize(User()), kChannelSectionEraseSize);
  std::vector<Ch> hundred;
  for (int i = 1; i <= 100; ++i) {
    hundred.push_back({"Channel " + std::to_string(i), "tvg-id=\"c" + std::to_string(i) + "\"",
                       "http://s/c" + std::to_string(i)});
  }
  StartWith(M3u(hundred));
  std::vector<std::string> keys = app::IniReadKeys(User(), app::ChannelSettingsSection());
  EXPECT_EQ(keys.size(), 1u + 100u + 100u);  // "?", each channel and its hash
  EXPECT_EQ(Stored("http://gone/5"), "<none>");
  EXPECT_EQ(SettingsField(Stored("http://s/c100"), kFieldGuideName), "c100");
  EXPECT_EQ(app::ReadStr("volume", ""), "7");
  EXPECT_LT(platform::FileSize(User()), kChannelSectionEraseSize);

  // Below the size limit, settings of channels that left the list stay.
  app::WriteChannelSettings("http://gone/again", "|kept|");
  server.Body("/list.m3u", M3u({hundred.begin(), hundred.begin() + 50}));
  Reload(true, true);
  EXPECT_EQ(Stored("http://gone/again"), "|kept|");
  EXPECT_EQ(table->Count(), 50);
}

TEST_F(ReloadTest, PluginGetM3uAnswers) {
  ASSERT_TRUE(test::InstallTestPlugin("a", exeDir.path(), "strimora.Plugin.A.so"));
  test::TempDir calls;
  test::EnvGuard callLog("STRIMORA_TEST_PLUGIN_LOG", calls.File("calls").c_str());
  plugins::LoadPlugins(0, Exe());
  ASSERT_TRUE(plugins::HasPlugins());
  const std::string served = M3u(Three());
  server.Body("/list.m3u", served);
  server.Body("/other.m3u", M3u({{"Other", "", "http://s/other"}}));
  const std::string pluginList = M3u({{"From plugin", R"(tvg-id="p")", "http://s/p"}});

  struct Case {
    const char* title;
    std::string answer;
    std::vector<std::string> names;
    int listRequests;
    int otherRequests;
    bool downloaded = true;
  };
  const std::vector<Case> cases = {
      {"a whole list: nothing is downloaded", pluginList, {"From plugin"}, 0, 0},
      {"a list text without channels is a failed fetch",
       "#EXTM3U error=\"no subscription\"",
       {"Список каналов пуст!"},
       0,
       0,
       false},
      {"an http address replaces the list address", server.Url("/other.m3u"), {"Other"}, 0, 1},
      {"an ftp address is ignored", "ftp://127.0.0.1/list.m3u", {"One", "Two", "Three"}, 1, 0},
      {"no answer", "", {"One", "Two", "Three"}, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const int listBefore = server.Count("/list.m3u");
    const int otherBefore = server.Count("/other.m3u");
    test::EnvGuard answer("STRIMORA_TEST_PLUGIN_A_getm3u", c.answer.c_str());
    form.urlM3u = server.Url("/list.m3u");
    Fresh();
    const ReloadOutcome r = Reload(true, false);
    EXPECT_EQ(r.result, ReloadOutcome::Result::Loaded);
    EXPECT_EQ(r.downloaded, c.downloaded);
    EXPECT_EQ(Names(), c.names);
    EXPECT_EQ(server.Count("/list.m3u") - listBefore, c.listRequests);
    EXPECT_EQ(server.Count("/other.m3u") - otherBefore, c.otherRequests);
    EXPECT_EQ(form.urlM3u, server.Url("/list.m3u"));  // the address field stays
    const std::string log = ReadFile(calls.File("calls"));
    EXPECT_NE(log.rfind("A v2  action=\"getm3u\" url=\"" + server.Url("/list.m3u") + "\" "),
              std::string::npos);
  }
  plugins::LoadPlugins(0, exeDir.File("nothing-here"));
}

TEST_F(ReloadTest, LocalFilesByPathAndFileAddress) {
  test::TempDir lists;
  const std::string path = lists.File("my list.m3u");
  const std::string text = M3u(Three());
  WriteFile(path, text);
  for (const std::string& address :
       {path, "file://" + base::ReplaceAll(path, " ", "%20"), "file://localhost" + path}) {
    SCOPED_TRACE(address);
    Fresh();
    form.urlM3u = address;
    const ReloadOutcome r = Reload(true, false);
    EXPECT_TRUE(r.downloaded);
    EXPECT_EQ(Names(), (std::vector<std::string>{"One", "Two", "Three"}));
  }
  // A file that is not there is an empty answer.
  form.urlM3u = lists.File("missing.m3u");
  const ReloadOutcome r = Reload(true, true);
  EXPECT_EQ(r.result, ReloadOutcome::Result::KeptPrevious);
  EXPECT_EQ(shown, std::vector<std::string>{"Ошибка при обновлении списка каналов"});
}

TEST_F(ReloadTest, CacheFirstThenNoneAddressAndRecording) {
  const std::string cached = M3u(Three());
  WriteFile(Cache(), cached);
  server.Body("/list.m3u", M3u({{"New", "", "http://s/new"}}));
  form.urlM3u = server.Url("/list.m3u");
  // A normal load with a cache uses the cache and downloads nothing.
  EXPECT_EQ(Reload(false, false).result, ReloadOutcome::Result::Loaded);
  EXPECT_EQ(server.Count("/list.m3u"), 0);
  EXPECT_EQ(table->Count(), 3);
  EXPECT_FALSE(Log().find("playlist loaded from") != std::string::npos);

  ReloadRequest recording;
  recording.forced = true;
  recording.running = true;
  recording.recording = true;
  EXPECT_EQ(loader->ReloadPlaylist(recording, form).result, ReloadOutcome::Result::Skipped);
  EXPECT_EQ(server.Count("/list.m3u"), 0);

  // "<None>" is no address: it is emptied and the in-memory list stays.
  form.urlM3u = "<None>";
  EXPECT_EQ(Reload(true, true).result, ReloadOutcome::Result::Loaded);
  EXPECT_EQ(form.urlM3u, "");
  EXPECT_EQ(table->Count(), 3);
  EXPECT_EQ(server.Count("/list.m3u"), 0);
}

TEST_F(ReloadTest, CurrentChannelIsFoundAgainByName) {
  StartWith(M3u(Three()));
  struct Case {
    const char* title;
    std::vector<Ch> next;
    std::pair<int, bool> expected;
  };
  std::vector<Ch> moved = Three();
  moved.insert(moved.begin(), Ch{"Zero", "", "http://s/0"});
  std::vector<Ch> readdressed = Three();
  readdressed[1].mrl = "http://s/2-new";
  std::vector<Ch> gone = Three();
  gone.erase(gone.begin() + 1);
  const std::vector<Case> cases = {
      {"same address at a new position: the stream keeps running", moved, {3, true}},
      {"same name, new address: switched", readdressed, {2, false}},
      {"name gone", gone, {-1, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    Fresh();
    StartWith(M3u(Three()));
    table->currentIndex = 2;  // "Two"
    switches.clear();
    server.Body("/list.m3u", M3u(c.next));
    Reload(true, true);
    ASSERT_EQ(switches.size(), 1u);
    EXPECT_EQ(switches[0], c.expected);
  }
  // Not forced, or nothing playing: no switch.
  switches.clear();
  table->currentIndex = 0;
  server.Body("/list.m3u", M3u(Three()));
  Reload(true, true);
  EXPECT_TRUE(switches.empty());
}

TEST_F(ReloadTest, ViewIsKeptWhileRunningAndReadFromSettingsAtStart) {
  const std::string list = M3u(Three());
  app::WritePrefixedStr("playlist-favs", "two|");
  app::WritePrefixedStr("playlist-collapse", "Kids|");
  StartWith(list);
  EXPECT_EQ((*table)[2].favourite, 1);
  EXPECT_TRUE(IsGroupCollapsed(*table, 3));
  EXPECT_FALSE(IsGroupCollapsed(*table, 1));

  // While running the table's own state counts, not the settings.
  SetFavourite(*table, 2, false);
  SetFavourite(*table, 1, true);
  ChangeGroup(*table, 3, GroupAction::Expand);
  ChangeGroup(*table, 1, GroupAction::Collapse);
  SetShowAllChannels(*table, false);
  std::vector<Ch> next = Three();
  next.push_back({"Four", R"(group-title="Kids")", "http://s/4"});
  server.Body("/list.m3u", M3u(next));
  Reload(true, true);
  EXPECT_EQ((*table)[1].favourite, 1);
  EXPECT_EQ((*table)[2].favourite, 0);
  EXPECT_FALSE(table->showAllChannels);
  EXPECT_EQ((*table)[1].open, 1);
  EXPECT_EQ((*table)[2].open, 0);
  SetShowAllChannels(*table, true);
  EXPECT_FALSE(IsGroupCollapsed(*table, 3));
}

TEST_F(ReloadTest, HeaderCacheAndGuideAddress) {
  const std::string header = R"(cache="3000" url-tvg="http://guide/1.xml" m3uautoload="1")";
  form.cache = "Auto";
  form.m3uAutoload = false;
  StartWith(M3u(Three(), header));
  EXPECT_EQ(form.cache, "3000");  // "Auto" reads below 1
  EXPECT_EQ(form.urlTvg, "http://guide/1.xml");
  EXPECT_FALSE(form.m3uAutoload);  // only with the list's settings applied
  EXPECT_EQ(guideUpdates, 1);

  // The user's own choices win over a list that is not new…
  form.cache = "1000";
  form.urlTvg = "http://mine/guide.xml";
  std::vector<Ch> next = Three();
  next.push_back({"Four", "", "http://s/4"});
  server.Body("/list.m3u", M3u(next, header));
  ReloadOutcome r = Reload(true, true);
  ASSERT_EQ(r.result, ReloadOutcome::Result::Loaded);
  EXPECT_EQ(r.freshCount, 1);
  EXPECT_EQ(form.cache, "1000");
  EXPECT_EQ(form.urlTvg, "http://mine/guide.xml");
  EXPECT_EQ(guideUpdates, 1);

  // …until the user asks for the list's settings.
  loader->RequestOverwriteAll();
  Reload(true, true);
  EXPECT_EQ(form.cache, "3000");
  EXPECT_EQ(form.urlTvg, "http://guide/1.xml");
  EXPECT_TRUE(form.m3uAutoload);
  EXPECT_EQ(guideUpdates, 2);

  // A changed header makes every channel new: a larger cache value is taken, a smaller not.
  server.Body("/list.m3u", M3u(next, R"(cache="2000")"));
  r = Reload(true, true);
  EXPECT_EQ(r.freshCount, r.channelCount);
  EXPECT_EQ(form.cache, "3000");
  server.Body("/list.m3u", M3u(next, R"(cache="5000")"));
  Reload(true, true);
  EXPECT_EQ(form.cache, "5000");
}

TEST_F(ReloadTest, LogoLoaderFetchesImagesIntoTheList) {
  server.Body("/logo/%D0%BF%D0%B5%D1%80%D0%B2%D1%8B%D0%B9+hd.png", "PNG-one");
  server.Body("/logo/shared.png", "PNG-shared");
  std::atomic<int> ready{0};
  hooks.logosReady = [&] { ready.fetch_add(1); };
  MakeLoader();
  const std::string logo = server.Url("/logo/");
  form.playlistScale = 150;
  StartWith(M3u({{"Первый HD", "tvg-logo=\"" + logo + "%name%.png\"", "http://s/1"},
                 {"Two", "tvg-logo=\"" + logo + "shared.png\"", "http://s/2"},
                 {"Three", "tvg-logo=\"" + logo + "shared.png\"", "http://s/3"},
                 {"Four", "tvg-logo=\"" + logo + "missing.png\"", "http://s/4"},
                 {"Five", "", "http://s/5"}}));
  ASSERT_TRUE(test::WaitFor([&] { return ready.load() == 1; }, std::chrono::seconds(10)));
  LogoLoader& logos = loader->Logos();
  ASSERT_NE(logos.Image(1), nullptr);
  EXPECT_EQ(logos.Image(1)->bytes, "PNG-one");
  EXPECT_EQ(logos.Image(2)->bytes, "PNG-shared");
  EXPECT_EQ(logos.Image(3)->bytes, "PNG-shared");
  EXPECT_EQ(logos.Image(4), nullptr);  // 404
  EXPECT_EQ(logos.Image(5), nullptr);
  EXPECT_EQ(server.Count("/logo/shared.png"), 1);
  EXPECT_EQ(logos.PixelSize(), 36);
}

TEST_F(ReloadTest, LogoLoaderStopsAtShutDown) {
  // Slow images: the shut-down must not wait for all of them.
  test::HttpTestServer::Response slow;
  slow.body = std::string(4000, 'x');
  slow.pieceBytes = 100;
  slow.pieceDelayMs = 50;
  server.Route("/slow.png", [slow](const auto&) { return slow; });
  std::vector<Ch> list;
  for (int i = 1; i <= 20; ++i) {
    list.push_back({"C" + std::to_string(i),
                    "tvg-logo=\"" + server.Url("/slow.png") + "?" + std::to_string(i) + "\"",
                    "http://s/" + std::to_string(i)});
  }
  StartWith(M3u(list));
  ASSERT_TRUE(
      test::WaitFor([&] { return server.Count("/slow.png") >= 1; }, std::chrono::seconds(5)));
  const auto start = std::chrono::steady_clock::now();
  loader->StopLogoLoader();
  loader->WaitForLogoLoader();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_FALSE(loader->Logos().Running());
  EXPECT_LT(server.Count("/slow.png"), 20);
}

TEST_F(ReloadTest, WorkerFetchThenApplyOnTheCallingThread) {
  StartWith(M3u(Three()));
  std::vector<Ch> next = Three();
  next.push_back({"Four", "", "http://s/4"});
  server.Body("/list.m3u", M3u(next));
  ReloadRequest request;
  request.forced = true;
  request.running = true;
  std::optional<FetchJob> job = loader->BeginReload(request, form);
  ASSERT_TRUE(job);
  EXPECT_FALSE(reloadEnabled);
  ReloadOutcome busy;
  EXPECT_FALSE(loader->BeginReload(request, form, &busy));
  EXPECT_EQ(busy.result, ReloadOutcome::Result::Busy);
  FetchedPlaylist fetched;
  std::thread worker([&] { fetched = FetchPlaylistText(*job); });
  worker.join();
  EXPECT_EQ(table->Count(), 3);  // the table is untouched until the result is applied
  const ReloadOutcome r = loader->ApplyPlaylistText(std::move(fetched), form);
  EXPECT_EQ(r.result, ReloadOutcome::Result::Loaded);
  EXPECT_EQ(table->Count(), 4);
  EXPECT_TRUE(reloadEnabled);
  EXPECT_FALSE(loader->Busy());
}

TEST(ChannelMenu, ColumnBreaks) {
  // perColumn = 1000 / (21 - 1) = 50.
  EXPECT_EQ(ChannelMenuBreaks(30, 1000, 21), std::vector<int>{});
  EXPECT_EQ(ChannelMenuBreaks(50, 1000, 21), std::vector<int>{25});
  EXPECT_EQ(ChannelMenuBreaks(75, 1000, 21), std::vector<int>{38});
  EXPECT_EQ(ChannelMenuBreaks(100, 1000, 21), (std::vector<int>{50}));
  EXPECT_EQ(ChannelMenuBreaks(130, 1000, 21), (std::vector<int>{50, 100}));
  EXPECT_EQ(ChannelMenuBreaks(0, 1000, 21), std::vector<int>{});
}

TEST_F(ReloadTest, LastChannelValueSavedAtClose) {
  StartWith(M3u(Three()));
  const std::string md5Two = base::Md5Hex("http://s/2");
  // Saved at close: the playing address's MD5 when it is one of the list's channels.
  EXPECT_EQ(LastChannelValue(*table, "http://s/2"), md5Two);
  EXPECT_EQ(LastChannelValue(*table, md5Two), md5Two);
  EXPECT_EQ(LastChannelValue(*table, "/tmp/clip.mp4"), "?");
  EXPECT_EQ(LastChannelValue(*table, "?"), "?");  // entry 0 is no channel
}

}  // namespace
}  // namespace strimora::channels
