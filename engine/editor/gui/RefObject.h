#pragma once
// RefObject: the GUI layer's reference-counted base. An object made with
// new holds one reference; `forget` deletes it when the count reaches zero.
// `notify` takes the layer's messages (the timer's).
#include <atomic>
#include <cstdint>

namespace tvgui {

// The layer's one timer message; receivers compare its address.
inline constexpr char kMsgTimer[] = "timer fired";

// MessageResult: whether `notify` handled the message.
enum MessageResult : int32_t { kMessageUnknown = 0, kMessageNotified };

class RefObject {
 public:
  RefObject() = default;
  virtual ~RefObject() = default;
  RefObject(const RefObject&) = delete;
  RefObject& operator=(const RefObject&) = delete;

  virtual void remember() { refs_.fetch_add(1, std::memory_order_relaxed); }
  virtual void forget() {
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }
  int32_t getNbReference() const { return refs_.load(std::memory_order_acquire); }
  // notify: a message from `sender`; the default ignores it.
  virtual MessageResult notify(RefObject* /*sender*/, const char* /*message*/) { return kMessageUnknown; }

 protected:
  std::atomic<int32_t> refs_{1};
};

}  // namespace tvgui
