#include "engine/dsp/CoreFrtn.h"

#include <algorithm>
#include <cstring>

#include "engine/dsp/Core7.h"
#include "engine/dsp/SpecMac.h"
#include "kernels/TvArBr01/TvArBr01Fft.h"


CoreFrtn::CoreFrtn(CorePool* pool, int32_t kind, int32_t S, int32_t f, int32_t e, Core7* linked,
                   int32_t slotsPerRow, int32_t rows, char letter, uint32_t runs, bool late)
    : CoreFrts(pool, S, letter),
      f_(f),
      e_(e),
      offset_(f * S),
      kind_(kind),
      late_(late ? 1 : 0) {
  CoreHndl<CoreFrts> twin = linked != nullptr ? Core7::fndsg(linked, name()) : CoreHndl<CoreFrts>();
  auto* same = dynamic_cast<CoreFrtn*>(twin.get());
  if (same != nullptr && same->f_ == f && same->e_ == e && static_cast<int32_t>(same->bank()->rows()) >= rows) {
    // The twin's plan with its work area too: the linked engines transform
    // only under their shared processing lock (their bank's partitions, read
    // by both, are transformed on the twin's plan already), never at once.
    plan_ = same->plan_;
    bank_ = twin->bank();
  } else {
    // Every block this plan transforms (bank partitions, accumulator
    // entries, stage inputs) is the pool's: a grid-only plan.
    plan_ = CoreHndl<CoreFftp>(new CoreFftp(pool, CoreFftp::Buffers::pool));
    plan_->init_(2 * S);
    bank_ = CoreHndl<CoreKbnk>(new CoreKbnk(pool, static_cast<uint32_t>(rows), slotsPerRow, f, e, S, false, plan_));
  }
  for (int32_t r = 0; r < rows; ++r) lanes_.push_back(inRows(runs, r) ? mklane() : nullptr);
  bank_->users.push_back(this);
  for (int32_t r = 0; r < rows; ++r)
    if (running(r)) fit(r);
}

CoreFrtn::~CoreFrtn() {
  auto& users = bank_->users;
  users.erase(std::remove(users.begin(), users.end(), this), users.end());
}

void CoreFrtn::fit(int32_t row) {
  if (!bank_->lean || row >= static_cast<int32_t>(bank_->rows()) || bank_->slots(row) > 2) return;
  int32_t lanes = 0;
  for (const CoreFrtn* u : bank_->users) lanes += u->running(row) ? 1 : 0;
  if (lanes > 1) bank_->grow(row);
}

void CoreFrtn::spare(int32_t row) noexcept {
  if (!bank_->lean || bank_->slots(row) > 2) return;
  const CoreKrow& kr = bank_->row(row);
  // A fresh current kernel makes the gate refuse, as it always has; a free
  // slot needs nothing.
  if ((kr.current >= 0 && kr.fresh) || !kr.needsNew() || kr.top >= 0) return;
  for (CoreFrtn* u : bank_->users) u->lapse(row);
}

std::unique_ptr<CoreFrtn::Lane> CoreFrtn::mklane() {
  auto ln = std::make_unique<Lane>();
  ln->acc = std::make_unique<CoreSrng>(pool_, CoreStrg("C_") + name(), S_, entries(), plan_);
  ln->acc->rsize(widened_);
  ln->olap = std::make_unique<CoreOlap>(pool_, S_);
  ln->stg.input = CoreHndl<CoreSblk>(new CoreSblk(pool_, S_, plan_));
  return ln;
}

void CoreFrtn::addrw(int32_t row) {
  if (row < 0 || row >= rows() || running(row)) return;
  lanes_[static_cast<size_t>(row)] = mklane();
  fit(row);
  if (mode_ != 0) return;
  Lane& ln = lane(row);
  ln.ownLink = std::make_unique<CoreSrng>(pool_, CoreStrg("Y+") + name(), S_, e_, plan_);
  ln.ownLink->rsize(extra_);
  ln.link = ln.ownLink.get();
}

void CoreFrtn::rsize(int32_t largest) {
  extra_ = (largest + S_ - 1) / S_;
  for (auto& ln : lanes_) {
    if (!ln) continue;
    // The accumulator ring keeps the count the lane was made with (see
    // entries): only the link ring, whose index restarts with every call,
    // needs the extra entries of the largest partition.
    if (ln->ownLink) ln->ownLink->rsize(extra_);
  }
}

int32_t CoreFrtn::entries() const noexcept {
  // Partition j (starting at entry R_j) adds its product k into entry R_j+k,
  // the one output k boundaries later. A plain segment makes all of them at
  // the completion: then the outputs still open are boundaries j+1 .. j+e-1
  // (those of the partitions before j end at j+e-2), e-1 of them, since
  // boundary j has been output and its entry cleared by then; when the
  // partition arrives whole in the pass that starts it, that pass makes its
  // product 0 (the boundary's own, when multiplied) before the output and
  // the rest after it (see procs). A tail makes products 2 .. e-1 in the
  // passes after the boundary that follows the completion (by the share of
  // the period, by its thread or when a hand-over finishes the stage, which
  // takes a slot only the filling stage's kernel can hold, so never before
  // that boundary), and a whole partition's pass makes the previous stage's
  // last product after its output (see CoreFrtt::complete): its open outputs
  // are boundaries j+2 .. j+e-1, e-2 of them. Either way the last product
  // lands in the entry the boundary before it has just left, whatever the
  // host block. A segment of one or two partitions keeps one entry.
  const int32_t n = e_ - (late_ ? 2 : 1);
  return n > 1 ? n : 1;
}

void CoreFrtn::widen(int32_t more) {
  widened_ = more < 0 ? 0 : more;
  for (auto& ln : lanes_) {
    if (!ln) continue;
    ln->acc->rsize(widened_);
    ln->ringPos = 0;
  }
}

int32_t CoreFrtn::ringSize(int32_t row) const noexcept {
  return running(row) ? lanes_[static_cast<size_t>(row)]->acc->count() : 0;
}

CoreSrng* CoreFrtn::linkRing(int32_t row) const noexcept {
  if (!running(row)) return nullptr;
  return lanes_[static_cast<size_t>(row)]->ownLink.get();
}

void CoreFrtn::fillp(CoreSblk* blk, const double* kernel, int32_t length, int32_t k) const noexcept {
  const int64_t from = static_cast<int64_t>(k) * S_;
  const int64_t n = kernel != nullptr ? std::min<int64_t>(S_, length - from) : 0;
  if (n > 0) {
    blk->load_(kernel + from, static_cast<int32_t>(n));
  } else {
    blk->clear();
    blk->load_(nullptr, 0);
  }
}

void CoreFrtn::ldtim(int32_t row, const double* kernel, int32_t length) {
  if (row < 0 || row >= static_cast<int32_t>(bank_->rows())) return;
  spare(row);
  CoreKrow& kr = bank_->row(row);
  kr.slctw();
  CoreKprt* slot = kr.cur();
  if (slot == nullptr) return;
  for (int32_t k = f_; k < e_; ++k) fillp(slot->part(k), kernel, length, k);
}

bool CoreFrtn::nxtkr(int32_t row) {
  if (row < 0 || row >= static_cast<int32_t>(bank_->rows())) return false;
  spare(row);
  CoreKrow& kr = bank_->row(row);
  if (kr.current >= 0 && kr.fresh) return false;
  if (kr.needsNew() && kr.top < 0) return false;
  kr.slctw();
  return true;
}

bool CoreFrtn::mkkrn(CoreSbla& priv, CoreHndl<CoreFftp>& plan) {
  plan = CoreHndl<CoreFftp>(new CoreFftp(pool_, CoreFftp::Buffers::pool));
  priv.resize(static_cast<uint32_t>(e_));
  for (int32_t k = f_; k < e_; ++k) *priv.at(static_cast<uint32_t>(k)) = CoreHndl<CoreSblk>(new CoreSblk(pool_, S_, plan));
  return true;
}

void CoreFrtn::ldkrn(const double* kernel, int32_t length, CoreSbla& priv) {
  if (static_cast<int32_t>(priv.count()) < e_) return;
  for (int32_t k = f_; k < e_; ++k) {
    CoreSblk* blk = priv.at(static_cast<uint32_t>(k))->get();
    fillp(blk, kernel, length, k);
    blk->xfrm_();
  }
}

void CoreFrtn::cpkrn(CoreSbla& priv, int32_t row) {
  if (row < 0 || row >= static_cast<int32_t>(bank_->rows()) || static_cast<int32_t>(priv.count()) < e_) return;
  spare(row);
  CoreKrow& kr = bank_->row(row);
  kr.slctw();
  CoreKprt* slot = kr.cur();
  if (slot == nullptr) return;
  for (int32_t k = f_; k < e_; ++k) {
    CoreSblk* src = priv.at(static_cast<uint32_t>(k))->get();
    CoreSblk* dst = slot->part(k);
    std::memcpy(dst->values(), src->values(), sizeof(double) * static_cast<size_t>(2 * S_));
    if (src->pending())
      dst->load_(nullptr, 0);
    else if (src->touched())
      dst->setTouched();
  }
}

bool CoreFrtn::mltac(Lane& ln, CoreFstg& st, int32_t row, int32_t limit) noexcept {
  const int32_t N = 2 * S_;
  const int32_t ringN = ln.acc->count();
  int32_t done = 0;
  while (st.part < e_ && (limit < 0 || done < limit)) {
    const int32_t i = st.part;
    if (i >= st.first && st.kernel != nullptr) {
      CoreSblk* in = st.input.get();
      in->xfrm_();
      CoreSblk* kp = st.kernel->part(i);
      kp->xfrm_();
      CoreSblk* a = ln.acc->at(st.ring);
      a->setTouched();
      specmac::mac(in->values(), kp->values(), a->values(), N);
    }
    st.ring = st.ring + 1 >= ringN ? 0 : st.ring + 1;
    ++st.part;
    ++done;
  }
  if (st.part < e_) return false;
  release(st, row);
  return true;
}

void CoreFrtn::release(CoreFstg& st, int32_t row) noexcept {
  if (st.kernel == nullptr) return;
  drop(st.kernel, row);
  st.kernel = nullptr;
}

void CoreFrtn::drop(CoreKprt* kernel, int32_t row) noexcept {
  CoreKrow& kr = bank_->row(row);
  if (--kernel->uses <= 0) {
    kernel->uses = 0;
    if (static_cast<int32_t>(kernel->index) != kr.current) kr.push(static_cast<int32_t>(kernel->index));
  }
}

void CoreFrtn::complete(Lane& ln, int32_t row) { mltac(ln, ln.stg, row, 1); }

void CoreFrtn::finish(Lane& ln, int32_t row) { mltac(ln, ln.stg, row, -1); }

void CoreFrtn::idle(Lane& ln, int32_t row, int32_t n) noexcept {
  // The plain path's bookkeeping without its work: a partition start takes
  // the current kernel off the fresh state (the hand-over gate reads it); the
  // ring and the overlap read position move as they would. The accumulators
  // and overlap buffer hold zeros only, so nothing needs clearing or
  // shifting, and the stage holds no kernel slot while nothing reads it.
  release(ln.stg, row);  // a stage of the full path before a reset
  while (n > 0) {
    const int32_t p = ln.fill;
    const int32_t take = std::min(S_ - p, n);
    if (p == 0) {
      CoreKrow& kr = bank_->row(row);
      if (kr.cur() != nullptr) kr.fresh = 0;
      ln.ringPos = ln.ringPos + 1 >= ln.acc->count() ? 0 : ln.ringPos + 1;
    }
    ln.olap->skip(ln.out);
    ln.out += take;
    ln.fill = (p + take) % S_;
    n -= take;
  }
}

void CoreFrtn::procs(int32_t row, const double* in, double* out, int32_t n, int32_t mode) {
  if (!running(row) || n < 1) return;
  Lane& ln = lane(row);
  if (beyond_ && mode == 3 && ln.pending == 0 && ln.worked == 0) {
    idle(ln, row, n);
    return;
  }
  if (beyond_) ln.worked = 1;
  const int32_t N = 2 * S_;
  CoreFstg& st = ln.stg;
  int32_t remaining = n;
  int32_t taken = 0;
  int32_t c = 0;
  CoreSrng* link = mode == 0 ? ln.ownLink.get() : ln.link;
  if ((mode == 0 || mode == 1 || mode == 2) && link == nullptr) mode = 3;
  while (remaining > 0) {
    before(ln, row);
    const int32_t p = ln.fill;
    const int32_t take = std::min(S_ - p, remaining);
    if (p == 0) {
      // A new input partition starts: it takes the row's current kernel.
      CoreKrow& kr = bank_->row(row);
      st.kernel = kr.cur();
      if (st.kernel != nullptr) {
        ++st.kernel->uses;
        kr.fresh = 0;
      }
      st.part = 0;
      st.ring = ln.ringPos;
      st.first = (f_ > 1 || take == S_) ? f_ : std::max(f_, 1);
      // No clearing: the partition's S samples are all written before its
      // transform, which zero-fills the upper half itself.
    }
    std::memcpy(st.input->values() + p, in + taken, sizeof(double) * static_cast<size_t>(take));
    st.input->load_(nullptr, 0);
    // A partition completes: product 0 (the boundary's own, when this pass
    // outputs it) is made now, the later products once this pass has output
    // the boundary it started at and cleared its entry (finish), since the
    // ring's last product lands there (see entries).
    const bool completes = p + take == S_;
    if (completes) {
      complete(ln, row);
      if (p > 0) finish(ln, row);
    }
    double* olap = ln.olap->data();
    if (p == 0) {
      CoreSblk* a = ln.acc->at(ln.ringPos);
      bool emit = false;
      if (mode == 0 || mode == 1 || mode == 2) {
        c = c + 1 >= link->count() ? 0 : c + 1;
        CoreSblk* l = link->at(c);
        if (mode == 0) {
          std::memcpy(l->values(), a->values(), sizeof(double) * static_cast<size_t>(N));
          l->setTouched();
        } else if (mode == 1) {
          aafi_(a->values(), l->values(), N);
          l->setTouched();
        } else {
          aafi_(l->values(), a->values(), N);
          a->setTouched();
          emit = true;
        }
      } else if (mode == 3) {
        emit = true;
      }
      if (emit) {
        ln.olap->shift(ln.out);
        if (a->touched()) {
          plan_->inv(a->values());
          aafi_(a->values(), olap + ln.out, N);
        }
        aafi_(olap + ln.out, out + taken, take);
        ln.out += take;
      }
      a->clear();
      ln.ringPos = ln.ringPos + 1 >= ln.acc->count() ? 0 : ln.ringPos + 1;
      if (completes) finish(ln, row);
    } else if (mode == 2 || mode == 3) {
      ln.olap->shift(ln.out);
      aafi_(olap + ln.out, out + taken, take);
      ln.out += take;
    }
    ln.fill = (p + take) % S_;
    taken += take;
    remaining -= take;
  }
  after(ln);
}

void CoreFrtn::reset(bool clear) {
  for (auto& ln : lanes_) {
    if (!ln) continue;
    ln->worked = 0;
    ln->acc->clear();
    if (ln->ownLink) ln->ownLink->clear();
    ln->olap->clear();
    ln->stg.input->clear();
  }
  if (clear) bank_->clear();
}

void CoreFrtn::setmd(int32_t mode, Core7* linked) {
  mode_ = mode;
  for (int32_t r = 0; r < rows(); ++r) {
    if (!running(r)) continue;
    Lane& ln = lane(r);
    ln.link = nullptr;
    if (mode == 0) {
      ln.ownLink = std::make_unique<CoreSrng>(pool_, CoreStrg("Y+") + name(), S_, e_, plan_);
      ln.ownLink->rsize(extra_);
      ln.link = ln.ownLink.get();
      continue;
    }
    ln.ownLink.reset();
    if ((mode == 1 || mode == 2) && linked != nullptr) {
      CoreHndl<CoreFrts> twin = Core7::fndsg(linked, name());
      auto* fft = dynamic_cast<CoreFrtn*>(twin.get());
      if (fft != nullptr) ln.link = fft->linkRing(r);
    }
  }
}
