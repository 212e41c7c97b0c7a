// Cross-check of the biquad sections against scipy.signal: the same
// coefficients, the same input; sosfilt must give the same samples and
// sosfreqz the same response. Skipped when python3 or scipy is missing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "engine/dsp/CoreBiqd.h"
#include "tests/dsp/FilterMath.h"
#include "tests/support/Signals.h"
#include "tests/support/TempDir.h"

namespace {

// python: the first interpreter that imports scipy.signal (the one on the
// path, then the system one, which the Debian package serves); "" when none.
const std::string& python() {
  static const std::string found = [] {
    for (const char* py : {"python3", "/usr/bin/python3"}) {
      const std::string probe = std::string(py) + " -c 'import scipy.signal' >/dev/null 2>&1";
      if (std::system(probe.c_str()) == 0) return std::string(py);
    }
    return std::string();
  }();
  return found;
}

// runpy: runs a python3 program and returns its standard output.
std::string runpy(const std::string& program) {
  const std::string cmd = python() + " -c '" + program + "'";
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return {};
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// A cascade with every response type, each section in its own layout.
std::vector<CoreBiqd> cascade() {
  struct D {
    int type;
    double f, q, g;
  };
  const D defs[] = {{0, 0.21, 0.9, 0},  {1, 0.004, 0.707, 0}, {2, 0.08, 3, 0},   {3, 0.12, 5, 0},
                    {4, 0.03, 1.2, 7},  {4, 0.17, 2, -5},     {5, 0.01, 0.7, 4}, {6, 0.25, 0.7, -3},
                    {7, 0.02, 0.8, -6}, {8, 0.3, 1.1, 5}};
  std::vector<CoreBiqd> out;
  for (const D& d : defs) {
    CoreBiqd b;
    b.type = d.type;
    b.freq = d.f;
    b.q = d.q;
    b.gain = d.g;
    b.dsgnb();
    out.push_back(b);
  }
  return out;
}

}  // namespace

TEST(ScipyCross, BiquadCascadeMatchesSosfilt) {
  if (python().empty()) GTEST_SKIP() << "python3 with scipy.signal is not installed";
  std::vector<CoreBiqd> secs = cascade();
  const TempDir tmp;
  const std::string& dir = tmp.path();
  const std::string sosPath = dir + "/filt_sos.txt";
  const std::string inPath = dir + "/filt_in.txt";
  {
    std::ofstream sos(sosPath);
    sos.precision(17);
    for (const CoreBiqd& b : secs) {
      const bool df1 = b.type >= 7;
      sos << (df1 ? b.c[3] : b.c[0]) << ' ' << (df1 ? b.c[4] : b.c[1]) << ' ' << (df1 ? b.c[5] : b.c[2]) << " 1 "
          << (df1 ? b.c[1] : b.c[4]) << ' ' << (df1 ? b.c[2] : b.c[5]) << '\n';
    }
  }
  const std::vector<double> x = testsig::lcgNoise(2000, 12345);
  {
    std::ofstream in(inPath);
    in.precision(17);
    for (double v : x) in << v << '\n';
  }
  const std::vector<double> freqs = {0.0, 0.004, 0.02, 0.08, 0.12, 0.25, 0.4, 0.4999};
  std::ostringstream prog;
  prog << "import numpy as np, scipy.signal as s\n"
       << "sos = np.loadtxt(\"" << sosPath << "\", ndmin=2)\n"
       << "x = np.loadtxt(\"" << inPath << "\")\n"
       << "y = s.sosfilt(sos, x)\n"
       << "w, h = s.sosfreqz(sos, worN=2*np.pi*np.array([";
  for (double f : freqs) prog << f << ',';
  prog << "]))\n"
       << "print(\" \".join(repr(v) for v in y))\n"
       << "print(\" \".join(repr(v) for v in np.abs(h)))\n";
  std::istringstream res(runpy(prog.str()));
  std::string ylines, hlines;
  std::getline(res, ylines);
  std::getline(res, hlines);
  std::istringstream ys(ylines), hs(hlines);
  std::vector<double> yref((std::istream_iterator<double>(ys)), std::istream_iterator<double>());
  std::vector<double> href((std::istream_iterator<double>(hs)), std::istream_iterator<double>());
  ASSERT_EQ(yref.size(), x.size()) << "scipy gave no output";
  ASSERT_EQ(href.size(), freqs.size());

  for (size_t n = 0; n < x.size(); ++n) {
    double v = x[n];
    for (CoreBiqd& b : secs) v = b.tick_(v);
    ASSERT_NEAR(v, yref[n], 1e-9 * (1.0 + std::fabs(yref[n]))) << "sample " << n;
  }
  for (size_t i = 0; i < freqs.size(); ++i) {
    double mag = 1.0;
    for (const CoreBiqd& b : secs) mag *= std::abs(filtmath::biqresp(b, freqs[i]));
    EXPECT_NEAR(mag, href[i], 1e-9 * (1.0 + href[i])) << "f " << freqs[i];
  }
}
