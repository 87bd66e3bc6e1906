/*
 * Gives the program its own membership in a stream's multicast group, on a UDP socket that is
 * never read. JoinMulticast binds that socket to the group and port and joins the group on the
 * chosen interface addresses. LeaveMulticast must later get the same address, interface setting
 * and descriptor to drop those memberships and close the socket. Both derive the group from the
 * text after "@" and the interfaces from one shared helper.
 */
#include "playback/multicast.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "base/text.h"

namespace strimora::playback {

namespace {

std::vector<in_addr> InterfaceAddresses(const std::string& interfaceAddr) {
  std::vector<in_addr> out;
  // A dotted address selects only itself, and only if it parses; any other setting, such as
  // "Auto", selects every non-loopback IPv4 address except the broadcast address.
  if (base::WildcardMatch(interfaceAddr, "*.*.*.*")) {
    in_addr addr{};
    if (::inet_pton(AF_INET, interfaceAddr.c_str(), &addr) == 1) out.push_back(addr);
    return out;
  }
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return out;
  for (ifaddrs* it = list; it; it = it->ifa_next) {
    if (!it->ifa_addr || it->ifa_addr->sa_family != AF_INET) continue;
    if (it->ifa_flags & IFF_LOOPBACK) continue;
    const in_addr addr = reinterpret_cast<const sockaddr_in*>(it->ifa_addr)->sin_addr;
    if (addr.s_addr == INADDR_BROADCAST) continue;
    out.push_back(addr);
  }
  ::freeifaddrs(list);
  return out;
}

bool GroupAddress(const std::string& mrl, in_addr& group) {
  const std::string text = MulticastGroup(mrl);
  return !text.empty() && ::inet_pton(AF_INET, text.c_str(), &group) == 1;
}

}  // namespace

std::string MulticastGroup(const std::string& mrl) {
  const size_t at = mrl.find('@');
  if (at == std::string::npos) return {};
  const size_t colon = mrl.find(':', at + 1);
  return mrl.substr(at + 1, colon == std::string::npos ? std::string::npos : colon - at - 1);
}

int JoinMulticast(const std::string& mrl, const std::string& interfaceAddr) {
  if (!base::WildcardMatch(mrl, "???://@*.*.*.*:*")) return -1;
  const size_t at = mrl.find('@');
  const size_t colon = mrl.find(':', at + 1);
  // The port is read from at most six characters after the colon; 0, negative or above 65535 is
  // rejected below.
  const int64_t port = base::ReadNumber(mrl.substr(colon + 1, 6));
  in_addr group{};
  if (!GroupAddress(mrl, group) || port <= 0 || port > 65535) return -1;

  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int one = 1;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(static_cast<uint16_t>(port));
  // Bound to the group, not to every address: the socket is never read, so it must not
  // collect unicast or other groups' datagrams sent to the same port.
  local.sin_addr = group;
  // SO_REUSEADDR is set before bind, so the port can be shared with other sockets that set it too.
  if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
      ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    ::close(fd);
    return -1;
  }
  // Failures to join are silent: playback goes on without the program's own membership.
  for (const in_addr& iface : InterfaceAddresses(interfaceAddr)) {
    ip_mreq req{};
    req.imr_multiaddr = group;
    req.imr_interface = iface;
    ::setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &req, sizeof req);
  }
  // The descriptor is returned even if every join failed; the caller owns it and passes it to
  // LeaveMulticast.
  return fd;
}

void LeaveMulticast(const std::string& mrl, const std::string& interfaceAddr, int& socket) {
  if (socket < 0) return;
  in_addr group{};
  // Memberships are dropped only for an address that still reads as a dotted group; the socket is
  // closed in every case.
  if (base::WildcardMatch(mrl, "*//@*.*.*.*:*") && GroupAddress(mrl, group)) {
    for (const in_addr& iface : InterfaceAddresses(interfaceAddr)) {
      ip_mreq req{};
      req.imr_multiaddr = group;
      req.imr_interface = iface;
      ::setsockopt(socket, IPPROTO_IP, IP_DROP_MEMBERSHIP, &req, sizeof req);
    }
  }
  ::close(socket);
  // Resetting to -1 makes a second call return at the first check.
  socket = -1;
}

}  // namespace strimora::playback
