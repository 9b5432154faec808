// Start-up steps whose results stay inside the run state until later parts
// of the run use them: the pollutant table with one pollutant per source,
// the time-varying emission table, and the seed from the clock.
#include <gtest/gtest.h>

#include "common/calendar.h"
#include "common/streams.h"
#include "run/program/startup.h"
#include "run_fixture.h"

namespace karvtest {
namespace {

class Startup : public RunDir {};

karv::RunState three_sources() {
    karv::RunState s;
    s.nloc = 3;
    s.spot.allocate(3);
    for (int n = 1; n <= 3; ++n) {
        karv::rset& sp = s.spot(n);
        sp.ibyr = 26;
        sp.ibmo = 12;
        sp.ibda = 26;
        sp.kg = 1;
        sp.olvl = 10.0f * static_cast<float>(n);
    }
    return s;
}

// One pollutant in CONTROL and three sources: the table grows to three
// copies of the pollutant named 0001 to 0003, and every per-pollutant array
// (the emission table's pollutants too) is as long as the final table.
TEST_F(Startup, PollutantPerSource) {
    write_file("CONTROL",
               "TEST\n2.5\n3.0\n00 00 00 00 00\n"
               "1\n0.0 0.0 0.0\n0.01 0.0 0.0 0.0 0.0\n0.0 0.0 0.0\n0.0\n0.0\n");
    ASSERT_TRUE(karv::open_text_in(karv::funits::kControl, "CONTROL"));
    karv::RunState s = three_sources();
    s.iunit = karv::funits::kControl;
    s.numtyp = 1;
    s.opt.ichem = 1;
    s.opt.mindveg = 10.0f;
    s.opt.efile = "EMITIMES";
    karv::footprint_arrays(s);
    karv::pollutant_table(s);
    karv::emission_table(s);
    karv::deposition(s);

    EXPECT_EQ(s.numtyp, 3);
    const char* ids[3] = {"0001", "0002", "0003"};
    for (int k = 1; k <= 3; ++k) {
        EXPECT_EQ(s.dirt(k).ident, ids[k - 1]);
        EXPECT_FLOAT_EQ(s.dirt(k).qrate, 2.5f);
        EXPECT_FLOAT_EQ(s.dirt(k).qhrs, 3.0f);
        EXPECT_TRUE(s.dirt(k).dodry);
        EXPECT_EQ(s.dirt(k).start.macc, karv::tm2min(26, 12, 26, 0, 0));
    }
    for (const auto* a : {&s.pveght, &s.pveghtsum, &s.pzmlsum, &s.medzpos, &s.dept, &s.dryd})
        EXPECT_EQ(a->size(), 3u);
    for (const auto* a : {&s.dyn_veg, &s.pdyn_veg, &s.npveght, &s.countnparout}) EXPECT_EQ(a->size(), 3u);
    EXPECT_EQ(s.dyn_veg(3), 1);
    EXPECT_TRUE(s.cdep);
    ASSERT_EQ(s.sprt.extent(0), 3);
    ASSERT_EQ(s.sprt.extent(1), 3);
    for (int n = 1; n <= 3; ++n) {
        for (int j = 1; j <= 3; ++j) {
            EXPECT_FLOAT_EQ(s.sprt(n, j).rate, 2.5f);
            EXPECT_EQ(s.sprt(n, j).stop, karv::tm2min(26, 12, 26, 3, 0));
            EXPECT_FLOAT_EQ(s.sprt(n, j).qlvl, 10.0f * static_cast<float>(n));
        }
    }
}

// The time-varying emission table: the stop of each entry is its start
// plus the emission hours, to the minute, although minutes since 1900 are
// beyond the whole numbers a real holds exactly.
TEST_F(Startup, EmissionTable) {
    karv::RunState s = three_sources();
    s.numtyp = 2;
    s.dirt.allocate(2);
    s.opt.efile = "EMITIMES";
    const int32_t start = karv::tm2min(26, 12, 26, 0, 1);  // odd: not a real
    ASSERT_NE(static_cast<int32_t>(static_cast<float>(start)), start);
    s.dirt(1).start.macc = start;
    s.dirt(1).qhrs = 1.0f;
    s.dirt(1).qrate = 7.0f;
    s.dirt(2).start.macc = start;
    s.dirt(2).qhrs = -0.5f;
    s.dirt(2).qrate = 8.0f;
    s.spot(2).qtrm = 3.0f;
    s.spot(2).area = 100.0f;
    s.spot(2).xp = 5.5f;
    karv::emission_table(s);
    ASSERT_EQ(s.sprt.size(), 6u);
    EXPECT_EQ(s.sprt(1, 1).stop, start + 60);
    EXPECT_EQ(s.sprt(3, 2).stop, start - 30);
    EXPECT_FLOAT_EQ(s.sprt(1, 1).rate, 7.0f);
    EXPECT_FLOAT_EQ(s.sprt(2, 1).rate, 3.0f);
    EXPECT_FLOAT_EQ(s.sprt(2, 2).rate, 3.0f);
    EXPECT_FLOAT_EQ(s.sprt(2, 2).area, 100.0f);
    EXPECT_FLOAT_EQ(s.sprt(2, 2).xp, 5.5f);
    EXPECT_FLOAT_EQ(s.sprt(3, 1).qlvl, 30.0f);
    EXPECT_EQ(s.sprt(3, 1).kg, 1);
}

// The seed from the clock: always 0..5000, and a millisecond field of 0
// draws one number as 1 does.
TEST_F(Startup, ClockSeed) {
    EXPECT_EQ(karv::clock_seed(0), karv::clock_seed(1));
    for (int ms : {0, 1, 2, 17, 500, 999}) {
        const int32_t seed = karv::clock_seed(ms);
        EXPECT_GE(seed, 0) << ms;
        EXPECT_LE(seed, 5000) << ms;
    }
}

}  // namespace
}  // namespace karvtest
