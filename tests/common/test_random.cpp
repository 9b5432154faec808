// The uniform generator against GSL's subtractive generator, and the
// statistics of the normal deviates.
#include <gsl/gsl_rng.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <random>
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

// Every field of two states of the sequence, bit for bit.
static testing::AssertionResult same_state(const RandomState& got, const RandomState& want) {
    for (int i = 0; i < 56; ++i) {
        if (got.ma[i] != want.ma[i])
            return testing::AssertionFailure() << "ma[" << i << "] " << got.ma[i] << " != " << want.ma[i];
    }
    if (got.inext != want.inext || got.inextp != want.inextp)
        return testing::AssertionFailure() << "positions " << got.inext << "," << got.inextp << " != " << want.inext
                                           << "," << want.inextp;
    if (got.iff != want.iff || got.iset != want.iset)
        return testing::AssertionFailure() << "iff/iset " << got.iff << "/" << got.iset << " != " << want.iff << "/"
                                           << want.iset;
    if (std::bit_cast<uint32_t>(got.gset) != std::bit_cast<uint32_t>(want.gset))
        return testing::AssertionFailure() << "gset " << got.gset << " != " << want.gset;
    return testing::AssertionSuccess();
}

// Local copies of the sequence give every value and hand back the whole
// state exactly as drawing one by one does, whatever the interleaving: many
// copies one after another, each of a random length (so that they end with a
// second deviate pending or not, anywhere in what was drawn ahead), uniform
// draws among the normal ones, varying sigma, draws on the run's sequence
// between the copies, negative arguments that reseed, copies begun on an
// unseeded table, copies left through a stop, and a table whose pairs are
// rejected many times in a row.
TEST(LocalRandom, DrawsAndHandsBackAsDrawingOneByOne) {
    // A table of multiples of 1e8, as if drawn from (zeros but two entries):
    // its draws stay on the tenths, so its pairs come rejected in long runs,
    // more than 20 at first.
    RandomState coarse;
    coarse.iff = 1;
    coarse.inext = 55;
    coarse.inextp = 31;
    coarse.ma[45] = coarse.ma[46] = 300000000;
    {
        RandomState r = coarse;
        int rejected = 0;
        for (;; ++rejected) {
            const float v1 = 2.0f * r.ran3(1) - 1.0f, v2 = 2.0f * r.ran3(1) - 1.0f;
            if (!(v1 * v1 + v2 * v2 >= 1.0f || v1 * v1 + v2 * v2 == 0.0f)) break;
        }
        ASSERT_GT(rejected, 20);
    }
    struct Case {
        const char* name;
        int32_t seed;
        double p_uniform;   // a draw is a uniform one
        // A draw's argument is negative. It reseeds at every uniform draw,
        // so a pair is the seed's first draw twice: the cases with negative
        // arguments take a seed whose pair is accepted.
        double p_negative;
        double p_unseed;    // the table is back to unseeded before a copy
        double p_stop;      // a copy is left through a stop
        int longest;        // draws in a copy, at most
        const RandomState* start;  // the table at first (unseeded if none)
    };
    const Case cases[] = {
        {"normal deviates only", 7, 0.0, 0.0, 0.0, 0.0, 500, nullptr},
        {"1% uniform", 3, 0.01, 0.0, 0.0, 0.1, 500, nullptr},
        {"30% uniform", 12345, 0.3, 0.0, 0.0, 0.1, 200, nullptr},
        {"uniform only", 5, 1.0, 0.0, 0.0, 0.1, 200, nullptr},
        {"negative arguments now and then", 9, 0.05, 0.01, 0.0, 0.1, 300, nullptr},
        {"unseeded table before some copies", 1, 0.02, 0.0, 0.2, 0.1, 300, nullptr},
        {"short copies, many stops", 9, 0.1, 0.002, 0.05, 0.5, 12, nullptr},
        {"long runs of rejected pairs", 2, 0.01, 0.0, 0.0, 0.1, 300, &coarse},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 gen(static_cast<unsigned>(c.seed));
        std::uniform_real_distribution<double> p(0.0, 1.0);
        std::uniform_real_distribution<float> sigmas(0.1f, 3.0f);
        std::uniform_int_distribution<int> lengths(0, c.longest);
        RandomState want = c.start ? *c.start : RandomState{};  // drawn one by one
        random_sequence() = want;
        int draws = 0, pending_at_end = 0, reseeds = 0;
        // One draw on g and on the one-by-one state, compared bit for bit.
        auto draw = [&](auto& g) {
            const bool negative = p(gen) < c.p_negative;
            const int32_t idum = negative ? -c.seed : c.seed;
            reseeds += negative;
            const bool uniform = p(gen) < c.p_uniform;
            const float sigma = sigmas(gen);
            const float a = uniform ? g.ran3(idum) : g.gasdev(idum, sigma);
            const float b = uniform ? want.ran3(idum) : want.gasdev(idum, sigma);
            ++draws;
            return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
        };
        struct Run {
            float ran3(int32_t i) { return karv::ran3(i); }
            float gasdev(int32_t i, float s) { return karv::gasdev(i, s); }
        } run;
        for (int copy = 0; draws < 30000; ++copy) {
            if (p(gen) < c.p_unseed) {
                random_reset();
                want = RandomState{};
            }
            const int length = lengths(gen);
            const bool stop = p(gen) < c.p_stop;
            bool stopped = false;
            try {
                LocalRandom local;
                for (int k = 0; k < length; ++k) ASSERT_TRUE(draw(local)) << "copy " << copy << " draw " << k;
                if (stop) throw StopRequest{};
            } catch (const StopRequest&) {
                stopped = true;
            }
            ASSERT_EQ(stopped, stop);
            pending_at_end += want.iset;
            ASSERT_TRUE(same_state(random_sequence(), want)) << "after copy " << copy;
            if (copy % 4 == 0) {
                ASSERT_TRUE(draw(run)) << "after copy " << copy;
            }
        }
        EXPECT_GT(pending_at_end, c.p_uniform < 1.0 ? 5 : -1);
        EXPECT_GT(reseeds, c.p_negative > 0.0 ? 5 : -1);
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
