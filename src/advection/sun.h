// Solar elevation and clear-sky or cloud-reduced downward shortwave flux at
// the surface for a time (minutes since 1900) and a place (degrees, longitude
// positive east), without radiation data.
#pragma once

#include <cstdint>

#include "common/array.h"

namespace karv {

// Solar elevation angle ea (degrees) and its sine sea.
void sunang(int32_t jet, float olat, float olon, float& ea, float& sea);
// Clear-sky flux (W/m2) at jet.
void sunclr(int32_t jet, float olat, float olon, float& swf);
// Clear-sky flux (W/m2) averaged over the jetdel minutes that end at jet.
void sunave(int32_t jet, int32_t jetdel, float olat, float olon, float& swf);
// Flux (W/m2) for the elevation sine sea, reduced by cloud inferred from the
// relative-humidity profile qq(1..nlvl); tr is the transmissivity (0.5..1).
void sunflx(int32_t nlvl, float sea, const Array<float>& qq, float& swf, float& tr);

}  // namespace karv
