#pragma once
// MhstFace: what the engine object reaches of its multi-instance processing
// host: the graph calls (reset, add a node, re-link), the latency figures,
// the switches the engine-level settings set, the monitoring crossfader and
// the audio block. Graph calls and `graph` run under the host's processing
// lock, so a graph change never overlaps a block.
#include <cstdint>
#include <functional>

class CoreEnst;
class CoreLmod;

class MhstFace {
 public:
  virtual ~MhstFace() = default;

  // reset: empties the graph.
  virtual void reset() = 0;
  // addnd: adds one node for `entry`: stage, input and output slot indices,
  // chain, external, channel setting, mixer, side input, side channel count
  // and mixer mode.
  virtual void addnd(CoreEnst* entry, int32_t stage, int32_t inslot, int32_t outslot, bool chain, bool external,
                     int32_t chset, bool mixer, bool sidein, int32_t sidech, int32_t mixmode) = 0;
  // resol: binds slots and routing sources after the graph changed.
  virtual void resol() = 0;
  // graph: runs `change` under the processing lock.
  virtual void graph(const std::function<void()>& change) = 0;

  // latcy: the graph's latency; latcc: the stored one when 1 or more.
  virtual int32_t latcy(bool align) = 0;
  virtual int32_t latcc(bool align) = 0;

  // silent (bool setting 392) and dbyps (bool setting 434) switches.
  virtual void silent(bool on) = 0;
  virtual void dbyps(bool on) = 0;
  // mode: the monitoring value (int setting 566).
  virtual void mode(int32_t value) = 0;
  // hldrl: the state-bypass set (int setting 593).
  virtual void hldrl(int32_t mode, bool wait) = 0;
  // monit: switches monitoring on with a crossfader of fade length `fade`,
  // hold factor `factor` and wait length `wait` (samples).
  virtual void monit(int32_t fade, int32_t factor, int32_t wait) = 0;
  // brdcs: the tick broadcast with a period in microseconds at `rate`.
  virtual void brdcs(int32_t periodus, int32_t rate) = 0;
  // xfade: the monitoring crossfader, null while monitoring is off.
  virtual CoreLmod* xfade() = 0;

  // procs: one audio block (arguments as the engine's prcss). An exception
  // of an instance may pass through; the engine ends the block as silence.
  virtual void procs(void* const* inputs, void* const* outputs, int32_t frames, bool replacing, int16_t level,
                     double tempo, bool dbl, int16_t engch, int16_t hostch) = 0;
};
