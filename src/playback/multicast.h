// Multicast membership held by the program itself while libvlc receives a multicast stream on
// its own socket: some networks only forward a group to hosts whose membership they see, and
// libvlc cannot be relied on to join on the right interface. The socket is never read.
#pragma once

#include <string>

namespace strimora::playback {

// Joins the group of an MRL of the form "???://@a.b.c.d:port" (udp or rtp) on a UDP socket
// bound to the group's address and port. `interfaceAddr` is the "miface-addr" value: an IPv4
// address joins on that interface; anything else joins on every non-loopback IPv4 interface.
// Returns the socket, or -1 when nothing was joined (a failed bind closes the socket again).
int JoinMulticast(const std::string& mrl, const std::string& interfaceAddr);

// Drops the membership taken by JoinMulticast (on the same interface choice) and closes the
// socket; `socket` becomes -1. Does nothing when `socket` is -1.
void LeaveMulticast(const std::string& mrl, const std::string& interfaceAddr, int& socket);

// The group of a multicast MRL ("239.1.1.1" for "udp://@239.1.1.1:1234"), empty when the MRL
// has no "@" group.
std::string MulticastGroup(const std::string& mrl);

}  // namespace strimora::playback
