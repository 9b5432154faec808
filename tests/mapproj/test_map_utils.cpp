// The projection module: set-up, dispatch, levelled messages and the
// common projections, against PROJ's table.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "common/defgrid.h"
#include "common/stop.h"
#include "mapproj/cmapf.h"
#include "mapproj/map_utils.h"
#include "proj_table.h"

using namespace karv;

namespace {

// Runs map_set, the two position conversions, get_map_factor and mprintf, and compares the results
// with table values, closed forms or the exact console text. A proj_info has to go through map_set
// before a conversion accepts it; after that the conversions only read the record. The cell-size
// checks put such a record in a gset whose gbase holds the marker value, so cgszxy_wps works from
// map factors filled beforehand. Failing calls print their lines and throw StopRequest, and
// capture turns both into an Outcome.
struct Outcome {
    std::string out;
    bool stopped = false;
    std::string text;
};

// Console capture starts before f runs and ends after the catch, so lines printed ahead of a stop
// are kept along with the stop's text. Another kind of exception would leave with the capture
// still open. Calls must not nest, since gtest allows one stdout capture at a time.
template <typename F>
Outcome capture(F&& f) {
    Outcome o;
    testing::internal::CaptureStdout();
    try {
        f();
    } catch (const StopRequest& r) {
        o.stopped = true;
        o.text = r.text;
    }
    o.out = testing::internal::GetCapturedStdout();
    return o;
}

// A grid of the projection module from a table line: code, lat1, lon1,
// knowni, knownj, dx, stdlon, truelat1, truelat2.
proj_info wps_grid(const projtable::Grid& g) {
    const auto& p = g.params;
    proj_info proj;
    // The explicit cast is needed because the braces of the argument list accept no narrowing from
    // double to float.
    auto f = [&](int k) { return static_cast<float>(p[k]); };
    // For these grids kind holds the numeric projection code as text, and std::stoi throws if it
    // is not a number. Arguments not named here, such as latinc and nlat, keep their defaults.
    map_set(std::stoi(g.kind), proj,
            {.lat1 = f(0), .lon1 = f(1), .knowni = f(2), .knownj = f(3), .dx = f(4),
             .stdlon = f(5), .truelat1 = f(6), .truelat2 = f(7)});
    return proj;
}

}  // namespace

TEST(ProjectionModule, EveryCodeMatchesProj) {
    const auto& t = projtable::table();
    // With an empty table the loop below would pass without checking a point, so the count is
    // asserted first and ends the test.
    ASSERT_EQ(t.wps.size(), 8u) << "reference table missing: " << projtable::table_path();
    for (const auto& [name, g] : t.wps) {
        SCOPED_TRACE(name);
        const proj_info proj = wps_grid(g);
        // The cell-size wrapper on a one-point grid of this projection.
        gset grid;
        // All 15 elements must lie below -999: one larger value would make the wrappers treat
        // gbase as a conformal block and ignore grid.proj.
        for (double& e : grid.gbase) e = -999.99;
        grid.proj = proj;
        grid.nx = grid.ny = 1;
        grid.mapfactor.allocate(1, 1);
        Array<float, 2> lat_arr(1, 1);
        for (const auto& p : g.points) {
            SCOPED_TRACE(testing::Message() << p.lat << " " << p.lon);
            float i = 0, j = 0;
            latlon_to_ij(proj, p.lat, p.lon, i, j);
            // Single precision all through: the error grows with the
            // distance from the pole or the tie point.
            const double tol = 1e-4 + 1e-6 * std::hypot(p.x, p.y);
            EXPECT_NEAR(i, p.x, tol);
            EXPECT_NEAR(j, p.y, tol);
            float lat = 0, lon = 0;
            ij_to_latlon(proj, p.x, p.y, lat, lon);
            EXPECT_NEAR(lat, p.lat, 3e-5);
            // Meridians converge towards the poles, so the longitude error is weighted by the
            // cosine of latitude. At 89 degrees an error of 0.001 degrees counts as about
            // 0.0000175 and passes.
            EXPECT_NEAR(projtable::lon_diff(lon, p.lon) * std::cos(p.lat * M_PI / 180.0), 0.0,
                        3e-5);
            // Both ends of the range are accepted here, while the tests of the conformal wrapper
            // exclude -180.
            EXPECT_GE(lon, -180.0f);
            EXPECT_LE(lon, 180.0f);
            // North from the conversion itself, by central differences.
            float in = 0, jn = 0, is = 0, js = 0;
            latlon_to_ij(proj, p.lat + 0.05f, p.lon, in, jn);
            latlon_to_ij(proj, p.lat - 0.05f, p.lon, is, js);
            // The two positions lie 0.1 degrees of latitude apart on one meridian. With the i
            // difference as first argument, atan2 gives the angle clockwise from the grid's j
            // axis: a step of (1, 0) gives 90 degrees, a step of (0, 1) gives 0.
            const double north = std::atan2(in - is, jn - js) * 180.0 / M_PI;
            // The tolerance is wide because the angle comes from differences of single-precision
            // positions over a finite step.
            EXPECT_NEAR(projtable::lon_diff(north, p.north), 0.0, 0.01);
            // Cell size from the map factor.
            lat_arr(1, 1) = static_cast<float>(p.lat);
            // This fills the one cell that cgszxy_wps reads next, so it has to run first for each
            // point. The size is dx in kilometres over the factor: dx = 40000 with a factor of
            // 1.25 gives 32.
            get_map_factor(proj, lat_arr, grid.mapfactor, 1, 1, 1, 1);
            EXPECT_NEAR(cgszxy_wps(grid.gbase, 1.0f, 1.0f, grid), p.size, 2e-5 * p.size);
        }
    }
}

TEST(ProjectionModule, PolarInverseKeepsLongitudesNearItsAxes) {
    // Longitudes just off the meridians 90 degrees from stdlon come back.
    for (float hemi : {1.0f, -1.0f}) {
        proj_info proj;
        // Latitude of origin and true latitude change sign together, so the second pass is a south
        // polar grid with the same stdlon. The bases below are 30 + 90 = 120 and 30 - 90 = -60.
        // There a point is level with the pole in j, and the j offset changes sign as off passes
        // through zero.
        map_set(proj_ps, proj,
                {.lat1 = 60.0f * hemi, .lon1 = 10.0f, .knowni = 50.0f, .knownj = 50.0f,
                 .dx = 20000.0f, .stdlon = 30.0f, .truelat1 = 60.0f * hemi});
        for (float base : {120.0f, -60.0f})
            for (float off : {-0.05f, -0.01f, 0.0f, 0.001f, 0.01f, 0.03f, 0.07f})
                for (float lat : {55.0f, 70.0f, 85.0f}) {
                    float i = 0, j = 0, la = 0, lo = 0;
                    latlon_to_ij(proj, lat * hemi, base + off, i, j);
                    ij_to_latlon(proj, i, j, la, lo);
                    // The longitudes stay between about -60 and 120, far from the 180 meridian, so
                    // a plain difference is enough. The tolerance is 3e-4 degrees.
                    EXPECT_NEAR(lo, base + off, 1e-5 * 30) << hemi << " " << base << " " << off;
                    EXPECT_NEAR(la, lat * hemi, 3e-5);
                }
    }
}

TEST(ProjectionModule, PolarPoleAndLongitudeSteps) {
    proj_info proj;
    // lon1 = 540 is outside the range and is brought back by one turn, 540 - 360 = 180.
    map_set(proj_ps, proj,
            {.lat1 = 60.0f, .lon1 = 540.0f, .knowni = 1.0f, .knownj = 1.0f, .dx = 10000.0f,
             .stdlon = 135.0f, .truelat1 = 60.0f});
    EXPECT_EQ(proj.lon1, 180.0f);
    float lat = 0, lon = 0;
    // Longitude is undefined at the pole itself, so a fixed value is expected. It equals stdlon
    // plus 90 brought into range: 135 + 90 - 360 = -135.
    ij_to_latlon(proj, proj.polei, proj.polej, lat, lon);
    EXPECT_EQ(lat, 90.0f);
    EXPECT_EQ(lon, -135.0f);
    map_set(proj_ps, proj,
            {.lat1 = 60.0f, .lon1 = 0.0f, .knowni = 1.0f, .knownj = 1.0f, .dx = 10000.0f,
             .stdlon = 400.0f, .truelat1 = 60.0f});
    EXPECT_EQ(proj.stdlon, 40.0f);
    // Mercator does not use stdlon for its orientation, and the value is stored without reduction,
    // whereas the polar set-up above turned 400 into 40. rsw is the origin's distance from the
    // equator in grid rows, which is 0 for lat1 = 0.
    map_set(proj_merc, proj,
            {.lat1 = 0.0f, .lon1 = 0.0f, .knowni = 1.0f, .knownj = 1.0f, .dx = 10000.0f,
             .stdlon = 400.0f, .truelat1 = 0.0f});
    EXPECT_EQ(proj.stdlon, 400.0f);
    EXPECT_EQ(proj.rsw, 0.0f);
    // A missing second true latitude makes a tangent cone.
    map_set(proj_lc, proj,
            {.lat1 = 30.0f, .lon1 = -100.0f, .knowni = 1.0f, .knownj = 1.0f, .dx = 10000.0f,
             .stdlon = -100.0f, .truelat1 = 40.0f, .truelat2 = -999.0f});
    EXPECT_EQ(proj.truelat2, 40.0f);
    EXPECT_FLOAT_EQ(proj.cone, std::sin(40.0f * 0.017453292f));
    EXPECT_TRUE(proj.init);
    EXPECT_EQ(proj.hemi, 1.0f);
    // Earth radius over grid spacing: 6370000 m / 10000 m = 637.
    EXPECT_FLOAT_EQ(proj.rebydx, 637.0f);
}

TEST(ProjectionModule, SetUpFailuresWriteTheirLinesAndAbort) {
    struct Case {
        int code;
        map_set_args args;
        std::string out;
    };
    // The first six entries leave out at least one mandatory argument; the later ones give a code
    // that is unknown or a value out of range. Output is compared character by character, spelling
    // and blanks included. Codes print in a field two wide, so 102 and 203 appear as asterisks.
    // The longitude 3960 is 11 full turns and is still refused, although 540 is accepted above, so
    // the reduction by whole turns has a limit.
    const Case cases[] = {
        {1, {.lat1 = 30.0f, .lon1 = 0.0f, .knowni = 1.0f, .knownj = 1.0f, .stdlon = 0.0f,
             .truelat1 = 30.0f, .truelat2 = 60.0f},
         "The following are mandatory parameters for projection code :  1\n"
         " truelat1, truelat2, lat1, lon1, knowni, knownj, stdlon, dx\n ERROR: MAP_INIT\n"},
        {102, {.lat1 = 30.0f},
         "The following are mandatory parameters for projection code : **\n"
         " truelat1, lat1, lon1, knonwi, knownj, stdlon, dx\n ERROR: MAP_INIT\n"},
        {0, {.lat1 = 0.0f},
         "The following are mandatory parameters for projection code :  0\n"
         " latinc, loninc, knowni, knownj, lat1, lon1\n ERROR: MAP_INIT\n"},
        {4, {}, "The following are mandatory parameters for projection code :  4\n"
                " nlat, lat1, lon1, loninc\n ERROR: MAP_INIT\n"},
        {203, {}, "The following are mandatory parameters for projection code : **\n"
                  " ixdim, jydim, phi, lambda, lat1, lon1, stagger\n ERROR: MAP_INIT\n"},
        {3, {}, "The following are mandatory parameters for projection code :  3\n"
                " truelat1, lat1, lon1, knowni, knownj, dx\n ERROR: MAP_INIT\n"},
        {7, {}, "Unknown projection code:  7\n ERROR: MAP_INIT\n"},
        {3, {.lat1 = 95.0f, .lon1 = 0.0f, .knowni = 1.0f, .knownj = 1.0f, .dx = 1.0f,
             .truelat1 = 0.0f},
         "Latitude of origin corner required as follows:\n    -90N <= lat1 < = 90.N\n"
         " ERROR: MAP_INIT\n"},
        {3, {.lat1 = 0.0f, .lon1 = 3960.0f, .knowni = 1.0f, .knownj = 1.0f, .dx = 1.0f,
             .truelat1 = 0.0f},
         "Longitude of origin required as follows:\n   -180E <= lon1 <= 180W\n"
         " ERROR: MAP_INIT\n"},
        {3, {.lat1 = 0.0f, .lon1 = 0.0f, .knowni = 1.0f, .knownj = 1.0f, .dx = 0.0f,
             .truelat1 = 0.0f},
         "Require grid spacing (dx) in meters be positive!\n ERROR: MAP_INIT\n"},
        {2, {.lat1 = 60.0f, .lon1 = 0.0f, .knowni = 1.0f, .knownj = 1.0f, .dx = 1.0f,
             .stdlon = -4000.0f, .truelat1 = 60.0f},
         "Need orientation longitude (stdlon) as: \n   -180E <= stdlon <= 180W\n"
         " ERROR: MAP_INIT\n"},
        {2, {.lat1 = 60.0f, .lon1 = 0.0f, .knowni = 1.0f, .knownj = 1.0f, .dx = 1.0f,
             .stdlon = 0.0f, .truelat1 = 91.0f},
         "Set true latitude 1 for all projections!\n ERROR: MAP_INIT\n"},
    };
    for (const Case& c : cases) {
        // A fresh record for each case keeps what a failed set-up may have stored from reaching
        // the next one.
        proj_info proj;
        Outcome o = capture([&] { map_set(c.code, proj, c.args); });
        // The expected text is added to the message because the loop has no other label to tell
        // the cases apart.
        EXPECT_TRUE(o.stopped) << c.out;
        EXPECT_EQ(o.text, "abort");
        EXPECT_EQ(o.out, c.out);
    }
    // Grid spacing 0 is allowed on a latitude-longitude grid.
    proj_info ll;
    // lat1 = -90 is the closed end of the latitude range and passes, whereas 95 in the cases above
    // does not.
    EXPECT_NO_THROW(map_set(proj_latlon, ll,
                            {.lat1 = -90.0f, .lon1 = 0.0f, .knowni = 1.0f, .knownj = 1.0f,
                             .dx = 0.0f, .latinc = 1.0f, .loninc = 1.0f}));
}

TEST(ProjectionModule, DispatchFailures) {
    proj_info fresh;
    float a = 0, b = 0;
    Outcome o = capture([&] { latlon_to_ij(fresh, 10.0f, 10.0f, a, b); });
    EXPECT_TRUE(o.stopped);
    EXPECT_EQ(o.text, "abort");
    EXPECT_EQ(o.out, "You have not called map_set for this projection!\n ERROR: LATLON_TO_IJ\n");
    o = capture([&] { ij_to_latlon(fresh, 1.0f, 1.0f, a, b); });
    EXPECT_EQ(o.out, "You have not called map_set for this projection!\n ERROR: IJ_TO_LATLON\n");
    proj_info gauss;
    // This set-up succeeds because 59.44 is within 0.01 degrees of the computed 59.444. Gaussian
    // grids convert from latitude and longitude to position only, so the stop comes from the
    // inverse's dispatch.
    map_set(proj_gauss, gauss, {.lat1 = 59.44f, .lon1 = 0.0f, .loninc = 90.0f, .nlat = 2});
    o = capture([&] { ij_to_latlon(gauss, 1.0f, 1.0f, a, b); });
    EXPECT_TRUE(o.stopped);
    EXPECT_EQ(o.out, "Unrecognized map projection code:  4\n ERROR: IJ_TO_LATLON\n");
    // The copy keeps init set, so the call passes the check for a missing map_set and reaches the
    // dispatch on the code.
    proj_info odd = gauss;
    odd.code = 9;
    o = capture([&] { latlon_to_ij(odd, 1.0f, 1.0f, a, b); });
    EXPECT_EQ(o.out, "Unrecognized map projection code:  9\n ERROR: LATLON_TO_IJ\n");
    // A marker grid without map factors has no cell size.
    gset grid;
    for (double& e : grid.gbase) e = -999.99;
    grid.nx = grid.ny = 4;
    o = capture([&] { cgszxy_wps(grid.gbase, 2.0f, 2.0f, grid); });
    EXPECT_TRUE(o.stopped);
}

TEST(ProjectionModule, LevelledMessages) {
    Outcome o = capture([] {
        // A false condition silences the call entirely, even at the error level that would
        // otherwise stop the run.
        mprintf(false, level_error, "never");
        // Trailing blanks are trimmed before the line is written.
        mprintf(true, level_debug, "a debug line   ");
        mprintf(true, level_inform, "note");
        mprintf(true, level_warn, "careful");
        // Level 1 hides debug lines but still lets inform lines through. The level outlives the
        // call, so it is put back to 0 below for the other tests.
        set_debug_level(1);
        mprintf(true, level_debug, "hidden");
        mprintf(true, level_inform, "still shown");
        set_debug_level(0);
    });
    EXPECT_FALSE(o.stopped);
    EXPECT_EQ(o.out, " DEBUG: a debug line\n INFORM: note\n WARNING: careful\n INFORM: still shown\n");
    // An error line is written first, and only then does the run stop.
    o = capture([] { mprintf(true, level_error, "MAP_INIT"); });
    EXPECT_TRUE(o.stopped);
    EXPECT_EQ(o.text, "abort");
    EXPECT_EQ(o.out, " ERROR: MAP_INIT\n");
}

TEST(ProjectionModule, LatLonGridAndMapFactors) {
    proj_info proj;
    map_set(proj_latlon, proj,
            {.lat1 = -10.0f, .lon1 = 170.0f, .knowni = 1.0f, .knownj = 1.0f, .latinc = 0.5f,
             .loninc = 0.25f});
    float i = 0, j = 0, lat = 0, lon = 0;
    // Column (190 - 170) / 0.25 + 1 = 81, row (0 + 10) / 0.5 + 1 = 21. Wrapping 190 to -170 first
    // would give a column far west of the origin.
    latlon_to_ij(proj, 0.0f, 190.0f, i, j);  // not wrapped
    EXPECT_EQ(i, 81.0f);
    EXPECT_EQ(j, 21.0f);
    ij_to_latlon(proj, 81.0f, 21.0f, lat, lon);
    EXPECT_EQ(lat, 0.0f);
    EXPECT_EQ(lon, 190.0f);

    // Polar stereographic true at 60 N: 1 there, (1 + sin 60)/2 at the pole.
    proj_info ps;
    map_set(proj_ps, ps,
            {.lat1 = 60.0f, .lon1 = 0.0f, .knowni = 1.0f, .knownj = 1.0f, .dx = 1000.0f,
             .stdlon = 0.0f, .truelat1 = 60.0f});
    // The first dimension starts at 0, so the bounds passed must be taken as actual indices and
    // not as counts from 1.
    Array<float, 2> la(Dim(0, 2), Dim(1, 1)), mf(Dim(0, 2), Dim(1, 1));
    la(0, 1) = 60.0f;
    la(1, 1) = 90.0f;
    la(2, 1) = 0.0f;
    // A factor is positive, so a cell still holding -5 was not written.
    mf.fill(-5.0f);
    // The bounds are first i, first j, last i, last j: cells 0 and 1 are filled and cell 2 is left
    // out.
    get_map_factor(ps, la, mf, 0, 1, 1, 1);
    EXPECT_NEAR(mf(0, 1), 1.0f, 1e-6);
    EXPECT_NEAR(mf(1, 1), (1.0 + std::sin(M_PI / 3.0)) / 2.0, 1e-6);
    EXPECT_EQ(mf(2, 1), -5.0f);  // outside the bounds given
    // Codes without map factors leave the array as it was.
    get_map_factor(proj, la, mf, 2, 1, 2, 1);
    EXPECT_EQ(mf(2, 1), -5.0f);
}

TEST(ProjectionModule, RadiansBecomeDegreesByTheSinglePrecisionFactor) {
    // 57.29578 in single precision is 57.2957763671875 (180 over the
    // single-precision pi), not the float nearest 57.29578.
    proj_info proj;
    map_set(proj_merc, proj,
            {.lat1 = -10.0f, .lon1 = 100.0f, .knowni = 1.0f, .knownj = 1.0f, .dx = 25000.0f,
             .truelat1 = 20.0f});
    // Repeats the inverse in single precision with the degree factor as a parameter. The order of
    // operations matters, because the results are compared for exact equality. The columns tested
    // run from about 92.6 to 128.5 degrees east, so no wrap at 180 is involved.
    auto lon_of = [&](float i, float deg) { return (i - proj.knowni) * proj.dlon * deg + proj.lon1; };
    // Inverse Mercator relation: rsw shifts the row so that it is counted from the equator, and
    // row knownj gives back lat1.
    auto lat_of = [&](float j, float deg) {
        return 2.0f * std::atan(std::exp(proj.dlon * (proj.rsw + j - proj.knownj))) * deg - 90.0f;
    };
    int differ = 0;
    for (float v : {-30.0f, 3.0f, 5.0f, 17.5f, 33.5f, 42.0f, 61.0f, 77.25f, 120.0f}) {
        float lat = 0, lon = 0;
        ij_to_latlon(proj, v, v, lat, lon);
        EXPECT_EQ(lon, lon_of(v, 57.2957763671875f)) << v;
        EXPECT_EQ(lat, lat_of(v, 57.2957763671875f)) << v;
        // Counts the results that change with the other factor. If none did, the equalities above
        // would hold for either factor and prove nothing.
        differ += lon_of(v, 57.29578f) != lon_of(v, 57.2957763671875f);
        differ += lat_of(v, 57.29578f) != lat_of(v, 57.2957763671875f);
    }
    EXPECT_GT(differ, 0);  // the cases tell the two factors apart
}
