// The start-of-step section on hand-made field arrays: the stop on an empty
// data interval and the RAMS warnings near the sub-grid's edges, which the
// grid choice normally keeps elements away from.
#include <gtest/gtest.h>

#include <string>

#include "advection/advmet.h"
#include "advection/advsections.h"
#include "common/defgrid.h"
#include "common/metval.h"
#include "common/stop.h"
#include "profiles/prffix.h"

namespace {

using namespace karv;

struct StartCall {
    Array<bset> metz{5};
    aset meto;
    float xp = 5.0f, yp = 5.0f, zp = 0.99f;
    int32_t kg = 1, kt = 1;
    Array<float> zsg{5}, zsg_full, dzsg_full{5};
    float ubar = 0, wwout = 0, convdur = 0, xposprev = 0, yposprev = 0;
    int32_t ifhr = 0, kret = 0;
    Array<cset> conc{1};
    Array<float> zipresc{150};
    int32_t jet = 0, kmix0 = 250;
    bool back = false;
    AdvCall make(bool rams) {
        // Levels 10, 20 ... 50 m under a top of 80 m, exactly.
        for (int k = 1; k <= 5; ++k) zsg(k) = 1.0f - static_cast<float>(k) / 8.0f;
        zsg_full.allocate(Dim(0, 5));
        AdvCall c{metz, meto, back, true, false, false, false, 1, 0.18f, 0.18f, 0, xp, yp, zp, jet, 10.0f, 0.75f,
                  kg, kt, 1, 1, zsg, 5, zsg_full, dzsg_full, 80.0f, 0, 0, kmix0, ubar, ifhr, kret, conc,
                  wwout, 0, 0, zipresc, convdur, 0, rams, false, xposprev, yposprev, 1};
        c.nxs = c.nys = 10;
        c.nxp = c.nyp = 10;
        c.kt1 = c.kt2 = 1;
        for (Array<float>* a : {&c.tlk1, &c.tlk2, &c.sigwk1, &c.sigwk2, &c.zlvls, &c.zfull, &c.tmp_alt0})
            a->allocate(5);
        return c;
    }
};

class Start : public testing::Test {
protected:
    void SetUp() override {
        module_defgrid.reset();
        metval = metval_t{};
        prffix::alloc_metval(metval, 10, 10, 5);
        metval.d.fill(1.2f);
        metval.zi.fill(800.0f);
        metval.mtime[0] = 0;
        metval.mtime[1] = 60;
        for (int k = 1; k <= 5; ++k) drec(1, 1).height[k - 1] = 10.0f * static_cast<float>(k - 1);
    }
};

TEST_F(Start, EqualDataTimesStop) {
    StartCall s;
    AdvCall c = s.make(false);
    c.dm = 0.0f;
    std::string text;
    try {
        advpnt_start(c);
    } catch (const StopRequest& r) {
        text = r.text;
    }
    EXPECT_EQ(text, "ADVPNT: DM == 0. STOP.");
}

TEST_F(Start, RamsWarningsNearTheEdges) {
    struct Case {
        float xp, yp;
        std::vector<std::string> lines;
    } cases[] = {
        {5.0f, 5.0f, {}},
        {10.0f, 5.0f, {" advpnt: X1 off grid, >NXS 9.5"}},
        {5.0f, 10.2f, {" advpnt: Y1 off grid, >NYS 9.7"}},
        {2.0f, 1.5f, {" advpnt: YY1 off grid, <1.0 1.0"}},
        {1.4f, 1.25f, {" advpnt: XX1 off grid, <1.0 0.9", " advpnt: YY1 off grid, <1.0 0.75"}},
    };
    for (const Case& cs : cases) {
        StartCall s;
        s.xp = cs.xp;
        s.yp = cs.yp;
        AdvCall c = s.make(true);
        c.dm = 60.0f;
        testing::internal::CaptureStdout();
        advpnt_start(c);
        const std::string out = testing::internal::GetCapturedStdout();
        // The warnings, in their order, and nothing else from this section
        // (the helpers add their own guard lines beyond the arrays).
        size_t at = 0, n = 0;
        for (const std::string& l : cs.lines) {
            at = out.find(l + "\n", at);
            EXPECT_NE(at, std::string::npos) << l << "\n" << out;
        }
        for (size_t p = out.find("off grid"); p != std::string::npos; p = out.find("off grid", p + 1)) ++n;
        EXPECT_EQ(n, cs.lines.size()) << out;
        EXPECT_FLOAT_EQ(s.meto.zmlprev, 800.0f);
    }
}

// The mixed-layer depth snaps to the nearest level height from level 2 up
// (the lower one on a tie); each slot's turbulence is taken at the level
// standing at the same fraction of that slot's own depth.
TEST_F(Start, MixedLayerSnappingAndTurbulenceMatching) {
    for (int k = 1; k <= 5; ++k)
        for (int j = 1; j <= 10; ++j)
            for (int i = 1; i <= 10; ++i) {
                metval.tl(i, j, k, 1, 1) = static_cast<float>(k);
                metval.tl(i, j, k, 2, 1) = 10.0f + static_cast<float>(k);
                metval.sigw(i, j, k, 1, 1) = 0.1f * static_cast<float>(k);
                metval.sigw(i, j, k, 2, 1) = 1.0f + 0.1f * static_cast<float>(k);
            }
    struct Case {
        float zi1, zi2;
        int32_t jet, kmix0;
        float zml, tl3, sw3;
    } cases[] = {
        {35.0f, 35.0f, 0, -1, 30.0f, 3.0f, 0.3f},    // tie between 30 and 40: the lower
        {12.0f, 12.0f, 0, -1, 20.0f, 2.0f, 0.2f},    // nearest level 1: level 2; 30/20 matches 20/12
        {40.0f, 40.0f, 30, 250, 40.0f, 8.0f, 0.8f},  // one depth: each level its own, (3 + 13) / 2
        {20.0f, 40.0f, 30, 250, 30.0f, 8.0f, 0.8f},  // 30 m of 30: slot 1 level 2, slot 2 level 4
        {20.0f, 40.0f, 0, 250, 20.0f, 3.0f, 0.3f},   // at time 1: slot 1's own level
    };
    for (const Case& c : cases) {
        for (int j = 1; j <= 10; ++j)
            for (int i = 1; i <= 10; ++i) {
                metval.zi(i, j, 1, 1) = c.zi1;
                metval.zi(i, j, 2, 1) = c.zi2;
            }
        StartCall s;
        s.jet = c.jet;
        s.kmix0 = c.kmix0;
        AdvCall a = s.make(false);
        a.dm = 60.0f;
        advpnt_start(a);
        EXPECT_FLOAT_EQ(s.meto.zmlprev, c.zml) << c.zi1 << " " << c.zi2;
        EXPECT_FLOAT_EQ(s.metz(3).tlprev, c.tl3) << c.zi1 << " " << c.zi2 << " " << c.jet;
        EXPECT_FLOAT_EQ(s.metz(3).sigwprev, c.sw3) << c.zi1;
    }
}

// The mass budget's density tendency over the signed interval, and the
// whole sum negated backward: the tendency in the direction of travel.
TEST_F(Start, DensityTendencyInEitherDirection) {
    for (int k = 1; k <= 5; ++k)
        for (int j = 1; j <= 10; ++j)
            for (int i = 1; i <= 10; ++i) {
                metval.d(i, j, k, 1, 1) = 1.0f;
                metval.d(i, j, k, 2, 1) = 1.2f;
            }
    struct Case {
        bool back;
        int32_t t1, t2;
        float want;
    } cases[] = {{false, 0, 60, 0.2f / 1.1f / 60.0f}, {true, 60, 0, 0.2f / 1.1f / 60.0f}};
    for (const Case& c : cases) {
        metval.mtime[0] = c.t1;
        metval.mtime[1] = c.t2;
        StartCall s;
        s.back = c.back;
        s.jet = c.t1;
        AdvCall a = s.make(false);
        a.dm = static_cast<float>(c.t2 - c.t1);
        advpnt_start(a);
        EXPECT_NEAR(s.metz(2).dmassprev, c.want, 1e-8f) << c.back;
        EXPECT_FLOAT_EQ(s.metz(2).densprev, 1.0f);
        EXPECT_FLOAT_EQ(s.convdur, a.dm);
    }
}

// A field of grid 1 uniform in space: v1 in slot 1, v2 in slot 2.
void fill_slots(Array<float, 5>& a, float v1, float v2) {
    for (int s = 1; s <= 2; ++s)
        for (int k = 1; k <= 5; ++k)
            for (int j = 1; j <= 10; ++j)
                for (int i = 1; i <= 10; ++i) a(i, j, k, s, 1) = s == 1 ? v1 : v2;
}

// The end-of-step winds and mass budget from the two slots, in either
// direction of time: slot 1 holds u = 1 and a budget of 0.001 per minute,
// slot 2 u = 3 and 0.003. Instantaneous winds are interpolated to the
// middle of the interval; mass-flux winds and budgets are means over the
// interval that ends at the later data time (slot 2 forward, slot 1 when a
// backward run holds time 60 in slot 1), and the budget counts in the
// direction of travel.
TEST_F(Start, EndOfStepWindsAndBudgetFromTheLaterDataTime) {
    fill_slots(metval.u, 1.0f, 3.0f);
    fill_slots(metval.v, 0.0f, 0.0f);
    fill_slots(metval.dmass, 0.001f, 0.003f);
    struct Case {
        bool back, flux;
        float u, dmass;
    } cases[] = {{false, false, 2.0f, 0.002f}, {true, false, 2.0f, -0.002f},
                 {false, true, 3.0f, 0.003f},  {true, true, 1.0f, -0.001f}};
    for (const Case& c : cases) {
        const int32_t mtime[2] = {c.back ? 60 : 0, c.back ? 0 : 60};
        const int32_t fhour[2] = {0, 0};
        Array<bset> metz(5);
        aset meto;
        meto.zndx = 2.0f;
        int32_t ifhr = 0;
        advmet(metz, meto, c.back, true, false, false, false, 5.0f, 5.0f, 30, mtime, 0, 5, fhour, ifhr, 1, 2,
               metval, 1, drec(1, 1), false, 10, 10, false, false, false, c.flux, 1);
        for (int k = 1; k <= 5; ++k) {
            EXPECT_FLOAT_EQ(metz(k).uunext, c.u) << c.back << c.flux << k;
            EXPECT_NEAR(metz(k).dmassnext, c.dmass, 1e-9f) << c.back << c.flux << k;
        }
    }
}

// The end-of-step pressure, temperature, humidity and vertical mixing are
// worked out only when asked for (and, unasked, with deposition); the
// winds, density and budget are the same either way.
TEST_F(Start, EndOfStepValuesOnlyWhenAskedFor) {
    fill_slots(metval.u, 1.0f, 3.0f);
    fill_slots(metval.v, 0.5f, 0.5f);
    fill_slots(metval.p, 900.0f, 910.0f);
    fill_slots(metval.q, 0.4f, 0.8f);
    fill_slots(metval.x, 2.0f, 4.0f);
    fill_slots(metval.a, 280.0f, 290.0f);
    fill_slots(metval.dmass, 0.001f, 0.003f);
    const int32_t mtime[2] = {0, 60};
    const int32_t fhour[2] = {0, 0};
    auto end_profile = [&](const AdvNeeds& needs, bool cdep) {
        Array<bset> metz(5);
        for (int k = 1; k <= 5; ++k) metz(k).pres = metz(k).temp = metz(k).rhfr = metz(k).wmix = -1.0f;
        aset meto;
        meto.zndx = 2.0f;
        int32_t ifhr = 0;
        advmet(metz, meto, false, true, cdep, false, false, 5.0f, 5.0f, 30, mtime, 0, 5, fhour, ifhr, 1, 2, metval,
               1, drec(1, 1), false, 10, 10, false, false, false, false, 1, needs);
        return metz;
    };
    for (const bool cdep : {false, true}) {
        const Array<bset> all = end_profile(AdvNeeds{}, cdep);
        const Array<bset> none = end_profile(AdvNeeds{true, false, false}, cdep);
        for (int k = 1; k <= 5; ++k) {
            EXPECT_FLOAT_EQ(all(k).pres, 905.0f) << k;
            EXPECT_FLOAT_EQ(all(k).rhfr, 0.6f) << k;
            EXPECT_FLOAT_EQ(all(k).wmix, 3.0f) << k;
            EXPECT_EQ(none(k).uunext, all(k).uunext) << k;
            EXPECT_EQ(none(k).vvnext, all(k).vvnext) << k;
            EXPECT_EQ(none(k).dens, all(k).dens) << k;
            EXPECT_EQ(none(k).dmassnext, all(k).dmassnext) << k;
            EXPECT_EQ(none(k).wmix, -1.0f) << k;
            // Deposition reads them: worked out whether asked or not.
            EXPECT_EQ(none(k).pres, cdep ? all(k).pres : -1.0f) << k;
            EXPECT_EQ(none(k).temp, cdep ? all(k).temp : -1.0f) << k;
            EXPECT_EQ(none(k).rhfr, cdep ? all(k).rhfr : -1.0f) << k;
        }
    }
}

// The start-of-step temperature and humidity are left as they were unless
// asked for; the other start profiles are the same either way.
TEST_F(Start, StartMoistureOnlyWhenAskedFor) {
    fill_slots(metval.t, 280.0f, 300.0f);
    fill_slots(metval.q, 0.4f, 0.8f);
    fill_slots(metval.u, 1.0f, 3.0f);
    float dens[2][5] = {}, u[2][5] = {};
    for (const bool ask : {true, false}) {
        StartCall s;
        s.jet = 15;
        AdvCall a = s.make(false);
        a.dm = 60.0f;
        a.needs.start_moist = ask;
        for (int k = 1; k <= 5; ++k) s.metz(k).tempprev = s.metz(k).rhfrprev = -1.0f;
        advpnt_start(a);
        for (int k = 1; k <= 5; ++k) {
            EXPECT_EQ(s.metz(k).tempprev, ask ? 285.0f : -1.0f) << k;
            EXPECT_EQ(s.metz(k).rhfrprev, ask ? 0.5f : -1.0f) << k;
            dens[ask][k - 1] = s.metz(k).densprev;
            u[ask][k - 1] = s.metz(k).uuprev;
        }
    }
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(dens[0][k], dens[1][k]);
        EXPECT_EQ(u[0][k], u[1][k]);
    }
}

// Start-of-step profiles a quarter of the way through the interval from the
// data time in slot 1 (280 K, 40 % humidity) towards slot 2 (300 K, 80 %),
// forward and backward, on the internal levels and on RAMS levels.
TEST_F(Start, StartProfilesAQuarterOfTheWayThroughTheInterval) {
    fill_slots(metval.t, 280.0f, 300.0f);
    fill_slots(metval.q, 0.4f, 0.8f);
    for (const bool rams : {false, true})
        for (const bool back : {false, true}) {
            metval.mtime[0] = back ? 60 : 0;
            metval.mtime[1] = back ? 0 : 60;
            StartCall s;
            s.back = back;
            s.jet = back ? 45 : 15;
            AdvCall a = s.make(rams);
            a.dm = back ? -60.0f : 60.0f;
            testing::internal::CaptureStdout();
            advpnt_start(a);
            testing::internal::GetCapturedStdout();
            for (int k = 1; k <= 5; ++k) {
                EXPECT_FLOAT_EQ(s.metz(k).tempprev, 285.0f) << rams << back << k;
                EXPECT_FLOAT_EQ(s.metz(k).rhfrprev, 0.5f) << rams << back << k;
            }
        }
}

}  // namespace

namespace {

// The end of the step reads the time scale and sigma w of the new
// position's nearest grid point: the start's columns again when that point
// is the same, the new point's when it is another.
TEST_F(Start, EndProfileReadsTheNewNearestGridPoint) {
    auto node_value = [](int i, int j) { return 100.0f * static_cast<float>(i) + static_cast<float>(j); };
    for (int k = 1; k <= 5; ++k)
        for (int j = 1; j <= 10; ++j)
            for (int i = 1; i <= 10; ++i)
                for (int slot = 1; slot <= 2; ++slot) {
                    metval.tl(i, j, k, slot, 1) = node_value(i, j);
                    metval.sigw(i, j, k, slot, 1) = 0.001f * node_value(i, j);
                }
    struct Case {
        float xx, yy;
        int i, j;
    } cases[] = {{5.4f, 5.3f, 5, 5}, {5.6f, 5.2f, 6, 5}, {5.2f, 5.7f, 5, 6}, {4.4f, 4.6f, 4, 5}};
    for (const Case& cs : cases) {
        StartCall s;
        s.xp = 5.2f;
        s.yp = 5.1f;
        AdvCall c = s.make(false);
        c.dm = 60.0f;
        metval.fhour.allocate(2, 1);
        advpnt_start(c);
        ASSERT_FALSE(c.ended);
        for (int k = 1; k <= 5; ++k) ASSERT_EQ(s.metz(k).tlprev, node_value(5, 5));
        c.xx = cs.xx;
        c.yy = cs.yy;
        c.jtime = c.jet + 10;
        advpnt_newpos(c);
        for (int k = 1; k <= 5; ++k) {
            EXPECT_EQ(s.metz(k).tl, node_value(cs.i, cs.j)) << cs.xx << " " << cs.yy << " level " << k;
            EXPECT_EQ(s.metz(k).sigw, 0.001f * node_value(cs.i, cs.j)) << cs.xx << " " << cs.yy;
        }
    }
}

}  // namespace
