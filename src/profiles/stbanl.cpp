/*
 * Derives surface-layer scales, mixed-layer depth and, on request, a convective cloud top from one
 * column on the internal levels. The friction velocity and temperature scale come either from
 * supplied surface fluxes or from wind and temperature differences near the ground. They fix the
 * stability, which then steers the depth and the convective velocity. Results go to the shared
 * stbcom and to the reference arguments, some of which carry input on entry. The scales must be in
 * stbcom before the Richardson depth is sought, because that search reads them there. A small root
 * finder supplies saturated parcel temperatures for the cloud top.
 */
#include "profiles/stbanl.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>

#include "common/format.h"
#include "common/records.h"
#include "common/stop.h"
#include "common/streams.h"
#include "profiles/prfmsg.h"

namespace karv {

namespace {

constexpr float grav = 9.80616f;
constexpr float vonk = 0.4f;
constexpr float cp = 1005.0f;

// Saturation vapour pressure (hPa): over water at or above `tw`, over ice below.
float esat(float tp, float tw) {
    // The two formulas nearly meet at the switch, both giving about 6.11 hPa at 273.16 K, so the
    // slightly different thresholds passed by the callers matter little.
    if (tp >= tw) return 6.1078f * std::exp(17.29694f * (tp - 273.16f) / (tp - 35.86f));
    return std::exp(23.33086f - 6111.728f / tp + 0.15215f * std::log(tp));
}

// x^0.3333 for x >= 0.
float cbrt3(float x) { return std::pow(x, 0.3333f); }

[[noreturn]] void no_observed_data(int32_t i, int32_t j, int32_t nl, int32_t kdat,
                                   Array<float>& zz, const Array<float>& tt) {
    write_line(kStdout, "Error: stbanl - no observed data, see MESSAGE file");
    // Some heights may still carry the negative mark, which would spoil the table printed below.
    for (int32_t k = 1; k <= nl; ++k) zz(k) = std::fabs(zz(k));
    const int msg = funits::kMessage;
    if (stream_open(msg)) {
        write_line(msg, "Error: stbanl - no observed data to match internal levels");
        write_line(msg, msgline(FreeLine() << "Number of vertical levels (internal, data): " << nl << kdat));
        write_line(msg, msgline(FreeLine() << "At horizontal grid position (i,j): " << i << j));
        write_line(msg, "Level   Height  Temperature");
        for (int32_t k = nl; k >= 1; --k) write_line(msg, FreeLine() << k << zz(k) << tt(k));
    }
    stop(900);
}

// Mixed-layer depth from the potential temperature: the highest level within
// 2 K of the column's minimum.
float zmix_temperature(int32_t nl, const Array<float>& tt, const Array<float>& zz) {
    float tmin = tt(1);
    for (int32_t k = 2; k <= nl; ++k) tmin = std::min(tmin, tt(k));
    // Searching from the top finds the highest match even with warmer layers beneath it. With 290,
    // 290.5, 291 and 293 K from the ground up, the limit is 292 and level 3 is returned.
    for (int32_t k = nl; k >= 1; --k)
        if (tt(k) <= tmin + 2.0f) return zz(k);
    return zz(1);
}

// Mixed-layer depth from the TKE profile.
float zmix_tke(int32_t nl, const Array<float>& ee, const Array<float>& zz) {
    // Takes the lowest level above which TKE falls by more than half or reaches 0.21 or less: for
    // 0.8, 0.7, 0.3 that is level 2, as 0.7 exceeds 0.6. The loop stops at nl - 1 because it reads
    // the next level.
    for (int32_t k = 1; k <= nl - 1; ++k)
        if (ee(k) > 2.0f * ee(k + 1) || ee(k + 1) <= 0.21f) return zz(k);
    return zz(nl);
}

// Mixed-layer depth where the bulk Richardson number with a thermal excess
// crosses 0.25. A column that never reaches it takes the second-highest level.
float zmix_richardson(int32_t ks, int32_t nl, float zol, const Array<float>& uu,
                      const Array<float>& vv, const Array<float>& tt, const Array<float>& zz,
                      const Array<float>& den) {
    // stbanl has to store these two for the current column before calling.
    const float ustar = stbcom.fvel;
    const float tstar = stbcom.tstr;
    float depth = zz(1);
    float riprev = 0.0f;
    bool found = false;
    for (int32_t k = 2; k <= nl; ++k) {
        float excess = 0.0f;
        // Only an unstable surface layer warms the parcel. The excess grows with the heat flux and
        // shrinks with the velocity scale ws, which mixes friction and convection.
        if (zol < 0.0f) {
            const float tf = tstar * den(ks) / den(k);
            const float wk = cbrt3(std::fabs(grav * ustar * tf * zz(k) / tt(1)));
            const float ws = cbrt3(ustar * ustar * ustar + 0.6f * (wk * wk * wk));
            excess = std::fabs(8.5f * ustar * tf / ws);
        }
        const float du = uu(k) - uu(1);
        const float dv = vv(k) - vv(1);
        // The floor keeps a column without wind shear from dividing by zero.
        const float du2 = std::max(du * du + dv * dv, 1.0e-4f);
        const float th = tt(1) + excess;
        const float rik = grav * (tt(k) - th) * (zz(k) - zz(1)) / (th * du2);
        if (rik >= 0.25f) {
            // Linear between the two levels: 0.15 at 400 m and 0.35 at 600 m put the depth at 500
            // m. The divisor is positive, since riprev is still below 0.25 here.
            depth = zz(k - 1) + (zz(k) - zz(k - 1)) * (0.25f - riprev) / (rik - riprev);
            found = true;
            break;
        }
        riprev = rik;
    }
    // A crossing at or above the second-highest level is cut back in the same way as a missing
    // one.
    if (!found || depth >= zz(nl - 1)) {
        depth = zz(nl - 1);
        write_line(kStdout, msgline(FreeLine() << "Could not find Rib Zmix, reset to ZMIX=" << depth));
    }
    return depth;
}

// Top of the convective layer from a parcel lifted from level 1, or -999.
float convective_top(int32_t nl, const Array<float>& tt, const Array<float>& zz,
                     const Array<float>& den, const Array<float>& rh, float zmix) {
    Array<float> pres, temp, vapr, svap, mixr, smix, tdry, tpar, vpar, venv;
    try {
        pres.allocate(nl); temp.allocate(nl); vapr.allocate(nl); svap.allocate(nl);
        mixr.allocate(nl); smix.allocate(nl); tdry.allocate(nl); tpar.allocate(nl);
        vpar.allocate(nl); venv.allocate(nl);
    } catch (const std::bad_alloc&) {
        write_line(kStdout, msgline(FreeLine() << "ERROR stbanl: memory allocation - " << 5014));
        stop(900);
    }
    // The starting values double as "not found": loc stays 1 and is rejected at the end, and lfc
    // stays nl, which blocks the search for loc.
    int32_t lfc = nl, loc = 1, limit = nl;
    bool lfc_found = false, loc_found = false, limit_found = false;
    float tlcl = 0.0f;
    for (int32_t k = 1; k <= nl; ++k) {
        // Solves the gas law together with the definition of potential temperature for pressure.
        // The constant 0.13867557 is 1000 to the power -0.286, and the exponent 1.4005603 is 1 /
        // (1 - 0.286).
        pres(k) = std::pow(den(k) * tt(k) * 0.13867557f * 287.04f / 100.0f, 1.4005603f);
        temp(k) = tt(k) * std::pow(pres(k) / 1000.0f, 0.286f);
        svap(k) = esat(temp(k), 273.15f);
        vapr(k) = rh(k) * svap(k);
        mixr(k) = 0.622f * vapr(k) / (pres(k) - vapr(k));
        smix(k) = 0.622f * svap(k) / (pres(k) - svap(k));
        tdry(k) = temp(1) * std::pow(pres(k) / pres(1), 0.286f);
        // Condensation temperature of the parcel, set once because it depends on level 1 alone.
        // The division by 10 turns hPa into kPa, and temp(1) and vapr(1) must already be filled.
        if (k == 1)
            tlcl = 2840.0f / (3.5f * std::log(temp(1)) - std::log(vapr(1) / 10.0f) - 7.108f) + 55.0f;
        // While warmer than tlcl the parcel is unsaturated: it cools dry-adiabatically and keeps
        // the vapour it had at level 1.
        if (tdry(k) > tlcl) {
            tpar(k) = tdry(k);
            vpar(k) = tdry(k) * (1.0f + 0.61f * mixr(1));
        } else {
            const float thetae = tt(1) + 2500.0f * mixr(1) * tt(1) / tlcl;
            // Finds the temperature at which saturated air at this pressure has the parcel's
            // thetae. Condensation warms the parcel above the dry value, so the bracket reaches
            // mostly upward: 280 K dry searches 279 to 310 K.
            tpar(k) = rtsafe(tdry(k) - 1.0f, tdry(k) + 30.0f, pres(k), thetae, 0.01f);
            vpar(k) = tpar(k) * (1.0f + 0.61f * rsat_t(pres(k), tpar(k)));
        }
        venv(k) = temp(k) * (1.0f + 0.61f * mixr(k));
        // Buoyancy is judged by virtual temperature. The first level where the parcel is lighter
        // is kept, and the next test looks above it for the first level where the parcel is
        // heavier again.
        if (!lfc_found && vpar(k) > venv(k)) {
            lfc = k;
            lfc_found = true;
        }
        if (!loc_found && lfc < nl && k > lfc && venv(k) > vpar(k)) {
            loc = k;
            loc_found = true;
        }
        if (!limit_found && zz(k) > zmix) {
            // One level beyond the first one above the mixed layer: if level 8 is that first one,
            // limit is 9 and loc must be at least 10.
            limit = k + 1;
            limit_found = true;
        }
    }
    float top = zz(loc);
    // Rejects clouds that start more than 2000 m above the mixed layer, have no top, or end too
    // close to the mixed layer.
    if (zz(lfc) > zmix + 2000.0f || loc == 1 || loc <= limit) top = -999.0f;
    return top;
}

}  // namespace

float stb_ri2zl(float ri, float z, float z0) {
    // A roughness of 0 (water in a roughness file, or none given) leaves the
    // log law undefined: it is taken as 0.01 m, as the column routines do.
    if (!(z0 > 0.0f)) z0 = 0.01f;
    const float a = std::log(z / z0 + 1.0f);
    // The roughness for heat is a tenth of that for momentum, so c always comes to ln 10.
    const float z0h = z0 / 10.0f;
    const float b = std::log(z / z0h + 1.0f);
    const float c = std::log(z0 / z0h);
    float zol;
    // Three fits by stability. The first divides by 1 - 5 ri, which would vanish at 0.2, and hands
    // over at 0.08. On the unstable side, ri -0.5 with z 10 and z0 0.1 gives -0.5 * (4.615 * 4.615
    // / 6.909 - 0.5), about -1.29.
    if (ri > 0.0f && ri < 0.08f)
        zol = (10.0f * a * ri - b + std::sqrt(b * b - 20.0f * a * b * ri + 20.0f * (a * a) * ri)) /
              (10.0f * (1.0f - 5.0f * ri));
    else if (ri >= 0.08f)
        zol = (0.005f * a + 41.2f) * (ri * ri) + (1.185f * a - 1.5f * c - 1.37f) * ri;
    else
        zol = ri * (a * a / b - 0.5f);
    // Forces the sign of ri on the result, so a fit that crosses zero cannot turn stable air
    // unstable or the reverse.
    return std::copysign(std::fabs(zol), ri);
}

void stb_phi(float zeta, float& phim, float& phih) {
    // Both branches give phim 1 and phih about 0.923 at zeta 0, so the gradients do not jump at
    // neutral.
    if (zeta >= 0.0f) {
        const float e = 0.66667f * std::exp(-0.35f * zeta) * (1.0f + 5.0f - 0.35f * zeta);
        phim = 1.0f + zeta * (1.0f + e);
        phih = 0.923f * (1.0f + zeta * (std::sqrt(1.0f + 0.66667f * zeta) + e));
    } else {
        phim = std::pow((1.0f + 0.625f * (zeta * zeta)) / (1.0f - 7.5f * zeta), 0.3333f);
        phih = 0.64f * std::pow((3.0f - 2.5f * zeta) / (1.0f - 10.0f * zeta + 50.0f * (zeta * zeta)),
                                0.3333f);
    }
}

float stb_psi(float zeta) {
    // The polynomial does not pass through zero, so a straight line bridges the last 0.001. Both
    // give about 0.00273 at -0.001, and the stable formula also starts from practically 0.
    if (zeta < -0.001f)
        return (((-0.1765f * zeta - 0.9859f) * zeta - 2.1551f) * zeta - 2.7188f) * zeta + 1.164e-5f;
    if (zeta < 0.0f) return -2.7283f * zeta;
    return 1.0f - std::pow(1.0f + 0.66667f * zeta, 1.5f) -
           0.66667f * (zeta - 14.285714f) * std::exp(-0.35f * zeta) - 9.523858f;
}

void stbanl(int32_t kbls, int32_t i, int32_t j, int32_t ks, int32_t kmix0, int32_t kmixd,
            bool mixd, bool tken, bool hflx, bool eflx, bool uflx, bool ustar, bool tstar,
            float z0, float& fmu, float& fmv, float fhs, int32_t nl, const Array<float>& uu,
            const Array<float>& vv, const Array<float>& tt, Array<float>& zz,
            const Array<float>& ee, const Array<float>& den, float& pblh, float& psir,
            float& ssp, const Array<float>& rh, float& zloc, int32_t iconvect, float ziscale) {
    // Levels below the data arrive with negative heights.
    int32_t kdat = 1;
    // kdat ends at the first level not marked as below the data. This must run before any height
    // is used.
    while (kdat < nl && zz(kdat) < 0.0f) {
        zz(kdat) = -zz(kdat);
        ++kdat;
    }
    if (kdat >= nl) no_observed_data(i, j, nl, kdat, zz, tt);

    // At least 2, because later differences against level 1 divide by the height between the two.
    const int32_t kmx = std::max({2, ks, kdat});
    const float z = zz(ks);

    float ustr = 0, vstr = 0, fvel = 0, tstr = 0, zol = 0;
    // The flux route needs both a momentum and a heat quantity; with either absent, or another
    // kbls, the gradients are used.
    const bool flux = kbls == 1 && (ustar || uflx || eflx) && (tstar || hflx);
    if (flux) {
        if (ustar) {
            // The floor matters because fvel is squared in a divisor below.
            fvel = std::max(fmu, 1.0e-4f);
            const float spd = std::sqrt(uu(kmx) * uu(kmx) + vv(kmx) * vv(kmx));
            if (spd > 0.0f) {
                ustr = uu(kmx) * fvel / spd;
                vstr = vv(kmx) * fvel / spd;
            } else {
                // No wind direction in a calm: share u* equally.
                ustr = vstr = 0.707107f * fvel;
            }
        } else if (uflx) {
            // Each component is the root of stress over density with the sign of its flux: 0.12
            // over a density of 1.2 gives about 0.32. The 0.01 floor keeps fvel positive.
            ustr = std::copysign(std::max(0.01f, std::sqrt(std::fabs(fmu) / den(kmx))), fmu);
            vstr = std::copysign(std::max(0.01f, std::sqrt(std::fabs(fmv) / den(kmx))), fmv);
            fvel = std::sqrt(ustr * ustr + vstr * vstr);
        } else {
            // Here fmu is weighted by the wind component before the root, and the wind supplies
            // the sign.
            ustr = std::copysign(
                std::max(0.01f, std::sqrt(std::fabs(uu(kmx)) * std::fabs(fmu) / den(kmx))), uu(kmx));
            vstr = std::copysign(
                std::max(0.01f, std::sqrt(std::fabs(vv(kmx)) * std::fabs(fmu) / den(kmx))), vv(kmx));
            fvel = std::sqrt(ustr * ustr + vstr * vstr);
        }
        if (tstar) {
            tstr = std::copysign(std::max(std::fabs(fhs), 1.0e-4f), fhs);
        } else {
            // Limits downward heat fluxes to 25. Upward flux gives a negative tstr and so unstable
            // air: 200 with density 1.2 and fvel 0.4 gives about -0.41. A flux of 0 ends up as
            // -0.0001.
            const float hf = std::max(fhs, -25.0f);
            tstr = -hf / (cp * den(ks) * fvel);
            tstr = std::copysign(std::max(std::fabs(tstr), 1.0e-4f), -hf);
        }
        zol = vonk * z * grav * tstr / (fvel * fvel * tt(ks));
    } else {
        const float tbar = 0.5f * (tt(kmx) + tt(1));
        const float dz = zz(kmx) - zz(1);
        const float dth = tt(kmx) - tt(1);
        float du2 = (uu(kmx) - uu(1)) * (uu(kmx) - uu(1)) + (vv(kmx) - vv(1)) * (vv(kmx) - vv(1));
        float du;
        if (du2 > 1.0e-4f) {
            du = std::sqrt(du2);
        } else {
            du = 0.01f;
            du2 = 1.0e-4f;
        }
        // Reduces the Richardson number of the whole layer to height z by the squared height
        // ratio; the clamp that follows keeps extreme values out of the fits.
        const float zr = z / zz(kmx);
        float ri = grav * dth * dz / (tbar * du2) * (zr * zr);
        ri = std::min(1.0f, std::max(-1.0f, ri));
        // A first stability estimate yields the gradient functions and from them fvel and tstr.
        // zol is then recomputed from these two, so the stored scales agree with each other.
        zol = stb_ri2zl(ri, z, z0);
        float phim, phih;
        stb_phi(zol, phim, phih);
        fvel = vonk * z * du / (phim * dz);
        tstr = vonk * z * dth / (phih * dz);
        zol = vonk * z * grav * tstr / (fvel * fvel * tt(ks));
        ustr = vstr = 0.707107f * fvel;
    }

    // Zero is replaced because the stability length divides by zol; 0.001 counts as slightly
    // stable.
    if (zol >= 15.0f) zol = 15.0f;
    if (zol <= -2.0f) zol = -2.0f;
    if (zol == 0.0f) zol = 0.001f;
    const float slen = z / zol;
    const float psi = stb_psi(zol);

    stbcom.fvel = fvel;
    stbcom.ustr = ustr;
    stbcom.vstr = vstr;
    stbcom.tstr = tstr;
    stbcom.slen = slen;
    stbcom.psi = psi;

    float depth;
    if (kmixd == 0) {
        depth = mixd ? pblh : zmix_temperature(nl, tt, zz);
    } else if (kmixd == 1) {
        depth = zmix_temperature(nl, tt, zz);
    } else if (kmixd == 2) {
        depth = tken ? zmix_tke(nl, ee, zz) : zmix_temperature(nl, tt, zz);
    } else if (kmixd == 3) {
        depth = zmix_richardson(ks, nl, zol, uu, vv, tt, zz, den);
    } else if (kmixd >= 10) {
        // Values from 10 up are the depth itself, so 1500 means 1500.
        depth = static_cast<float>(kmixd);
    } else {
        write_line(kStdout, msgline(FreeLine() << "STBANL: unexpected value of l_kmixd=" << kmixd));
        stop("STBANL: unexpected value of l_kmixd");
    }

    // A negative ziscale lets a supplied depth override the method chosen above. Otherwise it
    // multiplies the depth, and a result of 0 is raised by the lower limit below.
    if (ziscale < 0.0f) {
        if (mixd) depth = pblh;
    } else {
        depth *= ziscale;
    }
    depth = std::max({depth, static_cast<float>(std::abs(kmix0)), zz(1) + (zz(2) - zz(1)) / 1000.0f});
    // The magnitude of kmix0 is the minimum depth; a negative sign also moves the depth to the
    // nearest level from 2 up. A tie keeps the lower level, since the comparison is strict.
    if (kmix0 < 0) {
        int32_t kbest = 2;
        for (int32_t k = 3; k <= nl; ++k)
            if (std::fabs(zz(k) - depth) < std::fabs(zz(kbest) - depth)) kbest = k;
        depth = zz(kbest);
    }
    stbcom.zmix = depth;

    // Uses the final depth, so it follows the limits. With fvel 0.4, tstr -0.415, depth 1000 and
    // 300 K the cube is about 5.4 and wstr about 1.76.
    stbcom.wstr = zol >= 0.0f ? 0.0f : cbrt3(std::fabs(grav * fvel * tstr * depth / tt(ks)));

    zloc = iconvect == 0 ? -999.0f : convective_top(nl, tt, zz, den, rh, depth);

    ssp = grav * (tt(kmx) - tt(1)) / (0.5f * (tt(kmx) + tt(1)) * (zz(kmx) - zz(1)));

    // Overwritten last: on entry fmu, fmv and pblh carried input that the steps above read.
    fmu = ustr;
    fmv = vstr;
    psir = psi;
    pblh = depth;
}

// Needs a vapour pressure below pp; at equality the divisor is zero.
float rsat_t(float pp, float tp) {
    const float es = esat(tp, 273.15f);
    return 0.622f * es / (pp - es);
}

// Returns the gap between the saturated value at tp and the target ttest, plus its slope in tp,
// which rtsafe uses for its Newton steps.
void thes_t(float pp, float tp, float ttest, float& ttes, float& dttes) {
    float es, desdt;
    if (tp >= 273.16f) {
        es = esat(tp, 273.16f);
        const float d = tp - 35.86f;
        desdt = 17.29694f * es * (1.0f / d - (tp - 273.16f) / (d * d));
    } else {
        es = esat(tp, 273.16f);
        desdt = es * (6111.728f / (tp * tp) + 0.15215f / tp);
    }
    const float rs = 0.622f * es / (pp - es);
    // The quotient rule in short form: 0.622 + rs equals 0.622 * pp / (pp - es).
    const float drsdt = (0.622f + rs) * desdt / (pp - es);
    const float pfac = std::pow(1000.0f / pp, 0.286f);
    ttes = (tp + 2500.0f * rs) * pfac - ttest;
    dttes = pfac * (1.0f + 2500.0f * drsdt);
}

float rtsafe(float x1_in, float x2_in, float pp, float ttest, float xacc) {
    float x1 = x1_in, x2 = x2_in;
    float flo, fhi, df;
    thes_t(pp, x1, ttest, flo, df);
    thes_t(pp, x2, ttest, fhi, df);
    if (flo == 0.0f) return x1;
    if (fhi == 0.0f) return x2;
    // The residual grows with temperature: widen a bracket that holds no root,
    // a few steps of 30 K, while the vapour pressure stays below the pressure.
    for (int n = 0; n < 5 && flo < 0.0f && fhi < 0.0f; ++n) {
        const float xt = x2 + 30.0f;
        // Beyond this temperature the mixing ratio would divide by zero or turn negative.
        if (esat(xt, 273.16f) >= pp) break;
        x1 = x2;
        flo = fhi;
        x2 = xt;
        thes_t(pp, x2, ttest, fhi, df);
    }
    // Moves downward when both ends lie above the root. The 60 K limit keeps x1 above 30 K, so the
    // logarithm and division in esat stay valid.
    for (int n = 0; n < 5 && flo > 0.0f && fhi > 0.0f && x1 > 60.0f; ++n) {
        x2 = x1;
        fhi = flo;
        x1 = x1 - 30.0f;
        thes_t(pp, x1, ttest, flo, df);
    }
    float xl, xh;
    // xl is the end with a negative residual, not necessarily the colder one; the updates in the
    // loop rely on this.
    if (flo < 0.0f) {
        xl = x1;
        xh = x2;
    } else {
        xl = x2;
        xh = x1;
    }
    float x = 0.5f * (x1 + x2);
    float dxold = std::fabs(x2 - x1);
    float dx = dxold;
    float f;
    thes_t(pp, x, ttest, f, df);
    for (int it = 0; it < 100; ++it) {
        // Bisects when the Newton step would leave the bracket or the residual is not shrinking
        // fast enough; otherwise Newton is used.
        if (((x - xh) * df - f) * ((x - xl) * df - f) > 0.0f ||
            std::fabs(2.0f * f) > std::fabs(dxold * df)) {
            dxold = dx;
            dx = 0.5f * (xh - xl);
            x = xl + dx;
            // The step is too small to change x in float precision, so further passes would gain
            // nothing.
            if (x == xl) return x;
        } else {
            dxold = dx;
            dx = f / df;
            const float xold = x;
            x -= dx;
            if (x == xold) return x;
        }
        if (std::fabs(dx) < xacc) return x;
        thes_t(pp, x, ttest, f, df);
        // Replaces the end with the same sign, so the root stays enclosed.
        if (f < 0.0f)
            xl = x;
        else
            xh = x;
    }
    return x;
}

}  // namespace karv
