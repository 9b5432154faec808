#include "common/random.h"

#include <cmath>
#include <cstdlib>

namespace karv {

namespace {
constexpr int32_t kMbig = 1000000000;
constexpr int32_t kMseed = 161803398;
constexpr float kFac = 1.0e-9f;

struct Ran3State {
    int32_t ma[56] = {};  // ma[1..55]
    int32_t inext = 0, inextp = 0;
    int32_t iff = 0;
};
Ran3State r3;

struct GasdevState {
    int32_t iset = 0;
    float gset = 0.0f;
};
GasdevState gd;
}  // namespace

float ran3(const int32_t& idumi) {
    if (idumi < 0 || r3.iff == 0) {
        r3.iff = 1;
        int32_t mj = (kMseed - std::abs(idumi)) % kMbig;
        r3.ma[55] = mj;
        int32_t mk = 1;
        for (int32_t i = 1; i <= 54; ++i) {
            const int32_t ii = (21 * i) % 55;
            r3.ma[ii] = mk;
            mk = mj - mk;
            if (mk < 0) mk += kMbig;
            mj = r3.ma[ii];
        }
        for (int32_t k = 1; k <= 4; ++k) {
            for (int32_t i = 1; i <= 55; ++i) {
                r3.ma[i] -= r3.ma[1 + (i + 30) % 55];
                if (r3.ma[i] < 0) r3.ma[i] += kMbig;
            }
        }
        r3.inext = 0;
        r3.inextp = 31;
    }
    if (++r3.inext == 56) r3.inext = 1;
    if (++r3.inextp == 56) r3.inextp = 1;
    int32_t mj = r3.ma[r3.inext] - r3.ma[r3.inextp];
    if (mj < 0) mj += kMbig;
    r3.ma[r3.inext] = mj;
    return static_cast<float>(mj) * kFac;
}

float gasdev(const int32_t& idum, const float& sigma) {
    if (gd.iset != 0) {
        gd.iset = 0;
        return gd.gset * sigma;
    }
    float v1, v2, rsq;
    do {
        v1 = 2.0f * ran3(idum) - 1.0f;
        v2 = 2.0f * ran3(idum) - 1.0f;
        rsq = v1 * v1 + v2 * v2;
    } while (rsq >= 1.0f || rsq == 0.0f);
    const float fac = std::sqrt(-2.0f * std::log(rsq) / rsq);
    gd.gset = v1 * fac;
    gd.iset = 1;
    return v2 * fac * sigma;
}

void random_reset() {
    r3 = Ran3State{};
    gd = GasdevState{};
}

void platform_uniform_reset() { std::srand(1); }

float platform_uniform() {
    const double u = static_cast<double>(std::rand()) / (static_cast<double>(RAND_MAX) + 1.0);
    const float f = static_cast<float>(u);
    // A value just below 1 can round up to 1 in single precision.
    return f < 1.0f ? f : std::nextafter(1.0f, 0.0f);
}

}  // namespace karv
