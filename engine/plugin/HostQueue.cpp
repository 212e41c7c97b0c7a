/*
 * Runs host work on one thread, through the callbacks given at construction. The posting calls
 * record work under m_ and wake cv_; run takes one step per pass and calls its callback with m_
 * released. A newer request, rate, layout or block size overwrites the one waiting, while suspends
 * and resumes line up in power_. Numbers from seq_ keep requests, block sizes, suspends and
 * resumes in order; a rate goes ahead of them and a layout after.
 */
#include "engine/plugin/HostQueue.h"

#include <algorithm>
#include <utility>

#include "engine/runtime/Logger.h"

HostQueue::HostQueue(Apply apply, Rate rate, Mains mains, Layout layout, Block block)
    : apply_(std::move(apply)),
      rate_(std::move(rate)),
      mains_(std::move(mains)),
      layout_(std::move(layout)),
      block_(std::move(block)) {
  power_.reserve(3);
  thread_.start();
}

HostQueue::~HostQueue() {
  quit();
  thread_.stop();
}

void HostQueue::quit() noexcept {
  thread_.quit();
  // Notifying under m_ keeps the wake-up from falling between a waiter's check of the quit flag
  // and its sleep.
  std::lock_guard<std::mutex> g(m_);
  cv_.notify_all();
}

void HostQueue::post(Request r) {
  std::lock_guard<std::mutex> g(m_);
  req_ = std::move(r);
  hasreq_ = true;
  // A replacing request takes a new number, so it now runs after suspends and resumes queued since
  // the one it replaces.
  reqseq_ = ++seq_;
  cv_.notify_all();
}

void HostQueue::rate(int32_t hz) {
  std::lock_guard<std::mutex> g(m_);
  hz_ = hz;
  cv_.notify_all();
}

bool HostQueue::mains(bool resume) {
  std::lock_guard<std::mutex> g(m_);
  if (idle() || !mains_) return false;
  // Steps after the pending request's place.
  const std::size_t after = static_cast<std::size_t>(
      std::count_if(power_.begin(), power_.end(), [this](const Power& p) { return !hasreq_ || p.seq > reqseq_; }));
  if (after > 0 && power_.back().resume == resume) return true;
  power_.push_back(Power{resume, ++seq_});
  // At most two steps stay behind the request's place: suspend, resume and a new suspend become
  // resume, suspend, with the same end state.
  if (after >= 2) power_.erase(power_.end() - 3);
  cv_.notify_all();
  return true;
}

bool HostQueue::layout(bool four) {
  std::lock_guard<std::mutex> g(m_);
  if (idle() || !layout_) return false;
  four_ = four ? 1 : 0;
  cv_.notify_all();
  return true;
}

bool HostQueue::block(int32_t frames) {
  std::lock_guard<std::mutex> g(m_);
  if (frames <= 0 || idle() || !block_) return false;
  frames_ = frames;
  frameseq_ = ++seq_;
  cv_.notify_all();
  return true;
}

bool HostQueue::wanted(std::vector<uint8_t>& state) {
  std::lock_guard<std::mutex> g(m_);
  // A pending request without a state of its own (program 0 loads
  // nothing) leaves the state of the one running.
  const std::vector<uint8_t>* s = hasreq_ && !req_.state.empty() ? &req_.state : currun_ ? &cur_.state : nullptr;
  if (s == nullptr || s->empty()) return false;
  state = *s;
  return true;
}

void HostQueue::loaded() {
  std::lock_guard<std::mutex> g(m_);
  currun_ = false;
}

void HostQueue::settle() {
  std::unique_lock<std::mutex> g(m_);
  // Quitting ends the wait too, so a return does not prove that the queued work ran.
  cv_.wait(g, [this] { return thread_.quitting() || idle(); });
}

void HostQueue::drop() {
  std::unique_lock<std::mutex> g(m_);
  hasreq_ = false;
  hz_ = 0;
  power_.clear();
  four_ = -1;
  frames_ = 0;
  // A step already running is waited out, not cancelled; calling this from a callback would wait
  // forever.
  cv_.wait(g, [this] { return !running_; });
}

bool HostQueue::busy() {
  std::lock_guard<std::mutex> g(m_);
  return !idle();
}

void HostQueue::run() {
  std::unique_lock<std::mutex> g(m_);
  while (!thread_.quitting()) {
    cv_.wait(g, [this] {
      return thread_.quitting() || hasreq_ || hz_ != 0 || !power_.empty() || four_ >= 0 || frames_ > 0;
    });
    if (thread_.quitting()) break;
    running_ = true;
    // A waiting rate takes the whole pass; everything else stays queued for the next.
    const int32_t hz = hz_;
    hz_ = 0;
    // A suspend or resume that came before the pending request runs first;
    // the block size runs when it came before both.
    const bool powerFirst = !power_.empty() && (!hasreq_ || power_.front().seq < reqseq_);
    // With a suspend numbered 3, a block size 4 and a request 5, the passes run suspend, block
    // size, request.
    const bool blockFirst = hz == 0 && frames_ > 0 && (!hasreq_ || frameseq_ < reqseq_) &&
                            (power_.empty() || frameseq_ < power_.front().seq);
    int32_t frames = 0;
    if (blockFirst) {
      frames = frames_;
      frames_ = 0;
    }
    const bool has = hz == 0 && hasreq_ && !powerFirst && !blockFirst;
    if (has) {
      cur_ = std::move(req_);
      req_ = Request{};
      hasreq_ = false;
      currun_ = true;
    }
    int power = -1;  // -1: none, else the resume flag
    if (hz == 0 && !has && !blockFirst && !power_.empty()) {
      power = power_.front().resume ? 1 : 0;
      power_.erase(power_.begin());
    }
    // The layout runs last, once no rate, request, block size, suspend or
    // resume waits.
    int four = -1;
    if (hz == 0 && !has && !blockFirst && power < 0 && !hasreq_ && frames_ == 0) {
      four = four_;
      four_ = -1;
    }
    g.unlock();
    try {
      if (hz != 0) rate_(hz);
      else if (has) apply_(cur_);
      else if (blockFirst) block_(frames);
      else if (power >= 0) mains_(power == 1);
      else if (four >= 0) layout_(four == 1);
    } catch (...) {
      // A failed step is logged and not retried, and the loop goes on.
      logerr(CoreStrg("HostQueue: a request failed"), 1);
    }
    g.lock();
    if (has) {
      currun_ = false;
      cur_ = Request{};
    }
    running_ = false;
    cv_.notify_all();
  }
  running_ = false;
  cv_.notify_all();
}
