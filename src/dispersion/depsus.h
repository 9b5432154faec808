// Resuspension of deposited mass as new elements, and first-order chemical
// conversion between the pollutants an element carries.
#pragma once

#include <cstdint>
#include <span>

#include "common/array.h"
#include "common/records.h"

namespace karv {

// From every cell of the last deposition level (height 0) of the first
// concentration grid that has one, releases a new element at the ground
// carrying the share 0.4 x deposit x friction velocity x `srate` x |dt| x 60
// (at most the deposit) of each resuspending pollutant, times the cell area,
// and takes it from the deposit. The friction velocity (m/s) comes from the
// flux fields of meteorological grid (`kgm`, `ktm`) at the nearest grid
// point in the slot of the later time. `ichem` 4 takes the cells of the
// meteorological grid. New elements take the slots after `kpm` with mode
// `initd`; at `maxpar` it warns and stops releasing. No deposition level
// anywhere stops the run (900).
void depsus(const Array<cset>& conc, const Array<pset>& dirt, int32_t initd, int32_t kgm, int32_t ktm,
            int32_t numgrd, int32_t numtyp, float dt, int32_t ichem, int32_t& kpm, Array<float, 5>& csum,
            Particles& part, int32_t maxpar);

// Converts mass between the element's pollutants (`mass`, maxdim values)
// over the step `dt` (minutes) by the reactions of CHEMRATE.TXT, read at the
// first call (without the file: pollutant 1 to 2 at 0.1 per hour).
void chem02(const Array<pset>& dirt, float dt, std::span<float> mass);

// Forgets the reaction table, so that the next call reads it again (tests only).
void chem02_reset();

}  // namespace karv
