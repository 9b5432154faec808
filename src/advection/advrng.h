// Sizing and placing of the loaded sub-grid of every meteorological grid
// around the given positions.
#pragma once

#include <cstdint>

#include "common/array.h"

namespace karv {

// Sizes each grid's sub-grid to cover the positions kp = 1..kpm that lie on
// it (xpos, ypos in full-grid units of grid pgrd(kp); pgrd 0 counts for no
// grid) plus the distance umax (km per minute) covers in one data interval;
// never below the minimum of mgmin points at 40 km spacing (scaled to the
// grid spacing, fixed at the first call) nor below its size before; the
// whole grid once it would exceed three quarters of it. Writes lx1, ly1,
// lxr, lyr, lxc, lyc and datload false into every file position of the
// grid and one notice per grid to the message file.
void advrng(int32_t ngrd, int32_t mgmin, float umax, int32_t kpm, const Array<float>& xpos,
            const Array<float>& ypos, const Array<int32_t>& pgrd);

// Forgets the kept per-grid boxes and minimum sizes (a new run).
void advrng_reset();

}  // namespace karv
