// One advection step of one element (particle or puff): the grid and the two
// bracketing data periods, their loading on the sub-grid, the meteorology at
// the start position, the integration and the meteorology at the new
// position.
#pragma once

#include <cstdint>

#include "advection/advmet.h"
#include "common/array.h"
#include "common/records.h"

namespace karv {

// Moves the element at (xp, yp, zp) of grid kg through one step of dt
// minutes from time jet and fills meto and metz (one record per internal
// level) at its start and its new position. kret is 0 when it moved, 1 when
// it was terminated (off every grid or the data, off the loaded sub-grid, an
// invalid mode, a dead integration); kg is then 0.
void advpnt(Array<bset>& metz, aset& meto, bool back, bool vmix, bool cdep, bool rdep, bool traj,
            int32_t ksfc, float tkerd, float tkern, int32_t hdwp, float& xp, float& yp, float& zp,
            int32_t jet, float dt, float tratio, int32_t& kg, int32_t& kt, int32_t ngrd,
            int32_t ntim, const Array<float>& zsg, int32_t nlvl, const Array<float>& zsg_full,
            const Array<float>& dzsg_full, float zmdl, int32_t kvel, int32_t kmixd, int32_t kmix0,
            float& ubar, int32_t& ifhr, int32_t& kret, const Array<cset>& conc, float& wwout,
            int32_t zicontroltf, int32_t nhrszi, const Array<float>& zipresc, float& convdur1,
            int32_t iconvect, bool ramsflg, bool ecmflg, float& xposprev, float& yposprev,
            int32_t vcoord, const AdvNeeds& needs = AdvNeeds{});

// What the advection step keeps from call to call besides the shared field
// arrays: each grid's sub-grid (full-grid corner and size), created on the
// first call from the sizing placed in the catalogue, changed only through
// metsub.
struct advpnt_state {
    Array<int32_t> lx1, ly1, nxs, nys;  // one per grid
};
extern advpnt_state advkeep;

// Releases every field array of metval at the end of the run, in six
// groups; a group stops at its first array that does not exist, and the
// groups that stopped are named in one warning line on standard output.
void dalloc();

}  // namespace karv
