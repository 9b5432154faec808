// Land use, roughness length and terrain height at a latitude and longitude
// from the gridded surface files that ASCDATA.CFG describes (in the working
// directory or ../bdyfiles/). The first call reads the description and
// opens the files; they stay open and are read a row at a time.
#pragma once

#include <cstdint>

namespace karv {

// Roughness length znot (m), land-use category luse and terrain height hgts
// (m) at (clat, clon) degrees. hset asks for TERRAIN.ASC; only its value at
// the first call counts.
void sfcinp(float clat, float clon, float& znot, int32_t& luse, bool hset, float& hgts);

// Closes the surface files and forgets the set-up, so that the next call
// sets up again (for a new case in the same process).
void sfcinp_reset();

}  // namespace karv
