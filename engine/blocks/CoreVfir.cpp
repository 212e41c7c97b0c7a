/*
 * Runs blocks of samples through rows of convolvers whose kernels are picked by one shared vector
 * of control values. A control change travels from the coordinates through a row's selector into
 * that selector's output buffer and from there into the row's convolvers, for row 0 by way of the
 * blend when it is on. The level detector drives the same path from inside the audio block.
 * Callers that filter on their own set the pending flag instead, poll updpn each block and copy
 * the finished kernel out with kcopy.
 */
#include "engine/blocks/CoreVfir.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/runtime/CoreArry.h"
#include "engine/runtime/ListUtil.h"

namespace {

// The selectors read one control value per tree level; the coordinate and
// stepped vectors hold at least one entry per level a tree may have, so a
// tree deeper than the coordinate count reads zeros, never past the end.
constexpr int32_t kCoordSlots = kKsetMaxDepth + 1;

}  // namespace

CoreVfir::CoreVfir(int32_t chans, int32_t count, int32_t firstRow, int32_t lastRow)
    : channels(std::max(chans, 0)),
      first(firstRow),
      firstnl(std::max(firstRow, 1)),
      last(lastRow),
      rowcount(std::max(lastRow + 1, 0)),
      n(static_cast<uint32_t>(std::max(count, 0))) {
  const uint32_t slots = std::max(n + 1, static_cast<uint32_t>(kCoordSlots));
  coords.resize(slots);
  stepped.resize(slots);
  rows.resize(static_cast<uint32_t>(rowcount));
  // Every row gets its handles here, still empty. conv answers null for an empty handle and its
  // callers skip null, so a partly filled row is passed over.
  for (int32_t i = 0; i < rowcount; ++i) row(i).convs.resize(static_cast<uint32_t>(channels));
  ltable.resize(2);
}

CoreScnv* CoreVfir::conv(int32_t i, int32_t c) noexcept {
  if (i < 0 || i >= rowcount || c < 0 || c >= channels) return nullptr;
  CoreVfrw& r = rows.at(static_cast<uint32_t>(i));
  if (static_cast<uint32_t>(c) >= r.convs.count()) return nullptr;
  return r.convs.at(static_cast<uint32_t>(c)).get();
}

void CoreVfir::setkn(int32_t i, CoreSvca* root, CoreHndl<CorePool> pool, int32_t rate, double factor, double time,
                     int32_t off) {
  if (i < 0 || i >= rowcount) return;
  row(i).selector = root;
  // The length is read before the blend below is built, because the blend record is sized with
  // klen. A null root, or one without output, leaves the earlier length standing.
  if (root != nullptr && root->output.valid()) klen = root->output->samples();
  if (i == 0) {
    if (factor > 0.0 && factor < 1.0) {
      blend = CoreHndl<CoreVfbl>(new CoreVfbl(pool, channels, klen, rate, time, factor));
      blendon = 1;
    } else {
      blend = CoreHndl<CoreVfbl>();
      blendon = 0;
    }
  }
  // There is one offset for the whole engine, so the call for the last row decides it.
  offset = off;
}

void CoreVfir::alloc(bool split) {
  for (int32_t v = std::max(first, 0); v <= last; ++v) {
    for (int32_t c = 0; c < channels; ++c) {
      CoreScnv* cv = conv(v, c);
      // The lowest row has no predecessor and overwrites the block. Each later row is handed the
      // convolver below it on the same channel and adds its result.
      if (cv != nullptr) cv->setch(v, v > first ? conv(v - 1, c) : nullptr, v == first);
    }
  }
  // With the split, row 0 runs in procd and the rest in procn. Row 1 is therefore wired again as a
  // writer without predecessor, and row 0 stays out of the latency groups, so no chain spans the
  // two calls.
  const bool remark = split && first == 0 && rowcount >= 2;
  if (remark) {
    for (int32_t c = 0; c < channels; ++c) {
      if (CoreScnv* cv = conv(1, c)) cv->setch(1, nullptr, true);
    }
  }
  // Rows whose convolvers have the same latency share one chain: the first
  // of them leads (mode 0), the others follow (1), the last closes (2).
  for (int32_t i = remark ? 1 : std::max(first, 0); i <= last; ++i) {
    CoreScnv* lead = conv(i, 0);
    // Mode 3 marks a row that no group has claimed. With latencies 64, 128, 64, 64 in rows 0 to 3,
    // row 0 leads, row 2 follows and row 3 closes; row 1 finds no partner and keeps mode 3.
    // Channel 0 decides for all channels.
    if (lead == nullptr || lead->getmd() != 3) continue;
    const int32_t k = lead->ltncy();
    int32_t later = 0;
    for (int32_t j = i + 1; j <= last; ++j) {
      CoreScnv* o = conv(j, 0);
      if (o != nullptr && o->ltncy() == k) ++later;
    }
    if (later < 1) continue;
    for (int32_t c = 0; c < channels; ++c) {
      CoreScnv* head = conv(i, c);
      if (head == nullptr) continue;
      head->setmd(0, head);
      // The last matching row has to be known before modes are given out, since it alone gets mode
      // 2.
      int32_t closing = -1;
      for (int32_t j = i + 1; j <= last; ++j) {
        CoreScnv* o = conv(j, c);
        if (o != nullptr && o->ltncy() == k) closing = j;
      }
      for (int32_t j = i + 1; j <= last; ++j) {
        CoreScnv* o = conv(j, c);
        if (o != nullptr && o->ltncy() == k) o->setmd(j == closing ? 2 : 1, head);
      }
    }
  }
}

void CoreVfir::load(int32_t i, const CoreAbuf* k) noexcept {
  for (int32_t c = 0; c < channels; ++c) {
    CoreScnv* cv = conv(i, c);
    if (cv == nullptr) continue;
    cv->setkn(k != nullptr ? k->chanl(static_cast<int16_t>(c)) : nullptr, 0);
  }
}

void CoreVfir::updkn(const double* values, int32_t i) noexcept {
  if (i < 0 || i >= rowcount || values == nullptr) return;
  CoreSvca* sel = rows.at(static_cast<uint32_t>(i)).selector;
  if (sel == nullptr) return;
  sel->procs(values, stepped.at(0), 0.0);
  if (i == 0 && blendon != 0 && blend.valid()) {
    // B is the target and A the kernel in use. The convolvers are given A, so the new kernel
    // reaches them through the blend's steps and not in one jump.
    blend->B->copy_(*sel->output);
    blend->start();
    blend->step_(-1);
    load(0, blend->A.get());
  } else {
    load(i, sel->output.get());
  }
}

void CoreVfir::detect(double* const* ch, int32_t frames) noexcept {
  CoreVfdt& d = *detector;
  const int32_t nc = std::min(d.channels, channels);
  double b = 0.0;
  for (int32_t j = 0; j < frames; ++j) {
    double s = 0.0;
    for (int32_t c = 0; c < nc; ++c) s += d.weight * ch[c][j];
    if (d.hpon != 0) s = d.hp->tick_(s);
    // The detector steps on every sample, also in blocks that end without an update, so its state
    // follows the signal without gaps. b keeps the largest answer of this block alone.
    b = std::max(b, d.step(std::fabs(s)));
  }
  // Updates fall on block ends. With a period of 1000 and blocks of 256 the countdown runs 744,
  // 488, 232, -24, so the kernels follow every 1024 samples; the overshoot is dropped at the
  // reset.
  d.countdown -= frames;
  if (d.countdown >= 1) return;
  d.countdown = d.period;
  if (levelc >= 0 && static_cast<uint32_t>(levelc) < coords.count()) *coords.at(static_cast<uint32_t>(levelc)) = d.mapdb(b);
  // The coordinate is written first because updkn reads it. The refresh range is clamped to the
  // rows that exist, so an oversized range does no harm.
  for (int32_t r = std::max(refresh[0], 0); r < std::min(refresh[1], rowcount); ++r) updkn(coords.at(0), r);
}

void CoreVfir::procd(double* const* ch, int32_t frames, int32_t out) noexcept {
  if (ch == nullptr || frames < 1) return;
  // Bypass returns before the detector, the blend and the convolvers, so all three stand still
  // while it is on. Without a delay line the buffers are left as they are.
  if (bypass != 0) {
    if (!bpdelay.valid()) return;
    for (int32_t c = 0; c < channels; ++c) {
      const double* x = ch[c];
      double* y = ch[c + out];
      for (int32_t j = 0; j < frames; ++j) y[j] = bpdelay->tick_(c, x[j]) * bpgain;
    }
    return;
  }
  if (lreq == 1 || lreq == 100) {
    // The level coordinate is held at 1; the kernels follow at the next update.
    if (levelon != 0 && levelc >= 0 && static_cast<uint32_t>(levelc) < coords.count()) {
      double& v = *coords.at(static_cast<uint32_t>(levelc));
      if (v != 1.0) v = 1.0;
    }
  } else if (levelon != 0 && detector.valid()) {
    detect(ch, frames);
  }
  // step_ answers true when A has changed, and only then are the convolvers loaded again.
  if (blendon != 0 && blend.valid() && blend->step_(frames)) load(0, blend->A.get());
  for (int32_t c = 0; c < channels; ++c) {
    if (CoreScnv* cv = conv(0, c)) cv->procd(ch[c], ch[c + out], frames, 0);
  }
}

void CoreVfir::power(double* const* ch, int32_t frames, int32_t from) noexcept {
  // Every power is formed before any row writes, so each row sees the input.
  for (int32_t r = std::max(from, 0); r <= last; ++r) {
    for (int32_t c = 0; c < channels; ++c) {
      if (CoreScnv* cv = conv(r, c)) cv->procm(ch[c], frames);
    }
  }
  // Rows go upwards because the lowest one overwrites the channel and the later ones add to it; in
  // another order its write would erase their sums.
  for (int32_t r = std::max(from, 0); r <= last; ++r) {
    for (int32_t c = 0; c < channels; ++c) {
      if (CoreScnv* cv = conv(r, c)) cv->procs(ch[c], frames);
    }
  }
}

void CoreVfir::procv(double* const* ch, int32_t frames) noexcept {
  if (ch == nullptr || frames < 1) return;
  // The blend advances in the calls that run row 0, here and in procd. procn leaves it alone, so a
  // split block does not step it twice.
  if (blendon != 0 && blend.valid() && blend->step_(frames)) load(0, blend->A.get());
  power(ch, frames, first);
}

void CoreVfir::procn(double* const* ch, int32_t frames) noexcept {
  if (ch == nullptr || frames < 1) return;
  power(ch, frames, firstnl);
}

void CoreVfir::setls(const CoreStrg& text, double value) {
  CoreVect<double>& l = *ltable.at(0);
  l.clear();
  numlistn(text, l, 0.0);
  impulse = value;
}

const double* CoreVfir::kern0() noexcept {
  if (rowcount < 1) return nullptr;
  CoreSvca* sel = rows.at(0).selector;
  if (sel == nullptr) return nullptr;
  // The result lies in the selector's own buffer: the convolvers are not reloaded, and the next
  // run of this selector overwrites what the pointer shows.
  sel->procs(coords.at(0), stepped.at(0), 0.0);
  return sel->output.valid() ? sel->output->chanl(0) : nullptr;
}

bool CoreVfir::updpn(int32_t frames) noexcept {
  bool result = false;
  if (pending != 0) {
    // The flag is taken down first, so one request leads to one run of the selectors.
    pending = 0;
    for (int32_t r = std::max(first, 0); r <= last; ++r) {
      if (CoreSvca* sel = rows.at(static_cast<uint32_t>(r)).selector) sel->procs(coords.at(0), stepped.at(0), 0.0);
    }
    CoreSvca* sel0 = rowcount > 0 ? rows.at(0).selector : nullptr;
    if (lmode == 100 && sel0 != nullptr && sel0->output.valid()) {
      CoreAbuf& k = *sel0->output;
      const int32_t len = k.samples();
      for (int16_t c = 0; c < k.channels() && len > 0; ++c) {
        double* x = k.chanl(c);
        std::fill(x, x + len, 0.0);
        // The position is clamped into the buffer: offset 600 in a kernel of 512 samples lands on
        // 511. The len > 0 test in the loop keeps clamp from getting an upper bound of -1.
        x[std::clamp(offset, 0, len - 1)] = impulse;
      }
    }
    if (blendon != 0 && blend.valid() && sel0 != nullptr) {
      // The copy comes after the impulse has been written, so listening mode 100 is blended in
      // like any other kernel.
      blend->B->copy_(*sel0->output);
      blend->start();
      blendrun = 1;
    } else {
      result = true;
    }
  }
  // This also runs in later calls without a pending update, until the blend reports that it has
  // stopped. With a blend the answer is step_'s, so true can come in many successive blocks.
  if (blendrun != 0 && blend.valid()) {
    result = blend->step_(frames);
    blendrun = blend->running;
  }
  return result;
}

void CoreVfir::kcopy(int32_t c, double* dst, int32_t count) const noexcept {
  if (dst == nullptr || count < 1) return;
  const CoreAbuf* k = nullptr;
  if (blendon != 0 && blend.valid()) {
    k = blend->A.get();
  } else if (rowcount > 0) {
    CoreVfrw& r0 = const_cast<CoreBarr<CoreVfrw>&>(rows).at(0);
    if (r0.selector != nullptr) k = r0.selector->output.get();
  }
  const double* src = k != nullptr && c >= 0 && c < k->channels() ? k->chanl(static_cast<int16_t>(c)) : nullptr;
  // The copy is bounded by klen, the buffer and count. With klen 512 and count 1024, 512 samples
  // are copied and 512 zeroed; without a source m is 0 and all of dst is zeroed.
  const int32_t m = src != nullptr ? std::clamp(std::min(klen, k->samples()), 0, count) : 0;
  if (m > 0) std::memcpy(dst, src, sizeof(double) * static_cast<size_t>(m));
  std::fill(dst + m, dst + count, 0.0);
}

namespace {

// peak: the first position of the largest positive sample of channel 0, 0
// when no sample is positive.
int32_t peak(const CoreAbuf* k) noexcept {
  const double* x = k != nullptr ? k->chanl(0) : nullptr;
  if (x == nullptr) return 0;
  int32_t at = 0;
  double best = 0.0;
  for (int32_t j = 0; j < k->samples(); ++j) {
    // The strict comparison keeps the first of equal peaks. Negative samples do not count: -1.0,
    // 0.5 gives position 1.
    if (x[j] > best) {
      best = x[j];
      at = j;
    }
  }
  return at;
}

}  // namespace

int32_t CoreVfir::pkpos() const {
  const int32_t from = std::max(first, 0);
  const int32_t end = first == 0 ? std::min(1, rowcount) : std::min(last, rowcount);
  double sum = 0.0;
  int64_t count = 0;
  auto& rs = const_cast<CoreBarr<CoreVfrw>&>(rows);
  for (int32_t r = from; r < end; ++r) {
    const CoreSvca* root = rs.at(static_cast<uint32_t>(r)).selector;
    if (root == nullptr) continue;
    CoreArry<CoreSvca> nodes;
    // A root that is itself a leaf holds the row's kernels.
    if (root->kmode != 0) nodes.append(const_cast<CoreSvca*>(root));
    root->colct(nodes);
    for (int32_t k = 0; k < nodes.count(); ++k) {
      const CoreSvca* s = nodes[k];
      if (s == nullptr || s->kmode == 0) continue;
      for (uint32_t b = 0; b < s->kernels.count(); ++b) {
        sum += peak(s->kernels.at(b)->get());
        ++count;
      }
    }
  }
  if (count == 0) return -1;
  // This adds 0.05 to the mean and cuts the fraction off. Peaks at 20 and 21 give 20.5, then
  // 20.55, then 20; a mean of 20.96 gives 21.
  return static_cast<int32_t>(((sum / static_cast<double>(count)) * 10.0 + 0.5) * 0.1);
}

void CoreVfir::setbp(CoreHndl<CorePool> pool, double g, int32_t d) {
  bpdelay = CoreHndl<CoreDlym>(new CoreDlym(pool, channels));
  bpdelay->setdl(std::max(d, 0));
  bpdelay->clear();
  bpgain = g;
  // The flag goes up last, once the delay line has its length and is cleared.
  bypass = 1;
}

void CoreVfir::setdt(CoreVfdt* d, int32_t from, int32_t end) {
  // The handle holds d from here on. A null d drops the earlier detector and turns level driving
  // off, but leaves levelc as it was.
  detector = CoreHndl<CoreVfdt>(d);
  levelon = d != nullptr ? 1 : 0;
  if (d != nullptr) levelc = d->coord;
  refresh[0] = from;
  refresh[1] = end;
}
