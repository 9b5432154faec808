// The older single-precision conversions on the built-in polar grids of the
// older file layout (NGM, MRFN, MRFS), against PROJ's table.
#include <gtest/gtest.h>

#include <cmath>

#include "common/defgrid.h"
#include "common/stop.h"
#include "mapproj/cmapf.h"
#include "mapproj/cmapf_sp.h"
#include "proj_table.h"

using namespace karv;

namespace {

// The 9-element block of a polar grid from its header values: tang_lat,
// ref_lat, ref_lon, size, orient (0), sync point at the pole.
struct OldBlock {
    float s[9];
};

OldBlock old_block(const projtable::Grid& g) {
    const auto& p = g.params;
    const float gamma = p[0] > 0 ? 1.0f : -1.0f;
    const float ref_lat = static_cast<float>(p[1]);
    // km per grid unit on the equator, where the cone is at unit scale.
    const float unit = static_cast<float>(p[3] / (1.0 + std::sin(std::fabs(ref_lat) * M_PI / 180.0)));
    const float r = static_cast<float>(cmapf_sp_rearth);
    OldBlock b{};
    b.s[0] = gamma;
    b.s[1] = static_cast<float>(p[2]);
    b.s[2] = static_cast<float>(p[5]);                      // the pole's column
    b.s[3] = static_cast<float>(p[6]) - gamma * r / unit;  // the equator below the pole
    b.s[4] = 1.0f;
    b.s[5] = 0.0f;
    b.s[6] = unit;
    return b;
}

}  // namespace

TEST(OlderConversions, BuiltInGridsMatchProj) {
    const auto& t = projtable::table();
    ASSERT_EQ(t.old.size(), 3u) << "reference table missing: " << projtable::table_path();
    for (const auto& [name, g] : t.old) {
        SCOPED_TRACE(name);
        const OldBlock b = old_block(g);
        for (const auto& p : g.points) {
            SCOPED_TRACE(testing::Message() << p.lat << " " << p.lon);
            float lat = 0, lon = 0;
            cxy2ll(b.s, p.x, p.y, lat, lon);
            EXPECT_NEAR(lat, p.lat, 3e-5);
            EXPECT_NEAR(projtable::lon_diff(lon, p.lon) * std::cos(p.lat * M_PI / 180.0), 0.0,
                        3e-5);
            EXPECT_GT(lon, -180.0f);
            EXPECT_LE(lon, 180.0f);
            // A northward wind points along grid north, an eastward one 90
            // degrees clockwise of it; both keep their speed.
            float ug = 0, vg = 0;
            cc2gxy(b.s, p.x, p.y, 0.0f, 1.0f, ug, vg);
            EXPECT_NEAR(projtable::lon_diff(std::atan2(ug, vg) * 180.0 / M_PI, p.north), 0.0, 1e-4);
            EXPECT_NEAR(std::hypot(ug, vg), 1.0, 1e-6);
            cc2gll(b.s, p.lat, p.lon, 0.0f, 1.0f, ug, vg);
            EXPECT_NEAR(projtable::lon_diff(std::atan2(ug, vg) * 180.0 / M_PI, p.north), 0.0, 1e-4);
            cc2gxy(b.s, p.x, p.y, 2.0f, 0.0f, ug, vg);
            EXPECT_NEAR(projtable::lon_diff(std::atan2(ug, vg) * 180.0 / M_PI, p.north + 90.0),
                        0.0, 1e-4);
            EXPECT_NEAR(std::hypot(ug, vg), 2.0, 2e-6);
        }
    }
}

TEST(OlderConversions, WindTurnsLikeTheDoublePrecisionNorth) {
    // The same grids set up as conformal blocks give the same north.
    for (const auto& [name, g] : projtable::table().old) {
        SCOPED_TRACE(name);
        const OldBlock b = old_block(g);
        gset grid;
        grid.tang_lat = static_cast<float>(g.params[0]);
        grid.ref_lat = static_cast<float>(g.params[1]);
        grid.ref_lon = static_cast<float>(g.params[2]);
        grid.size = static_cast<float>(g.params[3]);
        grid.sync_xp = static_cast<float>(g.params[5]);
        grid.sync_yp = static_cast<float>(g.params[6]);
        grid.sync_lat = static_cast<float>(g.params[7]);
        grid.sync_lon = static_cast<float>(g.params[8]);
        stlmbr_pelda(grid.gbase, grid.tang_lat, grid.ref_lon);
        stcm1p_pelda(grid);
        for (float lat : {-70.0f, -30.0f, 0.0f, 25.0f, 55.0f, 80.0f})
            for (float lon : {-170.0f, -80.0f, 0.0f, 33.0f, 150.0f}) {
                double enx = 0, eny = 0, enz = 0;
                cpolll_pelda(grid.gbase, lat, lon, enx, eny, enz);
                float ug = 0, vg = 0;
                cc2gll(b.s, lat, lon, 0.0f, 1.0f, ug, vg);
                const double n = std::hypot(enx, eny);
                EXPECT_NEAR(ug, enx / n, 1e-6) << lat << " " << lon;
                EXPECT_NEAR(vg, eny / n, 1e-6) << lat << " " << lon;
            }
    }
}

TEST(OlderConversions, ApexMercatorAndSpans) {
    const OldBlock ngm = old_block(projtable::table().old.at("NGM"));
    // At the pole the north direction comes from the latitude-longitude path.
    float lat = 0, lon = 0, ug = 0, vg = 0;
    cxy2ll(ngm.s, ngm.s[2], 42.75f, lat, lon);
    EXPECT_NEAR(lat, 90.0f, 1e-3);
    cc2gxy(ngm.s, ngm.s[2], 42.75f, 0.0f, 1.0f, ug, vg);
    EXPECT_NEAR(std::hypot(ug, vg), 1.0, 1e-6);

    // Mercator: latitude from eta by the Mercator relation, longitude linear.
    const float merc[9] = {0.0f, -40.0f, 0, 0, 1, 0, 1, 0, 0};
    for (float eta : {-1.2f, -0.3f, 0.0f, 0.5f, 1.7f}) {
        cnxyll(merc, 0.25f, eta, lat, lon);
        EXPECT_NEAR(lat, 2.0 * std::atan(std::exp(eta)) * 180.0 / M_PI - 90.0, 1e-5);
        EXPECT_NEAR(lon, -40.0 + 0.25 * 180.0 / M_PI, 1e-5);
    }

    struct Span {
        float v, b, e, r;
    };
    for (const Span& c : {Span{180, -180, 180, 180}, Span{-180, -180, 180, 180},
                          Span{190, -180, 180, -170}, Span{-190, -180, 180, 170},
                          Span{725, 180, -180, 5}, Span{0, 0, 360, 360}, Span{-1, 0, 360, 359}})
        EXPECT_EQ(cspanf(c.v, c.b, c.e), c.r) << c.v;
}

TEST(OlderConversions, MarkerBlockStops) {
    float marker[9];
    for (float& v : marker) v = -999.99f;
    float ug = 0, vg = 0;
    testing::internal::CaptureStdout();
    std::string text;
    try {
        cc2gxy(marker, 1.0f, 1.0f, 1.0f, 1.0f, ug, vg);
    } catch (const StopRequest& r) {
        text = r.text;
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), " unsupported cc2gxy for wps projection\n");
    EXPECT_EQ(text, "unsupported cc2gxy for wps projection");
}
