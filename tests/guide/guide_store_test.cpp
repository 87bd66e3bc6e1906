// Finding a channel's guide file, the name index, the cache (null results too) and its safety
// when the window, the outdated test and an update use it at once.
#include "guide/guide_store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "base/datetime.h"
#include "guide/jtv.h"
#include "support/test_support.h"

namespace strimora::guide {
namespace {

using test::TempDir;
using test::WriteFile;

// A JTV pair with the given titles, one hour apart from 2024-01-01 00:00.
void WriteJtvPair(const std::string& base, const std::vector<std::string>& titles) {
  std::string ndx, pdt(26, 'h');
  auto put16 = [](std::string& s, uint16_t v) {
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>(v >> 8));
  };
  put16(ndx, static_cast<uint16_t>(titles.size()));
  const uint64_t day2024 = 133485408000000000ULL;  // 2024-01-01 00:00 as FILETIME
  for (size_t i = 0; i < titles.size(); ++i) {
    put16(ndx, 0);
    const uint64_t ft = day2024 + i * 36000000000ULL;
    for (int b = 0; b < 8; ++b) ndx.push_back(static_cast<char>((ft >> (8 * b)) & 0xFF));
    put16(ndx, static_cast<uint16_t>(pdt.size()));
    put16(pdt, static_cast<uint16_t>(titles[i].size()));
    pdt += titles[i];
  }
  WriteFile(base + ".ndx", ndx);
  WriteFile(base + ".pdt", pdt);
}

class GuideStoreTest : public ::testing::Test {
 protected:
  TempDir dir;
  GuideStore store{dir.path()};
};

TEST_F(GuideStoreTest, FileFindingTriesTheFourCandidatesAndTheIndex) {
  WriteFile(dir.File("Sport_1.txt"), "2024-01-01\n10:00 Match\n");
  WriteJtvPair(dir.File("A_B"), {"Jtv one", "Jtv two"});
  WriteFile(dir.File("Movie Box.txt"), "2024-01-01\n10:00 Film\n");
  WriteFile(dir.File("0123456789abcdef0123456789abcdef.pdt"), "20240101100000 +0000 Indexed\n");
  WriteFile(dir.File(".index"),
            "Other=x.pdt\r\nКанал Один=0123456789abcdef0123456789abcdef.pdt\n"
            "Gone=missing.pdt\nEvil=../Sport_1.txt\n");
  store.LoadIndex();

  struct Case {
    const char* name;
    GuideFileKind kind;
    const char* file;
  } cases[] = {
      {"Sport 1", GuideFileKind::Text, "Sport_1.txt"},  // " " → "_"
      {"A-B", GuideFileKind::JtvPair, "A_B"},           // "-" → "_", a pair
      {"A B", GuideFileKind::JtvPair, "A_B"},
      {"Movie_Box", GuideFileKind::Text, "Movie Box.txt"},                          // "_" → " "
      {"канал один", GuideFileKind::Text, "0123456789abcdef0123456789abcdef.pdt"},  // index
      {"Канал_Один", GuideFileKind::Text, "0123456789abcdef0123456789abcdef.pdt"},
      {"Gone", GuideFileKind::None, ""},        // indexed file missing
      {"Evil", GuideFileKind::None, ""},        // index value outside the folder
      {"../Sport_1", GuideFileKind::None, ""},  // a name is never a path
      {"Nothing", GuideFileKind::None, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const GuideFile f = store.FindFile(c.name);
    EXPECT_EQ(f.kind, c.kind);
    if (c.kind != GuideFileKind::None) {
      EXPECT_EQ(f.path, dir.File(c.file));
    }
  }
}

TEST_F(GuideStoreTest, LoadBuildsHeaderAndEndMarkerAndCachesNullUntilCleared) {
  WriteFile(dir.File("Ch.txt"), "2024-01-01\n10:00 First\n12:30 Second\n");
  WriteFile(dir.File("Headers.txt"), "2024-01-01\n#PROGRAMDATE: 2024-01-02\n");
  const GuidePtr list = store.Load("Ch");
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 4u);
  EXPECT_EQ((*list)[0].title, "Ch");
  EXPECT_EQ((*list)[0].start, 0);
  EXPECT_EQ((*list)[2].title, "Second");
  EXPECT_EQ((*list)[3].title, "-");
  EXPECT_DOUBLE_EQ((*list)[3].start, (*list)[2].start + 1.0 / 3.0);
  EXPECT_EQ(store.Load("Ch"), list);  // the same list from the cache

  // Only headers: null, and the null is cached (a file appearing later is not seen).
  EXPECT_FALSE(store.Load("Headers"));
  EXPECT_FALSE(store.Load("Missing"));
  EXPECT_EQ(store.CachedCount(), 3u);
  WriteFile(dir.File("Missing.txt"), "2024-01-01\n10:00 Now here\n");
  EXPECT_FALSE(store.Load("Missing"));
  store.ClearCache();
  ASSERT_TRUE(store.Load("Missing"));
  EXPECT_EQ((*store.Load("Missing"))[1].title, "Now here");
}

TEST_F(GuideStoreTest, JtvPairIsReadThroughTheStore) {
  WriteJtvPair(dir.File("Kino"), {"Фильм", "\xD4\xE8\xEB\xFC\xEC 2"});  // UTF-8, Windows-1251
  const GuidePtr list = store.Load("Kino");
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 4u);
  EXPECT_EQ((*list)[1].title, "Фильм");
  EXPECT_EQ((*list)[2].title, "Фильм 2");
  EXPECT_EQ(base::FormatDateTime("yyyy-MM-dd HH:mm", (*list)[2].start), "2024-01-01 01:00");
}

// Three threads load guides while a fourth clears the cache, as the window, the outdated test
// and an update do; run under ThreadSanitizer this shows the cache needs no other care.
TEST_F(GuideStoreTest, ConcurrentLoadsAndClearsAreSafe) {
  for (int i = 0; i < 40; ++i) {
    WriteFile(dir.File("C" + std::to_string(i) + ".txt"),
              "2024-01-01\n10:00 Title " + std::to_string(i) + "\n11:00 Next\n");
  }
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; ++t) {
    readers.emplace_back([&, t] {
      for (int round = 0; round < 30; ++round) {
        for (int i = 0; i < 40; ++i) {
          const GuidePtr list = store.Load("C" + std::to_string((i + t * 7) % 40));
          if (!list || list->size() != 4) wrong.fetch_add(1);
        }
      }
    });
  }
  std::thread clearer([&] {
    for (int i = 0; i < 200 && !stop.load(); ++i) {
      store.ClearCache();
      store.LoadIndex();
      std::this_thread::yield();
    }
  });
  for (auto& r : readers) r.join();
  stop.store(true);
  clearer.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace strimora::guide
