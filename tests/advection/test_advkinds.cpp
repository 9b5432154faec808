// Each kind of data the test writer makes through advection calls, with a
// hand-worked value of its own branch: RAMS momentum winds and level index,
// GEOS mean winds and the wider sub-grid test, WRF staggered mass-flux
// winds with convective fluxes on eta levels.
#include <gtest/gtest.h>

#include <cmath>

#include "advfix.h"
#include "metinput/gblgrid.h"

namespace {

using namespace advfix;

constexpr double kDeg = 180.0 / 3.14159265358979323846;

class Kinds : public AdvRun {
protected:
    ts::Atmosphere atm;
    void SetUp() override {
        AdvRun::SetUp();
        atm.u = 10.0f;
        atm.v = 0.0f;
    }
    // Element at a latitude and longitude of grid 1.
    Element at(float lat, float lon, float zp) {
        Element e;
        gbl2xy(1, 1, lat, lon, e.xp, e.yp);
        e.zp = zp;
        return e;
    }
    float lon_of(const Element& e) {
        float lat = 0, lon = 0;
        gbl2ll(e.kg, e.kt, e.xp, e.yp, lat, lon);
        return lon;
    }
};

// Along the parallel at 45 N a 10 m/s westerly moves 36 km in an hour.
double hourly_dlon(float u) { return u * 3.6 / (6371.2 * std::cos(45.0 / kDeg)) * kDeg; }

TEST_F(Kinds, RamsMomentumWindsAndLevelIndex) {
    ts::MetFile f = ts::synthetic_case(3, 41, 41, atm);
    f.model_id = "RAMS";
    f.periods = ts::periods_every(2026, 12, 26, 0, 0, 3, 60);
    start(f);
    ASSERT_TRUE(ramsflg);
    const float* h = drec(1, 1).height;
    // On data level 3: index 2 among the data levels above the ground.
    Element e = at(45.0f, -85.0f, 1.0f - h[2] / zmdl);
    step(e, file(1, 1).first.macc, 60.0f);
    ASSERT_EQ(e.kret, 0) << message();
    EXPECT_NEAR(meto.zndx, 2.0f, 1e-4f);
    // The stored winds are momentum: the wind is the flux over the density.
    const float cell = 0.5f / static_cast<float>(kDeg) * 6371.2e3f;
    for (int k = 1; k <= nlvl; ++k) EXPECT_GT(metz(k).densprev, 0.05f);
    const float u_cells = metz(3).uuprev * metz(3).densprev;
    EXPECT_NEAR(u_cells * cell / 60.0f * std::cos(45.0f / static_cast<float>(kDeg)), 10.0f, 0.05f);
    EXPECT_NEAR(metz(3).uunext, metz(3).uuprev, 1e-6f);
    EXPECT_FLOAT_EQ(metz(3).vvprev, 0.0f);
    EXPECT_EQ(meto.rain, 0.0f);

    // On the ground (a surface height of 0): index 0, never 0/0.
    Element g = at(45.0f, -85.0f, 1.0f);
    step(g, file(1, 1).first.macc, 60.0f);
    ASSERT_EQ(g.kret, 0);
    EXPECT_EQ(meto.zndx, 0.0f);
}

TEST_F(Kinds, GeosMeanWindsAndTheWiderSubGridTest) {
    // A 20-column sub-grid; in one hour the element moves 2.5 columns to
    // x 19.5. GEOS data count one more column and terminate it there.
    const float u = 2.5f * 0.5f / static_cast<float>(kDeg) * 6371.2e3f * std::cos(45.0f / static_cast<float>(kDeg)) /
                    3600.0f;
    struct Case {
        bool geos;
        int kret;
    } cases[] = {{false, 0}, {true, 1}};
    for (const Case& c : cases) {
        reset();
        atm.u = u;
        ts::MetFile f = c.geos ? ts::geos_case(41, 41, atm, true, ts::default_level_values(1))
                               : ts::synthetic_case(1, 41, 41, atm);
        f.periods = ts::periods_every(2026, 12, 26, 0, 0, 3, 60);
        start(f);
        for (int t = 0; t <= mtim; ++t) grid(1, t).lxr = 20;
        Element e = at(45.0f, -82.0f, zint(1000.0f));
        ASSERT_FLOAT_EQ(e.xp, 17.0f);
        testing::internal::CaptureStdout();
        step(e, file(1, 1).first.macc, 60.0f);
        const std::string out = testing::internal::GetCapturedStdout();
        ASSERT_EQ(e.kret, c.kret) << message();
        if (c.geos) {
            EXPECT_EQ(e.kg, 0);
            EXPECT_FLOAT_EQ(e.xp, 17.0f);  // left at the start
            EXPECT_NE(message().find(" NOTICE advpnt: particle with xx_min, xx_max, yy_min, yy_max 19.5"),
                      std::string::npos)
                << message();
            EXPECT_NE(message().find(" off subgrid for kg,nxs,nys 1 20 41"), std::string::npos);
            EXPECT_NE(out.find(" NOTICE advpnt: after adviec, terminated particle with xx_min, xx_max, yy_min, "
                               "yy_max 19.5"),
                      std::string::npos)
                << out;
        } else {
            EXPECT_NEAR(e.xp, 19.5f, 2e-3f);
            EXPECT_NEAR(e.ubar, 2.5f / 60.0f, 1e-4f);
        }
    }
}

TEST_F(Kinds, WrfStaggeredMassFluxWindsWithConvectiveFluxes) {
    // Mass-coupled (flux) winds with deep and shallow fluxes on eta levels:
    // the westerly moves the element along its parallel, the flux profiles
    // of the nearest column come with the downdraft at minus half the
    // updraft and the shallow updraft at a quarter of it.
    ts::WrfOptions opt;
    opt.mass_coupled = true;
    opt.deep = true;
    opt.shallow = true;
    ts::MetFile f = ts::wrf_case(41, 41, atm, opt, {0.99f, 0.97f, 0.94f, 0.9f, 0.85f, 0.8f, 0.7f, 0.6f});
    f.model_id = "AWRF";
    f.periods = ts::periods_every(2026, 12, 26, 0, 0, 3, 60);
    vcoord = 2;
    start(f);
    ASSERT_FLOAT_EQ(stagger.sux, 0.5f);
    Element e = at(45.0f, -85.0f, zsg(4));
    const float x0 = e.xp;
    for (int n = 0; n < 2; ++n) {
        step(e, file(1, 1).first.macc + 60 * n, 60.0f);
        ASSERT_EQ(e.kret, 0) << message();
    }
    EXPECT_TRUE(metval.fluxflg[1]);
    EXPECT_NEAR(lon_of(e) - (-85.0), 2.0 * hourly_dlon(10.0f), 2e-3);
    EXPECT_GT(e.xp, x0);
    EXPECT_NEAR(meto.munext, ts::wrf_column_mass(atm, opt.ptop), 1.0f);
    EXPECT_NEAR(metz(2).alt0next, metz(2).alt0prev, 1e-6f);
    bool any = false;
    for (int k = 1; k <= nlvl; ++k) {
        any = any || metz(k).cfxup1 > 0.0f;
        EXPECT_NEAR(metz(k).cfxdn1, -0.5f * metz(k).cfxup1, 1e-6f + 1e-5f * std::fabs(metz(k).cfxup1));
        EXPECT_NEAR(metz(k).cfxup2, 0.25f * metz(k).cfxup1, 1e-6f + 1e-5f * std::fabs(metz(k).cfxup1));
    }
    EXPECT_TRUE(any);
    EXPECT_GT(e.zp, zsg(nlvl) - 1e-6f);
}

TEST_F(Kinds, WrfConvectiveFluxesFromTheLaterDataTime) {
    // The flux profiles are means over the interval that ends at the later
    // data time. Scaled by 1, 2 and 3 in the three periods, the hour after
    // the first period takes twice the unscaled profile, forward, and the
    // hour before the last takes three times it, backward.
    ts::WrfOptions opt;
    opt.mass_coupled = true;
    opt.deep = true;
    const std::vector<float> eta = {0.99f, 0.97f, 0.94f, 0.9f, 0.85f, 0.8f, 0.7f, 0.6f};
    auto profile = [&](bool scaled, bool backward) {
        reset();
        ts::MetFile f = ts::wrf_case(41, 41, atm, opt, eta);
        f.model_id = "AWRF";
        f.periods = ts::periods_every(2026, 12, 26, 0, 0, 3, 60);
        if (scaled)
            for (ts::MetLevel& l : f.levels)
                for (ts::MetVar& v : l.vars)
                    if (v.id == "CFU1")
                        v.fn = [fn = v.fn](const ts::PointAt& at) { return fn(at) * static_cast<float>(at.period + 1); };
        vcoord = 2;
        back = backward;
        start(f);
        Element e = at(45.0f, -85.0f, zsg(4));
        const int32_t t0 = file(1, 1).first.macc;
        step(e, backward ? t0 + 120 : t0, backward ? -60.0f : 60.0f);
        EXPECT_EQ(e.kret, 0) << message();
        std::vector<float> up;
        for (int k = 1; k <= nlvl; ++k) up.push_back(metz(k).cfxup1);
        return up;
    };
    const std::vector<float> ref = profile(false, false);
    const std::vector<float> fwd = profile(true, false), bwd = profile(true, true);
    ASSERT_EQ(fwd.size(), ref.size());
    ASSERT_EQ(bwd.size(), ref.size());
    bool any = false;
    for (size_t k = 0; k < ref.size(); ++k) {
        any = any || ref[k] > 0.0f;
        EXPECT_NEAR(fwd[k], 2.0f * ref[k], 1e-6f + 1e-3f * ref[k]) << k;
        EXPECT_NEAR(bwd[k], 3.0f * ref[k], 1e-6f + 1e-3f * ref[k]) << k;
    }
    EXPECT_TRUE(any);
}

}  // namespace
