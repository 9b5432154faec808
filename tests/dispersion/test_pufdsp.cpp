// Puff growth, deletion and conversion by age.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "common/records.h"
#include "common/stop.h"
#include "common/streams.h"
#include "dispersion/pufdsp.h"
#include "dsp_fixture.h"
#include "support/testfs.h"

using namespace karv;
using dsptest::Column;

namespace {

// A deep column with levels far apart, 5000 m above the ground: a puff in the
// middle touches neither the ground nor the top.
Column deep_column(float wmix, float terrain = 0.0f) {
    Column c({100.0f, 1100.0f, 2100.0f, 3100.0f, 4100.0f}, 5000.0f + terrain, terrain);
    for (int32_t k = 1; k <= c.nlvl; ++k) c.metz(k).wmix = wmix;
    return c;
}

struct Puff {
    Particles p = dsptest::particles(1);
    Puff(int32_t mode, int32_t age, float zpos, float sigw) {
        p.hdwp(1) = mode;
        p.page(1) = age;
        p.zpos(1) = zpos;
        p.sigw(1) = sigw;
    }
};

}  // namespace

TEST(PuffGrowth, ModesGrowHorizontallyOrAlsoVertically) {
    struct Case {
        int32_t mode, age;
        bool horizontal, vertical;
    } cases[] = {
        {0, 60, false, false},   {5, 60, false, false},  {6, 60, false, false},
        {103, 60, false, false}, {104, 60, false, false}, {1, -10, false, false},
        {3, 60, true, false},    {4, 60, true, false},   {130, 60, true, false},
        {140, 60, true, false},  {1, 60, true, true},    {2, 0, true, true},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.mode * 1000 + cs.age);
        dsptest::fresh_state();
        Column c = deep_column(1.0f);
        c.meto.umix = 1.0f;
        Puff e(cs.mode, cs.age, 0.5f, 0.01f);
        pufdsp(0, c.meto, 10.0f, c.zmdl, c.zsfc, c.nlvl, c.metz, c.zsg, e.p, 1, 1);
        EXPECT_EQ(e.p.sigh(1) > 0.0f, cs.horizontal);
        EXPECT_EQ(e.p.sigw(1) != 0.01f, cs.vertical);
        if (!cs.vertical) {
            EXPECT_EQ(e.p.zpos(1), 0.5f);
        }
    }
}

TEST(PuffGrowth, LinearGrowthIs5090MetresPerHourPerUnitVariance) {
    // 1.414 x 3600 s for each m/s of sqrt(umix + vmix).
    struct Case {
        float umix, vmix, dtm, per_hour;
    } cases[] = {
        {1.0f, 0.0f, 10.0f, 5090.4f},
        {0.5f, 0.5f, -10.0f, 5090.4f},
        {4.0f, 0.0f, 60.0f, 10180.8f},
    };
    for (const Case& cs : cases) {
        dsptest::fresh_state();
        Column c = deep_column(0.0f);
        c.meto.umix = cs.umix;
        c.meto.vmix = cs.vmix;
        Puff e(3, 0, 0.5f, 0.0f);
        const int n = static_cast<int>(std::lround(60.0f / std::fabs(cs.dtm)));
        for (int i = 0; i < n; ++i) {
            e.p.page(1) += 10;
            pufdsp(0, c.meto, cs.dtm, c.zmdl, c.zsfc, c.nlvl, c.metz, c.zsg, e.p, 1, 1);
        }
        EXPECT_NEAR(e.p.sigh(1), cs.per_hour, 0.02f);
    }
}

TEST(PuffGrowth, AgeDependentFactor) {
    // hscale 10800 s: the factor is 1.414 at age 0, sqrt(hscale / 2 / age)
    // while that is above 0.5, and 0.5 from an age of 2 hscale on.
    struct Case {
        int32_t page;
        float factor;
    } cases[] = {
        {0, 1.414f}, {45, std::sqrt(2.0f)}, {90, 1.0f}, {180, std::sqrt(0.5f)},
        {360, 0.5f}, {720, 0.5f},
    };
    for (const Case& cs : cases) {
        dsptest::fresh_state();
        Column c = deep_column(0.0f);
        c.meto.umix = 1.0f;
        Puff e(4, cs.page, 0.5f, 0.0f);
        pufdsp(1, c.meto, 1.0f, c.zmdl, c.zsfc, c.nlvl, c.metz, c.zsg, e.p, 1, 1);
        EXPECT_NEAR(e.p.sigh(1) / 60.0f, cs.factor, 1e-5f) << cs.page;
    }
}

TEST(PuffGrowth, AgeDependentSpreadFollowsSquareRootOfAge) {
    // d sigh / dt = su sqrt(hscale / (2 t)) gives sigh = su sqrt(2 hscale t):
    // from 1 to 4 hours the spread grows by su sqrt(2 hscale) (120 - 60) m.
    dsptest::fresh_state();
    Column c = deep_column(0.0f);
    c.meto.umix = 2.25f;  // su = 1.5 m/s
    Puff e(3, 60, 0.5f, 0.0f);
    for (int i = 0; i < 180; ++i) {
        e.p.page(1) += 1;  // aged before it grows, as in the particle step
        pufdsp(1, c.meto, 1.0f, c.zmdl, c.zsfc, c.nlvl, c.metz, c.zsg, e.p, 1, 1);
    }
    const double expect = 1.5 * std::sqrt(2.0 * 10800.0) * (120.0 - 60.0);
    EXPECT_NEAR(e.p.sigh(1), expect, 0.005 * expect);

    // Beyond twice the time scale the growth is linear with factor 0.5.
    const float before = e.p.sigh(1);
    e.p.page(1) = 400;
    pufdsp(1, c.meto, 10.0f, c.zmdl, c.zsfc, c.nlvl, c.metz, c.zsg, e.p, 1, 1);
    EXPECT_NEAR(e.p.sigh(1) - before, 1.5f * 0.5f * 600.0f, 0.01f);
}

TEST(PuffGrowth, VerticalGrowthOverOneHour) {
    // With a uniform variance each sub-step adds 2 wmix^2 vscale delt / H^2
    // to sigw^2, so one hour adds 2 wmix^2 vscale 3600 / H^2 whatever the
    // sub-steps; the centre stays. H is the depth of the column above the
    // ground, over flat ground or a plateau.
    for (float terrain : {0.0f, 1500.0f}) {
        for (float wmix : {0.04f, 0.2f, 0.5f}) {
            dsptest::fresh_state();
            stblen.vscale = 100.0f;
            Column c = deep_column(wmix, terrain);
            Puff e(1, 60, 0.5f, 0.01f);
            pufdsp(0, c.meto, 60.0f, c.zmdl, c.zsfc, c.nlvl, c.metz, c.zsg, e.p, 1, 1);
            const double h = 5000.0;
            const double expect =
                std::sqrt(0.01 * 0.01 + 2.0 * wmix * wmix * 100.0 * 3600.0 / (h * h));
            EXPECT_NEAR(e.p.sigw(1), expect, 2e-5 * expect + 1e-7) << wmix << " " << terrain;
            EXPECT_NEAR(e.p.zpos(1), 0.5f, 1e-6f);
        }
    }
}

TEST(PuffGrowth, SpreadReachingTheGroundKeepsItsBottomThere) {
    // One sub-step (the limit 0.125 x 1000^2 / 0.01 / 100 s exceeds 60 s):
    // the new half-spread from the centre is 1.54 x sqrt(sigw^2 + 2 x 0.01^2
    // x 100 x 60 / 5000^2); the bottom is cut at the ground.
    dsptest::fresh_state();
    stblen.vscale = 100.0f;
    Column c = deep_column(0.01f);
    Puff e(2, 30, 0.995f, 0.01f);
    pufdsp(0, c.meto, 1.0f, c.zmdl, c.zsfc, c.nlvl, c.metz, c.zsg, e.p, 1, 1);
    const double vt = std::sqrt(1e-4 + 2.0 * 1e-4 * 100.0 * 60.0 / 25e6);
    const double top = 0.995 - 1.54 * vt;
    EXPECT_NEAR(e.p.zpos(1), (top + 1.0) / 2.0, 1e-6);
    EXPECT_NEAR(e.p.sigw(1), (1.0 - top) / 1.54 / 2.0, 1e-6);
}

TEST(PuffGrowth, SubStepDividesTheStep) {
    struct Case {
        float dt, limit, delt;
        int32_t knum;
    } cases[] = {
        {3600.0f, 700.0f, 600.0f, 6}, {3600.0f, 0.3f, 1.0f, 3600}, {600.0f, 1e6f, 600.0f, 1},
        {3600.0f, 7.4f, 6.0f, 600},   {0.0f, 5.0f, 1.0f, 0},       {60.0f, -3.0f, 1.0f, 60},
    };
    for (const Case& cs : cases) {
        float delt = 0.0f;
        int32_t knum = -1;
        puff_substep(cs.dt, cs.limit, delt, knum);
        EXPECT_EQ(delt, cs.delt) << cs.dt << " " << cs.limit;
        EXPECT_EQ(knum, cs.knum) << cs.dt << " " << cs.limit;
    }
}

TEST(PuffGrowth, VerticalGrowthNeedsTheHeightCoordinate) {
    dsptest::fresh_state();
    Column c = deep_column(1.0f);
    Puff e(1, 60, 0.5f, 0.01f);
    testing::internal::CaptureStdout();
    std::string text;
    try {
        pufdsp(0, c.meto, 10.0f, c.zmdl, c.zsfc, c.nlvl, c.metz, c.zsg, e.p, 1, 2);
    } catch (const StopRequest& r) {
        text = r.text;
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(text, "ERROR pufdsp: only vcoord=1 supported");
    EXPECT_EQ(out, "ERROR pufdsp: only vcoord=1 supported\n");

    // A horizontal puff grows on any vertical coordinate.
    Puff h(3, 60, 0.5f, 0.01f);
    c.meto.umix = 1.0f;
    pufdsp(0, c.meto, 10.0f, c.zmdl, c.zsfc, c.nlvl, c.metz, c.zsg, h.p, 1, 2);
    EXPECT_GT(h.p.sigh(1), 0.0f);
}

TEST(PuffDeletion, KeepsActiveYoungElementsWithMassInOrder) {
    // khmax 10 hours, fmass 0.
    struct Elem {
        int32_t pgrd, page, hdwp;
        float mass;
        bool kept;
    } elems[] = {
        {1, 60, 0, 1.0f, true},     // kept
        {0, 60, 0, 1.0f, false},    // inactive
        {2, 599, 1, 2.0f, true},    // just under 10 hours
        {1, 600, 0, 1.0f, false},   // exactly 10 hours
        {1, -599, 3, 1.0f, true},   // age by its magnitude
        {1, -600, 3, 1.0f, false},
        {1, 5, 0, 0.0f, false},     // no mass
        {1, 5, 0, -1.0f, false},
        {3, 5, 6, 0.0f, true},      // a sampler keeps its slot without mass
        {1, 5, 4, 1e-30f, true},
    };
    const int32_t n = static_cast<int32_t>(std::size(elems));
    Particles p = dsptest::particles(n);
    for (int32_t i = 1; i <= n; ++i) {
        const Elem& e = elems[i - 1];
        p.pgrd(i) = e.pgrd;
        p.page(i) = e.page;
        p.hdwp(i) = e.hdwp;
        p.mass(1, i) = e.mass;
        p.xpos(i) = static_cast<float>(i);
        p.ypos(i) = 2.0f * i;
        p.zpos(i) = 0.01f * i;
        p.sigh(i) = 3.0f * i;
        p.sigu(i) = 4.0f * i;
        p.sigv(i) = 5.0f * i;
        p.sigw(i) = 6.0f * i;
        p.ptyp(i) = 100 + i;
        p.nsort(i) = n + 1 - i;
    }
    pufdel(p, 10, 0.0f);
    int32_t j = 0;
    for (int32_t i = 1; i <= n; ++i) {
        const Elem& e = elems[i - 1];
        if (!e.kept) continue;
        ++j;
        SCOPED_TRACE(i);
        EXPECT_EQ(p.xpos(j), static_cast<float>(i));
        EXPECT_EQ(p.ypos(j), 2.0f * i);
        EXPECT_EQ(p.zpos(j), 0.01f * i);
        EXPECT_EQ(p.sigh(j), 3.0f * i);
        EXPECT_EQ(p.sigu(j), 4.0f * i);
        EXPECT_EQ(p.sigv(j), 5.0f * i);
        EXPECT_EQ(p.sigw(j), 6.0f * i);
        EXPECT_EQ(p.ptyp(j), 100 + i);
        EXPECT_EQ(p.pgrd(j), e.pgrd);
        EXPECT_EQ(p.page(j), e.page);
        EXPECT_EQ(p.hdwp(j), e.hdwp);
        EXPECT_EQ(p.mass(1, j), e.mass);
        EXPECT_EQ(p.nsort(j), j);
    }
    EXPECT_EQ(p.kpm, j);
    EXPECT_EQ(j, 5);
}

TEST(PuffDeletion, NothingDroppedKeepsTheCountAndNumbersTheOrder) {
    Particles p = dsptest::particles(4);
    for (int32_t i = 1; i <= 4; ++i) {
        p.mass(1, i) = 1.0f;
        p.nsort(i) = 5 - i;
    }
    pufdel(p, 9999, 0.0f);
    EXPECT_EQ(p.kpm, 4);
    for (int32_t i = 1; i <= 4; ++i) EXPECT_EQ(p.nsort(i), i);
}

TEST(PuffConversion, ConvertsAtExactlyTheConversionAge) {
    testfs::TempDir dir("pufconv");
    ASSERT_TRUE(open_text_out(funits::kMessage, dir.path("MESSAGE")));
    const int32_t conage = 48 * 60;
    struct Elem {
        int32_t hdwp, page, after;
    } toward_puff[] = {
        {103, conage, 3}, {104, conage + 10, 4}, {103, conage - 1, 103},
        {104, -conage, 104}, {0, conage, 0}, {130, conage, 130},
    },
      toward_particle[] = {
          {130, conage, 0}, {140, conage + 1, 0}, {140, conage - 1, 140},
          {103, conage, 103}, {3, conage, 3},
      };
    auto run = [&](auto& elems, bool to_puff) {
        const int32_t n = static_cast<int32_t>(std::size(elems));
        Particles p = dsptest::particles(n);
        for (int32_t i = 1; i <= n; ++i) {
            p.hdwp(i) = elems[i - 1].hdwp;
            p.page(i) = elems[i - 1].page;
            p.sigu(i) = p.sigv(i) = p.sigw(i) = 0.3f;
            p.sigh(i) = 50.0f;
        }
        if (to_puff)
            parpuf(p, conage);
        else
            pufpar(p, conage);
        for (int32_t i = 1; i <= n; ++i) {
            SCOPED_TRACE(i);
            const bool converted = elems[i - 1].after != elems[i - 1].hdwp;
            EXPECT_EQ(p.hdwp(i), elems[i - 1].after);
            EXPECT_EQ(p.sigu(i), converted ? 0.0f : 0.3f);
            EXPECT_EQ(p.sigv(i), converted ? 0.0f : 0.3f);
            EXPECT_EQ(p.sigw(i), converted ? 0.0f : 0.3f);
            EXPECT_EQ(p.sigh(i), 50.0f);
        }
    };
    run(toward_puff, true);
    run(toward_particle, false);
    // No element of a mixed mode: no notice.
    Particles none = dsptest::particles(2);
    parpuf(none, conage);
    pufpar(none, conage);
    close_unit(funits::kMessage);
    EXPECT_EQ(testfs::read_file(dir.path("MESSAGE")),
              " NOTICE parpuf: 2 unconverted particles\n"
              " NOTICE pufpar: 1 unconverted puffs\n");
}
