// The model's internal vertical levels: the level-height quadratic chosen
// from the data levels and the model top, an optional level file
// ZSG_LEVS.IN that replaces it, and the fractional level of a vertical
// position.
#pragma once

#include <cstdint>
#include <string>

#include "common/array.h"

namespace karv {

// Chooses the quadratic zz(k) = aa k^2 + bb k + cc (stored in zztokk) from
// the first files of grids 1..ngrd and the model top zdata (m); returns
// the number of internal levels and the surface-layer index and height.
void metlvl(int32_t ngrd, float zdata, int32_t& nlvl, int32_t& ksfc, float& sfcl);

// Reads the level file `fname` on stream `iu` into zsg (room for nzm
// levels). ret_code 0: levels set (coefficients marked as not in use);
// -1: the file has more than nzm levels (nlvl = its count, nothing else
// changed); 1..6: the file could not be used and nothing changed. A file
// whose count, surface-layer index or top cannot describe valid levels
// ends the run.
void read_zsg(const std::string& fname, int32_t iu, float& zmdl, Array<float>& zsg, int32_t nzm,
              int32_t& nlvl, int32_t& ksfc, float& sfcl, float& aa, float& bb, float& cc,
              int32_t& ret_code);

// Fractional internal level zx of the vertical position zt (internal
// coordinate with vcoord 1, a WRF eta value otherwise): 1 at level 1, 1.5
// halfway to level 2. Not clamped.
void ind_zsg(float zmdl, const Array<float>& zsg, int32_t nlvl, float zt, float& zx, float aa,
             float bb, float cc, int32_t vcoord);

}  // namespace karv
