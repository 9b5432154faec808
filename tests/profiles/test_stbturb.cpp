// Turbulence profiles from the surface-layer scales, and horizontal mixing
// from the wind deformation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "prffix.h"
#include "profiles/stbanl.h"
#include "profiles/stbcom.h"
#include "profiles/stbturb.h"

using namespace karv;
using namespace prffix;

namespace {

struct Turb {
    int nl;
    Array<float> uu, vv, tt, zz, ee, hh, xx, xv, tl, sw;
    explicit Turb(std::initializer_list<float> z) {
        zz = col(z);
        nl = static_cast<int>(z.size());
        for (Array<float>* a : {&uu, &vv, &tt, &ee, &hh, &xx, &xv, &tl, &sw}) a->allocate(nl);
        uu.fill(3.0f);
        vv.fill(4.0f);
        tt.fill(300.0f);
    }
    void snd(float tkerd = 0, float tkern = 0, int32_t kzmix = 0, float tvmix = 1.0f) {
        stbsnd(tkerd, tkern, kzmix, tvmix, 1, nl, uu, vv, tt, zz, ee, hh, xx, xv, tl, sw, 0.1f);
    }
};

void scales(float ustar, float wstar, float tstar, float slen, float zmix) {
    stbcom = stbcom_t();
    stbcom.fvel = ustar;
    stbcom.wstr = wstar;
    stbcom.tstr = tstar;
    stbcom.slen = slen;
    stbcom.zmix = zmix;
}

struct TurbTest : ::testing::Test {
    float saved = 0;
    void SetUp() override { saved = stblen.vscale; stblen.vscale = 200.0f; }
    void TearDown() override { stblen.vscale = saved; }
};

// Hanna's convective profiles: mixed layer 1000 m, L -50 m, w* 2 m/s.
TEST_F(TurbTest, HannaConvectiveProfiles) {
    scales(0.3f, 2.0f, -0.2f, -50.0f, 1000.0f);
    Turb c({10, 50, 200, 600, 1000, 1500});
    c.snd();
    EXPECT_NEAR(c.sw(3), 1.15142, 1e-4);
    EXPECT_NEAR(c.tl(3), 82.349, 2e-3);
    // 0.4 <= f < 0.96 band.
    EXPECT_NEAR(c.sw(4), 2.0 * 0.722 * std::pow(0.4, 0.207), 1e-4);
    // Above the mixed layer: 100 s and sigma-w from Kz.
    EXPECT_FLOAT_EQ(c.tl(6), 100.0f);
    EXPECT_NEAR(c.sw(6), std::sqrt(c.xv(6) / 100.0f), 1e-6);
    for (int k = 1; k <= c.nl; ++k) {
        EXPECT_NEAR(c.xx(k), c.xv(k) / 200.0f, 1e-7);
        // The horizontal variance Kz / vscale split along the wind 3:4.
        EXPECT_NEAR(c.hh(k), c.xv(k) / 200.0f * 9.0f / 25.0f, 1e-7);
        EXPECT_NEAR(c.ee(k), c.xv(k) / 200.0f * 16.0f / 25.0f, 1e-7);
    }
}

// Free-atmosphere Kz: l^2 |dU/dz| / phi_h with the calm floor of the shear,
// limited to [0.01, 200]; the current vscale divides it.
TEST_F(TurbTest, FreeAtmosphereCoefficientAndLimits) {
    scales(0.3f, 0.0f, 0.05f, 100.0f, 1000.0f);
    Turb c({10, 100, 500, 1000, 1500, 2000});
    c.uu(6) = 3.0f + 500.0f;  // 1 per second of shear between 1500 and 2000 m
    stblen.vscale = 50.0f;
    c.snd();
    const double l5 = 1.0 / (2.5 / 1500.0 + 0.006666667);
    EXPECT_NEAR(c.xv(5), l5 * l5 * (0.31622776 / 500.0) / 0.923, 1e-4);
    EXPECT_NEAR(c.xx(5), c.xv(5) / 50.0f, 1e-6);
    EXPECT_FLOAT_EQ(c.xv(6), 200.0f);
    // Stable at the mixed-layer top: TL = 100 s.
    EXPECT_FLOAT_EQ(c.tl(4), 100.0f);
    EXPECT_NEAR(c.sw(4), 1.0e-5f, 1e-9);
}

// Above the mixed layer a warmer level on top (stable air) damps the mixing
// and a colder one does not: Kz is the neutral value for every lapse that
// lowers the temperature upward, and falls as the upper level warms.
TEST_F(TurbTest, FreeAtmosphereMixingFallsOnlyInStableAir) {
    scales(0.3f, 0.0f, 0.05f, 100.0f, 1000.0f);
    auto kz = [](float dtheta) {
        Turb c({10, 100, 500, 1000, 1500, 2000});
        c.uu(6) = 3.0f + 5.0f;  // 5 m/s of shear over 500 m
        c.tt(6) = 300.0f + dtheta;
        c.snd();
        return c.xv(6);
    };
    const float neutral = kz(0.0f);
    EXPECT_GT(neutral, 0.01f);
    for (float d : {-0.5f, -5.0f}) EXPECT_FLOAT_EQ(kz(d), neutral) << d;
    float last = neutral;
    for (float d : {0.05f, 0.5f, 5.0f}) {
        const float k = kz(d);
        EXPECT_LT(k, last) << d;
        last = k;
    }
    EXPECT_LT(last, 0.5f * neutral);
}

// kzmix 1: one mean Kz over the mixed layer; the stable enhancement raises
// only w'^2.
TEST_F(TurbTest, MixedLayerMeanAndStableEnhancement) {
    scales(0.3f, 0.0f, 0.05f, 100.0f, 1000.0f);
    Turb a({10, 100, 500, 1000, 1500});
    a.snd();
    Turb b({10, 100, 500, 1000, 1500});
    b.snd(0.1f, 0.2f, 1, 1.0f);
    for (int k = 2; k <= 4; ++k) {
        EXPECT_FLOAT_EQ(b.xv(k), b.xv(1));
        EXPECT_NEAR(b.xx(k), 1.4f * b.xv(1) / 200.0f, 1e-7);
    }
    EXPECT_FLOAT_EQ(b.xv(5), a.xv(5));
    EXPECT_FLOAT_EQ(b.xx(5), 1.4f * a.xx(5));
    EXPECT_FLOAT_EQ(b.hh(5), a.hh(5));
    // kzmix 3 scales only the levels above the mixed layer.
    Turb d({10, 100, 500, 1000, 1500});
    d.snd(0, 0, 3, 2.0f);
    EXPECT_FLOAT_EQ(d.xv(5), 2.0f * a.xv(5));
    EXPECT_FLOAT_EQ(d.xv(2), a.xv(2));
}

// Similarity variances, and the entrainment form at the mixed-layer top in
// convective air (gradient at least 0.1 K/m).
TEST_F(TurbTest, VarianceProfiles) {
    scales(0.3f, 2.0f, -0.2f, -50.0f, 1000.0f);
    Turb c({10, 200, 1000.3f, 1500});
    c.tt(3) = 300.01f;
    stbvar(0, 0, 0, 1.0f, 1, c.nl, c.uu, c.vv, c.tt, c.zz, c.ee, c.hh, c.xx);
    EXPECT_NEAR(c.xx(1), 1.74 * 0.09 * std::pow(1.0 + 3.0 * 10.0 / 50.0, 0.67), 1e-5);
    EXPECT_NEAR(c.hh(1) + c.ee(1), 2.0 * 0.36 * 4.0, 1e-5);
    const double f = 0.2;
    EXPECT_NEAR(c.xx(2), 1.17 * 4.0 * std::pow(f - f * f, 0.67), 1e-5);
    const double kz = 0.4 * 0.3 * 0.2 / 0.1;
    EXPECT_NEAR(c.xx(3), kz / 200.0, 1e-7);
    EXPECT_NEAR(c.hh(3) + c.ee(3), kz / 200.0, 1e-7);
}

// TKE split: the three variances sum to 2E, in the ratio mode and in the
// built-in unstable forms; stable forms take fixed fractions.
TEST_F(TurbTest, TkeSplit) {
    const float en = 1.5f;
    auto run = [&](float tkerd, float tkern, float slen) {
        scales(0.3f, slen < 0 ? 2.0f : 0.0f, 0.0f, slen, 1000.0f);
        Turb c({10, 200, 800, 1500});
        c.ee.fill(en);
        stbtke(tkerd, tkern, 0, 1.0f, 1, c.nl, c.uu, c.vv, c.zz, c.ee, c.hh, c.xx);
        return c;
    };
    Turb r = run(0.18f, 0.18f, -50.0f);
    for (int k = 1; k <= r.nl; ++k) {
        EXPECT_NEAR(r.xx(k), 2.0 * en * 0.18 / 1.18, 1e-6);
        EXPECT_NEAR(r.xx(k) + r.hh(k) + r.ee(k), 2.0 * en, 1e-5);
    }
    Turb u = run(0.0f, 0.0f, -50.0f);
    for (int k = 1; k <= u.nl; ++k) EXPECT_NEAR(u.xx(k) + u.hh(k) + u.ee(k), 2.0 * en, 1e-5) << k;
    EXPECT_NEAR(u.xx(4), 2.0 * en / 3.0, 1e-6);
    Turb s = run(0.0f, 0.0f, 100.0f);
    EXPECT_NEAR(s.xx(2), 0.32 * en, 1e-6);
    EXPECT_NEAR(s.hh(2) + s.ee(2), (0.74 + 0.85) * en, 1e-5);
    // Night enhancement first: 40 % more energy, then the night ratio 0.2.
    Turb n = run(0.1f, 0.2f, 100.0f);
    EXPECT_NEAR(n.xx(1), 2.0 * 1.4 * en / (1.0 + 1.0 / 0.2), 1e-5);
}

// A calm level has no horizontal variance in any of the routines.
TEST_F(TurbTest, CalmLevelHasNoHorizontalVariance) {
    scales(0.3f, 2.0f, -0.2f, -50.0f, 1000.0f);
    for (int r = 0; r < 3; ++r) {
        Turb c({10, 200, 1500});
        c.uu(2) = c.vv(2) = 0.0f;
        c.ee.fill(1.0f);
        if (r == 0) c.snd();
        if (r == 1) stbvar(0, 0, 0, 1.0f, 1, c.nl, c.uu, c.vv, c.tt, c.zz, c.ee, c.hh, c.xx);
        if (r == 2) stbtke(0, 0, 0, 1.0f, 1, c.nl, c.uu, c.vv, c.zz, c.ee, c.hh, c.xx);
        EXPECT_EQ(c.hh(2), 0.0f) << r;
        EXPECT_EQ(c.ee(2), 0.0f) << r;
    }
}

// Horizontal mixing: a uniform wind gives the floor 432 m2/s and 0.04 m2/s2;
// a linear shear gives 0.014 gx gy |du/dy| / 60, half at the edge rows.
TEST_F(TurbTest, HorizontalMixing) {
    metval_t mv;
    alloc_metval(mv, 4, 5, 2);
    mv.gx.fill(10000.0f);
    mv.gy.fill(10000.0f);
    mv.u.fill(3.0f);
    mv.v.fill(4.0f);
    stbhor(4, 5, 2, mv, 1, 1);
    for (int j = 1; j <= 5; ++j)
        for (int i = 1; i <= 4; ++i) {
            EXPECT_FLOAT_EQ(mv.hm(i, j, 2, 1, 1), 432.0f * 9.0f / 25.0f);
            EXPECT_FLOAT_EQ(mv.h(i, j, 2, 1, 1) + mv.e(i, j, 2, 1, 1), 0.04f);
        }
    const float alpha = 1000.0f * 60.0f / (0.014f * 1.0e8f);
    for (int j = 1; j <= 5; ++j)
        for (int i = 1; i <= 4; ++i) {
            mv.u(i, j, 1, 2, 1) = alpha * j;
            mv.v(i, j, 1, 2, 1) = 0.0f;
        }
    mv.u(1, 1, 1, 2, 1) = 0.0f;  // not read by (2, 3)
    stbhor(4, 5, 1, mv, 2, 1);
    EXPECT_NEAR(mv.hm(2, 3, 1, 2, 1), 1000.0f, 0.05f);
    EXPECT_NEAR(mv.h(2, 3, 1, 2, 1), 1000.0f / 10800.0f, 1e-5f);
    EXPECT_EQ(mv.e(2, 3, 1, 2, 1), 0.0f);
    EXPECT_NEAR(mv.hm(3, 5, 1, 2, 1), 500.0f, 0.05f);
    EXPECT_EQ(mv.hm(1, 1, 1, 2, 1), 0.0f);  // calm point
}

// On rectangular cells the mixing scales with the cell area gx gy: a shear
// across the rows (u = a j) or across the columns (v = a i) gives 0.014 gx gy a
// / 60 for either orientation of the cells, so the grid and its transpose agree.
TEST_F(TurbTest, HorizontalMixingOnRectangularCells) {
    struct Case {
        float gx, gy;
        bool shear_in_y;
    } cases[] = {{10000.0f, 20000.0f, true}, {20000.0f, 10000.0f, true},
                 {10000.0f, 20000.0f, false}, {20000.0f, 10000.0f, false}};
    const float area = 2.0e8f;
    const float alpha = 2000.0f * 60.0f / (0.014f * area);  // gives 2000 m2/s
    for (const Case& cs : cases) {
        metval_t mv;
        alloc_metval(mv, 5, 5, 1);
        mv.gx.fill(cs.gx);
        mv.gy.fill(cs.gy);
        for (int j = 1; j <= 5; ++j)
            for (int i = 1; i <= 5; ++i) {
                mv.u(i, j, 1, 1, 1) = cs.shear_in_y ? alpha * j : 0.0f;
                mv.v(i, j, 1, 1, 1) = cs.shear_in_y ? 0.0f : alpha * i;
            }
        stbhor(5, 5, 1, mv, 1, 1);
        SCOPED_TRACE(testing::Message() << cs.gx << " " << cs.gy << " " << cs.shear_in_y);
        EXPECT_NEAR(mv.hm(3, 3, 1, 1, 1), cs.shear_in_y ? 2000.0f : 0.0f, 0.1f);
        EXPECT_NEAR(mv.h(3, 3, 1, 1, 1) + mv.e(3, 3, 1, 1, 1), 2000.0f / 10800.0f, 1e-5f);
    }
}

}  // namespace

namespace {

// The similarity forms as written, squares and cubes first: Kz = 0.4 v z
// (1 - f)^2, wm = (u*^3 + 0.6 w*^3)^0.3333, the split S u^2 / V2, the TKE
// ratio 0.41 (w*/u*)^2 / (...) and the horizontal shares hmix u^2 / V2.
// Single-precision results match to the last bit.
TEST_F(TurbTest, FormsWithTheirPowersFirst) {
    const float us = 0.37f, slen = -31.0f, zmix = 1234.0f;
    for (const float ws : {1.73f, 1.911f}) {
        scales(us, ws, -0.1f, slen, zmix);
        std::initializer_list<float> z = {3, 7, 11, 19, 27, 41, 58, 77, 95, 118, 150, 190, 240, 310, 405, 520,
                                          640, 780, 905, 1010, 1100, 1190, 1230};
        Turb c(z);
        for (int k = 1; k <= c.nl; ++k) {
            c.uu(k) = 0.7f + 0.913f * static_cast<float>(k);
            c.vv(k) = -2.1f + 0.377f * static_cast<float>(k * k % 7);
        }
        c.snd();
        const float zs = std::max(0.1f * zmix, c.zz(1));
        const float wm = std::pow(us * us * us + 0.6f * (ws * ws * ws), 0.3333f);
        float phims = 1.0f, phihs = 1.0f;
        for (int k = 1; k <= c.nl; ++k) {
            const float zk = c.zz(k), f = zk / zmix;
            const float zeta = std::min(10.0f, std::max(-2.0f, zk / slen));
            float phim, phih, vel;
            stb_phi(zeta, phim, phih);
            if (std::lround(zk) <= std::lround(zs)) {
                vel = us / phih;
                phims = phim;
                phihs = phih;
            } else {
                vel = wm / (phihs / phims + 2.88f * zk * ws / (zmix * wm));
            }
            const float kz = std::min(200.0f, std::max(0.01f, 0.4f * vel * zk * ((1.0f - f) * (1.0f - f))));
            ASSERT_EQ(c.xv(k), kz) << k;
            const float v2 = c.uu(k) * c.uu(k) + c.vv(k) * c.vv(k);
            ASSERT_EQ(c.hh(k), c.xx(k) * (c.uu(k) * c.uu(k)) / v2) << k;
            ASSERT_EQ(c.ee(k), c.xx(k) * (c.vv(k) * c.vv(k)) / v2) << k;
        }
    }

    // The TKE split in the unstable surface layer.
    Turb t({3, 7, 11, 19, 27, 41, 58, 77, 95});
    for (int n = 0; n < 40; ++n) {
        const float wst = n % 2 == 0 ? 1.201f : 1.698f;
        scales(0.29f, wst, -0.1f, -23.0f, 1000.0f);
        const float en = 0.3f + 0.0731f * static_cast<float>(n);
        t.ee.fill(en);
        stbtke(0, 0, 0, 1.0f, 1, t.nl, t.uu, t.vv, t.zz, t.ee, t.hh, t.xx);
        const float q = wst / 0.29f;
        for (int k = 1; k <= t.nl; ++k) {
            const float r = 0.41f * (q * q) / std::pow(1.0f - 3.0f * t.zz(k) / -23.0f, 0.67f);
            ASSERT_EQ(t.xx(k), 2.0f * en / (1.0f + r)) << n << " " << k;
        }
    }

    // Horizontal shares of a uniform wind per level (the floor 432 m2/s).
    metval_t mv;
    const int nlv = 60;
    alloc_metval(mv, 3, 3, nlv);
    mv.gx.fill(10000.0f);
    mv.gy.fill(10000.0f);
    for (int k = 1; k <= nlv; ++k)
        for (int j = 1; j <= 3; ++j)
            for (int i = 1; i <= 3; ++i) {
                mv.u(i, j, k, 1, 1) = 0.013f + 0.0191f * static_cast<float>(k);
                mv.v(i, j, k, 1, 1) = 0.9f - 0.0277f * static_cast<float>(k);
            }
    stbhor(3, 3, nlv, mv, 1, 1);
    for (int k = 1; k <= nlv; ++k) {
        const float u = mv.u(2, 2, k, 1, 1), v = mv.v(2, 2, k, 1, 1), v2 = u * u + v * v;
        ASSERT_EQ(mv.hm(2, 2, k, 1, 1), 432.0f * (u * u) / v2) << k;
        ASSERT_EQ(mv.h(2, 2, k, 1, 1), 432.0f / 10800.0f * (u * u) / v2) << k;
        ASSERT_EQ(mv.e(2, 2, k, 1, 1), 432.0f / 10800.0f * (v * v) / v2) << k;
    }
}

}  // namespace
