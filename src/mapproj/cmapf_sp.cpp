// The older conformal conversions: double-precision arithmetic on
// single-precision inputs and constants.
#include "mapproj/cmapf_sp.h"

#include <cmath>

#include "common/format.h"
#include "common/stop.h"
#include "common/streams.h"

namespace karv {

namespace {

// Elements as used below: 1 gamma, 2 the reference longitude, 3 and 4 the grid offsets, 5 and 6
// the cosine and sine of the grid rotation, 7 the scale in km per grid unit.
inline double el(const float s[9], int k) { return s[k - 1]; }

constexpr double sp_001 = 0.009999999776482582;
constexpr double sp_third = 0.3333333432674408;
constexpr double sp_fifth = 0.20000000298023224;
constexpr double sp_seventh = 0.1428571492433548;
constexpr double sp_degprad = 57.2957763671875;
constexpr double sp_radpdeg = 0.01745329238474369;

}  // namespace

float cspanf(float value, float begin, float end) {
    const float first = std::fmin(begin, end);
    const float last = std::fmax(begin, end);
    // The result lies above the lower bound and up to the upper one, so for -180 to 180 an input
    // of -180 becomes 180, 190 becomes -170 and -190 becomes 170.
    const float r = std::fmod(value - first, last - first);
    return r <= 0.0f ? r + last : r + first;
}

void cnxyll(const float s[9], float xi_in, float eta_in, float& xlat, float& xlong) {
    const double g = el(s, 1);
    const double xi = xi_in, eta = eta_in;
    const double c = 1.0 - g * eta;
    const double gx = g * xi;
    const double t = 2.0 * eta - g * (xi * xi + eta * eta);
    // 1 - a is the squared relative distance from the cone apex. When it reaches 0 the point is
    // the pole, and the logarithm below must not be taken.
    const double a = g * t;
    if (a >= 1.0) {
        const double lat = std::copysign(90.0, g);
        xlat = static_cast<float>(lat);
        xlong = static_cast<float>(90.0 + lat);
        return;
    }
    double y;
    // The series also covers gamma 0, where the closed form would divide by zero; y is then simply
    // eta.
    if (std::fabs(a) < sp_001) {
        const double u = a / (2.0 - a);
        const double u2 = u * u;
        y = t / (2.0 - a) * (1.0 + u2 * (sp_third + u2 * (sp_fifth + u2 * sp_seventh)));
    } else {
        y = -std::log(1.0 - a) / (2.0 * g);
    }
    const double e = std::exp(-std::fabs(y));
    const double lat = std::copysign(std::atan2((1.0 - e) * (1.0 + e), 2.0 * e), y);
    double lon;
    // A zero or negative c fails this test, so longitudes far from the reference go to atan2.
    if (std::fabs(gx) < sp_001 * c) {
        const double tt = (gx / c) * (gx / c);
        lon = (xi / c) * (1.0 - tt * (sp_third - tt * (sp_fifth - tt * sp_seventh)));
    } else {
        lon = std::atan2(gx, c) / g;
    }
    xlat = static_cast<float>(lat * sp_degprad);
    // The longitude is not brought into range here; cxy2ll does that.
    xlong = static_cast<float>(el(s, 2) + lon * sp_degprad);
}

void cxy2ll(const float s[9], float x, float y, float& xlat, float& xlong) {
    const double xi0 = (x - el(s, 3)) * el(s, 7) / cmapf_sp_rearth;
    const double eta0 = (y - el(s, 4)) * el(s, 7) / cmapf_sp_rearth;
    const double xi = el(s, 5) * xi0 - el(s, 6) * eta0;
    const double eta = el(s, 6) * xi0 + el(s, 5) * eta0;
    cnxyll(s, static_cast<float>(xi), static_cast<float>(eta), xlat, xlong);
    xlong = cspanf(xlong, -180.0f, 180.0f);
}

void cc2gll(const float s[9], float xlat, float xlong, float ue, float vn, float& ug,
            float& vg) {
    (void)xlat;
    // Wrapping the difference takes the short way round: reference 170 and longitude -170 give 20,
    // not -340.
    const double d = cspanf(static_cast<float>(xlong - el(s, 2)), -180.0f, 180.0f);
    const double r = -el(s, 1) * d * sp_radpdeg;
    // (xp, yp) is the unit vector of north on the grid, so the wind is turned without changing its
    // speed. The angle depends on longitude alone.
    const double xp = el(s, 5) * std::sin(r) + el(s, 6) * std::cos(r);
    const double yp = el(s, 5) * std::cos(r) - el(s, 6) * std::sin(r);
    ug = static_cast<float>(yp * ue + xp * vn);
    vg = static_cast<float>(yp * vn - xp * ue);
}

void cc2gxy(const float s[9], float x, float y, float ue, float vn, float& ug, float& vg) {
    bool marker = true;
    for (int k = 0; k < 9; ++k)
        if (!(s[k] <= -999.0f)) marker = false;
    if (marker) {
        FreeLine fl;
        fl << "unsupported cc2gxy for wps projection";
        write_line(kStdout, fl.str());
        stop("unsupported cc2gxy for wps projection");
    }
    const double g = el(s, 1);
    const double xi0 = (x - el(s, 3)) * el(s, 7) / cmapf_sp_rearth;
    const double eta0 = (y - el(s, 4)) * el(s, 7) / cmapf_sp_rearth;
    // North is found from the offset to the cone apex, without computing a longitude. For gamma 0
    // it is the same everywhere.
    double xp = el(s, 6) - g * xi0;
    double yp = el(s, 5) - g * eta0;
    const double n = std::sqrt(xp * xp + yp * yp);
    // Close to the apex this vector is too short to give a reliable direction, so the longitude
    // decides instead.
    if (n <= 0.0010000000474974513) {
        float lat = 0, lon = 0;
        cxy2ll(s, x, y, lat, lon);
        cc2gll(s, lat, lon, ue, vn, ug, vg);
        return;
    }
    xp /= n;
    yp /= n;
    ug = static_cast<float>(yp * ue + xp * vn);
    vg = static_cast<float>(yp * vn - xp * ue);
}

}  // namespace karv
