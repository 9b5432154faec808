// One element through one time step: the advection with its timing, the
// speed that sets the next pass's step, the dispersion, puff growth, the
// summation onto the concentration grids, the mass tally, the position in
// latitude and longitude, and on output steps the element's row of the
// particle table and the age and box limits.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <initializer_list>
#include <span>

#include "advection/advpnt.h"
#include "advection/sun.h"
#include "common/defgrid.h"
#include "common/format.h"
#include "common/metval.h"
#include "common/stop.h"
#include "common/streams.h"
#include "dispersion/cgrell.h"
#include "dispersion/consum.h"
#include "dispersion/depelm.h"
#include "dispersion/depsus.h"
#include "dispersion/lagsam.h"
#include "dispersion/p10adj.h"
#include "dispersion/pardsp.h"
#include "dispersion/partable.h"
#include "dispersion/pufdsp.h"
#include "metinput/gblgrid.h"
#include "metinput/levels.h"
#include "metinput/wrfeta.h"
#include "run/program/mainloop.h"
#include "run/program/winderr.h"

namespace karv {

namespace {

void message(const std::string& line) { write_line(funits::kMessage, line); }

// An inactive element is counted under its pollutant number; a sampler's
// number may lie beyond the pollutant table and is not counted.
void count_inactive(Array<int32_t>& countnparout, int32_t ptyp) {
    if (ptyp >= 1 && ptyp <= countnparout.extent(0)) countnparout(ptyp) += 1;
}

// A sampler: an element on a pressure surface while samplers are defined.
bool sampler(const RunState& s, int32_t hdwp) { return s.lagsam && acting_mode(hdwp) == 6; }

// Ages grow every step except a sampler's, whose minutes its own summation keeps.
void age(const RunState& s, Particles& p, int32_t kp, float dt) {
    if (sampler(s, p.hdwp(kp))) return;
    p.page(kp) = advance_age(p.page(kp), dt);
}

// Seconds of the last advection call; notes an unusually slow one.
void timing_notice(LoopState& l, const RunState& s, int32_t kp, std::chrono::steady_clock::duration d) {
    const double elapsed = std::chrono::duration<double>(d).count();
    const SlowCall c = slow_call(elapsed, 1.0e-9, l);
    if (c.notice) message(FreeLine() << " NOTICE   main: advpnt elapsed: " << l.kh << l.ks << s.jet << kp << elapsed);
    if (c.reset)
        message(FreeLine() << " NOTICE   main: resetting elapsed_min, factor_elapsed: "
                           << c.old_min << l.factor_elapsed << l.kh << l.ks << s.jet << kp);
}

// Height above ground (m) of an internal vertical position at the element.
// With the eta coordinate the level heights of the column are recomputed
// for every conversion, so a change of column is never missed.
float height_agl(RunState& s, float z, float zsfc, bool next) {
    if (s.opt.vcoord != 2) return (1.0f - z) * (s.zmdl - zsfc);
    Array<float> alt0(s.nlvl);
    for (int32_t k = 1; k <= s.nlvl; ++k) alt0(k) = next ? s.metz(k).alt0next : s.metz(k).alt0prev;
    float agl = 0.0f;
    eta2agl(z, agl, next ? s.meto.munext : s.meto.muprev, alt0, s.zsg, s.nlvl, s.zsg_full, s.dzsg_full,
            s.zlvls, s.zfull, true);
    return agl;
}

// The element's masses as a view of its maxdim values.
std::span<const float> masses(const Particles& p, int32_t kp) {
    return {&p.mass(1, kp), static_cast<size_t>(p.maxdim)};
}

// Mass tally of the step by internal level.
void tally_mass(RunState& s, LoopState& l, int32_t kp, float pmass) {
    const Particles& p = s.part;
    const int32_t nlvl = s.nlvl;
    int32_t top = 0, bottom = 0;
    if (s.initk == 1 || s.initk == 2) {
        // A puff spreads over zpos +- 1.54 sigw.
        const float sgt = std::max(0.0f, p.zpos(kp) - 1.54f * p.sigw(kp));
        const float sgb = std::min(1.0f, p.zpos(kp) + 1.54f * p.sigw(kp));
        float zt = 0.0f, zb = 0.0f;
        ind_zsg(s.zmdl, s.zsg, nlvl, sgt, zt, zztokk.aa, zztokk.bb, zztokk.cc, s.opt.vcoord);
        ind_zsg(s.zmdl, s.zsg, nlvl, sgb, zb, zztokk.aa, zztokk.bb, zztokk.cc, s.opt.vcoord);
        top = static_cast<int32_t>(std::lround(std::clamp(zt, 1.0f, static_cast<float>(nlvl))));
        bottom = static_cast<int32_t>(std::clamp(zb, 1.0f, static_cast<float>(nlvl)));
    } else {
        top = bottom =
            static_cast<int32_t>(std::lround(std::clamp(s.meto.zndx, 1.0f, static_cast<float>(nlvl))));
    }
    if (top < bottom) std::swap(top, bottom);
    const int32_t n = top - bottom + 1;
    for (int32_t k = bottom; k <= top; ++k) s.zmass(k) += pmass / static_cast<float>(n);
    l.tmass += pmass;
}

// Pressure, temperature, density and humidity at the element, linear
// between the levels around it.
struct Local {
    float pres = 0, temp = 0, dens = 0, rhfr = 0;
};
Local local_values(const RunState& s, float zpos) {
    const int32_t nlvl = s.nlvl;
    Local v;
    if (nlvl < 2) {
        v = {s.metz(1).pres, s.metz(1).temp, s.metz(1).dens, s.metz(1).rhfr};
        return v;
    }
    int32_t k = 2;
    while (k < nlvl && s.zsg(k) > zpos) ++k;
    float f = 0.0f;
    if (zpos <= s.zsg(1)) f = (s.zsg(k - 1) - zpos) / (s.zsg(k - 1) - s.zsg(k));
    const bset& a = s.metz(k - 1);
    const bset& b = s.metz(k);
    v.pres = a.pres + f * (b.pres - a.pres);
    v.temp = a.temp + f * (b.temp - a.temp);
    v.dens = a.dens + f * (b.dens - a.dens);
    v.rhfr = a.rhfr + f * (b.rhfr - a.rhfr);
    return v;
}

// Convective redistribution: the element moves among the updraft,
// environment and downdraft columns of its cell by the data's mass fluxes.
void convective_redistribution(RunState& s, LoopState& l, int32_t kp) {
    Particles& p = s.part;
    const Options& o = s.opt;
    Array<bset>& metz = s.metz;
    const int32_t nlvl = s.nlvl;
    Array<float>& zprofm = s.zprofm;
    float z1 = 0.0f;
    Array<float> alt0;
    if (o.vcoord == 2) {
        alt0.allocate(nlvl);
        for (int32_t k = 1; k <= nlvl; ++k) alt0(k) = metz(k).alt0next;
        eta2agl(p.zpos(kp), z1, s.meto.munext, alt0, s.zsg, nlvl, s.zsg_full, s.dzsg_full, s.zlvls, s.zfull,
                true);
        for (int32_t k = 1; k <= nlvl; ++k) zprofm(k) = s.zfull(k);
    } else {
        z1 = (1.0f - p.zpos(kp)) * s.zmdl;
        if (s.awrfflg) {
            float f = 1.0f;
            for (int32_t k = 1; k <= nlvl; ++k) {
                f = 2.0f * s.zsg(k) - f;
                zprofm(k) = (1.0f - f) * s.zmdl;
            }
        } else if (s.ramsflg) {
            const mset& d = drec(p.pgrd(kp), s.ktime);
            for (int32_t k = 1; k <= nlvl; ++k) zprofm(k) = d.height[std::min(k + 1, 75) - 1];
        } else if (s.ecmflg) {
            for (int32_t k = 1; k < nlvl; ++k) zprofm(k) = (2.0f - s.zsg(k) - s.zsg(k + 1)) * 0.5f * s.zmdl;
            zprofm(nlvl) = s.zmdl;
        } else {
            stop(std::string("karvcalc cgrell if-struct: internal logic error"));
        }
    }
    // Cloud layers: lowest and highest levels of each non-zero flux column.
    int32_t kcb1 = nlvl, kcb2 = nlvl, kdb1 = nlvl, kct1 = 1, kct2 = 1, kdt1 = 1;
    for (int32_t k = nlvl; k >= 1; --k) {
        if (metz(k).cfxup1 != 0.0f) kcb1 = k;
        if (metz(k).cfxup2 != 0.0f) kcb2 = k;
        if (metz(k).cfxdn1 != 0.0f) kdb1 = k;
    }
    for (int32_t k = 1; k <= nlvl; ++k) {
        if (metz(k).cfxup1 != 0.0f) kct1 = k;
        if (metz(k).cfxup2 != 0.0f) kct2 = k;
        if (metz(k).cfxdn1 != 0.0f) kdt1 = k;
    }
    // Updraft area from the cloud-base flux over the draft speed.
    const bool tke = drec(p.pgrd(kp), s.ktime).tkef;
    auto speed = [&](int32_t k) {
        return tke ? std::sqrt(2.0f * metz(k).tken) + 1.0f : 2.0f * metz(k).sigw + 1.0f;
    };
    float raup = 0.0f;
    if (kcb2 < nlvl) raup = metz(kcb2).cfxup2 / (speed(kcb2) * metz(kcb2).dens);
    if (kcb1 < nlvl) raup = metz(kcb1).cfxup1 / (speed(kcb1) * metz(kcb1).dens);
    int32_t icndx2 = 2;
    if (kcb1 > kct1 || kcb2 > kct2) p.areapru(kp) = 0.0f;
    if (kdt1 < kdb1) p.areaprd(kp) = 0.0f;
    const float area = s.meto.gdisx * s.meto.gdisy;
    if (raup > 0.0f) {
        for (int32_t k = 1; k <= nlvl; ++k) metz(k).raup1 = metz(k).raup2 = metz(k).radn1 = 1.0e-15f;
        for (int32_t k = kcb1; k <= kct1; ++k) metz(k).raup1 = raup;
        for (int32_t k = kcb2; k <= kct2; ++k) metz(k).raup2 = raup;
        for (int32_t k = kdb1; k <= kdt1; ++k) metz(k).radn1 = raup;
        float z2 = z1;
        int32_t zx = 0;
        cgrell(metz, area, p.areapru(kp), p.areaprd(kp), nlvl, zprofm, z1, z2, p.icndx(kp), icndx2, zx, l.dt,
               s.back);
        if (o.vcoord == 2) {
            float eta = 0.0f;
            agl2eta(z2, eta, s.meto.munext, alt0, s.zsg, nlvl, s.zsg_full, s.dzsg_full, s.zlvls, s.zfull, true);
            p.zpos(kp) = eta;
        } else {
            p.zpos(kp) = 1.0f - z2 / s.zmdl;
        }
        p.zfxcum(kp) += std::fabs(z2 - z1);
    }
    p.icndx(kp) = icndx2;
}

// Footprint-layer height handed to the dispersion: the configured one, or
// with the dynamic layer the pollutant's percentile height above ground,
// kept between the mindveg and veght heights (each a fraction of the mean
// mixed layer when below 9), its sums gathered for the next evaluation.
float footprint_height(RunState& s, int32_t kp, float zsfc) {
    const Options& o = s.opt;
    const int32_t j = s.part.ptyp(kp);
    if (j < 1 || j > s.numtyp || !s.dyn_veg(j)) return o.veght;
    const float height = height_agl(s, s.medzpos(j), zsfc, false);
    const float zml = 0.5f * (s.meto.zmlprev + s.meto.zmlnext);
    s.npveght(j) += 1;
    s.pveghtsum(j) += height;
    s.pzmlsum(j) += zml;
    const float lo = o.mindveg < 9.0f ? o.mindveg * zml : o.mindveg;
    const float hi = o.veght < 9.0f ? o.veght * zml : o.veght;
    const float veghtz = std::min(std::max(height, lo), hi);
    // The dispersion reads 9 or less as a fraction of the mixed layer: a
    // height that low goes over as that fraction.
    if (veghtz <= 9.0f && zml >= 1.0f) return veghtz / zml;
    return veghtz;
}

// Calls f on the position, spreads and masses of an element, which the
// summation and every output read.
template <typename F>
void each_value(Particles& p, int32_t kp, F&& f) {
    for (float* x : {&p.xpos(kp), &p.ypos(kp), &p.zpos(kp), &p.sigh(kp), &p.sigu(kp), &p.sigv(kp), &p.sigw(kp)})
        f(*x);
    for (int32_t k = 1; k <= p.maxdim; ++k) f(p.mass(k, kp));
}

// An ended element whose values are not all finite goes back to where its
// step began, and what is still not finite becomes 0, so no output holds it.
void clear_not_finite(Particles& p, int32_t kp, float xstart, float ystart, float zstart) {
    if (!std::isfinite(p.xpos(kp)) || !std::isfinite(p.ypos(kp)) || !std::isfinite(p.zpos(kp))) {
        p.xpos(kp) = xstart;
        p.ypos(kp) = ystart;
        p.zpos(kp) = zstart;
    }
    each_value(p, kp, [](float& x) {
        if (!std::isfinite(x)) x = 0.0f;
    });
}

// An element whose position, spread or mass is not finite lies on no grid:
// it ends before it is summed or written.
bool ended_not_finite(Particles& p, int32_t kp, float xstart, float ystart, float zstart) {
    bool finite = true;
    each_value(p, kp, [&finite](float& x) { finite = finite && std::isfinite(x); });
    if (finite) return false;
    message(FreeLine() << "NOTICE main: terminated particle with position or mass not finite, kp,x,y,z="
                       << kp << p.xpos(kp) << p.ypos(kp) << p.zpos(kp));
    clear_not_finite(p, kp, xstart, ystart, zstart);
    p.pgrd(kp) = 0;
    return true;
}

}  // namespace

void particle_step(RunState& s, LoopState& l, int32_t kp, Array<int32_t>& countnparout) {
    Particles& p = s.part;
    const Options& o = s.opt;
    aset& meto = s.meto;

    // Inactive: counted and aged, nothing else.
    if (p.pgrd(kp) == 0) {
        count_inactive(countnparout, p.ptyp(kp));
        age(s, p, kp, l.dt);
        return;
    }

    float xposprev = p.xpos(kp), yposprev = p.ypos(kp);
    const float zstart = p.zpos(kp);
    // Deposition by chance may turn the element into a surface particle.
    int32_t hdwpx = acting_mode(p.hdwp(kp));

    // The timed advection, with vertical mixing and without trajectory mode.
    float ubar = 0.0f, wwout = 0.0f;
    int32_t kret = 0;
    int32_t kg = p.pgrd(kp);
    int32_t kt = s.ktime;
    const auto t0 = std::chrono::steady_clock::now();
    // The profile values beyond the motion that the rest of the step reads.
    AdvNeeds needs;
    needs.start_moist = l.table_foot || l.table_sphu;
    needs.end_thermo = l.table_thermo;
    needs.wmix = hdwpx != 0;
    advpnt(s.metz, meto, s.back, true, s.cdep, s.rdep, false, s.ksfc, o.tkerd, o.tkern, hdwpx, p.xpos(kp),
           p.ypos(kp), p.zpos(kp), s.jet, l.dt, o.tratio, kg, kt, s.ngrd, s.ntim, s.zsg, s.nlvl, s.zsg_full,
           s.dzsg_full, s.zmdl, s.kvel, o.kmixd, o.kmix0, ubar, l.ifhr, kret, s.conc, wwout, o.zicontroltf,
           s.nhrszi, s.zipresc, p.convdur(kp), o.iconvect, s.ramsflg, s.ecmflg, xposprev, yposprev, o.vcoord, needs);
    timing_notice(l, s, kp, std::chrono::steady_clock::now() - t0);
    p.pgrd(kp) = kret == 0 ? kg : 0;
    // Terminated: off the data; it does not age in this step.
    if (kret != 0) return;

    if ((s.ramsflg || s.ecmflg || s.awrfflg) && o.nturb == 0 && s.iconvectrams == 1)
        convective_redistribution(s, l, kp);

    // A convective duration passes on to the elements processed after this one.
    p.convdur(kp) = std::max(p.convdur(kp), static_cast<float>(l.convtmp));
    l.convtmp = static_cast<int32_t>(p.convdur(kp));

    // Speed in km per minute on the grid of the element processed before.
    ubar *= grid(s.kgrid, s.ktime).size;
    // A new dust element takes its mass from the wind, or ends.
    if (o.ichem == 3 && p.mass(1, kp) < 0.0f)
        p10adj(o.p10f, s.spot(1).olvl, ubar, meto.rain, s.spot(1).area, p.mass(1, kp), p.pgrd(kp));
    if (p.pgrd(kp) == 0) return;

    s.kgrid = p.pgrd(kp);
    const float zsfc = meto.zter;
    s.umax = std::max({s.umax, 0.06f, ubar});
    age(s, p, kp, l.dt);

    errors_element(s, kp, l.dt, xposprev, yposprev, zsfc);

    float sigmaw = 0.0f, samptt = 0.0f, samptt2 = 0.0f, foot = 0.0f, sphu = 0.0f;
    if (o.nturb == 0) {
        // Only the elements that the dispersion moves again start from
        // their position before the advection.
        if (hdwpx == 0 || hdwpx == 3 || hdwpx == 4) {
            p.xpos(kp) = xposprev;
            p.ypos(kp) = yposprev;
        }
        const float veghtz = footprint_height(s, kp, zsfc);
        float sigmau = 0.0f;
        pardsp(meto, s.metz, l.dt, s.zmdl, zsfc, s.nlvl, s.zsg, s.zsg_full, s.dzsg_full, p, kp, hdwpx, o.tlfrac,
               s.rseed, sigmaw, sigmau, samptt, samptt2, veghtz, s.ramsflg, sphu, foot, o.vcoord, l.table_foot,
               l.table_sphu);
        // Ended by the dispersion (motion not finite): the step ends here.
        if (p.pgrd(kp) == 0) {
            clear_not_finite(p, kp, xposprev, yposprev, zstart);
            return;
        }
        const gset& g = grid(p.pgrd(kp), s.ktime);
        if (g.global) {
            const float nx = static_cast<float>(g.nx), ny = static_cast<float>(g.ny);
            if (p.xpos(kp) >= nx + 1.0f) p.xpos(kp) -= nx;
            if (p.xpos(kp) < 1.0f) p.xpos(kp) += nx;
            if (p.ypos(kp) > ny) p.ypos(kp) = 2.0f * ny - p.ypos(kp);
            if (p.ypos(kp) < 1.0f) p.ypos(kp) = 2.0f - p.ypos(kp);
        }
    }

    // Mass weight with the mean wind only.
    if (o.nturb == 1) {
        const int32_t nlvl = s.nlvl;
        int32_t lev = 1;
        if (s.ramsflg) {
            lev = std::clamp(static_cast<int32_t>(meto.zndx) + 1, 1, nlvl);
        } else {
            const int32_t kz = std::clamp(static_cast<int32_t>(meto.zndx), 1, nlvl);
            lev = p.zpos(kp) < s.zsg(1) ? std::min(kz + 1, nlvl) : 1;
        }
        const bset& m = s.metz(lev);
        p.dmasswt(kp) *= 1.0f + 0.5f * (m.dmassprev + m.dmassnext) * std::fabs(l.dt);
    }

    p.sampttcum(kp) += samptt;
    if (zi_errors(o.winderrtf)) foot *= footprint_factor(p.zierr(kp));
    p.footcum(kp) += foot;

    pufdsp(o.kpuff, meto, l.dt, s.zmdl, zsfc, s.nlvl, s.metz, s.zsg, p, kp, o.vcoord);
    std::span<float> mass{&p.mass(1, kp), static_cast<size_t>(p.maxdim)};
    if (o.ichem == 2) chem02(s.dirt, l.dt, mass);
    if (s.cdep) {
        if (s.dept.extent(0) < p.maxdim) s.dept.allocate(p.maxdim);
        const rset& src = s.spot(1);
        depelm(s.dirt, src.olat, src.ibmo, s.nlvl, meto.zndx, l.dt, s.zmdl, zsfc, s.zsg, mass,
               std::span<float>{s.dept.data(), mass.size()}, p.zpos(kp), p.sigw(kp), o.ichem, p.ptyp(kp),
               meto.land, meto.aero, s.sfcl, meto.ustr, meto.psi, meto.dswf, hdwpx, meto.rain, s.metz, s.dryd,
               o.vcoord);
    }

    // Transport on water surfaces: a surface element's whole mass is its deposit.
    const int32_t ntab = static_cast<int32_t>(s.dept.extent(0));
    if (o.ichem == 7) {
        if (hdwpx == 5) {
            for (int32_t k = 1; k <= std::min(p.maxdim, ntab); ++k) s.dept(k) = p.mass(k, kp);
            if (meto.land != 7) {
                p.pgrd(kp) = 0;
                for (int32_t k = 1; k <= p.maxdim; ++k) p.mass(k, kp) = 0.0f;
                s.dept.fill(0.0f);
            }
            p.hdwp(kp) = hdwpx;
        } else {
            s.dept.fill(0.0f);
        }
        // Made inactive: the step ends here.
        if (p.pgrd(kp) == 0) return;
    }

    if (ended_not_finite(p, kp, xposprev, yposprev, zstart)) return;

    // Position after the dispersion in latitude and longitude: the summation
    // and the row of the particle table both use it.
    float xout = 0.0f, yout = 0.0f;
    grid2ll(p.pgrd(kp), s.ktime, p.xpos(kp), p.ypos(kp), yout, xout);
    const float zout = height_agl(s, p.zpos(kp), zsfc, true);

    std::span<const float> dept{s.dept.data(), static_cast<size_t>(std::min(p.maxdim, ntab))};
    if (o.ichem == 4) {
        metsum(s.conc, s.numgrd, p.xpos(kp), p.ypos(kp), meto.gdisx, meto.gdisy, l.dt, s.jet, s.zmdl, zsfc,
               o.kmsl, s.cgsize, masses(p, kp), dept, p.zpos(kp), p.sigh(kp), p.sigw(kp), hdwpx, p.ptyp(kp),
               s.csum, o.vcoord);
    } else if (o.cmass != 0) {
        massum(s.conc, s.numgrd, yout, xout, l.dt, s.jet, s.zmdl, zsfc, o.kmsl, s.cgsize, masses(p, kp),
               p.zpos(kp), p.ptyp(kp), s.csum, o.vcoord);
    } else {
        consum(s.conc, s.numgrd, yout, xout, l.dt, s.jet, s.zmdl, zsfc, o.kmsl, s.cgsize, masses(p, kp), dept,
               p.zpos(kp), p.sigh(kp), p.sigw(kp), hdwpx, p.ptyp(kp), s.csum, o.vcoord);
    }
    if (s.lagsam && hdwpx == 6)
        lagsum(s.lags, s.conc, s.numgrd, yout, xout, p.zpos(kp), l.dt, s.jet, s.zmdl, zsfc, o.kmsl, p.mass(1, kp),
               p.page(kp), p.ptyp(kp), s.csum, o.vcoord);

    float pmass = 0.0f;
    for (int32_t k = 1; k <= p.maxdim; ++k) pmass += p.mass(k, kp);
    tally_mass(s, l, kp, pmass);

    // A massless element other than a sampler is done with; its step ends.
    if (pmass == 0.0f && p.hdwp(kp) != 6) {
        p.pgrd(kp) = 0;
        return;
    }

    // Vertical velocity of the step in m/s, positive upward.
    wwout = -std::copysign(1.0f, l.dt) * wwout * (s.zmdl - zsfc) / 60.0f;

    float swf = meto.dswf;
    if (swf < 0.0f) {
        float ea = 0.0f, sea = 0.0f, tr = 0.0f;
        sunang(s.jet, yout, xout, ea, sea);
        static Array<float> rh;
        if (rh.extent(0) != s.nlvl) rh.allocate(s.nlvl);
        for (int32_t k = 1; k <= s.nlvl; ++k) rh(k) = s.metz(k).rhfr;
        sunflx(s.nlvl, sea, rh, swf, tr);
    }

    if (!l.writeout) return;

    const Local lv = local_values(s, p.zpos(kp));
    if (p.dmasswt(kp) > 100000.0f) p.dmasswt(kp) = 100000.0f;

    const int32_t ietim = s.jet + static_cast<int32_t>(l.dt) - s.conc(1).start.macc;
    output(funits::kParticle, o.ivmax, o.varsiwant, o.nturb, ietim, kp, p.icndx(kp), xout, yout, zout, zsfc,
           sigmaw, s.metz(1).temp, p.sampttcum(kp), p.footcum(kp), swf, wwout,
           0.5f * (meto.zmlprev + meto.zmlnext), meto.rain, meto.crai, p.zfxcum(kp), meto.shtf, meto.lhtf,
           meto.tcld, p.dmasswt(kp), samptt2, lv.dens, lv.rhfr, sphu, meto.solw, meto.lcld, meto.zlocnext,
           lv.pres, lv.temp, p.ptyp(kp));
    p.sampttcum(kp) = 0.0f;
    p.footcum(kp) = 0.0f;
    p.zfxcum(kp) = 0.0f;

    // A sampler's page holds the minutes of its averaging window, not an age.
    if (!sampler(s, hdwpx) && std::abs(p.page(kp)) >= s.maxpage) p.pgrd(kp) = 0;
    if (!in_output_box(yout, xout, o)) p.pgrd(kp) = 0;
}

}  // namespace karv
