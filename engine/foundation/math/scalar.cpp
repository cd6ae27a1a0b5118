#include "foundation/math/scalar.h"

#include <cmath>

namespace qx {

f32 Floor(f32 value) {
    if (!(value >= 0.0f)) value -= 1.0f;
    // Converting NaN or an out-of-range float to an integer is undefined;
    // give the value the hardware conversion would have produced.
    if (!(value >= -2147483648.0f && value < 2147483648.0f)) return -2147483648.0f;
    return static_cast<f32>(static_cast<i32>(value));
}

f32 Sqrt(f32 value) { return sqrtf(value); }

}  // namespace qx
