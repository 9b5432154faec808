// The turbulence of each level matched from the level at the same fraction
// of each slot's mixed-layer depth: a closed form on evenly spaced levels,
// and calls in a row with the same and changed depths and levels, each the
// value of a plain computation of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "advection/advmet.h"
#include "common/array.h"
#include "common/records.h"

using namespace karv;

namespace {

bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

struct Profiles {
    Array<float> tl1, tl2, sw1, sw2;
    explicit Profiles(int n) : tl1(n), tl2(n), sw1(n), sw2(n) {
        for (int k = 1; k <= n; ++k) {
            sw1(k) = static_cast<float>(k);
            sw2(k) = 100.0f + static_cast<float>(k);
            tl1(k) = 1000.0f + static_cast<float>(k);
            tl2(k) = 2000.0f + static_cast<float>(k);
        }
    }
};

TEST(MatchTurbulence, EvenLevelsMatchTheLevelAtTheSameFraction) {
    // Levels every 100 m; zmix 500 m. A slot of depth 1000 m holds the
    // fraction of level k at level 2k (the top level above it), one of
    // 500 m at level k itself, one of 1500 m at level 3k.
    constexpr int n = 10;
    Array<float> z(n);
    for (int k = 1; k <= n; ++k) z(k) = 100.0f * static_cast<float>(k);
    const Profiles p(n);
    Array<bset> metz(n);
    struct C {
        float zml1, zml2;
        int m1, m2;  // level k matches level m k (or the top) in each slot
    } cases[] = {{1000.0f, 500.0f, 2, 1}, {500.0f, 1500.0f, 1, 3}, {500.0f, 500.0f, 1, 1}};
    for (const C& c : cases) {
        // tf 0 reads slot 1 alone, tf 1 slot 2 alone.
        match_turbulence(500.0f, c.zml1, c.zml2, 0.0f, z, n, p.tl1, p.tl2, p.sw1, p.sw2, metz, false);
        match_turbulence(500.0f, c.zml1, c.zml2, 1.0f, z, n, p.tl1, p.tl2, p.sw1, p.sw2, metz, true);
        for (int k = 1; k <= n; ++k) {
            SCOPED_TRACE(testing::Message() << c.zml1 << " " << c.zml2 << " level " << k);
            const float k1 = static_cast<float>(std::min(c.m1 * k, n)), k2 = static_cast<float>(std::min(c.m2 * k, n));
            EXPECT_EQ(metz(k).sigw, k1);
            EXPECT_EQ(metz(k).tl, 1000.0f + k1);
            EXPECT_EQ(metz(k).sigwprev, 100.0f + k2);
            EXPECT_EQ(metz(k).tlprev, 2000.0f + k2);
        }
    }
}

// The matching as a plain loop: every quotient divided where it is
// compared, each level's search starting where the level below ended.
void plain(float zmix, float zml1, float zml2, float tf, const Array<float>& z, int n, const Profiles& p,
           std::vector<float>& sw, std::vector<float>& tl) {
    sw.assign(static_cast<size_t>(n) + 1, 0.0f);
    tl.assign(static_cast<size_t>(n) + 1, 0.0f);
    auto walk = [&](int kk, float zml, float znow) {
        while (kk < n && std::fabs(z(kk) / zml - znow) > std::fabs(z(kk + 1) / zml - znow)) ++kk;
        return kk;
    };
    int kk1 = 1, kk2 = 1;
    for (int k = 1; k <= n; ++k) {
        const float znow = z(k) / zmix;
        kk1 = walk(kk1, zml1, znow);
        kk2 = walk(kk2, zml2, znow);
        sw[static_cast<size_t>(k)] = p.sw1(kk1) + (p.sw2(kk2) - p.sw1(kk1)) * tf;
        tl[static_cast<size_t>(k)] = p.tl1(kk1) + (p.tl2(kk2) - p.tl1(kk1)) * tf;
    }
}

TEST(MatchTurbulence, CallsInARowGiveTheValuesOfAFreshComputation) {
    constexpr int n = 12;
    // Unevenly spaced levels, and the same levels with one moved by the
    // least step and all raised (the terrain of another grid point).
    Array<float> za(n), zb(n), zc(n);
    for (int k = 1; k <= n; ++k) {
        za(k) = 37.0f * static_cast<float>(k * k) + 11.0f * static_cast<float>(k);
        zc(k) = za(k) + 123.5f;
    }
    zb = za;
    zb(5) = std::nextafter(za(5), 1.0e9f);
    const Profiles p(n);
    Array<bset> metz(n);
    struct C {
        const char* what;
        const Array<float>* z;
        int n;
        float zmix, zml1, zml2, tf;
    } calls[] = {
        {"first", &za, n, 900.0f, 1100.0f, 700.0f, 0.3f},
        {"the same again", &za, n, 900.0f, 1100.0f, 700.0f, 0.3f},
        {"another time fraction and mixed depth", &za, n, 850.0f, 1100.0f, 700.0f, 0.7f},
        {"the slots' depths swapped", &za, n, 850.0f, 700.0f, 1100.0f, 0.7f},
        {"both slots of one depth", &za, n, 850.0f, 700.0f, 700.0f, 0.5f},
        {"one depth changed", &za, n, 850.0f, 700.0f, 1500.0f, 0.5f},
        {"the other changed by the least step", &za, n, 850.0f, std::nextafter(700.0f, 0.0f), 1500.0f, 0.5f},
        {"one level moved by the least step", &zb, n, 850.0f, std::nextafter(700.0f, 0.0f), 1500.0f, 0.5f},
        {"every level raised", &zc, n, 850.0f, std::nextafter(700.0f, 0.0f), 1500.0f, 0.5f},
        {"fewer levels", &zc, n - 3, 850.0f, std::nextafter(700.0f, 0.0f), 1500.0f, 0.5f},
        {"all levels again", &zc, n, 850.0f, std::nextafter(700.0f, 0.0f), 1500.0f, 0.5f},
        {"back to the first", &za, n, 900.0f, 1100.0f, 700.0f, 0.3f},
        {"a zero and a negative zero depth", &za, n, 900.0f, 0.0f, -0.0f, 0.3f},
        {"new depths, both unheld", &za, n, 400.0f, 300.0f, 2500.0f, 0.9f},
        {"the mixed depth as a slot's", &za, n, 300.0f, 300.0f, 2500.0f, 0.9f},
    };
    std::vector<float> sw, tl;
    for (const C& c : calls) {
        SCOPED_TRACE(c.what);
        for (bool prev : {false, true}) {
            for (int k = 1; k <= n; ++k) metz(k) = bset{};
            match_turbulence(c.zmix, c.zml1, c.zml2, c.tf, *c.z, c.n, p.tl1, p.tl2, p.sw1, p.sw2, metz, prev);
            plain(c.zmix, c.zml1, c.zml2, c.tf, *c.z, c.n, p, sw, tl);
            for (int k = 1; k <= c.n; ++k) {
                const bset& m = metz(k);
                EXPECT_TRUE(same_bits(prev ? m.sigwprev : m.sigw, sw[static_cast<size_t>(k)])) << "level " << k;
                EXPECT_TRUE(same_bits(prev ? m.tlprev : m.tl, tl[static_cast<size_t>(k)])) << "level " << k;
                // The other pair is left as it was.
                EXPECT_EQ(prev ? m.sigw : m.sigwprev, 0.0f);
            }
            for (int k = c.n + 1; k <= n; ++k) EXPECT_EQ(prev ? metz(k).sigwprev : metz(k).sigw, 0.0f);
        }
    }
}

}  // namespace
