// Turbulence profiles of one column from the surface-layer scales of stbcom,
// and horizontal mixing from the wind deformation of a whole sub-grid.
#pragma once

#include <cstdint>

#include "common/array.h"
#include "common/metval.h"

namespace karv {

// Similarity profiles: Kz (xv), w'^2 (xx), u'^2 (hh), v'^2 (ee), TL (ttl)
// and sigma-w (sigmaw).
void stbsnd(float tkerd, float tkern, int32_t kzmix, float tvmix, int32_t ksfc, int32_t nl,
            const Array<float>& uu, const Array<float>& vv, const Array<float>& tt,
            const Array<float>& zz, Array<float>& ee, Array<float>& hh, Array<float>& xx,
            Array<float>& xv, Array<float>& ttl, Array<float>& sigmaw, float z0);
// Velocity variances from similarity profiles.
void stbvar(float tkerd, float tkern, int32_t kzmix, float tvmix, int32_t ksfc, int32_t nl,
            const Array<float>& uu, const Array<float>& vv, const Array<float>& tt,
            const Array<float>& zz, Array<float>& ee, Array<float>& hh, Array<float>& xx);
// The TKE in ee split into velocity variances.
void stbtke(float tkerd, float tkern, int32_t kzmix, float tvmix, int32_t ksfc, int32_t nl,
            const Array<float>& uu, const Array<float>& vv, const Array<float>& zz,
            Array<float>& ee, Array<float>& hh, Array<float>& xx);
// Horizontal mixing of time slot `ks` of grid `kg` in the field arrays:
// fills h, hm and e from u, v, gx, gy.
// The levels are shared among `threads` threads.
void stbhor(int32_t nxs, int32_t nys, int32_t nlvl, metval_t& mv, int32_t ks, int32_t kg,
            int32_t threads = 1);

// Free-atmosphere mixing coefficient of level k >= 2; zeta limited to
// `zetamax` (a negative value: no limit).
float stb_kzfree(int32_t k, const Array<float>& uu, const Array<float>& vv,
                 const Array<float>& tt, const Array<float>& zz, float zetamax);

}  // namespace karv
