// The state of one projection of the projection module.
#pragma once

#include <cstdint>
#include <vector>

namespace karv {

struct proj_info {
    int32_t code = 0;     // 0 lat-lon, 1 Lambert, 2 polar stereographic, 3 Mercator,
                          // 4 Gaussian, 102 polar stereographic (WGS84), 203 rotated
    int32_t nlat = 0;
    int32_t ixdim = -999, jydim = -999;
    int32_t stagger = 4;  // 4 mass points, 5 velocity points
    float phi = -999.9f, lambda = -999.9f;
    float lat1 = -999.9f, lon1 = -999.9f;
    float dx = -999.9f;
    float latinc = -999.9f, loninc = -999.9f;
    float dlat = 0, dlon = 0;
    float stdlon = -999.9f;
    float truelat1 = -999.9f, truelat2 = -999.9f;
    float hemi = 0.0f;
    float cone = -999.9f;
    float polei = -999.9f, polej = -999.9f;
    float rsw = -999.9f;
    float rebydx = 0;
    float knowni = -999.9f, knownj = -999.9f;
    float re_m = 6370000.0f;
    bool init = false;
    bool wrap = false;
    std::vector<float> gauss_lat;  // Gaussian latitudes, 2*nlat values
};

}  // namespace karv
