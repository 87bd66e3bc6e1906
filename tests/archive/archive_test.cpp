// Archives: kinds from the first bytes, ZIP extraction through libarchive with entry names in
// UTF-8 or CP866, entries that would write outside the folder, zip bombs, CRC errors, 7z made
// by the real 7-Zip read in-process and through the external fallback, gzip through zlib.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <string>

#include "archive/archive_kind.h"
#include "archive/extract.h"
#include "archive/gzip.h"
#include "archive/safe_output.h"
#include "platform/files.h"
#include "support/test_support.h"
#include "support/zip_writer.h"

namespace strimora::archive {
namespace {

using test::BuildZip;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;
using test::ZipEntry;

bool IsSymlink(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

TEST(ArchiveKind, FromFirstBytes) {
  EXPECT_EQ(ArchiveKindOf(std::string("PK\x03\x04rest", 8)), ArchiveKind::Zip);
  EXPECT_EQ(ArchiveKindOf("Rar!\x1A\x07"), ArchiveKind::Rar);
  EXPECT_EQ(ArchiveKindOf("7z\xBC\xAF\x27\x1C"), ArchiveKind::SevenZip);
  EXPECT_EQ(ArchiveKindOf("<?xml"), ArchiveKind::None);
  EXPECT_EQ(ArchiveKindOf("PK"), ArchiveKind::None);
  EXPECT_TRUE(
      LooksLikeZip(std::string(40, 'x') + std::string("PK\x03\x04", 4) + std::string(20, 'd')));
  EXPECT_FALSE(LooksLikeZip(std::string(50, 'x') + std::string("PK\x03\x04", 4)));
  EXPECT_TRUE(IsGzip("\x1F\x8B\x08\x00"));
  EXPECT_FALSE(IsGzip("\x1F\x8B\x07"));
  EXPECT_EQ(ArchiveKindOfFile("/nonexistent/file"), ArchiveKind::None);
}

TEST(SafeRelativePath, RefusesWhatLeavesTheFolder) {
  EXPECT_EQ(SafeRelativePath("logos/a.png"), "logos/a.png");
  EXPECT_EQ(SafeRelativePath("logos\\b.png"), "logos/b.png");
  EXPECT_EQ(SafeRelativePath("./a//b"), "a/b");
  for (const char* bad : {"../x", "/etc/passwd", "a/../../x", "a/..", "..\\x", "", "./"}) {
    EXPECT_FALSE(SafeRelativePath(bad)) << bad;
  }
}

TEST(ZipExtraction, NamesFoldersPrefixAndTimes) {
  TempDir dir;
  const std::string cp866 = "\x8A\xA0\xAD\xA0\xAB.ndx";  // "Канал.ndx" in CP866
  const std::string zip =
      BuildZip({{.name = "logos/a.png", .data = "PNGDATA"},
                {.name = "Первый канал.pdt",
                 .data = std::string(3000, 'p'),
                 .deflate = true,
                 .utf8Flag = true},
                {.name = cp866, .data = "ndx"},
                {.name = "empty/", .data = "", .unixMode = 040755}},
               std::string(40, 'S'));  // a 40-byte prefix before the first local header
  WriteFile(dir.File("g.zip"), zip);
  const std::string out = dir.File("out");
  const ExtractResult r = ExtractArchive(dir.File("g.zip"), out);
  EXPECT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(r.files, 3);
  EXPECT_EQ(ReadFile(out + "/logos/a.png"), "PNGDATA");
  EXPECT_EQ(ReadFile(out + "/Первый канал.pdt"), std::string(3000, 'p'));
  EXPECT_EQ(ReadFile(out + "/Канал.ndx"), "ndx");
  EXPECT_TRUE(platform::FolderExists(out + "/empty"));
  struct stat st {};
  ASSERT_EQ(::stat((out + "/logos/a.png").c_str(), &st), 0);
  EXPECT_GT(st.st_mtime, 1704000000);  // 2024-01-01 from the entry, not now
  EXPECT_LT(st.st_mtime, 1704200000);
  EXPECT_EQ(platform::ListFolder(out).size(), 4u);  // no temporary files left
}

TEST(ZipExtraction, EntriesThatLeaveTheFolderOrAreLinksAreSkipped) {
  TempDir dir;
  const std::string out = dir.File("out");
  const std::string outside = dir.File("outside.txt");
  WriteFile(outside, "keep");
  platform::CreateFolders(out);
  // A symlink already in the folder under an entry's name is replaced, never written through.
  ASSERT_EQ(::symlink(outside.c_str(), (out + "/planted.txt").c_str()), 0);
  const std::string zip = BuildZip({{.name = "../escape.txt", .data = "x"},
                                    {.name = "/tmp/absolute.txt", .data = "x"},
                                    {.name = "a/../../escape2.txt", .data = "x"},
                                    {.name = "link", .data = outside, .unixMode = 0120777},
                                    {.name = "planted.txt", .data = "new"},
                                    {.name = "good.txt", .data = "ok"}});
  WriteFile(dir.File("evil.zip"), zip);
  const ExtractResult r = ExtractArchive(dir.File("evil.zip"), out);
  EXPECT_EQ(r.files, 2);
  EXPECT_EQ(r.skipped, 4);
  EXPECT_EQ(ReadFile(out + "/good.txt"), "ok");
  EXPECT_EQ(ReadFile(outside), "keep");
  EXPECT_FALSE(IsSymlink(out + "/planted.txt"));
  EXPECT_EQ(ReadFile(out + "/planted.txt"), "new");
  EXPECT_FALSE(platform::PathExists(dir.File("escape.txt")));
  EXPECT_FALSE(platform::PathExists(dir.File("escape2.txt")));
  EXPECT_FALSE(platform::PathExists(out + "/link"));
}

TEST(ZipExtraction, BombsStopAtTheCapOrAtTheDeclaredSize) {
  TempDir dir;
  const std::string zeros(8 << 20, '\0');  // 8 MiB of zeros pack into a few KiB
  WriteFile(dir.File("bomb.zip"), BuildZip({{.name = "a.bin", .data = "small"},
                                            {.name = "zeros.bin", .data = zeros, .deflate = true},
                                            {.name = "after.bin", .data = "x"}}));
  ExtractOptions capped;
  capped.maxTotalBytes = 1 << 20;
  ExtractResult r = ExtractInProcess(dir.File("bomb.zip"), dir.File("out1"), capped);
  EXPECT_EQ(r.code, kSizeCapReached);
  EXPECT_EQ(r.files, 1);
  EXPECT_LE(r.bytes, capped.maxTotalBytes);
  EXPECT_FALSE(platform::PathExists(dir.File("out1/zeros.bin")));
  EXPECT_FALSE(platform::PathExists(dir.File("out1/after.bin")));  // the extraction stopped

  // The header says 1000 bytes; the data says 8 MiB.
  WriteFile(
      dir.File("liar.zip"),
      BuildZip({{.name = "zeros.bin", .data = zeros, .deflate = true, .declaredSize = 1000}}));
  r = ExtractInProcess(dir.File("liar.zip"), dir.File("out2"));
  EXPECT_EQ(r.code, kEntryOverDeclared);
  EXPECT_EQ(r.files, 0);
  EXPECT_TRUE(platform::ListFolder(dir.File("out2")).empty());
}

TEST(ZipExtraction, CrcErrorIsReportedAndLeavesNoFile) {
  TempDir dir;
  WriteFile(dir.File("crc.zip"), BuildZip({{.name = "bad.txt",
                                            .data = std::string(5000, 'b'),
                                            .deflate = true,
                                            .crcOverride = 0x12345678},
                                           {.name = "good.txt", .data = "fine"}}));
  const ExtractResult r = ExtractInProcess(dir.File("crc.zip"), dir.File("out"));
  EXPECT_EQ(r.code, kCrcMismatch);
  EXPECT_EQ(r.files, 1);  // the next entry is still extracted
  EXPECT_FALSE(platform::PathExists(dir.File("out/bad.txt")));
  EXPECT_EQ(ReadFile(dir.File("out/good.txt")), "fine");
}

TEST(ZipExtraction, NotAnArchiveAndMissingArguments) {
  TempDir dir;
  WriteFile(dir.File("plain.txt"), "just text, no archive");
  EXPECT_EQ(ExtractArchive(dir.File("plain.txt"), dir.File("o")).code, kNotAnArchive);
  EXPECT_EQ(ExtractArchive("", dir.File("o")).code, kMissingArgument);
  WriteFile(dir.File("cut.zip"), BuildZip({{.name = "a", .data = "abc"}}).substr(0, 20));
  EXPECT_FALSE(ExtractArchive(dir.File("cut.zip"), dir.File("o")).ok());
}

// A 7z archive made by the real 7-Zip: read in-process, then through the external program.
TEST(SevenZip, MadeByTheArchiverReadInProcessAndExternally) {
  STRIMORA_NEED_PROGRAM("7z");
  TempDir dir;
  platform::CreateFolders(dir.File("src/sub"));
  WriteFile(dir.File("src/Канал.ndx"), "index");
  WriteFile(dir.File("src/sub/b.txt"), std::string(10000, 'z'));
  ASSERT_EQ(test::RunShell("cd '" + dir.File("src") + "' && 7z a -bd -y ../g.7z . >/dev/null"), 0);
  EXPECT_EQ(ArchiveKindOfFile(dir.File("g.7z")), ArchiveKind::SevenZip);

  const ExtractResult in = ExtractArchive(dir.File("g.7z"), dir.File("in"));
  EXPECT_TRUE(in.ok()) << in.error;
  EXPECT_FALSE(in.external);
  EXPECT_EQ(ReadFile(dir.File("in/Канал.ndx")), "index");
  EXPECT_EQ(ReadFile(dir.File("in/sub/b.txt")), std::string(10000, 'z'));

  const auto tools = FindExternalExtractors();
  ASSERT_FALSE(tools.empty());
  EXPECT_EQ(tools[0].kind, ExternalExtractor::Kind::SevenZip);
  const ExtractResult ext = ExtractWithExternal(tools[0], dir.File("g.7z"), dir.File("ext"));
  EXPECT_TRUE(ext.ok()) << ext.error;
  EXPECT_EQ(ext.files, 2);
  EXPECT_EQ(ReadFile(dir.File("ext/Канал.ndx")), "index");
  EXPECT_EQ(ReadFile(dir.File("ext/sub/b.txt")), std::string(10000, 'z'));
  EXPECT_EQ(platform::ListFolder(dir.File("ext")).size(), 2u);  // the staging folder is gone
}

// What libarchive cannot decode (a 7z method it lacks) goes to the installed 7-Zip.
TEST(SevenZip, FallsBackToTheExternalProgram) {
  STRIMORA_NEED_PROGRAM("7z");
  TempDir dir;
  WriteFile(dir.File("a.txt"), std::string(20000, 'q'));
  ASSERT_EQ(test::RunShell("cd '" + dir.path() + "' && 7z a -bd -y -m0=Deflate64 d64.7z a.txt" +
                           " >/dev/null"),
            0);
  EXPECT_FALSE(ExtractInProcess(dir.File("d64.7z"), dir.File("in")).ok());
  const ExtractResult r = ExtractArchive(dir.File("d64.7z"), dir.File("out"));
  EXPECT_TRUE(r.ok()) << r.error;
  EXPECT_TRUE(r.external);
  EXPECT_EQ(ReadFile(dir.File("out/a.txt")), std::string(20000, 'q'));
}

// An archiver that never ends is stopped at the deadline, and its output is not kept.
TEST(ExternalExtractor, StoppedAtItsDeadline) {
  TempDir dir;
  WriteFile(dir.File("hang"), "#!/bin/sh\necho partial > \"${5#-o}/x.txt\"\nexec sleep 60\n");
  ::chmod(dir.File("hang").c_str(), 0755);
  WriteFile(dir.File("a.7z"), "7z\xBC\xAF\x27\x1C");
  ExtractOptions options;
  options.externalTimeout = std::chrono::seconds(1);
  const auto t0 = std::chrono::steady_clock::now();
  const ExtractResult r = ExtractWithExternal({ExternalExtractor::Kind::SevenZip, dir.File("hang")},
                                              dir.File("a.7z"), dir.File("out"), options);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(30));
  EXPECT_EQ(r.code, kExternalFailed);
  EXPECT_TRUE(platform::ListFolder(dir.File("out")).empty());
}

std::string GzipBytes(const std::string& data) {
  return test::Compressed(data, 16 + MAX_WBITS, 6);
}

TEST(Gzip, FilesInPlaceDamageAndCaps) {
  TempDir dir;
  const std::string text = "<tv>" + std::string(100000, 'x') + "</tv>";
  const std::string gz = GzipBytes(text);
  WriteFile(dir.File("g.xml"), gz);
  EXPECT_TRUE(GunzipFileInPlace(dir.File("g.xml")));
  EXPECT_EQ(ReadFile(dir.File("g.xml")), text);

  // Damaged in the middle, cut short, or not gzip at all: failure and the file unchanged.
  std::string damaged = gz;
  damaged[damaged.size() / 2] ^= 0x55;
  for (const std::string& bad : {damaged, gz.substr(0, gz.size() - 10), std::string("plain")}) {
    WriteFile(dir.File("bad.gz"), bad);
    EXPECT_FALSE(GunzipFileInPlace(dir.File("bad.gz")));
    EXPECT_EQ(ReadFile(dir.File("bad.gz")), bad);
  }
  WriteFile(dir.File("big.gz"), gz);
  EXPECT_FALSE(GunzipFile(dir.File("big.gz"), dir.File("big.xml"), 50000));
  EXPECT_FALSE(platform::PathExists(dir.File("big.xml")));

  EXPECT_EQ(GunzipBytes(gz + GzipBytes("second"), 1 << 20), text + "second");
  EXPECT_FALSE(GunzipBytes(gz, 1000));
  EXPECT_FALSE(GunzipBytes(damaged, 1 << 20));
}

TEST(Gzip, FixtureGuidesDecompress) {
  int seen = 0;
  for (const std::string& root : test::FixtureRoots("xmltv")) {
    for (const char* name :
         {"/iptv-org-epg/epgshare-arabic.xml.gz", "/iptv-org-epg/grab-gzip.xml.gz",
          "/parser-fixtures/epg-grabber-mini.guide.xml.gz"}) {
      if (!platform::FileExists(root + name)) continue;
      const auto bytes = platform::ReadWholeFile(root + name);
      const auto xml = GunzipBytes(*bytes, 64 << 20);
      ASSERT_TRUE(xml) << name;
      EXPECT_NE(xml->find("<tv"), std::string::npos) << name;
      ++seen;
    }
  }
  EXPECT_GE(seen, 3);
}

}  // namespace
}  // namespace strimora::archive
