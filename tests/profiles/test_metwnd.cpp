// Diagnostic vertical velocities against continuity, a uniform pressure
// change and a terrain slope.
#include <gtest/gtest.h>

#include <cmath>

#include "prffix.h"
#include "profiles/metwnd.h"

using namespace karv;
using namespace prffix;

namespace {

struct MetwndTest : ::testing::Test {
    static constexpr int nx = 5, ny = 4, nl = 3;
    metval_t mv;
    Array<float> zsg = col({0.99f, 0.95f, 0.85f});
    void SetUp() override {
        alloc_metval(mv, nx, ny, nl);
        mv.w.fill(0.123f);
    }
    float w(int i, int j, int k) { return mv.w(i, j, k, 2, 1); }
};

// Continuity: a divergence alpha + beta per minute at every level gives
// w(k) = -ds(k) k (alpha + beta) in the interior, halved at the edges.
TEST_F(MetwndTest, DivergenceByContinuity) {
    const float alpha = 0.002f, beta = -0.0005f;
    for (int k = 1; k <= nl; ++k)
        for (int j = 1; j <= ny; ++j)
            for (int i = 1; i <= nx; ++i) {
                mv.u(i, j, k, 2, 1) = alpha * i;
                mv.v(i, j, k, 2, 1) = beta * j;
            }
    metwnd(1, 2, 5, nx, ny, nl, 60.0f, 10000.0f, zsg, mv, 2, 1);
    const float ds[] = {0.99f - 1.0f, (0.85f - 0.99f) / 2.0f, 0.85f - 0.95f};
    for (int k = 1; k <= nl; ++k) {
        const float wi = -ds[k - 1] * k * (alpha + beta);
        for (int j = 2; j <= ny - 1; ++j)
            for (int i = 2; i <= nx - 1; ++i) EXPECT_NEAR(w(i, j, k), wi, 1e-8) << i << j << k;
        EXPECT_NEAR(w(3, 1, k), wi / 2, 1e-8);
        EXPECT_NEAR(w(1, 2, k), wi / 2, 1e-8);
        EXPECT_NEAR(w(1, 1, k), wi / 4, 1e-8);
        EXPECT_NEAR(w(nx, ny, k), wi / 4, 1e-8);
    }
    EXPECT_FLOAT_EQ(mv.w(3, 2, 1, 1, 1), 0.123f);  // the other slot is untouched
}

TEST_F(MetwndTest, NoInteriorOnTwoByTwo) {
    mv.u.fill(1.0f);
    metdiv(2, 2, nl, 10000.0f, zsg, mv, 2, 1);
    for (int k = 1; k <= nl; ++k)
        for (int j = 1; j <= 2; ++j)
            for (int i = 1; i <= 2; ++i) EXPECT_EQ(w(i, j, k), 0.0f);
}

// A uniform pressure rise of dp in dm minutes over p = 1000 sigma keeps a
// particle on its surface with w = -(dp / dm) / 1000; the same from the
// density of an isothermal field; too strong a change is capped at 0.005.
TEST_F(MetwndTest, UniformPressureRise) {
    for (int kvel : {1, 3}) {
        for (float dp : {1.0f, -2.0f, 1000.0f}) {
            for (int s = 1; s <= 2; ++s)
                for (int k = 1; k <= nl; ++k)
                    for (int j = 1; j <= ny; ++j)
                        for (int i = 1; i <= nx; ++i) {
                            mv.p(i, j, k, s, 1) = 1000.0f * zsg(k) + (s == 2 ? dp : 0.0f);
                            mv.a(i, j, k, s, 1) = 250.0f;
                            mv.u(i, j, k, 2, 1) = 0.3f;
                            mv.v(i, j, k, 2, 1) = -0.2f;
                        }
            metwnd(1, 2, kvel, nx, ny, nl, 60.0f, 10000.0f, zsg, mv, 2, 1);
            double expect = -(dp / 60.0) / 1000.0;
            if (std::fabs(expect) > 0.005) expect = std::copysign(0.005, expect);
            for (int k = 1; k <= nl; ++k)
                for (int j = 1; j <= ny; ++j)
                    for (int i = 1; i <= nx; ++i)
                        EXPECT_NEAR(w(i, j, k), expect, 1e-4 * std::fabs(expect)) << kvel << " " << dp;
        }
    }
}

// A flat conserved quantity leaves w as it was; unknown methods change nothing.
TEST_F(MetwndTest, FlatProfileAndOtherMethods) {
    mv.t.fill(300.0f);
    metwnd(1, 2, 2, nx, ny, nl, 60.0f, 10000.0f, zsg, mv, 2, 1);
    EXPECT_FLOAT_EQ(w(3, 2, 2), 0.123f);
    metwnd(1, 2, 7, nx, ny, nl, 60.0f, 10000.0f, zsg, mv, 2, 1);
    EXPECT_FLOAT_EQ(w(1, 1, 1), 0.123f);
    metwnd(1, 2, 4, nx, ny, nl, 60.0f, 10000.0f, zsg, mv, 2, 1);
    for (int k = 1; k <= nl; ++k)
        for (int j = 1; j <= ny; ++j)
            for (int i = 1; i <= nx; ++i) EXPECT_EQ(w(i, j, k), 0.0f);
}

// A uniform wind over a slope adds zsg (slope . wind at level 1) / depth.
TEST_F(MetwndTest, TerrainSlopeUnderUniformWind) {
    const float zmdl = 10000.0f, sx = 50.0f, uw = 0.6f;
    for (int j = 1; j <= ny; ++j)
        for (int i = 1; i <= nx; ++i) {
            mv.zt(i, j, 1) = sx * i;
            for (int k = 1; k <= nl; ++k) {
                mv.u(i, j, k, 2, 1) = k == 1 ? uw : 99.0f;  // only level 1 counts
                mv.v(i, j, k, 2, 1) = 0.0f;
            }
        }
    metwnd(1, 2, 6, nx, ny, nl, 60.0f, zmdl, zsg, mv, 2, 1);
    for (int k = 1; k <= nl; ++k)
        for (int j = 2; j <= ny - 1; ++j)
            for (int i = 2; i <= nx - 1; ++i)
                EXPECT_NEAR(w(i, j, k), 0.123f + zsg(k) * sx * uw / (zmdl - sx * i), 1e-6);
    // Flat terrain: interior unchanged, edges half their inner neighbour.
    mv.zt.fill(200.0f);
    mv.w.fill(0.123f);
    metwnd(1, 2, 6, nx, ny, nl, 60.0f, zmdl, zsg, mv, 2, 1);
    EXPECT_FLOAT_EQ(w(3, 2, 2), 0.123f);
    EXPECT_FLOAT_EQ(w(3, 1, 2), 0.0615f);
}

}  // namespace
