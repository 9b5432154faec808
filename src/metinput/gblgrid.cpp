// Regular latitude-longitude grids. Single-precision arithmetic: a grid of
// 0.1 degrees spans exactly 360 in float, and the global test depends on it.
#include "mapproj/cmapf.h"
#include "metinput/gblgrid.h"

#include <cmath>

#include "common/defgrid.h"

namespace karv {

namespace {

// A latitude beyond a pole folds back over it.
inline float fold_lat(float lat) {
    if (lat > 90.0f) return 180.0f - lat;
    if (lat < -90.0f) return -180.0f - lat;
    return lat;
}

}  // namespace

void gblset(int kg, int kt) {
    gset& g = grid(kg, kt);
    g.latlon = false;
    g.global = false;
    g.gbldat = false;
    g.prime = false;
    if (g.size != 0.0f) return;
    g.latlon = true;
    float gsx = 0, gsy = 0;
    gbldxy(kg, kt, 1.0f, 1.0f, gsx, gsy);
    g.size = gsy;
    const float span = g.ref_lon + g.pole_lon - g.sync_lon;
    if (span == 360.0f || (span == 0.0f && g.pole_lat - g.sync_lat == 180.0f)) g.gbldat = true;
    if (g.pole_lon >= 0.0f && g.sync_lon < 0.0f) g.prime = true;
}

void gbl2ll(int kg, int kt, float x, float y, float& clat, float& clon) {
    const gset& g = grid(kg, kt);
    if (!g.latlon) return;
    clat = fold_lat((y - 1.0f) * g.ref_lat + g.sync_lat);
    clon = std::fmod((x - 1.0f) * g.ref_lon + g.sync_lon, 360.0f);
    if (clon > 180.0f) clon -= 360.0f;
}

void gbl2xy(int kg, int kt, float clat, float clon, float& x, float& y) {
    const gset& g = grid(kg, kt);
    if (!g.latlon) return;
    y = (fold_lat(clat) - g.sync_lat) / g.ref_lat + 1.0f;
    float lon = clon;
    if (!g.prime) {
        if (lon < 0.0f) lon += 360.0f;
        if (lon > 360.0f) lon -= 360.0f;
    }
    float diff = lon - g.sync_lon;
    if (diff < 0.0f) diff += 360.0f;
    // The difference is a distance east of the first column: a grid written
    // with negative corner longitudes, or a longitude given past 360, would
    // otherwise land a whole turn east of the grid.
    if (diff >= 360.0f) diff -= 360.0f;
    x = diff / g.ref_lon + 1.0f;
}

void gbldxy(int kg, int kt, float x, float y, float& gsx, float& gsy) {
    const gset& g = grid(kg, kt);
    if (!g.latlon) return;
    float clat = 0, clon = 0;
    gbl2ll(kg, kt, x, y, clat, clon);
    gsy = gbl_rearth * g.ref_lat / gbl_degprad;
    gsx = std::cos(clat / gbl_degprad) * gbl_rearth * g.ref_lon / gbl_degprad;
}

void grid2ll(int kg, int kt, float x, float y, float& clat, float& clon) {
    const gset& g = grid(kg, kt);
    if (g.latlon)
        gbl2ll(kg, kt, x, y, clat, clon);
    else
        cxy2ll_wps(g.gbase, x, y, clat, clon, g.proj);
}

void ll2grid(int kg, int kt, float clat, float clon, float& x, float& y) {
    const gset& g = grid(kg, kt);
    if (g.latlon)
        gbl2xy(kg, kt, clat, clon, x, y);
    else
        cll2xy_wps(g.gbase, clat, clon, x, y, g.proj);
}

}  // namespace karv
