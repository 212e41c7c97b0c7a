#pragma once
// CoreCmsg: control message: one control value on its way between the
// editor's threads (a gesture to the message thread, an engine value to the
// refresh). Shared through CoreHndl between the queue and its consumer.
#include <cstdint>

struct CoreCmsg {
  // kBase: message number of tag t is kBase + t, so each control coalesces
  // with its own messages only.
  static constexpr int32_t kBase = 10000;
  // kBegin / kEnd: numbers of the begin and the end of an edit of tag t
  // (kBegin + t, kEnd + t), carried in the same queue so the host hears
  // them in order with the values between them.
  static constexpr int32_t kBegin = 20000;
  static constexpr int32_t kEnd = 30000;

  int32_t number = 0;   // kBase + tag
  int16_t tag = 0;      // control tag (parameter for the refresh's queue)
  float value = 0.0f;
  uint8_t force = 0;    // apply even when the engine already has the value
  int32_t dropped = 0;  // non-zero: consumers skip the message
};
