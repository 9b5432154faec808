#include "dispersion/pardsp.h"

#include <algorithm>
#include <cmath>

#include "common/format.h"
#include "common/metval.h"
#include "common/random.h"
#include "common/stop.h"
#include "common/streams.h"
#include "metinput/metinp.h"
#include "metinput/wrfeta.h"

namespace karv {

namespace {

// Vertical sub-steps of one half step beyond which the run ends: a time
// scale of 1 s gives 3000 in a 5-minute half step.
constexpr int64_t kMaxSubsteps = 1000000;

[[noreturn]] void substep_limit(int32_t kp, float tl, float left) {
    const std::string why = "*ERROR* pardsp: vertical sub-steps do not end for element";
    write_if_open(funits::kMessage, FreeLine() << why << kp << " - Lagrangian time scale (s)" << tl
                                            << " minutes left" << left);
    write_line(kStdout, FreeLine() << "*ERROR* pardsp: see message file for more information");
    stop(900);
}

}  // namespace

namespace {

// Work profiles of one call, kept between calls and grown with nlvl.
struct Work {
    int32_t n = -1;
    Array<float> zsgadd, stdw, tl, dens, ubar, vbar, dmass, alt01add, alt02add;
    Array<float> zsg_fulladd, dzsg_fulladd, zlvlsadd, zfulladd;
    Array<float> zadd;
    Array<float> alt0col, zlcol, zfcol;  // unextended column (vcoord 2)

    void size(int32_t nlvl) {
        if (nlvl <= n) return;
        n = nlvl;
        const int32_t m = nlvl + 1;
        for (Array<float>* a : {&zsgadd, &stdw, &tl, &dens, &ubar, &vbar, &dmass, &alt01add,
                                &alt02add, &dzsg_fulladd, &zlvlsadd, &zfulladd})
            a->allocate(m);
        zsg_fulladd.allocate(Dim(0, m));
        for (Array<float>* a : {&zadd, &alt0col, &zlcol, &zfcol})
            a->allocate(std::max(nlvl, 1));
    }
};
Work w;

// Level of a real index, limited to 1..nlvl before the conversion.
int32_t level_within(float zk, int32_t nlvl) {
    if (!(zk >= 1.0f)) return 1;
    if (zk >= static_cast<float>(nlvl)) return nlvl;
    return static_cast<int32_t>(zk);
}

// Saturation vapour pressure (hPa) at temperature tk (K).
float saturation_vapour(float tk) {
    if (tk >= 273.15f) return 6.1078f * std::exp(17.29694f * (tk - 273.16f) / (tk - 35.86f));
    return std::exp(23.33086f - 6111.728f / tk + 0.15215f * std::log(tk));
}

}  // namespace

int32_t extended_levels(const Array<float>& zsg, const Array<float>& zsg_full, int32_t nlvl,
                        float zmlsigma, int32_t vcoord, Array<float>& zsgadd,
                        Array<float>& zsg_fulladd, Array<float>& dzsg_fulladd) {
    // The first level at or above the mixed-layer top (4 decimals).
    const long zmltop = std::lround(10000.0f * zmlsigma);
    int32_t kzm = nlvl - 1;
    for (int32_t k = 1; k <= nlvl - 1; ++k) {
        if (std::lround(10000.0f * zsg(k)) <= zmltop) {
            kzm = k;
            break;
        }
    }
    if (zsgadd.extent(0) < nlvl + 1) zsgadd.allocate(nlvl + 1);
    for (int32_t k = 1; k <= kzm; ++k) zsgadd(k) = zsg(k);
    zsgadd(kzm + 1) = zsg(kzm) - 0.05f * (zsg(kzm) - zsg(kzm + 1));
    for (int32_t k = kzm + 2; k <= nlvl + 1; ++k) zsgadd(k) = zsg(k - 1);
    // The data's full levels with one inserted, so that the levels' eta
    // values and heights agree.
    if (vcoord == 2) insert_zsgfull(zsg_full, nlvl, zsgadd, kzm, zsg_fulladd, dzsg_fulladd);
    return kzm;
}

void end_potential_temperature(const Array<bset>& metz, int32_t nlvl, Array<float>& tempnext) {
    if (tempnext.extent(0) < nlvl || tempnext.lbound(0) != 1) tempnext.allocate(nlvl);
    for (int32_t k = 1; k <= nlvl; ++k)
        tempnext(k) = metz(k).temp * std::pow(1000.0f / metz(k).pres, 0.286f);
}

void pardsp(const aset& meto, Array<bset>& metz, float dtm, float zmdl, float zsfc,
            int32_t nlvl, const Array<float>& zsg, const Array<float>& zsg_full,
            const Array<float>& dzsg_full, Particles& part, int32_t kp, int32_t hdwp,
            float tlfrac, const int32_t& rseed, float& sigmaw, float& sigmau, float& samptt,
            float& samptt2, float veght, bool ramsflg, const Array<float>& tempnext,
            float& sphu, float& foot, int32_t vcoord) {
    // Entry, for every mode.
    stblen.vscale = 100.0f;
    sigmaw = 0.0f;
    samptt = 0.0f;
    foot = 0.0f;
    samptt2 = 0.0f;
    for (int32_t k = 1; k <= nlvl; ++k) {
        bset& mz = metz(k);
        if (mz.sigwprev == 0.0f) mz.sigwprev = 0.001f;
        if (mz.sigw == 0.0f) mz.sigw = 0.001f;
        if (mz.tlprev == 0.0f) mz.tlprev = 100.0f;
        if (mz.tl == 0.0f) mz.tl = 100.0f;
    }
    if (hdwp != 0 && hdwp != 3 && hdwp != 4) return;

    float& xpos = part.xpos(kp);
    float& ypos = part.ypos(kp);
    float& zpos = part.zpos(kp);
    float& uprime = part.sigu(kp);
    float& vprime = part.sigv(kp);
    float& wprime = part.sigw(kp);
    float& wwprev = part.wwprev(kp);
    float& dmweight = part.dmasswt(kp);
    float& convdur = part.convdur(kp);
    const float xstart = xpos, ystart = ypos, zstart = zpos;

    // Turbulent horizontal velocities (first-order autoregressive).
    if (hdwp == 0) {
        const float dt = std::fabs(60.0f * dtm);
        float sigu = std::sqrt(meto.umix);
        float sigv = std::sqrt(meto.vmix);
        sigmau = sigu;
        if (ramsflg) {
            const float d = metz(level_within(meto.zndx + 1.0f, nlvl)).densprev;
            sigmau /= d;
            sigu /= d;
            sigv /= d;
        }
        const float uu = gasdev(rseed, sigu);
        const float vv = gasdev(rseed, sigv);
        const float rauto = std::exp(-dt / stblen.hscale);
        const float rnew = std::sqrt(1.0f - rauto * rauto);
        uprime = uprime * rauto + rnew * uu;
        vprime = vprime * rauto + rnew * vv;
        xpos += uprime * dt / meto.gdisx;
        ypos += vprime * dt / meto.gdisy;
    }

    if (nlvl < 1) return;
    // The extended profile needs two levels to insert one between them:
    // with a single internal level only the convective redistribution runs.
    const int32_t npass = ramsflg || nlvl >= 2 ? 2 : 0;

    const float tdirsign = static_cast<int32_t>(dtm) < 0 ? -1.0f : 1.0f;
    const float depth = zmdl - zsfc;
    const float half = std::fabs(dtm) / 2.0f;
    const int32_t nlvladd = ramsflg ? nlvl : nlvl + 1;
    w.size(nlvl);

    int32_t kb = 1, kt = 2;
    for (int32_t ktt = 1; ktt <= npass; ++ktt) {
        const bool first = ktt == 1;
        const float zml = first ? meto.zmlprev : meto.zmlnext;
        const float mu = first ? meto.muprev : meto.munext;
        Array<float>& altadd = first ? w.alt01add : w.alt02add;

        // Footprint-layer height and mixed-layer top of the pass.
        float veghtz = veght;
        if (veght <= 9.0f) {
            veghtz = zml * veght;
            if (veghtz > 0.9f * zmdl) {
                write_line(funits::kStdout, FreeLine()
                                                << "VEGHTZgtZMDL*0.9:Adjusting VEGHTZ=" << veght
                                                << " * " << zml << " to 0.9*ZMDL=" << 0.9f * zmdl);
                veghtz = 0.9f * zmdl;
            }
        }
        float veghtsigma = 0.0f, zmlsigma = 0.0f;
        if (vcoord == 1) {
            veghtsigma = 1.0f - veghtz / depth;
            zmlsigma = 1.0f - zml / depth;
        } else {
            for (int32_t k = 1; k <= nlvl; ++k)
                w.alt0col(k) = first ? metz(k).alt0prev : metz(k).alt0next;
            agl2eta(veghtz, veghtsigma, mu, w.alt0col, zsg, nlvl, zsg_full, dzsg_full, w.zlcol,
                    w.zfcol, true);
            agl2eta(zml, zmlsigma, mu, w.alt0col, zsg, nlvl, zsg_full, dzsg_full, w.zlcol,
                    w.zfcol, false);
        }

        // Profiles of the pass on the extended levels.
        auto take = [&](int32_t ka, int32_t kd) {
            const bset& mz = metz(kd);
            w.stdw(ka) = first ? mz.sigwprev : mz.sigw;
            w.tl(ka) = first ? mz.tlprev : mz.tl;
            w.dens(ka) = first ? mz.densprev : mz.dens;
            w.ubar(ka) = first ? mz.uuprev : mz.uunext;
            w.vbar(ka) = first ? mz.vvprev : mz.vvnext;
            w.dmass(ka) = first ? mz.dmassprev : mz.dmassnext;
        };
        auto take_alt0 = [&](int32_t ka, int32_t kd) {
            w.alt01add(ka) = metz(kd).alt0prev;
            w.alt02add(ka) = metz(kd).alt0next;
        };
        if (!ramsflg) {
            const int32_t kzm = extended_levels(zsg, zsg_full, nlvl, zmlsigma, vcoord, w.zsgadd,
                                                w.zsg_fulladd, w.dzsg_fulladd);
            for (int32_t k = 1; k <= kzm; ++k) {
                take(k, k);
                if (first) take_alt0(k, k);
            }
            take(kzm + 1, kzm + 1);
            if (first) take_alt0(kzm + 1, kzm);
            for (int32_t k = kzm + 2; k <= nlvladd; ++k) {
                take(k, k - 1);
                if (first) take_alt0(k, k - 1);
            }
        } else {
            for (int32_t k = 1; k <= nlvl; ++k) {
                w.zsgadd(k) = zsg(k);
                take(k, k);
                if (first) take_alt0(k, k);
            }
            if (vcoord == 2) compute_zsgfull(w.zsgadd, nlvladd, w.zsg_fulladd, w.dzsg_fulladd);
        }

        // Mixing ratio and dry-air density of a data level, worked out only
        // for the levels read below.
        struct Moist {
            float r, densdry;
        };
        auto moist = [&](int32_t k) {
            const bset& mz = metz(k);
            const float temp = first ? mz.tempprev : tempnext(k);
            const float dens = first ? mz.densprev : mz.dens;
            const float rhfr = first ? mz.rhfrprev : mz.rhfr;
            const float prs = std::pow(temp * dens * 0.13867557f * 287.04f / 100.0f, 1.4005603f);
            const float tk = std::pow(prs / 1000.0f, 0.286f) * temp;
            const float e = saturation_vapour(tk) * rhfr;
            const float r = 0.622f * e / (prs - e);
            return Moist{r, (1.0f - r) * w.dens(k)};
        };

        // Layer of the element: between levels kb (below) and kt (above).
        int32_t kz = nlvl + 1;
        if (!ramsflg) {
            for (int32_t k = 1; k <= nlvl; ++k) {
                if (w.zsgadd(k + 1) <= zpos) {
                    kz = k;
                    break;
                }
            }
            kt = kz == nlvladd ? nlvladd : kz + 1;
        } else {
            for (int32_t k = 1; k <= nlvl; ++k) {
                if (w.zsgadd(k) <= zpos) {
                    kz = k;
                    break;
                }
            }
            kt = std::min(kz, nlvladd);
        }
        kb = kt - 1;

        // Heights of the levels and the dry-air mass below the footprint height.
        if (vcoord == 1) {
            for (int32_t k = 1; k <= nlvl; ++k) w.zadd(k) = (1.0f - w.zsgadd(k)) * depth;
        } else {
            compute_layeragl(mu, altadd, w.zsgadd, nlvladd, w.zsg_fulladd, w.dzsg_fulladd,
                             w.zlvlsadd, w.zfulladd);
            for (int32_t k = 1; k <= nlvl; ++k) w.zadd(k) = w.zlvlsadd(k);
        }
        float densint = 0.0f, zaddold = 0.0f;
        int32_t kv = 1;
        if (ramsflg || vcoord == 2) {
            while (kv <= nlvl && veghtz > w.zadd(kv)) {
                densint += (w.zadd(kv) - zaddold) * moist(kv).densdry;
                zaddold = w.zadd(kv);
                ++kv;
            }
        } else {
            while (kv + 1 <= nlvl && veghtz > w.zadd(kv + 1)) {
                densint += (w.zadd(kv) - zaddold) * moist(kv).densdry;
                zaddold = w.zadd(kv);
                ++kv;
            }
        }
        densint += (veghtz - zaddold) * moist(std::min(kv, nlvl)).densdry;

        wprime = wwprev * w.stdw(ramsflg ? kt : kb);

        // Sub-steps of the half step. Meteorology whose time scale is far
        // below any physical one would take sub-steps without end.
        float cumtt = 0.0f;
        int64_t nsub = 0;
        while (half > cumtt) {
            if (++nsub > kMaxSubsteps) substep_limit(kp, w.tl(ramsflg ? kt : kb), half - cumtt);
            const int32_t ks = ramsflg ? kt : kb;
            const float sigw = w.stdw(ks);
            const float vscale = w.tl(ks);
            stblen.vscale = vscale;
            float delt = half - cumtt;
            const float cap = vscale / 60.0f * tlfrac;
            // A time scale that is not positive would never finish the step.
            if (cap < delt && cap > 0.0f) delt = cap;

            const float ww = gasdev(rseed, sigw);
            sigmaw = sigw;
            samptt2 = vscale;
            const float rauto = std::exp(-60.0f * delt / vscale);
            wprime = wprime * rauto + std::sqrt(1.0f - rauto * rauto) * ww;

            float zposz = 0.0f;
            if (vcoord == 2)
                eta2agl(zpos, zposz, mu, altadd, w.zsgadd, nlvladd, w.zsg_fulladd,
                        w.dzsg_fulladd, w.zlvlsadd, w.zfulladd, false);

            const bool kublflag = ramsflg ? kb == 0 : kb == 1;
            auto dist_to = [&](float zlev, float zlevz) {
                return vcoord == 1 ? std::fabs(depth * (zpos - zlev)) / 60.0f
                                   : std::fabs(zposz - zlevz) / 60.0f;
            };
            float dist;
            if (wprime > 0.0f)
                dist = dist_to(w.zsgadd(kt), vcoord == 2 ? w.zlvlsadd(kt) : 0.0f);
            else if (kublflag || zpos >= 1.0f)
                dist = zpos < 1.0f ? dist_to(1.0f, 0.0f) : 0.0f;  // none at or below the ground
            else
                dist = dist_to(w.zsgadd(kb), vcoord == 2 ? w.zlvlsadd(kb) : 0.0f);

            // Motion that is not finite reaches no layer: the element ends
            // where its step began.
            if (!std::isfinite(wprime) || !std::isfinite(dist)) {
                write_if_open(funits::kMessage,
                              message_line(" NOTICE pardsp: terminated particle with motion not finite, kp,zpos,w,dist=")
                                  << kp << zpos << wprime << dist);
                xpos = xstart;
                ypos = ystart;
                zpos = zstart;
                wprime = 0.0f;
                wwprev = 0.0f;
                part.pgrd(kp) = 0;
                return;
            }

            auto free_move = [&] {
                if (vcoord == 1) {
                    zpos -= wprime / depth * delt * 60.0f;
                } else {
                    zposz += wprime * delt * 60.0f;
                    agl2eta(zposz, zpos, mu, altadd, w.zsgadd, nlvladd, w.zsg_fulladd,
                            w.dzsg_fulladd, w.zlvlsadd, w.zfulladd, false);
                }
                // Never below the ground: a move that would end there
                // ends on it, moving up.
                if (zpos > 1.0f) {
                    zpos = 1.0f;
                    wprime = std::fabs(wprime);
                }
            };

            // At or below the ground the element meets it in any layer.
            const bool at_ground = (kublflag || zpos >= 1.0f) && wprime < 0.0f;
            const bool at_top = kt == nlvladd && wprime > 0.0f;
            if (at_ground || at_top) {
                if (dist >= std::fabs(wprime * delt)) {
                    free_move();
                } else {
                    // Reflected where it meets the ground or the top.
                    zpos = wprime < 0.0f ? 1.0f : w.zsgadd(nlvladd);
                    wprime = -wprime;
                    delt = std::fabs(dist / wprime);
                }
            } else if (dist >= std::fabs(wprime * delt)) {
                free_move();
            } else {
                // Reaches the level above or below: passes it, with the
                // velocity scaled to the new layer's sigma w, or is reflected.
                const bool up = wprime > 0.0f;
                const int32_t ka = up ? (ramsflg ? kt + 1 : kt) : (ramsflg ? kb : kb - 1);
                const int32_t kc = up ? (ramsflg ? kb + 1 : kb) : (ramsflg ? kt : kb);
                const float prob = w.stdw(ka) * w.dens(ka) / (w.stdw(kc) * w.dens(kc));
                const float pp = ran3(rseed);
                zpos = w.zsgadd(up ? kt : kb);
                delt = std::fabs(dist / wprime);
                if (prob >= pp) {
                    wprime = w.stdw(ka) * wprime / w.stdw(kc);
                    kt += up ? 1 : -1;
                    kb += up ? 1 : -1;
                } else {
                    wprime = -wprime;
                }
            }

            // Drift with the wind at the new height (zero at the ground).
            float ubarint, vbarint;
            if (ramsflg) {
                ubarint = w.ubar(kt);
                vbarint = w.vbar(kt);
            } else if (zpos > w.zsgadd(1)) {
                const float zf = (1.0f - zpos) / (1.0f - w.zsgadd(kb));
                ubarint = w.ubar(kb) * zf;
                vbarint = w.vbar(kb) * zf;
            } else {
                const float zf = (w.zsgadd(kb) - zpos) / (w.zsgadd(kb) - w.zsgadd(kt));
                ubarint = w.ubar(kb) + (w.ubar(kt) - w.ubar(kb)) * zf;
                vbarint = w.vbar(kb) + (w.vbar(kt) - w.vbar(kb)) * zf;
            }
            xpos += ubarint * tdirsign * delt;
            ypos += vbarint * tdirsign * delt;

            if (w.zsgadd(1) > zpos || ramsflg)
                dmweight *= 1.0f + w.dmass(kt) * delt;
            else
                dmweight *= 1.0f + w.dmass(1) * delt;

            if (zpos > veghtsigma) {
                samptt += delt;
                // An empty footprint column contributes no footprint.
                if (densint > 0.0f) foot += 0.02884f * delt * 60.0f / densint;
            }
            cumtt += delt;
        }

        const int32_t ks = ramsflg ? kt : kb;
        wwprev = wprime / w.stdw(ks);
        sphu = moist(ks).r;
    }

    // Convective redistribution between the ground and the cloud top, in
    // proportion to a density that falls off with a 9200 m scale height.
    const float zloc = meto.zlocnext;
    float zzold;
    if (vcoord == 1) {
        zzold = (1.0f - zpos) * depth;
    } else if (npass == 0) {
        // A single eta level gives no column to place the element in.
        convdur = 0.0f;
        return;
    } else {
        eta2agl(zpos, zzold, meto.munext, w.alt02add, w.zsgadd, nlvladd, w.zsg_fulladd,
                w.dzsg_fulladd, w.zlvlsadd, w.zfulladd, false);
    }
    const float zmlmax = std::max(std::trunc(meto.zmlprev), std::trunc(meto.zmlnext));
    if (convdur > 0.0f && zloc > zmlmax && zloc > zzold) {
        const float u = ran3(rseed);
        const float zz = -9200.0f * std::log(1.0f - u * (1.0f - std::exp(-zloc / 9200.0f)));
        if (vcoord == 1)
            zpos = 1.0f - zz / depth;
        else
            agl2eta(zz, zpos, meto.munext, w.alt02add, w.zsgadd, nlvladd, w.zsg_fulladd,
                    w.dzsg_fulladd, w.zlvlsadd, w.zfulladd, false);
    }
    convdur = 0.0f;
}

}  // namespace karv
