// A default run goes from CONTROL to its concentration file and particle
// table, forward and backward, on every kind of file the test writer makes:
// each vertical coordinate, conformal and projection-module grids, the
// older layout without index records, two-byte models and the longer label
// and header.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>

#include "e2e/e2e_case.h"
#include "support/concread.h"
#include "support/partread.h"

namespace karve2e {
namespace {

// The strings handed out by name must stay unique and hold only letters, digits or underscores,
// because they become the test name suffix.
struct WriterCase {
    const char* name;
    // A factory rather than a ready file: it is called inside the test, once for each direction,
    // so both runs start from a newly built MetFile.
    std::function<ts::MetFile()> make;
    // Copied unchanged into CONTROL as latitude, longitude and height, so it must lie inside the
    // grid that make() sets up; the test rejects an off-grid message.
    std::string source;  // a release location on the grid
};

// The three callers differ only in z_flag (2, 3 or 4), so a failure in just one of them points to
// that vertical coordinate.
ts::MetFile latlon_coordinate(int32_t z_flag) {
    ts::Atmosphere atm;
    return ts::synthetic_case(z_flag, 41, 41, atm);
}

std::vector<WriterCase> writer_cases() {
    // Captured by value below, since the lambdas run long after this function has returned.
    ts::Atmosphere atm;
    return {
        {"pressure", [] { return latlon_coordinate(2); }, "45.0 -85.0 100.0"},
        {"terrain_following", [] { return latlon_coordinate(3); }, "45.0 -85.0 100.0"},
        {"hybrid", [] { return latlon_coordinate(4); }, "45.0 -85.0 100.0"},
        {"polar_stereographic",
         [] {
             // The grid is redefined after the file is made, so the release point has to suit this
             // second grid, not the one latlon_met gave.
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

// Two hours on three hourly periods, forward from 00 UTC or backward from
// 02 UTC, averaged hourly.
TEST_P(WriterCases, RunsForwardAndBackward) {
    const WriterCase& w = GetParam();
    for (const bool back : {false, true}) {
        Case c;
        ts::MetFile f = w.make();
        // Replaces the periods make() chose, so that every case has data at 00, 01 and 02 UTC,
        // both ends of either run.
        f.periods = ts::periods_every(2026, 12, 26, 0, 0, 3, 60);
        c.met("met.bin", f);
        c.write("SETUP.CFG", setup_cfg(" numpar = 100,\n"));
        Control k;
        k.sources = {w.source};
        k.start = back ? "26 12 26 02 00" : "26 12 26 00 00";
        k.hours = back ? "-2" : "2";
        // Sampling stops at 2 hours and averages over 1, which gives the two blocks expected at
        // the end.
        k.conc = {"0.0 0.0\n0.5 0.5\n10.0 20.0\n./\ncdump\n1\n100\n00 00 00 00 00\n00 00 00 02 00\n0 1 0"};
        c.write("CONTROL", k.text());
        const RunResult r = c.run();
        ASSERT_TRUE(r.exited);
        const auto out = r.out_lines();
        EXPECT_LT(find_line(out, "source point off grid"), 0) << r.out;
        EXPECT_GE(find_line(c.lines("MESSAGE"), "Start computation messages"), 0);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        // Must stop here when empty, as back() below needs a line; a failed ASSERT also skips the
        // backward run.
        ASSERT_FALSE(out.empty());
        EXPECT_EQ(out.back(), " Complete Karvelt") << (back ? "backward " : "forward ") << r.out << r.err;
        const auto pt = ts::read_particle_table(c.path("PARTICLE.DAT"), 1, {"TIME", "INDX", "LONG", "LATI", "ZAGL"});
        ASSERT_FALSE(pt.rows.empty());
        // Minutes from the start, signed by direction: 2 hours give 120 or -120 in the last row.
        EXPECT_EQ(pt.value(pt.rows.size() - 1, "TIME"), back ? -120.0 : 120.0);
        const ts::ConcFile cf = ts::read_conc(c.path("cdump"));
        EXPECT_EQ(cf.blocks.size(), 2u);
    }
}

// The cases are built at registration, but no meteorological file is made until a test runs.
INSTANTIATE_TEST_SUITE_P(Startup, WriterCases, ::testing::ValuesIn(writer_cases()),
                         [](const ::testing::TestParamInfo<WriterCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace karve2e
