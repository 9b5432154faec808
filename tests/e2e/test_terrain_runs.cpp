// Whole runs over a plateau of 1000 m onto a concentration grid of unequal
// spacings: the mean wind alone carries elements along 60N, forward and
// backward, at their height above the ground, and the hourly averages hold
// them in the row and columns they passed through, in the 0-100 m layer
// above the ground or the 1000-1100 m layer above sea level.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <ostream>

#include "e2e/e2e_case.h"
#include "support/concread.h"
#include "support/partread.h"

namespace karve2e {
namespace {

constexpr float kPlateau = 1000.0f;

// Hourly periods of a uniform westerly of 10 m/s over a plateau, on a
// 0.5-degree grid from 50N 95W (41 by 41 points, to 70N 75W).
ts::MetFile plateau_met() {
    ts::Atmosphere atm;
    atm.u = 10.0f;
    atm.terrain = kPlateau;
    atm.psfc = 1000.0f * std::exp(-9.80616f * kPlateau / (287.04f * atm.temp));
    ts::MetFile f = ts::synthetic_case(1, 41, 41, atm);
    ts::set_latlon_grid(f, 50.0f, -95.0f, 0.5f, 0.5f);
    f.periods = ts::periods_every(2026, 12, 26, 0, 0, 7, 60);
    return f;
}

// Longitude after t minutes of a westerly of u m/s from 85W along 60N.
double lon_after(double u, double minutes) {
    return -85.0 + u * minutes * 60.0 / 1000.0 / (kRearth * std::cos(60.0 / kDeg)) * kDeg;
}

struct TerrainCase {
    bool back;
    int kmsl;
    float agl;  // release height above the plateau, m
};
void PrintTo(const TerrainCase& c, std::ostream* os) {
    *os << (c.back ? "backward" : "forward") << ", kmsl " << c.kmsl << ", " << c.agl << " m";
}

class Plateau : public ::testing::TestWithParam<TerrainCase> {};

TEST_P(Plateau, ElementStaysInItsLayerRowAndColumns) {
    const TerrainCase tc = GetParam();
    const double u = tc.back ? -10.0 : 10.0;  // the apparent wind of a backward run
    Case c;
    c.met("met.bin", plateau_met());
    c.write("SETUP.CFG", setup_cfg(" nturb = 1, initd = 0, delt = 10.0, outdt = 60.0, numpar = 10, kmsl = " +
                                   std::to_string(tc.kmsl) + ",\n"));
    Control k;
    k.start = tc.back ? "26 12 26 06 00" : "26 12 26 00 00";
    k.hours = tc.back ? "-6" : "6";
    // With kmsl 1 the release height is above sea level too.
    k.sources = {"60.0 -85.0 " + std::to_string(tc.agl + (tc.kmsl == 1 ? kPlateau : 0.0f))};
    k.pollutants = {"TEST\n100.0\n0.01\n00 00 00 00 00"};
    // 0.1 degree of latitude by 0.2 of longitude, centred on the release;
    // above ground levels of 100 and 200 m, above sea level 1000, 1100, 1200 m.
    const std::string levels = tc.kmsl == 1 ? "3\n1000 1100 1200" : "2\n100 200";
    k.conc = {"60.0 -85.0\n0.1 0.2\n4.0 20.0\n./\ncdump\n" + levels +
              "\n00 00 00 00 00\n00 00 00 06 00\n0 1 0"};
    c.write("CONTROL", k.text());
    const RunResult r = c.run();
    expect_complete(r);

    const auto pt = ts::read_particle_table(c.path("PARTICLE.DAT"), 1, kColumns);
    ASSERT_FALSE(pt.rows.empty());
    for (size_t i = 0; i < pt.rows.size(); ++i) {
        EXPECT_NEAR(pt.value(i, "ZAGL"), tc.agl, 0.05) << pt.rows[i].line;
        EXPECT_NEAR(pt.value(i, "LATI"), 60.0, 1e-3) << pt.rows[i].line;
        EXPECT_NEAR(pt.value(i, "LONG"), lon_after(u, std::fabs(pt.value(i, "TIME"))), 3e-3) << pt.rows[i].line;
    }

    // The sixth pass writes the mass table: the whole mass at the internal
    // level nearest to the element, level 2 (75 m over flat ground, 67.5 m
    // over the plateau; level 1 is at 9 m, level 3 at 180 m), its height
    // shown over flat ground.
    const auto msg = c.lines("MESSAGE");
    const std::string lead(55, ' ');
    const int th = find_line(msg, lead + " Index  Height %Mass");
    ASSERT_GE(th, 0);
    ASSERT_LT(th + 1, static_cast<int>(msg.size()));
    EXPECT_EQ(msg[th + 1], lead + "     2    75.0100.00");

    const ts::ConcFile cf = ts::read_conc(c.path("cdump"));
    ASSERT_EQ(cf.blocks.size(), 6u);
    const ts::ConcHeader& h = cf.header;
    ASSERT_FLOAT_EQ(h.delt_lat, 0.1f);
    ASSERT_FLOAT_EQ(h.delt_lon, 0.2f);
    // Row of 60N and the cell volume: 0.1 by 0.2 degrees at 60N, 100 m deep.
    const int row = static_cast<int>(std::lround((60.0 - h.x1y1_lat) / 0.1)) + 1;
    const double area = 0.1 * 111198.32 * 0.2 * 111198.32 * std::cos(60.0 / kDeg);
    const double one_step = 1.0 / 6.0 / (area * 100.0);
    const int level = tc.kmsl == 1 ? 2 : 1;
    for (size_t b = 0; b < 6; ++b) {
        std::map<int, int> want;  // column -> steps spent there
        for (int s = 1; s <= 6; ++s) {
            const double lon = lon_after(u, 10.0 * (6.0 * static_cast<double>(b) + s));
            ++want[static_cast<int>(std::lround((lon - h.x1y1_lon) / 0.2)) + 1];
        }
        std::map<int, int> got;
        for (int kl = 1; kl <= static_cast<int>(h.heights.size()); ++kl)
            for (const ts::ConcCell& cell : cf.record(b, 1, kl).cells) {
                EXPECT_EQ(kl, level) << "hour " << b + 1;
                EXPECT_EQ(cell.j, row) << "hour " << b + 1;
                const double steps = cell.value / one_step;
                EXPECT_NEAR(steps, std::round(steps), 1e-3) << b << " " << cell.i;
                got[cell.i] = static_cast<int>(std::round(steps));
            }
        EXPECT_EQ(got, want) << "hour " << b + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, Plateau,
                         ::testing::Values(TerrainCase{false, 0, 98.0f}, TerrainCase{true, 0, 98.0f},
                                           TerrainCase{false, 1, 98.0f}, TerrainCase{true, 1, 98.0f},
                                           TerrainCase{false, 0, 50.0f}, TerrainCase{true, 1, 50.0f}),
                         [](const ::testing::TestParamInfo<TerrainCase>& i) {
                             return std::string(i.param.back ? "Backward" : "Forward") +
                                    (i.param.kmsl == 1 ? "AboveSeaLevel" : "AboveGround") +
                                    std::to_string(static_cast<int>(i.param.agl)) + "m";
                         });

}  // namespace
}  // namespace karve2e
