/*
 * Holds the pure parts of the remote-control server. It turns a request target into a route and a
 * RemoteCommand, builds the channel-name array with a cache, writes the XML settings and about
 * documents, and builds the favicon in memory. It also checks that a peer is loopback, private or
 * link-local. A request flows from RequestPath to RouteOf to the route's builder, with
 * ContentTypeOf giving the content type. The only network data read here is the address structures
 * passed in.
 */
#include "remote/remote_protocol.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <array>
#include <climits>
#include <cstdint>

#include "base/text.h"

namespace strimora::remote {
namespace {

int ReadClampedNumber(std::string_view text) {
  const int64_t n = base::ReadNumber(text);
  // Values outside the int range are clamped, so "99999999999" gives INT_MAX.
  if (n > INT_MAX) return INT_MAX;
  if (n < INT_MIN) return INT_MIN;
  return static_cast<int>(n);
}

bool NeedsEscape(unsigned char c) {
  // 0xe2 is stopped on so the loop can check whether it starts U+2028 or U+2029.
  return c == '"' || c == '\\' || c < 0x20 || c == 0x7f || c == 0xe2;
}

void AppendEscapedName(std::string& out, std::string_view name) {
  static constexpr char kHex[] = "0123456789abcdef";
  size_t i = 0;
  while (i < name.size()) {
    // Runs of plain bytes in one piece.
    size_t run = i;
    while (run < name.size() && !NeedsEscape(static_cast<unsigned char>(name[run]))) ++run;
    // Bytes that need no escape are copied in one append.
    out.append(name.data() + i, run - i);
    if (run >= name.size()) return;
    i = run;
    const auto c = static_cast<unsigned char>(name[i]);
    if (c == '\\') {
      out += "\\\\";
    } else if (c < 0x20 || c == 0x7f) {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else if (c == 0xe2 && i + 2 < name.size() &&
               static_cast<unsigned char>(name[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(name[i + 2]) == 0xa8 ||
                static_cast<unsigned char>(name[i + 2]) == 0xa9)) {
      // U+2028 and U+2029 end a line inside a string for older JavaScript engines.
      out += static_cast<unsigned char>(name[i + 2]) == 0xa8 ? "\\u2028" : "\\u2029";
      // This skips the two continuation bytes; with the ++i below, all three bytes of the
      // character are consumed.
      i += 2;
    } else if (c != '"') {  // double quotes are dropped
      // A 0xe2 that does not start U+2028 or U+2029 is copied unchanged, along with the rest of
      // its character.
      out += static_cast<char>(c);
    }
    ++i;
  }
}

bool IsAllowedV4(uint32_t hostOrder) {
  const uint32_t a = hostOrder;
  return (a >> 24) == 127 ||                  // loopback 127/8
         (a >> 24) == 10 ||                   // 10/8
         (a >> 20) == ((172u << 4) | 1) ||    // 172.16/12
         (a >> 16) == ((192u << 8) | 168) ||  // 192.168/16
         (a >> 16) == ((169u << 8) | 254);    // link-local 169.254/16
}

std::string BuildFavicon() {
  // A play triangle on a screen outline; '#' is the light colour.
  static constexpr std::array<std::string_view, 16> kRows = {
      "                ", " ############## ", " #            # ", " #   #        # ",
      " #   ###      # ", " #   #####    # ", " #   #######  # ", " #   ######## # ",
      " #   #######  # ", " #   #####    # ", " #   ###      # ", " #   #        # ",
      " #            # ", " ############## ", "     ######     ", "                "};
  std::string ico;
  auto put16 = [&](unsigned v) {
    ico += static_cast<char>(v & 0xff), ico += static_cast<char>(v >> 8);
  };
  auto put32 = [&](unsigned v) { put16(v & 0xffff), put16(v >> 16); };
  // The 6-byte directory header plus one 16-byte entry puts the image at offset 22.
  put16(0), put16(1), put16(1);                                // icon directory, one image
  ico += '\x10', ico += '\x10', ico += '\x02', ico += '\x00';  // 16×16, two colours
  // The image size is a 40-byte header, 8 bytes of palette, and 64 bytes each for the XOR and AND
  // masks, 176 in all.
  put16(1), put16(1), put32(40 + 8 + 64 + 64), put32(22);      // planes, bits, size, offset
  // The height is 32 because an icon bitmap counts the XOR and AND masks together.
  put32(40), put32(16), put32(32), put16(1), put16(1);         // bitmap header (XOR + AND)
  // No compression, an image size of 128 (64 + 64), and two palette colours used.
  put32(0), put32(128), put32(0), put32(0), put32(2), put32(0);
  put32(0x00201e1e);                     // dark background (B, G, R, 0)
  put32(0x00e0a040);                     // blue-ish light colour
  // BMP rows are stored bottom-up and padded to 4 bytes. Sixteen 1-bit pixels fill 2 bytes, so two
  // zero bytes follow each row.
  for (int row = 15; row >= 0; --row) {  // rows bottom-up, 4 bytes each
    unsigned bits = 0;
    for (int x = 0; x < 16; ++x) {
      // The leftmost pixel is the high bit: x = 0 sets 0x8000 and x = 15 sets 0x0001.
      if (kRows[static_cast<size_t>(row)][static_cast<size_t>(x)] == '#') bits |= 0x8000u >> x;
    }
    ico += static_cast<char>(bits >> 8), ico += static_cast<char>(bits & 0xff);
    ico += '\0', ico += '\0';
  }
  ico.append(64, '\0');  // AND mask: every pixel opaque
  return ico;
}

}  // namespace

std::string RequestPath(std::string_view target) {
  // Only "%3A" is decoded; other percent escapes stay, and surrounding blanks are trimmed.
  return base::Trim(base::ReplaceAll(target, "%3A", ":"));
}

std::optional<RemoteCommand> ParseSendPath(std::string_view path) {
  if (!base::WildcardMatch(path, "/send/*/*/")) return std::nullopt;
  // Fields split at "/": "", "send", type, value, ...
  const size_t typeStart = 6;
  const size_t typeEnd = path.find('/', typeStart);
  if (typeEnd == std::string_view::npos) return std::nullopt;
  const std::string_view type = path.substr(typeStart, typeEnd - typeStart);
  const size_t valueEnd = path.find('/', typeEnd + 1);
  // The pattern ends in "/", so a second slash exists and valueEnd is found.
  const std::string_view value = path.substr(typeEnd + 1, valueEnd - typeEnd - 1);
  return RemoteCommand{ReadClampedNumber(type), ReadClampedNumber(value)};
}

std::optional<RemoteCommand> ParseDatagram(std::string_view bytes) {
  if (bytes.empty()) return std::nullopt;
  RemoteCommand command;
  // The bytes are read as unsigned, 0 to 255. With only one byte, value keeps RemoteCommand's
  // default.
  command.type = static_cast<unsigned char>(bytes[0]);
  if (bytes.size() >= 2) command.value = static_cast<unsigned char>(bytes[1]);
  return command;
}

std::string ChannelsArray(const std::vector<std::string>& names) {
  std::string out = "[";
  size_t reserve = 2;
  // Two quotes and a comma per name, plus the brackets. Escapes can make the text longer, and the
  // string then simply grows.
  for (const std::string& name : names) reserve += name.size() + 3;
  out.reserve(reserve);
  for (const std::string& name : names) {
    out += '"';
    AppendEscapedName(out, name);
    out += "\",";
  }
  // The last comma is removed; an empty list stays "[]".
  if (out.back() == ',') out.pop_back();
  out += ']';
  return out;
}

std::shared_ptr<const std::string> ChannelArrayCache::ArrayOf(const ChannelNameList& names) {
  {
    std::lock_guard lock(mutex_);
    // The fast path holds the lock only for the comparison. The array is built outside the lock,
    // so concurrent misses may each build one; the last one stored is kept.
    if (array_ && names_ == names) return array_;
  }
  auto array = std::make_shared<const std::string>(
      ChannelsArray(names ? *names : std::vector<std::string>()));
  std::lock_guard lock(mutex_);
  names_ = names;
  array_ = array;
  return array;
}

std::string SettingsDocument(std::string_view tvGuideAddress) {
  std::string doc =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<settings version=\"1\">\r\n"
      "<playlist>/playlist/</playlist>\r\n<tvguide>";
  doc += tvGuideAddress;
  doc += "</tvguide>\r\n</settings>";
  return doc;
}

std::string AboutDocument(std::string_view playerVersion) {
  std::string doc =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<server>\r\n"
      "<description>Strimora Remote Server</description>\r\n<version>2.1</version>\r\n"
      "<playerversion>";
  doc += playerVersion;
  doc += "</playerversion>\r\n</server>";
  return doc;
}

const std::string& FaviconIcon() {
  // A function-local static is initialised once, even when the first calls are concurrent.
  static const std::string icon = BuildFavicon();
  return icon;
}

RemoteRoute RouteOf(std::string_view path) {
  // Paths are compared exactly, so "/channels" without the trailing slash is NotFound.
  if (path == "/") return RemoteRoute::Page;
  if (path == "/channels/") return RemoteRoute::Channels;
  if (path == "/favicon.ico") return RemoteRoute::Favicon;
  if (path == "/settings/") return RemoteRoute::Settings;
  if (path == "/about/") return RemoteRoute::About;
  if (path == "/playlist/") return RemoteRoute::Playlist;
  if (path == "/ini/") return RemoteRoute::Ini;
  // This is the same pattern ParseSendPath checks, so a Send route always parses.
  if (base::WildcardMatch(path, "/send/*/*/")) return RemoteRoute::Send;
  return RemoteRoute::NotFound;
}

std::string_view ContentTypeOf(RemoteRoute route) {
  switch (route) {
    case RemoteRoute::Page:
      return "text/html";
    case RemoteRoute::Favicon:
      return "image/x-icon";
    case RemoteRoute::Settings:
    case RemoteRoute::About:
      return "text/xml";
    case RemoteRoute::Channels:
    case RemoteRoute::Playlist:
    case RemoteRoute::Ini:
    case RemoteRoute::Send:
      return "text/plain";
    case RemoteRoute::NotFound:
      break;
  }
  // NotFound gives an empty content type.
  return {};
}

bool IsAllowedPeer(const sockaddr* address, socklen_t length) {
  if (!address) return false;
  // The length is checked before the cast, so a short structure is never read as sockaddr_in.
  if (address->sa_family == AF_INET && length >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
    return IsAllowedV4(ntohl(v4->sin_addr.s_addr));
  }
  if (address->sa_family == AF_INET6 && length >= static_cast<socklen_t>(sizeof(sockaddr_in6))) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
    const uint8_t* b = v6->sin6_addr.s6_addr;
    if (IN6_IS_ADDR_LOOPBACK(&v6->sin6_addr)) return true;
    if (IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr)) {
      // For an address ::ffff:a.b.c.d, the IPv4 rules apply to its last four bytes.
      return IsAllowedV4((uint32_t{b[12]} << 24) | (uint32_t{b[13]} << 16) |
                         (uint32_t{b[14]} << 8) | b[15]);
    }
    if (b[0] == 0xfe && (b[1] & 0xc0) == 0x80) return true;  // link-local fe80::/10
    // fc00::/7 covers both fc and fd as the first byte.
    if ((b[0] & 0xfe) == 0xfc) return true;                  // unique-local fc00::/7
  }
  // Every other family, including a Unix socket, is refused.
  return false;
}

std::string PeerText(const sockaddr* address, socklen_t length) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address && address->sa_family == AF_INET &&
      length >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
  } else if (address && address->sa_family == AF_INET6 &&
             length >= static_cast<socklen_t>(sizeof(sockaddr_in6))) {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text,
              sizeof text);
  }
  // The buffer starts zeroed, so an unknown family or a short length gives an empty string.
  return text;
}

}  // namespace strimora::remote
