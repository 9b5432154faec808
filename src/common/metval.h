// The meteorological field arrays on the sub-grids, shared for the whole
// run: profile arrays by (x, y, level, slot, grid), surface arrays by
// (x, y, slot, grid), fixed arrays by (x, y, grid). The advection step
// creates and grows them; the period reader and the column conversion fill
// them.
#pragma once

#include <cstdint>

#include "common/array.h"
#include "common/defgrid.h"

namespace karv {

struct metval_t {
    // Velocity variables
    Array<float, 5> u, v, w;
    // 3-D variables
    Array<float, 5> d, tlrams, sigwrams, cfxup1, cfxup2, cfxdn1, dfxup1, dfxup2, dfxdn1,
        efxup1, efxup2, efxdn1, tke, tl, sigw, dmass, xm, hm;
    // Temperature variables
    Array<float, 5> t, a;
    // Moisture and TKE variables
    Array<float, 5> q, e;
    // Diagnostic variables
    Array<float, 5> p, x, h;
    // Surface variables
    Array<float, 4> p0, rt, u0, zi;
    // 2-D variables
    Array<float, 4> rc, tc, sw, lc, sm, w0, muu, muv, mu, msfu, msfv, msft, lf, zloc;
    // Flux variables
    Array<float, 4> uf, vf, hf, sf, ss;
    // Chemistry variables
    Array<float, 4> ds;
    // Shelter variables
    Array<float, 4> v0, t0;
    // Grid size variables
    Array<float, 3> gx, gy;
    // Fixed variables
    Array<float, 3> z0, zt;
    Array<int32_t, 3> lu;

    // Extents of the last allocation.
    int32_t nxt = 0, nyt = 0, nzmax = 0, ngrd = 0;

    // The slots that hold time 1 and time 2 of the current call (1 or 2).
    int32_t point[2] = {1, 2};
    // Data times (minutes) of time 1 and time 2 of the current call.
    int32_t mtime[2] = {0, 0};
    // Data time held in each slot: ftime(grid, slot); 0 = nothing loaded.
    Array<int32_t, 2> ftime;
    // Forecast hour held in each slot: fhour(slot, grid).
    Array<int32_t, 2> fhour;
    // Set by the period reader for each grid (index 1..mgrd): mass-flux winds,
    // deep and shallow convective fluxes present in that grid's data.
    bool fluxflg[mgrd + 1] = {}, deepflg[mgrd + 1] = {}, shallflg[mgrd + 1] = {};
};
extern metval_t metval;

// Level-height coefficients of the internal levels (the most negative real
// when the levels come from a level file).
struct zztokk_t {
    float aa = 0, bb = 0, cc = 0;
};
extern zztokk_t zztokk;

// Lagrangian time scales (s): vertical and horizontal.
struct stblen_t {
    float vscale = 200.0f, hscale = 10800.0f;
};
extern stblen_t stblen;

}  // namespace karv
