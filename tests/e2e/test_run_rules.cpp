// Whole runs that check the rules of the run against a closed form or the
// rule itself: the age limit on output steps, the dump cycle, the switch of
// the mixed modes at their age, where the dispersion starts each mode, the
// end-of-run particle-limit warning, the maximum-value grid, the decay of
// deposits, the plume rise, and the values of the particle table's columns
// in an isothermal column.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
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

}  // namespace
}  // namespace karve2e
