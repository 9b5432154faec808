#include "dispersion/pardsp.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <type_traits>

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
    Array<float> zsgadd, alt01add, alt02add;
    Array<float> zsg_fulladd, dzsg_fulladd, zlvlsadd, zfulladd;
    Array<float> alt0col, zlcol, zfcol;  // unextended column (vcoord 2)

    void size(int32_t nlvl) {
        if (nlvl <= n) return;
        n = nlvl;
        const int32_t m = nlvl + 1;
        for (Array<float>* a : {&zsgadd, &alt01add, &alt02add, &dzsg_fulladd, &zlvlsadd, &zfulladd})
            a->allocate(m);
        zsg_fulladd.allocate(Dim(0, m));
        for (Array<float>* a : {&alt0col, &zlcol, &zfcol})
            a->allocate(std::max(nlvl, 1));
    }
};
Work w;

// The fields of an element that its dispersion moves.
struct Element {
    float xpos, ypos, zpos, uprime, vprime, wprime, wwprev, dmweight, convdur;
};

Element load_element(const Particles& part, int32_t kp) {
    return Element{part.xpos(kp),   part.ypos(kp),   part.zpos(kp),
                   part.sigu(kp),   part.sigv(kp),   part.sigw(kp),
                   part.wwprev(kp), part.dmasswt(kp), part.convdur(kp)};
}

void store_element(const Element& e, Particles& part, int32_t kp) {
    part.xpos(kp) = e.xpos;
    part.ypos(kp) = e.ypos;
    part.zpos(kp) = e.zpos;
    part.sigu(kp) = e.uprime;
    part.sigv(kp) = e.vprime;
    part.sigw(kp) = e.wprime;
    part.wwprev(kp) = e.wwprev;
    part.dmasswt(kp) = e.dmweight;
    part.convdur(kp) = e.convdur;
}

// The pass's profiles on the extended levels, read from the data level
// each extended level takes: the same below the inserted level kzm + 1 (and
// on it), the one below above it; every level with RAMS data.
struct Profiles {
    const Array<bset>& metz;
    int32_t kzm;  // nlvl with RAMS data
    bool first;   // the start of the step, else its end

    const bset& at(int32_t k) const { return metz(k <= kzm + 1 ? k : k - 1); }
    float stdw(int32_t k) const { return first ? at(k).sigwprev : at(k).sigw; }
    float tl(int32_t k) const { return first ? at(k).tlprev : at(k).tl; }
    float dens(int32_t k) const { return first ? at(k).densprev : at(k).dens; }
    float ubar(int32_t k) const { return first ? at(k).uuprev : at(k).uunext; }
    float vbar(int32_t k) const { return first ? at(k).vvprev : at(k).vvnext; }
    float dmass(int32_t k) const { return first ? at(k).dmassprev : at(k).dmassnext; }
};

// What the sub-steps read of the layer between levels kb (below) and kt
// (above) of the work profiles, and the time scale's cap on the sub-step
// length, which depends only on the layer.
struct Layer {
    float sigw, vscale, cap;
    bool kublflag, top;
    float zsg_kt, zsg_kb, zlvl_kt, zlvl_kb;
    float ubar_kt, vbar_kt, ubar_kb, vbar_kb, dmass_kt;
    // For a sub-step of the cap's length: the velocity's autocorrelation
    // and its complement, the mass-weight growth with the budget of level
    // kt and of the first level, and the footprint.
    float rauto, rnew, grow_kt, grow_1, foot;
    // The drift's differences across the layer.
    float du, dv, dzsg, dzsg1;
};

// Autocorrelation of the vertical velocity over a sub-step of delt minutes
// with time scale vscale (s), and its complement: worked out again only
// when either changes (compared bit for bit), as the same arguments give
// the same values.
struct Decay {
    bool have = false;
    uint32_t delt_bits = 0, vscale_bits = 0;
    float rauto = 0.0f, rnew = 0.0f;

    void at(float delt, float vscale) {
        const uint32_t db = std::bit_cast<uint32_t>(delt), vb = std::bit_cast<uint32_t>(vscale);
        if (have && db == delt_bits && vb == vscale_bits) return;
        rauto = std::exp(-60.0f * delt / vscale);
        rnew = std::sqrt(1.0f - rauto * rauto);
        delt_bits = db;
        vscale_bits = vb;
        have = true;
    }
};

// Mass-weight growth over a sub-step of delt minutes with budget dmass.
float growth(float dmass, float delt) { return 1.0f + dmass * delt; }

// Footprint of a sub-step of delt minutes over a column of densint.
float foot_step(float delt, float densint) { return 0.02884f * delt * 60.0f / densint; }

// Level kb is 0 only below the first RAMS level, where nothing of it is read.
// dmass1 is the budget of the first level, densint the footprint column.
Layer layer_at(const Profiles& pr, int32_t kb, int32_t kt, bool ramsflg, int32_t vcoord, int32_t nlvladd,
               float tlfrac, float dmass1, float densint) {
    Layer ly{};
    const int32_t ks = ramsflg ? kt : kb;
    ly.sigw = pr.stdw(ks);
    ly.vscale = pr.tl(ks);
    ly.cap = ly.vscale / 60.0f * tlfrac;
    ly.kublflag = ramsflg ? kb == 0 : kb == 1;
    ly.top = kt == nlvladd;
    ly.zsg_kt = w.zsgadd(kt);
    ly.ubar_kt = pr.ubar(kt);
    ly.vbar_kt = pr.vbar(kt);
    ly.dmass_kt = pr.dmass(kt);
    if (vcoord == 2) ly.zlvl_kt = w.zlvlsadd(kt);
    if (kb >= 1) {
        ly.zsg_kb = w.zsgadd(kb);
        ly.ubar_kb = pr.ubar(kb);
        ly.vbar_kb = pr.vbar(kb);
        if (vcoord == 2) ly.zlvl_kb = w.zlvlsadd(kb);
    }
    ly.du = ly.ubar_kt - ly.ubar_kb;
    ly.dv = ly.vbar_kt - ly.vbar_kb;
    ly.dzsg = ly.zsg_kb - ly.zsg_kt;
    ly.dzsg1 = 1.0f - ly.zsg_kb;
    Decay d;
    d.at(ly.cap, ly.vscale);
    ly.rauto = d.rauto;
    ly.rnew = d.rnew;
    ly.grow_kt = growth(ly.dmass_kt, ly.cap);
    ly.grow_1 = growth(dmass1, ly.cap);
    ly.foot = foot_step(ly.cap, densint);
    return ly;
}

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

// The fraction x - trunc(x) of a float is exact, so the comparison with
// 0.5 is too; values beyond the range of an exact conversion (and NaN)
// take std::lround.
long round_away(float x) {
    if (!(std::fabs(x) < 4.0e18f)) return std::lround(x);
    const float t = std::trunc(x);
    long n = static_cast<long>(t);
    if (std::fabs(x - t) >= 0.5f) n += x < 0.0f ? -1 : 1;
    return n;
}

// 60 b is exact in double, so a >= 60 b says yes exactly; below
// 60 b (1 - 2^-22) the quotient cannot round up to a normal b (its lower
// spacing is at most b 2^-23), so no; the rest divides.
bool sixtieth_at_least(float a, float b) {
    const double da = a, b60 = 60.0 * static_cast<double>(b);
    if (da >= b60) return true;
    if (da < b60 * (1.0 - 0x1p-22) && b >= 0x1p-100f) return false;
    return a / 60.0f >= b;
}

int32_t extended_levels(const Array<float>& zsg, const Array<float>& zsg_full, int32_t nlvl,
                        float zmlsigma, int32_t vcoord, Array<float>& zsgadd,
                        Array<float>& zsg_fulladd, Array<float>& dzsg_fulladd) {
    // The first level at or above the mixed-layer top (4 decimals).
    const long zmltop = round_away(10000.0f * zmlsigma);
    int32_t kzm = nlvl - 1;
    for (int32_t k = 1; k <= nlvl - 1; ++k) {
        if (round_away(10000.0f * zsg(k)) <= zmltop) {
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

namespace {

// Potential temperature (K) at the end of the step at one level.
float end_theta(const bset& mz) { return mz.temp * std::pow(1000.0f / mz.pres, 0.286f); }

}  // namespace

void end_potential_temperature(const Array<bset>& metz, int32_t nlvl, Array<float>& tempnext) {
    if (tempnext.extent(0) < nlvl || tempnext.lbound(0) != 1) tempnext.allocate(nlvl);
    for (int32_t k = 1; k <= nlvl; ++k) tempnext(k) = end_theta(metz(k));
}

namespace {

// The dispersion of one element; the end-of-step potential temperature
// from tempnext, or when it is null worked out from metz at the levels read.
void disperse(const aset& meto, Array<bset>& metz, float dtm, float zmdl, float zsfc,
              int32_t nlvl, const Array<float>& zsg, const Array<float>& zsg_full,
              const Array<float>& dzsg_full, Particles& part, int32_t kp, int32_t hdwp,
              float tlfrac, const int32_t& rseed, float& sigmaw, float& sigmau, float& samptt,
              float& samptt2, float veght, bool ramsflg, const Array<float>* tempnext,
              float& sphu, float& foot, int32_t vcoord, bool footprint, bool mixing) {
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

    // The element's fields that the step moves, held in locals until it
    // ends, and the draws from a local copy of the sequence.
    Element e = load_element(part, kp);
    const float xstart = e.xpos, ystart = e.ypos, zstart = e.zpos;
    LocalRandom rnd;
    const int32_t seed = rseed;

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
        const float uu = rnd.gasdev(seed, sigu);
        const float vv = rnd.gasdev(seed, sigv);
        const float rauto = std::exp(-dt / stblen.hscale);
        const float rnew = std::sqrt(1.0f - rauto * rauto);
        e.uprime = e.uprime * rauto + rnew * uu;
        e.vprime = e.vprime * rauto + rnew * vv;
        e.xpos += e.uprime * dt / meto.gdisx;
        e.ypos += e.vprime * dt / meto.gdisy;
    }

    if (nlvl < 1) {
        store_element(e, part, kp);
        return;
    }
    // The extended profile needs two levels to insert one between them:
    // with a single internal level only the convective redistribution runs.
    const int32_t npass = ramsflg || nlvl >= 2 ? 2 : 0;

    const float tdirsign = static_cast<int32_t>(dtm) < 0 ? -1.0f : 1.0f;
    const float depth = zmdl - zsfc;
    const float half = std::fabs(dtm) / 2.0f;
    const int32_t nlvladd = ramsflg ? nlvl : nlvl + 1;
    w.size(nlvl);

    // Outputs of the sub-steps, held in locals as well.
    float o_sigmaw = 0.0f, o_samptt = 0.0f, o_samptt2 = 0.0f, o_foot = 0.0f;
    float o_vscale = stblen.vscale;
    auto publish = [&] {
        store_element(e, part, kp);
        sigmaw = o_sigmaw;
        samptt = o_samptt;
        samptt2 = o_samptt2;
        foot = o_foot;
        stblen.vscale = o_vscale;
    };

    Decay decay;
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

        // Profiles of the pass on the extended levels; the heights of the
        // data levels above the ground only for eta levels, which read them.
        const bool alt0 = first && vcoord == 2;
        auto take_alt0 = [&](int32_t ka, int32_t kd) {
            w.alt01add(ka) = metz(kd).alt0prev;
            w.alt02add(ka) = metz(kd).alt0next;
        };
        int32_t kzm = nlvl;
        if (!ramsflg) {
            kzm = extended_levels(zsg, zsg_full, nlvl, zmlsigma, vcoord, w.zsgadd, w.zsg_fulladd,
                                  w.dzsg_fulladd);
            if (alt0) {
                for (int32_t k = 1; k <= kzm; ++k) take_alt0(k, k);
                take_alt0(kzm + 1, kzm);
                for (int32_t k = kzm + 2; k <= nlvladd; ++k) take_alt0(k, k - 1);
            }
        } else {
            for (int32_t k = 1; k <= nlvl; ++k) {
                w.zsgadd(k) = zsg(k);
                if (alt0) take_alt0(k, k);
            }
            if (vcoord == 2) compute_zsgfull(w.zsgadd, nlvladd, w.zsg_fulladd, w.dzsg_fulladd);
        }
        const Profiles pr{metz, kzm, first};

        // Mixing ratio and dry-air density of a data level, worked out only
        // for the levels read below.
        struct Moist {
            float r, densdry;
        };
        auto moist = [&](int32_t k) {
            const bset& mz = metz(k);
            const float temp = first ? mz.tempprev : tempnext ? (*tempnext)(k) : end_theta(mz);
            const float dens = first ? mz.densprev : mz.dens;
            const float rhfr = first ? mz.rhfrprev : mz.rhfr;
            const float prs = std::pow(temp * dens * 0.13867557f * 287.04f / 100.0f, 1.4005603f);
            const float tk = std::pow(prs / 1000.0f, 0.286f) * temp;
            const float ev = saturation_vapour(tk) * rhfr;
            const float r = 0.622f * ev / (prs - ev);
            return Moist{r, (1.0f - r) * pr.dens(k)};
        };

        // Layer of the element: between levels kb (below) and kt (above).
        int32_t kz = nlvl + 1;
        if (!ramsflg) {
            for (int32_t k = 1; k <= nlvl; ++k) {
                if (w.zsgadd(k + 1) <= e.zpos) {
                    kz = k;
                    break;
                }
            }
            kt = kz == nlvladd ? nlvladd : kz + 1;
        } else {
            for (int32_t k = 1; k <= nlvl; ++k) {
                if (w.zsgadd(k) <= e.zpos) {
                    kz = k;
                    break;
                }
            }
            kt = std::min(kz, nlvladd);
        }
        kb = kt - 1;

        // Heights of the levels and the dry-air mass below the footprint height.
        if (vcoord != 1)
            compute_layeragl(mu, altadd, w.zsgadd, nlvladd, w.zsg_fulladd, w.dzsg_fulladd,
                             w.zlvlsadd, w.zfulladd);
        auto zadd = [&](int32_t k) { return vcoord == 1 ? (1.0f - w.zsgadd(k)) * depth : w.zlvlsadd(k); };
        // Without a footprint the column stays 0, which adds none.
        float densint = 0.0f;
        if (footprint) {
            float zaddold = 0.0f;
            int32_t kv = 1;
            if (ramsflg || vcoord == 2) {
                while (kv <= nlvl && veghtz > zadd(kv)) {
                    densint += (zadd(kv) - zaddold) * moist(kv).densdry;
                    zaddold = zadd(kv);
                    ++kv;
                }
            } else {
                while (kv + 1 <= nlvl && veghtz > zadd(kv + 1)) {
                    densint += (zadd(kv) - zaddold) * moist(kv).densdry;
                    zaddold = zadd(kv);
                    ++kv;
                }
            }
            densint += (veghtz - zaddold) * moist(std::min(kv, nlvl)).densdry;
        }

        // What the sub-steps read of the element's layer, taken from the
        // profiles again only when the element changes layer.
        const float zsg1 = w.zsgadd(1), dmass1 = pr.dmass(1), zsgtop = w.zsgadd(nlvladd);
        Layer ly = layer_at(pr, kb, kt, ramsflg, vcoord, nlvladd, tlfrac, dmass1, densint);

        e.wprime = e.wwprev * ly.sigw;

        // Sub-steps of the half step, with the element's moving fields in
        // locals, instantiated apart for each kind of column. Meteorology
        // whose time scale is far below any physical one would take
        // sub-steps without end. False when the element ended.
        auto substeps = [&](auto eta_kind, auto rams_kind) __attribute__((always_inline)) {
            constexpr bool eta = decltype(eta_kind)::value;
            constexpr bool rams = decltype(rams_kind)::value;
            float xpos = e.xpos, ypos = e.ypos, zpos = e.zpos, wprime = e.wprime;
            float dmweight = e.dmweight, sampsum = o_samptt, footsum = o_foot;
            auto keep = [&] {
                e.xpos = xpos;
                e.ypos = ypos;
                e.zpos = zpos;
                e.wprime = wprime;
                e.dmweight = dmweight;
                o_samptt = sampsum;
                o_foot = footsum;
            };
            float cumtt = 0.0f;
            int64_t nsub = 0;
            while (half > cumtt) {
                if (++nsub > kMaxSubsteps) [[unlikely]] {
                    keep();
                    publish();
                    substep_limit(kp, ly.vscale, half - cumtt);
                }
                o_vscale = ly.vscale;
                float delt = half - cumtt;
                // The sub-step's factors: the layer's own for a sub-step of
                // its cap, else worked out for delt. A time scale that is
                // not positive would never finish the step.
                float rauto, rnew, grow_kt, grow_1, foot_inc;
                auto for_length = [&](float d) {
                    grow_kt = growth(ly.dmass_kt, d);
                    grow_1 = growth(dmass1, d);
                    foot_inc = foot_step(d, densint);
                };
                if (ly.cap < delt && ly.cap > 0.0f) [[likely]] {
                    delt = ly.cap;
                    rauto = ly.rauto;
                    rnew = ly.rnew;
                    grow_kt = ly.grow_kt;
                    grow_1 = ly.grow_1;
                    foot_inc = ly.foot;
                } else {
                    decay.at(delt, ly.vscale);
                    rauto = decay.rauto;
                    rnew = decay.rnew;
                    for_length(delt);
                }

                const float ww = rnd.gasdev(seed, ly.sigw);
                o_sigmaw = ly.sigw;
                o_samptt2 = ly.vscale;
                wprime = wprime * rauto + rnew * ww;

                // Distance to the level the element moves toward: the one
                // above, the ground from the lowest layer (none at or below
                // it), or the one below.
                const bool up = wprime > 0.0f;
                const bool low = ly.kublflag || zpos >= 1.0f;
                // The distance is dist60 / 60, divided out only where it is
                // used beyond the test of a free move.
                float zposz = 0.0f, dist60;
                if constexpr (eta) {
                    eta2agl(zpos, zposz, mu, altadd, w.zsgadd, nlvladd, w.zsg_fulladd,
                            w.dzsg_fulladd, w.zlvlsadd, w.zfulladd, false);
                    const float zl = up ? ly.zlvl_kt : (low ? 0.0f : ly.zlvl_kb);
                    dist60 = std::fabs(zposz - zl);
                } else {
                    const float zl = up ? ly.zsg_kt : (low ? 1.0f : ly.zsg_kb);
                    dist60 = std::fabs(depth * (zpos - zl));
                }
                if (!up && low && !(zpos < 1.0f)) dist60 = 0.0f;

                // Motion that is not finite reaches no layer: the element ends
                // where its step began (dist60 / 60 is finite where dist60 is).
                if (!std::isfinite(wprime) || !std::isfinite(dist60)) [[unlikely]] {
                    const float dist = dist60 / 60.0f;
                    write_if_open(funits::kMessage,
                                  message_line(" NOTICE pardsp: terminated particle with motion not finite, kp,zpos,w,dist=")
                                      << kp << zpos << wprime << dist);
                    keep();
                    e.xpos = xstart;
                    e.ypos = ystart;
                    e.zpos = zstart;
                    e.wprime = 0.0f;
                    e.wwprev = 0.0f;
                    return false;
                }

                if (sixtieth_at_least(dist60, std::fabs(wprime * delt))) {
                    if constexpr (eta) {
                        zposz += wprime * delt * 60.0f;
                        float z = zpos;
                        agl2eta(zposz, z, mu, altadd, w.zsgadd, nlvladd, w.zsg_fulladd,
                                w.dzsg_fulladd, w.zlvlsadd, w.zfulladd, false);
                        zpos = z;
                    } else {
                        zpos -= wprime / depth * delt * 60.0f;
                    }
                    // Never below the ground: a move that would end there
                    // ends on it, moving up.
                    if (zpos > 1.0f) {
                        zpos = 1.0f;
                        wprime = std::fabs(wprime);
                    }
                } else {
                    // The sub-step ends where the element meets the ground,
                    // the top or a level.
                    const float dist = dist60 / 60.0f;
                    if ((low && wprime < 0.0f) || (ly.top && wprime > 0.0f)) {
                        // Reflected where it meets the ground or the top.
                        zpos = wprime < 0.0f ? 1.0f : zsgtop;
                        wprime = -wprime;
                        delt = std::fabs(dist / wprime);
                    } else {
                        // Reaches the level above or below: passes it, with
                        // the velocity scaled to the new layer's sigma w, or
                        // is reflected.
                        const int32_t ka = up ? (rams ? kt + 1 : kt) : (rams ? kb : kb - 1);
                        const int32_t kc = up ? (rams ? kb + 1 : kb) : (rams ? kt : kb);
                        const float prob = pr.stdw(ka) * pr.dens(ka) / (pr.stdw(kc) * pr.dens(kc));
                        const float pp = rnd.ran3(seed);
                        zpos = up ? ly.zsg_kt : ly.zsg_kb;
                        delt = std::fabs(dist / wprime);
                        if (prob >= pp) {
                            wprime = pr.stdw(ka) * wprime / pr.stdw(kc);
                            kt += up ? 1 : -1;
                            kb += up ? 1 : -1;
                            ly = layer_at(pr, kb, kt, rams, vcoord, nlvladd, tlfrac, dmass1, densint);
                        } else {
                            wprime = -wprime;
                        }
                    }
                    for_length(delt);
                }

                // Drift with the wind at the new height (zero at the ground).
                float ubarint, vbarint;
                if constexpr (rams) {
                    ubarint = ly.ubar_kt;
                    vbarint = ly.vbar_kt;
                } else if (zpos > zsg1) {
                    const float zf = (1.0f - zpos) / ly.dzsg1;
                    ubarint = ly.ubar_kb * zf;
                    vbarint = ly.vbar_kb * zf;
                } else {
                    const float zf = (ly.zsg_kb - zpos) / ly.dzsg;
                    ubarint = ly.ubar_kb + ly.du * zf;
                    vbarint = ly.vbar_kb + ly.dv * zf;
                }
                // The direction of time signs delt: (u s) d is u (s d) for s = +-1.
                const float sdelt = tdirsign * delt;
                xpos += ubarint * sdelt;
                ypos += vbarint * sdelt;

                dmweight *= rams || zsg1 > zpos ? grow_kt : grow_1;

                if (zpos > veghtsigma) {
                    sampsum += delt;
                    // An empty footprint column contributes no footprint.
                    if (densint > 0.0f) footsum += foot_inc;
                }
                cumtt += delt;
            }
            keep();
            return true;
        };
        const std::true_type yes;
        const std::false_type no;
        const bool moved = vcoord == 2 ? (ramsflg ? substeps(yes, yes) : substeps(yes, no))
                                       : (ramsflg ? substeps(no, yes) : substeps(no, no));
        if (!moved) {
            publish();
            part.pgrd(kp) = 0;
            return;
        }
        e.wwprev = e.wprime / ly.sigw;
        if (mixing) sphu = moist(ramsflg ? kt : kb).r;
    }
    publish();

    // Convective redistribution between the ground and the cloud top, in
    // proportion to a density that falls off with a 9200 m scale height.
    const float zloc = meto.zlocnext;
    float zzold;
    if (vcoord == 1) {
        zzold = (1.0f - e.zpos) * depth;
    } else if (npass == 0) {
        // A single eta level gives no column to place the element in.
        part.convdur(kp) = 0.0f;
        return;
    } else {
        eta2agl(e.zpos, zzold, meto.munext, w.alt02add, w.zsgadd, nlvladd, w.zsg_fulladd,
                w.dzsg_fulladd, w.zlvlsadd, w.zfulladd, false);
    }
    const float zmlmax = std::max(std::trunc(meto.zmlprev), std::trunc(meto.zmlnext));
    if (e.convdur > 0.0f && zloc > zmlmax && zloc > zzold) {
        const float u = rnd.ran3(seed);
        const float zz = -9200.0f * std::log(1.0f - u * (1.0f - std::exp(-zloc / 9200.0f)));
        if (vcoord == 1)
            e.zpos = 1.0f - zz / depth;
        else
            agl2eta(zz, e.zpos, meto.munext, w.alt02add, w.zsgadd, nlvladd, w.zsg_fulladd,
                    w.dzsg_fulladd, w.zlvlsadd, w.zfulladd, false);
    }
    e.convdur = 0.0f;
    store_element(e, part, kp);
}

}  // namespace

void pardsp(const aset& meto, Array<bset>& metz, float dtm, float zmdl, float zsfc,
            int32_t nlvl, const Array<float>& zsg, const Array<float>& zsg_full,
            const Array<float>& dzsg_full, Particles& part, int32_t kp, int32_t hdwp,
            float tlfrac, const int32_t& rseed, float& sigmaw, float& sigmau, float& samptt,
            float& samptt2, float veght, bool ramsflg, const Array<float>& tempnext,
            float& sphu, float& foot, int32_t vcoord) {
    disperse(meto, metz, dtm, zmdl, zsfc, nlvl, zsg, zsg_full, dzsg_full, part, kp, hdwp, tlfrac, rseed,
             sigmaw, sigmau, samptt, samptt2, veght, ramsflg, &tempnext, sphu, foot, vcoord, true, true);
}

void pardsp(const aset& meto, Array<bset>& metz, float dtm, float zmdl, float zsfc,
            int32_t nlvl, const Array<float>& zsg, const Array<float>& zsg_full,
            const Array<float>& dzsg_full, Particles& part, int32_t kp, int32_t hdwp,
            float tlfrac, const int32_t& rseed, float& sigmaw, float& sigmau, float& samptt,
            float& samptt2, float veght, bool ramsflg, float& sphu, float& foot, int32_t vcoord,
            bool footprint, bool mixing) {
    disperse(meto, metz, dtm, zmdl, zsfc, nlvl, zsg, zsg_full, dzsg_full, part, kp, hdwp, tlfrac, rseed,
             sigmaw, sigmau, samptt, samptt2, veght, ramsflg, nullptr, sphu, foot, vcoord, footprint, mixing);
}

}  // namespace karv
