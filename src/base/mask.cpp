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

bool IsWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

constexpr std::string_view kCookieMask = "***";

// Where a cookie value that starts at `from` ends: "=" forms end at "&", a quote, a bar or a
// line end; header forms (":") at the line end.
size_t CookieValueEnd(std::string_view text, size_t from, bool header) {
  const char* stops = header ? "\r\n" : "&\"'|\r\n";
  const size_t end = text.find_first_of(stops, from);
  return end == std::string_view::npos ? text.size() : end;
}

}  // namespace

std::string MaskCookies(std::string_view text) {
  constexpr std::string_view kWord = "cookie";
  const std::string lower = LowerAscii(text);
  std::string out;
  size_t done = 0;
  for (size_t hit = lower.find(kWord); hit != std::string::npos; hit = lower.find(kWord, hit + 1)) {
    // A word of its own ("Cookie", "http-cookie", "Set-Cookie"), not "nocookie" or "cookies".
    if (hit < done || (hit > 0 && IsWordChar(text[hit - 1]))) continue;
    size_t at = hit + kWord.size();
    while (at < text.size() && text[at] == ' ') ++at;
    if (at >= text.size() || (text[at] != '=' && text[at] != ':')) continue;
    const bool header = text[at] == ':';
    size_t value = at + 1;
    while (header && value < text.size() && text[value] == ' ') ++value;
    const size_t end = CookieValueEnd(text, value, header);
    if (end == value || text.substr(value, end - value) == kCookieMask) continue;
    out.append(text.substr(done, value - done));
    out += kCookieMask;
    done = end;
  }
  out.append(text.substr(done));
  return out;
}

std::string MaskCredentials(std::string_view address) {
  std::string masked = MaskCookies(MaskUserInfo(address));
  const size_t query = masked.find('?');
  if (query == std::string::npos) return masked;
  std::string out = masked.substr(0, query + 1);
  size_t fragment = masked.find('#', query);
  const std::string tail = fragment == std::string::npos ? "" : masked.substr(fragment);
  const std::string_view params = std::string_view(masked).substr(
      query + 1, (fragment == std::string::npos ? masked.size() : fragment) - query - 1);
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
