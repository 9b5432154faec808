// The passes and steps of the run: each pass chooses its step and sizes
// the sub-grids; each step releases new elements, moves every element,
// advances the clock and writes the concentration grids whose sampling
// periods end; after each pass the mass table, the conversions by age and
// the progress line.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>

#include "advection/advpnt.h"
#include "advection/advrng.h"
#include "common/defgrid.h"
#include "common/format.h"
#include "common/stop.h"
#include "common/streams.h"
#include "dispersion/concfile.h"
#include "dispersion/consum.h"
#include "dispersion/depelm.h"
#include "dispersion/depsus.h"
#include "dispersion/emsgrd.h"
#include "dispersion/emspnt.h"
#include "dispersion/emstmp.h"
#include "dispersion/lagsam.h"
#include "dispersion/medzpos.h"
#include "dispersion/pardump.h"
#include "dispersion/partable.h"
#include "dispersion/pufdsp.h"
#include "metinput/wrfeta.h"
#include "run/program/mainloop.h"
#include "run/program/winderr.h"

namespace karv {

namespace {

void message(const std::string& line) { write_line(funits::kMessage, line); }

// Smallest of 60, the sampling intervals and the data intervals of the
// grids up to the current one.
int32_t max_step(const RunState& s) {
    int32_t maxdt = 60;
    for (int32_t kc = 1; kc <= s.numgrd; ++kc)
        if (s.conc(kc).delta.macc > 0) maxdt = std::min(maxdt, s.conc(kc).delta.macc);
    for (int32_t kg = 1; kg <= s.kgrid; ++kg)
        if (drec(kg, s.ktime).delta > 0) maxdt = std::min(maxdt, drec(kg, s.ktime).delta);
    return maxdt;
}

void pass_head(RunState& s, LoopState& l) {
    if (!(s.umax > 0.0f)) s.umax = 1.2f;
    l.maxdt = max_step(s);
    std::vector<int32_t> sampling;
    for (int32_t kc = 1; kc <= s.numgrd; ++kc) sampling.push_back(s.conc(kc).delta.macc);
    l.dt = pass_step(s.opt.delt, s.back, s.ramsflg, s.opt.tratio, s.cgsize, s.umax, l.maxdt, sampling);

    const int32_t idt = static_cast<int32_t>(l.dt);
    if (l.kh == 1) {
        l.dt_saved = idt;
    } else if (idt != l.dt_saved) {
        message(FreeLine() << " NOTICE   main: at kh, jet=" << l.kh << s.jet << ", New time step (min) " << idt
                           << " maxdt,TRATIO,CGSIZE,UMAX" << l.maxdt << s.opt.tratio << s.cgsize << s.umax);
        l.dt_saved = idt;
    }

    Particles& p = s.part;
    if (p.kpm > 0) {
        advrng(s.ngrd, s.opt.mgmin, s.umax, p.kpm, p.xpos, p.ypos, p.pgrd);
    } else {
        Array<float> xs(s.nloc), ys(s.nloc);
        Array<int32_t> gs(s.nloc);
        for (int32_t n = 1; n <= s.nloc; ++n) {
            xs(n) = s.spot(n).xp;
            ys(n) = s.spot(n).yp;
            gs(n) = s.spot(n).kg;
        }
        advrng(s.ngrd, s.opt.mgmin, s.umax, s.nloc, xs, ys, gs);
    }
    if (l.kh == 1) message(FreeLine() << " NOTICE   main: Initial time step (min) " << idt);

    s.umax = 0.0f;
    s.cgsize = grid(s.kgrid, s.ktime).size;
    if (!trim(s.opt.efile).empty())
        emsmat(s.sprt, s.ngrd, s.jet, s.ktime, s.nloc, s.numtyp, s.opt.efile, s.qtemp, s.back);
    l.nstep = steps_per_pass(l.dt);
}

// Each cell of the maximum-value grid keeps the larger of itself and the
// snapshot grid, then of the average grid.
void update_maximum_grid(RunState& s) {
    if (s.kmaxc == 0 || s.ksnap == 0) return;
    Array<float, 5>& c = s.csum;
    const int64_t nx = c.extent(0), ny = c.extent(1), nz = c.extent(2), np = c.extent(3);
    auto take = [&](int32_t from) {
        for (int64_t m = 1; m <= np; ++m)
            for (int64_t k = 1; k <= nz; ++k)
                for (int64_t j = 1; j <= ny; ++j)
                    for (int64_t i = 1; i <= nx; ++i)
                        c(i, j, k, m, s.kmaxc) = std::max(c(i, j, k, m, s.kmaxc), c(i, j, k, m, from));
    };
    take(s.ksnap);
    if (s.kavrg > 0) take(s.kavrg);
}

// The new elements of the time-varying table: the meteorology at each is
// loaded by a preparatory advection, a heat release lifts it by the plume
// rise, and its height in metres becomes the internal coordinate.
void prepare_new_elements(RunState& s, LoopState& l) {
    Particles& p = s.part;
    const Options& o = s.opt;
    aset& meto = s.meto;
    int32_t nrise = 0;
    float mixsum = 0.0f, risesum = 0.0f;
    int32_t kloop = 0;
    for (int32_t kp = l.kpt + 1; kp <= p.kpm;) {
        ++kloop;
        meto.zter = 0.0f;
        float xtmp = p.xpos(kp), ytmp = p.ypos(kp);
        float ztmp = o.vcoord == 1 ? 1.0f - p.zpos(kp) / s.zmdl : 1.0f;
        float ubar = 0.0f, wwout = 0.0f, xposprev = xtmp, yposprev = ytmp;
        int32_t kret = 0;
        // The catalogue time index stays the start-up's for the whole run.
        int32_t kt = s.ktime;
        // The element's position is in units of its own grid. The grid found
        // for it becomes the current grid; a failed call (grid 0) leaves the
        // current grid as it was.
        int32_t kgrid = p.pgrd(kp) > 0 ? p.pgrd(kp) : s.kgrid;
        advpnt(s.metz, meto, s.back, true, s.cdep, s.rdep, false, s.ksfc, o.tkerd, o.tkern, o.initd, xtmp, ytmp,
               ztmp, s.jet, l.dt, o.tratio, kgrid, kt, s.ngrd, s.ntim, s.zsg, s.nlvl, s.zsg_full,
               s.dzsg_full, s.zmdl, s.kvel, o.kmixd, o.kmix0, ubar, l.ifhr, kret, s.conc, wwout, o.zicontroltf,
               s.nhrszi, s.zipresc, p.convdur(kp), o.iconvect, s.ramsflg, s.ecmflg, xposprev, yposprev,
               o.vcoord);
        if (kret == 0) s.kgrid = kgrid;
        if (kret != 0) {
            message(FreeLine() << "WARNING main: added particle kp_loop=" << kloop
                               << " has nonzero advpnt return code");
            if (o.vcoord == 1) {
                message(FreeLine() << " initial zpos was: " << p.zpos(kp) << " proceeding with returned ztmp="
                                   << ztmp);
                p.zpos(kp) = ztmp;
                // No plume rise: the heat and the duration are not turbulence and age.
                p.sigw(kp) = 0.0f;
                p.page(kp) = 0;
                ++kp;
            } else {
                message(FreeLine() << " deleting this particle");
                delete_slot(p, kp);
            }
            continue;
        }
        float height = p.zpos(kp);
        if (p.sigw(kp) > 0.0f) {
            float rise = 0.0f;
            emrise(p.page(kp), p.sigw(kp), meto.ssp, meto.ubar, meto.ustr, meto.mixd, rise);
            height = rise;
            p.sigw(kp) = 0.0f;
            p.page(kp) = 0;
            nrise += 1;
            mixsum += meto.mixd;
            risesum += height;
        }
        if (o.vcoord == 1) {
            height = std::min(height, s.zmdl - meto.zter);
            p.zpos(kp) = 1.0f - height / (s.zmdl - meto.zter);
        } else {
            Array<float> alt0(s.nlvl);
            for (int32_t k = 1; k <= s.nlvl; ++k) alt0(k) = s.metz(k).alt0prev;
            float eta = 0.0f;
            agl2eta(height, eta, meto.muprev, alt0, s.zsg, s.nlvl, s.zsg_full, s.dzsg_full, s.zlvls, s.zfull,
                    true);
            p.zpos(kp) = std::max(eta, s.zsg(s.nlvl));
        }
        ++kp;
    }
    if (l.ks == 1 && nrise > 0)
        message(FreeLine() << " NOTICE emrise: (mixd,rise) - " << std::lround(mixsum / static_cast<float>(nrise))
                           << std::lround(risesum / static_cast<float>(nrise)));
}

// The dynamic footprint layer of each pollutant: the layer heights summed
// by the particle step since the last evaluation decide whether it stays
// on; then the percentile of the heights of each pollutant's elements.
void footprint_layer(RunState& s, LoopState& l) {
    const Options& o = s.opt;
    const int32_t numtyp = s.numtyp;
    bool any = false;
    for (int32_t j = 1; j <= numtyp; ++j) any = any || s.dyn_veg(j) != 0;
    if (any && !(l.kh == 1 && l.ks == 1)) {
        for (int32_t j = 1; j <= numtyp; ++j) {
            const float n = static_cast<float>(s.npveght(j) == 0 ? 1 : s.npveght(j));
            s.pveght(j) = s.pveghtsum(j) / n;
            if (o.veght < 9.0f) {
                s.pzmlsum(j) = s.pzmlsum(j) / n;
                s.pveght(j) = s.pveght(j) / (s.pzmlsum(j) < 1.0f ? 1.0f : s.pzmlsum(j));
            }
        }
        for (int32_t j = 1; j <= numtyp; ++j) s.dyn_veg(j) = s.dyn_veg(j) && o.dyn_fac * o.veght > s.pveght(j);
    }
    bool header = false;
    for (int32_t j = 1; j <= numtyp; ++j) {
        if (!s.pdyn_veg(j) || s.dyn_veg(j)) continue;
        if (!header)
            write_line(kStdout, "Deactivating dyn_veg at kh=" + fmt_i(l.kh, 5) + " ks=" + fmt_i(l.ks, 5) +
                                    " t_minutes=" +
                                    fmt_g(static_cast<float>(l.ks - 1) * std::fabs(l.dt), 15, 6));
        header = true;
        std::string line = "jtyp=" + fmt_i(j, 5) + " pveght=" + fmt_g(s.pveght(j), 15, 6);
        if (o.veght < 9.0f) line += " pzmlsum=" + fmt_g(s.pzmlsum(j), 15, 6);
        write_line(kStdout, line);
    }
    any = false;
    for (int32_t j = 1; j <= numtyp; ++j) {
        s.pdyn_veg(j) = s.dyn_veg(j);
        any = any || s.dyn_veg(j) != 0;
    }
    if (!any) return;
    compute_pctzpos(s.part, s.dyn_veg, s.medzpos, s.part.kpm, numtyp, o.pctveght);
    for (int32_t j = 1; j <= numtyp; ++j) {
        s.pveghtsum(j) = 0.0f;
        s.pzmlsum(j) = 0.0f;
        s.npveght(j) = 0;
    }
}

void one_step(RunState& s, LoopState& l) {
    Particles& p = s.part;
    const Options& o = s.opt;

    const std::string id = pad(grid(s.kgrid, s.ktime).model_id, 4);
    s.ramsflg = id == "RAMS";
    s.ecmflg = id.substr(0, 2) == "EC";
    s.awrfflg = id.substr(1, 3) == "WRF";

    // Emissions, one source kind per step: the gridded inventory, else the
    // time-varying table, else the CONTROL sources.
    l.kpt = p.kpm;
    int32_t kret = 0;
    // The time-varying table follows the clock at every step, not only at the pass.
    if (s.qtemp) emsmat(s.sprt, s.ngrd, s.jet, s.ktime, s.nloc, s.numtyp, s.opt.efile, s.qtemp, s.back);
    if (s.qfile) {
        emsgrd(s.spot, s.dirt, s.numtyp, p.kpm, o.initd, l.dt, s.jet, p, o.qcycle, o.numpar, s.npval, s.nqlon,
               s.nqlat, s.qdlon, s.qdlat, s.qarea, s.polid, o.maxpar);
    } else if (s.qtemp) {
        emstmp(s.sprt, s.nloc, s.numtyp, p.kpm, o.initd, l.dt, s.jet, o.numpar, o.maxpar, p, 0, 1, kret);
        if (kret == 1) l.kemit = 1;
        prepare_new_elements(s, l);
    } else {
        emspnt(s.spot, s.dirt, s.nloc, s.numtyp, p.kpm, o.initd, l.dt, s.jet, p, o.qcycle, o.numpar, o.maxpar,
               0, 1, o.ichem, kret, s.rseed, s.zsg, s.zsg_full, s.nlvl);
        // Once full, always reported.
        if (kret == 1) l.kemit = 1;
        if (p.kpm > l.kpt)
            message(FreeLine() << "Notice main: after emspnt, kh,kt,dt,kpt,kpm,kret=" << l.kh << s.kt << l.dt
                               << l.kpt << p.kpm << l.kemit);
    }

    l.tmass = 0.0f;
    s.zmass.fill(0.0f);
    if (s.lagsam) lagems(s.numlag, s.lags, o.maxpar, s.jet, s.back, p.kpm, p);
    if (s.sdep)
        depsus(s.conc, s.dirt, o.initd, s.kgrid, s.ktime, s.numgrd, s.numtyp, l.dt, o.ichem, p.kpm, s.csum, p,
               o.maxpar);

    l.writeout = output_step(o.outdt, l.countout, o.hroutmin, l.kh, l.ks, s.nhrs, l.nstep, l.dt);
    if (l.kh == 1 && l.ks == 1) errors_first_step(s);

    Array<int32_t>& countnparout = s.countnparout;
    countnparout.fill(0);
    footprint_layer(s, l);

    l.convtmp = 0;
    const int32_t kpm = p.kpm;
    for (l.kpt = 1; l.kpt <= kpm; ++l.kpt) particle_step(s, l, p.nsort(l.kpt), countnparout);
    if (l.writeout) l.countout = 0.0f;

    update_maximum_grid(s);
    if (s.cdep) deprad(s.conc, s.dirt, s.numgrd, s.numtyp, l.dt, s.csum);

    s.jet += static_cast<int32_t>(l.dt);
    condsk(s.conc, s.dirt, o.ichem, s.kgrid, s.ktime, s.numgrd, s.numtyp, l.dt, s.jet, l.ifhr, o.cpack, s.csum);
    if (s.lagsam) lagout(s.lags, s.numlag, s.jet, p.kpm, l.dt, p, s.zmdl, o.vcoord);
    conzro(s.conc, s.numgrd, l.dt, s.jet, l.ifhr, s.csum);

    message(FreeLine() << " NOTICE   main: " << l.kh << s.jet << p.kpm << l.tmass);
    l.early_end = early_end(countnparout, p.kpm, o.outfrac);
}

void pass_tail(RunState& s, LoopState& l) {
    if (l.kh % 6 == 0)
        for (const std::string& row : mass_table(s.zmass, l.tmass, s.zsg, s.nlvl, s.zmdl)) message(row);
    const int32_t conage = std::abs(60 * s.opt.conage);
    if (s.opt.initd == 103 || s.opt.initd == 104) parpuf(s.part, conage);
    if (s.opt.initd == 130 || s.opt.initd == 140) pufpar(s.part, conage);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - s.clock_start).count();
    write_line(kStdout, percent_line(l.kh, s.nhrs, seconds));
    Options& o = s.opt;
    if (o.ndump > 0 && o.ndump == l.kh) {
        const std::string name = rtrim(o.poutf);
        if (!stream_open(funits::kParDump) && !open_seq_out(funits::kParDump, name)) {
            write_line(kStdout, FreeLine() << "*ERROR* main: cannot create the particle dump file - " << name);
            stop(900);
        }
        name_unit(funits::kParDump, "parout", "particle dump file");
        parout(s.jet, s.part.kpm, s.part, s.zmdl, o.vcoord);
        o.ndump = o.ncycl == 0 ? 0 : o.ndump + o.ncycl;
    }
    if (s.pinp_open) {
        parinp(s.jet, s.back, s.kt, s.part.kpm, s.part, s.tlat, s.tlon, s.zmdl, o.maxpar, o.ninit, o.vcoord,
               s.ngrd, pollutant_table_length(s), s.numlag);
        s.pinp_open = stream_open(funits::kParInit);
    }
}

}  // namespace

int main_loop(RunState& s) {
    LoopState l;
    l.table_foot = table_column(s.opt.ivmax, s.opt.varsiwant, "FOOT");
    l.table_sphu = table_column(s.opt.ivmax, s.opt.varsiwant, "SPHU");
    l.table_thermo = s.cdep || s.rdep;
    for (const char* name : {"FOOT", "SPHU", "TEMP", "TEMZ", "PRES", "RHFR", "DSWF"})
        l.table_thermo = l.table_thermo || table_column(s.opt.ivmax, s.opt.varsiwant, name);
    for (l.kh = 1; l.kh <= s.nhrs; ++l.kh) {
        pass_head(s, l);
        for (l.ks = 1; l.ks <= l.nstep; ++l.ks) {
            one_step(s, l);
            if (interrupt_signal() != 0) end_by_signal(s.jet);  // at a step's end: its output is whole
            if (l.early_end) break;
        }
        if (l.early_end) break;
        pass_tail(s, l);
    }
    shutdown(s, l);
    return 0;
}

}  // namespace karv
