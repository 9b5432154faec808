// Puffs: growth of one puff through one step, deletion of inactive, old and
// massless elements with compaction of the arrays, and the conversion of
// mixed-mode elements between particles and puffs at the conversion age.
#pragma once

#include <cstdint>

#include "common/array.h"
#include "common/records.h"

namespace karv {

// Grows element kp through the step dtm (minutes): its horizontal spread
// sigh for the puff modes 1 to 4 (and 130, 140), and for modes 1 and 2 also
// its vertical top hat zpos +- 1.54 sigw. kpuff 0 grows sigh linearly, other
// values with age. Reads meto.umix, meto.vmix, metz(1..nlvl).wmix,
// stblen.hscale and stblen.vscale; reads page and hdwp (as stored) of the
// element, rewrites its zpos, sigh and sigw. Vertical growth with vcoord
// other than 1 stops the run with "ERROR pufdsp: only vcoord=1 supported".
void pufdsp(int32_t kpuff, const aset& meto, float dtm, float zmdl, float zsfc, int32_t nlvl,
            const Array<bset>& metz, const Array<float>& zsg, Particles& part, int32_t kp,
            int32_t vcoord);

// Keeps the elements 1..part.kpm that are active (pgrd not 0), younger than
// khmax hours and, unless samplers (mode 6), carrying more than fmass in
// total; moves them to the front in their order with their positions,
// spreads, mode, age, pollutant, grid and masses; nsort(j) = j; sets
// part.kpm to their number.
void pufdel(Particles& part, int32_t khmax, float fmass);

// Elements of mode 103 or 104 whose age (minutes) has reached conage
// (minutes) become horizontal puffs of mode 3 or 4 with sigu, sigv, sigw 0;
// the younger ones are counted in a notice on the message file.
void parpuf(Particles& part, int32_t conage);
// Elements of mode 130 or 140 whose age has reached conage become
// three-dimensional particles (mode 0) with sigu, sigv, sigw 0; the younger
// ones are counted in a notice on the message file.
void pufpar(Particles& part, int32_t conage);

// Sub-step of the vertical puff growth: the nearest whole number of the
// smaller of dt and limit (s), at least 1, lowered until it divides dt
// (whole seconds); knum = nint(dt / delt).
void puff_substep(float dt, float limit, float& delt, int32_t& knum);

}  // namespace karv
