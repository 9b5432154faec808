// Remapping of data columns onto the internal levels, against closed forms
// of isothermal atmospheres and hand-computed brackets.
#include <gtest/gtest.h>

#include <cmath>

#include "prffix.h"
#include "profiles/remap.h"

using namespace karv;
using namespace prffix;

namespace {

constexpr double kRd = 287.04, kG = 9.80616;

// An isothermal sigma column (288 K, 1000 hPa at the ground) on the given
// sigma levels, with relative humidity 50 % and a westerly of 10 m/s.
column_data isothermal_sigma(std::initializer_list<float> sig) {
    column_data in;
    const int n = static_cast<int>(sig.size());
    in.allocate(n);
    int k = 1;
    for (float s : sig) {
        in.psg(k) = s;
        in.p(k) = 1000.0f * s;
        in.u(k) = 10.0f;
        in.v(k) = 0.0f;
        in.w(k) = 0.0f;
        in.t(k) = 288.0f;
        in.q(k) = 50.0f;
        ++k;
    }
    return in;
}

struct RemapTest : ::testing::Test {
    MessageFile msg;
    void SetUp() override { remap_reset_notices(); }
};

// Pressure, density and potential temperature of an isothermal atmosphere:
// p = 1000 exp(-z/H), H = Rd T / g = 8430.16 m.
TEST_F(RemapTest, IsothermalSigmaColumnFollowsTheScaleHeight) {
    const double H = kRd * 288.0 / kG;
    EXPECT_NEAR(H, 8430.16, 0.01);
    const float zmdl = 20000.0f;
    const Array<float> zsg = levels({10, 50, 100, 500, 1000, 2000, 5000, 10000, 13000}, zmdl);
    for (bool zflg : {false, true}) {
        column_data in = isothermal_sigma({0.99f, 0.95f, 0.9f, 0.8f, 0.7f, 0.6f, 0.5f, 0.4f, 0.3f, 0.2f});
        column_levels out;
        alloc_levels(out, 9);
        float zsfc = 0.0f, p0 = 1000.0f;
        prfsig(true, false, false, zflg, false, true, true, true, false, 0.0f, zsfc, p0, 10.0f, 0.0f,
               288.0f, 0.1f, 10, in, 9, zmdl, zsg, out);
        for (int k = 1; k <= 9; ++k) {
            const double z = (1.0 - zsg(k)) * zmdl;
            const double p = 1000.0 * std::exp(-z / H);
            SCOPED_TRACE(k);
            EXPECT_NEAR(out.zz(k), z, 1e-3 * z);
            EXPECT_NEAR(out.pp(k), p, 2e-5 * p);
            EXPECT_NEAR(out.den(k), 100.0 * p / (kRd * 288.0), 2e-5);
            EXPECT_NEAR(out.tt(k), 288.0 * std::pow(1000.0 / p, 0.286), 2e-3);
            EXPECT_FLOAT_EQ(out.aa(k), 288.0f);
            EXPECT_NEAR(out.rh(k), 0.5f, 1e-6);
            EXPECT_NEAR(out.uu(k), 10.0f, 1e-5);
        }
    }
    EXPECT_EQ(msg.text(), "");  // all levels inside the data: no notice
}

// Without a surface pressure it follows from the terrain over 1013 hPa; an
// internal level exactly at a data level takes that level's values.
TEST_F(RemapTest, SurfacePressureFromTerrainAndExactLevel) {
    column_data in = isothermal_sigma({0.9f, 0.5f});
    in.u(1) = 4.0f;
    in.u(2) = 8.0f;
    const float zsfc0 = 500.0f;
    const double p0 = 1013.0 * std::exp(-kG * zsfc0 / (kRd * 288.0));
    // Height of data level 1 above the ground, hypsometric from the surface.
    const double z1 = kRd * 288.0 * std::log(1.0 / 0.9) / kG;
    const float zmdl = 20000.0f;
    Array<float> zsg(2);
    zsg(1) = 1.0f - static_cast<float>(z1) / (zmdl - zsfc0);
    zsg(2) = 1.0f - 5000.0f / (zmdl - zsfc0);
    column_levels out;
    alloc_levels(out, 2);
    float zsfc = zsfc0, p0out = -1.0f;
    prfsig(true, false, false, false, false, true, true, false, false, 0.0f, zsfc, p0out, 0.0f, 0.0f,
           288.0f, 0.1f, 2, in, 2, zmdl, zsg, out);
    EXPECT_NEAR(p0out, p0, 1e-3);
    EXPECT_NEAR(out.pp(1), 0.9 * p0, 1e-3);
    EXPECT_NEAR(out.uu(1), 4.0f, 1e-4);
}

// Below the first data level without a surface temperature the heights are
// marked negative when stability will be computed.
TEST_F(RemapTest, LevelsBelowTheDataAreMarkedNegative) {
    const float zmdl = 20000.0f;
    const Array<float> zsg = levels({10, 40, 2000}, zmdl);  // data level 1 at 84.7 m
    for (int c = 0; c < 3; ++c) {
        const bool tflg = c == 1, vmix = c != 2;
        column_data in = isothermal_sigma({0.99f, 0.7f});
        column_levels out;
        alloc_levels(out, 3);
        float zsfc = 0.0f, p0 = 1000.0f;
        prfsig(vmix, false, false, false, false, true, tflg, true, false, 0.0f, zsfc, p0, 0.0f, 0.0f,
               288.0f, 0.1f, 2, in, 3, zmdl, zsg, out);
        const bool neg = !tflg && vmix;
        SCOPED_TRACE(c);
        EXPECT_NEAR(out.zz(1), neg ? -10.0f : 10.0f, 1e-3);
        EXPECT_NEAR(out.zz(2), neg ? -40.0f : 40.0f, 1e-3);
        EXPECT_NEAR(out.zz(3), 2000.0f, 1e-2);
    }
}

// Surface winds by the log law when the data carry no 10-m wind.
TEST_F(RemapTest, FirstLayerWindsFollowTheLogLaw) {
    const float zmdl = 20000.0f;
    const Array<float> zsg = levels({10, 20}, zmdl);
    column_data in = isothermal_sigma({0.99f, 0.7f});
    column_levels out;
    alloc_levels(out, 2);
    float zsfc = 0.0f, p0 = 1000.0f;
    prfsig(false, false, false, false, false, false, true, true, false, 0.0f, zsfc, p0, 0.0f, 0.0f,
           288.0f, 0.1f, 2, in, 2, zmdl, zsg, out);
    const double z1 = kRd * 288.0 * std::log(1.0 / 0.99) / kG;
    const double us = 10.0 * std::log(10.0 / 0.1) / std::log(z1 / 0.1);
    // The log-law wind stands at the ground; level 1 (10 m) lies between it
    // and data level 1.
    EXPECT_NEAR(out.uu(1), us + 10.0 / z1 * (10.0 - us), 1e-4);
}

// The log-law wind is u(1) ln(z1 / z0) / ln(zi / z0) in that order of
// operations (pressure data, whose level heights are given, over z = 0).
TEST_F(RemapTest, LogLawWindInTheOrderWritten) {
    const float zmdl = 10000.0f;
    const Array<float> zsg = levels({10, 3000}, zmdl);
    const float zk = (1.0f - zsg(1)) * zmdl;
    for (int n = 0; n < 60; ++n) {
        column_data in;
        in.allocate(2);
        const float z1 = 37.0f + 7.3f * static_cast<float>(n % 11), u1 = 1.3f + 0.61f * static_cast<float>(n);
        const float ps[] = {990, 700}, zs[] = {z1, 3000}, us[] = {u1, 20};
        for (int k = 1; k <= 2; ++k) {
            in.psg(k) = ps[k - 1];
            in.p(k) = zs[k - 1];
            in.t(k) = 280.0f;
            in.u(k) = us[k - 1];
            in.q(k) = 60.0f;
        }
        column_levels out;
        alloc_levels(out, 2);
        float zsfc = 0.0f, p0 = 1000.0f;
        prfprs(false, false, false, false, false, true, true, true, zsfc, p0, 0.0f, 0.0f, 281.0f, 0.1f, 2, in,
               2, zmdl, zsg, out);
        const float ulow = u1 * std::log(zk / 0.1f) / std::log(z1 / 0.1f);
        ASSERT_EQ(out.uu(1), ulow + zk / z1 * (u1 - ulow)) << n;
    }
}

// Without a roughness length the log law is not used: the first data
// level's wind stands at the ground.
TEST_F(RemapTest, ZeroRoughnessKeepsTheDataWind) {
    const Array<float> zsg = levels({10, 20}, 20000.0f);
    column_data in = isothermal_sigma({0.99f, 0.7f});
    column_levels out;
    alloc_levels(out, 2);
    float zsfc = 0.0f, p0 = 1000.0f;
    prfsig(false, false, false, false, false, false, true, true, false, 0.0f, zsfc, p0, 0.0f, 0.0f,
           288.0f, 0.0f, 2, in, 2, 20000.0f, zsg, out);
    EXPECT_FLOAT_EQ(out.uu(1), 10.0f);
}

// Above the top data level: values held, pressure hydrostatic with the last
// density, vertical motion halved level by level; the notice once per run.
TEST_F(RemapTest, ExtrapolationAboveTheDataAndItsNotice) {
    const float zmdl = 20000.0f;
    const Array<float> zsg = levels({100, 1000, 1500, 2000, 2500}, zmdl);
    for (int call = 0; call < 2; ++call) {
        column_data in = isothermal_sigma({0.95f, 0.9f});
        in.w(1) = -0.01f;
        in.w(2) = -0.02f;
        column_levels out;
        alloc_levels(out, 5);
        float zsfc = 0.0f, p0 = 1000.0f;
        prfsig(false, false, false, false, false, true, true, true, false, 0.0f, zsfc, p0, 10.0f,
               0.0f, 288.0f, 0.1f, 2, in, 5, zmdl, zsg, out);
        // Level 2 (1000 m) is above the data top (888 m): extrapolated.
        for (int k = 2; k <= 5; ++k) {
            SCOPED_TRACE(k);
            EXPECT_FLOAT_EQ(out.rh(k), 0.5f);
            EXPECT_FLOAT_EQ(out.uu(k), 10.0f);
            if (k > 2) {
                EXPECT_FLOAT_EQ(out.tt(k), out.tt(k - 1));
                EXPECT_FLOAT_EQ(out.ww(k), 0.5f * out.ww(k - 1));
                const float dp = out.den(k - 1) * 9.80616f * (out.zz(k) - out.zz(k - 1)) / 100.0f;
                EXPECT_NEAR(out.pp(k), out.pp(k - 1) - dp, 1e-4);
                EXPECT_NEAR(out.den(k), 100.0f * out.pp(k) / (287.04f * out.aa(k)), 1e-6);
            }
        }
    }
    const std::string text = msg.text();
    const std::string dashes(56, '-');
    // One notice of four lines for both calls.
    EXPECT_EQ(text.find(dashes + "\n NOTICE prfsig: extrapolation from level (k,m): 2 "), 0u) << text;
    EXPECT_NE(text.find("\n Input data levels: 2    Internal Sigma levels: 5\n" + dashes + "\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4);
}

// The hydrostatic step above the data uses the true height of the level
// below, also when that level carries the negative mark.
TEST_F(RemapTest, ExtrapolationAboveAMarkedLevel) {
    const Array<float> zsg = levels({40, 300}, 20000.0f);
    column_data in = isothermal_sigma({0.99f});  // one data level at 84.7 m
    column_levels out;
    alloc_levels(out, 2);
    float zsfc = 0.0f, p0 = 1000.0f;
    prfsig(true, false, false, false, false, true, false, true, false, 0.0f, zsfc, p0, 10.0f, 0.0f,
           288.0f, 0.1f, 1, in, 2, 20000.0f, zsg, out);
    EXPECT_NEAR(out.zz(1), -40.0f, 1e-3);
    EXPECT_NEAR(out.pp(2), out.pp(1) - out.den(1) * 9.80616f * (300.0f - 40.0f) / 100.0f, 1e-3);
}

// With the data top below internal level 1, level 1 is extrapolated from the
// top data level itself (no level 0 is read).
TEST_F(RemapTest, DataTopBelowTheFirstInternalLevel) {
    const float zmdl = 20000.0f;
    const Array<float> zsg = levels({500, 700}, zmdl);
    column_data in = isothermal_sigma({0.99f, 0.98f});  // top at 170 m
    column_levels out;
    alloc_levels(out, 2);
    float zsfc = 0.0f, p0 = 1000.0f;
    prfsig(false, false, false, false, false, true, true, true, false, 0.0f, zsfc, p0, 10.0f, 0.0f,
           288.0f, 0.1f, 2, in, 2, zmdl, zsg, out);
    const double ztop = kRd * 288.0 * std::log(1.0 / 0.98) / kG;
    const double dtop = 100.0 * 980.0 / (kRd * 288.0);
    EXPECT_NEAR(out.pp(1), 980.0 - dtop * kG * (500.0 - ztop) / 100.0, 1e-3);
    EXPECT_FLOAT_EQ(out.aa(1), 288.0f);
    EXPECT_NEAR(out.tt(1), 288.0 * std::pow(1000.0 / 980.0, 0.286), 1e-3);
    EXPECT_FLOAT_EQ(out.uu(1), 10.0f);
    EXPECT_FLOAT_EQ(out.ww(1), 0.0f);
}

// Pressure levels below the ground are passed over: internal level 1 lies
// between the surface and the first level above it.
TEST_F(RemapTest, PressureLevelsBelowTheGround) {
    column_data in;
    in.allocate(4);
    const float ps[] = {1000, 925, 850, 700}, zs[] = {-50, 600, 1300, 2900}, ts[] = {290, 285, 280, 270};
    for (int k = 1; k <= 4; ++k) {
        in.psg(k) = ps[k - 1];
        in.p(k) = zs[k - 1];
        in.t(k) = ts[k - 1];
        in.u(k) = 2.0f * k;
        in.q(k) = 60.0f;
    }
    const float zmdl = 10100.0f;
    Array<float> zsg(3);
    zsg(1) = 1.0f - 100.0f / 10000.0f;
    zsg(2) = 1.0f - 1200.0f / 10000.0f;
    zsg(3) = 1.0f - 2000.0f / 10000.0f;
    column_levels out;
    alloc_levels(out, 3);
    float zsfc = 100.0f, p0 = 990.0f;
    prfprs(false, false, false, false, true, true, true, true, zsfc, p0, 1.0f, 0.0f, 291.0f, 0.1f, 4,
           in, 3, zmdl, zsg, out);
    const double f = 100.0 / 500.0;  // surface at 0 m, level 2 at 500 m above ground
    EXPECT_NEAR(out.pp(1), std::exp(std::log(990.0) + f * (std::log(925.0) - std::log(990.0))), 1e-3);
    EXPECT_NEAR(out.aa(1), 291.0 + f * (285.0 - 291.0), 1e-4);
    EXPECT_NEAR(out.uu(1), 1.0 + f * (4.0 - 1.0), 1e-5);
    // Level 2 at 1200 m is exactly data level 3.
    EXPECT_NEAR(out.pp(2), 850.0f, 1e-3);
    EXPECT_NEAR(out.aa(2), 280.0f, 1e-4);
    // Without 10-m winds the log law runs from the first level above the
    // ground, not from the level below it.
    zsfc = 100.0f;
    p0 = 990.0f;
    prfprs(false, false, false, false, false, true, true, true, zsfc, p0, 1.0f, 0.0f, 291.0f, 0.1f, 4,
           in, 3, zmdl, zsg, out);
    const double us = 4.0 * std::log(100.0 / 0.1) / std::log(500.0 / 0.1);
    EXPECT_NEAR(out.uu(1), us + f * (4.0 - us), 1e-4);
}

// Terrain height of pressure data from the levels, on both sides of level 1.
TEST_F(RemapTest, PressureTerrainFromTheLevels) {
    column_data in;
    in.allocate(3);
    const float ps[] = {1000, 900, 800}, zs[] = {100, 1000, 2000};
    for (int k = 1; k <= 3; ++k) {
        in.psg(k) = ps[k - 1];
        in.p(k) = zs[k - 1];
        in.t(k) = 280.0f;
        in.q(k) = 50.0f;
    }
    const Array<float> zsg = levels({3000}, 10000.0f);
    column_levels out;
    alloc_levels(out, 1);
    float zsfc = 0.0f, p0 = 960.0f;
    prfprs(false, false, false, false, true, true, true, false, zsfc, p0, 0.0f, 0.0f, 280.0f, 0.1f, 3,
           in, 1, 10000.0f, zsg, out);
    EXPECT_NEAR(zsfc, 100.0 + (1000.0 - 960.0) / 100.0 * 900.0, 1e-3);
    zsfc = 0.0f;
    p0 = 1010.0f;
    prfprs(false, false, false, false, true, true, true, false, zsfc, p0, 0.0f, 0.0f, 280.0f, 0.1f, 3,
           in, 1, 10000.0f, zsg, out);
    EXPECT_NEAR(zsfc, 100.0 - std::log(1010.0 / 1000.0) * kRd * 280.0 / kG, 1e-3);
}

// Hybrid level codes: integer part in hPa plus fraction times the surface
// pressure; an isothermal column of pure sigma codes matches prfsig.
TEST_F(RemapTest, HybridLevels) {
    column_data in = isothermal_sigma({0.99f, 7.5f, 0.3f});
    const Array<float> zsg = levels({50, 3000, 9000}, 20000.0f);
    column_levels out;
    alloc_levels(out, 3);
    float zsfc = 0.0f, p0 = 1000.0f;
    prfecm(false, false, false, false, true, true, true, true, zsfc, p0, 10.0f, 0.0f, 288.0f, 0.1f, 3,
           in, 3, 20000.0f, zsg, out);
    EXPECT_NEAR(in.esg(2) * p0, 507.0f, 1e-3);
    const double H = kRd * 288.0 / kG;
    for (int k = 1; k <= 3; ++k) {
        const double z = (1.0 - zsg(k)) * 20000.0;
        EXPECT_NEAR(out.pp(k), 1000.0 * std::exp(-z / H), 2e-2) << k;
    }
}

TEST_F(RemapTest, HybridWithoutSurfacePressureOrTerrainStops) {
    column_data in = isothermal_sigma({0.99f, 0.5f});
    const Array<float> zsg = levels({50, 3000}, 20000.0f);
    column_levels out;
    alloc_levels(out, 2);
    float zsfc = 0.0f, p0 = 0.0f;
    std::string so;
    StopRequest r = expect_stop([&] {
        prfecm(false, false, false, false, true, true, false, false, zsfc, p0, 0.0f, 0.0f, 288.0f,
               0.1f, 2, in, 2, 20000.0f, zsg, out);
    }, so);
    EXPECT_EQ(r.code, 900);
    EXPECT_EQ(so, "*ERROR* prfecm: see message file for more information\n");
    EXPECT_NE(msg.text().find("*ERROR* prfecm: either surface pressure or terrain required"),
              std::string::npos);
}

// RAMS terrain-following data: 287 and 9.8, the data top set to the model
// top, pressure linear in height, vertical motion -w / zmdl.
TEST_F(RemapTest, RamsTerrainFollowingColumn) {
    column_data in;
    in.allocate(2);
    const float zmdl = 20000.0f, zsfc0 = 1000.0f;
    in.psg(1) = 200.0f;
    in.psg(2) = 2000.0f;
    in.p(1) = 950.0f;
    in.p(2) = 750.0f;
    for (int k = 1; k <= 2; ++k) {
        in.t(k) = 280.0f;
        in.q(k) = 40.0f;
        in.w(k) = 0.5f;
    }
    Array<float> zsg(1);
    const double h1 = 200.0 * (1.0 - zsfc0 / zmdl), h2 = 2000.0 * (1.0 - zsfc0 / zmdl);
    zsg(1) = 1.0f - 1000.0f / (zmdl - zsfc0);
    column_levels out;
    alloc_levels(out, 1);
    float zsfc = zsfc0, zmdlt = 15000.0f, p0 = 970.0f;
    prfter(false, false, false, false, true, true, true, true, zsfc, zmdlt, p0, 0.0f, 0.0f, 285.0f,
           0.1f, 2, in, 1, zmdl, zsg, out, true);
    EXPECT_EQ(zmdlt, zmdl);
    const double f = (1000.0 - h1) / (h2 - h1);
    const double pp = 950.0 + f * (750.0 - 950.0);
    EXPECT_NEAR(out.pp(1), pp, 1e-3);
    EXPECT_NEAR(out.den(1), 100.0 * pp / (287.0 * 280.0), 1e-5);
    EXPECT_NEAR(out.tt(1), 280.0 * std::pow(1000.0 / pp, 287.0 / 1004.0), 1e-3);
    EXPECT_NEAR(out.ww(1), -0.5 / zmdl, 1e-9);
}

}  // namespace

namespace {

// Terrain-following data of other models: the terrain height from the
// surface pressure over 1013 hPa, the surface temperature from level 1, and
// the vertical motion a pressure tendency up to a data top of 20000 m and
// dz/dt above it.
TEST_F(RemapTest, TerrainFollowingColumnOfOtherData) {
    for (float zmdlt0 : {15000.0f, 20000.0f, 25000.0f}) {
        column_data in;
        in.allocate(2);
        in.psg(1) = 200.0f;
        in.psg(2) = 2000.0f;
        in.p(1) = 950.0f;
        in.p(2) = 750.0f;
        for (int k = 1; k <= 2; ++k) {
            in.t(k) = 280.0f;
            in.q(k) = 40.0f;
            in.w(k) = 0.5f;
        }
        const float zmdl = 20000.0f, p0v = 970.0f;
        const double zsfc0 = kRd * std::log(1013.0 / p0v) * 280.0 / kG;
        Array<float> zsg(2);
        zsg(1) = 1.0f - 50.0f / (zmdl - static_cast<float>(zsfc0));
        zsg(2) = 1.0f - 1000.0f / (zmdl - static_cast<float>(zsfc0));
        column_levels out;
        alloc_levels(out, 2);
        float zsfc = -1.0f, zmdlt = zmdlt0, p0 = p0v;
        prfter(false, false, false, false, true, false, true, false, zsfc, zmdlt, p0, 0.0f, 0.0f, -1.0f,
               0.1f, 2, in, 2, zmdl, zsg, out, false);
        SCOPED_TRACE(zmdlt0);
        EXPECT_NEAR(zsfc, zsfc0, 1e-2);
        EXPECT_EQ(zmdlt, zmdlt0);
        const double depth = zmdl - zsfc0;
        const double h1 = 200.0 * (1.0 - zsfc0 / zmdlt0), h2 = 2000.0 * (1.0 - zsfc0 / zmdlt0);
        // Level 1 (50 m) lies between the ground and data level 1.
        const double t0 = 280.0 * std::pow(1.0 - h1 / (zmdlt0 - zsfc0), -0.286);
        EXPECT_NEAR(out.aa(1), t0 + 50.0 / h1 * (280.0 - t0), 1e-3);
        EXPECT_NEAR(out.pp(1), p0v + 50.0 / h1 * (950.0 - p0v), 1e-3);
        // Level 2 (1000 m) between the data levels, where w is 0.5.
        const double pp = 950.0 + (1000.0 - h1) / (h2 - h1) * (750.0 - 950.0);
        EXPECT_NEAR(out.pp(2), pp, 1e-3);
        const double den = 100.0 * pp / (kRd * 280.0);
        const double ww = zmdlt0 <= 20000.0f ? 100.0 * 0.5 / (den * kG * depth) : -0.5 / depth;
        EXPECT_NEAR(out.ww(2), ww, 1e-6 * std::fabs(ww));
    }
}

}  // namespace
