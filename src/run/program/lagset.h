// Set-up of the Lagrangian samplers of LAGSET.CFG: each release point on a
// grid, its release level from the terrain found there, its release and
// first output times, its output file, and the prescribed sampler wind.
#pragma once

#include <cstdint>

#include "common/defgrid.h"
#include "run/program/runstate.h"

namespace karv {

// Reads LAGSET.CFG when it exists (no file: no samplers) and sets up the
// sampler table of the run; the last sampler with a wind of its own sets
// the prescribed wind meto.uvel, meto.vvel.
void lagset(RunState& s);

// The prescribed wind (grid units per minute) at a release point of grid
// g for a wind of wspd m/s blowing toward wdir degrees clockwise from
// north, with gdisx, gdisy the grid distances (m) there. On a grid of the
// projection module it stops the run.
void prescribed_wind(const gset& g, float rlat, float rlon, float wdir, float wspd, float gdisx, float gdisy,
                     float& uvel, float& vvel);

}  // namespace karv
