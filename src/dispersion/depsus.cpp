/*
 * Turns deposited mass back into airborne elements and converts mass between the pollutants of one
 * element. depsus walks the cells of a deposit field, sizes a new element from the cell area,
 * scales the release by the friction velocity and subtracts from the deposit what it gives the
 * element, so mass moves and is not made. chem02 works on a single element's mass; it loads its
 * reaction table at the first call and keeps it until chem02_reset empties it.
 */
#include "dispersion/depsus.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/defgrid.h"
#include "common/format.h"
#include "common/listread.h"
#include "common/metval.h"
#include "common/stop.h"
#include "common/streams.h"
#include "metinput/gblgrid.h"
#include "metinput/metinp.h"

namespace karv {

namespace {

constexpr float kMetresPerDegree = 111198.32f;
constexpr float kPi = 3.1415927f;

void msg(const std::string& text) {
    if (stream_open(funits::kMessage)) write_line(funits::kMessage, text);
}

// Friction velocity (m/s) at full-grid point (i, j) of grid kg from the flux
// fields of slot `slot`, which hold minus its components in grid units per
// minute. A point off the loaded sub-grid takes the nearest loaded point;
// without loaded fields it is 0.
float friction_velocity(int32_t kg, int32_t kt, int32_t i, int32_t j, int32_t slot) {
    const metval_t& mv = metval;
    if (mv.uf.empty() || kg < 1 || kg > mv.uf.extent(3)) return 0.0f;
    const gset& g = grid(kg, kt);
    // A loaded size of 0 stands for the whole array extent, and the outer min keeps the index
    // inside the array.
    const int64_t nx = std::min<int64_t>(g.lxr > 0 ? g.lxr : mv.uf.extent(0), mv.uf.extent(0));
    const int64_t ny = std::min<int64_t>(g.lyr > 0 ? g.lyr : mv.uf.extent(1), mv.uf.extent(1));
    // lx1 is the full-grid index of the first loaded column: with lx1 = 10, point 12 becomes
    // loaded column 3 and point 4 is clamped to column 1.
    const int64_t ii = std::clamp<int64_t>(int64_t(i) - g.lx1 + 1, 1, nx);
    const int64_t jj = std::clamp<int64_t>(int64_t(j) - g.ly1 + 1, 1, ny);
    // Grid units per minute times metres per grid unit, over 60, give m/s; the stored minus sign
    // vanishes in the squares below.
    const float a = mv.uf(ii, jj, slot, kg) * mv.gx(ii, jj, kg) / 60.0f;
    const float b = mv.vf(ii, jj, slot, kg) * mv.gy(ii, jj, kg) / 60.0f;
    return std::sqrt(a * a + b * b);
}

// Area (m2) of the meteorological cell at full-grid point (i, j).
float met_cell_area(int32_t kg, int32_t kt, int32_t i, int32_t j) {
    const metval_t& mv = metval;
    if (mv.gx.empty() || kg < 1 || kg > mv.gx.extent(2)) return 0.0f;
    const gset& g = grid(kg, kt);
    const int64_t ii = std::clamp<int64_t>(int64_t(i) - g.lx1 + 1, 1, mv.gx.extent(0));
    const int64_t jj = std::clamp<int64_t>(int64_t(j) - g.ly1 + 1, 1, mv.gx.extent(1));
    return mv.gx(ii, jj, kg) * mv.gy(ii, jj, kg);
}

// First-order conversion of pollutant k1 into k2 (both 1-based): rate is per hour, and rgmw
// multiplies the mass lost by k1 to give the mass gained by k2.
struct Reaction {
    int32_t k1 = 0, k2 = 0;
    float rate = 0, rgmw = 0;
};

// read stays false until a complete table has passed the checks in chem02.
struct ChemTable {
    bool read = false;
    std::vector<Reaction> r;
};
ChemTable chem;

}  // namespace

void depsus(const Array<cset>& conc, const Array<pset>& dirt, int32_t initd, int32_t kgm, int32_t ktm,
            int32_t numgrd, int32_t numtyp, float dt, int32_t ichem, int32_t& kpm, Array<float, 5>& csum,
            Particles& part, int32_t maxpar) {
    int32_t kgc = 0, kgl = 0;
    // The outer loop ends at the first grid with a level of height 0 but the inner one runs on, so
    // kgl ends as the last such level of that grid.
    for (int32_t kg = 1; kg <= numgrd && kgc == 0; ++kg)
        for (int32_t kl = 1; kl <= conc(kg).levels; ++kl)
            if (conc(kg).height[kl - 1] == 0) {
                kgc = kg;
                kgl = kl;
            }
    if (kgc == 0) {
        msg("*ERROR* depsus: requires a deposition grid");
        write_line(funits::kStdout, "*ERROR* depsus: see message file for more information");
        stop(900);
    }
    const cset& c = conc(kgc);
    const gset& g = grid(kgm, ktm);
    const int32_t ncol = ichem == 4 ? g.nx : c.numb_lon;
    const int32_t nrow = ichem == 4 ? g.ny : c.numb_lat;
    const int32_t later = metval.point[1];
    const int32_t maxdim = part.maxdim;
    const float adt = std::fabs(dt);

    for (int32_t kt = 1; kt <= numtyp; ++kt) {
        if (!dirt(kt).dosus) continue;
        for (int32_t jj = 1; jj <= nrow; ++jj) {
            for (int32_t ii = 1; ii <= ncol; ++ii) {
                const float dep = csum(ii, jj, kgl, kt, kgc);
                // Written as a negation so that a NaN deposit is skipped as well as zero and
                // negative ones.
                if (!(dep > 0.0f)) continue;
                // Tested before anything is taken from the deposit, so the cells not reached keep
                // their mass.
                if (kpm + 1 > maxpar) {
                    kpm = maxpar;
                    msg("WARNING depsus: exceeding puff limit");
                    return;
                }
                const int32_t kp = ++kpm;
                part.nsort(kp) = kp;

                float xp, yp, area;
                if (ichem == 4) {
                    xp = static_cast<float>(ii);
                    yp = static_cast<float>(jj);
                    area = met_cell_area(kgm, ktm, ii, jj);
                } else {
                    const float clon = static_cast<float>(ii - 1) * c.delt_lon + c.x1y1_lon;
                    const float clat = static_cast<float>(jj - 1) * c.delt_lat + c.x1y1_lat;
                    xp = yp = 0.0f;
                    ll2grid(kgm, ktm, clat, clon, xp, yp);
                    // A cell narrows with the cosine of latitude: 1 by 1 degree at 60 degrees
                    // gives 1.2365e10 x 0.5, about 6.18e9 m2.
                    area = kMetresPerDegree * kMetresPerDegree * c.delt_lat * c.delt_lon *
                           std::cos(clat / 57.2957764f);
                }
                part.xpos(kp) = xp;
                part.ypos(kp) = yp;
                part.zpos(kp) = 1.0f;
                part.sigu(kp) = part.sigv(kp) = part.sigw(kp) = 0.0f;
                part.hdwp(kp) = initd;
                part.page(kp) = 0;
                part.ptyp(kp) = kt;
                part.pgrd(kp) = kgm;
                // Radius of the circle with the cell's area, divided by 1.54: 1.0e8 m2 gives 5642
                // m and so a sigh of about 3664 m.
                part.sigh(kp) = std::sqrt(area / kPi) / 1.54f;

                const float u = friction_velocity(kgm, ktm, static_cast<int32_t>(std::lround(xp)),
                                                  static_cast<int32_t>(std::lround(yp)), later);
                // A deposit of 10 with u = 0.5, srate = 1e-6 and a 60 minute step releases 0.4 x
                // 10 x 0.5 x 1e-6 x 3600 = 0.0072; the min stops a long step from driving the
                // deposit negative.
                const float q = std::min(dep, 0.4f * dep * u * dirt(kt).srate * adt * 60.0f);
                // Deposits are per square metre and element masses are totals, so q is subtracted
                // as it stands and multiplied by the area for the element.
                csum(ii, jj, kgl, kt, kgc) = dep - q;
                for (int32_t k = 1; k <= maxdim; ++k) part.mass(k, kp) = 0.0f;
                // With fewer mass slots than pollutants the last slot takes the mass, and ptyp
                // still tells which pollutant it is.
                part.mass(std::min(kt, maxdim), kp) = q * area;
            }
        }
    }
}

void chem02_reset() { chem = ChemTable{}; }

void chem02(const Array<pset>& dirt, float dt, std::span<float> mass) {
    const int32_t maxdim = static_cast<int32_t>(mass.size());
    if (!chem.read) {
        if (maxdim < 2) {
            msg("*ERROR* chem02 - multiple species definition required");
            msg(message_line(" Redefine with MAXDIM = ") << maxdim);
            write_line(funits::kStdout, "*ERROR* chem02 - see message file for more information");
            stop("*ERROR* chem02 - see message file for more information");
        }
        std::vector<Reaction> table;
        if (file_exists("CHEMRATE.TXT")) {
            int32_t nrate = 0;
            if (open_text_in(funits::kChemRate, "CHEMRATE.TXT")) {
                std::string line;
                while (read_line(funits::kChemRate, line)) ++nrate;
                close_unit(funits::kChemRate);
            }
            if (!open_text_in(funits::kChemRate, "CHEMRATE.TXT")) stop("chem02: cannot open CHEMRATE.TXT");
            for (int32_t i = 0; i < nrate; ++i) {
                Reaction r;
                list_read_v(funits::kChemRate, r.k1, r.k2, r.rate, r.rgmw);
                table.push_back(r);
            }
            close_unit(funits::kChemRate);
        } else {
            msg(" NOTICE chem02: CHEMRATE.TXT not found, using default");
            table.push_back(Reaction{1, 2, 0.1f, 1.0f});
        }
        // The reaction indices are used on both mass and dirt, so the limit is the smaller of the
        // two sizes.
        const int32_t npol = std::min<int32_t>(maxdim, static_cast<int32_t>(dirt.extent(0)));
        for (size_t i = 0; i < table.size(); ++i) {
            const Reaction& r = table[i];
            if (r.k1 < 1 || r.k1 > npol || r.k2 < 1 || r.k2 > npol) {
                msg(message_line("*ERROR* chem02: reaction pollutants outside 1 to") << npol << "-"
                    << static_cast<int32_t>(i + 1) << r.k1 << r.k2);
                write_line(funits::kStdout, "*ERROR* chem02 - see message file for more information");
                stop(900);
            }
            msg(" NOTICE chem02: " + dirt(r.k1).ident + " to " + dirt(r.k2).ident);
        }
        chem.r = std::move(table);
        chem.read = true;
    }
    // Reactions act in table order on the same masses: with 1 to 2 followed by 2 to 3, part of
    // what arrives in 2 goes on to 3 within the same step.
    for (const Reaction& r : chem.r) {
        float& m1 = mass[static_cast<size_t>(r.k1 - 1)];
        // The absolute value lets a backward step convert in the same direction as a forward one.
        // At 0.1 per hour and 30 minutes beta is 0.05, and 1 - exp(-0.05) = 0.0488 of the mass is
        // converted.
        const float beta = std::fabs(r.rate * dt / 60.0f);
        // For small beta the linear form avoids the digits lost in 1 - exp(-beta); at the 0.01
        // limit the two differ by about half a percent.
        float conv = beta < 0.01f ? beta * m1 : (1.0f - std::exp(-beta)) * m1;
        conv = std::min(conv, m1);
        m1 = m1 - conv;
        mass[static_cast<size_t>(r.k2 - 1)] += conv * r.rgmw;
    }
}

}  // namespace karv
