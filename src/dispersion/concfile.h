// The concentration files: one binary file of framed sequential records per
// concentration grid (at most two; with point-receptor packing one file for
// all grids), a header written once at start-up and one block of records per
// ended sampling period.
#pragma once

#include <cstdint>

#include "common/array.h"
#include "common/records.h"

namespace karv {

// Opens the concentration files on streams 168 and 169 (the grid's `unit`
// is set to 167 + its number) and writes their headers from the catalogue's
// first grid, the release locations and the pollutants. `cpack` 2 makes one
// file, the first grid's, for every grid. A third file stops the run (900).
void conini(const Array<rset>& spot, Array<cset>& conc, const Array<pset>& dirt, int32_t nloc,
            int32_t numgrd, int32_t numtyp, int32_t cpack);

// Called after each step, once the clock `jet` has advanced and before the
// grids are cleared: writes every grid whose sampling period ends at `jet`
// as one block (start and current time, then one record per pollutant and
// level in the packing `cpack`: 0 full grid, 1 nonzero cells, 2 cell (1, 1)
// of every grid in the first grid's file). `dt` gives the direction of time;
// with `ichem` 4 the grid points are looked up on meteorological grid
// (`kgm`, `ktm`) and `cpack` 0 stops the run (900).
void condsk(const Array<cset>& conc, const Array<pset>& dirt, int32_t ichem, int32_t kgm, int32_t ktm,
            int32_t numgrd, int32_t numtyp, float dt, int32_t jet, int32_t ifhr, int32_t cpack,
            const Array<float, 5>& csum);

}  // namespace karv
