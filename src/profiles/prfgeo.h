// GEOS columns: pressure, temperature and humidity on the instantaneous
// levels, winds and vertical motion on the time-averaged levels, both put
// onto the internal levels.
#pragma once

#include <cstdint>

#include "common/array.h"

namespace karv {

// One GEOS column (data levels 1..nz, lowest first) onto the internal levels
// zsg(1..nl). zoraq, ap, azort are the three extra data columns (the driver's
// e1, h1, x1). Writes back p0 and ap0 when the data carry no surface pressure.
// Outputs: pressure pp (hPa), winds uu, vv (m/s), vertical motion ww
// (internal units per second), potential temperature tt, height zz (m;
// negative below the first data level without surface temperature, with
// vmix), relative humidity fraction rh, density den, temperature aa (K).
void prfgeo(bool vmix, bool tken, bool velv, bool zflg, bool qflg, bool uflg, bool tflg,
            bool pflg, bool dzdt, float zsfc, float& p0, float u0, float v0, float t0, float z0,
            float& ap0, int32_t nz, const Array<float>& psg, const Array<float>& p,
            const Array<float>& u, const Array<float>& v, const Array<float>& w,
            const Array<float>& t, const Array<float>& q, const Array<float>& zoraq,
            const Array<float>& ap, const Array<float>& azort, int32_t nl, float zmdl,
            const Array<float>& zsg, Array<float>& pp, Array<float>& uu, Array<float>& vv,
            Array<float>& ww, Array<float>& tt, Array<float>& zz, Array<float>& rh,
            Array<float>& den, Array<float>& aa);

}  // namespace karv
