// A percentile of the vertical positions of each pollutant's active
// particles, used for the dynamic footprint layer.
#pragma once

#include <cstdint>

#include "common/array.h"
#include "common/records.h"

namespace karv {

// Index sort: ind(1..n) becomes a permutation with x(ind(1)) <= ... <=
// x(ind(n)); x is not changed. Equal keys keep no particular order.
void quicksort(int32_t n, const float* x, int32_t* ind);

// For each pollutant j = 1..numtyp with dyn_veg(j) set, the pct percentile
// of the internal vertical positions of its active particles (samplers left
// out) in medzpos(j); 0 for the others and for a pollutant with none.
void compute_pctzpos(const Particles& part, const Array<int32_t>& dyn_veg, Array<float>& medzpos,
                     int32_t kpm, int32_t numtyp, int32_t pct);
// The median the same way.
void compute_medzpos(const Particles& part, const Array<int32_t>& dyn_veg, Array<float>& medzpos,
                     int32_t kpm, int32_t numtyp);

}  // namespace karv
