#pragma once
// CoreScnv: abstract base of the one-channel convolvers. A convolver can be
// part of a power chain: each convolver of the chain convolves a power of the
// input (x, x^2, x^3 ...) and writes or adds its result into one shared
// output, which is how a series of Volterra kernels is applied.
#include <cstdint>

class CoreScnv {
 public:
  CoreScnv() = default;
  virtual ~CoreScnv() = default;
  CoreScnv(const CoreScnv&) = delete;
  CoreScnv& operator=(const CoreScnv&) = delete;

  // setkn: set kernel: loads a kernel of the convolver's kernel length.
  virtual void setkn(const double* kernel, int32_t row) = 0;
  // procm: prepares the power input x^(order+1) of a block.
  virtual void procm(const double* /*in*/, int32_t /*n*/) {}
  // procs: convolves the prepared input, writing (direct) or adding into out.
  virtual void procs(double* /*out*/, int32_t /*n*/) {}
  // procd: convolves in into out (written).
  virtual void procd(const double* /*in*/, double* /*out*/, int32_t /*n*/, int32_t /*row*/) {}
  // setch: set chain: power order, source convolver (or none), direct flag.
  virtual void setch(int32_t order, CoreScnv* source, bool direct) {
    order_ = order;
    source_ = source;
    direct_ = direct ? 1 : 0;
  }
  // ltncy: latency in samples.
  virtual int32_t ltncy() const { return 0; }
  // setmd: set chain mode 0..3 with another convolver.
  virtual void setmd(int32_t mode, CoreScnv* /*other*/) { mode_ = mode; }
  // getmd: the chain mode.
  virtual int32_t getmd() const { return mode_; }
  // clear: forgets the signal history.
  virtual void clear() {}

  int32_t order() const noexcept { return order_; }
  CoreScnv* source() const noexcept { return source_; }
  bool direct() const noexcept { return direct_ != 0; }

 protected:
  int32_t direct_ = 1;
  int32_t order_ = 0;
  CoreScnv* source_ = nullptr;
  int32_t mode_ = 3;
};
