// The particle dump file and the particle initialisation file: one layout,
// groups of elements with their date and hour, so that a dump can start a
// later run.
#pragma once

#include <cstdint>

#include "common/array.h"
#include "common/records.h"

namespace karv {

// Writes every slot in use (1..kpm) as one group to the open dump stream
// (173): the group header, then per element its masses, its latitude,
// longitude, scaled height, sigh, sigw, sigv, and page, hdwp, ptyp, pgrd,
// nsort. Only the terrain-following coordinate is supported.
void parout(int32_t jet, int32_t kpm, const Particles& part, float zmdl, int32_t vcoord);

// Reads from the open initialisation stream (172) the group whose time is
// the clock: older groups are skipped, a later one is left for a later call.
// Its elements are added after kpm (with ninit 3 they replace the elements
// in use), their positions converted onto grid (pgrd, kt), their latitude
// and longitude kept in tlat, tlon. The file is closed at its end or at a
// damaged record. npoll is the pollutant-table length and numlag the number
// of samplers: a stored grid, pollutant or mode outside its table stops the
// run; a sampler element of no known sampler is skipped.
void parinp(int32_t jet, bool back, int32_t kt, int32_t& kpm, Particles& part, Array<float>& tlat,
            Array<float>& tlon, float zmdl, int32_t maxpar, int32_t ninit, int32_t vcoord,
            int32_t ngrd, int32_t npoll, int32_t numlag);

// Whether the warning for elements beyond the particle limit has been written
// (once in a run).
extern bool parinp_limit;

}  // namespace karv
