#pragma once
// PeerBytes: the plug-in fuzz targets' peer: a stream socket pair whose far
// end has sent the input's bytes and shut its writing side, so that the
// near end reads them and then the end of the stream. The far end stays
// open for what the near end sends back.
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>

#include "engine/platform/Socket.h"

struct PeerBytes {
  plat::Socket mine, theirs;
  bool ok = false;

  PeerBytes(const std::uint8_t* data, std::size_t size) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return;
    mine = plat::Socket(fds[0]);
    theirs = plat::Socket(fds[1]);
    if (size > 0 && ::send(theirs.fd(), data, size, MSG_DONTWAIT | MSG_NOSIGNAL) != static_cast<ssize_t>(size)) return;
    ::shutdown(theirs.fd(), SHUT_WR);
    ok = true;
  }
};
