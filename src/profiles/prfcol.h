// Work columns of the column conversion: one data column as read (data
// levels) and one column on the internal levels.
#pragma once

#include <cstdint>

#include "common/array.h"

namespace karv {

// Data levels 1..nzs (1 = lowest above the surface), data units.
struct column_data {
    Array<float> psg, esg;                 // level values of the catalogue; hybrid work column
    Array<float> p, u, v, w, t, q;         // level field, winds, vertical motion, temperature, humidity
    Array<float> e, h, x;                  // turbulence data (or the GEOS extra fields)
    Array<float> alt, tke;                 // WRF inverse density and TKE
    Array<float> cfxup1, cfxup2, cfxdn1, dfxup1, dfxup2, efxup1, efxup2, dfxdn1, efxdn1;
    void allocate(int32_t nzs);
};

// Internal levels 1..nlvl, model units (winds still in m/s).
struct column_levels {
    Array<float> pp, uu, vv, ww, tt, zz, rh, den, aa;  // pressure ... ambient temperature
    Array<float> ee, hh, xx;                           // turbulence
    Array<float> tl, sigw, xv;                         // TL, sigma-w, Kz of the similarity profiles
    Array<float> alt, tke;
    Array<float> cfxup1, cfxup2, cfxdn1, dfxup1, dfxup2, efxup1, efxup2, dfxdn1, efxdn1;
};

}  // namespace karv
