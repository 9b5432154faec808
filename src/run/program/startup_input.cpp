#include "run/program/startup_input.h"

#include <span>
#include <vector>

#include "common/format.h"
#include "common/stop.h"
#include "common/streams.h"
#include "dispersion/concfile.h"
#include "dispersion/consum.h"
#include "dispersion/emsgrd.h"
#include "dispersion/pardump.h"
#include "dispersion/pufdsp.h"

namespace karv {

void gridded_inventory(RunState& s) {
    // emsini supplies the dimensions for the allocations below, so emsdat can fill the arrays only
    // after them.
    emsini(s.nloc, s.spot, s.qfile, s.nqlon, s.nqlat, s.npval);
    if (!s.qfile) return;
    // The larger count leaves room for both sets: npval 2 with numtyp 3 gives 3. npval takes this
    // size at the end so that it matches the arrays.
    const int32_t npol = std::max(s.npval, s.numtyp);
    alloc_group("Gridded emission pollutant", [&] { s.polid.allocate(npol); });
    alloc_group("Gridded emission array", [&] { s.qarea.allocate(s.nqlon, s.nqlat, npol, 24); });
    emsdat(s.qdlon, s.qdlat, s.nqlon, s.nqlat, s.spot, s.qarea, s.polid);
    s.npval = npol;
}

void initial_particles(RunState& s) {
    Options& o = s.opt;
    // Set ahead of the early returns, so that a run without an input file has an empty table and a
    // closed input.
    s.part.kpm = 0;
    s.pinp_open = false;
    if (o.ndump <= 0) return;
    const std::string name = rtrim(o.pinpf);
    // The test for an empty name must come before the look at its first character; a leading blank
    // counts as no name.
    s.pinp_open = o.ninit != 0 && !o.pinpf.empty() && o.pinpf[0] != ' ' && file_exists(name);
    if (!s.pinp_open) return;
    alloc_group("Particle lat/lon", [&] {
        s.tlat.allocate(o.maxpar);
        s.tlon.allocate(o.maxpar);
    });
    // metsum needs a spacing in metres: a cgsize of 45 gives 45000.
    s.meto.gdisx = s.meto.gdisy = s.cgsize * 1000.0f;
    // One sampling interval, in the run's direction of time.
    const int32_t interval = s.conc(1).delta.macc;
    // A sampling interval of 60 becomes -60 in a backward run.
    const float dt = static_cast<float>(s.back ? -interval : interval);
    // A file that exists may still fail to open; the run then goes on with no initial elements.
    if (!open_seq_in(funits::kParInit, name)) {
        s.pinp_open = false;
        return;
    }
    const int32_t npoll = pollutant_table_length(s);
    parinp(s.jet, s.back, s.kt, s.part.kpm, s.part, s.tlat, s.tlon, s.zmdl, o.maxpar, o.ninit, o.vcoord, s.ngrd,
           npoll, s.numlag);
    const int32_t ifhr = 0;  // no meteorology has been read yet
    conzro(s.conc, s.numgrd, dt, s.jet, ifhr, s.csum);
    // No meteorology is loaded yet: the elements are summed over flat ground.
    const float zter = 0.0f;
    const std::vector<float> nodep(static_cast<size_t>(s.part.maxdim), 0.0f);
    Particles& p = s.part;
    for (int32_t kp = 1; kp <= p.kpm; ++kp) {
        const int32_t mode = acting_mode(p.hdwp(kp));
        // A view of the element's column of the mass table, not a copy; it relies on the first
        // index being contiguous.
        const std::span<const float> mass(&p.mass(1, kp), static_cast<size_t>(p.maxdim));
        // ichem 4 is tested first and so overrides cmass. metsum takes grid positions, the other
        // two the latitudes and longitudes filled by parinp.
        if (o.ichem == 4)
            metsum(s.conc, s.numgrd, p.xpos(kp), p.ypos(kp), s.meto.gdisx, s.meto.gdisy, dt, s.jet, s.zmdl, zter,
                   o.kmsl, s.cgsize, mass, nodep, p.zpos(kp), p.sigh(kp), p.sigw(kp), mode, p.ptyp(kp), s.csum,
                   o.vcoord);
        else if (o.cmass != 0)
            massum(s.conc, s.numgrd, s.tlat(kp), s.tlon(kp), dt, s.jet, s.zmdl, zter, o.kmsl, s.cgsize, mass,
                   p.zpos(kp), p.ptyp(kp), s.csum, o.vcoord);
        else
            consum(s.conc, s.numgrd, s.tlat(kp), s.tlon(kp), dt, s.jet, s.zmdl, zter, o.kmsl, s.cgsize, mass, nodep,
                   p.zpos(kp), p.sigh(kp), p.sigw(kp), mode, p.ptyp(kp), s.csum, o.vcoord);
    }
    condsk(s.conc, s.dirt, o.ichem, s.kg, s.kt, s.numgrd, s.numtyp, dt, s.jet, ifhr, o.cpack, s.csum);
    conzro(s.conc, s.numgrd, dt, s.jet, ifhr, s.csum);
    // Dropping comes after the summing, so the elements removed here still count in the sample
    // just written.
    pufdel(p, o.khmax, 0.0f);
    // Read once, or read to its end: nothing more comes from the file.
    s.pinp_open = stream_open(funits::kParInit) && o.ninit != 1;
    if (!s.pinp_open) close_unit(funits::kParInit);
    // A dump written over the file still being read would destroy it.
    if (s.pinp_open && rtrim(o.poutf) == name) {
        // Names are compared without trailing blanks, and only while the unit is open: with ninit
        // 1 the dump may replace its own input.
        write_line(kStdout, FreeLine() << "*ERROR* main: the particle dump file is the particle input file "
                                          "still being read - "
                                       << name);
        stop(900);
    }
}

}  // namespace karv
