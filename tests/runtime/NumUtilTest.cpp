/*
 * Checks the numeric helpers that work on plain arrays: interpolated lookup, fades and windows,
 * padded copies, sample decoding, tree building and peak searches, along with integer scaling, bit
 * rules and the clock. Several output buffers are filled with -9 beforehand, a value no row
 * expects, so an element left unwritten is noticed. Fades and windows are tied together: fade
 * types 31 to 35 must equal the right half of windows 0 to 4. The clock tests rely on the order in
 * which they take their readings.
 */
#include "engine/runtime/NumUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "engine/platform/Clock.h"

namespace {

constexpr double kEps = 1e-12;
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// A size mismatch returns from this helper alone, which keeps the loop inside both vectors while
// the calling test goes on.
void expectNear(const std::vector<double>& got, const std::vector<double>& want, const char* what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-9) << what << " point " << i;
}

TEST(NumUtil, Tablerp) {
  const double two[] = {0, 10};
  const double one[] = {4};
  struct Case { const double* table; int n; double x; double want; };
  // x is limited to 0..1 and then stretched over n - 1 steps: with two entries, 0.25 lands a
  // quarter of the way from 0 to 10, which is 2.5. NaN takes the first entry, and an empty table
  // gives 0.
  for (Case c : {Case{two, 2, 0.25, 2.5}, Case{two, 2, -1, 0}, Case{two, 2, 1, 10}, Case{two, 2, 2, 10},
                 Case{two, 2, kNaN, 0}, Case{two, 2, kInf, 10}, Case{two, 2, -kInf, 0},
                 Case{one, 1, 0.7, 4}, Case{one, 1, kInf, 4}, Case{one, 1, kNaN, 4}, Case{two, 0, 0.5, 0}}) {
    EXPECT_NEAR(tablerp(c.table, c.n, c.x), c.want, kEps) << "n " << c.n << " x " << c.x;
  }
  const double three[] = {0, 10, 30};
  // 0.75 * 2 = 1.5, halfway between the entries 10 and 30.
  EXPECT_NEAR(tablerp(three, 3, 0.75), 20, kEps);
}

TEST(NumUtil, FadeRampFamilies) {
  struct Case { int n; int16_t t; std::vector<double> want; };
  // Low types raise a ramp from 1 to 0 to a power: type 2 turns 0.75 into 0.5625. Types from 20
  // fall exponentially instead, 20 and 21 to 1e-5 and 22 to 1e-10, so the middle of three points
  // at type 20 has covered half of five decades, 10^-2.5.
  const Case cases[] = {
      {5, 1, {1, 0.75, 0.5, 0.25, 0}},
      {5, 0, {1, 0.75, 0.5, 0.25, 0}},
      {5, 2, {1, 0.5625, 0.25, 0.0625, 0}},
      {3, 20, {1, std::pow(10, -2.5), 1e-5}},
      {3, 21, {1, std::pow(10, -2.5), 1e-5}},
      {3, 22, {1, 1e-5, 1e-10}},
      {1, 2, {1}},
      {1, 20, {1}},
  };
  for (const Case& c : cases) {
    std::vector<double> out(c.n, -9);
    fadecrv(c.n, out.data(), c.t);
    expectNear(out, c.want, ("type " + std::to_string(c.t)).c_str());
  }
}

TEST(NumUtil, FadeValuesNeverGoNegativeOrDenormal) {
  // The ramp is advanced by repeated subtraction, so its last point may land
  // a rounding error below or above 0; high powers of such a residue are
  // denormal. Either must come out as a plain non-negative number.
  for (int n = 2; n <= 200; ++n) {
    std::vector<double> out(n);
    // Type 19 is the harshest power here: a residue of 1e-17 raised to 19 is 1e-323, below the
    // smallest normal double of about 2.2e-308.
    for (int16_t t : {1, 3, 19, 30}) {
      fadecrv(n, out.data(), t);
      EXPECT_EQ(out[0], 1.0);
      for (double v : out) {
        ASSERT_GE(v, 0.0) << "n " << n << " type " << t;
        ASSERT_NE(std::fpclassify(v), FP_SUBNORMAL) << "n " << n << " type " << t;
      }
      // Type 30 ends near 1e-50, ten times below its limit; the limit for the other types only has
      // to cover the ramp's rounding residue.
      EXPECT_LE(out[n - 1], t == 30 ? 1e-49 : 1e-12) << "n " << n << " type " << t;
    }
  }
}

TEST(NumUtil, FadeWindowFamilyAndInverse) {
  std::vector<double> out(3);
  fadecrv(3, out.data(), 31);  // Hann over 5 points, from the peak on
  expectNear(out, {1, 0.5, 0}, "hann fade");
  // Works in place, replacing each value v by 1 - v.
  fadeinv(3, out.data());
  expectNear(out, {0, 0.5, 1}, "inverse");

  fadecrv(3, out.data(), 40);  // no such window: ones
  expectNear(out, {1, 1, 1}, "type 40");

  // The window family matches the window applied to 2n - 1 ones.
  for (int16_t w = 0; w <= 4; ++w) {
    // Nine points are 2 * 5 - 1, so the peak sits at index 4 and the five values from there to the
    // end are what the fade must produce.
    std::vector<double> full(9, 1.0), half(5);
    wndmul(full.data(), 9, w);
    fadecrv(5, half.data(), static_cast<int16_t>(31 + w));
    expectNear(half, std::vector<double>(full.begin() + 4, full.end()), "window half");
  }

  // One point: the window of a single point is 1, for every window type.
  for (int16_t t : {31, 32, 33, 34, 35}) {
    // The window behind a one-point fade has 2 * 1 - 1 = 1 point, where a formula dividing by the
    // length less one would divide by zero.
    double single = -1;
    fadecrv(1, &single, t);
    EXPECT_EQ(single, 1.0) << "type " << t;
  }
}

TEST(NumUtil, FadeinvFlushesDenormals) {
  double v[] = {1.0 - std::numeric_limits<double>::denorm_min(), 0.25};
  fadeinv(2, v);
  EXPECT_NE(std::fpclassify(v[0]), FP_SUBNORMAL);
  EXPECT_EQ(v[1], 0.75);
}

TEST(NumUtil, Windows) {
  const double pi = std::numbers::pi;
  struct Case { int16_t type; int n; std::vector<double> want; };
  // With three points the cosine terms alternate in sign at the ends and all add up in the middle.
  // Type 2 therefore peaks at 4.64, so a window's peak is not scaled to 1. Unknown types leave the
  // buffer unchanged.
  const Case cases[] = {
      {0, 3, {0, 1, 0}},
      {1, 3, {0.07672, 1, 0.07672}},
      {2, 3, {1 - 1.93 + 1.29 - 0.388 + 0.032, 1 + 1.93 + 1.29 + 0.388 + 0.032, 1 - 1.93 + 1.29 - 0.388 + 0.032}},
      {3, 3, {0.3635819 - 0.4891775 + 0.1365995 - 0.0106411, 0.3635819 + 0.4891775 + 0.1365995 + 0.0106411,
              0.3635819 - 0.4891775 + 0.1365995 - 0.0106411}},
      {0, 5, {0, 0.5 * (1 - std::cos(pi / 2)), 1, 0.5 * (1 - std::cos(3 * pi / 2)), 0}},
      {7, 3, {1, 1, 1}},
      {-1, 3, {1, 1, 1}},
  };
  for (const Case& c : cases) {
    std::vector<double> buf(c.n, 1.0);
    // wndmul multiplies the buffer in place, so a buffer of ones ends up holding the window
    // itself.
    wndmul(buf.data(), c.n, c.type);
    expectNear(buf, c.want, ("window " + std::to_string(c.type)).c_str());
  }
  // The 11-term sum: coefficients sum to 1 at the centre with alternating
  // signs cancelling there, and its ends are close to 0.
  std::vector<double> w(5, 1.0);
  wndmul(w.data(), 5, 4);
  EXPECT_NEAR(w[2], 1.0, 1e-9);
  EXPECT_NEAR(w[0], 0.0, 1e-9);
  EXPECT_NEAR(w[0], w[4], 1e-15);
  EXPECT_NEAR(w[1], w[3], 1e-15);

  // Fewer than 2 points: the buffer stays as it is (a 1-point window is 1).
  for (int16_t t = 0; t <= 4; ++t) {
    double single = 0.8;
    wndmul(&single, 1, t);
    EXPECT_EQ(single, 0.8) << "type " << t;
    wndmul(&single, 0, t);
    EXPECT_EQ(single, 0.8);
  }
}

TEST(NumUtil, CpypadAndCpygain) {
  const double src[] = {1, 2, 3, 4, 5, 6};
  struct Pad { int n, c; std::vector<double> want; };
  // n is the length of the destination and c the number of values to copy. c is cut to n, a
  // negative c counts as 0, and the rest of the destination is filled with zeros.
  for (const Pad& p : {Pad{4, 6, {1, 2, 3, 4}}, Pad{4, 2, {1, 2, 0, 0}}, Pad{3, 0, {0, 0, 0}}, Pad{2, -1, {0, 0}}}) {
    std::vector<double> dst(p.n, -9);
    cpypad(p.n, p.c, dst.data(), src);
    expectNear(dst, p.want, "cpypad");
  }
  struct Gain { int n, c; double gain; std::vector<double> want; };
  // A gain of 0, with either sign, copies the values unscaled; it does not silence them.
  for (const Gain& g : {Gain{4, 2, 0.5, {0.5, 1, 0, 0}}, Gain{3, 3, 0.0, {1, 2, 3}}, Gain{3, 3, -0.0, {1, 2, 3}},
                        Gain{3, 2, 1.0, {1, 2, 0}}, Gain{3, 2, -2.0, {-2, -4, 0}},
                        Gain{2, 5, 2.0, {2, 4}}}) {  // a count above the length is cut to it
    std::vector<double> dst(g.n, -9);
    cpygain(g.n, g.c, dst.data(), src, g.gain);
    expectNear(dst, g.want, "cpygain");
  }
}

TEST(NumUtil, Smpunp) {
  struct Case { std::vector<unsigned char> bytes; std::size_t offset; int width; double want; };
  // Samples are little-endian and divided by the largest positive value, so full scale is exactly
  // 1 and the lowest value falls just below -1. One-byte samples are unsigned around 0x80: 0x00
  // gives -128 / 127. The offset counts bytes, width 8 still reads a four-byte float, and a width
  // of 0 or less gives 0.
  const Case cases[] = {
      {{0xFF, 0x7F}, 0, 2, 1.0},
      {{0x00, 0x80}, 0, 2, -32768.0 / 32767.0},
      {{0x00, 0x00}, 0, 2, 0.0},
      {{0x01, 0xFF, 0xFF}, 1, 2, -1.0 / 32767.0},
      {{0x00, 0x00, 0x80}, 0, 3, -8388608.0 / 8388607.0},
      {{0xFF, 0xFF, 0x7F}, 0, 3, 1.0},
      {{0x00, 0x01, 0x00}, 0, 3, 256.0 / 8388607.0},
      {{0x80}, 0, 1, 0.0},
      {{0xFF}, 0, 1, 1.0},
      {{0x00}, 0, 1, -128.0 / 127.0},
      {{0x00, 0x00, 0x00, 0xBF}, 0, 4, -0.5},  // IEEE float -0.5, little-endian
      {{0x00, 0x00, 0x00, 0xBF}, 0, 8, -0.5},
      {{0x12, 0x34}, 0, 0, 0.0},
      {{0x12, 0x34}, 0, -3, 0.0},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(smpunp(c.bytes.data(), c.offset, c.width), c.want)
        << "width " << c.width << " first byte " << int(c.bytes[0]);
  }
}

// index keeps each key's place in the input, so a test can tell after sorting which record a node
// came from.
std::vector<CoreLvnd> nodesWithKeys(std::initializer_list<double> keys) {
  std::vector<CoreLvnd> nodes;
  int i = 0;
  for (double k : keys) {
    CoreLvnd n;
    n.key = k;
    n.index = i++;
    // n ends with each turn of the loop, so these links dangle until bsttree sets them; nothing
    // may follow them before that.
    n.left = n.right = &n;  // stale links must be cleared
    nodes.push_back(n);
  }
  return nodes;
}

// Keys of the tree in order, checking the search-tree property on the way.
void inorder(const CoreLvnd* n, std::vector<double>& keys) {
  if (!n) return;
  inorder(n->left, keys);
  keys.push_back(n->key);
  inorder(n->right, keys);
}

TEST(NumUtil, Bsttree) {
  auto three = nodesWithKeys({3, 1, 2});
  // The nodes are sorted inside the caller's array and linked there, so the root points into the
  // vector, which must neither grow nor go away while the tree is in use.
  CoreLvnd* root = bsttree(three.data(), 3);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(three[0].key, 1);
  EXPECT_EQ(three[1].key, 2);
  EXPECT_EQ(three[2].key, 3);
  EXPECT_EQ(root->key, 2);
  // Key 2 was the third input, so its record carries index 2 to the middle of the array.
  EXPECT_EQ(root->index, 2) << "whole records move with their keys";
  ASSERT_NE(root->left, nullptr);
  ASSERT_NE(root->right, nullptr);
  EXPECT_EQ(root->left->key, 1);
  EXPECT_EQ(root->right->key, 3);
  EXPECT_EQ(root->left->left, nullptr);
  EXPECT_EQ(root->right->right, nullptr);

  auto four = nodesWithKeys({1, 2, 3, 4});
  // The root is element 4 / 2 = 2, counted from zero.
  EXPECT_EQ(bsttree(four.data(), 4)->key, 3) << "upper middle on an even count";

  auto dup = nodesWithKeys({1, 1, 2});
  root = bsttree(dup.data(), 3);
  EXPECT_EQ(root, &dup[0]);
  EXPECT_EQ(root->left, nullptr);
  EXPECT_EQ(root->right, nullptr);

  EXPECT_EQ(bsttree(nullptr, 0), nullptr);

  auto many = nodesWithKeys({9, 4, 7, 1, 8, 2, 6, 3, 5, 0, 11});
  root = bsttree(many.data(), static_cast<int>(many.size()));
  std::vector<double> keys;
  inorder(root, keys);
  // Walking a search tree in order gives sorted keys, so this one comparison checks both the links
  // and that all eleven nodes can be reached.
  EXPECT_EQ(keys, (std::vector<double>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11}));
}

TEST(NumUtil, Nextpow2) {
  struct Case { int x; int want; };
  // Exact powers stay as they are, but 1 goes up to 2. Above 2^30 no higher power fits an int, so
  // a fixed marker value is returned.
  for (Case c : {Case{0, 0}, Case{-5, 0}, Case{1, 2}, Case{2, 2}, Case{3, 4}, Case{1000, 1024}, Case{1024, 1024},
                 Case{1 << 30, 1 << 30}, Case{(1 << 29) + 1, 1 << 30}, Case{(1 << 30) + 1, kNextpow2Saturated},
                 Case{INT32_MAX, kNextpow2Saturated}}) {
    EXPECT_EQ(nextpow2(c.x), c.want) << c.x;
  }
}

TEST(NumUtil, Ppmscale) {
  struct Case { int a, b, want; };
  // The result is a * b / 1000000 without its fraction: 48000 * 500000 / 1000000 = 24000. That
  // product already exceeds 32 bits, so it needs a wider type, and results out of range stop at
  // the int limits. A b of 0 or less is returned as it is.
  for (Case c : {Case{44100, 0, 0}, Case{44100, -5, -5}, Case{48000, 500000, 24000}, Case{-48000, 500001, -24000},
                 Case{3, 1, 0}, Case{INT32_MAX, INT32_MAX, INT32_MAX}, Case{INT32_MIN, INT32_MAX, INT32_MIN}}) {
    EXPECT_EQ(ppmscale(c.a, c.b), c.want) << c.a << " " << c.b;
  }
}

TEST(NumUtil, OneimpAndArgmaxt) {
  struct Impulse { std::vector<double> v; bool want; double out; };
  // True needs exactly one value whose size exceeds the tolerance. The output can be written even
  // when the answer is false, as for {0.5, -0.5}, and stays untouched when no value is large
  // enough.
  for (const Impulse& c : {Impulse{{0, 1, 0}, true, 1}, Impulse{{0.5, -0.5}, false, 0.5},
                           Impulse{{0, -2, 1e-6}, true, 2}, Impulse{{1e-6, 0}, false, -1}}) {
    double out = -1;
    EXPECT_EQ(oneimp(c.v.data(), static_cast<int>(c.v.size()), 3.2e-5, &out), c.want);
    EXPECT_EQ(out, c.out);
  }
  double out = -1;
  EXPECT_FALSE(oneimp(nullptr, 0, 3.2e-5, &out));
  EXPECT_EQ(out, -1);

  struct Max { std::vector<double> v; double threshold; int want; };
  // The first of equal maxima wins. 0 is also the answer when nothing exceeds the threshold, so it
  // does not prove that a peak was found.
  for (const Max& c : {Max{{-1, -2}, -5, 0}, Max{{1, 3, 3}, 0, 1}, Max{{1, 3}, 5, 0}, Max{{0.1, 0.5, 0.2}, 0.3, 1},
                       Max{{2, 1, 4}, 0, 2}}) {
    EXPECT_EQ(argmaxt(c.v.data(), static_cast<int>(c.v.size()), c.threshold), c.want);
  }
  EXPECT_EQ(minint(-3, 2), -3);
  EXPECT_EQ(maxint(-3, 2), 2);
}

TEST(NumUtil, TimetickFollowsTheSineOfElapsedDays) {
  // Milliseconds to days. The offsets of 1.5 days used below lie well inside the sine's half
  // period of pi days, so the short time until timetick reads the clock cannot change a sign.
  const double now = plat::tickMs() * 0.001 / 86400.0;
  // Rate 1 radian per day: a phase 1.5 days back gives sin(1.5) > 0, a phase
  // 1.5 days ahead sin(-1.5) < 0; rate 0 gives sin(0), which is not above 0.
  const double high[] = {1.0, now - 1.5};
  const double low[] = {1.0, now + 1.5};
  const double flat[] = {0.0, now};
  EXPECT_TRUE(timetick(high));
  EXPECT_FALSE(timetick(low));
  EXPECT_FALSE(timetick(flat));
  // Read at a given time instead of the clock.
  const double wave[] = {1.0, 10.0};
  EXPECT_TRUE(timetick(wave, 11.5));
  EXPECT_FALSE(timetick(wave, 8.5));
}

TEST(Clock, TickIsTheLow32BitsOfTheMonotonicMilliseconds) {
  const uint64_t before = plat::monoMs();
  // Must be read between the two 64-bit readings. The subtraction below is unsigned, so it holds
  // across a wrap: from 0xFFFFFFFF to 0 the difference is 1.
  const uint32_t tick = plat::tickMs();
  const uint64_t after = plat::monoMs();
  EXPECT_LE(before, after);
  // The tick lies between the two readings, modulo 2^32.
  EXPECT_LE(static_cast<uint32_t>(tick - static_cast<uint32_t>(before)), static_cast<uint32_t>(after - before));
}

TEST(NumUtil, BitRuleSetsFlipsOrKeepsOneBitOfTheOffsetNumber) {
  // The bit is changed in current - base: 12 - 10 = 2, flipping bit 0 gives 3, and adding the base
  // back gives 13. The result is unsigned, so a kept -1 reads as 65535.
  struct Case {
    const char* label;
    int16_t current, value, bit, base, mode;
    uint16_t want;
  } cases[] = {
      {"set to value's bit 0: differs, flipped", 5, 1, 1, 0, -1, 7},
      {"set to value's bit 0: already so", 5, 0, 1, 0, -1, 5},
      {"mode 0 flips for a value of 0 or more", 5, 0, 0, 0, 0, 4},
      {"mode 0 keeps for a negative value", 5, -1, 0, 0, 0, 5},
      {"mode 1 keeps for value 0", 5, 0, 2, 0, 1, 5},
      {"mode 1 flips for a non-zero value", 5, 3, 2, 0, 1, 1},
      {"the bit of current - base, base added back", 12, 0, 0, 10, 0, 13},
      {"another mode keeps current, unsigned", -1, 1, 0, 0, 2, 65535},
  };
  for (const Case& c : cases) EXPECT_EQ(bitrl(c.current, c.value, c.bit, c.base, c.mode), c.want) << c.label;
}

}  // namespace
