// Sub-grid sizing: the minimum size by grid spacing, the margin by speed,
// the box of positions on every grid they lie on, the placement at the
// grid's edge, the whole-grid switch, and sizes that never shrink.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "advection/advrng.h"
#include "common/defgrid.h"
#include "common/streams.h"
#include "support/testfs.h"

using namespace karv;

namespace {

struct Grid {
    int32_t nx, ny;
    float size;                  // km
    float sync_lat, sync_lon;    // corner (1, 1), degrees east 0..360
    float dlat, dlon;
    int32_t delta = 60;          // minutes between periods
};

struct Pos {
    float x, y;
    int32_t kg;
};

class AdvrngTest : public testing::Test {
protected:
    testfs::TempDir tmp{"advrng"};
    std::string msgfile = tmp.path("MESSAGE");

    void SetUp() override {
        module_defgrid.reset();
        advrng_reset();
        ASSERT_TRUE(open_text_out(funits::kMessage, msgfile));
    }
    void TearDown() override { close_unit(funits::kMessage); }

    // Latitude-longitude grids in every file position.
    void grids(const std::vector<Grid>& gs) {
        for (size_t n = 0; n < gs.size(); ++n) {
            const Grid& g = gs[n];
            const int kg = static_cast<int>(n) + 1;
            for (int kt = 0; kt <= mtim; ++kt) {
                gset& e = grid(kg, kt);
                e.number = kg;
                e.nx = g.nx;
                e.ny = g.ny;
                e.size = g.size;
                e.latlon = true;
                e.sync_lat = g.sync_lat;
                e.sync_lon = g.sync_lon;
                e.ref_lat = g.dlat;
                e.ref_lon = g.dlon;
                drec(kg, kt).delta = g.delta;
            }
        }
    }
    void run(int32_t ngrd, int32_t mgmin, float umax, const std::vector<Pos>& ps) {
        Array<float> x(static_cast<int64_t>(ps.size()) + 1), y(x.extent(0));
        Array<int32_t> g(x.extent(0));
        for (size_t n = 0; n < ps.size(); ++n) {
            x(n + 1) = ps[n].x;
            y(n + 1) = ps[n].y;
            g(n + 1) = ps[n].kg;
        }
        advrng(ngrd, mgmin, umax, static_cast<int32_t>(ps.size()), x, y, g);
    }
    std::string message() {
        flush_unit(funits::kMessage);
        return testfs::read_file(msgfile);
    }
};

struct Expect {
    int32_t lxr, lyr, lx1, ly1;
};
void expect_subgrid(int kg, const Expect& e) {
    const gset& g = grid(kg, 1);
    EXPECT_EQ(g.lxr, e.lxr);
    EXPECT_EQ(g.lyr, e.lyr);
    EXPECT_EQ(g.lx1, e.lx1);
    EXPECT_EQ(g.ly1, e.ly1);
}

TEST_F(AdvrngTest, MinimumSizeByGridSpacingAndMarginBySpeed) {
    // One position at (50.7, 60.2): its box is 50..51 by 60..61, so the
    // size is the larger of the minimum and 1 + margin + 3.
    struct C {
        float size;
        int32_t mgmin;
        float umax;
        int32_t mgmin_save, lxr;
    } cases[] = {
        {40.0f, 10, 0.5f, 10, 10},   // 40 km keeps mgmin
        {12.0f, 10, 0.5f, 33, 33},   // finer grids get more points
        {120.0f, 10, 0.5f, 10, 10},  // coarser ones keep mgmin
        {40.0f, 1, 0.5f, 1, 6},      // r = 0.75: margin 2
        {12.0f, 1, 1.2f, 3, 16},     // r = 6: margin 12
    };
    for (const C& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " km, mgmin " << c.mgmin << ", umax " << c.umax);
        SetUp();
        grids({{400, 400, c.size, 10.0f, 200.0f, 0.25f, 0.25f}});
        run(1, c.mgmin, c.umax, {{50.7f, 60.2f, 1}});
        const int32_t lx1 = static_cast<int32_t>(std::lround(50.5f - 0.5f * static_cast<float>(c.lxr)));
        const int32_t ly1 = static_cast<int32_t>(std::lround(60.5f - 0.5f * static_cast<float>(c.lxr)));
        expect_subgrid(1, {c.lxr, c.lxr, lx1, ly1});
        EXPECT_FLOAT_EQ(grid(1, 1).lxc, 50.5f);
        EXPECT_EQ(message(), " NOTICE advrng: (kg , mgmin, xyr,xy1) - 1 " + std::to_string(c.mgmin_save) +
                                 " " + std::to_string(c.lxr) + " " + std::to_string(c.lxr) + " " +
                                 std::to_string(lx1) + " " + std::to_string(ly1) + "\n");
        TearDown();
    }
    // The first case of the table, by hand: lx1 = nint(50.5 - 5) = 46.
    SetUp();
    grids({{400, 400, 40.0f, 10.0f, 200.0f, 0.25f, 0.25f}});
    run(1, 10, 0.5f, {{50.7f, 60.2f, 1}});
    EXPECT_EQ(grid(1, 1).lx1, 46);
}

TEST_F(AdvrngTest, PlacementAtTheEdgeAndTheWholeGrid) {
    struct C {
        const char* what;
        int32_t nx, mgmin;
        std::vector<Pos> ps;
        Expect e;
    } cases[] = {
        // Box 90..100 centred on 95: lx1 = 85, past the edge, so nx - lxr.
        {"right edge", 100, 20, {{90.5f, 50.5f, 1}, {99.5f, 50.5f, 1}}, {20, 20, 80, 41}},
        // 0.75 x 30 = 22.5 rounds to 23: a size of 23 stays a sub-grid.
        {"three quarters", 30, 23, {{15.5f, 15.5f, 1}}, {23, 23, 4, 4}},
        {"past three quarters", 30, 24, {{15.5f, 15.5f, 1}}, {30, 30, 1, 1}},
    };
    for (const C& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        grids({{c.nx, c.nx, 40.0f, 10.0f, 200.0f, 0.25f, 0.25f}});
        run(1, c.mgmin, 0.5f, c.ps);
        expect_subgrid(1, c.e);
        TearDown();
    }
    EXPECT_FLOAT_EQ(grid(1, 1).lxc, 15.5f);  // the whole grid's centre
}

TEST_F(AdvrngTest, PositionsCountOnEveryGridTheyLieOn) {
    // Grid 2 (0.1 degree) lies inside grid 1 (0.5 degree); grid 3 far away.
    grids({{200, 100, 55.0f, 20.0f, 240.0f, 0.5f, 0.5f},
           {50, 40, 11.0f, 30.0f, 260.0f, 0.1f, 0.1f},
           {60, 60, 40.0f, -60.0f, 10.0f, 0.5f, 0.5f}});
    run(3, 1, 0.01f,
        {
            {11.3f, 11.3f, 2},   // 31.03 N 261.03 E: grid 1 point (43.06, 23.06)
            {200.3f, 50.0f, 1},  // grid 1's last column: counts nowhere
            {150.0f, 50.0f, 0},  // inactive
        });
    // Box 43..44 by 23..24 on grid 1, 11..12 on grid 2; size 1 + 2 + 3.
    expect_subgrid(1, {6, 6, 41, 21});
    expect_subgrid(2, {6, 6, 9, 9});
    // No position on grid 3: its minimum size (1 point at 40 km) about the
    // grid's middle, (60 + 1) / 2.
    expect_subgrid(3, {1, 1, 30, 30});
    EXPECT_FLOAT_EQ(grid(3, 1).lxc, 30.5f);
}

TEST_F(AdvrngTest, SizesNeverShrinkAndEveryFilePositionIsWritten) {
    grids({{200, 200, 40.0f, 10.0f, 200.0f, 0.25f, 0.25f}});
    run(1, 10, 0.5f, {{40.5f, 40.5f, 1}, {70.5f, 60.5f, 1}});
    expect_subgrid(1, {36, 26, 38, 38});
    for (int kt = 0; kt <= mtim; ++kt) grid(1, kt).datload = true;
    // One position far off the old box: the size stays, the place follows.
    run(1, 10, 0.5f, {{150.5f, 150.5f, 1}});
    for (int kt = 0; kt <= mtim; ++kt) {
        const gset& g = grid(1, kt);
        EXPECT_EQ(g.lxr, 36);
        EXPECT_EQ(g.lyr, 26);
        EXPECT_EQ(g.lx1, 133);
        EXPECT_EQ(g.ly1, 138);
        EXPECT_FALSE(g.datload);
    }
    // No positions: nothing changes and nothing is written.
    const std::string before = message();
    grid(1, 1).datload = true;
    run(1, 10, 0.5f, {});
    EXPECT_EQ(message(), before);
    EXPECT_TRUE(grid(1, 1).datload);
    EXPECT_EQ(grid(1, 1).lx1, 133);
}

}  // namespace
