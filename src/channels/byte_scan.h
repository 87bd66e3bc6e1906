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
  std::array<uint64_t, N> of{};  // of[k]: where the block holds the k-th chosen byte
  uint64_t high = 0;             // where the block holds a byte >= 0x80
};

namespace detail {

#if defined(__SSE2__)
inline uint64_t MaskOf(__m128i bytes, __m128i chosen, unsigned shift) {
  return static_cast<uint64_t>(
             static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, chosen))))
         << shift;
}

template <char... Bytes>
void BlockMasksOf(const char* block, BlockMasks<sizeof...(Bytes)>& masks) {
  for (unsigned part = 0; part < 4; ++part) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * part));
    const unsigned shift = 16 * part;
    masks.high |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(v))) << shift;
    size_t k = 0;
    ((masks.of[k] |= MaskOf(v, _mm_set1_epi8(Bytes), shift), ++k), ...);
  }
}
#else
template <char... Bytes>
void BlockMasksOf(const char* block, BlockMasks<sizeof...(Bytes)>& masks) {
  for (unsigned i = 0; i < 64; ++i) {
    const char c = block[i];
    if (static_cast<unsigned char>(c) >= 0x80) masks.high |= uint64_t{1} << i;
    size_t k = 0;
    ((masks.of[k] |= static_cast<uint64_t>(c == Bytes) << i, ++k), ...);
  }
}
#endif

}  // namespace detail

// Calls visit(blockStart, masks) for each block of `text` in order, until visit returns false;
// masks.of[k] tells where the k-th of `Bytes` occurs. The last block is padded with zero bytes,
// so `Bytes` must not hold a zero byte.
template <char... Bytes, typename Visit>
void ScanBlocks(std::string_view text, Visit&& visit) {
  static_assert(((Bytes != 0) && ...), "the padding would match a zero byte");
  alignas(16) char tail[64];
  for (size_t start = 0; start < text.size(); start += 64) {
    const char* block = text.data() + start;
    if (text.size() - start < 64) {
      std::memset(tail, 0, sizeof tail);
      std::memcpy(tail, block, text.size() - start);
      block = tail;
    }
    BlockMasks<sizeof...(Bytes)> masks;
    detail::BlockMasksOf<Bytes...>(block, masks);
    if (!visit(start, masks)) return;
  }
}

}  // namespace strimora::channels
