#include "base/md5_batch.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define STRIMORA_MD5_LANES 1
#include <immintrin.h>
#endif

#if defined(__GNUC__) && !defined(__clang__)
// GCC 12 warns about the unset pass-through operand inside its own AVX-512 intrinsics.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace strimora::base {
namespace {

constexpr uint32_t kInitA = 0x67452301;
constexpr uint32_t kInitB = 0xefcdab89;
constexpr uint32_t kInitC = 0x98badcfe;
constexpr uint32_t kInitD = 0x10325476;

// Two hexadecimal digits for each byte value.
struct HexPairs {
  char pair[256][2];
  constexpr HexPairs() : pair() {
    constexpr char kHex[] = "0123456789abcdef";
    for (int v = 0; v < 256; ++v) {
      pair[v][0] = kHex[v >> 4];
      pair[v][1] = kHex[v & 15];
    }
  }
};
constexpr HexPairs kHexPairs;

// The digest words a, b, c, d as 32 hexadecimal digits, each word's bytes low byte first.
void WriteHex(uint32_t a, uint32_t b, uint32_t c, uint32_t d, char* out) {
  const uint32_t words[4] = {a, b, c, d};
  for (const uint32_t word : words) {
    for (int byte = 0; byte < 4; ++byte) {
      std::memcpy(out, kHexPairs.pair[(word >> (8 * byte)) & 0xFF], 2);
      out += 2;
    }
  }
}

// The 64 steps of one block: STEP(f, a, b, c, d, j, k, s) stands for
// a = b + ((a + f(b, c, d) + word j + k) rotated left by s).
#define MD5_STEPS(STEP)                    \
  STEP(FF, a, b, c, d, 0, 0xd76aa478, 7)   \
  STEP(FF, d, a, b, c, 1, 0xe8c7b756, 12)  \
  STEP(FF, c, d, a, b, 2, 0x242070db, 17)  \
  STEP(FF, b, c, d, a, 3, 0xc1bdceee, 22)  \
  STEP(FF, a, b, c, d, 4, 0xf57c0faf, 7)   \
  STEP(FF, d, a, b, c, 5, 0x4787c62a, 12)  \
  STEP(FF, c, d, a, b, 6, 0xa8304613, 17)  \
  STEP(FF, b, c, d, a, 7, 0xfd469501, 22)  \
  STEP(FF, a, b, c, d, 8, 0x698098d8, 7)   \
  STEP(FF, d, a, b, c, 9, 0x8b44f7af, 12)  \
  STEP(FF, c, d, a, b, 10, 0xffff5bb1, 17) \
  STEP(FF, b, c, d, a, 11, 0x895cd7be, 22) \
  STEP(FF, a, b, c, d, 12, 0x6b901122, 7)  \
  STEP(FF, d, a, b, c, 13, 0xfd987193, 12) \
  STEP(FF, c, d, a, b, 14, 0xa679438e, 17) \
  STEP(FF, b, c, d, a, 15, 0x49b40821, 22) \
  STEP(GG, a, b, c, d, 1, 0xf61e2562, 5)   \
  STEP(GG, d, a, b, c, 6, 0xc040b340, 9)   \
  STEP(GG, c, d, a, b, 11, 0x265e5a51, 14) \
  STEP(GG, b, c, d, a, 0, 0xe9b6c7aa, 20)  \
  STEP(GG, a, b, c, d, 5, 0xd62f105d, 5)   \
  STEP(GG, d, a, b, c, 10, 0x02441453, 9)  \
  STEP(GG, c, d, a, b, 15, 0xd8a1e681, 14) \
  STEP(GG, b, c, d, a, 4, 0xe7d3fbc8, 20)  \
  STEP(GG, a, b, c, d, 9, 0x21e1cde6, 5)   \
  STEP(GG, d, a, b, c, 14, 0xc33707d6, 9)  \
  STEP(GG, c, d, a, b, 3, 0xf4d50d87, 14)  \
  STEP(GG, b, c, d, a, 8, 0x455a14ed, 20)  \
  STEP(GG, a, b, c, d, 13, 0xa9e3e905, 5)  \
  STEP(GG, d, a, b, c, 2, 0xfcefa3f8, 9)   \
  STEP(GG, c, d, a, b, 7, 0x676f02d9, 14)  \
  STEP(GG, b, c, d, a, 12, 0x8d2a4c8a, 20) \
  STEP(HH, a, b, c, d, 5, 0xfffa3942, 4)   \
  STEP(HH, d, a, b, c, 8, 0x8771f681, 11)  \
  STEP(HH, c, d, a, b, 11, 0x6d9d6122, 16) \
  STEP(HH, b, c, d, a, 14, 0xfde5380c, 23) \
  STEP(HH, a, b, c, d, 1, 0xa4beea44, 4)   \
  STEP(HH, d, a, b, c, 4, 0x4bdecfa9, 11)  \
  STEP(HH, c, d, a, b, 7, 0xf6bb4b60, 16)  \
  STEP(HH, b, c, d, a, 10, 0xbebfbc70, 23) \
  STEP(HH, a, b, c, d, 13, 0x289b7ec6, 4)  \
  STEP(HH, d, a, b, c, 0, 0xeaa127fa, 11)  \
  STEP(HH, c, d, a, b, 3, 0xd4ef3085, 16)  \
  STEP(HH, b, c, d, a, 6, 0x04881d05, 23)  \
  STEP(HH, a, b, c, d, 9, 0xd9d4d039, 4)   \
  STEP(HH, d, a, b, c, 12, 0xe6db99e5, 11) \
  STEP(HH, c, d, a, b, 15, 0x1fa27cf8, 16) \
  STEP(HH, b, c, d, a, 2, 0xc4ac5665, 23)  \
  STEP(II, a, b, c, d, 0, 0xf4292244, 6)   \
  STEP(II, d, a, b, c, 7, 0x432aff97, 10)  \
  STEP(II, c, d, a, b, 14, 0xab9423a7, 15) \
  STEP(II, b, c, d, a, 5, 0xfc93a039, 21)  \
  STEP(II, a, b, c, d, 12, 0x655b59c3, 6)  \
  STEP(II, d, a, b, c, 3, 0x8f0ccc92, 10)  \
  STEP(II, c, d, a, b, 10, 0xffeff47d, 15) \
  STEP(II, b, c, d, a, 1, 0x85845dd1, 21)  \
  STEP(II, a, b, c, d, 8, 0x6fa87e4f, 6)   \
  STEP(II, d, a, b, c, 15, 0xfe2ce6e0, 10) \
  STEP(II, c, d, a, b, 6, 0xa3014314, 15)  \
  STEP(II, b, c, d, a, 13, 0x4e0811a1, 21) \
  STEP(II, a, b, c, d, 4, 0xf7537e82, 6)   \
  STEP(II, d, a, b, c, 11, 0xbd3af235, 10) \
  STEP(II, c, d, a, b, 2, 0x2ad7d2bb, 15)  \
  STEP(II, b, c, d, a, 9, 0xeb86d391, 21)

#if defined(STRIMORA_MD5_LANES)

// One group of messages, one per lane: where each message's blocks start in the data, how many
// blocks it has, and where its digest goes (null for a lane without a message, which repeats
// another lane's message and is not written out).
struct LaneJob {
  const unsigned char* data;
  uint32_t offset[16];
  uint32_t blocks[16];
  char* out[16];
};

uint32_t MaxBlocks(const LaneJob& job, int lanes) {
  uint32_t rounds = 0;
  for (int l = 0; l < lanes; ++l) rounds = std::max(rounds, job.blocks[l]);
  return rounds;
}

__attribute__((target("avx512f"))) void RunLanes16(const LaneJob& job) {
  const uint32_t rounds = MaxBlocks(job, 16);
  alignas(64) uint32_t lastBlock[16];
  for (int l = 0; l < 16; ++l) lastBlock[l] = (job.blocks[l] - 1) * 64;
  const __m512i offset = _mm512_loadu_si512(job.offset);
  const __m512i last = _mm512_load_si512(lastBlock);
  __m512i a = _mm512_set1_epi32(static_cast<int>(kInitA));
  __m512i b = _mm512_set1_epi32(static_cast<int>(kInitB));
  __m512i c = _mm512_set1_epi32(static_cast<int>(kInitC));
  __m512i d = _mm512_set1_epi32(static_cast<int>(kInitD));
  alignas(64) uint32_t words[4][16];
  for (uint32_t round = 0; round < rounds; ++round) {
    // A lane whose message has no more blocks reads its last block again; what it computes
    // is not used.
    const __m512i at = _mm512_add_epi32(
        offset, _mm512_min_epu32(_mm512_set1_epi32(static_cast<int>(round * 64)), last));
    __m512i w[16];
    for (int j = 0; j < 16; ++j) {
      w[j] = _mm512_i32gather_epi32(_mm512_add_epi32(at, _mm512_set1_epi32(4 * j)), job.data, 1);
    }
    const __m512i a0 = a;
    const __m512i b0 = b;
    const __m512i c0 = c;
    const __m512i d0 = d;
#define FF(x, y, z) _mm512_ternarylogic_epi32(x, y, z, 0xCA)  // x ? y : z
#define GG(x, y, z) _mm512_ternarylogic_epi32(z, x, y, 0xCA)  // z ? x : y
#define HH(x, y, z) _mm512_ternarylogic_epi32(x, y, z, 0x96)  // x ^ y ^ z
#define II(x, y, z) _mm512_ternarylogic_epi32(x, y, z, 0x39)  // y ^ (x | ~z)
#define STEP(f, a, b, c, d, j, k, s)                                                           \
  a = _mm512_add_epi32(                                                                        \
      b, _mm512_rol_epi32(                                                                     \
             _mm512_add_epi32(_mm512_add_epi32(a, f(b, c, d)),                                 \
                              _mm512_add_epi32(w[j], _mm512_set1_epi32(static_cast<int>(k)))), \
             s));
    MD5_STEPS(STEP)
#undef STEP
#undef FF
#undef GG
#undef HH
#undef II
    a = _mm512_add_epi32(a, a0);
    b = _mm512_add_epi32(b, b0);
    c = _mm512_add_epi32(c, c0);
    d = _mm512_add_epi32(d, d0);
    _mm512_store_si512(words[0], a);
    _mm512_store_si512(words[1], b);
    _mm512_store_si512(words[2], c);
    _mm512_store_si512(words[3], d);
    for (int l = 0; l < 16; ++l) {
      if (job.out[l] && job.blocks[l] == round + 1) {
        WriteHex(words[0][l], words[1][l], words[2][l], words[3][l], job.out[l]);
      }
    }
  }
}

__attribute__((target("avx2"))) void RunLanes8(const LaneJob& job) {
  const uint32_t rounds = MaxBlocks(job, 8);
  alignas(32) uint32_t lastBlock[8];
  for (int l = 0; l < 8; ++l) lastBlock[l] = (job.blocks[l] - 1) * 64;
  const __m256i offset = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(job.offset));
  const __m256i last = _mm256_load_si256(reinterpret_cast<const __m256i*>(lastBlock));
  const __m256i ones = _mm256_set1_epi32(-1);
  __m256i a = _mm256_set1_epi32(static_cast<int>(kInitA));
  __m256i b = _mm256_set1_epi32(static_cast<int>(kInitB));
  __m256i c = _mm256_set1_epi32(static_cast<int>(kInitC));
  __m256i d = _mm256_set1_epi32(static_cast<int>(kInitD));
  alignas(32) uint32_t words[4][8];
  const auto* base = reinterpret_cast<const int*>(job.data);
  for (uint32_t round = 0; round < rounds; ++round) {
    const __m256i at = _mm256_add_epi32(
        offset, _mm256_min_epu32(_mm256_set1_epi32(static_cast<int>(round * 64)), last));
    __m256i w[16];
    for (int j = 0; j < 16; ++j) {
      w[j] = _mm256_i32gather_epi32(base, _mm256_add_epi32(at, _mm256_set1_epi32(4 * j)), 1);
    }
    const __m256i a0 = a;
    const __m256i b0 = b;
    const __m256i c0 = c;
    const __m256i d0 = d;
#define FF(x, y, z) _mm256_xor_si256(z, _mm256_and_si256(x, _mm256_xor_si256(y, z)))
#define GG(x, y, z) _mm256_xor_si256(y, _mm256_and_si256(z, _mm256_xor_si256(x, y)))
#define HH(x, y, z) _mm256_xor_si256(_mm256_xor_si256(x, y), z)
#define II(x, y, z) _mm256_xor_si256(y, _mm256_or_si256(x, _mm256_xor_si256(z, ones)))
#define ROL(v, s) _mm256_or_si256(_mm256_slli_epi32(v, s), _mm256_srli_epi32(v, 32 - (s)))
#define STEP(f, a, b, c, d, j, k, s)                                                           \
  a = _mm256_add_epi32(                                                                        \
      b, ROL(_mm256_add_epi32(_mm256_add_epi32(a, f(b, c, d)),                                 \
                              _mm256_add_epi32(w[j], _mm256_set1_epi32(static_cast<int>(k)))), \
             s));
    MD5_STEPS(STEP)
#undef STEP
#undef ROL
#undef FF
#undef GG
#undef HH
#undef II
    a = _mm256_add_epi32(a, a0);
    b = _mm256_add_epi32(b, b0);
    c = _mm256_add_epi32(c, c0);
    d = _mm256_add_epi32(d, d0);
    _mm256_store_si256(reinterpret_cast<__m256i*>(words[0]), a);
    _mm256_store_si256(reinterpret_cast<__m256i*>(words[1]), b);
    _mm256_store_si256(reinterpret_cast<__m256i*>(words[2]), c);
    _mm256_store_si256(reinterpret_cast<__m256i*>(words[3]), d);
    for (int l = 0; l < 8; ++l) {
      if (job.out[l] && job.blocks[l] == round + 1) {
        WriteHex(words[0][l], words[1][l], words[2][l], words[3][l], job.out[l]);
      }
    }
  }
}

#endif  // STRIMORA_MD5_LANES

Md5Batch::Engine Widest() {
  if (Md5Batch::Supported(Md5Batch::Engine::Avx512)) return Md5Batch::Engine::Avx512;
  if (Md5Batch::Supported(Md5Batch::Engine::Avx2)) return Md5Batch::Engine::Avx2;
  return Md5Batch::Engine::OneByOne;
}

}  // namespace

bool Md5Batch::Supported(Engine engine) {
  switch (engine) {
    case Engine::Auto:
    case Engine::OneByOne:
      return true;
#if defined(STRIMORA_MD5_LANES)
    case Engine::Avx2:
      return __builtin_cpu_supports("avx2");
    case Engine::Avx512:
      return __builtin_cpu_supports("avx512f");
#else
    case Engine::Avx2:
    case Engine::Avx512:
      return false;
#endif
  }
  return false;
}

Md5Batch::Md5Batch(Engine engine)
    : engine_(engine == Engine::Auto || !Supported(engine) ? Widest() : engine) {}

size_t Md5Batch::Add(std::string_view first, std::string_view second) {
  const size_t size = first.size() + second.size();
  const size_t blocks = (size + 8) / 64 + 1;  // room for the 0x80 byte and the bit length
  const size_t offset = data_.size();
  data_.resize(offset + blocks * 64);  // zero bytes
  unsigned char* p = data_.data() + offset;
  if (!first.empty()) std::memcpy(p, first.data(), first.size());
  if (!second.empty()) std::memcpy(p + first.size(), second.data(), second.size());
  p[size] = 0x80;
  const uint64_t bits = static_cast<uint64_t>(size) * 8;
  for (int i = 0; i < 8; ++i) p[blocks * 64 - 8 + i] = static_cast<unsigned char>(bits >> (8 * i));
  messages_.push_back(
      {static_cast<uint32_t>(offset), static_cast<uint32_t>(size), static_cast<uint32_t>(blocks)});
  return messages_.size() - 1;
}

void Md5Batch::Compute() {
  hex_.assign(messages_.size() * 32, '0');
  const int lanes = engine_ == Engine::Avx512 ? 16 : engine_ == Engine::Avx2 ? 8 : 1;
  // The lanes take offsets as 32-bit numbers.
  if (lanes == 1 || data_.size() > INT32_MAX) {
    std::string hex;
    for (size_t i = 0; i < messages_.size(); ++i) {
      const Message& m = messages_[i];
      hasher_.HexInto(
          std::string_view(reinterpret_cast<const char*>(data_.data()) + m.offset, m.size), {},
          hex);
      hex_.replace(32 * i, 32, hex);
    }
    return;
  }
#if defined(STRIMORA_MD5_LANES)
  // Messages of about the same length share a group, so that few lanes idle while the longest
  // message of the group finishes.
  // (A counting sort by block count; messages of 63 blocks and more share the last count.)
  const auto bucket = [&](const Message& m) { return std::min<uint32_t>(m.blocks, 63); };
  uint32_t starts[65] = {};
  for (const Message& m : messages_) ++starts[bucket(m) + 1];
  for (int b = 1; b <= 64; ++b) starts[b] += starts[b - 1];
  order_.resize(messages_.size());
  for (size_t i = 0; i < messages_.size(); ++i) {
    order_[starts[bucket(messages_[i])]++] = static_cast<uint32_t>(i);
  }
  for (size_t first = 0; first < order_.size(); first += static_cast<size_t>(lanes)) {
    LaneJob job{};
    job.data = data_.data();
    for (int l = 0; l < lanes; ++l) {
      const size_t at = first + static_cast<size_t>(l);
      // A lane without a message of its own repeats the group's first one.
      const uint32_t index = order_[at < order_.size() ? at : first];
      job.offset[l] = messages_[index].offset;
      job.blocks[l] = messages_[index].blocks;
      job.out[l] = at < order_.size() ? hex_.data() + 32 * static_cast<size_t>(index) : nullptr;
    }
    if (lanes == 16) {
      RunLanes16(job);
    } else {
      RunLanes8(job);
    }
  }
#endif
}

void Md5Batch::HexInto(size_t i, std::string& out) const { out.assign(hex_, 32 * i, 32); }

void Md5Batch::Clear() {
  messages_.clear();
  data_.clear();
}

}  // namespace strimora::base
