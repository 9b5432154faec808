// The end of the start-up: the last option checks and the hand-over to the
// main loop.
#include <algorithm>

#include "common/defgrid.h"
#include "common/format.h"
#include "common/stop.h"
#include "common/streams.h"
#include "run/program/mainloop.h"

namespace karv {

void final_checks(RunState& s) {
    if (s.opt.initd == 0) s.opt.frmr = 0.0f;
    const gset& g = grid(1, 1);
    if (s.opt.ichem == 4 && (g.lxr != g.nx || g.lyr != g.ny)) {
        write_line(kStdout, FreeLine() << "Configuration error, see MESSAGE file for more information");
        write_line(funits::kMessage, FreeLine() << "*ERROR* main: ICHEM=4 requires full grid meteo data");
        write_line(funits::kMessage, FreeLine() << " Set MGMIN in SETUP.CFG namelist to a value > than: "
                                                << std::max(g.nx, g.ny));
        stop(900);
    }
}

void hand_over(RunState& s) {
    s.kgrid = s.kg;
    s.ktime = s.kt;
}

}  // namespace karv
