// The projection module: set-up, dispatch, levelled messages and the
// latitude-longitude, Mercator, Lambert conformal and polar stereographic
// projections. Single-precision arithmetic.
#include "mapproj/map_utils.h"

#include <cmath>

#include "common/format.h"
#include "common/stop.h"
#include "common/streams.h"

namespace karv {

// The starting value of 0 lets level-0 messages through; a positive value silences them and leaves
// the higher levels alone.
int32_t the_debug_level = 0;

namespace {

constexpr float rad_per_deg = 0.017453292f;
constexpr float deg_per_rad = 57.2957763671875f;  // 180 over the single-precision pi
constexpr float pi2 = 1.5707963705062866f;
constexpr float wgs84_a = 6378137.0f;
constexpr float wgs84_e = 0.08181919157505035f;

// One step of a longitude difference into -180..180.
inline float step180(float dl) {
    // One step is enough for the difference of two longitudes that both lie in -180..180: -170
    // minus 170 is -340 and becomes 20.
    if (dl < -180.0f) return dl + 360.0f;
    if (dl > 180.0f) return dl - 360.0f;
    return dl;
}

// Brings a longitude into -180..180 by at most 10 steps; false when it is
// still outside.
bool step_lon(float& lon) {
    // Ten steps take 3700 to 100, while 4000 ends at 400 and is refused. A NaN skips the loop and
    // fails the final test, so it is refused too.
    for (int n = 0; n < 10 && (lon < -180.0f || lon > 180.0f); ++n)
        lon += lon < -180.0f ? 360.0f : -360.0f;
    return lon >= -180.0f && lon <= 180.0f;
}

inline void line(const std::string& s) { write_line(kStdout, s); }

// The isometric-latitude function of the ellipsoidal polar stereographic
// projection.
float ps_t(float phi, float h) {
    // h mirrors a southern latitude onto the north, so the result is 0 at the grid's own pole, 1
    // at the equator and grows toward the far pole.
    const float s = std::sin(rad_per_deg * h * phi);
    return std::sqrt(((1.0f - s) / (1.0f + s)) *
                     std::pow((1.0f + wgs84_e * s) / (1.0f - wgs84_e * s), wgs84_e));
}

// Radius of the true-latitude parallel as a fraction of the ellipsoid's equatorial radius. With
// ps_t at the same latitude it fixes the scale of the grid.
float ps_mc(const proj_info& proj) {
    const float h = proj.hemi;
    const float s1 = std::sin(rad_per_deg * h * proj.truelat1);
    const float c1 = std::cos(rad_per_deg * h * proj.truelat1);
    return c1 / std::sqrt(1.0f - (wgs84_e * s1) * (wgs84_e * s1));
}

}  // namespace

void set_debug_level(int32_t ilev) { the_debug_level = ilev; }

std::string map_error_context;

void mprintf(bool assertion, int32_t level, const std::string& message) {
    // The sense is the opposite of assert: a true condition is the one that is reported.
    if (!assertion) return;
    const char* prefix = "MESSAGE:";
    switch (level) {
        case level_debug:
            if (the_debug_level > 0) return;
            prefix = "DEBUG:";
            break;
        case level_inform: prefix = "INFORM:"; break;
        case level_warn: prefix = "WARNING:"; break;
        case level_error: prefix = "ERROR:"; break;
        // An unknown level is written with the plain prefix and does not stop the run.
        default: break;
    }
    FreeLine fl;
    fl << prefix << " " << rtrim(message);
    write_line(kStdout, fl.str());
    if (level == level_error) {
        if (!map_error_context.empty()) write_line(kStdout, map_error_context);
        stop("abort");
    }
}

// Assigning a fresh value drops whatever an earlier set-up left, the Gaussian table included.
void map_init(proj_info& proj) { proj = proj_info{}; }

// Works in a fixed order: mandatory arguments, ranges, reset, copy, derived constants, and the
// init flag last. An argument that a projection does not need is still range-checked when present,
// apart from the exceptions made below, and is still copied.
void map_set(int32_t proj_code, proj_info& proj, const map_set_args& a) {
    // Mandatory arguments of the code.
    bool have = true;
    const char* list = nullptr;
    switch (proj_code) {
        case proj_latlon:
            // These test presence, not value, so a latitude or longitude of 0 counts as given.
            have = a.latinc && a.loninc && a.knowni && a.knownj && a.lat1 && a.lon1;
            list = " latinc, loninc, knowni, knownj, lat1, lon1";
            break;
        case proj_lc:
            have = a.truelat1 && a.truelat2 && a.lat1 && a.lon1 && a.knowni && a.knownj &&
                   a.stdlon && a.dx;
            list = " truelat1, truelat2, lat1, lon1, knowni, knownj, stdlon, dx";
            break;
        case proj_ps:
        case proj_ps_wgs84:
            have = a.truelat1 && a.lat1 && a.lon1 && a.knowni && a.knownj && a.stdlon && a.dx;
            list = " truelat1, lat1, lon1, knonwi, knownj, stdlon, dx";
            break;
        case proj_merc:
            have = a.truelat1 && a.lat1 && a.lon1 && a.knowni && a.knownj && a.dx;
            list = " truelat1, lat1, lon1, knowni, knownj, dx";
            break;
        case proj_gauss:
            have = a.nlat && a.lat1 && a.lon1 && a.loninc;
            list = " nlat, lat1, lon1, loninc";
            break;
        case proj_rotll:
            have = a.ixdim && a.jydim && a.phi && a.lambda && a.lat1 && a.lon1 && a.stagger;
            list = " ixdim, jydim, phi, lambda, lat1, lon1, stagger";
            break;
        default:
            line("Unknown projection code: " + fmt_i(proj_code, 2));
            mprintf(true, level_error, "MAP_INIT");
    }
    if (!have) {
        line("The following are mandatory parameters for projection code : " +
             fmt_i(proj_code, 2));
        line(list);
        mprintf(true, level_error, "MAP_INIT");
    }

    // Range checks of the arguments present.
    if (a.lat1 && std::fabs(*a.lat1) > 90.0f) {
        line("Latitude of origin corner required as follows:");
        line("    -90N <= lat1 < = 90.N");
        mprintf(true, level_error, "MAP_INIT");
    }
    // The caller's arguments are const, so the longitude is normalised in a copy, and the copy is
    // what gets stored. The conversions rely on it when they wrap a difference with a single step.
    float lon1 = a.lon1 ? *a.lon1 : 0.0f;
    if (a.lon1 && !step_lon(lon1)) {
        line("Longitude of origin required as follows:");
        line("   -180E <= lon1 <= 180W");
        mprintf(true, level_error, "MAP_INIT");
    }
    // The latitude-longitude grid takes its spacing from latinc and loninc, so its dx is not
    // checked.
    if (a.dx && *a.dx <= 0.0f && proj_code != proj_latlon) {
        line("Require grid spacing (dx) in meters be positive!");
        mprintf(true, level_error, "MAP_INIT");
    }
    float stdlon = a.stdlon ? *a.stdlon : 0.0f;
    // The Mercator conversions never read stdlon, so for that code it is stored as given, without
    // normalising or a range check.
    if (a.stdlon && proj_code != proj_merc && !step_lon(stdlon)) {
        line("Need orientation longitude (stdlon) as: ");
        line("   -180E <= stdlon <= 180W");
        mprintf(true, level_error, "MAP_INIT");
    }
    if (a.truelat1 && std::fabs(*a.truelat1) > 90.0f) {
        line("Set true latitude 1 for all projections!");
        mprintf(true, level_error, "MAP_INIT");
    }
    // A rotated grid needs two columns and three rows for its spacings.
    if (proj_code == proj_rotll && (*a.ixdim < 2 || *a.jydim < 3)) {
        line("Rotated grid needs ixdim >= 2 and jydim >= 3");
        mprintf(true, level_error, "MAP_INIT");
    }

    // Has to come before the copies below, or it would wipe them.
    map_init(proj);
    proj.code = proj_code;
    if (a.lat1) proj.lat1 = *a.lat1;
    if (a.lon1) proj.lon1 = lon1;
    if (a.latinc) proj.latinc = *a.latinc;
    if (a.loninc) proj.loninc = *a.loninc;
    if (a.knowni) proj.knowni = *a.knowni;
    if (a.knownj) proj.knownj = *a.knownj;
    if (a.dx) proj.dx = *a.dx;
    if (a.stdlon) proj.stdlon = proj_code == proj_merc ? *a.stdlon : stdlon;
    if (a.truelat1) proj.truelat1 = *a.truelat1;
    if (a.truelat2) proj.truelat2 = *a.truelat2;
    if (a.nlat) proj.nlat = *a.nlat;
    if (a.ixdim) proj.ixdim = *a.ixdim;
    if (a.jydim) proj.jydim = *a.jydim;
    if (a.stagger) proj.stagger = *a.stagger;
    if (a.phi) proj.phi = *a.phi;
    if (a.lambda) proj.lambda = *a.lambda;
    if (a.r_earth) proj.re_m = *a.r_earth;

    if (a.dx && (proj_code == proj_lc || proj_code == proj_ps || proj_code == proj_merc ||
                 proj_code == proj_ps_wgs84)) {
        // The hemisphere follows the sign of truelat1, with 0 counted as north. hemi and rebydx,
        // the earth radius in grid units, must be ready before the set-up routines below read
        // them.
        proj.hemi = proj.truelat1 < 0.0f ? -1.0f : 1.0f;
        proj.rebydx = proj.re_m / proj.dx;
    }
    switch (proj_code) {
        case proj_lc:
            // truelat2 gets no range check above; a value beyond 90 in size means no second
            // parallel, and the cone is then tangent at truelat1.
            if (std::fabs(proj.truelat2) > 90.0f) proj.truelat2 = proj.truelat1;
            set_lc(proj);
            break;
        case proj_ps: set_ps(proj); break;
        case proj_ps_wgs84: set_ps_wgs84(proj); break;
        case proj_merc: set_merc(proj); break;
        case proj_gauss: set_gauss(proj); break;
        // Latitude-longitude and rotated grids have no constants to derive; the rotated
        // conversions work out their spacings on each call.
        default: break;
    }
    // Set only when everything else is in place: both dispatchers stop the run on a grid without
    // it.
    proj.init = true;
}

// The forward dispatcher. The results are fractional grid positions, except on the rotated grid,
// and may lie outside the grid, since nothing here compares them with its size.
void latlon_to_ij(const proj_info& proj, float lat, float lon, float& i, float& j) {
    if (!proj.init) {
        line("You have not called map_set for this projection!");
        mprintf(true, level_error, "LATLON_TO_IJ");
    }
    switch (proj.code) {
        case proj_latlon: llij_latlon(lat, lon, proj, i, j); break;
        case proj_merc: llij_merc(lat, lon, proj, i, j); break;
        case proj_ps: llij_ps(lat, lon, proj, i, j); break;
        case proj_ps_wgs84: llij_ps_wgs84(lat, lon, proj, i, j); break;
        case proj_lc: llij_lc(lat, lon, proj, i, j); break;
        case proj_gauss: llij_gauss(lat, lon, proj, i, j); break;
        case proj_rotll: llij_rotlatlon(lat, lon, proj, i, j); break;
        default:
            line("Unrecognized map projection code: " + fmt_i(proj.code, 2));
            mprintf(true, level_error, "LATLON_TO_IJ");
    }
}

// The inverse dispatcher. Gaussian grids have a forward conversion only, so their code ends in the
// default case and stops the run.
void ij_to_latlon(const proj_info& proj, float i, float j, float& lat, float& lon) {
    if (!proj.init) {
        line("You have not called map_set for this projection!");
        mprintf(true, level_error, "IJ_TO_LATLON");
    }
    switch (proj.code) {
        case proj_latlon: ijll_latlon(i, j, proj, lat, lon); break;
        case proj_merc: ijll_merc(i, j, proj, lat, lon); break;
        case proj_ps: ijll_ps(i, j, proj, lat, lon); break;
        case proj_ps_wgs84: ijll_ps_wgs84(i, j, proj, lat, lon); break;
        case proj_lc: ijll_lc(i, j, proj, lat, lon); break;
        case proj_rotll: ijll_rotlatlon(i, j, proj, lat, lon); break;
        default:
            line("Unrecognized map projection code: " + fmt_i(proj.code, 2));
            mprintf(true, level_error, "IJ_TO_LATLON");
    }
}

// Latitude-longitude (code 0); longitudes are not wrapped.
void llij_latlon(float lat, float lon, const proj_info& proj, float& i, float& j) {
    // With lon1 = 170, loninc = 1 and knowni = 1, a longitude of -170 gives -339 and not 21; the
    // caller has to pass longitudes on the same branch as lon1.
    i = (lon - proj.lon1) / proj.loninc + proj.knowni;
    j = (lat - proj.lat1) / proj.latinc + proj.knownj;
}

void ijll_latlon(float i, float j, const proj_info& proj, float& lat, float& lon) {
    // A negative latinc describes rows from north to south: lat1 = 90, latinc = -1 and knownj = 1
    // put row 11 at 80.
    lat = proj.lat1 + (j - proj.knownj) * proj.latinc;
    lon = proj.lon1 + (i - proj.knowni) * proj.loninc;
}

// Mercator (code 3).
void set_merc(proj_info& proj) {
    const float clain = std::cos(rad_per_deg * proj.truelat1);
    // Radians of longitude per column. dx holds at truelat1, where the parallel is shorter than
    // the equator by the cosine.
    proj.dlon = proj.dx / (proj.re_m * clain);
    // Distance of lat1 from the equator in rows. At latitude 0 the logarithm is zero but for
    // rounding, so it is set exactly.
    proj.rsw = 0.0f;
    if (proj.lat1 != 0.0f)
        proj.rsw = std::log(std::tan(0.5f * (rad_per_deg * (proj.lat1 + 90.0f)))) / proj.dlon;
}

void llij_merc(float lat, float lon, const proj_info& proj, float& i, float& j) {
    // Wrapping the difference keeps a grid that crosses the date line continuous: from lon1 = 170
    // to -170 is 20 degrees east.
    const float dl = step180(lon - proj.lon1);
    i = proj.knowni + dl / (deg_per_rad * proj.dlon);
    // Latitude -90 gives the logarithm of zero, so j becomes minus infinity.
    j = proj.knownj + std::log(std::tan(0.5f * (rad_per_deg * (lat + 90.0f)))) / proj.dlon -
        proj.rsw;
}

void ijll_merc(float i, float j, const proj_info& proj, float& lat, float& lon) {
    // Undoes llij_merc: the row is turned back into a distance from the equator by adding rsw, and
    // the exponential and arc tangent recover the latitude.
    lat = 2.0f * std::atan(std::exp(proj.dlon * (proj.rsw + j - proj.knownj))) * deg_per_rad -
          90.0f;
    lon = (i - proj.knowni) * proj.dlon * deg_per_rad + proj.lon1;
    lon = step180(lon);
}

// Lambert conformal (code 1).
void lc_cone(float truelat1, float truelat2, float& cone) {
    // The two-parallel formula becomes zero over zero as the parallels meet, so parallels within
    // 0.1 degrees use the sine of the first one. For 30 and 60 the logarithms give a cone of about
    // 0.716.
    if (std::fabs(truelat1 - truelat2) > 0.1f) {
        cone = (std::log10(std::cos(truelat1 * rad_per_deg)) -
                std::log10(std::cos(truelat2 * rad_per_deg))) /
               (std::log10(std::tan((45.0f - std::fabs(truelat1) / 2.0f) * rad_per_deg)) -
                std::log10(std::tan((45.0f - std::fabs(truelat2) / 2.0f) * rad_per_deg)));
    } else {
        cone = std::sin(std::fabs(truelat1) * rad_per_deg);
    }
}

namespace {
// Distance from the pole in grid units of latitude `lat` on a Lambert grid.
float lc_radius(const proj_info& proj, float lat) {
    // For a southern grid both angles turn negative and their ratio stays positive, so one formula
    // serves both hemispheres. At truelat1 the power is 1 and the factor in front is the radius
    // itself; at the grid's own pole the radius is 0.
    const float h = proj.hemi;
    return proj.rebydx * std::cos(proj.truelat1 * rad_per_deg) / proj.cone *
           std::pow(std::tan(rad_per_deg * (90.0f * h - lat) / 2.0f) /
                        std::tan(rad_per_deg * (90.0f * h - proj.truelat1) / 2.0f),
                    proj.cone);
}
}  // namespace

void set_lc(proj_info& proj) {
    // The cone comes first because lc_radius divides by it and the angle below is scaled with it.
    lc_cone(proj.truelat1, proj.truelat2, proj.cone);
    const float dl = step180(proj.lon1 - proj.stdlon);
    proj.rsw = lc_radius(proj, proj.lat1);
    const float arg = proj.cone * (dl * rad_per_deg);
    const float h = proj.hemi;
    // Places the pole so that the known point lands on (knowni, knownj). The position is kept
    // multiplied by hemi: with lon1 equal to stdlon, a known point at (1, 1) and a radius of 100,
    // the pole is at (1, 101) in the north and stored as (-1, 99) in the south.
    proj.polei = h * proj.knowni - h * proj.rsw * std::sin(arg);
    proj.polej = h * proj.knownj + proj.rsw * std::cos(arg);
}

void llij_lc(float lat, float lon, const proj_info& proj, float& i, float& j) {
    const float dl = step180(lon - proj.stdlon);
    const float rm = lc_radius(proj, lat);
    const float arg = proj.cone * (dl * rad_per_deg);
    const float h = proj.hemi;
    // The outer h takes the position back out of the mirrored frame in which polei and polej are
    // stored.
    i = h * (proj.polei + h * rm * std::sin(arg));
    j = h * (proj.polej - rm * std::cos(arg));
}

void ijll_lc(float i, float j, const proj_info& proj, float& lat, float& lon) {
    const float h = proj.hemi;
    const float chi1 = (90.0f - h * proj.truelat1) * rad_per_deg;
    const float chi2 = (90.0f - h * proj.truelat2) * rad_per_deg;
    // Offsets from the pole, in the same mirrored frame; yy is positive toward the equator along
    // stdlon.
    const float xx = h * i - proj.polei;
    const float yy = proj.polej - h * j;
    const float r2 = xx * xx + yy * yy;
    const float r = std::sqrt(r2) / proj.rebydx;
    // Every longitude meets at the pole, so the reference one is returned; the power and arc
    // tangent are not needed.
    if (r2 == 0.0f) {
        lat = h * 90.0f;
        lon = proj.stdlon;
    } else {
        // Angles on the flat cone are narrower than longitudes by the factor cone, so dividing by
        // it restores the longitude.
        lon = proj.stdlon + deg_per_rad * std::atan2(h * xx, yy) / proj.cone;
        lon = std::fmod(lon + 360.0f, 360.0f);
        // Colatitude, found by inverting the radius formula of lc_radius. The two forms agree when
        // cone is the cosine of chi1, which lc_cone gives for equal true latitudes.
        float chi;
        if (chi1 == chi2)
            chi = 2.0f * std::atan(std::pow(r / std::tan(chi1), 1.0f / proj.cone) *
                                   std::tan(chi1 * 0.5f));
        else
            chi = 2.0f * std::atan(std::pow(r * proj.cone / std::sin(chi1), 1.0f / proj.cone) *
                                   std::tan(chi1 * 0.5f));
        lat = (90.0f - chi * deg_per_rad) * h;
    }
    lon = step180(lon);
}

// Polar stereographic on a sphere (code 2).
void set_ps(proj_info& proj) {
    const float h = proj.hemi;
    // The offset of 90 degrees lets angles be measured from the x axis: on a northern grid the
    // meridian stdlon then runs straight down from the pole.
    const float reflon = proj.stdlon + 90.0f;
    const float scale_top = 1.0f + h * std::sin(proj.truelat1 * rad_per_deg);
    // Radius of lat1 in grid units. scale_top makes the scale true at truelat1; llij_ps must use
    // the same expression, or the known point would not come back to (knowni, knownj).
    proj.rsw = proj.rebydx * std::cos(proj.lat1 * rad_per_deg) * scale_top /
               (1.0f + h * std::sin(proj.lat1 * rad_per_deg));
    const float ala1 = (proj.lon1 - reflon) * rad_per_deg;
    proj.polei = proj.knowni - proj.rsw * std::cos(ala1);
    proj.polej = proj.knownj - h * proj.rsw * std::sin(ala1);
}

void llij_ps(float lat, float lon, const proj_info& proj, float& i, float& j) {
    const float h = proj.hemi;
    const float reflon = proj.stdlon + 90.0f;
    const float scale_top = 1.0f + h * std::sin(proj.truelat1 * rad_per_deg);
    const float rm = proj.rebydx * std::cos(lat * rad_per_deg) * scale_top /
                     (1.0f + h * std::sin(lat * rad_per_deg));
    // The angle is not wrapped, since sine and cosine repeat every 360 degrees.
    const float alo = (lon - reflon) * rad_per_deg;
    i = proj.polei + rm * std::cos(alo);
    j = proj.polej + h * rm * std::sin(alo);
}

void ijll_ps(float i, float j, const proj_info& proj, float& lat, float& lon) {
    const float h = proj.hemi;
    const float reflon = proj.stdlon + 90.0f;
    const float scale_top = 1.0f + h * std::sin(proj.truelat1 * rad_per_deg);
    const float xx = i - proj.polei;
    // Rows run the other way round the southern pole, so the sign is folded here and in llij_ps
    // alike.
    const float yy = (j - proj.polej) * h;
    const float r2 = xx * xx + yy * yy;
    // At the pole the longitude is arbitrary; this returns reflon, stepped into range below, and
    // not stdlon as ijll_lc does.
    if (r2 == 0.0f) {
        lat = h * 90.0f;
        lon = reflon;
    } else {
        // gi2 is the squared radius of the equator on the grid, so the quotient below is the sine
        // of the latitude: 1 at the pole, 0 where r2 equals gi2.
        const float gi2 = (proj.rebydx * scale_top) * (proj.rebydx * scale_top);
        lat = deg_per_rad * h * std::asin((gi2 - r2) / (gi2 + r2));
        // The angle from the x axis, taken whole from both components (an
        // arc cosine of their ratio loses the angle near the axis).
        const float angle = deg_per_rad * std::atan2(std::fabs(yy), xx);
        // The angle is 0 to 180 and yy gives the side. With stdlon in -180..180 the sum lies
        // between -270 and 450, which the one step below brings into range.
        lon = yy > 0.0f ? reflon + angle : reflon - angle;
    }
    lon = step180(lon);
}

// Polar stereographic on the WGS84 ellipsoid (code 102).
void set_ps_wgs84(proj_info& proj) {
    const float h = proj.hemi;
    const float mc = ps_mc(proj);
    const float tc = ps_t(proj.truelat1, h);
    // The scale uses the ellipsoid's own equatorial radius, so an r_earth passed to map_set has no
    // effect on this projection.
    const float rho = (wgs84_a / proj.dx) * h * mc * ps_t(proj.lat1, h) / tc;
    const float d = rad_per_deg * (h * proj.lon1 - h * proj.stdlon);
    // Unlike in the other polar projections, polei and polej hold the known point's offset from
    // the pole and not the pole's grid position; knowni and knownj enter in the conversions.
    proj.polei = rho * std::sin(d);
    proj.polej = -rho * std::cos(d);
}

void llij_ps_wgs84(float lat, float lon, const proj_info& proj, float& i, float& j) {
    const float h = proj.hemi;
    const float mc = ps_mc(proj);
    const float tc = ps_t(proj.truelat1, h);
    const float rho = (wgs84_a / proj.dx) * mc * ps_t(lat, h) / tc;
    const float d = rad_per_deg * (h * lon - h * proj.stdlon);
    // At the known point the first term equals polei and cancels, leaving knowni; the row works
    // the same way.
    i = h * rho * std::sin(d) - proj.polei + proj.knowni;
    j = -rho * h * std::cos(d) - proj.polej + proj.knownj;
}

void ijll_ps_wgs84(float i, float j, const proj_info& proj, float& lat, float& lon) {
    const float h = proj.hemi;
    const float mc = ps_mc(proj);
    const float tc = ps_t(proj.truelat1, h);
    const float x = i - proj.knowni + proj.polei;
    const float y = j - proj.knownj + proj.polej;
    // Inverts the radius formula: the distance from the pole in metres gives back the value that
    // ps_t had at the latitude sought.
    const float t = std::sqrt((proj.dx * x) * (proj.dx * x) + (proj.dx * y) * (proj.dx * y)) *
                    tc / (wgs84_a * mc);
    lon = deg_per_rad * (h * (rad_per_deg * proj.stdlon) + h * std::atan2(h * x, -h * y));
    // Brought into -180..180 like every other code's longitude.
    lon = step180(lon);
    // chi is the conformal latitude, and at the pole, where t is 0, it is 90 degrees. The
    // polynomial in q then carries it to the geodetic latitude without iterating; its correction
    // vanishes at the pole and the equator.
    const float chi = pi2 - 2.0f * std::atan(t);
    const float q = std::cos(2.0f * chi);
    const float series =
        0.00335653405636549f +
        q * (1.3146158380550332e-05f + q * (7.058257978087568e-08f + q * 4.2627829044405985e-10f));
    lat = deg_per_rad * h * (chi + std::sin(2.0f * chi) * series);
}

float ps_wgs84_factor(const proj_info& proj, float lat) {
    // k = mc t / (tc m), written so that it stays finite at the pole.
    const float h = proj.hemi;
    // t goes to zero at the pole as sqrt(1 - s), and so does m. That common factor is cancelled by
    // hand, which leaves 1 + s in the divisor: 2 at the grid's own pole.
    const float s = std::sin(rad_per_deg * h * lat);
    const float es = wgs84_e * s;
    const float t_over_m = std::sqrt(1.0f - es * es) *
                           std::pow((1.0f + es) / (1.0f - es), 0.5f * wgs84_e) / (1.0f + s);
    // The factor is 1 at truelat1, where the two quotients are reciprocals.
    return ps_mc(proj) / ps_t(proj.truelat1, h) * t_over_m;
}

}  // namespace karv
