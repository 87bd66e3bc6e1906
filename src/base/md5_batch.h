// MD5 digests of many short texts at once (one per channel of a playlist). MD5 works through a
// message one block after the other, so a single message cannot use the width of the vector
// registers; several messages can: their blocks go through the 64 steps side by side, one
// message per lane (16 lanes with AVX-512, 8 with AVX2). Every digest is the same as Md5Hex of
// the message. On a processor without those instructions the messages are hashed one by one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/md5_hasher.h"

namespace strimora::base {

class Md5Batch {
 public:
  enum class Engine { Auto, OneByOne, Avx2, Avx512 };

  // `Auto` takes the widest engine the processor has; an engine it lacks falls back to that.
  explicit Md5Batch(Engine engine = Engine::Auto);
  Md5Batch(const Md5Batch&) = delete;
  Md5Batch& operator=(const Md5Batch&) = delete;

  static bool Supported(Engine engine);
  Engine engine() const { return engine_; }

  // Adds the message `first` followed by `second` (both copied); returns its number, counted
  // from 0 since the last Clear().
  size_t Add(std::string_view first, std::string_view second = {});
  size_t Size() const { return messages_.size(); }
  // Computes the digests of all messages added since the last Clear().
  void Compute();
  // The digest of message `i` (after Compute) as 32 lower-case hexadecimal digits, written into
  // `out` (its storage reused).
  void HexInto(size_t i, std::string& out) const;
  // Forgets the messages, keeping the storage.
  void Clear();

 private:
  struct Message {
    uint32_t offset;  // of its padded blocks in data_
    uint32_t size;    // of the message in bytes
    uint32_t blocks;  // 64-byte blocks after padding
  };

  Engine engine_;
  std::vector<Message> messages_;
  std::vector<unsigned char> data_;  // every message padded as MD5 pads it, one after the other
  std::vector<uint32_t> order_;      // messages by number of blocks
  std::string hex_;                  // 32 digits per message
  Md5Hasher hasher_;                 // one message after the other
};

}  // namespace strimora::base
