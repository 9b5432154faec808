// The rotated latitude-longitude E grid, Gaussian grids and map factors of
// the projection module.
#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "common/format.h"
#include "common/stop.h"
#include "common/streams.h"
#include "mapproj/map_utils.h"

namespace karv {

namespace {

// This and r2d are built on pi rounded to single precision, and they are reciprocals, so an angle
// taken to radians with one comes back to the same degrees with the other.
constexpr double d2r = 0.017453293005625408;
constexpr double r2d = 57.29577791868204;
constexpr double sp_pi = 3.1415927410125732;
constexpr float rad_per_deg = 0.017453292f;

// Rounding can push a cosine or sine a hair past 1, where acos and asin give NaN; the callers pass
// their arguments through here first.
inline double clamp1(double v) { return std::max(-1.0, std::min(1.0, v)); }

// One step only: 190 becomes -170, but 600 becomes 240 and stays out of range. Exactly -180 and
// 180 are both left as they are.
inline float step180(float lon) {
    if (lon < -180.0f) return lon + 360.0f;
    if (lon > 180.0f) return lon - 360.0f;
    return lon;
}

// Row and column spacings of a rotated grid, degrees.
inline double rot_dphd(const proj_info& p) { return p.phi / static_cast<double>((p.jydim - 1) / 2); }
// lambda reaches from the centre column to the edge, in steps of the doubled column count where
// mass and velocity points alternate: ixdim 11 and lambda 50 give 5 degrees, with the centre at
// column 11. phi is shared out over rows in the same way. Fewer than 2 columns or 3 rows would
// divide by zero, which map_set refuses.
inline double rot_dlmd(const proj_info& p) { return p.lambda / static_cast<double>(p.ixdim - 1); }

}  // namespace

// Turns the point into a vector, rotates it so that (lat1, lon1) becomes the origin of the rotated
// system, finds its lattice cell and picks the nearer of the two points there that carry the
// wanted stagger. The result is a whole grid point, never a fraction, and it is not limited to the
// grid's bounds.
void llij_rotlatlon(float lat, float lon, const proj_info& proj, float& i, float& j) {
    const int jmt = proj.jydim / 2 + 1;
    const double dphd = rot_dphd(proj);
    const double dlmd = rot_dlmd(proj);
    const double s = std::sin(d2r * lat), c = std::cos(d2r * lat);
    const double s0 = std::sin(d2r * proj.lat1), c0 = std::cos(d2r * proj.lat1);
    const double sd = std::sin(d2r * (proj.lon1 - lon)), cd = std::cos(d2r * (proj.lon1 - lon));
    // x points at the grid centre, y to its east and z to its rotated north. The sine is of lon1 -
    // lon, hence the minus sign in y.
    const double x = c0 * c * cd + s0 * s;
    const double y = -sd * c;
    const double z = c0 * s - c * s0 * cd;
    // Rotated latitude and longitude, the longitude in its own quadrant.
    double tlat = std::atan2(z, std::sqrt(x * x + y * y));
    double tlon = std::atan2(y, x);
    // The lower corner of the lattice cell that holds the point: of its four
    // corners the two mass (or velocity) points hold the nearest one.
    int row = static_cast<int>(std::floor(tlat * r2d / dphd + jmt));
    // floor rather than a cast, so that points left of or below the lattice origin also get their
    // lower corner. Column ixdim is the central meridian.
    int col = static_cast<int>(std::floor(tlon * r2d / dlmd + proj.ixdim));
    const double dph = d2r * dphd, dlm = d2r * dlmd;
    tlat = tlat * r2d * d2r;
    tlon = tlon * r2d * d2r;
    // Great-circle angle in radians between the point and the lattice node at row rr and column
    // cc.
    auto dist = [&](int rr, int cc) {
        return std::acos(clamp1(std::cos(tlat) * std::cos((rr - jmt) * dph) *
                                    std::cos(tlon - (cc - proj.ixdim) * dlm) +
                                std::sin(tlat) * std::sin((rr - jmt) * dph)));
    };
    // Stagger 4 points sit where row and column are both odd or both even, stagger 5 points where
    // they differ. With stagger 4, a corner at row 3, column 5 leaves (3,5) and (4,6) to compare;
    // a corner at row 3, column 6 leaves (4,6) and (3,7).
    const bool same = ((row - col) & 1) == 0;
    if ((proj.stagger == 4 && same) || (proj.stagger == 5 && !same)) {
        if (dist(row, col) > dist(row + 1, col + 1)) {
            ++row;
            ++col;
        }
    } else if ((proj.stagger == 4 && !same) || (proj.stagger == 5 && same)) {
        if (dist(row + 1, col) < dist(row, col + 1))
            ++row;
        else
            ++col;
    }
    // Integer division truncates toward zero; the shift makes the halving below round down for
    // columns at or under zero, so -1 gives -1 and -2 gives -1.
    if (col <= 0) col -= 1;
    int ii = col / 2;
    const bool odd_row = (row & 1) != 0;
    // Rows whose points lie on odd columns need the extra one: column 5 halves to 2 and becomes
    // point 3, while column 6 is point 3 already. ijll_rotlatlon undoes this numbering.
    if ((proj.stagger == 4 && odd_row) || (proj.stagger == 5 && !odd_row)) ii += 1;
    i = static_cast<float>(ii);
    j = static_cast<float>(row);
}

// Inverse of llij_rotlatlon for whole points: a fractional i or j is first rounded to the nearest
// one, so nothing is interpolated between points.
void ijll_rotlatlon(float i, float j, const proj_info& proj, float& lat, float& lon) {
    const long ii = std::lround(i);
    const long jj = std::lround(j);
    const long midrow = (proj.jydim + 1) / 2;
    const double dphd = rot_dphd(proj);
    const double dlmd = rot_dlmd(proj);
    // Column in the doubled numbering for stagger 4: i = 3 is column 5 on an odd row and 6 on an
    // even one.
    const long ncol = 2 * ii - 1 + std::labs((jj + 1) % 2);
    const double tlat = dphd * static_cast<double>(jj - midrow);
    double tlon = dlmd * static_cast<double>(ncol - proj.ixdim);
    // Stagger 5 takes the other columns, so i = 3 moves from 6 to 5 on an even row and from 5 to 6
    // on an odd one.
    if (proj.stagger == 5) tlon += (jj % 2 == 0) ? -dlmd : dlmd;
    const double lat1 = d2r * proj.lat1;
    const double sph = std::cos(lat1) * std::sin(d2r * tlat) +
                       std::sin(lat1) * std::cos(d2r * tlat) * std::cos(d2r * tlon);
    const double glat = std::asin(clamp1(sph));
    double q = std::cos(d2r * tlat) * std::cos(d2r * tlon) / (std::cos(lat1) * std::cos(glat)) -
               std::tan(glat) * std::tan(lat1);
    q = std::isfinite(q) ? clamp1(q) : 1.0;  // at a pole every longitude is the same point
    // acos gives only the size of the longitude offset, 0 to 180; the side of the central meridian
    // comes from the sign of the rotated longitude.
    const double sgn = tlon > 0.0 ? -1.0 : 1.0;
    lat = static_cast<float>(glat * r2d);
    lon = static_cast<float>(-((-d2r * proj.lon1) * r2d + sgn * std::acos(q) * r2d));
    lon = step180(lon);
}

// Sums the polynomial as a cosine series in the colatitude, stepping the multiple angle down by
// two from n. For n = 1 only cos(colat) remains, times sqrt(1.5), which makes the integral of the
// square over -1..1 equal to 1.
void lgord(double& f, double cosc, int32_t n) {
    const double colat = std::acos(cosc);
    // The factors are taken in single precision. They scale the whole sum, so they do not move the
    // roots that lggaus looks for.
    double c1 = std::sqrt(2.0f);
    for (int k = 1; k <= n; ++k)
        c1 *= std::sqrt(1.0f - 1.0f / static_cast<float>(4 * k * k));
    double s1 = 0.0, c4 = 1.0, a = -1.0, b = 0.0;
    double ang = n * colat;
    for (int k = 0; k <= n; k += 2) {
        // For even n the last term has angle zero and counts half; the other terms each stand for
        // a pair of plus and minus angles.
        if (k == n) c4 = c4 / 2.0;
        s1 += c4 * std::cos(ang);
        a += 2.0;
        b += 1.0;
        ang = colat * static_cast<double>(n - k - 2);
        c4 = c4 * a * (n - b + 1.0) / (b * (2.0 * n - a));
    }
    f = s1 * c1;
}

// Finds the positive nodes by Newton's method, from the pole inward, then fills the other
// hemisphere by symmetry. An odd nlat has its middle node exactly on the equator, which is set
// directly.
void lggaus(int32_t nlat, double* cosc, double* gwt, double* sinc, double* colat, double* wos2) {
    constexpr double eps = 9.9999998245167e-15;
    constexpr double pih = 1.5707963705062866;
    const double dn = nlat;
    // a and b are the coefficients that give (x * x - 1) times the derivative of the degree-n
    // polynomial from its neighbours of degree n + 1 and n - 1, so delta below is the value over
    // the derivative.
    const double a = dn * (dn + 1.0) / std::sqrt(4.0 * (dn + 1.0) * (dn + 1.0) - 1.0);
    const double b = dn * (dn + 1.0) / std::sqrt(4.0 * dn * dn - 1.0);
    const int half = nlat / 2;
    for (int k = 1; k <= half; ++k) {
        // The first guess is cos((k - 0.5) pi / n): for nlat = 2 it is 0.7071, and the steps lead
        // to 0.5774.
        double x = std::sin((k - 0.5) * sp_pi / dn + pih);
        // Newton steps; they converge in a handful, the cap only guards.
        for (int it = 0; it < 100; ++it) {
            double g = 0, gm = 0, gp = 0;
            lgord(g, x, nlat);
            lgord(gm, x, nlat - 1);
            lgord(gp, x, nlat + 1);
            const double delta = g * (x * x - 1.0) / (a * gp - b * gm);
            x -= delta;
            if (std::fabs(delta) <= eps) break;
        }
        cosc[k - 1] = x;
        double q = 0;
        lgord(q, x, nlat - 1);
        gwt[k - 1] = (2.0 * dn - 1.0) * (1.0 - x * x) / (dn * dn * q * q);
    }
    for (int k = 1; k <= half; ++k) {
        colat[k - 1] = std::acos(cosc[k - 1]);
        sinc[k - 1] = std::sin(colat[k - 1]);
        wos2[k - 1] = gwt[k - 1] / (sinc[k - 1] * sinc[k - 1]);
    }
    if (nlat % 2 == 1) {
        const int m = half;  // 0-based middle
        cosc[m] = 0.0;
        colat[m] = pih;
        sinc[m] = 1.0;
        double q = 0;
        lgord(q, 0.0, nlat - 1);
        gwt[m] = (2.0 * dn - 1.0) / (dn * dn * q * q);
        wos2[m] = gwt[m];
    }
    for (int k = 1; k <= half; ++k) {
        const int s = nlat - k;  // 0-based index of N + 1 - k
        cosc[s] = -cosc[k - 1];
        gwt[s] = gwt[k - 1];
        colat[s] = sp_pi - colat[k - 1];
        sinc[s] = sinc[k - 1];
        wos2[s] = wos2[k - 1];
    }
}

// acos of the sine of the colatitude gives the latitude without its sign, so the second half is
// negated: nlat = 2 gives about 35.26 and -35.26.
void gausll(int32_t nlat, float* lat_sp) {
    std::vector<double> cosc(nlat), gwt(nlat), sinc(nlat), colat(nlat), wos2(nlat);
    lggaus(nlat, cosc.data(), gwt.data(), sinc.data(), colat.data(), wos2.data());
    for (int k = 1; k <= nlat; ++k) {
        double v = std::acos(sinc[k - 1]) * 180.0 / sp_pi;
        if (k > nlat / 2) v = -v;
        lat_sp[k - 1] = static_cast<float>(v);
    }
}

// nlat counts the rows between a pole and the equator, so the table holds twice as many. The
// direction of the rows is not an argument; it is read off lat1, the latitude of the first row.
void set_gauss(proj_info& proj) {
    if (proj.nlat < 1) {
        write_line(kStdout, "Gaussian grid needs nlat >= 1");
        mprintf(true, level_error, "Gaussian_latitude_computation");
    }
    try {
        proj.gauss_lat.clear();
        proj.gauss_lat.assign(static_cast<size_t>(2) * static_cast<size_t>(proj.nlat), 0.0f);
    } catch (const std::bad_alloc&) {
        alloc_exceeds("the Gaussian latitudes", 2 * static_cast<int64_t>(proj.nlat));
    }
    const int n = 2 * proj.nlat;
    gausll(n, proj.gauss_lat.data());
    // gausll puts north first. As the rows are symmetric about the equator, changing every sign
    // turns the table to south first; a lat1 that matches neither end within 0.01 degrees stops
    // the run below.
    if (std::fabs(proj.gauss_lat[0] - proj.lat1) > 0.01f)
        for (float& v : proj.gauss_lat) v = -v;
    if (std::fabs(proj.gauss_lat[0] - proj.lat1) > 0.01f) {
        write_line(kStdout, "Oops, something is not right with the Gaussian latitude computation.");
        write_line(kStdout, "The input data gave the starting latitude as " + fmt_f(proj.lat1, 8, 3) + ".");
        write_line(kStdout, "This routine computed the starting latitude as +-" +
                                fmt_f(std::fabs(proj.gauss_lat[0]), 8, 3) + ".");
        write_line(kStdout, "The difference is larger than 0.01 degrees, which is not expected.");
        mprintf(true, level_error, "Gaussian_latitude_computation");
    }
}

void llij_gauss(float lat, float lon, const proj_info& proj, float& i, float& j) {
    const std::vector<float>& g = proj.gauss_lat;
    const int n = 2 * proj.nlat;
    // Longitudes are not wrapped, so i may fall outside the grid.
    i = (lon - proj.lon1) / proj.loninc + 1.0f;
    if (n < 2 || static_cast<int>(g.size()) < n) {
        write_line(kStdout, "Troubles in river city.  No bounding values of latitude found in the Gaussian routines.");
        mprintf(true, level_error, "Gee_no_bounding_lats_Gaussian");
    }
    // Poleward of the outermost rows there is nothing to interpolate between, so j snaps to the
    // nearer end, whichever way the table runs.
    if (std::fabs(lat) > std::fabs(g[0])) {
        j = std::fabs(g[0] - lat) < std::fabs(g[n - 1] - lat) ? 1.0f : static_cast<float>(n);
        return;
    }
    for (int k = 1; k <= n - 1; ++k) {
        const float gk = g[k - 1], gk1 = g[k];
        // The product is zero or negative when the latitude lies between the two rows or on one of
        // them, for tables in either direction. A NaN latitude matches no pair and ends in the
        // error below.
        if ((gk - lat) * (gk1 - lat) <= 0.0f) {
            // Linear between the rows: with 10 at row 3 and 8 at row 4, latitude 9.5 gives (4 *
            // 0.5 + 3 * 1.5) / 2 = 3.25.
            j = (static_cast<float>(k + 1) * (gk - lat) + static_cast<float>(k) * (lat - gk1)) /
                (gk - gk1);
            return;
        }
    }
    write_line(kStdout, "Troubles in river city.  No bounding values of latitude found in the Gaussian routines.");
    mprintf(true, level_error, "Gee_no_bounding_lats_Gaussian");
}

void get_map_factor(const proj_info& proj, const Array<float, 2>& xlat_arr,
                    Array<float, 2>& mapfac_arr, int32_t start_mem_i, int32_t start_mem_j,
                    int32_t end_mem_i, int32_t end_mem_j) {
    for (int j = start_mem_j; j <= end_mem_j; ++j) {
        for (int i = start_mem_i; i <= end_mem_i; ++i) {
            const float lat = xlat_arr(i, j);
            float f;
            switch (proj.code) {
                case proj_lc: {
                    // The Lambert factors work in colatitudes and come to 1 at a true latitude.
                    const float chi1 = (90.0f - proj.truelat1) * rad_per_deg;
                    const float chi2 = (90.0f - proj.truelat2) * rad_per_deg;
                    const float chi = (90.0f - lat) * rad_per_deg;
                    // Equal true latitudes would make n zero over zero; the other branch uses its
                    // limit, the cosine of the colatitude.
                    if (proj.truelat1 != proj.truelat2) {
                        const float n = (std::log(std::sin(chi1)) - std::log(std::sin(chi2))) /
                                        (std::log(std::tan(chi1 / 2.0f)) - std::log(std::tan(chi2 / 2.0f)));
                        f = std::sin(chi2) / std::sin(chi) *
                            std::pow(std::tan(chi / 2.0f) / std::tan(chi2 / 2.0f), n);
                    } else {
                        f = std::sin(chi1) / std::sin(chi) *
                            std::pow(std::tan(chi / 2.0f) / std::tan(chi1 / 2.0f), std::cos(chi1));
                    }
                    break;
                }
                case proj_ps: {
                    // The sign folds a southern grid onto the northern formula. With a true
                    // latitude of 60 the factor at the pole is 1.866 / 2 = 0.933.
                    const float s = proj.truelat1 < 0.0f ? -1.0f : 1.0f;
                    f = (1.0f + std::sin(std::fabs(proj.truelat1) * rad_per_deg)) /
                        (1.0f + std::sin(s * lat * rad_per_deg));
                    break;
                }
                case proj_merc:
                    // Cosine of the true latitude over cosine of the latitude: true at the
                    // equator, it is 2 at 60 degrees.
                    f = std::sin((90.0f - proj.truelat1) * rad_per_deg) /
                        std::sin((90.0f - lat) * rad_per_deg);
                    break;
                case proj_ps_wgs84: f = ps_wgs84_factor(proj, lat); break;
                case proj_rotll: f = 1.0f; break;
                default: continue;  // other codes keep what the array holds
            }
            mapfac_arr(i, j) = f;
        }
    }
}

}  // namespace karv
