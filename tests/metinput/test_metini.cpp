// The catalogue set-up: stream numbers, availability flags, option
// fall-backs, projections, the grid sort and merge, the time order and the
// start time from the data.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "common/calendar.h"
#include "common/defgrid.h"
#include "common/format.h"
#include "common/records.h"
#include "common/stop.h"
#include "common/streams.h"
#include "handmet.h"
#include "mapproj/cmapf.h"
#include "metinput/metini.h"
#include "support/metwriter.h"

using namespace karv;
using handmet::Indexed;
using handmet::Level;
using handmet::Period;
using handmet::Var;
namespace ts = karv::testsupport;

namespace {

// The arguments metini takes by name from a test. It writes back into kvel and the start date, so
// tests read those members again after the call. By default the start is given as 95 10 16 00:00;
// a test that wants the start taken from the data sets the date to zero first.
struct Opts {
    int32_t kdef = 0, kzmix = 0, kbls = 1, kblt = 2;
    float tvmix = 1.0f;
    float olat = 40.0f;
    bool back = false;
    int32_t kvel = 0;
    int32_t ibyr = 95, ibmo = 10, ibda = 16, ibhr = 0, ibmn = 0;
};

// A latitude-longitude file with surface pressure and terrain, winds with
// vertical velocity on two upper levels.
Indexed latlon(float lat1, float lon1, float dlat, float dlon, int nx = 20, int ny = 10) {
    Indexed m;
    m.nx = nx;
    m.ny = ny;
    // Slots 0 and 1 hold the last point, slots 9 and 10 the first. With 20 by 10 points from 31 N,
    // 99 W at one degree, the last point is 31 + 9 = 40 and -99 + 19 = -80.
    m.proj[0] = lat1 + (ny - 1) * dlat;
    m.proj[1] = lon1 + (nx - 1) * dlon;
    m.proj[2] = dlat;
    m.proj[3] = dlon;
    // The projection-module test keeps its 12 km spacing in this slot. Here it is 0 and the
    // spacing is carried in degrees by slots 2 and 3.
    m.proj[4] = 0.0f;
    m.proj[9] = lat1;
    m.proj[10] = lon1;
    // The second string of a variable is its checksum. WWND stands on both upper levels, which
    // leaves kvel at 0; a file without it on the second upper level turns kvel to 5.
    m.levels = {Level{0.0f, {{"PRSS", "1"}, {"SHGT", "2"}, {"T02M", "3"}, {"U10M", "4"},
                             {"USTR", "5"}, {"SHTF", "6"}}},
                Level{1000.0f, {{"UWND"}, {"VWND"}, {"WWND"}, {"TKEN"}}},
                Level{850.0f, {{"UWND"}, {"VWND"}, {"WWND"}}}};
    m.periods = handmet::hourly(3);
    return m;
}

// metini works on global tables and numbered streams, so the fixture's job is to put these back to
// a known state. Tests that run metini more than once call SetUp themselves between runs. That
// does not reset o, ngrd or ntim, which metini may have changed, so such tests assign again what
// the next run depends on. The files in tmp stay and can be reused.
struct MetiniTest : ::testing::Test {
    handmet::TempDir tmp{"metini"};
    Opts o;
    int32_t ngrd = 1, ntim = 1;
    std::string out;

    void SetUp() override {
        tminit();
        module_defgrid.reset();
        // metini leaves its data streams open, and MESSAGE is open from the run before when a test
        // calls SetUp again, so everything is closed before MESSAGE is opened afresh.
        close_all_units();
        stagger = stagger_t{};
        ASSERT_TRUE(open_text_out(funits::kMessage, tmp.path("MESSAGE")));
    }
    void TearDown() override { close_all_units(); }

    // Fills in the directory and name as a CONTROL entry would. The stream number is left alone
    // because assigning it is part of what metini does.
    void entry(int kg, int kt, const std::string& name) {
        file(kg, kt).dir = tmp.str();
        file(kg, kt).meteo = name;
    }
    void write(const Indexed& m, const std::string& name) { m.write(tmp.path(name)); }
    // Runs metini with standard output captured in out. The capture has to end on the throwing
    // path too: googletest allows one stdout capture at a time, so one left open would abort the
    // next call. The exception is passed on for call_stop to sort out.
    void call() {
        testing::internal::CaptureStdout();
        try {
            metini(o.kdef, o.kzmix, o.tvmix, o.kbls, o.kblt, ngrd, ntim, o.olat, o.ibyr, o.ibmo,
                   o.ibda, o.ibhr, o.ibmn, o.back, o.kvel);
        } catch (...) {
            out = testing::internal::GetCapturedStdout();
            throw;
        }
        out = testing::internal::GetCapturedStdout();
    }
    // For runs that are expected to stop. If metini returns normally the test is marked failed and
    // an empty request comes back, so the caller's checks still run; exceptions of other types go
    // through to googletest.
    StopRequest call_stop() {
        try {
            call();
        } catch (const StopRequest& s) {
            return s;
        }
        ADD_FAILURE() << "metini did not stop";
        return StopRequest{};
    }
    std::string message() {
        // The stream is still open after a normal run, so its buffer must reach the disk before
        // the file is read by name.
        flush_unit(funits::kMessage);
        return karv::testfs::read_file(tmp.path("MESSAGE"));
    }
    bool has(const std::string& text, const std::string& line) {
        // The appended line end makes the match run to the end of a line, so a longer value does
        // not pass for a shorter one. The start is not anchored; the leading blanks in the wanted
        // text do that work.
        return text.find(line + "\n") != std::string::npos;
    }
};

}  // namespace

TEST_F(MetiniTest, OneLatLonFile) {
    write(latlon(31.0f, -99.0f, 1.0f, 1.0f), "a.bin");
    entry(1, 1, "a.bin");
    call();
    EXPECT_EQ(out, "");
    const gset& g = grid(1, 1);
    // Streams are handed out from 10 upwards in the order of set-up, so the only file gets the
    // first one.
    EXPECT_EQ(file(1, 1).kunit, 10);
    EXPECT_TRUE(stream_open(10));
    EXPECT_TRUE(g.latlon);
    EXPECT_FALSE(g.gbldat);
    EXPECT_FALSE(g.prime);
    EXPECT_NEAR(g.size, 111.2f, 0.1f);  // one degree of latitude, km
    EXPECT_EQ(o.kvel, 0);               // vertical velocity at data level 3
    EXPECT_EQ(o.ibmo, 10);              // start given: unchanged
    const std::string msg = message();
    EXPECT_TRUE(has(msg, " NOTICE metini: For kg,kt= 1 1 reading a.bin in " + tmp.str())) << msg;
    EXPECT_TRUE(has(msg, " MODEL_ID: TEST"));
    EXPECT_TRUE(has(msg, " not RAMS, latlon flag=         T"));
    EXPECT_TRUE(has(msg, "  gbldat=         F"));
    EXPECT_TRUE(has(msg, "  prime=         F"));
    EXPECT_TRUE(has(msg, " SYNC_XP,SYNC_YP: 1.0 1.0"));
    EXPECT_TRUE(has(msg, " SYNC_LON,SYNC_LAT: -99.0 31.0"));
    // The reordering report belongs to the merge of identical grids, which one file cannot
    // trigger.
    EXPECT_EQ(msg.find("Reordered"), std::string::npos);
}

TEST_F(MetiniTest, FlagsFromTheVariableIdentifiers) {
    Indexed m = latlon(31.0f, -99.0f, 1.0f, 1.0f, 40, 20);
    // Checksums are varied on purpose. PRSS and UMOF with -1 must leave their flags off, while
    // T02M with 0 sets its flag and also brings the warning about the initial temperature. U10M
    // with 3 sets its flag and brings no warning.
    m.levels = {Level{0.0f,
                      {{"MXHT"}, {"DZDT"}, {"SHGT", "5"}, {"PRSS", "-1"}, {"T02M", "0"},
                       {"U10M", "3"}, {"DSWF"}, {"UMOF", "-1"}, {"SHTF", "2"}, {"EXCO"},
                       {"USTR"}, {"TSTR"}, {"TPP6"}, {"TPP1"}, {"CPRC"}, {"TCLD"}, {"LCLD"},
                       {"SOLW"}, {"MUU0"}}},
                Level{1000.0f, {{"PRES"}, {"SPHU"}, {"WWND"}, {"TKEN"}}},
                Level{850.0f, {{"RELH"}, {"UVAR"}}}};
    write(m, "f.bin");
    entry(1, 1, "f.bin");
    o.kbls = 2;
    call();
    const mset& d = drec(1, 1);
    EXPECT_TRUE(d.mixd);
    EXPECT_TRUE(d.dzdt);
    EXPECT_TRUE(d.shgt);
    EXPECT_FALSE(d.prss);  // negative checksum
    EXPECT_TRUE(d.tflg);
    EXPECT_TRUE(d.uflg);
    EXPECT_TRUE(d.dswf);
    EXPECT_TRUE(d.radf);
    EXPECT_FALSE(d.uflx);
    EXPECT_TRUE(d.hflx);
    EXPECT_TRUE(d.eflx);
    EXPECT_TRUE(d.ustr);
    EXPECT_TRUE(d.tstr);
    EXPECT_EQ(d.acycle, 60);  // the last precipitation identifier decides
    EXPECT_TRUE(d.cflg);
    EXPECT_TRUE(d.tclf);
    EXPECT_TRUE(d.lclf);
    EXPECT_TRUE(d.slmf);
    // The model identifier is still TEST, so this value comes from the identifiers in the index
    // and not from the model name.
    EXPECT_EQ(d.wrf, 3);
    EXPECT_TRUE(d.zflg);
    EXPECT_TRUE(d.qflg);
    EXPECT_TRUE(d.rflg[0]);
    EXPECT_TRUE(d.rflg[1]);
    // The index counts upper levels from 0. WWND is on the 1000 level only, so entry 0 is set and
    // entry 1, which is data level 3 when the surface counts as 1, is not; that is why kvel
    // becomes 5 below.
    EXPECT_TRUE(d.wflg[0]);
    EXPECT_FALSE(d.wflg[1]);
    EXPECT_TRUE(d.tken);
    EXPECT_TRUE(d.velv);
    EXPECT_EQ(o.kvel, 5);  // no vertical velocity at data level 3
    const std::string msg = message();
    EXPECT_TRUE(has(msg, " WARNING: metini - initial 2 m TEMP missing"));
    EXPECT_FALSE(has(msg, " WARNING: metini - initial 10 m WIND missing"));
}

TEST_F(MetiniTest, TwoDataLevelsAndSurfaceTemperatureWithoutChecksum) {
    // Only one upper level: no vertical velocity at data level 3. "TMPS"
    // with checksum -1 sets the flag without the warning.
    Indexed m = latlon(31.0f, -99.0f, 1.0f, 1.0f);
    // Keeps the surface and the 1000 level and drops the 850 level with its WWND.
    m.levels.resize(2);
    m.levels[0].vars = {{"PRSS"}, {"TMPS", "-1"}};
    write(m, "two.bin");
    entry(1, 1, "two.bin");
    call();
    EXPECT_EQ(o.kvel, 5);
    EXPECT_TRUE(drec(1, 1).wflg[0]);
    EXPECT_FALSE(drec(1, 1).wflg[1]);
    EXPECT_TRUE(drec(1, 1).tflg);
    EXPECT_EQ(message().find("TEMP missing"), std::string::npos);
}

TEST_F(MetiniTest, SurfaceFieldsAndVerticalMotionMethodChecks) {
    {
        // Terrain height with a negative checksum and no pressure.
        Indexed m = latlon(31.0f, -99.0f, 1.0f, 1.0f);
        // T02M alone does not help: the run needs pressure or terrain height, and a terrain record
        // with a negative checksum counts as absent.
        m.levels[0].vars = {{"SHGT", "-1"}, {"T02M"}};
        write(m, "s.bin");
        entry(1, 1, "s.bin");
        EXPECT_EQ(call_stop().code, 900);
        // The model identifier is printed straight after the grid and time numbers, without a
        // blank, so the expected text has "1 1TEST".
        EXPECT_EQ(out, " *ERROR*: metini kg, kt, model_id: 1 1TEST - input meteorology requires either\n"
                       "    Surface pressure: F\n"
                       "    Terrain height  : F\n");
    }
    struct Case {
        std::string model;
        // ETA is accepted with its blank on either side, but ETAX is refused, so containing the
        // three letters is not enough.
        bool stops;
    } cases[] = {{"ETA ", false}, {" ETA", false}, {"EDAS", false}, {"ETAX", true}, {"TEST", true}};
    for (const Case& c : cases) {
        SetUp();
        Indexed m = latlon(31.0f, -99.0f, 1.0f, 1.0f);
        m.model = c.model;
        write(m, "e.bin");
        entry(1, 1, "e.bin");
        // Set again for each case because metini may write to kvel and SetUp does not restore the
        // options.
        o.kvel = 6;
        if (c.stops) {
            EXPECT_EQ(call_stop().code, 900) << c.model;
            EXPECT_EQ(out, " *ERROR*: metini - WVEL option 6 only valid with ETA data\n"
                           " Input data file kg, kt, model_id: 1 1" + c.model + "\n");
        } else {
            call();
            EXPECT_EQ(o.kvel, 6);
        }
    }
}

TEST_F(MetiniTest, MoreFilesThanStreams) {
    Indexed m = latlon(31.0f, -99.0f, 1.0f, 1.0f);
    m.periods = handmet::hourly(1);
    write(m, "a.bin");
    // 3 times 60 gives 180 entries for 156 streams. Entries are set up grid by grid and by time
    // within a grid, so the last one served is (3 - 1) * 60 + 36 = 156, entry (3, 36), on stream
    // 10 + 155 = 165. All entries name one file, which is thus open on many streams at once.
    ngrd = 3;
    ntim = 60;
    for (int kg = 1; kg <= 3; ++kg)
        for (int kt = 1; kt <= 60; ++kt) entry(kg, kt, "a.bin");
    StopRequest s = call_stop();
    EXPECT_EQ(s.code, 900);
    EXPECT_NE(out.find(" *ERROR* metini: exceeding maximum number of meteorology files\n"
                       " Number permitted: 156\n"),
              std::string::npos);
    EXPECT_EQ(file(3, 36).kunit, 165);
    EXPECT_EQ(grid(3, 36).nx, 20);   // set up
    EXPECT_EQ(grid(3, 37).nx, 0);    // never reached
    EXPECT_EQ(grid(3, 37).number, -99);
}

TEST_F(MetiniTest, CountsOutsideTheTablesStop) {
    // Each count is tried at 0 and at 61 while the other stays at a valid 1. No entry is filled
    // in, so a grid or time sequence of these sizes must be refused by its count.
    for (auto [g, t] : {std::pair{0, 1}, {61, 1}, {1, 0}, {1, 61}}) {
        ngrd = g;
        ntim = t;
        EXPECT_EQ(call_stop().code, 900) << g << " " << t;
    }
}

TEST_F(MetiniTest, OptionsAndTheirFallBacks) {
    struct Case {
        std::vector<Var> sfc;  // surface variables besides PRSS
        bool tken, uvar;
        int32_t kdef, kzmix, kbls, kblt;
        float tvmix;
        int32_t want_kdef, want_kzmix, want_kbls, want_kblt;
        float want_tvmix;
        std::vector<std::string> warnings;
    };
    const std::string flux = " WARNING: metini - FLUXES not found in data (kg,kt) 1 1\n"
                             " Setting KBLS=2 to use the wind/temp profiles!\n";
    const std::string sfc = " WARNING: metini - SFC wind/temp not found in data (kg,kt) 1 1\n"
                            " KBLS setting unchanged but compuatation may not be as accurate!\n";
    const std::string tke = " WARNING: metini - TKE not found in data (kg,kt) 1 1\n"
                            " Setting KBLT=1 to use Beljaaars-Betchov parameterization!\n";
    const std::string var = " WARNING: metini - VARIANCE not found in data (kg,kt) 1 1\n"
                            " Setting KBLT=1 to use Beljaaars-Betchov parameterization!\n";
    // The first three rows show the limits: kdef 2 becomes 1, kzmix -1 and 5 become 0 and 3, kbls
    // 3 becomes 2, kblt 0 and 7 become 1 and 4, tvmix 0 and 1000 become 0.01 and 100. None of
    // these corrections is announced. The other rows test the data behind an option: kblt 3
    // without TKEN and kblt 4 without UVAR both fall back to 1, with a warning.
    const Case cases[] = {
        {{{"USTR"}, {"TSTR"}}, true, true, 2, -1, 1, 3, 0.0f, 1, 0, 1, 3, 0.01f, {}},
        {{{"UMOF"}}, true, true, 0, 5, 1, 0, 1000.0f, 0, 3, 2, 1, 100.0f, {flux}},
        {{{"EXCO"}, {"HFLX"}}, false, true, 1, 2, 3, 7, 2.0f, 1, 2, 2, 4, 2.0f, {}},
        {{{"U10M", "1"}}, false, false, 0, 0, 2, 3, 1.0f, 0, 0, 2, 1, 1.0f, {sfc, tke}},
        {{{"U10M", "1"}, {"T02M", "-1"}}, true, false, 0, 0, 2, 4, 1.0f, 0, 0, 2, 1, 1.0f, {var}},
        {{{"U10M", "1"}, {"T02M", "1"}}, true, true, 0, 0, 2, 4, 1.0f, 0, 0, 2, 4, 1.0f, {}},
    };
    for (const Case& c : cases) {
        // Starts MESSAGE anew, so the warnings collected below belong to this case alone.
        SetUp();
        Indexed m = latlon(31.0f, -99.0f, 1.0f, 1.0f);
        m.levels[0].vars = {{"PRSS"}};
        for (const Var& v : c.sfc) m.levels[0].vars.push_back(v);
        // Replaces the level's list, which holds TKEN by default, so that TKEN and UVAR are in the
        // file only when the case asks for them.
        m.levels[1].vars = {{"UWND"}, {"WWND"}};
        if (c.tken) m.levels[1].vars.push_back({"TKEN"});
        if (c.uvar) m.levels[1].vars.push_back({"UVAR"});
        write(m, "o.bin");
        entry(1, 1, "o.bin");
        o.kdef = c.kdef;
        o.kzmix = c.kzmix;
        o.kbls = c.kbls;
        o.kblt = c.kblt;
        o.tvmix = c.tvmix;
        call();
        const mset& d = drec(1, 1);
        EXPECT_EQ(d.kdef, c.want_kdef);
        EXPECT_EQ(d.kzmix, c.want_kzmix);
        EXPECT_EQ(d.kbls, c.want_kbls);
        EXPECT_EQ(d.kblt, c.want_kblt);
        EXPECT_EQ(d.tvmix, c.want_tvmix);
        const std::string msg = message();
        std::string want;
        for (const std::string& w : c.warnings) want += w;
        std::string got;
        // Keeps only warning lines and their follow-up lines, in file order, and ignores notices
        // and grid reports. An unexpected metini warning therefore fails the case as well as a
        // missing or misplaced one.
        std::istringstream in(msg);
        std::string line;
        while (std::getline(in, line))
            if (line.rfind(" WARNING: metini - ", 0) == 0 || line.rfind(" Setting KBL", 0) == 0 ||
                line.rfind(" KBLS setting", 0) == 0)
                got += line + "\n";
        EXPECT_EQ(got, want) << c.kbls << " " << c.kblt;
    }
}

TEST_F(MetiniTest, StaggerFollowsTheLastFileSetUp) {
    Indexed w = latlon(31.0f, -99.0f, 1.0f, 1.0f);
    w.model = "AWRF";
    write(w, "w.bin");
    write(latlon(31.0f, -99.0f, 1.0f, 1.0f), "t.bin");
    ngrd = 1;
    ntim = 2;
    // Set-up runs in time order, so the AWRF file comes last here and its half-cell offsets
    // remain. In the second half the TEST file comes last and must put all of them back to 0.
    entry(1, 1, "t.bin");
    entry(1, 2, "w.bin");
    call();
    EXPECT_EQ(drec(1, 1).wrf + drec(1, 2).wrf, 1);
    EXPECT_EQ(stagger.sux, 0.5f);
    EXPECT_EQ(stagger.suy, 0.0f);
    EXPECT_EQ(stagger.svx, 0.0f);
    EXPECT_EQ(stagger.svy, 0.5f);

    SetUp();
    ngrd = 1;
    ntim = 2;
    entry(1, 1, "w.bin");
    entry(1, 2, "t.bin");
    call();
    EXPECT_EQ(stagger.sux, 0.0f);
    EXPECT_EQ(stagger.svy, 0.0f);
}

TEST_F(MetiniTest, SortFinestFirstWithTheExchangeSort) {
    // Cell sizes 40 (a), 40 (b), 12 km on different corners: the exchange
    // sort puts b before a (a stable sort would keep a first).
    const float d40 = 40.0f / 111.2f * 0.99999f;
    write(latlon(10.0f, -99.0f, d40, d40), "a.bin");
    write(latlon(30.0f, -99.0f, d40, d40), "b.bin");
    write(latlon(20.0f, -99.0f, 0.108f, 0.108f), "c.bin");
    // Traced on a, b, c with 40, 40 and 12 km: place 1 keeps a against b because they are equal,
    // then swaps a with c, giving c, b, a. Place 2 compares b with a, equal again, and nothing
    // moves.
    ngrd = 3;
    entry(1, 1, "a.bin");
    entry(2, 1, "b.bin");
    entry(3, 1, "c.bin");
    call();
    EXPECT_EQ(ngrd, 3);
    EXPECT_EQ(ntim, 1);
    EXPECT_EQ(rtrim(file(1, 1).meteo), "c.bin");
    EXPECT_EQ(rtrim(file(2, 1).meteo), "b.bin");
    EXPECT_EQ(rtrim(file(3, 1).meteo), "a.bin");
    // Stream numbers travel with the entries.
    EXPECT_EQ(file(1, 1).kunit, 12);
    EXPECT_EQ(file(2, 1).kunit, 11);
    EXPECT_EQ(file(3, 1).kunit, 10);
    // The order has changed, yet no report is due, because that text is written only when grids
    // are merged.
    EXPECT_EQ(message().find("Reordered"), std::string::npos);
}

TEST_F(MetiniTest, IdenticalGridsMergeIntoOneTimeSequence) {
    // Sizes 40, 12, 40 km; the two 40 km grids are the same grid at
    // different times, the later one first in CONTROL.
    const float d40 = 40.0f / 111.2f;
    Indexed late = latlon(10.0f, -99.0f, d40, d40);
    // The next day on every period makes this the later file although it is listed first.
    for (Period& p : late.periods) p.da = 17;
    write(late, "late.bin");
    write(latlon(20.0f, -99.0f, 0.108f, 0.108f), "fine.bin");
    write(latlon(10.0f, -99.0f, d40, d40), "early.bin");
    ngrd = 3;
    entry(1, 1, "late.bin");
    entry(2, 1, "fine.bin");
    entry(3, 1, "early.bin");
    call();
    // The finer grid comes first with one file, and the two 40 km entries become times 1 and 2 of
    // grid 2. The streams show where each came from: late had 10, fine 11 and early 12.
    EXPECT_EQ(ngrd, 2);
    EXPECT_EQ(ntim, 2);
    EXPECT_EQ(rtrim(file(1, 1).meteo), "fine.bin");
    EXPECT_EQ(rtrim(file(2, 1).meteo), "early.bin");
    EXPECT_EQ(rtrim(file(2, 2).meteo), "late.bin");
    EXPECT_EQ(file(1, 1).kunit, 11);
    EXPECT_EQ(file(2, 1).kunit, 12);
    EXPECT_EQ(file(2, 2).kunit, 10);
    EXPECT_LT(file(2, 1).first.macc, file(2, 2).first.macc);
    // The table stays rectangular, so with ntim = 2 the finer grid has an empty second time. It is
    // marked by -99, as is the third grid that the merge has freed.
    EXPECT_EQ(grid(1, 2).number, -99);
    EXPECT_EQ(grid(3, 1).number, -99);
    const std::string msg = message();
    // The report covers the whole table of 2 by 2, the empty entry (1, 2) included.
    for (const char* line : {" metini: Reordered kg,kt= 1 1 SIZE,NX,NY: ", " metini: Reordered kg,kt= 1 2 SIZE,NX,NY: ",
                             " metini: Reordered kg,kt= 2 1 SIZE,NX,NY: ", " metini: Reordered kg,kt= 2 2 SIZE,NX,NY: "})
        EXPECT_NE(msg.find(line), std::string::npos) << line;
    EXPECT_NE(msg.find(" 20 10 file: late.bin\n"), std::string::npos) << msg;

    // Two grids, one file each, the same grid: one grid of two files, and
    // the second CONTROL file keeps stream 11.
    SetUp();
    ngrd = 2;
    ntim = 1;
    entry(1, 1, "early.bin");
    entry(2, 1, "late.bin");
    call();
    EXPECT_EQ(ngrd, 1);
    EXPECT_EQ(ntim, 2);
    EXPECT_EQ(rtrim(file(1, 2).meteo), "late.bin");
    EXPECT_EQ(file(1, 2).kunit, 11);
}

TEST_F(MetiniTest, LatLonGridsOfOtherLongitudeSpacingDoNotMerge) {
    // Same corner, size and point counts, but 1 and 2 degrees apart in
    // longitude: different grids.
    write(latlon(31.0f, -99.0f, 1.0f, 1.0f), "a.bin");
    write(latlon(31.0f, -99.0f, 1.0f, 2.0f), "b.bin");
    // Both files have the same cell size because that is taken from the latitude spacing, here
    // 111.2 km, so size alone cannot tell them apart.
    ngrd = 2;
    entry(1, 1, "a.bin");
    entry(2, 1, "b.bin");
    call();
    EXPECT_EQ(ngrd, 2);
    EXPECT_EQ(ntim, 1);
}

TEST_F(MetiniTest, ProjectionModuleGridsMergeOnlyWithTheSameProjection) {
    // Lambert grids of the projection module, 12 km, the same corner and
    // size; their blocks carry only the marker. b differs from a in its
    // second true latitude, c is a at a later time.
    auto lambert = [](float truelat2, int day) {
        Indexed m = latlon(0.0f, 0.0f, 1.0f, 1.0f);
        const float p[12] = {-999.0f, -999.0f, -999.0f, -100.0f, 12.0f, 1.0f,
                             30.0f,   1.0f,    1.0f,    30.0f,   -110.0f, truelat2};
        // Overwrites the first 12 header slots of a latitude-longitude file. Slot 4 is the 12 km
        // spacing, slot 10 the corner longitude and slot 11 the second true latitude, the one
        // value that separates a from b.
        for (int i = 0; i < 12; ++i) m.proj[i] = p[i];
        for (Period& q : m.periods) q.da = day;
        return m;
    };
    write(lambert(60.0f, 16), "a.bin");
    write(lambert(45.0f, 16), "b.bin");
    write(lambert(60.0f, 17), "c.bin");
    ngrd = 3;
    entry(1, 1, "a.bin");
    entry(2, 1, "b.bin");
    entry(3, 1, "c.bin");
    call();
    // a and c join across b, which stands between them in CONTROL, and b moves on to become grid
    // 2.
    EXPECT_EQ(ngrd, 2);
    EXPECT_EQ(ntim, 2);
    EXPECT_EQ(rtrim(file(1, 1).meteo), "a.bin");
    EXPECT_EQ(rtrim(file(1, 2).meteo), "c.bin");
    EXPECT_EQ(rtrim(file(2, 1).meteo), "b.bin");
    EXPECT_EQ(grid(2, 2).number, -99);
}

TEST_F(MetiniTest, ConformalAndProjectionModuleGridsFromTheWriter) {
    auto mv = [](const char* id) {
        ts::MetVar v;
        v.id = id;
        return v;
    };
    auto base = [&mv](ts::MetFile& f) {
        f.nx = 30;
        f.ny = 25;
        f.z_flag = 2;
        f.levels = {ts::MetLevel{0.0f, {mv("PRSS"), mv("T02M")}},
                    ts::MetLevel{1000.0f, {mv("UWND"), mv("WWND")}},
                    ts::MetLevel{850.0f, {mv("UWND"), mv("WWND")}}};
        f.periods = ts::periods_every(95, 10, 16, 0, 0, 2, 60);
    };
    ts::MetFile lam;
    base(lam);
    ts::set_conformal_grid(lam, 45.0f, 45.0f, -100.0f, 40.0f, 0.0f, 15.0f, 12.0f, 45.0f, -100.0f);
    ts::write_met_file(tmp.path("lam1.bin"), lam);
    // Starts at 02:00, after the two hourly periods of lam1. It is entered first below, so the
    // time order has to be worked out from the data.
    lam.periods = ts::periods_every(95, 10, 16, 2, 0, 2, 60);
    ts::write_met_file(tmp.path("lam2.bin"), lam);
    ts::MetFile wps;
    base(wps);
    wps.model_id = "AWRF";
    ts::set_projection_grid(wps, 1, 30.0f, -110.0f, 1.0f, 1.0f, 12.0f, -100.0f, 30.0f, 60.0f);
    ts::write_met_file(tmp.path("wps.bin"), wps);

    ngrd = 3;
    entry(1, 1, "lam2.bin");
    entry(2, 1, "wps.bin");
    entry(3, 1, "lam1.bin");
    call();
    // 12 km first, then the two identical 40 km conformal grids as one.
    EXPECT_EQ(ngrd, 2);
    EXPECT_EQ(ntim, 2);
    const gset& w = grid(1, 1);
    EXPECT_EQ(w.model_id, "AWRF");
    EXPECT_FALSE(w.latlon);
    EXPECT_EQ(w.proj.code, 1);
    // A projection-module grid carries this marker in place of a conformal block, and
    // is_wps_marker looks for it.
    for (double v : w.gbase) EXPECT_EQ(v, -999.99);
    ASSERT_EQ(w.mapfactor.extent(0), 30);
    ASSERT_EQ(w.mapfactor.extent(1), 25);
    // Lambert conformal true at 30 and 60 degrees: the map factor is 1 on
    // the first row (30 N) and below 1 north of it.
    EXPECT_NEAR(w.mapfactor(1, 1), 1.0f, 2e-3f);
    // Row 25 lies 24 steps of 12 km, or 288 km, up the grid from row 1. The pair of bounds allows
    // a factor between 0.97 and about 0.999 there.
    EXPECT_LT(w.mapfactor(1, 25), w.mapfactor(1, 1) - 1e-3f);
    EXPECT_GT(w.mapfactor(1, 25), 0.97f);
    EXPECT_NE(message().find(" metini: Using WPS geolocation routines with proj_code: 1\n"),
              std::string::npos);
    EXPECT_FALSE(is_wps_marker(grid(2, 1).gbase));
    EXPECT_EQ(rtrim(file(2, 1).meteo), "lam1.bin");
    EXPECT_EQ(rtrim(file(2, 2).meteo), "lam2.bin");
    EXPECT_EQ(stagger.sux, 0.0f);  // the last file set up was not AWRF
}

TEST_F(MetiniTest, RamsGridMapping) {
    Indexed m = latlon(31.0f, -99.0f, 1.0f, 1.0f);
    m.model = "RAMS";
    write(m, "r.bin");
    entry(1, 1, "r.bin");
    call();
    EXPECT_TRUE(grid(1, 1).latlon);
    // The latitude-longitude flag stays on, although the block now describes a stereographic
    // mapping.
    EXPECT_NEAR(grid(1, 1).gbase[0], 1.0, 1e-12);  // stereographic block from sobstr
    // The block is sobstr's alone: a latitude-longitude grid is not completed
    // from its synchronisation point.
    double want[15] = {};
    sobstr(want, static_cast<double>(grid(1, 1).ref_lat), static_cast<double>(grid(1, 1).ref_lon));
    for (int i = 0; i < 15; ++i) EXPECT_EQ(grid(1, 1).gbase[i], want[i]) << i;
    const std::string msg = message();
    EXPECT_TRUE(has(msg, " metini: Using RAMS grid mapping (SOBSTR)"));
    EXPECT_EQ(msg.find("not RAMS"), std::string::npos);
}

TEST_F(MetiniTest, StartTimeFromTheData) {
    Indexed a = latlon(31.0f, -99.0f, 1.0f, 1.0f);
    Indexed b = latlon(31.0f, -99.0f, 1.0f, 1.0f);
    a.periods = handmet::hourly(3, 540);  // 00, 09, 18 UTC
    b.periods = handmet::hourly(3, 360);  // 00, 06, 12 UTC
    for (Period& p : b.periods) p.hr += 6;  // 06, 12, 18 UTC
    // Together with the next line this leaves b at 06, 09 and 12 UTC, so b starts later and ends
    // earlier than a, and a decides in both directions.
    b.periods[2].hr = 12;
    b.periods[1].hr = 9;
    write(a, "a.bin");
    write(b, "b.bin");
    for (bool back : {false, true}) {
        SetUp();
        ngrd = 1;
        ntim = 2;
        entry(1, 1, "a.bin");
        entry(1, 2, "b.bin");
        o.back = back;
        // Month 0 asks for the start from the data and turns ibhr into an offset. Taking b by
        // mistake would show: forward it would give 06 + 6 = 12, backward 12 - 6 = 06. The values
        // are set in each pass because metini has written a date into them.
        o.ibmo = 0;
        o.ibyr = o.ibda = o.ibmn = 0;
        o.ibhr = 6;
        call();
        // Forward: the earlier first time (00 UTC) plus 6 hours; backward:
        // the later last time (18 UTC) minus 6 hours.
        EXPECT_EQ(o.ibyr, 95);
        EXPECT_EQ(o.ibmo, 10);
        EXPECT_EQ(o.ibda, 16);
        EXPECT_EQ(o.ibhr, back ? 12 : 6) << back;
        EXPECT_EQ(o.ibmn, 0);
    }
}

TEST_F(MetiniTest, OldLayoutInTheSouthernHemisphere) {
    handmet::Old old;
    old.grids = {2, 3};
    old.periods = handmet::hourly(2, 720);
    old.write(tmp.path("mrf.bin"));
    entry(1, 1, "mrf.bin");
    // The only option changed in this test. The file holds two grids, and the expected MRFS with
    // an offset of 67 records belongs to the southern one.
    o.olat = -33.7f;
    call();
    EXPECT_EQ(out, " WARNING metset: Old format meteo data grid 1 1\n");
    EXPECT_EQ(grid(1, 1).model_id, "MRFS");
    EXPECT_EQ(drec(1, 1).offset, 67);
    EXPECT_TRUE(drec(1, 1).prss);  // first record "PRSS", checksum 0
    EXPECT_FALSE(grid(1, 1).latlon);
    EXPECT_FALSE(is_wps_marker(grid(1, 1).gbase));
}

TEST_F(MetiniTest, SortKeepsTheTopPressureOfSigmaData) {
    Indexed a = latlon(10.0f, -99.0f, 0.5f, 0.5f);
    Indexed b = latlon(30.0f, -99.0f, 0.2f, 0.2f);
    // With z_flag 1 this slot arrives in the grid's dummy member. The finer file b moves to the
    // front, and its 100 must move with it.
    a.proj[11] = 50.0f;
    b.proj[11] = 100.0f;
    a.z_flag = b.z_flag = 1;
    write(a, "a.bin");
    write(b, "b.bin");
    ngrd = 2;
    entry(1, 1, "a.bin");
    entry(2, 1, "b.bin");
    call();
    EXPECT_EQ(rtrim(file(1, 1).meteo), "b.bin");
    EXPECT_EQ(grid(1, 1).dummy, 100.0f);
    EXPECT_EQ(grid(2, 1).dummy, 50.0f);
}

// A header value the projection module refuses: its lines, then one that
// names the file and the header values.
TEST_F(MetiniTest, ProjectionModuleRefusalNamesTheFile) {
    ts::MetFile f = ts::synthetic_case(2, 16, 8, ts::Atmosphere{});
    // The first latitude of 95 degrees lies beyond the pole, which no projection can accept.
    ts::set_projection_grid(f, 1, 95.0f, -100.0f, 1.0f, 1.0f, 30.0f, -100.0f, 40.0f, 50.0f);
    ts::write_met_file(tmp.path("p.bin"), f);
    entry(1, 1, "p.bin");
    StopRequest s = call_stop();
    EXPECT_EQ(s.text, "abort");
    EXPECT_NE(out.find(" ERROR: MAP_INIT\n Projection header of meteorological file p.bin (code, lat1, lon1, dx km, "
                       "stdlon, truelat1, truelat2): 1 95.0 -100.0 30.0 -100.0 40.0 50.0\n"),
              std::string::npos)
        << out;
}

TEST_F(MetiniTest, GaussianProjectionModuleGridEndsTheRun) {
    ts::MetFile f = ts::synthetic_case(2, 16, 8, ts::Atmosphere{});
    ts::set_projection_grid(f, 4, 80.0f, 0.0f, 1.0f, 1.0f, 100.0f, 0.0f, 0.0f, 0.0f);
    ts::write_met_file(tmp.path("g.bin"), f);
    entry(1, 1, "g.bin");
    StopRequest s = call_stop();
    // This stop carries a text only, unlike the stops with code 900 in the tests above.
    EXPECT_FALSE(s.has_code);
    EXPECT_EQ(s.text, "abort");
}
