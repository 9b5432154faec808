// Turbulent dispersion of particles: statistics of the horizontal and
// vertical motion with fixed seeds, the well-mixed state, drift, footprint,
// moisture, mass weight, the order of the random draws, convective
// redistribution, and the extended column and the ground on eta levels.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "common/metval.h"
#include "common/random.h"
#include "common/records.h"
#include "common/stop.h"
#include "dispersion/pardsp.h"
#include "dsp_fixture.h"
#include "metinput/wrfeta.h"

using namespace karv;
using dsptest::Column;

namespace {

constexpr int32_t kSeed = 7;

struct Out {
    float sigmaw = -1, sigmau = -1, samptt = -1, samptt2 = -1, sphu = -1, foot = -1;
};

Out step(Column& c, Particles& p, int32_t kp, int32_t mode, float dtm, float tlfrac = 0.1f,
         float veght = 0.5f, bool rams = false, int32_t vcoord = 1) {
    Out o;
    pardsp(c.meto, c.metz, dtm, c.zmdl, c.zsfc, c.nlvl, c.zsg, c.zsg_full, c.dzsg_full, p, kp,
           mode, tlfrac, kSeed, o.sigmaw, o.sigmau, o.samptt, o.samptt2, veght, rams,
           c.tempnext, o.sphu, o.foot, vcoord);
    return o;
}

// Sample standard deviation about the mean.
double spread(const std::vector<double>& x) {
    double m = 0.0;
    for (double v : x) m += v;
    m /= static_cast<double>(x.size());
    double s = 0.0;
    for (double v : x) s += (v - m) * (v - m);
    return std::sqrt(s / static_cast<double>(x.size() - 1));
}

// Levels 20 km apart under a 50 km top (above the ground): nothing reaches a
// level in a step.
Column open_column(float sigw, float tl, float terrain = 0.0f) {
    Column c({100.0f, 20000.0f, 40000.0f}, 50000.0f + terrain, terrain);
    for (int32_t k = 1; k <= c.nlvl; ++k) c.set(k, sigw, tl, 1.0f);
    c.mixed_layer(50.0f);
    return c;
}

}  // namespace

TEST(ParticleDispersion, HorizontalSpreadOfNewElements) {
    // u(n) = a u(n-1) + sqrt(1 - a^2) g(n), a = exp(-600 / 10800), from rest,
    // 18 moves of 600 s: var x = 600^2 (1 - a^2) / (1 - a)^2 sum (1 - a^m)^2,
    // a spread of 6468.4 m.
    // On square cells of 1 km, and on cells of 1 x 2.5 km with twice the
    // north-south sigma: the spread in metres scales with sigma, whatever the
    // cell's shape.
    struct Case {
        float gdisx, gdisy, umix, vmix;
    } cases[] = {{1000.0f, 1000.0f, 1.0f, 1.0f}, {1000.0f, 2500.0f, 1.0f, 4.0f}};
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.gdisy);
        dsptest::fresh_state();
        Column c = open_column(0.5f, 1.0e5f);
        c.meto.umix = cs.umix;
        c.meto.vmix = cs.vmix;
        c.meto.gdisx = cs.gdisx;
        c.meto.gdisy = cs.gdisy;
        const int32_t n = 10000;
        Particles p = dsptest::particles(n);
        std::vector<double> x, y;
        for (int32_t i = 1; i <= n; ++i) {
            p.zpos(i) = c.sigma(10000.0f);
            for (int s = 0; s < 18; ++s) step(c, p, i, 0, 10.0f);
            x.push_back(cs.gdisx * p.xpos(i));
            y.push_back(cs.gdisy * p.ypos(i));
        }
        const double sx = 6468.4 * std::sqrt(cs.umix), sy = 6468.4 * std::sqrt(cs.vmix);
        EXPECT_NEAR(spread(x), sx, 3.0 * sx / std::sqrt(2.0 * n));
        EXPECT_NEAR(spread(y), sy, 3.0 * sy / std::sqrt(2.0 * n));
        EXPECT_EQ(stblen.hscale, 10800.0f);
    }
}

TEST(ParticleDispersion, VerticalSpreadInAUniformColumn) {
    // Stationary turbulence, sigma w 0.5 m/s, time scale 100 s, 10 minutes:
    // var z = 2 sigw^2 T^2 (t/T - 1 + exp(-t/T)), a spread of 158.2 m.
    // Over flat ground and over a plateau of 2000 m the spread in metres
    // above the ground is the same.
    for (const float terrain : {0.0f, 2000.0f}) {
        SCOPED_TRACE(terrain);
        dsptest::fresh_state();
        Column c = open_column(0.5f, 100.0f, terrain);
        const int32_t n = 10000;
        Particles p = dsptest::particles(n);
        std::vector<double> z;
        for (int32_t i = 1; i <= n; ++i) {
            p.zpos(i) = c.sigma(10000.0f);
            p.wwprev(i) = gasdev(kSeed, 1.0f);
            const Out o = step(c, p, i, 3, 10.0f);
            z.push_back(c.height(p.zpos(i)));
            if (i == 1) {
                EXPECT_EQ(o.sigmaw, 0.5f);
                EXPECT_EQ(o.samptt2, 100.0f);
                EXPECT_EQ(stblen.vscale, 100.0f);
            }
        }
        const double sd = spread(z);
        EXPECT_NEAR(sd, 158.15, 3.0 * 158.15 / std::sqrt(2.0 * n));
    }
}

TEST(ParticleDispersion, WellMixedAcrossDensityAndTurbulenceSteps) {
    // sigma w steps from 0.6 to 1.2 m/s at 600 m, density from 1.2 to 0.8
    // kg/m3 at 1200 m, top at 1500 m. Started in proportion to density, the
    // elements stay so over four hours (about one and a half mixing times):
    // each 300 m band holds its share of the column mass. The sub-steps are
    // short beside the layers (tlfrac 0.02: 12 s, under 15 m of travel).
    struct Case {
        bool rams;
        std::vector<float> heights;
    } cases[] = {
        {false, {100.0f, 300.0f, 600.0f, 900.0f, 1200.0f, 1500.0f}},
        {true, {300.0f, 600.0f, 900.0f, 1200.0f, 1500.0f}},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.rams ? "rams" : "levels");
        dsptest::fresh_state();
        Column c(cs.heights, 2000.0f);
        // The value of level k holds for the layer below it (RAMS) or for
        // the layer above it; either way the bands below get these values.
        for (int32_t k = 1; k <= c.nlvl; ++k) {
            const float z = cs.rams ? cs.heights[k - 1] : cs.heights[k - 1] + 1.0f;
            const float zband = cs.rams ? z - 1.0f : z;
            c.set(k, zband <= 600.0f ? 0.6f : 1.2f, 600.0f, zband <= 1200.0f ? 1.2f : 0.8f);
        }
        c.mixed_layer(1500.0f);
        const double mass[5] = {360.0, 360.0, 360.0, 360.0, 240.0};
        const double total = 1680.0;
        const int32_t n = 20000;
        Particles p = dsptest::particles(n);
        for (int32_t i = 1; i <= n; ++i) {
            // Inverse of the cumulative mass.
            const double m = ran3(kSeed) * total;
            const double z = m < 1440.0 ? m / 1.2 : 1200.0 + (m - 1440.0) / 0.8;
            p.zpos(i) = c.sigma(static_cast<float>(z));
            p.wwprev(i) = gasdev(kSeed, 1.0f);
        }
        int32_t out_of_column = 0;
        for (int32_t i = 1; i <= n; ++i) {
            for (int s = 0; s < 16; ++s) {
                step(c, p, i, 3, 15.0f, 0.02f, 0.5f, cs.rams);
                if (p.zpos(i) > 1.0f || p.zpos(i) < c.zsg(c.nlvl)) ++out_of_column;
            }
        }
        EXPECT_EQ(out_of_column, 0);
        int32_t count[5] = {};
        for (int32_t i = 1; i <= n; ++i) {
            const int b = std::min(4, static_cast<int>(c.height(p.zpos(i)) / 300.0f));
            ++count[b];
        }
        for (int b = 0; b < 5; ++b) {
            const double q = mass[b] / total;
            const double sd = std::sqrt(n * q * (1.0 - q));
            EXPECT_NEAR(count[b], n * q, 3.0 * sd) << "band " << b;
        }
    }
}

TEST(ParticleDispersion, DriftOnlyIsTheWindTimesTheStep) {
    // Half the step with the start winds, half with the end winds, in the
    // direction of time; a step of -0.5 minutes drifts forward.
    struct Case {
        int32_t mode;
        float dtm, dx, dy;
    } cases[] = {
        {0, 10.0f, 30.0f, 15.0f},  {3, 10.0f, 30.0f, 15.0f}, {4, 20.0f, 60.0f, 30.0f},
        {0, -10.0f, -30.0f, -15.0f}, {3, -60.0f, -180.0f, -90.0f}, {4, -0.5f, 1.5f, 0.75f},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.mode * 1000 + cs.dtm);
        dsptest::fresh_state();
        Column c = open_column(0.0f, 100.0f);  // sigma w 0 becomes 0.001 m/s
        c.wind(2.0f, 4.0f, 1.0f, 2.0f);
        Particles p = dsptest::particles(1);
        p.xpos(1) = 50.0f;
        p.ypos(1) = 60.0f;
        p.zpos(1) = c.sigma(10000.0f);
        step(c, p, 1, cs.mode, cs.dtm);
        EXPECT_NEAR(p.xpos(1) - 50.0f, cs.dx, 1e-5f * std::fabs(cs.dx));
        EXPECT_NEAR(p.ypos(1) - 60.0f, cs.dy, 1e-5f * std::fabs(cs.dy));
        EXPECT_NEAR(c.height(p.zpos(1)), 10000.0f, 1.0f);
    }
}

TEST(ParticleDispersion, DriftAcrossTheLevelInsertedAtTheMixedLayerTop) {
    // Levels at 100, 2100 and 4100 m with u = 0, 1 and 3 grid units per minute.
    // A level is inserted 5 % of the way from the first level at or above the
    // mixed-layer top to the next one, with the upper level's wind; the drift
    // is linear in height between the levels around the element.
    struct Case {
        float zml, z;
        float zb, ub, zt, ut;  // the levels around the element and their winds
    } cases[] = {
        {50.0f, 150.0f, 100.0f, 0.0f, 200.0f, 1.0f},       // inserted at 200 m
        {50.0f, 1150.0f, 200.0f, 1.0f, 2100.0f, 1.0f},
        {1500.0f, 1100.0f, 100.0f, 0.0f, 2100.0f, 1.0f},   // inserted at 2200 m
        {1500.0f, 2150.0f, 2100.0f, 1.0f, 2200.0f, 3.0f},
        {1500.0f, 3150.0f, 2200.0f, 3.0f, 4100.0f, 3.0f},
    };
    const float u[] = {0.0f, 1.0f, 3.0f};
    for (const Case& cs : cases) {
        SCOPED_TRACE(testing::Message() << cs.zml << " " << cs.z);
        dsptest::fresh_state();
        Column c({100.0f, 2100.0f, 4100.0f}, 10000.0f);
        for (int32_t k = 1; k <= c.nlvl; ++k) {
            c.set(k, 0.0f, 600.0f, 1.0f);  // sigma w 0 becomes 0.001 m/s
            c.metz(k).uuprev = c.metz(k).uunext = u[k - 1];
        }
        c.mixed_layer(cs.zml);
        Particles p = dsptest::particles(1);
        p.zpos(1) = c.sigma(cs.z);
        step(c, p, 1, 3, 10.0f, 10.0f);
        const float want = 10.0f * (cs.ub + (cs.ut - cs.ub) * (cs.z - cs.zb) / (cs.zt - cs.zb));
        EXPECT_NEAR(p.xpos(1), want, 0.01f);  // the residual turbulence moves it by centimetres
    }
}

TEST(ParticleDispersion, DriftBelowTheFirstLevelFallsToZeroAtTheGround) {
    dsptest::fresh_state();
    Column c = open_column(0.0f, 100.0f);
    c.wind(3.0f, 3.0f, 0.0f, 0.0f);
    Particles p = dsptest::particles(1);
    p.zpos(1) = c.sigma(25.0f);  // a quarter of the first level's height
    step(c, p, 1, 3, 10.0f);
    // The residual turbulence (0.001 m/s) moves it by well under a metre.
    EXPECT_NEAR(p.xpos(1), 0.25f * 3.0f * 10.0f, 0.1f);
}

TEST(ParticleDispersion, ModesThatDoNotMoveReturnAtOnce) {
    for (int32_t mode : {1, 2, 5, 6}) {
        SCOPED_TRACE(mode);
        dsptest::fresh_state();
        stblen.vscale = 321.0f;
        Column c = open_column(0.5f, 100.0f);
        c.meto.umix = c.meto.vmix = 1.0f;
        c.metz(2).sigw = c.metz(3).sigwprev = 0.0f;
        c.metz(1).tl = c.metz(2).tlprev = 0.0f;
        Particles p = dsptest::particles(1);
        p.xpos(1) = 5.0f;
        p.zpos(1) = 0.7f;
        p.wwprev(1) = 0.4f;
        const Out o = step(c, p, 1, mode, 10.0f);
        EXPECT_EQ(o.sigmaw, 0.0f);
        EXPECT_EQ(o.samptt, 0.0f);
        EXPECT_EQ(o.samptt2, 0.0f);
        EXPECT_EQ(o.foot, 0.0f);
        EXPECT_EQ(stblen.vscale, 100.0f);
        EXPECT_EQ(c.metz(2).sigw, 0.001f);
        EXPECT_EQ(c.metz(3).sigwprev, 0.001f);
        EXPECT_EQ(c.metz(1).tl, 100.0f);
        EXPECT_EQ(c.metz(2).tlprev, 100.0f);
        EXPECT_EQ(p.xpos(1), 5.0f);
        EXPECT_EQ(p.zpos(1), 0.7f);
        EXPECT_EQ(p.wwprev(1), 0.4f);
        // No draw was taken.
        const float next = ran3(kSeed);
        random_reset();
        EXPECT_EQ(next, ran3(kSeed));
    }
}

TEST(ParticleDispersion, ZeroStepMovesNothingButDrawsTheHorizontalDeviates) {
    for (int32_t mode : {0, 3}) {
        SCOPED_TRACE(mode);
        dsptest::fresh_state();
        Column c = open_column(0.5f, 100.0f);
        c.meto.umix = c.meto.vmix = 1.0f;
        c.wind(2.0f, 2.0f, 2.0f, 2.0f);
        Particles p = dsptest::particles(1);
        p.zpos(1) = c.sigma(10000.0f);
        p.wwprev(1) = 0.3f;
        const Out o = step(c, p, 1, mode, 0.0f);
        EXPECT_EQ(p.xpos(1), 0.0f);
        EXPECT_EQ(p.ypos(1), 0.0f);
        EXPECT_EQ(p.zpos(1), c.sigma(10000.0f));
        EXPECT_EQ(o.samptt, 0.0f);
        EXPECT_EQ(o.samptt2, 0.0f);
        EXPECT_EQ(o.foot, 0.0f);
        EXPECT_FLOAT_EQ(p.wwprev(1), 0.3f);
        const float next = gasdev(kSeed, 1.0f);
        random_reset();
        if (mode == 0) {
            gasdev(kSeed, 1.0f);
            gasdev(kSeed, 1.0f);
        }
        EXPECT_EQ(next, gasdev(kSeed, 1.0f));
    }
}

TEST(ParticleDispersion, DrawOrderUThenVThenOneWPerSubStepThenConvection) {
    // One sub-step per half step (time scale 600 s, tlfrac 10): the
    // deviates of a fresh sequence go to u, v, w of pass 1, w of pass 2, and
    // the next uniform to the convective redistribution.
    dsptest::fresh_state();
    std::vector<float> g;
    for (int i = 0; i < 4; ++i) g.push_back(gasdev(kSeed, 1.0f));
    const float u = ran3(kSeed);
    random_reset();

    Column c = open_column(0.5f, 600.0f);
    c.meto.umix = 4.0f;
    c.meto.vmix = 1.0f;
    c.meto.zlocnext = 3000.0f;
    c.mixed_layer(1000.0f);
    Particles p = dsptest::particles(1);
    p.zpos(1) = c.sigma(1500.0f);
    p.wwprev(1) = 0.5f;
    p.convdur(1) = 30.0f;
    p.sigu(1) = 1.0f;
    const Out o = step(c, p, 1, 0, 10.0f, 10.0f);

    const double ah = std::exp(-600.0 / 10800.0), bh = std::sqrt(1.0 - ah * ah);
    EXPECT_NEAR(p.sigu(1), 1.0 * ah + bh * 2.0 * g[0], 1e-5);
    EXPECT_NEAR(p.sigv(1), bh * 1.0 * g[1], 1e-5);
    EXPECT_NEAR(o.sigmau, 2.0f, 1e-6f);
    const double av = std::exp(-300.0 / 600.0), bv = std::sqrt(1.0 - av * av);
    const double w1 = 0.5 * 0.5 * av + bv * 0.5 * g[2];
    const double w2 = w1 * av + bv * 0.5 * g[3];
    EXPECT_NEAR(p.sigw(1), w2, 1e-5);
    EXPECT_NEAR(p.wwprev(1), w2 / 0.5, 2e-5);
    const double zz = -9200.0 * std::log(1.0 - u * (1.0 - std::exp(-3000.0 / 9200.0)));
    EXPECT_NEAR(c.height(p.zpos(1)), zz, 0.05);
    EXPECT_EQ(p.convdur(1), 0.0f);
}

TEST(ParticleDispersion, ConvectiveRedistributionBelowTheCloudTop) {
    // Heights from U: F(z) = (1 - exp(-z/9200)) / (1 - exp(-zloc/9200)),
    // also in a column of a single internal level.
    for (const int32_t levels : {3, 1}) {
        SCOPED_TRACE(levels);
        dsptest::fresh_state();
        Column c = levels == 3 ? open_column(0.001f, 100.0f) : Column({100.0f}, 50000.0f);
        c.set(1, 0.001f, 100.0f, 1.0f);
        c.mixed_layer(800.0f);
        c.meto.zlocnext = 3000.0f;
        const int32_t n = 10000;
        Particles p = dsptest::particles(n);
        int32_t below[2] = {};
        const float zq[2] = {1000.0f, 2000.0f};
        for (int32_t i = 1; i <= n; ++i) {
            p.zpos(i) = c.sigma(50.0f);
            p.convdur(i) = 10.0f;
            step(c, p, i, 3, 10.0f);
            const float z = c.height(p.zpos(i));
            ASSERT_GE(z, 0.0f);
            ASSERT_LE(z, 3000.01f);
            for (int q = 0; q < 2; ++q) below[q] += z < zq[q];
            ASSERT_EQ(p.convdur(i), 0.0f);
        }
        for (int q = 0; q < 2; ++q) {
            const double f = (1.0 - std::exp(-zq[q] / 9200.0)) / (1.0 - std::exp(-3000.0 / 9200.0));
            EXPECT_NEAR(below[q], n * f, 3.0 * std::sqrt(n * f * (1.0 - f)));
        }
    }
}

TEST(ParticleDispersion, ConvectionOnlyWhenTheCloudTopIsAboveMixedLayerAndElement) {
    struct Case {
        float convdur, zloc, zml1, zml2, z;
    } cases[] = {
        {0.0f, 3000.0f, 500.0f, 500.0f, 50.0f},    // nothing pending
        {10.0f, -999.0f, 500.0f, 500.0f, 50.0f},   // no cloud top
        {10.0f, 3000.0f, 500.0f, 3000.5f, 50.0f},  // within the mixed layer
        {10.0f, 3000.0f, 500.0f, 500.0f, 3500.0f}, // element above it
    };
    for (const Case& cs : cases) {
        dsptest::fresh_state();
        Column c = open_column(0.001f, 100.0f);
        c.meto.zmlprev = cs.zml1;
        c.meto.zmlnext = cs.zml2;
        c.meto.zlocnext = cs.zloc;
        Particles p = dsptest::particles(1);
        p.zpos(1) = c.sigma(cs.z);
        p.convdur(1) = cs.convdur;
        step(c, p, 1, 4, 10.0f);
        EXPECT_NEAR(c.height(p.zpos(1)), cs.z, 1.0f) << cs.zloc << " " << cs.z;
        EXPECT_EQ(p.convdur(1), 0.0f);
    }
}

TEST(ParticleDispersion, TimeAndFootprintBelowTheFootprintLayer) {
    // A dry column of uniform density 1.2 kg/m3: the air below the layer
    // height h weighs 1.2 h kg/m2, so a whole step of 10 minutes below it
    // gives 0.02884 x 600 / (1.2 h).
    struct Case {
        float veght, z;
        bool below;
        float h;
    } cases[] = {
        {0.5f, 20.0f, true, 500.0f},    // half the 1000 m mixed layer
        {50.0f, 20.0f, true, 50.0f},    // metres
        {50.0f, 100.0f, false, 50.0f},
        {9.0f, 20.0f, true, 4500.0f},   // 9 mixed layers, capped at 0.9 of the top
        {9.5f, 8.0f, true, 9.5f},       // metres, never capped
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.veght);
        dsptest::fresh_state();
        Column c({100.0f, 2000.0f, 4000.0f}, 5000.0f);
        for (int32_t k = 1; k <= c.nlvl; ++k) c.set(k, 0.0f, 100.0f, 1.2f);
        c.mixed_layer(1000.0f);
        Particles p = dsptest::particles(1);
        p.zpos(1) = c.sigma(cs.z);
        testing::internal::CaptureStdout();
        const Out o = step(c, p, 1, 3, 10.0f, 0.1f, cs.veght);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NEAR(o.samptt, cs.below ? 10.0f : 0.0f, 1e-4f);
        const float foot = cs.below ? 0.02884f * 600.0f / (1.2f * cs.h) : 0.0f;
        EXPECT_NEAR(o.foot, foot, 1e-4f * foot);
        if (cs.veght == 9.0f) {
            const std::string line =
                " VEGHTZgtZMDL*0.9:Adjusting VEGHTZ= 9.0 * 1000.0 to 0.9*ZMDL= 4500.0\n";
            EXPECT_EQ(out, line + line);
        } else {
            EXPECT_EQ(out, "");
        }
    }
}

TEST(ParticleDispersion, MixingRatioAtTheElementsLevel) {
    // The end-of-step column at 850 hPa and 280 K (and 500 hPa, 250 K), from
    // its potential temperature and density; saturation from Bolton's
    // formula over water and Murphy and Koop's over ice.
    struct Case {
        float p, t, rh;
        double es;
    } cases[] = {
        {850.0f, 280.0f, 0.8f, 6.112 * std::exp(17.67 * 6.85 / (6.85 + 243.5))},
        {500.0f, 250.0f, 0.8f,
         std::exp(9.550426 - 5723.265 / 250.0 + 3.53068 * std::log(250.0) - 0.00728332 * 250.0) /
             100.0},
    };
    for (const Case& cs : cases) {
        dsptest::fresh_state();
        Column c = open_column(0.001f, 100.0f);
        for (int32_t k = 1; k <= c.nlvl; ++k) {
            bset& m = c.metz(k);
            m.pres = cs.p;
            m.temp = cs.t;
            m.rhfr = m.rhfrprev = cs.rh;
            m.dens = m.densprev = cs.p * 100.0f / (287.04f * cs.t);
        }
        end_potential_temperature(c.metz, c.nlvl, c.tempnext);
        for (int32_t k = 1; k <= c.nlvl; ++k) c.metz(k).tempprev = c.tempnext(k);
        Particles p = dsptest::particles(1);
        p.zpos(1) = c.sigma(10000.0f);
        const Out o = step(c, p, 1, 3, 10.0f);
        const double e = cs.rh * cs.es;
        EXPECT_NEAR(o.sphu, 0.622 * e / (cs.p - e), 0.01 * 0.622 * e / (cs.p - e)) << cs.p;
    }
}

// Without a profile handed in, the end-of-step potential temperature is
// worked out at the levels read, with the same values as the profile of
// end_potential_temperature: a column whose levels all differ, elements at
// several heights, both directions.
TEST(ParticleDispersion, EndTemperatureWithoutAProfileIsTheProfilesOwn) {
    for (const float z : {20.0f, 300.0f, 2500.0f, 15000.0f}) {
        for (const float dtm : {10.0f, -10.0f}) {
            Out out[2];
            float zend[2] = {0, 0};
            for (int way = 0; way < 2; ++way) {
                dsptest::fresh_state();
                Column c({50.0f, 400.0f, 1500.0f, 5000.0f, 12000.0f}, 20000.0f);
                for (int32_t k = 1; k <= c.nlvl; ++k) {
                    bset& m = c.metz(k);
                    m.pres = 1000.0f - 120.0f * static_cast<float>(k);
                    m.temp = 295.0f - 9.0f * static_cast<float>(k);
                    m.rhfr = m.rhfrprev = 0.3f + 0.1f * static_cast<float>(k);
                    m.dens = m.densprev = m.pres * 100.0f / (287.04f * m.temp);
                    m.sigw = m.sigwprev = 0.4f;
                    m.tl = m.tlprev = 50.0f;
                }
                c.mixed_layer(1000.0f);
                end_potential_temperature(c.metz, c.nlvl, c.tempnext);
                for (int32_t k = 1; k <= c.nlvl; ++k) c.metz(k).tempprev = c.tempnext(k) - 3.0f;
                Particles p = dsptest::particles(1);
                p.zpos(1) = c.sigma(z);
                Out& o = out[way];
                if (way == 0) {
                    o = step(c, p, 1, 3, dtm);
                } else {
                    pardsp(c.meto, c.metz, dtm, c.zmdl, c.zsfc, c.nlvl, c.zsg, c.zsg_full, c.dzsg_full, p, 1, 3,
                           0.1f, kSeed, o.sigmaw, o.sigmau, o.samptt, o.samptt2, 0.5f, false, o.sphu, o.foot, 1,
                           true, true);
                }
                zend[way] = p.zpos(1);
            }
            EXPECT_EQ(out[1].sphu, out[0].sphu) << z << " " << dtm;
            EXPECT_EQ(zend[1], zend[0]) << z << " " << dtm;
            EXPECT_EQ(out[1].foot, out[0].foot) << z << " " << dtm;
        }
    }
}

TEST(ParticleDispersion, MassWeightFromTheLayersMassBudget) {
    // One sub-step per half step: the weight grows by (1 + d x 5)^2 with the
    // budget d of the level above the element, or of the first level below it.
    struct Case {
        float z, dtm, d;
    } cases[] = {
        {10000.0f, 10.0f, 0.002f}, {10000.0f, -10.0f, 0.002f}, {50.0f, 10.0f, 0.001f},
        // Levels 20000 and 40000 m: the budget of 40000 m, not of the one below.
        {30000.0f, 10.0f, 0.003f}, {30000.0f, -10.0f, 0.003f},
        // Under the level inserted above the mixed-layer top (1095 m), which
        // carries the budget of the data level above it.
        {500.0f, 10.0f, 0.002f}};
    for (const Case& cs : cases) {
        dsptest::fresh_state();
        Column c = open_column(0.0f, 600.0f);
        for (int32_t k = 1; k <= c.nlvl; ++k)
            c.metz(k).dmassprev = c.metz(k).dmassnext = 0.001f * static_cast<float>(k);
        Particles p = dsptest::particles(1);
        p.zpos(1) = c.sigma(cs.z);
        step(c, p, 1, 3, cs.dtm, 10.0f);
        EXPECT_NEAR(p.dmasswt(1), (1.0f + cs.d * 5.0f) * (1.0f + cs.d * 5.0f), 1e-6f) << cs.z;
    }
}

TEST(ParticleDispersion, RamsDensityLevelKeptWithinTheColumn) {
    // The horizontal sigma is divided by the start density of the level
    // above the element's fractional index, limited to the top level.
    struct Case {
        float zndx, sigmau;
    } cases[] = {{0.0f, 2.0f}, {1.5f, 1.0f}, {2.5f, 2.0f / 3.0f}, {3.0f, 2.0f / 3.0f}};
    for (const Case& cs : cases) {
        dsptest::fresh_state();
        Column c({300.0f, 600.0f, 900.0f}, 2000.0f);
        for (int32_t k = 1; k <= c.nlvl; ++k) c.set(k, 0.5f, 100.0f, static_cast<float>(k));
        c.meto.umix = 4.0f;
        c.meto.zndx = cs.zndx;
        c.mixed_layer(500.0f);
        Particles p = dsptest::particles(1);
        p.zpos(1) = c.sigma(450.0f);
        const Out o = step(c, p, 1, 0, 10.0f, 0.1f, 0.5f, true);
        EXPECT_FLOAT_EQ(o.sigmau, cs.sigmau) << cs.zndx;
    }
}

TEST(ParticleDispersion, EtaColumnOfUniformDensityMovesAsHeights) {
    // With a constant inverse density, eta is linear in height:
    // z = (1 - eta) mu alt0 / g. The same draws then give the same heights.
    const float h = 5000.0f, alt0 = 1.0f / 1.2f;
    const float mu = h * wrf_grav / alt0;
    auto run = [&](int32_t vcoord) {
        dsptest::fresh_state();
        Column c({100.0f, 400.0f, 1000.0f, 2000.0f, 3000.0f}, h);
        for (int32_t k = 1; k <= c.nlvl; ++k) {
            c.set(k, 0.8f, 200.0f, 1.2f);
            c.metz(k).alt0prev = c.metz(k).alt0next = alt0;
        }
        c.wind(1.0f, 1.0f, 0.0f, 0.0f);
        c.mixed_layer(700.0f);
        c.meto.muprev = c.meto.munext = mu;
        if (vcoord == 2) compute_zsgfull(c.zsg, c.nlvl, c.zsg_full, c.dzsg_full);
        Particles p = dsptest::particles(200);
        std::vector<float> z;
        for (int32_t i = 1; i <= 200; ++i) {
            p.zpos(i) = c.sigma(30.0f + 10.0f * i);
            p.wwprev(i) = 0.5f;
            for (int s = 0; s < 3; ++s) step(c, p, i, 3, 10.0f, 0.1f, 0.5f, false, vcoord);
            z.push_back(c.height(p.zpos(i)));
            z.push_back(p.xpos(i));
        }
        return z;
    };
    const std::vector<float> z1 = run(1), z2 = run(2);
    int32_t differ = 0;
    for (size_t i = 0; i < z1.size(); ++i) differ += std::fabs(z1[i] - z2[i]) > 0.5f;
    EXPECT_LE(differ, 4);  // a reflection decided by rounding may part a few
}

// Meteorology with a time scale far below any physical one ends the run
// instead of taking sub-steps without end.
TEST(ParticleDispersion, TimeScaleTooSmallForAnyStepEndsTheRun) {
    dsptest::fresh_state();
    Column c = open_column(0.5f, 1.0e-20f);
    Particles p = dsptest::particles(1);
    p.zpos(1) = c.sigma(10000.0f);
    try {
        step(c, p, 1, 3, 10.0f);
        FAIL() << "no stop";
    } catch (const StopRequest& s) {
        EXPECT_EQ(s.code, 900);
    }
    // A time scale of 1 s is still followed through the step.
    Column slow = open_column(0.5f, 1.0f);
    p.zpos(1) = slow.sigma(10000.0f);
    const Out o = step(slow, p, 1, 3, 10.0f);
    EXPECT_EQ(o.samptt2, 1.0f);
}

TEST(ParticleDispersion, MotionThatIsNotFiniteEndsTheElementWhereItsStepBegan) {
    // A vertical velocity or a distance to the next level that is not a
    // number reaches no layer: the element ends (grid 0) at its starting
    // position, with no velocity that is not finite, and no level outside
    // the profiles is read (the bounds-checked build would stop on level 0).
    const float nan = std::nanf(""), inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        float height, wwprev;
        bool nan_sigw, nan_depth;
    } cases[] = {
        {"velocity not a number near the ground", 50.0f, nan, false, false},
        {"infinite velocity near the ground", 50.0f, inf, false, false},
        {"velocity not a number aloft", 30000.0f, nan, false, false},
        {"sigma w not a number", 50.0f, 0.4f, true, false},
        {"column depth not a number", 50.0f, -0.4f, false, true},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.what);
        dsptest::fresh_state();
        Column c = open_column(0.5f, 100.0f);
        c.meto.umix = c.meto.vmix = 1.0f;
        if (cs.nan_sigw)
            for (int32_t k = 1; k <= c.nlvl; ++k) c.metz(k).sigwprev = nan;
        const float z0 = c.sigma(cs.height);
        if (cs.nan_depth) c.zsfc = nan;
        Particles p = dsptest::particles(1);
        p.xpos(1) = 5.0f;
        p.ypos(1) = 7.0f;
        p.zpos(1) = z0;
        p.wwprev(1) = cs.wwprev;
        step(c, p, 1, 0, 10.0f);
        EXPECT_EQ(p.pgrd(1), 0);
        EXPECT_EQ(p.xpos(1), 5.0f);
        EXPECT_EQ(p.ypos(1), 7.0f);
        EXPECT_EQ(p.zpos(1), z0);
        EXPECT_EQ(p.sigw(1), 0.0f);
        EXPECT_EQ(p.wwprev(1), 0.0f);
    }
    // A finite velocity keeps the element.
    dsptest::fresh_state();
    Column c = open_column(0.5f, 100.0f);
    Particles p = dsptest::particles(1);
    p.zpos(1) = c.sigma(50.0f);
    p.wwprev(1) = -0.4f;
    step(c, p, 1, 3, 10.0f);
    EXPECT_EQ(p.pgrd(1), 1);
    EXPECT_TRUE(std::isfinite(p.zpos(1)));
}

namespace {

// A WRF eta column of 30 layers whose eta thickness grows by 8 % a layer
// from 0.007 (about 60 m at the ground, 9 km deep), dry-air mass 1e5 Pa,
// with the half levels midway between the full levels as in the data. The
// inverse density of each layer follows one of the profiles below.
enum class Alt0 { smooth, noise, inversion, alternating };

struct EtaColumn {
    Column c{std::vector<float>(30, 0.0f), 10000.0f};
    float mu = 1.0e5f;
    Array<float> alt0;

    EtaColumn(Alt0 profile, float zml) {
        alt0.allocate(c.nlvl);
        std::mt19937 noise(8);
        float f = 1.0f, dz = 0.007f;
        for (int32_t k = 1; k <= c.nlvl; ++k) {
            const float ftop = f - dz;
            c.zsg(k) = 0.5f * (f + ftop);
            // Lighter air upward; the inversion is 4 % lighter air above eta 0.97.
            float a = 0.83f * (1.0f + 0.5f * (1.0f - c.zsg(k)));
            if (profile == Alt0::noise) a *= 1.0f + 0.01f * (2.0f * noise() / 4294967295.0f - 1.0f);
            if (profile == Alt0::inversion && c.zsg(k) < 0.97f) a *= 1.04f;
            if (profile == Alt0::alternating) a *= k % 2 ? 1.05f : 0.95f;
            alt0(k) = a;
            c.metz(k).alt0prev = c.metz(k).alt0next = a;
            f = ftop;
            dz *= 1.08f;
        }
        compute_zsgfull(c.zsg, c.nlvl, c.zsg_full, c.dzsg_full);
        for (int32_t k = 1; k <= c.nlvl; ++k) c.set(k, 0.5f, 60.0f, 1.0f / alt0(k));
        c.meto.muprev = c.meto.munext = mu;
        c.mixed_layer(zml);
    }

    float eta(float z) {
        float e = 0.0f;
        Array<float> zl, zf;
        agl2eta(z, e, mu, alt0, c.zsg, c.nlvl, c.zsg_full, c.dzsg_full, zl, zf, true);
        return e;
    }
};

const char* name(Alt0 a) {
    switch (a) {
        case Alt0::smooth: return "smooth";
        case Alt0::noise: return "1 % noise";
        case Alt0::inversion: return "inversion";
        default: return "alternating 5 %";
    }
}

}  // namespace

// With eta levels an element never ends a dispersion step below the ground,
// whatever the mixed-layer top (it decides where the extra level goes), the
// inverse-density profile and the release height.
TEST(ParticleDispersion, EtaElementsStayAboveTheGround) {
    for (float zml : {0.0f, 60.0f, 400.0f}) {
        for (Alt0 prof : {Alt0::smooth, Alt0::noise, Alt0::inversion, Alt0::alternating}) {
            for (float z0 : {5.0f, 20.0f, 150.0f}) {
                SCOPED_TRACE(std::string(name(prof)) + " zml " + std::to_string(zml) +
                             " release " + std::to_string(z0));
                dsptest::fresh_state();
                EtaColumn e(prof, zml);
                const int32_t n = 3000;
                Particles p = dsptest::particles(n);
                int32_t below = 0;
                float lowest = 1.0f;
                for (int32_t i = 1; i <= n; ++i) {
                    p.zpos(i) = e.eta(z0);
                    step(e.c, p, i, 3, 10.0f, 0.1f, 0.5f, false, 2);
                    below += p.zpos(i) > 1.0f;
                    lowest = std::max(lowest, p.zpos(i));
                }
                EXPECT_EQ(below, 0) << "deepest eta " << lowest;
            }
        }
    }
}

// The extended column of a pass is the data column with one level more:
// its full levels stay in order with one half level in every layer, and
// each level's eta gives the height the dispersion takes for the level,
// on the extended column and on the data column alike.
TEST(ParticleDispersion, EtaExtendedLevelsAgreeWithTheirHeights) {
    for (float zml : {0.0f, 60.0f, 400.0f}) {
        for (Alt0 prof : {Alt0::smooth, Alt0::noise, Alt0::inversion, Alt0::alternating}) {
            SCOPED_TRACE(std::string(name(prof)) + " zml " + std::to_string(zml));
            EtaColumn e(prof, zml);
            const int32_t n = e.c.nlvl, nadd = n + 1;
            Array<float> zsgadd, fadd, dfadd, zl, zf, zld, zfd;
            const int32_t kzm = extended_levels(e.c.zsg, e.c.zsg_full, n, e.eta(zml), 2, zsgadd,
                                                fadd, dfadd);
            // Each extended layer has the inverse density of the data layer
            // that holds its level.
            Array<float> altadd(nadd);
            for (int32_t k = 1; k <= nadd; ++k) {
                int32_t l = 1;
                while (l < n && e.c.zsg_full(l) > zsgadd(k)) ++l;
                altadd(k) = e.alt0(l);
            }
            compute_layeragl(e.mu, altadd, zsgadd, nadd, fadd, dfadd, zl, zf);
            float z = 0.0f, zd = 0.0f;
            eta2agl(1.0f, zd, e.mu, e.alt0, e.c.zsg, n, e.c.zsg_full, e.c.dzsg_full, zld, zfd, true);
            EXPECT_GE(zl(kzm), zml - 0.01f);
            if (kzm > 1) {
                EXPECT_LT(zl(kzm - 1), zml);
            }
            for (int32_t k = 1; k <= nadd; ++k) {
                SCOPED_TRACE(k);
                EXPECT_GT(fadd(k - 1), zsgadd(k));
                EXPECT_GE(zsgadd(k), fadd(k));
                eta2agl(zsgadd(k), z, e.mu, altadd, zsgadd, nadd, fadd, dfadd, zl, zf, false);
                EXPECT_NEAR(z, zl(k), 0.01f);
                eta2agl(zsgadd(k), zd, e.mu, e.alt0, e.c.zsg, n, e.c.zsg_full, e.c.dzsg_full, zld,
                        zfd, false);
                EXPECT_NEAR(zd, zl(k), 0.01f);
            }
        }
    }
}

// Full levels 1, .993, .983, .970, .954 and the mixed-layer top between the
// second and third half levels: the level goes in above the third, and the
// extended full levels are the four with one more between the third level
// and the new one (the half levels alone would give .993, .983, .970,
// .98155, .94245, out of order). Above a layer 48 times thinner than the
// next the new level lies beyond the full level between them, and the
// added full level goes in above it instead.
TEST(ParticleDispersion, EtaExtendedFullLevelsKeepTheDataFullLevels) {
    struct Case {
        std::vector<float> full;
        float zmlsigma;
        int32_t kzm, kins;
    } cases[] = {
        {{1.0f, 0.993f, 0.983f, 0.970f, 0.954f}, 0.98f, 3, 3},
        {{1.0f, 0.999f, 0.998f, 0.950f}, 0.9986f, 2, 3},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.kzm);
        const int32_t n = static_cast<int32_t>(cs.full.size()) - 1;
        Array<float> zsg(n), zsg_full, dzsg_full, zsgadd, fadd, dfadd;
        for (int32_t k = 1; k <= n; ++k) zsg(k) = 0.5f * (cs.full[k - 1] + cs.full[k]);
        compute_zsgfull(zsg, n, zsg_full, dzsg_full);
        ASSERT_EQ(extended_levels(zsg, zsg_full, n, cs.zmlsigma, 2, zsgadd, fadd, dfadd), cs.kzm);
        EXPECT_NEAR(zsgadd(cs.kzm + 1), zsg(cs.kzm) - 0.05f * (zsg(cs.kzm) - zsg(cs.kzm + 1)),
                    1e-7f);
        EXPECT_FLOAT_EQ(fadd(0), 1.0f);
        for (int32_t k = 1; k <= n + 1; ++k) {
            SCOPED_TRACE(k);
            if (k != cs.kins) {
                EXPECT_NEAR(fadd(k), cs.full[k < cs.kins ? k : k - 1], 1e-6f);
            }
            EXPECT_GT(fadd(k - 1), zsgadd(k));  // one half level in every layer
            EXPECT_GT(zsgadd(k), fadd(k));
            EXPECT_NEAR(dfadd(k), fadd(k) - fadd(k - 1), 1e-7f);
        }
    }
}

// An element that starts the step below the ground (here by 0.5 or 5 m,
// with turbulence too weak to lift it out in a sub-step) ends it on the
// ground or above, moving up or down, with either vertical coordinate.
TEST(ParticleDispersion, ElementBelowTheGroundEndsTheStepOnOrAboveIt) {
    for (int32_t vcoord : {1, 2}) {
        for (float depth : {0.5f, 5.0f}) {
            SCOPED_TRACE(std::to_string(vcoord) + " " + std::to_string(depth));
            dsptest::fresh_state();
            EtaColumn e(Alt0::smooth, 60.0f);
            for (int32_t k = 1; k <= e.c.nlvl; ++k) e.c.set(k, 0.01f, 60.0f, 1.0f / e.alt0(k));
            Particles p = dsptest::particles(200);
            int32_t below = 0;
            for (int32_t i = 1; i <= 200; ++i) {
                p.zpos(i) = vcoord == 1 ? e.c.sigma(-depth) : e.eta(-depth);
                p.wwprev(i) = i % 2 ? 1.0f : -1.0f;
                step(e.c, p, i, 3, 10.0f, 0.1f, 0.5f, false, vcoord);
                below += p.zpos(i) > 1.0f;
            }
            EXPECT_EQ(below, 0);
        }
    }
}

// The inline rounding against the C library's lround: every half and its
// neighbours, and a million bit patterns across the whole range of floats.
TEST(ExtendedLevels, RoundingIsTheLibrarysLround) {
    std::vector<float> xs = {0.0f, -0.0f, 0.5f, -0.5f, 1.5f, -2.5f, 0.49999997f, -0.49999997f, 8388607.5f,
                             8388608.0f, 16777217.0f, 1.0e18f, -1.0e18f, 4.0e18f, 1.0e30f,
                             std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
    for (int i = -20000; i <= 20000; ++i) {
        const float h = static_cast<float>(i) + 0.5f;
        xs.insert(xs.end(), {h, std::nextafter(h, 0.0f), std::nextafter(h, 1.0e9f * static_cast<float>(i))});
    }
    std::mt19937 gen(11);
    for (int i = 0; i < 1000000; ++i) {
        const uint32_t b = static_cast<uint32_t>(gen());
        const float x = std::bit_cast<float>(b);
        if (std::isfinite(x)) xs.push_back(x);
    }
    for (const float x : xs) ASSERT_EQ(round_away(x), std::lround(x)) << x;
}

// The free-move test without the division gives the quotient's own answer:
// b at a / 60 and at its neighbours, zero, subnormal and infinite b, and a
// million random pairs of magnitudes a few binades apart.
TEST(ParticleDispersion, FreeMoveTestIsTheQuotientsOwn) {
    std::vector<std::pair<float, float>> ab;
    const float inf = std::numeric_limits<float>::infinity();
    std::mt19937 gen(5);
    std::uniform_real_distribution<float> mant(1.0f, 2.0f);
    std::uniform_int_distribution<int> ex(-140, 100), near(-3, 3);
    for (int i = 0; i < 1000000; ++i) {
        const float a = std::ldexp(mant(gen), ex(gen));
        const float q = a / 60.0f;
        float b = q;
        for (int s = near(gen); s != 0; s += s > 0 ? -1 : 1) b = std::nextafter(b, s > 0 ? inf : 0.0f);
        ab.emplace_back(a, b);
        ab.emplace_back(a, std::ldexp(mant(gen), ex(gen)));
    }
    for (const float a : {0.0f, 1.0f, 60.0f, 3.0e38f, 1.0e-45f})
        for (const float b : {0.0f, 1.0e-45f, 1.0e-40f, 1.0f / 60.0f, 1.0f, inf}) ab.emplace_back(a, b);
    for (const auto& [a, b] : ab) ASSERT_EQ(sixtieth_at_least(a, b), a / 60.0f >= b) << a << " " << b;
}
