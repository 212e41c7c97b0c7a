#pragma once
// RpcStatus: how one call on a remote engine ended, and RpcGot: a get's
// answer, which carries a value only when the call succeeded. The stubs
// never raise for a failed exchange; the engine object's typed calls decide
// in one place what a failure means for their caller.
#include <cstdint>
#include <optional>
#include <utility>

enum class RpcStatus : uint8_t {
  ok,       // the server answered and its status was success
  closed,   // the channel was not there or already closed: nothing was sent
  lost,     // the exchange broke off (not sent, or no whole reply within the
            // limit); the channel is closed now, its place in the stream lost
  refused,  // the server answered with a failure status, or with a reply
            // the call cannot take; the channel stays usable
  busy,     // the audio call only: its channel was in use, nothing was sent
};

template <class T>
class RpcGot {
 public:
  // RpcGot(value): a call that succeeded with `value`.
  explicit RpcGot(T value) : value_(std::move(value)) {}
  // RpcGot(status): a call that failed (`status` is not ok).
  explicit RpcGot(RpcStatus failed) : status_(failed == RpcStatus::ok ? RpcStatus::lost : failed) {}

  bool ok() const noexcept { return status_ == RpcStatus::ok; }
  RpcStatus status() const noexcept { return status_; }
  // value: the answer; only a call that succeeded has one (otherwise
  // std::bad_optional_access).
  const T& value() const { return value_.value(); }

 private:
  RpcStatus status_ = RpcStatus::ok;
  std::optional<T> value_;
};
