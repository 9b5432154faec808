// The meteorological catalogue set-up: opens and describes every file named
// in CONTROL, derives the availability flags and per-file options, sets up
// each grid's projection, orders the grids finest first (merging identical
// grids into time sequences) and the files of each grid by time, and takes
// the run start from the data when none was given.
#pragma once

#include <cstdint>

namespace karv {

void metini(const int32_t& kdef, const int32_t& kzmix, const float& tvmix, const int32_t& kbls,
            const int32_t& kblt, int32_t& ngrd, int32_t& ntim, const float& olat, int32_t& ibyr,
            int32_t& ibmo, int32_t& ibda, int32_t& ibhr, int32_t& ibmn, const bool& back,
            int32_t& kvel);

}  // namespace karv
