// The uniform generator against GSL's subtractive generator, and the
// statistics of the normal deviates.
#include <gsl/gsl_rng.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "common/random.h"
#include "common/stop.h"

using namespace karv;

TEST(Ran3, MatchesGslSubtractiveGeneratorToTheBit) {
    // GSL seeds its ran3 from (S - seed) like this generator; it maps a seed
    // of 0 to 1, so only positive seeds are compared.
    for (int32_t seed : {1, 5, 17, 4999, 123456}) {
        random_reset();
        gsl_rng* r = gsl_rng_alloc(gsl_rng_ran3);
        gsl_rng_set(r, static_cast<unsigned long>(seed));
        for (int k = 0; k < 2000; ++k) {
            const float want = static_cast<float>(static_cast<int32_t>(gsl_rng_get(r))) * 1.0e-9f;
            const float got = ran3(seed);
            ASSERT_EQ(std::memcmp(&want, &got, 4), 0) << "seed " << seed << " draw " << k;
        }
        gsl_rng_free(r);
    }
}

TEST(Ran3, SeedsOnlyOnFirstCallUnlessNegative) {
    random_reset();
    const int32_t five = 5, other = 77;
    const float a1 = ran3(five);
    const float a2 = ran3(other);  // non-negative: ignored after the first call
    random_reset();
    EXPECT_EQ(ran3(five), a1);
    EXPECT_EQ(ran3(five), a2);
    // A negative argument reseeds at every call.
    const int32_t neg = -5;
    EXPECT_EQ(ran3(neg), a1);
    EXPECT_EQ(ran3(neg), a1);
    // Seed 0 uses S itself; reproducible.
    random_reset();
    const int32_t zero = 0;
    const float z = ran3(zero);
    random_reset();
    EXPECT_EQ(ran3(zero), z);
}

TEST(Ran3, ScaleIsAppliedInSinglePrecision) {
    // The integer state is scaled by the single-precision 1e-9, which rounds
    // differently from the exact scale for some draws. Find such draws in the
    // reference sequence and check that the generator gives the float product.
    const int32_t seed = 5;
    random_reset();
    gsl_rng* r = gsl_rng_alloc(gsl_rng_ran3);
    gsl_rng_set(r, static_cast<unsigned long>(seed));
    int differing = 0;
    for (int k = 0; k < 20000; ++k) {
        const auto mj = static_cast<int32_t>(gsl_rng_get(r));
        const float single = static_cast<float>(mj) * 1.0e-9f;
        const auto exact = static_cast<float>(static_cast<double>(mj) / 1.0e9);
        const float got = ran3(seed);
        if (single != exact) {
            ++differing;
            ASSERT_EQ(got, single) << "draw " << k;
        }
    }
    gsl_rng_free(r);
    EXPECT_GT(differing, 100);
}

TEST(Gasdev, CachedSecondDeviateTakesTheNextSigma) {
    random_reset();
    const int32_t seed = 5;
    float v1, v2, rsq;
    do {
        v1 = 2.0f * ran3(seed) - 1.0f;
        v2 = 2.0f * ran3(seed) - 1.0f;
        rsq = v1 * v1 + v2 * v2;
    } while (rsq >= 1.0f || rsq == 0.0f);
    const float fac = std::sqrt(-2.0f * std::log(rsq) / rsq);
    random_reset();
    const float one = 1.0f, two = 2.0f;
    EXPECT_EQ(gasdev(seed, one), v2 * fac * 1.0f);
    EXPECT_EQ(gasdev(seed, two), v1 * fac * 2.0f);
}

TEST(Gasdev, RejectedPairsAreDrawnAgainFromTheSameSequence) {
    // The uniform draws come from GSL's generator; a seed whose first pair
    // falls outside the unit circle must skip it and use the next pair.
    int rejected_first = 0;
    for (int32_t seed = 1; seed <= 60; ++seed) {
        gsl_rng* r = gsl_rng_alloc(gsl_rng_ran3);
        gsl_rng_set(r, static_cast<unsigned long>(seed));
        auto uniform = [&] { return static_cast<float>(static_cast<int32_t>(gsl_rng_get(r))) * 1.0e-9f; };
        float v1, v2, rsq;
        int pairs = 0;
        do {
            v1 = 2.0f * uniform() - 1.0f;
            v2 = 2.0f * uniform() - 1.0f;
            rsq = v1 * v1 + v2 * v2;
            ++pairs;
        } while (rsq >= 1.0f || rsq == 0.0f);
        if (pairs > 1) ++rejected_first;
        const float fac = std::sqrt(-2.0f * std::log(rsq) / rsq);
        random_reset();
        const float one = 1.0f;
        EXPECT_EQ(gasdev(seed, one), v2 * fac) << "seed " << seed;
        EXPECT_EQ(gasdev(seed, one), v1 * fac) << "seed " << seed;
        // The next deviate starts on the draw after the accepted pair.
        const float next = uniform();
        EXPECT_EQ(ran3(seed), next) << "seed " << seed;
        gsl_rng_free(r);
    }
    EXPECT_GT(rejected_first, 0);
}

TEST(Gasdev, LaterPairsFollowTheGslSequence) {
    // After the first pair seeds the table, every pair is drawn from the
    // seeded table; a uniform draw in between comes where the pairs left off.
    for (int32_t seed : {1, 7, 12345}) {
        gsl_rng* r = gsl_rng_alloc(gsl_rng_ran3);
        gsl_rng_set(r, static_cast<unsigned long>(seed));
        auto uniform = [&] { return static_cast<float>(static_cast<int32_t>(gsl_rng_get(r))) * 1.0e-9f; };
        random_reset();
        for (int pair = 0; pair < 2000; ++pair) {
            float v1, v2, rsq;
            do {
                v1 = 2.0f * uniform() - 1.0f;
                v2 = 2.0f * uniform() - 1.0f;
                rsq = v1 * v1 + v2 * v2;
            } while (rsq >= 1.0f || rsq == 0.0f);
            const float fac = std::sqrt(-2.0f * std::log(rsq) / rsq);
            const float sigma = 0.5f + static_cast<float>(pair % 3);
            ASSERT_EQ(gasdev(seed, sigma), v2 * fac * sigma) << "seed " << seed << " pair " << pair;
            ASSERT_EQ(gasdev(seed, sigma), v1 * fac * sigma) << "seed " << seed << " pair " << pair;
            if (pair % 50 == 0) {
                ASSERT_EQ(ran3(seed), uniform()) << "seed " << seed << " pair " << pair;
            }
        }
        gsl_rng_free(r);
    }
}

TEST(Gasdev, MomentsOverAMillionDraws) {
    random_reset();
    const int32_t seed = 5;
    const float sigma = 1.0f;
    const int n = 1000000;
    double sum = 0, sum2 = 0;
    int within = 0;
    for (int k = 0; k < n; ++k) {
        const double g = gasdev(seed, sigma);
        sum += g;
        sum2 += g * g;
        if (std::fabs(g) <= 1.0) ++within;
    }
    const double mean = sum / n;
    const double var = sum2 / n - mean * mean;
    EXPECT_NEAR(mean, 0.0, 0.005);
    EXPECT_NEAR(var, 1.0, 0.005);
    EXPECT_NEAR(static_cast<double>(within) / n, 0.682689, 0.002);
}

// A local copy of the sequence draws what the run's sequence would, and the
// run's sequence goes on after it, also with a second normal deviate
// pending and when a stop unwinds through the copy.
TEST(LocalRandom, ContinuesTheRunsSequenceAndHandsItBack) {
    const int32_t seed = 7;
    auto draw = [](auto& g, int k) {
        return k % 3 == 2 ? g.ran3(seed) : g.gasdev(seed, 0.5f + static_cast<float>(k));
    };
    struct Global {
        float ran3(int32_t i) { return karv::ran3(i); }
        float gasdev(int32_t i, float s) { return karv::gasdev(i, s); }
    } global;
    random_reset();
    std::vector<float> want;
    for (int k = 0; k < 40; ++k) want.push_back(draw(global, k));

    for (const bool unwind : {false, true}) {
        random_reset();
        std::vector<float> got;
        for (int k = 0; k < 5; ++k) got.push_back(draw(global, k));
        try {
            LocalRandom local;
            for (int k = 5; k < 25; ++k) got.push_back(draw(local, k));
            if (unwind) throw StopRequest{};
        } catch (const StopRequest&) {
        }
        for (int k = 25; k < 40; ++k) got.push_back(draw(global, k));
        EXPECT_EQ(got, want) << (unwind ? "through a stop" : "");
    }
}

TEST(PlatformUniform, RepeatsAfterResetAndStaysInTheUnitInterval) {
    platform_uniform_reset();
    std::vector<float> first;
    double sum = 0.0;
    for (int k = 0; k < 20000; ++k) {
        const float u = platform_uniform();
        ASSERT_GE(u, 0.0f);
        ASSERT_LT(u, 1.0f);
        if (k < 10) first.push_back(u);
        sum += u;
    }
    // Mean of 20000 uniform deviates: 0.5 with a standard error of 0.002.
    EXPECT_NEAR(sum / 20000.0, 0.5, 0.01);
    platform_uniform_reset();
    for (float f : first) EXPECT_EQ(platform_uniform(), f);
}
