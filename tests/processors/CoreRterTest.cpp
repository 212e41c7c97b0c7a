/*
 * Runs the channel operations of a CoreRter registry on small two-frame tables and compares the
 * results exactly with worked values. Each row of kRows gives an operation, a channel count and a
 * step; runTable builds fresh Tables for it, wraps them in a CoreRtrc record, calls the operation
 * once and reads the output back through out(), which also checks the guards. The same rows run
 * for double and for float samples. Two further tests cover lookup by name and index, and the text
 * that "debug" prints.
 */
#include "engine/processors/CoreRter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/runtime/CoreStrg.h"
#include "tests/support/AllocGuard.h"

namespace {

// channel() writes exactly two samples, v and -v, and out() checks the second against the first,
// so another count needs both changed.
constexpr int32_t kFrames = 2;
constexpr int32_t kGuard = 2;       // guard samples on each side of a channel
// 777 converts to float without rounding, so guards compare exactly in both sample types, and no
// expected value equals it.
constexpr double kSentinel = 777.0;  // guard and poison value

// Tables: n-channel input and output tables of T whose channel k holds
// (k + 1, -(k + 1)) and (10 (k + 1), -10 (k + 1)). Every channel is fenced by
// guard samples, and the pointer entries past n point at a poison channel,
// so a read beyond the tables shows up in the output and a write beyond them
// in the guards or the poison.
template <class T>
struct Tables {
  std::vector<std::vector<T>> a, b;
  std::vector<T> poison = std::vector<T>(kFrames + 2 * kGuard, T(kSentinel));
  void* pa[8] = {};
  void* pb[8] = {};
  int32_t n;

  // Takes at most 8 channels, the size of the pointer arrays. The pointers lead into this object's
  // own vectors, so a copy would still address the original's samples.
  Tables(int32_t channels, bool inPlace) : n(channels) {
    for (int32_t k = 0; k < n; ++k) {
      a.push_back(channel(k + 1.0));
      b.push_back(channel(10.0 * (k + 1)));
    }
    for (int32_t k = 0; k < 8; ++k) {
      pa[k] = k < n ? static_cast<void*>(a[k].data() + kGuard) : poison.data() + kGuard;
      // In place, the output entries address the input channels, so an operation may overwrite
      // samples it still has to read. b is filled but not used then.
      pb[k] = k < n ? static_cast<void*>((inPlace ? a : b)[k].data() + kGuard) : poison.data() + kGuard;
    }
  }
  static std::vector<T> channel(double v) {
    std::vector<T> c(kFrames + 2 * kGuard, T(kSentinel));
    c[kGuard] = T(v);
    c[kGuard + 1] = T(-v);
    return c;
  }
  // achans and bchans give the real table size, while c is passed on as the row states it and may
  // exceed that size. The record points at pa, pb and step, so this object and the step must
  // outlive its use.
  CoreRtrc record(int32_t c, const CoreRtsp* step) {
    CoreRtrc r;
    r.a = pa;
    r.b = pb;
    r.frames = kFrames;
    // The table entries are untyped pointers; this flag carries the sample width.
    r.dbl = sizeof(T) == sizeof(double) ? 1 : 0;
    r.c = c;
    r.step = step;
    r.achans = n;
    r.bchans = n;
    return r;
  }
  // out: frame 0 of every output channel, after checking that frame 1 is
  // its negation and that no guard or poison sample changed.
  std::vector<double> out(bool inPlace) const {
    std::vector<double> v;
    for (const std::vector<T>& c : inPlace ? a : b) {
      // Frame 1 starts as the negated frame 0 and the expected results keep that relation, so a
      // frame that is skipped or handled differently breaks it. Silence passes because 0 equals
      // -0.
      EXPECT_EQ(c[kGuard + 1], -c[kGuard]);
      for (int32_t g = 0; g < kGuard; ++g) {
        EXPECT_EQ(c[g], T(kSentinel));
        EXPECT_EQ(c[kGuard + kFrames + g], T(kSentinel));
      }
      v.push_back(static_cast<double>(c[kGuard]));
    }
    for (const T& p : poison) EXPECT_EQ(p, T(kSentinel));
    return v;
  }
};

struct Row {
  const char* label;
  const char* op;
  int32_t c, channels;
  CoreRtsp step;
  bool inPlace;
  std::vector<double> want;  // frame 0 of each output channel
};

CoreRtsp gain(double g) { return CoreRtsp{0, 0, g, 0, 0}; }
// Stores both channel numbers twice, the second time cut to eight bits: 200 stays 200, while -1
// becomes 255.
CoreRtsp chans(int32_t a, int32_t b) {
  return CoreRtsp{a, b, 0.0, static_cast<uint8_t>(a), static_cast<uint8_t>(b)};
}

// Inputs start as 1, 2, 3, 4 and separate outputs as 10, 20, 30, 40, so a value shows where it
// came from and an untouched output keeps its tens. For example, "from side M" adds output
// channels 3 and 4, 30 + 40 = 70, and "MS to stereo" turns 10 and 20 into (10 + 20) / 2 = 15 and
// (10 - 20) / 2 = -5. In place, the outputs start as the inputs, so "sum in place" gives 1 + 1 = 2
// first.
const Row kRows[] = {
    {"swap stereo", "swap", 2, 2, {}, false, {2, 1}},
    {"swap in place", "swap", 2, 2, {}, true, {2, 1}},
    {"swap mono", "swap", 1, 1, {}, false, {1}},
    {"swap four", "swap", 4, 4, {}, false, {2, 1, 30, 40}},
    {"swap no channels", "swap", 0, 2, {}, false, {10, 20}},
    {"from side 4", "from side", 4, 4, {}, false, {3, 4, 30, 40}},
    {"from side 3", "from side", 3, 3, {}, false, {3, 3, 30}},
    {"from side 3 in place", "from side", 3, 3, {}, true, {3, 3, 3}},
    {"from side 2", "from side", 2, 2, {}, false, {1, 2}},
    {"from side 1", "from side", 1, 1, {}, false, {1}},
    {"from side, c beyond tables", "from side", 4, 2, {}, false, {10, 20}},
    {"to side c 2 on four", "to side", 2, 4, {}, false, {10, 20, 1, 2}},
    {"to side c 1 on four", "to side", 1, 4, {}, false, {10, 20, 1, 1}},
    {"to side on two", "to side", 2, 2, {}, false, {10, 20}},
    {"from side left", "from side left", 4, 4, {}, false, {30, 0, 30, 40}},
    {"from side left on two", "from side left", 4, 2, {}, false, {10, 20}},
    {"from side right", "from side right", 4, 4, {}, false, {0, 40, 30, 40}},
    {"from side right on three", "from side right", 4, 3, {}, false, {10, 20, 30}},
    {"from side M", "from side M", 2, 4, {}, false, {70, 0, 30, 40}},
    {"from side M c 1", "from side M", 1, 4, {}, false, {10, 20, 30, 40}},
    {"from side S", "from side S", 2, 4, {}, false, {0, -10, 30, 40}},
    {"from side S on two", "from side S", 2, 2, {}, false, {10, 20}},
    {"MS to stereo", "MS to stereo", 2, 2, {}, false, {15, -5}},
    {"MS to stereo c 1", "MS to stereo", 1, 2, {}, false, {10, 20}},
    {"MS to stereo on one", "MS to stereo", 2, 1, {}, false, {10}},
    {"from side stereo", "from side stereo", 1, 4, {}, false, {3, 4, 30, 40}},
    {"from side stereo on three", "from side stereo", 4, 3, {}, false, {10, 20, 30}},
    {"replacing c 3", "true dummy replacing", 3, 4, {}, false, {1, 2, 3, 40}},
    {"replacing c beyond", "true dummy replacing", 4, 2, {}, false, {1, 2}},
    {"sum", "true dummy sum", 2, 4, {}, false, {11, 22, 30, 40}},
    {"sum in place", "true dummy sum", 3, 3, {}, true, {2, 4, 6}},
    {"copy a into b", "from a copy b into c", 2, 2, chans(1, 0), false, {2, 20}},
    {"copy b above c", "from a copy b into c", 2, 4, chans(0, 3), false, {10, 20, 30, 40}},
    {"copy a above c", "from a copy b into c", 2, 4, chans(3, 1), false, {10, 0, 30, 40}},
    {"copy b at c, beyond table", "from a copy b into c", 2, 2, chans(0, 2), false, {10, 20}},
    {"copy a at c, beyond table", "from a copy b into c", 2, 2, chans(2, 0), false, {0, 20}},
    {"copy negative b", "from a copy b into c", 2, 2, chans(0, -1), false, {10, 20}},
    {"test copies", "test", 4, 4, chans(3, 0), false, {4, 20, 30, 40}},
    {"gain 2 halves", "fastgain+-", 2, 2, gain(2.0), false, {0.5, 1}},
    {"gain -2 doubles", "fastgain+-", 2, 2, gain(-2.0), false, {2, 4}},
    {"gain 0 silences", "fastgain+-", 2, 2, gain(0.0), false, {0, 0}},
    {"gain c beyond", "fastgain+-", 4, 3, gain(-1.0), false, {1, 2, 3}},
    {"unsafe copy", "from a copy b into c unsafe", 1, 4, chans(3, 0), false, {4, 20, 30, 40}},
    {"unsafe a beyond", "from a copy b into c unsafe", 1, 4, chans(200, 0), false, {10, 20, 30, 40}},
    {"unsafe b beyond", "from a copy b into c unsafe", 1, 4, chans(0, 7), false, {10, 20, 30, 40}},
    {"unknown name swaps", "no such step", 2, 2, {}, false, {2, 1}},
};

// Each row gets new Tables, since operations change their output channels. A null operation ends
// the run at that row; a wrong value is reported under the row's label and the next row still
// runs.
template <class T>
void runTable() {
  const CoreRter reg;
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.label);
    Tables<T> t(r.channels, r.inPlace);
    CoreRtrc rec = t.record(r.c, &r.step);
    // A name that find does not know yields index 0, which is why the last row expects the result
    // of "swap".
    CoreRter::Op* op = reg.op(reg.find(CoreStrg(r.op)));
    ASSERT_NE(op, nullptr);
    // The check encloses the call alone, because building the tables and out() both allocate.
    EXPECT_NO_ALLOC(op(&rec));
    EXPECT_EQ(t.out(r.inPlace), r.want);
  }
}

TEST(CoreRter, OperationTableDouble) { runTable<double>(); }
TEST(CoreRter, OperationTableFloat) { runTable<float>(); }

TEST(CoreRter, RegistryNamesAndLookup) {
  const CoreRter reg;
  ASSERT_EQ(reg.count, 16);
  const char* firsts[16] = {"swap",
                            "from side",
                            "to side",
                            "from side left",
                            "from side right",
                            "from side M",
                            "from side S",
                            "MS to stereo",
                            "from side stereo",
                            "true dummy replacing",
                            "true dummy sum",
                            "debug",
                            "from a copy b into c",
                            "test",
                            "fastgain+-",
                            "from a copy b into c unsafe"};
  for (int32_t i = 0; i < 16; ++i) {
    EXPECT_EQ(reg.find(CoreStrg(firsts[i])), i) << firsts[i];
    EXPECT_NE(reg.op(i), nullptr);
  }
  EXPECT_EQ(std::string((*reg.entries.at(3))->sname.text()), "from sideleft");
  EXPECT_EQ(reg.find(CoreStrg("from sideleft")), 0);  // second names are not looked up
  EXPECT_EQ(reg.find(CoreStrg("SWAP")), 0);
  // "from a copy b into c" and "test" are two names for one function.
  EXPECT_EQ(reg.op(12), reg.op(13));
  // An index just past the end or below zero gives null, so a caller with an unchecked index must
  // test the result.
  EXPECT_EQ(reg.op(16), nullptr);
  EXPECT_EQ(reg.op(-1), nullptr);
  reg.op(0)(nullptr);  // no record: nothing happens
}

// "debug" prints the first sample of four input and four output channels in
// dB; zero and channels the tables lack show as -192.64.
TEST(CoreRter, DebugLine) {
  const CoreRter reg;
  CoreRter::Op* op = reg.op(reg.find(CoreStrg("debug")));
  const std::string want =
      "DEBUG CHANNELS(2) A(-6.020600 -192.640000 -192.640000 -192.640000) "
      "B(0.000000 -192.640000 -192.640000 -192.640000)\n";
  {
    Tables<double> t(2, false);
    // 20 log10(0.5) = -6.0206 and 20 log10(1) = 0. Entries for channels 3 and 4 lead to the poison
    // channel, so a read there would print about 57.8 dB instead of -192.64.
    t.a[0][kGuard] = 0.5;
    t.a[1][kGuard] = 0.0;
    t.b[0][kGuard] = 1.0;
    // Its true level would be -6200 dB, yet the line shows the same floor as for zero.
    t.b[1][kGuard] = 1e-310;  // denormal
    CoreRtrc rec = t.record(2, nullptr);
    testing::internal::CaptureStdout();
    op(&rec);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), want);
  }
  {
    Tables<float> t(2, false);
    t.a[0][kGuard] = 0.5f;
    // The sign is not dropped: a negative sample shows as the floor, where its magnitude of 1
    // would print 0.000000.
    t.a[1][kGuard] = -1.0f;
    t.b[0][kGuard] = 1.0f;
    t.b[1][kGuard] = 0.0f;
    CoreRtrc rec = t.record(2, nullptr);
    testing::internal::CaptureStdout();
    op(&rec);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), want);
  }
}

}  // namespace
