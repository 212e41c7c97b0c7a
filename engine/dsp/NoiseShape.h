#pragma once
// Design helpers of the noise-shaping quantizer: second-order sections from
// matched pole/zero pairs and from high shelves, and the least-squares
// conversion of a four-section cascade into four parallel sections. Set-up
// time only (transcendental functions and an 8 x 8 solve).

// One second-order section (1 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2)
// in cascade form, or (b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2) in the
// parallel form that the quantizer runs.
struct NsSect {
  double b1 = 0.0;
  double b2 = 0.0;
  double a1 = 0.0;
  double a2 = 0.0;
};

// nsmtch: matched pair: pole-like values P1, P2 of a resonance at fa (Q qa)
// and zero-like values Z1, Z2 matching pair B's analogue magnitude at DC,
// fs/6 and fs/3 (frequencies already divided by fs). Result: {P1, P2, Z1, Z2}.
void nsmtch(double fa, double qa, double fb, double qb, double out[4]);

// nsshlf: high shelf at f (divided by fs), gain in dB and Q. Result:
// {A1, A2, B1, B2}.
void nsshlf(double f, double gaindb, double q, double out[4]);

// trisolv8: solve the 8 x 8 system G x = r by Gaussian elimination without
// pivoting and back substitution; G and r are overwritten.
void trisolv8(double G[8][8], double r[8], double x[8]);

// polyexpd: replace the numerators of the four cascade sections by the
// parallel-form numerators fitted to the cascade's impulse response (taps 2
// to 17); the denominators stay.
void polyexpd(NsSect sect[4]);
