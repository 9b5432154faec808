// Rows of the particle table against the rows gfortran writes with the same
// edit descriptors (tests/dispersion/partable_rows.f90 -> partable_rows.txt),
// and the end of the run on a name that is not a column.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/records.h"
#include "common/stop.h"
#include "common/streams.h"
#include "dispersion/partable.h"
#include "support/partread.h"
#include "support/testfs.h"

namespace karv {
namespace {

struct RowCase {
    int32_t ivmax = 0;
    std::vector<std::string> names;
    int32_t ietim = 0, kp = 0, icndx = 0, ptyp = 0;
    std::array<float, 27> a{};  // the reals in the writer's argument order
    std::string expect;
    int line = 0;
};

std::vector<RowCase> read_rows() {
    std::vector<RowCase> out;
    std::ifstream in(std::string(KARV_SOURCE_DIR) + "/tests/dispersion/partable_rows.txt");
    std::string s;
    int n = 0;
    while (std::getline(in, s)) {
        ++n;
        const size_t b = s.find('|');
        const size_t e = s.rfind('|');
        if (b == std::string::npos || e == b) continue;
        RowCase c;
        c.line = n;
        c.expect = s.substr(b + 1, e - b - 1);
        const size_t q1 = s.find('"');
        const size_t q2 = s.find('"', q1 + 1);
        std::istringstream head(s.substr(1, q1 - 1));
        head >> c.ivmax;
        const std::string joined = s.substr(q1 + 1, q2 - q1 - 1);
        for (int32_t k = 0; k < c.ivmax; ++k) c.names.push_back(joined.substr(static_cast<size_t>(4 * k), 4));
        std::istringstream rest(s.substr(q2 + 1, b - q2 - 1));
        rest >> c.ietim >> c.kp >> c.icndx >> c.ptyp;
        for (float& v : c.a) {
            std::string hex;
            rest >> hex;
            v = std::bit_cast<float>(static_cast<uint32_t>(std::stoul(hex, nullptr, 16)));
        }
        out.push_back(c);
    }
    return out;
}

// Writes one row of a case (with a list padded to 100 names, as the options hold it).
void write_row(const RowCase& c, std::vector<std::string> names) {
    names.resize(100, "    ");
    const auto& a = c.a;
    output(funits::kParticle, c.ivmax, names, 0, c.ietim, c.kp, c.icndx, a[0], a[1], a[2], a[3], a[4], a[5],
           a[6], a[7], a[8], a[9], a[10], a[11], a[12], a[13], a[14], a[15], a[16], a[17], a[18], a[19], a[20],
           a[21], a[22], a[23], a[24], a[25], a[26], c.ptyp);
}

TEST(ParticleTable, RowsMatchGfortran) {
    const std::vector<RowCase> cases = read_rows();
    ASSERT_EQ(cases.size(), 15u);
    testfs::TempDir dir("partable");
    ASSERT_TRUE(open_text_out(funits::kParticle, dir.path("PARTICLE.DAT")));
    for (const RowCase& c : cases) write_row(c, c.names);
    close_unit(funits::kParticle);
    const std::vector<std::string> got = testfs::read_lines(dir.path("PARTICLE.DAT"));
    ASSERT_EQ(got.size(), cases.size());
    for (size_t k = 0; k < cases.size(); ++k)
        EXPECT_EQ(got[k], cases[k].expect) << "partable_rows.txt line " << cases[k].line;
    // The default columns with the pollutant column: 62 characters.
    EXPECT_EQ(got[0].size(), 62u);
}

TEST(ParticleTable, ReadBackByTheIndependentReader) {
    // The row with every column, after a release line, twice with other slots.
    const RowCase all = read_rows().at(1);
    ASSERT_EQ(all.ivmax, 31);
    testfs::TempDir dir("partable_read");
    ASSERT_TRUE(open_text_out(funits::kParticle, dir.path("PARTICLE.DAT")));
    write_line(funits::kParticle, " 45.0 -120.0 10.0");
    RowCase c = all;
    for (int32_t kp : {1, 2, 9999}) {
        c.kp = kp;
        write_row(c, c.names);
    }
    close_unit(funits::kParticle);
    const testsupport::PartTable t = testsupport::read_particle_table(dir.path("PARTICLE.DAT"), 1, all.names);
    ASSERT_EQ(t.releases.size(), 1u);
    EXPECT_EQ(t.releases[0].lon, -120.0);
    ASSERT_EQ(t.rows.size(), 3u);
    EXPECT_EQ(t.value(2, "INDX"), 9999.0);
    EXPECT_EQ(t.value(0, "TIME"), 1440.0);
    EXPECT_EQ(t.value(0, "ICDX"), 1.0);
    EXPECT_EQ(t.value(0, "PTYP"), 3.0);
    // Each real comes back within half a unit of its last decimal.
    const struct {
        const char* name;
        float v;
        double tol;
    } reals[] = {{"LONG", all.a[0], 5e-5}, {"LATI", all.a[1], 5e-5}, {"ZAGL", all.a[2], 5e-5},
                 {"TEMP", all.a[5], 5e-3}, {"SPHU", all.a[21], 5e-11}, {"DMAS", all.a[17], 5e-4},
                 {"WOUT", all.a[9], 5e-7}, {"RAIN", all.a[11], 5e-8}, {"ZFX1", all.a[13], 5e-3}};
    for (const auto& r : reals) EXPECT_NEAR(t.value(1, r.name), r.v, r.tol) << r.name;
}

TEST(ParticleTable, UnknownNameEndsTheRunWithoutARow) {
    // Mixed case, the wrong lower-case form of ZFX1, a shorter name padded
    // with blanks: each ends the run at its first row, after good names.
    for (const std::string bad : {"Time", "zfx1", "TIM ", "ZFXC"}) {
        testfs::TempDir dir("partable_bad");
        ASSERT_TRUE(open_text_out(funits::kParticle, dir.path("PARTICLE.DAT")));
        write_line(funits::kParticle, " 45.0 -120.0 10.0");
        RowCase c;
        c.ivmax = 3;
        testing::internal::CaptureStdout();
        bool stopped = false;
        StopRequest req;
        try {
            write_row(c, {"TIME", "LONG", bad});
        } catch (const StopRequest& r) {
            stopped = true;
            req = r;
        }
        const std::string out = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(stopped) << bad;
        EXPECT_FALSE(req.has_code);
        EXPECT_EQ(req.status, 1);
        EXPECT_EQ(out, " Weird variable in VARSIWANT(SETUP.CFG):  " + bad + "\n");
        // The stop closed the table; it holds the lines before the call only.
        EXPECT_FALSE(stream_open(funits::kParticle));
        EXPECT_EQ(testfs::read_file(dir.path("PARTICLE.DAT")), " 45.0 -120.0 10.0\n");
    }
}

}  // namespace
}  // namespace karv
