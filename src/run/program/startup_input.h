// Start-up steps that load emissions and elements from optional files: the
// gridded emission inventory and the initial particle input.
#pragma once

#include "run/program/runstate.h"

namespace karv {

// emission.txt and the inventory it names, when present.
void gridded_inventory(RunState& s);
// With a dump requested and the particle input file present: the group of
// the run start loaded, summed onto the concentration grids and written,
// then the inactive, over-age and massless elements dropped.
void initial_particles(RunState& s);

}  // namespace karv
