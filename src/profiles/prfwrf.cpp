// WRF columns onto the internal levels. The main pass interpolates the
// half-level values in height (vcoord 1) or in minus eta (vcoord 2); the
// full-level pass carries the vertical motion and the convective mass
// fluxes from the data's layer tops to the internal layer bottoms and tops,
// and shares each data layer's detrainment and entrainment among the
// internal layers it overlaps; last the convective mass budget of every
// internal layer is restored where it is off.
#include "profiles/prfwrf.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "common/format.h"
#include "common/records.h"
#include "common/stop.h"
#include "common/streams.h"
#include "metinput/wrfeta.h"
#include "profiles/prfgeo.h"
#include "profiles/prfmsg.h"

namespace karv {

prfwrf_save_t prfwrf_save;

namespace {

constexpr float grav = 9.80616f;
constexpr float rdry = 287.04f;
constexpr float kappa = 0.286f;
constexpr float ln1013 = 6.9206715f;
constexpr float fluxmin = 0.00001f;

float esat(float t) { return std::exp(21.4f - 5351.0f / t); }

// The deep and shallow convective columns of one column record, as the
// budget and the extrapolation treat them.
struct Deep {
    Array<float>*cu, *cd, *du, *dd, *eu, *ed;
};
struct Shallow {
    Array<float>*cu, *du, *eu;
};
Deep deep_of(column_levels& c) {
    return {&c.cfxup1, &c.cfxdn1, &c.dfxup1, &c.dfxdn1, &c.efxup1, &c.efxdn1};
}
Shallow shallow_of(column_levels& c) { return {&c.cfxup2, &c.dfxup2, &c.efxup2}; }

// Budget of layer k (between faces k-1 and k) of the deep updraft and
// downdraft pair: change of the net upward flux plus detrainment and
// entrainment within the layer.
float deep_budget(const Array<float>& cu, const Array<float>& cd, const Array<float>& du,
                  const Array<float>& dd, const Array<float>& eu, const Array<float>& ed,
                  int32_t k) {
    return (cu(k) - std::fabs(cd(k))) - (cu(k - 1) - std::fabs(cd(k - 1))) + du(k) + dd(k) +
           eu(k) + ed(k);
}
float shallow_budget(const Array<float>& cu, const Array<float>& du, const Array<float>& eu,
                     int32_t k) {
    return (cu(k) - cu(k - 1)) + du(k) + eu(k);
}

// A column whose data end below the first internal level leaves nothing to
// extrapolate from.
void check_reached(int32_t kk) {
    if (kk > 1) return;
    write_line(kStdout, msgline(FreeLine() << "prfwrf: data top below the first internal level"));
    stop("prfwrf: data top below the first internal level");
}

}  // namespace

void prfwrf(bool /*vmix*/, bool qflg, bool uflg, bool tflg, bool pflg, bool sflg, float& zsfc,
            float& p0, float u0, float v0, float t0, float z0, float w0, float mu, float muu,
            float muv, float msfu, float msfv, float msft, bool fluxflg, int32_t nz,
            const column_data& in, int32_t nl, float zmdl, const Array<float>& zsg,
            const Array<float>& zsg_full, const Array<float>& dzsg_full, column_levels& out,
            bool deepflg, bool shallflg, int32_t vcoord) {
    using prfdump::put;
    prfwrf_save_t& sv = prfwrf_save;
    const Array<float>&eta = in.psg, &phalf = in.p, &u = in.u, &v = in.v, &w = in.w, &t = in.t,
          &q = in.q, &alt1 = in.alt, &tken_1 = in.tke;
    Array<float>&pp = out.pp, &uu = out.uu, &vv = out.vv, &ww = out.ww, &tt = out.tt,
          &zz = out.zz, &rh = out.rh, &den = out.den, &aa = out.aa, &alt2 = out.alt,
          &tken_2 = out.tke;
    const bool anyflx = deepflg || shallflg;

    if (nz < 1 || nl < 1) {
        write_line(kStdout, msgline(FreeLine() << "prfwrf: empty column, data levels:" << nz
                                               << " internal levels:" << nl));
        stop("prfwrf: empty column");
    }

    // Work columns of the call.
    Array<float> deta_full(nz), half_agl(nz), zdat(Dim(0, nz));
    Array<float> hw(nl), hm(nl + 1);

    ++sv.icall;
    ++sv.iprint;
    const bool dump = sv.iprint <= 10;
    if (dump) {
        put("Entered PRFwrf with icall=" + fmt_i(sv.icall, 8) + " and flags for");
        put(prfdump::flag("zsfc (sflg)=", sflg));
        put(prfdump::flag("p0 (pflg)=", pflg));
        put(prfdump::flag("u,v at sfc (uflg)=", uflg));
        put(prfdump::flag("t0 (tflg)=", tflg));
        put(prfdump::flag("q (vs rh, QFLG)=", qflg));
        put(prfdump::flag("fluxflg=", fluxflg));
    }

    // Data-layer geometry: eta thicknesses, half-level steps and heights.
    deta_full(1) = eta(1) - 1.0f;
    half_agl(1) = -0.5f * deta_full(1) * mu * alt1(1) / grav;
    for (int32_t i = 2; i <= nz; ++i) {
        deta_full(i) = eta(i) - eta(i - 1);
        half_agl(i) = half_agl(i - 1) -
                      mu * 0.5f * (deta_full(i - 1) * alt1(i - 1) + deta_full(i) * alt1(i)) / grav;
    }
    zdat(0) = 0.0f;
    for (int32_t i = 1; i <= nz; ++i) zdat(i) = zdat(i - 1) - mu * deta_full(i) * alt1(i) / grav;

    // Terrain height from the surface pressure when the data carry none.
    if (!sflg) {
        if (!pflg) {
            put(msgline(FreeLine() << "prfwrf: SFLG and PFLG are FALSE, cannot recover"));
            stop("prfwrf: SFLG and PFLG are FALSE, cannot recover");
        }
        zsfc = std::log(1013.0f / p0) * rdry * t(1) / grav;
        put(msgline(FreeLine() << "prfwrf: SFLG=FALSE, computed zsfc from P0,T(1):" << zsfc << p0
                               << t(1)));
    }
    const float depth = zmdl - zsfc;

    // Height-based internal levels and the layer faces midway between them.
    if (vcoord == 1) {
        hm(1) = 0.0f;
        for (int32_t k = 1; k <= nl; ++k) {
            hw(k) = (1.0f - zsg(k)) * depth;
            hm(k + 1) = 2.0f * hw(k) - hm(k);
        }
    }

    // Surface pressure, temperature and humidity.
    float l0;
    if (pflg) {
        l0 = std::log(p0);
    } else {
        l0 = ln1013 - grav * zsfc / (rdry * t(1));
        p0 = std::exp(l0);
    }
    // Without a surface temperature: the potential temperature of layer 1
    // brought to the surface pressure.
    const float tsfc = tflg ? t0 : t(1) * std::pow(p0 / 1000.0f, kappa);
    float tv0, rh0;
    if (qflg) {
        tv0 = tsfc * (1.0f + 0.61f * q(1));
        rh0 = q(1) * p0 / (0.622f * esat(t(1)));
    } else {
        tv0 = tsfc;
        rh0 = q(1) / 100.0f;
    }

    if (vcoord != 1 && vcoord != 2) {
        const std::string line = msgline(FreeLine() << "prfwrf: invalid vcoord=" << vcoord);
        put(line);
        write_line(kStdout, line);
        stop("prfwrf: invalid vcoord");
    }
    const bool eta_c = vcoord == 2;

    if (dump) {
        put("Input and derived sfc variables:");
        prfdump::surface(zsfc, p0, t0, tv0, rh0, u0, v0);
        put(prfdump::value("w0=", w0));
        put(prfdump::value("zmdl=", zmdl));
        put(prfdump::value("mu (Pa)=", mu));
        put(prfdump::value("msfu=", msfu));
        put(prfdump::value("msfv=", msfv));
        put(prfdump::value("msft=", msft));
        if (fluxflg) {
            put(prfdump::value("muu=", muu));
            put(prfdump::value("muv=", muv));
        }
        put("Input profile:");
        put(prfdump::labels(
            {"k", "phalf", "zhalf", "thet", "temp", "tv", "q", "rh", "u", "v", "w_full"}));
    }

    // Main pass over the half levels. The coordinate is the height (vcoord
    // 1) or minus eta (vcoord 2); heights of the internal levels are carried
    // along with the interpolated inverse density in eta.
    const float ufac = fluxflg ? msfu / muu : 1.0f;
    const float vfac = fluxflg ? msfv / muv : 1.0f;
    float clow = eta_c ? -1.0f : 0.0f;
    float tvlow = tv0, llow = l0, rhlow = rh0, altlow = alt1(1), tkelow = 0.0f;
    float ulow = 0.0f, vlow = 0.0f;
    float pdh_top = 0.0f;
    int32_t kk = 1;
    float ckk = eta_c ? -zsg(1) : hw(1);
    float hkk = eta_c ? (1.0f - zsg(1)) * mu * alt1(1) / grav : hw(1);
    for (int32_t i = 1; i <= nz && kk <= nl; ++i) {
        const float tempi = t(i) * std::pow(phalf(i) / 1000.0f, kappa);
        const float li = std::log(phalf(i));
        const float tvi = qflg ? tempi * (1.0f + 0.61f * q(i)) : tempi;
        const float rhi = qflg ? q(i) * phalf(i) / (0.622f * esat(tempi)) : q(i) / 100.0f;
        // Minus the eta half level, the mean of its two full levels (a
        // running sum of the steps misses the levels that lie on it).
        const float ci = eta_c ? -0.5f * ((i == 1 ? 1.0f : eta(i - 1)) + eta(i)) : half_agl(i);
        if (eta_c && i == 1) pdh_top = phalf(1) + mu * ci / 100.0f;
        if (i == 1) {
            if (uflg) {
                ulow = u0;
                vlow = v0;
            } else {
                if (ci <= ckk) {
                    ulow = u(1);
                    vlow = v(1);
                } else {
                    // Log law; a level within the roughness length has no wind.
                    const float z0l = std::max(z0, 0.01f);
                    if (hkk > z0l) {
                        ulow = u(1) * std::log(hkk / z0l) / std::log(half_agl(1) / z0l);
                        vlow = v(1) * std::log(hkk / z0l) / std::log(half_agl(1) / z0l);
                    } else {
                        ulow = vlow = 0.0f;
                    }
                }
                ulow *= ufac;
                vlow *= vfac;
            }
        }
        const float ui = u(i) * ufac;
        const float vi = v(i) * vfac;
        const float alti = alt1(i);
        const float tkei = anyflx ? tken_1(i) : 0.0f;
        if (dump)
            put(prfdump::row(i, {phalf(i), half_agl(i), t(i), tempi, tvi, q(i), rhi, ui, vi, w(i)}));

        while (kk <= nl && ckk <= ci) {
            const float f = (ckk - clow) / (ci - clow);
            zz(kk) = hkk;
            const float tv = tvlow + f * (tvi - tvlow);
            const float alt = altlow + f * (alti - altlow);
            rh(kk) = rhlow + f * (rhi - rhlow);
            uu(kk) = ulow + f * (ui - ulow);
            vv(kk) = vlow + f * (vi - vlow);
            alt2(kk) = alt;
            if (anyflx) tken_2(kk) = tkelow + f * (tkei - tkelow);
            pp(kk) = std::exp(llow + f * (li - llow));
            den(kk) = 100.0f * pp(kk) / (rdry * tv);
            tt(kk) = tv * std::pow(1000.0f / pp(kk), kappa);
            aa(kk) = tv;
            ++kk;
            if (kk <= nl) {
                if (eta_c) {
                    ckk = -zsg(kk);
                    hkk -= (zsg(kk) - zsg(kk - 1)) * mu * alt / grav;
                } else {
                    ckk = hw(kk);
                    hkk = hw(kk);
                }
            }
        }
        clow = ci;
        tvlow = tvi;
        llow = li;
        rhlow = rhi;
        ulow = ui;
        vlow = vi;
        altlow = alti;
        tkelow = tkei;
    }
    const float rhtop = rhlow;

    // Above the data top the inverse density holds its last value; with
    // vcoord 2 the heights of the internal full levels are formed from it.
    if (kk <= nl) {
        check_reached(kk);
        for (int32_t k = kk; k <= nl; ++k) alt2(k) = alt2(k - 1);
    }

    if (eta_c) {
        Array<float> zfull(nl);
        float scratch = 0.0f;
        hm(1) = 0.0f;
        eta2agl(1.0f, scratch, mu, alt2, zsg, nl, zsg_full, dzsg_full, hw, zfull, true);
        for (int32_t k = 1; k <= nl; ++k) hm(k + 1) = zfull(k);
    }

    // Minus eta of internal full level k (the bottom of layer k).
    auto eta_face = [&](int32_t k, const char* err) {
        if (k < 1 || k > nl + 1) stop(err);
        if (k == 1) return -1.0f;
        if (k <= nl) return -0.5f * (zsg(k - 1) + zsg(k));
        const float below = nl > 1 ? zsg(nl - 1) : 1.0f;
        return -(zsg(nl) + 0.5f * (zsg(nl) - below));
    };
    auto face = [&](int32_t k, const char* err) { return eta_c ? eta_face(k, err) : hm(k); };

    // The convective columns start empty: every layer collects its shares.
    Deep d2 = deep_of(out);
    Shallow s2 = shallow_of(out);
    for (int32_t k = 1; k <= nl; ++k) {
        for (Array<float>* c : {d2.cu, d2.cd, d2.du, d2.dd, d2.eu, d2.ed, s2.cu, s2.du, s2.eu})
            (*c)(k) = 0.0f;
    }

    // Shares of data layer i's detrainment and entrainment added to the
    // totals of internal layer kl.
    auto add_share = [&](int32_t kl, int32_t i, float frac) {
        if (deepflg) {
            out.dfxup1(kl) += in.dfxup1(i) * frac;
            out.dfxdn1(kl) += in.dfxdn1(i) * frac;
            out.efxup1(kl) += in.efxup1(i) * frac;
            out.efxdn1(kl) += in.efxdn1(i) * frac;
        }
        if (shallflg) {
            out.dfxup2(kl) += in.dfxup2(i) * frac;
            out.efxup2(kl) += in.efxup2(i) * frac;
        }
    };

    // A share of a data layer, within [0, 1] (the heights of the internal
    // faces and of the data layers come from different sums).
    auto share = [](float frac) { return std::clamp(frac, 0.0f, 1.0f); };

    // Full-level pass: vertical motion at the internal layer bottoms, mass
    // fluxes at their tops, detrainment and entrainment by overlap.
    int32_t klw = 1;
    float cbot = eta_c ? -1.0f : 0.0f;
    float wlow = eta_c ? 0.0f : w0;
    float cu1b = 0.0f, cd1b = 0.0f, cu2b = 0.0f;
    float maxdeep = 0.0f, maxshall = 0.0f;
    int32_t jhalf = 1;
    bool ended = false;
    for (int32_t i = 1; i <= nz && !ended; ++i) {
        const float ztop = zdat(i), zbot = zdat(i - 1);
        const float ctop = eta_c ? -eta(i) : ztop;
        float cklw = face(klw, "prfwrf - klw internal logic error 1");
        float cu1t = 0.0f, cd1t = 0.0f, cu2t = 0.0f;
        if (deepflg) {
            if (i < nz) {
                cu1t = in.cfxup1(i);
                cd1t = in.cfxdn1(i);
            }
            maxdeep = std::max({maxdeep, std::fabs(cu1t), std::fabs(cd1t)});
        }
        if (shallflg) {
            if (i < nz) cu2t = in.cfxup2(i);
            maxshall = std::max(maxshall, std::fabs(cu2t));
        }
        bool face_inside = false;
        while (cklw <= ctop) {
            face_inside = true;
            const float f = (cklw - cbot) / (ctop - cbot);
            if (klw <= nl) {
                const float wk = wlow + f * (w(i) - wlow);
                if (!fluxflg) {
                    ww(klw) = -wk / depth;
                } else if (eta_c) {
                    ww(klw) = (msft / mu) * wk;
                } else {
                    // Inverse density at the face, between the half levels
                    // around it.
                    while (jhalf < nz && half_agl(jhalf) <= hm(klw)) ++jhalf;
                    float alt_int = alt1(1);
                    if (jhalf > 1) {
                        const float r = std::min(
                            1.0f, (hm(klw) - half_agl(jhalf - 1)) /
                                      (half_agl(jhalf) - half_agl(jhalf - 1)));
                        alt_int = alt1(jhalf - 1) + r * (alt1(jhalf) - alt1(jhalf - 1));
                    }
                    ww(klw) = wk * msft * alt_int / (grav * depth);
                }
            }
            if (klw >= 2) {
                const int32_t kl = klw - 1;
                const float frac = share((hm(klw) - std::max(hm(kl), zbot)) / (ztop - zbot));
                if (deepflg) {
                    out.cfxup1(kl) = cu1b + f * (cu1t - cu1b);
                    out.cfxdn1(kl) = cd1b + f * (cd1t - cd1b);
                }
                if (shallflg) out.cfxup2(kl) = cu2b + f * (cu2t - cu2b);
                add_share(kl, i, frac);
            }
            ++klw;
            if (klw > nl + 1) {
                ended = true;
                break;
            }
            cklw = face(klw, "prfwrf - klw internal logic error 2");
            // The rest of data layer i lies in internal layer klw-1 when the
            // next face is beyond its top. The test is the loop's own (in
            // eta with vcoord 2), so that a face near a layer top is counted
            // on one side only, whatever the rounding of the heights.
            if (cklw > ctop) add_share(klw - 1, i, share((ztop - hm(klw - 1)) / (ztop - zbot)));
        }
        // A data layer wholly inside one internal layer gives it all of its
        // detrainment and entrainment.
        if (!face_inside && klw >= 2) add_share(klw - 1, i, 1.0f);
        cbot = ctop;
        wlow = w(i);
        cu1b = cu1t;
        cd1b = cd1t;
        cu2b = cu2t;
    }

    // Levels the data do not reach: hold the values; the pressure follows
    // the hydrostatic integration (vcoord 1) or the dry-mass eta (vcoord 2);
    // the vertical motion and the fluxes halve level by level.
    if (kk <= nl || klw <= nl + 1) {
        if (sv.kflag == 0) {
            write_line(kStdout,
                       msgline(FreeLine()
                               << "WARNING prfwrf: data extrapolation because kl or klw < nl(+1): "
                               << kk << klw << nl));
            if (kk <= nl) {
                if (eta_c)
                    write_line(kStdout, msgline(FreeLine() << "from level (eta): " << zsg(kk)));
                else
                    write_line(kStdout, msgline(FreeLine() << "from level (m): " << hw(kk)));
            }
            sv.kflag = 1;
        }
        for (int32_t k = kk; k <= nl; ++k) {
            if (eta_c) {
                pp(k) = mu * zsg(k) / 100.0f + pdh_top;
                zz(k) = zz(k - 1) + (pp(k - 1) - pp(k)) * 100.0f / (den(k - 1) * grav);
            } else {
                zz(k) = hw(k);
                pp(k) = pp(k - 1) - den(k - 1) * grav * (zz(k) - zz(k - 1)) / 100.0f;
            }
            tt(k) = tt(k - 1);
            rh(k) = rhtop;
            uu(k) = uu(k - 1);
            vv(k) = vv(k - 1);
            aa(k) = tt(k) * std::pow(pp(k) / 1000.0f, kappa);
            den(k) = 100.0f * pp(k) / (rdry * tt(k) * std::pow(pp(k) / 1000.0f, kappa));
            if (anyflx) tken_2(k) = tken_2(k - 1);
        }
        for (int32_t k = klw; k <= nl + 1; ++k) {
            if (k <= nl) ww(k) = 0.5f * ww(k - 1);
            if (k >= 3) {
                if (deepflg)
                    for (Array<float>* c : {d2.cu, d2.cd, d2.du, d2.dd, d2.eu, d2.ed})
                        (*c)(k - 1) = 0.5f * (*c)(k - 2);
                if (shallflg)
                    for (Array<float>* c : {s2.cu, s2.du, s2.eu}) (*c)(k - 1) = 0.5f * (*c)(k - 2);
            }
        }
    }

    if (dump) {
        put("Output profile:");
        put(prfdump::labels({"k", "pp", "zsg", "zz", "thetv", "rh", "u", "v", "w", "den"}));
        for (int32_t k = 1; k <= nl; ++k)
            put(prfdump::row(k, {pp(k), zsg(k), zz(k), tt(k), rh(k), uu(k), vv(k), ww(k), den(k)}));
    }

    // Flux cleaning: columns without a flux are zero; elsewhere the budget
    // of each internal layer above the first is restored when it is off by
    // more than 5 % of the largest flux.
    const bool has_deep = maxdeep >= fluxmin;
    const bool has_shall = maxshall >= fluxmin;
    if (!has_deep)
        for (int32_t k = 1; k <= nl; ++k)
            for (Array<float>* c : {d2.cu, d2.cd, d2.du, d2.dd, d2.eu, d2.ed}) (*c)(k) = 0.0f;
    if (!has_shall)
        for (int32_t k = 1; k <= nl; ++k)
            for (Array<float>* c : {s2.cu, s2.du, s2.eu}) (*c)(k) = 0.0f;
    if (!has_deep && !has_shall) return;

    ++sv.iprcnv;
    const bool cdump = sv.iprcnv <= 10;
    if (cdump) {
        put("Input convective fluxes:");
        put(prfdump::labels({"kz", "cfu1", "cfd1", "dfu1", "dfd1", "efu1", "efd1", "totmas1",
                             "cfu2", "dfu2", "efu2", "totmas2"}));
        for (int32_t kz = 2; kz <= nz; ++kz) {
            if (has_deep)
                put(prfdump::row(kz, {in.cfxup1(kz), in.cfxdn1(kz), in.dfxup1(kz), in.dfxdn1(kz),
                                      in.efxup1(kz), in.efxdn1(kz),
                                      deep_budget(in.cfxup1, in.cfxdn1, in.dfxup1, in.dfxdn1,
                                                  in.efxup1, in.efxdn1, kz)}));
            if (has_shall)
                put(prfdump::row(kz, {in.cfxup2(kz), in.dfxup2(kz), in.efxup2(kz),
                                      shallow_budget(in.cfxup2, in.dfxup2, in.efxup2, kz)},
                                 7));
        }
        put("Output convective fluxes:");
        put(prfdump::labels({"kl", "cfu1", "cfd1", "dfu1", "dfd1", "efu1", "efd1", "totmas1",
                             "cfu2", "dfu2", "efu2", "totmas2"}));
    }
    Array<float>&cu1 = out.cfxup1, &cd1 = out.cfxdn1, &du1 = out.dfxup1, &dd1 = out.dfxdn1,
          &eu1 = out.efxup1, &ed1 = out.efxdn1, &cu2 = out.cfxup2, &du2 = out.dfxup2,
          &eu2 = out.efxup2;
    auto deep_row = [&](int32_t k, int32_t label, float tot) {
        put(prfdump::row(label, {cu1(k), cd1(k), du1(k), dd1(k), eu1(k), ed1(k), tot}));
    };
    auto shallow_row = [&](int32_t k, int32_t label, float tot) {
        put(prfdump::row(label, {cu2(k), du2(k), eu2(k), tot}, 7));
    };
    for (int32_t kl = 2; kl <= nl; ++kl) {
        if (has_deep) {
            float totmas1 = deep_budget(cu1, cd1, du1, dd1, eu1, ed1, kl);
            if (cdump) deep_row(kl, kl, totmas1);
            if (std::fabs(totmas1) > 0.05f * maxdeep) {
                const float up1 = cu1(kl - 1), up2 = cu1(kl);
                if (up2 > up1) {
                    eu1(kl) = up1 - up2;
                    du1(kl) = 0.0f;
                } else {
                    du1(kl) = up1 - up2;
                    eu1(kl) = 0.0f;
                }
                const float a = std::fabs(cd1(kl - 1)), b = std::fabs(cd1(kl));
                if (a > b) {
                    ed1(kl) = b - a;
                    dd1(kl) = 0.0f;
                } else {
                    dd1(kl) = b - a;
                    ed1(kl) = 0.0f;
                }
                totmas1 = deep_budget(cu1, cd1, du1, dd1, eu1, ed1, kl);
                if (cdump) deep_row(kl, -1, totmas1);
            }
        }
        if (has_shall) {
            float totmas2 = shallow_budget(cu2, du2, eu2, kl);
            if (cdump) shallow_row(kl, kl, totmas2);
            if (std::fabs(totmas2) > 0.05f * maxshall) {
                const float up1 = cu2(kl - 1), up2 = cu2(kl);
                if (up2 > up1) {
                    eu2(kl) = up1 - up2;
                    du2(kl) = 0.0f;
                } else if (up2 < up1) {
                    du2(kl) = up1 - up2;
                    eu2(kl) = 0.0f;
                }
                totmas2 = shallow_budget(cu2, du2, eu2, kl);
                if (cdump) shallow_row(kl, -1, totmas2);
            }
        }
    }
}

}  // namespace karv
