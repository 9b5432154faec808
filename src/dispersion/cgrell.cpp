/*
 * Moves one element through one time step as a random walk over three side-by-side columns and the
 * boundaries between vertical boxes. It first turns the fluxes of each level into column areas,
 * signed speeds and outflow shares, then may shift the element to another column if its own has
 * shrunk, carries it to the first box boundary, and from there draws one outflow per boundary
 * until the time is used up. The fractions handed back through areapru and areaprd must come in
 * again at the element's next call, where they are the measure of that shrinking.
 */
#include "dispersion/cgrell.h"

#include <algorithm>
#include <cmath>

#include "common/random.h"
#include "common/streams.h"
#include "metinput/metinp.h"

namespace karv {

namespace {

// Work tables of one call, (column 1..3, level 1..nlvl), kept between calls.
struct Tables {
    // Largest level count allocated so far; the tables only grow, and each call refills levels
    // 1..nlvl before reading them.
    int32_t n = -1;
    Array<float> zproft, dzt;
    Array<float, 2> areaa, densm, fup, fdn, fdn1, fri, fle, pup, pdn, pri, ple, pto, wtt;

    void size(int32_t nlvl) {
        if (nlvl <= n) return;
        n = nlvl;
        zproft.allocate(nlvl + 1);
        dzt.allocate(nlvl);
        for (Array<float, 2>* a : {&areaa, &densm, &fup, &fdn, &fdn1, &fri, &fle, &pup, &pdn,
                                   &pri, &ple, &pto, &wtt})
            a->allocate(3, nlvl);
    }
};
// One set serves all calls, so two calls running at the same time would overwrite each other's
// values.
Tables tb;

}  // namespace

void cgrell(const Array<bset>& metz, float area, float& areapru, float& areaprd,
            int32_t nlvl, const Array<float>& zprofm, float z1, float& z2, int32_t& icndx1,
            int32_t& icndx2, int32_t& zx, float dt, bool back) {
    if (nlvl < 1) {
        z2 = z1;
        icndx2 = 2;
        zx = 1;
        return;
    }
    tb.size(nlvl);
    Array<float>& zproft = tb.zproft;
    Array<float>& dzt = tb.dzt;
    auto& areaa = tb.areaa;

    // Boxes: box k spans zproft(k) to zproft(k+1), midway between levels;
    // the top box is as deep as the one below it.
    zproft(1) = zprofm(1) * 0.5f;
    for (int32_t k = 2; k <= nlvl; ++k) zproft(k) = (zprofm(k - 1) + zprofm(k)) / 2.0f;
    for (int32_t k = 1; k < nlvl; ++k) dzt(k) = zproft(k + 1) - zproft(k);
    dzt(nlvl) = nlvl > 1 ? dzt(nlvl - 1) : zproft(1) * 2.0f;
    zproft(nlvl + 1) = zproft(nlvl) + dzt(nlvl);

    for (int32_t k = 1; k <= nlvl; ++k) {
        const bset& m = metz(k);
        areaa(1, k) = (m.raup1 + m.raup2) * area;
        areaa(2, k) = (1.0f - m.raup1 - m.raup2 - m.radn1) * area;
        areaa(3, k) = m.radn1 * area;
        const float dm = k < nlvl ? (m.dens + metz(k + 1).dens) / 2.0f : m.dens;
        const float cup = std::fabs(m.cfxup1) + std::fabs(m.cfxup2);
        const float cdn = std::fabs(m.cfxdn1);
        const float dup = std::fabs(m.dfxup1) + std::fabs(m.dfxup2);
        const float eup = std::fabs(m.efxup1) + std::fabs(m.efxup2);
        const float ddn = std::fabs(m.dfxdn1), edn = std::fabs(m.efxdn1);
        // Column exchange runs 1-2-3: fri moves the element to the next higher column, fle to the
        // next lower. Forward, detrainment leaves a draft for the environment and entrainment
        // enters it. Backward, the vertical signs flip and the two swap roles.
        if (!back) {
            tb.fup(1, k) = cup;
            tb.fdn(1, k) = 0.0f;
            tb.fup(3, k) = 0.0f;
            tb.fdn(3, k) = -cdn;
            tb.fri(1, k) = dup;
            tb.fri(2, k) = edn;
            tb.fle(2, k) = eup;
            tb.fle(3, k) = ddn;
        } else {
            tb.fup(1, k) = 0.0f;
            tb.fdn(1, k) = -cup;
            tb.fup(3, k) = cdn;
            tb.fdn(3, k) = 0.0f;
            tb.fri(1, k) = eup;
            tb.fri(2, k) = ddn;
            tb.fle(2, k) = dup;
            tb.fle(3, k) = edn;
        }
        // The outer columns have no exchange outward, which keeps the walk's column number within
        // 1..3.
        tb.fri(3, k) = 0.0f;
        tb.fle(1, k) = 0.0f;
        // The environment carries the flux that balances the drafts.
        const float x = -(tb.fup(1, k) + tb.fup(3, k) + tb.fdn(1, k) + tb.fdn(3, k));
        tb.fup(2, k) = x < 0.0f ? 0.0f : x;
        tb.fdn(2, k) = x < 0.0f ? x : 0.0f;
        for (int32_t i = 1; i <= 3; ++i) tb.densm(i, k) = dm;
    }
    for (int32_t k = 1; k <= nlvl; ++k) {
        for (int32_t i = 1; i <= 3; ++i) {
            const float up = tb.fup(i, k), dn = tb.fdn(i, k);
            // Flux over density, scaled from the cell to the column's share of its area, gives the
            // speed. At most one of up and dn is nonzero in a column, so the sum below is one
            // signed speed.
            const float wup = up >= 1.0e-8f ? up * area / (areaa(i, k) * tb.densm(i, k)) : 0.0f;
            const float wdn = dn <= -1.0e-8f ? dn * area / (areaa(i, k) * tb.densm(i, k)) : 0.0f;
            tb.wtt(i, k) = wup + wdn;
            // The way down from boundary k leads through box k-1, so its flux is taken from there;
            // boundary 1 has no way down.
            tb.fdn1(i, k) = k > 1 ? tb.fdn(i, k - 1) : 0.0f;
            const float ft = std::fabs(tb.fdn1(i, k)) + up + tb.fri(i, k) + tb.fle(i, k);
            if (ft != 0.0f) {
                tb.pup(i, k) = up / ft;
                tb.pdn(i, k) = std::fabs(tb.fdn1(i, k)) / ft;
                tb.pri(i, k) = tb.fri(i, k) / ft;
                tb.ple(i, k) = tb.fle(i, k) / ft;
            } else {
                tb.pup(i, k) = tb.pdn(i, k) = tb.pri(i, k) = tb.ple(i, k) = 0.0f;
            }
            // About 1 where the box has an outflow and exactly 0 where it has none, which is the
            // case tested before the first move.
            tb.pto(i, k) = tb.pup(i, k) + tb.pdn(i, k) + tb.pri(i, k) + tb.ple(i, k);
        }
    }

    // The first level at or above the element, within the column.
    int32_t izndxt = 1;
    // With levels 10, 30 and 60, a height of 25 or 30 gives 2, and 80 gives 3, the top level.
    for (int32_t k = nlvl; k >= 1; --k) {
        if (z1 > zprofm(k)) {
            izndxt = std::min(k + 1, nlvl);
            break;
        }
    }
    // Below the lowest boundary nothing moves and the stored fractions stay as they came.
    // Returning here also ensures that izndxt - 1 is at least 1 in the first move.
    if (izndxt == 1 && z1 <= zproft(1)) {
        z2 = z1;
        icndx2 = 2;
        zx = 1;
        return;
    }

    if (icndx1 < 1 || icndx1 > 3) icndx1 = 2;

    // A column that shrank since the element's last step may push it out.
    const float areanow = areaa(icndx1, izndxt) / area;
    const float areapr = icndx1 == 1 ? areapru : icndx1 == 3 ? areaprd : 1.0f - areaprd - areapru;
    if (areanow > 1.0e-4f && areapr > areanow) {
        const float rand = ran3(1);
        // The element stays with the chance areanow / areapr: a column shrunk from 0.2 to 0.1
        // keeps half of its elements.
        if (rand > areanow / areapr) {
            if (icndx1 != 2) {
                icndx1 = 2;
            } else {
                // Stretches the rest of the same draw to 0..1, so no second number is used: with a
                // ratio of 0.5, 0.8 becomes 0.6. It is compared with the updraft's share of the
                // area the environment lost: if that fell from 0.9 to 0.8 while the updraft grew
                // from 0.05 to 0.12, the share is 0.7 and the element goes to the updraft.
                const float randn = (rand - areanow / areapr) / ((areapr - areanow) / areapr);
                const float up_now = areaa(1, izndxt) / area;
                const float pdtrup =
                    up_now < 1.0e-4f ? 0.0f : (up_now - areapru) / ((1.0f - areanow) - (1.0f - areapr));
                icndx1 = randn < pdtrup ? 1 : 3;
            }
        }
    }
    int32_t c = icndx1;

    auto finish = [&] {
        // A move that ends above the top level can leave zx at nlvl + 1.
        zx = std::clamp(zx, 1, nlvl);
        areapru = areaa(1, zx) / area;
        areaprd = areaa(3, zx) / area;
    };
    auto stay = [&](int32_t level) {
        z2 = z1;
        icndx2 = 2;
        zx = level;
        finish();
    };

    if (tb.pto(c, izndxt) == 0.0f) {
        stay(izndxt);
        return;
    }

    // First move: straight to the end of the step, or to the box boundary
    // ahead where the walk begins.
    const float tt = 60.0f * std::fabs(dt);
    int32_t nstart = 0;
    float etime = 0.0f;
    zx = izndxt;
    // The element is in the upper part of box izndxt - 1 here, and in the lower part of box izndxt
    // otherwise; the speed of that box applies.
    if (z1 <= zproft(izndxt)) {
        const float w = tb.wtt(c, izndxt - 1);
        if (w > 0.0f) {
            etime = (zproft(izndxt) - z1) / std::fabs(w);
            if (etime < tt) {
                nstart = izndxt;
            } else {
                z2 = z1 + w * tt;
                zx = izndxt;
            }
        } else if (w < 0.0f) {
            etime = (z1 - zproft(izndxt - 1)) / std::fabs(w);
            if (etime < tt) {
                nstart = izndxt - 1;
            } else {
                z2 = z1 - std::fabs(w) * tt;
                // As in the other branches, zx becomes the level at or just above the new height.
                zx = z2 <= zprofm(izndxt - 1) ? izndxt - 1 : izndxt;
            }
        } else {
            stay(izndxt);
            return;
        }
    } else {
        const float w = tb.wtt(c, izndxt);
        if (w > 0.0f) {
            etime = (zproft(izndxt + 1) - z1) / std::fabs(w);
            if (etime < tt) {
                nstart = izndxt + 1;
            } else {
                z2 = z1 + w * tt;
                zx = zprofm(izndxt) < z2 ? izndxt + 1 : izndxt;
            }
        } else if (w < 0.0f) {
            etime = (z1 - zproft(izndxt)) / std::fabs(w);
            if (etime < tt) {
                nstart = izndxt;
            } else {
                z2 = z1 - std::fabs(w) * tt;
                zx = izndxt;
            }
        } else {
            stay(izndxt);
            return;
        }
    }
    // Zero means that the step ended inside the first box; otherwise etime holds the time used to
    // reach boundary nstart.
    if (nstart == 0) {
        icndx2 = c;
        finish();
        return;
    }

    // Walk from box boundary to box boundary, leaving each box by one of its
    // outflows drawn in proportion to the fluxes.
    int32_t n = nstart;
    int32_t sideways = 0;
    // Leaving the top box upward ends the walk at the bottom of the top box.
    z2 = zproft(std::min(n, nlvl));
    while (etime <= tt && n <= nlvl) {
        icndx2 = c;
        z2 = zproft(n);
        const float rand = ran3(1);
        const float pl = tb.ple(c, n), pr = tb.pri(c, n), pu = tb.pup(c, n);
        // One draw is split into left, right, up and down. With shares 0.1, 0.2, 0.6 and 0.1, a
        // draw of 0.05 goes left, 0.25 right, 0.5 up and 0.95 down.
        if (rand < pl + pr) {
            // Sideways moves take no time; a box pair that only trades the
            // element sideways ends the walk as a box without outflow.
            if (++sideways > cgrell_max_sideways) {
                // stay() returns z1 as the final height, so the boundary reached has to be put
                // there first.
                z1 = z2;
                stay(n);
                return;
            }
            c += rand < pl ? -1 : 1;
            icndx1 = c;
            continue;
        }
        sideways = 0;
        if (rand < pl + pr + pu) {
            const float wv = std::fabs(tb.wtt(c, n));
            const float t = etime + dzt(n) / wv;
            // Written as a negation so that a NaN time also ends the step here; a zero speed makes
            // t infinite and leaves the element at the boundary.
            if (!(t <= tt)) {
                z2 = zproft(n) + (tt - etime) * wv;
                zx = z2 < zprofm(n) ? n : n + 1;
            }
            n += 1;
            // Boundary 1 has no downward share, so a draw gets here only when rounding leaves the
            // other shares just under 1, or when the box has no outflow and they are all 0.
            etime = t;
        } else if (n == 1) {
            write_if_open(funits::kZktMessage,
                          message_line("CGRELL: quickfix shallow convection"));
            icndx2 = 2;
            zx = 1;
            z2 = zproft(1);
            finish();
            return;
        } else {
            const float wv = std::fabs(tb.wtt(c, n - 1));
            const float t = etime + dzt(n - 1) / wv;
            if (!(t <= tt)) {
                z2 = zproft(n) - (tt - etime) * wv;
                zx = z2 >= zprofm(n - 1) ? n : n - 1;
            }
            n -= 1;
            etime = t;
        }
    }
    if (n > nlvl && etime <= tt) zx = nlvl;
    icndx2 = c;
    finish();
}

}  // namespace karv
