// The model's one uniform random sequence and its normal deviates, with a
// single state for the whole run.
#pragma once

#include <cstdint>

namespace karv {

// Uniform deviate in [0, 1] from the subtractive generator; seeds itself on
// the first call and whenever the argument is negative.
float ran3(const int32_t& idumi);
// Normal deviate with mean 0 and standard deviation sigma (polar method),
// caching the second deviate of each pair unscaled.
float gasdev(const int32_t& idum, const float& sigma);
// Back to the state before the first call (tests only).
void random_reset();

// The platform's own uniform generator, apart from the model's sequence: it
// derives the seed from the wall clock and drives probability deposition.
// Back to the generator's default seed.
void platform_uniform_reset();
// Next uniform deviate in [0, 1).
float platform_uniform();

}  // namespace karv
