// GEOS columns onto the internal levels: the instantaneous levels give
// pressure, temperature, humidity and density; the time-averaged levels,
// with heights of their own, give winds and vertical motion.
#include "profiles/prfgeo.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "common/format.h"
#include "common/records.h"
#include "common/stop.h"
#include "common/streams.h"
#include "profiles/prfmsg.h"

namespace karv {

// Remaps one data column in two upward sweeps over the data levels, each moving an internal-level
// index kk along as the data heights pass it and interpolating linearly in height between the two
// data levels around it. The sweeps must run in this order, because converting a pressure-based
// vertical motion in the second divides by the density stored by the first. Internal levels above
// the data top are filled from the level below. The run counters in prfgeo_save limit how often
// dumps and extrapolation notices are written, and the prfdump helpers give those dumps their
// fixed columns.
prfgeo_save_t prfgeo_save;

namespace prfdump {

// The widths 5 and 15 have to match those in row, or the headings no longer stand over their
// values.
std::string labels(std::initializer_list<const char*> names) {
    std::string s;
    bool first = true;
    for (const char* n : names) {
        s += fmt_a(n, first ? 5 : 15);
        first = false;
    }
    return s;
}

std::string row(int32_t k, std::initializer_list<float> vals, int blank_fields) {
    std::string s = k < 0 ? std::string(5, ' ') : fmt_i(k, 5);
    // The clamp keeps a negative count from turning into a huge unsigned length. Seven blank
    // fields, for example, skip 105 columns, the width of seven values.
    s.append(static_cast<size_t>(15 * std::max(0, blank_fields)), ' ');
    for (float v : vals) s += fmt_g(v, 15, 6);
    return s;
}

std::string flag(const char* label, bool v) { return std::string(label) + fmt_l(v, 10); }

std::string value(const char* label, float v) { return std::string(label) + fmt_g(v, 15, 6); }

void surface(float zsfc, float p0, float t0, float tv0, float rh0, float u0, float v0) {
    put(value("zsfc=", zsfc));
    put(value("p0 =", p0));
    put(value("t0=", t0));
    put(value("tv (tbot)=", tv0));
    put(value("rh (rbot)=", rh0));
    put(value("u0=", u0));
    put(value("v0=", v0));
    // Heights in the dumps are above ground, so the bottom is 0 whatever the terrain height.
    put(value("zbot=", 0.0f));
}

void put(const std::string& line) {
    if (stream_open(funits::kZktMessage)) write_line(funits::kZktMessage, line);
}

}  // namespace prfdump

namespace {

constexpr float grav = 9.80616f;
constexpr float rdry = 287.04f;
constexpr float kappa = 0.286f;
// Natural logarithm of 1013, so pressures derived from it are in hPa.
constexpr float ln1013 = 6.9206715f;

// Saturation vapour pressure in hPa for t in kelvin: 273.15 K gives exp(21.4 - 19.59), about 6.11.
float esat(float t) { return std::exp(21.4f - 5351.0f / t); }

// The extrapolation notice of either pass, in the message file.
void notice(const char* pass, int32_t kk, float zkk, int32_t nz, int32_t nl) {
    if (!stream_open(funits::kMessage)) return;
    const std::string dashes(56, '-');
    write_line(funits::kMessage, dashes);
    write_line(funits::kMessage,
               msgline(FreeLine() << " NOTICE prfgeo: extrapolation from " << pass
                                  << " level (k,m): " << kk << zkk));
    write_line(funits::kMessage, msgline(FreeLine() << "Input data levels: " << nz
                                                    << "    Internal Sigma levels: " << nl));
    write_line(funits::kMessage, dashes);
}

// A column whose data end below the first internal level leaves nothing to
// extrapolate from.
void check_reached(int32_t kk) {
    // The extrapolation loops start at kk and read element kk - 1, so at least one internal level
    // must already be filled.
    if (kk > 1) return;
    write_line(kStdout, "PRFGEO: data top below the first internal level");
    stop("PRFGEO: data top below the first internal level");
}

}  // namespace

void prfgeo(bool vmix, bool tken, bool velv, bool zflg, bool qflg, bool uflg, bool tflg,
            bool pflg, bool dzdt, float& zsfc, float& p0, float u0, float v0, float t0, float z0,
            float& ap0, int32_t nz, const column_data& in, int32_t nl, float zmdl,
            const Array<float>& zsg, column_levels& out) {
    using prfdump::put;
    prfgeo_save_t& sv = prfgeo_save;
    const Array<float>&psg = in.psg, &p = in.p, &u = in.u, &v = in.v, &w = in.w, &t = in.t,
          &q = in.q, &zoraq = in.e, &ap = in.h, &azort = in.x;
    Array<float>&pp = out.pp, &uu = out.uu, &vv = out.vv, &ww = out.ww, &tt = out.tt,
          &zz = out.zz, &rh = out.rh, &den = out.den, &aa = out.aa;

    // The three turbulence arrays carry the extra GEOS columns, and the
    // heights come from the level pressures.
    if (tken || velv) {
        write_line(kStdout, "PRFGEO: unexpected .TRUE. for tken and/or velv, conflicts with "
                            "usage of e/h/x arrays");
        stop("PRFGEO: unexpected .TRUE. for tken and/or velv");
    }
    if (!zflg) {
        write_line(kStdout, "PRFGEO: unexpected .FALSE. for ZFLG: pressure values are required");
        stop("PRFGEO: unexpected .FALSE. for ZFLG");
    }
    // Element 1 of several data columns is read before the loops start, so an empty column has to
    // end here.
    if (nz < 1 || nl < 1) {
        write_line(kStdout, msgline(FreeLine() << "PRFGEO: empty column, data levels:" << nz
                                               << " internal levels:" << nl));
        stop("PRFGEO: empty column");
    }

    float zmax = zoraq(1);
    for (int32_t i = 2; i <= nz; ++i) zmax = std::max(zmax, zoraq(i));
    // zoraq holds either heights above sea level or a humidity, which stays far below 200. The
    // column maximum therefore tells which, and the same answer decides whether azort is read as a
    // height or as a temperature.
    const bool have_z = zmax > 200.0f;

    ++sv.icall;
    // Call 1 and every hundredth call qualify, and the cap of 100 makes call 9900 the last one
    // dumped.
    const bool print_call = sv.icall == 1 || sv.icall % 100 == 0;
    if (print_call) ++sv.iprint;
    const bool dump = print_call && sv.iprint <= 100;
    if (dump) {
        put("Entered prfgeo with icall=" + fmt_i(sv.icall, 8) + " and flags for");
        put(prfdump::flag("pressures (zflg)=", zflg));
        put(prfdump::flag("p0 (pflg)=", pflg));
        put(prfdump::flag("u,v at sfc (uflg)=", uflg));
        put(prfdump::flag("t0 (tflg)=", tflg));
        put(prfdump::flag("q (vs rh, QFLG)=", qflg));
        put(prfdump::flag("have_z=", have_z));
    }

    // Surface pressures of the two level sets.
    float l0, al0;
    if (pflg) {
        l0 = std::log(p0);
        al0 = std::log(ap0);
    } else {
        // Isothermal reduction from 1013 hPa at sea level using the first-level temperature. With
        // zsfc = 500 m and t(1) = 288 K the exponent drops by 0.0593 and p0 becomes about 955 hPa.
        // The caller receives this value in both p0 and ap0.
        l0 = ln1013 - grav * zsfc / (rdry * t(1));
        p0 = std::exp(l0);
        ap0 = p0;
        al0 = l0;
    }

    // Surface temperature and humidity.
    const float tsfc = tflg ? t0 : t(1) * std::pow(psg(1), -kappa);
    float tv0, rh0;
    if (qflg) {
        tv0 = tsfc * (1.0f + 0.61f * q(1));
        rh0 = q(1) * p0 / (0.622f * esat(t(1)));
    } else {
        // Here q is a relative humidity in percent, stored as a fraction (65 becomes 0.65), and
        // temperatures get no moisture correction.
        tv0 = tsfc;
        rh0 = q(1) / 100.0f;
    }
    if (dump) {
        put("Input and derived sfc variables:");
        prfdump::surface(zsfc, p0, t0, tv0, rh0, u0, v0);
        put(prfdump::value("zmdl=", zmdl));
        put("Input profile:");
        put(prfdump::labels({"k", "p", "zoraq", "z(agl)", "temp", "tv", "q", "rh"}));
    }

    const float depth = zmdl - zsfc;
    // Height above ground of internal level k: zsg = 1 is the ground and zsg = 0 the model top.
    // With zmdl = 25000 m, zsfc = 500 m and zsg = 0.98 it is 0.02 * 24500 = 490 m.
    auto zk = [&](int32_t k) { return (1.0f - zsg(k)) * depth; };
    // Levels below the first data level without a surface temperature are
    // marked for the stability analysis.
    auto zstore = [&](int32_t i, float z) { return (i == 1 && !tflg && vmix) ? -z : z; };

    // Instantaneous levels: pressure, temperature, humidity, density.
    float zlow = 0.0f, tvlow = tv0, llow = l0, rhlow = rh0;
    // kk carries over from one data level to the next, so the sweep relies on both sets of heights
    // rising with their index.
    int32_t kk = 1;
    for (int32_t i = 1; i <= nz && kk <= nl; ++i) {
        const float li = std::log(p(i));
        const float tvi = qflg ? t(i) * (1.0f + 0.61f * q(i)) : t(i);
        const float rhi = qflg ? q(i) * p(i) / (0.622f * esat(t(i))) : q(i) / 100.0f;
        // Without data heights, the layer thickness follows from its mean virtual temperature and
        // the drop in log pressure. From 1000 to 985 hPa at 288 K it is about 127 m, added to the
        // height reached so far.
        const float zi = have_z ? zoraq(i) - zsfc
                                : zlow + 0.5f * (tvlow + tvi) * rdry * (llow - li) / grav;
        if (dump) put(prfdump::row(i, {p(i), zoraq(i), zi, t(i), tvi, q(i), rhi}));
        // One data layer may hold several internal levels or none. A level exactly at zi is taken
        // here with f = 1.
        while (kk <= nl && zk(kk) <= zi) {
            const float zkk = zk(kk);
            const float f = (zkk - zlow) / (zi - zlow);
            zz(kk) = zstore(i, zkk);
            aa(kk) = tvlow + f * (tvi - tvlow);
            rh(kk) = rhlow + f * (rhi - rhlow);
            // Pressure is interpolated in its logarithm: halfway between 1000 and 900 hPa gives
            // 948.7, not 950. Density and potential temperature below need this value first.
            pp(kk) = std::exp(llow + f * (li - llow));
            den(kk) = 100.0f * pp(kk) / (rdry * aa(kk));
            tt(kk) = aa(kk) * std::pow(1000.0f / pp(kk), kappa);
            ++kk;
        }
        zlow = zi;
        tvlow = tvi;
        llow = li;
        rhlow = rhi;
    }

    // Above the instantaneous data: hold the temperature, integrate the
    // pressure hydrostatically (over the level heights, whatever their mark).
    if (kk <= nl) {
        check_reached(kk);
        // Both sweeps share kflag, so the whole run writes at most two notices.
        if (sv.kflag <= 1) {
            notice("inst", kk, zk(kk), nz, nl);
            ++sv.kflag;
        }
        for (int32_t k = kk; k <= nl; ++k) {
            zz(k) = zk(k);
            aa(k) = aa(k - 1);
            rh(k) = rhlow;
            tt(k) = tt(k - 1);
            // Each step uses the density of the level below, so den(k) must be set before the loop
            // moves on. A density of 0.1 kg/m3 over 1000 m lowers the pressure by about 9.8 hPa.
            pp(k) = pp(k - 1) - den(k - 1) * grav * (zk(k) - zk(k - 1)) / 100.0f;
            den(k) = 100.0f * pp(k) / (rdry * aa(k));
        }
    }

    // Time-averaged levels: winds and vertical motion.
    float alow = 0.0f, allow = al0, wlow = 0.0f, ulow = 0.0f, vlow = 0.0f, atvlow = 0.0f;
    // The starting temperature at the ground matters only when the heights of the averaged levels
    // have to be integrated from their pressures.
    if (!have_z) {
        atvlow = tflg ? t0 : azort(1) * std::pow(psg(1), -kappa);
        if (qflg) atvlow *= 1.0f + 0.61f * zoraq(1);
    }
    if (dump) {
        put("Input profile:");
        put(prfdump::labels({"k", "ap", "azort(msl,K)", "az(agl)", "u", "v", "omega"}));
    }
    kk = 1;
    for (int32_t i = 1; i <= nz && kk <= nl; ++i) {
        float ai, ali = 0.0f, atvi = 0.0f;
        if (have_z) {
            ai = azort(i) - zsfc;
        } else {
            ali = std::log(ap(i));
            atvi = qflg ? azort(i) * (1.0f + 0.61f * zoraq(i)) : azort(i);
            ai = alow + 0.5f * (atvlow + atvi) * rdry * (allow - ali) / grav;
        }
        if (dump) put(prfdump::row(i, {ap(i), azort(i), ai, u(i), v(i), w(i)}));
        if (i == 1) {
            const float z1 = zk(1);
            if (uflg) {
                ulow = u0;
                vlow = v0;
            } else if (z1 < ai) {
                // Log law below the first level; a roughness of 0 (which
                // would leave it undefined) is taken as 0.01 m. A level
                // within the roughness length has no wind.
                const float z0l = z0 > 0.0f ? z0 : 0.01f;
                // Since z1 < ai here, this test also keeps both logarithms positive. With z1 = 10
                // m, ai = 60 m and a roughness of 0.1 m the factor is 4.61 / 6.40, about 0.72.
                if (z1 > z0l) {
                    ulow = u(1) * std::log(z1 / z0l) / std::log(ai / z0l);
                    vlow = v(1) * std::log(z1 / z0l) / std::log(ai / z0l);
                } else {
                    ulow = vlow = 0.0f;
                }
            } else {
                // No internal level lies below the first data level here. If z1 equals ai, f is 1
                // and the lower value drops out.
                ulow = u(1);
                vlow = v(1);
            }
        }
        while (kk <= nl && zk(kk) <= ai) {
            const float zkk = zk(kk);
            const float f = (zkk - alow) / (ai - alow);
            // The height equals the one the first sweep stored, but its sign is set anew, now by
            // the first averaged level.
            zz(kk) = zstore(i, zkk);
            uu(kk) = ulow + f * (u(i) - ulow);
            vv(kk) = vlow + f * (v(i) - vlow);
            const float wk = wlow + f * (w(i) - wlow);
            // The result is the rate of change of the internal coordinate per second, negative for
            // rising air because zsg falls with height. With dzdt the input is a velocity in m/s;
            // otherwise it is a pressure tendency in hPa/s, which the factor 100 turns into Pa/s.
            // For -0.001 hPa/s, density 1 and depth 24500 m the result is about -4.2e-7.
            ww(kk) = dzdt ? -wk / depth : 100.0f * wk / (den(kk) * grav * depth);
            ++kk;
        }
        alow = ai;
        ulow = u(i);
        vlow = v(i);
        wlow = w(i);
        allow = ali;
        atvlow = atvi;
    }

    // Above the time-averaged data: hold the winds, halve the vertical motion.
    if (kk <= nl) {
        check_reached(kk);
        if (sv.kflag <= 1) {
            notice("tavg", kk, zk(kk), nz, nl);
            ++sv.kflag;
        }
        for (int32_t k = kk; k <= nl; ++k) {
            uu(k) = uu(k - 1);
            vv(k) = vv(k - 1);
            // Successive levels above the data get 1/2, 1/4, 1/8 of the last interpolated value,
            // so the motion fades out instead of stopping abruptly.
            ww(k) = 0.5f * ww(k - 1);
        }
    }

    if (dump) {
        put("Output profile:");
        put(prfdump::labels(
            {"k", "pp", "zsg", "zz", "temp", "thetv", "rh", "u", "v", "w", "den"}));
        for (int32_t k = 1; k <= nl; ++k)
            put(prfdump::row(k, {pp(k), zsg(k), zz(k), aa(k), tt(k), rh(k), uu(k), vv(k), ww(k),
                                 den(k)}));
    }
}

}  // namespace karv
