// Every playlist of the fixtures (real lists written by others, in many dialects and encodings,
// some deliberately broken: tests/data/m3u, and the wider shared corpus when it is there) goes
// through the reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>

#include "base/md5.h"
#include "base/text.h"
#include "channels/m3u_reader.h"
#include "channels_test_util.h"
#include "platform/files.h"
#include "support/test_support.h"

namespace strimora::channels {
namespace {

std::vector<std::string> CorpusFiles() {
  std::vector<std::string> files;
  for (const std::string& root : test::FixtureRoots("m3u")) {
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_regular_file()) files.push_back(it->path().string());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

// #EXTINF lines with a comma that are neither the first nor the last line: each may open a
// channel (counted independently of the reader).
int ChannelLines(const std::string& text) {
  const std::vector<std::string> lines = base::Split(ConvertUtf16Text(text), '\n');
  int n = 0;
  for (size_t i = 1; i + 1 < lines.size(); ++i) {
    if (base::StartsWithNoCase(lines[i], "#EXTINF") && lines[i].find(',') != std::string::npos) ++n;
  }
  return n;
}

TEST(M3uCorpus, EveryFileParsesWithinLimitsWithUniqueNamesAndRewrittenAddresses) {
  const std::vector<std::string> files = CorpusFiles();
  ASSERT_GE(files.size(), 70u) << "fixtures not found under " << test::DataDir();
  auto table = std::make_unique<ChannelTable>();
  int filesWithChannels = 0;
  int multicastSeen = 0;
  for (const std::string& path : files) {
    SCOPED_TRACE(path);
    const auto text = platform::ReadWholeFile(path);
    ASSERT_TRUE(text.has_value());
    ResetTable(*table);
    const ParseResult r = ParsePlaylist(*table, *text, {.decideSettings = {}, .zoneHours = 3});
    const ChannelTable& t = *table;

    ASSERT_GE(t.lastIndex, 0);
    ASSERT_LE(t.lastIndex, kMaxChannels);
    EXPECT_EQ(r.channelCount, t.lastIndex);
    const int candidates = ChannelLines(*text);
    EXPECT_LE(t.lastIndex, candidates);
    if (candidates > 0) {
      EXPECT_GT(t.lastIndex, 0);
      ++filesWithChannels;
    }

    std::set<std::string> names;
    for (int i = 1; i <= t.lastIndex; ++i) {
      const TChannelRec& e = t[i];
      EXPECT_TRUE(names.insert(e.name).second) << "duplicate name " << e.name;
      EXPECT_EQ(e.name.find_first_of("|\"'"), std::string::npos) << e.name;
      EXPECT_TRUE(base::IsValidUtf8(e.name)) << i;
      EXPECT_EQ(e.mrl.find("udp://2"), std::string::npos) << e.mrl;
      EXPECT_EQ(e.mrl.find("igmp://"), std::string::npos) << e.mrl;
      if (e.mrl.rfind("udp://@", 0) == 0) ++multicastSeen;
      if (!e.settings.empty()) {
        EXPECT_EQ(testing::CountBars(e.settings), kSettingsFieldCount + 1) << e.settings;
      }
      EXPECT_EQ(t.definitionHashes[static_cast<size_t>(i)].size(), 32u);
    }
    // Addresses are unique (duplicates are dropped), except "?" which entry 0 holds.
    std::set<std::string> mrls;
    for (int i = 1; i <= t.lastIndex; ++i) {
      if (t[i].mrl != "?") EXPECT_TRUE(mrls.insert(t[i].mrl).second) << t[i].mrl;
    }
    if (t.lastIndex > 0) EXPECT_FALSE(t[1].group.empty());
  }
  EXPECT_GE(filesWithChannels, static_cast<int>(files.size() * 8 / 10));
  EXPECT_GT(multicastSeen, 0);
}

TEST(M3uCorpus, LargeListIsReadWhole) {
  const auto text =
      platform::ReadWholeFile(test::DataDir() + "/m3u/iptv-org-history/2021-08_channels_us.m3u");
  ASSERT_TRUE(text.has_value());
  const auto p = testing::Parse(*text);
  EXPECT_EQ(p.count(), 3189);  // every entry (the list has no duplicate addresses)
  EXPECT_EQ(p.result.entriesLeftOut, 0);
}

TEST(M3uCorpus, DialectFiles) {
  const std::string root = test::DataDir() + "/m3u/";
  {
    // UTF-16 LE with byte-order mark.
    const auto text = platform::ReadWholeFile(root + "encodings/lizzy/playlist-utf16le-bom.m3u");
    const auto utf8 = platform::ReadWholeFile(root + "encodings/lizzy/playlist-utf8.m3u8");
    ASSERT_TRUE(text && utf8);
    const auto a = testing::Parse(*text);
    const auto b = testing::Parse(*utf8);
    ASSERT_GT(a.count(), 0);
    ASSERT_EQ(a.count(), b.count());
    for (int i = 1; i <= a.count(); ++i) EXPECT_EQ(a[i].name, b[i].name);
  }
  {
    // Header with unquoted values and m3uautoload, as Russian provider lists write it; a blank
    // before the comma.
    const std::string text =
        "#EXTM3U deinterlace=1 m3uautoload=1 url-tvg=\"http://epg.example/a.xml.gz,"
        "https://epg.example/b\" refresh=\"86400\" tvg-shift=0 cache=500\n"
        "#EXTINF:-1 group-title=\"Сеть\" ,Первый\n"
        "http://hls.example/first/video.m3u8?token=abc\n"
        "#EXTINF:-1 group-title=\"Сеть\" catchup=\"append\" catchup-days=\"7\",Второй HD\n"
        "http://hls.example/second/video.m3u8\n";
    const auto p = testing::Parse(text);
    EXPECT_EQ(p.result.values.cache, "500");
    EXPECT_EQ(p.result.values.m3uAutoload, std::optional<bool>(true));
    EXPECT_FALSE(p.result.values.urlTvg.empty());
    ASSERT_GT(p.count(), 0);
    EXPECT_EQ(p.field(1, 7), "1");  // deinterlace=1 from the header
  }
}

}  // namespace
}  // namespace strimora::channels

namespace strimora::channels {
namespace {

// One digest per list: the MD5 over every channel's key, definition hash and settings string,
// in channel order.
std::string ListDigest(const ChannelTable& t) {
  std::string all;
  for (int i = 1; i <= t.lastIndex; ++i) {
    all += ChannelKey(t, i) + "\n" + t.definitionHashes[static_cast<size_t>(i)] + "\n" +
           t[i].settings + "\n";
  }
  return base::Md5Hex(all);
}

std::string Digest(const std::string& text, bool readStreamOptions = true,
                   int* channelsWithOptions = nullptr) {
  auto table = std::make_unique<ChannelTable>();
  ResetTable(*table);
  ParsePlaylist(*table, text,
                {.decideSettings = {}, .zoneHours = 3, .readStreamOptions = readStreamOptions});
  for (int i = 1; channelsWithOptions && i <= table->lastIndex; ++i) {
    *channelsWithOptions += !table->streamOptions[static_cast<size_t>(i)].Empty();
  }
  return ListDigest(*table);
}

// The digests of the repository's lists as the reader gave them before it kept per-channel
// request options: "<digest> <path under tests/data/m3u>" lines.
constexpr const char* kDigestFile = "/channels/corpus_digests.txt";

TEST(M3uCorpus, KeysHashesAndSettingsAreThoseOfTheReaderBeforeRequestOptions) {
  const std::string root = test::DataDir() + "/m3u/";
  const std::string digestPath = test::SourceDir() + "/tests" + kDigestFile;
  std::vector<std::string> files;
  for (const std::string& path : CorpusFiles()) {
    if (path.rfind(root, 0) == 0) files.push_back(path);
  }
  ASSERT_GE(files.size(), 50u);
  if (std::getenv("STRIMORA_WRITE_DIGESTS")) {
    std::string out;
    for (const std::string& path : files) {
      out += Digest(*platform::ReadWholeFile(path)) + " " + path.substr(root.size()) + "\n";
    }
    ASSERT_TRUE(platform::WriteFileAtomic(digestPath, out));
    GTEST_SKIP() << "digests written to " << digestPath;
  }
  const auto stored = platform::ReadWholeFile(digestPath);
  ASSERT_TRUE(stored.has_value()) << digestPath;
  std::map<std::string, std::string> expected;
  for (const std::string& line : base::Split(*stored, '\n')) {
    if (line.size() > 33) expected[line.substr(33)] = line.substr(0, 32);
  }
  ASSERT_EQ(expected.size(), files.size());
  for (const std::string& path : files) {
    SCOPED_TRACE(path);
    const auto text = platform::ReadWholeFile(path);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(Digest(*text), expected[path.substr(root.size())]);
  }
}

// Every list of both corpora, read with and without keeping request options.
TEST(M3uCorpus, RequestOptionsChangeNoKeyHashOrSettings) {
  const std::vector<std::string> files = CorpusFiles();
  ASSERT_GE(files.size(), 70u);
  int withOptions = 0;
  for (const std::string& path : files) {
    SCOPED_TRACE(path);
    const auto text = platform::ReadWholeFile(path);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(Digest(*text, true, &withOptions), Digest(*text, false));
  }
  // The corpus holds lists with #EXTVLCOPT lines and header suffixes.
  EXPECT_GT(withOptions, 100);
  if (test::FixtureRoots("m3u").size() < 2) {
    std::printf("shared corpus absent: only tests/data/m3u compared\n");
  }
}

}  // namespace
}  // namespace strimora::channels
