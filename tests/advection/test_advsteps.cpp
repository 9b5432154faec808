// One advection call's branches and failures on the writer's sigma case:
// modes, a dead element, the start-of-step duration of convective
// redistribution, precipitation buckets, shortwave flux without data, the
// surface values of the plume rise and the element's own terrain.
#include <gtest/gtest.h>

#include <cmath>

#include "advection/sun.h"
#include "advfix.h"
#include "common/stop.h"
#include "metinput/gblgrid.h"

namespace {

using namespace advfix;

class Steps : public AdvRun {
protected:
    ts::Atmosphere atm;
    void SetUp() override {
        AdvRun::SetUp();
        atm.u = 10.0f;
        atm.v = 0.0f;
    }
    ts::MetFile sigma_case(int periods = 3) {
        ts::MetFile f = ts::synthetic_case(1, 41, 41, atm);
        f.periods = ts::periods_every(2026, 12, 26, 0, 0, periods, 60);
        return f;
    }
    Element centre(float h = 1000.0f) {
        Element e;
        e.xp = e.yp = 20.0f;
        e.zp = zint(h);
        return e;
    }
    int32_t t0() const { return file(1, 1).first.macc; }
};

void set_var(ts::MetFile& f, const std::string& id, ts::FieldFn fn) {
    for (ts::MetLevel& l : f.levels)
        for (ts::MetVar& v : l.vars)
            if (v.id == id) v.fn = fn;
}
void drop_var(ts::MetFile& f, const std::string& id) {
    auto& v = f.levels[0].vars;
    for (size_t i = 0; i < v.size(); ++i)
        if (v[i].id == id) {
            v.erase(v.begin() + static_cast<long>(i));
            return;
        }
}

TEST_F(Steps, ModesChooseTheIntegrator) {
    start(sigma_case());
    struct Case {
        int hdwp;
        bool moves;
    } cases[] = {{0, true}, {103, true}, {4, true}, {140, true}, {5, true}, {150, true}, {6, true},
                 {7, false}, {99, false}};
    for (const Case& c : cases) {
        Element e = centre();
        e.hdwp = c.hdwp;
        step(e, t0(), 60.0f);
        EXPECT_EQ(e.kret, c.moves ? 0 : 1) << c.hdwp;
        if (c.moves) {
            EXPECT_NE(e.xp, 20.0f) << c.hdwp;
        } else {
            EXPECT_EQ(e.kg, 0);
            EXPECT_EQ(e.xp, 20.0f);
            EXPECT_NE(message().find(" NOTICE advpnt: invalid HDWP/INITD option - " + std::to_string(c.hdwp)),
                      std::string::npos);
        }
    }
}

TEST_F(Steps, PredictorOffTheSubGridIsADeadParticle) {
    // Four columns in one step from x 37.9 of 41, without sub-steps.
    atm.u = 4.0f * 0.5f / 57.29578f * 6371.2e3f * std::cos(44.95f / 57.29578f) / 3600.0f;
    start(sigma_case());
    tratio = 100.0f;
    Element e = centre();
    e.xp = 37.9f;
    testing::internal::CaptureStdout();
    step(e, t0(), 60.0f);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(e.kret, 1);
    EXPECT_EQ(e.kg, 0);
    EXPECT_NE(out.find(" subroutine adviec: xt and/or yt exceeds allowable limit: 42."), std::string::npos) << out;
    EXPECT_NE(message().find(" NOTICE advpnt: dead particle with xx,yy,zz,kg= 37.9 20.0"), std::string::npos)
        << message();
}

TEST_F(Steps, SubStepsAcrossTheEdgeOfARegionalSubGrid) {
    // Four columns an hour from x 17.5 of a 20-column sub-grid: sub-steps of
    // 10 minutes, the fourth of which would leave the arrays. A particle
    // stops where that sub-step began and stays; a sampler is carried the
    // rest of the hour with its wind and is terminated (row 20 lies at 49.5 N).
    atm.u = 4.0f * 0.5f / 57.29578f * 6371.2e3f * std::cos(49.5f / 57.29578f) / 3600.0f;
    struct Case {
        int hdwp, kret;
        float x;
    } cases[] = {{0, 0, 19.5f}, {6, 1, 17.5f}};
    for (const Case& c : cases) {
        reset();
        start(sigma_case());
        for (int t = 0; t <= mtim; ++t) grid(1, t).lxr = 20;
        Element e = centre();
        e.xp = 17.5f;
        e.hdwp = c.hdwp;
        testing::internal::CaptureStdout();
        step(e, t0(), 60.0f);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(e.kret, c.kret) << c.hdwp << message();
        EXPECT_NEAR(e.xp, c.x, 2e-3f) << c.hdwp;
        if (c.kret == 1) {
            EXPECT_NE(message().find(" NOTICE advpnt: particle with xx_min, xx_max, yy_min, yy_max 21.5"),
                      std::string::npos)
                << message();
        }
    }
}

TEST_F(Steps, ConvectiveDurationAtTheStartOfTheInterval) {
    start(sigma_case());
    struct Case {
        bool back;
        int32_t at;    // minutes after the first period
        int32_t conc;  // start of sampling, minutes after the first period
        float dt, before, after;
    } cases[] = {
        {false, 0, -1, 10.0f, 7.0f, 60.0f},    // at a data time: the whole interval
        {false, 15, 15, 10.0f, 7.0f, 45.0f},   // at the start of sampling: the rest of it
        {false, 20, 0, 10.0f, 7.0f, 7.0f},     // otherwise unchanged
        {true, 120, -1, -10.0f, 7.0f, -60.0f}, // backward: negative
        {true, 105, 105, -10.0f, 7.0f, -45.0f},
    };
    for (const Case& c : cases) {
        back = c.back;
        conc(1).start.macc = c.conc < 0 ? -1 : t0() + c.conc;
        Element e = centre();
        e.convdur = c.before;
        step(e, t0() + c.at, c.dt);
        ASSERT_EQ(e.kret, 0);
        EXPECT_FLOAT_EQ(e.convdur, c.after) << c.at;
    }
}

TEST_F(Steps, PrecipitationFromTheBuckets) {
    // A six-hour bucket filling by 1 mm an hour from 2 mm at hour 0: the
    // bucket counts as emptied at hour 0 (forecast minute a multiple of 360).
    ts::MetFile f = sigma_case(3);
    set_var(f, "TPP6", [](const ts::PointAt& at) { return 0.001f * static_cast<float>(at.period + 2); });
    start(f);
    ASSERT_EQ(drec(1, 1).acycle, 360);
    struct Case {
        bool back;
        int32_t at;
        float dt, rain;
    } cases[] = {{false, 0, 60.0f, 0.003f / 60.0f},
                 {false, 60, 60.0f, 0.001f / 60.0f},
                 // Backward the later slot is k1: a growing bucket gives no rain.
                 {true, 120, -60.0f, 0.0f}};
    for (const Case& c : cases) {
        back = c.back;
        Element e = centre();
        step(e, t0() + c.at, c.dt);
        ASSERT_EQ(e.kret, 0);
        EXPECT_NEAR(meto.rain, c.rain, 2e-7f) << c.at;
        EXPECT_FLOAT_EQ(meto.crai, -0.9f);
        EXPECT_FLOAT_EQ(meto.tcld, -99.0f);
        EXPECT_FLOAT_EQ(meto.lcld, -99.0f);
        EXPECT_FLOAT_EQ(meto.solw, -99.0f);
    }
}

TEST_F(Steps, NoAccumulationPeriodNoRain) {
    // Without a precipitation bucket the period is 0: no rain, and no
    // reset test that would divide by it.
    ts::MetFile f = sigma_case();
    drop_var(f, "TPP6");
    start(f);
    ASSERT_EQ(drec(1, 1).acycle, 0);
    meto.rain = 5.0f;
    Element e = centre();
    step(e, t0(), 60.0f);
    ASSERT_EQ(e.kret, 0);
    EXPECT_EQ(meto.rain, 0.0f);
    EXPECT_FLOAT_EQ(meto.crai, -0.9f);
}

TEST_F(Steps, ShortwaveFluxWithoutRadiationData) {
    // No flux field: the clear-sky flux reduced by cloud from the humidity
    // profile (50 %: no cloud) at the new position and end time.
    ts::MetFile f = sigma_case();
    drop_var(f, "DSWF");
    start(f);
    rdep = true;
    Element e = centre(), none = centre();
    step(e, t0(), 60.0f);
    ASSERT_EQ(e.kret, 0);
    float ea = 0, sea = 0;
    sunang(t0() + 60, meto.plat, meto.plon, ea, sea);
    EXPECT_FLOAT_EQ(meto.dswf, std::max(1104.0f * sea, 0.0f));
    rdep = false;
    step(none, t0(), 60.0f);
    EXPECT_FLOAT_EQ(meto.dswf, -999.0f);
}

TEST_F(Steps, ShortwaveFluxScaledFromTheData) {
    // A data flux of 300 W/m2 in daylight: the ratio to the clear-sky flux
    // of the later slot times the clear-sky flux now gives it back; at
    // night the clear sky is 0 and so is the flux; a flux of ten times the
    // clear sky or more gives 0.
    struct Case {
        int hour;
        float data, want;
    } cases[] = {{17, 300.0f, 300.0f}, {5, 300.0f, 0.0f}, {17, 12000.0f, 0.0f}};
    for (const Case& c : cases) {
        reset();
        ts::MetFile f = sigma_case();
        f.periods = ts::periods_every(2026, 6, 26, c.hour, 0, 3, 60);
        set_var(f, "DSWF", [v = c.data](const ts::PointAt&) { return v; });
        start(f);
        ASSERT_TRUE(drec(1, 1).dswf);
        Element e = centre();
        step(e, t0(), 30.0f);
        ASSERT_EQ(e.kret, 0);
        EXPECT_NEAR(meto.dswf, c.want, 0.05f) << c.hour << " " << c.data;
    }
}

TEST_F(Steps, PlumeRiseInputsWithoutResistanceDeposition) {
    atm.mixd = 1200.0f;
    atm.ustr = 0.4f;
    start(sigma_case());
    kmixd = 1;  // the data's mixed-layer depth
    meto.ubar = meto.ustr = meto.mixd = -1.0f;
    Element e = centre();
    step(e, t0(), 60.0f);
    ASSERT_EQ(e.kret, 0);
    EXPECT_NEAR(meto.ubar, 10.0f, 0.05f);
    EXPECT_GT(meto.ustr, 0.0f);
    EXPECT_GT(meto.mixd, 0.0f);
    EXPECT_NEAR(meto.mixd, meto.zmlnext, 1.0f);
}

TEST_F(Steps, HeightAboveGroundOverTheElementsOwnTerrain) {
    // Terrain of 0 m west of column 20 and 1500 m east of it. An element
    // below the first level over the high ground moves as far whether or
    // not an element over the low ground went before it.
    atm.psfc = 1000.0f;
    ts::MetFile f = sigma_case();
    for (ts::MetLevel& lev : f.levels)
        for (ts::MetVar& var : lev.vars)
            var.fn = [id = var.id, atm = atm](const ts::PointAt& at) {
                ts::Atmosphere here = atm;
                if (at.i > 20) {
                    here.terrain = 1500.0f;
                    here.psfc = 1000.0f * std::exp(-9.80616f * 1500.0f / (287.04f * atm.temp));
                }
                return ts::atmosphere_field(id, 1, here)(at);
            };
    float alone = 0;
    for (int pass = 0; pass < 2; ++pass) {
        reset();
        start(f);
        if (pass == 1) {
            Element low = centre();
            low.xp = 10.0f;
            step(low, t0(), 10.0f);
            ASSERT_EQ(low.kret, 0);
            ASSERT_NEAR(meto.zter, 0.0f, 0.5f);
        }
        Element high = centre();
        high.xp = 30.0f;
        high.zp = zint(5.0f, 1500.0f);
        step(high, t0(), 10.0f);
        ASSERT_EQ(high.kret, 0) << message();
        if (pass == 0) alone = high.xp;
        else EXPECT_FLOAT_EQ(high.xp, alone);
    }
    EXPECT_GT(alone, 30.0f);
}

TEST_F(Steps, BelowTheFirstLevelOverAPlateau) {
    // Uniform wind of 10 m/s over flat ground and over a plateau of 1000 m
    // under the same model top: the internal levels stand above the ground
    // at (zmdl - terrain) (1 - zsg), so the first level (10 m over flat
    // ground) is 0.9 times as high, and an element 5 m above the ground,
    // moves with the wind falling linearly to the ground: 1 / 0.9 times as
    // far as over flat ground, at the same height above the ground.
    float flat = 0;
    for (float terrain : {0.0f, 1000.0f}) {
        reset();
        atm.terrain = terrain;
        atm.psfc = 1000.0f * std::exp(-9.80616f * terrain / (287.04f * atm.temp));
        start(sigma_case());
        Element e = centre();
        e.zp = zint(5.0f, terrain);
        const float x0 = e.xp;
        step(e, t0(), 60.0f);
        ASSERT_EQ(e.kret, 0) << message();
        EXPECT_NEAR(meto.zter, terrain, 0.5f);
        EXPECT_LT(meto.zndx, 1.0f);
        EXPECT_NEAR((1.0f - e.zp) * (zmdl - terrain), 5.0f, 0.01f);  // no vertical motion
        if (terrain == 0.0f)
            flat = e.xp - x0;
        else
            EXPECT_NEAR((e.xp - x0) / flat, zmdl / (zmdl - terrain), 1e-4f);
    }
    EXPECT_GT(flat, 0.1f);
}

}  // namespace
