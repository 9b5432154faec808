// The start-up's sub-grid sizing and preparatory advection of every source,
// on a case written by the test writer and read by the real start-up steps:
// the release level over the terrain found there, heights above sea level,
// the eta-level height check.
#include <gtest/gtest.h>

#include <cmath>

#include "advection/advpnt.h"
#include "advection/advrng.h"
#include "common/format.h"
#include "common/metval.h"
#include "e2e/e2e_case.h"
#include "metinput/sfcinp.h"
#include "run/options.h"
#include "run/program/startup.h"
#include "run/program/startup_adv.h"
#include "run_fixture.h"

namespace karvtest {
namespace {

namespace ts = karv::testsupport;

class StartupAdv : public RunDir {
protected:
    void SetUp() override {
        RunDir::SetUp();
        reset();
    }
    // Fresh streams, catalogue and advection state (for a table of cases).
    void reset() {
        karv::close_all_units();
        karv::module_defgrid.reset();
        karv::metval = karv::metval_t{};
        karv::advkeep = karv::advpnt_state{};
        karv::advrng_reset();
        karv::sfcinp_reset();
        write_file("ASCDATA.CFG", "-90.0 -180.0\n1.0 1.0\n180 360\n2\n0.2\n'./'\n");
    }
    void TearDown() override {
        karv::sfcinp_reset();
        RunDir::TearDown();
    }
    // The start-up up to and including the steps of the advection.
    karv::RunState run(const std::string& setup = "") {
        using namespace karv;
        write_file("SETUP.CFG", karve2e::setup_cfg(setup));
        write_file("CONTROL", control.text());
        RunState s;
        testing::internal::CaptureStdout();
        open_message_file(0, "");
        set_option_defaults(s.opt, s.meto.flag);
        read_setup("SETUP.CFG", s.opt);
        check_options(s.opt);
        allocate_particles(s.part, s.opt.maxpar, s.opt.maxdim);
        for (auto step : {startup_calendar, read_run_start, allocate_sources, read_sources_and_grids,
                          check_vertical_motion, build_catalogue, level_count, level_table, check_vertical_motion,
                          level_file, full_levels, level_arrays, check_source_heights, start_clock, open_run_files,
                          choose_seed, init_slots, place_sources, drop_sources, write_source_lines, read_zicontrol,
                          read_pollutant_count, footprint_arrays, pollutant_table, chemistry_notices, emission_table,
                          concentration_grids, deposition, initial_mode})
            step(s);
        size_subgrids(s);
        prepare_sources(s);
        out = testing::internal::GetCapturedStdout();
        return s;
    }
    karve2e::Control control;
    std::string out;
};

// A terrain of 500 m: the release 100 m above it in the internal
// coordinate; with heights above sea level, 700 m is 200 m above it.
TEST_F(StartupAdv, ReleaseLevelOverTheTerrainFoundThere) {
    ts::Atmosphere atm;
    atm.terrain = 500.0f;
    atm.psfc = 950.0f;
    ts::MetFile f = ts::synthetic_case(1, 41, 41, atm);
    karv::testsupport::write_met_file("met.bin", f);
    struct Case {
        const char* source;
        const char* setup;
        float agl;
    } cases[] = {{"45.0 -85.0 100.0", "", 100.0f}, {"45.0 -85.0 700.0", " kmsl = 1,\n", 200.0f}};
    for (const Case& c : cases) {
        reset();
        control.sources = {c.source};
        karv::RunState s = run(c.setup);
        ASSERT_EQ(s.nloc, 1);
        EXPECT_NEAR(s.meto.zter, 500.0f, 0.5f);
        EXPECT_FLOAT_EQ(s.spot(1).olvl, c.agl);
        EXPECT_NEAR(s.spot(1).zp, 1.0f - c.agl / (s.zmdl - s.meto.zter), 1e-6f);
        // The second call from the placed source left its meteorology.
        EXPECT_NEAR(s.meto.plat, 45.0f, 0.01f);
        EXPECT_GT(s.metz(1).wmix, 0.0f);
        const std::string msg = read_file("MESSAGE");
        EXPECT_NE(msg.find(" NOTICE advrng: (kg , mgmin, xyr,xy1) - 1 10 10 10"), std::string::npos) << msg;
        EXPECT_NE(msg.find(" NOTICE advpnt: (kg,nx,ny,nz) - 1 10 10"), std::string::npos);
    }
}

// A source on a fine grid whose data begin after the run start moves to the
// coarse grid that has data, at its position there.
TEST_F(StartupAdv, SourceTakesTheGridWithData) {
    ts::Atmosphere atm;
    ts::MetFile fine = ts::synthetic_case(1, 41, 41, atm);
    ts::set_latlon_grid(fine, 42.0f, -88.0f, 0.25f, 0.25f);
    fine.periods = ts::periods_every(2026, 12, 26, 3, 0, 2, 60);
    karv::testsupport::write_met_file("fine.bin", fine);
    karv::testsupport::write_met_file("coarse.bin", karve2e::latlon_met());
    control.grids = "2 1";
    control.met = {"./", "fine.bin", "./", "coarse.bin"};
    karv::RunState s = run();
    ASSERT_EQ(s.ngrd, 2);
    ASSERT_EQ(karv::grid(1, 1).size < karv::grid(2, 1).size, true);
    EXPECT_EQ(s.spot(1).kg, 2);
    // 45 N 85 W on the coarse grid from 40 N 90 W at 0.5 degrees.
    EXPECT_NEAR(s.spot(1).xp, 11.0f, 1e-4f);
    EXPECT_NEAR(s.spot(1).yp, 11.0f, 1e-4f);
}

// Sizing counts the loaded elements and the sources without slots of the
// particle table: a full table still sizes around the sources.
TEST_F(StartupAdv, SizingWithAFullParticleTable) {
    karv::testsupport::write_met_file("met.bin", karve2e::latlon_met());
    control.sources = {"45.0 -85.0 100.0", "48.0 -80.0 100.0"};
    karv::RunState s = run(" maxpar = 3,\n");
    s.part.kpm = 3;
    for (int kp = 1; kp <= 3; ++kp) {
        s.part.xpos(kp) = 5.0f;
        s.part.ypos(kp) = 5.0f;
        s.part.pgrd(kp) = 1;
    }
    karv::size_subgrids(s);
    const karv::gset& g = karv::grid(1, 1);
    // The box reaches from the elements at x 5 to the second source at x 21
    // (0.5 degree columns from 90 W).
    EXPECT_LE(g.lx1, 5);
    EXPECT_GE(g.lx1 + g.lxr - 1, 22);
    EXPECT_FLOAT_EQ(s.umax, 1.2f);
}

// Eta levels: a release above the top level stops the run with the
// source, its height and level, and the top level; a source whose
// preparatory advection failed (inside the grid but within the data's
// margin) was never given a level and says so.
TEST_F(StartupAdv, ReleaseAboveTheTopEtaLevel) {
    ts::Atmosphere atm;
    ts::MetFile f = ts::wrf_case(41, 41, atm, ts::WrfOptions{}, {0.99f, 0.95f, 0.9f, 0.8f});
    f.periods = ts::periods_every(2026, 12, 26, 0, 0, 2, 60);
    struct Case {
        const char* second;
        const char* height;
        size_t lines;
    } cases[] = {{"45.0 -85.0 9000.0", "9000.0", 3}, {"45.0 -70.75 100.0", "100.0", 4}};
    for (const Case& c : cases) {
        reset();
        karv::testsupport::write_met_file("met.bin", f);
        control.sources = {"45.0 -85.0 100.0", c.second};
        karv::RunState s = run(" vcoord = 2,\n");
        EXPECT_GT(s.spot(1).zp, s.zsg(s.nlvl));
        EXPECT_LT(s.spot(1).zp, 1.0f);
        testing::internal::CaptureStdout();
        const karv::StopRequest r = expect_stop([&] { karv::check_release_levels(s); });
        const auto lines = split_lines(testing::internal::GetCapturedStdout());
        EXPECT_EQ(r.text, "ERROR karvcalc: Start height above mdl domain (sigma-p)");
        ASSERT_EQ(lines.size(), c.lines);
        EXPECT_EQ(lines[0], " ERROR karvcalc: Start height above mdl domain (sigma-p)");
        EXPECT_EQ(lines[1].rfind(std::string("    Source - 2    Height - ") + c.height + " Sigma - ", 0), 0u)
            << lines[1];
        if (c.lines == 4) {
            EXPECT_EQ(lines[2], " Dummy advpnt calls returned non-zero kret");
        }
        EXPECT_EQ(lines.back(), "    Model domain top sigma - " + karv::num_text(s.zsg(s.nlvl)));
    }
}

}  // namespace
}  // namespace karvtest
