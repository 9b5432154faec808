// Placing the sources on the meteorological grids, end to end: the
// one-cell margin, sources dropped from the list, and global grids.
#include <gtest/gtest.h>

#include "e2e/e2e_case.h"

namespace karve2e {
namespace {

// On the 41 by 41 grid from 40N 90W at 0.5 degrees, 40.5N 89.5W is grid
// point (2, 2) and 59.5N 70.5W point (40, 40): both on the margin. 89.5005W
// is x = 1.999, just outside it.
TEST(Sources, MarginAndDropping) {
    Case c;
    c.met("met.bin", latlon_met());
    c.write("SETUP.CFG", setup_cfg());
    Control k;
    k.sources = {"40.5 -89.5 10.0", "45.0 -89.5005 20.0", "59.5 -70.5 30.0"};
    c.write("CONTROL", k.text());
    const RunResult r = c.run();
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const auto out = r.out_lines();
    const int w = find_line(out, " WARNING main: source point off grid 1 2");
    ASSERT_GE(w, 0) << r.out;
    EXPECT_EQ(out[w + 1], " Position: 45.0 -89.5005");
    const auto loc = numbers_after(out[w + 2], " Grid Loc:");
    ASSERT_EQ(loc.size(), 2u);
    EXPECT_NEAR(loc[0], 1.999, 1e-3);
    EXPECT_LT(loc[0], 2.0);
    EXPECT_NEAR(loc[1], 11.0, 1e-4);
    EXPECT_EQ(find_line(out, "source point off grid", w + 1), -1);
    EXPECT_TRUE(has_line(out, " WARNING main: number of sources reduced to - 2"));
    // The third source moves up to the second place.
    const auto par = c.lines("PARTICLE.DAT");
    ASSERT_GE(par.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(par.begin(), par.begin() + 2),
              (std::vector<std::string>{" 40.5 -89.5 10.0", " 59.5 -70.5 30.0"}));
    EXPECT_EQ(par[2].rfind("        ", 0), 0u) << par[2];  // the first row of the table
}

// A regional grid and a global one: a source outside the regional grid
// goes to the global grid after one warning; a source outside the global
// grid's margin stays on it and the sub-grid becomes the whole grid.
TEST(Sources, GlobalGrid) {
    Case c;
    c.met("regional.bin", latlon_met());
    ts::MetFile global = latlon_met(36, 19);
    ts::set_latlon_grid(global, -90.0f, 0.0f, 10.0f, 10.0f);
    c.met("global.bin", global);
    c.write("SETUP.CFG", setup_cfg());
    Control k;
    k.sources = {"10.0 20.0 10.0", "89.5 100.0 10.0", "45.0 -85.0 10.0"};
    // Coarse grid first in CONTROL: the catalogue puts the finer one first.
    k.grids = "2 1";
    k.met = {"./", "global.bin", "./", "regional.bin"};
    c.write("CONTROL", k.text());
    const RunResult r = c.run();
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const auto out = r.out_lines();
    EXPECT_GE(find_line(out, " WARNING main: source point off grid 1 1"), 0) << r.out;
    EXPECT_GE(find_line(out, " WARNING main: source point off grid 1 2"), 0);
    EXPECT_LT(find_line(out, "source point off grid 2"), 0);
    EXPECT_LT(find_line(out, "source point off grid 1 3"), 0);
    EXPECT_LT(find_line(out, "number of sources reduced"), 0);
    const auto par = c.lines("PARTICLE.DAT");
    ASSERT_GE(par.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(par.begin(), par.begin() + 3),
              (std::vector<std::string>{" 10.0 20.0 10.0", " 89.5 100.0 10.0", " 45.0 -85.0 10.0"}));
    EXPECT_EQ(c.lines("CONC.CFG"), default_conc_cfg("mgmin", "36"));
}

}  // namespace
}  // namespace karve2e
