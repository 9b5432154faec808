// CONTROL records: decoded lines, the readers in file mode, and the
// interactive mode with its STARTUP echo read back as CONTROL.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "common/calendar.h"
#include "common/defgrid.h"
#include "common/format.h"
#include "common/records.h"
#include "run/control.h"
#include "run_fixture.h"

using namespace karv;
using karvtest::expect_stop;
using karvtest::read_file;
using karvtest::read_lines;
using karvtest::split_lines;
using karvtest::write_file;

namespace {

// Minutes since 1900-01-01 00:00 by the standard library's civil calendar.
int32_t chrono_minutes(int y, int m, int d, int h, int mn) {
    using namespace std::chrono;
    const sys_days date{year{y} / month{static_cast<unsigned>(m)} / day{static_cast<unsigned>(d)}};
    const sys_days epoch{year{1900} / January / 1};
    return static_cast<int32_t>((date - epoch).count() * 1440 + h * 60 + mn);
}

class Control : public karvtest::RunDir {
protected:
    // Opens `text` as the CONTROL stream.
    void control(const std::string& text) {
        write_file("CONTROL", text);
        ASSERT_TRUE(open_text_in(funits::kControl, "CONTROL"));
    }
};

// Everything the readers fill, in reading order.
struct Description {
    int32_t iunit = 0, nloc = 0, ibyr = 0, ibmo = 0, ibda = 0, ibhr = 0, ibmn = 0;
    Array<rset> spot;
    int32_t nhrs = 0, maxpage = 0, ngrd = 0, ntim = 0, kvel = 0;
    float zmdl = 0, zdata = 0;
    bool back = false;
    std::vector<fset> files;
    std::vector<float> zmdlt;
    int32_t numtyp = 0;
    Array<pset> dirt;
    int32_t numgrd = 0;
    Array<cset> conc;
    float cgsize = 1.0e6f;
    bool cdep = false, rdep = false, sdep = false;
};

// The readers in the start-up's order, from CONTROL or, without it, from
// stream 5.
Description read_description(int32_t cpack = 1) {
    Description d;
    datset(d.nloc, d.ibyr, d.ibmo, d.ibda, d.ibhr, d.ibmn, d.iunit, 0, "");
    d.spot.allocate(d.nloc);
    d.spot(1).ibyr = d.ibyr;
    d.spot(1).ibmo = d.ibmo;
    d.spot(1).ibda = d.ibda;
    d.spot(1).ibhr = d.ibhr;
    d.spot(1).ibmn = d.ibmn;
    runset(d.spot, d.nloc, d.nhrs, d.maxpage, d.ngrd, d.ntim, d.zmdl, d.zdata, d.back, d.iunit, d.kvel);
    for (int kg = 1; kg <= d.ngrd; ++kg)
        for (int kt = 1; kt <= d.ntim; ++kt) {
            d.files.push_back(file(kg, kt));
            d.zmdlt.push_back(drec(kg, kt).zmdlt);
        }
    read_numtyp(d.iunit, d.numtyp);
    d.dirt.allocate(d.numtyp);
    const rset& s = d.spot(1);
    emsset(d.dirt, d.numtyp, d.iunit, s.ibyr, s.ibmo, s.ibda, s.ibhr, d.back);
    read_numgrd(d.iunit, d.numgrd);
    d.conc.allocate(d.numgrd);
    if (!stream_open(funits::kZktMessage)) open_text_out(funits::kZktMessage, "ZKTmessage");
    conset(d.conc, d.zmdl, d.numgrd, d.iunit, d.cgsize, cpack, s.olat, s.olon, s.ibyr, s.ibmo, s.ibda, s.ibhr,
           d.back, 1);
    depset(d.dirt, d.numtyp, d.iunit, d.cdep, d.rdep, d.sdep);
    if (d.iunit == kStdin)
        close_unit(funits::kStartup);
    else
        close_unit(funits::kControl);
    return d;
}

void expect_same_time(const sset& a, const sset& b, const std::string& what) {
    EXPECT_EQ(a.yr, b.yr) << what;
    EXPECT_EQ(a.mo, b.mo) << what;
    EXPECT_EQ(a.da, b.da) << what;
    EXPECT_EQ(a.hr, b.hr) << what;
    EXPECT_EQ(a.mn, b.mn) << what;
    EXPECT_EQ(a.ic, b.ic) << what;
    EXPECT_EQ(a.macc, b.macc) << what;
}

void expect_same_run(const Description& a, const Description& b) {
    EXPECT_EQ(a.ibyr, b.ibyr);
    EXPECT_EQ(a.ibmo, b.ibmo);
    EXPECT_EQ(a.ibda, b.ibda);
    EXPECT_EQ(a.ibhr, b.ibhr);
    EXPECT_EQ(a.ibmn, b.ibmn);
    ASSERT_EQ(a.nloc, b.nloc);
    for (int k = 1; k <= a.nloc; ++k) {
        const rset &p = a.spot(k), &q = b.spot(k);
        EXPECT_EQ(p.olat, q.olat) << k;
        EXPECT_EQ(p.olon, q.olon) << k;
        EXPECT_EQ(p.olvl, q.olvl) << k;
        EXPECT_EQ(p.qtrm, q.qtrm) << k;
        EXPECT_EQ(p.area, q.area) << k;
        EXPECT_EQ(p.ptyp, q.ptyp) << k;
        EXPECT_EQ(p.dxyp, q.dxyp) << k;
        EXPECT_EQ(p.dzp, q.dzp) << k;
        EXPECT_EQ(p.ibmn, q.ibmn) << k;
    }
    EXPECT_EQ(a.nhrs, b.nhrs);
    EXPECT_EQ(a.maxpage, b.maxpage);
    EXPECT_EQ(a.back, b.back);
    EXPECT_EQ(a.kvel, b.kvel);
    EXPECT_EQ(a.zdata, b.zdata);
    EXPECT_EQ(a.zmdl, b.zmdl);
    EXPECT_EQ(a.ngrd, b.ngrd);
    EXPECT_EQ(a.ntim, b.ntim);
    ASSERT_EQ(a.files.size(), b.files.size());
    for (size_t k = 0; k < a.files.size(); ++k) {
        EXPECT_EQ(a.files[k].dir, b.files[k].dir);
        EXPECT_EQ(a.files[k].meteo, b.files[k].meteo);
        EXPECT_EQ(a.zmdlt[k], b.zmdlt[k]);
    }
    ASSERT_EQ(a.numtyp, b.numtyp);
    for (int k = 1; k <= a.numtyp; ++k) {
        const pset &p = a.dirt(k), &q = b.dirt(k);
        EXPECT_EQ(p.ident, q.ident);
        EXPECT_EQ(p.qrate, q.qrate);
        EXPECT_EQ(p.qhrs, q.qhrs);
        expect_same_time(p.start, q.start, "pollutant start");
        const bool pf[] = {p.dowet, p.dodry, p.dorad, p.dores, p.dogas, p.dogrv, p.dosus, p.dovol};
        const bool qf[] = {q.dowet, q.dodry, q.dorad, q.dores, q.dogas, q.dogrv, q.dosus, q.dovol};
        for (int j = 0; j < 8; ++j) EXPECT_EQ(pf[j], qf[j]) << "flag " << j << " of pollutant " << k;
        const float pv[] = {p.wetin, p.wetlo, p.wetgas, p.henry, p.dryvl, p.pdens, p.pdiam,
                            p.shape, p.rhalf, p.gpmol, p.acvty, p.difty, p.srate};
        const float qv[] = {q.wetin, q.wetlo, q.wetgas, q.henry, q.dryvl, q.pdens, q.pdiam,
                            q.shape, q.rhalf, q.gpmol, q.acvty, q.difty, q.srate};
        for (int j = 0; j < 13; ++j) EXPECT_EQ(pv[j], qv[j]) << "constant " << j << " of pollutant " << k;
    }
    ASSERT_EQ(a.numgrd, b.numgrd);
    for (int k = 1; k <= a.numgrd; ++k) {
        const cset &p = a.conc(k), &q = b.conc(k);
        EXPECT_EQ(p.dir, q.dir);
        EXPECT_EQ(p.file, q.file);
        EXPECT_EQ(p.numb_lat, q.numb_lat);
        EXPECT_EQ(p.numb_lon, q.numb_lon);
        EXPECT_EQ(p.delt_lat, q.delt_lat);
        EXPECT_EQ(p.delt_lon, q.delt_lon);
        EXPECT_EQ(p.size, q.size);
        EXPECT_EQ(p.x1y1_lat, q.x1y1_lat);
        EXPECT_EQ(p.x1y1_lon, q.x1y1_lon);
        EXPECT_EQ(p.snap, q.snap);
        ASSERT_EQ(p.levels, q.levels);
        for (int j = 0; j < p.levels; ++j) EXPECT_EQ(p.height[j], q.height[j]);
        expect_same_time(p.start, q.start, "sampling start");
        expect_same_time(p.stop, q.stop, "sampling stop");
        expect_same_time(p.delta, q.delta, "sampling interval");
        expect_same_time(p.now, q.now, "sampling now");
    }
    EXPECT_EQ(a.cgsize, b.cgsize);
    EXPECT_EQ(a.cdep, b.cdep);
    EXPECT_EQ(a.rdep, b.rdep);
    EXPECT_EQ(a.sdep, b.sdep);
}

}  // namespace

TEST_F(Control, DecodedLines) {
    struct Case {
        std::string line;
        bool real;        // decodr (8 values, 130 columns) or decodi (5, 80)
        int n;            // arguments passed
        std::vector<double> expect;  // after the read; the arguments start at -1
        bool ok;
    };
    const std::string far(77, ' ');
    const std::vector<Case> cases = {
        {"12 6 # a comment", false, 5, {12, 6, -1, -1, -1}, true},
        {"#12 6", false, 5, {}, false},         // "#" in column 1 is data
        {"12 6#", false, 5, {12, -1, -1, -1, -1}, true},  // one character against "#"
        {"12 66#", false, 5, {}, false},        // read together with the "#"
        {"5#", false, 2, {-1, -1}, true},
        {"5 #", false, 2, {5, -1}, true},
        {"1 2 3 4 5 6 7", false, 5, {1, 2, 3, 4, 5}, true},
        {"1 2 3", false, 2, {1, 2}, true},
        {"1 / 3", false, 3, {1, -1, 3}, true},  // a lone slash keeps its argument
        {"", false, 5, {-1, -1, -1, -1, -1}, true},
        {"   24", false, 5, {24, -1, -1, -1, -1}, true},
        {"1,2 3", false, 3, {1, 3, -1}, true},
        {"12 6\r", false, 2, {12, 6}, true},     // CR LF read as LF
        {far + "5 7", false, 2, {5, -1}, true},  // a value in the last column is not taken
        {far + "  5", false, 2, {-1, -1}, true}, // beyond the 80 columns
        {"1 x", false, 2, {}, false},
        {"2.5", false, 1, {}, false},
        {"24", true, 2, {24, -1}, true},
        {"-24 600", true, 2, {-24, 600}, true},
        {"1 2 3 4 5 6 7 8 9", true, 8, {1, 2, 3, 4, 5, 6, 7, 8}, true},
        {"40.5 -90.25 2.5e1 #x", true, 8, {40.5, -90.25, 25, -1, -1, -1, -1, -1}, true},
        {std::string(110, ' ') + "9", true, 1, {9}, true},  // decodr sees 130 columns
        {"4O.0", true, 1, {}, false},
    };
    for (const Case& c : cases) {
        write_file("LINE", c.line + "\n");
        ASSERT_TRUE(open_text_in(funits::kControl, "LINE"));
        std::vector<double> got;
        bool ok = true;
        try {
            if (c.real) {
                float v[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
                if (c.n == 1) decodr(funits::kControl, {&v[0]});
                if (c.n == 2) decodr(funits::kControl, {&v[0], &v[1]});
                if (c.n == 8) decodr(funits::kControl, {&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7]});
                got.assign(v, v + c.n);
            } else {
                int32_t v[5] = {-1, -1, -1, -1, -1};
                if (c.n == 1) decodi(funits::kControl, {&v[0]});
                if (c.n == 2) decodi(funits::kControl, {&v[0], &v[1]});
                if (c.n == 3) decodi(funits::kControl, {&v[0], &v[1], &v[2]});
                if (c.n == 5) decodi(funits::kControl, {&v[0], &v[1], &v[2], &v[3], &v[4]});
                got.assign(v, v + c.n);
            }
        } catch (const StopRequest& r) {
            ok = false;
            EXPECT_NE(r.status, 0);
            EXPECT_NE(r.text.find("LINE"), std::string::npos) << r.text;
        }
        close_all_units();
        EXPECT_EQ(ok, c.ok) << "'" << c.line << "'";
        if (ok && c.ok) {
            EXPECT_EQ(got, c.expect) << "'" << c.line << "'";
        }
    }
    // End of the stream.
    write_file("LINE", "");
    ASSERT_TRUE(open_text_in(funits::kControl, "LINE"));
    int32_t v = 0;
    StopRequest r = expect_stop([&] { decodi(funits::kControl, {&v}); });
    EXPECT_NE(r.text.find("end of file"), std::string::npos);
}

TEST_F(Control, StartAndLocations) {
    struct Case {
        std::string text;
        std::vector<int32_t> start;
        int32_t nloc;
    };
    for (const Case& c : std::vector<Case>{{"95 10 16 5\n2\n", {95, 10, 16, 5, 0}, 2},
                                           {"\n1\n", {0, 0, 0, 0, 0}, 1},
                                           {"2024 1 2 3 45  # start\n3 # sources\n", {2024, 1, 2, 3, 45}, 3}}) {
        control(c.text);
        int32_t nloc = 0, iunit = 0, v[5] = {9, 9, 9, 9, 9};
        datset(nloc, v[0], v[1], v[2], v[3], v[4], iunit, 0, "");
        EXPECT_EQ(iunit, funits::kControl);
        EXPECT_EQ(std::vector<int32_t>(v, v + 5), c.start) << c.text;
        EXPECT_EQ(nloc, c.nloc);
        close_all_units();
    }
    // The job suffix selects CONTROL.<suffix>.
    write_file("CONTROL.abc", "10 1 1 0\n4\n");
    int32_t nloc = 0, iunit = 0, v[5] = {};
    datset(nloc, v[0], v[1], v[2], v[3], v[4], iunit, 3, "abc def");
    EXPECT_EQ(v[0], 10);
    EXPECT_EQ(nloc, 4);
    close_all_units();
    // A count of sources of 0 or below ends the run.
    for (const char* text : {"10 1 1 0\n0\n", "10 1 1 0\n-2\n"}) {
        control(text);
        testing::internal::CaptureStdout();
        StopRequest r = expect_stop([&] { datset(nloc, v[0], v[1], v[2], v[3], v[4], iunit, 0, ""); });
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(r.code, 900);
        EXPECT_NE(out.find("number of starting locations must be at least 1"), std::string::npos);
    }
}

namespace {
struct RunSet {
    Array<rset> spot;
    int32_t nhrs = 0, maxpage = 0, ngrd = 0, ntim = 0, kvel = 0;
    float zmdl = 0, zdata = 0;
    bool back = false;
};
RunSet runset_from(int32_t nloc) {
    RunSet r;
    r.spot.allocate(nloc);
    r.spot(1).ibyr = 95;
    r.spot(1).ibmo = 10;
    r.spot(1).ibda = 16;
    r.spot(1).ibhr = 5;
    r.spot(1).ibmn = 30;
    runset(r.spot, nloc, r.nhrs, r.maxpage, r.ngrd, r.ntim, r.zmdl, r.zdata, r.back, funits::kControl, r.kvel);
    return r;
}
}  // namespace

TEST_F(Control, LocationsRunTimeTopAndFiles) {
    control("35.0 -80.0\n36.0 -81.0 500.0 0 0 2.6 1.5 0.5\n37.0\n24\n2\n-20000.0\n2 2\n"
            " ./a/\nf1\n./b/\n  f2\n./c/\nf3\n./d/\nf4\n");
    RunSet r = runset_from(3);
    EXPECT_EQ(r.spot(1).olvl, 50.0f);
    EXPECT_EQ(r.spot(1).ptyp, 0);
    EXPECT_EQ(r.spot(2).olvl, 500.0f);
    EXPECT_EQ(r.spot(2).ptyp, 3);
    EXPECT_EQ(r.spot(2).dxyp, 1.5f);
    EXPECT_EQ(r.spot(2).dzp, 0.5f);
    EXPECT_EQ(r.spot(3).olat, 37.0f);
    EXPECT_EQ(r.spot(3).olon, -81.0f);
    EXPECT_EQ(r.spot(3).olvl, 500.0f);
    EXPECT_EQ(r.spot(3).ptyp, 0);
    EXPECT_EQ(r.spot(3).ibmn, 30);
    EXPECT_EQ(r.spot(3).ibyr, 95);
    EXPECT_EQ(r.nhrs, 24);
    EXPECT_EQ(r.maxpage, 1440);
    EXPECT_FALSE(r.back);
    EXPECT_EQ(r.kvel, 2);
    EXPECT_EQ(r.zmdl, 25000.0f);
    EXPECT_EQ(r.ngrd, 2);
    EXPECT_EQ(r.ntim, 2);
    const char* names[4][2] = {{"./a/", "f1"}, {"./b/", "f2"}, {"./c/", "f3"}, {"./d/", "f4"}};
    for (int kg = 1; kg <= 2; ++kg)
        for (int kt = 1; kt <= 2; ++kt) {
            EXPECT_EQ(file(kg, kt).dir, names[(kg - 1) * 2 + kt - 1][0]);
            EXPECT_EQ(file(kg, kt).meteo, names[(kg - 1) * 2 + kt - 1][1]);
            EXPECT_EQ(drec(kg, kt).zmdlt, 20000.0f);
        }
    close_all_units();

    control("40 -90 10\n-24 600\n0\n30000.0\n2 # one file each\n./\nx\n./\ny\n");
    r = runset_from(1);
    EXPECT_TRUE(r.back);
    EXPECT_EQ(r.nhrs, 24);
    EXPECT_EQ(r.maxpage, 600);
    EXPECT_EQ(r.zmdl, 30000.0f);
    EXPECT_EQ(r.ngrd, 2);
    EXPECT_EQ(r.ntim, 1);
    EXPECT_EQ(drec(1, 1).zmdlt, 20000.0f);
    EXPECT_EQ(drec(2, 1).zmdlt, 20000.0f);
    EXPECT_EQ(file(2, 1).meteo, "y");
}

TEST_F(Control, RunsetStops) {
    struct Case {
        std::string text;
        std::string out;
    };
    const std::vector<Case> cases = {
        {"40 -90 15000\n48\n0\n10000.0\n1\n./\nx\n",
         " *ERROR* runset: Start height above mdl domain\n    Source - 1    Height - 15000.0\n"
         "    Model top ht - 10000.0\n"},
        {"40 -90\n48\n0\n10000.0\n61\n", " *ERROR* runset: Numb meteo grids exceed DEFGRID limit - 60\n"},
        {"40 -90\n48\n0\n10000.0\n0\n", " *ERROR* runset: Number of input meteorology grids = zero\n"},
        {"40 -90\n48\n0\n10000.0\n-1\n", " *ERROR* runset: Number of input meteorology grids below one - -1\n"},
        {"40 -90\n48\n0\n10000.0\n1 61\n", " *ERROR* runset: Numb meteo times exceed DEFGRID limit - 60\n"},
        {"40 -90\n48\n0\n10000.0\n1 0\n", " *ERROR* runset: Number of meteorology time periods = zero\n"},
        {"40 -90\n48\n0\n10000.0\n2 -3\n", " *ERROR* runset: Number of meteorology time periods below one - -3\n"},
        {"40 -90\n1e10\n", "run time out of range"},
    };
    for (const Case& c : cases) {
        control(c.text);
        testing::internal::CaptureStdout();
        StopRequest r = expect_stop([&] { runset_from(1); });
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(r.code, 900) << c.text;
        EXPECT_NE(out.find(c.out), std::string::npos) << c.text << "\n" << out;
    }
    // A file list that ends early.
    control("40 -90\n48\n0\n10000.0\n1 2\n./\nx\n./\n");
    StopRequest r = expect_stop([&] { runset_from(1); });
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.text.find("end of file"), std::string::npos);
}

TEST_F(Control, PollutantsAndRelativeStarts) {
    // Month 0 counts day and hour from the run start (1995-10-16 05:00).
    control("AB\n2.5\n3.0\n0 0 1 20 15\nCDEFG\n4.0\n2.0\n96 2 28 23 0\n\n/\n/\n00 00 00 -6\n");
    Array<pset> dirt(3);
    emsset(dirt, 3, funits::kControl, 95, 10, 16, 5, true);
    EXPECT_EQ(dirt(1).ident, "AB  ");
    EXPECT_EQ(dirt(1).qrate, 2.5f);
    EXPECT_EQ(dirt(1).qhrs, -3.0f);  // backward run
    EXPECT_EQ(dirt(1).start.macc, chrono_minutes(1995, 10, 18, 1, 15));
    EXPECT_EQ(dirt(1).start.da, 18);
    EXPECT_EQ(dirt(1).start.hr, 1);
    EXPECT_EQ(dirt(2).ident, "CDEF");
    EXPECT_EQ(dirt(2).start.macc, chrono_minutes(1996, 2, 28, 23, 0));
    // An empty identifier line; a slash keeps the previous pollutant's values.
    EXPECT_EQ(dirt(3).ident, "    ");
    EXPECT_EQ(dirt(3).qrate, 4.0f);
    EXPECT_EQ(dirt(3).qhrs, -2.0f);
    EXPECT_EQ(dirt(3).start.macc, chrono_minutes(1995, 10, 15, 23, 0));
    EXPECT_EQ(dirt(3).start.yr, 95);
    EXPECT_EQ(dirt(3).start.mo, 10);
}

// A relative release start takes the values missing from its line as 0.
TEST_F(Control, RelativeStartWithValuesMissing) {
    const struct {
        const char* line;
        int32_t macc;
    } cases[] = {
        {"00 00", chrono_minutes(1995, 10, 16, 5, 0)},
        {"0 0 2", chrono_minutes(1995, 10, 18, 5, 0)},
        {"0 0 0 -6", chrono_minutes(1995, 10, 15, 23, 0)},
    };
    for (const auto& c : cases) {
        control(std::string("AB\n1.0\n1.0\n") + c.line + "\n");
        Array<pset> dirt(1);
        emsset(dirt, 1, funits::kControl, 95, 10, 16, 5, false);
        EXPECT_EQ(dirt(1).start.macc, c.macc) << c.line;
        close_all_units();
    }
}

// Release starts and run starts the clock cannot hold, negative years and
// months out of range stop with code 900, naming the record.
TEST_F(Control, StartTimesOutOfRangeNameTheirRecord) {
    const struct {
        const char* text;
        bool datset;
        const char* out;
    } cases[] = {
        {"AB\n1\n1\n0 0 2147483647 0 0\n", false,
         "out of the calendar's range in the release start time of pollutant 1 (record 10)"},
        {"AB\n1\n1\n0 0 0 2147483647 0\n", false,
         "out of the calendar's range in the release start time of pollutant 1 (record 10)"},
        {"AB\n1\n1\n0 0 -2147483648 -2147483648 -2147483648\n", false,
         "out of the calendar's range in the release start time of pollutant 1 (record 10)"},
        // Hours whose minutes the clock cannot count.
        {"AB\n1\n1e38\n0 0 0 0 0\n", false, "hours of emission out of range for pollutant 1 - 1e+38"},
        {"AB\n1\nnan\n0 0 0 0 0\n", false,
         " *ERROR* CONTROL: value not a finite number in record 10, the hours of emission of pollutant 1 (a real) - "
         "NaN"},
        {"AB\n-inf\n1\n0 0 0 0 0\n", false,
         " *ERROR* CONTROL: value not a finite number in record 10, the emission rate of pollutant 1 (a real) - "
         "-Inf"},
        {"AB\n1\n1\n95 13 1 0 0\n", false,
         " *ERROR* tm2min: month out of range (1-12) - 13\n in the release start time of pollutant 1"},
        {"AB\n1\n1\n-74 10 1 0 0\n", false, "year below 0 in the release start time of pollutant 1"},
        {"-74 10 16 5\n1\n", true, "year below 0 in the starting time (record 1) - -74"},
        {"-2147483648 10 16 5\n1\n", true, "year below 0 in the starting time (record 1)"},
        {"95 -3 16 5\n1\n", true, " *ERROR* tm2min: month out of range (1-12) - -3\n in the starting time"},
        {"95 10 2147483647 5\n1\n", true, "out of the calendar's range in the starting time (record 1)"},
    };
    for (const auto& c : cases) {
        control(c.text);
        testing::internal::CaptureStdout();
        StopRequest r = expect_stop([&] {
            if (c.datset) {
                int32_t nloc = 0, iunit = 0, v[5] = {};
                datset(nloc, v[0], v[1], v[2], v[3], v[4], iunit, 0, "");
            } else {
                Array<pset> dirt(1);
                emsset(dirt, 1, funits::kControl, 95, 10, 16, 5, true);
            }
        });
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(r.code, 900) << c.text;
        EXPECT_NE(out.find(c.out), std::string::npos) << c.text << "\n" << out;
        close_all_units();
    }
}

TEST_F(Control, CountsOfPollutantsAndGrids) {
    control("3\n2 # grids\n");
    int32_t numtyp = 0, numgrd = 0;
    read_numtyp(funits::kControl, numtyp);
    read_numgrd(funits::kControl, numgrd);
    EXPECT_EQ(numtyp, 3);
    EXPECT_EQ(numgrd, 2);
    close_all_units();
    for (const char* text : {"0\n", "-1\n"}) {
        control(text);
        testing::internal::CaptureStdout();
        StopRequest r = expect_stop([&] { read_numgrd(funits::kControl, numgrd); });
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(r.code, 900);
        EXPECT_NE(out.find("number of concentration grids must be at least 1"), std::string::npos);
        close_all_units();
    }
    control("x\n");
    StopRequest r = expect_stop([&] { read_numtyp(funits::kControl, numtyp); });
    EXPECT_NE(r.status, 0);
}

namespace {
// Record 12 in file mode for a run starting 1995-10-16 05:00.
struct ConsetRun {
    Array<cset> conc;
    float cgsize = 1000.0f;
    std::string out;
};
ConsetRun conset_from(int32_t numgrd, int32_t cpack = 1, bool back = false, float olat = 40.0f,
                      float olon = -90.0f, int32_t vcoord = 1) {
    ConsetRun r;
    r.conc.allocate(numgrd);
    testing::internal::CaptureStdout();
    try {
        conset(r.conc, 25000.0f, numgrd, funits::kControl, r.cgsize, cpack, olat, olon, 95, 10, 16, 5, back,
               vcoord);
    } catch (...) {
        testing::internal::GetCapturedStdout();
        throw;
    }
    r.out = testing::internal::GetCapturedStdout();
    return r;
}
std::string grid_text(const std::string& centre, const std::string& spacing, const std::string& span,
                      const std::string& file = "cdump", const std::string& levels = "1\n100",
                      const std::string& start = "0 0 0 0 0", const std::string& stop = "0 0 0 0 0",
                      const std::string& interval = "0 12 0") {
    return centre + "\n" + spacing + "\n" + span + "\n./\n" + file + "\n" + levels + "\n" + start + "\n" + stop +
           "\n" + interval + "\n";
}
}  // namespace

TEST_F(Control, ConcentrationGridGeometry) {
    ASSERT_TRUE(open_text_out(funits::kZktMessage, "ZKTmessage"));
    // Spacing 1 by 1, spans 0: the whole globe.
    control(grid_text("0.0 0.0", "1.0 1.0", "0.0 0.0"));
    ConsetRun r = conset_from(1);
    const cset& g = r.conc(1);
    EXPECT_EQ(g.x1y1_lat, -90.0f);
    EXPECT_EQ(g.x1y1_lon, -180.0f);
    EXPECT_EQ(g.numb_lat, 182);
    EXPECT_EQ(g.numb_lon, 361);
    EXPECT_EQ(r.out, "");  // the source is on the grid
    // The centre (0, 0) stood for the source at 40 N: the size uses its latitude.
    const double across = 111.198326 * std::cos(40.0 / 57.29583);
    EXPECT_NEAR(g.size, across, 1e-4);
    EXPECT_NEAR(r.cgsize, across, 1e-4);
    close_unit(funits::kControl);

    // A centre at 40 N, spacing 0.5, spans 10 by 20.
    control(grid_text("40.0 -90.0", "0.5 0.5", "10.0 20.0"));
    r = conset_from(1);
    EXPECT_EQ(r.conc(1).numb_lat, 21);
    EXPECT_EQ(r.conc(1).numb_lon, 41);
    EXPECT_EQ(r.conc(1).x1y1_lat, 35.0f);
    EXPECT_EQ(r.conc(1).x1y1_lon, -100.0f);
    EXPECT_NEAR(r.conc(1).size, 0.5 * across, 1e-4);
    close_unit(funits::kControl);

    // West of -180 wraps; a source off the grid is warned about.
    control(grid_text("10.0 -175.0", "1.0 1.0", "10.0 20.0"));
    r = conset_from(1);
    EXPECT_EQ(r.conc(1).x1y1_lon, 175.0f);
    EXPECT_EQ(r.out, " WARNING conset: source point not on concentration grid # 1\n");
    close_unit(funits::kControl);

    // Point receptors: every grid is its centre, and grids may share a file.
    control(grid_text("41.0 -91.0", "0.5 0.5", "10.0 20.0") + grid_text("42.0 -92.0", "0.1 0.1", "0 0"));
    r = conset_from(2, 2);
    EXPECT_EQ(r.conc(1).numb_lat, 1);
    EXPECT_EQ(r.conc(1).numb_lon, 1);
    EXPECT_EQ(r.conc(1).x1y1_lat, 41.0f);
    EXPECT_EQ(r.conc(1).x1y1_lon, -91.0f);
    EXPECT_EQ(r.conc(2).x1y1_lat, 42.0f);
    EXPECT_EQ(r.conc(2).numb_lon, 1);
}

TEST_F(Control, SamplingTimesForwardAndBackward) {
    ASSERT_TRUE(open_text_out(funits::kZktMessage, "ZKTmessage"));
    struct Case {
        std::string start, stop;
        bool back;
        int32_t start_min, stop_min;
    };
    const int32_t run = chrono_minutes(1995, 10, 16, 5, 0);
    const std::vector<Case> cases = {
        {"0 0 0 6 0", "0 0 0 0 0", false, run + 360, chrono_minutes(1996, 10, 16, 5, 0)},
        {"0 0 0 6 0", "0 0 0 0 0", true, run - 360, chrono_minutes(1994, 10, 16, 5, 0)},
        {"0 0 0 6 30", "0 0 1 -24 0", false, run + 360, run},  // sum -23: relative
        {"0 0 0 0 0", "0 0 1 -24 0", true, run, run - 2 * 1440},
        {"95 10 17 0 15", "1995 12 31 23 59", false, chrono_minutes(1995, 10, 17, 0, 15),
         chrono_minutes(1995, 12, 31, 23, 59)},
        {"0 0 0 0", "0 0 2", false, run, run + 2 * 1440},
    };
    for (const Case& c : cases) {
        control(grid_text("40 -90", "1 1", "10 10", "cdump", "1\n100", c.start, c.stop));
        ConsetRun r = conset_from(1, 1, c.back);
        EXPECT_EQ(r.conc(1).start.macc, c.start_min) << c.start << " / " << c.stop << " back " << c.back;
        EXPECT_EQ(r.conc(1).stop.macc, c.stop_min) << c.start << " / " << c.stop << " back " << c.back;
        // Normalised back to a date-time with a two-digit year.
        int32_t y, m, d, h, mn;
        tm2day(c.stop_min, y, m, d, h, mn);
        EXPECT_EQ(r.conc(1).stop.yr, y);
        EXPECT_EQ(r.conc(1).stop.da, d);
        EXPECT_EQ(r.conc(1).stop.hr, h);
        EXPECT_EQ(r.conc(1).now.macc, c.start_min);
        close_unit(funits::kControl);
    }
    close_unit(funits::kZktMessage);
    const std::vector<std::string> zkt = read_lines("ZKTmessage");
    ASSERT_EQ(zkt.size(), 12u * cases.size());
    EXPECT_EQ(zkt[0], " CONC(1)%START%YR:  95");
    EXPECT_EQ(zkt[3], " CONC(1)%START%HR:  11");
    EXPECT_EQ(zkt[5], " CONC(1)%STOP%YR:  96");
    EXPECT_EQ(zkt[10], " CONC(1)%START%MACC:  " + std::to_string(run + 360));
    EXPECT_EQ(zkt[11], " CONC(1)%STOP%MACC:  " + std::to_string(chrono_minutes(1996, 10, 16, 5, 0)));
}

TEST_F(Control, LevelsIntervalsAndGridKinds) {
    ASSERT_TRUE(open_text_out(funits::kZktMessage, "ZKTmessage"));
    control(grid_text("40 -90", "1 1", "10 10", "c1", "3\n0 100\n5000", "0 0 0 0 0", "0 0 0 0 0", "0 3 30") +
            grid_text("40 -90", "1 1", "10 10", "c2", "1\n10", "0 0 0 0 0", "0 0 0 0 0", "-3 1 0"));
    ConsetRun r = conset_from(2, 1, false, 40.0f, -90.0f, 2);
    EXPECT_EQ(r.conc(1).levels, 3);
    EXPECT_EQ(r.conc(1).height[2], 5000);
    EXPECT_EQ(r.conc(1).delta.mn, 0);
    EXPECT_EQ(r.conc(1).delta.macc, 180);
    EXPECT_EQ(r.conc(2).snap, -180);
    EXPECT_EQ(r.conc(2).delta.macc, 60);
    EXPECT_EQ(r.out,
              " WARNING conset: vcoord= 2, for height check using ZMDL= 25000.0\n"
              " WARNING conset: averaging >1 hr requires zero minutes field\n"
              " Resetting averaging minutes to zero on grid # 1\n"
              " WARNING conset: vcoord= 2, for height check using ZMDL= 25000.0\n");
    close_unit(funits::kControl);

    // A maximum grid beside a snapshot grid passes; two maximum grids stop.
    control(grid_text("40 -90", "1 1", "10 10", "c1", "1\n10", "0 0 0 0 0", "0 0 0 0 0", "2 1 0") +
            grid_text("40 -90", "1 1", "10 10", "c2", "1\n10", "0 0 0 0 0", "0 0 0 0 0", "1 1 0"));
    r = conset_from(2);
    EXPECT_EQ(r.conc(1).snap, 2);
    close_unit(funits::kControl);

    struct Case {
        std::string text;
        int code;
        std::string out;
        int32_t cpack = 1;
        bool back = false;
    };
    const std::string lvl = "1\n100", none = "0 0 0 0 0";
    const std::vector<Case> cases = {
        {grid_text("40 -90", "1 1", "10 10", "c1", "1\n10", "0 0 0 0 0", "0 0 0 0 0", "2 1 0") +
             grid_text("40 -90", "1 1", "10 10", "c2", "1\n10", "0 0 0 0 0", "0 0 0 0 0", "2 1 0"),
         -1,
         " *ERROR* conset: maximum concentration grid defined for # 1\n"
         " Requires definition of an identical snapshot or average grid!\n"},
        {grid_text("40 -90", "1 1", "10 10", "same") + grid_text("40 -90", "1 1", "10 10", "same"), 900,
         " *ERROR* conset: Concentration dir/file names identical\n 2 ./ same\n 1 ./ same\n"},
        {grid_text("40 -90", "1 1", "10 10", "c", "100\n"), 900, " *ERROR* conset: Number of levels exceed limit\n"},
        {grid_text("40 -90", "1 1", "10 10", "c", "0\n"), 900, "Number of levels must be at least 1 - 0"},
        {grid_text("40 -90", "1 1", "10 10", "c", "2\n100 0"), 900, " *ERROR* conset: height=0 should be level=1\n"},
        {grid_text("40 -90", "1 1", "10 10", "c", "1\n25001"), 900, " *ERROR* conset: level above model top\n"},
        {grid_text("40 -90", "0 1", "10 10"), 900, "grid spacing must be above zero on grid # 1"},
        {grid_text("40 -90", "1 1", "10 10", "c", "1\n100", "95 13 1 0 0"), 900,
         " *ERROR* tm2min: month out of range (1-12) - 13\n"
         " in the sampling start time of concentration grid 1 (record 12)\n"},
        // Point receptors too need a spacing above 0 (their cell size).
        {grid_text("40 -90", "0 0", "10 10"), 900, "grid spacing must be above zero on grid # 1", 2},
        {grid_text("40 -90", "1 -1", "10 10"), 900, "grid spacing must be above zero on grid # 1", 2},
        // Relative times summed beyond the 4-byte clock, and the most
        // negative day in a backward run.
        {grid_text("40 -90", "1 1", "10 10", "c", lvl, "0 0 2147483647 0 0"), 900,
         "out of the calendar's range in the sampling start time of concentration grid 1"},
        {grid_text("40 -90", "1 1", "10 10", "c", lvl, none, "0 0 0 2147483647 0"), 900,
         "out of the calendar's range in the sampling stop time of concentration grid 1"},
        {grid_text("40 -90", "1 1", "10 10", "c", lvl, "0 0 -2147483648 0 0"), 900,
         "out of the calendar's range in the sampling start time of concentration grid 1", 1, true},
        {grid_text("40 -90", "1 1", "10 10", "c", lvl, "-74 10 1 0 0"), 900,
         "year below 0 in the sampling start time of concentration grid 1"},
        // Intervals and hourly kinds beyond the clock's minutes.
        {grid_text("40 -90", "1 1", "10 10", "c", "1\n100", "0 0 0 0 0", "0 0 0 0 0", "0 99999999 0"), 900,
         " *ERROR* conset: sampling interval out of range on grid # 1\n"},
        {grid_text("40 -90", "1 1", "10 10", "c", "1\n100", "0 0 0 0 0", "0 0 0 0 0", "-99999999 1 0"), 900,
         " *ERROR* conset: sampling interval out of range on grid # 1\n"},
    };
    for (const Case& c : cases) {
        control(c.text);
        testing::internal::CaptureStdout();
        StopRequest s = expect_stop([&] {
            Array<cset> conc(2);
            float cgsize = 100.0f;
            conset(conc, 25000.0f, 2, funits::kControl, cgsize, c.cpack, 40.0f, -90.0f, 95, 10, 16, 5, c.back,
                   1);
        });
        const std::string out = testing::internal::GetCapturedStdout();
        if (c.code < 0) {
            EXPECT_FALSE(s.has_code);
            EXPECT_EQ(s.status, 1);
        } else {
            EXPECT_EQ(s.code, c.code);
        }
        EXPECT_NE(out.find(c.out), std::string::npos) << c.text << "\n" << out;
        ASSERT_TRUE(open_text_out(funits::kZktMessage, "ZKTmessage"));
    }

    // A maximum grid with two average or snapshot grids passes; with three
    // the run stops without a code.
    for (const int others : {2, 3}) {
        std::string text = grid_text("40 -90", "1 1", "10 10", "max", "1\n10", "0 0 0 0 0", "0 0 0 0 0", "2 1 0");
        for (int k = 1; k <= others; ++k)
            text += grid_text("40 -90", "1 1", "10 10", "c" + std::to_string(k), "1\n10", "0 0 0 0 0", "0 0 0 0 0",
                              k == 1 ? "1 1 0" : "0 1 0");
        control(text);
        if (others == 2) {
            r = conset_from(3);
            EXPECT_EQ(r.conc(1).snap, 2);
            close_unit(funits::kControl);
            continue;
        }
        testing::internal::CaptureStdout();
        StopRequest s = expect_stop([&] {
            Array<cset> conc(4);
            float cgsize = 100.0f;
            conset(conc, 25000.0f, 4, funits::kControl, cgsize, 1, 40.0f, -90.0f, 95, 10, 16, 5, false, 1);
        });
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_FALSE(s.has_code);
        EXPECT_EQ(s.status, 1);
        EXPECT_NE(out.find(" *ERROR* conset: maximum concentration grid defined for # 1\n"
                           " Requires one snapshot or average grid ... not multiple!\n"),
                  std::string::npos)
            << out;
    }
}

TEST_F(Control, DepositionFlags) {
    control("3\n"
            "0 0 0\n0 0 0 0 0\n1.0 0 0\n0\n0\n"                 // gas: wet removal from the Henry constant
            "1.0 2.5 1.0\n0 -64 0 0 0\n0.5 1e-5 2e-6\n10\n0\n"  // settling particle
            "1.0 2.5 1.0\n0.01 64 0 0 0\n0 0 0\n0\n1e-6\n");    // explicit velocity
    Array<pset> dirt(3);
    bool cdep = true, rdep = true, sdep = true;
    testing::internal::CaptureStdout();
    depset(dirt, 3, funits::kControl, cdep, rdep, sdep);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    const pset &a = dirt(1), &b = dirt(2), &c = dirt(3);
    EXPECT_TRUE(a.dogas);
    EXPECT_FALSE(a.dogrv);
    EXPECT_FALSE(a.dores);  // gas with gpmol 0
    EXPECT_TRUE(a.dowet);
    EXPECT_EQ(a.wetgas, 1.0f);

    EXPECT_FALSE(b.dogas);
    EXPECT_TRUE(b.dogrv);
    EXPECT_TRUE(b.dovol);
    EXPECT_EQ(b.gpmol, 64.0f);
    EXPECT_TRUE(b.dores);
    EXPECT_EQ(b.wetgas, 0.0f);  // a particle takes no Henry constant
    EXPECT_EQ(b.wetin, 1e-5f);
    EXPECT_TRUE(b.dowet);
    EXPECT_TRUE(b.dorad);
    EXPECT_FALSE(b.dosus);

    EXPECT_TRUE(c.dodry);
    EXPECT_FALSE(c.dogrv);
    EXPECT_FALSE(c.dores);
    EXPECT_FALSE(c.dovol);
    EXPECT_TRUE(c.dosus);
    EXPECT_TRUE(cdep);
    EXPECT_TRUE(rdep);
    EXPECT_TRUE(sdep);
    close_all_units();

    // A count other than the number of pollutants is replaced, with a warning.
    control("2\n0 0 0\n0 0 0 0 0\n0 0 0\n0\n0\n");
    Array<pset> one(1);
    testing::internal::CaptureStdout();
    depset(one, 1, funits::kControl, cdep, rdep, sdep);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), " WARNING depset: # pollutants defined - 1\n");
    EXPECT_FALSE(cdep);
    EXPECT_FALSE(rdep);
    EXPECT_FALSE(sdep);
}

namespace {
const char* kSmallAnswers =
    "24 7 15 12\n1\n40.0 -90.0 10.0\n24\n0\n10000.0\n1\n./\nmetdata.bin\n"
    "1\nTEST\n1.0\n1.0\n0 0 0 0 0\n"
    "1\n40.0 -90.0\n0.5 0.5\n10.0 20.0\n./\ncdump\n1\n100\n24 7 15 12 0\n24 7 16 12 0\n0 24 0\n"
    "1\n0.0 0.0 0.0\n0.0 0.0 0.0 0.0 0.0\n0.0 0.0 0.0\n0.0\n0.0\n";

const char* kSmallPrompts = R"( Enter starting time (year, month, day, hour)
 0 0 0 0
 Enter number of starting locations
 1
 Enter starting location (lat, lon, m-agl)
 40.0 -90.0 50.0
 Enter total run time (hours)
 48
 Vertical (0:data 1:isob 2:isen 3:dens 4:sigma 5:diverg 6:eta)
 0
 Top of model domain (internal coordinates m-msl)
 10000.0
 Number of input grids
 1
 Enter grid # 1 directory (|...|)
 |main|sub|data|
 Enter grid # 1 file name (?????)
 file_name
 Number of different pollutants
 1
 Pollutant 4-Character Identification
????
 Emission rate (per hour)
 1.0
 Hours of emission
 1.0
 Release start time: year month day hour minute
 24 7 15 12 0
 Number of simultaneous concentration grids
 1
 Enter the follow for grid #: 1
 Center Latitude, Longitude
 40.0 -90.0
 Grid spacing (deg) Latitude, Longitude
 1.0 1.0
 Grid span (deg) Latitude, Longitide
 90.5 180.0
 Enter grid # 1 directory (|...|)
|main|sub|output
 Enter grid # 1 file name (?????)
file_name
 Number of vertical concentration levels
 1
 Height of each level m AGL
 50
 Sampling start time: year month day hour minute
 24 7 15 12 0
 Sampling stop time: year month day hour minute
 25 7 15 12 0
 Sampling interval: type hour minute
 0 24 0
 Enter number of pollutants: 1
 Enter data for Pollutant:TEST
 Define as gas (all zero) or particle
 Diameter (um), density (g/cc), shape (1-2)
 0.0 0.0 0.0
 Dry deposition - 
 ---- explicit ----  --- resistence method --->
 Set velocity (m/s), Gram Molecular WtActivity Ratio, Diffusivity Ratio, Henrys Constant
 0.0 0.0 0.0 0.0 0.0
 Wet removal constants - 
 -- gasses ---   ----------- particles -----------
 Henrys (M/atm), In-cloud (L/L), Below-cloud (1/s)
 0.0 0.0 0.0
 Radioactive decay half-life (days / 0=none)
 0.0
 Deposition resuspension constant (1/m)
 0.0
)";

const char* kSmallStartup = R"( 24  7 15 12
01
    40.000   -90.000    10.000
0024
0
   10000.0
1
./
metdata.bin
           1
TEST
 0.100E+01
     1.000
 24  7 15 12  0
           1
    40.000   -90.000
     0.500     0.500
    10.000    20.000
./
cdump
01
   100
 24  7 15 12  0
 24  7 16 12  0
  0 24  0
01
 0.000E+00 0.000E+00 0.000E+00
 0.000E+00 0.000E+00 0.000E+00 0.000E+00 0.000E+00
 0.000E+00 0.000E+00 0.000E+00
 0.000E+00
 0.000E+00
)";

// Values the specified echo would drop or print as asterisks: the minute,
// optional source values, a negative run time with its maximum age, files
// per grid, a four-digit year, a large level height, a negative molecular
// weight in a full-width field.
const char* kFullAnswers =
    "24 7 15 12 30\n2\n40.5 -90.25 10.0 5.0 100.0 2.6 0.5 0.25\n41.0 -91.0\n-24 600\n0\n2000000.0\n2 2\n"
    "./met1/\na.bin\n./met1/\nb.bin\n./met2/\nc.bin\n./met2/\nd.bin\n"
    "2\nAAAA\n1.5\n2.0\n0 0 0 3 0\nBBBB\n2.5\n3.0\n2024 7 16 0 15\n"
    "2\n40.0 -90.0\n0.5 0.5\n10.0 20.0\n./out/\ncdump\n2\n0 1234567\n24 7 15 12 0\n24 7 14 12 0\n0 3 0\n"
    "45.0 -95.0\n1.0 1.0\n0 0\n./out/\ncdump2\n1\n5000\n24 7 15 0 0\n24 7 14 0 0\n2 6 0\n"
    "2\n1.0 2.5 1.0\n0.0 -64.0 0.0 0.0 0.0\n0.0 1e-5 2e-6\n10.0\n0.0\n"
    "0 0 0\n0.01 0 0 0 0\n1.0 0 0\n0\n1e-6\n";
}  // namespace

TEST_F(Control, InteractivePromptsAndStartup) {
    write_file("ANSWERS", kSmallAnswers);
    ASSERT_TRUE(open_text_in(kStdin, "ANSWERS"));
    testing::internal::CaptureStdout();
    Description d = read_description();
    const std::string prompts = testing::internal::GetCapturedStdout();
    EXPECT_EQ(d.iunit, kStdin);
    EXPECT_EQ(prompts, kSmallPrompts);
    EXPECT_EQ(read_file("STARTUP"), kSmallStartup);
    EXPECT_EQ(d.dirt(1).ident, "TEST");
    EXPECT_TRUE(d.dirt(1).dogas);
}

TEST_F(Control, StartupReadsBackAsControl) {
    write_file("ANSWERS", kFullAnswers);
    ASSERT_TRUE(open_text_in(kStdin, "ANSWERS"));
    testing::internal::CaptureStdout();
    Description typed = read_description();
    testing::internal::GetCapturedStdout();
    close_all_units();

    const std::vector<std::string> startup = read_lines("STARTUP");
    ASSERT_GT(startup.size(), 40u);
    EXPECT_EQ(startup[0], " 24  7 15 12 30");
    EXPECT_EQ(startup[1], "02");
    EXPECT_EQ(startup[2], "    40.500   -90.250    10.000 5.0 100.0 2.6 0.5 0.25");
    EXPECT_EQ(startup[3], "    41.000   -91.000    10.000");
    EXPECT_EQ(startup[4], "-0024 600.0");
    EXPECT_EQ(startup[6], " 2000000.0");
    EXPECT_EQ(startup[7], "2 2");
    const std::string all = read_file("STARTUP");
    EXPECT_EQ(all.find('*'), std::string::npos);
    EXPECT_NE(all.find("\n 24  7 15 15  0\n"), std::string::npos);  // relative start resolved
    EXPECT_NE(all.find("\n2024  7 16  0 15\n"), std::string::npos);
    EXPECT_NE(all.find("\n     0 1234567\n"), std::string::npos);
    EXPECT_NE(all.find("\n 0.000E+00 -0.640E+02 0.000E+00 0.000E+00 0.000E+00\n"), std::string::npos);

    // The typed run, checked against its answers.
    EXPECT_EQ(typed.ibmn, 30);
    EXPECT_EQ(typed.spot(1).ptyp, 3);
    EXPECT_EQ(typed.spot(2).olvl, 10.0f);
    EXPECT_TRUE(typed.back);
    EXPECT_EQ(typed.maxpage, 600);
    EXPECT_EQ(typed.ntim, 2);
    EXPECT_EQ(typed.dirt(1).start.macc, chrono_minutes(2024, 7, 15, 15, 0));
    EXPECT_EQ(typed.dirt(2).start.macc, chrono_minutes(2024, 7, 16, 0, 15));
    EXPECT_EQ(typed.dirt(2).qhrs, -3.0f);
    EXPECT_EQ(typed.conc(2).x1y1_lat, -90.0f);
    EXPECT_EQ(typed.conc(2).numb_lon, 361);

    // STARTUP as CONTROL gives the same run.
    std::filesystem::rename("STARTUP", "CONTROL");
    module_defgrid.reset();
    Description replay = read_description();
    EXPECT_EQ(replay.iunit, funits::kControl);
    expect_same_run(typed, replay);
}

TEST_F(Control, CrLfLinesReadAsLf) {
    write_file("CONTROL", kFullAnswers);
    Description lf = read_description();
    close_all_units();
    std::string crlf;
    for (char ch : std::string(kFullAnswers)) {
        if (ch == '\n') crlf += '\r';
        crlf += ch;
    }
    write_file("CONTROL", crlf);
    module_defgrid.reset();
    Description dos = read_description();
    EXPECT_EQ(dos.files[0].dir, "./met1/");
    EXPECT_EQ(dos.dirt(1).ident, "AAAA");
    EXPECT_EQ(dos.conc(1).file, "cdump");
    expect_same_run(lf, dos);
}
