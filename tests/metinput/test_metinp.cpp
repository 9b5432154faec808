// Reading periods into the field arrays and unpacking packed records. The
// files here are built byte by byte with printf layouts and a plain packer
// of whole-number fields, independently of the reader; one property test
// uses the shared test writer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/calendar.h"
#include "common/defgrid.h"
#include "common/metval.h"
#include "common/records.h"
#include "common/stop.h"
#include "common/streams.h"
#include "metinput/handmet.h"
#include "metinput/metinp.h"
#include "metinput/metset.h"
#include "support/metwriter.h"

namespace {

using handmet::fmt;
using handmet::TempDir;
using karv::field2;

// ---------------------------------------------------------------- pakinp

std::vector<float> unpack(int sxtn, const std::vector<uint8_t>& bytes, int nx, int ny, int nx1,
                          int ny1, int lx, int ly, float prec, int nexp, float var1) {
    // The filler -777 makes a point that pakinp leaves unwritten stand out in the comparison. nx
    // and ny are the full grid, nx1 and ny1 the section's corner counted from 1, lx and ly its
    // size; sxtn is 0 for one byte per value and 1 for two.
    std::vector<float> out(static_cast<size_t>(lx) * ly, -777.0f);
    karv::pakinp(sxtn, field2<float>{out.data(), lx, ly}, bytes.data(), bytes.size(), nx, ny, nx1,
                 ny1, lx, ly, prec, nexp, var1);
    return out;
}

TEST(Pakinp, StepsDownColumnOneOneByte) {
    // Bytes 128, 129, 126 with exponent 7 (scale 1) from 10: 11, 13, 12;
    // byte 127 is a step of 0.
    const std::vector<uint8_t> b = {128, 129, 126, 127};
    // With a single column each value is the first of its row, so each step counts from the value
    // of the row before: 10 + 1 = 11, 11 + 2 = 13, 13 - 1 = 12, then no change.
    const std::vector<float> r = unpack(0, b, 1, 4, 1, 1, 1, 4, 0.0f, 7, 10.0f);
    EXPECT_EQ(r, (std::vector<float>{11.0f, 13.0f, 12.0f, 12.0f}));
}

TEST(Pakinp, TwoBytesLowByteFirst) {
    // 0x01 + 256 * 0x80 - 32767 = 2; exponent 15 gives scale 1.
    const std::vector<uint8_t> b = {0x01, 0x80, 0xff, 0x7f};
    const std::vector<float> r = unpack(1, b, 2, 1, 1, 1, 2, 1, 0.0f, 15, 0.0f);
    EXPECT_EQ(r[0], 2.0f);
    EXPECT_EQ(r[1], 2.0f);  // 0xff + 256 * 0x7f - 32767 = 0
    // Exponent 13: scale 4, the same bytes give half a unit.
    EXPECT_EQ(unpack(1, b, 2, 1, 1, 1, 1, 1, 0.0f, 14, 0.0f)[0], 1.0f);
}

TEST(Pakinp, PrecisionZeroesSmallValuesOutsideColumnOne) {
    // Every step 0 from 0.3: the whole field is 0.3.
    const std::vector<uint8_t> b(3 * 2, 127);
    // The section starts at column 2, so all four values are subject to the precision of 0.5, and
    // 0.3 lies below it.
    const std::vector<float> from2 = unpack(0, b, 3, 2, 2, 1, 2, 2, 0.5f, 7, 0.3f);
    for (float v : from2) EXPECT_EQ(v, 0.0f);
    // i runs fastest in the result, so with a width of 2 the entries 0 and 2 are column 1 of rows
    // 1 and 2, and entries 1 and 3 are column 2.
    const std::vector<float> from1 = unpack(0, b, 3, 2, 1, 1, 2, 2, 0.5f, 7, 0.3f);
    EXPECT_EQ(from1[0], 0.3f);  // column 1 keeps it
    EXPECT_EQ(from1[2], 0.3f);
    EXPECT_EQ(from1[1], 0.0f);
    EXPECT_EQ(from1[3], 0.0f);
    // At the precision itself the value is kept (strictly below is zeroed).
    EXPECT_EQ(unpack(0, b, 3, 2, 2, 1, 1, 1, 0.3f, 7, 0.3f)[0], 0.3f);
}

// f(i, j) = 2.875 + 0.375 i - 0.25 j: every value and step is exact in
// binary, so every section must come back exactly.
TEST(Pakinp, LinearFieldComesBackExactlyInEverySection) {
    const int nx = 9, ny = 11;
    auto f = [](int i, int j) { return 2.875f + 0.375f * i - 0.25f * j; };
    for (int nb : {1, 2}) {
        // Exponent 4: scale 8 (one byte) or 2048 (two bytes).
        const int nexp = 4;
        // The scale is 2 to the power of 7 - nexp for one byte and 15 - nexp for two: 2^3 = 8 and
        // 2^11 = 2048.
        const int scale = nb == 1 ? 8 : 2048;
        std::vector<uint8_t> b;
        // Stores a step with its bias, 127 for one byte or 32767 for two, the low byte first in
        // the second case.
        auto put = [&](int c) {
            if (nb == 1) {
                b.push_back(static_cast<uint8_t>(c + 127));
            } else {
                const int u = c + 32767;
                b.push_back(static_cast<uint8_t>(u & 0xff));
                b.push_back(static_cast<uint8_t>(u >> 8));
            }
        };
        for (int j = 1; j <= ny; ++j)
            for (int i = 1; i <= nx; ++i) {
                // A step is taken from the left neighbour, or for column 1 from column 1 of the
                // row before. With scale 8 these are 0.375 * 8 = 3, stored as 130, and -0.25 * 8 =
                // -2, stored as 125. Row 1 starts from var1 = f(1, 0) = 3.25.
                const float prev = i == 1 ? f(1, j - 1) : f(i - 1, j);  // f(1,0) is var1
                put(static_cast<int>(std::lround((f(i, j) - prev) * scale)));
            }
        // Tries each corner of the grid with several sizes, including the section that reaches the
        // far edge, since an error in skipping rows or columns would shift the running sum of
        // everything after it.
        for (int ny1 = 1; ny1 <= ny; ++ny1)
            for (int nx1 = 1; nx1 <= nx; ++nx1)
                for (int ly : {1, 4, 5, ny - ny1 + 1})
                    for (int lx : {1, 3, nx - nx1 + 1}) {
                        // The fixed sizes overhang the grid near the far edges and are left out
                        // there; the size that just reaches the edge is still tried.
                        if (nx1 + lx - 1 > nx || ny1 + ly - 1 > ny) continue;
                        const std::vector<float> r =
                            unpack(nb - 1, b, nx, ny, nx1, ny1, lx, ly, 0.0f, nexp, f(1, 0));
                        for (int j = 1; j <= ly; ++j)
                            for (int i = 1; i <= lx; ++i)
                                ASSERT_EQ(r[(i - 1) + (j - 1) * lx], f(nx1 + i - 1, ny1 + j - 1))
                                    << nb << " bytes, section at " << nx1 << "," << ny1 << " size "
                                    << lx << "x" << ly << " point " << i << "," << j;
                    }
    }
}

// Fields packed by the shared writer come back within half a packing step
// of what was written, for sections at every corner of the grid.
TEST(Pakinp, WriterFieldsWithinHalfAStepAtEveryCorner) {
    // The seed is fixed, so the generator gives the same number sequence on each run and a failure
    // can be repeated.
    std::mt19937 gen(7);
    std::uniform_real_distribution<float> noise(-3.0f, 3.0f);
    const int nx = 23, ny = 17;
    for (int nb : {1, 2}) {
        karv::Array<float, 2> v(nx, ny);
        for (int j = 1; j <= ny; ++j)
            for (int i = 1; i <= nx; ++i)
                v(i, j) = 280.0f + 0.8f * i - 0.5f * j + 4.0f * std::sin(0.4f * i * j) + noise(gen);
        const karv::testsupport::PackedField pf = karv::testsupport::pack_field(v, nb);
        // The inverse of the unpacking scale. One stored unit is worth 2^(nexp - 7) for one byte
        // and 2^(nexp - 15) for two.
        const float step = std::ldexp(1.0f, pf.nexp - (nb == 1 ? 7 : 15));
        const int lx = 7, ly = 5;
        // The far corners are column 23 - 7 + 1 = 17 and row 17 - 5 + 1 = 13, where the section
        // ends exactly on the last column and row.
        for (int nx1 : {1, nx - lx + 1})
            for (int ny1 : {1, ny - ly + 1}) {
                const std::vector<float> r = unpack(nb - 1, pf.bytes, nx, ny, nx1, ny1, lx, ly,
                                                    pf.prec, pf.nexp, pf.var1);
                for (int j = 1; j <= ly; ++j)
                    for (int i = 1; i <= lx; ++i) {
                        const float got = r[(i - 1) + (j - 1) * lx];
                        const float want = v(nx1 + i - 1, ny1 + j - 1);
                        ASSERT_LE(std::fabs(got - want), 0.5f * step)
                            << nb << " bytes, corner " << nx1 << "," << ny1;
                        // Beyond the tolerance against the original, the reader must match to the
                        // last bit the values the writer expects to be read back.
                        ASSERT_EQ(got, pf.values(nx1 + i - 1, ny1 + j - 1));
                    }
            }
        // The whole grid as one section.
        const std::vector<float> all =
            unpack(nb - 1, pf.bytes, nx, ny, 1, 1, nx, ny, pf.prec, pf.nexp, pf.var1);
        for (int j = 1; j <= ny; ++j)
            for (int i = 1; i <= nx; ++i)
                ASSERT_LE(std::fabs(all[(i - 1) + (j - 1) * nx] - v(i, j)), 0.5f * step);
    }
}

TEST(Pakinp, SectionOutsideTheFieldStops) {
    const std::vector<uint8_t> b(12, 127);
    std::vector<float> out(16);
    testing::internal::CaptureStdout();
    try {
        // The grid has 4 columns, and a section 4 wide from column 2 would end in column 5, so the
        // call must stop before unpacking.
        karv::pakinp(0, field2<float>{out.data(), 4, 4}, b.data(), b.size(), 4, 3, 2, 1, 4, 1,
                     0.0f, 7, 0.0f);
        FAIL() << "no stop";
    } catch (const karv::StopRequest& r) {
        EXPECT_EQ(r.code, 900);
    }
    testing::internal::GetCapturedStdout();
}

// ---------------------------------------------------------------- files

// A field of whole numbers; packed with scale 1, so steps of -127..128
// (one byte) must hold it.
using IntField = std::function<int(int i, int j)>;

// One data record as it is to be written, including the ways a test can spoil it. A negative fh or
// null_id changes only the label; the packed field still follows, so the record keeps its length
// and place.
struct Rec {
    std::string id;
    IntField val{};   // default: a value unique to the record and point
    int fh = 0;       // negative: a missing record
    int lv = -99;     // level number written (-99: the level's position + base)
    float prec = 0.0f;
    bool null_id = false;
    std::optional<int> nexp{};  // packing exponent written (default: the scale of 1)
};

struct HLevel {
    float value = 0.0f;
    std::vector<Rec> recs;
};

struct HPeriod {
    int yr = 95, mo = 10, da = 16, hr = 0, mn = 0, fh = 0;
};

// Default values: record r (0-based within its period) of period p holds
// 1000 p + 100 (r + 1) + i + 10 j at full-grid point (i, j).
int default_value(int p, int r, int i, int j) { return 1000 * p + 100 * (r + 1) + i + 10 * j; }

// Describes a whole file and writes it without help from the reader's code. The same object also
// fills the catalogue, so file and catalogue agree unless a test changes one of them after setup.
// A period consists of nh() index records and then one record for each variable, all of 50 +
// field() bytes.
struct Hand {
    std::string model = "TEST";
    int nx = 8, ny = 6;
    int z_flag = 1;
    int level_base = 0;
    bool old_format = false;
    std::vector<HLevel> levels;
    std::vector<HPeriod> periods;

    // Two bytes per value go with these model names, and only in the indexed layout. The choice
    // also widens the checksum column of the index entries.
    int bpp() const {
        return (!old_format && (model == "RAMS" || model == "DWRF" || model == "DGEO" ||
                                model.rfind("ECX", 0) == 0))
                   ? 2
                   : 1;
    }
    long field() const { return static_cast<long>(nx) * ny * bpp(); }
    // The widths add up to the 108 characters counted by lenh(): 4 + 3 + 2, twelve times 7, three
    // times 3, then 2 and 4. The last number is the length of the whole index, entries included.
    std::string header(const HPeriod& p, int lenh) const {
        std::string h = fmt("%-4.4s%3d%2d", model.c_str(), p.fh, p.mn);
        for (int k = 0; k < 12; ++k) h += fmt("%7.2f", 0.0);
        h += fmt("%3d%3d%3d%2d%4d", nx, ny, static_cast<int>(levels.size()), z_flag, lenh);
        return h;
    }
    // A level takes 8 characters. A variable takes 8 for one-byte data and 10 for two-byte data.
    std::string entries() const {
        std::string s;
        for (const HLevel& l : levels) {
            s += fmt("%6.2f%2d", static_cast<double>(l.value), static_cast<int>(l.recs.size()));
            for (const Rec& r : l.recs) s += fmt(bpp() == 2 ? "%-4.4s%5d " : "%-4.4s%3d ", r.id.c_str(), 0);
        }
        return s;
    }
    int lenh() const { return 108 + static_cast<int>(entries().size()); }
    // Number of records the index text is spread over. For sigma_file the text is 108 + 3 * 8 + 11
    // * 8 = 220 characters: on 12 by 10 points that gives 220 / 120 + 1 = 2 records, on 6 by 4
    // points 220 / 24 + 1 = 10. A length that is an exact multiple gets one more, blank record.
    int nh() const { return old_format ? 0 : static_cast<int>(lenh() / field()) + 1; }
    int nrec() const {
        int n = 0;
        for (const HLevel& l : levels) n += static_cast<int>(l.recs.size());
        return n;
    }
    int rec_per() const { return nh() + nrec(); }
    // Seven two-digit numbers, a 4-character identifier, a 4-digit exponent and two reals of 14
    // make exactly 50 characters, which the data must follow directly.
    std::string label(const HPeriod& p, int fh, int lv, const std::string& id, int nexp,
                      float prec, float var1) const {
        return fmt("%2d%2d%2d%2d%2d%2d%2d%-4.4s%4d%14.7E%14.7E", p.yr % 100, p.mo, p.da, p.hr, fh,
                   lv, 1, id.c_str(), nexp, static_cast<double>(prec), static_cast<double>(var1));
    }
    // Packs steps of whole numbers with scale 1. var1 is the first value itself, so the first
    // stored step is 0. For the default field the step along a row is 1, stored as 128 in one
    // byte, and the step to a new row is 10, stored as 137.
    std::vector<uint8_t> pack(const IntField& v, float& var1) const {
        std::vector<uint8_t> b;
        var1 = static_cast<float>(v(1, 1));
        for (int j = 1; j <= ny; ++j)
            for (int i = 1; i <= nx; ++i) {
                const int prev = i == 1 ? (j == 1 ? v(1, 1) : v(1, j - 1)) : v(i - 1, j);
                const int c = v(i, j) - prev;
                if (bpp() == 1) {
                    // A field too steep for one byte ends the test here, because a wrapped step
                    // would look like an error of the reader.
                    if (c < -127 || c > 128) throw std::runtime_error("step out of range");
                    b.push_back(static_cast<uint8_t>(c + 127));
                } else {
                    const int u = c + 32767;
                    b.push_back(static_cast<uint8_t>(u & 0xff));
                    b.push_back(static_cast<uint8_t>(u >> 8));
                }
            }
        return b;
    }
    IntField value_of(int p, int r) const {
        int k = 0;
        for (const HLevel& l : levels)
            for (const Rec& rec : l.recs) {
                // The increment stands first, so the count goes on for records without a formula
                // of their own; r therefore counts over all levels of the period. A record without
                // val falls through to the default formula.
                if (k++ == r && rec.val) return rec.val;
            }
        return [p, r](int i, int j) { return default_value(p, r, i, j); };
    }
    void write(const std::string& path) const {
        std::ofstream out(path, std::ios::binary);
        auto put = [&](std::string lab, const std::vector<uint8_t>& data) {
            std::string r = lab;
            r.append(data.begin(), data.end());
            // Pads with zero bytes to the full length. The reader addresses records by number, so
            // one short record, such as the last of the index, would displace all that follow.
            r.resize(static_cast<size_t>(50 + field()), '\0');
            out.write(r.data(), static_cast<std::streamsize>(r.size()));
        };
        for (size_t ip = 0; ip < periods.size(); ++ip) {
            const HPeriod& p = periods[ip];
            if (!old_format) {
                std::string text = header(p, lenh()) + entries();
                for (int r = 0; r < nh(); ++r) {
                    // Cuts the index text into pieces of one field each. The start is held to the
                    // text's length, and at exactly that length substr gives an empty piece, which
                    // becomes the blank last record.
                    std::string part = text.substr(std::min(text.size(), static_cast<size_t>(r * field())),
                                                   static_cast<size_t>(field()));
                    put(label(p, p.fh, 0, "INDX", 0, 0.0f, 0.0f),
                        std::vector<uint8_t>(part.begin(), part.end()));
                }
            }
            int r = 0;
            for (size_t l = 0; l < levels.size(); ++l)
                for (const Rec& rec : levels[l].recs) {
                    float var1 = 0.0f;
                    const std::vector<uint8_t> data = pack(value_of(static_cast<int>(ip), r), var1);
                    // The level number is the position counted from level_base unless the record
                    // brings its own.
                    const int lv = rec.lv != -99 ? rec.lv : static_cast<int>(l) + level_base;
                    // The exponent that makes the scale 1, so one stored unit is one whole number:
                    // 7 for one byte, 15 for two.
                    const int nexp = rec.nexp ? *rec.nexp : old_format || bpp() == 1 ? 7 : 15;
                    put(label(p, rec.fh < 0 ? rec.fh : p.fh, lv, rec.null_id ? "NULL" : rec.id, nexp, rec.prec, var1),
                        data);
                    ++r;
                }
        }
    }
    // Catalogue entry (1, 1) on stream 10, the file open with its records.
    void catalogue(const std::string& path, int delta = 60) const {
        // Fills in by hand what metini and metset would find in the file, so the tests of metinp
        // do not lean on them. Availability flags such as tken, dswf or uflx are not touched: a
        // test that needs one sets it itself, and it keeps its value when the catalogue is filled
        // again.
        karv::gset& g = karv::grid(1, 1);
        g.model_id = model;
        g.number = 1;
        g.nx = nx;
        g.ny = ny;
        g.nz = static_cast<int>(levels.size());
        karv::mset& m = karv::drec(1, 1);
        // 1 stands for files without index records and 2 for files with them.
        m.type = old_format ? 1 : 2;
        m.z_flag = z_flag;
        for (size_t l = 0; l < levels.size(); ++l) {
            m.num_varb[l] = static_cast<int>(levels[l].recs.size());
            m.height[l] = levels[l].value;
        }
        m.rec_per = rec_per();
        m.delta = delta;
        karv::fset& f = karv::file(1, 1);
        f.kunit = 10;
        const HPeriod& p0 = periods.front();
        f.first.macc = karv::tm2min(p0.yr, p0.mo, p0.da, p0.hr, p0.mn);
        // The last valid record number. Tests of the range check go just past it, and others raise
        // it to get beyond the check.
        f.endrec = static_cast<int>(periods.size()) * rec_per();
        ASSERT_TRUE(karv::open_direct(10, path, 50 + field()));
    }
};

HPeriod at_minutes(int m) {
    HPeriod p;
    // Days are added to the 16th without carrying into the next month, so m has to stay below 16
    // days. For m = 1500 the result is the 17th, 01:00, with forecast hour 25.
    p.da = 16 + m / 1440;
    p.hr = (m / 60) % 24;
    p.mn = m % 60;
    p.fh = m / 60;
    return p;
}

std::vector<HPeriod> every_hour(int n) {
    std::vector<HPeriod> ps;
    for (int k = 0; k < n; ++k) ps.push_back(at_minutes(60 * k));
    return ps;
}

// Allocates the arrays larger than the 5 by 3 sub-grid and fills them with -7, so a test can tell
// an unwritten value from a stored one. The 5-dimensional arrays run over x, y, level, time slot
// and grid; the next group has no level, and the third group, terrain height among them, has no
// slot either.
void alloc_metval(int nxt, int nyt, int nz, int ngrd) {
    karv::metval_t& m = karv::metval;
    for (karv::Array<float, 5>* a :
         {&m.u, &m.v, &m.w, &m.d, &m.tlrams, &m.sigwrams, &m.cfxup1, &m.cfxup2, &m.cfxdn1, &m.dfxup1,
          &m.dfxup2, &m.dfxdn1, &m.efxup1, &m.efxup2, &m.efxdn1, &m.tke, &m.tl, &m.sigw, &m.dmass,
          &m.xm, &m.hm, &m.t, &m.a, &m.q, &m.e, &m.p, &m.x, &m.h}) {
        a->allocate(nxt, nyt, nz, 2, ngrd);
        a->fill(-7.0f);
    }
    for (karv::Array<float, 4>* a :
         {&m.p0, &m.rt, &m.u0, &m.zi, &m.rc, &m.tc, &m.sw, &m.lc, &m.sm, &m.w0, &m.muu, &m.muv,
          &m.mu, &m.msfu, &m.msfv, &m.msft, &m.lf, &m.zloc, &m.uf, &m.vf, &m.hf, &m.sf, &m.ss,
          &m.ds, &m.v0, &m.t0}) {
        a->allocate(nxt, nyt, 2, ngrd);
        a->fill(-7.0f);
    }
    for (karv::Array<float, 3>* a : {&m.gx, &m.gy, &m.z0, &m.zt}) {
        a->allocate(nxt, nyt, ngrd);
        a->fill(-7.0f);
    }
    m.lu.allocate(nxt, nyt, ngrd);
}

using karv::testfs::read_file;

int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    // Restarts one character after each hit, so overlapping matches would count as well.
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

class MetinpTest : public testing::Test {
protected:
    TempDir tmp{"metinp"};
    // Built from tmp, so tmp has to be declared before it: members are initialized in the order of
    // declaration.
    std::string met = tmp.path("hand.bin");
    // mc and ifhr are outputs of metinp. A value of -5 after a call shows that it returned without
    // setting them.
    int32_t mc = -5, ifhr = -5;
    bool fluxflg = false, deepflg = false, shallflg = false;
    // Sub-grid: corner (2, 2), 5 by 3 points.
    int lx1 = 2, ly1 = 2, nxs = 5, nys = 3;

    void SetUp() override {
        karv::tminit();
        karv::module_defgrid.reset();
        ASSERT_TRUE(karv::open_text_out(karv::funits::kMessage, tmp.path("MESSAGE")));
        ASSERT_TRUE(karv::open_text_out(karv::funits::kZktMessage, tmp.path("ZKTmessage")));
        alloc_metval(7, 5, 6, 2);
    }
    void TearDown() override { karv::close_all_units(); }

    // Writes the file and enters it in the catalogue. delta is the catalogue's interval between
    // periods in minutes; given a value other than the file's, it makes the two disagree about the
    // time of later periods.
    void setup(const Hand& h, int delta = 60) {
        h.write(met);
        h.catalogue(met, delta);
    }
    // Reads one period from record krec into a time slot of grid 1. The catalogue's level count
    // includes the surface, so one less is passed as the number of upper levels.
    void read(int krec, int slot = 1) {
        karv::met_sections s = karv::metval_sections(1, slot);
        karv::metinp(1, 1, 10, krec, lx1, ly1, nxs, nys, karv::grid(1, 1).nz - 1, mc,
                     karv::file(1, 1).endrec, ifhr, s, fluxflg, deepflg, shallflg);
    }
    // Reads and returns the stop; fails when there is none.
    karv::StopRequest read_stops(int krec, std::string* out = nullptr) {
        testing::internal::CaptureStdout();
        // Only a StopRequest is taken as the expected end. In both outcomes the capture is closed
        // before returning, so the next one can start.
        try {
            read(krec);
        } catch (const karv::StopRequest& r) {
            const std::string o = testing::internal::GetCapturedStdout();
            if (out) *out = o;
            return r;
        }
        testing::internal::GetCapturedStdout();
        ADD_FAILURE() << "metinp did not stop";
        return karv::StopRequest{};
    }
    std::string message() {
        karv::flush_unit(karv::funits::kMessage);
        return read_file(tmp.path("MESSAGE"));
    }
    // Section value of a 2-D slot field against the full-grid formula.
    template <typename F>
    void expect_plane(karv::Array<float, 4>& a, int slot, F&& want, const char* what) {
        // i and j count within the sub-grid, while the formula wants the full grid. With the
        // corner at (2, 2), point (1, 1) of the section is full-grid point (2, 2).
        for (int j = 1; j <= nys; ++j)
            for (int i = 1; i <= nxs; ++i)
                ASSERT_EQ(a(i, j, slot, 1), static_cast<float>(want(lx1 + i - 1, ly1 + j - 1)))
                    << what << " at " << i << "," << j;
    }
    template <typename F>
    void expect_level(karv::Array<float, 5>& a, int k, int slot, F&& want, const char* what) {
        // As in expect_plane, a failed assertion leaves only this helper; the test itself goes on.
        for (int j = 1; j <= nys; ++j)
            for (int i = 1; i <= nxs; ++i)
                ASSERT_EQ(a(i, j, k, slot, 1), static_cast<float>(want(lx1 + i - 1, ly1 + j - 1)))
                    << what << " level " << k << " at " << i << "," << j;
    }
};

// The default content of record r in period p, in the form that the expect helpers take.
auto dv(int p, int r) {
    return [p, r](int i, int j) { return default_value(p, r, i, j); };
}

Hand sigma_file() {
    Hand h;
    // Records are numbered through the period: 0 to 4 at the surface, 5 to 7 on the first upper
    // level and 8 to 10 on the second. The tests use these numbers in dv.
    h.levels = {HLevel{0.0f, {{"PRSS"}, {"T02M"}, {"U10M"}, {"SHGT"}, {"PBLH"}}},
                HLevel{0.99f, {{"UWND"}, {"VWND"}, {"TEMP"}}},
                HLevel{0.95f, {{"UWND"}, {"VWND"}, {"TEMP"}}}};
    h.periods = every_hour(3);
    return h;
}

TEST_F(MetinpTest, ReadsEveryRecordOntoTheSubGrid) {
    Hand h = sigma_file();
    h.nx = 12;
    h.ny = 10;  // 120 points: the fixed header fits one record
    h.periods[1].mn = 30;  // the second period at 01:30, the catalogue says so
    setup(h, 90);
    karv::metval_t& m = karv::metval;
    // Here the index takes 2 records and the data 11, so the second period starts at record 14.
    // The catalogue puts it one interval of 90 minutes after the first, and this agrees with the
    // 01:30 in its label.
    read(h.rec_per() + 1, 2);  // the second period into slot 2
    EXPECT_EQ(mc, karv::tm2min(95, 10, 16, 1, 30));
    EXPECT_EQ(ifhr, 1);  // from the index header
    expect_plane(m.p0, 2, dv(1, 0), "p0");
    expect_plane(m.t0, 2, dv(1, 1), "t0");
    expect_plane(m.u0, 2, dv(1, 2), "u0");
    // Terrain height has no time slot, so it is compared directly and not through expect_plane.
    for (int j = 1; j <= nys; ++j)
        for (int i = 1; i <= nxs; ++i)
            ASSERT_EQ(m.zt(i, j, 1), static_cast<float>(default_value(1, 3, lx1 + i - 1, ly1 + j - 1)));
    expect_plane(m.zi, 2, dv(1, 4), "zi");
    expect_level(m.u, 1, 2, dv(1, 5), "u");
    expect_level(m.v, 1, 2, dv(1, 6), "v");
    expect_level(m.a, 1, 2, dv(1, 7), "a");
    expect_level(m.u, 2, 2, dv(1, 8), "u");
    expect_level(m.a, 2, 2, dv(1, 10), "a");
    // The file has no surface WWND, and the field is then set to 0 instead of keeping the filler.
    expect_plane(m.w0, 2, [](int, int) { return 0; }, "w0 default");
    // Nothing outside the section, nothing in the other slot.
    EXPECT_EQ(m.p0(nxs + 1, 1, 2, 1), -7.0f);
    EXPECT_EQ(m.p0(1, nys + 1, 2, 1), -7.0f);
    EXPECT_EQ(m.p0(1, 1, 1, 1), -7.0f);
    EXPECT_EQ(m.u(1, 1, 3, 2, 1), -7.0f);
    EXPECT_EQ(m.e(1, 1, 1, 2, 1), -7.0f);  // no tken: e keeps its content
    const std::string msgs = message();
    // The numbers are grid, record, section size, corner, then the time in minutes and as year,
    // month, day and hour; the minute is not printed, so 01:30 appears as 1.
    EXPECT_NE(msgs.find(" NOTICE metinp: TEST 1 " + std::to_string(h.rec_per() + 1) + " 5 3 2 2 " +
                        std::to_string(mc) + " 95 10 16 1\n"),
              std::string::npos)
        << msgs;
}

TEST_F(MetinpTest, SmallGridIndexOverSeveralRecordsAndTwoBytes) {
    // 8 x 6 two-byte points: the 108-character header spans two records.
    Hand h = sigma_file();
    h.model = "DGEO";
    h.levels = {HLevel{0.0f, {{"PRSS"}, {"T02M"}}},
                HLevel{0.99f, {{"UWND"}, {"HGTS"}, {"AHGT"}}},
                HLevel{0.95f, {{"UWND"}, {"HGTS"}, {"AHGT"}}}};
    h.nx = 8;
    h.ny = 6;
    // Neighbouring values differ by 20000, which only a two-byte step can hold: the stored numbers
    // are 32767 plus or minus 20000.
    h.levels[1].recs[0].val = [](int i, int j) { return 20000 * (i % 2) - 300 * j; };  // big steps
    ASSERT_GT(h.nh(), 1);
    setup(h);
    // The third period, which begins after two full periods of index and data records.
    read(2 * h.rec_per() + 1);
    karv::metval_t& m = karv::metval;
    EXPECT_EQ(mc, karv::tm2min(95, 10, 16, 2, 0));
    EXPECT_EQ(ifhr, 2);
    expect_plane(m.t0, 1, dv(2, 1), "t0");
    expect_level(m.u, 1, 1, [](int i, int j) { return 20000 * (i % 2) - 300 * j; }, "u");
    // GEOS: heights aloft go to e, the averaged height to x; fluxflg set.
    expect_level(m.e, 2, 1, dv(2, 6), "e");
    expect_level(m.x, 1, 1, dv(2, 4), "x");
    // For other models HGTS aloft goes to p; here p must keep its filler.
    EXPECT_EQ(m.p(1, 1, 1, 1, 1), -7.0f);
    EXPECT_TRUE(fluxflg);
}

// A period without data records: the notice dates the period by the last
// record read, its index record.
TEST_F(MetinpTest, NoticeOfAPeriodWithoutDataRecords) {
    Hand h;
    // Levels without variables leave a period of index records only: 108 + 2 * 8 = 124 characters
    // over fields of 48 bytes, so 3 records, and the second period starts at record 4.
    h.levels = {HLevel{0.0f, {}}, HLevel{0.99f, {}}};
    h.periods = every_hour(2);
    setup(h);
    read(h.rec_per() + 1);
    EXPECT_EQ(mc, karv::tm2min(95, 10, 16, 1, 0));
    const std::string msgs = message();
    EXPECT_NE(msgs.find(" NOTICE metinp: TEST 1 " + std::to_string(h.rec_per() + 1) + " 5 3 2 2 " +
                        std::to_string(mc) + " 95 10 16 1\n"),
              std::string::npos)
        << msgs;
}

TEST_F(MetinpTest, RecordOutsideTheFileWarnsAndReadsNothing) {
    Hand h = sigma_file();
    setup(h);
    // The two numbers just outside the valid range. In both cases metinp warns and returns, and
    // the outputs, the arrays and MESSAGE must be as before.
    for (int krec : {0, karv::file(1, 1).endrec + 1}) {
        testing::internal::CaptureStdout();
        read(krec);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, krec == 0 ? " WARNING metinp: trying to read before file start - 0\n"
                                 : " WARNING metinp: trying to read past end-of-file - " +
                                       std::to_string(krec) + "\n");
        EXPECT_EQ(mc, -5);
        EXPECT_EQ(ifhr, -5);
    }
    EXPECT_EQ(karv::metval.p0(1, 1, 1, 1), -7.0f);
    EXPECT_EQ(message(), "");
}

// The period must start where the record number points: an index record
// of the time the catalogue gives it.
TEST_F(MetinpTest, RecordNumberThatIsNotThePeriodStartStops) {
    Hand h = sigma_file();
    // The index takes 10 records and the data 11, so the periods start at records 1 and 22. The
    // loop below tries 2, inside the index, 11, the first data record, and 34, a data record of
    // the second period.
    h.nx = 6;  // 24 points: the index takes several records
    h.ny = 4;
    ASSERT_GT(h.nh(), 2);
    setup(h);
    std::string out;
    // Inside the index records, and on a data record.
    for (int krec : {2, h.nh() + 1, h.rec_per() + h.nh() + 3}) {
        karv::StopRequest r = read_stops(krec, &out);
        EXPECT_EQ(r.code, 900) << krec;
        EXPECT_NE(out.find(" *ERROR* metinp: record is not the start of the expected period - " +
                           std::to_string(krec)),
                  std::string::npos)
            << out;
        h.catalogue(met);  // the stop closed the streams
        ASSERT_TRUE(karv::open_text_out(karv::funits::kMessage, tmp.path("MESSAGE")));
    }
    // A period start whose time is not the catalogue's: the catalogue
    // believes in 30-minute periods, the file has them hourly.
    h.catalogue(met, 30);
    // With intervals of 30 minutes the catalogue expects record 22 at 00:30, while the label there
    // says 01:00.
    karv::StopRequest r = read_stops(h.rec_per() + 1, &out);
    EXPECT_EQ(r.code, 900);
    EXPECT_NE(out.find("expected"), std::string::npos);
    // The true interval reads the same period.
    h.catalogue(met, 60);
    testing::internal::CaptureStdout();
    read(h.rec_per() + 1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(mc, karv::tm2min(95, 10, 16, 1, 0));
}

TEST_F(MetinpTest, UnreadableRecordsStop) {
    Hand h = sigma_file();
    setup(h);
    // The catalogue claims one period more than the file holds.
    karv::file(1, 1).endrec += h.rec_per();
    std::string out;
    // The raised endrec lets record 3 * 16 + 1 = 49 through the range check, and the read itself
    // then fails because the file ends at 48. The message gives the start record and the failing
    // record, which are the same for the first index record.
    karv::StopRequest r = read_stops(3 * h.rec_per() + 1, &out);
    EXPECT_EQ(r.code, 900);
    EXPECT_EQ(out, " *ERROR* metinp: reading index record in meteo file\n KG,KT,KUNIT,KREC,jrec= 1 1 10 " +
                       std::to_string(3 * h.rec_per() + 1) + " " + std::to_string(3 * h.rec_per() + 1) + "\n");
    // A last period that ends after its index records.
    h.periods = every_hour(4);
    h.write(met);
    // Cuts the file right behind the index of the fourth period. The index reads well, and the
    // failure comes at the first data record, reported as level 0, variable 1.
    std::filesystem::resize_file(met, static_cast<uintmax_t>((3 * h.rec_per() + h.nh()) * (50 + h.field())));
    h.catalogue(met);
    r = read_stops(3 * h.rec_per() + 1, &out);
    EXPECT_EQ(r.code, 900);
    EXPECT_EQ(out, " *ERROR* metinp: reading data record in meteo file\n KG,KT,KUNIT,KREC,kk,nn,JREC= 1 1 10 " +
                       std::to_string(3 * h.rec_per() + 1) + " 0 1 " + std::to_string(3 * h.rec_per() + 1 + h.nh()) + "\n");
}

TEST_F(MetinpTest, LevelsCountedFromOneAreShifted) {
    Hand h = sigma_file();
    h.level_base = 1;  // surface labelled 1, upper levels 2 and 3
    setup(h);
    // The first record is labelled 1 instead of 0, and metinp then takes 1 off the level numbers,
    // so everything lands where it would for a file counted from 0.
    read(1);
    karv::metval_t& m = karv::metval;
    expect_plane(m.p0, 1, dv(0, 0), "p0");
    expect_plane(m.zi, 1, dv(0, 4), "zi");
    expect_level(m.u, 1, 1, dv(0, 5), "u");
    expect_level(m.u, 2, 1, dv(0, 8), "u");
    // The same period with its first record missing: no shift. The surface
    // records labelled 1 go through the upper table (T02M, PBLH: nowhere),
    // the upper records labelled 2 go to level 2, those labelled 3 have no
    // place among the two loaded levels and are not stored.
    h.levels[0].recs[0].fh = -1;
    // Brings back the filler, since values left from the first read would hide that nothing was
    // stored now.
    alloc_metval(7, 5, 6, 2);
    setup(h);
    read(1);
    EXPECT_EQ(m.p0(1, 1, 1, 1), -7.0f);
    EXPECT_EQ(m.t0(1, 1, 1, 1), -7.0f);
    EXPECT_EQ(m.zi(1, 1, 1, 1), -7.0f);
    expect_level(m.u, 2, 1, dv(0, 5), "u");
    expect_level(m.a, 2, 1, dv(0, 7), "a");
    EXPECT_EQ(m.u(1, 1, 1, 1, 1), -7.0f);
    EXPECT_EQ(m.u(1, 1, 3, 1, 1), -7.0f);
    EXPECT_NE(message().find(" WARNING metinp: missing data - PRSS\n          Time: 95 10 16 0 -1\n"
                             "         Level: 1   Variable: 1\n"),
              std::string::npos);
}

TEST_F(MetinpTest, MissingRecordsAreCountedUpToTheirLimit) {
    Hand h;
    HLevel sfc{0.0f, {}};
    // Identifiers that metinp has no place for, so the records matter only for the count of
    // missing ones.
    for (int k = 0; k < 22; ++k) sfc.recs.push_back(Rec{fmt("X%03d", k)});
    sfc.recs.push_back(Rec{"UMOF"});
    sfc.recs.back().fh = -1;  // without uflx: passed over silently
    h.levels = {sfc, HLevel{0.99f, {{"UWND"}}}};
    h.periods = every_hour(1);
    // Twenty missing records are the most that one period may have; the read must go through with
    // 20 warnings.
    for (int k = 0; k < 20; ++k) h.levels[0].recs[k].fh = -2;
    setup(h);
    read(1);
    std::string msgs = message();
    EXPECT_EQ(count_of(msgs, "WARNING metinp: missing data - "), 20);
    EXPECT_EQ(msgs.find("UMOF"), std::string::npos);
    EXPECT_NE(msgs.find(" NOTICE metinp:"), std::string::npos);
    // One more, given as a NULL identifier: the stop.
    h.levels[0].recs[20].null_id = true;
    setup(h);
    // Starts MESSAGE anew so that the warnings of the first read are not counted again.
    ASSERT_TRUE(karv::open_text_out(karv::funits::kMessage, tmp.path("MESSAGE")));
    karv::StopRequest r = read_stops(1);
    EXPECT_EQ(r.code, 900);
    // Read without a flush because the stop has already closed the streams.
    msgs = read_file(tmp.path("MESSAGE"));
    // The warning for the 21st record is written before the run stops.
    EXPECT_EQ(count_of(msgs, "WARNING metinp: missing data - "), 21);
    EXPECT_NE(msgs.find(" WARNING metinp: missing data - NULL\n"), std::string::npos);
    EXPECT_NE(msgs.find(" *ERROR* metinp: too many missing times - 1\n"
                        " Current version no missing time permitted \n"),
              std::string::npos)
        << msgs;
    // With uflx set a missing UMOF counts like any other.
    h.levels[0].recs[20].null_id = false;
    setup(h);
    // Set after setup, which leaves this flag alone. The 20 marked records and UMOF make 21, one
    // over the limit.
    karv::drec(1, 1).uflx = true;
    ASSERT_TRUE(karv::open_text_out(karv::funits::kMessage, tmp.path("MESSAGE")));
    EXPECT_EQ(read_stops(1).code, 900);
    EXPECT_NE(read_file(tmp.path("MESSAGE")).find("missing data - UMOF"), std::string::npos);
}

// Sign and clipping rules of the surface table, by kind of data.
TEST_F(MetinpTest, SurfaceTableByKindOfData) {
    // On the sub-grid this gives both signs, for example 80 - 50 - 2 = 28 at (2, 2) and 0 - 50 - 2
    // = -52 at (3, 2). Its largest step, -80, still fits one byte.
    auto neg = [](int i, int j) { return 40 * (i % 3) - 50 - j; };  // some values below 0
    struct Case {
        std::string model;
        bool tstr, dswf;
        int hf_sign;  // -1: reversed
    } cases[] = {{"TEST", false, false, 1}, {"ECMW", false, true, -1}, {" ETA", false, true, -1},
                 {"EDAS", true, false, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        Hand h;
        h.model = c.model;
        h.levels = {HLevel{0.0f, {{"SHTF", neg}, {"LHTF", neg}, {"DSWF", neg}, {"TSTR"}, {"WWND"}}},
                    HLevel{0.99f, {{"HGTS"}}}};
        h.periods = every_hour(1);
        alloc_metval(7, 5, 6, 2);
        setup(h);
        // The flags decide and not the records: TSTR and DSWF are in each file, but they are used
        // for hf and ds only where the flag is set.
        karv::drec(1, 1).tstr = c.tstr;
        karv::drec(1, 1).dswf = c.dswf;
        read(1);
        karv::metval_t& m = karv::metval;
        // Latent heat is reversed for all the models here but TEST. Sensible heat follows the same
        // rule, except that a file with the TSTR flag takes hf from that record with its sign
        // unchanged.
        const int lsign = c.model == "TEST" ? 1 : -1;
        if (c.tstr)
            expect_plane(m.hf, 1, dv(0, 3), "hf from TSTR, unchanged");
        else
            expect_plane(m.hf, 1, [&](int i, int j) { return c.hf_sign * neg(i, j); }, "hf");
        expect_plane(m.lf, 1, [&](int i, int j) { return lsign * neg(i, j); }, "lf");
        // Negative values are cut to 0 in sw, while ds, read from the same record, keeps them.
        expect_plane(m.sw, 1, [&](int i, int j) { return std::max(neg(i, j), 0); }, "sw");
        if (c.dswf)
            expect_plane(m.ds, 1, neg, "ds");
        else
            EXPECT_EQ(m.ds(1, 1, 1, 1), -7.0f);
        expect_plane(m.w0, 1, dv(0, 4), "w0");
        expect_level(m.p, 1, 1, dv(0, 5), "HGTS aloft in p");
        EXPECT_FALSE(fluxflg);
    }
}

Hand wrf_file() {
    Hand h;
    h.model = "AWRF";
    // Holds the six fields a WRF period must have, both mass-coupled winds, a complete set of deep
    // convection fluxes and just one field of the shallow set. Records 0 to 6 are the surface, 7
    // to 14 the first upper level, 15 and 16 the second.
    h.levels = {HLevel{0.0f, {{"MUBA"}, {"MUPE"}, {"MSFU"}, {"MSFV"}, {"MSFT"}, {"MUU0"}, {"MUV0"}}},
                HLevel{0.99f, {{"ALT0"}, {"CFU1"}, {"CFD1"}, {"DFU1"}, {"DFD1"}, {"EFU1"}, {"EFD1"}, {"TKEN"}}},
                HLevel{0.95f, {{"ALT0"}, {"CFU2"}}}};
    h.periods = every_hour(1);
    return h;
}

TEST_F(MetinpTest, WrfPeriodIsCompletedAndChecked) {
    karv::metval_t& m = karv::metval;
    {
        Hand h = wrf_file();
        setup(h);
        karv::drec(1, 1).tken = true;
        read(1);
        // The winds MUU0 and MUV0 came as a pair, which sets fluxflg. The deep set is complete and
        // the shallow one is not, so only the first of the two convection flags comes on.
        EXPECT_TRUE(fluxflg);
        EXPECT_TRUE(deepflg);
        EXPECT_FALSE(shallflg);
        expect_plane(m.mu, 1, [](int i, int j) { return default_value(0, 0, i, j) + default_value(0, 1, i, j); },
                     "mu = MUBA + MUPE");
        expect_plane(m.muu, 1, dv(0, 5), "muu");
        expect_plane(m.msft, 1, dv(0, 4), "msft");
        expect_level(m.tlrams, 1, 1, dv(0, 7), "tlrams");
        expect_level(m.tlrams, 2, 1, dv(0, 15), "tlrams");
        expect_level(m.cfxup1, 1, 1, dv(0, 8), "cfxup1");
        expect_level(m.efxdn1, 1, 1, dv(0, 13), "efxdn1");
        // TKEN: e and tke at level 1; e 0.2 where no TKEN came.
        expect_level(m.e, 1, 1, dv(0, 14), "e");
        expect_level(m.tke, 1, 1, dv(0, 14), "tke");
        expect_level(m.e, 2, 1, [](int, int) { return 0.2f; }, "e default");
        EXPECT_TRUE(karv::drec(1, 1).tkef);
        // No complete shallow set: all three shallow fields zeroed.
        expect_level(m.cfxup2, 2, 1, [](int, int) { return 0; }, "cfxup2");
        expect_level(m.efxup2, 1, 1, [](int, int) { return 0; }, "efxup2");
    }
    {
        // Neither mass-coupled wind and no TKEN: no stop, tke zeroed.
        Hand h = wrf_file();
        // Drops MUU0 and MUV0 and keeps the five surface fields before them; the next line drops
        // TKEN.
        h.levels[0].recs.resize(5);
        h.levels[1].recs.pop_back();
        alloc_metval(7, 5, 6, 2);
        setup(h);
        read(1);
        EXPECT_FALSE(fluxflg);
        // This was true after the block above and setup does not touch it, so metinp itself has
        // cleared it for a period without TKEN.
        EXPECT_FALSE(karv::drec(1, 1).tkef);
        expect_level(m.tke, 2, 1, [](int, int) { return 0; }, "tke");
    }
    {
        Hand h = wrf_file();
        // One wind without the other cannot be used, so the run stops, whereas the file above with
        // neither was read. The haveflux line shows which of the two was found.
        h.levels[0].recs.pop_back();  // MUU0 without MUV0
        setup(h);
        std::string out;
        karv::StopRequest r = read_stops(1, &out);
        EXPECT_EQ(r.text, "metinp: missing one or more fields for mom flux input");
        const std::string line =
            " metinp: missing one or more fields for mom flux input: haveflux= T F fluxvars= MUU0MUV0\n";
        EXPECT_EQ(out, line);
        // The same line goes to standard output and to ZKTmessage, which the stop has closed, so
        // it can be read at once.
        EXPECT_EQ(read_file(tmp.path("ZKTmessage")), line);
    }
    {
        Hand h = wrf_file();
        h.levels[2].recs[0].fh = -1;  // ALT0 of level 2 missing: level 1 still has one
        // Takes the last ALT0 out of the period. With one level still carrying it the check would
        // pass; without any, the third flag in the message is F.
        h.levels[1].recs[0].id = "ALTX";
        ASSERT_TRUE(karv::open_text_out(karv::funits::kZktMessage, tmp.path("ZKTmessage")));
        setup(h);
        std::string out;
        karv::StopRequest r = read_stops(1, &out);
        EXPECT_EQ(r.text, "metinp: missing one or more fields for wrf input");
        EXPECT_EQ(out, " metinp: missing one or more fields for wrf input: havewrf= T T F T T T "
                       "wrfvars= MUBAMUPEALT0MSFUMSFVMSFT\n");
    }
}

TEST_F(MetinpTest, GeosPeriodNeedsOneCompletePair) {
    struct Case {
        std::vector<std::string> ids;
        // A period needs both heights, HGTS and AHGT, or both averages, ATEM and ASPH, and nothing
        // of the other pair: a complete height pair with ATEM beside it is refused.
        bool ok;
    } cases[] = {{{"HGTS", "AHGT"}, true},
                 {{"ATEM", "ASPH"}, true},
                 {{"HGTS"}, false},
                 {{"HGTS", "AHGT", "ATEM"}, false},
                 {{}, false}};
    for (const Case& c : cases) {
        Hand h;
        h.model = "DGEO";
        h.levels = {HLevel{0.0f, {{"PRSS"}, {"APRS"}}}, HLevel{0.99f, {{"UWND"}}}};
        for (const std::string& id : c.ids) h.levels[1].recs.push_back(Rec{id});
        h.periods = every_hour(1);
        // The stop in the case before has closed both message files, so they are opened again for
        // each case.
        ASSERT_TRUE(karv::open_text_out(karv::funits::kZktMessage, tmp.path("ZKTmessage")));
        ASSERT_TRUE(karv::open_text_out(karv::funits::kMessage, tmp.path("MESSAGE")));
        setup(h);
        // Cleared so that the check below shows what this read has set and not what an earlier
        // case left.
        fluxflg = false;
        if (c.ok) {
            read(1);
            EXPECT_TRUE(fluxflg);
            expect_plane(karv::metval.muu, 1, dv(0, 1), "muu from APRS");
        } else {
            karv::StopRequest r = read_stops(1);
            EXPECT_EQ(r.text, "metinp: For GEOS, have neither just all height nor just all avg temp/sphu");
            const std::string z = read_file(tmp.path("ZKTmessage"));
            EXPECT_EQ(z.rfind(" metinp: For GEOS, have neither just all height nor just all avg temp/sphu:  havegh= ", 0), 0u) << z;
        }
    }
}

TEST_F(MetinpTest, PressurePerturbationIsAddedAndChecked) {
    // PRES 980 on level 1 and 960 on level 2; PPRE 0 except at one point of
    // level 2, where the total rises above level 1 by `rise` hPa.
    auto file_with = [](int rise) {
        Hand h;
        h.z_flag = 4;
        h.levels = {HLevel{0.0f, {{"PRSS"}}},
                    HLevel{0.99f, {{"PRES", [](int, int) { return 980; }}, {"PPRE", [](int, int) { return 0; }}}},
                    HLevel{0.95f,
                           {{"PRES", [](int, int) { return 960; }},
                            {"PPRE", [rise](int i, int j) { return i == 4 && j == 3 ? 20 + rise : 0; }}}}};
        h.periods = every_hour(1);
        return h;
    };
    karv::metval_t& m = karv::metval;
    setup(file_with(0));
    read(1);
    EXPECT_EQ(m.p(3, 2, 2, 1, 1), 980.0f);  // full point (4, 3): 960 + 20
    EXPECT_EQ(m.p(1, 1, 2, 1, 1), 960.0f);
    EXPECT_EQ(m.p(1, 1, 1, 1, 1), 980.0f);

    // The total at the point becomes 960 + 50 = 1010 above a level of 980. The rise of 30 is
    // within the tolerance of 50, so metinp reports the point and goes on.
    setup(file_with(30));
    testing::internal::CaptureStdout();
    read(1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out,
              " metinp: suspect pressure at kg, krec, time,ll,pmin : 1 1 95 10 16 0 " +
                  std::to_string(karv::tm2min(95, 10, 16, 0, 0)) +
                  " 1 980.0\n dim(p),NXS,NYS,lx1,ly1= 7 5 5 3 2 2\n i+lx1-1,j+ly1-1,p,p(l+1): 4 3 980.0 1010.0\n");

    // Now the total is 960 + 80 = 1040, a rise of 60 and more than the tolerance, which ends the
    // run with the range of each level.
    setup(file_with(60));
    karv::StopRequest r = read_stops(1, &out);
    EXPECT_EQ(r.text, "metinp: bad pressure");
    EXPECT_NE(out.find(" metinp: bad pressure (<0 or increasing with height by more than ptol= 50.0)\n"
                       "ll=   1 Min,max ptot=    980.000        980.000    \n"
                       "ll=   1 Min,max ppert=    0.00000        0.00000    \n"
                       "ll=   2 Min,max ptot=    960.000        1040.00    \n"
                       "ll=   2 Min,max ppert=    0.00000        80.0000    \n"),
              std::string::npos)
        << out;
}

// Records the reader cannot unpack into finite values stop the run naming
// the file, record, variable, level and time: a packing exponent whose
// scale (or one step of it) is zero or infinite in single precision, and a
// data level above the surface that its vertical coordinate cannot hold.
TEST_F(MetinpTest, ImpossibleExponentsAndLevelsStop) {
    // A single-precision value must stay below 2^128 and becomes zero below about 2^-149. One byte
    // gives a scale of 2^(7 - nexp) and a step of its inverse, so 100 and -100 are fine with 2^93
    // and 2^107 as the larger of the two, while 140 fails by its step of 2^133. The file level
    // numbers in the messages count the surface as 1.
    const struct {
        const char* model;
        int z_flag;
        float sfc, lower, upper;  // level values
        std::optional<int> nexp;  // of VWND on the lower level
        const char* out;          // expected on standard output; empty: read
    } cases[] = {
        {"TEST", 1, 0.0f, 0.99f, 0.95f, -200, "exponent -200"},  // scale 2^207: infinite
        {"TEST", 1, 0.0f, 0.99f, 0.95f, 200, "exponent 200"},    // scale 2^-193: zero
        {"TEST", 1, 0.0f, 0.99f, 0.95f, 140, "exponent 140"},    // one step 2^133: infinite
        {"TEST", 1, 0.0f, 0.99f, 0.95f, 100, ""},
        {"TEST", 1, 0.0f, 0.99f, 0.95f, -100, ""},
        {"ECXX", 1, 0.0f, 0.99f, 0.95f, -120, "exponent -120"},  // two bytes: 2^135
        {"ECXX", 1, 0.0f, 0.99f, 0.95f, -100, ""},
        {"TEST", 1, 0.0f, -0.99f, 0.95f, {}, "level 2 of file"},
        {"TEST", 1, 0.0f, 0.99f, 1.5f, {}, "level 3 of file"},
        {"TEST", 1, 2.0f, 1.0f, 0.0f, {}, ""},  // the surface value is not checked; 0 and 1 are sigma
        {"TEST", 2, 0.0f, 850.0f, 0.0f, {}, "level 3 of file"},
        {"TEST", 2, -5.0f, 850.0f, -10.0f, {}, "level 3 of file"},
        {"TEST", 2, 0.0f, 850.0f, 500.0f, {}, ""},
        {"TEST", 3, 0.0f, 10.0f, 50.0f, {}, ""},
        {"TEST", 4, 0.0f, 0.997f, 10.84f, {}, ""},  // hybrid codes as they are
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.model) + " " + std::to_string(c.z_flag) + " " + std::to_string(c.lower) +
                     " " + std::to_string(c.upper) + " " + (c.nexp ? std::to_string(*c.nexp) : ""));
        // A case that reads without a stop leaves stream 10 open on the file that is about to be
        // rewritten.
        karv::close_unit(10);
        Hand h = sigma_file();
        h.model = c.model;
        h.z_flag = c.z_flag;
        h.levels[0].value = c.sfc;
        h.levels[1].value = c.lower;
        h.levels[2].value = c.upper;
        h.levels[1].recs[1].nexp = c.nexp;
        setup(h);
        // An empty text marks a case that must read through; a stop would then leave the test as
        // an uncaught exception.
        if (!*c.out) {
            testing::internal::CaptureStdout();
            read(1);
            testing::internal::GetCapturedStdout();
            continue;
        }
        std::string out;
        const karv::StopRequest r = read_stops(1, &out);
        EXPECT_EQ(r.code, 900);
        EXPECT_NE(out.find(c.out), std::string::npos) << out;
        EXPECT_NE(out.find(met), std::string::npos) << out;
        if (c.nexp) {
            // VWND of level 1 follows the index records, five surface records and UWND.
            EXPECT_NE(out.find(" *ERROR* metinp: packing exponent beyond single precision in file " + met +
                               " record " + std::to_string(h.nh() + 7) + " - VWND level 1 time 95 10 16 0 " +
                               c.out),
                      std::string::npos)
                << out;
        } else {
            EXPECT_NE(out.find(" *ERROR* metinp: data level"), std::string::npos) << out;
        }
    }
}

TEST_F(MetinpTest, OldFormatWithOffset) {
    // No index records; the period's records start after `offset` records.
    Hand h = sigma_file();
    h.old_format = true;
    h.model = "NGM ";
    setup(h);
    karv::drec(1, 1).offset = 5;  // skip the surface records: level 1 comes first
    // Changed after setup, because filling the catalogue sets these counts from the levels. Only
    // six records are read, three for each of two levels.
    karv::drec(1, 1).num_varb[0] = 3;
    karv::drec(1, 1).num_varb[1] = 3;
    karv::drec(1, 1).num_varb[2] = 0;
    // Without index records a period has 11 records, so the second starts at 12. The offset of 5
    // moves the first read to record 17, which is UWND labelled level 1.
    read(h.rec_per() + 1);
    karv::metval_t& m = karv::metval;
    EXPECT_EQ(mc, karv::tm2min(95, 10, 16, 1, 0));
    EXPECT_EQ(ifhr, 1);
    // The records labelled 1 come first: the shift takes them to the
    // surface, where UWND has no place; those labelled 2 go to level 1.
    expect_level(m.u, 1, 1, dv(1, 8), "u");
    expect_level(m.a, 1, 1, dv(1, 10), "a");
}

// Files of the shared writer, catalogued by the file reader, read period by
// period into sub-grids at every corner: every value is what an exact
// reader gets, within half a packing step of what was written.
TEST_F(MetinpTest, WriterFilesReadIntoSubGridsAtEveryCorner) {
    namespace ts = karv::testsupport;
    auto sfc = [](const ts::PointAt& a) { return 1000.0f - 3.1f * a.i + 2.3f * a.j + 5.0f * a.period; };
    auto wind = [](const ts::PointAt& a) {
        return 5.0f + 0.7f * a.j * std::sin(0.3f * a.i) + a.level + 0.5f * a.period;
    };
    for (const std::string model : {"TEST", "ECXX"}) {
        SCOPED_TRACE(model);
        // Clears the entry of the model before, so that metset fills in everything from the new
        // file.
        karv::module_defgrid.reset();
        ts::MetFile f;
        f.model_id = model;
        f.nx = 15;
        f.ny = 12;
        ts::set_latlon_grid(f, 30.0f, 260.0f, 1.0f, 1.0f);
        f.z_flag = 2;
        f.levels = {ts::MetLevel{0.0f, {ts::MetVar{"PRSS", sfc, {}, {}, {}}}},
                    ts::MetLevel{850.0f, {ts::MetVar{"UWND", wind, {}, {}, {}}, ts::MetVar{"TEMP", sfc, {}, {}, {}}}},
                    ts::MetLevel{500.0f, {ts::MetVar{"UWND", wind, {}, {}, {}}}}};
        f.periods = ts::periods_every(95, 10, 16, 0, 0, 3, 60, 0);
        ts::write_met_file(met, f);
        karv::file(1, 1).dir = tmp.str();
        karv::file(1, 1).meteo = "hand.bin";
        // Given by hand because metini, which normally assigns the streams, is not part of this
        // test.
        karv::file(1, 1).kunit = 10;
        int32_t kg = 1, kt = 1;
        testing::internal::CaptureStdout();
        karv::metset(kg, kt);
        testing::internal::GetCapturedStdout();
        const int nb = model == "TEST" ? 1 : 2;
        const karv::fset& fl = karv::file(1, 1);
        const karv::mset& d = karv::drec(1, 1);
        for (int p = 0; p < 3; ++p) {
            const int t = fl.first.macc + 60 * p;
            // The way from a time to a record number: whole intervals since the first period times
            // the records per period, plus 1. With hourly periods, p = 2 gives 2 * rec_per + 1.
            const int krec = d.rec_per * (t - fl.first.macc) / d.delta + 1;
            // What the writer packed for each record of the period.
            auto packed = [&](const ts::FieldFn& fn, int level) {
                karv::Array<float, 2> v(f.nx, f.ny);
                ts::PointAt a;
                a.level = level;
                a.period = p;
                for (a.j = 1; a.j <= f.ny; ++a.j)
                    for (a.i = 1; a.i <= f.nx; ++a.i) v(a.i, a.j) = fn(a);
                return std::make_pair(v, ts::pack_field(v, nb));
            };
            const auto ps = packed(sfc, 1);
            const auto u1 = packed(wind, 2), t1 = packed(sfc, 2), u2 = packed(wind, 3);
            // The far corner is column 15 - 5 + 1 = 11 and row 12 - 3 + 1 = 10, so the four
            // sections touch all edges of the grid.
            for (int cx : {1, f.nx - nxs + 1})
                for (int cy : {1, f.ny - nys + 1}) {
                    lx1 = cx;
                    ly1 = cy;
                    read(krec);
                    ASSERT_EQ(mc, t);
                    karv::metval_t& m = karv::metval;
                    // Compares one field in two ways: exactly with what the packed bytes stand
                    // for, and within a tolerance with the formula the file was made from.
                    auto check = [&](const auto& pk, auto at, const char* what) {
                        const float step = std::ldexp(1.0f, pk.second.nexp - (nb == 1 ? 7 : 15));
                        for (int j = 1; j <= nys; ++j)
                            for (int i = 1; i <= nxs; ++i) {
                                const int gi = lx1 + i - 1, gj = ly1 + j - 1;
                                // Half a step, and the rounding of a float running sum
                                // where the step is finer than the value's precision.
                                const float want = pk.first(gi, gj);
                                // The distance to the next larger float. In two-byte data a
                                // packing step can be finer than this, and half a step alone would
                                // then be too strict.
                                const float ulp = std::nextafter(std::fabs(want), INFINITY) - std::fabs(want);
                                ASSERT_EQ(at(i, j), pk.second.values(gi, gj)) << what;
                                // Values below the precision are set to 0 outside column 1, which
                                // can move them further than half a step. The exact comparison
                                // above has already covered them; column 1 is never zeroed and so
                                // gets no exception.
                                if (gi > 1 && std::fabs(want) < pk.second.prec + step) continue;  // zeroed
                                ASSERT_LE(std::fabs(at(i, j) - want), 0.5f * step + 2.0f * ulp)
                                    << what << " period " << p << " corner " << cx << "," << cy;
                            }
                    };
                    check(ps, [&](int i, int j) { return m.p0(i, j, 1, 1); }, "p0");
                    check(u1, [&](int i, int j) { return m.u(i, j, 1, 1, 1); }, "u1");
                    check(t1, [&](int i, int j) { return m.a(i, j, 1, 1, 1); }, "a1");
                    check(u2, [&](int i, int j) { return m.u(i, j, 2, 1, 1); }, "u2");
                }
        }
        // Frees the stream and the file for the next model, which writes to the same path.
        karv::close_unit(10);
    }
}

}  // namespace
