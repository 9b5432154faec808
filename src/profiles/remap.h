// Remapping of one data column onto the internal levels, one routine per
// kind of vertical coordinate of the data: sigma, pressure, terrain-following
// height and hybrid levels. Each fills pp, uu, vv, ww, tt, zz, rh, den, aa and
// (with TKE or velocity-variance data) ee, hh, xx of `out`.
#pragma once

#include <cstdint>

#include "common/array.h"
#include "profiles/prfcol.h"

namespace karv {

void prfsig(bool vmix, bool tken, bool velv, bool zflg, bool qflg, bool uflg, bool tflg,
            bool pflg, bool dzdt, float offset, float& zsfc, float& p0, float u0, float v0,
            float t0, float z0, int32_t nz, const column_data& in, int32_t nl, float zmdl,
            const Array<float>& zsg, column_levels& out);

// in.p holds the height of each level (m), in.psg its pressure (hPa).
void prfprs(bool vmix, bool tken, bool velv, bool qflg, bool uflg, bool tflg, bool pflg,
            bool sflg, float& zsfc, float& p0, float u0, float v0, float t0, float z0, int32_t nz,
            const column_data& in, int32_t nl, float zmdl, const Array<float>& zsg,
            column_levels& out);

void prfter(bool vmix, bool tken, bool velv, bool qflg, bool uflg, bool tflg, bool pflg,
            bool sflg, float& zsfc, float& zmdlt, float& p0, float u0, float v0, float t0,
            float z0, int32_t nz, const column_data& in, int32_t nl, float zmdl,
            const Array<float>& zsg, column_levels& out, bool ramsflg);

// Uses in.esg as its work column.
void prfecm(bool vmix, bool tken, bool velv, bool qflg, bool uflg, bool tflg, bool pflg,
            bool sflg, float& zsfc, float& p0, float u0, float v0, float t0, float z0, int32_t nz,
            column_data& in, int32_t nl, float zmdl, const Array<float>& zsg, column_levels& out);

// Forgets the once-per-run extrapolation notices (for tests).
void remap_reset_notices();

}  // namespace karv
