// Choice of grid and bracketing periods, the sub-grid around a position,
// and the fixed fields of a sub-grid.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/calendar.h"
#include "common/defgrid.h"
#include "common/records.h"
#include "common/stop.h"
#include "common/streams.h"
#include "mapproj/cmapf.h"
#include "metinput/gblgrid.h"
#include "metinput/handmet.h"
#include "metinput/metpos.h"
#include "metinput/sfcinp.h"

namespace {

using handmet::TempDir;

using karv::testfs::read_file;

// Both ends belong to the span: {0, 360, 60} stands for the seven data times 0, 60, up to 360.
struct Span {
    int f, l, d;  // first and last period (minutes), interval
};

// Grid kg with one file per span, a regional 50 x 40 grid by default.
void set_grid(int kg, const std::vector<Span>& spans, const std::string& model = "TEST",
              int nx = 50, int ny = 40) {
    // Spans count from 0 but files from 1, so the first span fills entry (kg, 1). Entries past the
    // last span keep what an earlier call put there, which is why tests that change layouts reset
    // the module first.
    for (size_t k = 0; k < spans.size(); ++k) {
        const int kt = static_cast<int>(k) + 1;
        karv::gset& g = karv::grid(kg, kt);
        g.model_id = model;
        g.number = kg;
        g.nx = nx;
        g.ny = ny;
        g.nz = 3;
        g.size = 10.0f;
        // Just the accumulated minutes of the first and last period are set. The calendar fields
        // stay as they were, so the tests below speak of times in minutes alone.
        karv::file(kg, kt).first.macc = spans[k].f;
        karv::file(kg, kt).last.macc = spans[k].l;
        karv::drec(kg, kt).delta = spans[k].d;
    }
}

// Holds the whole argument block that metpos reads and writes, so results of one call remain
// visible to the next call in the same test. Tests that need a fresh state have to set it
// themselves.
class MetposTest : public testing::Test {
protected:
    TempDir tmp{"metpos"};
    // Indexed from 1 as (grid, slot). Each entry is the data time, in minutes, that is taken to be
    // loaded in that slot.
    karv::Array<int32_t, 2> ftime{2, 2};
    int32_t mtime[2] = {0, 0}, point[2] = {0, 0};
    bool offg = false;
    // The -1 can be told apart from the 0 that metpos gives as kgx when no grid serves the
    // position.
    int32_t kgx = -1, kt1 = -1, kt2 = -1;

    void SetUp() override {
        // The grid catalogue is global and outlives a test, so entries of the previous test would
        // otherwise still be found.
        karv::module_defgrid.reset();
        ASSERT_TRUE(karv::open_text_out(karv::funits::kMessage, tmp.path("MESSAGE")));
        ftime.fill(0);
        ftime(2, 2) = 1;  // something has been loaded: no start failure
    }
    // Runs before the members are destroyed, so the MESSAGE file is closed by the time tmp goes
    // away.
    void TearDown() override { karv::close_all_units(); }

    // x and y are references because metpos rewrites them when it moves the position to another
    // grid. Pass copies if the original position is needed again.
    void pos(bool back, float& x, float& y, int jet, int ngrd, int ntim, int kgc = 1) {
        karv::metpos(back, x, y, jet, ngrd, ntim, ftime, mtime, point, offg, kgc, kgx, kt1, kt2);
    }
    // The unit is still open for writing here, so its buffer has to reach the file before the file
    // is read back.
    std::string message() {
        karv::flush_unit(karv::funits::kMessage);
        return read_file(tmp.path("MESSAGE"));
    }
    // Opening the file for output again drops the old text, so a later message() holds just the
    // lines written from here on.
    void clear_message() { ASSERT_TRUE(karv::open_text_out(karv::funits::kMessage, tmp.path("MESSAGE"))); }
};

// An independent model of the periods: the data times of all files, and
// the pair of data times one interval apart that brackets the time in the
// run's direction.
struct PeriodModel {
    std::map<int, int> times;  // data time -> file position
    int d = 60;
    // Lists the data times of each span with both ends included. If two spans shared a time, the
    // later file would take it; the layouts used here share none.
    explicit PeriodModel(const std::vector<Span>& spans) {
        for (size_t k = 0; k < spans.size(); ++k)
            for (int t = spans[k].f; t <= spans[k].l; t += spans[k].d)
                times[t] = static_cast<int>(k) + 1;
        // One interval serves for the whole model, so the spans given must agree on it, and there
        // must be at least one span.
        d = spans.front().d;
    }
    // Returns false if no pair brackets the time, and leaves the outputs alone then. On success t1
    // is the data time already reached in the run's direction and t2 the one ahead: at 370 with
    // data at 360 and 420, forward gives (360, 420) and backward (420, 360).
    bool pick(bool back, int jet, int& t1, int& t2, int& f1, int& f2) const {
        for (const auto& [t, f] : times) {
            // The interval is half open on the far side in both directions, so a time that falls
            // exactly on a data time has that one as t1. At 360 the pair is (360, 420) forward and
            // (360, 300) backward.
            const bool brackets = back ? (t - d < jet && jet <= t) : (t <= jet && jet < t + d);
            if (!brackets) continue;
            const int other = back ? t - d : t + d;
            auto it = times.find(other);
            // A time can be bracketed on one side only. In the layout with a gap, 365 forward
            // finds 360 but there is no 420, so the position is not served.
            if (it == times.end()) return false;
            t1 = t;
            t2 = other;
            f1 = f;
            f2 = it->second;
            return true;
        }
        // Reached before the first data time, after the last, and in the part of a gap where no
        // data time lies within one interval behind the run, such as 430 forward in the third
        // layout.
        return false;
    }
};

TEST_F(MetposTest, PeriodsMatchAnIndependentModelForwardAndBackward) {
    const std::vector<std::vector<Span>> layouts = {
        {{0, 360, 60}, {420, 840, 60}},   // the second file follows at once
        {{60, 420, 60}, {480, 840, 60}},  // the backward example
        {{0, 360, 60}, {480, 840, 60}},   // a gap of one missing period
    };
    for (const auto& spans : layouts) {
        karv::module_defgrid.reset();
        set_grid(1, spans);
        const PeriodModel model(spans);
        for (bool back : {false, true}) {
            // Steps of 15 minutes land on the data times as well as between them, and the 150
            // minutes added at both ends cover times before and after the data.
            for (int jet = spans.front().f - 150; jet <= spans.back().l + 150; jet += 15) {
                SCOPED_TRACE(testing::Message() << (back ? "backward" : "forward") << " at " << jet
                                                << " files from " << spans[1].f);
                float x = 20.5f, y = 20.5f;
                pos(back, x, y, jet, 1, 2);
                int t1 = 0, t2 = 0, f1 = 0, f2 = 0;
                const bool served = model.pick(back, jet, t1, t2, f1, f2);
                // The comparison is fatal because the periods checked below mean nothing when the
                // two sides disagree on whether data exist.
                ASSERT_EQ(!offg, served);
                if (!served) {
                    EXPECT_EQ(kgx, 0);
                    continue;
                }
                EXPECT_EQ(kgx, 1);
                EXPECT_EQ(mtime[0], t1);
                EXPECT_EQ(mtime[1], t2);
                // kt1 belongs to mtime[0] and kt2 to mtime[1], so going backward across the file
                // boundary the later file comes first.
                EXPECT_EQ(kt1, f1);
                EXPECT_EQ(kt2, f2);
                // The position already belongs to the grid that was chosen, so it has to come back
                // bit for bit, without a conversion.
                EXPECT_EQ(x, 20.5f);
            }
        }
    }
}

TEST_F(MetposTest, GapsAndTheEndOfTheDataWarn) {
    set_grid(1, {{0, 360, 60}, {420, 840, 60}});
    float x = 20.5f, y = 20.5f;
    // 370 lies between the last time of file 1 (360) and the first of file 2 (420). They are one
    // interval apart, so the pair may come from two files.
    pos(false, x, y, 370, 1, 2);
    EXPECT_FALSE(offg);
    EXPECT_EQ(kt1, 1);
    EXPECT_EQ(kt2, 2);
    EXPECT_EQ(mtime[0], 360);
    EXPECT_EQ(mtime[1], 420);
    clear_message();
    // File 2 from 480: at 365 only the first file's side is there.
    karv::file(1, 2).first.macc = 480;
    pos(false, x, y, 365, 1, 2);
    EXPECT_TRUE(offg);
    pos(false, x, y, 2000, 1, 2);
    EXPECT_TRUE(offg);
    // Two kinds of miss are told apart: at 365 file 1 still supplies 360 but nothing follows one
    // interval later, while 2000 lies past the end at 840 and has neither side.
    EXPECT_EQ(message(),
              " WARNING metpos: too much time between files - 365\n"
              " WARNING metpos: no meteo data at current time - 2000\n");
    // Backward between the files.
    set_grid(1, {{60, 420, 60}, {480, 840, 60}});
    // 450 lies between 420 and 480. Backward, the period reached first is 480 in file 2, so the
    // file numbers come out in falling order.
    pos(true, x, y, 450, 1, 2);
    EXPECT_EQ(kt1, 2);
    EXPECT_EQ(kt2, 1);
    EXPECT_EQ(mtime[0], 480);
    EXPECT_EQ(mtime[1], 420);
    // Several grids, none with data.
    clear_message();
    set_grid(2, {{0, 60, 60}});
    // With two grids the text is a different one from the single-grid warning. ntim is 1, so the
    // data end at 420 on grid 1 and at 60 on grid 2, both well before 5000.
    pos(false, x, y, 5000, 2, 1);
    EXPECT_EQ(message(), " WARNING metpos: no data at current time on any grid - 5000\n");
}

TEST_F(MetposTest, MarginOfTheGridByModel) {
    // With nx = 50, TEST takes positions from 2.0 up to but not including 48.0, while AWRF already
    // ends at 47.0. The values sit on both sides of those limits, so a change of < to <= shows up.
    struct Case {
        std::string model;
        float x;
        bool in;
    } cases[] = {{"TEST", 1.9f, false}, {"TEST", 2.0f, true},   {"TEST", 47.9f, true},
                 {"TEST", 48.0f, false}, {"AWRF", 46.9f, true}, {"AWRF", 47.0f, false},
                 {"ECMW", 47.0f, false}, {"DGEO", 46.5f, true}, {"RAMS", 47.5f, true},
                 {" ETA", std::nanf(""), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model + " at " + std::to_string(c.x));
        karv::module_defgrid.reset();
        set_grid(1, {{0, 360, 60}}, c.model);
        float x = c.x, y = 20.0f;
        // Minute 100 is well inside the data from 0 to 360, so the outcome depends on the position
        // alone.
        pos(false, x, y, 100, 1, 1);
        EXPECT_EQ(!offg, c.in);
        // The same along y (ny 40).
        x = 20.0f;
        // ny is 10 less than nx, so taking 10 off a position near the upper edge keeps its
        // distance to that edge: 47.9 becomes 37.9. Positions near the lower edge stay. NaN fails
        // the comparison and passes through unchanged.
        y = c.x > 10.0f ? c.x - 10.0f : c.x;
        pos(false, x, y, 100, 1, 1);
        EXPECT_EQ(!offg, c.in);
    }
    // A grid that spans all longitudes takes any finite position; one that
    // is not finite is off it.
    karv::module_defgrid.reset();
    set_grid(1, {{0, 360, 60}});
    karv::grid(1, 1).gbldat = true;
    // x lies past nx = 50 and y below the first row, so a regional grid would turn both away.
    float x = 60.0f, y = -3.0f;
    pos(false, x, y, 100, 1, 1);
    EXPECT_FALSE(offg);
    const float inf = std::numeric_limits<float>::infinity();
    for (auto [bx, by] : {std::pair{std::nanf(""), 5.0f}, {5.0f, std::nanf("")}, {inf, 5.0f}, {5.0f, -inf}}) {
        SCOPED_TRACE(std::to_string(bx) + " " + std::to_string(by));
        // Copies are handed over because pos takes references and may change them.
        float gx = bx, gy = by;
        pos(false, gx, gy, 100, 1, 1);
        EXPECT_TRUE(offg);
    }
    clear_message();
    // The same position 60, -3 is refused once the flag is gone, which shows that the flag and not
    // the position made the difference above.
    karv::grid(1, 1).gbldat = false;
    pos(false, x, y, 100, 1, 1);
    EXPECT_TRUE(offg);
    EXPECT_EQ(message(), " WARNING metpos: off spatial domain of all grids\n");
}

TEST_F(MetposTest, NestedGridWinsWhereItHasData) {
    // Grid 1: 0.5 degrees, 30-40 N, 260-270 E, data 0..360 min; grid 2:
    // 1 degree, 20-50 N, 250-280 E, data 0..1440 min.
    auto latlon = [](int kg, int n, float lat1, float lon1, float d, int last) {
        // Points per side follow from extent and spacing: 21 points at 0.5 degrees cover 10
        // degrees, 31 points at 1 degree cover 30.
        set_grid(kg, {{0, last, 60}}, "TEST", n, n);
        karv::gset& g = karv::grid(kg, 1);
        // A zero size goes with a latitude-longitude grid. The sync fields then hold the lower
        // left corner, the ref fields the spacing and the pole fields the upper right corner, here
        // 30 + 0.5 * 20 = 40 N for grid 1. gblset comes last, when these are in place.
        g.size = 0.0f;
        g.sync_lat = lat1;
        g.sync_lon = lon1;
        g.ref_lat = d;
        g.ref_lon = d;
        g.pole_lat = lat1 + d * (n - 1);
        g.pole_lon = lon1 + d * (n - 1);
        karv::gblset(kg, 1);
    };
    latlon(1, 21, 30.0f, 260.0f, 0.5f, 360);
    latlon(2, 31, 20.0f, 250.0f, 1.0f, 1440);
    // 35 N, 95 W is (16, 16) on grid 2 and (11, 11) on grid 1.
    float x = 16.0f, y = 16.0f;
    // The last argument says that x and y are given on grid 2. Since grid 1 has data at minute 100
    // it wins, and 35 N becomes (35 - 30) / 0.5 + 1 = 11 on it.
    pos(false, x, y, 100, 2, 1, 2);
    EXPECT_EQ(kgx, 1);
    EXPECT_FLOAT_EQ(x, 11.0f);
    EXPECT_FLOAT_EQ(y, 11.0f);
    x = 16.0f;
    y = 16.0f;
    // Grid 1 ends at 360, so at 600 grid 2 keeps the position and its coordinates do not move.
    pos(false, x, y, 600, 2, 1, 2);
    EXPECT_EQ(kgx, 2);
    EXPECT_EQ(x, 16.0f);
    EXPECT_EQ(mtime[0], 600);
    // Back from grid 1 to grid 2 outside the fine grid.
    x = 1.5f;
    y = 11.0f;  // 35 N, 260.25 E: in grid 1's outer column
    // Column 1.5 lies outside the margin of grid 1, so the position goes over to grid 2: 260.25 E
    // gives 260.25 - 250 + 1 = 11.25.
    pos(false, x, y, 100, 2, 1, 1);
    EXPECT_EQ(kgx, 2);
    EXPECT_FLOAT_EQ(x, 11.25f);
    EXPECT_FLOAT_EQ(y, 16.0f);
}

TEST_F(MetposTest, SlotsKeepLoadedPeriods) {
    set_grid(1, {{0, 360, 60}, {420, 840, 60}});
    // Minute 370 needs the data times 360 and 420. f1 and f2 are the times held in the two slots,
    // p1 and p2 the slots (from 1) that must then serve 360 and 420. A slot that already holds a
    // needed time is kept; the other one is given the missing time and a notice. With 420 and 100
    // loaded, 360 replaces 100 in slot 2, so point is (2, 1).
    struct Case {
        int f1, f2;
        int p1, p2;
        std::string notices;
    } cases[] = {
        {420, 360, 2, 1, ""},
        {360, 300, 1, 2,
         " NOTICE metpos: (kgx,kt1,kt2) - 1 1 2\n NOTICE metpos: (mtime,ftime) - 420 300\n"},
        {0, 0, 1, 2,
         " NOTICE metpos: (kgx,kt1,kt2) - 1 1 2\n NOTICE metpos: (mtime,ftime) - 360 0\n"
         " NOTICE metpos: (kgx,kt1,kt2) - 1 1 2\n NOTICE metpos: (mtime,ftime) - 420 0\n"},
        {100, 420, 1, 2, " NOTICE metpos: (kgx,kt1,kt2) - 1 1 2\n NOTICE metpos: (mtime,ftime) - 360 100\n"},
        {420, 100, 2, 1, " NOTICE metpos: (kgx,kt1,kt2) - 1 1 2\n NOTICE metpos: (mtime,ftime) - 360 100\n"},
    };
    for (const Case& c : cases) {
        clear_message();
        // Both slots are set anew for each case, so no case depends on what the one before it
        // loaded.
        ftime(1, 1) = c.f1;
        ftime(1, 2) = c.f2;
        float x = 20.0f, y = 20.0f;
        pos(false, x, y, 370, 1, 2);
        EXPECT_EQ(point[0], c.p1) << c.f1 << " " << c.f2;
        EXPECT_EQ(point[1], c.p2) << c.f1 << " " << c.f2;
        EXPECT_EQ(message(), c.notices);
    }
}

TEST_F(MetposTest, NothingLoadedAndNoGridStops) {
    set_grid(1, {{600, 900, 60}});
    // Takes back the mark that SetUp left. With no time loaded at all, a miss counts as a failed
    // start and stops the run instead of setting offg.
    ftime.fill(0);
    // Data run from 600 to 900, so 100 is too early and 2000 too late. The third case has a good
    // time, 700, but x = 90 on a grid 50 points wide.
    struct Case {
        float x;
        int jet;
        std::string lines;
    } cases[] = {
        {20.0f, 100, " - start time before start of meteorology data\n"},
        {20.0f, 2000, " - start time after end of meteorology data\n"},
        {90.0f, 700, " - start location outside of domain - 90.0 20.0\n"},
    };
    for (const Case& c : cases) {
        float x = c.x, y = 20.0f;
        testing::internal::CaptureStdout();
        try {
            pos(false, x, y, c.jet, 1, 1);
            ADD_FAILURE() << "no stop";
        } catch (const karv::StopRequest& r) {
            EXPECT_EQ(r.code, 900);
        }
        // This is also reached when no stop came, so the capture is ended in either case.
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  " *ERROR* metpos: start point not within (x,y,t) any data file\n" + c.lines);
    }
}

// ---------------------------------------------------------------- metsub

class MetsubTest : public MetposTest {
protected:
    // lx1 and ly1 are the first column and row of the sub-grid on the full grid, lxr and lyr its
    // width and height in points. metsub reads them and writes them back.
    int32_t lx1 = 0, ly1 = 0, lxr = 0, lyr = 0, kret = -1;
    void sub(float x, float y, int kt = 1) {
        // offg has another sense here than in metpos: it comes back true when the sub-grid was
        // changed, so that fields already loaded no longer fit it.
        karv::metsub(x, y, 1, kt, offg, lx1, ly1, lxr, lyr, kret);
        EXPECT_EQ(kret, 0);
    }
    void set(int a, int b, int c, int d) {
        lx1 = a;
        ly1 = b;
        lxr = c;
        lyr = d;
    }
    void expect(int a, int b, int c, int d) {
        EXPECT_EQ(lx1, a);
        EXPECT_EQ(ly1, b);
        EXPECT_EQ(lxr, c);
        EXPECT_EQ(lyr, d);
    }
};

TEST_F(MetsubTest, KeepsOrTakesOverTheSubGrid) {
    set_grid(1, {{0, 360, 60}}, "TEST", 100, 80);
    karv::gset& g = karv::grid(1, 1);
    g.datload = true;
    set(10, 10, 30, 30);
    sub(20.0f, 20.0f);
    EXPECT_FALSE(offg);
    expect(10, 10, 30, 30);
    // Keep path with a sub-grid reaching past the grid: limited, not stored.
    set(90, 10, 30, 30);
    // Columns 90 to 119 would run past nx = 100, so the corner is drawn back to 100 - 30 = 70. The
    // entry in the catalogue keeps its 0.
    sub(95.0f, 20.0f);
    EXPECT_FALSE(offg);
    expect(70, 10, 30, 30);
    EXPECT_EQ(g.lx1, 0);
    // The sizing placed a new sub-grid: it is taken over.
    g.datload = false;
    g.lx1 = 40;
    g.ly1 = 30;
    g.lxr = 20;
    g.lyr = 20;
    set(1, 1, 5, 5);
    // With datload off, the sub-grid waiting in the catalogue replaces the caller's values, and
    // datload is switched on in the same call.
    sub(50.0f, 40.0f);
    EXPECT_TRUE(offg);
    EXPECT_TRUE(g.datload);
    expect(40, 30, 20, 20);
    EXPECT_EQ(message(), " NOTICE metsub: (kg ,xyr,xy1) - 1 20 20 40 30 shift\n");
}

TEST_F(MetsubTest, GrowsAboutItsCentreFromOnePoint) {
    set_grid(1, {{0, 360, 60}}, "TEST", 100, 80);
    karv::gset& g = karv::grid(1, 1);
    g.datload = true;
    set(50, 40, 1, 1);
    // One call repeats the growth until the position fits. At 18 points the columns are 43 to 60,
    // which leaves no room beyond 60; the next step to 27 points moves the corner by half of the 9
    // added, 43 - 4.5 = 38.5, rounded to 39.
    sub(60.0f, 40.0f);
    EXPECT_TRUE(offg);
    // Worked by hand: 2 -> 3 -> 5 -> 8 -> 12 -> 18 -> 27, corners keeping
    // the centre with halves rounded away from zero.
    expect(39, 29, 27, 27);
    EXPECT_EQ(message(),
              " NOTICE metsub: (kg ,xyr,xy1) - 1 3 3 50 40 expand\n"
              " NOTICE metsub: (kg ,xyr,xy1) - 1 5 5 49 39 expand\n"
              " NOTICE metsub: (kg ,xyr,xy1) - 1 8 8 48 38 expand\n"
              " NOTICE metsub: (kg ,xyr,xy1) - 1 12 12 46 36 expand\n"
              " NOTICE metsub: (kg ,xyr,xy1) - 1 18 18 43 33 expand\n"
              " NOTICE metsub: (kg ,xyr,xy1) - 1 27 27 39 29 expand\n");
    // Unlike a sub-grid that is merely limited, a grown one is also written back to the catalogue.
    EXPECT_EQ(g.lx1, 39);
    EXPECT_EQ(g.ly1, 29);
    EXPECT_EQ(g.lxr, 27);
    EXPECT_EQ(g.lyr, 27);
}

TEST_F(MetsubTest, EdgeOfARegionalGrid) {
    set_grid(1, {{0, 360, 60}}, "TEST", 100, 80);
    karv::gset& g = karv::grid(1, 1);
    g.datload = true;
    set(60, 30, 20, 20);
    sub(99.0f, 40.0f);
    EXPECT_TRUE(offg);
    EXPECT_EQ(lxr, 100);
    EXPECT_EQ(lx1, 1);
    EXPECT_FALSE(g.global);
    const std::string m = message();
    // Searching at position 0 alone makes this a test that the message starts with the warning.
    EXPECT_EQ(m.rfind(" Warning metsub: unexpectedly near edge, kg= 1, ii= 99, jj= 40\n", 0), 0u) << m;
    // Already the whole grid: nothing changes, even at the edge.
    clear_message();
    set(1, 1, 100, 80);
    // A sub-grid that covers the full grid cannot grow, so the call must leave it as it is and
    // write no warning.
    sub(99.5f, 79.0f);
    EXPECT_FALSE(offg);
    expect(1, 1, 100, 80);
    EXPECT_EQ(message(), "");
}

TEST_F(MetsubTest, GlobalDataSwitchToTheWholeGrid) {
    set_grid(1, {{0, 360, 60}, {420, 720, 60}}, "TEST", 360, 181);
    for (int kt = 1; kt <= 2; ++kt) {
        karv::grid(1, kt).gbldat = true;
        karv::grid(1, kt).datload = true;
    }
    set(100, 80, 10, 10);
    sub(102.0f, 85.0f);  // inside: kept
    EXPECT_FALSE(offg);
    // Column 3 lies far west of the sub-grid, which starts at column 100. Growth that reaches an
    // edge of global data ends with the full 360 x 181 grid.
    sub(3.0f, 85.0f);  // grows to the western edge
    EXPECT_TRUE(offg);
    expect(1, 1, 360, 181);
    // The flag is set in every time entry of the grid, from index 0 on and including entries
    // without a file, so a later change of file finds it set.
    for (int kt = 0; kt <= karv::mtim; ++kt) EXPECT_TRUE(karv::grid(1, kt).global) << kt;
    const std::string m = message();
    EXPECT_NE(m.find(" NOTICE metsub: switch to global grid\n"), std::string::npos);
    EXPECT_EQ(m.find("near edge"), std::string::npos);
    // Once global, every call returns at once.
    set(5, 5, 5, 5);
    // The position lies outside a 5 x 5 sub-grid at (5, 5), yet nothing changes: once the grid is
    // global the sizes passed in are not looked at, and this holds for file 2 as well.
    sub(300.0f, 3.0f, 2);
    EXPECT_FALSE(offg);
    expect(5, 5, 5, 5);
    // A global grid whose sub-grid already covers it switches on the next miss.
    karv::module_defgrid.reset();
    set_grid(1, {{0, 360, 60}}, "TEST", 360, 181);
    karv::grid(1, 1).gbldat = true;
    karv::grid(1, 1).datload = true;
    set(1, 1, 360, 181);
    sub(359.5f, 90.0f);
    EXPECT_TRUE(offg);
    EXPECT_TRUE(karv::grid(1, 7).global);
    expect(1, 1, 360, 181);
}

// ---------------------------------------------------------------- metgrd

// Surface files of a 10-degree global grid whose land-use field holds the
// column and whose terrain holds the row.
void write_surface(const std::string& dir) {
    // File names are appended directly, so dir has to end with a path separator.
    std::ofstream cfg(dir + "ASCDATA.CFG");
    cfg << "-90.0 0.0\n10.0 10.0\n18 36\n2\n0.2\n'" << dir << "'\n";
    std::ofstream lu(dir + "LANDUSE.ASC"), te(dir + "TERRAIN.ASC");
    // Rows run from north to south: row 1 is the band next to the north pole. Fields are four
    // characters wide, so the numbers up to 36 stay apart.
    for (int row = 1; row <= 18; ++row) {
        for (int col = 1; col <= 36; ++col) {
            char b[8];
            std::snprintf(b, sizeof b, "%4d", col);
            lu << b;
            std::snprintf(b, sizeof b, "%4d", row);
            te << b;
        }
        lu << '\n';
        te << '\n';
    }
}

class MetgrdTest : public MetposTest {
protected:
    std::filesystem::path old_cwd;
    // The arrays hold 6 x 5 points, so grd must not be asked for a larger sub-grid.
    karv::Array<float, 2> gx{6, 5}, gy{6, 5}, z0{6, 5}, zt{6, 5};
    karv::Array<int32_t, 2> lu{6, 5};
    void SetUp() override {
        MetposTest::SetUp();
        karv::sfcinp_reset();
        // The directory is noted before it is changed, as the surface configuration is looked for
        // in the working directory.
        old_cwd = std::filesystem::current_path();
        write_surface(tmp.str());
        std::filesystem::current_path(tmp.dir);
    }
    void TearDown() override {
        karv::sfcinp_reset();
        // Goes back before the base class and the temporary directory are taken down, so the
        // process is not left in a directory that no longer exists.
        std::filesystem::current_path(old_cwd);
        MetposTest::TearDown();
    }
    void grd(int lx1, int ly1, int nxs, int nys) {
        karv::metgrd(1, 1, lx1, ly1, nxs, nys, karv::section(gx), karv::section(gy),
                     karv::section(z0), karv::section(lu), karv::section(zt));
    }
};

TEST_F(MetgrdTest, LatLonCellSizesInClosedFormAndAtThePole) {
    // 10-degree grid from 50 N, 0 E, top row at 90 N.
    set_grid(1, {{0, 360, 60}}, "TEST", 36, 5);
    karv::gset& g = karv::grid(1, 1);
    g.size = 0.0f;
    g.sync_lat = 50.0f;
    g.sync_lon = 0.0f;
    g.ref_lat = 10.0f;
    g.ref_lon = 10.0f;
    g.pole_lat = 90.0f;
    g.pole_lon = 350.0f;
    karv::gblset(1, 1);
    karv::drec(1, 1).z_flag = 1;  // sigma without terrain: terrain from the files
    grd(3, 1, 6, 5);
    // Length of 10 degrees along a meridian in metres: 6371.2 km times 10 / 57.295776 is about
    // 1112 km.
    const double rad = 57.295776, dist = 6371.2 * 10.0 / rad * 1000.0;
    for (int j = 1; j <= 5; ++j)
        for (int i = 1; i <= 6; ++i) {
            double lat = 50.0 + 10.0 * (j - 1);
            // The cosine of 90 degrees would give a cell of no width, so the latitude is moved by
            // a quarter of the 10-degree spacing.
            if (lat == 90.0) lat = 87.5;  // a quarter cell off the pole
            EXPECT_NEAR(gx(i, j), std::cos(lat / rad) * dist, 1e-5 * dist) << i << "," << j;
            EXPECT_NEAR(gy(i, j), dist, 1e-5 * dist);
            // Land use holds the column of the longitude (lx1 + i - 1 at 10
            // degrees from 0); terrain the row counted from the north.
            EXPECT_EQ(lu(i, j), 3 + i - 1);
            // At 50 N this gives 18 - 14 = 4. At 90 N it would give 0, and the clamp brings it
            // back to row 1.
            const int row = std::clamp(18 - static_cast<int>((50.0 + 10.0 * (j - 1) + 90.0) / 10.0), 1, 18);
            EXPECT_EQ(zt(i, j), static_cast<float>(row));
            EXPECT_FLOAT_EQ(z0(i, j), 0.2f);  // no roughness file
        }
    EXPECT_GT(gx(1, 5), 0.0f);
    EXPECT_NE(message().find(" NOTICE metgrd: (kg, xyr,xy1) - 1 6 5 3 1\n"), std::string::npos);
}

// Great-circle distance (m) on the conformal grids' sphere.
double distance(float lat1, float lon1, float lat2, float lon2) {
    // Haversine form. Squaring the sine of half the longitude difference makes a jump of 360
    // degrees between the two longitudes harmless.
    const double r = 3.14159265358979323846 / 180.0;
    const double a = std::sin((lat2 - lat1) * r / 2), b = std::sin((lon2 - lon1) * r / 2);
    const double h = a * a + std::cos(lat1 * r) * std::cos(lat2 * r) * b * b;
    return 2.0 * karv::cmapf_rearth * 1000.0 * std::asin(std::sqrt(h));
}

TEST_F(MetgrdTest, ConformalCellSizesMatchDistancesOnTheSphere) {
    set_grid(1, {{0, 360, 60}}, "TEST", 40, 30);
    karv::gset& g = karv::grid(1, 1);
    g.tang_lat = 45.0f;
    g.ref_lat = 45.0f;
    g.ref_lon = 10.0f;
    g.size = 40.0f;
    g.orient = 0.0f;
    g.sync_xp = 20.0f;
    g.sync_yp = 15.0f;
    g.sync_lat = 45.0f;
    g.sync_lon = 10.0f;
    // The projection is set up in gbase first; the second call then ties the grid to it through
    // the sync point and the size.
    karv::stlmbr_pelda(g.gbase, g.tang_lat, g.ref_lon);
    karv::stcm1p_pelda(g);
    karv::drec(1, 1).shgt = true;  // terrain in the data: zt stays 0
    grd(10, 8, 6, 5);
    for (int j = 1; j <= 5; ++j)
        for (int i = 1; i <= 6; ++i) {
            const float x = static_cast<float>(10 + i - 1), y = static_cast<float>(8 + j - 1);
            float la1, lo1, la2, lo2;
            // Half a cell to the left and right of the point span exactly one cell, so the
            // distance between them is the cell width, compared to within 0.2 percent.
            karv::cxy2ll_wps(g.gbase, x - 0.5f, y, la1, lo1, g.proj);
            karv::cxy2ll_wps(g.gbase, x + 0.5f, y, la2, lo2, g.proj);
            const double d = distance(la1, lo1, la2, lo2);
            EXPECT_NEAR(gx(i, j), d, 2e-3 * d) << i << "," << j;
            // A conformal projection has the same scale in both directions, so one size serves for
            // x and y.
            EXPECT_EQ(gy(i, j), gx(i, j));
            float la, lo;
            karv::cxy2ll_wps(g.gbase, x, y, la, lo, g.proj);
            EXPECT_EQ(lu(i, j), std::clamp(static_cast<int>(lo / 10.0f) + 1, 1, 36));
            EXPECT_EQ(zt(i, j), 0.0f);
        }
}

TEST_F(MetgrdTest, VanishingConformalSizeTakesTheValueHalfACellAway) {
    // A Lambert grid tied with the north pole, the cone's apex, at (5, 5):
    // the grid size there vanishes.
    set_grid(1, {{0, 360, 60}}, "TEST", 10, 10);
    karv::gset& g = karv::grid(1, 1);
    g.tang_lat = 45.0f;
    g.ref_lat = 45.0f;
    g.ref_lon = 0.0f;
    g.size = 100.0f;
    g.sync_xp = 5.0f;
    g.sync_yp = 5.0f;
    g.sync_lat = 90.0f;
    g.sync_lon = 0.0f;
    karv::stlmbr_pelda(g.gbase, g.tang_lat, g.ref_lon);
    karv::stcm1p_pelda(g);
    const float at_pole = karv::cgszxy_wps(g.gbase, 5.0f, 5.0f, g);
    // Confirms that the size really vanishes at this point; without that the test below would not
    // reach the special case.
    ASSERT_LT(at_pole, 0.001f);
    // The sub-grid starts at (4, 4), so its point (2, 2) is grid point (5, 5), the pole. Its
    // neighbours keep the size found at their own position.
    grd(4, 4, 3, 3);
    EXPECT_EQ(gx(2, 2), 1000.0f * karv::cgszxy_wps(g.gbase, 5.5f, 5.5f, g));
    EXPECT_GT(gx(2, 2), 1.0f);
    EXPECT_EQ(gx(1, 1), 1000.0f * karv::cgszxy_wps(g.gbase, 4.0f, 4.0f, g));
}

}  // namespace
