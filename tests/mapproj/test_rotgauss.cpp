// Rotated latitude-longitude E grids (against PROJ's table), Gaussian grids
// (against Abramowitz and Stegun's table) and the rotated grid's map factor.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common/stop.h"
#include "mapproj/map_utils.h"
#include "proj_table.h"

using namespace karv;

namespace {

// Sets up rotated and Gaussian grids through map_set, converts positions and compares them with
// table values, published nodes or exact console text. The table lists rotated parameters as lat1,
// lon1, ixdim, jydim, phi, lambda, stagger, so the stagger is read from the last place. On rotated
// grids latlon_to_ij returns the indices of the nearest point, while on Gaussian grids it returns
// fractional columns and rows. The Gaussian set-up checks the given first latitude against
// computed ones, and lggaus and gausll are also tested directly. Failures print their lines and
// throw StopRequest.
proj_info rotated(const std::vector<double>& p) {
    proj_info proj;
    map_set(proj_rotll, proj,
            {.lat1 = static_cast<float>(p[0]), .lon1 = static_cast<float>(p[1]),
             .ixdim = static_cast<int32_t>(p[2]), .jydim = static_cast<int32_t>(p[3]),
             .stagger = static_cast<int32_t>(p[6]), .phi = static_cast<float>(p[4]),
             .lambda = static_cast<float>(p[5])});
    return proj;
}

}  // namespace

TEST(RotatedGrid, PointsMatchProj) {
    const auto& t = projtable::table();
    ASSERT_EQ(t.rot.size(), 2u) << "reference table missing: " << projtable::table_path();
    for (const auto& [name, r] : t.rot) {
        SCOPED_TRACE(name);
        const proj_info proj = rotated(r.params);
        for (const auto& p : r.points) {
            SCOPED_TRACE(testing::Message() << p.i << " " << p.j);
            float lat = 0, lon = 0;
            ij_to_latlon(proj, static_cast<float>(p.i), static_cast<float>(p.j), lat, lon);
            EXPECT_NEAR(lat, p.lat, 3e-5);
            EXPECT_NEAR(projtable::lon_diff(lon, p.lon) * std::cos(p.lat * M_PI / 180.0), 0.0,
                        3e-5);
            float i = 0, j = 0;
            latlon_to_ij(proj, p.lat, p.lon, i, j);
            // Exact equality is right here: the search returns whole indices, so small rounding in
            // the latitude and longitude does not show.
            EXPECT_EQ(i, p.i);
            EXPECT_EQ(j, p.j);
        }
    }
}

TEST(RotatedGrid, NearestPointOfAnyPosition) {
    // Positions a fraction of a spacing off a point, on every side and out to
    // rotated longitudes beyond 90 degrees, go to that point.
    for (const auto& [name, r] : projtable::table().rot) {
        SCOPED_TRACE(name);
        const proj_info proj = rotated(r.params);
        // These positions lie off the grid points, so only the indices are compared; converting
        // them back would give the point and not the position.
        for (const auto& p : r.near) {
            float i = 0, j = 0;
            latlon_to_ij(proj, p.lat, p.lon, i, j);
            EXPECT_EQ(i, p.i) << p.lat << " " << p.lon;
            EXPECT_EQ(j, p.j) << p.lat << " " << p.lon;
        }
    }
}

TEST(RotatedGrid, CentreAndMapFactor) {
    // 5 by 5 mass-point grid: the middle row 3 is odd and holds the centre.
    proj_info proj;
    map_set(proj_rotll, proj,
            {.lat1 = 40.0f, .lon1 = -20.0f, .ixdim = 5, .jydim = 5, .stagger = 4, .phi = 2.0f,
             .lambda = 4.0f});
    float lat = 0, lon = 0;
    ij_to_latlon(proj, 3.0f, 3.0f, lat, lon);
    EXPECT_FLOAT_EQ(lat, 40.0f);
    EXPECT_FLOAT_EQ(lon, -20.0f);
    // 7 rows: the middle row 4 is even, where point 3 lies a column east.
    proj_info even;
    map_set(proj_rotll, even,
            {.lat1 = 0.0f, .lon1 = 0.0f, .ixdim = 5, .jydim = 7, .stagger = 4, .phi = 3.0f,
             .lambda = 4.0f});
    // With the centre at 0, 0 the rotated frame matches the true one and offsets can be read
    // directly. Points of a row are 2 dlmd = 2 degrees apart: odd rows start at -4 and put point 3
    // at 0, even rows start at -3 and put it at 1.
    ij_to_latlon(even, 3.0f, 4.0f, lat, lon);
    EXPECT_NEAR(lat, 0.0f, 1e-6);
    EXPECT_NEAR(lon, 1.0f, 1e-6);  // dlmd = 4 / (5 - 1)
    // A position goes to the nearest point, not back to itself.
    float i = 0, j = 0;
    // The position is 0.3 degrees north and 0.4 degrees east of the centre and has no closer point
    // than the centre, so the way back gives 40, -20.
    latlon_to_ij(proj, 40.3f, -19.6f, i, j);
    ij_to_latlon(proj, i, j, lat, lon);
    EXPECT_FLOAT_EQ(lat, 40.0f);
    EXPECT_FLOAT_EQ(lon, -20.0f);
    Array<float, 2> la(2, 2), mf(2, 2);
    la.fill(45.0f);
    // Rotated grids get a factor of 1 whatever the latitude, here 45 degrees throughout.
    get_map_factor(proj, la, mf, 1, 1, 2, 2);
    for (float v : mf.vec()) EXPECT_EQ(v, 1.0f);
}

TEST(RotatedGrid, TooFewRowsOrColumnsStop) {
    proj_info proj;
    // One column leaves no spacing to compute: dlmd = 4 / (1 - 1) would divide by zero.
    EXPECT_THROW(map_set(proj_rotll, proj,
                         {.lat1 = 0.0f, .lon1 = 0.0f, .ixdim = 1, .jydim = 5, .stagger = 4,
                          .phi = 2.0f, .lambda = 4.0f}),
                 StopRequest);
}

TEST(GaussianGrid, NodesAndWeightsOfTheTable) {
    struct Row {
        int n;
        std::vector<double> x, w;  // positive nodes from the largest, and weights
    };
    // Abramowitz and Stegun, Table 25.4.
    const Row rows[] = {
        {2, {0.577350269189626}, {1.0}},
        {4, {0.861136311594053, 0.339981043584856}, {0.347854845137454, 0.652145154862546}},
        {5, {0.906179845938664, 0.538469310105683, 0.0},
         {0.236926885056189, 0.478628670499366, 0.568888888888889}},
        {8, {0.960289856497536, 0.796666477413627, 0.525532409916329, 0.183434642495650},
         {0.101228536290376, 0.222381034453374, 0.313706645877887, 0.362683783378362}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.n);
        std::vector<double> cosc(r.n), gwt(r.n), sinc(r.n), colat(r.n), wos2(r.n);
        // Each array receives n values ordered from north to south. cosc is the cosine of
        // colatitude, which is the Gaussian node itself, and sinc is the matching sine.
        lggaus(r.n, cosc.data(), gwt.data(), sinc.data(), colat.data(), wos2.data());
        double wsum = 0;
        for (size_t k = 0; k < r.x.size(); ++k) {
            EXPECT_NEAR(cosc[k], r.x[k], 1e-14);
            // Nodes are antisymmetric about the equator. For odd n the middle one is compared with
            // itself: with n = 5 and k = 2 the mirrored index is 2 again, and the node is 0.
            EXPECT_NEAR(cosc[r.n - 1 - k], -r.x[k], 1e-14);
            // The normalisation carries single-precision factors.
            EXPECT_NEAR(gwt[k], r.w[k], 1e-6);
            EXPECT_EQ(gwt[r.n - 1 - k], gwt[k]);
            EXPECT_NEAR(sinc[k], std::sqrt(1.0 - r.x[k] * r.x[k]), 1e-14);
            // Built from the computed weight and not the published one, so the error of the
            // normalisation cancels and the tight tolerance holds.
            EXPECT_NEAR(wos2[k], gwt[k] / (sinc[k] * sinc[k]), 1e-14);
        }
        for (double w : gwt) wsum += w;
        // The weights integrate the constant 1 over -1 to 1, so they must add up to 2.
        EXPECT_NEAR(wsum, 2.0, 3e-6);
    }
    float lat[2];
    // The count here is the total number of latitudes, unlike nlat in map_set, which counts those
    // of one hemisphere. The value is asin(0.57735) = 35.264 degrees.
    gausll(2, lat);
    EXPECT_NEAR(lat[0], 35.2643897, 1e-5);
    EXPECT_NEAR(lat[1], -35.2643897, 1e-5);
}

TEST(GaussianGrid, SetUpAndPositions) {
    const double l1 = std::asin(0.861136311594053) * 180.0 / M_PI;  // 59.444...
    const double l2 = std::asin(0.339981043584856) * 180.0 / M_PI;
    proj_info proj;
    // nlat = 2 gives four rows, at about 59.44, 19.88, -19.88 and -59.44 degrees.
    map_set(proj_gauss, proj,
            {.lat1 = static_cast<float>(l1), .lon1 = 0.0f, .loninc = 90.0f, .nlat = 2});
    ASSERT_EQ(proj.gauss_lat.size(), 4u);
    EXPECT_NEAR(proj.gauss_lat[1], l2, 1e-5);
    EXPECT_NEAR(proj.gauss_lat[3], -l1, 1e-5);
    float i = 0, j = 0;
    // Column 45 / 90 + 1 = 1.5. The row is held at 1, since nothing lies north of it to
    // interpolate with; the southern end is held at 4 in the same way.
    latlon_to_ij(proj, 80.0f, 45.0f, i, j);  // poleward of the first latitude
    EXPECT_EQ(i, 1.5f);
    EXPECT_EQ(j, 1.0f);
    latlon_to_ij(proj, -80.0f, 0.0f, i, j);
    EXPECT_EQ(j, 4.0f);
    latlon_to_ij(proj, 0.0f, 0.0f, i, j);  // halfway between rows 2 and 3
    EXPECT_NEAR(j, 2.5f, 1e-6);
    latlon_to_ij(proj, static_cast<float>(l2), 0.0f, i, j);
    EXPECT_NEAR(j, 2.0f, 1e-6);
    // Data from south to north: the latitudes are turned over.
    proj_info sn;
    // A negative first latitude selects the south-to-north order.
    map_set(proj_gauss, sn,
            {.lat1 = static_cast<float>(-l1), .lon1 = 0.0f, .loninc = 90.0f, .nlat = 2});
    EXPECT_NEAR(sn.gauss_lat[0], -l1, 1e-5);
    // The rows now run -59.44, -19.88, 19.88, 59.44, so -19.88 is row 2; in the order used above
    // it would be row 3.
    latlon_to_ij(sn, static_cast<float>(-l2), 0.0f, i, j);
    EXPECT_NEAR(j, 2.0f, 1e-6);
}

TEST(GaussianGrid, FailuresWriteTheirLines) {
    proj_info proj;
    testing::internal::CaptureStdout();
    std::string text;
    try {
        // The first computed latitude is 59.444, so 50 misses it by 9.444 degrees, far over the
        // 0.01 allowed.
        map_set(proj_gauss, proj, {.lat1 = 50.0f, .lon1 = 0.0f, .loninc = 90.0f, .nlat = 2});
    } catch (const StopRequest& r) {
        text = r.text;
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Oops, something is not right with the Gaussian latitude computation.\n"
              "The input data gave the starting latitude as   50.000.\n"
              "This routine computed the starting latitude as +-  59.444.\n"
              "The difference is larger than 0.01 degrees, which is not expected.\n"
              " ERROR: Gaussian_latitude_computation\n");
    EXPECT_EQ(text, "abort");
    // No bounding pair: a latitude that is not a number brackets nothing.
    proj_info ok;
    map_set(proj_gauss, ok, {.lat1 = 59.444f, .lon1 = 0.0f, .loninc = 90.0f, .nlat = 2});
    float i = 0, j = 0;
    testing::internal::CaptureStdout();
    // Without this the "abort" left from the first failure would satisfy the last check even if
    // nothing were thrown.
    text.clear();
    try {
        // Comparisons with NaN are false, so neither the limits at the end rows nor any pair of
        // neighbouring rows accepts it.
        latlon_to_ij(ok, std::nanf(""), 0.0f, i, j);
    } catch (const StopRequest& r) {
        text = r.text;
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Troubles in river city.  No bounding values of latitude found in the Gaussian "
              "routines.\n ERROR: Gee_no_bounding_lats_Gaussian\n");
    EXPECT_EQ(text, "abort");
}

TEST(RotatedGrid, EveryPointComesBackToItself) {
    // A position on a grid point is at distance 0 from it, where the cosine
    // of the distance may come out an ulp above 1.
    const float centres[][2] = {{50.0f, -100.0f}, {-30.0f, 25.0f}, {37.5f, -122.25f}};
    // Mismatches are counted and checked once, because a check per point would run 363006 times: 3
    // centres, 2 staggers and 201 by 301 points.
    int wrong = 0;
    for (const auto& c : centres)
        for (int32_t st : {4, 5}) {
            proj_info p;
            // The column step is 20 / (201 - 1) = 0.1 degrees, fine enough for rounding in the
            // distance to matter when neighbours are compared.
            map_set(proj_rotll, p,
                    {.lat1 = c[0], .lon1 = c[1], .ixdim = 201, .jydim = 301, .stagger = st,
                     .phi = 15.0f, .lambda = 20.0f});
            for (int j = 1; j <= 301; ++j)
                for (int i = 1; i <= 201; ++i) {
                    float la = 0, lo = 0, ii = 0, jj = 0;
                    ij_to_latlon(p, static_cast<float>(i), static_cast<float>(j), la, lo);
                    latlon_to_ij(p, la, lo, ii, jj);
                    // Written with != so that a NaN index also counts as wrong.
                    if (ii != static_cast<float>(i) || jj != static_cast<float>(j)) ++wrong;
                }
        }
    EXPECT_EQ(wrong, 0);
}
