// Surface property lookups. Every field of the gridded files encodes its
// row and column, so each lookup shows which cell it read.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "common/records.h"
#include "common/stop.h"
#include "common/streams.h"
#include "metinput/handmet.h"
#include "metinput/sfcinp.h"

namespace {

namespace fs = std::filesystem;
using handmet::TempDir;

using karv::testfs::read_file;
using karv::testfs::write_file;

// A gridded file: nlat lines (north first) of nlon 4-character fields.
void write_grid(const fs::path& path, int nlat, int nlon,
                const std::function<std::string(int row, int col)>& field, bool last_newline = true) {
    std::ofstream f(path, std::ios::binary);
    for (int row = 1; row <= nlat; ++row) {
        for (int col = 1; col <= nlon; ++col) f << field(row, col);
        if (row < nlat || last_newline) f << '\n';
    }
}

std::string i4(int v) {
    char b[16];
    std::snprintf(b, sizeof b, "%4d", v);
    return b;
}

class SfcinpTest : public testing::Test {
protected:
    TempDir tmp{"sfcinp"};
    fs::path work = tmp.dir / "work", bdy = tmp.dir / "bdyfiles";
    fs::path old_cwd;
    float znot = -1, hgts = -1;
    int32_t luse = -1;

    void SetUp() override {
        fs::create_directories(work);
        fs::create_directories(bdy);
        old_cwd = fs::current_path();
        fs::current_path(work);
        karv::sfcinp_reset();
        ASSERT_TRUE(karv::open_text_out(karv::funits::kMessage, (work / "MESSAGE").string()));
    }
    void TearDown() override {
        karv::sfcinp_reset();
        karv::close_all_units();
        fs::current_path(old_cwd);
    }
    void at(float lat, float lon, bool hset = true) { karv::sfcinp(lat, lon, znot, luse, hset, hgts); }
    std::string message() {
        karv::flush_unit(karv::funits::kMessage);
        return read_file((work / "MESSAGE").string());
    }
    // The one-degree global grid: land use holds the column, terrain the
    // row, roughness row + column (cm).
    void global_files(const fs::path& dir) {
        write_grid(dir / "LANDUSE.ASC", 180, 360, [](int, int c) { return i4(c); });
        write_grid(dir / "TERRAIN.ASC", 180, 360, [](int r, int) { return i4(r); });
        write_grid(dir / "ROUGLEN.ASC", 180, 360, [](int r, int c) { return i4(r + c); });
    }
};

TEST_F(SfcinpTest, EveryLookupFindsItsRowAndColumnEdgesClamped) {
    write_file(work / "ASCDATA.CFG", "-90.0  -180.0\n1.0 1.0\n180 360\n2\n0.2\n'./'\n");
    global_files(work);
    struct Case {
        float lat, lon;
        int row, col;
    } cases[] = {
        {89.5f, 0.5f, 1, 181},    {-89.5f, 0.5f, 180, 181}, {90.0f, 0.5f, 1, 181},
        {-90.0f, 0.5f, 180, 181}, {95.0f, 0.5f, 1, 181},    {-95.0f, 0.5f, 180, 181},
        {0.5f, -180.0f, 90, 1},   {-0.5f, 179.9f, 91, 360}, {10.0f, 180.0f, 80, 360},
        {10.0f, 190.0f, 80, 360}, {10.0f, -181.0f, 80, 1},  {10.0f, -179.5f, 80, 1},
        {45.2f, 7.7f, 45, 188},   {std::nanf(""), 0.5f, 180, 181},
    };
    for (const Case& c : cases) {
        at(c.lat, c.lon);
        EXPECT_EQ(luse, c.col) << c.lat << " " << c.lon;
        EXPECT_EQ(hgts, static_cast<float>(c.row)) << c.lat << " " << c.lon;
        EXPECT_FLOAT_EQ(znot, (c.row + c.col) * 0.01f) << c.lat << " " << c.lon;
    }
    EXPECT_EQ(message(), " NOTICE sfcinp: reading ASCDATA.CFG\n");
}

TEST_F(SfcinpTest, FieldLayouts) {
    // Two rows of three fields; the last line has no line end.
    write_file(work / "ASCDATA.CFG", "0.0 0.0\n1.0, 1.0\n2 3\n2\n0.2\n'./'\n");
    write_grid(work / "LANDUSE.ASC", 2, 3,
               [](int r, int c) { return r == 1 ? std::string(c == 1 ? "   7" : c == 2 ? "1 5 " : "  12")
                                                : i4(c); },
               false);
    write_grid(work / "ROUGLEN.ASC", 2, 3,
               [](int r, int c) { return r == 1 ? std::string(c == 1 ? " 150" : c == 2 ? "12.5" : "    ")
                                                : std::string(c == 3 ? " 1.5" : "  20"); },
               false);
    struct Case {
        float lat, lon;
        int luse;
        float znot;
    } cases[] = {{1.5f, 0.5f, 7, 1.5f}, {1.5f, 1.5f, 15, 0.125f}, {1.5f, 2.5f, 12, 0.0f},
                 {0.5f, 2.5f, 3, 0.015f}, {0.5f, 0.5f, 1, 0.2f}};
    for (const Case& c : cases) {
        at(c.lat, c.lon, false);
        EXPECT_EQ(luse, c.luse) << c.lat << " " << c.lon;
        EXPECT_FLOAT_EQ(znot, c.znot) << c.lat << " " << c.lon;
        EXPECT_EQ(hgts, 0.0f);
    }
}

TEST_F(SfcinpTest, MissingFilesGiveTheConfiguredDefaults) {
    write_file(work / "ASCDATA.CFG", "-90.0 -180.0\n1.0 1.0\n180 360\n5\n0.1\n'  /nowhere/ '\n");
    write_grid(work / "TERRAIN.ASC", 180, 360, [](int r, int) { return i4(r); });
    at(10.0f, 10.0f, false);  // terrain not asked for at the first call
    EXPECT_EQ(luse, 5);
    EXPECT_FLOAT_EQ(znot, 0.1f);  // whatever the notice says
    EXPECT_EQ(hgts, 0.0f);
    at(-30.0f, 100.0f, true);  // asking later opens nothing
    EXPECT_EQ(hgts, 0.0f);
    EXPECT_EQ(message(),
              " NOTICE sfcinp: reading ASCDATA.CFG\n"
              " NOTICE sfcinp: LANDUSE.ASC file not found\n On default directory:/nowhere/\n"
              " Using default value category 2 agricultural\n"
              " NOTICE sfcinp: ROUGLEN.ASC file not found\n On default directory:/nowhere/\n"
              " Using default value 0.20 m\n");
}

TEST_F(SfcinpTest, RowsAreReadOncePerRow) {
    write_file(work / "ASCDATA.CFG", "-90.0 -180.0\n1.0 1.0\n180 360\n2\n0.2\n'./'\n");
    global_files(work);
    at(10.5f, 0.5f);
    EXPECT_EQ(luse, 181);
    // Rewrite land use in place: the row held keeps serving the old values,
    // another row reads the new ones.
    {
        std::fstream f(work / "LANDUSE.ASC", std::ios::in | std::ios::out | std::ios::binary);
        std::string all(180 * 1441, ' ');
        for (int r = 0; r < 180; ++r) all[static_cast<size_t>(r) * 1441 + 1440] = '\n';
        for (size_t r = 0; r < 180; ++r)
            for (size_t c = 0; c < 360; ++c) all[r * 1441 + 4 * c + 3] = '9';
        f.write(all.data(), static_cast<std::streamsize>(all.size()));
    }
    at(10.5f, 20.5f);
    EXPECT_EQ(luse, 201);  // same row: from the buffer
    at(11.5f, 20.5f);
    EXPECT_EQ(luse, 9);  // new row: read again
}

TEST_F(SfcinpTest, FallbackDirectoryAndTheWorkingDirectoryFirst) {
    write_file(bdy / "ASCDATA.CFG", "-90.0 -180.0\n1.0 1.0\n180 360\n2\n0.2\n\"../bdyfiles/\"\n");
    global_files(bdy);
    write_grid(work / "LANDUSE.ASC", 180, 360, [](int, int) { return i4(4); });
    at(10.5f, 0.5f);
    EXPECT_EQ(luse, 4);        // the working directory's copy
    EXPECT_EQ(hgts, 80.0f);    // from ../bdyfiles/
    EXPECT_FLOAT_EQ(znot, 2.61f);
}

TEST_F(SfcinpTest, FailuresEndTheRun) {
    // No ASCDATA.CFG anywhere: a stop without a code.
    testing::internal::CaptureStdout();
    try {
        at(0.0f, 0.0f);
        ADD_FAILURE() << "no stop";
    } catch (const karv::StopRequest& r) {
        EXPECT_FALSE(r.has_code);
        EXPECT_EQ(r.status, 1);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              " *ERROR* sfcinp: ASCDATA.CFG file not found!\n  See MESSAGE file for more information  \n");
    EXPECT_EQ(read_file((work / "MESSAGE").string()),
              " *ERROR* sfcinp: ASCDATA.CFG file not found!\n Required in local directory or ../bdyfiles/\n");

    // A grid of no columns: stop 900.
    karv::sfcinp_reset();
    write_file(work / "ASCDATA.CFG", "-90.0 -180.0\n1.0 1.0\n180 0\n2\n0.2\n'./'\n");
    testing::internal::CaptureStdout();
    try {
        at(0.0f, 0.0f);
        ADD_FAILURE() << "no stop";
    } catch (const karv::StopRequest& r) {
        EXPECT_EQ(r.code, 900);
    }
    testing::internal::GetCapturedStdout();

    // A field that is not a number.
    karv::sfcinp_reset();
    write_file(work / "ASCDATA.CFG", "-90.0 -180.0\n90.0 90.0\n2 4\n2\n0.2\n'./'\n");
    write_grid(work / "LANDUSE.ASC", 2, 4, [](int, int c) { return c == 2 ? std::string("  x1") : i4(c); });
    at(45.0f, -170.0f);
    EXPECT_EQ(luse, 1);
    try {
        at(45.0f, -80.0f);
        ADD_FAILURE() << "no stop";
    } catch (const karv::StopRequest& r) {
        EXPECT_NE(r.text.find("LANDUSE.ASC"), std::string::npos) << r.text;
    }
}

// A row count near the integer limit: a position south of the grid still
// asks for the southernmost row, which such a short file does not have.
TEST_F(SfcinpTest, HugeRowCountAsksForTheSouthernmostRow) {
    write_file(work / "ASCDATA.CFG", "-90.0 -180.0\n1.0 1.0\n2147483647 2\n2\n0.2\n'./'\n");
    write_grid(work / "LANDUSE.ASC", 2, 2, [](int, int c) { return i4(c); });
    try {
        at(-95.0f, -179.5f, false);
        ADD_FAILURE() << "no stop; land use " << luse;
    } catch (const karv::StopRequest& r) {
        EXPECT_NE(r.text.find("record 2147483647 of LANDUSE.ASC"), std::string::npos) << r.text;
    }
}

}  // namespace
