#include "base/mask.h"

#include <array>
#include <vector>

#include "base/text.h"

namespace strimora::base {
namespace {

// Names (or last words of names such as "http-proxy-pwd") whose values are secrets.
constexpr std::array<std::string_view, 12> kSecretWords = {
    "password", "pass",   "pwd",   "passwd", "token",    "key",
    "auth",     "secret", "login", "user",   "username", "passcode"};

// Path words of the provider address form "/<word>/<user>/<pass>/…".
constexpr std::array<std::string_view, 4> kAccountPathWords = {"live", "movie", "series",
                                                               "timeshift"};

template <size_t N>
bool IsOneOf(std::string_view word, const std::array<std::string_view, N>& words) {
  const std::string lower = LowerAscii(word);
  for (const auto w : words) {
    if (lower == w) return true;
  }
  return false;
}

// "password", "http-pwd", ":sftp_user", "api.key": the whole name or its last word.
bool IsSecretName(std::string_view name) {
  while (!name.empty() && (name.front() == ':' || name.front() == '-')) name.remove_prefix(1);
  if (name.empty()) return false;
  if (IsOneOf(name, kSecretWords)) return true;
  const size_t cut = name.find_last_of("-_.");
  return cut != std::string_view::npos && IsOneOf(name.substr(cut + 1), kSecretWords);
}

bool IsDigits(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// "123", "123.ts", "123.m3u8": the stream number that ends "/<user>/<pass>/<number>".
bool IsStreamNumber(std::string_view segment) {
  const size_t dot = segment.find('.');
  if (dot == std::string_view::npos) return IsDigits(segment);
  const std::string ext = LowerAscii(segment.substr(dot + 1));
  return IsDigits(segment.substr(0, dot)) && (ext == "ts" || ext == "m3u8");
}

// Masks the user and password segments of the provider path forms; `path` starts with "/".
std::string MaskPath(std::string_view path) {
  std::vector<std::string> segments = Split(path.substr(1), '/');
  bool masked = false;
  if (segments.size() >= 4 && IsOneOf(segments[0], kAccountPathWords) && !segments[1].empty() &&
      !segments[2].empty()) {
    segments[1] = segments[2] = std::string(kMask);
    masked = true;
  } else if (segments.size() == 3 && !segments[0].empty() && !segments[1].empty() &&
             IsStreamNumber(segments[2])) {
    segments[0] = segments[1] = std::string(kMask);
    masked = true;
  }
  if (!masked) return std::string(path);
  std::string out;
  for (const auto& segment : segments) out += "/" + segment;
  return out;
}

// "a=1&password=x&b=2" → "a=1&password=***&b=2".
std::string MaskQuery(std::string_view query) {
  std::string out;
  const auto parts = Split(query, '&');
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out.push_back('&');
    const size_t eq = parts[i].find('=');
    if (eq != std::string::npos && eq + 1 < parts[i].size() &&
        IsSecretName(std::string_view(parts[i]).substr(0, eq))) {
      out += parts[i].substr(0, eq + 1);
      out += kMask;
    } else {
      out += parts[i];
    }
  }
  return out;
}

// "user:pass@host:3128" → "***@host:3128"; text without a "user:pass@" start stays.
std::string MaskBareUserInfo(std::string_view text) {
  const size_t at = text.find('@');
  if (at == std::string_view::npos || at == 0) return std::string(text);
  const std::string_view user = text.substr(0, at);
  if (user.find(':') == std::string_view::npos || user.find('/') != std::string_view::npos) {
    return std::string(text);
  }
  return std::string(kMask) + std::string(text.substr(at));
}

bool IsSchemeChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '-' || c == '.';
}

bool IsNameChar(char c) { return IsSchemeChar(c) || c == '_' || c == ':'; }

// Where an address or a value written in a log line ends.
bool IsWordEnd(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '"' || c == '\'' || c == '<' ||
         c == '>';
}

// Plain text (no address in it): "name=value" pairs with a secret name, and bare user info.
std::string MaskPlainText(std::string_view text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    if (IsWordEnd(text[i])) {
      out.push_back(text[i++]);
      continue;
    }
    size_t end = i;
    while (end < text.size() && !IsWordEnd(text[end])) ++end;
    const std::string_view word = text.substr(i, end - i);
    const size_t eq = word.find('=');
    if (eq == std::string_view::npos) {
      out += MaskBareUserInfo(word);
    } else {
      // The name is the run of name characters just before "=" ("?password=", ":http-pwd=").
      size_t nameStart = eq;
      while (nameStart > 0 && IsNameChar(word[nameStart - 1])) --nameStart;
      const std::string_view name = word.substr(nameStart, eq - nameStart);
      std::string_view value = word.substr(eq + 1);
      const size_t valueEnd = value.find('&');
      const std::string_view rest =
          valueEnd == std::string_view::npos ? std::string_view() : value.substr(valueEnd);
      if (valueEnd != std::string_view::npos) value = value.substr(0, valueEnd);
      out += word.substr(0, eq + 1);
      if (IsSecretName(name) && !value.empty()) {
        out += kMask;
      } else {
        out += MaskBareUserInfo(value);
      }
      if (!rest.empty()) out += "&" + MaskPlainText(rest.substr(1));
    }
    i = end;
  }
  return out;
}

bool IsWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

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
    if (end == value || text.substr(value, end - value) == kMask) continue;
    out.append(text.substr(done, value - done));
    out += kMask;
    done = end;
  }
  out.append(text.substr(done));
  return out;
}

namespace {

// User info, account path segments and secret query values of an address.
std::string MaskAddressParts(std::string_view address) {
  const size_t scheme = address.find("://");
  if (scheme == std::string_view::npos) return std::string(address);
  const size_t hostStart = scheme + 3;
  size_t hostEnd = address.find_first_of("/?#", hostStart);
  if (hostEnd == std::string_view::npos) hostEnd = address.size();
  std::string out(address.substr(0, hostStart));
  // User info: masked when there is some ("udp://@239.0.0.1:1234" has none).
  const size_t at = address.rfind('@', hostEnd);
  if (at != std::string_view::npos && at > hostStart) {
    out += kMask;
    out += address.substr(at, hostEnd - at);
  } else {
    out += address.substr(hostStart, hostEnd - hostStart);
  }
  size_t queryStart = address.find_first_of("?#", hostEnd);
  if (queryStart == std::string_view::npos) queryStart = address.size();
  if (queryStart > hostEnd) out += MaskPath(address.substr(hostEnd, queryStart - hostEnd));
  if (queryStart == address.size()) return out;
  if (address[queryStart] == '#') return out + std::string(address.substr(queryStart));
  size_t fragment = address.find('#', queryStart);
  if (fragment == std::string_view::npos) fragment = address.size();
  out += '?';
  out += MaskQuery(address.substr(queryStart + 1, fragment - queryStart - 1));
  out += address.substr(fragment);
  return out;
}

}  // namespace

std::string MaskCredentials(std::string_view address) {
  return MaskCookies(MaskAddressParts(address));
}

std::string MaskLogLine(std::string_view line) {
  std::string out;
  size_t done = 0;
  size_t search = 0;
  while (true) {
    const size_t mark = line.find("://", search);
    if (mark == std::string_view::npos) break;
    size_t start = mark;
    while (start > done && IsSchemeChar(line[start - 1])) --start;
    if (start == mark) {  // "://" with no scheme before it
      search = mark + 3;
      continue;
    }
    size_t end = mark + 3;
    while (end < line.size() && !IsWordEnd(line[end])) ++end;
    out += MaskPlainText(line.substr(done, start - done));
    out += MaskCredentials(line.substr(start, end - start));
    done = search = end;
  }
  out += MaskPlainText(line.substr(done));
  // Cookie values, also where a blank inside a header suffix cut the address short.
  return MaskCookies(out);
}

}  // namespace strimora::base
