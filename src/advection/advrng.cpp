/*
 * Chooses which part of each meteorological grid is to be loaded. It boxes the given positions on
 * each grid, adds a margin for the distance covered in one data interval, and centres a sub-grid
 * on the box or takes the whole grid. The result goes into the grid catalogue, where the size also
 * serves as the lower limit for the next call. Minimum sizes are kept in rng from the first call
 * until advrng_reset.
 */
#include "advection/advrng.h"

#include <algorithm>
#include <cmath>

#include "advection/advint.h"
#include "common/defgrid.h"
#include "common/format.h"
#include "common/stop.h"
#include "common/streams.h"
#include "mapproj/cmapf.h"
#include "metinput/gblgrid.h"
#include "metinput/metinp.h"

namespace karv {

namespace {

// Kept between calls: each grid's box of positions (rebuilt every call)
// and its minimum sub-grid size (fixed at the first call).
struct RangeState {
    Array<int32_t> lxmin, lxmax, lymin, lymax, mgmin_save;
};
RangeState rng;

int32_t nint(float v) { return static_cast<int32_t>(std::lround(v)); }

// A position of grid kgp in the units of grid kg, through latitude and
// longitude.
void to_grid(int32_t kgp, float x, float y, int32_t kg, float& xpt, float& ypt) {
    const gset& from = grid(kgp, 1);
    float tlat = 0.0f, tlon = 0.0f;
    if (from.latlon)
        gbl2ll(kgp, 1, x, y, tlat, tlon);
    else
        cxy2ll_wps(from.gbase, x, y, tlat, tlon, from.proj);
    const gset& to = grid(kg, 1);
    if (to.latlon)
        gbl2xy(kg, 1, tlat, tlon, xpt, ypt);
    else
        cll2xy_wps(to.gbase, tlat, tlon, xpt, ypt, to.proj);
}

}  // namespace

// Dropping the arrays makes the next advrng call count as the first again, which also clears the
// sizes in the catalogue.
void advrng_reset() { rng = RangeState{}; }

void advrng(int32_t ngrd, int32_t mgmin, float umax, int32_t kpm, const Array<float>& xpos,
            const Array<float>& ypos, const Array<int32_t>& pgrd) {
    // Without positions the catalogue stays as it is, datload included.
    if (kpm <= 0) return;

    if (!rng.mgmin_save.allocated()) {
        alloc_group("Subgrid range variables", [&] {
            for (Array<int32_t>* a : {&rng.lxmin, &rng.lxmax, &rng.lymin, &rng.lymax, &rng.mgmin_save})
                a->allocate(ngrd);
        });
        for (int32_t kg = 0; kg <= mgrd; ++kg)
            for (int32_t kt = 0; kt <= mtim; ++kt) {
                // The size before is a lower limit further down, so it has to start from zero.
                grid(kg, kt).lxr = 0;
                grid(kg, kt).lyr = 0;
            }
        // A grid finer than 40 km gets proportionally more points.
        for (int32_t kg = 1; kg <= ngrd; ++kg) {
            const float size = grid(kg, 1).size;
            // With mgmin 10, a 10 km grid gets 40 points; an 80 km grid would get 5 and is raised
            // to 10 below. The cap at 1.0e9 keeps the rounding within int32_t.
            const int32_t scaled =
                size > 0.0f ? nint(std::min(40.0f * static_cast<float>(mgmin) / size, 1.0e9f)) : mgmin;
            rng.mgmin_save(kg) = std::max(mgmin, scaled);
        }
    }

    for (int32_t kg = 1; kg <= ngrd; ++kg) {
        // The box starts inside out so that the first position sets both ends. If none falls on
        // the grid, the extent is negative, the minimum or earlier size decides, and the centre is
        // the middle of the grid.
        rng.lxmax(kg) = 1;
        rng.lxmin(kg) = grid(kg, 1).nx;
        rng.lymax(kg) = 1;
        rng.lymin(kg) = grid(kg, 1).ny;
    }

    const int64_t np = std::min<int64_t>({kpm, xpos.ubound(0), ypos.ubound(0), pgrd.ubound(0)});
    for (int64_t kp = 1; kp <= np; ++kp) {
        const int32_t kgp = pgrd(kp);
        if (kgp < 1 || kgp > ngrd) continue;
        for (int32_t kg = 1; kg <= ngrd; ++kg) {
            float xpt = xpos(kp), ypt = ypos(kp);
            if (kg != kgp) to_grid(kgp, xpos(kp), ypos(kp), kg, xpt, ypt);
            // Must come before the casts, since converting a float that the integer type cannot
            // hold is undefined.
            if (!adv_placeable(xpt) || !adv_placeable(ypt)) continue;
            const int64_t i = static_cast<int64_t>(xpt), j = static_cast<int64_t>(ypt);
            const gset& g = grid(kg, 1);
            // The cell's upper corner i + 1 has to exist too, so a position exactly at nx is left
            // out.
            if (!(0 < i && i < g.nx && 0 < j && j < g.ny)) continue;
            // The box holds whole cells: x 12.3 extends it to points 12 and 13.
            rng.lxmax(kg) = std::max(rng.lxmax(kg), static_cast<int32_t>(i + 1));
            rng.lxmin(kg) = std::min(rng.lxmin(kg), static_cast<int32_t>(i));
            rng.lymax(kg) = std::max(rng.lymax(kg), static_cast<int32_t>(j + 1));
            rng.lymin(kg) = std::min(rng.lymin(kg), static_cast<int32_t>(j));
        }
    }

    for (int32_t kg = 1; kg <= ngrd; ++kg) {
        const gset& g = grid(kg, 1);
        const int32_t nx = g.nx, ny = g.ny;
        // Margin: twice the cells the fastest element crosses in one data
        // interval, at least 2.
        const float r = g.size > 0.0f
                            ? static_cast<float>(drec(kg, 1).delta) * umax / g.size
                            : 0.0f;
        // With an interval of 60 minutes, umax 1.2 and 40 km spacing, r is 1.8 and the margin is
        // 3.6 rounded to 4.
        const int32_t margin = r <= 1.0f ? 2 : nint(std::min(2.0f * r, 1.0e9f));
        // A box from 12 to 20 with margin 4 needs 8 + 4 + 3 = 15 points.
        int32_t lxr = std::max({g.lxr, rng.mgmin_save(kg), rng.lxmax(kg) - rng.lxmin(kg) + margin + 3});
        int32_t lyr = std::max({g.lyr, rng.mgmin_save(kg), rng.lymax(kg) - rng.lymin(kg) + margin + 3});
        int32_t lx1 = 1, ly1 = 1;
        float lxc = 0.0f, lyc = 0.0f;
        // Both directions must stay within three quarters; if one exceeds it, the grid is taken
        // whole in both, with the corner left at 1, 1.
        if (lxr <= nint(0.75f * static_cast<float>(nx)) && lyr <= nint(0.75f * static_cast<float>(ny))) {
            lxc = static_cast<float>(rng.lxmax(kg) + rng.lxmin(kg)) * 0.5f;
            // For that box the centre is 16 and the corner 16 - 7.5 = 8.5, rounded to 9.
            lx1 = std::max(1, nint(lxc - static_cast<float>(lxr) * 0.5f));
            // Shifts a sub-grid that would pass the far edge back inside: with nx 100 and lxr 15,
            // a corner at 90 moves to 85.
            if (lx1 + lxr > nx) lx1 = std::max(1, nx - lxr);
            lyc = static_cast<float>(rng.lymax(kg) + rng.lymin(kg)) * 0.5f;
            ly1 = std::max(1, nint(lyc - static_cast<float>(lyr) * 0.5f));
            if (ly1 + lyr > ny) ly1 = std::max(1, ny - lyr);
        } else {
            lxr = nx;
            lxc = static_cast<float>(nx + 1) * 0.5f;
            lyr = ny;
            lyc = static_cast<float>(ny + 1) * 0.5f;
        }
        for (int32_t kt = 0; kt <= mtim; ++kt) {
            gset& e = grid(kg, kt);
            e.lxr = lxr;
            e.lyr = lyr;
            e.lx1 = lx1;
            e.ly1 = ly1;
            e.lxc = lxc;
            e.lyc = lyc;
            // The placement may have changed, so data read for the former sub-grid no longer count
            // as loaded.
            e.datload = false;
        }
        write_if_open(funits::kMessage, message_line(" NOTICE advrng: (kg , mgmin, xyr,xy1) - ")
                                            << kg << rng.mgmin_save(kg) << lxr << lyr << lx1 << ly1);
    }
}

}  // namespace karv
