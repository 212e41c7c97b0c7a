#pragma once
// Table lookups on arrays of doubles read from the engine's documents: a
// two-dimensional lookup over rows, a nearest-entry lookup, a constant-time
// lookup on uniformly spaced breakpoints and two normalisations to 0..1.
// Positions are fractions (0 the first entry, 1 the last) and are clamped to
// the table; no lookup reads outside its tables, and an empty table gives 0.
// No state, no locks, no allocation.
#include "engine/runtime/CoreVect.h"

// tab2rp: rows interpolated linearly at the row position a, each row read at
// the column position b as tablerp reads it; past the last row the last row.
// No rows, or a position that is not a number, gives 0.
double tab2rp(const CoreVect<CoreVect<double>>& rows, double a, double b);

// tabnear: the entry nearest to position p (a fraction of exactly 0.5 takes
// the upper one); a p that is not a number gives the first entry.
double tabnear(const CoreVect<double>& table, double p);

// tabuni: piecewise-linear curve on uniformly spaced breakpoints x with
// inverse spacing q, values y and slopes s: y(i) + (v - x(i)) * s(i) for the
// interval i holding v; the first value at or below the first breakpoint (and
// for a v that is not a number), the last value of y at or above the last.
double tabuni(const CoreVect<double>& x, double q, const CoreVect<double>& y, const CoreVect<double>& s, double v);

// normself: maps the entries in place onto 0..1 by their own smallest and
// largest entry; a table of equal entries becomes all zeros.
void normself(CoreVect<double>& table);

// normby: as normself with the range of the reference table, so entries
// outside it fall below 0 (clamped to 0) or above 1. Nothing happens when
// either table is empty.
void normby(CoreVect<double>& table, const CoreVect<double>& ref);
