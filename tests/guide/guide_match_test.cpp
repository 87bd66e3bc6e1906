// Automatic guide matching: the n-gram score against a literal implementation of its formulas
// (kept here) on names from the test corpus, the rules of the choice (exact hit, ties, the
// threshold), the shift of the JTV source in different zones, and the zone offsets.
#include "guide/guide_match.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "base/text.h"
#include "support/test_support.h"

namespace strimora::guide {
namespace {

// The score exactly as described: every n from 1 to the limit, every gram of one text looked
// for at every position of the other, 16-bit counts, halves rounded to even.
std::pair<uint16_t, uint16_t> LiteralCount(const std::string& a, const std::string& b, int n) {
  uint16_t tried = 0, found = 0;
  if (static_cast<int>(a.size()) < n) return {0, 0};
  for (int p = 1; p <= static_cast<int>(a.size()) - n + 1; ++p) {
    ++tried;
    const std::string gram = a.substr(p - 1, n);
    for (int q = 1; q <= static_cast<int>(b.size()) - n + 1; ++q) {
      if (b.substr(q - 1, n) == gram) {
        ++found;
        break;
      }
    }
  }
  return {tried, found};
}

int LiteralSimilarity(int limit, const std::string& a, const std::string& b) {
  const std::string fa = FoldForGrams(a), fb = FoldForGrams(b);
  uint16_t tried = 0, found = 0;
  for (int n = 1; n <= limit; ++n) {
    const auto ab = LiteralCount(fa, fb, n), ba = LiteralCount(fb, fa, n);
    tried = static_cast<uint16_t>(tried + ab.first + ba.first);
    found = static_cast<uint16_t>(found + ab.second + ba.second);
  }
  if (tried == 0) return 0;
  std::fesetround(FE_TONEAREST);
  return static_cast<int>(std::nearbyint(found * 100.0 / tried));
}

// Channel names ("#EXTINF…,Name") of a corpus list.
std::vector<std::string> CorpusNames(const std::string& file, size_t count) {
  std::vector<std::string> names;
  for (const std::string& line :
       base::Split(test::ReadFile(test::DataDir() + "/m3u/" + file), '\n')) {
    if (!line.starts_with("#EXTINF")) continue;
    const size_t comma = line.rfind(',');
    if (comma == std::string::npos) continue;
    names.push_back(base::Trim(line.substr(comma + 1)));
    if (names.size() == count) break;
  }
  return names;
}

TEST(GuideMatch, FastScoreEqualsTheLiteralOne) {
  std::vector<std::string> names = CorpusNames("iptv-org-history/2021-08_channels_ru.m3u", 40);
  const auto more = CorpusNames("iptv-org-2026/by.m3u", 20);
  names.insert(names.end(), more.begin(), more.end());
  ASSERT_GE(names.size(), 40u);
  // Short, empty, repeated letters, case, letters outside the code page, a long text whose
  // counts wrap at 65,536.
  names.insert(names.end(), {"", "a", "aaaa", "ПЕРВЫЙ канал", "Первый", "Ελληνικά TV",
                             std::string(300, 'x') + "y"});
  int compared = 0;
  for (size_t i = 0; i < names.size(); ++i) {
    for (size_t j = 0; j < names.size(); j += 3) {
      for (const int limit : {100, 3}) {
        ASSERT_EQ(NameSimilarity(limit, names[i], names[j]),
                  LiteralSimilarity(limit, names[i], names[j]))
            << names[i] << " | " << names[j] << " | " << limit;
        ++compared;
      }
    }
  }
  EXPECT_GT(compared, 1000);
  // The per-length counts agree as well.
  EXPECT_EQ(CountSharedGrams("Первый", "первый канал", 2), (std::pair<uint16_t, uint16_t>{5, 5}));
  EXPECT_EQ(CountSharedGrams("abc", "ab", 3), (std::pair<uint16_t, uint16_t>{1, 0}));
  EXPECT_EQ(CountSharedGrams("ab", "abc", 3), (std::pair<uint16_t, uint16_t>{0, 0}));
}

TEST(GuideMatch, ChoiceRules) {
  EXPECT_EQ(NormaliseChannelName("Первый канал"), "Первый");
  EXPECT_EQ(NormaliseChannelName("Sport_1 - Канал HD"), "Sport1HD");
  // After normalisation both are "Первый": score 100, the name is stored.
  GuideMatch m = MatchChannel("Первый канал", {"Россия 1", "Первый"}, GuideSourcePreset::Other);
  EXPECT_EQ(m.score, 100);
  EXPECT_EQ(m.guideName, "Первый");
  EXPECT_FALSE(m.shiftSet);
  // An exact hit stores an empty name (the channel's own name finds the same file).
  m = MatchChannel("Россия 1", {"Россия 1", "Первый"}, GuideSourcePreset::Xmltv);
  EXPECT_EQ(m.score, kExactHit);
  EXPECT_EQ(m.guideName, "");
  EXPECT_TRUE(m.shiftSet);
  EXPECT_EQ(m.shift, 0);
  // Two entries with the same best score: the later one.
  EXPECT_EQ(NameSimilarity(100, "abx", "abc"), NameSimilarity(100, "aby", "abc"));
  EXPECT_EQ(MatchChannel("abc", {"abx", "aby"}, GuideSourcePreset::Other).guideName, "aby");
  // The threshold: 20 keeps the field empty, 21 takes the entry.
  ASSERT_EQ(NameSimilarity(100, "abcdzzzzzz", "abc"), 20);
  ASSERT_EQ(NameSimilarity(100, "bcdzzzb", "abc"), 21);
  EXPECT_EQ(MatchChannel("abc", {"abcdzzzzzz"}, GuideSourcePreset::Other).guideName, "");
  EXPECT_EQ(MatchChannel("abc", {"bcdzzzb"}, GuideSourcePreset::Other).guideName, "bcdzzzb");
  EXPECT_EQ(MatchChannel("abc", {"bcdzzzb", "abcdzzzzzz"}, GuideSourcePreset::Other).guideName,
            "bcdzzzb");
  // No guide names: nothing chosen.
  EXPECT_EQ(MatchChannel("abc", {}, GuideSourcePreset::Other).guideName, "");
}

TEST(GuideMatch, ZoneOffsetsAndTheJtvShift) {
  EXPECT_EQ(UtcOffsetHours("Russian Standard Time"), 3);
  EXPECT_EQ(UtcOffsetHours("Europe/Moscow"), 3);
  EXPECT_EQ(UtcOffsetHours("Asia/Kolkata"), 5);  // +5:30, whole hours
  EXPECT_EQ(UtcOffsetHours("No such zone"), 0);
  EXPECT_EQ(UtcOffsetHours("../../etc/passwd"), 0);
  struct Case {
    const char* tz;
    int shift;
  };
  for (const Case c : {Case{"Etc/GMT-3", 0}, Case{"Etc/GMT-2", 1}, Case{"UTC", 3}}) {
    SCOPED_TRACE(c.tz);
    test::EnvGuard tz("TZ", c.tz);
    ::tzset();
    const GuideMatch m = MatchChannel("x", {"y"}, GuideSourcePreset::Jtv);
    EXPECT_TRUE(m.shiftSet);
    EXPECT_EQ(m.shift, c.shift);
  }
  ::tzset();
}

TEST(GuideMatch, AllChannelsMatchLikeOneByOne) {
  const auto channels = CorpusNames("iptv-org-history/2021-08_channels_ru.m3u", 120);
  const auto guide = CorpusNames("iptv-org-2026/ru_smotrim.m3u", 60);
  const auto all = MatchChannels(channels, guide, GuideSourcePreset::Other);
  ASSERT_EQ(all.size(), channels.size());
  int named = 0;
  for (size_t i = 0; i < channels.size(); ++i) {
    const GuideMatch one = MatchChannel(channels[i], guide, GuideSourcePreset::Other);
    EXPECT_EQ(all[i].guideName, one.guideName) << channels[i];
    EXPECT_EQ(all[i].score, one.score);
    named += !one.guideName.empty();
    // The skipped pairs change nothing: the choice is the last entry with the highest score.
    int best = -1;
    std::string chosen;
    for (const std::string& g : guide) {
      const int score =
          NameSimilarity(100, NormaliseChannelName(g), NormaliseChannelName(channels[i]));
      if (score >= best) {
        best = score;
        chosen = g;
      }
    }
    if (one.score != kExactHit) EXPECT_EQ(one.guideName, best >= kMatchThreshold ? chosen : "");
  }
  EXPECT_GT(named, 0);
  std::atomic<bool> cancel{true};
  const auto stopped = MatchChannels(channels, guide, GuideSourcePreset::Other, &cancel);
  EXPECT_TRUE(std::all_of(stopped.begin(), stopped.end(),
                          [](const GuideMatch& m) { return m.score == 0; }));
}

}  // namespace
}  // namespace strimora::guide
