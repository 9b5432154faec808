// The prescribed sampler wind in grid components: on a latitude-longitude
// grid the earth-relative components over the grid distances; on conformal
// grids the direction and length of a short move along the wind's bearing
// as the grid's own conversion places it; a grid of the projection module
// stops the run.
#include <gtest/gtest.h>

#include <cmath>

#include "common/defgrid.h"
#include "mapproj/cmapf.h"
#include "run/program/lagset.h"
#include "run/run_fixture.h"

namespace karvtest {
namespace {

using karv::gset;

constexpr double kPi = 3.14159265358979323846;

// The point `metres` from (lat, lon) along the bearing `deg` on a sphere of
// the conformal grids' radius.
void move_along(double lat, double lon, double deg, double metres, double& lat2, double& lon2) {
    const double r = kPi / 180.0, d = metres / (karv::cmapf_rearth * 1000.0), b = deg * r;
    const double p1 = lat * r, l1 = lon * r;
    const double p2 = std::asin(std::sin(p1) * std::cos(d) + std::cos(p1) * std::sin(d) * std::cos(b));
    const double l2 = l1 + std::atan2(std::sin(b) * std::sin(d) * std::cos(p1), std::cos(d) - std::sin(p1) * std::sin(p2));
    lat2 = p2 / r;
    lon2 = l2 / r;
}

gset conformal(float tang_lat, float ref_lat, float ref_lon, float size, float orient) {
    gset g;
    g.tang_lat = tang_lat, g.ref_lat = ref_lat, g.ref_lon = ref_lon, g.size = size, g.orient = orient;
    g.sync_xp = 50.0f, g.sync_yp = 50.0f, g.sync_lat = ref_lat, g.sync_lon = ref_lon;
    karv::stlmbr_pelda(g.gbase, g.tang_lat, g.ref_lon);
    karv::stcm1p_pelda(g);
    return g;
}

TEST(PrescribedWind, LatLonGrid) {
    gset g;
    g.latlon = true;
    float u = 0, v = 0;
    karv::prescribed_wind(g, 45.0f, -85.0f, 90.0f, 10.0f, 39300.0f, 55600.0f, u, v);
    EXPECT_FLOAT_EQ(u, 600.0f / 39300.0f);
    EXPECT_NEAR(v, 0.0f, 1e-8f);
    karv::prescribed_wind(g, 45.0f, -85.0f, 180.0f, 5.0f, 39300.0f, 55600.0f, u, v);
    EXPECT_NEAR(u, 0.0f, 1e-8f);
    EXPECT_FLOAT_EQ(v, -300.0f / 55600.0f);
}

// One minute of the wind moves the point 60 * wspd metres along its
// bearing; the grid position of that point, less the start, is the wind in
// grid units per minute.
TEST(PrescribedWind, ConformalGridsFollowTheGridsOwnConversion) {
    const struct {
        gset g;
        float lat, lon;
    } cases[] = {
        {conformal(45.0f, 45.0f, -85.0f, 40.0f, 0.0f), 45.0f, -85.0f},
        {conformal(45.0f, 45.0f, -85.0f, 40.0f, 0.0f), 52.0f, -60.0f},
        {conformal(90.0f, 60.0f, -105.0f, 50.0f, 0.0f), 55.0f, -40.0f},
        {conformal(90.0f, 60.0f, -105.0f, 50.0f, 0.0f), 70.0f, 150.0f},
        {conformal(0.0f, 0.0f, 20.0f, 30.0f, 0.0f), 10.0f, 25.0f},
    };
    const karv::proj_info proj;
    for (const auto& c : cases) {
        float x0 = 0, y0 = 0;
        karv::cll2xy_wps(c.g.gbase, c.lat, c.lon, x0, y0, proj);
        const float gdis = 1000.0f * karv::cgszxy_wps(c.g.gbase, x0, y0, c.g);
        for (float wdir : {0.0f, 45.0f, 90.0f, 200.0f, 300.0f}) {
            float u = 0, v = 0;
            karv::prescribed_wind(c.g, c.lat, c.lon, wdir, 10.0f, gdis, gdis, u, v);
            double lat2 = 0, lon2 = 0;
            move_along(c.lat, c.lon, wdir, 600.0, lat2, lon2);
            float x1 = 0, y1 = 0;
            karv::cll2xy_wps(c.g.gbase, static_cast<float>(lat2), static_cast<float>(lon2), x1, y1, proj);
            const double dx = x1 - x0, dy = y1 - y0, len = std::hypot(dx, dy);
            EXPECT_NEAR(u, dx, 2e-3 * len) << c.lat << " " << c.lon << " " << wdir;
            EXPECT_NEAR(v, dy, 2e-3 * len) << c.lat << " " << c.lon << " " << wdir;
        }
    }
}

TEST(PrescribedWind, ProjectionModuleGridStops) {
    gset g;
    for (double& e : g.gbase) e = -999.0;
    float u = 0, v = 0;
    testing::internal::CaptureStdout();
    const karv::StopRequest r = expect_stop([&] { karv::prescribed_wind(g, 45.0f, -85.0f, 90.0f, 10.0f, 1.0f, 1.0f, u, v); });
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(r.text, "unsupported cc2gxy for wps projection");
    EXPECT_EQ(out, " unsupported cc2gxy for wps projection\n");
}

}  // namespace
}  // namespace karvtest
