/*
 * Computes the vertical velocity field w of one grid and time slot by the method that kvel
 * selects. metwnd passes control to metslp, which keeps a chosen quantity constant along the
 * motion, to metdiv, which sums horizontal divergence upward, or to metter, which adds a terrain
 * term to the w already present. These three work on interior points, since they need neighbours
 * on both sides, and then fill the border through halve_edges. Velocities are in sigma per time
 * unit, and sigma falls with height, so negative values mean rising air.
 */
#include "profiles/metwnd.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "common/format.h"
#include "common/records.h"
#include "common/stop.h"
#include "common/streams.h"
#include "profiles/prfmsg.h"

namespace karv {

namespace {

// Edge points of every level take half the value of their inner neighbours.
void halve_edges(int32_t nxs, int32_t nys, int32_t nlvl, metval_t& mv, int32_t kw, int32_t kg,
                 float factor) {
    // With a single row or column there is no inner neighbour to copy from, so w stays as it is.
    if (nxs < 2 || nys < 2) return;
    for (int32_t k = 1; k <= nlvl; ++k) {
        for (int32_t i = 2; i <= nxs - 1; ++i) {
            mv.w(i, 1, k, kw, kg) = factor * mv.w(i, 2, k, kw, kg);
            mv.w(i, nys, k, kw, kg) = factor * mv.w(i, nys - 1, k, kw, kg);
        }
        // Runs after the loop above and includes the corners, which therefore get the factor
        // twice: 0.5 leaves a corner with a quarter of w(2, 2).
        for (int32_t j = 1; j <= nys; ++j) {
            mv.w(1, j, k, kw, kg) = factor * mv.w(2, j, k, kw, kg);
            mv.w(nxs, j, k, kw, kg) = factor * mv.w(nxs - 1, j, k, kw, kg);
        }
    }
}

}  // namespace

void metwnd(int32_t k1, int32_t k2, int32_t kvel, int32_t nxs, int32_t nys, int32_t nlvl,
            float dm, float zmdl, const Array<float>& zsg, metval_t& mv, int32_t kw, int32_t kg) {
    // A kvel outside 1 to 6 leaves w exactly as the caller supplied it.
    switch (kvel) {
        case 1: metslp(k1, k2, nxs, nys, nlvl, dm, zsg, mv, kw, kg, mv.p); break;
        case 2: metslp(k1, k2, nxs, nys, nlvl, dm, zsg, mv, kw, kg, mv.t); break;
        case 3: {
            Array<float, 5> dens;
            try {
                // The fourth dimension holds both time slots, so k1 and k2 must be 1 or 2. The
                // last has the single index kg, which lets metslp address this array like the
                // others.
                dens.allocate(nxs, nys, nlvl, 2, Dim(kg, kg));
            } catch (const std::bad_alloc&) {
                if (stream_open(funits::kMessage))
                    write_line(funits::kMessage,
                               msgline(FreeLine() << "*ERROR* metwnd: allocation of density array - " << 5014));
                stop(900);
            }
            for (int32_t s = 1; s <= 2; ++s)
                for (int32_t k = 1; k <= nlvl; ++k)
                    for (int32_t j = 1; j <= nys; ++j)
                        for (int32_t i = 1; i <= nxs; ++i)
                            dens(i, j, k, s, kg) = 100.0f * mv.p(i, j, k, s, kg) / (287.04f * mv.a(i, j, k, s, kg));
            metslp(k1, k2, nxs, nys, nlvl, dm, zsg, mv, kw, kg, dens);
            break;
        }
        case 4:
            for (int32_t k = 1; k <= nlvl; ++k)
                for (int32_t j = 1; j <= nys; ++j)
                    for (int32_t i = 1; i <= nxs; ++i) mv.w(i, j, k, kw, kg) = 0.0f;
            break;
        case 5: metdiv(nxs, nys, nlvl, zmdl, zsg, mv, kw, kg); break;
        case 6: metter(nxs, nys, nlvl, zmdl, zsg, mv, kw, kg); break;
        default: break;
    }
}

// Solves tend + adv + w * deriv = 0 for w, the condition that x does not change along the path.
// The winds must be in grid cells per time unit of dm, and dm must not be zero.
void metslp(int32_t k1, int32_t k2, int32_t nxs, int32_t nys, int32_t nlvl, float dm,
            const Array<float>& zsg, metval_t& mv, int32_t kw, int32_t kg,
            const Array<float, 5>& x) {
    // A single level would make ku and kd equal and dsg zero.
    if (nlvl < 2) return;
    for (int32_t k = 1; k <= nlvl; ++k) {
        // The lowest and highest levels use one-sided differences, the others span both
        // neighbours.
        const int32_t ku = k == nlvl ? nlvl : k + 1;
        const int32_t kd = k == 1 ? 1 : k - 1;
        const float dsg = zsg(ku) - zsg(kd);
        for (int32_t j = 2; j <= nys - 1; ++j) {
            for (int32_t i = 2; i <= nxs - 1; ++i) {
                const float deriv = (x(i, j, ku, k2, kg) - x(i, j, kd, k2, kg)) / dsg;
                // Without a vertical gradient there is no solution, so the point keeps its earlier
                // w.
                if (deriv == 0.0f) continue;
                const float tend = (x(i, j, k, k2, kg) - x(i, j, k, k1, kg)) / dm;
                const float adv = mv.u(i, j, k, kw, kg) * (x(i + 1, j, k, k2, kg) - x(i - 1, j, k, k2, kg)) / 2.0f +
                                  mv.v(i, j, k, kw, kg) * (x(i, j + 1, k, k2, kg) - x(i, j - 1, k, k2, kg)) / 2.0f;
                float wv = -(tend + adv) / deriv;
                // A weak gradient would give huge velocities. With tend -0.05 and adv 0.25, a
                // deriv of 1000 gives -0.0002, but a deriv of 10 gives -0.02, which is cut to
                // -0.005.
                if (std::fabs(wv) > 0.005f) wv = std::copysign(0.005f, wv);
                mv.w(i, j, k, kw, kg) = wv;
            }
        }
    }
    halve_edges(nxs, nys, nlvl, mv, kw, kg, 1.0f);
}

void metdiv(int32_t nxs, int32_t nys, int32_t nlvl, float /*zmdl*/, const Array<float>& zsg,
            metval_t& mv, int32_t kw, int32_t kg) {
    // The zeros remain as the result when the grid has only one row or column.
    for (int32_t k = 1; k <= nlvl; ++k)
        for (int32_t j = 1; j <= nys; ++j)
            for (int32_t i = 1; i <= nxs; ++i) mv.w(i, j, k, kw, kg) = 0.0f;
    for (int32_t j = 2; j <= nys - 1; ++j) {
        for (int32_t i = 2; i <= nxs - 1; ++i) {
            float sum = 0.0f;
            for (int32_t k = 1; k <= nlvl; ++k) {
                // Sigma thickness, negative upward, measured from the ground value 1 at the first
                // level: levels 0.98, 0.94 and 0.88 give -0.02, -0.05 and -0.06.
                float ds;
                if (k == 1)
                    ds = zsg(1) - 1.0f;
                else if (k == nlvl)
                    ds = zsg(nlvl) - zsg(nlvl - 1);
                else
                    ds = (zsg(k + 1) - zsg(k - 1)) / 2.0f;
                const float div = (mv.u(i + 1, j, k, kw, kg) - mv.u(i - 1, j, k, kw, kg)) / 2.0f +
                                  (mv.v(i, j + 1, k, kw, kg) - mv.v(i, j - 1, k, kw, kg)) / 2.0f;
                // The sum carries over from the levels below, so k must ascend within one column.
                sum += div;
                mv.w(i, j, k, kw, kg) = -ds * sum;
            }
        }
    }
    halve_edges(nxs, nys, nlvl, mv, kw, kg, 0.5f);
}

// Adds to w instead of replacing it, so w must be set beforehand and a second call would add the
// term again.
void metter(int32_t nxs, int32_t nys, int32_t nlvl, float zmdl, const Array<float>& zsg,
            metval_t& mv, int32_t kw, int32_t kg) {
    for (int32_t j = 2; j <= nys - 1; ++j) {
        for (int32_t i = 2; i <= nxs - 1; ++i) {
            const float sx = (mv.zt(i + 1, j, kg) - mv.zt(i - 1, j, kg)) / 2.0f;
            const float sy = (mv.zt(i, j + 1, kg) - mv.zt(i, j - 1, kg)) / 2.0f;
            const float u1 = mv.u(i, j, 1, kw, kg), v1 = mv.v(i, j, 1, kw, kg);
            // zmdl and the terrain height must share one unit, and zmdl must differ from the
            // terrain height because depth is a divisor.
            const float depth = zmdl - mv.zt(i, j, kg);
            // The level 1 wind drives the whole column, and zsg(k) weakens the effect with height.
            // A slope of 50 per cell, u1 of 0.2, v1 of 0 and depth of 10000 add 0.001 at sigma 1
            // and 0.0005 at sigma 0.5.
            for (int32_t k = 1; k <= nlvl; ++k)
                mv.w(i, j, k, kw, kg) = mv.w(i, j, k, kw, kg) + zsg(k) * (sx * u1 + sy * v1) / depth;
        }
    }
    halve_edges(nxs, nys, nlvl, mv, kw, kg, 0.5f);
}

}  // namespace karv
