// Conformal cone projections held in a block of 15 doubles (`stcprm`,
// stored per grid as gset::gbase), and the three wrappers that convert on
// every grid that is not a regular latitude-longitude grid.
//
// Block elements, 1-based:
//   1      gamma, the cone constant (1 polar stereographic, 0 Mercator)
//   2-4    rotation row 1: the reference meridian
//   5-7    rotation row 2
//   8-10   rotation row 3: the projection pole
//   11, 12 grid offsets x0, y0
//   13, 14 cosine and sine of the grid rotation
//   15     km of one grid unit where the cone is at unit scale
// All 15 at -999.0 or below mark a grid of the projection module.
#pragma once

#include "common/defgrid.h"
#include "common/proj_info.h"

namespace karv {

// Earth radius of the conformal grids, km (single-precision value).
constexpr double cmapf_rearth = 6367.47021484375;
// pi in single precision over 180, and its inverse.
constexpr double cmapf_radpdeg = 0.017453293005625408;
constexpr double cmapf_degprad = 57.29577791868205;

// True when every element is -999.0 or less.
bool is_wps_marker(const double stcprm[15]);

// Block set-up.
void mpstrt(double stcprm[15], double conang, double p_lat, double p_long, double r_lat,
            double r_long);
void stlmbr_pelda(double stcprm[15], double reflat, double reflon);
void stcmap(double stcprm[15], double tnglat, double reflon);
void sobstr(double stcprm[15], double p_lat, double p_lon);
// Completes the grid's gbase from its header (orient, size, tie point).
void stcm1p_pelda(gset& grid);

// Grid size (km) at a point.
double cgszll_pelda(const double stcprm[15], double alat, double along);
// Grid components of the direction to the north pole at a point.
void cpolll_pelda(const double stcprm[15], float alat, float along, double& enx, double& eny,
                  double& enz);
// Grid components of the direction toward latitude 0, longitude 0.
void cgrnll(const double stcprm[15], double alat, double along, double& enx, double& eny,
            double& enz);
// Projects the direction vect at point (both map frame) onto the grid; vect
// keeps only its part tangent to the sphere.
void proj_3d(const double stcprm[15], const double point[3], double vect[3], double& enx,
             double& eny, double& enz);
double x_prod(const double a[3], const double b[3], double c[3]);

// Limit-safe functions.
double snabva(double a, double b);
double csabva(double a, double b);
double lnabva(double a, double b);
double xpabva(double a, double b);
double atnabv(double a, double b, double c);

// Frames and canonical coordinates.
void ll_geo(double xlat, double xlong, double vector[3]);
void geo_ll(const double geog[3], double& plat, double& plon);
void basg2m(const double stcprm[15], const double xin[3], double xout[3]);
void basm2g(const double stcprm[15], const double xin[3], double xout[3]);
void map_xe(const double stcprm[15], const double x_map[3], double& xi, double& eta, char flag);
void xe_xy(const double stcprm[15], double xi, double eta, double& x, double& y);
void map_xy(const double stcprm[15], const double x_map[3], double& x, double& y);
void xy_map(const double stcprm[15], double x, double y, double map[3]);

// The wrappers: projection module on marker blocks, conformal map otherwise.
void cll2xy_wps(const double stcprm[15], float xlat, float xlong, float& x, float& y,
                const proj_info& proj);
void cxy2ll_wps(const double stcprm[15], float x, float y, float& xlat, float& xlong,
                const proj_info& proj);
// Grid size in km at a grid position.
float cgszxy_wps(const double stcprm[15], float xs, float ys, const gset& grid);

}  // namespace karv
