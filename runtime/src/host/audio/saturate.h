#pragma once

#include <cmath>
#include <concepts>
#include <limits>

namespace recomp {

// A double as an integer of type T, truncated toward zero, with values beyond T's range giving
// its nearest end and NaN giving 0. A plain cast of such values is undefined behaviour.
template <std::integral T>
constexpr T saturating_cast(double value) {
    if (std::isnan(value))
        return 0;
    constexpr double lowest = static_cast<double>(std::numeric_limits<T>::min());
    // Exact for every width: the largest value's double is either itself or the next power of 2.
    constexpr double beyond = static_cast<double>(std::numeric_limits<T>::max());
    if (value <= lowest)
        return std::numeric_limits<T>::min();
    if (value >= beyond)
        return std::numeric_limits<T>::max();
    return static_cast<T>(value);
}

// A mix sample limited to [-1, 1]; NaN becomes silence, which a plain clamp would pass on.
constexpr float clamp_sample(float value) {
    if (std::isnan(value))
        return 0.0f;
    if (value < -1.0f)
        return -1.0f;
    if (value > 1.0f)
        return 1.0f;
    return value;
}

} // namespace recomp
