// Describing packed meteorological files: index header, levels and
// variables, interval, walk to the last period, the older layout, and the
// failures that end the run.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "common/calendar.h"
#include "common/defgrid.h"
#include "common/records.h"
#include "common/stop.h"
#include "common/streams.h"
#include "handmet.h"
#include "metinput/metset.h"
#include "support/metwriter.h"

using namespace karv;
using handmet::Indexed;
using handmet::Level;
using handmet::Old;
using handmet::Period;

namespace {

// Each test writes a file, names it with entry, calls metset through run or run_stop and then
// looks at the catalogue entry (1, 1). Calendar, catalogue and units are global, so SetUp puts
// them in a known state.
struct MetsetTest : ::testing::Test {
    handmet::TempDir tmp{"metset"};
    void SetUp() override {
        tminit();
        module_defgrid.reset();
        close_all_units();
    }
    void TearDown() override { close_all_units(); }

    // Catalogue entry (1, 1) names `name` in the temporary directory.
    void entry(const std::string& name, int32_t offset = 0) {
        file(1, 1).dir = tmp.str();
        file(1, 1).meteo = name;
        // Tests that run metset several times close unit 10 between files, because every entry
        // uses this same number.
        file(1, 1).kunit = 10;
        // A negative offset asks for the southern grid of a file in the older layout.
        drec(1, 1).offset = offset;
    }
    // Runs metset on (1, 1) and returns what it wrote to standard output.
    std::string run() {
        testing::internal::CaptureStdout();
        int32_t kg = 1, kt = 1;
        try {
            metset(kg, kt);
        } catch (...) {
            // The capture has to end before the exception leaves: GoogleTest allows one capture of
            // standard output at a time, so the next one would abort the program.
            testing::internal::GetCapturedStdout();
            throw;
        }
        return testing::internal::GetCapturedStdout();
    }
    // Runs metset expecting a stop; returns the stop and the output.
    StopRequest run_stop(std::string& output) {
        testing::internal::CaptureStdout();
        int32_t kg = 1, kt = 1;
        StopRequest got;
        bool stopped = false;
        try {
            metset(kg, kt);
        } catch (const StopRequest& s) {
            got = s;
            stopped = true;
        }
        output = testing::internal::GetCapturedStdout();
        // Checked after the capture has ended, so that the failure text goes to the real output.
        // The caller then receives a default StopRequest.
        EXPECT_TRUE(stopped) << "metset did not stop";
        return got;
    }
};

using karv::testfs::read_file;

}  // namespace

TEST(FixedFields, IntegersAndRealsAsTheFilesWriteThem) {
    // The start value differs from 0, so the blank field is seen to store a zero rather than leave
    // the variable alone.
    int32_t i = -5;
    EXPECT_TRUE(fixed_int("  ", i));
    EXPECT_EQ(i, 0);
    EXPECT_TRUE(fixed_int(" -7", i));
    EXPECT_EQ(i, -7);
    EXPECT_TRUE(fixed_int("1 2", i));  // blanks are ignored
    EXPECT_EQ(i, 12);
    EXPECT_FALSE(fixed_int("1a", i));
    EXPECT_FALSE(fixed_int(" 1.", i));

    // d is the number of decimals implied when the text has no point: 1250 with d = 2 is 12.5, and
    // a lone 5 with d = 7 is 5e-7. A written point overrides d. An exponent may use E or D or just
    // a sign, so 1.5+02 is 150; with implied decimals it applies after them, so 1234567E+01 with d
    // = 7 is 0.1234567 * 10.
    struct Case {
        const char* text;
        int d;
        float want;
    } cases[] = {
        {"  12.5", 2, 12.5f},      {"  1250", 2, 12.5f},      {" -1250", 2, -12.5f},
        {"     ", 2, 0.0f},        {"   -80", 0, -80.0f},     {" 0.1234567E+02", 7, 12.34567f},
        {"  1234567E+01", 7, 1.234567f}, {"1.5+02", 2, 150.0f}, {"  1.0D-3", 0, 0.001f},
        {"     5", 7, 5e-7f},
    };
    for (const Case& c : cases) {
        float v = -1;
        EXPECT_TRUE(fixed_real(c.text, c.d, v)) << c.text;
        EXPECT_FLOAT_EQ(v, c.want) << c.text;
    }
    float v = 0;
    // A second point, letters that are no exponent and an exponent without digits before it are
    // refused, not read up to the bad character.
    EXPECT_FALSE(fixed_real(" 1.2.3", 2, v));
    EXPECT_FALSE(fixed_real("   abc", 2, v));
    EXPECT_FALSE(fixed_real("  E+02", 2, v));
}

TEST(FixedFields, LabelLayoutsAndBytesPerPoint) {
    met_label lab;
    // 50 characters: the grid identifier is in 13-14, the variable in 15-18.
    ASSERT_TRUE(decode_label("95101600 0 3ABTMPS  -2 0.1000000E-01 0.2500000E+03", 50, lab, true));
    EXPECT_EQ(lab.yr, 95);
    EXPECT_EQ(lab.hr, 0);
    EXPECT_EQ(lab.lv, 3);
    EXPECT_EQ(lab.grid, "AB");
    EXPECT_EQ(lab.varb, "TMPS");
    EXPECT_EQ(lab.nexp, -2);
    EXPECT_FLOAT_EQ(lab.prec, 0.01f);
    EXPECT_FLOAT_EQ(lab.var1, 250.0f);
    // 52 characters: X in 11, three-digit level.
    ASSERT_TRUE(decode_label("9510160006X 12 7UWND   0 0.0000000E+00-0.1500000E+01", 52, lab, true));
    // In the longer label the hour is followed by the two-digit forecast hour 06, so the fields
    // behind it start two characters later than in the short one.
    EXPECT_EQ(lab.ic, 6);
    EXPECT_EQ(lab.lv, 12);
    EXPECT_EQ(lab.grid, " 7");
    EXPECT_EQ(lab.varb, "UWND");
    EXPECT_FLOAT_EQ(lab.var1, -1.5f);
    EXPECT_FALSE(decode_label("95xx1600 0 3ABTMPS", 50, lab));

    // The size of a packed value depends on the model name alone. ECX1 has two bytes while ECMW
    // has one, so a shared beginning of the name does not decide it.
    EXPECT_EQ(bytes_per_point("RAMS"), 2);
    EXPECT_EQ(bytes_per_point("DWRF"), 2);
    EXPECT_EQ(bytes_per_point("DGEO"), 2);
    EXPECT_EQ(bytes_per_point("ECX1"), 2);
    EXPECT_EQ(bytes_per_point("AWRF"), 1);
    EXPECT_EQ(bytes_per_point("ECMW"), 1);
}

TEST_F(MetsetTest, IndexedFileFillsTheEntry) {
    Indexed m;
    m.levels = handmet::basic_levels();
    m.periods = handmet::hourly(3, 180);
    // The forecast hours differ between periods, so the check of last.ic below can tell the third
    // period's header from the first's.
    m.periods[1].ic = 3;
    m.periods[2].ic = 6;
    m.write(tmp.path("a.bin"));
    entry("a.bin");
    ASSERT_TRUE(open_text_out(funits::kMessage, tmp.path("MESSAGE")));
    const std::string out = run();
    EXPECT_EQ(out, "");

    const gset& g = grid(1, 1);
    const fset& f = file(1, 1);
    const mset& d = drec(1, 1);
    EXPECT_EQ(d.type, 2);
    EXPECT_EQ(g.model_id, "TEST");
    EXPECT_EQ(g.number, 99);
    EXPECT_EQ(g.nx, 20);
    EXPECT_EQ(g.ny, 10);
    EXPECT_EQ(g.nz, 3);
    EXPECT_FLOAT_EQ(g.pole_lat, 40.0f);
    EXPECT_FLOAT_EQ(g.pole_lon, -80.0f);
    EXPECT_FLOAT_EQ(g.sync_lat, 31.0f);
    EXPECT_FLOAT_EQ(g.sync_lon, -99.0f);
    EXPECT_EQ(d.z_flag, 2);
    EXPECT_FLOAT_EQ(d.height[0], 0.0f);
    EXPECT_FLOAT_EQ(d.height[1], 1000.0f);
    EXPECT_FLOAT_EQ(d.height[2], 850.0f);
    EXPECT_EQ(d.num_varb[0], 3);
    // varb_id and chk_sum are indexed from 1 as (variable, level), while height and num_varb count
    // levels from 0.
    EXPECT_EQ(d.varb_id(1, 1), "PRSS");
    EXPECT_EQ(d.chk_sum(1, 1), 12);
    EXPECT_EQ(d.varb_id(3, 1), "U10M");
    EXPECT_EQ(d.varb_id(3, 3), "WWND");
    EXPECT_EQ(d.chk_sum(3, 3), 6);
    // 108 + 3 * (8 + 3 * 8) = 204 characters: two index records of 200.
    EXPECT_EQ(f.rec_len, 50 + 200);
    // Two index records and one record for each of the 3 x 3 variables make a period of 11
    // records. Later tests with the same levels rely on this number.
    EXPECT_EQ(d.rec_per, 2 + 9);
    EXPECT_EQ(d.offset, 0);
    EXPECT_EQ(d.delta, 180);
    EXPECT_EQ(f.first.yr, 95);
    EXPECT_EQ(f.first.da, 16);
    EXPECT_EQ(f.first.hr, 0);
    EXPECT_EQ(f.first.macc, tm2min(95, 10, 16, 0, 0));
    EXPECT_EQ(f.last.hr, 6);
    EXPECT_EQ(f.last.ic, 6);
    EXPECT_EQ(f.last.macc, tm2min(95, 10, 16, 6, 0));
    // The last record is counted from the number of periods, 3 * 11 = 33.
    EXPECT_EQ(f.endrec, 3 * 11);
    // The file stays open with the data's record length.
    EXPECT_TRUE(stream_open(10));
    EXPECT_EQ(direct_rec_len(10), 250);
    // The unit is closed first so that what metset wrote is in the file when it is read.
    close_unit(funits::kMessage);
    const std::string msg = read_file(tmp.path("MESSAGE"));
    EXPECT_NE(msg.find(" Simulation Date (CCYYMMDD): "), std::string::npos);
    EXPECT_NE(msg.find(" Simulation Time (HHMMSS.S): "), std::string::npos);
    // Both stamps are 12-character fields: eight digits and four blanks,
    // hhmmss.sss and two blanks.
    EXPECT_TRUE(std::regex_match(msg, std::regex(" Simulation Date \\(CCYYMMDD\\): 20[0-9]{6}    \n"
                                                 " Simulation Time \\(HHMMSS\\.S\\): [0-9]{6}\\.[0-9]{3}  \n")))
        << msg;
}

TEST_F(MetsetTest, OnePeriodAndMinutesInTheHeader) {
    Indexed m;
    m.levels = handmet::basic_levels();
    m.periods = handmet::hourly(1);
    // The label carries just the hour; the minutes come from the index header.
    m.periods[0].mn = 30;
    m.periods[0].ic = 12;
    m.write(tmp.path("one.bin"));
    entry("one.bin");
    ASSERT_TRUE(open_text_out(funits::kMessage, tmp.path("MESSAGE")));
    EXPECT_EQ(run(), " WARNING metset: Only one time period of meteo data\n");
    const fset& f = file(1, 1);
    EXPECT_EQ(f.first.mn, 30);
    EXPECT_EQ(f.first.ic, 12);
    // With a single period there is nothing to walk to, so the last period is a copy of the first
    // and the data end after one period's records.
    EXPECT_EQ(f.last.macc, f.first.macc);
    EXPECT_EQ(f.last.mn, 30);
    EXPECT_EQ(f.last.ic, 12);
    EXPECT_EQ(f.endrec, drec(1, 1).rec_per);
    // No interval can be formed from one period. It is set to 1 rather than 0.
    EXPECT_EQ(drec(1, 1).delta, 1);
    close_unit(funits::kMessage);
    EXPECT_EQ(read_file(tmp.path("MESSAGE")), "");  // no date stamp
}

TEST_F(MetsetTest, IndexLengthAnExactMultipleOfTheRecord) {
    // 14 x 10 points; 108 + 8 + 3 * 8 = 140 characters = one whole record.
    Indexed m;
    m.nx = 14;
    m.ny = 10;
    m.levels = {Level{0.0f, {{"PRSS"}, {"SHGT"}, {"T02M"}}}};
    m.periods = handmet::hourly(2);
    ASSERT_EQ(m.lenh(), 140);
    // The number of index records is the length divided by the points of a record, cut to a whole
    // number, plus one. So 140 / 140 + 1 gives 2 even though one record would hold the text, and a
    // period has 2 + 3 = 5 records.
    ASSERT_EQ(m.nh(), 2);
    m.write(tmp.path("x.bin"));
    entry("x.bin");
    run();
    EXPECT_EQ(drec(1, 1).rec_per, 2 + 3);
    EXPECT_EQ(drec(1, 1).varb_id(3, 1), "T02M");
    EXPECT_EQ(drec(1, 1).delta, 60);
    EXPECT_EQ(file(1, 1).endrec, 10);
}

TEST_F(MetsetTest, GridIdentifierExtendsTheGrid) {
    // A letter in the identifier adds thousands to the size in the header, counted from @ as zero:
    // A adds 1000 to nx and B adds 2000 to ny, giving 1100 and 2080. The number is then made from
    // the character codes, 65 * 10 + 66 = 716. An identifier of digits is the grid number itself
    // and leaves the size alone.
    struct Case {
        std::string gid;
        int nx, ny, number;
    } cases[] = {{"AB", 1100, 2080, 716}, {" 7", 100, 80, 7}, {"@@", 100, 80, 704}};
    for (const Case& c : cases) {
        // The three files share one name and one catalogue entry, so the entry is cleared here and
        // the unit closed at the end of each round.
        module_defgrid.reset();
        Indexed m;
        m.nx = 100;
        m.ny = 80;
        m.gid = c.gid;
        m.levels = {Level{0.0f, {{"PRSS"}}}};
        m.periods = handmet::hourly(1);
        m.write(tmp.path("g.bin"));
        entry("g.bin");
        run();
        EXPECT_EQ(grid(1, 1).nx, c.nx) << c.gid;
        EXPECT_EQ(grid(1, 1).ny, c.ny) << c.gid;
        EXPECT_EQ(grid(1, 1).number, c.number) << c.gid;
        EXPECT_EQ(file(1, 1).rec_len, 50 + c.nx * c.ny) << c.gid;
        close_unit(10);
    }
}

TEST_F(MetsetTest, LongLabelWithLongHeaderAndTwoBytesPerPoint) {
    Indexed m;
    m.lab_len = 52;
    m.hdr_len = 110;
    m.model = "RAMS";
    m.gid = " 3";
    m.levels = handmet::basic_levels();
    // Five digits fill the wider checksum field that goes with the 52-character label. Variable
    // entries are then 10 characters long instead of 8, which is the 3 * 10 = 30 in the index
    // length further down.
    m.levels[0].vars[1].chk = "12345";
    m.periods = handmet::hourly(3, 30);
    m.write(tmp.path("r.bin"));
    entry("r.bin");
    run();
    const mset& d = drec(1, 1);
    EXPECT_EQ(grid(1, 1).model_id, "RAMS");
    EXPECT_EQ(grid(1, 1).number, 3);
    // Two bytes per point double the data part of the record but not the label: 52 + 400 = 452.
    EXPECT_EQ(file(1, 1).rec_len, 52 + 20 * 10 * 2);
    EXPECT_EQ(d.varb_id(2, 1), "T02M");
    EXPECT_EQ(d.chk_sum(2, 1), 12345);
    EXPECT_EQ(d.varb_id(3, 3), "WWND");
    // The index length is measured against the bytes of the data part, 400, not against the 200
    // points, so one index record is enough.
    EXPECT_EQ(d.rec_per, 1 + 9);  // 110 + 3 * (8 + 30) = 224 < 400
    EXPECT_EQ(d.delta, 30);
    EXPECT_EQ(file(1, 1).last.macc - file(1, 1).first.macc, 60);
    EXPECT_EQ(file(1, 1).endrec, 30);
}

TEST_F(MetsetTest, VaryingIntervalIsReportedOnceAndTheWalkGoesOn) {
    Indexed m;
    m.levels = handmet::basic_levels();
    // The period at 180 minutes is left out, so the step from 120 to 240 is twice the others.
    for (int t : {0, 60, 120, 240, 300, 360}) {
        Period p;
        p.hr = t / 60;
        m.periods.push_back(p);
    }
    m.write(tmp.path("v.bin"));
    entry("v.bin");
    const std::string out = run();
    EXPECT_EQ(out,
              " *ERROR* metset: meteorological data time interval varies\n"
              "  Changed from 60 min to 120 min\n"
              "  At day/hr 16 4\n");
    // The interval of the first two periods stays in force, and the later ones are still counted
    // up to the sixth.
    EXPECT_EQ(drec(1, 1).delta, 60);
    EXPECT_EQ(file(1, 1).last.hr, 6);
    EXPECT_EQ(file(1, 1).endrec, 6 * 11);
}

TEST_F(MetsetTest, TruncatedLastPeriodAndMissingIndexEndTheWalk) {
    {
        Indexed m;
        m.levels = handmet::basic_levels();
        m.periods = handmet::hourly(3);
        // The file has 2 * 11 + 2 = 24 records. A period counts as soon as its index can be read,
        // so the third is the last one and endrec is 33 although the file is shorter.
        m.truncate_last = true;  // the third period has only its index records
        m.write(tmp.path("t.bin"));
        entry("t.bin");
        run();
        EXPECT_EQ(file(1, 1).last.hr, 2);
        EXPECT_EQ(file(1, 1).endrec, 33);  // beyond the 24 records of the file
        close_unit(10);
    }
    {
        module_defgrid.reset();
        Indexed m;
        m.levels = handmet::basic_levels();
        m.periods = handmet::hourly(4);
        // The third period starts with a label that is not INDX. The walk ends there without an
        // error and keeps the second period, hour 1, as the last, which makes 2 * 11 = 22 records.
        m.periods[2].index_id = "UWND";
        m.write(tmp.path("n.bin"));
        entry("n.bin");
        run();
        EXPECT_EQ(file(1, 1).last.hr, 1);
        EXPECT_EQ(file(1, 1).last.macc, tm2min(95, 10, 16, 1, 0));
        EXPECT_EQ(file(1, 1).endrec, 22);
    }
}

TEST_F(MetsetTest, UnreadableChecksumKeepsTheIdentifier) {
    Indexed m;
    m.levels = handmet::basic_levels();
    // A checksum that is no number becomes 0 and does not end the run. The identifier in front of
    // it and the entries that follow are still read.
    m.levels[1].vars[0].chk = "a?c";
    m.periods = handmet::hourly(2);
    m.write(tmp.path("c.bin"));
    entry("c.bin");
    run();
    EXPECT_EQ(drec(1, 1).varb_id(1, 2), "UWND");
    EXPECT_EQ(drec(1, 1).chk_sum(1, 2), 0);
    EXPECT_EQ(drec(1, 1).chk_sum(2, 2), 2);
}

TEST_F(MetsetTest, FailuresOfTheIndexedLayout) {
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing.
        void (*change)(Indexed&);
        // Stops come in two kinds: those with a code print their reason on standard output, those
        // without one carry the text in the request itself.
        int code;            // 0: a stop with a text
        std::string output;  // expected in standard output
        const char* text;    // expected stop text (code 0)
    };
    // Each case spoils one thing in a good file of 20 x 10 points with three hourly periods, so
    // the stop can be traced to that change. For example, moving the second period to day 15, hour
    // 1, puts it 23 hours before the first, and the message gives -1380 minutes. In the damaged
    // label Na, N is the 14th letter, so nx becomes 14000 + 20.
    const Case cases[] = {
        {"76 levels", [](Indexed& m) { m.nz_override = 76; }, 900,
         "MLVL - 75\n" + std::string(9, ' ') + "data file dimension - 76\n", ""},
        {"no levels", [](Indexed& m) { m.nz_override = 0; }, 900,
         " *ERROR* metset: number of data levels below 1 - 0\n", ""},
        {"index too long", [](Indexed& m) { m.hdr_len = 110; m.lenh_override = 15001; }, 900,
         "header length: 15000\n" + std::string(33, ' ') + "Input data file: 15001\n", ""},
        {"36 variables",
         [](Indexed& m) {
             // One level gets 36 variables, one over the limit. The index grows to 108 + 3 * 8 +
             // 42 * 8 = 468 characters, and the 800 points let it fit in one record, so that the
             // number of variables is what stops the run.
             m.nx = 40; m.ny = 20;
             m.levels[1].vars.resize(36, handmet::Var{"XXXX", "1"});
         },
         900, " *ERROR* metset: exceeding DEFGRID dimension MVAR - 35\n", ""},
        {"second index missing", [](Indexed& m) { m.periods[1].index_id = "PRSS"; }, 900,
         " *ERROR* metset: 2nd time period INDX record missing\n", ""},
        {"interval zero", [](Indexed& m) { m.periods[1].hr = 0; }, 900,
         "*ERROR* metset: time interval between periods not positive", ""},
        {"interval negative", [](Indexed& m) { m.periods[1].da = 15; }, 900,
         "time interval between periods not positive (min): -1380", ""},
        {"record shorter than header",
         [](Indexed& m) {
             // 100 points: the header's last 8 characters spill into record 2.
             m.nx = 10;
             // A record is now 50 + 100 = 150 bytes, so byte 150 is the start of the second
             // record. The last 8 of the header's 108 characters are put there, where the header
             // would run on if record limits were ignored.
             m.patches = {{150, m.header(m.periods[0]).substr(100, 8)}};
         },
         900,
         "*ERROR* metset: grid size not usable", ""},
        {"size overflows", [](Indexed& m) { m.gid = "\xff\xff"; m.periods.resize(1); }, 900,
         "*ERROR* metset: grid size not usable", ""},
        // A negative grid number would mark the entry free.
        {"negative grid number", [](Indexed& m) { m.gid = "-1"; }, 900,
         " *ERROR* metset: grid identifier is not a grid number: -1\n", ""},
        {"variable entries past the index length",
         [](Indexed& m) { m.lenh_override = 108 + 8 + 8 * 3 + 8 + 4; }, 0,
         "index variable entries run past the index length", "variable ID read error in metset"},
        {"level entries past the index length", [](Indexed& m) { m.lenh_override = 108 + 32 + 4; },
         900, "index level entries run past the index length", ""},
        {"header field not a number", [](Indexed& m) { m.patches = {{50 + 93, "1x2"}}; }, 0, "",
         "metset: read error in index header of record 1"},
        {"label field not a number", [](Indexed& m) { m.patches = {{6, "1-"}}; }, 0, "",
         "metset: read error in label of record 1"},
        // 250-byte records, 11 per period: the first level entry is at byte
        // 158, the second period starts at byte 2750 and the third at 5500.
        {"level entry not a number", [](Indexed& m) { m.patches = {{158, "ab"}}; }, 0, "",
         "metset: read error in index level entry of record 1"},
        {"second period label not a number", [](Indexed& m) { m.patches = {{2750 + 6, "1-"}}; }, 0,
         "", "metset: read error in label of record 12"},
        {"second period minutes not a number",
         [](Indexed& m) { m.patches = {{2750 + 50 + 7, "x1"}}; }, 0, "",
         "metset: read error in index header of record 12"},
        {"later period minutes not a number",
         [](Indexed& m) { m.patches = {{5500 + 50 + 7, "x1"}}; }, 0, "",
         "metset: read error in index header minutes of record 23"},
        // Letters of a damaged label state 14000 by 33000 more points than
        // the file holds.
        {"letters in the grid identifier", [](Indexed& m) { m.patches = {{12, "Na"}}; }, 900,
         " *ERROR* metset: file too short for one record of its grid (nx,ny,record,file bytes): 14020 33010 "
         "462800250 8250\n    Grid identifier 'Na' and header sizes of file: f.bin\n",
         ""},
        {"file shorter than one period", [](Indexed& m) { m.max_bytes = 5 * 250; }, 900,
         " *ERROR* metset: file too short for one period of its grid (records,record,file bytes): 11 250 1250\n"
         "    File: f.bin\n",
         ""},
        {"index record missing",
         [](Indexed& m) {
             // By the rule 450 / 200 + 1 the index takes three records, while the limit below
             // leaves two records of 250 bytes in the file.
             m.lenh_override = 450;  // three index records, the file ends after two
             m.max_bytes = 2 * 250;
         },
         0, "",
         "metset: read error in index record of record 3"},
    };
    for (const Case& c : cases) {
        module_defgrid.reset();
        Indexed m;
        m.levels = handmet::basic_levels();
        m.periods = handmet::hourly(3);
        // The change comes after levels and periods are filled, because several cases edit them,
        // and before the file is written.
        c.change(m);
        // Each character code 255 adds 255 - 64 = 191 thousands, so the grid would have about
        // 191000 x 191000 points. Such a file cannot be written for a test, and the stop comes
        // while the first record is being looked at.
        if (std::string(c.what) == "size overflows") {
            // Only the first record is needed for this failure.
            std::vector<unsigned char> b;
            std::string lab = m.label(m.periods[0], 0, "INDX");
            std::string h = m.header(m.periods[0]) + m.entries();
            std::string rec = lab + h;
            karv::testfs::write_file(tmp.path("f.bin"), rec);
        } else {
            m.write(tmp.path("f.bin"));
        }
        entry("f.bin");
        std::string out;
        StopRequest s = run_stop(out);
        if (c.code) {
            EXPECT_TRUE(s.has_code) << c.what;
            // Which of the two kinds of stop is expected decides what is compared: the number
            // here, or the text of the request in the other branch.
            EXPECT_EQ(s.code, c.code) << c.what;
        } else {
            EXPECT_FALSE(s.has_code) << c.what;
            EXPECT_NE(s.text.find(c.text), std::string::npos) << c.what << ": " << s.text;
        }
        EXPECT_NE(out.find(c.output), std::string::npos) << c.what << ":\n" << out;
    }
}

TEST_F(MetsetTest, MissingDirectoryOrFile) {
    std::string out;
    // Nothing writes this file; the directory itself exists, so the failure concerns the file
    // alone.
    entry("none.bin");
    StopRequest s = run_stop(out);
    EXPECT_EQ(s.code, 900);
    // The name is printed as an 80-character field: its 8 characters are followed by 72 blanks.
    EXPECT_EQ(out, " Unable to find file: " + std::string("none.bin") + std::string(72, ' ') +
                       "\n On local directory : " + tmp.str() +
                       "\n Check input CONTROL file for correct values\n");
    // A directory of blanks counts as empty. It is reported before the file is looked for, and the
    // message then names the grid and file whose line has to be filled in.
    file(1, 1).dir = "   ";
    s = run_stop(out);
    EXPECT_EQ(s.code, 900);
    EXPECT_EQ(out, " Directory: " + std::string(80, ' ') +
                       "\n String length exceeds character maximum\n The directory line of meteorological grid 1, "
                       "file 1 in CONTROL is empty; give the directory, ./ for the working one\n");
}

TEST_F(MetsetTest, OldLayoutWithTwoHemisphericGrids) {
    Old o;
    // Grid 2 is the northern and grid 3 the southern hemisphere. A period holds 67 records for
    // each of them, one grid after the other, hence 134 records in total.
    o.grids = {2, 3};
    o.periods = handmet::hourly(3, 360);
    // The times are set by hand as 18, 0 and 6 hours, so the walk crosses midnight while the
    // interval stays at 360 minutes.
    o.periods[0].hr = 18;
    o.periods[0].da = 15;
    o.periods[1].hr = 0;
    o.periods[1].da = 16;
    o.periods[2].hr = 6;
    o.periods[2].da = 16;
    o.write(tmp.path("old.bin"));
    // Just the sign of the offset matters on entry: -33 selects the southern grid, and metset
    // replaces it by 67, the number of records to skip to reach that grid within a period.
    for (int32_t offset : {0, -33}) {
        module_defgrid.reset();
        entry("old.bin", offset);
        ASSERT_TRUE(open_text_out(funits::kMessage, tmp.path("MESSAGE")));
        const std::string out = run();
        EXPECT_EQ(out, " WARNING metset: Old format meteo data grid 1 1\n");
        close_unit(funits::kMessage);
        EXPECT_EQ(read_file(tmp.path("MESSAGE")), "");  // no date stamp
        const gset& g = grid(1, 1);
        const mset& d = drec(1, 1);
        EXPECT_EQ(d.type, 1);
        EXPECT_EQ(g.model_id, offset < 0 ? "MRFS" : "MRFN");
        EXPECT_EQ(g.number, offset < 0 ? 3 : 2);
        EXPECT_FLOAT_EQ(g.pole_lat, offset < 0 ? -90.0f : 90.0f);
        EXPECT_EQ(g.nx, 65);
        EXPECT_EQ(g.nz, 13);
        EXPECT_EQ(d.z_flag, 2);
        EXPECT_FLOAT_EQ(d.height[1], 1000.0f);
        EXPECT_FLOAT_EQ(d.height[12], 50.0f);
        EXPECT_EQ(d.num_varb[7], 5);
        EXPECT_EQ(d.varb_id(1, 1), "PRSS");
        // Variables above the surface go by V and a three-digit number in the older layout. The
        // layout has no checksums, so those read 0.
        EXPECT_EQ(d.varb_id(1, 2), "V003");
        EXPECT_EQ(d.varb_id(4, 13), "V066");
        EXPECT_EQ(d.chk_sum(1, 1), 0);
        EXPECT_EQ(d.rec_per, 134);
        EXPECT_EQ(d.offset, offset < 0 ? 67 : 0);
        EXPECT_EQ(d.delta, 360);
        EXPECT_EQ(file(1, 1).rec_len, 65 * 65 + 50);
        EXPECT_EQ(file(1, 1).first.mn, 0);
        EXPECT_EQ(file(1, 1).last.macc, tm2min(95, 10, 16, 6, 0));
        EXPECT_EQ(file(1, 1).endrec, 3 * 134);
        EXPECT_EQ(direct_rec_len(10), 65 * 65 + 50);
        close_unit(10);
    }
}

TEST_F(MetsetTest, OldLayoutNestedGridInTheSouth) {
    // Grid number 6 in the labels, records of the hemispheric grids' size.
    Old o;
    o.grids = {6};
    // The file holds a single grid, number 6, but its records are as long as those of a
    // hemispheric grid.
    o.points_override = 65 * 65;
    o.periods = handmet::hourly(2, 720);
    o.write(tmp.path("south.bin"));
    // The negative offset turns grid 6 into the southern grid 3. No other grid comes before it in
    // a period, so the final offset is 0 and a period has 67 records.
    entry("south.bin", -5);
    run();
    EXPECT_EQ(grid(1, 1).model_id, "MRFS");
    EXPECT_EQ(grid(1, 1).number, 3);
    EXPECT_EQ(drec(1, 1).rec_per, 67);
    EXPECT_EQ(drec(1, 1).offset, 0);
    EXPECT_EQ(drec(1, 1).delta, 720);
    EXPECT_EQ(file(1, 1).endrec, 134);

    // Without the override the records have the nested grid's own size. The same label number then
    // leads to a 33 x 28 grid with 61 records per period when no southern grid is asked for.
    o.points_override = 0;
    o.write(tmp.path("ngm.bin"));

    // In the north the same file is the nested grid.
    close_unit(10);
    // The catalogue still holds the southern description and unit 10 the other file, so both are
    // cleared before the second run.
    module_defgrid.reset();
    entry("ngm.bin");
    run();
    EXPECT_EQ(grid(1, 1).model_id, "NGM ");
    EXPECT_EQ(grid(1, 1).number, 6);
    EXPECT_EQ(grid(1, 1).nx, 33);
    EXPECT_EQ(grid(1, 1).ny, 28);
    EXPECT_FLOAT_EQ(grid(1, 1).sync_xp, 13.25f);
    EXPECT_FLOAT_EQ(drec(1, 1).height[1], 0.9823f);
    EXPECT_EQ(drec(1, 1).rec_per, 61);
    EXPECT_EQ(file(1, 1).endrec, 122);
}

TEST_F(MetsetTest, OldLayoutFailures) {
    std::string out;
    {
        // A damaged index label is taken for the older layout.
        Indexed m;
        m.levels = handmet::basic_levels();
        m.periods = handmet::hourly(2);
        // Byte 14 is where the variable name starts in a 50-character label, so INDX turns into IN
        // X. The file is then read as one of the older layout, and the message quotes both the
        // name and the grid to show why neither fits.
        m.patches = {{14, "IN X"}};
        m.write(tmp.path("d.bin"));
        entry("d.bin");
        StopRequest s = run_stop(out);
        EXPECT_EQ(s.code, 900);
        EXPECT_NE(out.find(" *ERROR* metold: meteo grid not pre-defined\n    File " + tmp.path("d.bin") +
                           ": the first label (variable 'IN X', grid '99') is not recognised: neither an index "
                           "record (INDX) nor a grid of the older layout\n"),
                  std::string::npos)
            << out;
    }
    {
        Old o;
        // Number 4 is not among the grids known for the older layout, so its size cannot be found.
        o.grids = {4};
        o.periods = handmet::hourly(2);
        o.write(tmp.path("o4.bin"));
        entry("o4.bin");
        StopRequest s = run_stop(out);
        EXPECT_EQ(s.code, 900);
        EXPECT_NE(out.find(" *ERROR* metold: meteo grid not pre-defined\n"), std::string::npos);
    }
    // A first record whose variable name is NULL or blank is refused, because the kind of grid is
    // worked out from the first label.
    for (const char* id : {"NULL", "    "}) {
        Old o;
        o.first_var = id;
        o.periods = handmet::hourly(2);
        o.write(tmp.path("on.bin"));
        entry("on.bin");
        StopRequest s = run_stop(out);
        EXPECT_EQ(s.code, 900);
        EXPECT_NE(out.find(" *ERROR* metold: meteo data file first record\n"
                           "  contains NULL or BLANK field for variable ID\n"),
                  std::string::npos);
    }
    {
        // Same time in both periods: no interval.
        Old o;
        // An interval of 0 gives both periods the same time. The older layout has to meet the same
        // demand for a positive interval as the indexed one.
        o.periods = handmet::hourly(2, 0);
        o.write(tmp.path("o0.bin"));
        entry("o0.bin");
        StopRequest s = run_stop(out);
        EXPECT_EQ(s.code, 900);
        EXPECT_NE(out.find("time interval between periods not positive"), std::string::npos);
    }
    {
        // The file ends inside the first period: its labels cannot be read.
        Old o;
        o.periods = handmet::hourly(2);
        o.write(tmp.path("ot.bin"));
        // Ten whole records of 65 * 65 + 50 = 4275 bytes remain, so the label of record 11 is the
        // first that cannot be read.
        std::filesystem::resize_file(tmp.path("ot.bin"), 10 * (65 * 65 + 50));
        entry("ot.bin");
        StopRequest s = run_stop(out);
        EXPECT_FALSE(s.has_code);
        EXPECT_NE(s.text.find("read error in label of record 11"), std::string::npos) << s.text;
    }
    {
        // A single period: the second period's label cannot be read.
        Old o;
        // The interval needs a second period. Its first label would be record 68, right after the
        // 67 records of the one period, so unlike an indexed file a single period ends the run
        // here.
        o.periods = handmet::hourly(1);
        o.write(tmp.path("o1.bin"));
        entry("o1.bin");
        StopRequest s = run_stop(out);
        EXPECT_FALSE(s.has_code);
        EXPECT_NE(s.text.find("read error in label of record 68"), std::string::npos) << s.text;
    }
}

// Files from the test writer, which was written from the format alone:
// the two meet only in the bytes.
TEST_F(MetsetTest, FilesOfTheIndependentWriter) {
    namespace ts = karv::testsupport;
    // Each case alters a common sigma file, or replaces it altogether, to vary one property of the
    // format.
    struct Case {
        const char* what;
        void (*change)(ts::MetFile&);
    };
    const Case cases[] = {
        {"sigma, one byte", [](ts::MetFile&) {}},
        {"pressure", [](ts::MetFile& f) { f = ts::synthetic_case(2, 12, 9, ts::Atmosphere{}); }},
        {"terrain-following", [](ts::MetFile& f) { f = ts::synthetic_case(3, 12, 9, ts::Atmosphere{}); }},
        {"hybrid", [](ts::MetFile& f) { f = ts::synthetic_case(4, 12, 9, ts::Atmosphere{}); }},
        {"two bytes", [](ts::MetFile& f) { f.model_id = "RAMS"; }},
        {"long label and header",
         [](ts::MetFile& f) {
             f.label_len = 52;
             f.header_len = 110;
             f.model_id = "ECX1";
         }},
        {"letter grid identifier",
         [](ts::MetFile& f) {
             // The letter A stands for 1000 columns and @ for none, so this identifier goes with
             // nx = 1012, of which the header holds 12, and with ny = 3 as it is.
             f.grid_id = "A@";
             f.nx = 1012;
             f.ny = 3;
         }},
        {"index an exact multiple",
         [](ts::MetFile& f) {
             // With one row, nx alone is the number of points, so the index fills its record
             // exactly and takes one more by the counting rule.
             f.ny = 1;
             f.nx = ts::index_length(f);
         }},
        {"missing records and a short last period",
         [](ts::MetFile& f) {
             // Records that are missing or cut off do not change the layout read from the index,
             // so the counts at the end hold for this case too.
             f.missing = {ts::MetMissing{1, 1, 1, true}, ts::MetMissing{0, 2, 1, false}};
             f.last_period_records = 2;
         }},
        {"conformal", [](ts::MetFile& f) {
             ts::set_conformal_grid(f, 60.0f, 60.0f, -105.0f, 90.0f, 0.0f, 6.0f, 4.5f, 50.0f, -105.0f);
         }},
        {"projection module", [](ts::MetFile& f) {
             f.model_id = "AWRF";
             ts::set_projection_grid(f, 1, 30.0f, -110.0f, 1.0f, 1.0f, 12.0f, -100.0f, 30.0f, 60.0f);
         }},
    };
    for (const Case& c : cases) {
        module_defgrid.reset();
        ts::MetFile f = ts::synthetic_case(1, 12, 9, ts::Atmosphere{});
        c.change(f);
        // Periods are set after the change, as some changes replace the whole file description.
        // Four periods 90 minutes apart from 00:30 end at 05:00, so hours and minutes both matter
        // in finding the last one.
        f.periods = ts::periods_every(2026, 12, 26, 0, 30, 4, 90, 6);
        ts::write_met_file(tmp.path("w.bin"), f);
        entry("w.bin");
        run();
        const gset& g = grid(1, 1);
        const fset& fl = file(1, 1);
        const mset& d = drec(1, 1);
        SCOPED_TRACE(c.what);
        EXPECT_EQ(d.type, 2);
        EXPECT_EQ(g.model_id, f.model_id);
        EXPECT_EQ(g.number, ts::grid_id_info(f.grid_id).number);
        EXPECT_EQ(g.nx, f.nx);
        EXPECT_EQ(g.ny, f.ny);
        EXPECT_EQ(g.nz, static_cast<int32_t>(f.levels.size()));
        EXPECT_EQ(d.z_flag, f.z_flag);
        // The order of the two lists must agree, since the values are compared by position.
        const float pv[12] = {g.pole_lat, g.pole_lon, g.ref_lat,  g.ref_lon,  g.size,     g.orient,
                              g.tang_lat, g.sync_xp,  g.sync_yp,  g.sync_lat, g.sync_lon, g.dummy};
        const float want[12] = {f.proj.pole_lat, f.proj.pole_lon, f.proj.ref_lat,  f.proj.ref_lon,
                                f.proj.size,     f.proj.orient,   f.proj.tang_lat, f.proj.sync_xp,
                                f.proj.sync_yp,  f.proj.sync_lat, f.proj.sync_lon, f.proj.dummy};
        // The tolerance grows with the value and has a fixed part, so fields that are 0 can be
        // compared as well. The header stores numbers with few digits, which rules out an exact
        // match.
        for (int i = 0; i < 12; ++i) EXPECT_NEAR(pv[i], want[i], 1e-3f * (1.0f + std::fabs(want[i]))) << i;
        for (size_t l = 0; l < f.levels.size(); ++l) {
            const int lv = static_cast<int>(l) + 1;
            EXPECT_NEAR(d.height[l], f.levels[l].value, 5e-3f * (1.0f + std::fabs(f.levels[l].value))) << lv;
            // Fatal on a mismatch, because the loop below uses the writer's count to index what
            // metset stored.
            ASSERT_EQ(d.num_varb[l], static_cast<int32_t>(f.levels[l].vars.size())) << lv;
            for (size_t n = 0; n < f.levels[l].vars.size(); ++n)
                EXPECT_EQ(d.varb_id(static_cast<int>(n) + 1, lv), f.levels[l].vars[n].id);
        }
        // Record length and records per period come from the writer's own arithmetic, so they
        // check metset's counting against a second calculation.
        EXPECT_EQ(fl.rec_len, ts::record_length(f));
        EXPECT_EQ(d.rec_per, ts::records_per_period(f));
        EXPECT_EQ(fl.first.macc, tm2min(2026, 12, 26, 0, 30));
        EXPECT_EQ(fl.first.mn, 30);
        EXPECT_EQ(fl.first.ic, 6);
        EXPECT_EQ(d.delta, 90);
        EXPECT_EQ(fl.last.macc, tm2min(2026, 12, 26, 5, 0));
        EXPECT_EQ(fl.endrec, 4 * d.rec_per);
        close_unit(10);
    }
}

TEST_F(MetsetTest, OldFilesOfTheIndependentWriter) {
    namespace ts = karv::testsupport;
    // The same file is read once for each hemisphere. Another negative offset than in the test
    // above, -20, must lead to the same 67.
    for (int32_t offset : {0, -20}) {
        module_defgrid.reset();
        ts::MetFile f = ts::old_format_file(2, true, ts::Atmosphere{});
        // Three periods from 18:00 at steps of 360 minutes run past midnight to 06:00 of the next
        // day.
        f.periods = ts::periods_every(95, 10, 16, 18, 0, 3, 360);
        ts::write_met_file(tmp.path("o.bin"), f);
        entry("o.bin", offset);
        run();
        EXPECT_EQ(drec(1, 1).type, 1);
        EXPECT_EQ(grid(1, 1).model_id, offset < 0 ? "MRFS" : "MRFN");
        EXPECT_EQ(drec(1, 1).rec_per, 134);
        EXPECT_EQ(drec(1, 1).offset, offset < 0 ? 67 : 0);
        EXPECT_EQ(drec(1, 1).delta, 360);
        EXPECT_EQ(file(1, 1).endrec, 3 * 134);
        EXPECT_EQ(drec(1, 1).varb_id(1, 1), f.levels[0].vars[0].id);
        close_unit(10);
    }
}
