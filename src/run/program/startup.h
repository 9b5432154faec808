// The start-up of a run, after the options are read and the particle arrays
// allocated: the run description, the catalogue and the internal levels,
// the second message file and the particle table, the seed and the slot
// state, the sources placed on the grids, the prescribed mixed-layer
// scaling, pollutants, concentration grids and deposition, and the files
// written back. The main program calls the steps in the order below; each
// relies on what the ones before it set.
#pragma once

#include "run/program/runstate.h"

namespace karv {

// Calendar tables.
void startup_calendar(RunState& s);
// CONTROL records 1 and 2, the source table, records 3 to 8.
void read_run_start(RunState& s);
void allocate_sources(RunState& s);
void read_sources_and_grids(RunState& s);
// A vertical motion method needs the terrain-following coordinate.
void check_vertical_motion(RunState& s);
// The catalogue of meteorological grids and files.
void build_catalogue(RunState& s);
// Internal levels: count, table (with the RAMS and WRF branches), the
// optional level file, full levels, per-level arrays, the source heights.
void level_count(RunState& s);
void level_table(RunState& s);
void level_file(RunState& s);
void full_levels(RunState& s);
void level_arrays(RunState& s);
void check_source_heights(RunState& s);
// Model clock at the run start.
void start_clock(RunState& s);
// ZKTmessage and PARTICLE.DAT.
void open_run_files(RunState& s);
// Random seed and the per-slot start values.
void choose_seed(RunState& s);
void init_slots(RunState& s);
// Grid position of a latitude-longitude on catalogue grid kg (time index 1).
void source_position(int32_t kg, float olat, float olon, float& xp, float& yp);
// Sources placed on the first grid that holds them; those off every grid
// dropped; the kept ones written at the head of PARTICLE.DAT.
void place_sources(RunState& s);
void drop_sources(RunState& s);
void write_source_lines(RunState& s);
// ZICONTROL, when asked for.
void read_zicontrol(RunState& s);
// CONTROL record 9 and the pollutant column of the particle table.
void read_pollutant_count(RunState& s);
void footprint_arrays(RunState& s);
// The pollutant table and CONTROL record 10.
void pollutant_table(RunState& s);
void chemistry_notices(RunState& s);
void emission_table(RunState& s);
// CONTROL records 11 and 12 and the summed concentration array.
void concentration_grids(RunState& s);
// CONTROL record 13; with ichem 1 one pollutant per source.
void deposition(RunState& s);
// The concentration files opened and headed.
void concentration_files(RunState& s);
// The distribution mode that initd acts as.
void initial_mode(RunState& s);
// CONC.CFG, the CONTROL stream closed, the message-file header.
void write_configuration(RunState& s);

// The choice of seed from the wall clock (random = 1): `millis` uniform
// draws (at least one) after a reset of the platform generator; the result
// lies in 0..5000.
int32_t clock_seed(int32_t millis);

}  // namespace karv
