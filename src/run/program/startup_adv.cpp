/*
 * Sizes the sub-grids around the loaded elements and the sources, then advects each source for one
 * minute and uses the terrain and level data this leaves in s.meto and s.metz to turn its release
 * height into the model's vertical coordinate. Those two are shared by all the calls, so a
 * source's terrain has to be used before the next source is advected. check_release_levels reads
 * the zp that prepare_sources stores and therefore belongs after it.
 */
#include "run/program/startup_adv.h"

#include <algorithm>

#include "advection/advpnt.h"
#include "advection/advrng.h"
#include "common/format.h"
#include "common/stop.h"
#include "common/streams.h"
#include "metinput/wrfeta.h"
#include "run/program/startup.h"

namespace karv {

void size_subgrids(RunState& s) {
    s.umax = 1.2f;
    // The loaded elements and then the sources, in arrays of their own, so
    // that the particle table's free slots do not limit the count.
    const int32_t kpm = s.part.kpm, n = kpm + s.nloc;
    Array<float> xpos(n), ypos(n);
    Array<int32_t> pgrd(n);
    // Elements fill 1 to kpm and sources follow from kpm + 1: with kpm 3, source 1 sits at index
    // 4.
    for (int32_t kp = 1; kp <= kpm; ++kp) {
        xpos(kp) = s.part.xpos(kp);
        ypos(kp) = s.part.ypos(kp);
        pgrd(kp) = s.part.pgrd(kp);
    }
    for (int32_t i = 1; i <= s.nloc; ++i) {
        xpos(kpm + i) = s.spot(i).xp;
        ypos(kpm + i) = s.spot(i).yp;
        pgrd(kpm + i) = s.spot(i).kg;
    }
    advrng(s.ngrd, s.opt.mgmin, s.umax, n, xpos, ypos, pgrd);
}

int32_t prepare_advect(RunState& s, float& xtmp, float& ytmp, float& ztmp, int32_t& kgrid) {
    const Options& o = s.opt;
    // The call gets a copy of the clock, so s.kt still holds the run start for the next source.
    int32_t ktime = s.kt;
    const float dt = s.back ? -1.0f : 1.0f;
    float ubar = 0.0f, wwout = 0.0f, xposprev = 0.0f, yposprev = 0.0f;
    int32_t ifhr = 0, kret = 0;
    advpnt(s.metz, s.meto, s.back, true, s.cdep, s.rdep, false, s.ksfc, o.tkerd, o.tkern, o.initd, xtmp, ytmp,
           ztmp, s.jet, dt, o.tratio, kgrid, ktime, s.ngrd, s.ntim, s.zsg, s.nlvl, s.zsg_full, s.dzsg_full, s.zmdl,
           s.kvel, o.kmixd, o.kmix0, ubar, ifhr, kret, s.conc, wwout, o.zicontroltf, s.nhrszi, s.zipresc,
           s.part.convdur(1), o.iconvect, s.ramsflg, s.ecmflg, xposprev, yposprev, o.vcoord);
    return kret;
}

namespace {

// The preparatory advection from the source's position; returns kret, and
// in kgrid the grid that holds it.
int32_t advect_source(RunState& s, const rset& sp, int32_t& kgrid) {
    // Working copies keep the trial movement out of the source's own position. With eta levels the
    // release level is not known before the first call, so the point starts at the first level.
    float xtmp = sp.xp, ytmp = sp.yp;
    float ztmp = s.opt.vcoord == 2 ? s.zsg(1) : sp.zp;
    kgrid = sp.kg;
    return prepare_advect(s, xtmp, ytmp, ztmp, kgrid);
}

}  // namespace

void prepare_sources(RunState& s) {
    const Options& o = s.opt;
    for (int32_t n = 1; n <= s.nloc; ++n) {
        rset& sp = s.spot(n);
        int32_t kgrid = 0;
        // A source that did not move keeps the grid, position and level it came with.
        if (advect_source(s, sp, kgrid) != 0) continue;
        // xp and yp count in cells of one grid, so a change of grid means recomputing them from
        // latitude and longitude.
        if (kgrid != sp.kg) {
            sp.kg = kgrid;
            source_position(sp.kg, sp.olat, sp.olon, sp.xp, sp.yp);
        }
        const float zter = s.meto.zter;
        // This must precede the conversions below, which take heights above ground: 500 above sea
        // level over terrain at 300 becomes 200, and a point under the terrain becomes 0.
        if (o.kmsl == 1) sp.olvl = std::max(0.0f, sp.olvl - zter);
        if (o.vcoord == 2) {
            Array<float> alt0(s.nlvl);
            for (int32_t k = 1; k <= s.nlvl; ++k) alt0(k) = s.metz(k).alt0prev;
            agl2eta(sp.olvl, sp.zp, s.meto.muprev, alt0, s.zsg, s.nlvl, s.zsg_full, s.dzsg_full, s.zlvls, s.zfull,
                    true);
        } else {
            // The fraction is taken of the depth between terrain and model top: olvl 490 with zmdl
            // 10000 and zter 200 gives 1 - 490/9800 = 0.95.
            sp.zp = 1.0f - sp.olvl / (s.zmdl - zter);
        }
        if (o.kmsl == 1 || o.vcoord == 2 || zter != 0.0f) advect_source(s, sp, kgrid);
    }
}

void check_release_levels(const RunState& s) {
    if (s.opt.vcoord != 2) return;
    const float top = s.zsg(s.nlvl);
    for (int32_t n = 1; n <= s.nloc; ++n) {
        const rset& sp = s.spot(n);
        // The coordinate falls with height, so a value below that of the top level lies above it;
        // one equal to the top is accepted.
        if (!(sp.zp < top)) continue;
        const std::string text = "ERROR karvcalc: Start height above mdl domain (sigma-p)";
        write_line(kStdout, FreeLine() << text);
        write_line(kStdout, FreeLine() << "   Source - " << n << "    Height - " << sp.olvl << " Sigma - " << sp.zp);
        if (sp.zp <= -900.0f) write_line(kStdout, FreeLine() << "Dummy advpnt calls returned non-zero kret");
        write_line(kStdout, FreeLine() << "   Model domain top sigma - " << top);
        stop(text);
    }
}

}  // namespace karv
