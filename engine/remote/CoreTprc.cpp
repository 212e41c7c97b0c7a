#include "engine/remote/CoreTprc.h"

CoreTprc::CoreTprc(InstanceApi* inst) : inst_(inst) {
  threaded_ = thread_.start([this] { body(); });
}

CoreTprc::~CoreTprc() {
  {
    std::unique_lock<std::mutex> lk(m_);
    cv_.wait(lk, [this] { return !busy_; });
    stop_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

void CoreTprc::post(const Job* job) {
  if (!threaded_) {
    try {
      (*job)(*inst_);
    } catch (...) {
      std::lock_guard<std::mutex> g(m_);
      error_ = std::current_exception();
    }
    return;
  }
  {
    std::unique_lock<std::mutex> lk(m_);
    cv_.wait(lk, [this] { return !busy_; });
    job_ = job;
    busy_ = true;
    error_ = nullptr;
  }
  cv_.notify_all();
}

void CoreTprc::wait() {
  std::exception_ptr error;
  {
    std::unique_lock<std::mutex> lk(m_);
    cv_.wait(lk, [this] { return !busy_; });
    error.swap(error_);
  }
  if (error) std::rethrow_exception(error);
}

void CoreTprc::body() {
  std::unique_lock<std::mutex> lk(m_);
  for (;;) {
    cv_.wait(lk, [this] { return busy_ || stop_; });
    if (busy_) {
      const Job* job = job_;
      lk.unlock();
      std::exception_ptr error;
      try {
        (*job)(*inst_);
      } catch (...) {
        error = std::current_exception();
      }
      lk.lock();
      error_ = error;
      job_ = nullptr;
      busy_ = false;
      cv_.notify_all();
      continue;
    }
    return;
  }
}
