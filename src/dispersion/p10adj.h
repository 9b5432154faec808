// Mass of a new dust particle from the wind that lifts it.
#pragma once

#include <cstdint>

namespace karv {

// Replaces the negative entry mass (a scale factor) of a dust particle by
// the dust lifted over one hour from the source area (m2) by the wind speed
// ubar (km per minute) at height zwnd (m); ends the particle (mass and pgrd
// 0) in rain, when the wind is below the threshold scaled by p10f, or when
// the flux is not finite.
void p10adj(float p10f, float zwnd, float ubar, float rain, float area, float& mass, int32_t& pgrd);

}  // namespace karv
