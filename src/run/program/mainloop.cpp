// The passes and steps of the run: each pass chooses its step and sizes
// the sub-grids; each step releases new elements, moves every element,
// advances the clock and writes the concentration grids whose sampling
// periods end; after each pass the mass table, the conversions by age and
// the progress line.
#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "advection/advrng.h"
#include "common/defgrid.h"
#include "common/format.h"
#include "common/streams.h"
#include "dispersion/concfile.h"
#include "dispersion/consum.h"
#include "dispersion/depelm.h"
#include "dispersion/depsus.h"
#include "dispersion/emspnt.h"
#include "dispersion/lagsam.h"
#include "dispersion/pufdsp.h"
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
    // The time-varying emission table is refreshed here.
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

void one_step(RunState& s, LoopState& l) {
    Particles& p = s.part;
    const Options& o = s.opt;

    const std::string id = pad(grid(s.kgrid, s.ktime).model_id, 4);
    s.ramsflg = id == "RAMS";
    s.ecmflg = id.substr(0, 2) == "EC";
    s.awrfflg = id.substr(1, 3) == "WRF";

    // Emissions: the gridded inventory and the time-varying table come
    // first once they exist; the CONTROL sources otherwise.
    l.kpt = p.kpm;
    int32_t kret = 0;
    emspnt(s.spot, s.dirt, s.nloc, s.numtyp, p.kpm, o.initd, l.dt, s.jet, p, o.qcycle, o.numpar, o.maxpar, 0, 1,
           o.ichem, kret, s.rseed, s.zsg, s.zsg_full, s.nlvl);
    // Once full, always reported.
    if (kret == 1) l.kemit = 1;
    if (p.kpm > l.kpt)
        message(FreeLine() << "Notice main: after emspnt, kh,kt,dt,kpt,kpm,kret=" << l.kh << s.kt << l.dt << l.kpt
                           << p.kpm << l.kemit);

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
    // The dynamic footprint layer (percentile of heights) goes here.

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
    // The particle dump and the next group of the particle input go here.
}

}  // namespace

int main_loop(RunState& s) {
    LoopState l;
    for (l.kh = 1; l.kh <= s.nhrs; ++l.kh) {
        pass_head(s, l);
        for (l.ks = 1; l.ks <= l.nstep; ++l.ks) {
            one_step(s, l);
            if (l.early_end) break;
        }
        if (l.early_end) break;
        pass_tail(s, l);
    }
    shutdown(s, l);
    return 0;
}

}  // namespace karv
