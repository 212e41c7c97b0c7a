#pragma once
// CoreRudp: acknowledged datagram part of a datagram channel. It cuts the
// channel's byte stream into numbered frames, one frame per datagram, and
// sends each until the peer acknowledges it (at most five sends); every frame
// it reads is acknowledged at once. The socket is the channel's, connected to
// the one peer, so datagrams from any other sender never arrive.
//
// Frame (32-bit little-endian integers): marker "TVSV", frame length
// (payload + 16), sequence number, frame kind, payload.
#include <cstdint>

#include "engine/platform/Socket.h"
#include "engine/remote/CoreAblk.h"
#include "engine/remote/RemoteLimits.h"

class CoreRudp {
 public:
  // The largest frame (one datagram), the header, the send and receive
  // buffer size, and the sends of one frame before it fails.
  static constexpr int32_t kDatagram = 8192;
  static constexpr int32_t kHeader = 16;
  static constexpr int32_t kBufferSize = kDatagram + kHeader;
  static constexpr int kSends = 5;
  // Frame kinds.
  static constexpr int32_t kHello = 0;   // the empty frame a channel opens with
  static constexpr int32_t kMore = 1;    // continuation: more chunks follow
  static constexpr int32_t kAck = 2;     // acknowledgement of the frame number it carries
  static constexpr int32_t kData = 3;    // last (or only) chunk of a flush
  static constexpr int32_t kFailed = 4;  // never sent: a failed read reports it

  CoreRudp() = default;
  CoreRudp(const CoreRudp&) = delete;
  CoreRudp& operator=(const CoreRudp&) = delete;

  // prepare: works on `sock` (connected to the peer; the channel owns it)
  // with `limits`: buffers re-made, positions 0 and no frame delivered yet
  // from the peer; the own counter stays.
  void prepare(plat::Socket* sock, const RemoteLimits* limits);

  // sndck: sends one frame. A negative seq sends a numbered frame with the
  // own counter and waits for its acknowledgement (five sends at most; the
  // counter grows on success); seq of 0 or more is written as the number and
  // nothing is awaited (acknowledgements).
  bool sndck(const void* bytes, int32_t n, int32_t kind, int32_t seq);
  // sndfr: sends n bytes as acknowledged chunks of at most 8176 bytes, every
  // chunk but the last of kind 1, the last of `kind`; 0 bytes send one empty
  // frame. False at the first chunk not acknowledged.
  bool sndfr(const void* bytes, int32_t n, int32_t kind);
  // rdfrm: reads n payload bytes from frames (one frame when n is 0 and
  // nothing is pending), acknowledging each, until `deadline` (monotonic
  // ms); `kind` receives the last frame's kind, 4 when the read failed.
  bool rdfrm(void* bytes, int32_t n, int32_t& kind, uint64_t deadline);

  int32_t counter() const noexcept { return counter_; }

 private:
  // Frame: the header of the datagram in the receive buffer.
  struct Frame {
    int32_t length, number, kind;
  };
  // takeDatagram: waits at most `ms` for one well-formed frame (16..8192
  // bytes, its length field equal to its datagram's size); malformed ones are
  // dropped. False when none came in time.
  bool takeDatagram(int32_t ms, Frame* f);
  // incoming: a data frame received: a repeat of the last delivered one is
  // acknowledged again and dropped; a new one is acknowledged and becomes the
  // frame being read, unless unread payload is still pending (then it is
  // dropped unacknowledged, and the peer sends it again). True when taken.
  bool incoming(const Frame& f);

  plat::Socket* sock_ = nullptr;
  const RemoteLimits* limits_ = nullptr;
  CoreAblk sbuf_, rbuf_, fbuf_;
  int32_t plen_ = 0, ppos_ = 0;
  int32_t counter_ = 0;
  int64_t lastIn_ = -1;  // the peer's last delivered number, -1: none yet
};
