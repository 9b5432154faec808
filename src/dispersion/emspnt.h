// Releases of the CONTROL sources: every step, new particles or puffs for
// each release location and pollutant whose emission period is open.
#pragma once

#include <cstdint>

#include "common/array.h"
#include "common/records.h"

namespace karv {

// Appends the step's new elements after slot kpm of the particle arrays
// (xpos, ypos, zpos, sigh, sigu, sigv, sigw, mass, hdwp, page, ptyp, pgrd,
// nsort of each new slot), notes emission starts and ends in the message
// file, sets spot(n).zv = spot(n).zp and, once a pollutant's period has
// closed, moves its dirt(k).start.macc on by the repeat cycle qcycle (hours).
// dt is the step in minutes (negative backward), jet the clock at the step's
// start. kret is 1 when the particle table (maxpar slots) filled in this
// call, else 0. zsg(1..nlvl) are the internal levels and zsg_full(k) the top
// of internal layer k (the ground, 1.0, being the bottom of layer 1).
void emspnt(Array<rset>& spot, Array<pset>& dirt, int32_t nloc, int32_t numtyp, int32_t& kpm,
            int32_t initd, float dt, int32_t jet, Particles& part, float qcycle,
            int32_t numpar, int32_t maxpar, int32_t job_id, int32_t num_job, int32_t ichem,
            int32_t& kret, int32_t rseed, const Array<float>& zsg, const Array<float>& zsg_full,
            int32_t nlvl);

// Forgets the per-pollutant emission flags kept between calls (tests only).
void emspnt_reset();

}  // namespace karv
