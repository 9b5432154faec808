// Resuspension of deposits as new elements (mass taken from the deposit and
// put into the element, the friction velocity from the flux fields) and the
// first-order chemistry against its closed forms.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/defgrid.h"
#include "common/metval.h"
#include "common/records.h"
#include "common/stop.h"
#include "common/streams.h"
#include "dispersion/depsus.h"
#include "support/testfs.h"

namespace karv {
namespace {

constexpr double kPi = 3.14159265358979;
constexpr double kDeg = 111198.32;  // m per degree

// A 40 x 40 latitude-longitude meteorological grid of 0.5 degrees from
// (30 N, 100 W), loaded whole, with 50 km cells and a friction velocity of
// 0.5 m/s in the later slot (slot 2) and 0 in the other; a 3 x 2
// concentration grid of 0.5 degrees from (31 N, 99 W) with an air level and
// a deposition level.
struct Deposits {
    Array<cset> conc{1};
    Array<pset> dirt{2};
    Array<float, 5> csum{3, 2, 2, 2, 1};
    Particles part;
    int32_t maxpar = 10;

    Deposits() {
        module_defgrid.reset();
        gset& g = grid(1, 1);
        g.latlon = g.prime = true;
        g.sync_lat = 30.0f;
        g.sync_lon = -100.0f;
        g.ref_lat = g.ref_lon = 0.5f;
        g.nx = g.ny = 40;
        g.lx1 = g.ly1 = 1;
        g.lxr = g.lyr = 40;
        metval.uf.allocate(40, 40, 2, 1);
        metval.vf.allocate(40, 40, 2, 1);
        metval.gx.allocate(40, 40, 1);
        metval.gy.allocate(40, 40, 1);
        metval.gx.fill(50000.0f);
        metval.gy.fill(50000.0f);
        for (int j = 1; j <= 40; ++j)
            for (int i = 1; i <= 40; ++i) {
                // Minus the components (0.3, 0.4) m/s in grid units per minute.
                metval.uf(i, j, 2, 1) = -0.3f * 60.0f / 50000.0f;
                metval.vf(i, j, 2, 1) = -0.4f * 60.0f / 50000.0f;
            }
        metval.point[0] = 1;
        metval.point[1] = 2;
        cset& c = conc(1);
        c.numb_lon = 3;
        c.numb_lat = 2;
        c.delt_lat = c.delt_lon = 0.5f;
        c.x1y1_lat = 31.0f;
        c.x1y1_lon = -99.0f;
        c.levels = 2;
        c.height[0] = 100;
        c.height[1] = 0;
        dirt(1).dosus = true;
        dirt(1).srate = 1.0e-5f;
        allocate_particles(part, maxpar, 1);
    }
    ~Deposits() {
        metval.uf.deallocate();
        metval.vf.deallocate();
        metval.gx.deallocate();
        metval.gy.deallocate();
    }
    void run(float dt = 60.0f, int32_t numgrd = 1) {
        depsus(conc, dirt, 3, 1, 1, numgrd, 2, dt, 0, part.kpm, csum, part, maxpar);
    }
};

// Area (m2) of a 0.5-degree cell at latitude lat.
double cell_area(double lat) { return kDeg * kDeg * 0.25 * std::cos(lat * kPi / 180.0); }

TEST(Resuspension, MassMovesFromTheDepositIntoANewElement) {
    Deposits d;
    d.csum(2, 1, 2, 1, 1) = 1.0e-3f;  // cell at 31 N, 98.5 W
    d.csum(3, 2, 2, 1, 1) = -1.0f;    // nothing from a negative deposit
    d.csum(1, 1, 1, 1, 1) = 5.0f;     // air level: not a deposit
    d.csum(1, 1, 2, 2, 1) = 5.0f;     // pollutant 2 does not resuspend
    d.part.kpm = 2;
    d.run();
    ASSERT_EQ(d.part.kpm, 3);
    // 0.4 * u* * srate * |dt| * 60 = 0.4 * 0.5 * 1e-5 * 3600 of the deposit.
    const double frac = 0.4 * 0.5 * 1.0e-5 * 3600.0;
    const double area = cell_area(31.0);
    EXPECT_NEAR(d.csum(2, 1, 2, 1, 1), 1.0e-3 * (1.0 - frac), 1e-9);
    EXPECT_NEAR(d.part.mass(1, 3), 1.0e-3 * frac * area, 1e-5 * 1.0e-3 * frac * area);
    // Mass is conserved: what the deposit lost per m2 over the cell is the element's.
    EXPECT_NEAR((1.0e-3 - d.csum(2, 1, 2, 1, 1)) * area, d.part.mass(1, 3), 1e-4 * d.part.mass(1, 3));
    EXPECT_EQ(d.csum(3, 2, 2, 1, 1), -1.0f);
    EXPECT_EQ(d.csum(1, 1, 1, 1, 1), 5.0f);
    EXPECT_EQ(d.csum(1, 1, 2, 2, 1), 5.0f);
    // At the ground at the cell's point (98.5 W is grid column 4, 31 N row 3),
    // a puff as wide as the cell.
    EXPECT_FLOAT_EQ(d.part.xpos(3), 4.0f);
    EXPECT_FLOAT_EQ(d.part.ypos(3), 3.0f);
    EXPECT_EQ(d.part.zpos(3), 1.0f);
    EXPECT_NEAR(d.part.sigh(3), std::sqrt(area / kPi) / 1.54, 1e-3);
    EXPECT_EQ(d.part.hdwp(3), 3);
    EXPECT_EQ(d.part.ptyp(3), 1);
    EXPECT_EQ(d.part.pgrd(3), 1);
    EXPECT_EQ(d.part.page(3), 0);
    EXPECT_EQ(d.part.nsort(3), 3);
    EXPECT_EQ(d.part.sigu(3), 0.0f);

    // A step long enough to take more than the deposit takes it all.
    d.dirt(1).srate = 1.0e-2f;
    d.run(-60.0f);
    ASSERT_EQ(d.part.kpm, 4);
    EXPECT_EQ(d.csum(2, 1, 2, 1, 1), 0.0f);
    EXPECT_NEAR(d.part.mass(1, 4), 1.0e-3 * (1.0 - frac) * area, 1e-4 * d.part.mass(1, 4));
}

TEST(Resuspension, OnlyTheFirstDepositionGridAndTheLimit) {
    testfs::TempDir dir("depsus");
    ASSERT_TRUE(open_text_out(funits::kMessage, dir.path("MESSAGE")));
    Deposits d;
    // Grid 1 has no deposition level; grids 2 and 3 both do: only grid 2 feeds.
    d.conc.allocate(3);
    d.csum.allocate(3, 2, 2, 2, 3);
    for (int g = 1; g <= 3; ++g) {
        cset& c = d.conc(g);
        c.numb_lon = 3;
        c.numb_lat = 2;
        c.delt_lat = c.delt_lon = 0.5f;
        c.x1y1_lat = 31.0f;
        c.x1y1_lon = -99.0f;
        c.levels = 2;
        c.height[0] = g == 1 ? 100 : 0;
        c.height[1] = g == 1 ? 500 : 100;
    }
    d.csum.fill(1.0e-3f);
    d.run(60.0f, 3);
    EXPECT_EQ(d.part.kpm, 6);  // the six cells of grid 2
    EXPECT_LT(d.csum(1, 1, 1, 1, 2), 1.0e-3f);
    EXPECT_EQ(d.csum(1, 1, 1, 1, 3), 1.0e-3f);
    EXPECT_EQ(d.csum(1, 1, 1, 1, 1), 1.0e-3f);

    // Four slots left: four cells release, the fifth finds the table full and
    // keeps its deposit.
    d.csum.fill(1.0e-3f);
    d.run(60.0f, 3);
    EXPECT_EQ(d.part.kpm, 10);
    EXPECT_LT(d.csum(1, 2, 1, 1, 2), 1.0e-3f);
    EXPECT_EQ(d.csum(2, 2, 1, 1, 2), 1.0e-3f);
    close_unit(funits::kMessage);
    const std::string text = testfs::read_file(dir.path("MESSAGE"));
    EXPECT_NE(text.find("WARNING depsus: exceeding puff limit"), std::string::npos);

    // No deposition level anywhere.
    d.conc(2).height[0] = d.conc(3).height[0] = 50;
    try {
        d.run(60.0f, 3);
        ADD_FAILURE() << "no stop";
    } catch (const StopRequest& r) {
        EXPECT_EQ(r.code, 900);
    }
}

// Runs the chemistry in a fresh directory holding CHEMRATE.TXT with `rates`
// (none: no file), with the message file there.
struct Chem {
    testfs::TempDir dir{"chem02"};
    std::string cwd;
    Array<pset> dirt{3};

    explicit Chem(const char* rates) {
        cwd = std::filesystem::current_path().string();
        std::filesystem::current_path(dir.dir);
        if (rates) testfs::write_file("CHEMRATE.TXT", rates);
        open_text_out(funits::kMessage, "MESSAGE");
        dirt(1).ident = "AAAA";
        dirt(2).ident = "BBBB";
        dirt(3).ident = "CCCC";
        chem02_reset();
    }
    ~Chem() {
        close_unit(funits::kMessage);
        std::filesystem::current_path(cwd);
        chem02_reset();
    }
    std::string messages() {
        flush_unit(funits::kMessage);
        return testfs::read_file(dir.path("MESSAGE"));
    }
};

TEST(Chemistry, DefaultReactionOverOneHourAndFiveMinutes) {
    Chem c(nullptr);
    std::vector<float> m{1.0f, 0.5f};
    chem02(c.dirt, 60.0f, m);
    EXPECT_NEAR(m[0], 1.0f - 0.0951626f, 1e-7f);
    EXPECT_NEAR(m[1], 0.5f + 0.0951626f, 1e-7f);
    // Five minutes: 0.1 * 5 / 60 of the mass, exactly.
    m = {1.0f, 0.0f};
    chem02(c.dirt, -5.0f, m);
    EXPECT_FLOAT_EQ(m[1], 0.1f * 5.0f / 60.0f);
    EXPECT_FLOAT_EQ(m[0] + m[1], 1.0f);
    // Nothing to convert.
    m = {0.0f, 2.0f};
    chem02(c.dirt, 60.0f, m);
    EXPECT_EQ(m[0], 0.0f);
    EXPECT_EQ(m[1], 2.0f);
    const std::string msg = c.messages();
    EXPECT_NE(msg.find(" NOTICE chem02: CHEMRATE.TXT not found, using default"), std::string::npos);
    EXPECT_NE(msg.find(" NOTICE chem02: AAAA to BBBB"), std::string::npos);
}

TEST(Chemistry, ReactionsFromTheFileActInTurn) {
    Chem c("1 2 0.5 2.0\n2, 3, 1.0, 1.0\n");
    std::vector<float> m{1.0f, 0.0f, 0.0f};
    chem02(c.dirt, 60.0f, m);
    // 1 -> 2 at 0.5/h with twice the mass, then 2 -> 3 at 1/h on the new mass.
    const float moved = 1.0f - std::exp(-0.5f);
    EXPECT_NEAR(m[0], std::exp(-0.5f), 1e-6f);
    EXPECT_NEAR(m[1], 2.0f * moved * std::exp(-1.0f), 1e-6f);
    EXPECT_NEAR(m[2], 2.0f * moved * (1.0f - std::exp(-1.0f)), 1e-6f);
    const std::string msg = c.messages();
    EXPECT_NE(msg.find(" NOTICE chem02: AAAA to BBBB"), std::string::npos);
    EXPECT_NE(msg.find(" NOTICE chem02: BBBB to CCCC"), std::string::npos);
}

TEST(Chemistry, EmptyFileIsReadOnce) {
    Chem c("");
    std::vector<float> m{1.0f, 0.0f};
    chem02(c.dirt, 60.0f, m);
    testfs::write_file("CHEMRATE.TXT", "1 2 0.1 1.0\n");
    chem02(c.dirt, 60.0f, m);
    EXPECT_EQ(m[0], 1.0f);
    EXPECT_EQ(m[1], 0.0f);
}

TEST(Chemistry, Refusals) {
    struct Case {
        const char* rates;
        size_t maxdim;
        int code;  // 0: a stop with a text
    };
    const std::vector<Case> cases = {
        {nullptr, 1, 0},               // one mass value per element
        {"1 2 0.1\n", 2, 0},           // a line short of values: the read meets the end
        {"1 2 0.1 1.0\n\n", 2, 0},     // a blank line counts as a reaction
        {"1 x 0.1 1.0\n", 2, 0},       // not a number
        {"1 3 0.1 1.0\n", 2, 900},     // beyond the element's mass values
        {"0 2 0.1 1.0\n", 2, 900},
    };
    for (const Case& k : cases) {
        Chem c(k.rates);
        std::vector<float> m(k.maxdim, 1.0f);
        try {
            chem02(c.dirt, 60.0f, m);
            ADD_FAILURE() << (k.rates ? k.rates : "(no file)");
        } catch (const StopRequest& r) {
            EXPECT_EQ(r.has_code ? r.code : 0, k.code) << (k.rates ? k.rates : "(no file)");
        }
    }
}

}  // namespace
}  // namespace karv
