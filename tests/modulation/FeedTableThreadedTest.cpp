#include "engine/modulation/feedtab.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "engine/modulation/CoreXybf.h"

// The controller's thread writes XY pictures and pushes values while the
// editor's thread looks the feeds up, requests, takes and drains. Every
// block a consumer takes is whole: all its values carry one picture number.
TEST(FeedTableThreaded, ProducerAndConsumer) {
  CoreHndl<feedtab> tab(new feedtab);
  CoreHndl<CorePool> pool(new CorePool);
  const CoreStrg xkey = feedkey(1, 0, 0, 0), vkey = feedkey(0, 0, 0, 0);
  fdregx(*tab, pool, xkey);
  fdregv(*tab, pool, vkey, 16);
  constexpr int kPictures = 2000, kSlots = 3, kLen = 32;
  std::atomic<bool> done{false};

  std::thread producer([&] {
    CoreHndl<CoreSfed2> x = fdgetx(*tab, xkey);
    CoreHndl<CoreSfed> v = fdgetv(*tab, vkey);
    std::vector<double> pic(kLen);
    for (int p = 1; p <= kPictures; ++p) {
      for (double& d : pic) d = p;
      if (p % 100 == 0) x->producer->reset(kSlots);
      for (int s = 0; s < kSlots; ++s) x->producer->write(s, pic.data(), kLen);
      v->ring->push_(p);
      // Registration races the consumer's lookups.
      if (p % 200 == 0) fdregv(*tab, pool, feedkey(4, p, 0, 0), 2);
    }
    done.store(true);
  });

  int whole = 0, torn = 0, drained = 0;
  std::thread consumer([&] {
    CoreHndl<CoreSfed2> x = fdgetx(*tab, xkey);
    CoreHndl<CoreSfed> v = fdgetv(*tab, vkey);
    auto* xy = static_cast<CoreXybf*>(x->producer.get());
    // One full pass more after the producer ends, so the last picture and
    // values are always seen.
    for (bool last = false; !last;) {
      last = done.load();
      x->reqst(1);
      // Bounded by every picture the producer writes and this pass's
      // request, so that a slot that never empties fails instead of hanging.
      for (int k = 0; k <= kPictures * kSlots && xy->first() >= 0; ++k) {
        const int32_t n = xy->take_();
        if (n == 0) continue;
        const double* o = xy->output();
        bool same = n == kLen;
        for (int32_t i = 1; i < n; ++i) same = same && o[i] == o[0];
        (same ? whole : torn) += 1;
      }
      if (v->pendg() > 0) drained += v->ring->drain(0);
      (void)fdgetv(*tab, feedkey(4, 200, 0, 0));
    }
  });
  producer.join();
  consumer.join();
  EXPECT_EQ(torn, 0);
  EXPECT_GT(whole + drained, 0);
}
