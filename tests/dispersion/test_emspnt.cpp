// Releases of the CONTROL sources: mass released against rate times hours,
// counts per step, release boxes and layers, the repeat cycle, the particle
// limit and the notices.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/defgrid.h"
#include "common/random.h"
#include "common/records.h"
#include "common/stop.h"
#include "common/streams.h"
#include "dispersion/emspnt.h"
#include "support/testfs.h"

namespace karv {
namespace {

constexpr int32_t kJet0 = 60 * 24 * 365 * 100;  // an arbitrary clock, minutes

// One 50 x 50 grid, three internal levels, sources and pollutants to fill.
struct Release {
    int32_t nloc = 1, numtyp = 1, maxpar = 20000, maxdim = 1;
    Array<rset> spot;
    Array<pset> dirt;
    Particles part;
    Array<float> zsg{3};
    Array<float> zsg_full{Dim(0, 3)};
    int32_t nlvl = 3;
    int32_t initd = 0, numpar = 3000, ichem = 0, kret = 0;
    float qcycle = 0.0f;

    explicit Release(int32_t nloc_ = 1, int32_t numtyp_ = 1, int32_t maxdim_ = 1,
                     int32_t maxpar_ = 20000)
        : nloc(nloc_), numtyp(numtyp_), maxpar(maxpar_), maxdim(maxdim_) {
        emspnt_reset();
        random_reset();
        module_defgrid.reset();
        grid(1, 1).nx = 50;
        grid(1, 1).ny = 50;
        // Layer tops 0.98, 0.92, 0.88 above the ground at 1.
        const float levels[3] = {0.99f, 0.95f, 0.90f};
        zsg_full(0) = 1.0f;
        for (int k = 1; k <= 3; ++k) {
            zsg(k) = levels[k - 1];
            zsg_full(k) = 2.0f * zsg(k) - zsg_full(k - 1);
        }
        spot.allocate(nloc);
        for (int n = 1; n <= nloc; ++n) {
            spot(n).xp = 10.0f;
            spot(n).yp = 20.0f;
            spot(n).zp = 0.99f;
            spot(n).kg = 1;
        }
        dirt.allocate(numtyp);
        for (int k = 1; k <= numtyp; ++k) {
            dirt(k).qrate = 4.0f;
            dirt(k).qhrs = 1.0f;
            dirt(k).start.macc = kJet0;
        }
        allocate_particles(part, maxpar, maxdim);
    }

    void step(float dt, int32_t jet) {
        emspnt(spot, dirt, nloc, numtyp, part.kpm, initd, dt, jet, part, qcycle, numpar, maxpar,
               0, 1, ichem, kret, 5, zsg, zsg_full, nlvl);
    }

    double total_mass(int32_t from = 1) const {
        double m = 0.0;
        for (int32_t p = from; p <= part.kpm; ++p)
            for (int32_t d = 1; d <= maxdim; ++d) m += part.mass(d, p);
        return m;
    }
};

// Over a whole emission the released mass is the rate times the hours,
// forward and backward; the counts per step follow the share of numpar.
TEST(Emspnt, ReleasedMassIsRateTimesHours) {
    struct Case {
        float qhrs, dt;
        int32_t numpar;
        std::vector<int32_t> per_step;  // elements released in each step, then none
    };
    const Case cases[] = {
        {0.5f, 60.0f, 3000, {3000}},
        {1.0f, 60.0f, 3000, {3000}},
        {1.5f, 60.0f, 3000, {2000, 1000}},
        {0.5f, 10.0f, 3000, {1000, 1000, 1000}},
        {1.0f, 10.0f, 3000, {500, 500, 500, 500, 500, 500}},
        {1.5f, 10.0f, 3000, {333, 333, 333, 333, 333, 333, 333, 333, 333}},
        // int((10/60) x 2500) = 416 a step; int(0.5 x 1667 + 0.5) = 834 on the half step.
        {1.0f, 10.0f, 2500, {416, 416, 416, 416, 416, 416}},
        {1.5f, 60.0f, 2500, {1667, 834}},
    };
    for (const Case& c : cases) {
        for (const bool back : {false, true}) {
            SCOPED_TRACE("qhrs " + std::to_string(c.qhrs) + " dt " + std::to_string(c.dt) +
                         " numpar " + std::to_string(c.numpar) + (back ? " backward" : ""));
            Release r;
            r.numpar = c.numpar;
            const float dt = back ? -c.dt : c.dt;
            r.dirt(1).qhrs = back ? -c.qhrs : c.qhrs;
            std::vector<int32_t> counts;
            int32_t jet = kJet0;
            for (int s = 0; s < 12; ++s) {
                const int32_t before = r.part.kpm;
                r.step(dt, jet);
                if (r.part.kpm > before) counts.push_back(r.part.kpm - before);
                jet += static_cast<int32_t>(dt);
            }
            EXPECT_EQ(counts, c.per_step);
            const double rate_hours = 4.0 * c.qhrs;
            if (c.numpar == 3000) {
                EXPECT_NEAR(r.total_mass(), rate_hours, 1e-5 * rate_hours);
            } else {
                // With counts that do not divide evenly the total is off by
                // at most one element's mass per step.
                const double one = r.part.mass(1, 1);
                EXPECT_NEAR(r.total_mass(), rate_hours, one * c.per_step.size());
            }
            // Every element: at the source, age 0, of pollutant 1 on grid 1, with equal mass.
            for (int32_t p = 1; p <= r.part.kpm; ++p) {
                ASSERT_EQ(r.part.nsort(p), p);
                ASSERT_EQ(r.part.page(p), 0);
                ASSERT_EQ(r.part.ptyp(p), 1);
                ASSERT_EQ(r.part.pgrd(p), 1);
                ASSERT_EQ(r.part.mass(1, p), r.part.mass(1, 1));
            }
            EXPECT_EQ(r.kret, 0);
        }
    }
}

// Puff modes release one element per location and pollutant and step; the
// mixed modes count as particles and keep their own mode number.
TEST(Emspnt, PuffModesReleaseOneElementAndTheAreaSetsItsSize) {
    struct Case {
        int32_t initd, per_step;
    };
    for (const Case c : {Case{1, 1}, Case{2, 1}, Case{3, 500}, Case{103, 500}, Case{130, 500}}) {
        SCOPED_TRACE(c.initd);
        Release r(2, 1);
        r.initd = c.initd;
        r.numpar = 6000;  // 3000 an hour for each of the two locations
        r.spot(1).area = 3.1415927f * 1.54f * 1.54f;  // sigh 1
        r.step(10.0f, kJet0);
        ASSERT_EQ(r.part.kpm, 2 * c.per_step);
        EXPECT_EQ(r.part.hdwp(1), c.initd);
        EXPECT_NEAR(r.part.sigh(1), 1.0f, 1e-6f);
        EXPECT_EQ(r.part.sigh(r.part.kpm), 0.0f);
        // Each of the two sources puts out its own 4 units an hour.
        EXPECT_NEAR(r.total_mass(), 2 * 4.0 / 6.0, 1e-5);
    }
}

// Boxes and layers: elements spread uniformly over xp +- dxyp, yp +- dxyp
// (cut to 2 .. n - 2) and over zp +- dzp layer thicknesses (cut at the ground
// and at the top level); a point source draws no random numbers.
TEST(Emspnt, BoxesAndLayersSpreadTheElements) {
    struct Case {
        float xp, yp, zp, dxyp, dzp;
        float x1, x2, y1, y2, z_low, z_high;  // z_low is the upper end (smaller value)
    };
    const Case cases[] = {
        // Layer 1 is 1.0 .. 0.98: +-1 thickness about 0.99 is 0.97 .. 1.0 (cut at the ground).
        {10.0f, 20.0f, 0.99f, 3.0f, 1.0f, 7.0f, 13.0f, 17.0f, 23.0f, 0.97f, 1.0f},
        // Cut to the grid: 2 .. 48.
        {3.0f, 46.5f, 0.99f, 5.0f, 0.0f, 2.0f, 8.0f, 41.5f, 48.0f, 0.99f, 0.99f},
        // Layer 2 is 0.98 .. 0.92 (thickness 0.06): 0.95 +- 0.06 is 0.89 .. 1.0, cut at 0.90.
        {10.0f, 20.0f, 0.95f, 0.0f, 1.0f, 10.0f, 10.0f, 20.0f, 20.0f, 0.90f, 1.0f},
        // Layer 3 is 0.92 .. 0.88 (thickness 0.04): 0.91 +- 0.02, cut at the top level 0.90.
        {10.0f, 20.0f, 0.91f, 0.0f, 0.5f, 10.0f, 10.0f, 20.0f, 20.0f, 0.90f, 0.93f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.xp) + " " + std::to_string(c.zp));
        Release r;
        r.spot(1).xp = c.xp;
        r.spot(1).yp = c.yp;
        r.spot(1).zp = c.zp;
        r.spot(1).dxyp = c.dxyp;
        r.spot(1).dzp = c.dzp;
        r.step(60.0f, kJet0);
        ASSERT_EQ(r.part.kpm, 3000);
        EXPECT_EQ(r.spot(1).zv, c.zp);
        auto check = [&](const Array<float>& v, float lo, float hi) {
            float mn = v(1), mx = v(1);
            double mean = 0.0;
            for (int32_t p = 1; p <= r.part.kpm; ++p) {
                mn = std::min(mn, v(p));
                mx = std::max(mx, v(p));
                mean += v(p);
            }
            mean /= r.part.kpm;
            EXPECT_GE(mn, lo - 1e-6f);
            EXPECT_LE(mx, hi + 1e-6f);
            // Uniform spread: reaches both ends and is centred between them.
            const float w = hi - lo;
            EXPECT_LE(mn, lo + 0.01f * w + 1e-7f);
            EXPECT_GE(mx, hi - 0.01f * w - 1e-7f);
            EXPECT_NEAR(mean, 0.5 * (lo + hi), 0.03 * w + 1e-7);
        };
        check(r.part.xpos, c.x1, c.x2);
        check(r.part.ypos, c.y1, c.y2);
        check(r.part.zpos, c.z_low, c.z_high);
    }

    // A point source: every element exactly at the source, no random draw taken.
    Release r;
    r.step(60.0f, kJet0);
    ASSERT_EQ(r.part.kpm, 3000);
    for (int32_t p = 1; p <= r.part.kpm; ++p) {
        ASSERT_EQ(r.part.xpos(p), 10.0f);
        ASSERT_EQ(r.part.ypos(p), 20.0f);
        ASSERT_EQ(r.part.zpos(p), 0.99f);
    }
    const float next = ran3(5);
    random_reset();
    EXPECT_EQ(next, ran3(5));
}

// A release layer around a height outside the internal layers ends the run;
// a source at exactly 0 releases nothing.
TEST(Emspnt, ReleaseHeightOutsideTheLayers) {
    for (const float zp : {1.01f, 0.87f}) {
        Release r;
        r.spot(1).zp = zp;
        r.spot(1).dzp = 1.0f;
        try {
            r.step(60.0f, kJet0);
            ADD_FAILURE() << "no stop for zp " << zp;
        } catch (const StopRequest& s) {
            EXPECT_EQ(s.text, "emspnt: Unexpected SPOT%ZP > 1 or < zsg_full(nlvl)");
        }
    }
    Release r(2, 1);
    r.numpar = 6000;
    r.spot(1).zp = 0.0f;
    r.step(60.0f, kJet0);
    EXPECT_EQ(r.part.kpm, 3000);
    EXPECT_EQ(r.part.zpos(1), 0.99f);
}

// The repeat cycle: a closed period starts again qcycle hours on in the
// run's direction; an emission shorter than the step goes out once only.
TEST(Emspnt, RepeatCycle) {
    struct Case {
        float qhrs, dt, qcycle;
        std::vector<int> emitting;  // steps (0-based) that release
    };
    const Case cases[] = {
        {1.0f, 60.0f, 2.0f, {0, 2, 4, 6}},
        {1.0f, 60.0f, 0.0f, {0}},
        {2.0f, 60.0f, 3.0f, {0, 1, 3, 4, 6, 7}},
        {1.0f, 30.0f, 1.5f, {0, 1, 3, 4, 6, 7}},
        {0.5f, 60.0f, 1.0f, {0}},
    };
    for (const Case& c : cases) {
        for (const bool back : {false, true}) {
            SCOPED_TRACE(std::to_string(c.qhrs) + " " + std::to_string(c.qcycle) +
                         (back ? " backward" : ""));
            Release r;
            r.qcycle = c.qcycle;
            r.dirt(1).qhrs = back ? -c.qhrs : c.qhrs;
            const float dt = back ? -c.dt : c.dt;
            std::vector<int> emitting;
            int32_t jet = kJet0;
            for (int s = 0; s < 8; ++s) {
                const int32_t before = r.part.kpm;
                r.step(dt, jet);
                if (r.part.kpm > before) emitting.push_back(s);
                jet += static_cast<int32_t>(dt);
            }
            EXPECT_EQ(emitting, c.emitting);
        }
    }
}

// Which mass value carries a pollutant, which pollutants a source emits, and
// a source's own rate in place of the pollutant's.
TEST(Emspnt, MassValuesAndPollutantsOfASource) {
    struct Case {
        int32_t maxdim;
        int32_t slot_of[4];  // mass value holding pollutant k (1..3)
    };
    for (const Case c : {Case{1, {0, 1, 1, 1}}, Case{3, {0, 1, 2, 3}}, Case{2, {0, 1, 2, 2}}}) {
        SCOPED_TRACE(c.maxdim);
        Release r(1, 3, c.maxdim);
        r.numpar = 9000;
        r.dirt(2).qrate = -2.0f;
        r.step(60.0f, kJet0);
        ASSERT_EQ(r.part.kpm, 9000);
        for (int32_t p = 1; p <= r.part.kpm; ++p) {
            const int32_t k = r.part.ptyp(p);
            for (int32_t d = 1; d <= c.maxdim; ++d) {
                const float want = d == c.slot_of[k] ? (k == 2 ? -2.0f : 4.0f) / 3000.0f : 0.0f;
                ASSERT_FLOAT_EQ(r.part.mass(d, p), want) << "element " << p << " value " << d;
            }
        }
    }

    // A source naming its pollutant emits that one only, at its own rate; with
    // ichem 1 a source emits the pollutant of its own number.
    Release r(2, 2);
    r.numpar = 6000;
    r.spot(1).ptyp = 2;
    r.spot(1).qtrm = 10.0f;
    r.step(60.0f, kJet0);
    ASSERT_EQ(r.part.kpm, 6000);
    for (int32_t p = 1; p <= 2000; ++p) {
        EXPECT_EQ(r.part.ptyp(p), 2);
        EXPECT_FLOAT_EQ(r.part.mass(1, p), 10.0f / 2000.0f);
    }
    EXPECT_EQ(r.part.ptyp(2001), 1);
    EXPECT_EQ(r.part.ptyp(6000), 2);

    Release q(2, 2);
    q.ichem = 1;
    q.numpar = 6000;
    q.step(60.0f, kJet0);
    ASSERT_EQ(q.part.kpm, 6000);
    EXPECT_EQ(q.part.ptyp(1), 1);
    EXPECT_EQ(q.part.ptyp(3000), 1);
    EXPECT_EQ(q.part.ptyp(3001), 2);
    EXPECT_NEAR(q.total_mass(), 8.0, 1e-4);
}

// The particle limit: the table is filled to maxpar, kret is 1 for that call
// with its warning, the repeat cycle still moves the start, and the next call
// starts again with kret 0.
TEST(Emspnt, ParticleLimitAndNotices) {
    testfs::TempDir tmp("emspnt");
    ASSERT_TRUE(open_text_out(funits::kMessage, tmp.path("MESSAGE")));
    Release r(1, 1, 1, 100);
    r.qcycle = 3.0f;
    r.step(60.0f, kJet0);
    EXPECT_EQ(r.part.kpm, 100);
    EXPECT_EQ(r.kret, 1);
    EXPECT_EQ(r.dirt(1).start.macc, kJet0 + 180);
    r.step(60.0f, kJet0 + 60);
    EXPECT_EQ(r.kret, 0);
    EXPECT_EQ(r.part.kpm, 100);
    // numpar 0: the notices still come, nothing is released and no start moves.
    r.numpar = 0;
    r.step(60.0f, kJet0 + 180);
    EXPECT_EQ(r.part.kpm, 100);
    EXPECT_EQ(r.dirt(1).start.macc, kJet0 + 180);
    close_unit(funits::kMessage);
    const std::vector<std::string> want = {
        " NOTICE emspnt: emissions started, jet, kpm, nemit= " + std::to_string(kJet0) + " 0 1",
        " Warning: emspnt - exceeding puff limit",
        " NOTICE emspnt: emissions terminated, jet, kpm= " + std::to_string(kJet0 + 60) + " 100",
        " NOTICE emspnt: emissions started, jet, kpm, nemit= " + std::to_string(kJet0 + 180) +
            " 100 1",
    };
    EXPECT_EQ(testfs::read_lines(tmp.path("MESSAGE")), want);
}

}  // namespace
}  // namespace karv
