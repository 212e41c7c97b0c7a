// The transparent engine: refused arguments give a null handle that every
// entry accepts; a made engine reports latency 0 and leaves six channels of
// any frame count as they are, without allocating.
#include "kernels/TvTrBr00/TvTrBr00.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/support/AllocGuard.h"
#include "tests/support/Signals.h"

TEST(TvTrBr00, RefusedArgumentsGiveANullHandle) {
  const uint8_t doc[] = {'<', 'a', '/', '>'};
  struct Row {
    const char* label;
    double rate, amount;
    int32_t maxframes;
    const uint8_t* doc;
    int32_t doclen;
  };
  // Each row spoils one input and keeps the others acceptable, so a failing label names the check
  // that is broken.
  const Row rows[] = {{"rate 0", 0.0, 0.0, 64, doc, 4},
                      {"NaN rate", std::nan(""), 0.0, 64, doc, 4},
                      {"infinite amount", 48000.0, INFINITY, 64, doc, 4},
                      {"no block", 48000.0, 0.0, 0, doc, 4},
                      {"negative document length", 48000.0, 0.0, 64, doc, -1},
                      {"bytes without a document", 48000.0, 0.0, 64, nullptr, 4}};
  for (const Row& r : rows) {
    // Starting from a non-null junk value shows that the refused call itself writes null; a handle
    // left alone would still be 1.
    void* h = reinterpret_cast<void*>(1);
    EXPECT_EQ(trrabridge_initi(&h, 0, 1, 0, r.rate, r.amount, r.maxframes, r.doc, r.doclen, 0), -1) << r.label;
    EXPECT_EQ(h, nullptr) << r.label;
    // 7 is a marker: asking a null handle for its latency must leave the output unwritten.
    int32_t lat = 7;
    trrabridge_getla(h, &lat);
    EXPECT_EQ(lat, 7) << r.label;
    // These two calls have no result to compare; the test passes them by returning without a
    // crash.
    trrabridge_prcss(h, nullptr, 16, nullptr);
    trrabridge_freei(h);
  }
  EXPECT_EQ(trrabridge_initi(nullptr, 0, 1, 0, 48000.0, 0.0, 64, doc, 4, 0), -1);
}

TEST(TvTrBr00, TransparentAtAnyFrameCount) {
  const uint8_t doc[] = {'<', 'a', '/', '>'};
  void* h = nullptr;
  ASSERT_EQ(trrabridge_initi(&h, 3, 1, 2, 48000.0, 5.0, 16, doc, 4, 0), 0);
  ASSERT_NE(h, nullptr);
  int32_t lat = -1;
  trrabridge_getla(h, &lat);
  EXPECT_EQ(lat, 0);
  std::vector<std::vector<double>> c(6);
  // Seeds 1 to 6 give each channel its own noise, so swapped or mixed channels would fail the
  // comparison.
  for (size_t k = 0; k < 6; ++k) c[k] = testsig::noise(100, static_cast<uint32_t>(k + 1), 1.0);
  const auto in = c;
  double* ch[6] = {c[0].data(), c[1].data(), c[2].data(), c[3].data(), c[4].data(), c[5].data()};
  // 100 frames are passed although the engine was made with 16.
  EXPECT_NO_ALLOC(trrabridge_prcss(h, ch, 100, nullptr));
  EXPECT_EQ(c, in);
  trrabridge_freei(h);
  // A null document is accepted when its length is 0; the same null with length 4 is refused
  // above.
  ASSERT_EQ(trrabridge_initi(&h, 0, 0, 0, 44100.0, 0.0, 1, nullptr, 0, 0), 0) << "no document";
  trrabridge_freei(h);
}
