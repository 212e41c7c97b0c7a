#pragma once
// The hosts a TCP or datagram channel may connect to. The link carries no
// authentication, so it reaches only this machine (127.0.0.0/8) unless the
// settings value RemoteHosts lists a host; a peer on another machine is
// reached through a tunnel to loopback.
#include <cstdint>

#include "engine/runtime/CoreStrg.h"

// remotePeer: checks `host` (dotted IPv4, no name look-up) and `port`
// (1..65535) and, when they may be used, stores the address in network byte
// order in `addr` and returns true. A refused peer is logged.
bool remotePeer(const CoreStrg& host, int32_t port, uint32_t* addr);
