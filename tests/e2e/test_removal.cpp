// Whole runs with removal: dry deposition conserves mass between the air
// and the deposit, also when deposits are resuspended; decay follows its
// half-life; the chemistry moves mass from one pollutant to the other.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "e2e/e2e_case.h"
#include "support/concread.h"

namespace karve2e {
namespace {

// Three hours of a 5 m/s westerly on the 41 by 41 grid from 40N 90W.
ts::MetFile three_hours() {
    ts::Atmosphere atm;
    atm.u = 5.0f;
    atm.v = 0.0f;
    ts::MetFile f = ts::synthetic_case(1, 41, 41, atm);
    f.periods = ts::periods_every(2026, 12, 26, 0, 0, 4, 60);
    return f;
}

// Mass 1 released in the first step at 45N 85W, 10 m, a 0.1-degree grid
// with a deposition level and an air level summed over the whole run.
Control release_of_one(const std::string& dep) {
    Control k;
    k.hours = "3";
    k.sources = {"45.0 -85.0 10.0"};
    k.pollutants = {"TEST\n100.0\n0.01\n00 00 00 00 00"};
    k.conc = {"45.0 -85.0\n0.1 0.1\n6.0 6.0\n./\ncdump\n2\n0 100\n00 00 00 00 00\n00 00 00 03 00\n0 3 0"};
    k.dep = {dep};
    return k;
}

// Element mass tallied in each step's notice (kh, jet, kpm, tmass).
std::vector<double> step_masses(const std::vector<std::string>& msg) {
    std::vector<double> m;
    for (const std::string& l : msg) {
        if (l.rfind("  NOTICE   main: ", 0) != 0) continue;
        const auto v = numbers_after(l, " NOTICE   main: ");
        if (v.size() == 4) m.push_back(v[3]);
    }
    return m;
}

// Deposited mass: the deposition level's values times the cell areas.
double deposited(const ts::ConcFile& cf, size_t block) {
    const ts::ConcHeader& h = cf.header;
    const double m = 111198.32;
    double sum = 0.0;
    for (const ts::ConcCell& cell : cf.record(block, 1, 1).cells) {
        const double lat = h.x1y1_lat + (cell.j - 1) * h.delt_lat;
        sum += cell.value * h.delt_lat * m * h.delt_lon * m * std::cos(lat * kPi / 180.0);
    }
    return sum;
}

struct DepositionCase {
    const char* name;
    bool resuspend;
    int ichem;  // 5: all or nothing by chance
};

class DryDeposition : public ::testing::TestWithParam<DepositionCase> {};

TEST_P(DryDeposition, AirPlusDepositIsTheRelease) {
    const DepositionCase& k = GetParam();
    Case c;
    c.met("met.bin", three_hours());
    c.write("SETUP.CFG", setup_cfg(" initd = 0, numpar = 2000, ichem = " + std::to_string(k.ichem) + ",\n"));
    // A gas at 0.01 m/s, resuspended at 1e-3 per m when asked.
    c.write("CONTROL", release_of_one("0.0 0.0 0.0\n0.01 0.0 0.0 0.0 0.0\n0.0 0.0 0.0\n0.0\n" +
                                      std::string(k.resuspend ? "1.0E-3" : "0.0"))
                           .text());
    const RunResult r = c.run();
    expect_complete(r);
    const std::vector<double> air = step_masses(c.lines("MESSAGE"));
    ASSERT_FALSE(air.empty());
    const ts::ConcFile cf = ts::read_conc(c.path("cdump"));
    ASSERT_EQ(cf.blocks.size(), 1u);
    const double dep = deposited(cf, 0);
    // Both parts hold a real share of the mass.
    EXPECT_GT(dep, 0.05);
    EXPECT_LT(air.back(), 0.95);
    EXPECT_NEAR(air.back() + dep, 1.0, 0.005) << "air " << air.back() << " deposit " << dep;
}

INSTANTIATE_TEST_SUITE_P(Removal, DryDeposition,
                         ::testing::Values(DepositionCase{"Kept", false, 0}, DepositionCase{"Resuspended", true, 0},
                                           DepositionCase{"ByChance", false, 5}),
                         [](const ::testing::TestParamInfo<DepositionCase>& i) { return i.param.name; });

TEST(Removal, DecayInTheAirByItsHalfLife) {
    Case c;
    c.met("met.bin", three_hours());
    c.write("SETUP.CFG", setup_cfg(" delt = 60.0, numpar = 200,\n"));
    Control k = release_of_one("0.0 0.0 0.0\n0.0 0.0 0.0 0.0 0.0\n0.0 0.0 0.0\n1.0\n0.0");
    k.sources = {"45.0 -85.0 500.0"};
    c.write("CONTROL", k.text());
    const RunResult r = c.run();
    expect_complete(r);
    const std::vector<double> air = step_masses(c.lines("MESSAGE"));
    ASSERT_EQ(air.size(), 3u);
    for (size_t s = 0; s < air.size(); ++s)
        EXPECT_NEAR(air[s], std::pow(0.97153193, static_cast<double>(s + 1)), 1e-5) << "step " << s + 1;
}

TEST(Removal, ChemistryMovesMassBetweenPollutants) {
    Case c;
    c.met("met.bin", three_hours());
    // The built-in reaction: pollutant 1 to 2 at 0.1 per hour, mass kept.
    c.write("SETUP.CFG", setup_cfg(" ichem = 2, maxdim = 2, cmass = 1, numpar = 200, delt = 10.0,\n"));
    Control k = release_of_one("");
    k.numtyp = "2";
    k.pollutants = {"AAAA\n100.0\n0.01\n00 00 00 00 00", "BBBB\n0.0\n0.01\n00 00 00 00 00"};
    const std::string none = "0.0 0.0 0.0\n0.0 0.0 0.0 0.0 0.0\n0.0 0.0 0.0\n0.0\n0.0";
    k.ndep = "2";
    k.dep = {none, none};
    // A snapshot of the mass per cell every hour, up to 10 km.
    k.conc = {"45.0 -85.0\n0.1 0.1\n6.0 6.0\n./\ncdump\n1\n10000\n00 00 00 00 00\n00 00 00 03 00\n1 1 0"};
    c.write("CONTROL", k.text());
    const RunResult r = c.run();
    expect_complete(r);
    EXPECT_NE(c.read("MESSAGE").find(" NOTICE chem02: AAAA to BBBB"), std::string::npos);
    const ts::ConcFile cf = ts::read_conc(c.path("cdump"));
    ASSERT_EQ(cf.blocks.size(), 3u);
    for (size_t b = 0; b < 3; ++b) {
        double m[2] = {0.0, 0.0};
        for (int kt = 1; kt <= 2; ++kt)
            for (const ts::ConcCell& cell : cf.record(b, kt, 1).cells) m[kt - 1] += cell.value;
        // Steps of 10 minutes, each converting 1 - exp(-0.1/6): after h hours exp(-0.1 h) is left.
        const double left = std::exp(-0.1 * static_cast<double>(b + 1));
        EXPECT_NEAR(m[0], left, 1e-4) << "hour " << b + 1;
        EXPECT_NEAR(m[1], 1.0 - left, 1e-4) << "hour " << b + 1;
    }
}

}  // namespace
}  // namespace karve2e
