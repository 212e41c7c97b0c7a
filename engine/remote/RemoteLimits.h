#pragma once
// RemoteLimits: the time limits and size cap of one remote channel. Every
// wait of the transport ends within one of them, so a silent or stalled peer
// fails the call instead of hanging it; tests shorten them.
#include <cstdint>

// Setting value names under the engine's settings key.
// kSetReplyMs: the reply limit in milliseconds.
inline constexpr const char* kSetReplyMs = "RemoteReplyMs";
// kSetFieldCap: the largest message field a peer may send, in bytes.
inline constexpr const char* kSetFieldCap = "RemoteFieldCap";
// kSetAudioMs: how long the audio call waits for the server's reply.
inline constexpr const char* kSetAudioMs = "RemoteAudioMs";
// kSetHosts: further hosts a channel may reach (comma-separated dotted IPv4).
inline constexpr const char* kSetHosts = "RemoteHosts";

// msLeft: milliseconds until `deadline` on the monotonic clock (never
// negative); deadlineIn: the deadline `ms` milliseconds from now.
int32_t msLeft(uint64_t deadline) noexcept;
uint64_t deadlineIn(int32_t ms) noexcept;

struct RemoteLimits {
  // connectMs: connecting, and the whole named-pipe rendezvous.
  int32_t connectMs = 10000;
  // replyMs: the reply limit: bounds every read (replies come when the server
  // has done the work) and every send.
  int32_t replyMs = 30000;
  // ackWaitMs: one wait for a datagram acknowledgement.
  int32_t ackWaitMs = 30;
  // dataWaitMs: one wait for a datagram at a frame boundary; repeated up to
  // the reply limit.
  int32_t dataWaitMs = 2000;
  // audioMs: the reply limit of the audio channel, the one wait of the
  // audio thread.
  int32_t audioMs = 1000;
  // fieldCap: the largest field size a message read accepts.
  int64_t fieldCap = int64_t{64} << 20;
  // until: a deadline (monotonic ms) by which every wait ends as well, 0 for
  // none: the link's set-up gives all of its channels one.
  uint64_t until = 0;

  // deadline: the deadline of a wait of `ms` starting now, no later than
  // `until`; wait: the milliseconds such a wait may take.
  uint64_t deadline(int32_t ms) const noexcept;
  int32_t wait(int32_t ms) const noexcept { return msLeft(deadline(ms)); }

  // fromSettings: the defaults, with the reply limits and the field cap taken
  // from the settings file when it gives positive values.
  static RemoteLimits fromSettings();
};
