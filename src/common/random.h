// The model's one uniform random sequence and its normal deviates, with a
// single state for the whole run.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace karv {

// State of the sequence: the subtractive generator's table and positions,
// and the cached second deviate of the polar method. The draws are inline
// so that a routine that draws in a loop can hold the state in locals
// (LocalRandom below).
struct RandomState {
    int32_t ma[56] = {};  // ma[1..55]
    int32_t inext = 0, inextp = 0;
    int32_t iff = 0;
    int32_t iset = 0;
    float gset = 0.0f;

    // Uniform deviate in [0, 1] from the subtractive generator; seeds
    // itself on the first call and whenever the argument is negative.
    float ran3(int32_t idumi) {
        if (idumi < 0 || iff == 0) [[unlikely]]
            seed(idumi);
        return draw(ma, inext, inextp);
    }

    // Normal deviate with mean 0 and standard deviation sigma (polar
    // method), caching the second deviate of each pair unscaled. The cached
    // half is inline; a new pair is drawn out of line.
    float gasdev(int32_t idum, float sigma) {
        if (iset != 0) {
            iset = 0;
            return gset * sigma;
        }
        return gasdev_pair(idum, sigma);
    }

private:
    // A new pair of deviates: the first returned scaled, the second cached.
    // With the table seeded and idum not negative, no draw of the pair can
    // seed it again, so the positions are held in locals meanwhile.
    [[gnu::noinline]] float gasdev_pair(int32_t idum, float sigma) {
        float v1, v2, rsq;
        if (idum < 0 || iff == 0) [[unlikely]] {
            do {
                v1 = 2.0f * ran3(idum) - 1.0f;
                v2 = 2.0f * ran3(idum) - 1.0f;
                rsq = v1 * v1 + v2 * v2;
            } while (rsq >= 1.0f || rsq == 0.0f);
        } else {
            int32_t in = inext, inp = inextp;
            do {
                v1 = 2.0f * draw(ma, in, inp) - 1.0f;
                v2 = 2.0f * draw(ma, in, inp) - 1.0f;
                rsq = v1 * v1 + v2 * v2;
            } while (rsq >= 1.0f || rsq == 0.0f);
            inext = in;
            inextp = inp;
        }
        const float fac = std::sqrt(-2.0f * std::log(rsq) / rsq);
        gset = v1 * fac;
        iset = 1;
        return v2 * fac * sigma;
    }

    static constexpr int32_t kMbig = 1000000000;

    // One draw of the subtractive generator on the table ma with the
    // positions in and inp.
    static float draw(int32_t* ma, int32_t& in, int32_t& inp) {
        if (++in == 56) in = 1;
        if (++inp == 56) inp = 1;
        int32_t mj = ma[in] - ma[inp];
        if (mj < 0) mj += kMbig;
        ma[in] = mj;
        return static_cast<float>(mj) * 1.0e-9f;
    }

    [[gnu::noinline, gnu::cold]] void seed(int32_t idumi) {
        constexpr int32_t kMseed = 161803398;
        iff = 1;
        int32_t mj = (kMseed - std::abs(idumi)) % kMbig;
        ma[55] = mj;
        int32_t mk = 1;
        for (int32_t i = 1; i <= 54; ++i) {
            const int32_t ii = (21 * i) % 55;
            ma[ii] = mk;
            mk = mj - mk;
            if (mk < 0) mk += kMbig;
            mj = ma[ii];
        }
        for (int32_t k = 1; k <= 4; ++k) {
            for (int32_t i = 1; i <= 55; ++i) {
                ma[i] -= ma[1 + (i + 30) % 55];
                if (ma[i] < 0) ma[i] += kMbig;
            }
        }
        inext = 0;
        inextp = 31;
    }
};

// The run's state of the sequence.
RandomState& random_sequence();

// Uniform deviate of the run's sequence (RandomState::ran3).
float ran3(const int32_t& idumi);
// Normal deviate of the run's sequence (RandomState::gasdev).
float gasdev(const int32_t& idum, const float& sigma);
// Back to the state before the first call (tests only).
void random_reset();

// A copy of the run's sequence for the draws of one routine, stored back
// when it goes out of scope (also when a stop unwinds through it). The
// draws follow on the run's sequence exactly; no other draw may come in
// between while it lives.
class LocalRandom {
public:
    LocalRandom() : s_(random_sequence()) {}
    ~LocalRandom() { random_sequence() = s_; }
    LocalRandom(const LocalRandom&) = delete;
    LocalRandom& operator=(const LocalRandom&) = delete;

    float ran3(int32_t idumi) { return s_.ran3(idumi); }
    float gasdev(int32_t idum, float sigma) { return s_.gasdev(idum, sigma); }

private:
    RandomState s_;
};

// The platform's own uniform generator, apart from the model's sequence: it
// derives the seed from the wall clock and drives probability deposition.
// Back to the generator's default seed.
void platform_uniform_reset();
// Next uniform deviate in [0, 1).
float platform_uniform();

}  // namespace karv
