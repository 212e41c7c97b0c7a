#pragma once
// LeastCtrl: a controller for the effect's tests, made through the
// controller maker: with a thread it ticks the context's display every
// third pass (about every 2 ms) and pushes automation; without one it only
// records. Parameter changes and modes are recorded.
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "engine/plugin/CorePctx.h"
#include "engine/plugin/CtrlBase.h"
#include "engine/plugin/CtrlFace.h"
#include "engine/runtime/CoreLock.h"

class LeastCtrl : public CtrlBase {
 public:
  explicit LeastCtrl(const CtrlArgs& a)
      : CtrlBase(a.ctx), effect_(a.effect), deferred_(a.nothread), ctxflag_(a.ctx.valid() && a.ctx->ctxflag()) {
    if (deferred_ == 0) begin();
  }
  ~LeastCtrl() override { close(); }

  static CoreHndl<CtrlBase> make(const CtrlArgs& a) { return CoreHndl<CtrlBase>(new LeastCtrl(a)); }

  void setmd(int32_t m) override { putmode(m); }
  void prmev(int32_t slot, double x) override {
    std::lock_guard<std::mutex> g(m_);
    events_.emplace_back(slot, x);
  }
  void close() override {
    if (open_.exchange(false)) {
      CoreLock g(tick_);
      quit_.store(true);
      if (thread_.joinable()) thread_.join();
    }
  }
  void start() override {
    if (deferred_ == 0 || !open_.load()) return;
    deferred_ = 0;
    begin();
  }
  bool deferred() const override { return deferred_ != 0; }

  std::vector<std::pair<int32_t, double>> events() {
    std::lock_guard<std::mutex> g(m_);
    return events_;
  }

 private:
  void begin() {
    thread_ = std::thread([this] {
      for (int n = 1; !quit_.load(); ++n) {
        if (tick_.tryac()) {
          if (n % 3 == 0 && dsif_.valid()) dsif_->update(busy() > 0, ctxflag_);
          if (effect_ != nullptr) effect_->rfprm();
          tick_.relse();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }

  CtrlFace* effect_;
  uint8_t deferred_;
  bool ctxflag_;
  std::atomic<bool> open_{true};
  std::atomic<bool> quit_{false};
  std::thread thread_;
  std::mutex m_;
  std::vector<std::pair<int32_t, double>> events_;
};
