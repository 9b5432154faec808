// WRF columns: eta layers with winds, potential temperature, humidity and
// pressure at the half levels, vertical motion and convective mass fluxes at
// the full levels, put onto the internal levels (height-based sigma with
// vcoord 1, WRF eta with vcoord 2).
#pragma once

#include <cstdint>

#include "common/array.h"

namespace karv {

// One WRF column (data layers 1..nz, lowest first; eta(i) is the top of
// layer i) onto the internal levels zsg(1..nl). Writes back zsfc when the
// data carry no terrain height and p0 when they carry no surface pressure.
// Outputs on the internal levels: pp, uu, vv, ww (at the bottom of each
// internal layer), tt, zz, rh, den, aa (ambient temperature, K; virtual with
// qflg), alt2 (inverse density), tken_2, and the convective columns: the
// mass fluxes cfx*_2(k) at the top of layer k, the detrainment and
// entrainment totals dfx*_2(k), efx*_2(k) of layer k.
void prfwrf(bool vmix, bool qflg, bool uflg, bool tflg, bool pflg, bool sflg, float& zsfc,
            float& p0, float u0, float v0, float t0, float z0, float w0,
            const Array<float>& alt1, float mu, float muu, float muv, float msfu, float msfv,
            float msft, bool fluxflg, int32_t nz, const Array<float>& eta,
            const Array<float>& phalf, const Array<float>& u, const Array<float>& v,
            const Array<float>& w, const Array<float>& t, const Array<float>& q, int32_t nl,
            float zmdl, const Array<float>& zsg, const Array<float>& zsg_full,
            const Array<float>& dzsg_full, Array<float>& pp, Array<float>& uu, Array<float>& vv,
            Array<float>& ww, Array<float>& tt, Array<float>& zz, Array<float>& rh,
            Array<float>& den, Array<float>& aa, bool deepflg, bool shallflg,
            const Array<float>& cfxup1_1, const Array<float>& cfxup2_1,
            const Array<float>& cfxdn1_1, const Array<float>& dfxup1_1,
            const Array<float>& dfxup2_1, const Array<float>& efxup1_1,
            const Array<float>& efxup2_1, const Array<float>& dfxdn1_1,
            const Array<float>& efxdn1_1, const Array<float>& tken_1, Array<float>& cfxup1_2,
            Array<float>& cfxup2_2, Array<float>& cfxdn1_2, Array<float>& dfxup1_2,
            Array<float>& dfxup2_2, Array<float>& efxup1_2, Array<float>& efxup2_2,
            Array<float>& dfxdn1_2, Array<float>& efxdn1_2, Array<float>& tken_2,
            Array<float>& alt2, int32_t vcoord);

}  // namespace karv
