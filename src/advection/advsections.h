// The sections of one advection call, run in this order by advpnt: loading
// (grid, time slots, field arrays, new periods), the meteorology at the start
// position, the integration to the new position, the meteorology at the new
// position and the finish. Each works on one AdvCall; a section that
// terminates the element calls advpnt_end, and the later sections are
// skipped.
#pragma once

#include <cstdint>

#include "common/array.h"
#include "common/records.h"

namespace karv {

struct AdvCall {
    // advpnt's arguments, by their names.
    Array<bset>& metz;
    aset& meto;
    const bool back, vmix, cdep, rdep, traj;
    const int32_t ksfc;
    const float tkerd, tkern;
    const int32_t hdwp;
    float& xp;
    float& yp;
    float& zp;
    const int32_t jet;
    const float dt, tratio;
    int32_t& kg;
    int32_t& kt;
    const int32_t ngrd, ntim;
    const Array<float>& zsg;
    const int32_t nlvl;
    const Array<float>& zsg_full;
    const Array<float>& dzsg_full;
    const float zmdl;
    const int32_t kvel, kmixd, kmix0;
    float& ubar;
    int32_t& ifhr;
    int32_t& kret;
    const Array<cset>& conc;
    float& wwout;
    const int32_t zicontroltf, nhrszi;
    const Array<float>& zipresc;
    float& convdur1;
    const int32_t iconvect;
    const bool ramsflg, ecmflg;
    float& xposprev;
    float& yposprev;
    const int32_t vcoord;

    // Every member below has a default initializer (advpnt names only the
    // arguments). Set by the loading section. The data times of time 1 and time 2 are
    // metval.mtime (after the time check: the times of the data loaded),
    // their slots metval.point.
    bool ended = false;            // the element was terminated
    int32_t kt1 = 0, kt2 = 0;      // file positions of time 1 and time 2
    int32_t k1 = 1, k2 = 2;        // slots of time 1 and time 2
    bool new1 = false, new2 = false;  // the period was (re)loaded in this call
    int32_t lx1 = 1, ly1 = 1;      // corner of the grid's sub-grid (full grid)
    int32_t nxs = 0, nys = 0;      // size of the grid's sub-grid
    int32_t nzs = 0;               // data levels above the surface (set when a period loads)
    float dm = 0.0f;               // mtime(2) - mtime(1), minutes, signed
    bool awrfflg = false, geosflg = false;  // model_id characters 2-4 "WRF", "GEO"
    bool global = false;           // grid (kg, kt) is held whole as a global grid
    int32_t nxp = 0, nyp = 0;      // full-grid size of grid (kg, kt)
    bool fluxflg = false, deepflg = false, shallflg = false;  // this grid's flags
    // Work profiles of nlvl values for the later sections.
    Array<float> tlk1{}, tlk2{}, sigwk1{}, sigwk2{}, zlvls{}, zfull{}, tmp_alt0{};
    AdvNeeds needs{};  // the profile values the caller reads
    // The grid point (sub-grid) and grid whose time scale and sigma w
    // columns tlk1..sigwk2 hold, when node_cols: the start section's, which
    // the new position reads again when its nearest point is the same.
    bool node_cols = false;
    float node_x = 0.0f, node_y = 0.0f;
    int32_t node_kg = 0;

    // Handed on by the later sections.
    float xx = 0.0f, yy = 0.0f;    // position on the sub-grid
    float tf = 0.0f;               // fraction of the data interval at the start time
    float zgrd = 0.0f;             // terrain height (m) at the start position's nearest grid point
    int32_t jtime = 0;             // end time of the step, minutes
};

// Terminates the element: kret 1, kg 0, the later sections skipped.
inline void advpnt_end(AdvCall& c) {
    c.kret = 1;
    c.kg = 0;
    c.ended = true;
}

// Grid and time choice, sub-grid, field arrays, loading and conversion of
// new periods, interval limit and vertical velocity.
void advpnt_load(AdvCall& c);
// Meteorology at the start position.
void advpnt_start(AdvCall& c);
// Integration by mode and the new position.
void advpnt_integrate(AdvCall& c);
// Meteorology at the new position.
void advpnt_newpos(AdvCall& c);
// Lower bound on zp at the top internal level; kret 0.
void advpnt_finish(AdvCall& c);

}  // namespace karv
