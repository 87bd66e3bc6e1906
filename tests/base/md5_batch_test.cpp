#include "base/md5_batch.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/md5.h"

using strimora::base::Md5Batch;
using strimora::base::Md5Hex;

namespace {

// Every engine this processor has gives Md5Hex's digest for every message: lengths on both
// sides of the block and padding edges (55, 56, 63, 64 …), two-part messages split anywhere,
// groups that do not fill the lanes, and long messages among short ones.
TEST(Md5Batch, SameDigestsAsOneByOneOnEveryEngine) {
  std::mt19937 random(7);
  std::vector<std::string> messages;
  for (size_t size = 0; size <= 200; ++size) {
    std::string m(size, '\0');
    for (char& c : m) c = static_cast<char>(random());
    messages.push_back(m);
  }
  messages.push_back(std::string(5000, 'x'));
  messages.push_back("Первый канал");

  for (const auto engine :
       {Md5Batch::Engine::OneByOne, Md5Batch::Engine::Avx2, Md5Batch::Engine::Avx512}) {
    if (!Md5Batch::Supported(engine)) continue;
    Md5Batch batch(engine);
    ASSERT_EQ(batch.engine(), engine);
    // Several rounds with different counts, so that the last group of lanes is partly empty.
    for (const size_t count : {size_t{1}, size_t{7}, size_t{17}, messages.size()}) {
      batch.Clear();
      for (size_t i = 0; i < count; ++i) {
        const std::string& m = messages[(i * 37) % messages.size()];
        const size_t cut = m.size() * i / (count + 1);
        EXPECT_EQ(batch.Add(std::string_view(m).substr(0, cut), std::string_view(m).substr(cut)),
                  i);
      }
      batch.Compute();
      std::string hex = "old text";
      for (size_t i = 0; i < count; ++i) {
        batch.HexInto(i, hex);
        EXPECT_EQ(hex, Md5Hex(messages[(i * 37) % messages.size()]))
            << static_cast<int>(engine) << " " << count << " " << i;
      }
    }
  }
}

}  // namespace
