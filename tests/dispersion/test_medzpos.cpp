// Percentile of particle heights and the index sort beneath it.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

#include "dispersion/medzpos.h"

using namespace karv;

namespace {

// Particles of pollutant 1 on grid 1 with the given positions.
Particles column(const std::vector<float>& z) {
    Particles p;
    // An empty height list still gets one slot allocated, while kpm below is set to 0, so no
    // particle counts as present.
    allocate_particles(p, std::max<int32_t>(1, static_cast<int32_t>(z.size())), 1);
    for (size_t k = 0; k < z.size(); ++k) {
        const auto kp = static_cast<int32_t>(k + 1);
        p.zpos(kp) = z[k];
        p.pgrd(kp) = 1;
        p.ptyp(kp) = 1;
        p.hdwp(kp) = 0;
    }
    p.kpm = static_cast<int32_t>(z.size());
    return p;
}

// Marks all pollutants 1 to numtyp as wanted, but returns the percentile of pollutant 1 alone, the
// type that column() gives its particles.
float pct_of(const Particles& p, int32_t pct, int32_t numtyp = 1) {
    Array<int32_t> dyn(numtyp);
    for (int32_t j = 1; j <= numtyp; ++j) dyn(j) = 1;
    Array<float> med(numtyp);
    compute_pctzpos(p, dyn, med, p.kpm, numtyp, pct);
    return med(1);
}

}  // namespace

TEST(Quicksort, SortsEveryKindOfInputIntoAPermutation) {
    // The fixed seed gives the same keys on each run, so a failing n and kind can be repeated.
    std::mt19937 gen(7);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    std::uniform_int_distribution<int> few(0, 3);
    for (int n : {1, 2, 3, 11, 12, 13, 50, 1000, 100000}) {
        for (int kind = 0; kind < 4; ++kind) {
            std::vector<float> x(static_cast<size_t>(n));
            for (int k = 0; k < n; ++k) {
                switch (kind) {
                    case 0: x[k] = u(gen); break;                       // random
                    case 1: x[k] = static_cast<float>(few(gen)); break;  // many equal keys
                    case 2: x[k] = static_cast<float>(k); break;         // sorted
                    default: x[k] = static_cast<float>(n - k); break;    // reversed
                }
            }
            // Sorting must go through ind alone; the copy shows whether the keys themselves were
            // moved.
            const std::vector<float> before = x;
            std::vector<int32_t> ind(static_cast<size_t>(n), 0);
            quicksort(n, x.data(), ind.data());
            EXPECT_EQ(x, before);
            // Sorted, ind must equal 1..n. The order check below can't replace this: an ind that
            // repeated one index n times would pass it.
            std::vector<int32_t> seen = ind;
            std::sort(seen.begin(), seen.end());
            std::vector<int32_t> all(static_cast<size_t>(n));
            std::iota(all.begin(), all.end(), 1);
            ASSERT_EQ(seen, all) << "n " << n << " kind " << kind;
            // Indices in ind count from 1, hence the - 1 on each lookup. Equal keys may come in
            // either order.
            for (int k = 1; k < n; ++k)
                ASSERT_LE(x[ind[k - 1] - 1], x[ind[k] - 1]) << "n " << n << " kind " << kind << " at " << k;
        }
    }
    // With n = 0 nothing may be written, so the marker -5 has to survive, and the key pointer may
    // be null.
    int32_t none[1] = {-5};
    quicksort(0, nullptr, none);
    EXPECT_EQ(none[0], -5);
}

// The index rule: xpos = (n - 1) pct / 100; the value at int(xpos) + 1, or the
// mean with the next when the fraction is 0.5 or more. Positions decrease
// upward, so pct 0 is the highest particle.
TEST(Percentile, IndexRuleOnSortedHeights) {
    const std::vector<float> five = {0.5f, 0.9f, 0.1f, 0.7f, 0.3f};  // sorted: .1 .3 .5 .7 .9
    const std::vector<float> four = {0.8f, 0.2f, 0.6f, 0.4f};        // sorted: .2 .4 .6 .8
    struct Case {
        const std::vector<float>* z;
        int32_t pct;
        float want;
    };
    // For four heights, pct 30 gives xpos 0.9: the fraction calls for the mean of .2 and .4. Pct
    // 10 gives 0.3, so .2 stands alone. Pct 100 gives exactly 3, the last value, with no next one
    // needed.
    const Case cases[] = {
        {&five, 50, 0.5f},          {&five, 0, 0.1f},           {&five, 100, 0.9f},
        {&four, 50, (0.4f + 0.6f) / 2}, {&four, 30, (0.2f + 0.4f) / 2}, {&four, 20, (0.2f + 0.4f) / 2},
        {&four, 10, 0.2f},          {&four, 100, 0.8f},
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(pct_of(column(*c.z), c.pct), c.want) << c.pct;
    // A single particle makes xpos 0 for any pct, so its own height comes back.
    for (int32_t pct : {0, 37, 100}) EXPECT_FLOAT_EQ(pct_of(column({0.42f}), pct), 0.42f);
}

TEST(Percentile, OnlyActiveNonSamplerElementsOfWantedPollutants) {
    Particles p = column({0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f});
    p.pgrd(1) = 0;  // inactive
    p.hdwp(2) = 6;  // a sampler
    p.ptyp(3) = 2;  // another pollutant
    Array<int32_t> dyn(3);
    dyn(1) = 1;
    dyn(2) = 0;
    dyn(3) = 1;
    Array<float> med(3);
    // The -1 fill shows that entries without a result are set to 0 rather than left untouched.
    for (int32_t j = 1; j <= 3; ++j) med(j) = -1.0f;
    compute_pctzpos(p, dyn, med, p.kpm, 3, 50);
    EXPECT_FLOAT_EQ(med(1), 0.5f);  // 0.4 0.5 0.6
    // Particle 3 does belong to pollutant 2, yet dyn(2) = 0 keeps the result at 0.
    EXPECT_EQ(med(2), 0.0f);        // not wanted
    EXPECT_EQ(med(3), 0.0f);        // none
    // The median must agree with the 50th percentile just computed.
    compute_medzpos(p, dyn, med, p.kpm, 3);
    EXPECT_FLOAT_EQ(med(1), 0.5f);
    // Two heights give xpos 0.5, just enough for the mean, 0.45; pollutant 3 now has 0.6 as its
    // only height.
    p.ptyp(6) = 3;  // 0.4 0.5 left: median is their mean
    compute_medzpos(p, dyn, med, p.kpm, 3);
    EXPECT_FLOAT_EQ(med(1), 0.45f);
    EXPECT_FLOAT_EQ(med(3), 0.6f);
}
