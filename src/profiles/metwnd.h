// Diagnostic vertical velocity of one converted time slot, by the run's
// vertical motion method.
#pragma once

#include <cstdint>

#include "common/array.h"
#include "common/metval.h"

namespace karv {

// Replaces w of slot `kw` of grid `kg` by method kvel; p, t, a are read in
// both slots k1 (time 1) and k2 (time 2), dm minutes apart.
void metwnd(int32_t k1, int32_t k2, int32_t kvel, int32_t nxs, int32_t nys, int32_t nlvl,
            float dm, float zmdl, const Array<float>& zsg, metval_t& mv, int32_t kw, int32_t kg);

// Vertical velocity keeping the conserved quantity x(i, j, k, slot, kg).
void metslp(int32_t k1, int32_t k2, int32_t nxs, int32_t nys, int32_t nlvl, float dm,
            const Array<float>& zsg, metval_t& mv, int32_t kw, int32_t kg,
            const Array<float, 5>& x);
// Vertical velocity from the horizontal divergence.
void metdiv(int32_t nxs, int32_t nys, int32_t nlvl, float zmdl, const Array<float>& zsg,
            metval_t& mv, int32_t kw, int32_t kg);
// Terrain-slope term added to the vertical velocity.
void metter(int32_t nxs, int32_t nys, int32_t nlvl, float zmdl, const Array<float>& zsg,
            metval_t& mv, int32_t kw, int32_t kg);

}  // namespace karv
