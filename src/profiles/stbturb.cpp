/*
 * Builds vertical turbulence profiles for one column from the surface-layer scales held in the
 * thread's stbcom, and horizontal mixing for a whole sub-grid from its winds. The three column
 * routines share one pattern: they walk the levels upward, choose a formula by surface layer,
 * mixed layer or free air, and remember the highest mixed-layer level in kpbl for the final
 * adjustments. The stability analysis must therefore have filled stbcom for the same column on the
 * same thread beforehand. The horizontal routine does not use stbcom; it spreads the levels over
 * threads.
 */
#include "profiles/stbturb.h"

#include <algorithm>
#include <cmath>

#include "profiles/stbanl.h"
#include "profiles/stbcom.h"
#include "common/workers.h"

namespace karv {

namespace {

constexpr float grav = 9.80616f;

// The argument order matters for NaN: std::max(0.01f, kz) returns its first argument when the
// comparison fails, so a NaN comes out as 0.01 instead of spreading through the profiles.
float limit_kz(float kz) { return std::min(200.0f, std::max(0.01f, kz)); }

// Surface-layer test on whole metres.
bool in_surface_layer(float z, float zs) { return std::lround(z) <= std::lround(zs); }

// Splits the total horizontal variance s of level k along the wind.
void split(int32_t k, float s, const Array<float>& uu, const Array<float>& vv, Array<float>& hh,
           Array<float>& ee) {
    // The shares follow the squared wind components: s = 2 with u = 3 and v = 4 gives hh = 2 * 9 /
    // 25 = 0.72 and ee = 1.28, which add up to s again.
    const float v2 = uu(k) * uu(k) + vv(k) * vv(k);
    if (v2 > 0.0f) {
        hh(k) = s * (uu(k) * uu(k)) / v2;
        ee(k) = s * (vv(k) * vv(k)) / v2;
    } else {
        // Calm air has no direction to share along, and dividing by v2 would give NaN.
        hh(k) = 0.0f;
        ee(k) = 0.0f;
    }
}

// The vertical mixing adjustment on levels 1..kpbl or above them; with
// kzmix 1 the mixed-layer levels take `mean`.
void mixing_adjust(int32_t kzmix, float tvmix, int32_t kpbl, int32_t nl, float mean,
                   Array<float>& a) {
    // Any kzmix other than 1, 2 or 3 leaves the profile as it is. With kpbl 0 the first two loops
    // do nothing.
    if (kzmix == 1) {
        for (int32_t k = 1; k <= kpbl; ++k) a(k) = mean;
    } else if (kzmix == 2) {
        for (int32_t k = 1; k <= kpbl; ++k) a(k) *= tvmix;
    } else if (kzmix == 3) {
        // The start is held at nl, so when the mixed layer reaches the top level (kpbl = nl) that
        // top level is still scaled.
        for (int32_t k = std::min(kpbl + 1, nl); k <= nl; ++k) a(k) *= tvmix;
    }
}

// Mean of levels 1 to n. It is 0 when no level lies in the mixed layer, which avoids a division by
// zero.
float mean_of(const Array<float>& a, int32_t n) {
    if (n <= 0) return 0.0f;
    float s = 0.0f;
    for (int32_t k = 1; k <= n; ++k) s += a(k);
    return s / static_cast<float>(n);
}

// Raises the whole profile by 1.4, mixed layer and free air alike, when the day ratio is below the
// night ratio and the column is not unstable (slen of 0 or above).
void enhance(float tkerd, float tkern, int32_t nl, Array<float>& a) {
    if (tkerd < tkern && stbcom.slen >= 0.0f)
        for (int32_t k = 1; k <= nl; ++k) a(k) *= 1.4f;
}

}  // namespace

// Mixing length squared times wind shear, divided by a stability function. It differences level k
// against k - 1, hence the need for k >= 2, and the two heights must differ because the shear
// divides by dz.
float stb_kzfree(int32_t k, const Array<float>& uu, const Array<float>& vv,
                 const Array<float>& tt, const Array<float>& zz, float zetamax) {
    const float dz = zz(k) - zz(k - 1);
    float du2 = (uu(k) - uu(k - 1)) * (uu(k) - uu(k - 1)) + (vv(k) - vv(k - 1)) * (vv(k) - vv(k - 1));
    float du;
    // The floor of 0.1 on the squared wind difference keeps the Richardson number finite in
    // uniform wind; 0.31622776 is its square root, so du and du2 stay consistent.
    if (du2 < 0.1f) {
        du2 = 0.1f;
        du = 0.31622776f;
    } else {
        du = std::sqrt(du2);
    }
    const float ri = std::min(20.0f, grav * dz * (tt(k) - tt(k - 1)) / (du2 * tt(k - 1)));
    float zeta;
    // Unstable and neutral layers are treated alike with zeta 0. The straight line near zero
    // replaces the polynomial, whose constant term would not vanish there; at ri = 0.001 the two
    // meet at about 0.00109.
    if (ri <= 0.0f)
        zeta = 0.0f;
    else if (ri <= 0.001f)
        zeta = 1.0893f * ri;
    else
        zeta = (((-0.0010063f * ri + 0.00509f) * ri + 1.6583f) * ri + 0.8049f) * ri + 0.0002828f;
    // The cap matters for strong stability: at the largest ri of 20 the polynomial gives about
    // 559, which stbsnd cuts to 256 while stbvar passes -1 and keeps it.
    if (zetamax >= 0.0f) zeta = std::min(zeta, zetamax);
    // The length is about 0.4 z near the ground and levels off towards 150 m; at z = 375 m both
    // terms are equal and it is 75 m.
    const float len = 1.0f / (2.5f / zz(k) + 0.006666667f);
    const float phih = 0.923f * (1.0f + zeta * (std::sqrt(1.0f + 0.66667f * zeta) +
                                                0.66667f * std::exp(-0.35f * zeta) * (6.0f - 0.35f * zeta)));
    return len * len * std::fabs(du / dz) / phih;
}

void stbsnd(float tkerd, float tkern, int32_t kzmix, float tvmix, int32_t ksfc, int32_t nl,
            const Array<float>& uu, const Array<float>& vv, const Array<float>& tt,
            const Array<float>& zz, Array<float>& ee, Array<float>& hh, Array<float>& xx,
            Array<float>& xv, Array<float>& ttl, Array<float>& sigmaw, float z0) {
    const float vscale = stblen.vscale;
    const float ustar = stbcom.fvel, wstar = stbcom.wstr, slen = stbcom.slen, zmix = stbcom.zmix;
    // Combined velocity scale; with wstar 0 it reduces to about ustar.
    const float wm = std::pow(ustar * ustar * ustar + 0.6f * (wstar * wstar * wstar), 0.3333f);
    // The surface layer is the lowest tenth of the mixed layer, but reaches at least up to level
    // ksfc.
    const float zs = std::max(0.1f * zmix, zz(ksfc));
    // These keep the values of the last surface-layer level for use at the levels above, so the
    // loop has to run upward.
    float phims = 1.0f, phihs = 1.0f;
    float kzsum = 0.0f;
    int32_t count = 0, kpbl = 0;
    for (int32_t k = 1; k <= nl; ++k) {
        const float z = zz(k);
        const float f = z / zmix;
        float kz;
        if (z > zmix) {
            // Level 1 has no level below it, so it borrows the difference between levels 1 and 2.
            kz = stb_kzfree(std::max(k, 2), uu, vv, tt, zz, 256.0f);
        } else {
            const float zeta = std::min(10.0f, std::max(-2.0f, z / slen));
            float sw, tl;
            if (zeta >= 0.0f) {
                // The floor on sigma-w keeps the time scale finite, since sigma-w falls to zero at
                // the mixed-layer top. With zmix 1000, ustar 0.3 and z 500, sw is 0.195 and tl
                // about 295 s.
                sw = std::max(1.3f * ustar * (1.0f - f), 1.0e-5f);
                tl = (f == 1.0f) ? 100.0f : 0.1f * (zmix / sw) * std::pow(f, 0.8f);
            } else {
                // slen is negative in this branch, so subtracting it keeps the base of the power
                // positive.
                const float a = 0.96f * std::pow(3.0f * f - slen / zmix, 0.3333f);
                float r;
                if (f < 0.03f)
                    r = a;
                else if (f < 0.4f)
                    r = std::min(a, 0.763f * std::pow(f, 0.175f));
                else if (f < 0.96f)
                    r = 0.722f * std::pow(1.0f - f, 0.207f);
                else
                    r = 0.37f;
                sw = std::max(r * wstar, 1.0e-5f);
                // Within this range (z - z0) / slen stays above -1, so the bracket stays above
                // 0.17 and the division is well behaved.
                if (f < 0.1f && z - z0 < std::fabs(slen))
                    tl = 0.1f * z / (sw * (0.55f + 0.38f * (z - z0) / slen));
                else if (f < 0.1f && z - z0 > std::fabs(slen))
                    tl = 0.59f * z / sw;
                else
                    tl = 0.15f * (zmix / sw) * (1.0f - std::exp(-5.0f * f));
            }
            sigmaw(k) = sw;
            ttl(k) = tl;
            float phim, phih;
            stb_phi(zeta, phim, phih);
            float vel;
            if (in_surface_layer(z, zs)) {
                vel = ustar / phih;
                phims = phim;
                phihs = phih;
            } else {
                vel = wm / (phihs / phims + 2.88f * z * wstar / (zmix * wm));
            }
            // The squared factor takes Kz to zero at the mixed-layer top, where limit_kz lifts it
            // to 0.01. The sum below uses the values before that limit.
            kz = 0.4f * vel * z * ((1.0f - f) * (1.0f - f));
            kzsum += kz;
            ++count;
            kpbl = k;
        }
        kz = limit_kz(kz);
        xv(k) = kz;
        xx(k) = kz / vscale;
        // Above the mixed layer, and at a level less than half a metre above
        // its top (which the similarity forms do not cover), the free values.
        if (std::lround(z) > std::lround(zmix) || z > zmix) {
            // Sigma-w follows from Kz = sigma-w squared times the time scale, so both stay
            // consistent: Kz = 1 gives sigma-w 0.1.
            ttl(k) = 100.0f;
            sigmaw(k) = std::sqrt(kz / 100.0f);
        }
        // Done before the adjustments below, so hh and ee keep the unadjusted Kz while xv and xx
        // change.
        split(k, kz / vscale, uu, vv, hh, ee);
    }
    const float mean = count > 0 ? kzsum / static_cast<float>(count) : 0.0f;
    mixing_adjust(kzmix, tvmix, kpbl, nl, mean, xv);
    // xx is Kz over vscale, so its mean has to be scaled in the same way to match xv.
    mixing_adjust(kzmix, tvmix, kpbl, nl, mean / vscale, xx);
    enhance(tkerd, tkern, nl, xx);
}

void stbvar(float tkerd, float tkern, int32_t kzmix, float tvmix, int32_t ksfc, int32_t nl,
            const Array<float>& uu, const Array<float>& vv, const Array<float>& tt,
            const Array<float>& zz, Array<float>& ee, Array<float>& hh, Array<float>& xx) {
    const float vscale = stblen.vscale;
    const float ustar = stbcom.fvel, wstar = stbcom.wstr, tstar = stbcom.tstr;
    const float slen = stbcom.slen, zmix = stbcom.zmix;
    const float zs = std::max(0.1f * zmix, zz(ksfc));
    const float us2 = ustar * ustar, ws2 = wstar * wstar;
    int32_t kpbl = 0;
    for (int32_t k = 1; k <= nl; ++k) {
        const float z = zz(k);
        float w2, u2, v2;
        if (in_surface_layer(z, zs)) {
            if (slen < 0.0f) {
                w2 = 1.74f * us2 * std::pow(1.0f - 3.0f * z / slen, 0.67f);
                u2 = v2 = 0.36f * ws2;
            } else {
                // The separate u2 and v2 count through their sum alone, which split shares out
                // along the wind: ustar 0.3 gives 0.36 + 0.45 = 0.81.
                w2 = 1.7f * us2;
                u2 = 4.0f * us2;
                v2 = 5.0f * us2;
            }
            kpbl = k;
        } else if (z < zmix) {
            const float f = z / zmix;
            if (slen < 0.0f) {
                w2 = 1.17f * ws2 * std::pow(f - f * f, 0.67f);
                u2 = v2 = 0.36f * ws2;
            } else {
                const float s = std::pow(1.0f - f, 1.5f);
                w2 = 1.7f * us2 * s;
                u2 = 4.0f * us2 * s;
                v2 = 5.0f * us2 * s;
            }
            kpbl = k;
        } else {
            const int32_t kk = std::max(k, 2);
            float kz;
            // A level at the convective top, to the whole metre, takes its mixing from the surface
            // heat flux over the temperature gradient. The gradient floor of 0.1 prevents a
            // blow-up: ustar 0.3, tstar -0.2 and gradient 0.05 give 0.024 / 0.1 = 0.24.
            if (std::lround(z) == std::lround(zmix) && wstar > 0.0f) {
                const float grad = (tt(kk) - tt(kk - 1)) / (zz(kk) - zz(kk - 1));
                kz = -0.4f * ustar * tstar / std::max(grad, 0.1f);
            } else {
                kz = stb_kzfree(kk, uu, vv, tt, zz, -1.0f);
            }
            kz = limit_kz(kz);
            w2 = kz / vscale;
            u2 = v2 = 0.5f * kz / vscale;
        }
        xx(k) = w2;
        split(k, u2 + v2, uu, vv, hh, ee);
    }
    // The mean is worked out as an argument, before mixing_adjust overwrites the levels it is
    // taken from.
    mixing_adjust(kzmix, tvmix, kpbl, nl, mean_of(xx, kpbl), xx);
    enhance(tkerd, tkern, nl, ee);
    enhance(tkerd, tkern, nl, hh);
    enhance(tkerd, tkern, nl, xx);
}

void stbtke(float tkerd, float tkern, int32_t kzmix, float tvmix, int32_t ksfc, int32_t nl,
            const Array<float>& uu, const Array<float>& vv, const Array<float>& zz,
            Array<float>& ee, Array<float>& hh, Array<float>& xx) {
    const float ustar = stbcom.fvel, wstar = stbcom.wstr, slen = stbcom.slen, zmix = stbcom.zmix;
    const float zs = std::max(0.1f * zmix, zz(ksfc));
    // Applied to the energy before it is split, so the factor reaches all three variances at once.
    enhance(tkerd, tkern, nl, ee);
    const bool ratio = tkerd > 0.0f && tkern > 0.0f;
    int32_t kpbl = 0;
    for (int32_t k = 1; k <= nl; ++k) {
        const float z = zz(k);
        // ee is input and output: the energy must be read here, before split overwrites the level
        // with v'^2.
        const float en = ee(k);
        const bool sfc = in_surface_layer(z, zs);
        if (sfc || z < zmix) kpbl = k;
        float w2, uv2;  // uv2: each of u'^2 and v'^2
        float u2 = 0, v2 = 0;
        bool same = true;
        if (ratio) {
            const float t = slen >= 0.0f ? tkern : tkerd;
            // Solves for w2 so that the three variances add up to twice the energy: en = 1 and t =
            // 0.5 give w2 = 0.667 and uv2 = 0.667, a sum of 2.
            w2 = 2.0f * en / (1.0f + 1.0f / t);
            uv2 = w2 / (2.0f * t);
        } else if (sfc || z < zmix) {
            if (slen < 0.0f) {
                float r;
                if (sfc) {
                    const float q = wstar / ustar;
                    // r is the horizontal variance (both components) over the vertical one, formed
                    // from the unstable profiles that stbvar uses: 0.72 / 1.74 here, and 0.72 /
                    // 1.17 above the surface layer.
                    r = 0.41f * (q * q) / std::pow(1.0f - 3.0f * z / slen, 0.67f);
                } else {
                    const float f = z / zmix;
                    r = 0.61f / (std::pow(f, 0.67f) * std::pow(1.0f - f, 0.67f));
                }
                w2 = 2.0f * en / (1.0f + r);
                uv2 = 0.5f * r * w2;
            } else {
                w2 = 0.32f * en;
                u2 = 0.74f * en;
                v2 = 0.85f * en;
                uv2 = 0;
                same = false;
            }
        } else {
            // Free air is taken as isotropic: each component gets a third of twice the energy.
            w2 = 2.0f * en / 3.0f;
            uv2 = w2;
        }
        if (same) u2 = v2 = uv2;
        xx(k) = w2;
        split(k, u2 + v2, uu, vv, hh, ee);
    }
    mixing_adjust(kzmix, tvmix, kpbl, nl, mean_of(xx, kpbl), xx);
}

void stbhor(int32_t nxs, int32_t nys, int32_t nlvl, metval_t& mv, int32_t ks, int32_t kg,
            int32_t threads) {
    // Each level reads only the winds and writes only its own cells.
    run_pieces(nlvl, threads, [&](int32_t, int32_t k) {
        for (int32_t j = 1; j <= nys; ++j) {
            // Neighbours are held inside the sub-grid, so an edge cell takes its own value on the
            // outer side.
            const int32_t jp = std::min(j + 1, nys), jm = std::max(j - 1, 1);
            for (int32_t i = 1; i <= nxs; ++i) {
                const int32_t ip = std::min(i + 1, nxs), im = std::max(i - 1, 1);
                const float ds = (mv.u(i, jp, k, ks, kg) - mv.u(i, jm, k, ks, kg)) +
                                 (mv.v(ip, j, k, ks, kg) - mv.v(im, j, k, ks, kg));
                const float dt = (mv.u(ip, j, k, ks, kg) - mv.u(im, j, k, ks, kg)) -
                                 (mv.v(i, jp, k, ks, kg) - mv.v(i, jm, k, ks, kg));
                const float def = 0.5f * std::sqrt(ds * ds + dt * dt);
                float hmix = 0.014f * mv.gx(i, j, kg) * mv.gy(i, j, kg) * def / 60.0f;
                // The limits also bound the variance below: 432 / 10800 = 0.04 and 43200 / 10800 =
                // 4.
                hmix = std::min(43200.0f, std::max(432.0f, hmix));
                const float var = hmix / 10800.0f;
                const float uk = mv.u(i, j, k, ks, kg), vk = mv.v(i, j, k, ks, kg);
                const float v2 = uk * uk + vk * vk;
                if (v2 > 0.0f) {
                    mv.hm(i, j, k, ks, kg) = hmix * (uk * uk) / v2;
                    mv.h(i, j, k, ks, kg) = var * (uk * uk) / v2;
                    mv.e(i, j, k, ks, kg) = var * (vk * vk) / v2;
                } else {
                    mv.hm(i, j, k, ks, kg) = 0.0f;
                    mv.h(i, j, k, ks, kg) = 0.0f;
                    mv.e(i, j, k, ks, kg) = 0.0f;
                }
            }
        }
    });
}

}  // namespace karv
