// The pan block: the pan laws, tables, polarity, modes and smoothing.
#include "engine/blocks/CorePanb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// Gains after one update with smoothing length 0 (the gains apply at once),
// read from one sample of 1 on each channel.
struct Pan {
  CorePanb p;
  Pan(int32_t law, const char* l = "1;1", const char* r = "1;1", bool plain = false, bool two = false,
      bool pol = false, int32_t mode = 0, double w = 0.0) {
    p.setup(CoreStrg(l), CoreStrg(r), CoreStrg("0;0"), law, 0, mode, w, plain, two, pol);
  }
  std::pair<double, double> at(double a, double b = 0.0, double c = 0.0, double d = 0.0) {
    p.setps(a, b, c, d);
    double L = 1.0, R = 1.0;
    double* ch[2] = {&L, &R};
    p.procs(ch, 1);
    return {L, R};
  }
};

}  // namespace

TEST(CorePanb, PanLaws) {
  struct Row {
    const char* label;
    int32_t law;
    double a, gl, gr, tol;
  };
  const double c25 = std::pow(10.0, -2.5 / 20), c3 = std::pow(10.0, -3.0 / 20), c45 = std::pow(10.0, -4.5 / 20),
               c6 = std::pow(10.0, -6.0 / 20);
  const Row rows[] = {
      {"law 1 centre -2.5 dB", 1, 0.5, c25, c25, 1e-6},   {"law 2 centre -3 dB", 2, 0.5, c3, c3, 1e-6},
      {"law 3 centre -4.5 dB", 3, 0.5, c45, c45, 1e-6},   {"law 4 centre -6 dB", 4, 0.5, c6, c6, 1e-6},
      {"law 4 left", 4, 0.0, 1.0, 0.0, 0.0},              {"law 5 centre", 5, 0.5, 1.0, 1.0, 1e-9},
      {"law 5 left", 5, 0.0, 1.0, 0.0, 1e-9},             {"law 5 right", 5, 1.0, 0.0, 1.0, 1e-9},
      {"law 6 left", 6, 0.0, 1.0, 0.0, 1e-15},            {"law 6 centre", 6, 0.5, 0.7071067811865476, 0.7071067811865476, 1e-15},
      {"law 0 default lists", 0, 0.3, 1.0, 1.0, 0.0},
  };
  for (const Row& r : rows) {
    Pan p(r.law);
    const auto g = p.at(r.a);
    EXPECT_NEAR(g.first, r.gl, r.tol) << r.label;
    EXPECT_NEAR(g.second, r.gr, r.tol) << r.label;
  }
}

// Mirrored lists: the sides are exchanged between LEFT and RIGHT and
// normalised by their largest magnitude (law 0); a side of zeros keeps the
// normaliser 1; plain lists and two-level tables are read as given.
TEST(CorePanb, Tables) {
  Pan m(0, "1;0.5;0.25", "1;2;4");
  // LEFT becomes 4, 2, 1, 0.5, 0.25 and RIGHT 0.25, 0.5, 1, 2, 4; c = 4.
  EXPECT_NEAR(m.at(0.0).first, 1.0, 1e-15);
  EXPECT_NEAR(m.at(0.0).second, 0.25 / 4, 1e-15);
  EXPECT_NEAR(m.at(0.5).first, 0.25, 1e-15);
  Pan zeros(0, "1;0", "1;0");
  EXPECT_EQ(zeros.at(0.0).first, 0.0);
  EXPECT_EQ(zeros.at(0.5).first, 1.0) << "normaliser 1";
  Pan centre(0, "1", "1");
  EXPECT_EQ(centre.at(0.2).first, 1.0) << "no side entries";
  Pan plain(0, "0;1", "1;0", true);
  EXPECT_NEAR(plain.at(0.25).first, 0.25, 1e-15);
  EXPECT_NEAR(plain.at(0.25).second, 0.75, 1e-15);
  Pan two(0, "0;1\n2;3", "1;1\n1;1", true, true);
  EXPECT_NEAR(two.at(0.5, 0.5).first, 1.5, 1e-15);
  Pan twoAlone(0, "0;1", "1;0", false, true);
  EXPECT_EQ(twoAlone.at(0.5).second, 1.0) << "the two-level flag alone reads the mirrored lists (centre of RIGHT)";
  EXPECT_EQ(twoAlone.at(0.0).first, 0.0) << "its left side from RIGHT";
}

// Polarity: c above 0.5 negates the left gain, d the right one.
TEST(CorePanb, Polarity) {
  Pan p(6, "1;1", "1;1", false, false, true);
  const auto g = p.at(0.5, 0.0, 0.75, 0.25);
  EXPECT_LT(g.first, 0.0);
  EXPECT_GT(g.second, 0.0);
}

// Smoothed gains start at 0 and approach the gains; a mode other than 0..2
// passes the samples.
TEST(CorePanb, SmoothingAndOtherModes) {
  CorePanb p;
  p.setup(CoreStrg("1;1"), CoreStrg("1;1"), CoreStrg("0"), 0, 4, 0, 0.0, false, false, false);
  p.setps(0.5, 0.0, 0.0, 0.0);
  double L[3] = {1, 1, 1}, R[3] = {1, 1, 1};
  double* ch[2] = {L, R};
  p.procs(ch, 3);
  EXPECT_DOUBLE_EQ(L[0], 0.25);
  EXPECT_DOUBLE_EQ(L[1], 0.25 + 0.75 * 0.25);
  CorePanb q;
  q.setup(CoreStrg("1;1"), CoreStrg("1;1"), CoreStrg("0"), 6, 0, 3, 0.0, false, false, false);
  q.setps(0.0, 0.0, 0.0, 0.0);
  double a[1] = {0.3}, b[1] = {-0.7};
  double* c2[2] = {a, b};
  q.procs(c2, 1);
  EXPECT_EQ(a[0], 0.3);
  EXPECT_EQ(b[0], -0.7);
}
