#include "dispersion/consum.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/calendar.h"
#include "common/format.h"
#include "common/stop.h"
#include "common/streams.h"
#include "metinput/metinp.h"

namespace karv {

namespace {

constexpr float kMetresPerDegree = 111198.32f;
constexpr float kDegreesPerRadian = 57.29578f;

// The vertical-coordinate warning of consum has been written.
int32_t nwarn = 0;

// Whether grid c samples at clock jet, in the run's direction.
bool in_window(const cset& c, float dt, int32_t jet) {
    const int32_t ksb = static_cast<int32_t>(dt) >= 1 ? jet - c.start.macc : c.start.macc - jet;
    const int32_t ksd = std::abs(c.stop.macc - c.start.macc);
    return ksb >= 0 && ksb < ksd;
}

// Weight of one step in the grid's sum: the step's share of the sampling
// interval (or of the averaging part of it); 1 for a snapshot.
float sampling_weight(const cset& c, float dt) {
    if (c.snap == 1) return 1.0f;
    if (c.snap < 0) return std::fabs(dt) / static_cast<float>(std::abs(c.snap));
    return std::fabs(dt) / static_cast<float>(c.delta.macc);
}

// Longitude of the element as the grid counts it: moved 360 degrees east
// onto a grid starting at or east of Greenwich, and onto a wide grid when it
// lies at or west of the grid's first longitude.
float grid_longitude(const cset& c, float plon) {
    const bool wide = static_cast<float>(c.numb_lon) * c.delt_lon > 180.0f;
    if ((c.x1y1_lon >= 0.0f && plon < 0.0f) || (wide && plon - c.x1y1_lon <= 0.0f))
        return plon + 360.0f;
    return plon;
}

// A fractional cell index limited, before it becomes an integer, to the
// cells just around the grid's 1..n, so that a huge or infinite value (a
// footprint near the pole) cannot overflow. NaN gives false.
bool clamp_index(float v, int32_t n, float& out) {
    if (std::isnan(v)) return false;
    out = std::clamp(v, 0.0f, static_cast<float>(n) + 1.0f);
    return true;
}

// Deposit of mass value kt (0 when the caller holds fewer values).
float deposit(std::span<const float> dept, int32_t kt) {
    return static_cast<size_t>(kt) <= dept.size() ? dept[kt - 1] : 0.0f;
}

int32_t nint(float v) { return static_cast<int32_t>(std::lround(v)); }

// Pollutant index of mass value kt: the element's own pollutant when each
// element carries one mass, else the mass value's own index.
int32_t pollutant_index(int32_t maxdim, int32_t kt, int32_t ptyp, const Array<float, 5>& csum,
                        const char* who) {
    const int32_t kp = maxdim == 1 ? ptyp : kt;
    if (kp < 1 || kp > csum.extent(3)) {
        write_line(funits::kStdout, FreeLine() << "*ERROR* " << who
                                               << ": pollutant outside the concentration table - "
                                               << kp);
        stop(900);
    }
    return kp;
}

[[noreturn]] void invalid_mode(const char* who, int32_t hdwp) {
    write_if_open(funits::kMessage,
                  FreeLine() << "*ERROR* " << who << ": Invalid horizontal type - " << hdwp);
    write_line(funits::kStdout,
               FreeLine() << "*ERROR* " << who << ": see message file for more information");
    stop(900);
}

void only_vcoord1(const char* who, int32_t vcoord) {
    if (vcoord == 1) return;
    const std::string text = std::string("ERROR ") + who + ": only vcoord=1 supported";
    write_line(funits::kStdout, FreeLine() << text);
    stop(text);
}

// Horizontal footprint of a mode: the weight per unit area at its centre
// (dfxy0) and the radius beyond which it adds nothing. cell_area is the
// area of one grid cell, for the modes that fill one cell.
bool footprint(int32_t hdwp, float sigh, float cell_area, float& dfxy0, float& radius) {
    switch (hdwp) {
        case 0:
        case 5:
            dfxy0 = 1.0f / cell_area;
            radius = 1.0e25f;
            return true;
        case 1:
        case 3:
            dfxy0 = 1.0f / (6.283185f * (sigh * sigh));
            radius = 3.0f * sigh;
            return true;
        case 2:
        case 4:
            radius = 1.54f * sigh;
            dfxy0 = 1.0f / (3.1415927f * (radius * radius));
            return true;
        default:
            return false;
    }
}

// Vertical extent of the element on a grid's levels (m, above ground or,
// with kmsl 1, above sea level): puffs (1, 2) fill the layer pbot..ptop with
// dfxyz per unit volume; particles sit at the height zpar.
struct Vertical {
    float pbot = 0.0f, ptop = 0.0f, dfxyz = 0.0f, zpar = 0.0f;
};

Vertical vertical_extent(int32_t hdwp, float zpos, float sigw, float zmdl, float zsfc,
                         int32_t kmsl, float dfxy0) {
    Vertical v;
    const float depth = zmdl - zsfc;
    const float base = kmsl == 1 ? zsfc : 0.0f;
    if (hdwp == 1 || hdwp == 2) {
        v.pbot = (1.0f - std::min(1.0f, zpos + 1.54f * sigw)) * depth;
        v.ptop = (1.0f - std::max(0.0f, zpos - 1.54f * sigw)) * depth;
        v.dfxyz = dfxy0 / std::max(1.0f, v.ptop - v.pbot);
        v.pbot += base;
        v.ptop += base;
    } else if (hdwp == 5) {
        v.zpar = base;
    } else {
        v.zpar = std::max(1.0f, (1.0f - zpos) * depth) + base;
    }
    return v;
}

// One element as the summing routines see it on one grid: its mode, spread,
// pollutant and masses, the step's weight, the horizontal footprint and the
// vertical extent.
struct Element {
    int32_t hdwp = 0, ptyp = 0;
    float sigh = 0.0f;
    std::span<const float> mass, dept;
    float sfact = 0.0f, dfxy0 = 0.0f, radius = 0.0f;
    Vertical v;
};

Element element(int32_t hdwp, int32_t ptyp, float sigh, std::span<const float> mass,
                std::span<const float> dept) {
    Element e;
    e.hdwp = hdwp;
    e.ptyp = ptyp;
    e.sigh = sigh;
    e.mass = mass;
    e.dept = dept;
    return e;
}

// Adds one cell's share of the element (horizontal weight dfxy0 * gfact) to
// every level of grid kg that it meets: the deposit to the levels of height
// 0, the mass to the air levels that hold the element.
void add_to_levels(const cset& c, int32_t kg, int32_t ii, int32_t jj, int32_t kp,
                   const Element& e, float gfact, float mass, float dept,
                   Array<float, 5>& csum) {
    const bool puff = e.hdwp == 1 || e.hdwp == 2;
    float zbot = 0.0f;
    for (int32_t kl = 1; kl <= c.levels; ++kl) {
        const float ztop = static_cast<float>(c.height[kl - 1]);
        const float vdist = std::max(1.0f, ztop - zbot);
        float& cell = csum(ii, jj, kl, kp, kg);
        if (puff) {
            if (ztop == 0.0f)
                cell += e.dfxy0 * dept * gfact;
            else if (e.v.pbot <= ztop && ztop < e.v.ptop)
                cell += e.sfact * mass * e.v.dfxyz * gfact;
        } else {
            if (ztop == 0.0f && zbot == 0.0f)
                cell += e.dfxy0 * dept * gfact;
            else if (e.v.zpar > zbot && e.v.zpar <= ztop)
                cell += e.sfact * mass * e.dfxy0 * gfact / vdist;
        }
        zbot = ztop;
    }
}

// Adds the element to cell (ii, jj) of grid kg when the cell's point lies
// within the footprint's radius, at distance dist (m) from the element.
void add_cell(const cset& c, int32_t kg, int32_t ii, int32_t jj, float dist, const Element& e,
              Array<float, 5>& csum, const char* who) {
    if (!(dist < e.radius)) return;
    const bool gauss = e.hdwp == 1 || e.hdwp == 3;
    const float gfact = gauss ? std::exp(-0.5f * dist * dist / (e.sigh * e.sigh)) : 1.0f;
    const int32_t maxdim = static_cast<int32_t>(e.mass.size());
    for (int32_t kt = 1; kt <= maxdim; ++kt) {
        const int32_t kp = pollutant_index(maxdim, kt, e.ptyp, csum, who);
        add_to_levels(c, kg, ii, jj, kp, e, gfact, e.mass[kt - 1], deposit(e.dept, kt), csum);
    }
}

// Cells a footprint covers, kept within 1..nx and 1..ny: the nearest cell
// of (xi1, yj1) for the one-cell modes (0, 5); for puffs from the truncated
// lower to the rounded upper fractional index. Empty for a NaN position.
struct CellRange {
    int32_t i1 = 1, i2 = 0, j1 = 1, j2 = 0;
};

CellRange cell_range(int32_t hdwp, float xi1, float xi2, float yj1, float yj2, int32_t nx,
                     int32_t ny) {
    CellRange r;
    if (!clamp_index(xi1, nx, xi1) || !clamp_index(xi2, nx, xi2) || !clamp_index(yj1, ny, yj1) ||
        !clamp_index(yj2, ny, yj2))
        return r;
    if (hdwp == 0 || hdwp == 5) {
        r.i1 = r.i2 = nint(xi1);
        r.j1 = r.j2 = nint(yj1);
    } else {
        r.i1 = static_cast<int32_t>(xi1);
        r.i2 = nint(xi2);
        r.j1 = static_cast<int32_t>(yj1);
        r.j2 = nint(yj2);
    }
    r.i1 = std::max(r.i1, 1);
    r.j1 = std::max(r.j1, 1);
    r.i2 = std::min(r.i2, nx);
    r.j2 = std::min(r.j2, ny);
    return r;
}

}  // namespace

void consum_reset() { nwarn = 0; }

void consum(Array<cset>& conc, int32_t numgrd, float plat, float plon, float dt, int32_t jet,
            float zmdl, float zsfc, int32_t kmsl, float& cgsize, std::span<const float> mass,
            std::span<const float> dept, float zpos, float sigh, float sigw, int32_t hdwp,
            int32_t ptyp, Array<float, 5>& csum, int32_t vcoord) {
    if (hdwp == 6) return;
    // Metres per degree of longitude; its magnitude, since the cosine of a
    // latitude of exactly 90 degrees comes out just below 0 in single precision.
    const float xmpd = std::fabs(std::cos(plat / kDegreesPerRadian) * kMetresPerDegree);
    Element e = element(hdwp, ptyp, sigh, mass, dept);

    for (int32_t kg = 1; kg <= numgrd; ++kg) {
        const cset& c = conc(kg);
        if (!in_window(c, dt, jet) || c.snap == 2) continue;
        e.sfact = sampling_weight(c, dt);
        const float clon = grid_longitude(c, plon);
        const float xp = (clon - c.x1y1_lon) / c.delt_lon + 1.0f;
        const float yp = (plat - c.x1y1_lat) / c.delt_lat + 1.0f;

        if (!footprint(hdwp, sigh, c.delt_lon * xmpd * c.delt_lat * kMetresPerDegree, e.dfxy0,
                       e.radius))
            invalid_mode("consum", hdwp);
        if (vcoord != 1 && hdwp >= 0 && hdwp <= 4 && nwarn == 0) {
            write_line(funits::kStdout, FreeLine() << "WARNING consum: vcoord,hdwp=" << vcoord
                                                   << hdwp
                                                   << ", vertical extent computations suspect");
            nwarn = 1;
        }
        e.v = vertical_extent(hdwp, zpos, sigw, zmdl, zsfc, kmsl, e.dfxy0);

        float xi1 = xp, xi2 = xp, yj1 = yp, yj2 = yp;
        if (hdwp != 0 && hdwp != 5) {
            xi1 = (clon - e.radius / xmpd - c.x1y1_lon) / c.delt_lon + 1.0f;
            yj1 = (plat - e.radius / kMetresPerDegree - c.x1y1_lat) / c.delt_lat + 1.0f;
            xi2 = 2.0f * xp - xi1;
            yj2 = 2.0f * yp - yj1;
        }
        const CellRange r = cell_range(hdwp, xi1, xi2, yj1, yj2, c.numb_lon, c.numb_lat);
        for (int32_t jj = r.j1; jj <= r.j2; ++jj) {
            const float clat = static_cast<float>(jj - 1) * c.delt_lat + c.x1y1_lat;
            for (int32_t ii = r.i1; ii <= r.i2; ++ii) {
                cgsize = std::min(cgsize, c.size);
                const float glon = static_cast<float>(ii - 1) * c.delt_lon + c.x1y1_lon;
                const float dy = (plat - clat) * kMetresPerDegree;
                const float dx = (clon - glon) * xmpd;
                add_cell(c, kg, ii, jj, std::sqrt(dy * dy + dx * dx), e, csum, "consum");
            }
        }
    }
}

void metsum(Array<cset>& conc, int32_t numgrd, float xp, float yp, float gdx, float gdy,
            float dt, int32_t jet, float zmdl, float zsfc, int32_t kmsl, float& cgsize,
            std::span<const float> mass, std::span<const float> dept, float zpos, float sigh,
            float sigw, int32_t hdwp, int32_t ptyp, Array<float, 5>& csum, int32_t vcoord) {
    only_vcoord1("metsum", vcoord);
    if (hdwp == 6) return;
    const int32_t nxc = static_cast<int32_t>(csum.extent(0));
    const int32_t nyc = static_cast<int32_t>(csum.extent(1));
    Element e = element(hdwp, ptyp, sigh, mass, dept);

    for (int32_t kg = 1; kg <= numgrd; ++kg) {
        const cset& c = conc(kg);
        // The window and the weight follow the run's direction, as on the
        // latitude-longitude grids.
        if (!in_window(c, dt, jet) || c.snap == 2) continue;
        e.sfact = sampling_weight(c, dt);
        if (!footprint(hdwp, sigh, gdx * gdy, e.dfxy0, e.radius)) invalid_mode("metsum", hdwp);
        e.v = vertical_extent(hdwp, zpos, sigw, zmdl, zsfc, kmsl, e.dfxy0);

        float xi1 = xp, xi2 = xp, yj1 = yp, yj2 = yp;
        if (hdwp != 0 && hdwp != 5) {
            xi1 = xp - e.radius / gdx;
            yj1 = yp - e.radius / gdy;
            xi2 = 2.0f * xp - xi1;
            yj2 = 2.0f * yp - yj1;
        }
        const CellRange r = cell_range(hdwp, xi1, xi2, yj1, yj2, nxc, nyc);
        for (int32_t jj = r.j1; jj <= r.j2; ++jj) {
            for (int32_t ii = r.i1; ii <= r.i2; ++ii) {
                cgsize = std::min({cgsize, gdx / 1000.0f, gdy / 1000.0f});
                const float dy = (yp - static_cast<float>(jj)) * gdy;
                const float dx = (xp - static_cast<float>(ii)) * gdx;
                add_cell(c, kg, ii, jj, std::sqrt(dy * dy + dx * dx), e, csum, "metsum");
            }
        }
    }
}

void massum(Array<cset>& conc, int32_t numgrd, float plat, float plon, float dt, int32_t jet,
            float zmdl, float zsfc, int32_t kmsl, float& cgsize, std::span<const float> mass,
            float zpos, int32_t ptyp, Array<float, 5>& csum, int32_t vcoord) {
    only_vcoord1("massum", vcoord);
    const int32_t maxdim = static_cast<int32_t>(mass.size());
    for (int32_t kg = 1; kg <= numgrd; ++kg) {
        const cset& c = conc(kg);
        if (!in_window(c, dt, jet) || c.snap == 2) continue;
        const float sfact = sampling_weight(c, dt);
        const float clon = grid_longitude(c, plon);
        float xp = (clon - c.x1y1_lon) / c.delt_lon + 1.0f;
        float yp = (plat - c.x1y1_lat) / c.delt_lat + 1.0f;
        if (!clamp_index(xp, c.numb_lon, xp) || !clamp_index(yp, c.numb_lat, yp)) continue;
        const int32_t ii = nint(xp), jj = nint(yp);
        if (jj < 1 || jj > c.numb_lat || ii < 1 || ii > c.numb_lon) continue;
        cgsize = std::min(cgsize, c.size);
        const float zpar =
            std::max(1.0f, (zmdl - zsfc) * (1.0f - zpos)) + (kmsl == 1 ? zsfc : 0.0f);
        for (int32_t kt = 1; kt <= maxdim; ++kt) {
            const int32_t kp = pollutant_index(maxdim, kt, ptyp, csum, "massum");
            float zbot = 0.0f;
            for (int32_t kl = 1; kl <= c.levels; ++kl) {
                const float ztop = static_cast<float>(c.height[kl - 1]);
                if (zbot < zpar && zpar <= ztop) {
                    csum(ii, jj, kl, kp, kg) += sfact * mass[kt - 1];
                    break;
                }
                zbot = ztop;
            }
        }
    }
}

void conzro(Array<cset>& conc, int32_t numgrd, float dt, int32_t jet, int32_t ifhr,
            Array<float, 5>& csum) {
    const bool forward = static_cast<int32_t>(dt) >= 1;
    for (int32_t kg = 1; kg <= numgrd; ++kg) {
        cset& c = conc(kg);
        if (!in_window(c, dt, jet)) continue;

        const int32_t interval = c.delta.macc;
        bool clear;
        if (c.snap == 0 || c.snap == 2) {
            clear = interval > 0 && std::abs(jet - c.start.macc) % interval == 0;
        } else if (c.snap < 0) {
            // Cleared |snap| minutes before each interval ends, counted in
            // the run's direction.
            const int32_t elapsed = forward ? jet - c.start.macc : c.start.macc - jet;
            clear = interval > 0 && (elapsed + std::abs(c.snap)) % interval == 0;
        } else {
            clear = true;
        }
        if (!clear) continue;

        // A snapshot is stamped with the end of the step it will hold.
        const int32_t stamp = c.snap == 1 ? jet + static_cast<int32_t>(dt) : jet;
        sset t;
        tm2day(stamp, t.yr, t.mo, t.da, t.hr, t.mn);

        for (int64_t kp = 1; kp <= csum.extent(3); ++kp)
            for (int64_t kl = 1; kl <= csum.extent(2); ++kl)
                for (int64_t jj = 1; jj <= csum.extent(1); ++jj)
                    for (int64_t ii = 1; ii <= csum.extent(0); ++ii) csum(ii, jj, kl, kp, kg) = 0.0f;
        c.now.yr = t.yr;
        c.now.mo = t.mo;
        c.now.da = t.da;
        c.now.hr = t.hr;
        c.now.mn = t.mn;
        c.now.ic = ifhr;
    }
}

}  // namespace karv
