// The rules of the main loop: step length, output steps, early end, ages,
// the output box, the progress line and the mass table; the options this
// build refuses at start-up and the last start-up checks.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "common/defgrid.h"
#include "common/streams.h"
#include "run/program/mainloop.h"
#include "run_fixture.h"

namespace karvtest {
namespace {

using karv::Array;

// The automatic step from tratio, the grid spacing (km) and the fastest
// speed (km per minute): rounded, limited to 1..maxdt, lowered until it
// divides maxdt, every sampling interval and 60.
TEST(StepLength, AutomaticAndFixed) {
    const struct {
        float delt;
        bool back, rams;
        float tratio, cgsize, umax;
        int maxdt;
        std::vector<int32_t> sampling;
        float dt;
        int steps;
    } cases[] = {
        {0.0f, false, false, 0.75f, 40.0f, 1.2f, 60, {60}, 20.0f, 3},         // 25 lowered to 20
        {0.0f, false, false, 0.75f, 11.119833f, 1.2f, 60, {60}, 6.0f, 10},    // 6.95 -> 7 -> 6
        {0.0f, false, false, 0.5f, 9.0f, 1.0f, 60, {60}, 5.0f, 12},           // 4.5 rounds up
        {0.0f, false, false, 0.75f, 40.0f, 100.0f, 60, {60}, 1.0f, 60},       // at least 1
        {0.0f, false, false, 0.75f, 40.0f, 0.06f, 60, {60}, 60.0f, 1},        // at most maxdt
        {0.0f, true, false, 0.75f, 40.0f, 1.2f, 60, {60}, -20.0f, 3},         // backward
        {0.0f, false, false, 0.75f, 40.0f, 1.2f, 60, {90}, 15.0f, 4},         // 20 does not divide 90
        {0.0f, false, false, 0.75f, 40.0f, 1.2f, 45, {45}, 15.0f, 4},         // 25 -> 15 for 45
        {0.0f, false, false, 0.75f, 64.0f, 1.2f, 45, {45}, 15.0f, 4},         // 40 -> 15 too
        {0.0f, false, false, 0.75f, 40.0f, 1.2f, 30, {60}, 15.0f, 4},         // a 30-minute data interval
        {-10.0f, false, false, 0.75f, 40.0f, 1.2f, 60, {60}, 10.0f, 6},       // fixed |delt|
        {-10.0f, true, false, 0.75f, 40.0f, 1.2f, 60, {60}, -10.0f, 6},
        {10.0f, true, false, 0.75f, 40.0f, 1.2f, 60, {60}, -10.0f, 6},
        {7.0f, false, false, 0.75f, 40.0f, 1.2f, 60, {7}, 7.0f, 8},           // passes of 56 minutes
        {-20.0f, false, true, 0.75f, 40.0f, 1.2f, 60, {60}, 20.0f, 3},       // RAMS: a negative delt is fine
    };
    for (const auto& c : cases) {
        const float dt = karv::pass_step(c.delt, c.back, c.rams, c.tratio, c.cgsize, c.umax, c.maxdt, c.sampling);
        EXPECT_EQ(dt, c.dt) << c.delt << " " << c.cgsize << " " << c.umax << " " << c.maxdt;
        EXPECT_EQ(karv::steps_per_pass(dt), c.steps) << dt;
    }
    EXPECT_EQ(karv::steps_per_pass(0.5f), 0);
}

TEST(StepLength, FixedStepRefusedOnRamsData) {
    testing::internal::CaptureStdout();
    const karv::StopRequest r =
        expect_stop([] { karv::pass_step(10.0f, false, true, 0.75f, 40.0f, 1.2f, 60, {60}); });
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(r.code, 900);
    EXPECT_EQ(out, " ERROR: don't use fixed time step for RAMS\n");
}

// The output steps (kh, ks) of a run of `nhrs` passes with the rule.
std::vector<std::pair<int, int>> output_steps(float outdt, int hroutmin, int nhrs, float dt) {
    std::vector<std::pair<int, int>> out;
    float countout = 0.0f;
    const int nstep = karv::steps_per_pass(dt);
    for (int kh = 1; kh <= nhrs; ++kh)
        for (int ks = 1; ks <= nstep; ++ks)
            if (karv::output_step(outdt, countout, hroutmin, kh, ks, nhrs, nstep, dt)) {
                out.emplace_back(kh, ks);
                countout = 0.0f;
            }
    return out;
}

TEST(OutputSteps, Rule) {
    using V = std::vector<std::pair<int, int>>;
    const struct {
        float outdt;
        int hroutmin, nhrs;
        float dt;
        V want;
    } cases[] = {
        {0.0f, 0, 1, 20.0f, {{1, 1}, {1, 2}, {1, 3}}},
        {30.0f, 0, 2, 10.0f, {{1, 3}, {1, 6}, {2, 3}, {2, 6}}},
        {30.0f, 0, 2, -10.0f, {{1, 3}, {1, 6}, {2, 3}, {2, 6}}},
        {30.0f, 60, 2, 10.0f, {{1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 5}, {1, 6}, {2, 3}, {2, 6}}},
        {30.0f, 60, 2, -10.0f, {{1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 5}, {1, 6}, {2, 3}, {2, 6}}},
        // The last step of the last pass always writes.
        {45.0f, 0, 1, 10.0f, {{1, 5}, {1, 6}}},
        {120.0f, 0, 3, 20.0f, {{2, 3}, {3, 3}}},
        // 7-minute steps: a pass is 56 minutes of the count.
        {60.0f, 0, 2, 7.0f, {{2, 1}, {2, 8}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(output_steps(c.outdt, c.hroutmin, c.nhrs, c.dt), c.want)
            << c.outdt << " " << c.hroutmin << " " << c.dt;
}

TEST(EarlyEnd, EveryPollutantAboveTheLimit) {
    const struct {
        std::vector<int32_t> counts;
        int kpm;
        float outfrac;
        bool end;
    } cases[] = {
        {{9}, 10, 0.9f, false},  // limit int(10 * 0.9) = 9
        {{10}, 10, 0.9f, true},
        {{10, 3}, 10, 0.9f, false},  // one pollutant keeps the run going
        {{10, 10}, 10, 0.9f, true},
        {{0}, 0, 0.9f, false},
        {{1}, 10, 0.05f, false},  // limit at least 1
        {{2}, 10, 0.05f, true},
    };
    for (const auto& c : cases) {
        Array<int32_t> n(static_cast<int64_t>(c.counts.size()));
        for (size_t i = 0; i < c.counts.size(); ++i) n(static_cast<int64_t>(i + 1)) = c.counts[i];
        EXPECT_EQ(karv::early_end(n, c.kpm, c.outfrac), c.end) << c.counts[0] << " " << c.kpm << " " << c.outfrac;
    }
}

// Ages count up from a release at 0 in both directions of time; a stored
// negative age keeps its sign.
TEST(Ages, MagnitudeGrowsSignStays) {
    const struct {
        int32_t page;
        float dt;
        int32_t after;
    } cases[] = {{0, 10.0f, 10}, {0, -10.0f, 10}, {10, -10.0f, 20}, {-5, 10.0f, -15},
                 {-5, -10.0f, -15}, {7, 2.5f, 10}, {7, -2.5f, 10}, {7, 0.4f, 7}};
    for (const auto& c : cases) EXPECT_EQ(karv::advance_age(c.page, c.dt), c.after) << c.page << " " << c.dt;
    int32_t page = 0;
    for (int i = 0; i < 6; ++i) page = karv::advance_age(page, -10.0f);
    EXPECT_EQ(page, 60);
}

TEST(OutputBox, InclusiveBoundsAndTheDateLine) {
    karv::Options o;
    EXPECT_TRUE(karv::in_output_box(89.9f, -179.9f, o));
    o.minplat = 10.0f;
    o.maxplat = 20.0f;
    o.minplon = 170.0f;
    o.maxplon = -170.0f;
    const struct {
        float lat, lon;
        bool in;
    } across[] = {{15, 175, true}, {15, -175, true}, {15, 170, true}, {15, -170, true}, {10, 180, true},
                  {20, -180, true}, {15, 169.9f, false},
                  {15, -169.9f, false}, {15, 0, false}, {9.99f, 175, false}, {20.01f, 175, false}};
    for (const auto& c : across) EXPECT_EQ(karv::in_output_box(c.lat, c.lon, o), c.in) << c.lat << " " << c.lon;
    o.minplon = -130.0f;
    o.maxplon = -60.0f;
    const struct {
        float lon;
        bool in;
    } usual[] = {{-130, true}, {-60, true}, {-90, true}, {-59.9f, false}, {-130.1f, false}, {175, false}};
    for (const auto& c : usual) EXPECT_EQ(karv::in_output_box(15.0f, c.lon, o), c.in) << c.lon;
}

TEST(Progress, PercentLine) {
    EXPECT_EQ(karv::percent_line(3, 12, 1.5), " Percent complete:  25.0 hour, elapsed=     3    1.50000    ");
    EXPECT_EQ(karv::percent_line(12, 12, 0.0), " Percent complete: 100.0 hour, elapsed=    12    0.00000    ");
    EXPECT_EQ(karv::percent_line(1, 3, 1234567.0), " Percent complete:  33.3 hour, elapsed=     1   0.123457E+07");
}

TEST(Progress, MassTable) {
    Array<float> zsg(3), zmass(3);
    zsg(1) = 0.999f;
    zsg(2) = 0.99f;
    zsg(3) = 0.9f;
    zmass(1) = 1.0f;
    zmass(3) = 3.0f;
    const std::string lead(55, ' ');
    const std::vector<std::string> want = {lead + " Index  Height %Mass", lead + "     3  1000.0 75.00",
                                           lead + "     1    10.0 25.00"};
    EXPECT_EQ(karv::mass_table(zmass, 4.0f, zsg, 3, 10000.0f), want);
    EXPECT_TRUE(karv::mass_table(zmass, 0.0f, zsg, 3, 10000.0f).empty());
}

// Slow advection calls: noted when slower than ten times the fastest; at
// the 101st notice the factor becomes twice that call's ratio to the fastest
// and the fastest becomes that call.
TEST(Timing, SlowCallNotices) {
    karv::LoopState l;
    const double tick = 1.0e-9;
    EXPECT_FALSE(karv::slow_call(1.0e-3, tick, l).notice);  // the first call sets the fastest
    EXPECT_EQ(l.elapsed_min, 1.0e-3);
    EXPECT_FALSE(karv::slow_call(1.0e-2, tick, l).notice);  // exactly ten times: not slower
    for (int i = 1; i <= 100; ++i) {
        const karv::SlowCall c = karv::slow_call(2.0e-2, tick, l);
        EXPECT_TRUE(c.notice && !c.reset) << i;
    }
    const karv::SlowCall c = karv::slow_call(2.0e-2, tick, l);
    EXPECT_TRUE(c.notice && c.reset);
    EXPECT_EQ(c.old_min, 1.0e-3);
    EXPECT_DOUBLE_EQ(l.factor_elapsed, 40.0);
    EXPECT_EQ(l.elapsed_min, 2.0e-2);
    EXPECT_EQ(l.printed_elapsed, 0);
    // From now on only calls 40 times slower than 20 ms are noted.
    EXPECT_FALSE(karv::slow_call(0.5, tick, l).notice);
    EXPECT_TRUE(karv::slow_call(0.9, tick, l).notice);
    // A call that took no measurable time counts as one tick.
    karv::LoopState z;
    karv::slow_call(0.0, tick, z);
    EXPECT_EQ(z.elapsed_min, tick);
}

class StartupEnd : public RunDir {};

TEST_F(StartupEnd, FinalChecksAndHandOver) {
    karv::gset& g = karv::grid(1, 1);
    g.nx = 50;
    g.ny = 40;
    g.lxr = 50;
    g.lyr = 40;
    karv::RunState s;
    s.opt.initd = 0;
    s.opt.frmr = 0.5f;
    s.opt.ichem = 4;
    karv::final_checks(s);
    EXPECT_EQ(s.opt.frmr, 0.0f);
    s.kg = 1;
    s.kt = 1;
    s.kgrid = s.ktime = 7;
    karv::hand_over(s);
    EXPECT_EQ(s.kgrid, 1);
    EXPECT_EQ(s.ktime, 1);

    // A sub-grid smaller than the grid cannot carry concentrations on the meteorological grid.
    g.lyr = 30;
    ASSERT_TRUE(karv::open_text_out(karv::funits::kMessage, "MESSAGE"));
    testing::internal::CaptureStdout();
    const karv::StopRequest r = expect_stop([&] { karv::final_checks(s); });
    EXPECT_EQ(testing::internal::GetCapturedStdout(), " Configuration error, see MESSAGE file for more information\n");
    EXPECT_EQ(r.code, 900);
    EXPECT_EQ(read_lines("MESSAGE"), (std::vector<std::string>{" *ERROR* main: ICHEM=4 requires full grid meteo data",
                                                               "  Set MGMIN in SETUP.CFG namelist to a value > than: 50"}));
}

}  // namespace
}  // namespace karvtest
