// Meteorology at the element's start position and time: the start-of-step
// profiles in metz, the mixed-layer depth, the top of convective
// redistribution and, for RAMS data, the level index among the data levels.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>

#include "advection/advint.h"
#include "advection/advmet.h"
#include "advection/advsections.h"
#include "common/defgrid.h"
#include "common/format.h"
#include "common/metval.h"
#include "common/stop.h"
#include "common/streams.h"
#include "metinput/metinp.h"
#include "metinput/wrfeta.h"

namespace karv {

namespace {

float lerp(float a, float b, float tf) { return a + (b - a) * tf; }

// RAMS level index of the internal coordinate zz among the data-level
// heights h (m, increasing upward; h[0] the surface).
float rams_level_index(float zz, float zmdl, const float (&h)[mlvl]) {
    const float z1z = (1.0f - std::min(zz, 1.0f)) * zmdl;
    int32_t kz = 1;
    while (kz < mlvl && z1z > h[kz - 1]) ++kz;
    kz -= 1;
    float frac;
    if (kz > 0) {
        frac = (z1z - h[kz - 1]) / (h[kz] - h[kz - 1]);
    } else {
        // On or below the lowest data level; a surface at height 0 puts an
        // element on the ground at index 0 rather than 0/0.
        if (h[0] == 0.0f) return 0.0f;
        frac = z1z / h[0];
    }
    return static_cast<float>(static_cast<double>(kz) + static_cast<double>(frac) - 1.0);
}

}  // namespace

void advpnt_start(AdvCall& c) {
    metval_t& mv = metval;
    const int32_t kg = c.kg, k1 = c.k1, k2 = c.k2, nlvl = c.nlvl;
    const bool g = c.global;
    const int32_t nxp = c.nxp, nyp = c.nyp;

    c.xx = c.xp - static_cast<float>(c.lx1) + 1.0f;
    c.yy = c.yp - static_cast<float>(c.ly1) + 1.0f;
    const float xx = c.xx, yy = c.yy, zz = c.zp;

    if (std::fabs(c.dm) <= FLT_MIN) stop("ADVPNT: DM == 0. STOP.");
    const float tf = static_cast<float>(std::abs(c.jet - mv.mtime[0])) /
                     static_cast<float>(std::abs(mv.mtime[1] - mv.mtime[0]));
    c.tf = tf;

    // Duration of convective redistribution: a whole data interval at its
    // start, the rest of the interval at the start of sampling.
    if (std::fabs(tf) <= FLT_MIN) c.convdur1 = c.dm;
    if (c.jet == c.conc(1).start.macc)
        c.convdur1 = static_cast<float>(std::lround(static_cast<double>(c.dm) * static_cast<double>(1.0f - tf)));

    const float xn = std::round(xx), yn = std::round(yy);  // nearest grid point
    const float xl = std::trunc(xx), yl = std::trunc(yy);  // lower-left grid point
    // Each position's cell is found once for every array and both slots.
    static ColumnCache cols;
    cols.begin(nlvl);
    auto spot = [&](float x, float y) { return GridSpot(x, y, g, nxp, nyp, mv.u.extent(0), mv.u.extent(1)); };
    const GridSpot sn = spot(xn, yn), sx = spot(xx, yy);
    auto at3 = [&](Array<float, 5>& a, int32_t slot, const GridSpot& at, float z) {
        return at.at(block(a, slot, kg), z);
    };
    auto at2 = [&](field2<float> f, float x, float y) {
        float s = 0.0f;
        adv2nt(f, x, y, s, g, nxp, nyp);
        return s;
    };

    float tmp_mu = 0.0f;
    if (!c.ramsflg) {
        float mu1 = 0.0f, mu2 = 0.0f;
        // The columns of every level, each interpolated once; [0] slot k1, [1] slot k2.
        struct Col {
            const float* s[2] = {nullptr, nullptr};
        };
        auto col = [&](Array<float, 5>& a, const GridSpot& at) {
            const auto [c1, c2] = cols.columns(at, block(a, k1, kg), block(a, k2, kg));
            return Col{{c1, c2}};
        };
        auto t3 = [&](const Col& a, int32_t k) { return lerp(a.s[0][k - 1], a.s[1][k - 1], tf); };
        const Col ctl = col(mv.tl, sn), csigw = col(mv.sigw, sn);
        // Temperature and humidity only for a caller that reads them.
        const bool moist = c.needs.start_moist;
        const Col cd = col(mv.d, sx);
        const Col ct = moist ? col(mv.t, sx) : Col{}, cq = moist ? col(mv.q, sx) : Col{};
        const Col cdm = col(mv.dmass, spot(xl, yl));
        Col cu, cv, calt, calt_n;
        if (c.awrfflg || c.fluxflg) {
            cu = col(mv.u, spot(xx + stagger.sux, yy + stagger.suy));
            cv = col(mv.v, spot(xx + stagger.svx, yy + stagger.svy));
        } else {
            cu = col(mv.u, sx);
            cv = col(mv.v, sx);
        }
        if (c.vcoord == 2) {
            calt = col(mv.tlrams, sx);
            calt_n = col(mv.tlrams, sn);
        }
        c.node_cols = true;
        c.node_x = xn;
        c.node_y = yn;
        c.node_kg = kg;
        for (int32_t kl = 1; kl <= nlvl; ++kl) {
            bset& z = c.metz(kl);
            c.tlk1(kl) = ctl.s[0][kl - 1];
            c.tlk2(kl) = ctl.s[1][kl - 1];
            c.sigwk1(kl) = csigw.s[0][kl - 1];
            c.sigwk2(kl) = csigw.s[1][kl - 1];

            if (c.fluxflg) {
                // Mass-flux winds are read from slot k2 in either direction
                // of time, here at the start; the integration takes the
                // later data time instead (slot k1 backward). The start
                // profile is kept as the data kind defines it.
                z.uuprev = cu.s[1][kl - 1];
                z.vvprev = cv.s[1][kl - 1];
            } else {
                z.uuprev = t3(cu, kl);
                z.vvprev = t3(cv, kl);
            }

            const float dens1 = cd.s[0][kl - 1], dens2 = cd.s[1][kl - 1];
            z.densprev = lerp(dens1, dens2, tf);
            if (moist) {
                z.tempprev = t3(ct, kl);
                z.rhfrprev = t3(cq, kl);
            }
            z.dmassprev = t3(cdm, kl);

            // The density (or column-mass) tendency over the signed interval.
            if (c.vcoord == 1) {
                z.dmassprev += ((dens2 - dens1) / ((dens1 + dens2) / 2.0f)) / c.dm;
            } else if (c.vcoord == 2) {
                if (kl == 1) {
                    mu1 = at2(plane(mv.mu, k1, kg), xx, yy);
                    mu2 = at2(plane(mv.mu, k2, kg), xx, yy);
                    c.meto.muprev = lerp(mu1, mu2, tf);
                    tmp_mu = lerp(at2(plane(mv.mu, k1, kg), xn, yn), at2(plane(mv.mu, k2, kg), xn, yn), tf);
                }
                z.dmassprev += ((mu2 - mu1) / ((mu1 + mu2) / 2.0f)) / c.dm;
                z.alt0prev = t3(calt, kl);
                c.tmp_alt0(kl) = t3(calt_n, kl);
            }
            if (c.back) z.dmassprev = -z.dmassprev;
        }
    } else {
        const float xh = xx - 0.5f, yh = yy - 0.5f;
        if (xx >= static_cast<float>(c.nxs))
            write_line(funits::kStdout, FreeLine() << "advpnt: X1 off grid, >NXS" << xh);
        if (yy >= static_cast<float>(c.nys))
            write_line(funits::kStdout, FreeLine() << "advpnt: Y1 off grid, >NYS" << yh);
        if (xh <= 1.0f) write_line(funits::kStdout, FreeLine() << "advpnt: XX1 off grid, <1.0" << xh);
        if (yh <= 1.0f) write_line(funits::kStdout, FreeLine() << "advpnt: YY1 off grid, <1.0" << yh);

        const int32_t kn = (tf >= 0.5f) ? k2 : k1;  // the nearer slot
        const GridSpot su = spot(xh, yn), sv = spot(xn, yh);
        for (int32_t kl = 1; kl <= nlvl; ++kl) {
            const float zk = static_cast<float>(kl);
            bset& z = c.metz(kl);
            const float tl = at3(mv.tlrams, kn, sn, zk);
            z.tlprev = tl < 0.0f ? 0.0f : tl;
            z.sigwprev = at3(mv.sigwrams, kn, sn, zk);
            const float dens1 = at3(mv.d, k1, sn, zk), dens2 = at3(mv.d, k2, sn, zk);
            z.densprev = lerp(dens1, dens2, tf);
            z.tempprev = lerp(at3(mv.t, k1, sn, zk), at3(mv.t, k2, sn, zk), tf);
            z.rhfrprev = lerp(at3(mv.q, k1, sn, zk), at3(mv.q, k2, sn, zk), tf);
            // Winds on the staggered points, stored times the density.
            z.uuprev = at3(mv.u, k2, su, zk) / dens2;
            z.vvprev = at3(mv.v, k2, sv, zk) / dens2;
            const float dmass = at3(mv.dmass, k2, sn, zk);
            z.dmassprev = 2.0f * dmass / (dens1 + dens2) + ((dens2 - dens1) / ((dens1 + dens2) / 2.0f)) / c.dm;
            if (c.back) z.dmassprev = -z.dmassprev;
        }
    }

    // Mixed-layer depth and top of convective redistribution.
    float zmlk1 = 0.0f, zmlk2 = 0.0f, z1 = 0.0f, z2 = 0.0f;
    adv3ntzml(slot_section(mv.zi, k1, kg), xn, yn, 1.0f, zmlk1, g, nxp, nyp);
    adv3ntzml(slot_section(mv.zi, k2, kg), xn, yn, 1.0f, zmlk2, g, nxp, nyp);
    c.meto.zmlprev = lerp(zmlk1, zmlk2, tf);
    adv3ntzloc(slot_section(mv.zloc, k1, kg), xx, yy, 1.0f, z1, g, nxp, nyp);
    adv3ntzloc(slot_section(mv.zloc, k2, kg), xx, yy, 1.0f, z2, g, nxp, nyp);
    c.meto.zlocprev = (tf <= 0.5f) ? z1 : z2;

    // Heights of the internal levels above the ground at the element.
    if (c.vcoord == 2) {
        float zagl = 0.0f;
        eta2agl(c.zsg(1), zagl, tmp_mu, c.tmp_alt0, c.zsg, nlvl, c.zsg_full, c.dzsg_full, c.zlvls, c.zfull, true);
    } else {
        c.zgrd = at2(plane(mv.zt, kg), xn, yn);
        for (int32_t kk = 1; kk <= nlvl; ++kk) c.zlvls(kk) = (c.zmdl - c.zgrd) * (1.0f - c.zsg(kk));
    }

    if (c.kmix0 < 0) c.meto.zmlprev = snap_to_level(c.meto.zmlprev, c.zlvls, nlvl);
    if (!c.ramsflg) {
        match_turbulence(c.meto.zmlprev, zmlk1, zmlk2, tf, c.zlvls, nlvl, c.tlk1, c.tlk2, c.sigwk1, c.sigwk2, c.metz,
                         true);
    } else {
        c.meto.zndx = rams_level_index(zz, c.zmdl, drec(kg, c.kt1).height);
    }
}

}  // namespace karv
