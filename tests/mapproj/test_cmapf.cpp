// Conformal map block and the three wrappers, against PROJ's table and
// closed forms.
#include <gtest/gtest.h>

#include <cmath>

#include "common/defgrid.h"
#include "mapproj/cmapf.h"
#include "mapproj/map_utils.h"
#include "proj_table.h"

using namespace karv;

namespace {

// A conformal grid from a table line: kind, tang_lat, ref_lat, ref_lon,
// size, orient, sync_xp, sync_yp, sync_lat, sync_lon.
gset conformal_grid(const projtable::Grid& g) {
    gset grid;
    const auto& p = g.params;
    grid.tang_lat = static_cast<float>(p[0]);
    grid.ref_lat = static_cast<float>(p[1]);
    grid.ref_lon = static_cast<float>(p[2]);
    grid.size = static_cast<float>(p[3]);
    grid.orient = static_cast<float>(p[4]);
    grid.sync_xp = static_cast<float>(p[5]);
    grid.sync_yp = static_cast<float>(p[6]);
    grid.sync_lat = static_cast<float>(p[7]);
    grid.sync_lon = static_cast<float>(p[8]);
    if (g.kind == "obl")
        sobstr(grid.gbase, grid.ref_lat, grid.ref_lon);
    else
        stlmbr_pelda(grid.gbase, grid.tang_lat, grid.ref_lon);
    stcm1p_pelda(grid);
    return grid;
}

double north_angle(const double* s, float lat, float lon) {
    double enx = 0, eny = 0, enz = 0;
    cpolll_pelda(s, lat, lon, enx, eny, enz);
    return std::atan2(enx, eny) * 180.0 / M_PI;
}

}  // namespace

TEST(Conformal, EveryKindMatchesProj) {
    const auto& t = projtable::table();
    ASSERT_EQ(t.conf.size(), 8u) << "reference table missing: " << projtable::table_path();
    for (const auto& [name, g] : t.conf) {
        SCOPED_TRACE(name);
        gset grid = conformal_grid(g);
        for (const auto& p : g.points) {
            SCOPED_TRACE(testing::Message() << p.lat << " " << p.lon);
            float x = 0, y = 0;
            cll2xy_wps(grid.gbase, p.lat, p.lon, x, y, grid.proj);
            // Float positions of up to ~100 grid units.
            // Float positions: the tie point's offset is itself rounded to float.
            const double tol = 1e-4;
            EXPECT_NEAR(x, p.x, tol);
            EXPECT_NEAR(y, p.y, tol);
            float lat = 0, lon = 0;
            cxy2ll_wps(grid.gbase, p.x, p.y, lat, lon, grid.proj);
            EXPECT_NEAR(lat, p.lat, 3e-5);
            // Longitude as a distance along the parallel.
            EXPECT_NEAR(projtable::lon_diff(lon, p.lon) * std::cos(p.lat * M_PI / 180.0), 0.0,
                        3e-5);
            EXPECT_GT(lon, -180.0f);
            EXPECT_LE(lon, 180.0f);
            EXPECT_NEAR(projtable::lon_diff(north_angle(grid.gbase, p.lat, p.lon), p.north), 0.0,
                        1e-5);
            EXPECT_NEAR(cgszll_pelda(grid.gbase, p.lat, p.lon), p.size, 1e-5 * p.size);
            EXPECT_NEAR(cgszxy_wps(grid.gbase, p.x, p.y, grid), p.size, 2e-5 * p.size);
        }
    }
}

TEST(Conformal, SetUpHitsReferenceSizeAndTiePoint) {
    for (const auto& [name, g] : projtable::table().conf) {
        SCOPED_TRACE(name);
        gset grid = conformal_grid(g);
        EXPECT_NEAR(cgszll_pelda(grid.gbase, grid.ref_lat, grid.ref_lon), grid.size,
                    1e-9 * grid.size);
        float x = 0, y = 0;
        cll2xy_wps(grid.gbase, grid.sync_lat, grid.sync_lon, x, y, grid.proj);
        EXPECT_NEAR(x, grid.sync_xp, 1e-4);
        EXPECT_NEAR(y, grid.sync_yp, 1e-4);
        // orient is the angle from the grid's y axis to north at the reference.
        EXPECT_NEAR(north_angle(grid.gbase, grid.ref_lat, grid.ref_lon), grid.orient, 1e-6);
    }
}

TEST(Conformal, ConeConstantsAndPoleSizes) {
    double s[15];
    stlmbr_pelda(s, 90.0, -105.0);
    EXPECT_EQ(s[0], std::sin(cmapf_radpdeg * 90.0));
    EXPECT_NEAR(s[0], 1.0, 1e-15);
    // Grid size at the projection pole is twice element 15, 0 at the other pole.
    EXPECT_NEAR(cgszll_pelda(s, 90.0, 0.0), 2.0 * s[14], 1e-9);
    EXPECT_NEAR(cgszll_pelda(s, -90.0, 0.0), 0.0, 1e-9);
    stlmbr_pelda(s, 0.0, 0.0);
    EXPECT_EQ(s[0], 0.0);
    // (The poles of the single-precision degree factor lie 1e-8 degrees
    // beyond the true ones.)
    EXPECT_NEAR(cgszll_pelda(s, 90.0, 0.0), 0.0, 1e-3);
    EXPECT_NEAR(cgszll_pelda(s, -90.0, 0.0), 0.0, 1e-3);
    EXPECT_NEAR(cgszll_pelda(s, 0.0, 30.0), s[14], 1e-9);  // unit scale on the equator
    stlmbr_pelda(s, 45.0, 10.0);
    EXPECT_NEAR(s[0], std::sin(M_PI / 4.0), 1e-7);
    // The rotation rows stay orthonormal, also when pole and reference coincide.
    for (int kind = 0; kind < 2; ++kind) {
        if (kind == 0) stlmbr_pelda(s, 90.0, 33.0);
        else sobstr(s, 47.5, -12.0);
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b) {
                double d = 0;
                for (int k = 0; k < 3; ++k) d += s[1 + 3 * a + k] * s[1 + 3 * b + k];
                EXPECT_NEAR(d, a == b ? 1.0 : 0.0, 1e-12);
            }
    }
}

TEST(Conformal, LimitSafeFunctionsAreContinuous) {
    const double bs[] = {-2.0, -0.3, 0.7, 1.9};
    for (double b : bs) {
        EXPECT_DOUBLE_EQ(snabva(0.0, b), b);
        EXPECT_DOUBLE_EQ(lnabva(0.0, b), b);
        EXPECT_DOUBLE_EQ(xpabva(0.0, b), b);
        EXPECT_DOUBLE_EQ(atnabv(0.0, b, 0.4), b);
        EXPECT_DOUBLE_EQ(csabva(0.0, b), 0.5 * b * b);
        // Either side of each series threshold the two forms agree.
        for (double a : {1e-6, 0.01, 0.0316, 0.0317, 0.2, 0.9}) {
            EXPECT_NEAR(snabva(a, b), std::sin(a * b) / a, 1e-12);
            const double h = std::sin(a * b / 2.0) / a;
            EXPECT_NEAR(csabva(a, b), 2.0 * h * h, 1e-12);
            if (1.0 + a * b > 0.0) {
                EXPECT_NEAR(lnabva(a, b), std::log1p(a * b) / a, 1e-12);
            }
            EXPECT_NEAR(xpabva(a, b), std::expm1(a * b) / a, 1e-12);
            EXPECT_NEAR(atnabv(a, b, 0.4), std::atan2(a * b, 1.0 - a * 0.4) / a, 1e-12);
        }
    }
}

TEST(Conformal, FramesAndCanonicalPoles) {
    double v[3] = {0, 0, 1}, lat = 0, lon = 0;
    geo_ll(v, lat, lon);
    EXPECT_EQ(lat, 90.0);
    EXPECT_EQ(lon, 180.0);
    double w[3] = {0, 0, -1};
    geo_ll(w, lat, lon);
    EXPECT_EQ(lat, -90.0);
    EXPECT_EQ(lon, 0.0);
    // A polar stereographic block (g = 1 exactly) puts its pole at (0, 1)
    // and the opposite pole far off.
    double s[15];
    stlmbr_pelda(s, 90.0, 0.0);
    s[0] = 1.0;
    double xi = 5, eta = 5;
    const double pole[3] = {0, 0, 1}, anti[3] = {0, 0, -1};
    map_xe(s, pole, xi, eta, 'c');
    EXPECT_EQ(xi, 0.0);
    EXPECT_EQ(eta, 1.0);
    map_xe(s, anti, xi, eta, 'c');
    EXPECT_EQ(xi, 0.0);
    EXPECT_EQ(eta, -1e10);
}

TEST(Conformal, RoundTripsInsideGrids) {
    for (const auto& [name, g] : projtable::table().conf) {
        SCOPED_TRACE(name);
        gset grid = conformal_grid(g);
        for (float x = 1.0f; x <= 61.0f; x += 7.5f)
            for (float y = 1.0f; y <= 61.0f; y += 7.5f) {
                float lat = 0, lon = 0, x2 = 0, y2 = 0;
                cxy2ll_wps(grid.gbase, x, y, lat, lon, grid.proj);
                cll2xy_wps(grid.gbase, lat, lon, x2, y2, grid.proj);
                EXPECT_NEAR(x2, x, 1e-4) << y;
                EXPECT_NEAR(y2, y, 1e-4) << x;
            }
    }
}

TEST(Conformal, ReferenceOnAPoleTurnsWithItsMeridian) {
    // A grid whose reference lies exactly on a pole is the limit of grids
    // whose reference approaches the pole along the reference meridian.
    for (float hemi : {1.0f, -1.0f}) {
        for (float ref_lon : {-100.0f, 0.0f, 45.0f, 180.0f}) {
            for (int kind = 0; kind < 2; ++kind) {
                SCOPED_TRACE(testing::Message() << hemi << " " << ref_lon << " " << kind);
                gset a, b;
                for (gset* gp : {&a, &b}) {
                    gset& g = *gp;
                    g.ref_lat = gp == &a ? 90.0f * hemi : 89.999f * hemi;
                    g.ref_lon = ref_lon;
                    g.tang_lat = 90.0f * hemi;
                    g.size = 50.0f;
                    g.orient = 20.0f;
                    g.sync_xp = 30.0f;
                    g.sync_yp = 40.0f;
                    g.sync_lat = 70.0f * hemi;
                    g.sync_lon = 10.0f;
                    if (kind == 0) stlmbr_pelda(g.gbase, g.tang_lat, g.ref_lon);
                    else sobstr(g.gbase, g.ref_lat, g.ref_lon);
                    stcm1p_pelda(g);
                }
                for (float lat : {60.0f, 75.0f, 85.0f})
                    for (float lon : {-150.0f, -20.0f, 40.0f, 130.0f}) {
                        float xa = 0, ya = 0, xb = 0, yb = 0;
                        cll2xy_wps(a.gbase, lat * hemi, lon, xa, ya, a.proj);
                        cll2xy_wps(b.gbase, lat * hemi, lon, xb, yb, b.proj);
                        // 0.001 degrees from the pole is 0.002 grid units here.
                        EXPECT_NEAR(xa, xb, 5e-3);
                        EXPECT_NEAR(ya, yb, 5e-3);
                    }
            }
        }
    }
}

TEST(Conformal, MarkerSendsEveryCallToTheModule) {
    gset grid;
    for (double& e : grid.gbase) e = -999.99;
    map_set(proj_ps, grid.proj,
            {.lat1 = 30.0f, .lon1 = -130.0f, .knowni = 1.0f, .knownj = 1.0f, .dx = 40000.0f,
             .stdlon = -105.0f, .truelat1 = 60.0f});
    float x = 0, y = 0, xm = 0, ym = 0;
    cll2xy_wps(grid.gbase, 50.0f, -100.0f, x, y, grid.proj);
    latlon_to_ij(grid.proj, 50.0f, -100.0f, xm, ym);
    EXPECT_EQ(x, xm);
    EXPECT_EQ(y, ym);
    float lat = 0, lon = 0, latm = 0, lonm = 0;
    cxy2ll_wps(grid.gbase, 12.5f, 7.25f, lat, lon, grid.proj);
    ij_to_latlon(grid.proj, 12.5f, 7.25f, latm, lonm);
    EXPECT_EQ(lat, latm);
    EXPECT_EQ(lon, lonm);
    // Cell sizes come from the map factors, the position clamped to the grid.
    grid.nx = 3;
    grid.ny = 2;
    grid.mapfactor.allocate(3, 2);
    for (int j = 1; j <= 2; ++j)
        for (int i = 1; i <= 3; ++i) grid.mapfactor(i, j) = 1.0f + 0.1f * i + 0.01f * j;
    EXPECT_FLOAT_EQ(cgszxy_wps(grid.gbase, 2.4f, 1.6f, grid), 40.0f / grid.mapfactor(2, 2));
    EXPECT_FLOAT_EQ(cgszxy_wps(grid.gbase, -7.0f, 99.0f, grid), 40.0f / grid.mapfactor(1, 2));
    EXPECT_FLOAT_EQ(cgszxy_wps(grid.gbase, 3.5f, 0.2f, grid), 40.0f / grid.mapfactor(3, 1));
    // One element above -999 is a conformal block: the module is not asked
    // (its record here was never set up and would stop the run).
    gset conf;
    stlmbr_pelda(conf.gbase, 90.0, -105.0);
    for (int k = 1; k < 15; ++k) conf.gbase[k] = -999.5;
    conf.gbase[0] = -998.0;
    EXPECT_NO_THROW(cll2xy_wps(conf.gbase, 40.0f, -100.0f, x, y, conf.proj));
}

TEST(Conformal, StcmapIsStlmbr) {
    double a[15], b[15];
    stlmbr_pelda(a, 45.0, -30.0);
    stcmap(b, 45.0, -30.0);
    for (int k = 0; k < 15; ++k) EXPECT_EQ(a[k], b[k]);
}

TEST(Conformal, LongitudesJustWestOf180AreWrittenEast) {
    // A Mercator grid centred on the 180 meridian: positions a float step
    // west of the meridian's column come out within a few millionths of a
    // degree of -180, which single precision rounds to -180 itself.
    gset g;
    g.ref_lat = 20.0f;
    g.ref_lon = 180.0f;
    g.size = 50.0f;
    g.sync_xp = 50.0f;
    g.sync_yp = 50.0f;
    g.sync_lat = 20.0f;
    g.sync_lon = 180.0f;
    stlmbr_pelda(g.gbase, 0.0, 180.0);
    stcm1p_pelda(g);
    int near180 = 0;
    for (float y = 40.0f; y <= 60.0f; y += 2.0f) {
        float x = 50.0f;
        for (int k = 0; k < 40; ++k, x = std::nextafter(x, 0.0f)) {
            float lat = 0, lon = 0;
            cxy2ll_wps(g.gbase, x, y, lat, lon, g.proj);
            EXPECT_GT(lon, -180.0f) << x << " " << y;
            EXPECT_LE(lon, 180.0f) << x << " " << y;
            near180 += std::fabs(lon) == 180.0f;
        }
    }
    EXPECT_GT(near180, 0);  // the scan reaches the meridian itself
}
