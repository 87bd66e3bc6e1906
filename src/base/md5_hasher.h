// MD5 digests of many short texts in a row (one per channel of a playlist): the digest
// algorithm is looked up once and the context reused, which Md5Hex does afresh on every call.
#pragma once

#include <string>
#include <string_view>

namespace strimora::base {

class Md5Hasher {
 public:
  Md5Hasher();
  ~Md5Hasher();
  Md5Hasher(const Md5Hasher&) = delete;
  Md5Hasher& operator=(const Md5Hasher&) = delete;

  // The same 32 lower-case hexadecimal digits as Md5Hex of the concatenated parts.
  std::string Hex(std::string_view bytes) { return Hex(bytes, {}); }
  std::string Hex(std::string_view first, std::string_view second);
  // The same digits written into `out` (its storage reused).
  void HexInto(std::string_view first, std::string_view second, std::string& out);

 private:
  struct State;
  State* state_;
};

}  // namespace strimora::base
