// Lagrangian samplers: release, sampling of the snapshot grid along the
// path, and the sampler file lines.
#include <gtest/gtest.h>

#include <string>

#include "common/calendar.h"
#include "common/defgrid.h"
#include "common/records.h"
#include "common/stop.h"
#include "common/streams.h"
#include "dispersion/lagsam.h"
#include "metinput/gblgrid.h"
#include "support/testfs.h"

using namespace karv;
using namespace karv::testfs;

namespace {

struct LagFixture : ::testing::Test {
    TempDir t{"lagsam"};
    Array<lset> lags{2};
    Array<cset> conc{2};
    Array<float, 5> csum{10, 10, 2, 1, 2};
    void SetUp() override {
        tminit();
        lagsum_reset();
        ASSERT_TRUE(open_text_out(funits::kMessage, t.path("MESSAGE")));
        for (int g = 1; g <= 2; ++g) {
            cset& c = conc(g);
            c.numb_lat = c.numb_lon = 10;
            c.delt_lat = c.delt_lon = 1.0f;
            c.x1y1_lat = 40.0f;
            c.x1y1_lon = 10.0f;
            c.levels = 2;
            c.height[0] = 1;
            c.height[1] = 100;
            c.snap = g == 1 ? 1 : 0;
            c.start.macc = 1000;
            c.stop.macc = 2000;
        }
        for (int n = 1; n <= 2; ++n) lags(n).avrg = 60;
        for (int i = 1; i <= 10; ++i)
            for (int j = 1; j <= 10; ++j)
                for (int k = 1; k <= 2; ++k) {
                    csum(i, j, k, 1, 1) = 2.5f * k;
                    csum(i, j, k, 1, 2) = 7.0f;
                }
    }
    void TearDown() override { close_all_units(); }
    std::string messages() {
        flush_unit(funits::kMessage);
        return read_file(t.path("MESSAGE"));
    }
    // One sample at (lat, lon, height above ground of 1000 m column).
    void sample(float lat, float lon, float zpos, float& m, int32_t& page, int32_t jet = 1500) {
        lagsum(lags, conc, 2, lat, lon, zpos, 10.0f, jet, 1000.0f, 0.0f, 0, m, page, 1, csum, 1);
    }
};

}  // namespace

TEST_F(LagFixture, WindowsOfAStationarySampler) {
    float m = 0.0f;
    int32_t page = 0;
    for (int s = 1; s <= 6; ++s) sample(45.0f, 15.0f, 0.95f, m, page);  // 50 m: level 2
    EXPECT_EQ(page, 60);
    EXPECT_FLOAT_EQ(m, 6 * 5.0f * 10.0f);  // concentration x minutes
    EXPECT_FLOAT_EQ(m / page, 5.0f);
    sample(45.0f, 15.0f, 0.95f, m, page);  // a full window restarts first
    EXPECT_EQ(page, 10);
    EXPECT_FLOAT_EQ(m, 50.0f);
    page = 59;
    sample(45.0f, 15.0f, 0.95f, m, page);  // 59 adds to the old window
    EXPECT_EQ(page, 69);
    // 0.5 m above ground samples at 1 m: level 1.
    m = 0.0f;
    page = 0;
    sample(45.0f, 15.0f, 0.9995f, m, page);
    EXPECT_FLOAT_EQ(m, 25.0f);
    // The last snapshot grid is the one sampled.
    conc(2).snap = 1;
    m = 0.0f;
    page = 0;
    sample(45.0f, 15.0f, 0.95f, m, page);
    EXPECT_FLOAT_EQ(m, 70.0f);
    EXPECT_EQ(messages().find("WARNING"), std::string::npos);
}

TEST_F(LagFixture, HeightAboveTheGroundOfAPlateau) {
    // A column 1000 m deep over terrain of 500 m: an element 95 m above the
    // ground samples the 0-100 m level of a grid above the ground, and the
    // 500-600 m level of one above sea level (kmsl 1); 150 m above the ground
    // the next ones.
    struct Case {
        int32_t kmsl;
        std::vector<int32_t> heights;
        float agl;
        int32_t level;
    } cases[] = {{0, {100, 200, 300}, 95.0f, 1},
                 {0, {100, 200, 300}, 150.0f, 2},
                 {1, {500, 600, 700}, 95.0f, 2},
                 {1, {500, 600, 700}, 150.0f, 3}};
    csum.allocate(10, 10, 3, 1, 2);
    for (int i = 1; i <= 10; ++i)
        for (int j = 1; j <= 10; ++j)
            for (int k = 1; k <= 3; ++k) csum(i, j, k, 1, 1) = static_cast<float>(k);
    for (const Case& cs : cases) {
        for (int g = 1; g <= 2; ++g) {
            conc(g).levels = 3;
            for (int k = 0; k < 3; ++k) conc(g).height[k] = cs.heights[k];
        }
        float m = 0.0f;
        int32_t page = 0;
        lagsum(lags, conc, 2, 45.0f, 15.0f, 1.0f - cs.agl / 1000.0f, 10.0f, 1500, 1500.0f, 500.0f, cs.kmsl, m,
               page, 1, csum, 1);
        EXPECT_EQ(page, 10) << cs.kmsl << " " << cs.agl;
        EXPECT_FLOAT_EQ(m, 10.0f * static_cast<float>(cs.level)) << cs.kmsl << " " << cs.agl;
    }
    EXPECT_EQ(messages().find("WARNING"), std::string::npos);
}

TEST_F(LagFixture, RowAndColumnOnUnequalSpacings) {
    // 0.1 degree of latitude by 0.2 of longitude from (59N, 10E): 59.3N,
    // 11.2E is in row 4, column 7; each cell holds 100 i + j.
    for (int g = 1; g <= 2; ++g) {
        conc(g).x1y1_lat = 59.0f;
        conc(g).delt_lat = 0.1f;
        conc(g).delt_lon = 0.2f;
    }
    for (int i = 1; i <= 10; ++i)
        for (int j = 1; j <= 10; ++j) csum(i, j, 2, 1, 1) = static_cast<float>(100 * i + j);
    float m = 0.0f;
    int32_t page = 0;
    sample(59.3f, 11.2f, 0.95f, m, page);
    EXPECT_FLOAT_EQ(m, 10.0f * 704.0f);
}

TEST_F(LagFixture, CellsAcrossLongitudesAndTheGlobe) {
    struct Case {
        float x1y1_lon;
        int32_t nlon;
        float lon;
        bool found;
    };
    // Offsets in cells (nearest whole number, + 1) must land in 1..nlon.
    const Case cases[] = {
        {10.0f, 10, 19.4f, true},    // column 10
        {10.0f, 10, 19.6f, false},   // past the last column
        {10.0f, 10, 9.6f, true},     // rounds to column 1
        {10.0f, 200, -170.0f, true},  // -170 + 360 - 10 = 180: column 181
        {0.0f, 360, 0.0f, true},      // the first column of a global grid
        {0.0f, 360, 359.7f, true},    // the column past the last is the first
        {0.0f, 360, -0.2f, true},     // west of the corner: from the far side
    };
    for (const Case& c : cases) {
        conc(1).x1y1_lon = c.x1y1_lon;
        conc(1).numb_lon = c.nlon;
        csum.allocate(c.nlon, 10, 2, 1, 2);
        csum(1, 6, 2, 1, 1) = 1.0f;
        if (c.nlon >= 181) csum(181, 6, 2, 1, 1) = 3.0f;
        csum(std::min(c.nlon, 10), 6, 2, 1, 1) = 2.0f;
        float m = 0.0f;
        int32_t page = 0;
        lagsum_reset();
        sample(45.0f, c.lon, 0.95f, m, page);
        EXPECT_EQ(page != 0, c.found) << c.lon;
        if (c.lon == -170.0f) {
            EXPECT_FLOAT_EQ(m, 30.0f);
        }
        if (c.lon == 0.0f || c.lon == 359.7f || c.lon == -0.2f) {
            EXPECT_FLOAT_EQ(m, 10.0f) << c.lon;
        }
    }
}

TEST_F(LagFixture, OneWarningPerRunAndTheStops) {
    float m = 0.0f;
    int32_t page = 0;
    sample(45.0f, 15.0f, 0.5f, m, page);  // 500 m: above the grid
    sample(80.0f, 15.0f, 0.95f, m, page);  // off the grid
    sample(45.0f, 15.0f, 0.95f, m, page, 2500);  // after the grid's period
    EXPECT_EQ(page, 0);
    const std::string w = messages();
    EXPECT_NE(w.find("WARNING lagsum: lagrangian sampler above conc grid"), std::string::npos);
    EXPECT_EQ(w.find("moved off the grid"), std::string::npos);
    EXPECT_EQ(w.find("turned off"), std::string::npos);
    conc(1).snap = 0;
    try {
        sample(45.0f, 15.0f, 0.95f, m, page);
        FAIL();
    } catch (const StopRequest& s) {
        EXPECT_EQ(s.code, 900);
    }
    EXPECT_NE(messages().find("*ERROR* lagsum: snapshot concentration grid not found"), std::string::npos);
}

TEST_F(LagFixture, ReleaseOnceAtItsTime) {
    Particles p;
    allocate_particles(p, 2, 1);
    lags(1).racm = 600;
    lags(1).kg = 3;
    lags(1).xp = 4.5f;
    lags(1).zp = 0.9f;
    lags(2).racm = 0;  // never
    lagems(2, lags, 2, 590, false, p.kpm, p);
    EXPECT_EQ(p.kpm, 0);
    lagems(2, lags, 2, 600, false, p.kpm, p);
    ASSERT_EQ(p.kpm, 1);
    EXPECT_EQ(p.hdwp(1), 6);
    EXPECT_EQ(p.ptyp(1), 1);
    EXPECT_EQ(p.pgrd(1), 3);
    EXPECT_EQ(p.xpos(1), 4.5f);
    EXPECT_EQ(p.mass(1, 1), 0.0f);
    EXPECT_EQ(lags(1).racm, 0);
    lagems(2, lags, 2, 610, false, p.kpm, p);
    EXPECT_EQ(p.kpm, 1);
    // Backward runs release when the clock, going back, reaches the time.
    lags(2).racm = 500;
    lagems(2, lags, 2, 510, true, p.kpm, p);
    EXPECT_EQ(p.kpm, 1);
    lagems(2, lags, 2, 500, true, p.kpm, p);
    EXPECT_EQ(p.kpm, 2);
    // No slot left: a warning, and the sampler is never released.
    lags(1).racm = 700;
    lagems(2, lags, 2, 700, false, p.kpm, p);
    EXPECT_EQ(p.kpm, 2);
    EXPECT_EQ(lags(1).racm, 0);
    EXPECT_NE(messages().find("WARNING lagems: exceeding source array limit"), std::string::npos);
}

// Lines as gfortran writes them with (5I3,2F10.3,F10.1,E15.4 ).
TEST(LagOutput, LineLayout) {
    EXPECT_EQ(lagout_line(23, 6, 21, 7, 30, 45.125f, -120.5f, 1500.25f, 1.2345678e-10f),
              " 23  6 21  7 30    45.125  -120.500    1500.2     0.1235E-09");
    EXPECT_EQ(lagout_line(0, 12, 1, 0, 0, -89.9996f, 359.9999f, 0.04f, 0.0f),
              "  0 12  1  0  0   -90.000   360.000       0.0     0.0000E+00");
    EXPECT_EQ(lagout_line(99, 1, 31, 23, 59, 1234567.0f, -0.0004f, 123456789.0f, 6.02e23f),
              " 99  1 31 23 59**********    -0.000**********     0.6020E+24");
}

TEST_F(LagFixture, OutputTimesAndFiles) {
    module_defgrid.reset();
    gset& g = grid(1, 1);
    g.number = 1;
    g.sync_lat = 40.0f;
    g.sync_lon = 10.0f;
    g.ref_lat = g.ref_lon = 1.0f;
    g.pole_lat = 50.0f;
    g.pole_lon = 20.0f;
    gblset(1, 1);
    Particles p;
    allocate_particles(p, 3, 1);
    p.kpm = 3;
    for (int i = 1; i <= 3; ++i) {
        p.hdwp(i) = 6;
        p.ptyp(i) = i <= 2 ? i : 1;
        p.pgrd(i) = i == 3 ? 0 : 1;  // an inactive sampler writes nothing
        p.xpos(i) = 3.0f;
        p.ypos(i) = 2.0f;
        p.zpos(i) = 0.9f;
        p.mass(1, i) = 120.0f;
        p.page(i) = i == 2 ? 0 : 60;
    }
    lags(1).sacm = tm2min(23, 6, 21, 7, 0);
    lags(1).disk = 0;
    lags(2).sacm = tm2min(23, 6, 21, 7, 0);
    lags(2).disk = 30;
    ASSERT_TRUE(open_text_out(191, t.path("s1")));
    ASSERT_TRUE(open_text_out(192, t.path("s2")));
    for (int mn : {50, 60, 70, 80, 90})
        lagout(lags, 2, tm2min(23, 6, 21, 6, mn), 3, 10.0f, p, 1000.0f, 1);
    close_unit(191);
    close_unit(192);
    const auto s1 = read_lines(t.path("s1"));
    const auto s2 = read_lines(t.path("s2"));
    ASSERT_EQ(s1.size(), 4u);  // every step from 07:00 (disk 0)
    ASSERT_EQ(s2.size(), 2u);  // 07:00, then 07:30
    EXPECT_EQ(s1[0], " 23  6 21  7  0    41.000    12.000     100.0     0.2000E+01");
    EXPECT_EQ(s2[0], " 23  6 21  7  0    41.000    12.000     100.0     0.0000E+00");
    EXPECT_EQ(lags(2).sacm, tm2min(23, 6, 21, 8, 0));
}
