#pragma once
// PeerOwner: the user that owns the far end of a connected TCP socket, when
// that end is a socket of this machine. The kernel's socket diagnostics are
// asked for the one socket whose local address is our peer's and whose
// remote address is ours; its owner is the user whose process made it (or,
// once accepted, took it). A TCP channel serves only when its server is a
// socket of the same user, or a host on another machine that RemoteHosts
// lists.
#include <cstdint>

// PeerFind: what the look-up found.
enum class PeerFind : uint8_t {
  found,      // the peer is a socket of this machine; its owner is known
  elsewhere,  // no socket of this machine holds the peer's end
  failed,     // the look-up could not be made or gave no usable answer
};

struct PeerOwner {
  PeerFind find = PeerFind::failed;
  uint32_t uid = 0;  // the owner; only with `found`
};

// peerOwner: the owner of the far end of connected TCP socket `fd`; waits at
// most `ms` for a connection the far end has not finished setting up.
PeerOwner peerOwner(int fd, int32_t ms) noexcept;
