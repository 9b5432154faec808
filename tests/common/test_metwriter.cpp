// Tests of the packed meteorological file writer against layouts and bytes
// worked out by hand from the file format.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "common/format.h"
#include "common/listread.h"
#include "support/metwriter.h"
#include "support/testfs.h"

namespace ts = karv::testsupport;

namespace {

// A file of this process's scratch directory, removed at the end of the run.
std::string temp_path(const std::string& name) {
    static const karv::testfs::TempDir scratch{"metwriter"};
    return scratch.path(name);
}

using karv::testfs::read_file;

// Record n (1-based) of a file of fixed-length records.
std::string record(const std::string& file, int64_t len, int64_t n) { return file.substr((n - 1) * len, len); }

// Characters a..b (1-based, inclusive) of a text.
std::string chars(const std::string& s, size_t a, size_t b) { return s.substr(a - 1, b - a + 1); }

// The unpacking as the format defines it, over the whole grid: column 1 is
// accumulated down the rows, then each row along from its first point.
std::vector<float> unpack(const std::vector<uint8_t>& b, int nx, int ny, int bytes, int nexp, float var1) {
    const float s = std::ldexp(1.0f, (bytes == 1 ? 7 : 15) - nexp);
    auto c = [&](int i, int j) {
        const size_t pos = static_cast<size_t>(j - 1) * nx + i;
        if (bytes == 1) return static_cast<float>(int(b[pos - 1]) - 127);
        return static_cast<float>(int(b[2 * pos - 2]) + 256 * int(b[2 * pos - 1]) - 32767);
    };
    std::vector<float> r(static_cast<size_t>(nx) * ny);
    float col = var1;
    for (int j = 1; j <= ny; ++j) {
        col = col + c(1, j) / s;
        float v = col;
        r[static_cast<size_t>(j - 1) * nx] = v;
        for (int i = 2; i <= nx; ++i) {
            v = v + c(i, j) / s;
            r[static_cast<size_t>(j - 1) * nx + i - 1] = v;
        }
    }
    return r;
}

karv::Array<float, 2> field(int nx, int ny, float (*f)(int, int)) {
    karv::Array<float, 2> a(nx, ny);
    for (int j = 1; j <= ny; ++j)
        for (int i = 1; i <= nx; ++i) a(i, j) = f(i, j);
    return a;
}

ts::MetVar var(const std::string& id, float value) {
    ts::MetVar v;
    v.id = id;
    v.fn = [value](const ts::PointAt&) { return value; };
    return v;
}

// A small indexed file: 12 by 10 points, a surface with two variables and
// two upper levels with three each, three hourly periods.
ts::MetFile small_file() {
    ts::MetFile f;
    f.nx = 12;
    f.ny = 10;
    f.grid_id = " 7";
    f.z_flag = 2;
    ts::set_latlon_grid(f, 30.0f, -105.0f, 1.0f, 1.0f);
    f.levels = {{0.0f, {var("PRSS", 1000.0f), var("SHGT", 0.0f)}},
                {1000.0f, {var("HGTS", 100.0f), var("TEMP", 288.0f), var("UWND", 5.0f)}},
                {500.0f, {var("HGTS", 5500.0f), var("TEMP", 250.0f), var("UWND", 20.0f)}}};
    f.periods = ts::periods_every(2026, 12, 26, 0, 0, 3, 60);
    return f;
}

}  // namespace

TEST(MetWriter, PacksTheFormatsWorkedBytes) {
    // One byte, exponent 7, start 10: bytes 128, 129, 126 down column 1 are 11, 13, 12.
    karv::Array<float, 2> col(1, 3);
    col(1, 1) = 11.0f;
    col(1, 2) = 13.0f;
    col(1, 3) = 12.0f;
    ts::PackOptions opt;
    opt.nexp = 7;
    opt.var1 = 10.0f;
    const ts::PackedField pf = ts::pack_field(col, 1, opt);
    EXPECT_EQ(pf.bytes, (std::vector<uint8_t>{128, 129, 126}));
    EXPECT_EQ(pf.var1, 10.0f);

    // Left to itself the packer starts at the first point and picks the
    // smallest exponent whose steps hold a difference of 2: 2 * 2^(7-2) = 64.
    const ts::PackedField own = ts::pack_field(col, 1);
    EXPECT_EQ(own.nexp, 2);
    EXPECT_EQ(own.var1, 11.0f);
    EXPECT_EQ(own.bytes, (std::vector<uint8_t>{127, 191, 95}));
    EXPECT_EQ(own.prec, 0.03125f);

    // Two bytes, low byte first: 0x01, 0x80 is a step of 2.
    karv::Array<float, 2> one(1, 1);
    one(1, 1) = 2.0f;
    ts::PackOptions opt2;
    opt2.nexp = 15;
    opt2.var1 = 0.0f;
    EXPECT_EQ(ts::pack_field(one, 2, opt2).bytes, (std::vector<uint8_t>{0x01, 0x80}));

    // Along a row after column 1: 1 byte, exponent 7, rows 1 and 2.
    karv::Array<float, 2> rows(3, 2);
    const float v[2][3] = {{5.0f, 6.0f, 4.0f}, {7.0f, 7.0f, 10.0f}};
    for (int j = 1; j <= 2; ++j)
        for (int i = 1; i <= 3; ++i) rows(i, j) = v[j - 1][i - 1];
    opt.var1 = 5.0f;
    EXPECT_EQ(ts::pack_field(rows, 1, opt).bytes, (std::vector<uint8_t>{127, 128, 125, 129, 127, 130}));
}

TEST(MetWriter, RoundTripsWithinOneStep) {
    // Smooth fields with an offset, for one and two bytes per point; the
    // unpacking of the bytes must match what the packer says a reader gets
    // and lie within half a step (plus rounding of the running sum).
    for (int bytes : {1, 2}) {
        for (int shape = 0; shape < 3; ++shape) {
            SCOPED_TRACE("bytes " + std::to_string(bytes) + " shape " + std::to_string(shape));
            float (*fn)(int, int) = shape == 0   ? [](int i, int j) { return 1013.0f + 3.0f * std::sin(0.3f * i) * std::cos(0.2f * j); }
                                    : shape == 1 ? [](int i, int j) { return -0.002f * float(i * j) + 0.0005f * float(i); }
                                                 : [](int i, int j) { return (i + j) % 2 ? 40.0f : -40.0f; };
            const karv::Array<float, 2> a = field(23, 17, fn);
            const ts::PackedField pf = ts::pack_field(a, bytes);
            ASSERT_EQ(pf.bytes.size(), size_t(23 * 17 * bytes));
            const float step = std::ldexp(1.0f, pf.nexp - (bytes == 1 ? 7 : 15));
            EXPECT_FLOAT_EQ(pf.prec, step);  // as the label writes it
            const std::vector<float> u = unpack(pf.bytes, 23, 17, bytes, pf.nexp, pf.var1);
            for (int j = 1; j <= 17; ++j)
                for (int i = 1; i <= 23; ++i) {
                    const float got = u[size_t(j - 1) * 23 + i - 1];
                    const float stored = (i > 1 && std::fabs(got) < pf.prec) ? 0.0f : got;
                    ASSERT_EQ(stored, pf.values(i, j)) << i << "," << j;
                    ASSERT_NEAR(got, a(i, j), 0.5f * step + 1e-4f * std::fabs(a(i, j))) << i << "," << j;
                }
            EXPECT_EQ(pf.chk_sum, ts::packed_checksum(pf.bytes, bytes));
        }
    }
    // A constant field packs to steps of 0 from the value itself.
    karv::Array<float, 2> c(4, 3);
    c.fill(288.0f);
    const ts::PackedField pc = ts::pack_field(c, 1);
    EXPECT_EQ(pc.var1, 288.0f);
    for (uint8_t b : pc.bytes) EXPECT_EQ(b, 127);
    karv::Array<float, 2> bad(2, 2);
    bad.fill(std::nanf(""));
    EXPECT_THROW(ts::pack_field(bad, 1), std::invalid_argument);
}

TEST(MetWriter, ChecksumFoldsWithEndAroundCarry) {
    EXPECT_EQ(ts::packed_checksum({}, 1), 0);
    EXPECT_EQ(ts::packed_checksum({200, 100}, 1), 45);        // 300 - 255
    EXPECT_EQ(ts::packed_checksum({255, 255, 255}, 1), 255);  // never folds to 0
    EXPECT_EQ(ts::packed_checksum({255, 255, 255}, 2), 765);
    std::vector<uint8_t> many(300, 255);                      // 76500 - 65535
    EXPECT_EQ(ts::packed_checksum(many, 2), 10965);
}

TEST(MetWriter, LabelsInBothLengths) {
    ts::LabelFields f;
    f.yr = 2026;
    f.mo = 1;
    f.da = 2;
    f.hr = 3;
    f.fh = 6;
    f.level = 4;
    f.grid = " 7";
    f.id = "TEMP";
    f.nexp = 5;
    f.prec = 0.25f;
    f.var1 = -12.5f;
    EXPECT_EQ(ts::met_label(f, 50), "26 1 2 3 6 4 7TEMP   5 0.2500000E+00-0.1250000E+02");
    EXPECT_EQ(ts::met_label(f, 52), "26 1 2 3 6X  4 7TEMP   5 0.2500000E+00-0.1250000E+02");
    f.fh = -1;
    f.level = 120;
    f.yr = 2005;
    EXPECT_EQ(ts::met_label(f, 52).substr(0, 16), " 5 1 2 3-1X120 7");
    EXPECT_THROW(ts::met_label(f, 50), std::invalid_argument);  // level 120 needs three digits
    f.level = 1;
    f.fh = 100;
    EXPECT_THROW(ts::met_label(f, 50), std::invalid_argument);
}

TEST(MetWriter, GridIdentifierExtension) {
    struct Case { const char* id; int add_x, add_y, number; };
    for (const Case& c : {Case{"AB", 1000, 2000, 716}, Case{" 7", 0, 0, 7}, Case{"99", 0, 0, 99},
                          Case{"@@", 0, 0, 704}, Case{"A@", 1000, 0, 714}}) {
        const ts::GridIdInfo g = ts::grid_id_info(c.id);
        EXPECT_EQ(g.add_x, c.add_x) << c.id;
        EXPECT_EQ(g.add_y, c.add_y) << c.id;
        EXPECT_EQ(g.number, c.number) << c.id;
    }
    // "AB" on a 1100 by 2080 grid writes 100 by 80 in the header.
    ts::MetFile f;
    f.nx = 1100;
    f.ny = 2080;
    f.grid_id = "AB";
    f.levels = {{1.0f, {var("SHGT", 0.0f)}}};
    f.periods = ts::periods_every(26, 12, 26, 0, 0, 1, 60);
    const std::string idx = ts::met_index_text(f, 0);
    EXPECT_EQ(chars(idx, 94, 99), "100 80");
    f.grid_id = " 1";
    EXPECT_THROW(ts::met_index_text(f, 0), std::invalid_argument);
}

TEST(MetWriter, IndexedFileLayout) {
    const ts::MetFile f = small_file();
    // Index text: 108 + 3 level entries of 8 + 8 variable entries of 8 = 196
    // characters, two records of 120; 2 + 8 records per period; label 50 + 120.
    EXPECT_EQ(ts::index_length(f), 196);
    EXPECT_EQ(ts::index_records(f), 2);
    EXPECT_EQ(ts::records_per_period(f), 10);
    EXPECT_EQ(ts::record_length(f), 170);

    const std::string path = temp_path("layout");
    ts::write_met_file(path, f);
    const std::string file = read_file(path);
    std::remove(path.c_str());
    ASSERT_EQ(file.size(), size_t(3 * 10 * 170));

    const std::string r1 = record(file, 170, 1), r2 = record(file, 170, 2);
    EXPECT_EQ(chars(r1, 1, 50), "261226 0 0 0 7INDX   0 0.0000000E+00 0.0000000E+00");
    const std::string idx = r1.substr(50) + r2.substr(50, 76);
    EXPECT_EQ(idx, ts::met_index_text(f, 0));
    EXPECT_EQ(r2.substr(126), std::string(44, ' '));  // rest of the last index record
    EXPECT_EQ(chars(idx, 1, 9), "TEST  0 0");
    // Projection values: last point (39, -94), spacings 1, size 0, ..., tie at (1,1), (30, -105).
    EXPECT_EQ(chars(idx, 10, 93), "39.0000-94.000 1.0000 1.0000 0.0000 0.0000 0.0000 1.0000 1.000030.0000-105.00 0.0000");
    EXPECT_EQ(chars(idx, 94, 108), " 12 10  3 2 196");
    EXPECT_EQ(chars(idx, 109, 116), "0.0000 2");
    EXPECT_EQ(chars(idx, 117, 124).substr(0, 4), "PRSS");
    EXPECT_EQ(chars(idx, 133, 140), "1000.0 3");
    EXPECT_EQ(chars(idx, 165, 172), "500.00 3");
    EXPECT_EQ(chars(idx, 189, 196).substr(0, 4), "UWND");

    // Data records follow the index: surface first, level numbers 0, 1, 2.
    const char* ids[8] = {"PRSS", "SHGT", "HGTS", "TEMP", "UWND", "HGTS", "TEMP", "UWND"};
    const int lev[8] = {0, 0, 1, 1, 1, 2, 2, 2};
    for (int k = 0; k < 8; ++k) {
        const std::string lab = record(file, 170, 3 + k).substr(0, 50);
        EXPECT_EQ(chars(lab, 11, 12), (lev[k] == 0 ? " 0" : lev[k] == 1 ? " 1" : " 2"));
        EXPECT_EQ(chars(lab, 13, 18), std::string(" 7") + ids[k]);
    }
    // Second period: hour 1, forecast hour 1, at record 11.
    EXPECT_EQ(chars(record(file, 170, 11), 1, 18), "261226 1 1 0 7INDX");
    EXPECT_EQ(chars(record(file, 170, 21), 1, 18), "261226 2 2 0 7INDX");

    // Each variable's checksum is that of its record's bytes.
    const std::string d = record(file, 170, 4);  // SHGT
    const std::vector<uint8_t> bytes(d.begin() + 50, d.end());
    EXPECT_EQ(chars(idx, 129, 131), karv::fmt_i(ts::packed_checksum(bytes, 1), 3));
}

TEST(MetWriter, LongLabelsHeadersAndTwoBytes) {
    ts::MetFile f = small_file();
    f.label_len = 52;
    f.header_len = 110;
    EXPECT_EQ(ts::index_length(f), 198);
    EXPECT_EQ(ts::record_length(f), 172);
    const std::string idx = ts::met_index_text(f, 0);
    EXPECT_EQ(chars(idx, 105, 110), "X  198");
    const std::string path = temp_path("long");
    ts::write_met_file(path, f);
    std::string file = read_file(path);
    ASSERT_EQ(file.size(), size_t(3 * 10 * 172));
    EXPECT_EQ(chars(record(file, 172, 1), 1, 24), "261226 0 0X  0 7INDX   0");
    EXPECT_EQ(chars(record(file, 172, 5), 11, 20), "X  1 7HGTS");
    EXPECT_EQ(record(file, 172, 1).substr(52) + record(file, 172, 2).substr(52, 78), idx);

    // Two bytes per point: 10-character variable entries with 5-digit checksums.
    f = small_file();
    f.model_id = "RAMS";
    EXPECT_EQ(ts::bytes_per_point("RAMS"), 2);
    EXPECT_EQ(ts::bytes_per_point("ECX1"), 2);
    EXPECT_EQ(ts::bytes_per_point("DGEO"), 2);
    EXPECT_EQ(ts::bytes_per_point("DWRF"), 2);
    EXPECT_EQ(ts::bytes_per_point("AWRF"), 1);
    EXPECT_EQ(ts::bytes_per_point("ECMW"), 1);
    EXPECT_EQ(ts::index_length(f), 108 + 24 + 80);
    EXPECT_EQ(ts::index_records(f), 1);  // 212 characters fit one field of 240
    EXPECT_EQ(ts::records_per_period(f), 9);
    EXPECT_EQ(ts::record_length(f), 290);
    ts::write_met_file(path, f);
    file = read_file(path);
    std::remove(path.c_str());
    ASSERT_EQ(file.size(), size_t(3 * 9 * 290));
    const std::string ridx = record(file, 290, 1).substr(50, 212);
    EXPECT_EQ(chars(ridx, 109, 126).substr(0, 12), "0.0000 2PRSS");
    const std::string shgt = record(file, 290, 3);
    const std::vector<uint8_t> bytes(shgt.begin() + 50, shgt.end());
    EXPECT_EQ(chars(ridx, 127, 136), "SHGT" + karv::fmt_i(ts::packed_checksum(bytes, 2), 5) + " ");
    EXPECT_EQ(record(file, 290, 1).substr(262), std::string(28, ' '));
}

TEST(MetWriter, IndexLengthExactMultipleOfTheField) {
    // 108 + 8 + 2 * 8 = 132 characters on a 12 by 11 grid: two index
    // records, the second without text.
    ts::MetFile f;
    f.nx = 12;
    f.ny = 11;
    f.levels = {{1.0f, {var("PRSS", 1000.0f), var("SHGT", 0.0f)}}};
    f.periods = ts::periods_every(26, 12, 26, 0, 0, 2, 60);
    EXPECT_EQ(ts::index_length(f), 132);
    EXPECT_EQ(ts::index_records(f), 2);
    EXPECT_EQ(ts::records_per_period(f), 4);
    const std::string path = temp_path("multiple");
    ts::write_met_file(path, f);
    const std::string file = read_file(path);
    std::remove(path.c_str());
    ASSERT_EQ(file.size(), size_t(8 * 182));
    EXPECT_EQ(chars(record(file, 182, 2), 15, 18), "INDX");
    EXPECT_EQ(record(file, 182, 2).substr(50), std::string(132, ' '));
    EXPECT_EQ(chars(record(file, 182, 3), 15, 18), "PRSS");
    EXPECT_EQ(chars(record(file, 182, 5), 15, 18), "INDX");
}

TEST(MetWriter, StatedIndexLengthShorterThanItsEntries) {
    ts::MetFile f = small_file();
    f.lenh_override = 150;
    EXPECT_EQ(ts::index_records(f), 2);
    const std::string idx = ts::met_index_text(f, 0);
    ASSERT_EQ(idx.size(), 150u);
    EXPECT_EQ(chars(idx, 105, 108), " 150");
    const std::string path = temp_path("short");
    ts::write_met_file(path, f);
    const std::string file = read_file(path);
    std::remove(path.c_str());
    EXPECT_EQ(record(file, 170, 2).substr(50), idx.substr(120) + std::string(90, ' '));
}

TEST(MetWriter, MissingRecordsTruncationAndFaults) {
    ts::MetFile f = small_file();
    f.missing = {{0, 1, 1, true}, {1, 2, 2, false}};
    f.last_period_records = 2;
    f.level_base = 1;
    f.periods[1].index_id = "XXXX";
    f.levels[1].vars[0].chk_sum = -1;
    f.levels[2].vars[0].chk_text = "ab";
    const std::string path = temp_path("missing");
    ts::write_met_file(path, f);
    const std::string file = read_file(path);
    std::remove(path.c_str());
    ASSERT_EQ(file.size(), size_t((2 * 10 + 2) * 170));  // last period: its two index records

    const std::string idx = ts::met_index_text(f, 0);
    EXPECT_EQ(chars(idx, 117, 124), "PRSS  0 ");  // missing: checksum 0
    EXPECT_EQ(chars(idx, 141, 148), "HGTS -1 ");
    EXPECT_EQ(chars(idx, 173, 180), "HGTSab  ");
    // Period 0: the surface's first record is "NULL", labelled level 1.
    EXPECT_EQ(chars(record(file, 170, 3), 1, 18), "261226 0 0 1 7NULL");
    EXPECT_EQ(chars(record(file, 170, 5), 11, 18), " 2 7HGTS");
    // Period 1: a second index that is not one, TEMP at 1000 hPa with forecast hour -1.
    EXPECT_EQ(chars(record(file, 170, 11), 15, 18), "XXXX");
    const std::string t = record(file, 170, 16);
    EXPECT_EQ(chars(t, 1, 18), "261226 1-1 2 7TEMP");
    EXPECT_EQ(t.substr(50), std::string(120, char(127)));
}

TEST(MetWriter, FormulasSeeTheirPoint) {
    ts::MetFile f = small_file();
    f.levels[2].vars[1].fn = [](const ts::PointAt& at) {
        return float(at.i + 10 * at.j + 100 * at.period) + at.level_value + float(at.level * at.grid);
    };
    const std::string path = temp_path("formula");
    ts::write_met_file(path, f);
    const std::string file = read_file(path);
    std::remove(path.c_str());
    const std::string r = record(file, 170, 10 + 9);  // period 1, TEMP at 500 hPa
    ASSERT_EQ(chars(r, 13, 18), " 7TEMP");
    int nexp = 0;
    float var1 = 0;
    ASSERT_TRUE(karv::parse_int(karv::trim(chars(r, 19, 22)), nexp));
    ASSERT_TRUE(karv::parse_real(karv::trim(chars(r, 37, 50)), var1));
    const std::vector<float> u = unpack(std::vector<uint8_t>(r.begin() + 50, r.end()), 12, 10, 1, nexp, var1);
    for (int j = 1; j <= 10; ++j)
        for (int i = 1; i <= 12; ++i) ASSERT_EQ(u[size_t(j - 1) * 12 + i - 1], float(i + 10 * j + 100 + 500 + 21));
}

TEST(MetWriter, OldLayoutWithBuiltInGrids) {
    const ts::Atmosphere atm;
    ts::MetFile f = ts::old_format_file(6, false, atm);
    EXPECT_EQ(ts::records_per_period(f), 61);
    EXPECT_EQ(ts::record_length(f), 33 * 28 + 50);
    std::string path = temp_path("old");
    ts::write_met_file(path, f);
    std::string file = read_file(path);
    ASSERT_EQ(file.size(), size_t(2 * 61 * 974));
    EXPECT_EQ(chars(record(file, 974, 1), 1, 18), "261226 0 0 0 6PRSS");
    EXPECT_EQ(chars(record(file, 974, 12), 9, 18), " 0 1 6UWND");
    EXPECT_EQ(chars(record(file, 974, 61), 9, 18), " 010 6RELH");
    EXPECT_EQ(chars(record(file, 974, 62), 1, 18), "261226 3 3 0 6PRSS");

    // Both hemispheric grids in one file: 67 records of grid 2, then 67 of grid 3.
    f = ts::old_format_file(2, true, atm);
    EXPECT_EQ(ts::records_per_period(f), 134);
    EXPECT_EQ(ts::record_length(f), 65 * 65 + 50);
    ts::write_met_file(path, f);
    file = read_file(path);
    std::remove(path.c_str());
    ASSERT_EQ(file.size(), size_t(2 * 134 * 4275));
    EXPECT_EQ(chars(record(file, 4275, 67), 11, 18), "12 2VWND");
    EXPECT_EQ(chars(record(file, 4275, 68), 11, 18), " 0 3PRSS");
    EXPECT_EQ(chars(record(file, 4275, 135), 1, 18), "2612261212 0 2PRSS");
    EXPECT_THROW(ts::old_format_file(5, false, atm), std::invalid_argument);
    // A grid number the built-in table does not know is still written as told.
    f = ts::old_format_file(6, false, atm);
    f.old_grid = 5;
    EXPECT_NO_THROW(ts::write_met_file(path, f));
    EXPECT_EQ(chars(read_file(path), 13, 14), " 5");
    std::remove(path.c_str());
}

TEST(MetWriter, PeriodTimesAcrossMonthAndYearEnds) {
    const std::vector<ts::MetPeriod> p = ts::periods_every(2024, 2, 28, 21, 0, 4, 180, 6);
    ASSERT_EQ(p.size(), 4u);
    const int want[4][5] = {{2, 28, 21, 0, 6}, {2, 29, 0, 0, 9}, {2, 29, 3, 0, 12}, {2, 29, 6, 0, 15}};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(p[k].yr % 100, 24);
        EXPECT_EQ(p[k].mo, want[k][0]);
        EXPECT_EQ(p[k].da, want[k][1]);
        EXPECT_EQ(p[k].hr, want[k][2]);
        EXPECT_EQ(p[k].mn, want[k][3]);
        EXPECT_EQ(p[k].fh, want[k][4]);
    }
    const std::vector<ts::MetPeriod> y = ts::periods_every(25, 12, 31, 18, 30, 2, 360);
    EXPECT_EQ(y[1].yr % 100, 26);
    EXPECT_EQ(y[1].mo, 1);
    EXPECT_EQ(y[1].da, 1);
    EXPECT_EQ(y[1].hr, 0);
    EXPECT_EQ(y[1].mn, 30);
}

TEST(MetWriter, ProjectionHeaders) {
    ts::MetFile f = small_file();
    ts::set_conformal_grid(f, 60.0f, 60.0f, -105.0f, 40.0f, 0.0f, 1.0f, 1.0f, 30.0f, -120.0f);
    EXPECT_EQ(chars(ts::met_index_text(f, 0), 10, 93),
              "90.0000 0.000060.0000-105.0040.0000 0.000060.0000 1.0000 1.000030.0000-120.00 0.0000");
    ts::set_projection_grid(f, 1, 25.0f, -120.0f, 1.0f, 1.0f, 12.0f, -95.0f, 33.0f, 45.0f);
    EXPECT_EQ(chars(ts::met_index_text(f, 0), 10, 93),
              "-999.00-999.00-999.00-95.00012.0000 1.000033.0000 1.0000 1.000025.0000-120.0045.0000");
    // A global latitude-longitude grid: last point at (90, 359).
    f.nx = 360;
    f.ny = 181;
    ts::set_latlon_grid(f, -90.0f, 0.0f, 1.0f, 1.0f);
    EXPECT_EQ(f.proj.pole_lat, 90.0f);
    EXPECT_EQ(f.proj.pole_lon, 359.0f);
    EXPECT_EQ(f.proj.size, 0.0f);
}

TEST(MetWriter, SyntheticCasesCarryTheSetUpsFields) {
    ts::Atmosphere atm;
    atm.temp = 250.0f;
    for (int z = 1; z <= 4; ++z) {
        SCOPED_TRACE("z_flag " + std::to_string(z));
        const ts::MetFile f = ts::synthetic_case(z, 20, 10, atm);
        const std::string idx = ts::met_index_text(f, 0);
        EXPECT_EQ(chars(idx, 103, 104), " " + std::to_string(z));
        const std::string sfc = idx.substr(116, 80);
        for (const char* id : {"PRSS", "SHGT", "T02M", "U10M", "V10M", "USTR", "SHTF"})
            EXPECT_NE(sfc.find(id), std::string::npos) << id;
        ASSERT_GE(f.levels.size(), 3u);
        bool w = false;
        for (const ts::MetVar& v : f.levels[2].vars) w = w || v.id == "WWND";
        EXPECT_TRUE(w);
    }
    // Heights of pressure levels by the hypsometric equation: 500 hPa over
    // 1000 hPa at 250 K lies 287.04 * 250 / 9.80616 * ln 2 = 5072.3 m up.
    ts::PointAt at;
    at.level_value = 500.0f;
    EXPECT_NEAR(ts::atmosphere_field("HGTS", 2, atm)(at), 5072.3f, 0.1f);
    // Sigma 0.5 between a surface of 1000 hPa and a top of 100 hPa.
    atm.ptop = 100.0f;
    EXPECT_FLOAT_EQ(ts::atmosphere_field("PRES", 1, atm)(ts::PointAt{1, 1, 2, 0.5f, 0, 1}), 550.0f);
    // Hybrid code 7.5 with a surface of 1000 hPa: 7 + 0.5 * 1000.
    EXPECT_FLOAT_EQ(ts::atmosphere_field("PRES", 4, atm)(ts::PointAt{1, 1, 2, 7.5f, 0, 1}), 507.0f);
}

TEST(MetWriter, RefusesWhatTheFormatCannotHold) {
    ts::MetFile f = small_file();
    f.levels[0].vars[0].id = "TOOLONG";
    EXPECT_THROW(ts::write_met_file(temp_path("bad"), f), std::invalid_argument);
    f = small_file();
    f.label_len = 51;
    EXPECT_THROW(ts::write_met_file(temp_path("bad"), f), std::invalid_argument);
    f = small_file();
    f.missing = {{5, 1, 1, false}};
    EXPECT_THROW(ts::write_met_file(temp_path("bad"), f), std::invalid_argument);
    f = small_file();
    f.proj.sync_lon = 12345678.0f;
    EXPECT_THROW(ts::met_index_text(f, 0), std::invalid_argument);
    std::remove(temp_path("bad").c_str());
}

TEST(MetWriter, ForecastHoursFromOneHundred) {
    // Indexed files carry the whole hour in the index header's 3 characters
    // and its last two digits in the labels' 2.
    ts::MetFile f = small_file();
    f.periods = ts::periods_every(2026, 12, 26, 0, 0, 3, 60, 99);
    const std::string path = temp_path("hours");
    ts::write_met_file(path, f);
    const std::string file = read_file(path);
    ASSERT_EQ(file.size(), size_t(3 * 10 * 170));
    const char* label_hour[3] = {"99", " 0", " 1"};
    const char* index_hour[3] = {" 99", "100", "101"};
    for (int p = 0; p < 3; ++p) {
        const std::string r = record(file, 170, 1 + 10 * p);
        EXPECT_EQ(chars(r, 9, 10), label_hour[p]) << "period " << p;
        EXPECT_EQ(chars(r, 55, 57), index_hour[p]) << "period " << p;
        EXPECT_EQ(chars(record(file, 170, 3 + 10 * p), 9, 10), label_hour[p]) << "period " << p;
    }
    // Beyond the header's 3 characters, or 100 in the older layout that has
    // only the label, nothing is written: no file with fewer periods is left.
    std::remove(path.c_str());
    f.periods = ts::periods_every(2026, 12, 26, 0, 0, 2, 60, 999);
    EXPECT_THROW(ts::write_met_file(path, f), std::invalid_argument);
    EXPECT_FALSE(std::ifstream(path).good());
    ts::MetFile old = ts::old_format_file(6, false, ts::Atmosphere{});
    old.periods = ts::periods_every(2026, 12, 26, 0, 0, 2, 60, 99);
    EXPECT_THROW(ts::write_met_file(path, old), std::invalid_argument);
    EXPECT_FALSE(std::ifstream(path).good());
}
