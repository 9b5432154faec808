// CONTROL, the run description: its thirteen kinds of record read in file
// order by the readers below, or asked for on standard input (with prompts
// on standard output and an echo of every answer to STARTUP) when there is
// no CONTROL file. The readers fill the records and the catalogue entries
// file(kg,kt).dir/.meteo and drec(kg,kt).zmdlt; the start-up acts on them.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "common/array.h"
#include "common/records.h"

namespace karv {

// One decoded line from stream `iunit`: `decodi` takes up to five integers
// from 80 columns, `decodr` up to eight reals from 130 columns. Values are
// blank-separated and end at a "#" standing in column 2 or later; values
// missing from the line leave their argument as it was. Both return how
// many values the line held.
int32_t decodi(int32_t iunit, std::initializer_list<int32_t*> values);
int32_t decodr(int32_t iunit, std::initializer_list<float*> values);

// Records 1 and 2: chooses CONTROL (or CONTROL.<suffix>) on stream 174, or
// standard input (iunit 5) with STARTUP opened on stream 171 when there is
// no such file; reads the run start and the number of release locations.
void datset(int32_t& nloc, int32_t& ibyr, int32_t& ibmo, int32_t& ibda, int32_t& ibhr, int32_t& ibmn,
            int32_t& iunit, int32_t klen, const std::string& fname);

// Records 3 to 8: release locations, run length, vertical motion method,
// model top, meteorological grids and their files. spot(1) must hold the
// run start already.
void runset(Array<rset>& spot, int32_t nloc, int32_t& nhrs, int32_t& maxpage, int32_t& ngrd, int32_t& ntim,
            float& zmdl, float& zdata, bool& back, int32_t iunit, int32_t& kvel);

// Record 9 (number of pollutants) and record 11 (number of concentration
// grids).
void read_numtyp(int32_t iunit, int32_t& numtyp);
void read_numgrd(int32_t iunit, int32_t& numgrd);

// Record 10: the pollutants.
void emsset(Array<pset>& dirt, int32_t numtyp, int32_t iunit, int32_t ibyr, int32_t ibmo, int32_t ibda,
            int32_t ibhr, bool back);

// Record 12: the concentration grids; lowers `cgsize` (km) to the finest
// grid spacing. Writes grid 1's sampling times to ZKTmessage (stream 180).
void conset(Array<cset>& conc, float zmdl, int32_t numgrd, int32_t iunit, float& cgsize, int32_t cpack,
            float olat, float olon, int32_t ibyr, int32_t ibmo, int32_t ibda, int32_t ibhr, bool back,
            int32_t vcoord);

// The concentration grids against the packing and the fixed step: packing
// 1 holds at most 32767 points a side; a `delt` other than 0 must be a
// whole number of minutes, 1 to 60 in magnitude, dividing every sampling
// interval. Otherwise the run stops with code 900.
void check_grid_sampling(const Array<cset>& conc, int32_t numgrd, int32_t cpack, float delt);

// Record 13: deposition constants and flags of each pollutant.
void depset(Array<pset>& dirt, int32_t numtyp, int32_t iunit, bool& cdep, bool& rdep, bool& sdep);

}  // namespace karv
