/*
 * Records the loudest stretch of an audio stream, draws it as a spectrogram and lets a model turn
 * that picture into the values of a program document. The constructor reads the setup from a
 * container; setsr must size the buffers before feed_ records, and selct must load a program's
 * model before rsult draws, predicts and writes the document. Three segments swap places: the one
 * being filled, the best so far and the published one. ctl_ serialises the control calls and is
 * taken before cap_, the spin flag that guards the segments against feed_, which never waits.
 */
#include "engine/dsp/CoreDlan.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <new>
#include <thread>

#include "engine/documents/CoreXml_.h"
#include "engine/documents/FsysHelpers.h"
#include "engine/documents/Levels.h"
#include "engine/dsp/CoreFftp.h"
#include "engine/runtime/CoreAnsx.h"
#include "engine/runtime/Logger.h"
#include "engine/runtime/PathUtil.h"
#include "engine/vocabulary/Vocabulary.h"
#include "kernels/TvArBr01/TvArBr01Fft.h"

namespace {

// Level floor of the normalisation in dB.
constexpr double kFloorDb = -192.64;
// Longest capture in samples (about 30 s at 2.2 MHz).
constexpr int64_t kMaxCapture = int64_t{1} << 26;

// The negated test also catches NaN, so zero, negative and NaN magnitudes give the floor. An
// amplitude of 0.001 gives -60; 1e-10 would give -200 and is raised to -192.64.
double dbOf(double v) noexcept {
  if (!(v >= DBL_MIN)) return kFloorDb;
  return std::max(20.0 * std::log10(v), kFloorDb);
}

// The value text of a document number: an exact zero as "0.0", since "0"
// reads as no value.
CoreXmln* numnode(double v) { return v == 0.0 ? new CoreXmln("0.0") : new CoreXmln(v); }

// Pads with zeros to five characters so that text order equals numeric order: "2" becomes "00002"
// and "10" becomes "00010", which puts MIX2 before MIX10.
std::string sortkey(const std::string& suffix) {
  return suffix.size() >= 5 ? suffix : std::string(5 - suffix.size(), '0') + suffix;
}

}  // namespace

// Each early return leaves before setup, the one place that turns the analysis on. An empty
// container name or "0" ends without a log line; a named container that is missing is logged.
CoreDlan::CoreDlan(CoreStrg container, double thresholdDb, int32_t cycleUs, CoreHndl<CorePool> pool,
                   CoreHndl<CoreModh> host, std::vector<std::string> trust)
    : binding_(new CoreDlmd()), pool_(pool), host_(host) {
  if (std::fpclassify(thresholdDb) == FP_SUBNORMAL) thresholdDb = 0.0;
  threshold_ = std::pow(10.0, thresholdDb * 0.05);
  if (container.size() == 0 || container == CoreStrg("0") || !fexists(CoreStrg(""), container)) {
    if (container.size() > 0 && container != CoreStrg("0")) refuse("container not found");
    return;
  }
  fsys_ = CoreHndl<CoreFsys>(new CoreFsys(pool));
  fsys_->settr(std::move(trust));
  if (!fsys_->ldfil(container)) {
    refuse("container not read");
    return;
  }
  CoreXml_ rom;
  CoreXmln* root = parse(fileRomXml, rom);
  CoreXmln* dl = root != nullptr ? root->fndrc(kwDLSETUP) : nullptr;
  if (dl == nullptr) {
    refuse("no DLSETUP");
    return;
  }
  const double aq = dl->getdb(kwDLAQTIME);
  if (!(aq > 0.0 && aq <= kMaxSegmentUs / 1e6)) {
    refuse("DLAQTIME out of range");
    return;
  }
  segus_ = static_cast<int64_t>(aq * 1e6);
  // Whole segments per cycle: 2 s segments in a 10 s cycle give 5. A segment time under one
  // microsecond truncates to 0, hence the guard on the division.
  const int64_t cycles = segus_ > 0 ? int64_t{cycleUs} / segus_ : 0;
  percycle_ = cycles < 2 ? 1 : static_cast<int32_t>(std::min<int64_t>(cycles, INT32_MAX));
  setup(dl);
}

CoreDlan::~CoreDlan() { close(); }

void CoreDlan::refuse(const char* why) {
  enabled_ = false;
  logmsg(CoreStrg("DL analysis disabled: ") + CoreStrg(why), 0, 1);
}

CoreXmln* CoreDlan::parse(const CoreStrg& item, CoreXml_& doc) {
  if (!fsys_.valid()) return nullptr;
  const int32_t id = fsys_->getid(xmlnorm(item));
  if (id < 0 || !fsys_->inmem(id)) return nullptr;
  // A malformed document reads as a missing one: the caller disables the
  // analysis with its reason.
  try {
    return doc.load(fsys_->bytes(id), false, false);
  } catch (...) {
    return nullptr;
  }
}

// Collects the children of PROGRAM whose names start with the prefix, which must be in upper case
// because only the child's name is folded. Names keep their document spelling. False means there
// is no PROGRAM; a PROGRAM without matches gives true and empty lists.
bool CoreDlan::mixlist(CoreXmln* root, std::vector<std::string>& names, std::vector<std::string>& values,
                       const char* prefix) {
  names.clear();
  values.clear();
  CoreXmln* prog = root != nullptr ? root->findc(kwPROGRAM) : nullptr;
  if (prog == nullptr) return false;
  const std::string pre(prefix);
  std::vector<std::pair<std::string, size_t>> order;
  std::vector<std::string> ns, vs;
  for (int32_t i = 0; i < prog->nkids(); ++i) {
    const CoreXmln* k = prog->kid(i);
    const std::string n(k->name.trim().text());
    std::string up = n;
    for (char& c : up) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    if (up.compare(0, pre.size(), pre) != 0) continue;
    order.emplace_back(sortkey(up.substr(pre.size())), ns.size());
    ns.push_back(n);
    vs.push_back(k->first() != nullptr ? std::string(k->first()->name.trim().text()) : std::string());
  }
  std::stable_sort(order.begin(), order.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& o : order) {
    names.push_back(ns[o.second]);
    values.push_back(vs[o.second]);
  }
  return true;
}

bool CoreDlan::tmpld(const CoreStrg& item, Template& into) {
  CoreXml_ doc;
  CoreXmln* root = parse(item, doc);
  std::vector<std::string> names, values;
  if (!mixlist(root, names, values, "MIX")) return false;
  CoreXmln* prog = root->findc(kwPROGRAM);
  for (const std::string& n : names) into[n] = prog->getdb(CoreStrg(n.c_str()));
  return true;
}

// Any refusal leaves the analysis off, since enabled_ is set in the last statement. The single
// counts are limited before they are multiplied in 64 bits to size the image.
void CoreDlan::setup(CoreXmln* dl) {
  tpx_ = dl->getid(kwDLTIMEPX, 0);
  fpx_ = dl->getid(kwDLFREQPX, 0);
  rawcpx_ = dl->getid(kwDLCHINPX, 0);
  wpx_ = dl->getid(kwDLCHWKPX, 0);
  const int32_t dbmin = dl->getid(kwDLDBMIN, 1);
  const int32_t fftus = dl->getid(kwDLFFTSIZE, 0);
  if (fftus <= 0 || fftus > kMaxWindowUs) return refuse("DLFFTSIZE out of range");
  if (dbmin == 0) return refuse("DLDBMIN is 0");
  if (tpx_ < 1 || tpx_ > kMaxPixels || fpx_ < 1 || fpx_ > kMaxPixels) return refuse("pixel counts out of range");
  if (rawcpx_ > kMaxChannels) return refuse("DLCHINPX out of range");
  cpx_ = std::max(rawcpx_, 1);
  const int64_t values = int64_t{tpx_} * fpx_ * cpx_;
  if (values > kMaxImage) return refuse("image too large");
  rdbmin_ = 1.0 / dbmin;
  wsec_ = fftus / 1e6;
  moditem_ = pathjoin(dl->getst(kwDLBASE), CoreStrg(kPlatform));

  CoreXml_ tdoc;
  CoreXmln* troot = parse(dl->getst(kwDLTEMPLATE), tdoc);
  std::vector<std::string> values_;
  // The order of mixes_ fixes the meaning of the model's outputs: preds_[i] is later written under
  // the name mixes_[i].
  if (!mixlist(troot, mixes_, values_, "MIX")) return refuse("no template");
  CoreXmln* setupn = dl->findc(kwSETUP);
  if (setupn == nullptr) return refuse("no SETUP");

  // Entry 0 exists even without an override, so mkprg has a template to fall back on; a program's
  // own override is appended and found by its index.
  templates_.assign(1, Template());
  const CoreStrg over = dl->getst(kwDLTEMPLATEOVERRIDE);
  if (over.size() > 0) tmpld(over, templates_[0]);
  const CoreStrg routing = dl->getst(kwDLTEMPLATEROUTING);
  if (routing.size() > 0) {
    CoreXml_ rdoc;
    std::vector<std::string> names, sources;
    if (mixlist(parse(routing, rdoc), names, sources, "MIX"))
      for (size_t i = 0; i < names.size(); ++i) routes_[names[i]] = sources[i];
  }
  fimage_.assign(static_cast<size_t>(values), 0.0f);
  dimage_.assign(static_cast<size_t>(values), 0.0);
  preds_.assign(mixes_.size(), 0.0f);
  for (int32_t i = 0; i < setupn->nkids(); ++i) {
    CoreXmln* p = setupn->kid(i);
    if (xmlnorm(p->name) != kwPROGRAM) continue;
    Prog prog;
    prog.model = p->getst(kwORIGINALFILENAME).text();
    const CoreStrg po = p->getst(kwDLTEMPLATEOVERRIDE);
    if (po.size() > 0) {
      templates_.emplace_back();
      if (tmpld(po, templates_.back())) prog.tmpl = static_cast<int32_t>(templates_.size()) - 1;
    }
    progs_[xmlnorm(pathrpl(p->getst(kwFILENAME), CoreStrg(""))).text()] = prog;
  }
  enabled_ = true;
}

void CoreDlan::lockcap() noexcept {
  while (cap_.exchange(true, std::memory_order_acquire)) std::this_thread::yield();
}

// Moves the buffers into locals so that their memory is released after the flag is dropped. A
// second call returns at the enabled_ test.
void CoreDlan::close() {
  std::lock_guard<std::mutex> g(ctl_);
  if (!enabled_) return;
  Seg a, b, c;
  lockcap();
  enabled_ = false;
  caplen_ = 0;
  for (int k = 0; k < 2; ++k) {
    cur_.ch[k].swap(a.ch[k]);
    best_seg_.ch[k].swap(b.ch[k]);
    pub_.ch[k].swap(c.ch[k]);
  }
  published_ = false;
  unlockcap();
  binding_->close(0, 0, 0);
  binding_ = CoreHndl<CoreDlmd>(new CoreDlmd());
  pool_ = CoreHndl<CorePool>();
}

void CoreDlan::setsr(int32_t rate) {
  std::lock_guard<std::mutex> g(ctl_);
  if (!enabled_ || rate == rate_) return;
  const int64_t len = rate > 0 ? static_cast<int64_t>(static_cast<double>(segus_) * rate / 1e6) : 0;
  // Filled before the flag is taken, so that feed_ loses no blocks during the allocation; after
  // the swap the old buffers are freed from here, again outside the flag.
  Seg fresh[3];
  if (len >= 1) {
    if (len > kMaxCapture) {
      logmsg(CoreStrg("DL analysis: capture too long for the rate"), 0, 1);
    } else {
      try {
        for (Seg& s : fresh)
          for (auto& c : s.ch) c.assign(static_cast<size_t>(len), 0.0);
      } catch (const std::bad_alloc&) {
        logmsg(CoreStrg("DL analysis: no memory for the capture"), 0, 1);
        for (Seg& s : fresh)
          for (auto& c : s.ch) std::vector<double>().swap(c);
      }
    }
  }
  const bool ok = !fresh[0].ch[0].empty();
  lockcap();
  for (int k = 0; k < 2; ++k) {
    cur_.ch[k].swap(fresh[0].ch[k]);
    best_seg_.ch[k].swap(fresh[1].ch[k]);
    pub_.ch[k].swap(fresh[2].ch[k]);
  }
  caplen_ = ok ? len : 0;
  widx_ = 0;
  counter_ = loud_ = best_ = 0;
  published_ = bestpending_ = false;
  firstcycle_ = true;
  ++pubseq_;
  unlockcap();
  rate_ = rate;
}

// If a control call holds the flag, the block is dropped and counted, and recording goes on with
// the next block at the same position. A single channel, or a null second one, is recorded on both
// sides.
void CoreDlan::feed_(const void* const* in, int32_t count, bool dbl, int32_t chans) noexcept {
  if (!enabled_ || in == nullptr || count <= 0 || chans < 1 || in[0] == nullptr) return;
  if (cap_.exchange(true, std::memory_order_acquire)) {
    skips_.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  if (caplen_ >= 1) {
    const void* r = chans > 1 && in[1] != nullptr ? in[1] : in[0];
    double* cl = cur_.ch[0].data();
    double* cr = cur_.ch[1].data();
    for (int32_t i = 0; i < count; ++i) {
      double l = dbl ? static_cast<const double*>(in[0])[i] : static_cast<const float*>(in[0])[i];
      double rr = dbl ? static_cast<const double*>(r)[i] : static_cast<const float*>(r)[i];
      if (!std::isfinite(l)) l = 0.0;
      if (!std::isfinite(rr)) rr = 0.0;
      cl[widx_] = l;
      cr[widx_] = rr;
      // Segments are ranked by this count of samples, not by energy; a frame adds one when either
      // channel exceeds the threshold.
      if (std::fabs(l) > threshold_ || std::fabs(rr) > threshold_) ++loud_;
      if (++widx_ < caplen_) continue;
      // A segment is complete.
      widx_ = 0;
      counter_ = (counter_ + 1) % percycle_;
      // Strictly greater, so the earlier of two equal segments stays and one with no loud sample
      // cannot win. The swap moves the buffers, so the write pointers must be fetched again.
      if (loud_ > best_) {
        cur_.ch[0].swap(best_seg_.ch[0]);
        cur_.ch[1].swap(best_seg_.ch[1]);
        cl = cur_.ch[0].data();
        cr = cur_.ch[1].data();
        best_ = loud_;
        bestpending_ = true;
      }
      // In the first cycle each new best is published at once; later ones wait for the cycle's
      // end. With four segments per cycle and counts 5, 3, 9, 2, the first and third are
      // published, and the fourth ends the cycle and resets the best. A cycle with no loud sample
      // leaves the previously published segment in place.
      if ((counter_ == 0 || firstcycle_) && best_ > 0) {
        if (bestpending_) {
          best_seg_.ch[0].swap(pub_.ch[0]);
          best_seg_.ch[1].swap(pub_.ch[1]);
          published_ = true;
          ++pubseq_;
          bestpending_ = false;
        }
        if (counter_ == 0) {
          firstcycle_ = false;
          best_ = 0;
        }
      }
      loud_ = 0;
    }
  }
  unlockcap();
}

std::vector<double> CoreDlan::published(int ch) {
  std::lock_guard<std::mutex> g(ctl_);
  lockcap();
  std::vector<double> out = published_ && ch >= 0 && ch < 2 ? pub_.ch[ch] : std::vector<double>();
  unlockcap();
  return out;
}

// False can also mean that the model is loaded but no segment is published yet; rsult checks both
// itself, so it can succeed later without another selection.
bool CoreDlan::selct(const CoreStrg& name) {
  std::lock_guard<std::mutex> g(ctl_);
  if (!enabled_) return false;
  const auto it = progs_.find(xmlnorm(name).text());
  if (it == progs_.end()) {
    // An unknown program leaves the module closed: no result until the
    // next selection of a known one.
    binding_->close(0, 0, 0);
    binding_ = CoreHndl<CoreDlmd>(new CoreDlmd());
    return false;
  }
  if (!binding_->open_(fsys_, moditem_, host_)) return false;
  const bool loaded =
      binding_->loadm(fsys_, CoreStrg(it->second.model.c_str()), fpx_, tpx_, cpx_, wpx_, it->second.tmpl);
  lockcap();
  const bool pub = published_;
  unlockcap();
  return loaded && pub;
}

CoreStrg CoreDlan::rsult() {
  std::lock_guard<std::mutex> g(ctl_);
  if (!enabled_ || !binding_->loaded() || caplen_ < 1) return CoreStrg("");
  try {
    // The spare buffers need the full capture length because they stand in for the published ones
    // during the drawing: feed_ may swap them into its rotation and write caplen_ samples into
    // them.
    for (auto& c : spare_.ch) c.resize(static_cast<size_t>(caplen_));
  } catch (const std::bad_alloc&) {
    return CoreStrg("");
  }
  // The published segment is lent out for the images and handed back unless
  // a newer one was published meanwhile.
  lockcap();
  const bool pub = published_;
  const uint64_t seq = pubseq_;
  if (pub)
    for (int k = 0; k < 2; ++k) spare_.ch[k].swap(pub_.ch[k]);
  unlockcap();
  if (!pub) return CoreStrg("");
  const bool ok = image(spare_.ch[0], spare_.ch[1], rate_);
  lockcap();
  if (pubseq_ == seq)
    for (int k = 0; k < 2; ++k) spare_.ch[k].swap(pub_.ch[k]);
  unlockcap();
  if (!ok) return CoreStrg("");
  std::fill(preds_.begin(), preds_.end(), 0.0f);
  if (!binding_->prdct(fimage_.data(), static_cast<int32_t>(fimage_.size()), preds_.data(),
                       static_cast<int32_t>(preds_.size())))
    return CoreStrg("");
  for (float p : preds_)
    if (!std::isfinite(p)) return CoreStrg("");
  return mkprg(binding_->tmpl());
}

// Window length in samples, rounded up to a power of two: 0.02 s at 44100 gives 882 and so 1024,
// while exactly 1024 stays 1024. One sample gives 2; 0 means no usable window.
int64_t CoreDlan::winlen(double wsec, int32_t rate) noexcept {
  if (!(wsec > 0.0) || rate <= 0) return 0;
  const double us = std::trunc(wsec * 1e6);
  const int64_t n = static_cast<int64_t>(std::trunc(us * rate / 1e6));
  if (n <= 0) return 0;
  if (n > 1 && (n & (n - 1)) == 0) return n;
  int64_t p = 2;
  while (p <= n) p <<= 1;
  return p;
}

// Fills one channel of dimage_, a column per time step, and returns the largest row average, which
// image takes from the mid magnitudes as its reference level. Rows that no bin falls into keep the
// zero from image's fill, so that fill must come first.
double CoreDlan::spect(const std::vector<double>& sig, int32_t chan, int32_t rate, double hop, double dur, int64_t n,
                       double bark, bool phase, std::vector<double>& work) {
  const int64_t N = winlen(wsec_, rate);
  if (N < 2) return 0.0;
  CoreFftp plan(pool_.get());
  try {
    plan.init_(static_cast<int32_t>(N));
  } catch (const CoreAnsx&) {
    return 0.0;
  }
  work.assign(static_cast<size_t>(2 * N + 2 + N), 0.0);
  double* buf = work.data();
  double* cplx = buf + N;
  double* win = cplx + N + 2;
  for (int64_t k = 0; k < N; ++k) win[k] = 0.5 * (1.0 - std::cos(2.0 * M_PI * static_cast<double>(k) / (N - 1)));
  double maxv = 0.0;
  double t = 0.0;
  for (int32_t j = 0; j < tpx_ && t < dur; ++j, t += hop) {
    const int64_t s = static_cast<int64_t>(std::trunc(std::trunc(t * 1e6) * rate / 1e6));
    // Near the end fewer than N samples remain; the rest of the buffer is zeroed, so nothing is
    // read past the signal.
    const int64_t m = s < n ? std::min<int64_t>(N, n - s) : 0;
    for (int64_t k = 0; k < N; ++k) buf[k] = k < m ? sig[static_cast<size_t>(s + k)] * win[k] : 0.0;
    plan.fwd(buf);
    acpfc(buf, cplx, static_cast<int32_t>(N));
    int32_t prev = -1;
    double sum = 0.0;
    int32_t cnt = 0;
    // Averages the bins gathered for one row and stores them flipped, so low frequencies lie at
    // the bottom. Rows fall steadily with k, so a row's bins are adjacent and a running sum is
    // enough; the call after the loop writes the last row.
    auto flush = [&] {
      if (prev < 0 || cnt == 0) return;
      const double v = sum / cnt;
      dimage_[(static_cast<size_t>(fpx_ - 1 - prev) * tpx_ + j) * cpx_ + chan] = v;
      maxv = std::max(maxv, v);
    };
    for (int64_t k = N / 2; k >= 0; --k) {
      const double f = static_cast<double>(k) * rate / static_cast<double>(N);
      const double re = cplx[2 * k], im = cplx[2 * k + 1];
      const double v = phase ? (re == 0.0 ? 0.5 : std::atan2(im, re) / M_PI) : std::sqrt(re * re + im * im);
      // Frequency to Bark, then to rows. With 240 rows bark is 10, so 1000 Hz gives 8.527 Bark and
      // p = 85, stored in image row 154.
      double pp = std::trunc((26.81 * f / (1960.0 + f) - 0.53) * bark);
      const int32_t p = static_cast<int32_t>(std::clamp(pp, 0.0, static_cast<double>(fpx_ - 1)));
      if (p != prev) {
        flush();
        prev = p;
        sum = 0.0;
        cnt = 0;
      }
      sum += v;
      ++cnt;
    }
    flush();
  }
  return maxv;
}

// Channel 0 holds the mid magnitude, channel 1 the side magnitude and channel 2 the absolute mid
// phase, as far as cpx_ asks for them. Mid and side share the mid's reference, so the side keeps
// its level relative to the mid.
bool CoreDlan::image(const std::vector<double>& left, const std::vector<double>& right, int32_t rate) {
  const int64_t n = static_cast<int64_t>(std::min(left.size(), right.size()));
  if (fimage_.empty() || n == 0 || rate <= 0) return false;
  std::fill(dimage_.begin(), dimage_.end(), 0.0);
  const double dur = static_cast<double>(n) / rate;
  const double hop = dur / tpx_;
  const double bark = static_cast<double>(fpx_ / 24);
  std::vector<double> mid(static_cast<size_t>(n)), side(static_cast<size_t>(n)), work;
  for (int64_t i = 0; i < n; ++i) {
    mid[i] = (left[i] + right[i]) / 2.0;
    side[i] = (left[i] - right[i]) / 2.0;
  }
  const bool two = cpx_ == 2 || cpx_ == 3, three = cpx_ == 3;
  const double ref = spect(mid, 0, rate, hop, dur, n, bark, false, work);
  if (three) spect(mid, 2, rate, hop, dur, n, bark, true, work);
  if (two) spect(side, 1, rate, hop, dur, n, bark, false, work);
  const double K = dbOf(ref);
  const size_t pixels = static_cast<size_t>(fpx_) * tpx_;
  for (size_t px = 0; px < pixels; ++px) {
    double* v = &dimage_[px * cpx_];
    // With a DLDBMIN of -80 rdbmin_ is -0.0125, so the peak maps to 1.0, 40 dB below it to 0.5,
    // and 80 dB or more below it to 0 after the clamp.
    v[0] = (K - dbOf(v[0])) * rdbmin_ + 1.0;
    if (two) v[1] = (K - dbOf(v[1])) * rdbmin_ + 1.0;
    if (three) v[2] = v[0] > 0.0 ? std::fabs(v[2]) : 0.0;
    for (int32_t c = 0; c < cpx_; ++c) fimage_[px * cpx_ + c] = static_cast<float>(std::clamp(v[c], 0.0, 1.0));
  }
  return true;
}

// A prediction is written under its own name when neither the template nor a route names it;
// template values follow, then each routed name with its source's prediction. If MIX3 is routed
// from MIX1, MIX3 gets MIX1's prediction; a source that is not in mixes_ writes nothing. An index
// outside the templates falls back to entry 0.
CoreStrg CoreDlan::mkprg(int32_t tmpl) const {
  if (tmpl < 0 || tmpl >= static_cast<int32_t>(templates_.size())) tmpl = 0;
  const Template empty;
  const Template& t = templates_.empty() ? empty : templates_[static_cast<size_t>(tmpl)];
  auto* root = new CoreXmln("ROOT");
  CoreXml_ doc;
  doc.setrt(root);
  auto* prog = new CoreXmln(kwPROGRAM);
  root->addch(prog);
  auto add = [&](const std::string& name, double v) {
    auto* key = new CoreXmln(name.c_str());
    prog->addch(key);
    key->addch(numnode(v));
  };
  for (size_t i = 0; i < mixes_.size(); ++i)
    if (t.count(mixes_[i]) == 0 && routes_.count(mixes_[i]) == 0) add(mixes_[i], preds_[i]);
  for (const auto& [name, v] : t) add(name, v);
  for (const auto& [name, src] : routes_)
    for (size_t k = 0; k < mixes_.size(); ++k)
      if (mixes_[k] == src) add(name, preds_[k]);
  return doc.totxt(false, false);
}
