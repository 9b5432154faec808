// Whole runs from CONTROL to the concentration file and the particle table:
// the mean wind alone against the uniform-wind closed form, forward and
// backward; the default dispersion conserving mass and repeating itself;
// the early end, the age limit and the output box on output steps; the
// particle-limit warnings.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

#include "common/format.h"
#include "e2e/e2e_case.h"
#include "support/concread.h"
#include "support/partread.h"

namespace karve2e {
namespace {

// Six hours from 00 UTC (06 UTC backward), one release of mass 1 in the
// first step at 45N 85W, 100 m, onto a 0.1-degree grid averaged hourly.
Control six_hours(bool back) {
    Control k;
    k.start = back ? "26 12 26 06 00" : "26 12 26 00 00";
    k.hours = back ? "-6" : "6";
    k.pollutants = {"TEST\n100.0\n0.01\n00 00 00 00 00"};
    k.conc = {"45.0 -85.0\n0.1 0.1\n10.0 10.0\n./\ncdump\n1\n1000\n00 00 00 00 00\n00 00 00 06 00\n0 1 0"};
    return k;
}

RunResult run_case(Case& c, const std::string& setup, const Control& k, float u = 10.0f) {
    c.met("met.bin", uniform_met(u));
    c.write("SETUP.CFG", setup_cfg(setup));
    c.write("CONTROL", k.text());
    return c.run();
}

// A completed run whose field arrays were all released without a warning,
// with the particle-limit warning only where the limit was reached.
void expect_clean_end(const RunResult& r, bool limit_reached = false) {
    expect_complete(r);
    EXPECT_EQ(r.err, "");
    const auto out = r.out_lines();
    EXPECT_LT(find_line(out, "dalloc warning"), 0) << r.out;
    EXPECT_EQ(find_line(out, "WARNING particle array limit reached") >= 0, limit_reached) << r.out;
}

// Step notices of pass 1 in the message file.
int step_notices(const std::vector<std::string>& msg) {
    int n = 0;
    for (const std::string& l : msg)
        if (l.rfind("  NOTICE   main: 1 ", 0) == 0) ++n;
    return n;
}

// Longitude after t minutes of a westerly of u m/s from 85W along 45N.
double closed_lon(double u, double minutes) {
    return -85.0 + u * minutes * 60.0 / 1000.0 / (kRearth * std::cos(45.0 / kDeg)) * kDeg;
}

// Mean wind only: every element moves with the wind of 10 m/s along the
// parallel, hour by hour, and the hourly averages hold its mass in the
// cells it passed through at the end of each 10-minute step.
class MeanWind : public ::testing::TestWithParam<bool> {};

TEST_P(MeanWind, ClosedForm) {
    const bool back = GetParam();
    const double u = back ? -10.0 : 10.0;  // the apparent wind of a backward run
    Case c;
    const RunResult r = run_case(c, " nturb = 1, initd = 0, delt = 10.0, outdt = 60.0, numpar = 50,\n", six_hours(back));
    expect_clean_end(r);

    // One progress line per pass.
    const auto out = r.out_lines();
    for (int kh = 1; kh <= 6; ++kh)
        EXPECT_GE(find_line(out, "Percent complete: " + karv::fmt_f(100.0 * kh / 6.0, 5, 1)), 0) << kh;

    const auto pt = ts::read_particle_table(c.path("PARTICLE.DAT"), 1, kColumns);
    ASSERT_FALSE(pt.rows.empty());
    const int per_hour = static_cast<int>(pt.rows.size()) / 6;
    ASSERT_EQ(static_cast<int>(pt.rows.size()), 6 * per_hour);
    for (size_t i = 0; i < pt.rows.size(); ++i) {
        const int hour = static_cast<int>(i) / per_hour + 1;
        EXPECT_EQ(pt.value(i, "TIME"), (back ? -60.0 : 60.0) * hour) << pt.rows[i].line;
        EXPECT_NEAR(pt.value(i, "LONG"), closed_lon(u, 60.0 * hour), 2e-3) << pt.rows[i].line;
        EXPECT_NEAR(pt.value(i, "LATI"), 45.0, 1e-3) << pt.rows[i].line;
        EXPECT_NEAR(pt.value(i, "ZAGL"), 100.0, 0.5) << pt.rows[i].line;
    }

    // The sixth pass writes the mass table: the whole mass at 100 m, nearest
    // to level 2 (75 m; level 3 is at 200 m).
    const auto msg = c.lines("MESSAGE");
    const std::string lead(55, ' ');
    const int th = find_line(msg, lead + " Index  Height %Mass");
    ASSERT_GE(th, 0);
    ASSERT_LT(th + 1, static_cast<int>(msg.size()));
    EXPECT_EQ(msg[th + 1], lead + "     2    75.0100.00");

    const ts::ConcFile cf = ts::read_conc(c.path("cdump"));
    ASSERT_EQ(cf.blocks.size(), 6u);
    const ts::ConcHeader& h = cf.header;
    // A point mass of 1 in one cell of 0.1 by 0.1 degrees at 45N, 1000 m deep,
    // for one step of the six in an hour.
    const double area = 0.1 * std::cos(45.0 / kDeg) * 111198.32 * 0.1 * 111198.32;
    const double one_step = 1.0 / 6.0 / (area * 1000.0);
    const int j = static_cast<int>(std::lround((45.0 - h.x1y1_lat) / h.delt_lat)) + 1;
    for (size_t b = 0; b < 6; ++b) {
        std::map<int, int> want;  // longitude index -> steps spent there
        for (int s = 1; s <= 6; ++s) {
            const double lon = closed_lon(u, 10.0 * (6.0 * static_cast<double>(b) + s));
            ++want[static_cast<int>(std::lround((lon - h.x1y1_lon) / h.delt_lon)) + 1];
        }
        std::map<int, int> got;
        for (const ts::ConcCell& cell : cf.record(b, 1, 1).cells) {
            EXPECT_EQ(cell.j, j) << b;
            const double steps = cell.value / one_step;
            EXPECT_NEAR(steps, std::round(steps), 1e-3) << b << " " << cell.i;
            got[cell.i] = static_cast<int>(std::round(steps));
        }
        EXPECT_EQ(got, want) << "hour " << b + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, MeanWind, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Backward" : "Forward"; });

// With the dispersion on, puffs are not moved again by it: they keep the
// position the mean wind gave them.
TEST(Runs, PuffsKeepTheAdvectedPosition) {
    Case c;
    const RunResult r = run_case(c, " initd = 1, delt = 10.0, outdt = 60.0, numpar = 20,\n", six_hours(false));
    expect_clean_end(r);
    const auto pt = ts::read_particle_table(c.path("PARTICLE.DAT"), 1, kColumns);
    ASSERT_FALSE(pt.rows.empty());
    for (size_t i = 0; i < pt.rows.size(); ++i) {
        EXPECT_NEAR(pt.value(i, "LONG"), closed_lon(10.0, pt.value(i, "TIME")), 2e-3) << pt.rows[i].line;
        EXPECT_NEAR(pt.value(i, "LATI"), 45.0, 1e-3) << pt.rows[i].line;
    }
}

// Particles moved by the dispersion are summed where the dispersion put
// them, the place their rows of the particle table show: an hourly
// snapshot of mass per cell on cells of 0.002 degrees holds, cell by cell,
// the rows written at the end of the hour.
TEST(Runs, SummedWhereTheTableShowsThem) {
    Case c;
    Control k = six_hours(false);
    k.hours = "1";
    k.conc = {"45.00035 -84.55035\n0.002 0.002\n0.6 0.6\n./\ncdump\n1\n20000\n00 00 00 00 00\n00 00 00 01 00\n1 1 0"};
    const RunResult r = run_case(c, " initd = 0, cmass = 1, delt = 10.0, outdt = 60.0, numpar = 50,\n", k);
    expect_clean_end(r);
    const auto pt = ts::read_particle_table(c.path("PARTICLE.DAT"), 1, kColumns);
    ASSERT_GT(pt.rows.size(), 10u);
    const double m = 1.0 / static_cast<double>(pt.rows.size());
    const ts::ConcFile cf = ts::read_conc(c.path("cdump"));
    ASSERT_EQ(cf.blocks.size(), 1u);
    const ts::ConcHeader& h = cf.header;

    // Cells of the rows. The grid's corner lies half a unit of the table's
    // fourth decimal off the printed values, so no printed position is
    // closer to a cell boundary than its rounding; one that still is (float
    // rounding) leaves both cells unchecked.
    std::map<std::pair<int, int>, int> want;
    std::set<std::pair<int, int>> unsure;
    double lon_min = 180, lon_max = -180, z_min = 1e9, z_max = -1e9;
    for (size_t i = 0; i < pt.rows.size(); ++i) {
        const double x = (pt.value(i, "LONG") - h.x1y1_lon) / h.delt_lon + 1.0;
        const double y = (pt.value(i, "LATI") - h.x1y1_lat) / h.delt_lat + 1.0;
        const std::pair<int, int> cell{static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y))};
        ++want[cell];
        const int ix = static_cast<int>(std::floor(x)), iy = static_cast<int>(std::floor(y));
        const bool near_x = std::fabs(x - ix - 0.5) < 0.01, near_y = std::fabs(y - iy - 0.5) < 0.01;
        if (near_x || near_y) {
            for (int di = 0; di <= (near_x ? 1 : 0); ++di)
                for (int dj = 0; dj <= (near_y ? 1 : 0); ++dj) unsure.insert({(near_x ? ix : cell.first) + di, (near_y ? iy : cell.second) + dj});
        }
        lon_min = std::min(lon_min, pt.value(i, "LONG"));
        lon_max = std::max(lon_max, pt.value(i, "LONG"));
        z_min = std::min(z_min, pt.value(i, "ZAGL"));
        z_max = std::max(z_max, pt.value(i, "ZAGL"));
    }
    // The turbulence spread them in height, and so along the wind.
    EXPECT_GT(lon_max - lon_min, 2 * h.delt_lon);
    EXPECT_GT(z_max - z_min, 10.0);

    std::map<std::pair<int, int>, int> got;
    double total = 0.0;
    for (const ts::ConcCell& cell : cf.record(0, 1, 1).cells) {
        got[{cell.i, cell.j}] = static_cast<int>(std::lround(cell.value / m));
        EXPECT_NEAR(cell.value / m, std::round(cell.value / m), 1e-3);
        total += cell.value;
    }
    EXPECT_NEAR(total, 1.0, 1e-4);
    size_t checked = 0;
    for (const auto& [cell, n] : want) {
        if (unsure.count(cell)) continue;
        checked += static_cast<size_t>(n);
        EXPECT_EQ(got.count(cell) ? got[cell] : 0, n) << cell.first << " " << cell.second;
    }
    for (const auto& [cell, n] : got)
        if (!unsure.count(cell)) {
            EXPECT_EQ(want.count(cell) ? want[cell] : 0, n) << cell.first << " " << cell.second;
        }
    EXPECT_GT(checked, pt.rows.size() * 9 / 10);
}

// Massless elements end their step as soon as they have no mass: no row of
// the particle table; all inactive, the run ends at the next step.
TEST(Runs, MasslessElementsWriteNoRow) {
    Case c;
    Control k = six_hours(false);
    k.pollutants = {"TEST\n0.0\n0.01\n00 00 00 00 00"};
    const RunResult r = run_case(c, " nturb = 1, initd = 0, delt = 10.0, numpar = 10,\n", k);
    expect_clean_end(r);
    EXPECT_EQ(c.lines("PARTICLE.DAT"), std::vector<std::string>{" 45.0 -85.0 100.0"});
    const auto msg = c.lines("MESSAGE");
    EXPECT_GE(find_line(msg, "Notice main: after emspnt, kh,kt,dt,kpt,kpm,kret= 1 1 10.0 0 "), 0);
    EXPECT_EQ(step_notices(msg), 2);
}

// Twelve hours of the default dispersion, mass summed per cell: every hour
// after the emission hour holds the whole emitted mass.
Control dispersion_case() {
    Control k;
    k.hours = "4";
    k.pollutants = {"TEST\n1.0\n1.0\n00 00 00 00 00"};
    k.conc = {"45.0 -85.0\n0.5 0.5\n20.0 20.0\n./\ncdump\n1\n20000\n00 00 00 00 00\n00 00 00 04 00\n0 1 0"};
    return k;
}

TEST(Runs, DispersionConservesMass) {
    Case c;
    const RunResult r = run_case(c, " cmass = 1, numpar = 500,\n", dispersion_case(), 5.0f);
    expect_clean_end(r);
    const ts::ConcFile cf = ts::read_conc(c.path("cdump"));
    ASSERT_EQ(cf.blocks.size(), 4u);
    for (size_t b = 0; b < 4; ++b) {
        double sum = 0.0;
        for (const ts::ConcCell& cell : cf.record(b, 1, 1).cells) sum += cell.value;
        if (b == 0) {
            EXPECT_GT(sum, 0.0);
            EXPECT_LT(sum, 1.0);
        } else {
            EXPECT_NEAR(sum, 1.0, 1e-4) << "hour " << b + 1;
        }
    }
    // The step notices tally the same mass once the release is over.
    const auto msg = c.lines("MESSAGE");
    int last = -1;
    for (int i = find_line(msg, " NOTICE   main: 4 "); i >= 0; i = find_line(msg, " NOTICE   main: 4 ", i + 1)) last = i;
    ASSERT_GE(last, 0);
    const auto v = numbers_after(msg[last], " NOTICE   main: ");
    ASSERT_EQ(v.size(), 4u) << msg[last];
    EXPECT_NEAR(v[3], 1.0, 1e-4) << msg[last];
}

TEST(Runs, SameSeedSameFiles) {
    std::string conc[2], part[2];
    for (int i = 0; i < 2; ++i) {
        Case c;
        expect_clean_end(run_case(c, " numpar = 200,\n", dispersion_case(), 5.0f));
        conc[i] = c.read("cdump");
        part[i] = c.read("PARTICLE.DAT");
    }
    ASSERT_FALSE(conc[0].empty());
    EXPECT_GT(part[0].size(), 1000u);
    EXPECT_EQ(conc[0], conc[1]);
    EXPECT_EQ(part[0], part[1]);
}

// Elements leaving the output box on an output step: one pollutant, all of
// them out ends the run at the next step; half of them out does not.
TEST(Runs, EarlyEndWhenEveryElementIsOut) {
    for (const bool half : {false, true}) {
        Case c;
        Control k = six_hours(false);
        k.sources = half ? std::vector<std::string>{"45.0 -85.0 100.0", "50.0 -85.0 100.0"}
                         : std::vector<std::string>{"50.0 -85.0 100.0"};
        const RunResult r =
            run_case(c, " nturb = 1, initd = 0, delt = 10.0, numpar = 10, maxplat = 47.0,\n", k);
        expect_clean_end(r);
        const auto out = r.out_lines();
        const auto pt = ts::read_particle_table(c.path("PARTICLE.DAT"), static_cast<int32_t>(k.sources.size()), kColumns);
        if (half) {
            EXPECT_GE(find_line(out, "Percent complete: 100.0"), 0) << r.out;
            EXPECT_EQ(pt.value(pt.rows.size() - 1, "TIME"), 360.0);
        } else {
            // Written at the first step, out after it, counted at the second.
            EXPECT_LT(find_line(out, "Percent complete:"), 0) << r.out;
            ASSERT_FALSE(pt.rows.empty());
            for (size_t i = 0; i < pt.rows.size(); ++i) EXPECT_EQ(pt.value(i, "TIME"), 10.0);
            EXPECT_EQ(step_notices(c.lines("MESSAGE")), 2);
        }
    }
}

// Ten elements of one pollutant (a particle table of ten slots, nine of
// them taken by a source outside the output box): nine inactive elements
// do not end the run (limit int(10 * 0.9) = 9); when the tenth is out too
// the run ends at the next step.
TEST(Runs, EarlyEndNeedsMoreThanTheLimit) {
    for (const bool tenth_out : {false, true}) {
        Case c;
        Control k = six_hours(false);
        k.sources = {"50.0 -85.0 100.0", tenth_out ? "50.0 -84.0 100.0" : "45.0 -85.0 100.0"};
        const RunResult r =
            run_case(c, " nturb = 1, initd = 0, delt = 10.0, numpar = 18, maxpar = 10, maxplat = 47.0,\n", k);
        expect_clean_end(r, true);
        const auto msg = c.lines("MESSAGE");
        EXPECT_GE(find_line(msg, "Notice main: after emspnt, kh,kt,dt,kpt,kpm,kret= 1 1 10.0 0 10 1"), 0);
        const auto out = r.out_lines();
        if (tenth_out) {
            EXPECT_EQ(step_notices(msg), 2);
            EXPECT_LT(find_line(out, "Percent complete:"), 0);
        } else {
            EXPECT_GE(find_line(out, "Percent complete: 100.0"), 0);
        }
    }
}

// The age limit acts on output steps only: 10-minute steps, output every
// 20 minutes, ages limited to 30 minutes. The rows at 20 and 40 minutes are
// written (age 30 at 30 minutes is not an output step), then the elements
// are out; the same backward, where ages count up too. Elements on a
// pressure surface (mode 6) age like any other when no sampler is defined.
TEST(Runs, AgeLimitOnOutputSteps) {
    for (const bool back : {false, true})
    for (const int initd : {0, 6}) {
        SCOPED_TRACE(testing::Message() << "back " << back << " initd " << initd);
        Case c;
        Control k = six_hours(back);
        k.hours = back ? "-6 30" : "6 30";
        const RunResult r = run_case(c,
                                     " nturb = 1, initd = " + std::to_string(initd) +
                                         ", delt = 10.0, outdt = 20.0, numpar = 10,\n",
                                     k);
        expect_clean_end(r);
        const auto pt = ts::read_particle_table(c.path("PARTICLE.DAT"), 1, kColumns);
        ASSERT_FALSE(pt.rows.empty());
        const double sign = back ? -1.0 : 1.0;
        const size_t n = pt.rows.size() / 2;
        ASSERT_EQ(pt.rows.size(), 2 * n);
        for (size_t i = 0; i < pt.rows.size(); ++i) EXPECT_EQ(pt.value(i, "TIME"), sign * (i < n ? 20.0 : 40.0));
        // Out after step 4, counted at step 5: the run ends there.
        EXPECT_EQ(step_notices(c.lines("MESSAGE")), 5);
    }
}

// A particle table too small for the release: the warnings at the end,
// though every later release call found room (nothing more to release).
TEST(Runs, ParticleLimitWarnings) {
    Case c;
    const RunResult r = run_case(c, " nturb = 1, initd = 0, delt = 10.0, numpar = 10, maxpar = 4,\n", six_hours(false));
    expect_clean_end(r, true);
    const auto out = r.out_lines();
    ASSERT_GE(out.size(), 2u);
    EXPECT_EQ(out[out.size() - 2], " WARNING particle array limit reached; emissions turned off");
    EXPECT_TRUE(has_line(c.lines("MESSAGE"), " WARNING particle array limit reached; expand MAXPAR"));
}

// WRF data on the eta coordinate, mean wind only: each row's height above
// ground comes back from the element's eta through its column, 100 m
// as released, step after step.
TEST(Runs, EtaHeightsOnWrfData) {
    Case c;
    ts::Atmosphere atm;
    ts::MetFile f = ts::wrf_case(41, 41, atm, ts::WrfOptions{}, ts::default_level_values(1));
    f.model_id = "AWRF";
    f.periods = ts::periods_every(2026, 12, 26, 0, 0, 2, 60);
    c.met("met.bin", f);
    c.write("SETUP.CFG", setup_cfg(" vcoord = 2, nturb = 1, initd = 0, delt = 10.0, numpar = 5,\n"));
    Control k = six_hours(false);
    k.hours = "1";
    c.write("CONTROL", k.text());
    const RunResult r = c.run();
    expect_clean_end(r);
    const auto pt = ts::read_particle_table(c.path("PARTICLE.DAT"), 1, kColumns);
    ASSERT_FALSE(pt.rows.empty());
    std::set<double> times;
    for (size_t i = 0; i < pt.rows.size(); ++i) {
        times.insert(pt.value(i, "TIME"));
        EXPECT_NEAR(pt.value(i, "ZAGL"), 100.0, 1.0) << pt.rows[i].line;
        EXPECT_NEAR(pt.value(i, "LONG"), closed_lon(atm.u, pt.value(i, "TIME")), 2e-3) << pt.rows[i].line;
    }
    EXPECT_EQ(times, (std::set<double>{10, 20, 30, 40, 50, 60}));
}

// The automatic step: after the first pass it follows the fastest element
// of the pass (10 m/s along 45N on a grid whose size is its 0.5 degrees of
// latitude: 0.6 / cos 45 km per minute in the grid's size units) and the
// 0.1-degree concentration grid the elements reached (7.863 km): 0.75 *
// 7.863 / 0.8485 = 6.95 gives 7, lowered to 6 to divide the hour. Each
// pass then has 60 / dt steps, and the clock moves dt per step.
TEST(Runs, AutomaticStepFollowsTheSpeed) {
    Case c;
    Control k = six_hours(false);
    k.hours = "3";
    const RunResult r = run_case(c, " nturb = 1, initd = 0, numpar = 5,\n", k);
    expect_clean_end(r);
    const auto msg = c.lines("MESSAGE");
    const int i0 = find_line(msg, " NOTICE   main: Initial time step (min) ");
    ASSERT_GE(i0, 0);
    const int dt1 = static_cast<int>(numbers_after(msg[i0], "(min) ").at(0));
    ASSERT_GT(dt1, 0);
    EXPECT_EQ(60 % dt1, 0) << dt1;
    const int i1 = find_line(msg, " NOTICE   main: at kh, jet= 2 ");
    ASSERT_GE(i1, 0) << c.read("MESSAGE");
    EXPECT_EQ(numbers_after(msg[i1], "New time step (min) "), std::vector<double>{6});
    const auto v = numbers_after(msg[i1], "maxdt,TRATIO,CGSIZE,UMAX");
    ASSERT_EQ(v.size(), 4u) << msg[i1];
    EXPECT_EQ(v[0], 60);
    EXPECT_NEAR(v[1], 0.75, 1e-6);
    EXPECT_NEAR(v[2], std::cos(45.0 / kDeg) * 111.198326 * 0.1, 1e-3);
    EXPECT_NEAR(v[3], 0.6 / std::cos(45.0 / kDeg), 1e-3);
    EXPECT_LT(find_line(msg, " NOTICE   main: at kh, jet= 3 "), 0);

    // Step notices: kh, the clock after the step, kpm, mass.
    std::map<int, std::vector<double>> clock;
    for (const std::string& l : msg) {
        const auto n = numbers_after(l, " NOTICE   main: ");
        if (l.rfind("  NOTICE   main: ", 0) == 0 && n.size() == 4) clock[static_cast<int>(n[0])].push_back(n[1]);
    }
    ASSERT_EQ(clock.size(), 3u);
    const int want_dt[3] = {dt1, 6, 6};
    for (int kh = 1; kh <= 3; ++kh) {
        const auto& t = clock[kh];
        EXPECT_EQ(static_cast<int>(t.size()), 60 / want_dt[kh - 1]) << kh;
        for (size_t s = 1; s < t.size(); ++s) EXPECT_EQ(t[s] - t[s - 1], want_dt[kh - 1]) << kh;
    }
    EXPECT_EQ(clock[3].back() - clock[1].front(), 180 - dt1);
}

// A pass in which no element moves leaves the next pass to start from 1.2
// km per minute on the meteorological grid's size (0.5 degrees of latitude,
// 55.6 km): 0.75 * 55.6 / 1.2 = 34.75 gives 35, lowered to 30. The elements
// leave the output box after the first step; outfrac 1 keeps the run going.
TEST(Runs, StepAfterAPassWithoutMovement) {
    Case c;
    Control k = six_hours(false);
    k.hours = "3";
    k.sources = {"50.0 -85.0 100.0"};
    const RunResult r = run_case(c, " nturb = 1, initd = 0, numpar = 5, maxplat = 47.0, outfrac = 1.0,\n", k);
    expect_clean_end(r);
    const auto msg = c.lines("MESSAGE");
    const int i = find_line(msg, " NOTICE   main: at kh, jet= 3 ");
    ASSERT_GE(i, 0) << c.read("MESSAGE");
    EXPECT_EQ(numbers_after(msg[i], "New time step (min) "), std::vector<double>{30});
    const auto v = numbers_after(msg[i], "maxdt,TRATIO,CGSIZE,UMAX");
    ASSERT_EQ(v.size(), 4u) << msg[i];
    EXPECT_NEAR(v[2], 0.5 * kRearth / kDeg, 1e-3);
    EXPECT_NEAR(v[3], 1.2, 1e-6);
}

// A fixed step on RAMS data stops the run at the first pass (code 900);
// what was written before stays readable.
TEST(Runs, FixedStepRefusedOnRams) {
    Case c;
    c.met("met.bin", rams_met());
    c.write("SETUP.CFG", setup_cfg(" delt = 10.0,\n"));
    Control k;
    k.top = "20000.0";
    c.write("CONTROL", k.text());
    const RunResult r = c.run();
    EXPECT_EQ(r.status, 900 % 256);
    EXPECT_EQ(r.err, "STOP 900\n");
    const auto out = r.out_lines();
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back(), " ERROR: don't use fixed time step for RAMS");
    EXPECT_EQ(c.lines("PARTICLE.DAT"), std::vector<std::string>{" 45.0 -85.0 100.0"});
}

}  // namespace
}  // namespace karve2e
