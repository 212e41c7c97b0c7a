#pragma once
// FakeEngine: a real engine object (CoreEngn) over N scripted instances, for
// the panel's tests. Each instance answers its gets from rows keyed by
// (call, code, index, sub-index, instance), any of the last three may be
// left open (kAny); a row may hold a sequence of answers, read one after
// another (the last repeats). A rule makes a get answer the last set of
// another code at the same instance, index and sub-index (188 echoing
// 190). Every call an instance receives goes into one log in global order
// (instance, call, code, index, sub-index, value, text); `count` counts
// them.
//
//   FakeEngine f(4);
//   f.answer(FakeOp::getbb, 309, {1}, FakeEngine::kAny, FakeEngine::kAny, 3);
//   f.echo(FakeOp::getbd, 188, FakeOp::setbd, 190);
//   CoreEnln link(f.engine, true);
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/core/InstanceApi.h"
#include "engine/plugin/CoreEngn.h"
#include "engine/runtime/CoreHndl.h"

enum class FakeOp { getbd, setbd, getbb, setbb, getbl, setbl, getbh, setbh, getbi, setbi, getbs, setbs, setbv, mtrst };

struct FakeCall {
  int inst = 0;
  FakeOp op = FakeOp::getbd;
  int32_t code = 0;
  int32_t index = -1;  // -1 (and sub -1) without a call index
  int32_t sub = -1;
  double value = 0.0;  // the value set (bool 0/1), or the answer given
  std::string text;    // the text set or answered
};

class FakeEngine {
 public:
  static constexpr int32_t kAny = -99999;

  explicit FakeEngine(int n) {
    // The engine reads every routing slot's name when an instance joins.
    text(276, "NULL");
    // The editor's default-value and fine modifiers are unset (-1) unless a
    // test answers them, as in the engine's settings.
    answer(FakeOp::getbi, 331, {-1});
    answer(FakeOp::getbi, 332, {-1});
    EngInit init;
    init.make = [this](int32_t number) {
      auto in = std::make_shared<Inst>(*this, number - 1);
      return std::shared_ptr<InstanceApi>(in);
    };
    engine = CoreHndl<CoreEngn>(new CoreEngn(std::move(init)));
    for (int i = 1; i < n; ++i) engine->addin();
    clear();
  }

  CoreHndl<CoreEngn> engine;
  // xybufs: the XY-scope buffers every instance's program holds (set before
  // they are asked for; none: no program).
  std::vector<CoreHndl<CoreXy_b>> xybufs;

  // answer: the gets `op` of `code` answer `values` in turn.
  void answer(FakeOp op, int32_t code, std::vector<double> values, int32_t index = kAny, int32_t sub = kAny,
              int inst = kAny) {
    std::lock_guard<std::mutex> g(m_);
    rows_.push_back(Row{op, code, index, sub, inst, std::move(values), {}, 0});
  }
  // text: the text gets of `code` answer `t`.
  void text(int32_t code, std::string t, int32_t index = kAny, int32_t sub = kAny, int inst = kAny) {
    std::lock_guard<std::mutex> g(m_);
    rows_.push_back(Row{FakeOp::getbs, code, index, sub, inst, {}, std::move(t), 0});
  }
  // script: a scripted engine of the test's own: it sees every call (sets
  // included) before the rows and answers a get by filling the value or the
  // text and returning true. Called under the engine's lock.
  void script(std::function<bool(const FakeCall&, double&, std::string&)> fn) {
    std::lock_guard<std::mutex> g(m_);
    script_ = std::move(fn);
  }
  // echo: gets `op` of `code` answer the last set `setop` of `setcode` at
  // the same instance, index and sub-index (rows when there was none).
  void echo(FakeOp op, int32_t code, FakeOp setop, int32_t setcode) {
    std::lock_guard<std::mutex> g(m_);
    rules_.push_back(Rule{op, code, setop, setcode});
  }

  std::vector<FakeCall> log() {
    std::lock_guard<std::mutex> g(m_);
    return log_;
  }
  // calls: the logged calls of `op` and `code`, in order.
  std::vector<FakeCall> calls(FakeOp op, int32_t code) {
    std::vector<FakeCall> out;
    for (const FakeCall& c : log())
      if (c.op == op && c.code == code) out.push_back(c);
    return out;
  }
  int count(FakeOp op, int32_t code, int inst = kAny) {
    int n = 0;
    for (const FakeCall& c : log())
      if (c.op == op && c.code == code && (inst == kAny || c.inst == inst)) ++n;
    return n;
  }
  void clear() {
    std::lock_guard<std::mutex> g(m_);
    log_.clear();
  }

 private:
  struct Row {
    FakeOp op;
    int32_t code, index, sub;
    int inst;
    std::vector<double> values;
    std::string text;
    std::size_t next;
  };
  struct Rule {
    FakeOp op;
    int32_t code;
    FakeOp setop;
    int32_t setcode;
  };

  static bool fits(int32_t want, int32_t have) { return want == kAny || want == have; }

  // get: logs the call and gives its answer.
  double get(int inst, FakeOp op, int32_t code, CoreCidx* ix, std::string* text) {
    std::lock_guard<std::mutex> g(m_);
    FakeCall c{inst, op, code, ix ? ix->index : -1, ix ? ix->sub : -1, 0.0, {}};
    bool found = false;
    if (script_) found = script_(c, c.value, c.text);
    const bool scripted = found;
    for (const Rule& r : rules_) {
      if (scripted) break;
      if (r.op != op || r.code != code) continue;
      for (auto it = log_.rbegin(); it != log_.rend(); ++it)
        if (it->op == r.setop && it->code == r.setcode && it->inst == inst && it->index == c.index &&
            it->sub == c.sub) {
          c.value = it->value;
          found = true;
          break;
        }
    }
    for (auto it = rows_.rbegin(); !found && it != rows_.rend(); ++it) {
      if (it->op != op || it->code != code || !fits(it->index, c.index) || !fits(it->sub, c.sub) ||
          !fits(it->inst, inst))
        continue;
      if (op == FakeOp::getbs) {
        c.text = it->text;
      } else if (!it->values.empty()) {
        c.value = it->values[it->next];
        if (it->next + 1 < it->values.size()) ++it->next;
      }
      found = true;
    }
    if (text != nullptr) *text = c.text;
    log_.push_back(c);
    return c.value;
  }
  void set(int inst, FakeOp op, int32_t code, CoreCidx* ix, double v, std::string text = {}) {
    std::lock_guard<std::mutex> g(m_);
    log_.push_back(FakeCall{inst, op, code, ix ? ix->index : -1, ix ? ix->sub : -1, v, std::move(text)});
    if (script_) {
      double dv = 0.0;
      std::string tv;
      script_(log_.back(), dv, tv);
    }
  }

  class Inst : public InstanceApi {
   public:
    Inst(FakeEngine& owner, int id) : o_(owner), id_(id) {}
    double getbd(int32_t c, CoreCidx* ix) override { return o_.get(id_, FakeOp::getbd, c, ix, nullptr); }
    void setbd(int32_t c, double v, CoreCidx* ix) override { o_.set(id_, FakeOp::setbd, c, ix, v); }
    bool getbb(int32_t c, CoreCidx* ix) override { return o_.get(id_, FakeOp::getbb, c, ix, nullptr) != 0.0; }
    void setbb(int32_t c, bool v, CoreCidx* ix) override { o_.set(id_, FakeOp::setbb, c, ix, v ? 1 : 0); }
    int32_t getbl(int32_t c, CoreCidx* ix) override {
      return static_cast<int32_t>(o_.get(id_, FakeOp::getbl, c, ix, nullptr));
    }
    void setbl(int32_t c, int32_t v, CoreCidx* ix) override { o_.set(id_, FakeOp::setbl, c, ix, v); }
    int16_t getbh(int32_t c, CoreCidx* ix) override {
      return static_cast<int16_t>(o_.get(id_, FakeOp::getbh, c, ix, nullptr));
    }
    void setbh(int32_t c, int16_t v, CoreCidx* ix) override { o_.set(id_, FakeOp::setbh, c, ix, v); }
    int getbi(int32_t c, CoreCidx* ix) override { return static_cast<int>(o_.get(id_, FakeOp::getbi, c, ix, nullptr)); }
    void setbi(int32_t c, int v, CoreCidx* ix) override { o_.set(id_, FakeOp::setbi, c, ix, v); }
    CoreStrg getbs(int32_t c, CoreCidx* ix) override {
      std::string t;
      o_.get(id_, FakeOp::getbs, c, ix, &t);
      return CoreStrg(t.c_str());
    }
    void setbs(int32_t c, CoreStrg t, CoreCidx* ix) override { o_.set(id_, FakeOp::setbs, c, ix, 0, t.text()); }
    void setbv(int32_t c, CoreCidx* ix) override { o_.set(id_, FakeOp::setbv, c, ix, 0); }
    void mtrst(int16_t type, bool force) override { o_.set(id_, FakeOp::mtrst, type, nullptr, force ? 1 : 0); }
    void getab(int32_t, CoreFtab<bool>&) override {}
    int32_t getck(CoreStrg& out, int32_t) override {
      out = CoreStrg("");
      return 0;
    }
    void setck(const CoreStrg&, int32_t, int32_t) override {}
    void prcss(const BlockCtx&) override {}
    CoreHndl<CoreXy_b> xybuf(int16_t i) override {
      const auto k = static_cast<std::size_t>(i);
      return i >= 0 && k < o_.xybufs.size() ? o_.xybufs[k] : CoreHndl<CoreXy_b>();
    }

   private:
    FakeEngine& o_;
    int id_;
  };

  std::mutex m_;
  std::vector<Row> rows_;
  std::vector<Rule> rules_;
  std::vector<FakeCall> log_;
  std::function<bool(const FakeCall&, double&, std::string&)> script_;
};
