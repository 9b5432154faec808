// Whole runs that check the rules of the run against a closed form or the
// rule itself: the age limit on output steps, the dump cycle, the switch of
// the mixed modes at their age, where the dispersion starts each mode, the
// end-of-run particle-limit warning, the maximum-value grid, the decay of
// deposits, the plume rise, the dynamic footprint layer, the mass weight,
// the convective redistribution at the data times, and the values of the
// particle table's columns in an isothermal column.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "e2e/e2e_case.h"
#include "support/concread.h"
#include "support/dumpread.h"
#include "support/partread.h"

namespace karve2e {
namespace {

// `hours` hours from 00 UTC with one release of mass 1 in the first step
// at 45N 85W, `height` m, onto a 0.1-degree grid averaged hourly.
Control release(const std::string& hours, const std::string& height = "100.0") {
    Control k;
    k.hours = hours;
    k.sources = {"45.0 -85.0 " + height};
    k.pollutants = {"TEST\n100.0\n0.01\n00 00 00 00 00"};
    k.conc = {"45.0 -85.0\n0.1 0.1\n10.0 10.0\n./\ncdump\n1\n100\n00 00 00 00 00\n00 00 00 12 00\n0 1 0"};
    return k;
}

RunResult run_case(Case& c, const std::string& setup, const Control& k, const ts::MetFile& met) {
    c.met("met.bin", met);
    c.write("SETUP.CFG", setup_cfg(setup));
    c.write("CONTROL", k.text());
    return c.run();
}

// Longitude after t minutes of a westerly of u m/s from 85W along 45N.
double closed_lon(double u, double minutes) {
    return -85.0 + u * minutes * 60.0 / 1000.0 / (kRearth * std::cos(45.0 / kDeg)) * kDeg;
}

// Times (minutes) of the rows of the particle table, each once, in order.
std::vector<int> row_times(const ts::PartTable& pt) {
    std::vector<int> t;
    for (size_t i = 0; i < pt.rows.size(); ++i) {
        const int m = static_cast<int>(std::lround(pt.value(i, "TIME")));
        if (t.empty() || t.back() != m) t.push_back(m);
    }
    return t;
}

// --- The age limit --------------------------------------------------------

// The run-time record's second value is the largest age in minutes. It is
// applied on output steps (hourly here): an element written at an age of at
// least the limit is not written again, one younger is.
struct AgeLimit {
    int limit;      // minutes
    int last_row;   // time of the last row, minutes
};

std::ostream& operator<<(std::ostream& o, const AgeLimit& a) { return o << "limit " << a.limit << " min"; }

class AgeLimits : public ::testing::TestWithParam<AgeLimit> {};

TEST_P(AgeLimits, LastRowAtTheFirstOutputAtOrPastTheLimit) {
    const AgeLimit& a = GetParam();
    Case c;
    const RunResult r = run_case(c, " nturb = 1, initd = 0, delt = 10.0, outdt = 60.0, numpar = 5,\n",
                                 release("5 " + std::to_string(a.limit)), uniform_met(5.0f));
    expect_complete(r);
    const auto pt = ts::read_particle_table(c.path("PARTICLE.DAT"), 1, kColumns);
    std::vector<int> want;
    for (int t = 60; t <= a.last_row; t += 60) want.push_back(t);
    EXPECT_EQ(row_times(pt), want);
}

INSTANTIATE_TEST_SUITE_P(Rules, AgeLimits,
                         ::testing::Values(AgeLimit{120, 120}, AgeLimit{90, 120}, AgeLimit{121, 180},
                                           AgeLimit{60, 60}),
                         [](const ::testing::TestParamInfo<AgeLimit>& i) {
                             return "Limit" + std::to_string(i.param.limit);
                         });

// --- The dump cycle -------------------------------------------------------

// The first dump at hour ndump, then every ncycl hours (ncycl 0: once).
TEST(Rules, DumpCycle) {
    struct Cycle {
        int ndump, ncycl;
        std::vector<int> hours;
    };
    for (const Cycle& k : {Cycle{1, 2, {1, 3, 5}}, Cycle{2, 0, {2}}, Cycle{1, 1, {1, 2, 3, 4, 5, 6}}}) {
        SCOPED_TRACE(std::to_string(k.ndump) + " " + std::to_string(k.ncycl));
        Case c;
        const RunResult r =
            run_case(c,
                     " nturb = 1, initd = 0, delt = 10.0, numpar = 5, ndump = " + std::to_string(k.ndump) +
                         ", ncycl = " + std::to_string(k.ncycl) + ",\n",
                     release("6"), uniform_met(5.0f));
        expect_complete(r);
        const auto groups = ts::read_dump(c.path("PARDUMP"));
        std::vector<int> hours;
        for (const ts::DumpGroup& g : groups) {
            hours.push_back(g.hr);
            EXPECT_EQ(g.count, 5);
        }
        EXPECT_EQ(hours, k.hours);
    }
}

// --- The mixed modes switch at conage hours -------------------------------

// Released as particles that turn into puffs (103), or puffs that turn into
// particles (130), at conage = 2 hours: after the first pass (age 60 min)
// every element is still unconverted, after the second (120 min) none is.
TEST(Rules, MixedModesSwitchAtConageHours) {
    struct Mixed {
        int initd;
        const char* notice;
    };
    for (const Mixed& m : {Mixed{103, " NOTICE parpuf: "}, Mixed{130, " NOTICE pufpar: "}}) {
        SCOPED_TRACE(m.initd);
        Case c;
        const RunResult r = run_case(
            c, " initd = " + std::to_string(m.initd) + ", conage = 2, delt = 10.0, numpar = 20,\n", release("4"),
            uniform_met(5.0f));
        expect_complete(r);
        const auto msg = c.lines("MESSAGE");
        int notices = 0;
        for (const std::string& l : msg)
            if (l.find(m.notice) != std::string::npos) {
                ++notices;
                const auto v = numbers_after(l, m.notice);
                ASSERT_EQ(v.size(), 1u) << l;
                EXPECT_EQ(v[0], 20.0) << l;
            }
        EXPECT_EQ(notices, 1);
    }
}

// --- Where the dispersion starts each mode --------------------------------

// With the dispersion on, the modes it moves (particles 0, puffs with
// vertical particle motion 3 and 4, and the mixed modes acting as these)
// start the dispersion from their position before the advection, so they
// drift with the wind once per step: in a uniform westerly their mean
// longitude is the closed form's, not twice as far.
TEST(Rules, DispersedModesMoveWithTheWindOnce) {
    for (const int initd : {0, 3, 4, 103, 130, 140}) {
        SCOPED_TRACE(initd);
        Case c;
        const RunResult r =
            run_case(c, " initd = " + std::to_string(initd) + ", delt = 10.0, outdt = 60.0, numpar = 100,\n",
                     release("3", "500.0"), uniform_met(10.0f));
        expect_complete(r);
        const auto pt = ts::read_particle_table(c.path("PARTICLE.DAT"), 1, kColumns);
        std::map<int, std::pair<double, int>> mean;  // time -> (sum of longitudes, rows)
        for (size_t i = 0; i < pt.rows.size(); ++i) {
            auto& m = mean[static_cast<int>(std::lround(pt.value(i, "TIME")))];
            m.first += pt.value(i, "LONG");
            m.second += 1;
        }
        ASSERT_EQ(mean.size(), 3u);
        for (const auto& [t, m] : mean)
            EXPECT_NEAR(m.first / m.second, closed_lon(10.0, t), 0.03) << "minute " << t;
    }
}


// --- The particle-limit warning -------------------------------------------

// A time-varying emission of half an hour fills a table of 10 elements in
// its first step; the three steps after it, to the end of the one-hour run,
// release nothing. The warning at the end of the run still says the limit
// was reached.
TEST(Rules, ParticleLimitWarningOutlivesTheFullSteps) {
    Case c;
    c.write("EMIT", "emission times\nheader\n26 12 26 00 1 1\n26 12 26 00 00 0030 45.0 -85.0 50.0 6.0 0.0 0.0\n");
    Control k = release("1", "50.0");
    k.pollutants = {"TEST\n1.0\n0.0\n00 00 00 00 00"};
    const RunResult r = run_case(c, " nturb = 1, initd = 0, delt = 10.0, numpar = 60, maxpar = 10, efile = 'EMIT',\n",
                                 k, uniform_met(5.0f, 0.0f, 4));
    expect_complete(r);
    EXPECT_GE(find_line(r.out_lines(), "WARNING particle array limit reached"), 0) << r.out;
}

// --- The maximum-value grid -----------------------------------------------

// An average, a snapshot and a maximum grid, hourly, written as their
// corner points. The average's and the maximum's corner is the release
// point; the snapshot's lies a degree south, where no mass comes. Each step
// the maximum keeps the larger of itself, the snapshot and the average
// summed so far, which only grows through the hour: at the corner it
// equals the hour's average.
TEST(Rules, MaximumGridTakesTheAverage) {
    Case c;
    Control k = release("2", "50.0");
    k.numgrd = "3";
    auto grid = [](const std::string& lat, const std::string& name, const std::string& kind) {
        return lat + " -85.0\n0.1 0.1\n0.2 0.2\n./\n" + name + "\n1\n100\n00 00 00 00 00\n00 00 00 02 00\n" + kind +
               " 1 0";
    };
    k.conc = {grid("45.0", "cdump", "0"), grid("44.0", "csnap", "1"), grid("45.0", "cmax", "2")};
    const RunResult r = run_case(c, " nturb = 1, initd = 0, delt = 10.0, numpar = 10, cpack = 2,\n", k,
                                 uniform_met(2.0f));
    expect_complete(r);
    const ts::ConcFile cf = ts::read_conc(c.path("cdump"));
    ASSERT_EQ(cf.blocks.size(), 2u);
    const auto& pts = cf.record(0, 1, 1).points;
    ASSERT_EQ(pts.size(), 3u);
    EXPECT_NEAR(pts[0].lat, 45.0, 1e-4);
    EXPECT_NEAR(pts[2].lat, 45.0, 1e-4);
    EXPECT_GT(pts[0].value, 0.0f);
    EXPECT_EQ(pts[1].value, 0.0f);
    EXPECT_EQ(pts[2].value, pts[0].value);
}

// --- Decay of the deposits --------------------------------------------------

// A gas deposited at 0.01 m/s with a half-life of 3 hours: mass in the air
// and on the ground decay alike, so after 3 hours their sum is half the
// release (to within a step's decay of the deposit).
TEST(Rules, DepositsDecayWithTheAir) {
    Case c;
    Control k = release("3", "10.0");
    k.conc = {"45.0 -85.0\n0.1 0.1\n6.0 6.0\n./\ncdump\n2\n0 100\n00 00 00 00 00\n00 00 00 03 00\n0 3 0"};
    k.dep = {"0.0 0.0 0.0\n0.01 0.0 0.0 0.0 0.0\n0.0 0.0 0.0\n0.125\n0.0"};
    const RunResult r = run_case(c, " initd = 0, delt = 10.0, numpar = 2000,\n", k, uniform_met(5.0f, 0.0f, 4));
    expect_complete(r);
    double air = -1.0;
    for (const std::string& l : c.lines("MESSAGE")) {
        const auto v = numbers_after(l, " NOTICE   main: ");
        if (l.rfind("  NOTICE   main: ", 0) == 0 && v.size() == 4) air = v[3];
    }
    const ts::ConcFile cf = ts::read_conc(c.path("cdump"));
    ASSERT_EQ(cf.blocks.size(), 1u);
    const ts::ConcHeader& h = cf.header;
    double dep = 0.0;
    for (const ts::ConcCell& cell : cf.record(0, 1, 1).cells) {
        const double lat = h.x1y1_lat + (cell.j - 1) * h.delt_lat;
        dep += cell.value * h.delt_lat * 111198.32 * h.delt_lon * 111198.32 * std::cos(lat / kDeg);
    }
    EXPECT_GT(dep, 0.1);
    // What is deposited in a step decays with the older deposit at its end,
    // after the air it came from decayed through the step: the sum falls
    // short by at most that step's decay of the deposit.
    const double step_decay = 1.0 - std::pow(0.5, 10.0 / 180.0);
    EXPECT_LE(air + dep, 0.5 + 1e-3) << "air " << air << " deposit " << dep;
    EXPECT_GE(air + dep, 0.5 - step_decay * dep - 1e-3) << "air " << air << " deposit " << dep;
}

// --- Plume rise -------------------------------------------------------------

// A heat release in the stable isothermal column of the data rises to
// 2.6 (Fb / (u s))^(1/3) m, with the buoyancy flux Fb = 7.6e-7 x heat and
// the stability s = g/theta dtheta/dz = g^2 / (cp T): the mean wind u, not
// the friction velocity, divides the flux.
TEST(Rules, PlumeRiseInStableAir) {
    for (const float u : {5.0f, 10.0f}) {
        SCOPED_TRACE(u);
        Case c;
        c.write("EMIT", "emission times\nheader\n26 12 26 00 1 1\n26 12 26 00 00 0100 45.0 -85.0 50.0 6.0 0.0 1.4e8\n");
        Control k = release("1", "50.0");
        k.pollutants = {"TEST\n1.0\n0.0\n00 00 00 00 00"};
        const RunResult r = run_case(c, " nturb = 1, initd = 0, delt = 10.0, numpar = 6, efile = 'EMIT',\n", k,
                                     uniform_met(u, 0.0f, 3));
        expect_complete(r);
        const auto msg = c.lines("MESSAGE");
        const int i = find_line(msg, " NOTICE emrise: (mixd,rise) - ");
        ASSERT_GE(i, 0);
        const auto v = numbers_after(msg[i], " NOTICE emrise: (mixd,rise) - ");
        ASSERT_EQ(v.size(), 2u) << msg[i];
        const double stab = 9.81 * 9.81 / (1004.0 * 288.0);
        const double rise = 2.6 * std::cbrt(7.6e-7 * 1.4e8 / (u * stab));
        EXPECT_NEAR(v[1], rise, 1.0) << msg[i];
    }
}

// --- The dynamic footprint layer ----------------------------------------------

// A dynamic footprint layer kept active (dyn_fac large) whose percentile
// height lies far above its upper bound veght of 0.005 of the mixed layer
// (5 m): the layer is clamped to that bound, so every row's footprint is
// that of the configured 5 m layer without the dynamic layer.
TEST(Rules, DynamicFootprintLayerClampedToItsBound) {
    std::vector<double> foot[2];
    for (int dyn = 0; dyn < 2; ++dyn) {
        Case c;
        const RunResult r = run_case(
            c,
            std::string(" numpar = 300, delt = 10.0, veght = 0.008, ivmax = 6,\n") +
                (dyn ? " mindveg = 0.001, dyn_fac = 1000.0,\n" : "") +
                " varsiwant = 'TIME', 'INDX', 'LONG', 'LATI', 'ZAGL', 'FOOT',\n",
            release("2", "3.0"), uniform_met(5.0f, 0.0f, 3));
        expect_complete(r);
        EXPECT_EQ(r.out.find("Deactivating dyn_veg"), std::string::npos);
        const auto pt =
            ts::read_particle_table(c.path("PARTICLE.DAT"), 1, {"TIME", "INDX", "LONG", "LATI", "ZAGL", "FOOT"});
        for (size_t i = 0; i < pt.rows.size(); ++i) foot[dyn].push_back(pt.value(i, "FOOT"));
    }
    ASSERT_EQ(foot[0].size(), foot[1].size());
    double sum = 0.0;
    for (size_t i = 0; i < foot[0].size(); ++i) {
        EXPECT_NEAR(foot[1][i], foot[0][i], 1e-4 * foot[0][i] + 2e-7) << "row " << i;
        sum += foot[0][i];
    }
    EXPECT_GT(sum, 0.0);
}

// --- The mass weight ------------------------------------------------------------

// A steady wind diverging from the meridian 80W (u = 0.5 m/s per grid
// column of 0.5 degrees from it, no vertical motion) holds an element
// released on it at rest. Each 10-minute step its mass weight changes by
// the factor 1 + 600 s x du/dx of the flow it moves in: it grows forward;
// a backward run moves through the reversed, converging flow, where it
// shrinks by 1 - 600 s x du/dx.
TEST(Rules, MassWeightInADivergingWind) {
    const double dudx = 0.5 / (0.5 / kDeg * kRearth * 1000.0 * std::cos(45.0 / kDeg));
    for (int back = 0; back < 2; ++back) {
        SCOPED_TRACE(back ? "backward" : "forward");
        Case c;
        ts::MetFile f = uniform_met(0.0f, 0.0f, 4);
        for (ts::MetLevel& l : f.levels)
            for (ts::MetVar& v : l.vars)
                if (v.id == "UWND" || v.id == "U10M") v.fn = [](const ts::PointAt& at) { return 0.5f * (at.i - 21); };
        Control k = release(back ? "-3" : "3", "500.0");
        k.start = back ? "26 12 26 03 00" : "26 12 26 00 00";
        k.sources = {"45.0 -80.0 500.0"};
        k.conc = {"45.0 -80.0\n0.1 0.1\n6.0 6.0\n./\ncdump\n1\n1000\n00 00 00 00 00\n00 00 00 03 00\n0 1 0"};
        const RunResult r = run_case(c,
                                     " nturb = 1, initd = 0, delt = 10.0, outdt = 60.0, numpar = 1, ivmax = 6,\n"
                                     " varsiwant = 'TIME', 'INDX', 'LONG', 'LATI', 'ZAGL', 'DMAS',\n",
                                     k, f);
        expect_complete(r);
        const auto pt =
            ts::read_particle_table(c.path("PARTICLE.DAT"), 1, {"TIME", "INDX", "LONG", "LATI", "ZAGL", "DMAS"});
        ASSERT_EQ(pt.rows.size(), 3u);
        const double factor = 1.0 + (back ? -600.0 : 600.0) * dudx;
        for (size_t i = 0; i < pt.rows.size(); ++i) {
            EXPECT_NEAR(pt.value(i, "LONG"), -80.0, 1e-4) << pt.rows[i].line;
            EXPECT_NEAR(pt.value(i, "DMAS"), std::pow(factor, 6.0 * static_cast<double>(i + 1)), 0.003)
                << pt.rows[i].line;
        }
    }
}


// --- The particle table's columns in an isothermal column -----------------

// Elements at 100, 1500 and 4000 m moved by the mean wind only through an
// isothermal column of 288 K over 1000 hPa, whose vertical velocity is a
// constant omega (hPa/s). The local pressure follows the hydrostatic
// p = 1000 exp(-z g / (R T)) at the row's height, the density p / (R T),
// the temperature 288 K; the element's pressure changes by omega each
// second, and its vertical velocity is -omega R T / (p g), upward for a
// negative omega (well above the ground). Values between the data levels are interpolated
// linearly, hence the tolerances.
class IsothermalColumn : public ::testing::TestWithParam<float> {};

TEST_P(IsothermalColumn, PressureDensityTemperatureAndVerticalVelocity) {
    const double omega = GetParam();
    constexpr double kR = 287.04, kG = 9.81, kT = 288.0;
    Case c;
    Control k = release("3");
    k.sources = {"45.0 -85.0 100.0", "45.0 -85.0 1500.0", "45.0 -85.0 4000.0"};
    ts::Atmosphere atm;
    atm.u = 5.0f;
    atm.w = static_cast<float>(omega);
    ts::MetFile f = ts::synthetic_case(1, 41, 41, atm);
    f.periods = ts::periods_every(2026, 12, 26, 0, 0, 4, 60);
    const std::vector<std::string> cols = {"TIME", "INDX", "LONG", "LATI", "ZAGL", "PRES", "TEMZ", "DENS", "WOUT", "TEMP"};
    const RunResult r = run_case(c,
                                 " nturb = 1, initd = 0, delt = 10.0, numpar = 3, ivmax = 10,\n"
                                 " varsiwant = 'TIME','INDX','LONG','LATI','ZAGL','PRES','TEMZ','DENS','WOUT','TEMP',\n",
                                 k, f);
    expect_complete(r);
    const auto pt = ts::read_particle_table(c.path("PARTICLE.DAT"), 3, cols);
    ASSERT_EQ(pt.rows.size(), 3u * 18u);
    std::map<int, std::pair<double, double>> first;  // element -> (time, pressure) of its first row
    int aloft = 0;
    for (size_t i = 0; i < pt.rows.size(); ++i) {
        SCOPED_TRACE(pt.rows[i].line);
        const double z = pt.value(i, "ZAGL"), p = pt.value(i, "PRES"), t = pt.value(i, "TIME");
        if (z < 200.0) continue;  // near the ground, where the data's vertical velocity falls to 0
        ++aloft;
        EXPECT_NEAR(p, 1000.0 * std::exp(-z * kG / (kR * kT)), 2e-3 * p);
        EXPECT_NEAR(pt.value(i, "DENS"), 100.0 * p / (kR * kT), 1e-3);
        EXPECT_NEAR(pt.value(i, "TEMZ"), kT, 0.01);
        EXPECT_NEAR(pt.value(i, "TEMP"), kT, 0.01);
        EXPECT_NEAR(pt.value(i, "WOUT"), -omega * kR * kT / (p * kG), 0.01 * std::fabs(omega) * 15.0 + 1e-6);
        const int n = static_cast<int>(pt.value(i, "INDX"));
        if (!first.count(n)) first[n] = {t, p};
        // Linear interpolation between the levels: within 4 %.
        const double dp = omega * (t - first[n].first) * 60.0;
        EXPECT_NEAR(p - first[n].second, dp, 0.04 * std::fabs(dp) + 0.02);
    }
    EXPECT_GE(aloft, 2 * 18);
}

INSTANTIATE_TEST_SUITE_P(Columns, IsothermalColumn, ::testing::Values(0.0f, -0.01f, 0.01f),
                         [](const ::testing::TestParamInfo<float>& i) {
                             return i.param == 0.0f ? std::string("Still") : i.param < 0.0f ? "Rising" : "Sinking";
                         });

// --- Convective redistribution at the data times ----------------------------

// A column neutral for dry air up to sigma 0.5 and very stable above it,
// nearly saturated, in every period of f.
ts::MetFile convective(ts::MetFile f) {
    for (ts::MetLevel& l : f.levels)
        for (ts::MetVar& v : l.vars) {
            if (v.id == "TEMP")
                v.fn = [](const ts::PointAt& at) {
                    const float s = at.level_value;
                    const float theta = s > 0.5f ? 300.0f : 300.0f + 100.0f * (0.5f - s);
                    return theta * std::pow(s, 0.286f);
                };
            if (v.id == "RELH") v.fn = [](const ts::PointAt&) { return 95.0f; };
        }
    return f;
}

// In that column a parcel from the ground is buoyant up to about
// 10 km. With convection on, at the first step of each data interval
// every element below that top is placed again between the ground and it,
// with a density falling off over 9200 m: the heights after the first step
// follow that truncated exponential. Within the interval no element is
// placed again: those above the mixed layer keep their heights to within
// the slow mixing there (a few hundred metres in 40 minutes), where being
// placed again would move most of them by kilometres.
TEST(Rules, ConvectiveRedistributionAtTheDataTimesOnly) {
    Case c;
    const ts::MetFile f = convective(uniform_met(5.0f, 0.0f, 3));
    const std::vector<std::string> cols = {"TIME", "INDX", "LONG", "LATI", "ZAGL", "ZLOC", "MLHT"};
    const RunResult r = run_case(c,
                                 " iconvect = 1, initd = 0, delt = 10.0, numpar = 1000, ivmax = 7,\n"
                                 " varsiwant = 'TIME','INDX','LONG','LATI','ZAGL','ZLOC','MLHT',\n",
                                 release("1", "10.0"), f);
    expect_complete(r);
    const auto pt = ts::read_particle_table(c.path("PARTICLE.DAT"), 1, cols);
    std::map<int, std::map<int, double>> z;  // minute -> element -> height
    double top = 0.0, mixed = 0.0;
    for (size_t i = 0; i < pt.rows.size(); ++i) {
        z[static_cast<int>(std::lround(pt.value(i, "TIME")))][static_cast<int>(pt.value(i, "INDX"))] =
            pt.value(i, "ZAGL");
        top = pt.value(i, "ZLOC");
        mixed = std::max(mixed, pt.value(i, "MLHT"));
    }
    ASSERT_GT(top, 5000.0);
    ASSERT_EQ(z[10].size(), 1000u);
    // Mean and spread of the heights after the first step: the truncated
    // exponential of scale 9200 m on [0, top].
    constexpr double H = 9200.0;
    const double q = std::exp(-top / H);
    const double mean = H - top * q / (1.0 - q);
    const double second = 2.0 * H * H - (top * top + 2.0 * H * top) * q / (1.0 - q);
    const double sd = std::sqrt(second - mean * mean);
    double sum = 0.0;
    for (const auto& [n, h] : z[10]) sum += h;
    EXPECT_NEAR(sum / 1000.0, mean, 4.0 * sd / std::sqrt(1000.0));
    // Within the hour, the elements well above the mixed layer stay put.
    int aloft = 0, moved = 0;
    for (const auto& [n, h] : z[10]) {
        if (h < 2.0 * mixed || !z[50].count(n)) continue;
        ++aloft;
        if (std::fabs(z[50][n] - h) > 1500.0) ++moved;
    }
    EXPECT_GT(aloft, 500);
    EXPECT_EQ(moved, 0);
}

// A duration of convective redistribution passes on to the elements
// processed after the element that has it, in the same step. The first
// source lies on a regional grid with data every 30 minutes, the second
// only on a global grid with hourly data: at minute 30 the regional
// element starts a data interval, and the global elements processed after
// it are placed again too, in mid-interval of their own data.
TEST(Rules, ConvectiveDurationPassesToTheLaterElements) {
    Case c;
    ts::MetFile regional = convective(uniform_met(5.0f, 0.0f, 3));
    regional.periods = ts::periods_every(2026, 12, 26, 0, 0, 5, 30);
    c.met("regional.bin", regional);
    ts::Atmosphere atm;
    ts::MetFile global = convective(ts::synthetic_case(1, 36, 19, atm));
    ts::set_latlon_grid(global, -90.0f, 0.0f, 10.0f, 10.0f);
    global.periods = ts::periods_every(2026, 12, 26, 0, 0, 3, 60);
    c.met("global.bin", global);
    Control k = release("1", "10.0");
    k.sources = {"45.0 -85.0 10.0", "10.0 20.0 10.0"};
    k.grids = "2 1";
    k.met = {"./", "global.bin", "./", "regional.bin"};
    k.conc = {"45.0 -85.0\n0.5 0.5\n180.0 360.0\n./\ncdump\n1\n100\n00 00 00 00 00\n00 00 00 01 00\n0 1 0"};
    c.write("CONTROL", k.text());
    c.write("SETUP.CFG", setup_cfg(" iconvect = 1, initd = 0, delt = 10.0, numpar = 400, ivmax = 7,\n"
                                   " varsiwant = 'TIME','INDX','LONG','LATI','ZAGL','ZLOC','MLHT',\n"));
    expect_complete(c.run());
    const auto pt =
        ts::read_particle_table(c.path("PARTICLE.DAT"), 2, {"TIME", "INDX", "LONG", "LATI", "ZAGL", "ZLOC", "MLHT"});
    // Heights of the global grid's elements (latitude near 10N) by minute.
    std::map<int, std::map<int, double>> z;
    double mixed = 0.0;
    for (size_t i = 0; i < pt.rows.size(); ++i) {
        if (pt.value(i, "LATI") > 30.0) continue;
        z[static_cast<int>(std::lround(pt.value(i, "TIME")))][static_cast<int>(pt.value(i, "INDX"))] =
            pt.value(i, "ZAGL");
        mixed = std::max(mixed, pt.value(i, "MLHT"));
    }
    // Aloft, placed again from minute 30 to 40 but not from 10 to 30.
    int aloft = 0, moved_before = 0, moved_after = 0;
    for (const auto& [n, h] : z[10]) {
        if (h < 2.0 * mixed || !z[30].count(n) || !z[40].count(n)) continue;
        ++aloft;
        if (std::fabs(z[30][n] - h) > 1500.0) ++moved_before;
        if (std::fabs(z[40][n] - z[30][n]) > 1500.0) ++moved_after;
    }
    EXPECT_GT(aloft, 100);
    EXPECT_EQ(moved_before, 0);
    EXPECT_GT(moved_after, aloft / 3);
}

}  // namespace
}  // namespace karve2e
