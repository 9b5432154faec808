// Internal levels: the quadratic chosen from the data levels, the level
// file ZSG_LEVS.IN, and the fractional level of a position.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <vector>

#include "common/defgrid.h"
#include "common/metval.h"
#include "common/stop.h"
#include "common/streams.h"
#include "handmet.h"
#include "metinput/levels.h"

using namespace karv;

namespace {

// Lines of the output that start with `label`, as the numbers after it.
std::vector<std::vector<double>> values_after(const std::string& out, const std::string& label) {
    std::vector<std::vector<double>> r;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        // The printed lines begin with one blank, so the blank is put before the label for the
        // comparison and both are cut off before the numbers are read.
        if (line.compare(0, label.size() + 1, " " + label) != 0) continue;
        std::istringstream nums(line.substr(label.size() + 1));
        std::vector<double> v;
        double x;
        while (nums >> x) v.push_back(x);
        // Reading ends at the first token that is not a number. A matching line without numbers
        // still adds an empty row, so the row count is the count of matching lines.
        r.push_back(v);
    }
    return r;
}

// What metlvl hands back through its reference arguments, with the text it printed while choosing
// the levels.
struct LevelsOut {
    int32_t nlvl = 0, ksfc = 0;
    float sfcl = 0;
    std::string out;
};

// One grid whose first file has the given levels.
LevelsOut run_metlvl(int32_t z_flag, const std::vector<float>& levels, float zdata,
                     float top = 0.0f, bool module = false) {
    // The grid tables are global, so they are cleared first; otherwise one case would see the
    // levels and top of the case before it.
    module_defgrid.reset();
    grid(1, 1).nz = static_cast<int32_t>(levels.size());
    grid(1, 1).dummy = top;
    // Every gbase element gets the same value here, which is how a case presents its grid as one
    // of the projection module.
    if (module)
        for (double& b : grid(1, 1).gbase) b = -999.99;
    drec(1, 1).z_flag = z_flag;
    // Heights are stored from index 0, while the printed level number k starts at 1.
    for (size_t k = 0; k < levels.size(); ++k) drec(1, 1).height[k] = levels[k];
    LevelsOut r;
    testing::internal::CaptureStdout();
    metlvl(1, zdata, r.nlvl, r.ksfc, r.sfcl);
    r.out = testing::internal::GetCapturedStdout();
    return r;
}

}  // namespace

TEST(Metlvl, PressureDataToTenKilometres) {
    LevelsOut r = run_metlvl(
        2, {1000, 925, 850, 700, 500, 400, 300, 250, 200, 150, 100, 70, 50}, 10000.0f);
    // Estimated heights: (1013 - p) times the thickness factor of the band.
    const double want[] = {0, 869.44, 1589.25, 3142.52, 5719.95, 7343.74, 9333.17, 11238.99};
    // Estimation ends with the first level at or above the wanted height: 300 hPa lies at 9333 m,
    // 250 hPa at 11239 m, so eight of the thirteen levels are listed.
    auto est = values_after(r.out, "Input data level (k,ppp,zzz,dz): ");
    ASSERT_EQ(est.size(), 8u);
    for (size_t k = 0; k < 8; ++k) {
        EXPECT_EQ(est[k][0], static_cast<double>(k + 1));
        EXPECT_NEAR(est[k][2], want[k], 0.02) << k + 1;
    }
    EXPECT_EQ(values_after(r.out, "Max number of input lvls: ")[0][0], 13);
    EXPECT_EQ(values_after(r.out, "Vertical coordinate flag: ")[0][0], 2);
    // One more than the eight levels estimated above.
    EXPECT_EQ(values_after(r.out, "Input data required numb levels: ")[0][0], 9);
    auto loop = values_after(r.out, "Grid loop (kk,ll,i): ");
    ASSERT_EQ(loop.size(), 1u);
    // The numbers are the levels given by the set, the levels required and the set's number. Set 1
    // already gives 19 against 9 required, so no other set is tried.
    EXPECT_EQ(loop[0], (std::vector<double>{19, 9, 1}));
    // Solving 30k² - 25k + 5 = 10000 gives k = (sqrt(625 + 120 * 9995) + 25) / 60 = 18.67, which
    // is rounded up.
    EXPECT_EQ(r.nlvl, 19);
    EXPECT_EQ(zztokk.aa, 30.0f);
    EXPECT_EQ(zztokk.bb, -25.0f);
    EXPECT_EQ(zztokk.cc, 5.0f);
    // The height of the last level, above the 10000 m asked for: 30 * 361 - 25 * 19 + 5 = 10360.
    EXPECT_EQ(values_after(r.out, "Valid to interpolation height : ")[0][0], 10360.0);
    // Set 1: levels at 10, 75, 200 m; the surface layer ends at level 2.
    EXPECT_EQ(r.ksfc, 2);
    EXPECT_EQ(r.sfcl, 75.0f);
    EXPECT_EQ(values_after(r.out, "Index and top height of sfc layer: ")[0],
              (std::vector<double>{2, 75}));
}

TEST(Metlvl, OtherCoordinatesAndTheLastSet) {
    {
        // Heights: the estimate is the level height itself.
        LevelsOut r = run_metlvl(3, {0, 100, 500, 2000, 6000, 12000}, 5000.0f);
        auto est = values_after(r.out, "Input data level (k,ppp,zzz,dz): ");
        // 2000 m is still below the 5000 m top and 6000 m is the first level past it, so the 12000
        // m level is not listed.
        ASSERT_EQ(est.size(), 5u);
        EXPECT_EQ(est[4][2], 6000.0);
        EXPECT_EQ(values_after(r.out, "Input data required numb levels: ")[0][0], 6);
        EXPECT_EQ(r.nlvl, 14);  // (sqrt(625 + 120 * 4995) + 25) / 60 = 13.3
    }
    {
        // Sigma with a 100 hPa top: sigma 0.5 is 556.5 hPa (factor zph1(5)).
        LevelsOut r = run_metlvl(1, {1.0f, 0.5f, 0.1f}, 30000.0f, 100.0f);
        auto est = values_after(r.out, "Input data level (k,ppp,zzz,dz): ");
        ASSERT_EQ(est.size(), 3u);
        EXPECT_NEAR(est[1][1], 556.5, 1e-3);
        EXPECT_NEAR(est[1][2], (1013.0 - 556.5) * 11.15, 0.01);
        EXPECT_NEAR(est[2][1], 191.3, 1e-3);
        EXPECT_NEAR(est[2][3], 17.98, 1e-5);  // zph1(1)
    }
    {
        // Hybrid code 0.5 + 20 hPa: 526.5 hPa; a level below 100 hPa uses
        // the upper band (int(p / 10) limited to 1..9).
        LevelsOut r = run_metlvl(4, {1.0f, 20.5f, 0.05f}, 40000.0f);
        auto est = values_after(r.out, "Input data level (k,ppp,zzz,dz): ");
        ASSERT_EQ(est.size(), 3u);
        EXPECT_NEAR(est[1][1], 526.5, 1e-3);
        EXPECT_NEAR(est[2][1], 50.65, 1e-3);
        EXPECT_NEAR(est[2][3], 21.65, 1e-5);  // zph2(5)
    }
    {
        // Dense data below a low top: no set needs more levels than the
        // data have, so set 5 stays.
        std::vector<float> z;
        // Levels 10 m apart from 0 to 740 m, so about fifty of them lie below the 500 m top.
        for (int k = 0; k < 75; ++k) z.push_back(10.0f * k);
        LevelsOut r = run_metlvl(3, z, 500.0f);
        EXPECT_EQ(values_after(r.out, "Grid loop (kk,ll,i): ").size(), 5u);
        // With z = 5k² + 5k, level 9 is at 450 m and level 10 at 550 m, so ten levels are the
        // fewest that reach 500 m.
        EXPECT_EQ(r.nlvl, 10);
        EXPECT_EQ(zztokk.aa, 5.0f);
        EXPECT_EQ(zztokk.bb, 5.0f);
        EXPECT_EQ(zztokk.cc, 0.0f);
        EXPECT_EQ(r.ksfc, 3);  // zz(3) = 60, zz(4) = 100
        EXPECT_EQ(r.sfcl, 60.0f);
    }
    {
        // A negative top: no estimate, L = 1.
        LevelsOut r = run_metlvl(2, {1000, 500}, -1.0f);
        EXPECT_TRUE(values_after(r.out, "Input data level (k,ppp,zzz,dz): ").empty());
        EXPECT_EQ(values_after(r.out, "Input data required numb levels: ")[0][0], 1);
    }
    {
        // A negative top (also the top of terrain-following data): the
        // levels still reach its magnitude, 20000 m, with set 1.
        LevelsOut r = run_metlvl(3, {0, 100, 500, 2000, 6000, 12000}, -20000.0f);
        EXPECT_TRUE(values_after(r.out, "Input data level (k,ppp,zzz,dz): ").empty());
        EXPECT_EQ(r.nlvl, 27);  // (sqrt(625 + 120 * 19995) + 25) / 60 = 26.2
        EXPECT_EQ(zztokk.aa, 30.0f);
        // Level 27 of set 1: 30 * 729 - 25 * 27 + 5 = 21200 m.
        EXPECT_EQ(values_after(r.out, "Valid to interpolation height : ")[0][0], 21200.0);
    }
}

// On a grid of the projection module the spare header value is the second
// true latitude, not a top pressure: sigma 0.5 is 506.5 hPa.
TEST(Metlvl, SigmaTopNotTakenFromAProjectionModuleGrid) {
    // Were the 40 taken as a top pressure, sigma 0.5 would come out as 40 + 0.5 * 973 = 526.5 hPa;
    // without it the result is 0.5 * 1013 = 506.5.
    LevelsOut r = run_metlvl(1, {1.0f, 0.5f, 0.1f}, 30000.0f, 40.0f, true);
    auto est = values_after(r.out, "Input data level (k,ppp,zzz,dz): ");
    ASSERT_EQ(est.size(), 3u);
    EXPECT_NEAR(est[1][1], 506.5, 1e-3);
}

TEST(IndZsg, QuadraticLevelsInvertExactly) {
    const float aa = 30, bb = -25, cc = 5, zmdl = 25000;
    Array<float> zsg(19);
    // Sigma is 1 - z / zmdl with z from the quadratic, so ind_zsg has to solve the same quadratic
    // for k. The array counts from 1, as the levels do.
    for (int k = 1; k <= 19; ++k) zsg(k) = 1.0f - (aa * k * k + bb * k + cc) / zmdl;
    for (int k = 1; k <= 19; ++k) {
        float zx = 0;
        ind_zsg(zmdl, zsg, 19, zsg(k), zx, aa, bb, cc, 1);
        EXPECT_NEAR(zx, k, 2e-3) << k;
    }
    float zx = 0;
    // 75 m is the height of level 2: 30 * 4 - 25 * 2 + 5.
    ind_zsg(zmdl, zsg, 19, 1.0f - 75.0f / zmdl, zx, aa, bb, cc, 1);
    EXPECT_NEAR(zx, 2.0f, 1e-4);
    // The ground and below: height 0.
    ind_zsg(zmdl, zsg, 19, 1.2f, zx, aa, bb, cc, 1);
    // A sigma above 1 is taken as height 0, and the upper root of 30k² - 25k + 5 = 0 is (25 +
    // sqrt(625 - 600)) / 60 = 0.5.
    EXPECT_NEAR(zx, (5.0f + 25.0f) / 60.0f, 1e-6);
    // Sets whose quadratic has no real root near the ground give its vertex.
    ind_zsg(zmdl, zsg, 19, 1.0f, zx, 10, -10, 10, 1);
    // The discriminant is 100 - 400, below zero, so the vertex -bb / (2 aa) = 10 / 20 is returned.
    EXPECT_EQ(zx, 0.5f);
    ind_zsg(zmdl, zsg, 19, 1.0f - 1.0f / zmdl, zx, 20, -15, 5, 1);
    // At 1 m the discriminant is 225 - 4 * 20 * 4 = -95, so the vertex 15 / 40 is the result.
    EXPECT_EQ(zx, 0.375f);
}

TEST(IndZsg, TableLevelsAndEtaLevels) {
    // The lowest float in all three coefficients says that there is no quadratic, so the position
    // is interpolated in the table of levels.
    const float mk = std::numeric_limits<float>::lowest();
    Array<float> zsg(3);
    // With a 5000 m top the three levels stand at 10, 50 and 200 m.
    zsg(1) = 0.998f;
    zsg(2) = 0.99f;
    zsg(3) = 0.96f;
    struct Case {
        float zt, want;
    } table[] = {{0.999f, 0.75f}, {0.994f, 1.5f}, {0.92f, 4.0f + 1.0f / 3.0f}, {1.0f, 0.5f}, {0.998f, 1.0f}};
    // Below level 1 the index runs from 0.5 at the ground to 1: 5 m gives 0.75. Between levels it
    // is linear in height: 30 m gives 1 + 20 / 40. Above the last level the top spacing continues:
    // 400 m gives 3 + 200 / 150.
    for (const Case& c : table) {
        float zx = 0;
        ind_zsg(5000.0f, zsg, 3, c.zt, zx, mk, mk, mk, 1);
        EXPECT_NEAR(zx, c.want, 2e-3) << c.zt;
    }

    Array<float> eta(3);
    eta(1) = 0.995f;
    eta(2) = 0.98f;
    eta(3) = 0.95f;
    // Outside the table the nearest spacing is carried on: 1.0 gives 1 - 0.005 / 0.015, and 0.9
    // goes up by the 0.03 between levels 2 and 3. The lower limit is 0.5, which 1.2 meets.
    Case etas[] = {{0.98f, 2.0f}, {0.965f, 2.5f}, {1.0f, 2.0f / 3.0f}, {0.999f, 1.0f - 0.004f / 0.015f}, {0.9f, 2.0f + 0.08f / 0.03f},
                   {0.995f, 1.0f}, {1.2f, 0.5f}};
    for (const Case& c : etas) {
        float zx = 0;
        // Kind 2 works from the table even though a full set of coefficients is passed.
        ind_zsg(5000.0f, eta, 3, c.zt, zx, 30, -25, 5, 2);
        EXPECT_NEAR(zx, c.want, 1e-4) << c.zt;
    }
    // A single eta level: the ground stands in for the level spacing.
    float zx = 0;
    // The spacing is 1 - 0.995 = 0.005, so 0.9975 gives 0.0025 / 0.005 = 0.5 and 0.99 gives 0.01 /
    // 0.005 = 2.
    ind_zsg(5000.0f, eta, 1, 0.9975f, zx, 0, 0, 0, 2);
    EXPECT_NEAR(zx, 0.5f, 1e-4);
    ind_zsg(5000.0f, eta, 1, 0.99f, zx, 0, 0, 0, 2);
    EXPECT_NEAR(zx, 2.0f, 1e-4);
}

TEST(IndZsg, PartlyMarkedCoefficientsStop) {
    const float mk = std::numeric_limits<float>::lowest();
    Array<float> zsg(3);
    zsg.fill(0.9f);
    const std::string msg = "In ind_zsg, either all of AA, BB, CC need to be set, or none. Stop.";
    for (float bb : {mk, 1.0f}) {
        float zx = 0;
        testing::internal::CaptureStdout();
        try {
            // The two rounds pass (mark, mark, 2) and (mark, 1, mark), so both one and two real
            // coefficients beside a marked aa are covered.
            ind_zsg(5000.0f, zsg, 3, 0.95f, zx, mk, bb, bb == mk ? 2.0f : mk, 1);
            ADD_FAILURE() << "no stop";
        } catch (const StopRequest& s) {
            EXPECT_EQ(s.text, msg);
        }
        // The message is printed as well as thrown. Fetching it also ends the capture, which must
        // happen before the next round starts another.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), " " + msg + "\n");
    }
}

namespace {

struct ZsgTest : ::testing::Test {
    handmet::TempDir tmp{"zsg"};
    std::string fname;
    // The caller's levels before the call: four quadratic levels.
    float zmdl = 25000, sfcl = 75, aa = 30, bb = -25, cc = 5;
    // None of the codes expected below is -99, so a call that leaves ret unset shows up.
    int32_t nlvl = 4, ksfc = 2, ret = -99;
    Array<float> zsg;
    void SetUp() override {
        fname = tmp.path("ZSG_LEVS.IN");
        zsg.allocate(4);
        // Heights of 10, 75, 200 and 385 m under the 25000 m top.
        for (int k = 1; k <= 4; ++k) zsg(k) = 1.0f - (30.0f * k * k - 25.0f * k + 5.0f) / 25000.0f;
    }
    void file(const std::string& text) { karv::testfs::write_file(fname, text); }
    std::string call(int32_t nzm) {
        testing::internal::CaptureStdout();
        try {
            read_zsg(fname, 180, zmdl, zsg, nzm, nlvl, ksfc, sfcl, aa, bb, cc, ret);
        } catch (...) {
            // GoogleTest allows one stdout capture at a time, so it is ended before the exception
            // goes on to the test; the next call could not start its own otherwise.
            testing::internal::GetCapturedStdout();
            throw;
        }
        return testing::internal::GetCapturedStdout();
    }
    // nlvl is left to the callers, because a count larger than the room changes it while the
    // levels stay as they were.
    void expect_unchanged() {
        EXPECT_EQ(zmdl, 25000.0f);
        EXPECT_EQ(ksfc, 2);
        EXPECT_EQ(sfcl, 75.0f);
        EXPECT_EQ(aa, 30.0f);
        EXPECT_EQ(bb, -25.0f);
        EXPECT_EQ(cc, 5.0f);
        EXPECT_FLOAT_EQ(zsg(1), 1.0f - 10.0f / 25000.0f);
    }
    static const char* failed() {
        return " Read_zsg: zsg model levels not changed because optional reading from file "
               "failed:\n";
    }
};

}  // namespace

TEST_F(ZsgTest, ThreeLevelsReadWithTheirTable) {
    // Commas may separate the numbers of the first line, and text after a height is ignored.
    file("3, 1, 5000\nENDHEADER\n10\n50 first level above\n200\n");
    Array<float> big(3);
    zsg = big;
    const std::string out = call(3);
    EXPECT_EQ(ret, 0);
    EXPECT_EQ(nlvl, 3);
    EXPECT_EQ(ksfc, 1);
    EXPECT_EQ(sfcl, 10.0f);
    EXPECT_EQ(zmdl, 5000.0f);
    // These are the marks that make ind_zsg use the table instead of a quadratic.
    EXPECT_EQ(aa, std::numeric_limits<float>::lowest());
    EXPECT_EQ(bb, aa);
    EXPECT_EQ(cc, aa);
    EXPECT_FLOAT_EQ(zsg(1), 0.998f);
    EXPECT_FLOAT_EQ(zsg(2), 0.99f);
    EXPECT_FLOAT_EQ(zsg(3), 0.96f);
    // The table in the layout gfortran writes (zsg_table.f90).
    EXPECT_EQ(out, " Read_zsg: Model levels as determined from file:" + fname + "\n" +
                       " Number of levels:    3\n"
                       " Sfc layer index ksfc:    1\n"
                       " Model top zmdl:     5000.00    \n"
                       " Sfc layer top:     10.0000    \n"
                       "   Level  Height (m AGL) z-sigma (ZSG) \n"
                       "        1    10.0000       0.998000    \n"
                       "        2    50.0000       0.990000    \n"
                       "        3    200.000       0.960000    \n");
    EXPECT_FALSE(stream_open(180));
}

TEST_F(ZsgTest, CountLargerThanTheRoom) {
    file("3 1 5000\nany header\nENDHEADER and more\n10\n50\n200\n");
    const std::string out = call(1);
    EXPECT_EQ(ret, -1);
    // The count from the file is handed back although nothing else is, so the caller can see how
    // much room is needed.
    EXPECT_EQ(nlvl, 3);
    expect_unchanged();
    EXPECT_EQ(out, std::string(failed()) + " Specified number of levels:   3 in file: " + fname +
                       " exceeds max allowable nzm=   1\n");
}

TEST_F(ZsgTest, FailureCodesLeaveTheLevels) {
    struct Case {
        const char* text;
        int code;
        std::string reason;
    } cases[] = {
        {"3 1 5000\nENDHEADER\n10\n50\n50\n", 6,
         "Bad value for height specified for level    3 :     50.0000"},
        {"3 1 5000\nENDHEADER\n-10\n50\n60\n", 6,
         "Bad value for height specified for level    1 :    -10.0000"},
        {"3 1 5000\nendheader\n10\n50\n200\n", 4, "Error reading header: line   6 from file: "},
        {"3 1 5000\nENDHEADER\n10\nfifty\n200\n", 5, "Error reading data: line   4 from file: "},
        {"3 1 5000\nENDHEADER\n10\n50\n", 5, "Error reading data: line   5 from file: "},
        {"three 1 5000\n", 3, "Error reading line   1 from file: "},
    };
    for (const Case& c : cases) {
        // Restores the file name and the levels for each case; SetUp does not touch nlvl, so that
        // is set separately.
        SetUp();
        nlvl = 4;
        file(c.text);
        const std::string out = call(4);
        EXPECT_EQ(ret, c.code) << c.text;
        EXPECT_EQ(nlvl, 4);
        expect_unchanged();
        std::string want = c.reason;
        // The message for a bad height names the level and its value; the read errors end with the
        // file name.
        if (c.code != 6) want += fname;
        EXPECT_EQ(out.substr(0, out.find(" Number of levels")), std::string(failed()) + " " + want + "\n")
            << c.text;
        // The unchanged quadratic levels are listed.
        EXPECT_NE(out.find("        2    75.00"), std::string::npos) << out;
    }
    fname = tmp.path("absent");
    const std::string out = call(4);
    EXPECT_EQ(ret, 1);
    EXPECT_EQ(out.substr(0, out.find(" Number")), std::string(failed()) + " File does not exist: " + fname + "\n");
    // A caller with more levels than room gets no table.
    nlvl = 19;
    // The listing is left out because 19 levels would run past the single element the caller has
    // room for.
    EXPECT_EQ(call(1).find("Number of levels"), std::string::npos);
}

TEST_F(ZsgTest, FilesThatCannotDescribeLevelsEndTheRun) {
    const char* cases[] = {
        "3 0 5000\nENDHEADER\n10\n50\n200\n",   // surface index below the levels
        "3 4 5000\nENDHEADER\n10\n50\n200\n",   // and above them
        "3 1 150\nENDHEADER\n10\n50\n200\n",    // top below the highest level
        "3 1 200\nENDHEADER\n10\n50\n200\n",    // top at the highest level
        "76 1 90000\nENDHEADER\n",              // more levels than the limit
        "0 1 5000\nENDHEADER\n",                // no levels
    };
    for (const char* text : cases) {
        SetUp();
        file(text);
        try {
            // The count of 76 comes with room for one level, so the run must stop at the limit
            // rather than return -1 for lack of room.
            call(std::string(text).rfind("76", 0) == 0 ? 1 : 3);
            ADD_FAILURE() << "no stop: " << text;
        } catch (const StopRequest& s) {
            EXPECT_EQ(s.code, 900) << text;
        }
        // The stop comes before anything is stored, so the caller still holds its four levels.
        EXPECT_EQ(nlvl, 4);
        expect_unchanged();
    }
}
