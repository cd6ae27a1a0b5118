#pragma once
// Scalar helpers of the math code, single precision.
#include "foundation/math/fp_mode.h"
#include "foundation/types.h"

namespace qx {

// Rounds down the way the text snapping expects: a value >= 0 is truncated;
// any other value (negative or NaN) has 1 subtracted and is then truncated,
// so a negative whole number n gives n - 1. NaN and values outside the i32
// range give -2^31.
f32 Floor(f32 value);

// Single-precision square root; a negative argument gives NaN.
f32 Sqrt(f32 value);

}  // namespace qx
