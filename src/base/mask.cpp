#include "base/mask.h"

#include <array>

#include "base/text.h"

namespace strimora::base {
namespace {

constexpr std::array<std::string_view, 10> kSecretParams = {
    "password", "pass", "pwd", "passwd", "token", "key", "auth", "secret", "login", "username"};

bool IsSecretParam(std::string_view name) {
  const std::string lower = LowerAscii(name);
  for (const auto secret : kSecretParams) {
    if (lower == secret) return true;
  }
  return false;
}

std::string MaskUserInfo(std::string_view address) {
  const size_t scheme = address.find("://");
  if (scheme == std::string_view::npos) return std::string(address);
  const size_t hostStart = scheme + 3;
  size_t hostEnd = address.find_first_of("/?#", hostStart);
  if (hostEnd == std::string_view::npos) hostEnd = address.size();
  const size_t at = address.rfind('@', hostEnd);
  if (at == std::string_view::npos || at < hostStart) return std::string(address);
  return std::string(address.substr(0, hostStart)) + "***@" + std::string(address.substr(at + 1));
}

}  // namespace

std::string MaskCredentials(std::string_view address) {
  std::string masked = MaskUserInfo(address);
  const size_t query = masked.find('?');
  if (query == std::string::npos) return masked;
  std::string out = masked.substr(0, query + 1);
  size_t fragment = masked.find('#', query);
  const std::string tail = fragment == std::string::npos ? "" : masked.substr(fragment);
  const std::string_view params =
      std::string_view(masked).substr(query + 1, (fragment == std::string::npos ? masked.size() : fragment) - query - 1);
  const auto parts = Split(params, '&');
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out.push_back('&');
    const size_t eq = parts[i].find('=');
    if (eq != std::string::npos && IsSecretParam(std::string_view(parts[i]).substr(0, eq))) {
      out += parts[i].substr(0, eq + 1) + "***";
    } else {
      out += parts[i];
    }
  }
  return out + tail;
}

}  // namespace strimora::base
