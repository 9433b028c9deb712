// The sRGB transfer functions (IEC 61966-2-1), for float and double; the shaders have the
// same pair in velqa-scene's colour prelude.
#pragma once

#include <cmath>
#include <concepts>

namespace velqa::base {

template <std::floating_point T>
T srgb_to_linear(T c) {
    return c <= T(0.04045) ? c / T(12.92) : std::pow((c + T(0.055)) / T(1.055), T(2.4));
}

template <std::floating_point T>
T linear_to_srgb(T c) {
    return c <= T(0.0031308) ? c * T(12.92) : T(1.055) * std::pow(c, T(1.0) / T(2.4)) - T(0.055);
}

}  // namespace velqa::base
