// Surface-layer scales, stability functions, mixed-layer depth and the
// parcel ascent of the stability analysis.
#include <gtest/gtest.h>

#include <cmath>

#include "prffix.h"
#include "profiles/stbanl.h"

using namespace karv;
using namespace prffix;

namespace {

constexpr double kG = 9.80616;

struct Column {
    int nl = 0;
    Array<float> uu, vv, tt, zz, ee, den, rh;
    Column(std::initializer_list<float> z, std::initializer_list<float> t) {
        zz = col(z);
        tt = col(t);
        nl = static_cast<int>(z.size());
        uu.allocate(nl);
        vv.allocate(nl);
        ee.allocate(nl);
        den.allocate(nl);
        rh.allocate(nl);
        den.fill(1.2f);
        rh.fill(0.5f);
        for (int k = 1; k <= nl; ++k) uu(k) = 5.0f;
    }
};

// Options of one call, defaulting to the bulk method and a fixed 1000 m depth.
struct Call {
    int32_t kbls = 2, ks = 2, kmix0 = 0, kmixd = 1000, iconvect = 0;
    bool mixd = false, tken = false, hflx = false, eflx = false, uflx = false, ustar = false,
         tstar = false;
    float z0 = 0.1f, fmu = 0, fmv = 0, fhs = 0, pblh = 0, ziscale = 1.0f;
    float psir = 0, ssp = 0, zloc = 0;
    void run(Column& c) {
        stbanl(kbls, 7, 9, ks, kmix0, kmixd, mixd, tken, hflx, eflx, uflx, ustar, tstar, z0, fmu, fmv,
               fhs, c.nl, c.uu, c.vv, c.tt, c.zz, c.ee, c.den, pblh, psir, ssp, c.rh, zloc, iconvect,
               ziscale);
    }
};

// u* 0.3 m/s, H 100 W/m2, density 1.2, theta 300 K at 10 m.
TEST(Stbanl, SurfaceLayerScalesFromFluxes) {
    Column c({10, 50, 200, 600, 1500}, {300, 300, 301, 302, 305});
    c.uu(2) = 3.0f;
    c.vv(2) = 4.0f;
    Call s;
    s.kbls = 1;
    s.ks = 1;
    s.ustar = s.hflx = true;
    s.fmu = 0.3f;
    s.fhs = 100.0f;
    s.run(c);
    EXPECT_NEAR(stbcom.tstr, -0.27640, 1e-5);
    EXPECT_NEAR(10.0f / stbcom.slen, -0.40154, 1e-5);
    EXPECT_NEAR(stbcom.psi, 0.80348, 1e-5);
    EXPECT_NEAR(stbcom.wstr, 1.39421, 1e-4);
    EXPECT_FLOAT_EQ(stbcom.zmix, 1000.0f);
    // u* follows the wind direction of level kmx = 2.
    EXPECT_NEAR(s.fmu, 0.18f, 1e-6);
    EXPECT_NEAR(s.fmv, 0.24f, 1e-6);
    EXPECT_FLOAT_EQ(s.psir, stbcom.psi);
    EXPECT_FLOAT_EQ(s.pblh, 1000.0f);
    EXPECT_FLOAT_EQ(s.zloc, -999.0f);

    // A downward heat flux counts as at most 25 W/m2.
    float tstar[2];
    for (int n = 0; n < 2; ++n) {
        Column c2({10, 50, 200, 600, 1500}, {300, 300, 301, 302, 305});
        Call s2 = s;
        s2.fmu = 0.3f;
        s2.fhs = n == 0 ? -100.0f : -25.0f;
        s2.run(c2);
        tstar[n] = stbcom.tstr;
    }
    EXPECT_FLOAT_EQ(tstar[0], tstar[1]);
    EXPECT_NEAR(tstar[0], 25.0 / (1005.0 * 1.2 * 0.3), 1e-6);
}

// The stable integrated function is the integral of (1 - phi_h / 0.923) / x.
TEST(Stbanl, StableStabilityFunctionIsTheIntegralOfItsGradient) {
    for (double zeta : {0.05, 0.5, 2.0, 8.0}) {
        double sum = 0.0;
        const int n = 20000;
        for (int m = 0; m < n; ++m) {
            const double x = (m + 0.5) * zeta / n;
            const double e = 0.66667 * std::exp(-0.35 * x) * (6.0 - 0.35 * x);
            const double phih = 1.0 + x * (std::sqrt(1.0 + 0.66667 * x) + e);
            sum += (1.0 - phih) / x * (zeta / n);
        }
        EXPECT_NEAR(stb_psi(static_cast<float>(zeta)), sum, 2e-4 * (1.0 + std::fabs(sum))) << zeta;
        float phim, phih;
        stb_phi(static_cast<float>(zeta), phim, phih);
        EXPECT_NEAR(phih / 0.923f, 1.0 + zeta * (std::sqrt(1.0 + 0.66667 * zeta) +
                                                 0.66667 * std::exp(-0.35 * zeta) * (6.0 - 0.35 * zeta)),
                    1e-4);
    }
}

// The weakly stable inversion solves Ri (a + 5 z/L)^2 = z/L (b + 5 z/L).
TEST(Stbanl, BulkRichardsonInversion) {
    EXPECT_NEAR(stb_ri2zl(0.05f, 10.0f, 0.1f), 0.199135, 1e-5);
    const double a = std::log(101.0), b = std::log(1001.0);
    for (float ri : {0.001f, 0.02f, 0.05f, 0.079f}) {
        const double zl = stb_ri2zl(ri, 10.0f, 0.1f);
        EXPECT_NEAR(ri * (a + 5 * zl) * (a + 5 * zl), zl * (b + 5 * zl), 1e-4) << ri;
    }
    EXPECT_LT(stb_ri2zl(-0.3f, 10.0f, 0.1f), 0.0f);
    EXPECT_NEAR(stb_ri2zl(-0.3f, 10.0f, 0.1f), -0.3 * (a * a / b - 0.5), 1e-5);
    // A roughness of 0 or below is taken as 0.01 m.
    const double a1 = std::log(1001.0), b1 = std::log(10001.0);
    for (float z0 : {0.0f, -0.2f}) {
        EXPECT_NEAR(stb_ri2zl(-0.3f, 10.0f, z0), -0.3 * (a1 * a1 / b1 - 0.5), 1e-5) << z0;
        for (float ri : {0.05f, 0.5f}) EXPECT_EQ(stb_ri2zl(ri, 10.0f, z0), stb_ri2zl(ri, 10.0f, 0.01f)) << z0;
    }
}

// The bulk method: z/L formed again from u* and t* equals
// Ri (T / theta(ks)) phi_m^2 / phi_h at the inverted stability.
TEST(Stbanl, BulkMethodScales) {
    Column c({2, 10, 200, 600, 1500}, {299.6f, 300.4f, 301, 302, 305});
    c.uu(1) = 0.0f;
    c.uu(2) = 2.0f;
    Call s;
    s.kbls = 1;
    s.ustar = true;  // a momentum flag alone does not select the flux method
    s.fmu = 5.0f;
    s.run(c);
    const double dth = 0.8, dz = 8.0, du = 2.0, tbar = 300.0;
    const double ri = kG * dth * dz / (tbar * du * du);
    const float zl0 = stb_ri2zl(static_cast<float>(ri), 10.0f, 0.1f);
    float phim, phih;
    stb_phi(zl0, phim, phih);
    EXPECT_NEAR(stbcom.fvel, 0.4 * 10.0 * du / (phim * dz), 1e-5);
    EXPECT_NEAR(stbcom.tstr, 0.4 * 10.0 * dth / (phih * dz), 1e-5);
    EXPECT_NEAR(10.0f / stbcom.slen, ri * (tbar / 300.4) * phim * phim / phih, 1e-4);
    EXPECT_NEAR(stbcom.ustr, 0.707107f * stbcom.fvel, 1e-7);
    EXPECT_FLOAT_EQ(stbcom.ustr, stbcom.vstr);
    EXPECT_FLOAT_EQ(stbcom.wstr, 0.0f);
    EXPECT_NEAR(s.ssp, kG * dth / (tbar * dz), 1e-6);
}

// A neutral calm: dU = 0.01 m/s and z/L = 0.001, L = 1000 z.
TEST(Stbanl, NeutralCalm) {
    Column c({2, 10, 200, 600, 1500}, {300, 300, 301, 302, 305});
    for (int k = 1; k <= c.nl; ++k) c.uu(k) = 1.0f;
    Call s;
    s.run(c);
    EXPECT_NEAR(stbcom.fvel, 0.4 * 10.0 * 0.01 / 8.0, 1e-7);
    EXPECT_FLOAT_EQ(stbcom.slen, 10000.0f);
    EXPECT_FLOAT_EQ(stbcom.tstr, 0.0f);
}

// Levels below the data come back positive and move the estimate layer up.
TEST(Stbanl, NegativeHeightsAndTheEstimateLayer) {
    Column c({-5, -20, 100, 600, 1500}, {300, 300.2f, 301, 302, 305});
    Call s;
    s.run(c);
    EXPECT_FLOAT_EQ(c.zz(1), 5.0f);
    EXPECT_FLOAT_EQ(c.zz(2), 20.0f);
    // kmx = 3: static stability between levels 1 and 3.
    EXPECT_NEAR(s.ssp, kG * 1.0 / (300.5 * 95.0), 1e-6);
}

TEST(Stbanl, NoObservedDataStops) {
    MessageFile msg;
    Column c({-5, -20, -100}, {300, 301, 302});
    Call s;
    std::string out;
    StopRequest r = expect_stop([&] { s.run(c); }, out);
    EXPECT_EQ(r.code, 900);
    EXPECT_EQ(out, "Error: stbanl - no observed data, see MESSAGE file\n");
    const std::string text = msg.text();
    EXPECT_EQ(text.find("Error: stbanl - no observed data to match internal levels\n"
                        " Number of vertical levels (internal, data): 3 3\n"
                        " At horizontal grid position (i,j): 7 9\n"
                        "Level   Height  Temperature\n"),
              0u)
        << text;
    EXPECT_NE(text.find(" 3 100.0 302.0\n 2 20.0 301.0\n 1 5.0 300.0\n"), std::string::npos) << text;
}

// Mixed-layer depth methods, scaling and floor.
TEST(Stbanl, MixedLayerDepthMethods) {
    auto depth = [](Call s, std::initializer_list<float> tt, std::initializer_list<float> ee) {
        Column c({10, 50, 200, 300, 600, 1500}, tt);
        int k = 1;
        for (float e : ee) c.ee(k++) = e;
        s.run(c);
        return s.pblh;
    };
    const std::initializer_list<float> tt = {300, 299.5f, 299.8f, 301, 303, 310};
    const std::initializer_list<float> ee = {2.0f, 1.8f, 1.5f, 0.5f, 0.1f, 0.05f};
    Call s;
    s.kmixd = 1;
    EXPECT_FLOAT_EQ(depth(s, tt, ee), 300.0f);  // highest level within 2 K of the minimum
    s.kmixd = 0;
    EXPECT_FLOAT_EQ(depth(s, tt, ee), 300.0f);  // no data depth: temperature method
    s.mixd = true;
    s.pblh = 777.0f;
    EXPECT_FLOAT_EQ(depth(s, tt, ee), 777.0f);
    s = Call();
    s.kmixd = 2;
    EXPECT_FLOAT_EQ(depth(s, tt, ee), 300.0f);  // no TKE data: temperature method
    s.tken = true;
    EXPECT_FLOAT_EQ(depth(s, tt, ee), 200.0f);  // 1.5 > 2 x 0.5
    // Scaling, then the floor; a negative ziscale takes the data depth.
    s = Call();
    s.kmixd = 1;
    s.ziscale = 0.5f;
    EXPECT_FLOAT_EQ(depth(s, tt, ee), 150.0f);
    s.ziscale = -1.0f;
    s.mixd = true;
    s.pblh = 777.0f;
    EXPECT_FLOAT_EQ(depth(s, tt, ee), 777.0f);
    // kmix0 -250 with 180 m: 250 m, then the nearest level (tie: the lower).
    s = Call();
    s.kmixd = 180;
    s.kmix0 = -250;
    EXPECT_FLOAT_EQ(depth(s, tt, ee), 200.0f);
    s.kmix0 = 250;
    EXPECT_FLOAT_EQ(depth(s, tt, ee), 250.0f);
}

// Bulk Richardson depth: linear crossing of 0.25, and the reset (with its
// notice) when no level reaches it, also in an unstable column.
TEST(Stbanl, RichardsonDepthAndItsReset) {
    Column c({10, 100, 300, 600, 1000, 2000}, {300, 300, 300, 300.5f, 302, 305});
    c.uu(1) = 0.0f;
    Call s;
    s.kmixd = 3;
    testing::internal::CaptureStdout();
    s.run(c);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    const double ri4 = kG * 0.5 * 590.0 / (300.0 * 25.0);
    EXPECT_NEAR(s.pblh, 300.0 + 300.0 * 0.25 / ri4, 1e-2);

    Column u({10, 100, 300, 600, 1000, 2000}, {303, 302.5f, 302, 301.5f, 301, 300});
    u.uu(1) = 0.0f;
    Call s2;
    s2.kmixd = 3;
    testing::internal::CaptureStdout();
    s2.run(u);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FLOAT_EQ(s2.pblh, 1000.0f);
    EXPECT_EQ(out, " Could not find Rib Zmix, reset to ZMIX= 1000.0\n");
    EXPECT_GT(stbcom.wstr, 0.0f);
}

TEST(Stbanl, UnexpectedDepthMethodStops) {
    for (int32_t m : {4, 9}) {
        Column c({10, 100, 300}, {300, 301, 302});
        Call s;
        s.kmixd = m;
        std::string out;
        StopRequest r = expect_stop([&] { s.run(c); }, out);
        EXPECT_EQ(r.text, "STBANL: unexpected value of l_kmixd");
        EXPECT_EQ(out, " STBANL: unexpected value of l_kmixd= " + std::to_string(m) + "\n");
    }
}

// A stable dry column has no level of free convection.
TEST(Stbanl, ConvectiveTopWithoutBuoyancy) {
    Column c({10, 100, 300, 600, 1000, 2000}, {300, 301, 302, 304, 306, 310});
    for (int k = 1; k <= c.nl; ++k) c.den(k) = 1.2f * std::exp(-c.zz(k) / 8500.0f);
    Call s;
    s.iconvect = 1;
    s.run(c);
    EXPECT_FLOAT_EQ(s.zloc, -999.0f);
}

// A moist, conditionally unstable column: the parcel rises through the
// mixed layer and the top lies where the environment turns warmer again.
TEST(Stbanl, ConvectiveTopOfAMoistColumn) {
    Column c({10, 500, 1000, 2000, 3000, 4000, 6000, 8000, 10000, 12000},
             {300, 300, 300.5f, 302, 304, 306, 312, 345, 370, 390});
    for (int k = 1; k <= c.nl; ++k) {
        c.den(k) = 1.2f * std::exp(-c.zz(k) / 8500.0f);
        c.rh(k) = 0.95f;
    }
    Call s;
    s.kmixd = 500;
    s.iconvect = 1;
    s.run(c);
    // Buoyant from 500 m; the environment is warmer again at 10 km.
    EXPECT_FLOAT_EQ(s.zloc, 10000.0f);
}

// rtsafe finds the temperature on the moist adiabat of the target.
TEST(Stbanl, MoistAdiabatRoot) {
    for (float pp : {900.0f, 700.0f, 500.0f}) {
        const float target = 330.0f;
        const float t = rtsafe(230.0f, 300.0f, pp, target, 0.01f);
        float res, der;
        thes_t(pp, t, target, res, der);
        EXPECT_LT(std::fabs(res), 0.05f) << pp;
        const double check = (t + 2500.0 * rsat_t(pp, t)) * std::pow(1000.0 / pp, 0.286) - target;
        EXPECT_NEAR(check, 0.0, 0.1) << pp;
    }
    // A bracket that holds no root is widened upward.
    const float t = rtsafe(230.0f, 240.0f, 800.0f, 330.0f, 0.01f);
    float res, der;
    thes_t(800.0f, t, 330.0f, res, der);
    EXPECT_LT(std::fabs(res), 0.05f);
}

}  // namespace

// The stability forms are evaluated as written, squares and cubes first:
// 20 a^2 Ri, (...) Ri^2, 0.625 zeta^2, 50 zeta^2 and 0.6 w^3 are single-
// precision products of the power, so results match to the last bit.
TEST(StbanlForms, SquaresAndCubesFormedFirst) {
    for (float z : {2.0f, 7.5f, 10.0f, 33.3f, 75.0f}) {
        for (float z0 : {0.003f, 0.1f, 0.37f, 1.3f}) {
            const float a = std::log(z / z0 + 1.0f), z0h = z0 / 10.0f;
            const float b = std::log(z / z0h + 1.0f), c = std::log(z0 / z0h);
            for (int n = 1; n <= 40; ++n) {
                const float ri = 0.0019f * static_cast<float>(n);
                const float weak = (10.0f * a * ri - b + std::sqrt(b * b - 20.0f * a * b * ri + 20.0f * (a * a) * ri)) /
                                   (10.0f * (1.0f - 5.0f * ri));
                ASSERT_EQ(stb_ri2zl(ri, z, z0), weak) << z << " " << z0 << " " << ri;
                const float rs = 0.08f + 0.023f * static_cast<float>(n);
                const float strong = (0.005f * a + 41.2f) * (rs * rs) + (1.185f * a - 1.5f * c - 1.37f) * rs;
                ASSERT_EQ(stb_ri2zl(rs, z, z0), strong) << z << " " << z0 << " " << rs;
            }
        }
    }
    for (int n = 1; n <= 200; ++n) {
        const float zeta = -0.0137f * static_cast<float>(n);
        float phim, phih;
        stb_phi(zeta, phim, phih);
        ASSERT_EQ(phim, std::pow((1.0f + 0.625f * (zeta * zeta)) / (1.0f - 7.5f * zeta), 0.3333f)) << zeta;
        ASSERT_EQ(phih, 0.64f * std::pow((3.0f - 2.5f * zeta) / (1.0f - 10.0f * zeta + 50.0f * (zeta * zeta)),
                                         0.3333f))
            << zeta;
    }
}

// The thermal excess of the bulk Richardson depth: w_s = (u*^3 + 0.6 w_k^3)^0.3333.
// Level 2 already reaches the critical number, so the depth is the crossing
// between levels 1 and 2 (cases where the order shows in the depth).
TEST(StbanlForms, RichardsonExcessWithTheCubeFirst) {
    for (int n : {0, 5921, 12207, 15395, 17032, 20256, 25052, 27676, 40222, 47275, 48534}) {
        Column c({10, 60, 300, 600, 1000, 2000}, {300, 303, 304, 305, 306, 307});
        c.uu(1) = 0.0f;
        c.uu(2) = 1.0f;
        c.den(2) = 1.17f;
        Call s;
        s.kbls = 1;
        s.ks = 1;
        s.ustar = s.tstar = true;
        s.kmixd = 3;
        s.fmu = 0.11f + 0.000006f * static_cast<float>(n);
        s.fhs = -0.07f - 0.0000012f * static_cast<float>(n);
        s.run(c);
        ASSERT_LT(10.0f / stbcom.slen, 0.0f);
        const float us = stbcom.fvel, ts = stbcom.tstr;
        const float tf = ts * 1.2f / 1.17f;
        const float wk = std::pow(std::fabs(9.80616f * us * tf * 60.0f / 300.0f), 0.3333f);
        const float ws = std::pow(us * us * us + 0.6f * (wk * wk * wk), 0.3333f);
        const float excess = std::fabs(8.5f * us * tf / ws);
        const float th = 300.0f + excess;
        const float ri2 = 9.80616f * (303.0f - th) * (60.0f - 10.0f) / (th * 1.0f);
        ASSERT_GE(ri2, 0.25f);
        ASSERT_EQ(s.pblh, 10.0f + (60.0f - 10.0f) * (0.25f - 0.0f) / (ri2 - 0.0f)) << n;
    }
}
