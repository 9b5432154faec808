// The start-up runs to its end on every kind of file the test writer makes:
// each vertical coordinate, conformal and projection-module grids, the
// older layout without index records, two-byte models and the longer
// label and header.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>

#include "e2e/e2e_case.h"

namespace karve2e {
namespace {

struct WriterCase {
    const char* name;
    std::function<ts::MetFile()> make;
    std::string source;  // a release location on the grid
};

ts::MetFile latlon_coordinate(int32_t z_flag) {
    ts::Atmosphere atm;
    return ts::synthetic_case(z_flag, 41, 41, atm);
}

std::vector<WriterCase> writer_cases() {
    ts::Atmosphere atm;
    return {
        {"pressure", [] { return latlon_coordinate(2); }, "45.0 -85.0 100.0"},
        {"terrain_following", [] { return latlon_coordinate(3); }, "45.0 -85.0 100.0"},
        {"hybrid", [] { return latlon_coordinate(4); }, "45.0 -85.0 100.0"},
        {"polar_stereographic",
         [] {
             ts::MetFile f = latlon_met(33, 28);
             ts::set_conformal_grid(f, 90, 60, -105, 182.9f, 0, 13.25f, 42.75f, 90, 0);
             return f;
         },
         "40.0 -100.0 100.0"},
        {"mercator",
         [] {
             ts::MetFile f = latlon_met(60, 60);
             ts::set_conformal_grid(f, 0, 20, -100, 50, 15, 40, 30, 10, -110);
             return f;
         },
         "10.0 -110.0 100.0"},
        {"projection_module_lambert",
         [] {
             ts::MetFile f = latlon_met(100, 60);
             ts::set_projection_grid(f, 1, 20, -120, 1, 1, 30, -98, 30, 60);
             return f;
         },
         "35.0 -98.0 100.0"},
        {"older_layout_ngm", [atm] { return ts::old_format_file(6, false, atm); }, "40.0 -100.0 100.0"},
        {"older_layout_both_hemispheres", [atm] { return ts::old_format_file(2, true, atm); },
         "45.0 -170.0 100.0"},
        {"two_bytes_per_point",
         [atm] {
             ts::MetFile f = ts::geos_case(41, 41, atm, true, ts::default_level_values(1));
             f.periods = ts::periods_every(2026, 12, 26, 0, 0, 2, 60);
             return f;
         },
         "45.0 -85.0 100.0"},
        {"long_label_and_header",
         [] {
             ts::MetFile f = latlon_met();
             f.label_len = 52;
             f.header_len = 110;
             return f;
         },
         "45.0 -85.0 100.0"},
    };
}

// Test names show the case name only.
void PrintTo(const WriterCase& t, std::ostream* os) { *os << t.name; }

class WriterCases : public ::testing::TestWithParam<WriterCase> {};

TEST_P(WriterCases, StartupRunsToItsEnd) {
    const WriterCase& w = GetParam();
    Case c;
    ts::MetFile f = w.make();
    f.periods = ts::periods_every(2026, 12, 26, 0, 0, 3, 60);
    c.met("met.bin", f);
    c.write("SETUP.CFG", setup_cfg());
    Control k;
    k.sources = {w.source};
    c.write("CONTROL", k.text());
    const RunResult r = c.run();
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    const auto out = r.out_lines();
    ASSERT_FALSE(out.empty());
    EXPECT_NE(out.back().find("NOTICE   main: start-up done"), std::string::npos) << r.out << r.err;
    EXPECT_LT(find_line(out, "source point off grid"), 0) << r.out;
    EXPECT_EQ(c.lines("PARTICLE.DAT").size(), 1u);
    EXPECT_GE(find_line(c.lines("MESSAGE"), "Start computation messages"), 0);
}

INSTANTIATE_TEST_SUITE_P(Startup, WriterCases, ::testing::ValuesIn(writer_cases()),
                         [](const ::testing::TestParamInfo<WriterCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace karve2e
