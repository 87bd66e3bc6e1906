// One pass over a text in blocks of 64 bytes that gives, per block, bit masks of where chosen
// bytes occur (bit i = byte i of the block) and of the bytes from 0x80 on. The reader and the
// attribute index use it to learn everything they need about a line in one pass instead of one
// search per byte.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace strimora::channels {

template <size_t N>
struct BlockMasks {
  std::array<uint64_t, N> of{};  // of[k]: where the block holds bytes[k]
  uint64_t high = 0;             // where the block holds a byte >= 0x80
};

// Calls visit(blockStart, masks) for each block of `text` in order, until visit returns false.
// The last block is padded with zero bytes, so `bytes` must not hold a zero byte.
template <size_t N, typename Visit>
void ScanBlocks(std::string_view text, const std::array<char, N>& bytes, Visit&& visit) {
  alignas(16) char tail[64];
  for (size_t start = 0; start < text.size(); start += 64) {
    const char* block = text.data() + start;
    if (text.size() - start < 64) {
      std::memset(tail, 0, sizeof tail);
      std::memcpy(tail, block, text.size() - start);
      block = tail;
    }
    BlockMasks<N> masks;
#if defined(__SSE2__)
    for (int part = 0; part < 4; ++part) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * part));
      const auto shift = static_cast<unsigned>(16 * part);
      masks.high |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(v))) << shift;
      for (size_t k = 0; k < N; ++k) {
        const __m128i eq = _mm_cmpeq_epi8(v, _mm_set1_epi8(bytes[k]));
        masks.of[k] |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(eq)))
                       << shift;
      }
    }
#else
    for (unsigned i = 0; i < 64; ++i) {
      const char c = block[i];
      if (static_cast<unsigned char>(c) >= 0x80) masks.high |= uint64_t{1} << i;
      for (size_t k = 0; k < N; ++k) {
        if (c == bytes[k]) masks.of[k] |= uint64_t{1} << i;
      }
    }
#endif
    if (!visit(start, masks)) return;
  }
}

}  // namespace strimora::channels
