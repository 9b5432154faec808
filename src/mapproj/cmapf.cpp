// Conformal cone projections: the block set-up, sizes and directions, the
// conversions and the three wrappers. All arithmetic in double precision.
#include "mapproj/cmapf.h"

#include <algorithm>
#include <cmath>

#include "common/stop.h"
#include "mapproj/map_utils.h"

namespace karv {

namespace {

// Element k (1-based) of a block.
inline double el(const double s[15], int k) { return s[k - 1]; }
inline double& el(double s[15], int k) { return s[k - 1]; }

// Single-precision constants of the series.
constexpr double sp_0001 = 0.0010000000474974513;
constexpr double sp_001 = 0.009999999776482582;
constexpr double sp_third = 0.3333333432674408;
constexpr double sp_fifth = 0.20000000298023224;
constexpr double sp_seventh = 0.1428571492433548;
constexpr double sp_2third = 0.6666666865348816;
constexpr double sp_2fifth = 0.4000000059604645;
constexpr double sp_2seventh = 0.2857142984867096;
constexpr double sp_pi = 3.1415927410125732;
// Bound in xy_map on the squared distance from the cone apex, measured so that the map origin has
// 1; at or below it the point is taken as the pole.
constexpr double sp_apex = 2.999999892949745e-08;

// Below this length a direction on the grid counts as undefined (at a pole
// the north direction is only rounding noise of the degree conversion).
constexpr double direction_tolerance = 1.0e-6;
// A reference this close to a pole (degrees of latitude) is on the pole;
// its north direction comes from a chord across the pole this far out.
constexpr double pole_tolerance = 90.0 - 1.0e-5;
constexpr double pole_chord = 1.0e-3;

constexpr double stereo_gamma = 1.0 - 1.0e-12;

// Map-frame vector of a latitude-longitude point.
void ll_map(const double s[15], double lat, double lon, double m[3]) {
    double g[3];
    ll_geo(lat, lon, g);
    basg2m(s, g, m);
}

// Grid size from the map-frame z of a point (steps 1 to 4 of cgszll_pelda).
double size_at_z(const double s[15], double z) {
    // z is the sine of the latitude in the map frame. On its equator (z = 0) the size is element
    // 15 for every gamma, and the general formula fades to 0 at both poles when gamma lies between
    // -1 and 1. The poles are answered first because the logarithm has no finite value there. For
    // gamma 0 the formula reduces to the cosine of the latitude: z = 0.5 gives 0.866 of element
    // 15.
    const double g = el(s, 1);
    const double sc = el(s, 15);
    // A stereographic block's gamma, the sine of 90 degrees converted with
    // the single-precision factor, falls short of 1 by an ulp: it is still
    // stereographic, with a finite size at its pole.
    const double ga = std::fabs(g) >= stereo_gamma ? std::copysign(1.0, g) : g;
    if (z >= 1.0) return ga >= 1.0 ? 2.0 * sc : 0.0;
    if (z <= -1.0) return ga <= -1.0 ? 2.0 * sc : 0.0;
    if (std::fabs(ga) >= 1.0) return ga > 0.0 ? sc * (1.0 + z) : sc * (1.0 - z);
    const double atanhz = 0.5 * std::log((1.0 + z) / (1.0 - z));
    return sc * (1.0 + z) * std::exp(-(1.0 - g) * atanhz);
}

}  // namespace

// The test is negated so that a NaN element also makes the block a non-marker.
bool is_wps_marker(const double stcprm[15]) {
    for (int k = 0; k < 15; ++k)
        if (!(stcprm[k] <= -999.0)) return false;
    return true;
}

// Returns the length of the product, which for unit vectors is the sine of the angle between them.
// c must not share storage with a or b, since its first elements are written before the last is
// computed.
double x_prod(const double a[3], const double b[3], double c[3]) {
    c[0] = a[1] * b[2] - a[2] * b[1];
    c[1] = a[2] * b[0] - a[0] * b[2];
    c[2] = a[0] * b[1] - a[1] * b[0];
    return std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
}

// Gives sin(a b) / a and passes smoothly to b as a goes to 0. The series takes over for small a b,
// so a gamma of 0 never reaches the division.
double snabva(double a, double b) {
    const double x = a * b;
    const double x2 = x * x;
    if (x2 <= sp_0001) return b * (1.0 - (x2 / 6.0) * (1.0 - (x2 / 20.0) * (1.0 - x2 / 42.0)));
    return std::sin(x) / a;
}

// Gives (1 - cos(a b)) / a^2 through the half angle, which avoids subtracting two nearly equal
// numbers; at a = 0 it is b^2 / 2.
double csabva(double a, double b) {
    const double s = snabva(a / 2.0, b);
    return 0.5 * s * s;
}

// Gives ln(1 + a b) / a, with the limit b at a = 0. The series is that of twice the inverse
// hyperbolic tangent of x / (2 + x). It needs a b above -1; xy_map keeps to this by handling the
// apex before the call.
double lnabva(double a, double b) {
    const double x = a * b;
    if (std::fabs(x) <= sp_001) {
        const double t = x / (2.0 + x);
        const double t2 = t * t;
        return (b / (2.0 + x)) * (2.0 + t2 * (sp_2third + t2 * (sp_2fifth + t2 * sp_2seventh)));
    }
    return std::log(1.0 + x) / a;
}

// Gives (exp(a b) - 1) / a, the inverse of lnabva in b for the same a. For small a b it uses exp(x
// / 2) times a hyperbolic sine series, so no digits are lost in the subtraction of 1.
double xpabva(double a, double b) {
    const double x = a * b;
    const double y = x * x / 4.0;
    if (y <= sp_0001)
        return b * std::exp(x / 2.0) * (1.0 + (y / 6.0) * (1.0 + (y / 20.0) * (1.0 + y / 42.0)));
    return (std::exp(x) - 1.0) / a;
}

// Gives the angle atan2(a b, 1 - a c) divided by a, with the limit b at a = 0. A negative
// denominator fails the series test, so angles beyond a quarter turn go to atan2 and get the right
// quadrant.
double atnabv(double a, double b, double c) {
    const double num = a * b;
    const double den = 1.0 - a * c;
    if (num * num + den * den <= 0.0) return 0.0;
    if (std::fabs(num) <= sp_001 * den) {
        const double t = (num / den) * (num / den);
        return (b / den) * (1.0 - t * (sp_third - t * (sp_fifth - t * sp_seventh)));
    }
    return std::atan2(num, den) / a;
}

void ll_geo(double xlat, double xlong, double vector[3]) {
    const double la = cmapf_radpdeg * xlat;
    const double lo = cmapf_radpdeg * xlong;
    vector[0] = std::cos(la) * std::cos(lo);
    vector[1] = std::cos(la) * std::sin(lo);
    vector[2] = std::sin(la);
}

// The vector need not have unit length, since both angles come from ratios. Exactly on the axis
// the longitude is set by convention: 180 at the north pole and 0 at the south pole.
void geo_ll(const double geog[3], double& plat, double& plon) {
    const double r2 = geog[0] * geog[0] + geog[1] * geog[1];
    if (r2 <= 0.0) {
        plat = std::copysign(90.0, geog[2]);
        plon = 90.0 + plat;
        return;
    }
    plat = std::atan2(geog[2], std::sqrt(r2)) * cmapf_degprad;
    plon = std::atan2(geog[1], geog[0]) * cmapf_degprad;
}

// The result is gathered in t first, so xin and xout may be the same array; basm2g does likewise.
void basg2m(const double s[15], const double xin[3], double xout[3]) {
    double t[3];
    for (int i = 0; i < 3; ++i)
        t[i] = el(s, 2 + 3 * i) * xin[0] + el(s, 3 + 3 * i) * xin[1] + el(s, 4 + 3 * i) * xin[2];
    for (int i = 0; i < 3; ++i) xout[i] = t[i];
}

// Multiplies by the transpose of the rotation, which is its inverse as long as the three rows are
// perpendicular unit vectors, as mpstrt makes them.
void basm2g(const double s[15], const double xin[3], double xout[3]) {
    double t[3];
    for (int i = 0; i < 3; ++i)
        t[i] = el(s, 2 + i) * xin[0] + el(s, 5 + i) * xin[1] + el(s, 8 + i) * xin[2];
    for (int i = 0; i < 3; ++i) xout[i] = t[i];
}

void mpstrt(double s[15], double conang, double p_lat, double p_long, double r_lat,
            double r_long) {
    double pole[3], ref[3], perp[3];
    ll_geo(p_lat, p_long, pole);
    ll_geo(r_lat, r_long, ref);
    double len = x_prod(pole, ref, perp);
    if (len < direction_tolerance) {
        // Pole and reference coincide: any meridian of the pole serves; take
        // the point a quarter circle south of the reference.
        ll_geo(r_lat - 90.0, r_long, ref);
        len = x_prod(pole, ref, perp);
    }
    // The length is the sine of the angle between pole and reference, so it must be divided out to
    // make a unit row. Row 1 below needs no such step, being the product of two perpendicular unit
    // vectors.
    for (int i = 0; i < 3; ++i) perp[i] /= len;
    for (int i = 0; i < 3; ++i) {
        el(s, 8 + i) = pole[i];
        el(s, 5 + i) = perp[i];
    }
    double row1[3];
    x_prod(perp, pole, row1);
    for (int i = 0; i < 3; ++i) el(s, 2 + i) = row1[i];
    // Zero offsets and no rotation are starting values; stcm1p_pelda later replaces elements 11 to
    // 15 and keeps 1 to 10.
    el(s, 11) = 0.0;
    el(s, 12) = 0.0;
    el(s, 13) = 1.0;
    el(s, 14) = 0.0;
    el(s, 15) = 6367.0;
    // Gamma is the sine of the cone angle: 90 degrees gives 1, 30 gives 0.5 and 0 gives 0.
    el(s, 1) = std::sin(cmapf_radpdeg * conang);
}

// The projection pole is the geographic north pole, and the reference latitude serves as the cone
// angle too.
void stlmbr_pelda(double stcprm[15], double reflat, double reflon) {
    mpstrt(stcprm, reflat, 90.0, 0.0, reflat, reflon);
}

void stcmap(double stcprm[15], double tnglat, double reflon) {
    stlmbr_pelda(stcprm, tnglat, reflon);
}

// The odd pole arguments name the point itself: for latitude 40 the sine of -220 degrees equals
// that of 40, and the sign change of its cosine is undone by the added 180 degrees of longitude.
// Pole and reference therefore coincide, and mpstrt takes its substitute reference.
void sobstr(double stcprm[15], double p_lat, double p_lon) {
    mpstrt(stcprm, 90.0, -(p_lat + 180.0), p_lon + 180.0, p_lat, p_lon);
}

double cgszll_pelda(const double s[15], double alat, double along) {
    double m[3];
    ll_map(s, alat, along, m);
    return size_at_z(s, m[2]);
}

void proj_3d(const double s[15], const double p[3], double v[3], double& enx, double& eny,
             double& enz) {
    // The part along the point's own vector is the upward component. Removing it leaves v tangent
    // to the sphere, and the caller's array is changed by this.
    enz = p[0] * v[0] + p[1] * v[1] + p[2] * v[2];
    for (int i = 0; i < 3; ++i) v[i] -= enz * p[i];
    // Carries the tangent vector onto the stereographic plane, which preserves angles. For other
    // cones the turn by (gamma - 1) times the map longitude follows; at a pole that longitude is
    // undefined and the turn is skipped.
    double a = v[0] - v[2] * p[0] / (1.0 + p[2]);
    double b = v[1] - v[2] * p[1] / (1.0 + p[2]);
    const double g = el(s, 1);
    if (g < 1.0 && std::fabs(p[2]) < 1.0) {
        const double ang = (g - 1.0) * std::atan2(p[1], p[0]);
        const double c = std::cos(ang), sn = std::sin(ang);
        const double a2 = a * c - b * sn;
        const double b2 = b * c + a * sn;
        a = a2;
        b = b2;
    }
    // Grid x follows the second map axis and grid y runs against the first, matching xi and eta in
    // map_xe; the grid rotation is applied at the same time.
    enx = el(s, 13) * b - el(s, 14) * a;
    eny = -el(s, 13) * a - el(s, 14) * b;
}

void cpolll_pelda(const double s[15], float alat, float along, double& enx, double& eny,
                  double& enz) {
    double p[3];
    ll_map(s, alat, along, p);
    // The third column of the rotation is the geographic north axis seen in the map frame. At a
    // geographic pole its tangent part vanishes, so callers must check the length of (enx, eny).
    double v[3] = {el(s, 4), el(s, 7), el(s, 10)};
    proj_3d(s, p, v, enx, eny, enz);
}

void cgrnll(const double s[15], double alat, double along, double& enx, double& eny,
            double& enz) {
    double p[3];
    ll_map(s, alat, along, p);
    double v[3] = {el(s, 2), el(s, 5), el(s, 8)};
    proj_3d(s, p, v, enx, eny, enz);
}

// Elements 1 to 10 must already be set by one of the set-up functions above. Direction and size
// are then measured on an unshifted, unrotated grid of unit scale, and the offsets come last
// because they depend on both.
void stcm1p_pelda(gset& grid) {
    double* s = grid.gbase;
    constexpr double radpdeg = 0.017453292519943295;
    const double so = std::sin(grid.orient * radpdeg);
    const double co = std::cos(grid.orient * radpdeg);
    el(s, 11) = 0.0;
    el(s, 12) = 0.0;
    el(s, 14) = 0.0;
    el(s, 13) = 1.0;
    el(s, 15) = 1.0;
    double enx = 0, eny = 0, enz = 0;
    cpolll_pelda(s, grid.ref_lat, grid.ref_lon, enx, eny, enz);
    double len = std::hypot(enx, eny);
    if (!(len >= direction_tolerance) || std::fabs(grid.ref_lat) >= pole_tolerance) {
        // The reference point is a pole, where north is undefined (and the
        // projected direction only rounding noise): take the direction it has
        // on the reference meridian just off the pole, the chord across the
        // pole from the reference meridian to the opposite one, so the grid
        // does not turn as the reference reaches the pole.
        const double hemi = grid.ref_lat > 0.0f ? 1.0 : -1.0;
        const double lat = hemi * (90.0 - pole_chord);
        double ga[3], gb[3], ma[3], mb[3], xa = 0, ya = 0, xb = 0, yb = 0;
        ll_geo(lat, grid.ref_lon, ga);
        ll_geo(lat, grid.ref_lon + 180.0, gb);
        basg2m(s, ga, ma);
        basg2m(s, gb, mb);
        map_xy(s, ma, xa, ya);
        map_xy(s, mb, xb, yb);
        // In the north the chord from the reference meridian across the pole points north; in the
        // south it points away from north on that meridian, so hemi reverses it.
        enx = hemi * (xb - xa);
        eny = hemi * (yb - ya);
        len = std::hypot(enx, eny);
        if (!(len > 0.0)) {
            cgrnll(s, grid.ref_lat, grid.ref_lon, enx, eny, enz);
            len = std::hypot(enx, eny);
        }
    }
    if (len > 0.0) {
        enx /= len;
        eny /= len;
    }
    const double unit_size = cgszll_pelda(s, grid.ref_lat, grid.ref_lon);
    if (!(unit_size > 0.0)) stop("stcm1p_pelda: no grid size at the reference point");
    // Size grows in proportion to element 15, still 1 here. On a polar stereographic grid at
    // latitude 60 the unit size is 1.866, so a wanted 100 km gives 53.59.
    el(s, 15) = grid.size / unit_size;
    // With this rotation north at the reference point lies at (so, co) on the grid, that is orient
    // degrees clockwise from the y axis: 0 puts it along y, 90 along x.
    el(s, 13) = co * eny + so * enx;
    el(s, 14) = so * eny - co * enx;
    float x = 0, y = 0;
    // Elements 11 and 12 are still 0, so the result is the distance by which the tie point misses
    // its wanted grid position.
    cll2xy_wps(s, grid.sync_lat, grid.sync_lon, x, y, grid.proj);
    el(s, 11) = grid.sync_xp - x;
    el(s, 12) = grid.sync_yp - y;
}

void map_xe(const double s[15], const double xm[3], double& xi, double& eta, char flag) {
    const double g = el(s, 1);
    // At the pole where the cone has its apex eta is finite, 1 / gamma. The opposite pole, and
    // both poles for gamma 0, lie at infinity, for which 1.0e10 stands in.
    if (std::fabs(xm[2]) >= 1.0) {
        xi = 0.0;
        if (xm[2] * g > 0.0)
            eta = 1.0 / g;
        else
            eta = xm[2] > 0.0 ? 1.0e10 : -1.0e10;
        return;
    }
    if (std::fabs(g) == 1.0) {
        xi = xm[1] / (xm[2] + g);
        eta = 1.0 / g - xm[0] / (xm[2] + g);
        return;
    }
    const double ymerc = 0.5 * std::log((1.0 + xm[2]) / (1.0 - xm[2]));
    double lon;
    // The flag picks where the longitude range is cut: E runs from 0 to 2 pi, W from -2 pi to 0, e
    // from -pi/2 to 3 pi/2, w from -3 pi/2 to pi/2, and anything else from -pi to pi.
    switch (flag) {
        case 'E': lon = std::atan2(-xm[1], -xm[0]) + sp_pi; break;
        case 'W': lon = std::atan2(-xm[1], -xm[0]) - sp_pi; break;
        case 'e': lon = std::atan2(-xm[0], xm[1]) + sp_pi / 2.0; break;
        case 'w': lon = std::atan2(xm[0], -xm[1]) - sp_pi / 2.0; break;
        default: lon = std::atan2(xm[1], xm[0]); break;
    }
    // 1 + g r equals exp(-g ymerc), the distance from the apex relative to that of the map
    // equator. For gamma 0 the formulas become plain Mercator, xi = lon and eta = ymerc.
    const double r = xpabva(g, -ymerc);
    xi = (1.0 + g * r) * snabva(g, lon);
    eta = g * (1.0 + g * r) * csabva(g, lon) - r;
}

void xe_xy(const double s[15], double xi, double eta, double& x, double& y) {
    const double k = cmapf_rearth / el(s, 15);
    x = el(s, 11) + k * (el(s, 13) * xi + el(s, 14) * eta);
    y = el(s, 12) + k * (el(s, 13) * eta - el(s, 14) * xi);
}

void map_xy(const double s[15], const double x_map[3], double& x, double& y) {
    double xi = 0, eta = 0;
    map_xe(s, x_map, xi, eta, 'c');
    xe_xy(s, xi, eta, x, y);
}

void xy_map(const double s[15], double x, double y, double map[3]) {
    const double g = el(s, 1);
    const double xi0 = el(s, 15) * (x - el(s, 11)) / cmapf_rearth;
    const double eta0 = el(s, 15) * (y - el(s, 12)) / cmapf_rearth;
    // Applies the transpose of the rotation in xe_xy, which undoes it because elements 13 and 14
    // are a cosine and a sine.
    const double xi = el(s, 13) * xi0 - el(s, 14) * eta0;
    const double eta = el(s, 14) * xi0 + el(s, 13) * eta0;
    // g t + 1 is the squared relative distance from the apex, (g xi)^2 + (1 - g eta)^2. Written
    // through t it stays usable at gamma 0, where t is -2 eta.
    const double t = g * (xi * xi + eta * eta) - 2.0 * eta;
    if (g * t + 1.0 <= sp_apex) {
        map[0] = 0.0;
        map[1] = 0.0;
        map[2] = std::copysign(1.0, g);
        return;
    }
    if (g >= 1.0) {
        const double tt = 2.0 / (t + 2.0);
        map[0] = tt * (1.0 - eta);
        map[1] = tt * xi;
        map[2] = tt - 1.0;
        return;
    }
    if (g <= -1.0) {
        const double tt = 2.0 / (2.0 - t);
        map[0] = tt * (1.0 + eta);
        map[1] = -tt * xi;
        map[2] = 1.0 - tt;
        return;
    }
    const double ymerc = -lnabva(g, t) / 2.0;
    // The absolute value keeps e at or below 1, so the exponential cannot overflow far from the
    // map equator; the sign returns through copysign.
    const double e = std::exp(-std::fabs(ymerc));
    map[2] = std::copysign((1.0 - e * e) / (1.0 + e * e), ymerc);
    const double c = 2.0 * e / (1.0 + e * e);
    if (std::fabs(map[2]) < 1.0) {
        const double lon = atnabv(g, xi, eta);
        map[0] = c * std::cos(lon);
        map[1] = c * std::sin(lon);
    } else {
        map[0] = 0.0;
        map[1] = 0.0;
    }
}

void cll2xy_wps(const double stcprm[15], float xlat, float xlong, float& x, float& y,
                const proj_info& proj) {
    if (is_wps_marker(stcprm)) {
        latlon_to_ij(proj, xlat, xlong, x, y);
        return;
    }
    double g[3], m[3], xd = 0, yd = 0;
    ll_geo(xlat, xlong, g);
    basg2m(stcprm, g, m);
    map_xy(stcprm, m, xd, yd);
    x = static_cast<float>(xd);
    y = static_cast<float>(yd);
}

void cxy2ll_wps(const double stcprm[15], float x, float y, float& xlat, float& xlong,
                const proj_info& proj) {
    if (is_wps_marker(stcprm)) {
        ij_to_latlon(proj, x, y, xlat, xlong);
        return;
    }
    double m[3], g[3], la = 0, lo = 0;
    xy_map(stcprm, x, y, m);
    basm2g(stcprm, m, g);
    geo_ll(g, la, lo);
    xlat = static_cast<float>(la);
    xlong = static_cast<float>(lo);
    // The meridian of 180 degrees is written east; a longitude a few
    // millionths of a degree west of it rounds to -180 in single precision.
    if (xlong <= -180.0f) xlong += 360.0f;
}

float cgszxy_wps(const double stcprm[15], float xs, float ys, const gset& grid) {
    if (is_wps_marker(stcprm)) {
        // The nearest grid point is used and positions outside are drawn to the edge: with nx 100,
        // 100.7 rounds to 101 and becomes 100.
        const long i = std::clamp<long>(std::lround(xs), 1, std::max(1, grid.nx));
        const long j = std::clamp<long>(std::lround(ys), 1, std::max(1, grid.ny));
        const Array<float, 2>& mf = grid.mapfactor;
        if (i > mf.ubound(0) || j > mf.ubound(1) || i < mf.lbound(0) || j < mf.lbound(1))
            stop("cgszxy_wps: no map factors for this grid");
        // Dividing by 1000 turns metres into km: dx 27000 with a factor of 0.9 gives 30.
        return grid.proj.dx / mf(i, j) / 1000.0f;
    }
    double m[3];
    xy_map(stcprm, xs, ys, m);
    return static_cast<float>(size_at_z(stcprm, m[2]));
}

}  // namespace karv
