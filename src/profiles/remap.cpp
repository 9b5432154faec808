/*
 * Maps one data column onto terrain-following internal levels by linear interpolation in height
 * above ground. Each public routine builds a setup for its vertical coordinate, settles terrain
 * height, surface pressure and surface temperature, then hands over to one shared walk up the data
 * levels. That walk starts from the ground values, so they must be final before it begins.
 * Internal levels above the last data level are extrapolated, with a notice per coordinate kind
 * that stays silent once given until the flags are reset. Derived terrain height and surface
 * pressure return to the caller through the reference arguments.
 */
#include "profiles/remap.h"

#include <cmath>
#include <string>
#include <vector>

#include "common/format.h"
#include "common/records.h"
#include "common/stop.h"
#include "common/streams.h"
#include "common/workers.h"
#include "profiles/prfmsg.h"

namespace karv {

// Gives the listed columns one common length; a column missing from this list is not sized here.
void column_data::allocate(int32_t nzs) {
    for (Array<float>* a : {&psg, &esg, &p, &u, &v, &w, &t, &q, &e, &h, &x, &alt, &tke, &cfxup1,
                            &cfxup2, &cfxdn1, &dfxup1, &dfxup2, &efxup1, &efxup2, &dfxdn1, &efxdn1})
        a->allocate(nzs);
}

namespace {

constexpr float grav0 = 9.80616f;
constexpr float rdry0 = 287.04f;
// Natural logarithm of 1013, so that surface_pressure can stay in log pressure until its last
// step.
constexpr float ln1013 = 6.9206715f;

// Decides how a level gets its pressure and height: sig and ecm integrate heights from pressure
// and temperature, prs and ter read heights from the data.
enum class vkind { sig, prs, ter, ecm };

// One flag per kind, so a notice for one coordinate does not silence the others.
bool notice_sig = false, notice_prs = false, notice_ter = false, notice_ecm = false;

// Saturation vapour pressure in hPa for t in kelvin: at 273.15 the exponent is 21.4 - 19.59 =
// 1.81, giving about 6.1.
float es_remap(float t) { return std::exp(21.4f - 5351.0f / t); }

// Everything the shared interpolation needs besides the columns.
struct remap_setup {
    vkind kind = vkind::sig;
    const char* name = "prfsig";
    // Must point to a flag before remap_column runs, because extrapolation_notice dereferences it.
    bool* notice = nullptr;
    bool vmix = false, tken = false, velv = false, qflg = false, uflg = false, tflg = false;
    bool dzdt = false, zflg = false, rams = false;
    float offset = 0;
    float rd = rdry0, g = grav0;
    float zsfc = 0, zmdlt = 0;
    float p0 = 0, l0 = 0, t0s = 0;  // surface pressure, its log, surface temperature
    float u0 = 0, v0 = 0, z0 = 0;
};

// Pressure of data level i (hPa).
float level_pressure(const remap_setup& s, const column_data& in, int32_t i) {
    switch (s.kind) {
        // The offset is the pressure where sigma is 0: with offset 100, p0 1000 and sigma 0.9 the
        // level lies at 100 + 0.9 * 900 = 910 hPa.
        case vkind::sig: return s.zflg ? in.p(i) : s.offset + in.psg(i) * (s.p0 - s.offset);
        case vkind::prs: return in.psg(i);
        case vkind::ter: return in.p(i);
        // prfecm has to fill esg first; it holds pressure divided by p0.
        case vkind::ecm: return s.p0 * in.esg(i);
    }
    return 0.0f;
}

// Relative humidity (fraction) at pressure pr and temperature t.
float humidity(const remap_setup& s, float q, float pr, float t) {
    // With qflg q is a mass ratio, otherwise a percentage. For pr 1000, q 0.01 and t 293.15 the
    // vapour pressure is about 23.3, so the result is 10 / (0.622 * 23.3), about 0.69.
    return s.qflg ? pr * q / (0.622f * es_remap(t)) : q / 100.0f;
}

// Vertical motion wk of the data in internal-coordinate units per second.
float vertical_motion(const remap_setup& s, float wk, float den, float depth, float zmdl) {
    // The internal coordinate falls with height, so rising air must come out negative. Height
    // speeds therefore change sign, while pressure velocities are already negative for ascent.
    bool dz = false;
    switch (s.kind) {
        case vkind::sig: dz = s.dzdt; break;
        case vkind::prs: case vkind::ecm: dz = false; break;
        case vkind::ter:
            // This case scales by the full model top, not by the depth above the terrain.
            if (s.rams) return -wk / zmdl;
            dz = s.zmdlt > 20000.0f;
            break;
    }
    // The factor 100 turns hPa per second into Pa per second. In the other form, 0.1 m/s over a
    // depth of 10000 m gives -0.00001 per second.
    return dz ? -wk / depth : 100.0f * wk / (den * s.g * depth);
}

// One bracket end: height, temperature, log pressure (pressure for
// terrain-following data), humidity, winds, vertical motion, turbulence.
struct bound {
    float z = 0, t = 0, lp = 0, rh = 0, u = 0, v = 0, w = 0, e = 0, h = 0, x = 0;
};

void extrapolation_notice(const remap_setup& s, int32_t k, float zk, int32_t nz, int32_t nl) {
    if (*s.notice) return;
    write_once(*s.notice, funits::kMessage, [&](std::vector<std::string>& lines) {
        const std::string dashes(56, '-');
        lines.push_back(dashes);
        lines.push_back(msgline(FreeLine() << (std::string(" NOTICE ") + s.name +
                                               ": extrapolation from level (k,m): ") << k << zk));
        lines.push_back(msgline(FreeLine() << "Input data levels: " << nz
                                           << "    Internal Sigma levels: " << nl));
        lines.push_back(dashes);
    });
}

// Interpolates linearly in height between the brackets of each internal
// level and extrapolates above the top data level.
void remap_column(const remap_setup& s, int32_t nz, const column_data& in, int32_t nl,
                  float zmdl, const Array<float>& zsg, column_levels& out) {
    // Heights below are measured from the ground: with zmdl 10000 and zsfc 500 the depth is 9500,
    // and zsg 0.99 lies at 95 m. The levels must rise with k, since the walk never steps back to a
    // lower one.
    const float depth = zmdl - s.zsfc;
    const bool ter = s.kind == vkind::ter;
    const float kap = (ter && s.rams) ? s.rd / 1004.0f : 0.286f;
    const bool turb = s.tken || s.velv;
    auto zk_of = [&](int32_t k) { return (1.0f - zsg(k)) * depth; };

    // The first lower bracket is the ground itself, with no vertical motion. Its winds and
    // turbulence wait until the first usable data level is known.
    bound lo;
    lo.z = 0.0f;
    lo.t = s.t0s;
    lo.lp = ter ? s.p0 : s.l0;
    // Level 1 supplies moisture and temperature here, even when a surface temperature is given;
    // just the pressure is that of the surface.
    lo.rh = humidity(s, in.q(1), s.p0, in.t(1));
    lo.w = 0.0f;

    int32_t k = 1;
    int32_t ifirst = 0;  // data level that closes the layer above the surface
    bound hi;
    for (int32_t i = 1; i <= nz; ++i) {
        const float pi = level_pressure(s, in, i);
        hi.lp = ter ? pi : std::log(pi);
        switch (s.kind) {
            case vkind::sig: case vkind::ecm:
                // Layer thickness from its mean temperature: between 1000 and 900 hPa at a mean of
                // 285 K it is 285 * 287.04 * 0.1054 / 9.80616, about 879 m. Errors in lo.t or the
                // surface pressure shift all heights above.
                hi.z = lo.z + 0.5f * (lo.t + in.t(i)) * s.rd * (lo.lp - hi.lp) / s.g;
                break;
            case vkind::prs: hi.z = in.p(i) - s.zsfc; break;
            // Squeezes the data heights into the space above the terrain: 1000 m with zsfc 500 and
            // zmdlt 20000 becomes 975 m.
            case vkind::ter: hi.z = in.psg(i) * (1.0f - s.zsfc / s.zmdlt); break;
        }
        // Levels below the ground (pressure data) are passed over.
        if (ifirst == 0 && (s.kind != vkind::prs || hi.z > 0.0f)) {
            ifirst = i;
            if (s.uflg) {
                lo.u = s.u0;
                lo.v = s.v0;
            } else if (zk_of(1) < hi.z && s.z0 > 0.0f) {
                // Log law; a level within the roughness length has no wind.
                if (zk_of(1) > s.z0) {
                    // Scales the data wind down to the lowest internal level: with z0 0.1, that
                    // level at 10 m and data at 100 m, the factor is ln 100 / ln 1000, about 0.67.
                    lo.u = in.u(i) * std::log(zk_of(1) / s.z0) / std::log(hi.z / s.z0);
                    lo.v = in.v(i) * std::log(zk_of(1) / s.z0) / std::log(hi.z / s.z0);
                } else {
                    lo.u = lo.v = 0.0f;
                }
            } else {
                lo.u = in.u(i);
                lo.v = in.v(i);
            }
            // Turbulence is held constant from the first usable level down to the ground.
            if (turb) lo.e = in.e(i);
            if (s.velv) {
                lo.h = in.h(i);
                lo.x = in.x(i);
            }
        }
        hi.t = in.t(i);
        hi.rh = humidity(s, in.q(i), pi, in.t(i));
        hi.u = in.u(i);
        hi.v = in.v(i);
        hi.w = in.w(i);
        hi.e = turb ? in.e(i) : 0.0f;
        hi.h = s.velv ? in.h(i) : 0.0f;
        hi.x = s.velv ? in.x(i) : 0.0f;

        // One data layer can hold several internal levels or none, so k advances here
        // independently of i.
        while (ifirst != 0 && zk_of(k) <= hi.z) {
            const float zk = zk_of(k);
            const float f = (zk - lo.z) / (hi.z - lo.z);
            // A negative height marks a level below the first usable data level whose temperature
            // rests on no given surface value. stbanl counts these marks and turns them positive
            // again.
            const bool below = i == ifirst && !s.tflg && s.vmix;
            out.zz(k) = below ? -zk : zk;
            const float amb = lo.t + f * (hi.t - lo.t);
            out.rh(k) = lo.rh + f * (hi.rh - lo.rh);
            out.uu(k) = lo.u + f * (hi.u - lo.u);
            out.vv(k) = lo.v + f * (hi.v - lo.v);
            if (turb) out.ee(k) = lo.e + f * (hi.e - lo.e);
            if (s.velv) {
                out.hh(k) = lo.h + f * (hi.h - lo.h);
                out.xx(k) = lo.x + f * (hi.x - lo.x);
            }
            // Pressure is interpolated in its logarithm except for terrain-following data: halfway
            // between 1000 and 900 hPa gives about 948.7, not 950.
            out.pp(k) = ter ? lo.lp + f * (hi.lp - lo.lp) : std::exp(lo.lp + f * (hi.lp - lo.lp));
            out.aa(k) = amb;
            out.den(k) = 100.0f * out.pp(k) / (s.rd * amb);
            out.tt(k) = amb * std::pow(1000.0f / out.pp(k), kap);
            const float wk = lo.w + f * (hi.w - lo.w);
            // Needs the density just stored for this level, so it has to follow den.
            out.ww(k) = vertical_motion(s, wk, out.den(k), depth, zmdl);
            // The normal exit once the last internal level is filled; data levels higher up are
            // not read.
            if (k == nl) return;
            ++k;
        }
        // Pressure data keep the surface as the lower bound until level 1 is filled.
        if (ifirst != 0 && (s.kind != vkind::prs || k > 1)) lo = hi;
    }

    // Above the top data level: hold the values, integrate the pressure
    // hydrostatically, halve the vertical motion. When no internal level lay
    // within the data, the top data level itself is the level below.
    extrapolation_notice(s, k, zk_of(k), nz, nl);
    float zprev, pprev, dprev, tprev, aprev, uprev, vprev, wprev, eprev, hprev, xprev;
    if (k > 1) {
        // Continue from the last interpolated level, so the extrapolated part joins it without a
        // jump in the held values.
        zprev = zk_of(k - 1);
        pprev = out.pp(k - 1);
        dprev = out.den(k - 1);
        tprev = out.tt(k - 1);
        aprev = out.aa(k - 1);
        uprev = out.uu(k - 1);
        vprev = out.vv(k - 1);
        wprev = out.ww(k - 1);
        eprev = out.ee(k - 1);
        hprev = out.hh(k - 1);
        xprev = out.xx(k - 1);
    } else {
        zprev = hi.z;
        // hi still holds the top data level after the loop; its pressure is a logarithm unless the
        // data follow the terrain.
        pprev = ter ? hi.lp : std::exp(hi.lp);
        aprev = hi.t;
        dprev = 100.0f * pprev / (s.rd * aprev);
        tprev = aprev * std::pow(1000.0f / pprev, kap);
        uprev = hi.u;
        vprev = hi.v;
        wprev = vertical_motion(s, hi.w, dprev, depth, zmdl);
        // Without turbulence data ee, hh and xx have not been written, yet the loop below stores
        // them regardless. Starting from level 1 leaves its own value unchanged and copies it
        // upward.
        eprev = turb ? hi.e : out.ee(1);
        hprev = s.velv ? hi.h : out.hh(1);
        xprev = s.velv ? hi.x : out.xx(1);
    }
    for (; k <= nl; ++k) {
        const float zk = zk_of(k);
        out.rh(k) = hi.rh;
        out.zz(k) = zk;
        out.tt(k) = tprev;
        out.aa(k) = aprev;
        // Uses the density of the level below: 500 m at 1.0 kg per cubic metre lowers the pressure
        // by about 49 hPa.
        out.pp(k) = pprev - dprev * s.g * (zk - zprev) / 100.0f;
        out.den(k) = 100.0f * out.pp(k) / (s.rd * out.aa(k));
        out.uu(k) = uprev;
        out.vv(k) = vprev;
        out.ee(k) = eprev;
        out.hh(k) = hprev;
        out.xx(k) = xprev;
        // wprev is updated each pass, so the motion fades to 1/2, 1/4, 1/8 of the starting value.
        out.ww(k) = 0.5f * wprev;
        zprev = zk;
        pprev = out.pp(k);
        dprev = out.den(k);
        wprev = out.ww(k);
    }
}

// Stores t0 as the surface temperature even when tflg is false; the callers replace it afterwards,
// so this call must come before that step.
void common_flags(remap_setup& s, bool vmix, bool tken, bool velv, bool qflg, bool uflg,
                  bool tflg, float u0, float v0, float t0, float z0) {
    s.vmix = vmix;
    s.tken = tken;
    s.velv = velv;
    s.qflg = qflg;
    s.uflg = uflg;
    s.tflg = tflg;
    s.u0 = u0;
    s.v0 = v0;
    s.t0s = t0;
    s.z0 = z0;
}

// Surface pressure from the data, or from the terrain height and the
// reference surface pressure of 1013 hPa.
void surface_pressure(remap_setup& s, bool pflg, float& p0, float t1) {
    if (pflg) {
        s.l0 = std::log(p0);
    } else {
        // Reads s.g, s.rd and s.zsfc, which must be set beforehand. With zsfc 500 and t1 288 the
        // exponent drops by about 0.0593, giving p0 near 954.7 hPa.
        s.l0 = ln1013 - s.g * s.zsfc / (s.rd * t1);
        p0 = std::exp(s.l0);
    }
    s.p0 = p0;
}

}  // namespace

void remap_reset_notices() { notice_sig = notice_prs = notice_ter = notice_ecm = false; }

void prfsig(bool vmix, bool tken, bool velv, bool zflg, bool qflg, bool uflg, bool tflg,
            bool pflg, bool dzdt, float offset, float& zsfc, float& p0, float u0, float v0,
            float t0, float z0, int32_t nz, const column_data& in, int32_t nl, float zmdl,
            const Array<float>& zsg, column_levels& out) {
    remap_setup s;
    s.kind = vkind::sig;
    s.name = "prfsig";
    s.notice = &notice_sig;
    common_flags(s, vmix, tken, velv, qflg, uflg, tflg, u0, v0, t0, z0);
    s.zflg = zflg;
    s.dzdt = dzdt;
    s.offset = offset;
    s.zsfc = zsfc;
    surface_pressure(s, pflg, p0, in.t(1));
    // Brings level 1 down to the ground along a dry adiabat: sigma 0.99 warms 288 K to about 288.8
    // K.
    if (!tflg) s.t0s = in.t(1) * std::pow(in.psg(1), -0.286f);
    remap_column(s, nz, in, nl, zmdl, zsg, out);
}

void prfprs(bool vmix, bool tken, bool velv, bool qflg, bool uflg, bool tflg, bool pflg,
            bool sflg, float& zsfc, float& p0, float u0, float v0, float t0, float z0, int32_t nz,
            const column_data& in, int32_t nl, float zmdl, const Array<float>& zsg,
            column_levels& out) {
    remap_setup s;
    s.kind = vkind::prs;
    s.name = "prfprs";
    s.notice = &notice_prs;
    common_flags(s, vmix, tken, velv, qflg, uflg, tflg, u0, v0, t0, z0);
    if (!sflg) {
        // Terrain height is where the data column reaches p0. A p0 beyond level 1 is reached by
        // extending that level downward at its own temperature.
        if (p0 > in.psg(1)) {
            zsfc = in.p(1) - std::log(p0 / in.psg(1)) * s.rd * in.t(1) / s.g;
        } else {
            int32_t lv = 0;
            for (int32_t i = 2; i <= nz && lv == 0; ++i)
                if (in.psg(i) < p0) lv = i;
            if (lv != 0) {
                // Linear in pressure between the enclosing levels: p0 950 between 1000 hPa at 100
                // m and 900 hPa at 1000 m gives 550 m. A p0 equal to level 1 returns its height.
                zsfc = in.p(lv - 1) + (in.psg(lv - 1) - p0) / (in.psg(lv - 1) - in.psg(lv)) *
                                          (in.p(lv) - in.p(lv - 1));
            } else {
                // The surface lies above every level: extend the top level upward.
                zsfc = in.p(nz) + std::log(in.psg(nz) / p0) * s.rd * in.t(nz) / s.g;
            }
        }
    }
    s.zsfc = zsfc;
    if (pflg) {
        s.l0 = std::log(p0);
    } else {
        // The data carry real heights, so the surface pressure is integrated from level 1 instead
        // of from the 1013 hPa reference.
        s.l0 = std::log(in.psg(1)) + (in.p(1) - zsfc) * s.g / (s.rd * in.t(1));
        p0 = std::exp(s.l0);
    }
    s.p0 = p0;
    // Follows the p0 assignment because the adiabat ends at the final surface pressure.
    if (!tflg) s.t0s = in.t(1) * std::pow(in.psg(1) / p0, -0.286f);
    remap_column(s, nz, in, nl, zmdl, zsg, out);
}

void prfter(bool vmix, bool tken, bool velv, bool qflg, bool uflg, bool tflg, bool pflg,
            bool sflg, float& zsfc, float& zmdlt, float& p0, float u0, float v0, float t0,
            float z0, int32_t nz, const column_data& in, int32_t nl, float zmdl,
            const Array<float>& zsg, column_levels& out, bool ramsflg) {
    remap_setup s;
    s.kind = vkind::ter;
    s.name = "prfter";
    s.notice = &notice_ter;
    common_flags(s, vmix, tken, velv, qflg, uflg, tflg, u0, v0, t0, z0);
    s.rams = ramsflg;
    // These constants and the replaced zmdlt enter the terrain height, surface pressure and level
    // heights below, so they are set first. The new zmdlt also reaches the caller.
    if (ramsflg) {
        s.rd = 287.0f;
        s.g = 9.8f;
        zmdlt = zmdl;
    }
    s.zmdlt = zmdlt;
    // Inverse of the formula in surface_pressure: p0 950 and 288 K give about 541 m.
    if (!sflg) zsfc = s.rd * std::log(1013.0f / p0) * in.t(1) / s.g;
    s.zsfc = zsfc;
    surface_pressure(s, pflg, p0, in.t(1));
    if (!tflg) {
        // Scales level 1 as remap_column does. The ratio in the next line then reduces to psg(1) /
        // zmdlt, so 50 m under a 10000 m top gives a base of 0.995.
        const float h1 = in.psg(1) * (1.0f - zsfc / zmdlt);
        s.t0s = in.t(1) * std::pow(1.0f - h1 / (zmdlt - zsfc), -0.286f);
    }
    remap_column(s, nz, in, nl, zmdl, zsg, out);
}

void prfecm(bool vmix, bool tken, bool velv, bool qflg, bool uflg, bool tflg, bool pflg,
            bool sflg, float& zsfc, float& p0, float u0, float v0, float t0, float z0, int32_t nz,
            column_data& in, int32_t nl, float zmdl, const Array<float>& zsg, column_levels& out) {
    remap_setup s;
    s.kind = vkind::ecm;
    s.name = "prfecm";
    s.notice = &notice_ecm;
    common_flags(s, vmix, tken, velv, qflg, uflg, tflg, u0, v0, t0, z0);
    // Terrain and surface pressure are each derived from the other below, so one of them must be
    // given.
    if (!pflg && !sflg) {
        if (stream_open(funits::kMessage))
            write_line(funits::kMessage, "*ERROR* prfecm: either surface pressure or terrain required");
        write_line(kStdout, "*ERROR* prfecm: see message file for more information");
        stop(900);
    }
    if (!sflg) zsfc = 287.04f * std::log(1013.0f / p0) * in.t(1) / 9.80616f;
    s.zsfc = zsfc;
    surface_pressure(s, pflg, p0, in.t(1));
    for (int32_t i = 1; i <= nz; ++i) {
        // Each psg packs two numbers: the whole part is a pressure in hPa, the fraction a share of
        // p0. For 50.8 and p0 1000 the level lies at 50 + 800 = 850 hPa and esg is 0.85. The share
        // must stay below 1, and p0 must be final here.
        const float a = std::trunc(in.psg(i));
        const float b = in.psg(i) - a;
        in.esg(i) = (a + b * p0) / p0;
    }
    if (!tflg) s.t0s = in.t(1) * std::pow(in.esg(1), -0.286f);
    remap_column(s, nz, in, nl, zmdl, zsg, out);
}

}  // namespace karv
