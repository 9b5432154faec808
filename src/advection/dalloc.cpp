#include <string>

#include "advection/advpnt.h"
#include "advection/fieldarrays.h"
#include "common/format.h"
#include "common/metval.h"
#include "common/streams.h"
#include "metinput/metinp.h"

namespace karv {

void dalloc() {
    metval_t& m = metval;
    using advfields::release_group;
    std::string list;
    auto group = [&](const char* label, bool done) {
        if (!done) list += label;
    };
    group(" 3d-a ", release_group(m.u, m.v, m.w, m.a, m.t, m.q, m.e, m.p, m.x, m.h));
    group(" 2d-a ", release_group(m.p0, m.rt, m.u0, m.v0, m.t0, m.zi));
    group(" flux ", release_group(m.ds, m.ss, m.uf, m.vf, m.hf, m.sf));
    group(" fixed ", release_group(m.gx, m.gy, m.z0, m.zt, m.lu));
    group(" 3d-b ", release_group(m.d, m.tlrams, m.sigwrams, m.cfxup1, m.cfxup2, m.cfxdn1,
                                  m.dfxup1, m.dfxup2, m.dfxdn1, m.efxup1, m.efxup2, m.efxdn1,
                                  m.tke, m.tl, m.sigw, m.dmass, m.xm, m.hm));
    group(" 2d-b ", release_group(m.rc, m.tc, m.sw, m.lc, m.sm, m.w0, m.muu, m.muv, m.mu, m.msfu,
                                  m.msfv, m.msft, m.lf, m.zloc));
    if (!list.empty())
        write_line(funits::kStdout,
                   message_line("dalloc warning: error in final deallocation of the following variable(s): ")
                       << list);
}

}  // namespace karv
