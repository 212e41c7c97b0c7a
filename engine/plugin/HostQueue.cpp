#include "engine/plugin/HostQueue.h"

#include <utility>

#include "engine/runtime/Logger.h"

HostQueue::HostQueue(Apply apply, Rate rate) : apply_(std::move(apply)), rate_(std::move(rate)) { thread_.start(); }

HostQueue::~HostQueue() {
  quit();
  thread_.stop();
}

void HostQueue::quit() noexcept {
  thread_.quit();
  std::lock_guard<std::mutex> g(m_);
  cv_.notify_all();
}

void HostQueue::post(Request r) {
  std::lock_guard<std::mutex> g(m_);
  req_ = std::move(r);
  hasreq_ = true;
  cv_.notify_all();
}

void HostQueue::rate(int32_t hz) {
  std::lock_guard<std::mutex> g(m_);
  hz_ = hz;
  cv_.notify_all();
}

void HostQueue::settle() {
  std::unique_lock<std::mutex> g(m_);
  cv_.wait(g, [this] { return thread_.quitting() || (!hasreq_ && hz_ == 0 && !running_); });
}

void HostQueue::drop() {
  std::unique_lock<std::mutex> g(m_);
  hasreq_ = false;
  hz_ = 0;
  cv_.wait(g, [this] { return !running_; });
}

bool HostQueue::busy() {
  std::lock_guard<std::mutex> g(m_);
  return hasreq_ || hz_ != 0 || running_;
}

void HostQueue::run() {
  std::unique_lock<std::mutex> g(m_);
  while (!thread_.quitting()) {
    cv_.wait(g, [this] { return thread_.quitting() || hasreq_ || hz_ != 0; });
    if (thread_.quitting()) break;
    running_ = true;
    const int32_t hz = hz_;
    hz_ = 0;
    Request r;
    const bool has = hz == 0 && hasreq_;
    if (has) {
      r = std::move(req_);
      hasreq_ = false;
    }
    g.unlock();
    try {
      if (hz != 0) rate_(hz);
      else if (has) apply_(r);
    } catch (...) {
      logerr(CoreStrg("HostQueue: a request failed"), 1);
    }
    g.lock();
    running_ = false;
    cv_.notify_all();
  }
  running_ = false;
  cv_.notify_all();
}
