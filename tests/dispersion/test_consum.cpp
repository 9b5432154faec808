// Summation onto the concentration grids and their clearing: the value of
// one element in one cell against the cell volume, puffs against the mass
// their footprint holds, the sampling kinds over whole periods in both
// directions of time, longitudes, the poles and the failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "common/calendar.h"
#include "common/records.h"
#include "common/stop.h"
#include "common/streams.h"
#include "dispersion/consum.h"
#include "support/testfs.h"

namespace karv {
namespace {

constexpr int32_t kStart = 60 * 24 * 365 * 100;  // an arbitrary clock, minutes
constexpr float kZmdl = 10000.0f;

// Internal vertical coordinate of a height above ground (m), terrain at 0.
float zpos_of(float agl) { return 1.0f - agl / kZmdl; }

cset make_grid(float lat1, float lon1, int32_t nlat, int32_t nlon, float dlat, float dlon,
               const std::vector<int32_t>& heights, int32_t snap = 1, int32_t interval = 60) {
    cset c;
    c.x1y1_lat = lat1;
    c.x1y1_lon = lon1;
    c.numb_lat = nlat;
    c.numb_lon = nlon;
    c.delt_lat = dlat;
    c.delt_lon = dlon;
    c.size = 5.0f;
    c.snap = snap;
    c.levels = static_cast<int32_t>(heights.size());
    for (size_t k = 0; k < heights.size(); ++k) c.height[k] = heights[k];
    c.start.macc = kStart;
    c.stop.macc = kStart + 180;
    c.delta.macc = interval;
    return c;
}

struct Sums {
    Array<cset> conc;
    Array<float, 5> csum;
    int32_t numgrd = 0;
    float cgsize = 100.0f;

    explicit Sums(const std::vector<cset>& grids, int32_t npol = 1) {
        consum_reset();
        numgrd = static_cast<int32_t>(grids.size());
        conc.allocate(numgrd);
        int32_t nx = 1, ny = 1, nz = 1;
        for (int32_t k = 1; k <= numgrd; ++k) {
            conc(k) = grids[k - 1];
            nx = std::max(nx, conc(k).numb_lon);
            ny = std::max(ny, conc(k).numb_lat);
            nz = std::max(nz, conc(k).levels);
        }
        csum.allocate(nx, ny, nz, npol, numgrd);
    }

    void add(float plat, float plon, float agl, int32_t hdwp, std::vector<float> mass,
             std::vector<float> dept = {}, float sigh = 0.0f, float sigw = 0.0f,
             float dt = 10.0f, int32_t jet = kStart, int32_t vcoord = 1, float zsfc = 0.0f,
             int32_t kmsl = 0) {
        dept.resize(mass.size(), 0.0f);
        consum(conc, numgrd, plat, plon, dt, jet, kZmdl, zsfc, kmsl, cgsize, mass, dept,
               1.0f - agl / (kZmdl - zsfc), sigh, sigw, hdwp, 1, csum, vcoord);
    }

    // Sum over the cells of grid kg, level kl, each value times its weight.
    double integral(int32_t kl, const std::function<double(int32_t, int32_t)>& weight,
                    int32_t kg = 1) const {
        double s = 0.0;
        const cset& c = conc(kg);
        for (int32_t j = 1; j <= c.numb_lat; ++j)
            for (int32_t i = 1; i <= c.numb_lon; ++i) s += csum(i, j, kl, 1, kg) * weight(i, j);
        return s;
    }
    int32_t nonzero(int32_t kg = 1) const {
        int32_t n = 0;
        for (int32_t p = 1; p <= csum.extent(3); ++p)
            for (int32_t l = 1; l <= csum.extent(2); ++l)
                for (int32_t j = 1; j <= csum.extent(1); ++j)
                    for (int32_t i = 1; i <= csum.extent(0); ++i) n += csum(i, j, l, p, kg) != 0.0f;
        return n;
    }
};

// Inverse volume of a 0.1-degree cell at 45N, 100 m deep, from 111198.32 m
// per degree: 1 / (0.1 x 0.1 x 111198.32^2 x cos 45 x 100).
constexpr double kCellAt45 = 1.143717e-10;

// One element of mass 1 in one cell: its concentration is mass over the cell
// volume, its deposit goes to the level of height 0 per unit area, each mass
// value to its own pollutant; the levels are found by height.
TEST(Consum, OneElementInOneCell) {
    struct Case {
        const char* what;
        int32_t hdwp;
        std::vector<int32_t> heights;
        float agl;
        std::vector<double> per_level;  // in units of the 0.1-degree cell's inverse area
    };
    const Case cases[] = {
        {"particle at 50 m", 0, {0, 100}, 50.0f, {0.5, 1.0 / 100}},
        {"particle at 50 m, three levels", 0, {0, 100, 500}, 50.0f, {0.5, 1.0 / 100, 0.0}},
        {"particle at 300 m", 0, {0, 100, 500}, 300.0f, {0.5, 0.0, 1.0 / 400}},
        {"deposition level after an air level", 0, {100, 0}, 50.0f, {1.0 / 100, 0.0}},
        {"surface particle", 5, {0, 100}, 50.0f, {0.5, 0.0}},
        {"particle above the levels", 0, {0, 100}, 150.0f, {0.5, 0.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sums s({make_grid(44.0f, 10.0f, 21, 21, 0.1f, 0.1f, c.heights)});
        s.add(45.0f, 11.0f, c.agl, c.hdwp, {1.0f}, {0.5f});
        EXPECT_EQ(s.cgsize, 5.0f);
        int32_t expected_nonzero = 0;
        for (size_t k = 0; k < c.per_level.size(); ++k) {
            const double want = c.per_level[k] * kCellAt45 * 100.0;
            EXPECT_NEAR(s.csum(11, 11, static_cast<int32_t>(k) + 1, 1, 1), want, 2e-6 * want)
                << "level " << k + 1;
            expected_nonzero += want != 0.0;
        }
        EXPECT_EQ(s.nonzero(), expected_nonzero);
    }

    // Three mass values go to pollutants 1..3 whatever the element's pollutant.
    Sums s({make_grid(44.0f, 10.0f, 21, 21, 0.1f, 0.1f, {0, 100})}, 3);
    s.add(45.0f, 11.0f, 50.0f, 0, {1.0f, 2.0f, 3.0f});
    for (int32_t p = 1; p <= 3; ++p) EXPECT_NEAR(s.csum(11, 11, 2, p, 1), p * kCellAt45, 2e-6 * p * kCellAt45);
}

// Unequal spacings and terrain: on a grid of 0.1 degree in latitude by 0.2 in
// longitude from (59N, 10E) an element at (60N, 11E) is in row 11, column 6;
// a cell there is 0.1 x 111198.32 m by 0.2 x 111198.32 x cos 60 m. Its height
// is taken above the ground of the column's terrain (above sea level with
// kmsl 1), so an element 95 m above a 1000 m plateau sits in the 0-100 m
// layer, or in the 1000-1100 m layer above sea level.
TEST(Consum, UnequalSpacingsAndTerrainPlaceTheElement) {
    struct Case {
        const char* what;
        float zsfc;
        int32_t kmsl;
        std::vector<int32_t> heights;
        float agl;
        int32_t level;
        double depth;
    };
    const Case cases[] = {
        {"flat ground", 0.0f, 0, {100, 200}, 95.0f, 1, 100.0},
        {"plateau of 1000 m", 1000.0f, 0, {100, 200}, 95.0f, 1, 100.0},
        {"plateau, 195 m", 1000.0f, 0, {100, 200}, 195.0f, 2, 100.0},
        {"plateau above sea level", 1000.0f, 1, {1000, 1100, 1200}, 95.0f, 2, 100.0},
        {"plateau above sea level, 150 m", 1000.0f, 1, {1000, 1100, 1200}, 150.0f, 3, 100.0},
        {"low ground above sea level", 50.0f, 1, {100, 200}, 40.0f, 1, 100.0},
    };
    const double cell = 0.1 * 111198.32 * 0.2 * 111198.32 * 0.5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sums s({make_grid(59.0f, 10.0f, 21, 11, 0.1f, 0.2f, c.heights)});
        s.add(60.0f, 11.0f, c.agl, 0, {1.0f}, {}, 0.0f, 0.0f, 10.0f, kStart, 1, c.zsfc, c.kmsl);
        const double want = 1.0 / (cell * c.depth);
        EXPECT_NEAR(s.csum(6, 11, c.level, 1, 1), want, 2e-6 * want);
        EXPECT_EQ(s.nonzero(), 1);
    }

    // A Gaussian puff of 1 m sigma centred on the cell's point, 50 to 150 m
    // above the plateau, meets the level whose top lies within it: 1 / (2 pi)
    // per square metre over its 100 m depth.
    for (const int32_t kmsl : {0, 1}) {
        SCOPED_TRACE(kmsl);
        const std::vector<int32_t> heights = kmsl == 1 ? std::vector<int32_t>{1000, 1100, 1200}
                                                       : std::vector<int32_t>{100, 200};
        Sums s({make_grid(59.0f, 10.0f, 21, 11, 0.1f, 0.2f, heights)});
        const float sigw = 50.0f / 1.54f / (kZmdl - 1000.0f);
        s.add(60.0f, 11.0f, 100.0f, 1, {1.0f}, {}, 1.0f, sigw, 10.0f, kStart, 1, 1000.0f, kmsl);
        const double want = 1.0 / (2.0 * 3.14159265 * 100.0);
        EXPECT_NEAR(s.csum(6, 11, kmsl == 1 ? 2 : 1, 1, 1), want, 1e-5 * want);
        EXPECT_EQ(s.nonzero(), 1);
    }
}

// Puffs: a Gaussian footprint cut at 3 sigma holds 1 - exp(-4.5) of the mass,
// a top hat all of it, summed over cells much finer than the puff; on the
// latitude-longitude grid and on the meteorological grid alike.
TEST(Consum, PuffFootprintsHoldTheirMass) {
    const double gauss = 1.0 - std::exp(-4.5);  // 0.988891
    struct Case {
        int32_t hdwp;
        double held;
    };
    // Cells of about 22 x 16 m for a puff of sigh 1000 m: the count of cells
    // inside the cut-off circle is within a few tenths of a percent of its area.
    for (const Case c : {Case{3, gauss}, Case{4, 1.0}}) {
        SCOPED_TRACE(c.hdwp);
        // At 45N square cells; at 60N cells twice as wide in degrees of
        // longitude as in latitude, about square in metres; at the equator
        // cells twice as tall as wide.
        struct Grid {
            float lat, lat1, lon1, dlat, dlon;
        };
        for (const Grid g : {Grid{45.0f, 44.97f, 9.96f, 0.0002f, 0.0002f},
                             Grid{60.0f, 59.97f, 9.92f, 0.0002f, 0.0004f},
                             Grid{0.0f, -0.06f, 9.96f, 0.0004f, 0.0002f}}) {
            SCOPED_TRACE(g.lat);
            Sums s({make_grid(g.lat1, g.lon1, 301, 401, g.dlat, g.dlon, {100})});
            s.add(g.lat, 10.0f, 50.0f, c.hdwp, {1.0f}, {}, 1000.0f);
            // The summation measures longitude at the element's latitude.
            const double xmpd = std::cos(g.lat / 57.29578) * 111198.32;
            const double area = g.dlat * 111198.32 * g.dlon * xmpd;
            EXPECT_NEAR(s.integral(1, [&](int32_t, int32_t) { return area * 100.0; }), c.held, 2e-3);
        }

        Sums m({make_grid(0.0f, 0.0f, 301, 301, 1.0f, 1.0f, {100})});
        metsum(m.conc, 1, 150.3f, 149.6f, 25.0f, 20.0f, 10.0f, kStart, kZmdl, 0.0f, 0, m.cgsize,
               std::vector<float>{1.0f}, std::vector<float>{0.0f}, zpos_of(50.0f), 1000.0f,
               0.0f, c.hdwp, 1, m.csum, 1);
        EXPECT_NEAR(m.integral(1, [](int32_t, int32_t) { return 25.0 * 20.0 * 100.0; }), c.held,
                    2e-3);
        EXPECT_FLOAT_EQ(m.cgsize, 0.02f);
    }
}

// Puffs spread uniformly over their layer zpos +- 1.54 sigw: a level counts
// when its top lies inside the layer; a layer reaching below the ground runs
// from the ground; a thin layer between two level tops adds nothing. Only
// the cell at the puff's centre lies within its 15 m radius.
TEST(Consum, PuffLayers) {
    struct Case {
        const char* what;
        float centre, half_depth;   // m
        std::vector<double> air;    // levels 100, 200, 300: mass x dfxy0 over this depth, or 0
    };
    const Case cases[] = {
        {"layer 10..190", 100.0f, 90.0f, {180.0, 0.0, 0.0}},
        {"layer 50..350", 200.0f, 150.0f, {300.0, 300.0, 300.0}},
        {"layer below the ground, cut to 0..150", 50.0f, 100.0f, {150.0, 0.0, 0.0}},
        {"thin layer 130..170", 150.0f, 20.0f, {0.0, 0.0, 0.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sums s({make_grid(44.0f, 10.0f, 21, 21, 0.1f, 0.1f, {0, 100, 200, 300})});
        const float sigh = 10.0f;
        const float sigw = c.half_depth / kZmdl / 1.54f;
        s.add(45.0f, 11.0f, c.centre, 2, {1.0f}, {0.25f}, sigh, sigw);
        const double dfxy0 = 1.0 / (3.1415927 * 15.4 * 15.4);
        EXPECT_NEAR(s.csum(11, 11, 1, 1, 1), 0.25 * dfxy0, 1e-5 * dfxy0);
        for (int32_t k = 0; k < 3; ++k) {
            const double want = c.air[k] == 0.0 ? 0.0 : dfxy0 / c.air[k];
            EXPECT_NEAR(s.csum(11, 11, k + 2, 1, 1), want, 1e-4 * dfxy0) << "level " << k + 2;
        }
        EXPECT_EQ(s.nonzero(), 1 + static_cast<int32_t>(std::count_if(
                                       c.air.begin(), c.air.end(), [](double v) { return v != 0.0; })));
    }
    // The deposit at a puff's centre is its peak weight, the constant over the
    // square of the spread, as gfortran evaluates 1/(6.283185*sigh**2) and
    // 1/(3.1415927*(1.54*sigh)**2).
    struct Peak {
        int32_t hdwp;
        float sigh, want;
    };
    for (const Peak p : {Peak{1, 3.0f, 1.768388413e-2f}, Peak{1, 6.0f, 4.420971032e-3f},
                         Peak{2, 3.0f, 1.491304114e-2f}, Peak{2, 6.0f, 3.728260286e-3f}}) {
        Sums s({make_grid(45.0f, 11.0f, 3, 3, 0.1f, 0.1f, {0})});
        s.add(45.0f, 11.0f, 50.0f, p.hdwp, {1.0f}, {1.0f}, p.sigh, 0.001f);
        EXPECT_EQ(s.csum(1, 1, 1, 1, 1), p.want) << p.hdwp << " " << p.sigh;
    }
    // A deposition level after an air level takes the deposit of a puff.
    Sums s({make_grid(44.0f, 10.0f, 21, 21, 0.1f, 0.1f, {100, 0})});
    s.add(45.0f, 11.0f, 50.0f, 1, {1.0f}, {0.25f}, 10.0f, 0.001f);
    EXPECT_GT(s.csum(11, 11, 2, 1, 1), 0.0f);
}

// Longitudes as each grid counts them, and the cell NINT picks; cgsize is
// lowered only when the element reached a cell.
TEST(Consum, LongitudesAndCells) {
    struct Case {
        float lon1;
        int32_t nlon;
        float plon;
        int32_t column;  // 0: off the grid
    };
    const Case cases[] = {
        {170.0f, 21, -175.0f, 16},   // a grid east of Greenwich takes -175 as 185
        {-10.0f, 21, -5.0f, 6},
        {0.0f, 10, 1.5f, 3},         // exactly between two points: away from zero
        {-180.0f, 360, -180.0f, 0},  // the first longitude of a wide grid moves to 180: off it
        {-180.0f, 361, -180.0f, 361},
        {-180.0f, 361, -179.6f, 1},
        {-10.0f, 21, 30.0f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.lon1) + " " + std::to_string(c.plon));
        Sums s({make_grid(-5.0f, c.lon1, 11, c.nlon, 1.0f, 1.0f, {100})});
        s.add(0.0f, c.plon, 50.0f, 0, {1.0f});
        if (c.column == 0) {
            EXPECT_EQ(s.nonzero(), 0);
            EXPECT_EQ(s.cgsize, 100.0f);
        } else {
            EXPECT_GT(s.csum(c.column, 6, 1, 1, 1), 0.0f);
            EXPECT_EQ(s.nonzero(), 1);
            EXPECT_EQ(s.cgsize, 5.0f);
        }
    }
}

// At the pole every longitude is one point: a puff there fills the polar row
// evenly, however far its radius reaches in degrees of longitude, and a
// particle there has a positive concentration.
TEST(Consum, AtThePole) {
    Sums s({make_grid(89.9f, 0.0f, 11, 11, 0.01f, 0.01f, {100})});
    s.add(90.0f, 0.05f, 50.0f, 3, {1.0f}, {}, 8.5e4f);
    const float polar = s.csum(1, 11, 1, 1, 1);
    EXPECT_GT(polar, 0.0f);
    EXPECT_TRUE(std::isfinite(polar));
    for (int32_t i = 1; i <= 11; ++i) {
        EXPECT_FLOAT_EQ(s.csum(i, 11, 1, 1, 1), polar);
        EXPECT_LT(s.csum(i, 1, 1, 1, 1), polar);
        EXPECT_GT(s.csum(i, 1, 1, 1, 1), 0.0f);
    }
    Sums p({make_grid(89.9f, 0.0f, 11, 11, 0.01f, 0.01f, {100})});
    p.add(90.0f, 0.05f, 50.0f, 0, {1.0f});
    EXPECT_GT(p.csum(6, 11, 1, 1, 1), 0.0f);
    EXPECT_TRUE(std::isfinite(p.csum(6, 11, 1, 1, 1)));
    EXPECT_EQ(p.nonzero(), 1);
}

// The sampling kinds over a 180-minute sampling window: an element present
// during part of the window, summed every step it is present, written at the
// end of every interval and cleared as its kind says, forward and backward.
// Values are in units of the element's concentration in one step.
TEST(Consum, SamplingKindsForwardAndBackward) {
    struct Case {
        const char* what;
        int32_t snap, interval;
        float dt;
        int32_t from, to;              // minutes after the start the element is present
        std::vector<double> written;   // at the end of each interval
    };
    const Case cases[] = {
        {"average, always present", 0, 60, 10.0f, 0, 240, {1, 1, 1}},
        {"average, present the first step", 0, 60, 20.0f, 0, 20, {1.0 / 3, 0, 0}},
        {"average of three hours", 0, 180, 60.0f, 60, 180, {2.0 / 3}},
        {"snapshot, present the last step", 1, 60, 10.0f, 50, 60, {1, 0, 0}},
        {"snapshot, present before the last step", 1, 60, 10.0f, 40, 50, {0, 0, 0}},
        {"last hour of three, present before it", -60, 180, 30.0f, 0, 120, {0}},
        {"last hour of three, present in it", -60, 180, 30.0f, 120, 180, {1}},
        {"last hour of three, present half of it", -60, 180, 30.0f, 150, 180, {0.5}},
        {"maximum grid", 2, 60, 10.0f, 0, 240, {0, 0, 0}},
        {"kind above 2: weighted as an average, cleared every step", 3, 60, 10.0f, 0, 240,
         {1.0 / 6, 1.0 / 6, 1.0 / 6}},
    };
    enum Routine { kConsum, kMetsum, kMassum };
    tminit();
    for (const Case& c : cases) {
        for (const Routine routine : {kConsum, kMetsum, kMassum}) {
            for (const bool back : {false, true}) {
                SCOPED_TRACE(std::string(c.what) + (back ? " backward" : " forward") + " routine " +
                             std::to_string(routine));
                cset g = make_grid(44.0f, 10.0f, 21, 21, 0.1f, 0.1f, {0, 100}, c.snap, c.interval);
                if (back) g.stop.macc = kStart - 180;
                Sums s({g});
                const float dt = back ? -c.dt : c.dt;
                const int32_t sign = back ? -1 : 1;
                // One step of the element as a snapshot, from the cell volume.
                const double unit = routine == kConsum ? kCellAt45 : routine == kMetsum ? 1e-6 : 1.0;
                std::vector<double> written;
                for (int32_t e = 0; e < 240; e += static_cast<int32_t>(c.dt)) {
                    const int32_t jet = kStart + sign * e;
                    if (e >= c.from && e < c.to) {
                        const std::vector<float> mass{1.0f}, dept{0.0f};
                        if (routine == kConsum)
                            consum(s.conc, 1, 45.0f, 11.0f, dt, jet, kZmdl, 0.0f, 0, s.cgsize,
                                   mass, dept, zpos_of(50.0f), 0.0f, 0.0f, 0, 1, s.csum, 1);
                        else if (routine == kMetsum)
                            metsum(s.conc, 1, 11.0f, 11.0f, 100.0f, 100.0f, dt, jet, kZmdl, 0.0f,
                                   0, s.cgsize, mass, dept, zpos_of(50.0f), 0.0f, 0.0f, 0, 1,
                                   s.csum, 1);
                        else
                            massum(s.conc, 1, 45.0f, 11.0f, dt, jet, kZmdl, 0.0f, 0, s.cgsize,
                                   mass, zpos_of(50.0f), 1, s.csum, 1);
                    }
                    const int32_t after = e + static_cast<int32_t>(c.dt);
                    // A period ends: its grid is written before it is cleared.
                    if (after <= 180 && after % c.interval == 0)
                        written.push_back(s.csum(11, 11, 2, 1, 1) / unit);
                    conzro(s.conc, 1, dt, jet + static_cast<int32_t>(dt), 0, s.csum);
                }
                ASSERT_EQ(written.size(), c.written.size());
                for (size_t k = 0; k < written.size(); ++k)
                    EXPECT_NEAR(written[k], c.written[k], 1e-5) << "interval " << k + 1;
                // After the window nothing is added or cleared.
                EXPECT_NEAR(s.csum(11, 11, 2, 1, 1) / unit, c.written.back(), 1e-5);
            }
        }
    }
}

// conzro clears every level and pollutant of the grids whose period starts,
// and stamps the start (a snapshot: the end of the step it will hold) with
// the forecast hour, leaving now%macc alone.
TEST(Consum, ClearingStampsThePeriodStart) {
    tminit();
    const int32_t t0 = tm2min(26, 2, 28, 23, 40);
    cset avg = make_grid(44.0f, 10.0f, 21, 21, 0.1f, 0.1f, {0, 100}, 0, 60);
    cset snap = avg, maximum = avg;
    snap.snap = 1;
    maximum.snap = 2;
    for (cset* g : {&avg, &snap, &maximum}) {
        g->start.macc = t0 - 60;
        g->stop.macc = t0 + 600;
        g->now.macc = g->start.macc;
    }
    Sums s({avg, snap, maximum}, 2);
    s.csum.fill(1.0f);
    conzro(s.conc, 3, 30.0f, t0 - 10, 7, s.csum);  // not an interval's start: only the snapshot
    EXPECT_EQ(s.nonzero(1), 21 * 21 * 2 * 2);
    EXPECT_EQ(s.nonzero(2), 0);
    EXPECT_EQ(s.nonzero(3), 21 * 21 * 2 * 2);
    const sset& n2 = s.conc(2).now;
    EXPECT_EQ((std::vector<int32_t>{n2.yr, n2.mo, n2.da, n2.hr, n2.mn, n2.ic}),
              (std::vector<int32_t>{26, 3, 1, 0, 0, 7}));
    s.csum.fill(1.0f);
    conzro(s.conc, 3, 30.0f, t0, 8, s.csum);
    EXPECT_EQ(s.nonzero(1), 0);
    EXPECT_EQ(s.nonzero(3), 0);  // a maximum grid is cleared at its intervals like an average
    const sset& n1 = s.conc(1).now;
    EXPECT_EQ((std::vector<int32_t>{n1.yr, n1.mo, n1.da, n1.hr, n1.mn, n1.ic}),
              (std::vector<int32_t>{26, 2, 28, 23, 40, 8}));
    EXPECT_EQ(n1.macc, t0 - 60);
    const sset& n2b = s.conc(2).now;
    EXPECT_EQ((std::vector<int32_t>{n2b.yr, n2b.mo, n2b.da, n2b.hr, n2b.mn}),
              (std::vector<int32_t>{26, 3, 1, 0, 10}));
}

// An unknown mode on a grid that is summing stops the run; the coordinate
// warning comes once per run; metsum and massum refuse other coordinates.
TEST(Consum, Failures) {
    for (const bool met : {false, true}) {
        testfs::TempDir tmp("consum");
        ASSERT_TRUE(open_text_out(funits::kMessage, tmp.path("MESSAGE")));
        Sums s({make_grid(44.0f, 10.0f, 21, 21, 0.1f, 0.1f, {0, 100})});
        const std::string who = met ? "metsum" : "consum";
        auto call = [&](int32_t hdwp, int32_t jet) {
            const std::vector<float> one{1.0f};
            if (met)
                metsum(s.conc, 1, 11.0f, 11.0f, 100.0f, 100.0f, 10.0f, jet, kZmdl, 0.0f, 0,
                       s.cgsize, one, one, 0.99f, 10.0f, 0.0f, hdwp, 1, s.csum, 1);
            else
                consum(s.conc, 1, 45.0f, 11.0f, 10.0f, jet, kZmdl, 0.0f, 0, s.cgsize, one, one,
                       0.99f, 10.0f, 0.0f, hdwp, 1, s.csum, 1);
        };
        call(7, kStart - 10);  // before the window: nothing looked at
        s.conc(1).snap = 2;
        call(7, kStart);       // a maximum grid: nothing looked at
        s.conc(1).snap = 1;
        testing::internal::CaptureStdout();
        try {
            call(7, kStart);
            ADD_FAILURE() << "no stop";
        } catch (const StopRequest& r) {
            EXPECT_EQ(r.code, 900);
        }
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  " *ERROR* " + who + ": see message file for more information\n");
        close_unit(funits::kMessage);
        EXPECT_EQ(testfs::read_lines(tmp.path("MESSAGE")),
                  std::vector<std::string>{" *ERROR* " + who + ": Invalid horizontal type - 7"});
    }

    Sums s({make_grid(44.0f, 10.0f, 21, 21, 0.1f, 0.1f, {0, 100})});
    testing::internal::CaptureStdout();
    s.add(45.0f, 11.0f, 50.0f, 5, {1.0f}, {}, 0.0f, 0.0f, 10.0f, kStart, 2);
    s.add(45.0f, 11.0f, 50.0f, 0, {1.0f}, {}, 0.0f, 0.0f, 10.0f, kStart, 2);
    s.add(45.0f, 11.0f, 50.0f, 3, {1.0f}, {}, 10.0f, 0.0f, 10.0f, kStart, 2);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              " WARNING consum: vcoord,hdwp= 2 0, vertical extent computations suspect\n");
    EXPECT_GT(s.csum(11, 11, 2, 1, 1), 0.0f);

    for (const std::string who : {"metsum", "massum"}) {
        const std::vector<float> one{1.0f};
        testing::internal::CaptureStdout();
        try {
            if (who == "metsum")
                metsum(s.conc, 1, 11.0f, 11.0f, 100.0f, 100.0f, 10.0f, kStart, kZmdl, 0.0f, 0,
                       s.cgsize, one, one, 0.99f, 0.0f, 0.0f, 0, 1, s.csum, 2);
            else
                massum(s.conc, 1, 45.0f, 11.0f, 10.0f, kStart, kZmdl, 0.0f, 0, s.cgsize, one,
                       0.99f, 1, s.csum, 2);
            ADD_FAILURE() << "no stop for " << who;
        } catch (const StopRequest& r) {
            EXPECT_EQ(r.text, "ERROR " + who + ": only vcoord=1 supported");
        }
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  " ERROR " + who + ": only vcoord=1 supported\n");
    }
}

}  // namespace
}  // namespace karv
