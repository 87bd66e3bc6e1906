/*
 * Computes MD5 hex digests through OpenSSL's EVP interface. The MD5 algorithm is fetched and one
 * digest context allocated once per hasher, and that context is reinitialised for each message.
 * When any of these steps fails, the digest comes from Md5Hex instead.
 */
#include "base/md5_hasher.h"

#include <openssl/evp.h>

#include "base/md5.h"

namespace strimora::base {

struct Md5Hasher::State {
  EVP_MD* md = nullptr;
  EVP_MD_CTX* ctx = nullptr;
};

Md5Hasher::Md5Hasher() : state_(new State) {
  state_->md = EVP_MD_fetch(nullptr, "MD5", nullptr);
  state_->ctx = EVP_MD_CTX_new();
}

Md5Hasher::~Md5Hasher() {
  EVP_MD_CTX_free(state_->ctx);
  EVP_MD_free(state_->md);
  delete state_;
}

std::string Md5Hasher::Hex(std::string_view first, std::string_view second) {
  std::string out;
  HexInto(first, second, out);
  return out;
}

void Md5Hasher::HexInto(std::string_view first, std::string_view second, std::string& out) {
  // Each call checks the setup again; the fallback joins both parts into one string for Md5Hex.
  if (!state_->md || !state_->ctx || !EVP_DigestInit_ex(state_->ctx, state_->md, nullptr)) {
    out = Md5Hex(std::string(first) + std::string(second));
    return;
  }
  EVP_DigestUpdate(state_->ctx, first.data(), first.size());
  EVP_DigestUpdate(state_->ctx, second.data(), second.size());
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_DigestFinal_ex(state_->ctx, digest, &size);
  static const char kHex[] = "0123456789abcdef";
  // Two digits per digest byte, high nibble first: 16 bytes give 32 characters.
  out.resize(size * 2);
  for (unsigned int i = 0; i < size; ++i) {
    out[2 * i] = kHex[digest[i] >> 4];
    out[2 * i + 1] = kHex[digest[i] & 15];
  }
}

}  // namespace strimora::base
