// Integration of one element's move through one step with the mean wind of
// the two loaded time slots: three-dimensional particles and puffs
// (improved Euler with sub-steps), surface particles with the friction
// velocity, and elements that ride a pressure surface.
#pragma once

#include <cstdint>

#include "common/array.h"
#include "common/metval.h"

namespace karv {

// Modes 0 to 4: moves (xx, yy, zz) (sub-grid units, internal coordinate)
// through dt minutes with the winds u, v, w (and, with RAMS data, the
// density d) of slots k1, k2 of grid kg of mv; zx is the fractional level
// index of the last pass, wwout the vertical velocity of the last sub-step.
// zagl is the element's height above ground and zagl1 that of level 1 (m),
// for the wind below level 1. dead: a pass position left the arrays.
void adviec(metval_t& mv, int32_t kg, int32_t k1, int32_t k2, int32_t nlvl, const int32_t (&mtime)[2],
            int32_t jet, float zmdl, float& xx, float& yy, float& zz, float& zx, float dt, float tratio,
            bool back, bool global, int32_t nxp, int32_t nyp, float zagl, float zagl1, float& wwout,
            bool awrfflg, bool fluxflg, const Array<float>& zsg, bool ramsflg, bool& dead, int32_t vcoord);

// Mode 5: one improved-Euler step of (xx, yy) with the friction-velocity
// components uf, vf (grid units per minute) of slots k1, k2 of grid kg.
void advsfc(metval_t& mv, int32_t kg, int32_t k1, int32_t k2, const int32_t (&mtime)[2], int32_t jet,
            float& xx, float& yy, float dt, bool global, int32_t nxp, int32_t nyp);

// Mode 6: moves (xx, yy) with the wind on the element's pressure surface
// (or the fixed wind uvel, vvel when either is not 0) and keeps zz on that
// surface.
void adviso(metval_t& mv, int32_t kg, const Array<float>& zsg, int32_t k1, int32_t k2, int32_t nlvl,
            const int32_t (&mtime)[2], int32_t jet, float zmdl, float& xx, float& yy, float& zz, float& zx,
            float dt, float tratio, bool global, int32_t nxp, int32_t nyp, float uvel, float vvel,
            bool ramsflg, int32_t vcoord);

}  // namespace karv
