// Tests of the output-file readers on small files written here byte by byte
// from the file layouts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/concread.h"
#include "support/dumpread.h"
#include "support/partread.h"
#include "support/testfs.h"

namespace ts = karv::testsupport;
using Bytes = std::vector<uint8_t>;

namespace {

// Payload builder: little-endian fields appended in order.
struct P {
    Bytes b;
    // Appends the low byte first whatever the host's byte order. The cast to unsigned comes before
    // the shift, so a negative value is cut up by its bit pattern: 100 gives the bytes 64 00 00 00
    // in hex, and -1 gives FF four times. Returning the builder itself lets calls be chained on a
    // temporary, which lives until the enclosing frame() call is done.
    P& i4(int32_t v) {
        for (int k = 0; k < 4; ++k) b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * k)));
        return *this;
    }
    P& i2(int16_t v) {
        b.push_back(static_cast<uint8_t>(v & 0xff));
        b.push_back(static_cast<uint8_t>((static_cast<uint16_t>(v) >> 8) & 0xff));
        return *this;
    }
    // Takes the float's bit pattern through memcpy and lets i4 order the bytes, so no precision is
    // lost and -0.0 or a tiny value is kept exactly. For example, 1.0f is 3F800000 in hex and is
    // stored as 00 00 80 3F.
    P& r4(float v) {
        uint32_t u;
        std::memcpy(&u, &v, 4);
        return i4(static_cast<int32_t>(u));
    }
    // Writes the characters alone, with no length, terminator or padding. A short identifier must
    // therefore come with its blanks, as "BB  " does, or every later field of the record shifts.
    P& c(const std::string& s) {
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
};

// Appends `p` framed by its length before and after.
void frame(Bytes& file, const P& p) {
    // The length counts only the payload, so a framed record takes eight bytes more than its
    // payload. The offsets and cuts in the damage tests below rely on this.
    P len;
    len.i4(static_cast<int32_t>(p.b.size()));
    file.insert(file.end(), len.b.begin(), len.b.end());
    file.insert(file.end(), p.b.begin(), p.b.end());
    file.insert(file.end(), len.b.begin(), len.b.end());
}

void put(const std::string& path, const Bytes& b) {
    // The string is built from a range and not from a pointer, so the many zero bytes in these
    // files don't end it early. An empty vector gives an empty file.
    karv::testfs::write_file(path, std::string(b.begin(), b.end()));
}

// Header of a 3 x 2 grid (lon x lat) with levels 100 m and 0, pollutants
// "AAAA" and "BB  ", two release locations.
Bytes conc_header(int32_t cpack) {
    Bytes f;
    // After the model name come year, month, day, hour, forecast hour, number of locations and
    // packing. The location count of 2 must match the two release records that follow.
    frame(f, P().c("GFSX").i4(95).i4(7).i4(14).i4(6).i4(3).i4(2).i4(cpack));
    // The minute (30) stands last in a release record, after latitude, longitude and height, and
    // not next to the hour.
    frame(f, P().i4(95).i4(7).i4(14).i4(8).r4(40.5f).r4(-90.25f).r4(10.0f).i4(30));
    frame(f, P().i4(95).i4(7).i4(14).i4(8).r4(41.0f).r4(-91.0f).r4(500.0f).i4(30));
    // Latitude comes before longitude in each pair, counts included: 2 rows, then 3 columns. With
    // packing 2 the corner is written as zeros, which the receptor-point test checks.
    frame(f, P().i4(2).i4(3).r4(0.5f).r4(0.25f).r4(cpack == 2 ? 0.0f : 39.0f).r4(cpack == 2 ? 0.0f : -92.0f));
    frame(f, P().i4(2).i4(100).i4(0));
    frame(f, P().i4(2).c("AAAA").c("BB  "));
    return f;
}

// Writes the two date records that open each block: the sampling start, then the current time one
// hour later. The last field is the forecast hour, 0 in the first and 5 in the second, so a reader
// that mixes up the two records is noticed.
void block_dates(Bytes& f, int32_t hr) {
    frame(f, P().i4(95).i4(7).i4(14).i4(hr).i4(0).i4(0));
    frame(f, P().i4(95).i4(7).i4(14).i4(hr + 1).i4(0).i4(5));
}

// These must keep the text and order of the identifiers and heights in conc_header, because the
// reader checks a data record's identifier against the header's.
const char* kIdent[] = {"AAAA", "BB  "};
const int32_t kHeight[] = {100, 0};

// A distinct value for every pollutant, level and cell.
float cell_value(int kt, int kl, int i, int j) { return 1000.0f * kt + 100.0f * kl + 10.0f * j + i; }

Bytes full_file(int32_t cpack = 0) {
    Bytes f = conc_header(cpack);
    block_dates(f, 8);
    for (int kt = 1; kt <= 2; ++kt)
        for (int kl = 1; kl <= 2; ++kl) {
            P p;
            p.c(kIdent[kt - 1]).i4(kHeight[kl - 1]);
            // The column index runs fastest, then the row. Each record holds 4 + 4 + 6 * 4 = 32
            // bytes, the size that the short-record case expects.
            for (int j = 1; j <= 2; ++j)
                for (int i = 1; i <= 3; ++i) p.r4(cell_value(kt, kl, i, j));
            frame(f, p);
        }
    return f;
}

// Two blocks; in each only cells (3, 1) and (2, 2) of pollutant 1 level 1
// are nonzero, every other record has no cell.
Bytes nonzero_file() {
    Bytes f = conc_header(1);
    for (int b = 0; b < 2; ++b) {
        block_dates(f, 8 + b);
        for (int kt = 1; kt <= 2; ++kt)
            for (int kl = 1; kl <= 2; ++kl) {
                P p;
                p.c(kIdent[kt - 1]).i4(kHeight[kl - 1]);
                // Each cell is a two-byte column, a two-byte row and a four-byte value, listed by
                // row and then by column: (3, 1) comes before (2, 2). The first value depends on
                // the block, 1.5e-9 and then 3.0e-9, so reading the wrong block is noticed.
                if (kt == 1 && kl == 1)
                    p.i4(2).i2(3).i2(1).r4(1.5e-9f * (b + 1)).i2(2).i2(2).r4(-4.0f);
                else
                    p.i4(0);
                frame(f, p);
            }
    }
    return f;
}

std::string scratch(const std::string& name) {
    // The directory is made on the first call and shared by all tests in the program, so tests
    // need different file names unless they mean to overwrite.
    static const karv::testfs::TempDir dir{"readers"};
    return dir.path(name);
}

template <class F>
std::string error_of(F&& f) {
    // Only FileFormatError is turned into text; another exception type passes through and fails
    // the calling test. The text returned when nothing is thrown contains none of the expected
    // messages, so a reader that accepts a damaged file fails the search.
    try {
        f();
    } catch (const ts::FileFormatError& e) {
        return e.what();
    }
    return "(no error)";
}

}  // namespace

TEST(ConcReader, FullPackingHeaderAndEveryCell) {
    const std::string path = scratch("full.bin");
    put(path, full_file());
    const ts::ConcFile c = ts::read_conc(path);
    const ts::ConcHeader& h = c.header;
    EXPECT_EQ(h.model_id, "GFSX");
    EXPECT_EQ((std::vector<int32_t>{h.yr, h.mo, h.da, h.hr, h.fh, h.nloc, h.cpack}),
              (std::vector<int32_t>{95, 7, 14, 6, 3, 2, 0}));
    // ASSERT ends the test on a wrong size, so the indexing below can't go past the end of a short
    // vector.
    ASSERT_EQ(h.releases.size(), 2u);
    EXPECT_EQ(h.releases[0].hr, 8);
    EXPECT_EQ(h.releases[0].mn, 30);
    EXPECT_FLOAT_EQ(h.releases[0].lat, 40.5f);
    EXPECT_FLOAT_EQ(h.releases[0].lon, -90.25f);
    EXPECT_FLOAT_EQ(h.releases[1].hgt, 500.0f);
    EXPECT_EQ(h.numb_lat, 2);
    EXPECT_EQ(h.numb_lon, 3);
    EXPECT_FLOAT_EQ(h.delt_lat, 0.5f);
    EXPECT_FLOAT_EQ(h.delt_lon, 0.25f);
    EXPECT_FLOAT_EQ(h.x1y1_lat, 39.0f);
    EXPECT_FLOAT_EQ(h.x1y1_lon, -92.0f);
    EXPECT_EQ(h.heights, (std::vector<int32_t>{100, 0}));
    EXPECT_EQ(h.idents, (std::vector<std::string>{"AAAA", "BB  "}));
    EXPECT_EQ(c.packing, ts::ConcPacking::full);
    ASSERT_EQ(c.blocks.size(), 1u);
    EXPECT_EQ(c.blocks[0].sample_start.hr, 8);
    EXPECT_EQ(c.blocks[0].current.hr, 9);
    EXPECT_EQ(c.blocks[0].current.fh, 5);
    for (int kt = 1; kt <= 2; ++kt)
        for (int kl = 1; kl <= 2; ++kl) {
            EXPECT_EQ(c.record(0, kt, kl).ident, kIdent[kt - 1]);
            EXPECT_EQ(c.record(0, kt, kl).height, kHeight[kl - 1]);
            for (int j = 1; j <= 2; ++j)
                for (int i = 1; i <= 3; ++i) EXPECT_EQ(c.value(0, kt, kl, i, j), cell_value(kt, kl, i, j));
        }
    // A packing value other than 1 and 2 is the full grid too.
    put(path, full_file(7));
    EXPECT_EQ(ts::read_conc(path).value(0, 2, 1, 3, 2), cell_value(2, 1, 3, 2));
}

TEST(ConcReader, NonzeroPackingCellsAndEmptyRecords) {
    const std::string path = scratch("nonzero.bin");
    put(path, nonzero_file());
    const ts::ConcFile c = ts::read_conc(path);
    EXPECT_EQ(c.packing, ts::ConcPacking::nonzero);
    ASSERT_EQ(c.blocks.size(), 2u);
    EXPECT_EQ(c.blocks[1].sample_start.hr, 9);
    const ts::ConcRecord& r = c.record(1, 1, 1);
    ASSERT_EQ(r.cells.size(), 2u);
    EXPECT_EQ(r.cells[0].i, 3);
    EXPECT_EQ(r.cells[0].j, 1);
    // Exact equality holds because the stored value is 1.5e-9f doubled, and doubling a float
    // changes only its exponent.
    EXPECT_EQ(r.cells[0].value, 3.0e-9f);
    EXPECT_EQ(c.value(1, 1, 1, 2, 2), -4.0f);
    // Cell (1, 1) is not in the record; a grid cell left out of this packing reads as zero instead
    // of raising an error.
    EXPECT_EQ(c.value(1, 1, 1, 1, 1), 0.0f);
    EXPECT_TRUE(c.record(1, 2, 2).cells.empty());
    // Blocks count from zero, so with two blocks index 2 is the first one out of range. The other
    // indices count from one, so column 4 of a three-column grid is out of range on the next line.
    EXPECT_THROW(c.record(2, 1, 1), std::out_of_range);
    EXPECT_THROW(c.value(0, 1, 1, 4, 1), std::out_of_range);
}

TEST(ConcReader, ReceptorPointsOfEveryGrid) {
    // Each record here holds a count and then triples of longitude, latitude and value, longitude
    // first, unlike the release records of the header. The second value is the negative of the
    // first, so the two points can't be confused.
    Bytes f = conc_header(2);
    block_dates(f, 8);
    for (int kt = 1; kt <= 2; ++kt)
        for (int kl = 1; kl <= 2; ++kl)
            frame(f, P().c(kIdent[kt - 1]).i4(kHeight[kl - 1]).i4(2)
                         .r4(-92.0f).r4(39.0f).r4(cell_value(kt, kl, 1, 1))
                         .r4(-80.0f).r4(35.0f).r4(-cell_value(kt, kl, 1, 1)));
    const std::string path = scratch("points.bin");
    put(path, f);
    const ts::ConcFile c = ts::read_conc(path);
    EXPECT_EQ(c.packing, ts::ConcPacking::points);
    EXPECT_EQ(c.header.x1y1_lat, 0.0f);
    const ts::ConcRecord& r = c.record(0, 2, 1);
    ASSERT_EQ(r.points.size(), 2u);
    EXPECT_EQ(r.points[0].lon, -92.0f);
    EXPECT_EQ(r.points[0].lat, 39.0f);
    EXPECT_EQ(r.points[0].value, cell_value(2, 1, 1, 1));
    EXPECT_EQ(r.points[1].lon, -80.0f);
    EXPECT_EQ(r.points[1].lat, 35.0f);
    // Points have no grid cells to address. As std::out_of_range derives from std::logic_error,
    // this check would accept either type.
    EXPECT_THROW(c.value(0, 1, 1, 1, 1), std::logic_error);
}

TEST(ConcReader, DamagedFilesAreReportedWithTheirRecord) {
    // Offset of the first data record of the nonzero file: six header records
    // (32, 32, 32, 24, 12, 12 bytes) and the two dates (24 each), each + 8.
    const size_t data1 = 40 * 3 + 32 + 20 * 2 + 32 * 2;
    // `make` builds a fresh file for each case, so one case's damage can't reach another.
    // `message` need only be part of the error text.
    struct Case {
        const char* what;
        std::function<Bytes()> make;
        const char* message;
    };
    // Offsets start at data1, the leading length of the first data record; 4 skips that length and
    // 12 skips identifier, height and count. That is the low byte of the first cell's column,
    // where 4 exceeds the 3 columns. Eight bytes per cell further on, plus 2, is the second cell's
    // row: setting it to 1 makes the order (3, 1), (2, 1). Cutting 40 bytes from the full file
    // removes one whole framed record, so every remaining frame is intact and only the count of
    // records per block reveals the loss. The last entry yields an existing file of zero length.
    const std::vector<Case> cases = {
        {"cut inside a record", [] { Bytes f = full_file(); f.resize(f.size() - 5); return f; }, "runs past the end"},
        {"trailing length differs", [] { Bytes f = full_file(); f[4 + 32] ^= 1; return f; }, "trailing length"},
        {"block without its last record",
         [] { Bytes f = full_file(); f.resize(f.size() - (8 + 8 + 24)); return f; }, "file ends after"},
        {"short full-grid record",
         [] { Bytes f = conc_header(0); block_dates(f, 8); frame(f, P().c("AAAA").i4(100).r4(1.0f)); return f; },
         "expected 32"},
        {"identifier not the header's",
         [] { Bytes f = conc_header(1); block_dates(f, 8); frame(f, P().c("CCCC").i4(100).i4(0)); return f; },
         "identifier 'CCCC'"},
        {"index outside the grid",
         [=] { Bytes f = nonzero_file(); f[data1 + 4 + 12] = 4; return f; }, "outside the grid"},
        {"cells out of order",
         [=] { Bytes f = nonzero_file(); f[data1 + 4 + 12 + 10] = 1; return f; }, "out of order"},
        {"a zero value packed",
         [=] { Bytes f = nonzero_file(); std::memset(&f[data1 + 4 + 16], 0, 4); return f; }, "zero value"},
        {"missing file", [] { return Bytes{}; }, "record"},
    };
    for (const Case& c : cases) {
        const std::string path = scratch("damaged.bin");
        put(path, c.make());
        const std::string msg = error_of([&] { ts::read_conc(path); });
        EXPECT_NE(msg.find(c.message), std::string::npos) << c.what << ": " << msg;
    }
    // This name is never written, so the failure comes from opening the file, unlike the empty
    // file in the table above.
    EXPECT_NE(error_of([] { ts::read_conc(scratch("absent.bin")); }).find("cannot be opened"), std::string::npos);
}

namespace {

// An element takes three records in this order: masses, position with spreads, and integer
// attributes. The length of `mass` is not checked against the group header, which lets a test
// write a mismatch on purpose.
void dump_element(Bytes& f, std::vector<float> mass, float lat, int32_t page, int32_t mode) {
    P m;
    for (float v : mass) m.r4(v);
    frame(f, m);
    frame(f, P().r4(lat).r4(-100.0f).r4(250.0f).r4(10.0f).r4(0.5f).r4(0.25f));
    frame(f, P().i4(page).i4(mode).i4(2).i4(1).i4(7));
}

Bytes dump_file() {
    Bytes f;
    frame(f, P().i4(2).i4(2).i4(95).i4(7).i4(14).i4(6));
    dump_element(f, {1.0f, 2.0f}, 40.0f, 30, 3);
    dump_element(f, {3.0f, 0.0f}, 41.0f, 90, 0);
    // A group with no elements is its header alone. Its count of 0 beside 2 masses also tells the
    // first two fields apart, which the first group, with 2 and 2, can't do.
    frame(f, P().i4(0).i4(2).i4(95).i4(7).i4(14).i4(7));
    return f;
}

}  // namespace

TEST(DumpReader, GroupsWithTheirElements) {
    const std::string path = scratch("dump.bin");
    put(path, dump_file());
    const std::vector<ts::DumpGroup> g = ts::read_dump(path);
    ASSERT_EQ(g.size(), 2u);
    EXPECT_EQ((std::vector<int32_t>{g[0].count, g[0].nmass, g[0].yr, g[0].mo, g[0].da, g[0].hr}),
              (std::vector<int32_t>{2, 2, 95, 7, 14, 6}));
    ASSERT_EQ(g[0].elements.size(), 2u);
    const ts::DumpElement& e = g[0].elements[1];
    EXPECT_EQ(e.mass, (std::vector<float>{3.0f, 0.0f}));
    EXPECT_EQ(e.lat, 41.0f);
    EXPECT_EQ(e.lon, -100.0f);
    EXPECT_EQ(e.hgt, 250.0f);
    EXPECT_EQ(e.sigh, 10.0f);
    EXPECT_EQ(e.sigw, 0.5f);
    EXPECT_EQ(e.sigv, 0.25f);
    EXPECT_EQ((std::vector<int32_t>{e.page, e.hdwp, e.ptyp, e.pgrd, e.nsort}), (std::vector<int32_t>{90, 0, 2, 1, 7}));
    EXPECT_EQ(g[0].elements[0].hdwp, 3);
    EXPECT_EQ(g[1].count, 0);
    EXPECT_EQ(g[1].hr, 7);
    EXPECT_TRUE(g[1].elements.empty());
}

TEST(DumpReader, DamagedFiles) {
    const std::string path = scratch("dump-bad.bin");
    // The whole file is 32 + 2 * (16 + 32 + 28) + 32 = 216 bytes. Removing 92 leaves 124, which
    // ends exactly after the second element's masses, so no record is broken and the reader must
    // notice that the element is incomplete.
    Bytes cut = dump_file();
    cut.resize(cut.size() - 32 - 28 - 32);  // the last group header and the last element's position and attributes
    put(path, cut);
    EXPECT_NE(error_of([&] { ts::read_dump(path); }).find("file ends inside group 1 element 2"), std::string::npos);

    Bytes f;
    frame(f, P().i4(1).i4(2).i4(95).i4(7).i4(14).i4(6));
    // The header announces two masses per element, or 8 bytes, but this record carries one, or 4
    // bytes.
    dump_element(f, {1.0f}, 40.0f, 0, 0);
    put(path, f);
    const std::string msg = error_of([&] { ts::read_dump(path); });
    EXPECT_NE(msg.find("group 1 element 1 masses"), std::string::npos) << msg;
    EXPECT_NE(msg.find("expected 8"), std::string::npos) << msg;
}

TEST(ParticleTableReader, ReleaseLinesAndRowsAsTextAndNumbers) {
    const std::string path = scratch("PARTICLE.DAT");
    karv::testfs::write_file(path,
                             "   40.5000000      -90.2500000       10.0000000    \n"
                             " 41.0, -91.0, 500.0\n"
                             //  TIME       INDX     LONG       LATI       ZAGL       PTYP
                             "        60." "       7." "  -120.5000" "    40.0000" "    12.3456" "       2.\n"
                             "       120." "   10000." "     0.0000" "    -0.5000" " **********" "       1.\n");
    // The first two lines are read as release positions, separated by blanks or commas; the rest
    // are fixed-width rows cut by the listed columns. The lower-case "ptyp" is found below as
    // "PTYP".
    const ts::PartTable t = ts::read_particle_table(path, 2, {"TIME", "INDX", "LONG", "LATI", "ZAGL", "ptyp"});
    ASSERT_EQ(t.releases.size(), 2u);
    EXPECT_EQ(t.releases[0].lat, 40.5);
    EXPECT_EQ(t.releases[0].lon, -90.25);
    EXPECT_EQ(t.releases[1].hgt, 500.0);
    ASSERT_EQ(t.rows.size(), 2u);
    // The columns take 11 + 9 + 11 + 11 + 11 + 9 = 62 characters, trailing newline not counted.
    EXPECT_EQ(t.rows[0].line.size(), 62u);
    // One separating blank is dropped from the 11-character column; the other blank belongs to the
    // field and is kept.
    EXPECT_EQ(t.rows[0].text[2], " -120.5000");
    EXPECT_EQ(t.value(0, "TIME"), 60.0);
    EXPECT_EQ(t.value(0, "indx"), 7.0);
    EXPECT_EQ(t.value(0, "LONG"), -120.5);
    EXPECT_EQ(t.value(0, "PTYP"), 2.0);
    EXPECT_EQ(t.value(1, "INDX"), 10000.0);
    EXPECT_EQ(t.value(1, "LATI"), -0.5);
    // A field of asterisks, as Fortran prints for a number too wide for its format, is not an
    // error: it reads as NaN while its text is kept. NaN is unequal even to itself, hence isnan.
    EXPECT_TRUE(std::isnan(t.value(1, "ZAGL")));
    EXPECT_EQ(t.rows[1].text[4], "**********");
    EXPECT_THROW(t.column("RAIN"), std::out_of_range);
}

TEST(ParticleTableReader, NarrowAndGeneralColumnsAndAnEmptyList) {
    const std::string path = scratch("PARTICLE2.DAT");
    //                ICDX  RAIN        CRAI        ZFX1
    karv::testfs::write_file(path,
                             "   2." "  0.2000E-03" "   1.500    " "     -3.25\n"
                             "   1." " -0.1235E+05" "   0.000    " "      0.00\n");
    // "zcfx" is an alias: the column it selects is called "ZFX1" in the table and is looked up by
    // that name below.
    const ts::PartTable t = ts::read_particle_table(path, 0, {"ICDX", "rain", "CRAI", "zcfx"});
    ASSERT_EQ(t.rows.size(), 2u);
    EXPECT_EQ(t.value(0, "ICDX"), 2.0);
    EXPECT_EQ(t.rows[0].text[1], " 0.2000E-03");
    EXPECT_DOUBLE_EQ(t.value(0, "RAIN"), 0.0002);
    EXPECT_DOUBLE_EQ(t.value(0, "CRAI"), 1.5);
    EXPECT_DOUBLE_EQ(t.value(0, "ZFX1"), -3.25);
    // The mantissa starts with a zero, so -0.1235E+05 is -12350.
    EXPECT_DOUBLE_EQ(t.value(1, "RAIN"), -12350.0);
    EXPECT_EQ(t.value(1, "CRAI"), 0.0);

    // An empty column list: every row is an empty line.
    karv::testfs::write_file(path, "0.0 1.0 2.0\n\n\n");
    const ts::PartTable e = ts::read_particle_table(path, 1, {});
    EXPECT_EQ(e.rows.size(), 2u);
}

TEST(ParticleTableReader, NamesAndDamagedRows) {
    EXPECT_EQ(ts::particle_column("zcfx").name, "ZFX1");
    EXPECT_EQ(ts::particle_column("TLGR").width, 13);
    // Mixed case, a shortened name and an unknown one are all refused, and so is "zfx1", although
    // ZFX1 is the name that the alias resolves to.
    for (const char* bad : {"zfx1", "Time", "TIM", "XXXX"})
        EXPECT_THROW(ts::particle_column(bad), std::invalid_argument) << bad;

    struct Case {
        const char* text;
        int32_t nloc;
        const char* message;
    };
    // TIME takes 11 characters and INDX 9, so a row must have 20. Apart from the first, the row
    // cases keep that width so that the check on the field itself is reached. The last three
    // expect one release line, so they fail before any row is read.
    const std::vector<Case> cases = {
        {"        60.      7.\n", 0, "row of 19 characters, the columns make 20"},
        {"        60.       7 \n", 0, "no decimal point"},
        {"       60.0       7.\n", 0, "1 decimals, not 0"},
        {"x       60.       7.\n", 0, "no blanks before"},
        {"       -60.       x.\n", 0, "not a number"},
        {"40.0 -90.0\n", 1, "2 numbers, not 3"},
        {"40.0 -90.0 abc\n", 1, "'abc' is not a number"},
        {"", 1, "0 release lines, expected 1"},
    };
    const std::string path = scratch("PARTICLE3.DAT");
    for (const Case& c : cases) {
        karv::testfs::write_file(path, c.text);
        const std::string msg = error_of([&] { ts::read_particle_table(path, c.nloc, {"TIME", "INDX"}); });
        EXPECT_NE(msg.find(c.message), std::string::npos) << c.text << ": " << msg;
    }
    karv::testfs::write_file(path, "   .50000\n");
    EXPECT_NE(error_of([&] { ts::read_particle_table(path, 0, {"DENS"}); }).find("no zero before"), std::string::npos);
    // The field has the full 12 characters of a RAIN column, as in "  0.2000E-03", but its
    // exponent has one digit, so the form is rejected and not the width.
    karv::testfs::write_file(path, "  0.2000E-3 \n");
    EXPECT_NE(error_of([&] { ts::read_particle_table(path, 0, {"RAIN"}); }).find("exponent form"), std::string::npos);
}
