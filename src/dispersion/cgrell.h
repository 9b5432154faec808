// Convective redistribution: one element moved through one step among the
// updraft (1), environment (2) and downdraft (3) columns of its grid cell by
// the convective mass fluxes, entrainment and detrainment of the data.
#pragma once

#include <cstdint>

#include "common/array.h"
#include "common/records.h"

namespace karv {

// Most sideways moves at one box boundary before the walk stops there as
// in a box without outflow.
constexpr int32_t cgrell_max_sideways = 1000;

// Reads metz(1..nlvl): cfxup1, cfxup2, cfxdn1 (vertical fluxes), dfxup1,
// dfxup2, dfxdn1 (detrainment), efxup1, efxup2, efxdn1 (entrainment), all by
// magnitude; raup1, raup2, radn1 (area fractions) and dens.
// area: cell area (m2); zprofm(1..nlvl): level heights above ground (m),
// increasing; z1: element height above ground (m) at the start.
// areapru, areaprd (in/out): the element's updraft and downdraft fractions
// at the end of its previous convective step. icndx1 (in/out): the column at
// the start (a value outside 1..3 counts as the environment), changed by
// the moves among columns. Out: z2 (m), icndx2 (column at the end), zx (the
// final level, within 1..nlvl). dt in minutes (its magnitude is used); back:
// the run goes backward, every flow reversed. Draws with ran3(1).
void cgrell(const Array<bset>& metz, float area, float& areapru, float& areaprd,
            int32_t nlvl, const Array<float>& zprofm, float z1, float& z2, int32_t& icndx1,
            int32_t& icndx2, int32_t& zx, float dt, bool back);

}  // namespace karv
