/*
 * Processes audio through a graph of nodes in stages, joined by buffer slots: stage s reads column
 * s and writes column s + 1. route() loads an instance's steps, adds its node and calls resol(),
 * which binds slots, finds step sources, computes latency and sizes buffers; procs() then runs the
 * stages in order for each block. Changes take edit_ first and gate_ second. procs() takes only
 * gate_, for a limited number of tries, so holders should keep it short. While final_ is null the
 * graph is silent.
 */
#include "engine/plugin/CoreMhst.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

#include "engine/core/PrcsCodes.h"
#include "engine/runtime/LogHook.h"

namespace {

template <class T>
void zeroT(void** out, int32_t frames) noexcept {
  for (int32_t ch = 0; ch < CoreMhst::kHostOuts; ++ch)
    if (out[ch]) std::memset(out[ch], 0, sizeof(T) * static_cast<size_t>(frames));
}

void zero(void** out, int32_t frames, bool dbl) noexcept {
  if (!out || frames <= 0) return;
  if (dbl)
    zeroT<double>(out, frames);
  else
    zeroT<float>(out, frames);
}

int32_t number(const CoreStrg& s) { return static_cast<int32_t>(std::strtol(s.text(), nullptr, 10)); }

void note(const char* what, int32_t a, int32_t b, int32_t c) noexcept {
  char line[160];
  std::snprintf(line, sizeof line, "processing host: %s (%d, %d, %d)", what, a, b, c);
  logHook(line);
}

}  // namespace

bool CoreMhst::Gate::tryFor(int32_t spins) noexcept {
  for (int32_t i = 0; i < spins; ++i) {
    if (!held_.load(std::memory_order_relaxed) && !held_.exchange(true, std::memory_order_acquire)) return true;
  }
  return false;
}

// For threads that may wait: yields after each 256 tries and returns only with the gate held.
// procs() uses tryFor() instead and gives up.
void CoreMhst::Gate::lock() noexcept {
  while (!tryFor(256)) std::this_thread::yield();
}

CoreMhst::CoreMhst(const MhstList* list, const CoreRter* registry, CoreHndl<CorePool> pool)
    : list_(list), reg_(registry), pool_(std::move(pool)), delays_(std::make_unique<CoreDlym>(pool_, 2)) {
  delays_->setdl(0);
  // The mixer pass uses the registry's plain copy and sum of every channel.
  if (reg_) {
    copyop_ = reg_->op(reg_->find(CoreStrg("true dummy replacing")));
    addop_ = reg_->op(reg_->find(CoreStrg("true dummy sum")));
  }
}

CoreMhst::~CoreMhst() = default;

InstanceApi* CoreMhst::first() const noexcept { return list_ && list_->count() > 0 ? list_->inst(0) : nullptr; }

// A negative index makes a private slot on every call; any other index names a slot shared by the
// nodes that use the same column and index. Slots are held by pointer, so their addresses survive
// growth of the columns.
MhstSlot* CoreMhst::slot_(int32_t column, int32_t index) {
  if (index < 0) {
    free_.push_back(std::make_unique<MhstSlot>());
    free_.back()->column = column;
    return free_.back().get();
  }
  if (columns_.size() < static_cast<size_t>(column) + 1) columns_.resize(static_cast<size_t>(column) + 1);
  Column& col = columns_[static_cast<size_t>(column)];
  while (col.size() < static_cast<size_t>(index) + 1) {
    col.push_back(std::make_unique<MhstSlot>());
    col.back()->column = column;
    col.back()->index = static_cast<int32_t>(col.size()) - 1;
  }
  MhstSlot* s = col[static_cast<size_t>(index)].get();
  if (!s->used) {
    s->used = true;
    used_.push_back(s);
  }
  return s;
}

// Adds the node with its two slots; the node keeps a pointer to `link`, which must stay alive
// until reset(). The graph is then silent until resol() runs.
bool CoreMhst::addnd(MhstLink& link, InstanceApi* inst, int32_t idx, int32_t stage, int32_t inidx, int32_t outidx,
                     bool chain, bool external, int32_t chans, bool mixer, bool side, int32_t sidech,
                     int32_t mixmode) {
  if (stage < 0 || inidx < -1 || outidx < -1) {
    refused_.fetch_add(1);
    note("node refused, stage or slot index out of range", stage, inidx, outidx);
    return false;
  }
  auto node = std::make_unique<Node>();
  std::lock_guard<std::mutex> e(edit_);
  GateHold g(gate_);
  if (stages_.size() < static_cast<size_t>(stage) + 1) stages_.resize(static_cast<size_t>(stage) + 1);
  node->idx = idx;
  node->inst = inst;
  node->link = &link;
  node->in = slot_(stage, inidx);
  node->out = slot_(stage + 1, outidx);
  node->chain = chain;
  node->external = external;
  node->mixer = mixer;
  node->sidein = side;
  node->sidech = sidech;
  node->mixmode = mixmode;
  // Two requested channels become 4, while haschan remembers that a count was given; 0 also
  // becomes 4, with haschan false.
  node->channels = std::max(4, chans);
  node->haschan = chans > 0;
  if (side && stage == 0) node->side = slot_(0, -1);
  final_ = nullptr;  // not run until resol has bound and sized the new graph
  stages_[static_cast<size_t>(stage)].push_back(std::move(node));
  return true;
}

// The stage is 0 for the plug-in host, `lastindex` for a group of -1, and otherwise the group
// itself. The range check comes before restp(), so a refused instance keeps its old steps.
bool CoreMhst::route(MhstLink& link, InstanceApi* inst, int32_t idx, bool pluginhost, int32_t lastindex) {
  if (!inst) return false;
  int32_t group = inst->getbh(prcscode::i16::kGroupRow, nullptr);
  const int32_t inidx = inst->getbh(prcscode::i16::kHostInSlot, nullptr);
  const int32_t outidx = inst->getbh(prcscode::i16::kHostOutSlot, nullptr);
  const int32_t routingchans = inst->getbh(prcscode::i16::kRoutingChannels, nullptr);
  const int32_t carbonchans = inst->getbh(prcscode::i16::kCarbonChannels, nullptr);
  const bool forceinternal = inst->getbb(prcscode::bln::kForceInternal, nullptr);
  const bool flag = inst->getbb(prcscode::bln::kGhost, nullptr) || pluginhost;
  const bool truedummy = inst->getbb(prcscode::bln::kTrueDummy, nullptr);
  const bool carboncopy = inst->getbb(prcscode::bln::kCarbonCopy, nullptr);
  const int32_t dummytype = inst->getbh(prcscode::i16::kTrueDummyType, nullptr);
  if (pluginhost)
    group = 0;
  else if (group == -1)
    group = lastindex;
  if (group < 0 || inidx < -1 || outidx < -1) {
    refused_.fetch_add(1);
    note("instance refused, stage or slot index out of range", group, inidx, outidx);
    return false;
  }

  // restp() has to run before resol(), which fills in the source of every step in the link.
  restp(link, inst);
  addnd(link, inst, idx, group, inidx, outidx, forceinternal, flag, routingchans, truedummy, carboncopy, carbonchans,
        dummytype);
  resol();
  return true;
}

// Reads the steps by index and leaves out those named NULL. With `keep`, a new step takes the
// source of the first old step with the same `a`, so it can run without another resol().
void CoreMhst::restp(MhstLink& link, InstanceApi* inst, bool keep) {
  if (!inst) return;
  // The new step list is built aside and swapped in whole.
  std::vector<MhstLink::Step> steps;
  for (int32_t i = 0; i < kSteps; ++i) {
    CoreCidx ix{i, 0};
    const CoreStrg name = inst->getbs(prcscode::txt::kRouteFun, &ix);
    if (std::strcmp(name.text(), "NULL") == 0) continue;
    MhstLink::Step st;
    st.op = reg_ ? reg_->op(reg_->find(name)) : nullptr;
    st.a = number(inst->getbs(prcscode::txt::kRouteA, &ix));
    st.prm.cha = number(inst->getbs(prcscode::txt::kRouteB, &ix));
    st.prm.chb = number(inst->getbs(prcscode::txt::kRouteC, &ix));
    st.prm.gain = std::strtod(inst->getbs(prcscode::txt::kRouteD, &ix).text(), nullptr);
    st.prm.chab = static_cast<uint8_t>(st.prm.cha & 0xff);
    st.prm.chbb = static_cast<uint8_t>(st.prm.chb & 0xff);
    steps.push_back(st);
  }
  std::lock_guard<std::mutex> e(edit_);
  if (keep)
    for (MhstLink::Step& st : steps)
      for (const MhstLink::Step& old : link.steps)
        if (old.a == st.a) {
          st.source = old.source;
          break;
        }
  GateHold g(gate_);
  // The old steps are freed with the local vector, after both locks are released.
  link.steps.swap(steps);
}

std::vector<CoreMhst::Place> CoreMhst::nodes() {
  std::vector<Place> out;
  std::lock_guard<std::mutex> e(edit_);
  for (size_t s = 0; s < stages_.size(); ++s)
    for (const auto& n : stages_[s]) out.push_back({static_cast<int32_t>(s), n->idx});
  return out;
}

// Binds the graph in two passes: the first decides which slots use the host's channels and which
// nodes overwrite, the second finds each step's source, which needs the input slot chosen by the
// first.
void CoreMhst::resol() {
  std::lock_guard<std::mutex> e(edit_);
  int32_t missing = 0;
  Node* fin = nullptr;
  {
    GateHold g(gate_);
    sidein_ = false;
    final_ = nullptr;
    inslot_ = nullptr;
    for (MhstSlot* s : used_) {
      s->owned = true;
      s->bound = MhstSlot::kNone;
      s->hostin = false;
    }
    const size_t last = stages_.empty() ? 0 : stages_.size() - 1;
    for (size_t s = 0; s < stages_.size(); ++s) {
      Stage& st = stages_[s];
      bool direct = true;
      // Marks every output that will be written; the first node to reach a marked slot replaces
      // its content and clears the mark, and later nodes add. If A and B share a slot, A replaces
      // and B adds.
      for (auto& n : st)
        if (n->enabled) n->out->pending = true;
      bool firstnode = true;
      for (auto& n : st) {
        if (!n->enabled) continue;
        if (s == 0) {
          MhstSlot* in = n->in;
          if (!n->sidein) {
            // Without a channel count the input slot reads the host's channels directly. With one
            // it keeps its buffer, which walk() fills from the host; only the first enabled node's
            // slot becomes that copy target.
            if (!n->haschan) {
              in->owned = false;
            } else if (firstnode) {
              inslot_ = in;
              in->channels = static_cast<int16_t>(n->channels);
            }
          } else if (firstnode && n->side) {
            inslot_ = n->side;
            n->side->channels = static_cast<int16_t>(n->sidech);
            sidein_ = true;
          }
          in->hostin = true;
          in->bound = MhstSlot::kInputs;
        }
        n->replace = n->out->pending;
        n->out->pending = false;
        // Outputs of the last stage are the host's own channels. Its first enabled node becomes
        // final_; without one the graph stays silent.
        if (s == last) {
          n->out->owned = false;
          n->out->bound = MhstSlot::kOutputs;
          if (firstnode) {
            fin = n.get();
            direct = false;
            firstnode = false;
            continue;
          }
        }
        if (!firstnode && n->in->column == 0) direct = false;
        firstnode = false;
      }
      // With `direct` still set, the first slot of the next column points at the host's input
      // channels instead of a buffer.
      if (!st.empty() && direct && !st.front()->chain && s + 1 < columns_.size() && !columns_[s + 1].empty()) {
        MhstSlot* o = columns_[s + 1].front().get();
        o->owned = false;
        o->bound = MhstSlot::kInputs;
        o->hostin = true;
      }
    }
    for (size_t s = 0; s < stages_.size(); ++s) {
      for (auto& n : stages_[s]) {
        if (!n->enabled) continue;
        for (MhstLink::Step& st : n->link->steps) {
          // `a` counts nodes of the previous stage, disabled ones included: in stage 2, a = 1
          // means the output of node 1 in stage 1. Stage 0 has no predecessor and uses its own
          // nodes' inputs, or inslot_ when there is a side input.
          const Stage& from = s > 0 ? stages_[s - 1] : stages_[0];
          MhstSlot* src = nullptr;
          if (s == 0 && sidein_) {
            src = inslot_;
          } else if (st.a >= 0 && static_cast<size_t>(st.a) < from.size()) {
            const Node* k = from[static_cast<size_t>(st.a)].get();
            src = s > 0 ? k->out : k->in;
          }
          if (!src) ++missing;
          st.source = src;
        }
      }
    }
  }
  unsourced_.store(missing);
  if (missing > 0) note("routing steps without a source node are skipped", missing, 0, 0);
  // The gate has to be free here: latcyHeld() and setDelay() take it themselves, and one thread
  // cannot take it twice. delays_ then holds the bypassed signal back by the graph's latency.
  const int32_t L = latcyHeld(false);
  setDelay(delays_, 2, L);
  InstanceApi* f = first();
  const int32_t blk = f ? f->getbi(prcscode::int_::kHostBuffer, nullptr) : 0;
  // The host's buffer size wins, then the size in use, then the default: 0 from the host with
  // block_ at 256 gives 256.
  sizeSlots(blk > 0 ? blk : (block_ > 0 ? block_ : kDefaultBlock));
  // The graph runs again only once every slot it uses has its buffer.
  GateHold g(gate_);
  final_ = fin;
}

void CoreMhst::setDelay(std::unique_ptr<CoreDlym>& set, int32_t channels, int32_t d) {
  // Growing a delay set allocates: a new set is built first and swapped in.
  std::unique_ptr<CoreDlym> fresh;
  if (!set || std::max(d, 0) > set->largest()) {
    fresh = std::make_unique<CoreDlym>(pool_, channels);
    fresh->setdl(d);
  }
  GateHold g(gate_);
  // `fresh` outlives the gate holder, so a replaced set is freed after the gate is open again.
  if (fresh)
    set.swap(fresh);
  else
    set->setdl(d);
}

void CoreMhst::sizeSlots(int32_t block) {
  // Called with the edit lock held: the slot lists cannot change; only the
  // swap of a grown buffer needs the processing lock.
  std::vector<MhstSlot*> all;
  for (Column& c : columns_)
    for (auto& s : c) all.push_back(s.get());
  for (auto& s : free_) all.push_back(s.get());
  int32_t widest = 4;
  for (Stage& st : stages_)
    for (auto& n : st) widest = std::max({widest, n->channels, n->sidech});
  for (MhstSlot* s : all) {
    const int32_t ch = std::max<int32_t>(widest, s->channels);
    if (s->frames >= block && static_cast<int32_t>(s->ptrs.size()) >= ch) continue;
    // Laid out channel after channel, in doubles, which also leaves room for float blocks: with 4
    // channels of 512 frames, channel 2 starts at element 1024.
    std::vector<double> buf(static_cast<size_t>(ch) * static_cast<size_t>(block), 0.0);
    std::vector<void*> ptrs(static_cast<size_t>(ch));
    for (int32_t c = 0; c < ch; ++c) ptrs[static_cast<size_t>(c)] = buf.data() + static_cast<size_t>(c) * block;
    GateHold g(gate_);
    s->buf.swap(buf);
    s->ptrs.swap(ptrs);
    s->frames = block;
  }
  GateHold g(gate_);
  // Set last, because procs() cuts blocks to this size and a larger value needs every slot grown
  // first.
  block_ = block;
}

void CoreMhst::prepr(int32_t block) {
  if (block <= 0) return;
  std::lock_guard<std::mutex> e(edit_);
  sizeSlots(block);
}

void CoreMhst::reset() {
  resets_.fetch_add(1);
  // Declared before the locks, so the old nodes and slots are destroyed only after both are
  // released.
  std::vector<Stage> stages;
  std::vector<Column> columns;
  Column freed;
  std::lock_guard<std::mutex> e(edit_);
  {
    GateHold g(gate_);
    stages.swap(stages_);
    columns.swap(columns_);
    freed.swap(free_);
    used_.clear();
    final_ = nullptr;
    inslot_ = nullptr;
    sidein_ = false;
  }
}

int32_t CoreMhst::latcy(bool align) {
  std::lock_guard<std::mutex> e(edit_);
  return latcyHeld(align);
}

// Walks from the last stage to the first. L is the latency from a stage's input to the end, P the
// part behind its output; each stage adds the compensation of its first enabled node. If stage 0
// has 100 and stage 1 has 64, stage 1 gets 64 and 0, stage 0 gets 164 and 64. The caller must hold
// the edit lock.
int32_t CoreMhst::latcyHeld(bool align) {
  int32_t L = 0;
  int32_t P = 0;
  for (size_t s = stages_.size(); s-- > 0;) {
    Stage& st = stages_[s];
    int32_t d = 0;
    if (align) {
      int32_t hi = -1;
      int32_t lo = -1;
      for (auto& n : st) {
        if (!n->enabled || !n->inst) continue;
        const int32_t v = n->inst->getbl(prcscode::i32::kExtDelay, nullptr);
        if (v < 0) continue;
        hi = std::max(hi, v);
        lo = lo < 0 ? v : std::min(lo, v);
      }
      // With external delays of 32 and 48, every enabled instance of the stage is set to 32, and
      // 32 is taken off the stage's share of the latency. Negative values take no part in the
      // search.
      if (hi > 0) {
        d = lo;
        for (auto& n : st)
          if (n->enabled && n->inst) n->inst->setbl(prcscode::i32::kExtDelay, d, nullptr);
      }
    }
    size_t f = 0;
    while (f < st.size() && !st[f]->enabled) ++f;
    if (f == st.size()) continue;
    P = L;
    L = L + (st[f]->inst ? st[f]->inst->getbl(prcscode::i32::kDelayCompensation, nullptr) : 0) - d;
    for (size_t j = f; j < st.size(); ++j) {
      Node& n = *st[j];
      if (!n.enabled) continue;
      if (n.inst) {
        n.inst->setbl(prcscode::i32::kInAlign, L, nullptr);
        n.inst->setbl(prcscode::i32::kOutAlign, P, nullptr);
      }
      if (n.mixer && n.link) {
        MhstLink::Delay& dl = n.link->delay;
        // The mixer node delays its signal by the stage's own share, 100 for stage 0 in the
        // example above.
        setDelay(dl.set, std::max(dl.channels, 1), L - P);
        GateHold g(gate_);
        dl.active = true;
      }
    }
  }
  if (!xf_) latency_.store(L);
  if (xf_) {
    // A block may start a transition at any time and then prepares the
    // crossfader for the latency cell's value: delay sets long enough for it
    // are built here, off the processing lock, and only swapped in under it.
    CoreLmod::Spare spare;
    if (L > xfcap_) spare = xf_->spare(L);
    {
      GateHold g(gate_);
      if (spare.a.valid()) {
        xf_->adopt(spare);
        xfcap_ = L;
      }
      // Published once the sets hold it: a block preparing for the cell's
      // value never grows them.
      latency_.store(L);
      // One step of the state machine with the normal-output command; a
      // transition it starts is prepared for this latency.
      if (xf_->cmmnd(CoreLmod::kNormal)) xf_->prepr(L);
    }
    // The sets the spare took back are released here, outside the lock.
  }
  return L;
}

// Prepares the crossfader before the gate makes it visible to procs(). The pointer is not owned:
// pass null before destroying the object.
void CoreMhst::setxf(CoreLmod* xf) {
  std::lock_guard<std::mutex> e(edit_);
  if (xf) {
    xf->prepr(std::max(latency_.load(), 0));
    xfcap_ = std::max(latency_.load(), 0);
  }
  GateHold g(gate_);
  xf_ = xf;
}

int32_t CoreMhst::latcc(bool align) {
  const int32_t v = latency_.load();
  // A latency of 0 is not taken as a cached result, so it is worked out again on each call;
  // `align` counts only then.
  return v >= 1 ? v : latcy(align);
}

void CoreMhst::settk(int32_t periodus) {
  InstanceApi* f = first();
  const int32_t rate = f ? f->getbi(prcscode::int_::kRate, nullptr) : 0;
  GateHold g(gate_);
  periodus_ = periodus;
  // 10000 microseconds at a rate of 48000 give 480 frames; the 64-bit product keeps longer periods
  // from overflowing. A rate of 0 turns the ticks off.
  period_ = static_cast<int32_t>(static_cast<int64_t>(periodus) * rate / 1000000);
  ticking_ = period_ > 0;
  countdown_ = period_;
}

void CoreMhst::tick(int32_t frames) {
  countdown_ -= frames;
  // Fires once the count falls below 0, at most once a call: with a period of 480 and blocks of
  // 256 it goes to 224, then -32. The count then restarts from a full period at the current rate.
  if (countdown_ >= 0) return;
  InstanceApi* f = first();
  const int32_t rate = f ? f->getbi(prcscode::int_::kRate, nullptr) : 0;
  period_ = static_cast<int32_t>(static_cast<int64_t>(periodus_) * rate / 1000000);
  ticking_ = period_ > 0;
  countdown_ = period_;
  ++ticks_;
  const int32_t n = list_ ? list_->count() : 0;
  for (int32_t i = 0; i < n; ++i)
    if (InstanceApi* in = list_->inst(i)) in->setbl(prcscode::i32::kClockRate, ticks_, nullptr);
}

// A slot without its own buffer resolves to the host pointers walk() stored, so the result holds
// for the current slice only.
void* const* CoreMhst::ptrs(MhstSlot* s) const noexcept {
  if (s->owned) return s->ptrs.data();
  return s->bound == MhstSlot::kOutputs ? curout_ : curin_;
}

int32_t CoreMhst::chans(const MhstSlot* s) const noexcept {
  if (s->owned) return static_cast<int32_t>(s->ptrs.size());
  return s->bound == MhstSlot::kOutputs ? kHostOuts : curnin_;
}

template <class T>
void CoreMhst::dlbyp(void** in, void** out, int32_t frames, bool replacing, int32_t nin) noexcept {
  for (int32_t ch = 0; ch < kHostOuts; ++ch) {
    T* o = static_cast<T*>(out[ch]);
    // With one input channel each output takes channel 0; with none, silence runs through the
    // delay.
    const T* x = nin > 0 ? static_cast<const T*>(in[std::min(ch, nin - 1)]) : nullptr;
    if (!o) continue;
    for (int32_t i = 0; i < frames; ++i) {
      const T y = static_cast<T>(delays_->tick_(ch, x ? static_cast<double>(x[i]) : 0.0));
      o[i] = replacing ? y : o[i] + y;
    }
  }
}

template <class T>
void CoreMhst::walk(const BlockCtx& block, int32_t nin) {
  constexpr bool dbl = sizeof(T) == sizeof(double);
  void* const* in = block.in;
  void* const* out = block.out;
  const int32_t frames = block.frames;
  const int32_t engch = block.channels;
  const int32_t hostch = block.hostChannels;
  for (int32_t c = 0; c < kMaxHostIns; ++c) curin_[c] = c < nin ? in[c] : nullptr;
  for (int32_t c = 0; c < kHostOuts; ++c) curout_[c] = out[c];
  curnin_ = nin;

  if (inslot_ && inslot_->owned) {
    const int32_t n = std::min({sidein_ ? hostch : engch, nin, chans(inslot_)});
    for (int32_t c = 0; c < n; ++c)
      if (in[c]) std::memcpy(inslot_->ptrs[static_cast<size_t>(c)], in[c], sizeof(T) * static_cast<size_t>(frames));
  }
  CoreRtrc call;
  call.frames = frames;
  call.dbl = dbl ? 1 : 0;
  for (Stage& st : stages_) {
    for (auto& np : st) {
      Node& n = *np;
      if (!n.enabled) continue;
      // Such a node does no audio work here; its instance is only told how many frames have
      // passed.
      if (n.external) {
        if (n.inst) n.inst->setbl(prcscode::i32::kClockAdvance, frames, nullptr);
        continue;
      }
      void* const* inp = ptrs(n.in);
      void* const* outp = ptrs(n.out);
      for (const MhstLink::Step& s : n.link->steps) {
        if (!s.source || !s.op) continue;
        call.c = hostch > 0 && s.source->hostin ? hostch : engch;
        call.a = ptrs(s.source);
        call.achans = chans(s.source);
        call.b = inp;
        call.bchans = chans(n.in);
        call.step = &s.prm;
        s.op(&call);
      }
      if (n.mixer) {
        // Mode 1 passes the signal through the delay latcyHeld() set, mode 0 copies or sums it at
        // once, and for other modes the steps above are all that runs.
        if (n.mixmode == 1) {
          MhstLink::Delay& dl = n.link->delay;
          if (!dl.active || !dl.set) continue;
          const int32_t nc = std::min({dl.channels, dl.set->channels(), chans(n.in), chans(n.out)});
          for (int32_t c = 0; c < nc; ++c) {
            const T* x = static_cast<const T*>(inp[c]);
            T* y = static_cast<T*>(outp[c]);
            for (int32_t i = 0; i < frames; ++i) {
              const T v = static_cast<T>(dl.set->tick_(c, static_cast<double>(x[i])));
              y[i] = n.replace ? v : y[i] + v;
            }
          }
        } else if (n.mixmode == 0) {
          call.c = 2;
          call.a = inp;
          call.achans = chans(n.in);
          call.b = outp;
          call.bchans = chans(n.out);
          call.step = nullptr;
          if (CoreRter::Op* op = n.replace ? copyop_ : addop_) op(&call);
        }
        continue;
      }
      if (!n.inst) continue;
      BlockCtx ib = block.part(inp, outp, frames);
      ib.replacing = n.replace;
      ib.channels = static_cast<int16_t>(hostch > 0 && n.in->hostin ? hostch : engch);
      ib.hostChannels = 0;
      n.inst->prcss(ib);
    }
  }
}

void CoreMhst::procs(const BlockCtx& block) noexcept {
  void** inputs = const_cast<void**>(block.in);
  void** outputs = const_cast<void**>(block.out);
  const int32_t frames = block.frames;
  const bool replacing = block.replacing;
  const bool dbl = block.dbl();
  const int32_t engch = block.channels;
  const int32_t hostch = block.hostChannels;
  if (frames <= 0 || !outputs) return;
  // Gives up rather than block the caller: replacing blocks are silenced, adding ones leave the
  // outputs as they were.
  if (!gate_.tryFor(kAcquireSpins)) {
    timeouts_.fetch_add(1, std::memory_order_relaxed);
    if (replacing) zero(outputs, frames, dbl);
    return;
  }
  const int32_t nin = inputs ? std::clamp(hostch > 0 ? hostch : engch, 0, kMaxHostIns) : 0;
  try {
    if (!final_ || silent_.load(std::memory_order_relaxed)) {
      if (replacing) zero(outputs, frames, dbl);
      gate_.unlock();
      return;
    }
    if (ticking_) tick(frames);
    // The analysis hears the input of every block that is not silenced.
    if (CoreDlan* dl = dl_.load(std::memory_order_acquire); dl != nullptr && nin > 0)
      dl->feed_(inputs, frames, dbl, nin);
    if (dbypass_.load(std::memory_order_relaxed)) {
      if (dbl)
        dlbyp<double>(inputs, outputs, frames, replacing, nin);
      else
        dlbyp<float>(inputs, outputs, frames, replacing, nin);
      gate_.unlock();
      return;
    }
    // The first enabled node of the last stage follows the host's replace or add mode for this
    // block, overriding the flag resol() set.
    final_->replace = replacing;
    const int32_t size = dbl ? 8 : 4;
    int32_t blk = block_ > 0 ? block_ : frames;
    if (xf_) {
      if (xf_->maxbl() > 0) blk = std::min(blk, xf_->maxbl());
      // The delay sets already hold the latency (latcy), so this prepares
      // without allocating.
      if (xf_->cmmnd(mode_.load(std::memory_order_relaxed))) xf_->prepr(std::max(latency_.load(), 0));
    }
    void* in[kMaxHostIns];
    void* out[kHostOuts];
    // Cuts the block to the slot size: 600 frames with blk at 256 run as 256, 256 and 88.
    for (int32_t off = 0; off < frames; off += blk) {
      const int32_t n = std::min(blk, frames - off);
      for (int32_t c = 0; c < nin; ++c)
        in[c] = inputs[c] ? static_cast<char*>(inputs[c]) + static_cast<size_t>(off) * size : nullptr;
      for (int32_t c = 0; c < kHostOuts; ++c)
        out[c] = outputs[c] ? static_cast<char*>(outputs[c]) + static_cast<size_t>(off) * size : nullptr;
      if (xf_) xf_->stage(in, out, n, replacing, dbl, hostch > 0 ? hostch : engch);
      const BlockCtx part = block.part(in, out, n);
      if (dbl)
        walk<double>(part, nin);
      else
        walk<float>(part, nin);
      if (xf_) xf_->apply(out, n, replacing, dbl);
    }
  } catch (...) {
    // Reached with the gate still held, as both early returns open it themselves. A replacing
    // block is silenced whole, including slices already done.
    faults_.fetch_add(1, std::memory_order_relaxed);
    if (replacing) zero(outputs, frames, dbl);
  }
  gate_.unlock();
}
