// Remapping of one WRF data column onto the internal levels: eta layers with
// winds, potential temperature, humidity and pressure at the half levels,
// vertical motion and convective mass fluxes at the layer tops.
#pragma once

#include <cstdint>

#include "common/array.h"
#include "profiles/prfcol.h"

namespace karv {

// in.psg holds eta (the top of each layer), in.p the half-level pressures,
// in.alt, in.tke and the nine flux columns the WRF data-level columns; fills
// pp, uu, vv, ww (at the bottom of each internal layer), tt, zz, rh, den, aa
// (ambient temperature, virtual with qflg), alt, tke and the flux columns of
// `out` (mass fluxes at the top of each internal layer, detrainment and
// entrainment totals of each layer). Writes back zsfc when sflg is false and
// p0 when pflg is false. vcoord 1: height-based sigma levels; 2: eta half
// levels zsg with their full levels zsg_full, dzsg_full.
void prfwrf(bool vmix, bool qflg, bool uflg, bool tflg, bool pflg, bool sflg, float& zsfc,
            float& p0, float u0, float v0, float t0, float z0, float w0, float mu, float muu,
            float muv, float msfu, float msfv, float msft, bool fluxflg, int32_t nz,
            const column_data& in, int32_t nl, float zmdl, const Array<float>& zsg,
            const Array<float>& zsg_full, const Array<float>& dzsg_full, column_levels& out,
            bool deepflg, bool shallflg, int32_t vcoord);

// Counters kept for the run: calls, print calls, convective print calls,
// the extrapolation warning.
struct prfwrf_save_t {
    int32_t icall = 0, iprint = 0, iprcnv = 0, kflag = 0;
};
extern prfwrf_save_t prfwrf_save;

}  // namespace karv
