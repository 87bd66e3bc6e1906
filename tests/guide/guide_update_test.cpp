// The guide update against a server on 127.0.0.1: unchanged sources, the fingerprint, several
// sources in one run, local files, gzip, and the cases that must keep the working guide whole
// (a download that breaks off, a damaged archive, a source over the size cap, closing the
// player during a run). Also the folder rescan.
#include "guide/guide_update.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "base/md5.h"
#include "guide/guide_store.h"
#include "platform/files.h"
#include "support/http_test_server.h"
#include "support/test_support.h"
#include "support/zip_writer.h"

namespace strimora::guide {
namespace {

using namespace std::chrono_literals;
using test::HttpTestServer;
using test::TempDir;
using test::WriteFile;

std::string Fixture(const std::string& name) {
  return test::ReadFile(test::DataDir() + "/xmltv/iptv-org-epg/" + name);
}

// A JTV pair ("Kino") with one programme, in a ZIP.
std::string JtvZip() {
  const std::string ndx = std::string("\x01\x00\x00\x00", 4) +
                          std::string("\x00\x60\x1c\x9b\x9f\x5c\xda\x01", 8) +
                          std::string("\x1a\x00", 2);
  const std::string pdt = std::string(26, 'h') + std::string("\x04\x00", 2) + "Film";
  return test::BuildZip({{.name = "Kino.ndx", .data = ndx}, {.name = "Kino.pdt", .data = pdt}});
}

std::string Gzip(const std::string& data) {
  uLongf size = compressBound(data.size()) + 64;
  std::string out(size, '\0');
  z_stream z{};
  deflateInit2(&z, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Every file of a folder (names and contents), subfolders included.
std::map<std::string, std::string> Snapshot(const std::string& folder) {
  std::map<std::string, std::string> out;
  for (const std::string& name : platform::ListFolder(folder)) {
    const std::string path = platform::JoinPath(folder, name);
    if (platform::FolderExists(path)) {
      for (const auto& [inner, data] : Snapshot(path)) out[name + "/" + inner] = data;
    } else {
      out[name] = test::ReadFile(path);
    }
  }
  return out;
}

// An updater over <dir>/TVGuide whose hash lives in the fixture; Run waits for a whole run.
struct UpdateFixture {
  TempDir dir;
  std::string folder = dir.File("TVGuide");
  std::mutex mutex;
  std::string hash;
  GuideFolderScan lastScan;
  int appliedCalls = 0;
  std::unique_ptr<GuideUpdater> updater;

  explicit UpdateFixture(int64_t maxBytes = 1LL << 30) {
    GuideUpdateConfig config;
    config.folder = folder;
    config.maxDownloadBytes = maxBytes;
    config.startDelay = 0ms;
    config.endDelay = 0ms;
    GuideUpdateHooks hooks;
    hooks.readHash = [this] {
      std::lock_guard lock(mutex);
      return hash;
    };
    hooks.writeHash = [this](const std::string& h) {
      std::lock_guard lock(mutex);
      hash = h;
    };
    hooks.applied = [this](const GuideFolderScan& scan) {
      std::lock_guard lock(mutex);
      lastScan = scan;
      ++appliedCalls;
    };
    updater = std::make_unique<GuideUpdater>(config, hooks);
  }

  GuideUpdateReport Run(const std::string& sources) {
    EXPECT_TRUE(updater->Start(sources));
    EXPECT_TRUE(updater->WaitIdle(60s));
    return updater->LastReport();
  }
  std::string Hash() {
    std::lock_guard lock(mutex);
    return hash;
  }
  bool HasGuide(const std::string& name) {
    GuideStore store(folder);
    store.LoadIndex();
    return store.Load(name) != nullptr;
  }
  // No staging folder or temporary file is left beside the guide folder.
  void ExpectNothingLeftBeside() {
    for (const std::string& name : platform::ListFolder(dir.path()))
      EXPECT_TRUE(name == "TVGuide" || !name.starts_with("TVGuide") && !name.starts_with("."))
          << name;
  }
};

TEST(GuideUpdate, UnchangedSourceAndFolderFingerprint) {
  HttpTestServer server;
  ASSERT_TRUE(server.ok());
  server.Body("/guide.xml", Fixture("grab-multilang.xml"));
  UpdateFixture f;
  GuideUpdateReport r = f.Run(server.Url("/guide.xml"));
  ASSERT_TRUE(r.swapped);
  EXPECT_EQ(r.messages.front(), kGuideUpdateStarted);
  EXPECT_TRUE(r.messages.back().starts_with("Телепрограмма успешно обновлена ("));
  EXPECT_TRUE(f.HasGuide("Channel 1"));
  EXPECT_EQ(test::ReadFile(f.folder + "/cachedir.tag"), kCacheDirTagText);
  EXPECT_FALSE(f.Hash().empty());
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_FALSE(requests[0].Header("local-date").empty());
  f.ExpectNothingLeftBeside();
  {
    std::lock_guard lock(f.mutex);
    EXPECT_NE(std::find(f.lastScan.names.begin(), f.lastScan.names.end(), "Channel 1"),
              f.lastScan.names.end());
  }

  // The same source again: nothing changes.
  const auto before = Snapshot(f.folder);
  r = f.Run(server.Url("/guide.xml"));
  EXPECT_FALSE(r.swapped);
  EXPECT_EQ(r.messages.back(), kGuideUnchanged);
  EXPECT_EQ(Snapshot(f.folder), before);

  // A guide file deleted: the folder size, and so the fingerprint, differs; the source is
  // applied again and the file is back.
  const std::string pdt = platform::JoinPath(f.folder, "cachedir.tag");
  ASSERT_TRUE(platform::DeleteFile(pdt));
  r = f.Run(server.Url("/guide.xml"));
  EXPECT_TRUE(r.swapped);
  EXPECT_TRUE(platform::FileExists(pdt));
  EXPECT_TRUE(f.HasGuide("Channel 1"));
  EXPECT_EQ(Snapshot(f.folder).size(), before.size());
}

TEST(GuideUpdate, JtvZipAndGzipXmltvInOneRunReplaceTheOldGuide) {
  HttpTestServer server;
  ASSERT_TRUE(server.ok());
  server.Body("/jtv.zip", JtvZip());
  server.Body("/guide.xml.gz", Gzip(Fixture("grab-multilang.xml")));
  UpdateFixture f;
  platform::CreateFolders(f.folder + "/provider");
  WriteFile(f.folder + "/Old.ndx", "stale");
  WriteFile(f.folder + "/provider/.index", "Kept=1\n");
  const GuideUpdateReport r = f.Run(server.Url("/jtv.zip") + " , " + server.Url("/guide.xml.gz") +
                                    ",," + server.Url("/never"));
  ASSERT_TRUE(r.swapped);
  EXPECT_EQ(r.accepted, 2);
  EXPECT_EQ(server.Count("/never"), 0);  // the list ends at the empty source
  EXPECT_TRUE(f.HasGuide("Kino"));
  EXPECT_TRUE(f.HasGuide("Channel 1"));
  EXPECT_FALSE(platform::FileExists(f.folder + "/Old.ndx"));
  // A provider's guide folder inside the guide folder survives the swap.
  EXPECT_EQ(test::ReadFile(f.folder + "/provider/.index"), "Kept=1\n");
  f.ExpectNothingLeftBeside();
}

TEST(GuideUpdate, LocalSourcesAreCopiedWithoutARequest) {
  HttpTestServer server;
  ASSERT_TRUE(server.ok());
  UpdateFixture f;
  const std::string xml = f.dir.File("local.xml");
  WriteFile(xml, Fixture("grab-multilang.xml"));
  const std::string zip = f.dir.File("local.zip");
  WriteFile(zip, JtvZip());
  const GuideUpdateReport r = f.Run(xml + ",file://" + zip);
  EXPECT_TRUE(r.swapped);
  EXPECT_TRUE(f.HasGuide("Kino"));
  EXPECT_TRUE(f.HasGuide("Channel 1"));
  EXPECT_TRUE(server.Requests().empty());
  EXPECT_TRUE(platform::FileExists(xml));  // the source itself stays
}

// Each case starts from a working guide and must leave it exactly as it was.
TEST(GuideUpdate, FailuresKeepTheWorkingGuide) {
  HttpTestServer server;
  ASSERT_TRUE(server.ok());
  server.Body("/good.xml", Fixture("grab-multilang.xml"));
  const std::string big = Fixture("greek-workers.xml");
  server.Route("/broken.xml", [&](const HttpTestServer::Request&) {
    HttpTestServer::Response resp;
    resp.body = big;
    resp.dropAfter = big.size() / 2;
    return resp;
  });
  // A deflated entry whose data is damaged (the CRC no longer matches), and a ZIP signature
  // followed by nothing usable.
  std::string damaged = test::BuildZip({{.name = "Kino.pdt",
                                         .data = std::string(26, 'h') + std::string(4000, 'F'),
                                         .deflate = true}});
  for (size_t i = 45; i < 60; ++i) damaged[i] = static_cast<char>(damaged[i] ^ 0x5A);
  server.Body("/damaged.zip", damaged);
  server.Body("/garbage.zip", std::string("PK\x03\x04", 4) + std::string(200, '\x07'));
  server.Body("/error.html", "<html>502</html>");
  server.Status("/missing.xml", 404, "<display-name>not a guide</display-name>");

  struct Case {
    std::string sources;
    int64_t cap;
  };
  const Case cases[] = {
      {server.Url("/broken.xml"), 1LL << 30},
      {server.Url("/damaged.zip"), 1LL << 30},
      {server.Url("/garbage.zip"), 1LL << 30},
      {server.Url("/error.html"), 1LL << 30},
      {server.Url("/missing.xml"), 1LL << 30},
      {server.Url("/good.xml") + "," + server.Url("/damaged.zip"), 1LL << 30},
      {server.Url("/other/good.xml"), 1LL << 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sources);
    UpdateFixture f(c.cap);
    // A working guide from another source.
    WriteFile(f.dir.File("seed.zip"), JtvZip());
    ASSERT_TRUE(f.Run(f.dir.File("seed.zip")).swapped);
    const auto before = Snapshot(f.folder);
    const std::string hash = f.Hash();
    const GuideUpdateReport r = f.Run(c.sources);
    EXPECT_FALSE(r.swapped);
    EXPECT_EQ(r.messages.back(), kGuideUpdateFailed);
    EXPECT_EQ(Snapshot(f.folder), before);
    EXPECT_EQ(f.Hash(), hash);
    f.ExpectNothingLeftBeside();
  }

  // Over the size cap: the transfer stops and the guide stays.
  UpdateFixture capped(500);  // the document has 885 bytes
  WriteFile(capped.dir.File("seed.zip"), JtvZip());
  ASSERT_TRUE(capped.Run(capped.dir.File("seed.zip")).swapped);
  const auto before = Snapshot(capped.folder);
  const GuideUpdateReport r = capped.Run(server.Url("/good.xml"));
  EXPECT_EQ(r.messages.back(), kGuideUpdateFailed);
  EXPECT_EQ(Snapshot(capped.folder), before);
}

TEST(GuideUpdate, ClosingDuringAnUpdateKeepsTheOldGuide) {
  HttpTestServer server;
  ASSERT_TRUE(server.ok());
  std::atomic<bool> requested{false};
  server.Route("/slow.xml", [&](const HttpTestServer::Request&) {
    requested = true;
    HttpTestServer::Response resp;
    resp.body = Fixture("grab-multilang.xml");
    resp.pieceBytes = 16;
    resp.pieceDelayMs = 200;
    return resp;
  });
  UpdateFixture f;
  WriteFile(f.dir.File("seed.zip"), JtvZip());
  ASSERT_TRUE(f.Run(f.dir.File("seed.zip")).swapped);
  const auto before = Snapshot(f.folder);
  ASSERT_TRUE(f.updater->Start(server.Url("/slow.xml")));
  EXPECT_FALSE(f.updater->Start(server.Url("/slow.xml")));  // one run at a time
  ASSERT_TRUE(test::WaitFor([&] { return requested.load(); }, 30s));
  const auto stopStart = std::chrono::steady_clock::now();
  EXPECT_TRUE(f.updater->Stop());
  EXPECT_LT(std::chrono::steady_clock::now() - stopStart, 10s);
  EXPECT_FALSE(f.updater->Running());
  EXPECT_TRUE(f.updater->LastReport().cancelled);
  EXPECT_EQ(Snapshot(f.folder), before);
  f.ExpectNothingLeftBeside();
}

TEST(GuideUpdate, RescanConvertsASinglePendingFileOnly) {
  TempDir dir;
  const std::string folder = dir.File("g");
  platform::CreateFolders(folder);
  WriteFile(folder + "/a.xml", Fixture("grab-multilang.xml"));
  WriteFile(folder + "/b.xml", Fixture("greek-workers.xml"));
  WriteFile(folder + "/Sport.ndx", "x");
  WriteFile(folder + "/logo.bmp", "BM");
  GuideFolderScan scan = RescanGuideFolder(folder, true);
  EXPECT_TRUE(platform::FileExists(folder + "/a.xml"));  // two documents: neither converted
  EXPECT_TRUE(platform::FileExists(folder + "/b.xml"));
  EXPECT_EQ(scan.names, std::vector<std::string>{"Sport"});
  EXPECT_EQ(scan.images, std::vector<std::string>{folder + "/logo.bmp"});

  platform::DeleteFile(folder + "/b.xml");
  scan = RescanGuideFolder(folder, true);
  EXPECT_FALSE(platform::FileExists(folder + "/a.xml"));
  EXPECT_NE(std::find(scan.names.begin(), scan.names.end(), "Channel 1"), scan.names.end());
  EXPECT_TRUE(std::is_sorted(scan.names.begin(), scan.names.end()));
}

TEST(GuideUpdate, SourceListAndFingerprint) {
  EXPECT_EQ(SplitGuideSources(" a , b ,, c"), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(SplitGuideSources(" ").empty());
  EXPECT_EQ(GuideFingerprint("s", "m", "l", 7), base::Md5Hex("s|m|l,|7"));
  EXPECT_EQ(GuideTempFile("/p/TVGuide"), "/p/TVGuide.tmp");
}

}  // namespace
}  // namespace strimora::guide
