/*
 * Turns a channel's byte stream into stop-and-wait frames: the next frame goes out only after the
 * current one's number was acknowledged. Sending and receiving meet in incoming, because a peer's
 * data frame can arrive while sndck still waits for its acknowledgement; the payload then stays in
 * fbuf_ for the next rdfrm. prepare has to run before the first send or read, since it supplies
 * the socket, the limits and the buffers.
 */
#include "engine/remote/CoreRudp.h"

#include <algorithm>
#include <cstring>

#include "engine/remote/WireInt.h"
#include "engine/vocabulary/Vocabulary.h"

void CoreRudp::prepare(plat::Socket* sock, const RemoteLimits* limits) {
  sock_ = sock;
  limits_ = limits;
  sbuf_.resze(kBufferSize);
  rbuf_.resze(kBufferSize);
  fbuf_.resze(kDatagram);
  plen_ = ppos_ = 0;
  lastIn_ = -1;
}

bool CoreRudp::sndck(const void* bytes, int32_t n, int32_t kind, int32_t seq) {
  if (sock_ == nullptr || n < 0 || n > kDatagram - kHeader) return false;
  unsigned char* out = sbuf_.data();
  std::memcpy(out, kwTVSV.text(), 4);
  putLe32(out + 4, n + kHeader);
  putLe32(out + 8, seq < 0 ? counter_ : seq);
  putLe32(out + 12, kind);
  if (n > 0) std::memcpy(out + kHeader, bytes, static_cast<std::size_t>(n));
  const std::size_t len = static_cast<std::size_t>(n + kHeader);
  if (seq >= 0) return sock_->sendAll(out, len, limits_->wait(limits_->replyMs));

  for (int attempt = 0; attempt < kSends; ++attempt) {
    // A send that fails is decided by the wait that follows, like a lost one.
    sock_->sendAll(out, len, limits_->wait(limits_->replyMs));
    // One deadline covers the whole attempt, so data frames taken in meanwhile do not lengthen it.
    const uint64_t deadline = limits_->deadline(limits_->ackWaitMs);
    Frame f;
    while (takeDatagram(msLeft(deadline), &f)) {
      if (f.kind != kAck) {
        incoming(f);
        continue;
      }
      if (f.number == counter_) {
        ++counter_;
        return true;
      }
      break;  // another number: send the frame again
    }
  }
  return false;
}

bool CoreRudp::sndfr(const void* bytes, int32_t n, int32_t kind) {
  const auto* p = static_cast<const unsigned char*>(bytes);
  int32_t left = n < 0 ? 0 : n;
  do {
    // For example, 10000 bytes go out as 8176 bytes of kind kMore and then 1824 of `kind`; c ==
    // left marks the last chunk.
    const int32_t c = std::min(kDatagram - kHeader, left);
    if (!sndck(p, c, c == left ? kind : kMore, -1)) return false;
    p += c;
    left -= c;
  } while (left > 0);
  return true;
}

bool CoreRudp::takeDatagram(int32_t ms, Frame* f) {
  const uint64_t deadline = deadlineIn(ms);
  for (;;) {
    const long got = sock_->recvDatagram(rbuf_.data(), rbuf_.size(), msLeft(deadline));
    if (got < 0) return false;
    // rbuf_ is larger than kDatagram, so an oversized datagram shows its excess here and is
    // dropped instead of passing as a cut-off frame.
    if (got < kHeader || got > kDatagram) continue;
    const unsigned char* in = rbuf_.data();
    f->length = getLe32(in + 4);
    f->number = getLe32(in + 8);
    f->kind = getLe32(in + 12);
    if (f->length == got) return true;
  }
}

bool CoreRudp::incoming(const Frame& f) {
  // A peer repeats a frame whose acknowledgement got lost, so the repeat is answered again but its
  // payload is not delivered twice.
  if (f.number == lastIn_) {
    sndck(nullptr, 0, kAck, f.number);
    return false;
  }
  if (ppos_ < plen_) return false;
  sndck(nullptr, 0, kAck, f.number);
  lastIn_ = f.number;
  plen_ = f.length - kHeader;
  ppos_ = 0;
  if (plen_ > 0) std::memcpy(fbuf_.data(), rbuf_.data() + kHeader, static_cast<std::size_t>(plen_));
  return true;
}

bool CoreRudp::rdfrm(void* bytes, int32_t n, int32_t& kind, uint64_t deadline) {
  if (sock_ == nullptr || n < 0) {
    kind = kFailed;
    return false;
  }
  auto* out = static_cast<unsigned char*>(bytes);
  int32_t left = n;
  bool first = true;
  while (first || left > 0) {
    first = false;
    // An empty frame leaves ppos_ equal to plen_: it completes a read of 0 bytes, while a read
    // with bytes left loops back here for another frame.
    while (ppos_ == plen_) {
      Frame f;
      // The data wait repeats until the reply limit runs out.
      const int32_t wait = std::min(limits_->dataWaitMs, msLeft(deadline));
      if (!takeDatagram(wait, &f)) {
        if (msLeft(deadline) > 0) continue;
        kind = kFailed;
        return false;
      }
      if (f.kind == kAck) continue;  // a late acknowledgement: nothing to deliver
      if (incoming(f)) {
        kind = f.kind;
        break;
      }
    }
    takePayload(fbuf_.data(), plen_, ppos_, out, left);
  }
  return true;
}
