#pragma once
// The math code relies on IEEE comparisons (NaN tests in Floor and Decompose)
// and on products and sums being rounded one by one. -ffast-math breaks the
// first; the build passes -ffp-contract=off for the second.
#if defined(__FAST_MATH__)
#error "the math code must not be compiled with -ffast-math"
#endif
#if defined(__FINITE_MATH_ONLY__) && __FINITE_MATH_ONLY__
#error "the math code needs NaN comparisons: do not compile it with -ffinite-math-only"
#endif
