// The concentration files the start-up opens: their headers read back by the
// independent reader, one file for every grid with point receptors, and the
// stop on a third file.
#include <gtest/gtest.h>

#include "e2e/e2e_case.h"
#include "support/concread.h"

namespace karve2e {
namespace {

TEST(ConcHeader, StartupHeadsTheFile) {
    Case c;
    ts::MetFile met = latlon_met();
    for (auto& p : met.periods) p.fh = 5;
    c.met("met.bin", met);
    c.write("SETUP.CFG", setup_cfg());
    Control ctl;
    ctl.sources = {"45.0 -85.0 100.0", "46.5 -84.0 250.0"};
    // A release start 2 hours after the run start, at minute 30.
    ctl.pollutants = {"TEST\n1.0\n1.0\n00 00 00 02 30", "SO2\n1.0\n1.0\n00 00 00 00 00"};
    ctl.numtyp = "2";
    ctl.dep = {ctl.dep[0], ctl.dep[0]};
    ctl.ndep = "2";
    ctl.conc = {"0.0 0.0\n0.5 0.25\n10.0 20.0\n./\ncdump\n3\n0 100 500\n00 00 00 00 00\n00 00 00 12 00\n0 1 0"};
    c.write("CONTROL", ctl.text());
    const RunResult r = c.run();
    ASSERT_TRUE(r.exited);
    ASSERT_EQ(r.status, 0) << r.out << r.err;

    const ts::ConcFile f = ts::read_conc(c.path("cdump"));
    const ts::ConcHeader& h = f.header;
    EXPECT_EQ(h.model_id, met.model_id);
    EXPECT_EQ(h.yr, 26);
    EXPECT_EQ(h.mo, 12);
    EXPECT_EQ(h.da, 26);
    EXPECT_EQ(h.hr, 0);
    EXPECT_EQ(h.fh, 5);
    EXPECT_EQ(h.nloc, 2);
    EXPECT_EQ(h.cpack, 1);  // the default packing
    ASSERT_EQ(h.releases.size(), 2u);
    const float lat[] = {45.0f, 46.5f}, lon[] = {-85.0f, -84.0f}, hgt[] = {100.0f, 250.0f};
    for (size_t n = 0; n < 2; ++n) {
        EXPECT_EQ(h.releases[n].yr, 26);
        EXPECT_EQ(h.releases[n].mo, 12);
        EXPECT_EQ(h.releases[n].da, 26);
        EXPECT_EQ(h.releases[n].hr, 2);
        EXPECT_EQ(h.releases[n].mn, 30);
        EXPECT_EQ(h.releases[n].lat, lat[n]);
        EXPECT_EQ(h.releases[n].lon, lon[n]);
        EXPECT_EQ(h.releases[n].hgt, hgt[n]);
    }
    // Centre at the first source, 10 by 20 degrees: 21 rows and 81 columns from 40N 95W.
    EXPECT_EQ(h.numb_lat, 21);
    EXPECT_EQ(h.numb_lon, 81);
    EXPECT_EQ(h.delt_lat, 0.5f);
    EXPECT_EQ(h.delt_lon, 0.25f);
    EXPECT_EQ(h.x1y1_lat, 40.0f);
    EXPECT_EQ(h.x1y1_lon, -95.0f);
    EXPECT_EQ(h.heights, (std::vector<int32_t>{0, 100, 500}));
    EXPECT_EQ(h.idents, (std::vector<std::string>{"TEST", "SO2 "}));
    // The hourly averages of the run follow the header, the first from the run start.
    ASSERT_FALSE(f.blocks.empty());
    EXPECT_EQ(f.blocks[0].sample_start.hr, 0);
    EXPECT_EQ(f.blocks[0].current.hr, 1);
}

TEST(ConcHeader, GridsPerFile) {
    const std::string grid = "0.0 0.0\n0.5 0.5\n10.0 20.0\n./\n";
    const std::string rest = "\n1\n100\n00 00 00 00 00\n00 00 00 12 00\n0 1 0";
    // Point receptors: three grids, one file, headed with grid 1 at 0, 0.
    {
        Case c;
        c.met("met.bin", latlon_met());
        c.write("SETUP.CFG", setup_cfg(" cpack = 2,\n"));
        Control ctl;
        ctl.numgrd = "3";
        ctl.conc = {grid + "pts" + rest, grid + "pts" + rest, grid + "pts" + rest};
        c.write("CONTROL", ctl.text());
        const RunResult r = c.run();
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const ts::ConcFile f = ts::read_conc(c.path("pts"));
        EXPECT_EQ(f.header.cpack, 2);
        EXPECT_EQ(f.header.numb_lat, 1);
        EXPECT_EQ(f.header.numb_lon, 1);
        EXPECT_EQ(f.header.x1y1_lat, 0.0f);
        EXPECT_EQ(f.header.x1y1_lon, 0.0f);
    }
    // Three grids of their own: two files headed, then code 900.
    {
        Case c;
        c.met("met.bin", latlon_met());
        c.write("SETUP.CFG", setup_cfg());
        Control ctl;
        ctl.numgrd = "3";
        ctl.conc = {grid + "g1" + rest, grid + "g2" + rest, grid + "g3" + rest};
        c.write("CONTROL", ctl.text());
        const RunResult r = c.run();
        ASSERT_TRUE(r.exited);
        EXPECT_EQ(r.status, 900 % 256);
        EXPECT_TRUE(has_line(r.out_lines(), " *ERROR* conini: see message file for more information"));
        const auto msg = c.lines("MESSAGE");
        const int k = find_line(msg, " *ERROR* conini: exceeding max numb of conc grids");
        ASSERT_GE(k, 0);
        EXPECT_EQ(msg[static_cast<size_t>(k) + 1], " Compiled maximum: 2");
        EXPECT_EQ(ts::read_conc(c.path("g1")).header.numb_lon, 41);
        EXPECT_EQ(ts::read_conc(c.path("g2")).header.numb_lon, 41);
        EXPECT_FALSE(c.exists("g3"));
    }
}

}  // namespace
}  // namespace karve2e
