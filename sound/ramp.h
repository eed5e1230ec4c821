// A quotient that moves one step at a time: slope * n / divisor (all
// non-negative, truncating) followed as n goes up or down by one, with a
// remainder instead of a division per step. The mixer uses it for a note's
// glide (the frequency offset over the samples) and for the fade of a last
// note (the amplitude over the samples remaining); both give exactly what
// the division would give at every sample.
#pragma once

#include <cstdint>

namespace larkspin {

struct Ramp {
    std::int64_t value;    // slope * n / divisor
    std::int64_t rest;     // slope * n % divisor, 0 .. divisor - 1
    std::int64_t whole;    // slope / divisor: what value moves by each step ...
    std::int64_t part;     // slope % divisor: ... plus one when the remainder carries over
    std::int64_t divisor;  // above 0
};

// The ramp at n; slope and n at least 0, divisor above 0.
constexpr Ramp ramp_at(std::int64_t slope, std::int64_t n, std::int64_t divisor) {
    return {slope * n / divisor, slope * n % divisor, slope / divisor, slope % divisor, divisor};
}

// n + 1.
constexpr void ramp_up(Ramp& ramp) {
    ramp.value += ramp.whole;
    ramp.rest += ramp.part;
    if (ramp.rest >= ramp.divisor) {
        ramp.rest -= ramp.divisor;
        ramp.value += 1;
    }
}

// n - 1, while n is above 0.
constexpr void ramp_down(Ramp& ramp) {
    ramp.value -= ramp.whole;
    ramp.rest -= ramp.part;
    if (ramp.rest < 0) {
        ramp.rest += ramp.divisor;
        ramp.value -= 1;
    }
}

}  // namespace larkspin
