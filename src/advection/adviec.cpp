/*
 * Moves one element through the gridded winds of two time slots, in grid cells horizontally and in
 * sigma vertically. Each move is a first guess with the wind at the start, followed by a
 * correction with the wind at the guessed place and time. adviec and adviso repeat this pair of
 * passes over sub-steps whose length is chosen from the first wind, while advsfc does it once for
 * the whole step. adviec follows all three wind components, advsfc only the horizontal fields uf
 * and vf, and adviso holds the element on a surface of constant mv.p. The grid offsets in stagger
 * and the height coefficients in zztokk are shared state that is only read here, so they must
 * match the loaded data beforehand.
 */
#include "advection/adviec.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "advection/advint.h"
#include "common/defgrid.h"
#include "common/format.h"
#include "common/records.h"
#include "common/streams.h"
#include "metinput/levels.h"
#include "metinput/metinp.h"

namespace karv {


namespace {

// Weight of the second slot at time t. Absolute values make it work in both directions: with slots
// at 180 and 0, running backward, t = 150 gives 30 / 180 = 0.17. The two slot times must differ,
// and the result is not clamped to 1.
float time_fraction(int32_t t, const int32_t (&mtime)[2]) {
    return static_cast<float>(std::abs(t - mtime[0])) / static_cast<float>(std::abs(mtime[1] - mtime[0]));
}

// Sub-step length (whole minutes, sign of the step) for a start wind that
// would cover delx cells in the whole step: a fraction tratio of a cell per
// sub-step, lowered until it divides the step.
int32_t substep(int32_t delt, int32_t idt, float delx, float tratio) {
    // With a 60-minute step, 2 cells of travel and a tratio of 0.75 this starts at 22 (from 22.5)
    // and is lowered to 20, giving three sub-steps of 0.67 cells. The minimum of one minute keeps
    // the remainder below defined, so a very strong wind may still cover more than tratio per
    // sub-step. delx must not be zero, which the callers ensure by testing it against tratio
    // first.
    int32_t d = std::max(1, static_cast<int32_t>(static_cast<float>(std::abs(delt)) * tratio / delx));
    while (std::abs(idt) % d != 0 && d > 1) --d;
    return idt < 0 ? -d : d;
}

// Sets zx to the fractional level index of height zt, for example 3.4 between levels 3 and 4.
void level_index(float zmdl, const Array<float>& zsg, int32_t nlvl, float zt, float& zx, int32_t vcoord) {
    ind_zsg(zmdl, zsg, nlvl, zt, zx, zztokk.aa, zztokk.bb, zztokk.cc, vcoord);
}

}  // namespace

// xx, yy, zz and zx are updated in place, and sub-steps already completed stay in them when a
// later one ends the move. dead is set when a wind is wanted at a place outside the arrays. wwout
// returns the mean vertical velocity of the two passes of the last sub-step, not of the whole
// step.
void adviec(metval_t& mv, int32_t kg, int32_t k1, int32_t k2, int32_t nlvl, const int32_t (&mtime)[2],
            int32_t jet, float zmdl, float& xx, float& yy, float& zz, float& zx, float dt, float tratio,
            bool back, bool global, int32_t nxp, int32_t nyp, float zagl, float zagl1, float& wwout,
            bool awrfflg, bool fluxflg, const Array<float>& zsg, bool ramsflg, bool& dead, int32_t vcoord) {
    const int64_t nxs = mv.u.extent(0), nys = mv.u.extent(1);
    // In each of these pairs element 0 is slot k1 and element 1 is slot k2, the same order as
    // mtime.
    const field3<float> u[2] = {block(mv.u, k1, kg), block(mv.u, k2, kg)};
    const field3<float> v[2] = {block(mv.v, k1, kg), block(mv.v, k2, kg)};
    const field3<float> w[2] = {block(mv.w, k1, kg), block(mv.w, k2, kg)};
    const field3<float> d[2] = {block(mv.d, k1, kg), block(mv.d, k2, kg)};
    const float fnlvl = static_cast<float>(nlvl);

    dead = false;
    float tf = time_fraction(jet, mtime);
    // Time is counted in whole minutes here. A dt shorter than one minute becomes 0, so the loop
    // does not run and the position stays as it was.
    const int32_t idt = static_cast<int32_t>(dt);
    int32_t delt = idt;
    int32_t tsum = 0;
    bool step = false;
    float xt = xx, yt = yy, zt = zz;

    // The loop ends exactly on idt because the sub-step divides it and has its sign. tsum grows in
    // the first pass, so the condition must be tested only after both passes.
    while (std::abs(tsum) < std::abs(idt)) {
        for (int ipass = 1; ipass <= 2; ++ipass) {
            // The first pass starts from the last corrected position. The second keeps xt, yt and
            // zt, which then hold the first guess.
            if (ipass == 1) {
                xt = xx;
                yt = yy;
                zt = zz;
            }
            // RAMS data keep the index in the data levels found at the start.
            if (!ramsflg) level_index(zmdl, zsg, nlvl, zt, zx, vcoord);
            // The lower limit is 0, not 1, so that an element beneath the first level keeps its
            // fraction for the wind interpolation, which also receives zagl and zagl1.
            zx = std::min(std::max(zx, 0.0f), fnlvl);

            float uu1 = 0, vv1 = 0, ww1 = 0, uu2 = 0, vv2 = 0, ww2 = 0;
            if (ramsflg) {
                // Winds on a staggered grid, stored times the density.
                const float xxt = xt - 0.5f, yyt = yt - 0.5f;
                // The half-cell shift means xt and yt must be at least 1.5 here, not just 1.
                if (xxt < 1.0f || yyt < 1.0f || static_cast<int64_t>(xt) > nxs || static_cast<int64_t>(yt) > nys) {
                    write_line(funits::kStdout, FreeLine()
                                                    << "subroutine adviec: xxt/xt and/or yyt/yt exceeds allowable limit:"
                                                    << xxt << xt << yyt << yt << nxs << nys);
                    dead = true;
                    return;
                }
                const float xxw = std::round(xt), yyw = std::round(yt);
                // The horizontal winds and the density are taken from one whole level without
                // vertical interpolation: zx = 3.4 gives level 4, and zx = nlvl is held at nlvl.
                const float zzz = static_cast<float>(std::min(std::max(static_cast<int32_t>(1.0f + zx), 1), nlvl));
                // Rounding can go past an edge that the truncation above let through: with nxs =
                // 100, xt = 100.6 truncates to 100 but rounds to 101.
                if (xxt < 1.0f || yyt < 1.0f || xxw > static_cast<float>(nxs) || yyw > static_cast<float>(nys)) {
                    write_line(funits::kStdout,
                               FreeLine() << "subroutine adviec: xxt/xxw and/or yyt/yyw exceeds allowable limit:"
                                          << xxt << xxw << yyt << yyw << nxs << nys);
                    dead = true;
                    return;
                }
                float uvw[2][3];
                for (int s = 0; s < 2; ++s) {
                    float dd = 0;
                    // Each component is read with its own shift: u half a cell back in x, v half a
                    // cell back in y, and the other coordinate at the nearest point. For xt =
                    // 10.3, u is read at x = 9.8 and v at x = 10.
                    adv3nt(u[s], xxt, yyw, zzz, uvw[s][0], global, nxp, nyp);
                    adv3nt(v[s], xxw, yyt, zzz, uvw[s][1], global, nxp, nyp);
                    adv3ntwind(zagl, zagl1, w[s], xxw, yyw, zx, uvw[s][2], global, nxp, nyp);
                    adv3nt(d[s], xxw, yyw, zzz, dd, global, nxp, nyp);
                    // Division by the density of the same slot turns the stored products back into
                    // velocities, so it has to come before the slots are combined.
                    for (float& c : uvw[s]) c /= dd;
                }
                uu1 = uvw[0][0], vv1 = uvw[0][1], ww1 = uvw[0][2];
                uu2 = uvw[1][0], vv2 = uvw[1][1], ww2 = uvw[1][2];
            } else if (awrfflg) {
                // The upper limits are tested with the offsets added, since u and v are read at
                // the shifted positions.
                if (xt < 1.0f || yt < 1.0f || xt + stagger.sux > static_cast<float>(nxs) ||
                    yt + stagger.svy > static_cast<float>(nys)) {
                    write_line(funits::kStdout,
                               FreeLine() << "subroutine adviec: xt/xt+sux and/or yt/yt+svy exceeds allowable limit:"
                                          << xt << xt + stagger.sux << yt << yt + stagger.svy << nxs << nys);
                    dead = true;
                    return;
                }
                // The vertical velocity lies on the layer tops, half a level up.
                const float zxw = std::min(zx + 0.5f, fnlvl);
                adv3ntwind(zagl, zagl1, u[0], xt + stagger.sux, yt + stagger.suy, zx, uu1, global, nxp, nyp);
                adv3ntwind(zagl, zagl1, v[0], xt + stagger.svx, yt + stagger.svy, zx, vv1, global, nxp, nyp);
                adv3ntwind(zagl, zagl1, w[0], xt, yt, zxw, ww1, global, nxp, nyp);
                adv3ntwind(zagl, zagl1, u[1], xt + stagger.sux, yt + stagger.suy, zx, uu2, global, nxp, nyp);
                adv3ntwind(zagl, zagl1, v[1], xt + stagger.svx, yt + stagger.svy, zx, vv2, global, nxp, nyp);
                adv3ntwind(zagl, zagl1, w[1], xt, yt, zxw, ww2, global, nxp, nyp);
            } else {
                if (xt < 1.0f || yt < 1.0f || xt > static_cast<float>(nxs) || yt > static_cast<float>(nys)) {
                    // On a global grid a position past the edge is no error; it goes on to
                    // GridSpot together with nxp and nyp.
                    if (!global) {
                        write_line(funits::kStdout,
                                   FreeLine() << "subroutine adviec: xt and/or yt exceeds allowable limit:" << xt
                                              << yt << nxs << nys);
                        dead = true;
                        return;
                    }
                }
                // One cell for the three winds of both slots.
                const GridSpot at(xt, yt, global, nxp, nyp, nxs, nys, true);
                uu1 = at.wind(zagl, zagl1, u[0], zx);
                vv1 = at.wind(zagl, zagl1, v[0], zx);
                ww1 = at.wind(zagl, zagl1, w[0], zx);
                uu2 = at.wind(zagl, zagl1, u[1], zx);
                vv2 = at.wind(zagl, zagl1, v[1], zx);
                ww2 = at.wind(zagl, zagl1, w[1], zx);
            }

            float uu, vv, ww;
            if (ramsflg || fluxflg) {
                // Mass-flux and RAMS winds are means over the data interval
                // that ends at the later data time: slot k1 backward, k2 forward.
                uu = back ? uu1 : uu2;
                vv = back ? vv1 : vv2;
                ww = back ? ww1 : ww2;
            } else {
                // tf belongs to the start of the sub-step in the first pass and to its end in the
                // second, because it is updated between the two.
                uu = uu1 + (uu2 - uu1) * tf;
                vv = vv1 + (vv2 - vv1) * tf;
                ww = ww1 + (ww2 - ww1) * tf;
            }

            if (ipass == 1) {
                // The sub-step length is chosen once, from the wind at the start of the whole
                // step. Later sub-steps keep it even if the wind grows, since a change in between
                // could make tsum miss idt.
                if (tsum == 0) {
                    const float delx = std::max(std::fabs(uu * static_cast<float>(delt)),
                                                std::fabs(vv * static_cast<float>(delt)));
                    if (delx > tratio) {
                        delt = substep(delt, idt, delx, tratio);
                        step = true;
                    }
                }
                // Taken only now because delt may just have been shortened.
                const float fdelt = static_cast<float>(delt);
                xt = xx + uu * fdelt;
                yt = yy + vv * fdelt;
                zt = zz + ww * fdelt;
                wwout = ww;
                // A sub-step that would leave the arrays ends the move where it began.
                if (step && !global &&
                    (xt < 1.0f || xt > static_cast<float>(nxs) || yt < 1.0f || yt > static_cast<float>(nys)))
                    return;
                // Time moves on before the second pass, so that its winds are those at the end of
                // the sub-step, where the first guess lies.
                tsum += delt;
                tf = time_fraction(jet + tsum, mtime);
            } else {
                const float fdelt = static_cast<float>(delt);
                // Half the sum equals the start plus the mean of both displacements: from 10,
                // winds of 0.05 and 0.07 cells per minute over 10 minutes give xt = 10.5 and then
                // (10 + 10.5 + 0.7) / 2 = 10.6.
                xx = (xx + xt + uu * fdelt) / 2.0f;
                yy = (yy + yt + vv * fdelt) / 2.0f;
                zz = (zz + zt + ww * fdelt) / 2.0f;
                wwout = (wwout + ww) / 2.0f;
            }
        }
    }
}

// One guess and one correction over the full dt, without sub-steps or a limit test of its own.
// Height is not touched.
void advsfc(metval_t& mv, int32_t kg, int32_t k1, int32_t k2, const int32_t (&mtime)[2], int32_t jet,
            float& xx, float& yy, float dt, bool global, int32_t nxp, int32_t nyp) {
    const field2<float> uf1 = plane(mv.uf, k1, kg), uf2 = plane(mv.uf, k2, kg);
    const field2<float> vf1 = plane(mv.vf, k1, kg), vf2 = plane(mv.vf, k2, kg);
    // Interpolates both slots at the given place, shifted by the offsets of each component, and
    // weights them with tf. It is called once for each pass.
    auto wind = [&](float x, float y, float tf, float& uu, float& vv) {
        float uu1 = 0, vv1 = 0, uu2 = 0, vv2 = 0;
        adv2nt(uf1, x + stagger.sux, y + stagger.suy, uu1, global, nxp, nyp);
        adv2nt(vf1, x + stagger.svx, y + stagger.svy, vv1, global, nxp, nyp);
        adv2nt(uf2, x + stagger.sux, y + stagger.suy, uu2, global, nxp, nyp);
        adv2nt(vf2, x + stagger.svx, y + stagger.svy, vv2, global, nxp, nyp);
        uu = uu1 + (uu2 - uu1) * tf;
        vv = vv1 + (vv2 - vv1) * tf;
    };
    float uu = 0, vv = 0;
    wind(xx, yy, time_fraction(jet, mtime), uu, vv);
    const float xt = xx + uu * dt, yt = yy + vv * dt;
    // Only the time is rounded to a whole minute; the displacements use dt as given.
    wind(xt, yt, time_fraction(jet + static_cast<int32_t>(std::lround(dt)), mtime), uu, vv);
    xx = (xx + xt + uu * dt) / 2.0f;
    yy = (yy + yt + vv * dt) / 2.0f;
}

// For each sub-step the value of mv.p at the element defines a surface, whose height and winds are
// worked out for the whole grid in both slots and then interpolated to the element. The vertical
// wind is not used. Since the value is read anew at the start of each sub-step, small height
// errors can shift the surface followed.
void adviso(metval_t& mv, int32_t kg, const Array<float>& zsg, int32_t k1, int32_t k2, int32_t nlvl,
            const int32_t (&mtime)[2], int32_t jet, float zmdl, float& xx, float& yy, float& zz, float& zx,
            float dt, float tratio, bool global, int32_t nxp, int32_t nyp, float uvel, float vvel,
            bool ramsflg, int32_t vcoord) {
    const int64_t nxs = mv.u.extent(0), nys = mv.u.extent(1);
    const int32_t ks[2] = {k1, k2};
    // Either component being non-zero replaces both data winds. With both zero the data winds are
    // used, so a prescribed calm cannot be requested.
    const bool fixed = uvel != 0.0f || vvel != 0.0f;
    // Height, u and v of each slot's pressure surface, column by column.
    Array<float, 3> ws(nxs, nys, 2), us(nxs, nys, 2), vs(nxs, nys, 2);
    const field3<float> wsec = section(ws), usec = section(us), vsec = section(vs);

    float tf = time_fraction(jet, mtime);
    const int32_t idt = static_cast<int32_t>(dt);
    int32_t delt = idt;
    int32_t tsum = 0;
    bool step = false;
    float xt = xx, yt = yy, zt = zz;

    while (std::abs(tsum) < std::abs(idt)) {
        for (int ipass = 1; ipass <= 2; ++ipass) {
            if (ipass == 1) {
                xt = xx;
                yt = yy;
                zt = zz;
            }
            if (!ramsflg) level_index(zmdl, zsg, nlvl, zt, zx, vcoord);
            // The lower limit is 1, unlike in adviec, because mv.p is read at this index and has
            // no value beneath its first level.
            zx = std::min(std::max(zx, 1.0f), static_cast<float>(nlvl));

            // The surface is built once per sub-step and serves both passes, so guess and
            // correction follow the same value pp.
            if (ipass == 1) {
                float pp1 = 0, pp2 = 0;
                adv3nt(block(mv.p, k1, kg), xt, yt, zx, pp1, global, nxp, nyp);
                adv3nt(block(mv.p, k2, kg), xt, yt, zx, pp2, global, nxp, nyp);
                const float pp = pp1 + (pp2 - pp1) * tf;
                for (int l = 1; l <= 2; ++l) {
                    const int32_t s = ks[l - 1];
                    for (int64_t j = 1; j <= nys; ++j) {
                        for (int64_t i = 1; i <= nxs; ++i) {
                            // Values of the first level stand unless a layer enclosing pp is
                            // found, for example where the surface lies beneath the lowest level.
                            ws(i, j, l) = zsg(1);
                            us(i, j, l) = fixed ? uvel : mv.u(i, j, 1, s, kg);
                            vs(i, j, l) = fixed ? vvel : mv.v(i, j, 1, s, kg);
                            for (int32_t k = 1; k <= nlvl - 1; ++k) {
                                const float pk = mv.p(i, j, k, s, kg), pk1 = mv.p(i, j, k + 1, s, kg);
                                // Expects values that fall with height. The half-open test gives a
                                // value equal to a level to one layer only and ensures pk1 < pk,
                                // so the division is defined. With pk = 900, pk1 = 850 and pp =
                                // 870, f is 0.6.
                                if (pk1 <= pp && pp < pk) {
                                    const float f = (pp - pk) / (pk1 - pk);
                                    ws(i, j, l) = zsg(k) + (zsg(k + 1) - zsg(k)) * f;
                                    if (!fixed) {
                                        const float uk = mv.u(i, j, k, s, kg), vk = mv.v(i, j, k, s, kg);
                                        us(i, j, l) = uk + (mv.u(i, j, k + 1, s, kg) - uk) * f;
                                        vs(i, j, l) = vk + (mv.v(i, j, k + 1, s, kg) - vk) * f;
                                    }
                                    // The search runs upward, so the lowest crossing counts if a
                                    // column has several.
                                    break;
                                }
                            }
                        }
                    }
                }
            }

            // View of one slot within the three-dimensional block, without a copy: slot 2 starts
            // ld * ny elements after slot 1.
            auto slot2 = [](const field3<float>& f, int l) {
                return field2<float>{f.p + (l - 1) * f.ld * f.ny, f.ld, f.ny};
            };
            float uu1 = 0, vv1 = 0, zs1 = 0, uu2 = 0, vv2 = 0, zs2 = 0;
            adv2nt(slot2(usec, 1), xt + stagger.sux, yt + stagger.suy, uu1, global, nxp, nyp);
            adv2nt(slot2(vsec, 1), xt + stagger.svx, yt + stagger.svy, vv1, global, nxp, nyp);
            // Heights are read at the position itself; only the winds take the stagger offsets.
            adv2nt(slot2(wsec, 1), xt, yt, zs1, global, nxp, nyp);
            adv2nt(slot2(usec, 2), xt + stagger.sux, yt + stagger.suy, uu2, global, nxp, nyp);
            adv2nt(slot2(vsec, 2), xt + stagger.svx, yt + stagger.svy, vv2, global, nxp, nyp);
            adv2nt(slot2(wsec, 2), xt, yt, zs2, global, nxp, nyp);
            const float uu = uu1 + (uu2 - uu1) * tf;
            const float vv = vv1 + (vv2 - vv1) * tf;
            const float zs = zs1 + (zs2 - zs1) * tf;

            if (ipass == 1) {
                if (tsum == 0) {
                    const float delx = std::max(std::fabs(uu * static_cast<float>(delt)),
                                                std::fabs(vv * static_cast<float>(delt)));
                    if (delx > tratio) {
                        delt = substep(delt, idt, delx, tratio);
                        step = true;
                    }
                }
                const float fdelt = static_cast<float>(delt);
                xt = xx + uu * fdelt;
                yt = yy + vv * fdelt;
                // The guess takes the height of the surface at the starting place, in place of a
                // displacement by a vertical wind.
                zt = zs;
                if (step && !global &&
                    (xt < 1.0f || xt > static_cast<float>(nxs) || yt < 1.0f || yt > static_cast<float>(nys))) {
                    // The rest of the step in one move; the sub-grid test then ends the element.
                    const float rest = dt - static_cast<float>(tsum);
                    xx = xx + uu * rest;
                    yy = yy + vv * rest;
                    zz = zs;
                    return;
                }
                tsum += delt;
                tf = time_fraction(jet + tsum, mtime);
            } else {
                const float fdelt = static_cast<float>(delt);
                xx = (xx + xt + uu * fdelt) / 2.0f;
                yy = (yy + yt + vv * fdelt) / 2.0f;
                // Both terms are already heights on the surface, at the start and at the guessed
                // end, so a plain mean is enough and the old zz does not enter: 0.85 and 0.84 give
                // 0.845.
                zz = (zt + zs) / 2.0f;
            }
        }
    }
}

}  // namespace karv
