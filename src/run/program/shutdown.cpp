// The end of a run: the second message file and the particle table closed,
// the particle-limit warnings, "Complete Karvelt", and every array released
// (the meteorological field arrays by dalloc). Every other file is closed
// and standard output flushed before the completion notice.
#include "advection/advpnt.h"
#include "common/format.h"
#include "common/streams.h"
#include "run/program/mainloop.h"

namespace karv {

void shutdown(RunState& s, const LoopState& l) {
    close_unit(funits::kZktMessage);
    close_unit(funits::kParticle);
    if (l.kemit == 1) {
        write_line(kStdout, FreeLine() << "WARNING particle array limit reached; emissions turned off");
        write_line(funits::kMessage, FreeLine() << "WARNING particle array limit reached; expand MAXPAR");
    }
    // Every file is whole before the run says it completed: a failing
    // write or close ends the run here instead.
    close_all_units();
    write_line(kStdout, FreeLine() << "Complete Karvelt");

    release_particles(s.part);
    s.zsg.deallocate();
    s.zsg_full.deallocate();
    s.dzsg_full.deallocate();
    s.zlvls.deallocate();
    s.zfull.deallocate();
    s.metz.deallocate();
    s.dirt.deallocate();
    s.countnparout.deallocate();
    s.conc.deallocate();
    s.csum.deallocate();
    s.dept.deallocate();
    s.dryd.deallocate();
    s.zmass.deallocate();
    for (Array<float>* a : {&s.uerr, &s.verr, &s.uerr2, &s.verr2, &s.uuerr_t, &s.vverr_t, &s.zprofm}) a->deallocate();
    s.dyn_veg.deallocate();
    s.pdyn_veg.deallocate();
    for (Array<float>* a : {&s.pveght, &s.pveghtsum, &s.pzmlsum, &s.medzpos}) a->deallocate();
    s.npveght.deallocate();
    s.sprt.deallocate();
    s.polid.deallocate();
    s.qarea.deallocate();
    s.tlat.deallocate();
    s.tlon.deallocate();
    s.lags.deallocate();
    s.spot.deallocate();
    dalloc();
}

}  // namespace karv
