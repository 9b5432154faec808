#include "common/random.h"

#include <cmath>
#include <cstdlib>

namespace karv {

namespace {
RandomState rs;
}  // namespace

RandomState& random_sequence() { return rs; }

float ran3(const int32_t& idumi) { return rs.ran3(idumi); }

float gasdev(const int32_t& idum, const float& sigma) { return rs.gasdev(idum, sigma); }

void random_reset() { rs = RandomState{}; }

void platform_uniform_reset() { std::srand(1); }

float platform_uniform() {
    const double u = static_cast<double>(std::rand()) / (static_cast<double>(RAND_MAX) + 1.0);
    const float f = static_cast<float>(u);
    // A value just below 1 can round up to 1 in single precision.
    return f < 1.0f ? f : std::nextafter(1.0f, 0.0f);
}

}  // namespace karv
