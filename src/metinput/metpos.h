// The grid, the two bracketing data periods and their time slots for a
// position and time; keeping the loaded sub-grid around the position; and
// the fixed surface fields of a newly loaded sub-grid.
#pragma once

#include <cstdint>
#include <string>

#include "common/array.h"
#include "metinput/metinp.h"

namespace karv {

// Margin (grid points) of a grid with this model identifier: 2, plus 1 for
// WRF, ECMWF and GEOS data.
int32_t grid_margin(const std::string& model_id);

// Chooses, from grid ngrd down to 1, the lowest-numbered grid that holds
// (xp, yp) (given in grid kgc's units) and has data bracketing jet; returns
// it as kgx with the file positions kt1, kt2 of the two periods, their times
// mtime and slots point, and (xp, yp) in grid kgx's units. offg is true when
// no grid serves the position at this time. ftime(grid, slot) holds the
// data time of each loaded slot (0 = none). With nothing ever loaded, a
// position no grid serves stops the run.
void metpos(bool back, float& xp, float& yp, int32_t jet, int32_t ngrd, int32_t ntim,
            const Array<int32_t, 2>& ftime, int32_t (&mtime)[2], int32_t (&point)[2], bool& offg,
            int32_t kgc, int32_t& kgx, int32_t& kt1, int32_t& kt2);

// Keeps (xp, yp) inside the loaded sub-grid (lx1, ly1, lxr, lyr) of grid kg:
// keeps it, takes over the sized one, grows it about its centre, or takes
// the whole grid of a global data set. offg is true when the sub-grid
// changed and the fields must be reloaded; kret is always 0.
void metsub(float xp, float yp, int32_t kg, int32_t kt, bool& offg, int32_t& lx1, int32_t& ly1,
            int32_t& lxr, int32_t& lyr, int32_t& kret);

// Fills the grid spacing (m), roughness length (m), land-use category and
// terrain height (m) at every point of the sub-grid with corner (lx1, ly1)
// and size nxs by nys of entry (kg, kt); each array is the grid's plane.
void metgrd(int32_t kg, int32_t kt, int32_t lx1, int32_t ly1, int32_t nxs, int32_t nys,
            field2<float> gx, field2<float> gy, field2<float> z0, field2<int32_t> lu,
            field2<float> zt);

}  // namespace karv
