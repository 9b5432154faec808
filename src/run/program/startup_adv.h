// The start-up's sub-grid sizing and its preparatory advection of every
// source, which loads the meteorology around the sources and settles their
// grid and release level.
#pragma once

#include <cstdint>

#include "run/program/runstate.h"

namespace karv {

// Sub-grids sized around the loaded elements and the sources.
void size_subgrids(RunState& s);
// One preparatory advection call of one minute (backward: minus one) of the
// run's initial mode from (xtmp, ytmp, ztmp) on grid kgrid at the run
// start: loads the meteorology there into meto and metz; kgrid becomes the
// grid that holds the point. Returns kret (0 when it moved).
int32_t prepare_advect(RunState& s, float& xtmp, float& ytmp, float& ztmp, int32_t& kgrid);
// One advection call of one minute from each source, its grid and release
// level from the terrain found there, and with a terrain, heights above sea
// level or eta levels a second call from the placed source.
void prepare_sources(RunState& s);
// With eta levels, a source placed above the top level stops the run.
void check_release_levels(const RunState& s);

}  // namespace karv
