// JTV pairs (offsets and the sequential read past 65535 bytes), JTV archives unpacked into the
// guide folder and read by channel name, the third-party archives of the shared corpus, and the
// TV.ALL split into per-channel guide files.
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/extract.h"
#include "base/datetime.h"
#include "base/text.h"
#include "guide/guide_store.h"
#include "guide/jtv.h"
#include "guide/tvall.h"
#include "platform/files.h"
#include "support/test_support.h"
#include "support/zip_writer.h"

namespace strimora::guide {
namespace {

using test::TempDir;
using test::WriteFile;

constexpr uint64_t kFileTime2024 = 133485408000000000ULL;  // 2024-01-01 00:00
constexpr uint64_t kHour = 36000000000ULL;

struct JtvRecord {
  uint64_t fileTime;
  std::string text;
  int64_t offsetOverride = -1;
};

void Put16(std::string& s, uint32_t v) { test::Put16(s, v); }

// The .ndx and .pdt bytes of the records; `padTo` grows the .pdt header area so the file
// reaches a given size.
std::pair<std::string, std::string> BuildJtv(const std::vector<JtvRecord>& records,
                                             size_t headerSize = 26) {
  std::string ndx, pdt(headerSize, 'H');
  Put16(ndx, static_cast<uint32_t>(records.size()));
  for (const JtvRecord& r : records) {
    Put16(ndx, 0);
    for (int b = 0; b < 8; ++b) ndx.push_back(static_cast<char>((r.fileTime >> (8 * b)) & 0xFF));
    const uint32_t offset = r.offsetOverride >= 0 ? static_cast<uint32_t>(r.offsetOverride)
                                                  : static_cast<uint32_t>(pdt.size() & 0xFFFF);
    Put16(ndx, offset);
    Put16(pdt, static_cast<uint32_t>(r.text.size()));
    pdt += r.text;
  }
  return {ndx, pdt};
}

std::string Fmt(base::DateTime t) { return base::FormatDateTime("yyyy-MM-dd HH:mm", t); }

TEST(Jtv, OffsetsUpTo65535BytesThenSequential) {
  // Exactly 65535 bytes: the offsets of the .ndx are used (here the second points at the first).
  const std::string filler(65535 - 26 - 2 - 5 - 2 - 5 - 2, 'f');
  auto [ndx, pdt] = BuildJtv({{kFileTime2024, "First"},
                              {kFileTime2024 + kHour, "Other", 26},
                              {kFileTime2024 + 2 * kHour, filler}});
  ASSERT_EQ(pdt.size(), 65535u);
  auto progs = ParseJtv(ndx, pdt);
  ASSERT_EQ(progs.size(), 3u);
  EXPECT_EQ(progs[1].title, "First");  // read where the offset points
  EXPECT_EQ(Fmt(progs[1].start), "2024-01-01 01:00");

  // 65536 bytes and more: read one text after the other from byte 26, offsets ignored; a text
  // of 20000 bytes is cut (to 10240, then to the 1000 of a title) and the next one is still found
  // after all 20000.
  const std::string longText(20000, 'L');
  std::tie(ndx, pdt) = BuildJtv({{kFileTime2024, longText, 7},
                                 {kFileTime2024 + kHour, "After the long one", 7},
                                 {kFileTime2024 + 2 * kHour, std::string(46000, 'x'), 7},
                                 {kFileTime2024 + 3 * kHour, "Last", 7}});
  ASSERT_GT(pdt.size(), 65535u);
  progs = ParseJtv(ndx, pdt);
  ASSERT_EQ(progs.size(), 4u);
  EXPECT_EQ(progs[0].title, std::string(997, 'l') + "...");  // cut, then cleaned
  EXPECT_EQ(progs[1].title, "After the long one");
  EXPECT_EQ(progs[3].title, "Last");
}

TEST(Jtv, TruncatedOrInconsistentPairsEndEarly) {
  auto [ndx, pdt] = BuildJtv({{kFileTime2024, "One"}, {kFileTime2024 + kHour, "Two"}});
  EXPECT_EQ(ParseJtv(ndx.substr(0, ndx.size() - 1), pdt).size(), 1u);  // .ndx cut
  EXPECT_EQ(ParseJtv(ndx, pdt.substr(0, pdt.size() - 1)).size(), 1u);  // text runs past
  std::tie(ndx, pdt) = BuildJtv({{kFileTime2024, "One", 60000}});      // offset outside
  EXPECT_TRUE(ParseJtv(ndx, pdt).empty());
  EXPECT_TRUE(ParseJtv("", pdt).empty());
  EXPECT_TRUE(ParseJtv(std::string("\xFF\xFF", 2), "").empty());  // count larger than the file
  // Windows-1251 and UTF-8 texts, cleaned titles.
  std::tie(ndx, pdt) = BuildJtv({{kFileTime2024, "\xCD\xEE\xE2\xEE\xF1\xF2\xE8"},
                                 {kFileTime2024 + kHour, " \"Кин\" "},
                                 {kFileTime2024 + 2 * kHour, "\"Фильм\""}});
  const auto progs = ParseJtv(ndx, pdt);
  ASSERT_EQ(progs.size(), 3u);
  EXPECT_EQ(progs[0].title, "Новости");
  EXPECT_EQ(progs[1].title, "\"Кин\"");  // 5 characters after trimming: kept
  EXPECT_EQ(progs[2].title, "Фильм");
}

// A JTV archive as providers send it (CP866 and UTF-8 names, spaces in names) unpacked into the
// guide folder, then every channel found by its name.
TEST(Jtv, ArchiveUnpackedIntoTheGuideFolderIsReadByName) {
  TempDir dir;
  const auto [ndx1, pdt1] = BuildJtv({{kFileTime2024, "Утро"}, {kFileTime2024 + kHour, "День"}});
  const auto [ndx2, pdt2] = BuildJtv({{kFileTime2024, "Morning"}});
  const std::string cp866Name = "\x8F\xA5\xE0\xA2\xEB\xA9";  // "Первый" in CP866
  WriteFile(dir.File("jtv.zip"),
            test::BuildZip({{.name = cp866Name + ".ndx", .data = ndx1, .deflate = true},
                            {.name = "Sport_1.pdt", .data = pdt2, .deflate = true},
                            {.name = cp866Name + ".pdt", .data = pdt1, .deflate = true},
                            {.name = "Sport_1.ndx", .data = ndx2, .utf8Flag = true}}));
  const std::string folder = dir.File("TVGuide");
  ASSERT_TRUE(archive::ExtractArchive(dir.File("jtv.zip"), folder).ok());
  GuideStore store(folder);
  const GuidePtr first = store.Load("Первый");
  ASSERT_TRUE(first);
  EXPECT_EQ((*first)[2].title, "День");
  const GuidePtr sport = store.Load("Sport 1");
  ASSERT_TRUE(sport);
  EXPECT_EQ((*sport)[1].title, "Morning");
}

std::vector<std::string> JtvArchives() {
  std::vector<std::string> out;
  for (const std::string& root : test::FixtureRoots("jtv")) {
    if (!platform::FolderExists(root)) continue;
    for (const auto& e : std::filesystem::directory_iterator(root)) {
      if (e.path().extension() == ".zip") out.push_back(e.path());
    }
  }
  return out;
}

// Every third-party JTV archive: unpacked without a crash, names in UTF-8, each pair read with
// its programmes in order.
TEST(JtvCorpus, ThirdPartyArchivesUnpackAndRead) {
  const auto archives = JtvArchives();
  ASSERT_GE(archives.size(), 1u);
  int pairs = 0, programmes = 0;
  bool sawCyrillic = false;
  for (const std::string& zip : archives) {
    SCOPED_TRACE(zip);
    TempDir dir;
    const archive::ExtractResult r = archive::ExtractArchive(zip, dir.path());
    EXPECT_TRUE(r.ok()) << r.error;
    EXPECT_GT(r.files, 0);
    for (const std::string& name : platform::ListFolder(dir.path())) {
      EXPECT_TRUE(base::IsValidUtf8(name)) << name;
      if (!name.ends_with(".ndx")) continue;
      const std::string channel = name.substr(0, name.size() - 4);
      sawCyrillic = sawCyrillic || !base::IsAscii(channel);
      if (!platform::FileExists(dir.File(channel + ".pdt"))) continue;
      const auto progs = ReadJtvPair(dir.File(channel));
      ++pairs;
      programmes += static_cast<int>(progs.size());
      int backwards = 0;
      for (size_t i = 1; i < progs.size(); ++i) {
        EXPECT_TRUE(base::IsValidUtf8(progs[i].title));
        backwards += progs[i].start < progs[i - 1].start;
      }
      EXPECT_EQ(backwards, 0) << channel;
    }
  }
  EXPECT_GT(pairs, 0);
  EXPECT_GT(programmes, 0);
  if (archives.size() > 1) {
    EXPECT_TRUE(sawCyrillic);  // the shared corpus has Cyrillic names
  }
  std::printf("jtv corpus: %zu archives, %d pairs, %d programmes\n", archives.size(), pairs,
              programmes);
}

TEST(TvAll, SplitIntoChannelFilesReadByTheLineTable) {
  const char* text =
      "TV.ALL\r\n"
      "lost line before any header\r\n"
      "Понедельник, 01 января. Первый канал\r\n"
      "06:00 Новости\r\n"
      "07:00 Утро\r\n"
      "      continued text\r\n"
      "23:30 Фильм\r\n"
      "00:40 Ночные новости\r\n"
      "Monday. 01 January. Sport 1\r\n"
      "9.00 Match\r\n"
      "Вторник, 02 января. Первый канал\r\n"
      "06:00 Новости 2\r\n";
  const auto channels = SplitTvAll(text);
  ASSERT_EQ(channels.size(), 2u);
  EXPECT_EQ(channels[0].name, "Первый канал");
  EXPECT_EQ(channels[1].name, "Sport 1");
  EXPECT_NE(channels[0].buffer.find("07:00 Утро continued text\r\n"), std::string::npos);
  EXPECT_EQ(channels[0].buffer.find("lost line"), std::string::npos);

  TempDir dir;
  WriteFile(dir.File("tv.all"), text);
  const std::string folder = dir.File("TVGuide");
  const TvAllResult r = ConvertTvAll(dir.File("tv.all"), folder, folder + "/.index");
  EXPECT_EQ(r.files, 2);
  EXPECT_TRUE(r.logLine.starts_with("converted tv.all file \"tv.all\" into 2 files in "))
      << r.logLine;
  GuideStore store(folder);
  store.LoadIndex();
  const GuidePtr first = store.Load("первый канал");
  ASSERT_TRUE(first);
  const int year = base::DecodeDateTime(base::Now()).year;
  ASSERT_EQ(first->size(), 7u);  // header, 5 programmes, end marker
  EXPECT_EQ((*first)[2].title, "Утро continued text");
  EXPECT_EQ(Fmt((*first)[4].start), std::to_string(year) + "-01-02 00:40");  // rolled
  EXPECT_EQ(Fmt((*first)[5].start), std::to_string(year) + "-01-02 06:00");
  const GuidePtr sport = store.Load("Sport 1");
  ASSERT_TRUE(sport);
  EXPECT_EQ(Fmt((*sport)[1].start), std::to_string(year) + "-01-01 09:00");
  EXPECT_TRUE(IsTvAll("tv.all\r\n"));
  EXPECT_FALSE(IsTvAll("<?xml"));
}

}  // namespace
}  // namespace strimora::guide
