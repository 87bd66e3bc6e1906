// Network utilities shared by the program: the date header, the proxy environment, local
// interface addresses, ICMP ping and the URL text helpers.
#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "base/text.h"
#include "net/http.h"

extern char** environ;

namespace strimora::net {

namespace {

// Indexed by tm_wday (0 = Sunday) and tm_mon (0 = January); the "% 7" and "% 12" in FormatHttpDate
// keep any index inside these tables.
const char* const kDayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// An unset variable and a set but empty one both give an empty text, so callers treat the two
// alike.
std::string EnvValue(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// The host of an address in lower case, without credentials and port.
std::string BareHost(const std::string& url) {
  std::string host = HostOfUrl(url);
  // A bracketed IPv6 literal loses its brackets and port ("[::1]:8080" → "::1"); for other hosts
  // everything from the first colon on is dropped.
  if (!host.empty() && host[0] == '[') {
    const size_t close = host.find(']');
    return base::LowerAscii(host.substr(1, close == std::string::npos ? std::string::npos
                                                                      : close - 1));
  }
  const size_t colon = host.find(':');
  if (colon != std::string::npos) host.resize(colon);
  return base::LowerAscii(host);
}

bool ParseIpv4(const std::string& text, uint32_t& value) {
  in_addr a{};
  // Surrounding spaces are trimmed first. The value is converted to host byte order, so masks and
  // networks compare as plain integers.
  if (inet_pton(AF_INET, base::Trim(text).c_str(), &a) != 1) return false;
  value = ntohl(a.s_addr);
  return true;
}

// Sums the data as big-endian 16-bit words, with an odd last byte padded as the high byte. Carries
// are folded back in and the one's complement of the sum is returned.
uint16_t IcmpChecksum(const uint8_t* data, size_t size) {
  uint32_t sum = 0;
  for (size_t i = 0; i + 1 < size; i += 2) sum += static_cast<uint32_t>(data[i] << 8 | data[i + 1]);
  if (size & 1) sum += static_cast<uint32_t>(data[size - 1] << 8);
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

// One echo over an unprivileged ICMP datagram socket: 1 reply, 0 none, -1 socket not allowed.
int EchoOnce(int sock, const sockaddr_in& to, uint16_t sequence) {
  // An 8-byte echo header followed by 32 payload bytes; the zero initialisation leaves the
  // checksum field at 0 while the checksum is computed over the packet.
  uint8_t packet[8 + 32] = {};
  packet[0] = ICMP_ECHO;
  // The sequence is stored big-endian at bytes 6-7. The reply loop below matches on it alone, not
  // on the identifier in bytes 4-5.
  packet[6] = static_cast<uint8_t>(sequence >> 8);
  packet[7] = static_cast<uint8_t>(sequence);
  for (int i = 0; i < 32; ++i) packet[8 + i] = static_cast<uint8_t>('a' + i % 23);
  const uint16_t sum = IcmpChecksum(packet, sizeof packet);
  packet[2] = static_cast<uint8_t>(sum >> 8);
  packet[3] = static_cast<uint8_t>(sum);
  if (sendto(sock, packet, sizeof packet, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0)
    return 0;
  // One 3-second budget covers every reply read for this echo: each poll waits only for the time
  // left, so unrelated packets cannot extend the wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(3000);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) return 0;
    pollfd p{sock, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) return 0;
    uint8_t reply[128];
    const ssize_t n = recv(sock, reply, sizeof reply, 0);
    // Anything shorter than an ICMP header is ignored. On an ICMP datagram socket the reply is
    // read from its ICMP header onward, so type, code and sequence sit at offsets 0, 1 and 6.
    if (n < 8) continue;
    const uint16_t seq = static_cast<uint16_t>(reply[6] << 8 | reply[7]);
    if (reply[0] == ICMP_ECHOREPLY && reply[1] == 0 && seq == sequence) return 1;
  }
}

// The `ping` program for one echo, when the system does not allow ICMP datagram sockets.
bool PingProgramOnce(const std::string& address) {
  // The child's stdout and stderr go to /dev/null, so only its exit status is used.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // "-c 1" sends a single echo, "-W 3" waits three seconds for the reply, "-s 32" matches the
  // 32-byte payload of EchoOnce, and "-n" skips name lookups.
  std::vector<std::string> args = {"ping", "-n", "-c", "1", "-W", "3", "-s", "32", address};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, "ping", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  // Retries the wait when a signal interrupts it. Without this, a signal could leave status at 0
  // and be read as a successful exit.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// RFC 3986 section 5.2.4.
std::string RemoveDotSegments(std::string input) {
  // Example: "/a/b/../c" moves "/a" and then "/b" to the output; "/../c" becomes "/c" and drops
  // "/b" from the output; then "/c" is appended, giving "/a/c".
  std::string output;
  while (!input.empty()) {
    if (input.starts_with("../")) {
      input.erase(0, 3);
    } else if (input.starts_with("./")) {
      input.erase(0, 2);
    } else if (input.starts_with("/./")) {
      input.erase(0, 2);
    } else if (input == "/.") {
      input = "/";
    } else if (input.starts_with("/../") || input == "/..") {
      // A "/.." removes the output's last segment together with its slash; with no slash left in
      // the output, the whole output is cleared.
      input = input == "/.." ? "/" : input.substr(3);
      const size_t last = output.rfind('/');
      output.erase(last == std::string::npos ? 0 : last);
    } else if (input == "." || input == "..") {
      input.clear();
    } else {
      // Moves the first segment, with its leading slash if it has one, up to the next slash.
      const size_t next = input.find('/', input[0] == '/' ? 1 : 0);
      output += input.substr(0, next);
      input.erase(0, next == std::string::npos ? input.size() : next);
    }
  }
  return output;
}

struct UrlParts {
  std::string scheme, authority, path, query, fragment;
  bool hasScheme = false, hasAuthority = false, hasQuery = false, hasFragment = false;
};

// RFC 3986 appendix B.
UrlParts SplitUrl(const std::string& url) {
  UrlParts p;
  std::string rest = url;
  // The fragment is cut first, so a "?" or ":" after "#" is never taken as a query or a scheme.
  const size_t hash = rest.find('#');
  if (hash != std::string::npos) {
    p.hasFragment = true;
    p.fragment = rest.substr(hash + 1);
    rest.resize(hash);
  }
  const size_t colon = rest.find(':');
  const size_t firstDelim = rest.find_first_of("/?");
  // A colon counts as the scheme's end only when it comes before any "/" or "?" and the text
  // before it starts with a letter followed by letters, digits, "+", "-" or ".". Otherwise, as in
  // "a/b:c", the whole text remains path.
  if (colon != std::string::npos && colon > 0 && (firstDelim == std::string::npos || colon < firstDelim)) {
    bool valid = std::isalpha(static_cast<unsigned char>(rest[0])) != 0;
    for (size_t i = 1; i < colon && valid; ++i) {
      const char c = rest[i];
      valid = std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
    }
    if (valid) {
      p.hasScheme = true;
      p.scheme = rest.substr(0, colon);
      rest.erase(0, colon + 1);
    }
  }
  const size_t question = rest.find('?');
  if (question != std::string::npos) {
    p.hasQuery = true;
    p.query = rest.substr(question + 1);
    rest.resize(question);
  }
  // The authority runs from "//" to the next slash; the query was already removed, so it cannot
  // leak into the authority.
  if (rest.starts_with("//")) {
    p.hasAuthority = true;
    const size_t slash = rest.find('/', 2);
    p.authority = rest.substr(2, slash == std::string::npos ? std::string::npos : slash - 2);
    rest.erase(0, slash == std::string::npos ? rest.size() : slash);
  }
  p.path = rest;
  return p;
}

}  // namespace

std::string FormatHttpDate(std::time_t time, bool withLocalOffset) {
  std::tm t{};
  if (withLocalOffset) {
    localtime_r(&time, &t);
  } else {
    gmtime_r(&time, &t);
  }
  char stamp[32];
  // Year and time only; the day and month names are added below.
  std::snprintf(stamp, sizeof stamp, "%04d %02d:%02d:%02d", t.tm_year + 1900, t.tm_hour, t.tm_min,
                t.tm_sec);
  std::string zone = "GMT";
  if (withLocalOffset) {
    // tm_gmtoff is the offset east of UTC with daylight saving included; "+" for zero.
    const long offset = t.tm_gmtoff;
    // Example: tm_gmtoff 10800 gives 180 minutes, printed as "+0300"; -16200 gives "-0430". The
    // ".2" precision pads each number to two digits.
    const long minutes = (offset < 0 ? -offset : offset) / 60;
    char buf[48];
    std::snprintf(buf, sizeof buf, "%c%.2ld%.2ld", offset < 0 ? '-' : '+', minutes / 60,
                  minutes % 60);
    zone = buf;
  }
  char out[96];
  std::snprintf(out, sizeof out, "%s, %d %s %s %s", kDayNames[t.tm_wday % 7], t.tm_mday,
                kMonthNames[t.tm_mon % 12], stamp, zone.c_str());
  return out;
}

// A scheme prefix shorter than two letters, or no colon at all, falls back to "http".
std::string SystemProxyFor(const std::string& url) {
  const size_t colon = url.find(':');
  const std::string scheme =
      colon != std::string::npos && colon >= 2 ? base::LowerAscii(url.substr(0, colon)) : "http";
  std::string proxy = EnvValue((scheme + "_proxy").c_str());
  // Lookup order: the lower-case variable, then the upper-case one, then all_proxy, which is used
  // only for schemes other than http.
  if (proxy.empty()) proxy = EnvValue((base::UpperText(scheme) + "_PROXY").c_str());
  if (proxy.empty() && scheme != "http") proxy = EnvValue("all_proxy");
  proxy = base::Trim(proxy);
  if (proxy.empty()) return "";
  // The engine and libcurl get "host:port": a leading "http://" and a trailing "/" go.
  if (base::StartsWithNoCase(proxy, "http://")) proxy.erase(0, 7);
  while (!proxy.empty() && proxy.back() == '/') proxy.pop_back();
  if (proxy.empty()) return "";

  // Bypass: "localhost;127.0.0.1;" and the no_proxy entries, ".domain" read as "*.domain",
  // a leading scheme removed, each a wildcard pattern; "<local>" bypasses dotless hosts.
  std::string noProxy = EnvValue("no_proxy");
  if (noProxy.empty()) noProxy = EnvValue("NO_PROXY");
  std::vector<std::string> entries = {"localhost", "127.0.0.1"};
  for (std::string entry : base::Split(base::ReplaceAll(noProxy, ",", ";"), ';')) {
    entry = base::Trim(entry);
    if (entry.empty()) continue;
    const size_t sep = entry.find("://");
    if (sep != std::string::npos) entry.erase(0, sep + 3);
    // ".example.com" becomes "*.example.com", which matches subdomains. A bare "example.com"
    // matches only that exact host, unless it contains wildcards itself.
    if (entry[0] == '.') entry = "*" + entry;
    entries.push_back(entry);
  }
  const std::string host = BareHost(url);
  for (const std::string& entry : entries) {
    if (base::EqualsNoCase(entry, "<local>")) {
      // "<local>" bypasses any host without a dot, such as "intranet"; the remaining entries are
      // still checked for dotted hosts.
      if (host.find('.') == std::string::npos) return "";
      continue;
    }
    if (base::WildcardMatch(host, entry)) return "";
  }
  return proxy;
}

std::string LocalAddresses(std::vector<std::string>* targetList, bool skipLoopback,
                           const std::string& separator) {
  std::string text = separator;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return text;
  for (ifaddrs* i = list; i; i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
    if (!(i->ifa_flags & IFF_UP)) continue;
    if (skipLoopback && (i->ifa_flags & IFF_LOOPBACK)) continue;
    char buf[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr, buf, sizeof buf);
    if (targetList) targetList->push_back(buf);
    text += buf;
    text += separator;
  }
  freeifaddrs(list);
  return text;
}

bool AddressInSubnet(const std::string& address, const std::string& subnet) {
  // A "*" anywhere makes the subnet a wildcard pattern over the dotted text, such as "192.168.*".
  if (subnet.find('*') != std::string::npos) return base::WildcardMatch(address, subnet);
  const size_t slash = subnet.find('/');
  if (slash == std::string::npos) return false;
  uint32_t addr = 0, network = 0, mask = 0;
  if (!ParseIpv4(address, addr) || !ParseIpv4(subnet.substr(0, slash), network) ||
      !ParseIpv4(subnet.substr(slash + 1), mask))
    return false;
  return (mask & addr) == (mask & network);
}

std::string PickLocalAddress(const std::vector<std::string>& list, const std::string& subnet,
                             int defaultIndex) {
  // The subnet search begins at index 1, so the entry at index 0 is returned only through
  // defaultIndex.
  if (!subnet.empty()) {
    for (size_t i = 1; i < list.size(); ++i)
      if (AddressInSubnet(list[i], subnet)) return list[i];
  }
  // A negative or out-of-range defaultIndex gives an empty text when no subnet entry matched.
  if (defaultIndex >= 0 && static_cast<size_t>(defaultIndex) < list.size()) return list[defaultIndex];
  return "";
}

int PingHost(const std::string& host, int count, bool stopAtFirstReply) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  // Only the first IPv4 address from the lookup is pinged; a name that does not resolve gives 0
  // replies.
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return 0;
  sockaddr_in to = *reinterpret_cast<sockaddr_in*>(found->ai_addr);
  freeaddrinfo(found);
  char dotted[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &to.sin_addr, dotted, sizeof dotted);

  // The socket is opened once for all attempts. When the system refuses it, every attempt spawns
  // the ping program instead.
  const int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
  int replies = 0;
  for (int i = 0; i < count; ++i) {
    // Sequences run from 1 upward, so a late reply to an earlier echo never counts for the current
    // one. A count of 0 or less sends nothing and returns 0.
    const bool ok = sock >= 0 ? EchoOnce(sock, to, static_cast<uint16_t>(i + 1)) == 1
                              : PingProgramOnce(dotted);
    if (ok) {
      ++replies;
      if (stopAtFirstReply) break;
    }
  }
  if (sock >= 0) close(sock);
  return replies;
}

std::string UrlEncode(const std::string& text, bool spaceAsPercent) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Three output bytes per input byte is the worst case, when every byte becomes "%XX".
  out.reserve(text.size() * 3);
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
        c == '*' || c == '-' || c == '.') {
      out += ch;
    } else if (c == ' ') {
      out += spaceAsPercent ? "%20" : "+";
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string UrlDecode(const std::string& text) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() + 0 && hex(text[i + 1]) >= 0 &&
               hex(text[i + 2]) >= 0) {
      // Example: "%2F" gives "/". A "%" without two hex digits after it, as in a trailing "%4", is
      // copied unchanged. Decoded bytes are not scanned again, so "%2B" yields "+" and not a
      // space.
      out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

std::string EscapeOptionValue(const std::string& text) {
  // The replacements contain neither "=" nor "|", so the order of the two passes does not matter.
  return base::ReplaceAll(base::ReplaceAll(text, "=", "%3D"), "|", "%7C");
}

bool IsWebAddress(const std::string& text, bool allowFtp) {
  return base::StartsWithNoCase(text, "http://") || base::StartsWithNoCase(text, "https://") ||
         (allowFtp && base::StartsWithNoCase(text, "ftp://"));
}

std::string ResolveUrl(const std::string& baseUrl, const std::string& reference) {
  const UrlParts b = SplitUrl(baseUrl);
  const UrlParts r = SplitUrl(reference);
  UrlParts t;
  // A reference with a scheme keeps all of its own components; only its path is normalised.
  if (r.hasScheme) {
    t = r;
    t.path = RemoveDotSegments(r.path);
  } else {
    if (r.hasAuthority) {
      t.hasAuthority = true;
      t.authority = r.authority;
      t.path = RemoveDotSegments(r.path);
      t.hasQuery = r.hasQuery;
      t.query = r.query;
    } else {
      if (r.path.empty()) {
        t.path = b.path;
        t.hasQuery = r.hasQuery || b.hasQuery;
        t.query = r.hasQuery ? r.query : b.query;
      } else {
        if (r.path[0] == '/') {
          t.path = RemoveDotSegments(r.path);
        } else {
          std::string merged;
          if (b.hasAuthority && b.path.empty()) {
            merged = "/" + r.path;
          } else {
            const size_t last = b.path.rfind('/');
            merged = (last == std::string::npos ? "" : b.path.substr(0, last + 1)) + r.path;
          }
          t.path = RemoveDotSegments(merged);
        }
        t.hasQuery = r.hasQuery;
        t.query = r.query;
      }
      t.hasAuthority = b.hasAuthority;
      t.authority = b.authority;
    }
    t.hasScheme = b.hasScheme;
    t.scheme = b.scheme;
  }
  // The fragment always comes from the reference; a base fragment never carries over.
  t.hasFragment = r.hasFragment;
  t.fragment = r.fragment;
  std::string out;
  if (t.hasScheme) out += t.scheme + ":";
  if (t.hasAuthority) out += "//" + t.authority;
  out += t.path;
  if (t.hasQuery) out += "?" + t.query;
  if (t.hasFragment) out += "#" + t.fragment;
  return out;
}

std::string HostOfUrl(const std::string& url) {
  size_t start = url.find("://");
  start = start == std::string::npos ? 0 : start + 3;
  size_t end = url.find_first_of("/?#", start);
  std::string host = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
  // The last "@" is used, so user information that contains "@" is still removed. The port is
  // kept, and text with no "://" is read from its start.
  const size_t at = host.rfind('@');
  if (at != std::string::npos) host.erase(0, at + 1);
  return host;
}

}  // namespace strimora::net
