// Concentration files written by conini and condsk, read back by the
// independent reader of tests/support: headers, the blocks of ended sampling
// periods in each packing, the sampling-period rule forward and backward,
// and the stops.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "common/calendar.h"
#include "common/defgrid.h"
#include "common/records.h"
#include "common/stop.h"
#include "common/streams.h"
#include "dispersion/concfile.h"
#include "support/concread.h"
#include "support/testfs.h"

namespace karv {
namespace {

using testsupport::ConcFile;
using testsupport::read_conc;

// A concentration grid of the given size and levels, sampling from `start`
// for `span` minutes (negative: backward) every `delta` minutes.
cset make_grid(const testfs::TempDir& dir, const std::string& name, int32_t nlon, int32_t nlat,
               const std::vector<int32_t>& heights, int32_t start, int32_t span, int32_t delta) {
    cset c;
    c.dir = "  " + dir.str();  // leading blanks are dropped from the directory
    // The trailing blanks must go too: the tests read the file back under the bare name.
    c.file = name + "   ";
    c.numb_lon = nlon;
    c.numb_lat = nlat;
    // Steps and corner are exact binary fractions, so the header floats can be compared with
    // EXPECT_EQ after the round trip through the file.
    c.delt_lat = 0.5f;
    c.delt_lon = 0.25f;
    c.x1y1_lat = 40.5f;
    c.x1y1_lon = -105.25f;
    c.levels = static_cast<int32_t>(heights.size());
    // height is indexed from 0 while levels are counted from 1 elsewhere, so level l has its
    // height at height[l - 1].
    for (size_t k = 0; k < heights.size(); ++k) c.height[k] = heights[k];
    c.start.macc = start;
    tm2day(start, c.start.yr, c.start.mo, c.start.da, c.start.hr, c.start.mn);
    // A negative span puts the stop before the start: a start of s0 + 600 with a span of -180
    // stops at s0 + 420.
    c.stop.macc = start + span;
    c.delta.macc = delta;
    // The copy has to follow tm2day, because the calendar fields of `now` are what the first block
    // shows as its sample start. The 6 comes back as that record's fh and differs from the
    // forecast hour passed to condsk, so a mix-up of the two would show.
    c.now = c.start;
    c.now.ic = 6;
    return c;
}

// Everything conini and condsk take, for a run starting 2024-07-01 00:00.
struct Case {
    // Declared first and so destroyed last: the destructor body closes the units while the
    // directory object still exists.
    testfs::TempDir dir{"concfile"};
    int32_t s0 = 0;  // run start, minutes
    Array<rset> spot;
    Array<pset> dirt;
    Array<cset> conc;
    // Indexed by longitude, latitude, level, pollutant and grid, each from 1.
    Array<float, 5> csum;

    Case(int32_t nloc, int32_t numtyp) {
        tminit();
        s0 = tm2min(2024, 7, 1, 0, 0);
        // The grid definitions are shared by the whole process, and one test below changes grid(1,
        // 1). The reset comes before the fields set here, so that a Case does not start from its
        // predecessor's grid.
        module_defgrid.reset();
        grid(1, 1).model_id = "TSTM";
        // The catalogue holds the four-digit year here; the file gets 24.
        file(1, 1).first = {2024, 7, 1, 0, 0, 12, s0};
        spot.allocate(nloc);
        for (int32_t n = 1; n <= nloc; ++n) {
            spot(n).olat = 40.0f + static_cast<float>(n);
            spot(n).olon = -105.5f + static_cast<float>(n);
            spot(n).olvl = 10.0f * static_cast<float>(n);
        }
        dirt.allocate(numtyp);
        // Three names are available, so numtyp may be at most 3. "BB" is shorter than four
        // characters on purpose: the file is expected to hold it padded with blanks.
        const char* ids[] = {"AAAA", "BB", "CCCC"};
        for (int32_t k = 1; k <= numtyp; ++k) dirt(k).ident = ids[k - 1];
        // Only the first pollutant gets a start time; the header test expects that time in the
        // record of both release points.
        dirt(1).start = {2031, 12, 31, 23, 45, 0, 0};
        open_text_out(funits::kMessage, dir.path("MESSAGE"));
    }
    // Unit numbers are shared by the process, and the next Case opens the same ones again for its
    // own directory.
    ~Case() { close_all_units(); }

    // Call this before conini or condsk. The sums are sized by the largest extent in each
    // direction: grids of 3 x 2 x 2 and 2 x 2 x 1 with two pollutants share an array of 3 x 2 x 2
    // x 2 x 2.
    void grids(std::vector<cset> g, int32_t numtyp) {
        conc.allocate(static_cast<int32_t>(g.size()));
        int32_t nx = 0, ny = 0, nz = 0;
        for (size_t k = 0; k < g.size(); ++k) {
            conc(static_cast<int32_t>(k + 1)) = g[k];
            nx = std::max(nx, g[k].numb_lon);
            ny = std::max(ny, g[k].numb_lat);
            nz = std::max(nz, g[k].levels);
        }
        csum.allocate(nx, ny, nz, numtyp, static_cast<int32_t>(g.size()));
    }
    ConcFile read(const std::string& name) {
        // The units are still open when a test reads the file, so buffered records must be pushed
        // out first. Unit 169 is in use only when a second file was made.
        flush_unit(168);
        if (stream_open(169)) flush_unit(169);
        return read_conc(dir.path(name));
    }
};

// A value that tells every cell, level, pollutant and grid apart.
float cell_value(int32_t i, int32_t j, int32_t l, int32_t t, int32_t g) {
    // Each index has its own decimal digit as long as it stays below 10: i=2, j=1, l=1, t=2, g=1
    // gives 12112.25. The quarter is exact in a float, also after multiplying by a small step
    // number, so the values can be compared for equality.
    return static_cast<float>(i + 10 * j + 100 * l + 1000 * t + 10000 * g) + 0.25f;
}

TEST(ConcFiles, FullGridsHeaderToLastBlock) {
    Case c(2, 2);
    c.grids({make_grid(c.dir, "cdump1", 3, 2, {0, 100}, c.s0, 180, 60),
             make_grid(c.dir, "cdump2", 2, 2, {500}, c.s0, 180, 60)},
            2);
    conini(c.spot, c.conc, c.dirt, 2, 2, 2, 0);
    // conini stores the unit it opened in the grid itself, counting up from 168 in grid order;
    // Case::read relies on these two numbers.
    EXPECT_EQ(c.conc(1).unit, 168);
    EXPECT_EQ(c.conc(2).unit, 169);

    // Step 1 calls condsk at 30 and 60 minutes after the start, step 3 at 150 and 180. The last
    // call falls exactly on the end of sampling and must still give a block.
    for (int32_t step = 1; step <= 3; ++step) {
        // Grid 2 is smaller than the shared array, so its unused cells are never set below and
        // stay zero.
        for (size_t k = 0; k < c.csum.size(); ++k) c.csum.vec()[k] = 0.0f;
        for (int32_t g = 1; g <= 2; ++g)
            for (int32_t t = 1; t <= 2; ++t)
                for (int32_t l = 1; l <= c.conc(g).levels; ++l)
                    for (int32_t j = 1; j <= c.conc(g).numb_lat; ++j)
                        for (int32_t i = 1; i <= c.conc(g).numb_lon; ++i)
                            c.csum(i, j, l, t, g) = cell_value(i, j, l, t, g) * static_cast<float>(step);
        // Steps of 30 minutes: a block every second step only.
        for (int32_t half = 1; half <= 2; ++half)
            condsk(c.conc, c.dirt, 0, 1, 1, 2, 2, 30.0f, c.s0 + 60 * step - 30 * (2 - half), 3, 0, c.csum);
        // The clock moves on only after the block is written, because condsk stamps `now` as the
        // start of the sample. Moved earlier, block 1 would claim to start at 01:00 instead of
        // 00:00.
        for (int32_t g = 1; g <= 2; ++g) tm2day(c.s0 + 60 * step, c.conc(g).now.yr, c.conc(g).now.mo,
                                                c.conc(g).now.da, c.conc(g).now.hr, c.conc(g).now.mn);
    }

    for (int32_t g = 1; g <= 2; ++g) {
        const ConcFile f = c.read("cdump" + std::to_string(g));
        const auto& h = f.header;
        EXPECT_EQ(h.model_id, "TSTM");
        EXPECT_EQ(h.yr, 24);  // years modulo 100
        EXPECT_EQ(h.mo, 7);
        EXPECT_EQ(h.da, 1);
        EXPECT_EQ(h.hr, 0);
        EXPECT_EQ(h.fh, 12);
        EXPECT_EQ(h.nloc, 2);
        EXPECT_EQ(h.cpack, 0);
        ASSERT_EQ(h.releases.size(), 2u);
        for (int32_t n = 1; n <= 2; ++n) {
            const auto& r = h.releases[static_cast<size_t>(n - 1)];
            EXPECT_EQ(r.yr, 31);
            EXPECT_EQ(r.mo, 12);
            EXPECT_EQ(r.da, 31);
            EXPECT_EQ(r.hr, 23);
            EXPECT_EQ(r.mn, 45);
            EXPECT_EQ(r.lat, c.spot(n).olat);
            EXPECT_EQ(r.lon, c.spot(n).olon);
            EXPECT_EQ(r.hgt, c.spot(n).olvl);
        }
        const cset& cg = c.conc(g);
        EXPECT_EQ(h.numb_lat, cg.numb_lat);
        EXPECT_EQ(h.numb_lon, cg.numb_lon);
        EXPECT_EQ(h.delt_lat, 0.5f);
        EXPECT_EQ(h.delt_lon, 0.25f);
        EXPECT_EQ(h.x1y1_lat, 40.5f);
        EXPECT_EQ(h.x1y1_lon, -105.25f);
        EXPECT_EQ(h.heights, std::vector<int32_t>(cg.height, cg.height + cg.levels));
        EXPECT_EQ(h.idents, (std::vector<std::string>{"AAAA", "BB  "}));

        // Six calls of condsk, but only the three on a full hour end a period.
        ASSERT_EQ(f.blocks.size(), 3u);
        for (int32_t step = 1; step <= 3; ++step) {
            const auto& b = f.blocks[static_cast<size_t>(step - 1)];
            // Record A: the sample start stamped before the block; record B the clock.
            int32_t y = 0, mo = 0, d = 0, hr = 0, mi = 0;
            // Block 1 started at hour 0 and block 3 at hour 2, one period behind the current time
            // checked below.
            tm2day(c.s0 + 60 * (step - 1), y, mo, d, hr, mi);
            EXPECT_EQ(b.sample_start.yr, 24);
            EXPECT_EQ(b.sample_start.hr, hr);
            EXPECT_EQ(b.sample_start.fh, 6);
            EXPECT_EQ(b.current.yr, 24);
            EXPECT_EQ(b.current.mo, 7);
            EXPECT_EQ(b.current.da, 1);
            EXPECT_EQ(b.current.hr, step);
            EXPECT_EQ(b.current.mn, 0);
            EXPECT_EQ(b.current.fh, 3);
            for (int32_t t = 1; t <= 2; ++t)
                for (int32_t l = 1; l <= cg.levels; ++l) {
                    // Blocks are counted from 0 here, pollutants and levels from 1.
                    EXPECT_EQ(f.record(static_cast<size_t>(step - 1), t, l).height, cg.height[l - 1]);
                    for (int32_t j = 1; j <= cg.numb_lat; ++j)
                        for (int32_t i = 1; i <= cg.numb_lon; ++i)
                            EXPECT_EQ(f.value(static_cast<size_t>(step - 1), t, l, i, j),
                                      cell_value(i, j, l, t, g) * static_cast<float>(step));
                }
        }
    }
    // The message unit is still open, so its lines have to be flushed before they are read. At the
    // first block 60 minutes have passed since the start (KSB) out of a span of 180 (KSD); both
    // lines of grid 1 come before those of grid 2.
    flush_unit(funits::kMessage);
    const auto msg = testfs::read_lines(c.dir.path("MESSAGE"));
    ASSERT_EQ(msg.size(), 12u);  // two notices per grid and block
    EXPECT_EQ(msg[0], " NOTICE condsk: 1 DELTA: 60 KSB: 60 KSD: 180 MTIME: 60");
    EXPECT_EQ(msg[1], " NOTICE condsk: 1 output at 7 1 1 0");
    EXPECT_EQ(msg[2], " NOTICE condsk: 2 DELTA: 60 KSB: 60 KSD: 180 MTIME: 60");
}

TEST(ConcFiles, BlockOnlyWhenAPeriodEnds) {
    // Sampling over 180 minutes in 60-minute periods, forward and backward.
    struct When {
        int32_t offset;  // jet - start, minutes
        float dt;
        bool block;
    };
    // A block needs an offset that is a nonzero multiple of 60, no further than 180 and on the
    // side the run is heading: 180 forward gives one, while 240, 0 and -60 do not. The last two
    // rows have a step of 0.5 with a backward span, and there -60 gives the block and 60 does not.
    const When cases[] = {
        {0, 10.0f, false},   {30, 10.0f, false},  {60, 10.0f, true},    {180, 10.0f, true},
        {240, 10.0f, false}, {-60, 10.0f, false}, {0, -10.0f, false},   {-60, -10.0f, true},
        {-90, -10.0f, false}, {-180, -10.0f, true}, {-240, -10.0f, false}, {60, -10.0f, false},
        {60, 0.5f, false},   {-60, 0.5f, true},
    };
    for (const When& w : cases) {
        // A new Case per row gives an empty directory and closed units, so the block count belongs
        // to this row alone.
        Case c(1, 1);
        const int32_t span = w.dt >= 1.0f ? 180 : -180;
        // Sampling starts ten hours into the run, so that even the offset of -240 lies after the
        // run start.
        c.grids({make_grid(c.dir, "cdump", 1, 1, {100}, c.s0 + 600, span, 60)}, 1);
        conini(c.spot, c.conc, c.dirt, 1, 1, 1, 0);
        c.csum(1, 1, 1, 1, 1) = 2.0f;
        condsk(c.conc, c.dirt, 0, 1, 1, 1, 1, w.dt, c.s0 + 600 + w.offset, 0, 0, c.csum);
        EXPECT_EQ(c.read("cdump").blocks.size(), w.block ? 1u : 0u) << w.offset << " dt " << w.dt;
    }
}

TEST(ConcFiles, NonzeroCellsWithAnEmptyLevel) {
    Case c(1, 2);
    c.grids({make_grid(c.dir, "cdump", 3, 2, {0, 10, 100}, c.s0, 1440, 60)}, 2);
    // The last argument selects the packing that the header reports as cpack; condsk must be given
    // the same value.
    conini(c.spot, c.conc, c.dirt, 1, 1, 2, 1);
    c.csum(2, 1, 1, 1, 1) = 5.0f;
    c.csum(1, 2, 1, 1, 1) = -0.0f;  // negative zero counts as zero
    c.csum(3, 2, 1, 1, 1) = 7.5f;
    // Tiny and negative sums are still nonzero and must be kept: the packing drops zeros, not
    // small values.
    c.csum(3, 1, 3, 1, 1) = 1.0e-30f;
    c.csum(1, 1, 3, 1, 1) = -4.0f;
    c.csum(2, 2, 2, 2, 1) = 0.125f;  // pollutant 2, level 2 only
    condsk(c.conc, c.dirt, 0, 1, 1, 1, 2, 60.0f, c.s0 + 60, 0, 1, c.csum);
    // A period with nothing in it must still produce a block, with an empty record for each of the
    // three levels of both pollutants.
    c.csum.fill(0.0f);
    condsk(c.conc, c.dirt, 0, 1, 1, 1, 2, 60.0f, c.s0 + 120, 0, 1, c.csum);

    const ConcFile f = c.read("cdump");
    EXPECT_EQ(f.header.cpack, 1);
    ASSERT_EQ(f.blocks.size(), 2u);
    const auto cells = [&](size_t b, int32_t t, int32_t l) {
        std::vector<std::tuple<int32_t, int32_t, float>> out;
        for (const auto& x : f.record(b, t, l).cells) out.emplace_back(x.i, x.j, x.value);
        return out;
    };
    using V = std::vector<std::tuple<int32_t, int32_t, float>>;
    EXPECT_EQ(cells(0, 1, 1), (V{{2, 1, 5.0f}, {3, 2, 7.5f}}));
    EXPECT_EQ(cells(0, 1, 2), V{});
    // The cells come in grid order, not in the order they were set: (3, 1) was assigned before (1,
    // 1).
    EXPECT_EQ(cells(0, 1, 3), (V{{1, 1, -4.0f}, {3, 1, 1.0e-30f}}));
    EXPECT_EQ(cells(0, 2, 1), V{});
    EXPECT_EQ(cells(0, 2, 2), (V{{2, 2, 0.125f}}));
    for (int32_t t = 1; t <= 2; ++t)
        for (int32_t l = 1; l <= 3; ++l) EXPECT_EQ(cells(1, t, l), V{});

    // An empty level is a 12-byte record: identifier, height and a count of 0.
    const std::vector<uint8_t> bytes = testfs::read_bytes(c.dir.path("cdump"));
    // The length 12 stands before and after the contents as a four-byte word, low byte first,
    // making 20 bytes in the file. The height of 10 belongs to level 2, which pollutant AAAA
    // leaves empty.
    const std::vector<uint8_t> empty = {12, 0, 0, 0, 'A', 'A', 'A', 'A', 10, 0, 0, 0, 0, 0, 0, 0, 12, 0, 0, 0};
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), empty.begin(), empty.end()), bytes.end());
}

TEST(ConcFiles, PointReceptorsInTheFirstGridsFile) {
    Case c(1, 1);
    std::vector<cset> g;
    // Grids 2 and 3 start 17 minutes late with periods of 7 minutes. At minute 60 they are 43
    // minutes in, which is no multiple of 7, yet their points must be in the block. Grid 2 also
    // has one level where the others have two.
    for (int32_t k = 1; k <= 3; ++k) {
        cset r = make_grid(c.dir, "cdump", 1, 1, k == 2 ? std::vector<int32_t>{100} : std::vector<int32_t>{0, 100},
                           c.s0 + (k == 1 ? 0 : 17), 1440, k == 1 ? 60 : 7);
        r.x1y1_lat = 30.0f + static_cast<float>(k);
        r.x1y1_lon = -90.0f - static_cast<float>(k);
        g.push_back(r);
    }
    c.grids(g, 1);
    // Three grids make one file; grid 1's period alone decides the blocks.
    conini(c.spot, c.conc, c.dirt, 1, 3, 1, 2);
    // Level 2 is filled for grid 2 as well, although it lists a single height: the file follows
    // the levels of grid 1, and 22 is expected there.
    for (int32_t k = 1; k <= 3; ++k)
        for (int32_t l = 1; l <= 2; ++l) c.csum(1, 1, l, 1, k) = static_cast<float>(10 * k + l);
    condsk(c.conc, c.dirt, 0, 1, 1, 3, 1, 30.0f, c.s0 + 30, 0, 2, c.csum);
    condsk(c.conc, c.dirt, 0, 1, 1, 3, 1, 30.0f, c.s0 + 60, 0, 2, c.csum);
    EXPECT_FALSE(stream_open(169));

    const ConcFile f = c.read("cdump");
    EXPECT_EQ(f.header.cpack, 2);
    EXPECT_EQ(f.header.numb_lat, 1);
    EXPECT_EQ(f.header.numb_lon, 1);
    // The header has no corner to give for scattered points; each point carries its own latitude
    // and longitude in the records.
    EXPECT_EQ(f.header.x1y1_lat, 0.0f);
    EXPECT_EQ(f.header.x1y1_lon, 0.0f);
    EXPECT_EQ(f.header.heights, (std::vector<int32_t>{0, 100}));
    ASSERT_EQ(f.blocks.size(), 1u);
    for (int32_t l = 1; l <= 2; ++l) {
        const auto& pts = f.record(0, 1, l).points;
        ASSERT_EQ(pts.size(), 3u);
        for (int32_t k = 1; k <= 3; ++k) {
            EXPECT_EQ(pts[static_cast<size_t>(k - 1)].lat, 30.0f + static_cast<float>(k));
            EXPECT_EQ(pts[static_cast<size_t>(k - 1)].lon, -90.0f - static_cast<float>(k));
            EXPECT_EQ(pts[static_cast<size_t>(k - 1)].value, static_cast<float>(10 * k + l));
        }
    }
}

struct Stopped {
    bool stopped = false;
    StopRequest req;
    std::string out;
};

// Runs f and keeps the stop it raised, if there was one, together with what was printed on
// standard output meanwhile. A call that returns normally leaves `stopped` false.
template <typename F>
Stopped run_to_stop(F&& f) {
    Stopped s;
    testing::internal::CaptureStdout();
    try {
        f();
    } catch (const StopRequest& r) {
        s.stopped = true;
        s.req = r;
    }
    s.out = testing::internal::GetCapturedStdout();
    return s;
}

TEST(ConcFiles, AThirdFileStopsAfterTwoAreHeaded) {
    Case c(1, 1);
    c.grids({make_grid(c.dir, "g1", 2, 2, {100}, c.s0, 1440, 60), make_grid(c.dir, "g2", 2, 2, {100}, c.s0, 1440, 60),
             make_grid(c.dir, "g3", 2, 2, {100}, c.s0, 1440, 60)},
            1);
    const Stopped s = run_to_stop([&] { conini(c.spot, c.conc, c.dirt, 1, 3, 1, 0); });
    ASSERT_TRUE(s.stopped);
    EXPECT_EQ(s.req.code, 900);
    // Standard output only points to the message file; the reason itself is checked there next.
    EXPECT_EQ(s.out, " *ERROR* conini: see message file for more information\n");
    EXPECT_EQ(testfs::read_lines(c.dir.path("MESSAGE")),
              (std::vector<std::string>{" *ERROR* conini: exceeding max numb of conc grids", " Compiled maximum: 2"}));
    for (const char* name : {"g1", "g2"}) {
        // Read directly and not through Case::read: the stop has already flushed and closed the
        // units.
        const ConcFile f = read_conc(c.dir.path(name));
        EXPECT_EQ(f.header.numb_lon, 2);
        EXPECT_TRUE(f.blocks.empty());
    }
    EXPECT_FALSE(testfs::fs::exists(c.dir.path("g3")));
}

TEST(ConcFiles, AFileThatCannotBeMadeEndsTheRun) {
    Case c(1, 1);
    cset g = make_grid(c.dir, "cdump", 1, 1, {100}, c.s0, 1440, 60);
    g.dir = c.dir.str() + "missing/";
    c.grids({g}, 1);
    const Stopped s = run_to_stop([&] { conini(c.spot, c.conc, c.dirt, 1, 1, 1, 0); });
    ASSERT_TRUE(s.stopped);
    EXPECT_FALSE(s.req.has_code);
    EXPECT_EQ(s.req.status, 1);
    // Searched for rather than compared as a whole, so this check leaves open what else the text
    // says.
    EXPECT_NE(s.req.text.find("*ERROR* conini: cannot create concentration file " + g.dir + "cdump"),
              std::string::npos);
    EXPECT_EQ(s.out, " " + s.req.text + "\n");
}

TEST(ConcFiles, MeteorologicalGridCells) {
    // Concentrations summed on a 3 x 3 latitude-longitude meteorological grid
    // from 10N 20E in 1-degree cells; the concentration grid of 4 x 4 points
    // every 0.5 degree from 11N 21E reaches past it in its last row and column.
    Case c(1, 1);
    gset& m = grid(1, 1);
    m.latlon = true;
    m.nx = m.ny = 3;
    m.sync_lat = 10.0f;
    m.sync_lon = 20.0f;
    m.ref_lat = m.ref_lon = 1.0f;
    cset g = make_grid(c.dir, "cdump", 4, 4, {100}, c.s0, 1440, 60);
    g.x1y1_lat = 11.0f;
    g.x1y1_lon = 21.0f;
    g.delt_lat = g.delt_lon = 0.5f;
    c.grids({g}, 1);

    // The combination is refused before conini has made a file, so nothing but the message is
    // expected.
    const Stopped s = run_to_stop([&] { condsk(c.conc, c.dirt, 4, 1, 1, 1, 1, 60.0f, c.s0 + 60, 0, 0, c.csum); });
    ASSERT_TRUE(s.stopped);
    EXPECT_EQ(s.req.code, 900);
    EXPECT_EQ(s.out, "");
    EXPECT_EQ(testfs::read_lines(c.dir.path("MESSAGE")),
              std::vector<std::string>{" *ERROR* condsk: ichem=4 requires cpack=1"});

    // The stop closed the message unit, so it is opened again for the notices of the second call.
    open_text_out(funits::kMessage, c.dir.path("MESSAGE"));
    conini(c.spot, c.conc, c.dirt, 1, 1, 1, 1);
    for (int32_t ki = 1; ki <= 3; ++ki)
        for (int32_t kj = 1; kj <= 3; ++kj) c.csum(ki, kj, 1, 1, 1) = static_cast<float>(10 * ki + kj);
    condsk(c.conc, c.dirt, 4, 1, 1, 1, 1, 60.0f, c.s0 + 60, 0, 1, c.csum);
    const ConcFile f = c.read("cdump");
    ASSERT_EQ(f.blocks.size(), 1u);
    // Points 1, 2, 3 fall in meteorological cells 2, 3 (2.5 rounds up), 3; point 4 is off.
    const int32_t met[] = {0, 2, 3, 3};
    // Along one axis point 2 lies at 21.5E, which is 21.5 - 20 + 1 = 2.5 and rounds to cell 3;
    // point 4 at 22.5E gives 3.5, rounds to 4 and is outside the three cells. Point (2, 1)
    // therefore takes cell (3, 2), with the value 32. Nine points remain, longitude running
    // fastest.
    std::vector<std::tuple<int32_t, int32_t, float>> want;
    for (int32_t jj = 1; jj <= 3; ++jj)
        for (int32_t ii = 1; ii <= 3; ++ii) want.emplace_back(ii, jj, static_cast<float>(10 * met[ii] + met[jj]));
    std::vector<std::tuple<int32_t, int32_t, float>> got;
    for (const auto& x : f.record(0, 1, 1).cells) got.emplace_back(x.i, x.j, x.value);
    EXPECT_EQ(got, want);
}

}  // namespace
}  // namespace karv
