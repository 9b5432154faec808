// Convective redistribution among updraft, environment and downdraft.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "common/random.h"
#include "common/records.h"
#include "common/streams.h"
#include "dispersion/cgrell.h"
#include "support/testfs.h"

using namespace karv;

namespace {

// Five levels at 500, 1500, ... 4500 m: boxes from 250, 1000, 2000, 3000,
// 4000 m, the top box up to 5000 m.
struct Cell {
    int32_t nlvl = 5;
    float area = 1.0e8f;
    Array<bset> metz = Array<bset>(5);
    Array<float> zprofm = Array<float>(5);

    explicit Cell(float dens = 1.0f) {
        for (int32_t k = 1; k <= nlvl; ++k) {
            zprofm(k) = 500.0f + 1000.0f * static_cast<float>(k - 1);
            metz(k).dens = dens;
            metz(k).raup1 = metz(k).raup2 = metz(k).radn1 = 1.0e-15f;
        }
    }
    void areas(float up, float dn) {
        for (int32_t k = 1; k <= nlvl; ++k) {
            metz(k).raup1 = up;
            metz(k).radn1 = dn;
        }
    }
};

struct Move {
    float z2 = -1.0f;
    int32_t icndx = 0, zx = 0;
    float areapru = 0.0f, areaprd = 0.0f;
};

Move move(Cell& c, float z1, int32_t icndx, float pru, float prd, float dt, bool back) {
    Move m;
    m.icndx = icndx;
    m.areapru = pru;
    m.areaprd = prd;
    int32_t icndx2 = 0;
    cgrell(c.metz, c.area, m.areapru, m.areaprd, c.nlvl, c.zprofm, z1, m.z2, m.icndx, icndx2,
           m.zx, dt, back);
    m.icndx = icndx2;
    return m;
}

}  // namespace

TEST(ConvectiveRedistribution, SteadyCirculationFillsBoxesInProportionToTheirAirMass) {
    // An updraft carries F through the top of box 1; half detrains into the
    // environment in box 2, the rest in box 3; the environment sinks back and
    // is entrained at the bottom. Each parcel spends in a box its air mass
    // over the flux through it, so in the steady state the elements are
    // shared among the boxes they pass in proportion to the boxes' air mass
    // (depth x area x density at the box top). They start spread through the
    // sinking environment, none in the updraft.
    // Steps of 10 minutes end mostly inside boxes; hour steps cross whole
    // updraft boxes within a step.
    Cell c;
    const float dens[5] = {1.2f, 0.6f, 0.4f, 0.3f, 0.2f};
    for (int32_t k = 1; k <= 5; ++k) c.metz(k).dens = dens[k - 1];
    c.areas(0.05f, 1.0e-15f);
    const float f = 0.05f;
    c.metz(1).cfxup1 = f;
    c.metz(2).cfxup1 = f / 2.0f;
    c.metz(2).dfxup1 = f / 2.0f;
    c.metz(3).dfxup1 = f / 2.0f;
    c.metz(1).efxup1 = f;
    // Box masses: depth 750 and 1000 m, density 0.9 and 0.5 kg/m3 at the tops.
    const double mass[2][2] = {{750.0 * 0.05 * 0.9, 1000.0 * 0.05 * 0.5},
                               {750.0 * 0.95 * 0.9, 1000.0 * 0.95 * 0.5}};
    const double total = mass[0][0] + mass[0][1] + mass[1][0] + mass[1][1];

    for (float dt : {10.0f, 60.0f}) {
        SCOPED_TRACE(dt);
        random_reset();
        const int32_t n = 10000;
        const int32_t steps = static_cast<int32_t>(60.0f * 60.0f / dt);  // 60 hours
        double count[2][2] = {};  // [column updraft/environment][box 1/2]
        int32_t lost = 0;
        for (int32_t i = 0; i < n; ++i) {
            float z = 300.0f + 1600.0f * (static_cast<float>(i) + 0.5f) / static_cast<float>(n);
            int32_t icndx = 2;
            float pru = 0.0f, prd = 0.0f;
            for (int32_t s = 0; s < steps; ++s) {
                int32_t icndx2 = 0, zx = 0;
                float z2 = 0.0f;
                cgrell(c.metz, c.area, pru, prd, c.nlvl, c.zprofm, z, z2, icndx, icndx2, zx, dt,
                       false);
                z = z2;
                icndx = icndx2;
            }
            if (z < 250.0f || z > 2000.0f || icndx == 3) {
                ++lost;
                continue;
            }
            count[icndx - 1][z < 1000.0f ? 0 : 1] += 1.0;
        }
        EXPECT_EQ(lost, 0);
        for (int i = 0; i < 2; ++i)
            for (int b = 0; b < 2; ++b) {
                const double q = mass[i][b] / total;
                EXPECT_NEAR(count[i][b], n * q, 3.0 * std::sqrt(n * q * (1.0 - q)))
                    << "column " << i + 1 << " box " << b + 1;
            }
    }
}

TEST(ConvectiveRedistribution, ShrinkingColumnPushesElementsOut) {
    // Updraft 0.1 -> 0.2, downdraft 0.1 -> 0.15, environment 0.8 -> 0.65:
    // an environment element leaves with probability 1 - 0.65/0.8 = 0.1875,
    // to the updraft with the updraft's gain over the environment's loss
    // (0.1 / 0.15); an updraft element whose fraction fell from 0.3 to 0.2
    // leaves for the environment with probability 1/3.
    Cell c;
    c.areas(0.2f, 0.15f);
    for (int32_t k = 1; k <= c.nlvl; ++k) {
        c.metz(k).cfxup1 = 1.0e-4f;  // slow drafts: the step ends in the box
        c.metz(k).cfxdn1 = 1.0e-4f;
        c.metz(k).dfxup1 = 1.0e-4f;
    }
    random_reset();
    const int32_t n = 8000;
    int32_t env_to[4] = {}, up_to[4] = {};
    for (int32_t i = 0; i < n; ++i) {
        ++env_to[move(c, 1500.0f, 2, 0.1f, 0.1f, 10.0f, false).icndx];
        ++up_to[move(c, 1500.0f, 1, 0.3f, 0.1f, 10.0f, false).icndx];
    }
    auto band = [&](double q) { return 3.0 * std::sqrt(n * q * (1.0 - q)); };
    EXPECT_NEAR(env_to[2], n * 0.8125, band(0.8125));
    EXPECT_NEAR(env_to[1], n * 0.125, band(0.125));
    EXPECT_NEAR(env_to[3], n * 0.0625, band(0.0625));
    EXPECT_NEAR(up_to[2], n / 3.0, band(1.0 / 3.0));
    EXPECT_NEAR(up_to[1], n * 2.0 / 3.0, band(2.0 / 3.0));
    EXPECT_EQ(up_to[3], 0);
}

TEST(ConvectiveRedistribution, DraftsMoveBothWaysInTime) {
    // Uniform density 1 kg/m3, fluxes 0.01 kg/m2/s over a tenth of the cell:
    // 0.1 m/s, 60 m in ten minutes; a backward run reverses every flow.
    struct Case {
        bool back;
        int32_t icndx;
        float dz;
    } cases[] = {{false, 1, 60.0f}, {true, 1, -60.0f}, {false, 3, -60.0f}, {true, 3, 60.0f}};
    for (const Case& cs : cases) {
        Cell c;
        c.areas(0.1f, 0.1f);
        for (int32_t k = 1; k <= c.nlvl; ++k) {
            c.metz(k).cfxup1 = 0.01f;
            c.metz(k).cfxdn1 = -0.01f;  // by magnitude
        }
        random_reset();
        const Move m = move(c, 1500.0f, cs.icndx, 0.1f, 0.1f, 10.0f, cs.back);
        EXPECT_NEAR(m.z2 - 1500.0f, cs.dz, 1e-3f) << cs.back << " " << cs.icndx;
        EXPECT_EQ(m.icndx, cs.icndx);
        EXPECT_EQ(m.zx, cs.dz > 0.0f ? 3 : 2);  // the level above 1560 m, or below 1440 m
        EXPECT_NEAR(m.areapru, 0.1f, 1e-7f);
        EXPECT_NEAR(m.areaprd, 0.1f, 1e-7f);
    }
}

TEST(ConvectiveRedistribution, ElementBelowTheFirstBoxStaysInTheEnvironment) {
    Cell c;
    c.areas(0.1f, 0.1f);
    for (int32_t k = 1; k <= c.nlvl; ++k) c.metz(k).cfxup1 = 0.01f;
    const Move m = move(c, 200.0f, 1, 0.3f, 0.2f, 10.0f, false);
    EXPECT_EQ(m.z2, 200.0f);
    EXPECT_EQ(m.icndx, 2);
    EXPECT_EQ(m.zx, 1);
    EXPECT_EQ(m.areapru, 0.3f);
    EXPECT_EQ(m.areaprd, 0.2f);
}

TEST(ConvectiveRedistribution, StillOrClosedBoxLeavesTheElementInTheEnvironment) {
    // No flux at all, or a box whose only outflow is sideways while the
    // element's column does not move: it stays where it is, in the
    // environment, and takes the area fractions of its level.
    struct Case {
        float dfxup1;
        int32_t icndx;
    } cases[] = {{0.0f, 1}, {0.0f, 0}, {0.01f, 1}};
    for (const Case& cs : cases) {
        Cell c;
        c.areas(0.1f, 0.2f);
        for (int32_t k = 1; k <= c.nlvl; ++k) c.metz(k).dfxup1 = cs.dfxup1;
        random_reset();
        const Move m = move(c, 2600.0f, cs.icndx, 0.1f, 0.2f, 10.0f, false);
        EXPECT_EQ(m.z2, 2600.0f);
        EXPECT_EQ(m.icndx, 2);
        EXPECT_EQ(m.zx, 4);  // the first level at or above it
        EXPECT_NEAR(m.areapru, 0.1f, 1e-7f);
        EXPECT_NEAR(m.areaprd, 0.2f, 1e-7f);
    }
}

TEST(ConvectiveRedistribution, EndlessSidewaysTradeStopsAtTheBoundary) {
    // Box 2 of the updraft only detrains and box 2 of the environment only
    // entrains: at the bottom of box 2 the element would go back and forth
    // for ever. The walk stops there as in a box without outflow.
    Cell c;
    c.areas(0.1f, 0.1f);
    c.metz(1).cfxup1 = 0.1f;  // 1 m/s in the updraft
    c.metz(1).cfxdn1 = 0.1f;  // balanced by the downdraft: a still environment
    c.metz(2).dfxup1 = 0.1f;
    c.metz(2).efxup1 = 0.1f;
    random_reset();
    const Move m = move(c, 900.0f, 1, 0.1f, 0.1f, 10.0f, false);
    EXPECT_EQ(m.z2, 1000.0f);
    EXPECT_EQ(m.icndx, 2);
    EXPECT_EQ(m.zx, 2);
}

TEST(ConvectiveRedistribution, LeavingTheTopEndsInTheTopBox) {
    // An updraft of 1 m/s through every box: from 3900 m or from above the
    // top level the element leaves the top box within the step and ends at
    // its bottom, on the top level.
    for (float z1 : {3900.0f, 4700.0f}) {
        Cell c;
        c.areas(0.1f, 0.1f);
        for (int32_t k = 1; k <= c.nlvl; ++k) c.metz(k).cfxup1 = 0.1f;
        c.metz(c.nlvl).raup1 = 0.3f;
        random_reset();
        const Move m = move(c, z1, 1, 0.1f, 0.1f, 60.0f, false);
        EXPECT_EQ(m.z2, 4000.0f) << z1;
        EXPECT_EQ(m.zx, 5) << z1;
        EXPECT_EQ(m.icndx, 1);
        EXPECT_NEAR(m.areapru, 0.3f, 1e-7f);
    }
}

TEST(ConvectiveRedistribution, GroundReachedDownAColumnWithoutOutflow) {
    // Backward, the updraft sinks; its lowest box has no outflow, so an
    // element reaching the bottom of the column is put into the environment
    // there, with a notice.
    testfs::TempDir dir("cgrell");
    ASSERT_TRUE(open_text_out(funits::kZktMessage, dir.path("ZKTmessage")));
    Cell c;
    c.areas(0.1f, 0.1f);
    for (int32_t k = 1; k <= c.nlvl; ++k) c.metz(k).cfxup1 = 0.1f;
    random_reset();
    const Move m = move(c, 1100.0f, 1, 0.1f, 0.1f, 30.0f, true);
    close_unit(funits::kZktMessage);
    EXPECT_EQ(m.z2, 250.0f);
    EXPECT_EQ(m.icndx, 2);
    EXPECT_EQ(m.zx, 1);
    EXPECT_EQ(testfs::read_file(dir.path("ZKTmessage")), " CGRELL: quickfix shallow convection\n");
}
