// The integration of one advection call by the element's mode, the new
// position and its latitude-longitude; the meteorology at the new position;
// the end of the call.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "advection/adviec.h"
#include "advection/advint.h"
#include "advection/advmet.h"
#include "advection/advsections.h"
#include "common/defgrid.h"
#include "common/format.h"
#include "common/metval.h"
#include "common/streams.h"
#include "metinput/gblgrid.h"
#include "metinput/metinp.h"
#include "metinput/wrfeta.h"

namespace karv {

namespace {

void to_message(const FreeLine& l) { write_if_open(funits::kMessage, l); }

}  // namespace

// Works on copies of the position: c.xx and c.yy in sub-grid units, which advpnt_start must have
// set, and zz. xp, yp and zp are written only after the last check, so an element terminated here
// keeps its start position in them, while kg becomes 0 through advpnt_end.
void advpnt_integrate(AdvCall& c) {
    metval_t& mv = metval;
    aset& meto = c.meto;
    const int32_t kg = c.kg;
    const int32_t hdwpx = acting_mode(c.hdwp);
    float zz = c.zp;

    if (hdwpx <= 4) {
        // Height above the ground at the start, over the element's own terrain.
        float zagl = 0.0f;
        if (c.vcoord == 2) {
            Array<float> alt0(c.nlvl);
            for (int32_t k = 1; k <= c.nlvl; ++k) alt0(k) = c.metz(k).alt0prev;
            eta2agl(zz, zagl, meto.muprev, alt0, c.zsg, c.nlvl, c.zsg_full, c.dzsg_full, c.zlvls, c.zfull, true);
        } else {
            // The vertical coordinate is 1 at the ground and falls with height: zz 0.9 with zmdl
            // 10000 and zgrd 500 gives 0.1 * 9500 = 950 m.
            zagl = (1.0f - zz) * (c.zmdl - c.zgrd);
        }
        bool dead = false;
        adviec(mv, kg, c.k1, c.k2, c.nlvl, mv.mtime, c.jet, c.zmdl, c.xx, c.yy, zz, meto.zndx, c.dt, c.tratio, c.back,
               c.global, c.nxp, c.nyp, zagl, c.zlvls(1), c.wwout, c.awrfflg, c.fluxflg, c.zsg, c.ramsflg, dead,
               c.vcoord);
        if (dead) {
            to_message(message_line(" NOTICE advpnt: dead particle with xx,yy,zz,kg=") << c.xx << c.yy << zz << kg);
            advpnt_end(c);
            return;
        }
    } else if (hdwpx == 5) {
        // Mode 5 is handed no vertical coordinate, so zz keeps its start value.
        advsfc(mv, kg, c.k1, c.k2, mv.mtime, c.jet, c.xx, c.yy, c.dt, c.global, c.nxp, c.nyp);
    } else if (hdwpx == 6) {
        adviso(mv, kg, c.zsg, c.k1, c.k2, c.nlvl, mv.mtime, c.jet, c.zmdl, c.xx, c.yy, zz, meto.zndx, c.dt, c.tratio,
               c.global, c.nxp, c.nyp, meto.uvel, meto.vvel, c.ramsflg, c.vcoord);
    } else {
        to_message(message_line(" NOTICE advpnt: invalid HDWP/INITD option - ") << c.hdwp);
        advpnt_end(c);
        return;
    }

    // xp and yp still hold the start position here. ubar is the larger displacement in grid cells
    // per minute and must be taken before the wrap below: going from x 359.5 to 361.5 on 360
    // points in 10 minutes gives 0.2, while the wrapped 1.5 would give 35.8.
    const float x0 = c.xp - static_cast<float>(c.lx1) + 1.0f, y0 = c.yp - static_cast<float>(c.ly1) + 1.0f;
    c.ubar = std::max(std::fabs(c.xx - x0), std::fabs(c.yy - y0)) / std::fabs(c.dt);

    // A position that is not finite lies on no grid, global or not.
    const bool finite = std::isfinite(c.xx) && std::isfinite(c.yy) && std::isfinite(zz);
    if (c.global && finite) {
        // Around the globe in x; reflected at the poles in y.
        const float nx = static_cast<float>(c.nxp), ny = static_cast<float>(c.nyp);
        // Brings x into the range from 1 to below nx + 1: with nx 360, 361.5 becomes 1.5 and 0.4
        // becomes 360.4. One shift is enough for an overshoot of less than a full circuit.
        if (c.xx >= nx + 1.0f) c.xx -= nx;
        if (c.xx < 1.0f) c.xx += nx;
        if (c.yy > ny) c.yy = 2.0f * ny - c.yy;
        if (c.yy < 1.0f) c.yy = 2.0f - c.yy;
    } else {
        // The staggered wind points must stay on the sub-grid too.
        const stagger_t& s = stagger;
        const float xmin = std::min({c.xx, c.xx + s.sux, c.xx + s.svx});
        float xmax = std::max({c.xx, c.xx + s.sux, c.xx + s.svx});
        const float ymin = std::min({c.yy, c.yy + s.suy, c.yy + s.svy});
        float ymax = std::max({c.yy, c.yy + s.suy, c.yy + s.svy});
        // The upper limits are one cell tighter for these data: with nxs 50 and no stagger offset,
        // x 49.5 counts as 50.5 and ends the element.
        if (c.geosflg) {
            xmax += 1.0f;
            ymax += 1.0f;
        }
        // The finite test is needed besides the limits because it also covers zz, which the x and
        // y comparisons do not look at.
        if (!(finite && xmin >= 1.0f && ymin >= 1.0f && xmax <= static_cast<float>(c.nxs) &&
              ymax <= static_cast<float>(c.nys))) {
            to_message(message_line(" NOTICE advpnt: particle with xx_min, xx_max, yy_min, yy_max ")
                       << xmin << xmax << ymin << ymax);
            to_message(message_line(" off subgrid for kg,nxs,nys ") << kg << c.nxs << c.nys);
            write_line(funits::kStdout,
                       message_line(" NOTICE advpnt: after adviec, terminated particle with xx_min, xx_max, yy_min, yy_max ")
                           << xmin << xmax << ymin << ymax);
            write_line(funits::kStdout, message_line(" off subgrid for kg,nxs,nys ") << kg << c.nxs << c.nys);
            advpnt_end(c);
            return;
        }
    }

    // Back to full-grid units, undoing the shift of the start section: with lx1 11, sub-grid 5.5
    // is full-grid 15.5.
    c.xp = c.xx + static_cast<float>(c.lx1) - 1.0f;
    c.yp = c.yy + static_cast<float>(c.ly1) - 1.0f;
    // A value above 1 would lie below the ground. The bound at the model top follows only in
    // advpnt_finish.
    c.zp = std::min(zz, 1.0f);
    grid2ll(kg, c.kt1, c.xp, c.yp, meto.plat, meto.plon);
    // dt is added with its sign and rounded to whole minutes, halves away from zero. advpnt_newpos
    // reads the data at this time.
    c.jtime = c.jet + static_cast<int32_t>(std::lround(c.dt));
}

// Needs xx, yy and jtime from advpnt_integrate. It repeats the start section's steps at the new
// place and time, overwriting the work profiles in c, and writes the end-of-step values beside the
// start values in metz and meto.
void advpnt_newpos(AdvCall& c) {
    metval_t& mv = metval;
    aset& meto = c.meto;
    const int32_t kg = c.kg, k1 = c.k1, k2 = c.k2, nlvl = c.nlvl;
    const bool g = c.global;
    const int32_t nxp = c.nxp, nyp = c.nyp;
    const mset& dr = drec(kg, c.kt1);
    const int32_t fhour[2] = {mv.fhour(k1, kg), mv.fhour(k2, kg)};

    advmet(c.metz, meto, c.back, c.vmix, c.cdep, c.rdep, c.traj, c.xx, c.yy, c.jtime, mv.mtime, dr.acycle, nlvl, fhour,
           c.ifhr, k1, k2, mv, kg, dr, g, nxp, nyp, c.ramsflg, c.ecmflg, c.awrfflg, c.fluxflg, c.vcoord, c.needs);
    const std::string& id = grid(kg, c.kt1).model_id;
    // The flux profiles are not interpolated in time: they come whole from one slot, k2 forward
    // and k1 backward.
    if (c.ramsflg || id.compare(0, 3, "ECX") == 0 || (c.awrfflg && (c.deepflg || c.shallflg)))
        advmetgrell(c.metz, c.xx, c.yy, mv, c.back ? k1 : k2, kg, nlvl, g, nxp, nyp);

    // Fraction of the data interval at the end of the step, not c.tf, which belongs to the start.
    // The absolute values serve both directions: with times 600 and 660, 615 gives 0.25, and with
    // 660 and 600, 645 does too. The start section has already stopped the run on an interval of
    // zero.
    const float tf = static_cast<float>(std::abs(c.jtime - mv.mtime[0])) /
                     static_cast<float>(std::abs(mv.mtime[1] - mv.mtime[0]));
    const float xn = std::round(c.xx), yn = std::round(c.yy);
    auto at3 = [&](Array<float, 5>& a, int32_t slot, float x, float y, float z) {
        float s = 0.0f;
        adv3nt(block(a, slot, kg), x, y, z, s, g, nxp, nyp);
        return s;
    };
    auto lerp = [tf](float a, float b) { return a + (b - a) * tf; };

    // The columns at the nearest grid point are those the start section
    // read when that point is the same (the data do not change in a call).
    const bool same_node = c.node_cols && c.node_kg == kg && c.node_x == xn && c.node_y == yn &&
                           mv.tl.extent(0) == mv.u.extent(0) && mv.tl.extent(1) == mv.u.extent(1);
    if (!c.ramsflg && !same_node) {
        // Each column interpolated once for all its levels.
        static ColumnCache cols;
        cols.begin(nlvl);
        const GridSpot sn(xn, yn, g, nxp, nyp, mv.tl.extent(0), mv.tl.extent(1));
        const auto [tl1, tl2] = cols.columns(sn, block(mv.tl, k1, kg), block(mv.tl, k2, kg));
        const auto [sw1, sw2] = cols.columns(sn, block(mv.sigw, k1, kg), block(mv.sigw, k2, kg));
        for (int32_t k = 1; k <= nlvl; ++k) {
            c.tlk1(k) = tl1[k - 1];
            c.tlk2(k) = tl2[k - 1];
            c.sigwk1(k) = sw1[k - 1];
            c.sigwk2(k) = sw2[k - 1];
        }
    }
    float zmlk1 = 0.0f, zmlk2 = 0.0f, z1 = 0.0f, z2 = 0.0f;
    adv3ntzml(slot_section(mv.zi, k1, kg), xn, yn, 1.0f, zmlk1, g, nxp, nyp);
    adv3ntzml(slot_section(mv.zi, k2, kg), xn, yn, 1.0f, zmlk2, g, nxp, nyp);
    // The depths of the two slots are kept apart from their blend, since match_turbulence scales
    // each slot's profile by that slot's own depth. Depths 800 and 1200 at tf 0.25 blend to 900.
    meto.zmlnext = lerp(zmlk1, zmlk2);
    adv3ntzloc(slot_section(mv.zloc, k1, kg), c.xx, c.yy, 1.0f, z1, g, nxp, nyp);
    adv3ntzloc(slot_section(mv.zloc, k2, kg), c.xx, c.yy, 1.0f, z2, g, nxp, nyp);
    // Taken from the nearer slot, not blended; at exactly 0.5 the first slot counts.
    meto.zlocnext = (tf <= 0.5f) ? z1 : z2;

    // The level index can be below 1 for an element under the first data level, so it is raised to
    // the lowest level.
    const float ztmp = std::max(meto.zndx, 1.0f);
    if (c.ramsflg) {
        // Takes the level above the truncated index, at most the top one: 3.4 reads level 4, and
        // 20.0 with nlvl 20 stays at 20.
        const float ztmpr = std::min(std::max(std::trunc(ztmp) + 1.0f, 1.0f), static_cast<float>(nlvl));
        meto.denslocal = lerp(at3(mv.d, k1, xn, yn, ztmpr), at3(mv.d, k2, xn, yn, ztmpr));
    } else {
        meto.denslocal = lerp(at3(mv.d, k1, c.xx, c.yy, ztmp), at3(mv.d, k2, c.xx, c.yy, ztmp));
    }

    if (c.vcoord == 2) {
        float mu1 = 0.0f, mu2 = 0.0f, zagl = 0.0f;
        adv2nt(plane(mv.mu, k1, kg), xn, yn, mu1, g, nxp, nyp);
        adv2nt(plane(mv.mu, k2, kg), xn, yn, mu2, g, nxp, nyp);
        for (int32_t k = 1; k <= nlvl; ++k)
            c.tmp_alt0(k) = lerp(at3(mv.tlrams, k1, xn, yn, static_cast<float>(k)),
                                 at3(mv.tlrams, k2, xn, yn, static_cast<float>(k)));
        // Called for the level heights it leaves in c.zlvls, which the steps below read; zagl
        // itself is not used afterwards.
        eta2agl(c.zsg(1), zagl, lerp(mu1, mu2), c.tmp_alt0, c.zsg, nlvl, c.zsg_full, c.dzsg_full, c.zlvls, c.zfull,
                true);
    } else {
        float zgrd = 0.0f;
        adv2nt(plane(mv.zt, kg), xn, yn, zgrd, g, nxp, nyp);
        for (int32_t k = 1; k <= nlvl; ++k) c.zlvls(k) = (1.0f - c.zsg(k)) * (c.zmdl - zgrd);
    }
    // Must come after the new zlvls and before match_turbulence, which scales the levels by this
    // depth.
    if (c.kmix0 < 0) meto.zmlnext = snap_to_level(meto.zmlnext, c.zlvls, nlvl);

    if (!c.ramsflg) {
        match_turbulence(meto.zmlnext, zmlk1, zmlk2, tf, c.zlvls, nlvl, c.tlk1, c.tlk2, c.sigwk1, c.sigwk2, c.metz,
                         false);
    } else {
        for (int32_t k = 1; k <= nlvl; ++k) {
            const float z = static_cast<float>(k);
            c.metz(k).tl = at3(mv.tl, k2, xn, yn, z);
            c.metz(k).sigw = at3(mv.sigwrams, k2, xn, yn, z);
        }
    }
}

void advpnt_finish(AdvCall& c) {
    // zp falls with height, so this maximum brings an element above the top level back down to it:
    // with a top value of 0.05, 0.03 becomes 0.05. Together with the cap at 1 it keeps zp between
    // the top level and the ground.
    c.zp = std::max(c.zp, c.zsg(c.nlvl));
    c.kret = 0;
}

}  // namespace karv
