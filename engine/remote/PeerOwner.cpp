#include "engine/remote/PeerOwner.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "engine/platform/Thread.h"
#include "engine/remote/RemoteLimits.h"

namespace {

// One answer: a netlink header and a socket record, with room to spare for
// the attributes the kernel may append.
constexpr std::size_t kAnswerBytes = 4096;
// The pause between looks at a connection still being set up.
constexpr int32_t kSetupPauseMs = 1;
// The state the kernel reports for a connection request not yet accepted by
// the handshake (it has no name in the user-space headers).
constexpr uint8_t kTcpNewSynRecv = 12;

enum class Look : uint8_t { found, elsewhere, pending, failed };

struct Tuple {
  sockaddr_in mine{}, peer{};
};

bool tupleOf(int fd, Tuple* t) {
  socklen_t len = sizeof t->mine;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&t->mine), &len) != 0 || t->mine.sin_family != AF_INET)
    return false;
  len = sizeof t->peer;
  return ::getpeername(fd, reinterpret_cast<sockaddr*>(&t->peer), &len) == 0 && t->peer.sin_family == AF_INET;
}

// look: one exact look-up of the socket at the far end of `t`.
Look look(const Tuple& t, uint32_t* uid) {
  const int nl = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (nl < 0) return Look::failed;
  struct {
    nlmsghdr head;
    inet_diag_req_v2 req;
  } ask{};
  ask.head.nlmsg_len = sizeof ask;
  ask.head.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  ask.head.nlmsg_flags = NLM_F_REQUEST;  // one socket, not a dump
  ask.req.sdiag_family = AF_INET;
  ask.req.sdiag_protocol = IPPROTO_TCP;
  ask.req.idiag_states = ~0u;
  // The far end's socket: its local address is our peer, its remote one us.
  ask.req.id.idiag_sport = t.peer.sin_port;
  ask.req.id.idiag_src[0] = t.peer.sin_addr.s_addr;
  ask.req.id.idiag_dport = t.mine.sin_port;
  ask.req.id.idiag_dst[0] = t.mine.sin_addr.s_addr;
  ask.req.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  ask.req.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  alignas(nlmsghdr) unsigned char answer[kAnswerBytes];
  long got = -1;
  if (::sendto(nl, &ask, sizeof ask, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) ==
      static_cast<ssize_t>(sizeof ask)) {
    // The kernel answers while it takes the request: the answer is there.
    do {
      got = ::recv(nl, answer, sizeof answer, MSG_DONTWAIT);
    } while (got < 0 && errno == EINTR);
  }
  ::close(nl);
  if (got < static_cast<long>(sizeof(nlmsghdr))) return Look::failed;
  const auto* head = reinterpret_cast<const nlmsghdr*>(answer);
  if (head->nlmsg_len > static_cast<uint32_t>(got)) return Look::failed;
  if (head->nlmsg_type == NLMSG_ERROR) {
    if (head->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr))) return Look::failed;
    const auto* err = static_cast<const nlmsgerr*>(NLMSG_DATA(head));
    return err->error == -ENOENT ? Look::elsewhere : Look::failed;
  }
  if (head->nlmsg_type != SOCK_DIAG_BY_FAMILY || head->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
    return Look::failed;
  const auto* rec = static_cast<const inet_diag_msg*>(NLMSG_DATA(head));
  // A listening socket found in place of the connection is no answer.
  if (rec->id.idiag_sport != t.peer.sin_port || rec->id.idiag_dport != t.mine.sin_port ||
      rec->id.idiag_src[0] != t.peer.sin_addr.s_addr || rec->id.idiag_dst[0] != t.mine.sin_addr.s_addr)
    return Look::failed;
  // A connection the far end has not set up yet, or one it has let go,
  // carries no owner (the kernel reports 0 for it).
  if (rec->idiag_state == TCP_SYN_RECV || rec->idiag_state == kTcpNewSynRecv) return Look::pending;
  if (rec->idiag_state != TCP_ESTABLISHED) return Look::failed;
  *uid = rec->idiag_uid;
  return Look::found;
}

}  // namespace

PeerOwner peerOwner(int fd, int32_t ms) noexcept {
  PeerOwner out;
  Tuple t;
  if (fd < 0 || !tupleOf(fd, &t)) return out;
  const uint64_t deadline = deadlineIn(ms);
  for (;;) {
    uint32_t uid = 0;
    switch (look(t, &uid)) {
      case Look::found: return PeerOwner{PeerFind::found, uid};
      case Look::elsewhere: return PeerOwner{PeerFind::elsewhere, 0};
      case Look::failed: return out;
      case Look::pending: break;
    }
    if (msLeft(deadline) == 0) return out;
    plat::sleepMs(kSetupPauseMs);
  }
}
