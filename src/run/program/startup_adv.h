// The start-up's sub-grid sizing and its preparatory advection of every
// source, which loads the meteorology around the sources and settles their
// grid and release level.
#pragma once

#include "run/program/runstate.h"

namespace karv {

// Sub-grids sized around the loaded elements and the sources.
void size_subgrids(RunState& s);
// One advection call of one minute from each source, its grid and release
// level from the terrain found there, and with a terrain, heights above sea
// level or eta levels a second call from the placed source.
void prepare_sources(RunState& s);
// With eta levels, a source placed above the top level stops the run.
void check_release_levels(const RunState& s);

}  // namespace karv
