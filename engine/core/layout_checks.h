#pragma once
// The host objects carry virtual tables, so offsetof on them is only
// "conditionally supported"; g++ supports it and computes the offsets the host
// sees. These brackets silence the warning around the layout checks alone.
#define QX_LAYOUT_CHECKS_BEGIN \
    _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Winvalid-offsetof\"")
#define QX_LAYOUT_CHECKS_END _Pragma("GCC diagnostic pop")
