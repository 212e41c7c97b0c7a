#pragma once
// CoreMsgq: message queue of control messages, first in first out, whose
// pop coalesces: `popco` takes the oldest message and, when newer ones of
// the same number wait behind it, hands out the newest of them in the
// oldest one's place and drops the rest. However fast a control moves, a
// drain therefore applies it once, with its latest value, while different
// controls keep their order. Every operation runs under the queue's lock;
// any thread may push and pop.
#include <cstddef>
#include <deque>

#include "engine/editor/CoreCmsg.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreSema.h"

class CoreMsgq {
 public:
  CoreMsgq() = default;
  CoreMsgq(const CoreMsgq&) = delete;
  CoreMsgq& operator=(const CoreMsgq&) = delete;

  // push: appends the message (an empty handle is ignored).
  void push(const CoreHndl<CoreCmsg>& m);
  // popco: pop coalesced: see above; false (and `out` untouched) when the
  // queue is empty.
  bool popco(CoreHndl<CoreCmsg>& out);
  // count: messages waiting.
  std::size_t count();
  // clear: drops every waiting message.
  void clear();

 private:
  CoreSema lock_;
  std::deque<CoreHndl<CoreCmsg>> cells_;
};
