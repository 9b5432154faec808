// Closed forms through loops of advection calls on files of the test writer:
// one element, the data's own vertical velocity, flat terrain, the element
// above the first data level.
#include <gtest/gtest.h>

#include <cmath>

#include "advfix.h"
#include "metinput/gblgrid.h"

namespace {

using namespace advfix;

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = 180.0 / kPi;

ts::MetFile latlon_case(const ts::Atmosphere& atm, int nx, int ny, float lat1, float lon1, float d, int periods,
                        int interval) {
    ts::MetFile f = ts::synthetic_case(1, nx, ny, atm);
    ts::set_latlon_grid(f, lat1, lon1, d, d);
    f.proj.dummy = atm.ptop;
    f.periods = ts::periods_every(2026, 12, 26, 0, 0, periods, interval);
    return f;
}

class Closed : public AdvRun {
protected:
    ts::Atmosphere atm;
    void SetUp() override {
        AdvRun::SetUp();
        atm.u = 10.0f;
        atm.v = 0.0f;
        atm.terrain = 0.0f;
        atm.psfc = 1000.0f;
        atm.ptop = 0.0f;
    }
    // Element at a latitude and longitude of grid 1, 1000 m above ground.
    Element at(float lat, float lon) {
        Element e;
        gbl2xy(1, 1, lat, lon, e.xp, e.yp);
        e.zp = zint(1000.0f);
        return e;
    }
    float lat_of(const Element& e) {
        float lat = 0, lon = 0;
        gbl2ll(e.kg, e.kt, e.xp, e.yp, lat, lon);
        return lat;
    }
    float lon_of(const Element& e) {
        float lat = 0, lon = 0;
        gbl2ll(e.kg, e.kt, e.xp, e.yp, lat, lon);
        return lon;
    }
};

TEST_F(Closed, UniformWindOnALatitudeLongitudeGrid) {
    // 864 km in 24 h: along the parallel 864 / (R cos 45) rad of longitude;
    // a southerly component adds v t / R of latitude.
    const double R = 6371.2;
    struct Case {
        float v;
        double dlat, dlon;  // dlon < 0: not checked
    } cases[] = {{0.0f, 0.0, 864.0 / (R * std::cos(45.0 / kDeg)) * kDeg}, {10.0f, 864.0 / R * kDeg, -1.0}};
    for (const Case& c : cases) {
        reset();
        atm.v = c.v;
        start(latlon_case(atm, 61, 41, 35.0f, 0.0f, 0.5f, 9, 180));
        const int32_t t0 = file(1, 1).first.macc;
        Element e = at(45.0f, 5.0f);
        ASSERT_TRUE(run(e, t0, 60.0f, 24 * 60)) << message();
        EXPECT_NEAR(lat_of(e), 45.0 + c.dlat, 5e-4);
        if (c.dlon >= 0.0) {
            EXPECT_NEAR(lon_of(e), 5.0 + c.dlon, 5e-4);
        }
        EXPECT_NEAR(meto.plat, lat_of(e), 1e-5f);
    }
}



TEST_F(Closed, GridRelativeSoutherlyAlongTheReferenceMeridianOfALambertGrid) {
    // Along the reference meridian the grid's y axis points north: the
    // element keeps its longitude and gains v t / R of latitude on the
    // conformal sphere.
    const double R = 6367.47;
    atm.u = 0.0f;
    atm.v = 10.0f;
    ts::MetFile f = latlon_case(atm, 30, 45, 0.0f, 0.0f, 1.0f, 9, 180);
    ts::set_conformal_grid(f, 40.0f, 40.0f, -90.0f, 30.0f, 0.0f, 15.0f, 10.0f, 40.0f, -90.0f);
    start(f);
    Element e;
    e.xp = 15.0f;
    e.yp = 10.0f;
    e.zp = zint(1000.0f);
    ASSERT_TRUE(run(e, file(1, 1).first.macc, 60.0f, 24 * 60)) << message();
    EXPECT_NEAR(meto.plon, -90.0, 5e-4);
    EXPECT_NEAR(meto.plat, 40.0 + 864.0 / R * kDeg, 2e-3);
}

TEST_F(Closed, ConstantVerticalVelocityOnSigmaData) {
    // +0.01 m/s for 10 h from 500 m: 860 m.
    // Vertical velocity as height change (m/s), which a surface DZDT field
    // announces.
    atm.u = 0.0f;
    ts::MetFile f = latlon_case(atm, 20, 20, 40.0f, 0.0f, 0.5f, 5, 180);
    f.levels[0].vars.push_back({"DZDT", [](const ts::PointAt&) { return 0.01f; }, {}, {}, ""});
    for (size_t l = 1; l < f.levels.size(); ++l)
        for (ts::MetVar& v : f.levels[l].vars)
            if (v.id == "WWND") {
                v.id = "DZDT";
                v.fn = [](const ts::PointAt&) { return 0.01f; };
            }
    start(f);
    Element e;
    e.xp = e.yp = 10.0f;
    e.zp = zint(500.0f);
    ASSERT_TRUE(run(e, file(1, 1).first.macc, 60.0f, 600)) << message();
    EXPECT_NEAR((1.0f - e.zp) * zmdl, 860.0f, 0.05f);
    EXPECT_NEAR(e.wwout, -0.6f / zmdl, 1e-9f);  // internal units per minute, decreasing upward
}

TEST_F(Closed, VerticalMotionStopsAtTheGroundAndTheTopLevel) {
    // 0.5 m/s for an hour moves 1800 m: down from 100 m the element ends on
    // the ground, up from 100 m under the top internal level it ends on that
    // level, and from the middle of the column it moves the whole way.
    enum End { ground, top, moved };
    struct Case {
        float w;      // m/s, upward positive
        float below;  // start, m below the top level; below 0: m above the ground
        End end;
    };
    atm.u = 0.0f;
    for (const Case cs : {Case{-0.5f, -100.0f, ground}, Case{0.5f, 100.0f, top}, Case{0.5f, 4000.0f, moved},
                          Case{-0.5f, 4000.0f, moved}}) {
        reset();
        ts::MetFile f = latlon_case(atm, 20, 20, 40.0f, 0.0f, 0.5f, 5, 180);
        auto w = [v = cs.w](const ts::PointAt&) { return v; };
        f.levels[0].vars.push_back({"DZDT", w, {}, {}, ""});
        for (size_t l = 1; l < f.levels.size(); ++l)
            for (ts::MetVar& v : f.levels[l].vars)
                if (v.id == "WWND") {
                    v.id = "DZDT";
                    v.fn = w;
                }
        start(f);
        const float htop = (1.0f - zsg(nlvl)) * zmdl;
        const float h0 = cs.below < 0.0f ? -cs.below : htop - cs.below;
        Element e;
        e.xp = e.yp = 10.0f;
        e.zp = zint(h0);
        step(e, file(1, 1).first.macc, 60.0f);
        ASSERT_EQ(e.kret, 0) << message();
        SCOPED_TRACE(testing::Message() << cs.w << " " << cs.below);
        if (cs.end == ground) {
            EXPECT_EQ(e.zp, 1.0f);
        }
        if (cs.end == top) {
            EXPECT_EQ(e.zp, zsg(nlvl));
        }
        if (cs.end == moved) {
            EXPECT_NEAR((1.0f - e.zp) * zmdl, h0 + 3600.0f * cs.w, 0.5f);
        }
    }
}

TEST_F(Closed, WindLinearInTimeRunsBackToItsStart) {
    // Heun's trapezoid is exact for a wind linear in time within each data
    // interval: 12 h forward and 12 h backward from the end return home.
    atm.u = 5.0f;
    atm.du_period = 2.0f;
    start(latlon_case(atm, 61, 41, 35.0f, 0.0f, 0.5f, 13, 60));
    const int32_t t0 = file(1, 1).first.macc;
    Element e = at(45.0f, 5.0f);
    const float x0 = e.xp, y0 = e.yp;
    ASSERT_TRUE(run(e, t0, 60.0f, 720)) << message();
    EXPECT_GT(e.xp - x0, 5.0f);
    back = true;
    ASSERT_TRUE(run(e, t0 + 720, -60.0f, 720)) << message();
    EXPECT_NEAR(lon_of(e), 5.0, 1e-4);
    EXPECT_NEAR(lat_of(e), 45.0, 1e-4);
    EXPECT_NEAR(e.yp, y0, 1e-5f);
}

TEST_F(Closed, GlobalGridAcrossTheSeams) {
    // 20 m/s westerly on the equator for 24 h: 1728 / R rad of longitude,
    // across the last column of a grid that starts at 0 E or at 180 W;
    // backward from the end of the day, across the first column, ending in
    // the cell west of the first column (x between 0 and 1 before the wrap).
    const double dlon = 1728.0 / 6371.2 * kDeg;
    struct Case {
        float lon1, start;
        bool back;
    } cases[] = {{0.0f, 350.0f, false}, {-180.0f, 170.0f, false}, {0.0f, 13.0f, true}, {-180.0f, -167.0f, true}};
    for (const Case& c : cases) {
        reset();
        back = c.back;
        atm.u = 20.0f;
        start(latlon_case(atm, 72, 37, -90.0f, c.lon1, 5.0f, 9, 180));
        ASSERT_TRUE(grid(1, 1).gbldat);
        Element e = at(0.0f, c.start);
        const int32_t t0 = file(1, 1).first.macc;
        if (c.back)
            ASSERT_TRUE(run(e, t0 + 24 * 60, -60.0f, 24 * 60)) << message();
        else
            ASSERT_TRUE(run(e, t0, 60.0f, 24 * 60)) << message();
        double want = std::fmod(c.start + (c.back ? -dlon : dlon) + 360.0, 360.0);
        if (want > 180.0) want -= 360.0;
        EXPECT_NEAR(lon_of(e), want, 5e-4) << c.lon1;
        EXPECT_NEAR(meto.plon, want, 5e-4);
        EXPECT_NEAR(lat_of(e), 0.0, 1e-5);
        EXPECT_GE(e.xp, 1.0f);
        EXPECT_LT(e.xp, 73.0f);
    }
}

TEST_F(Closed, GlobalGridAcrossThePoles) {
    // A southerly of 20 m/s (northerly in the south) for one hour moves
    // 72 km, 0.6476 degree of latitude: from 0.2 degree short of a pole the
    // element crosses it and comes back on its own meridian to 90 - 0.4476.
    const double dlat = 72.0 / 6371.2 * kDeg;
    for (const float sign : {1.0f, -1.0f}) {
        reset();
        atm.u = 0.0f;
        atm.v = 20.0f * sign;
        start(latlon_case(atm, 72, 37, -90.0f, 0.0f, 5.0f, 9, 180));
        ASSERT_TRUE(grid(1, 1).gbldat);
        Element e = at(89.8f * sign, 100.0f);
        step(e, file(1, 1).first.macc, 60.0f);
        ASSERT_EQ(e.kret, 0) << message();
        EXPECT_NEAR(lat_of(e), sign * (90.0 - (dlat - 0.2)), 1e-3) << sign;
        EXPECT_NEAR(lon_of(e), 100.0, 1e-4);
        EXPECT_GE(e.yp, 1.0f);
        EXPECT_LE(e.yp, 37.0f);
    }
}

}  // namespace
