// Regular latitude-longitude grids of the catalogue: flags, conversions and
// cell sizes.
#include <gtest/gtest.h>

#include <cmath>

#include "common/defgrid.h"
#include "metinput/gblgrid.h"

using namespace karv;

namespace {

// Entry (1, 1) as a latitude-longitude grid from (sync_lat, sync_lon) by
// (ref_lat, ref_lon) to (pole_lat, pole_lon), classified by gblset.
gset& latlon_entry(float sync_lat, float sync_lon, float ref_lat, float ref_lon, float pole_lat,
                   float pole_lon) {
    module_defgrid.reset();
    gset& g = grid(1, 1);
    g.number = 1;
    g.sync_lat = sync_lat;
    g.sync_lon = sync_lon;
    g.ref_lat = ref_lat;
    g.ref_lon = ref_lon;
    g.pole_lat = pole_lat;
    g.pole_lon = pole_lon;
    g.size = 0.0f;
    g.global = true;
    gblset(1, 1);
    return g;
}

// Earth distance of one degree on the 6371.2 km sphere.
const double km_per_degree = 6371.2 * M_PI / 180.0;  // 111.19893

}  // namespace

TEST(LatLonGrid, Classification) {
    struct Case {
        float sync_lat, sync_lon, ref, pole_lat, pole_lon;
        bool gbldat, prime;
    };
    const Case cases[] = {
        {-90, 0, 1, 90, 359, true, false},      // spans 360
        {-90, 0, 1, 90, -1, true, false},       // spans 0 and all latitudes
        {-80, 0, 1, 80, -1, false, false},      // spans 0, not all latitudes
        {-90, 0, 0.1f, 90, 359.9f, true, false},  // 360 exactly in single precision
        {0, -30, 1, 40, 40, false, true},       // across the prime meridian
        {0, 0, 1, 40, 90, false, false},
        {20, -130, 0.5f, 50, -60, false, false},
    };
    for (const Case& c : cases) {
        gset& g = latlon_entry(c.sync_lat, c.sync_lon, c.ref, c.ref, c.pole_lat, c.pole_lon);
        EXPECT_TRUE(g.latlon);
        EXPECT_FALSE(g.global);
        EXPECT_EQ(g.gbldat, c.gbldat) << c.pole_lon << " " << c.ref;
        EXPECT_EQ(g.prime, c.prime) << c.sync_lon;
        EXPECT_NEAR(g.size, km_per_degree * c.ref, 2e-5 * km_per_degree);
    }
    // A grid with a cell size is no latitude-longitude grid: flags cleared,
    // size kept, conversions leave their outputs alone.
    module_defgrid.reset();
    gset& g = grid(1, 1);
    g.size = 40.0f;
    g.latlon = g.prime = g.gbldat = g.global = true;
    gblset(1, 1);
    EXPECT_FALSE(g.latlon || g.prime || g.gbldat || g.global);
    EXPECT_EQ(g.size, 40.0f);
    float a = 7, b = 8;
    gbl2ll(1, 1, 3.0f, 4.0f, a, b);
    gbl2xy(1, 1, 3.0f, 4.0f, a, b);
    gbldxy(1, 1, 3.0f, 4.0f, a, b);
    EXPECT_EQ(a, 7.0f);
    EXPECT_EQ(b, 8.0f);
}

TEST(LatLonGrid, PositionsOfLongitudes) {
    float x = 0, y = 0;
    latlon_entry(0, 0, 0.5f, 0.5f, 40, 359.5f);
    gbl2xy(1, 1, 10.0f, -10.0f, x, y);  // a negative longitude goes round
    EXPECT_EQ(x, 350.0f / 0.5f + 1.0f);
    EXPECT_EQ(y, 21.0f);
    latlon_entry(0, -30, 0.5f, 0.5f, 40, 40);  // across the prime meridian
    gbl2xy(1, 1, 0.0f, -10.0f, x, y);
    EXPECT_EQ(x, 20.0f / 0.5f + 1.0f);
    gbl2xy(1, 1, 0.0f, 350.0f, x, y);  // the same meridian written east
    EXPECT_EQ(x, 20.0f / 0.5f + 1.0f);
    // Both corners written negative: points fall on the grid, not a turn east.
    latlon_entry(20, -130, 0.5f, 0.5f, 50, -60);
    for (float lon : {-130.0f, -100.0f, -60.0f, 260.0f}) {
        gbl2xy(1, 1, 30.0f, lon, x, y);
        const float expect = std::fmod(lon + 130.0f + 360.0f, 360.0f) / 0.5f + 1.0f;
        EXPECT_EQ(x, expect) << lon;
        EXPECT_EQ(y, 21.0f);
    }
}

TEST(LatLonGrid, LatitudesAndLongitudesOfPositions) {
    float lat = 0, lon = 0;
    latlon_entry(0, 0, 1, 1, 90, 359);
    gbl2ll(1, 1, 1.0f, 92.0f, lat, lon);  // one row beyond the row at 90
    EXPECT_EQ(lat, 89.0f);
    gbl2ll(1, 1, 200.0f, 1.0f, lat, lon);
    EXPECT_EQ(lon, -161.0f);
    latlon_entry(-90, -200, 1, 1, 0, 0);
    gbl2ll(1, 1, 11.0f, 0.0f, lat, lon);  // the remainder keeps its sign
    EXPECT_EQ(lon, -190.0f);
    EXPECT_EQ(lat, -89.0f);  // folded back over the south pole
    // Round trips over grids of every kind of corner.
    const float corners[][2] = {{0, 0}, {-30, 0}, {-130, 20}, {100, -45}};
    for (const auto& c : corners) {
        latlon_entry(c[1], c[0], 0.25f, 0.25f, c[1] + 40.0f, c[0] + 70.0f);
        for (float xi = 1.0f; xi <= 281.0f; xi += 35.0f)
            for (float yi = 1.0f; yi <= 161.0f; yi += 20.0f) {
                float x = 0, y = 0;
                gbl2ll(1, 1, xi, yi, lat, lon);
                gbl2xy(1, 1, lat, lon, x, y);
                EXPECT_NEAR(x, xi, 1e-3) << c[0] << " " << lon;
                EXPECT_NEAR(y, yi, 1e-3) << c[1] << " " << lat;
            }
    }
}

TEST(LatLonGrid, CellSizes) {
    latlon_entry(-90, 0, 1, 1, 90, 359);
    float gsx = 0, gsy = 0;
    gbldxy(1, 1, 1.0f, 151.0f, gsx, gsy);  // 60 N
    EXPECT_NEAR(gsy, km_per_degree, 1e-4);
    EXPECT_NEAR(gsx, gsy / 2.0f, 1e-4);
    gbldxy(1, 1, 1.0f, 91.0f, gsx, gsy);  // equator
    EXPECT_NEAR(gsx, km_per_degree, 1e-4);
    gbldxy(1, 1, 1.0f, 181.0f, gsx, gsy);  // pole
    EXPECT_NEAR(gsx, 0.0f, 1e-4);
    EXPECT_NEAR(gsy, km_per_degree, 1e-4);
}
