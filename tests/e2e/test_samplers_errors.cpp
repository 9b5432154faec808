// Whole runs with Lagrangian samplers and with wind and mixed-layer error
// perturbations: a sampler at rest in a constant concentration records it,
// forward and backward; a sampler with a wind of its own moves with it; the
// sampler refusals; wind errors spread the elements by the closed form of
// a persistent error; every winderrtf setting runs to its end.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>

#include "e2e/e2e_case.h"
#include "support/concread.h"
#include "support/partread.h"

namespace karve2e {
namespace {

// Six hours (backward from 06 UTC), a release of mass 1 at 45N 85W, 100 m,
// over `hours` of emission, onto a 0.1-degree grid of one level 1000 m
// deep, sampled as hourly snapshots.
Control six_hours(bool back, const std::string& hours = "1.0") {
    Control k;
    k.start = back ? "26 12 26 06 00" : "26 12 26 00 00";
    k.hours = back ? "-6" : "6";
    k.pollutants = {"TEST\n1.0\n" + hours + "\n00 00 00 00 00"};
    k.conc = {"45.0 -85.0\n0.1 0.1\n10.0 10.0\n./\ncdump\n1\n1000\n00 00 00 00 00\n00 00 00 06 00\n1 1 0"};
    return k;
}

void expect_complete(const RunResult& r) {
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const auto out = r.out_lines();
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back(), " Complete Karvelt") << r.out;
}

// One sampler in LAGSET.CFG.
std::string sampler(const std::string& where, const std::string& wind, const std::string& release,
                    const std::string& sampling, int avrg, int disk, const std::string& file) {
    return where + "\n" + wind + "\n" + release + "\n" + sampling + "\n" + std::to_string(avrg) + "\n" +
           std::to_string(disk) + "\n" + file + "\n";
}

struct SamplerLine {
    int yr, mo, da, hr, mn;
    double lat, lon, height, average;
};

// The sampler file's lines in their fixed layout (5I3, 2F10.3, F10.1, E15.4).
std::vector<SamplerLine> sampler_lines(const Case& c, const std::string& name) {
    std::vector<SamplerLine> v;
    for (const std::string& l : c.lines(name)) {
        EXPECT_EQ(l.size(), 60u) << l;
        if (l.size() < 60) continue;
        auto num = [&](size_t a, size_t n) { return std::stod(l.substr(a, n)); };
        v.push_back({static_cast<int>(num(0, 3)), static_cast<int>(num(3, 3)), static_cast<int>(num(6, 3)),
                     static_cast<int>(num(9, 3)), static_cast<int>(num(12, 3)), num(15, 10), num(25, 10),
                     num(35, 10), num(45, 15)});
    }
    return v;
}

// A sampler at rest beside an emission that ended: the elements stay in
// its cell (no wind, mean wind only), so the snapshot concentration there
// is constant, mass 1 over the cell's area and the level's depth, and each
// hourly window's average is that concentration. The sampler sits on an
// internal level (200 m), where its pressure surface keeps its height.
class StationarySampler : public ::testing::TestWithParam<bool> {};

TEST_P(StationarySampler, RecordsTheConstantConcentration) {
    const bool back = GetParam();
    Case c;
    c.met("met.bin", uniform_met(0.0f));
    c.write("SETUP.CFG", setup_cfg(" nturb = 1, initd = 0, delt = 10.0, numpar = 60,\n"));
    c.write("CONTROL", six_hours(back).text());
    const std::string at = back ? "26 12 26 04 00" : "26 12 26 02 00";
    c.write("LAGSET.CFG", "1\n" + sampler("45.0 -85.0 200.0", "0.0 0.0", at, at, 60, 60, "lagout.txt"));
    const RunResult r = c.run();
    expect_complete(r);
    EXPECT_GE(find_line(c.lines("MESSAGE"), " NOTICE   main: configured for lagrangian sampling - 1"), 0);

    const double area = 0.1 * std::cos(45.0 / kDeg) * 111198.32 * 0.1 * 111198.32;
    const double conc = 1.0 / (area * 1000.0);
    const auto lines = sampler_lines(c, "lagout.txt");
    ASSERT_EQ(lines.size(), 4u);
    const int first = 3, step = back ? -1 : 1;
    for (size_t i = 0; i < lines.size(); ++i) {
        const SamplerLine& l = lines[i];
        const int hr = first + step * static_cast<int>(i);
        EXPECT_EQ(l.yr * 10000 + l.mo * 100 + l.da, 261226) << i;
        EXPECT_EQ(l.hr, hr) << i;
        EXPECT_EQ(l.mn, 0);
        EXPECT_NEAR(l.lat, 45.0, 1e-3);
        EXPECT_NEAR(l.lon, -85.0, 1e-3);
        EXPECT_NEAR(l.height, 200.0, 1.0);
        EXPECT_NEAR(l.average / conc, 1.0, 1e-3) << l.average << " " << conc;
    }

    // The snapshot grid the sampler read holds the same value.
    const ts::ConcFile cf = ts::read_conc(c.path("cdump"));
    ASSERT_FALSE(cf.blocks.empty());
    const auto& cells = cf.record(cf.blocks.size() - 1, 1, 1).cells;
    ASSERT_EQ(cells.size(), 1u);
    EXPECT_NEAR(cells[0].value / conc, 1.0, 1e-3);
}

INSTANTIATE_TEST_SUITE_P(Runs, StationarySampler, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Backward" : "Forward"; });

// A wind of its own, 10 m/s toward the east: the sampler moves along its
// parallel at 10 m/s whatever the data wind, hour by hour.
TEST(Samplers, PrescribedWindMovesEast) {
    Case c;
    c.met("met.bin", uniform_met(3.0f, -4.0f));
    c.write("SETUP.CFG", setup_cfg(" nturb = 1, initd = 0, delt = 10.0, numpar = 10,\n"));
    c.write("CONTROL", six_hours(false).text());
    const std::string t0 = "26 12 26 00 00";
    c.write("LAGSET.CFG", "1\n" + sampler("45.0 -85.0 500.0", "90.0 10.0", t0, t0, 60, 60, "'east out.txt'"));
    const RunResult r = c.run();
    expect_complete(r);
    const auto lines = sampler_lines(c, "east out.txt");
    ASSERT_EQ(lines.size(), 6u);
    for (size_t i = 0; i < lines.size(); ++i) {
        const double minutes = 60.0 * static_cast<double>(i + 1);
        const double lon = -85.0 + 10.0 * minutes * 60.0 / 1000.0 / (kRearth * std::cos(45.0 / kDeg)) * kDeg;
        EXPECT_EQ(lines[i].hr, static_cast<int>(i) + 1);
        EXPECT_NEAR(lines[i].lon, lon, 2e-3) << i;
        EXPECT_NEAR(lines[i].lat, 45.0, 1e-3) << i;
    }
}

// Ten samplers: the tenth has no file and both warnings; a release point
// off the grid is never released; LAGSET.CFG with a value missing or of
// the wrong kind ends the run.
TEST(Samplers, LimitsAndRefusals) {
    {
        Case c;
        c.met("met.bin", uniform_met(5.0f));
        c.write("SETUP.CFG", setup_cfg(" nturb = 1, initd = 0, delt = 10.0, numpar = 10,\n"));
        Control k = six_hours(false);
        k.hours = "1";
        c.write("CONTROL", k.text());
        const std::string t0 = "26 12 26 00 00";
        std::string text = "10\n" + sampler("30.0 -85.0 100.0", "0 0", t0, t0, 60, 0, "s1.txt");
        for (int n = 2; n <= 10; ++n)
            text += sampler("45.0 -85.0 100.0", "0 0", t0, t0, 60, 0, "s" + std::to_string(n) + ".txt");
        c.write("LAGSET.CFG", text);
        const RunResult r = c.run();
        expect_complete(r);
        const auto msg = c.lines("MESSAGE");
        EXPECT_GE(find_line(msg, "WARNING main: lagrangian release point off grid"), 0);
        EXPECT_GE(find_line(msg, "WARNING main: lagrangian release point n= 1 has nonzero advpnt return code"), 0);
        EXPECT_GE(find_line(msg, " proceeding with zero terrain for this point"), 0);
        EXPECT_GE(find_line(msg, "WARNING main: exceed max files for lagrangian samplers"), 0);
        EXPECT_GE(find_line(msg, "NO DISK OUTPUT for sampler numbers 10 and greater"), 0);
        EXPECT_TRUE(c.lines("s1.txt").empty());  // never released
        EXPECT_EQ(c.lines("s2.txt").size(), 6u);  // every step of the hour, the last included
        EXPECT_FALSE(c.exists("s10.txt"));
    }
    {
        // On eta levels a release point whose advection fails is disabled.
        Case c;
        c.met("met.bin", wrf_met());
        c.write("SETUP.CFG", setup_cfg(" nturb = 1, initd = 0, delt = 10.0, numpar = 10, vcoord = 2,\n"));
        Control k = six_hours(false);
        k.hours = "1";
        c.write("CONTROL", k.text());
        const std::string t0 = "26 12 26 00 00";
        c.write("LAGSET.CFG", "1\n" + sampler("30.0 -85.0 100.0", "0 0", t0, t0, 60, 0, "off.txt"));
        expect_complete(c.run());
        const auto msg = c.lines("MESSAGE");
        EXPECT_GE(find_line(msg, "WARNING main: lagrangian release point n= 1 has nonzero advpnt return code"), 0);
        EXPECT_GE(find_line(msg, " disabling this point"), 0);
        EXPECT_TRUE(c.lines("off.txt").empty());
    }
    {
        // No samplers: the notice with 0 and no files.
        Case c;
        c.met("met.bin", uniform_met(5.0f));
        c.write("SETUP.CFG", setup_cfg(" nturb = 1, initd = 0, delt = 10.0, numpar = 10,\n"));
        Control k = six_hours(false);
        k.hours = "1";
        c.write("CONTROL", k.text());
        c.write("LAGSET.CFG", "0\n");
        expect_complete(c.run());
        EXPECT_GE(find_line(c.lines("MESSAGE"), " NOTICE   main: configured for lagrangian sampling - 0"), 0);
    }
    const struct {
        const char* lagset;
        const char* said;
        int status;
    } bad[] = {
        {"1\n45.0 -85.0 100.0\n0 0\n26 12 26 00 00\n26 12 26 00 00\n60 /\n", "", 1},
        {"1\n45.0 -85.0 100.0\n0 /\n26 12 26 00 00\n26 12 26 00 00\n60\n60\nx.txt\n", "wind incomplete", 132},
        {"1\n45.0 -85.0 100.0\n0 0\n26 12 26 00 00\n26 12 26 00 00\n60\n-60\nx.txt\n", "must not be negative", 132},
        {"1\n45.0 -85.0 high\n", "", 1},
        {"1\n45.0 -85.0 100.0\n0 inf\n26 12 26 00 00\n26 12 26 00 00\n60\n60\nx.txt\n",
         "sampler 1: wind not a finite number - Inf", 132},
        {"1\nnan -85.0 100.0\n0 0\n26 12 26 00 00\n26 12 26 00 00\n60\n60\nx.txt\n",
         "sampler 1: release point not a finite number - NaN", 132},
        {"-1\n", "must not be negative", 132},
    };
    for (const auto& b : bad) {
        Case c;
        c.met("met.bin", uniform_met(5.0f));
        c.write("SETUP.CFG", setup_cfg(" nturb = 1, initd = 0, delt = 10.0, numpar = 10,\n"));
        c.write("CONTROL", six_hours(false).text());
        c.write("LAGSET.CFG", b.lagset);
        const RunResult r = c.run();
        ASSERT_TRUE(r.exited);
        EXPECT_EQ(r.status, b.status) << b.lagset << r.out << r.err;
        EXPECT_NE((r.out + r.err).find(b.said), std::string::npos) << r.out << r.err;
        if (b.status == 1) {
            EXPECT_NE(r.err.find("LAGSET.CFG"), std::string::npos) << r.err;
        }
    }
}

// Standard deviation (km) of the elements' longitudes and latitudes at
// row time `t` of the particle table.
std::pair<double, double> spread_km(const Case& c, double t) {
    const auto pt = ts::read_particle_table(c.path("PARTICLE.DAT"), 1, kColumns);
    double sx = 0, sxx = 0, sy = 0, syy = 0;
    int n = 0;
    for (size_t i = 0; i < pt.rows.size(); ++i) {
        if (pt.value(i, "TIME") != t) continue;
        const double x = pt.value(i, "LONG"), y = pt.value(i, "LATI");
        sx += x, sxx += x * x, sy += y, syy += y * y;
        ++n;
    }
    EXPECT_GT(n, 100);
    const double kmlon = kRearth * std::cos(45.0 / kDeg) / kDeg, kmlat = kRearth / kDeg;
    return {std::sqrt(sxx / n - sx * sx / n / n) * kmlon, std::sqrt(syy / n - sy * sy / n / n) * kmlat};
}

RunResult error_run(Case& c, int winderrtf, const std::string& winderr) {
    c.met("met.bin", uniform_met(5.0f));
    c.write("SETUP.CFG", setup_cfg(" initd = 0, delt = 10.0, numpar = 400, outdt = 60.0, winderrtf = " +
                                   std::to_string(winderrtf) + ",\n"));
    Control k = six_hours(false, "0.1");
    k.hours = "2";
    c.write("CONTROL", k.text());
    c.write("WINDERR", winderr);
    c.write("ZIERR", "40.0\n60.0\n100.0\n");
    return c.run();
}

// A wind error of 5 m/s that persists (time scale 100 hours, path and
// depth scales far beyond the run) displaces every element by its own
// nearly constant error: after two hours the spread in each direction is
// 5 m/s x 7200 s x sqrt(1 - t / 3T), far above the turbulent spread alone.
TEST(WindErrorRuns, PersistentErrorSpreadsTheElements) {
    Case plain;
    expect_complete(error_run(plain, 0, ""));
    const auto [px, py] = spread_km(plain, 120.0);

    Case c;
    const RunResult r = error_run(c, 1, "5.0\n6000.0\n1.0e7\n1.0e7\n");
    expect_complete(r);
    EXPECT_GE(find_line(r.out_lines(), "ENTERED INITIALIZATION!!!!"), 0);
    const auto [ex, ey] = spread_km(c, 120.0);
    const double want = 5.0 * 7200.0 / 1000.0 * std::sqrt(1.0 - 120.0 / 18000.0);
    EXPECT_LT(px, 0.3 * want);
    EXPECT_NEAR(std::sqrt(ex * ex - px * px), want, 0.15 * want) << ex << " " << px;
    EXPECT_NEAR(std::sqrt(ey * ey - py * py), want, 0.15 * want) << ey << " " << py;
}

// Fraction of the elements whose footprint is 0 in every row.
double never_footprinted(const Case& c) {
    const auto pt = ts::read_particle_table(c.path("PARTICLE.DAT"), 1, {"TIME", "INDX", "LONG", "LATI", "ZAGL", "FOOT"});
    std::map<int, bool> any;
    for (size_t i = 0; i < pt.rows.size(); ++i) {
        bool& a = any[static_cast<int>(pt.value(i, "INDX"))];
        a = a || pt.value(i, "FOOT") > 0.0;
    }
    EXPECT_GT(any.size(), 150u);
    int none = 0;
    for (const auto& [kp, a] : any) none += a ? 0 : 1;
    return static_cast<double>(none) / static_cast<double>(any.size());
}

// A persistent mixed-layer-height error of 500 percent: the footprint of
// an element whose error lies below -100 percent is 0 in every row, and
// that is a share Phi(-0.2) = 0.4207 of the elements.
TEST(WindErrorRuns, MixedLayerErrorsScaleTheFootprint) {
    double share[2];
    for (int tf = 0; tf < 2; ++tf) {
        Case c;
        c.met("met.bin", uniform_met(5.0f));
        c.write("SETUP.CFG", setup_cfg(" numpar = 300, veght = 0.5, ivmax = 6, winderrtf = " + std::to_string(2 * tf) +
                                       ",\n varsiwant = 'TIME', 'INDX', 'LONG', 'LATI', 'ZAGL', 'FOOT',\n"));
        Control k = six_hours(false, "0.1");
        k.hours = "3";
        c.write("CONTROL", k.text());
        c.write("ZIERR", "500.0\n1.0e8\n1.0e9\n");
        expect_complete(c.run());
        share[tf] = never_footprinted(c);
    }
    EXPECT_LT(share[0], 0.1);
    EXPECT_NEAR(share[1], share[0] + (1.0 - share[0]) * 0.4207, 0.1) << share[0] << " " << share[1];
}

// Every setting runs to its end; a setting that asks for a missing file stops.
TEST(WindErrorRuns, EverySettingCompletes) {
    for (int tf : {1, 2, 3, 7}) {
        Case c;
        const RunResult r = error_run(c, tf, "1.0\n30.0\n100.0\n10.0\n");
        expect_complete(r);
        const auto out = r.out_lines();
        EXPECT_EQ(find_line(out, "ENTERED INITIALIZATION!!!!") >= 0, tf == 1 || tf == 3) << tf;
        EXPECT_EQ(find_line(out, "SIGZIERR:") >= 0, tf == 2 || tf == 3) << tf;
    }
    {
        // Eta levels: the layer gaps come from the column's level heights.
        Case c;
        c.met("met.bin", wrf_met());
        c.write("SETUP.CFG", setup_cfg(" initd = 0, delt = 10.0, numpar = 100, vcoord = 2, winderrtf = 3,\n"));
        Control k = six_hours(false);
        k.hours = "1";
        c.write("CONTROL", k.text());
        c.write("WINDERR", "1.0\n30.0\n100.0\n10.0\n");
        c.write("ZIERR", "40.0\n60.0\n100.0\n");
        expect_complete(c.run());
        const auto pt = ts::read_particle_table(c.path("PARTICLE.DAT"), 1, kColumns);
        ASSERT_FALSE(pt.rows.empty());
        EXPECT_EQ(pt.value(pt.rows.size() - 1, "TIME"), 60.0);
    }
    Case c;
    c.met("met.bin", uniform_met(5.0f));
    c.write("SETUP.CFG", setup_cfg(" initd = 0, delt = 10.0, winderrtf = 3,\n"));
    c.write("CONTROL", six_hours(false).text());
    c.write("WINDERR", "1.0\n30.0\n100.0\n10.0\n");
    const RunResult r = c.run();
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 132);
    EXPECT_GE(find_line(r.out_lines(), " ============File \"ZIERR\" not found=========="), 0) << r.out;
}

}  // namespace
}  // namespace karve2e
