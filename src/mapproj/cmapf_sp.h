// The older conformal conversions on a block of 9 reals:
//   1 gamma, 2 reference longitude (degrees), 3-4 grid position of the cone's
//   origin, 5-6 cosine and sine of the grid rotation, 7 km of one grid unit
//   where the cone is at unit scale, 8-9 unused.
// Earth radius 6371.2 km. All 9 at -999.0 or below mark a grid of the
// projection module, which these routines cannot convert.
#pragma once

namespace karv {

constexpr double cmapf_sp_rearth = 6371.2001953125;

void cxy2ll(const float stcprm[9], float x, float y, float& xlat, float& xlong);
void cnxyll(const float stcprm[9], float xi, float eta, float& xlat, float& xlong);
// Grid components (ug, vg) of the wind with eastward ue and northward vn.
void cc2gll(const float stcprm[9], float xlat, float xlong, float ue, float vn, float& ug,
            float& vg);
void cc2gxy(const float stcprm[9], float x, float y, float ue, float vn, float& ug, float& vg);
// `value` brought into (smaller bound, larger bound].
float cspanf(float value, float begin, float end);

}  // namespace karv
