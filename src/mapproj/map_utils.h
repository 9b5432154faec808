// The projection module: grids described by their producer's projection
// parameters (latitude-longitude, Lambert conformal, polar stereographic on a
// sphere or on the WGS84 ellipsoid, Mercator, Gaussian, rotated
// latitude-longitude). Single precision throughout, except the rotated grid.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/array.h"
#include "common/proj_info.h"

namespace karv {

// Projection codes.
constexpr int32_t proj_latlon = 0;
constexpr int32_t proj_lc = 1;
constexpr int32_t proj_ps = 2;
constexpr int32_t proj_merc = 3;
constexpr int32_t proj_gauss = 4;
constexpr int32_t proj_ps_wgs84 = 102;
constexpr int32_t proj_rotll = 203;

// Levels of the levelled messages.
constexpr int32_t level_debug = 0;
constexpr int32_t level_inform = 1;
constexpr int32_t level_warn = 2;
constexpr int32_t level_error = 3;

// module_debug: messages of level 0 are written only while the level is <= 0.
extern int32_t the_debug_level;
void set_debug_level(int32_t ilev);
// Writes " <PREFIX>: message" to standard output when `assertion` holds; a
// level-3 message then stops the run with the text "abort".
void mprintf(bool assertion, int32_t level, const std::string& message);
// A line the caller sets to say where a level-3 message comes from (the
// file and its header values); written after the message, before the stop.
// Empty: nothing more is written.
extern std::string map_error_context;

// The optional arguments of map_set, in their order (designated initialisers
// name only those present).
struct map_set_args {
    std::optional<float> lat1 = {}, lon1 = {}, knowni = {}, knownj = {}, dx = {};
    std::optional<float> latinc = {}, loninc = {}, stdlon = {}, truelat1 = {}, truelat2 = {};
    std::optional<int32_t> nlat = {}, ixdim = {}, jydim = {}, stagger = {};
    std::optional<float> phi = {}, lambda = {}, r_earth = {};
};

void map_init(proj_info& proj);
void map_set(int32_t proj_code, proj_info& proj, const map_set_args& args);
void latlon_to_ij(const proj_info& proj, float lat, float lon, float& i, float& j);
void ij_to_latlon(const proj_info& proj, float i, float j, float& lat, float& lon);

// Per projection.
void llij_latlon(float lat, float lon, const proj_info& proj, float& i, float& j);
void ijll_latlon(float i, float j, const proj_info& proj, float& lat, float& lon);
void set_merc(proj_info& proj);
void llij_merc(float lat, float lon, const proj_info& proj, float& i, float& j);
void ijll_merc(float i, float j, const proj_info& proj, float& lat, float& lon);
void lc_cone(float truelat1, float truelat2, float& cone);
void set_lc(proj_info& proj);
void llij_lc(float lat, float lon, const proj_info& proj, float& i, float& j);
void ijll_lc(float i, float j, const proj_info& proj, float& lat, float& lon);
void set_ps(proj_info& proj);
void llij_ps(float lat, float lon, const proj_info& proj, float& i, float& j);
void ijll_ps(float i, float j, const proj_info& proj, float& lat, float& lon);
void set_ps_wgs84(proj_info& proj);
void llij_ps_wgs84(float lat, float lon, const proj_info& proj, float& i, float& j);
void ijll_ps_wgs84(float i, float j, const proj_info& proj, float& lat, float& lon);
// Scale factor of the ellipsoidal polar stereographic projection at a latitude.
float ps_wgs84_factor(const proj_info& proj, float lat);

// Rotated latitude-longitude E grid (whole grid points).
void llij_rotlatlon(float lat, float lon, const proj_info& proj, float& i, float& j);
void ijll_rotlatlon(float i, float j, const proj_info& proj, float& lat, float& lon);

// Gaussian grids.
void set_gauss(proj_info& proj);
// Gaussian latitudes in degrees, north to south; lat_sp holds nlat values.
void gausll(int32_t nlat, float* lat_sp);
// Gauss-Legendre nodes (cosc), weights (gwt), sines and colatitudes of the
// nodes, and weight over sine squared; each holds nlat values.
void lggaus(int32_t nlat, double* cosc, double* gwt, double* sinc, double* colat, double* wos2);
// Normalised Legendre polynomial of degree n at cosc.
void lgord(double& f, double cosc, int32_t n);
void llij_gauss(float lat, float lon, const proj_info& proj, float& i, float& j);

// Map factors of the points (i, j) within the bounds, from their latitudes.
void get_map_factor(const proj_info& proj, const Array<float, 2>& xlat_arr,
                    Array<float, 2>& mapfac_arr, int32_t start_mem_i, int32_t start_mem_j,
                    int32_t end_mem_i, int32_t end_mem_j);

}  // namespace karv
