// Boundary-layer stability of one remapped column: surface-layer scales,
// mixed-layer depth, static stability and the top of the convective layer.
#pragma once

#include <cstdint>

#include "common/array.h"
#include "profiles/stbcom.h"

namespace karv {

// Fills stbcom for the column and returns u* components (fmu, fmv), the
// mixed-layer depth (pblh), psi (psir), the static stability (ssp) and the
// convective top (zloc). Negative heights in zz (levels below the data) are
// made positive in place.
void stbanl(int32_t kbls, int32_t i, int32_t j, int32_t ks, int32_t kmix0, int32_t kmixd,
            bool mixd, bool tken, bool hflx, bool eflx, bool uflx, bool ustar, bool tstar,
            float z0, float& fmu, float& fmv, float fhs, int32_t nl, const Array<float>& uu,
            const Array<float>& vv, const Array<float>& tt, Array<float>& zz,
            const Array<float>& ee, const Array<float>& den, float& pblh, float& psir,
            float& ssp, const Array<float>& rh, float& zloc, int32_t iconvect, float ziscale);

// Saturation mixing ratio (kg/kg) at pressure pp (hPa) and temperature tp (K).
float rsat_t(float pp, float tp);
// Saturated equivalent potential temperature at (pp, tp) minus ttest, and its
// derivative with respect to tp.
void thes_t(float pp, float tp, float ttest, float& ttes, float& dttes);
// Temperature between x1_in and x2_in at which thes_t has no residual.
float rtsafe(float x1_in, float x2_in, float pp, float ttest, float xacc);

// Stability z/L at height z from a bulk Richardson number (limited to
// [-1, 1] by the caller), roughness z0 (0 or below is taken as 0.01 m).
float stb_ri2zl(float ri, float z, float z0);
// Dimensionless gradients of momentum and heat at stability zeta.
void stb_phi(float zeta, float& phim, float& phih);
// Integrated stability function for heat at stability zeta.
float stb_psi(float zeta);

}  // namespace karv
