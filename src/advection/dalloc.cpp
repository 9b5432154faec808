/*
 * Frees the arrays held in the shared metval in six labelled groups. Each group goes through
 * release_group, which stops at the first array that is not allocated, and the group's label is
 * then added to one string. A stopped group does not hold back the next one, and a single warning
 * names all the stopped groups at the end.
 */
#include <string>

#include "advection/advpnt.h"
#include "advection/fieldarrays.h"
#include "common/format.h"
#include "common/metval.h"
#include "common/streams.h"
#include "metinput/metinp.h"

namespace karv {

void dalloc() {
    metval_t& mv = metval;
    using advfields::release_group;
    std::string list;
    auto group = [&](const char* label, bool done) {
        // When done is false, arrays listed before the missing one are already freed and those
        // after it are untouched.
        if (!done) list += label;
    };
    group(" 3d-a ", release_group(mv.u, mv.v, mv.w, mv.a, mv.t, mv.q, mv.e, mv.p, mv.x, mv.h));
    group(" 2d-a ", release_group(mv.p0, mv.rt, mv.u0, mv.v0, mv.t0, mv.zi));
    group(" flux ", release_group(mv.ds, mv.ss, mv.uf, mv.vf, mv.hf, mv.sf));
    group(" fixed ", release_group(mv.gx, mv.gy, mv.z0, mv.zt, mv.lu));
    group(" 3d-b ", release_group(mv.d, mv.tlrams, mv.sigwrams, mv.cfxup1, mv.cfxup2, mv.cfxdn1,
                                  mv.dfxup1, mv.dfxup2, mv.dfxdn1, mv.efxup1, mv.efxup2, mv.efxdn1,
                                  mv.tke, mv.tl, mv.sigw, mv.dmass, mv.xm, mv.hm));
    group(" 2d-b ", release_group(mv.rc, mv.tc, mv.sw, mv.lc, mv.sm, mv.w0, mv.muu, mv.muv, mv.mu, mv.msfu,
                                  mv.msfv, mv.msft, mv.lf, mv.zloc));
    if (!list.empty())
        write_line(funits::kStdout,
                   message_line("dalloc warning: error in final deallocation of the following variable(s): ")
                       << list);
}

}  // namespace karv
