// WRF eta coordinate: full levels between the half levels, and conversion
// between eta and height above ground in one column from its dry-air mass
// mu (Pa) and the inverse density alt0 (m3/kg) of each layer.
#pragma once

#include <cstdint>

#include "common/array.h"

namespace karv {

constexpr float wrf_grav = 9.80616f;

// zsg_full(0..nlvl): zsg_full(0) = 1 (the ground) and zsg_full(k) the full
// level above half level k; dzsg_full(1..nlvl) the (negative) eta
// thickness of layer k. Arrays too small for nlvl are allocated here.
void compute_zsgfull(const Array<float>& zsg, int32_t nlvl, Array<float>& zsg_full,
                     Array<float>& dzsg_full);

// Heights above ground of the half levels (zlvls) and full levels (zfull)
// of one column.
void compute_allagl(float mu, const Array<float>& alt0, const Array<float>& zsg, int32_t nlvl,
                    Array<float>& zlvls, Array<float>& zfull, const Array<float>& dzsg_full);

// Full levels zsg_fulladd(0..nlvl+1) of a column whose half levels
// zsgadd(1..nlvl+1) are the half levels of a column with full levels
// zsg_full(1..nlvl) and one level, zsgadd(kzm+1), inserted between its
// levels kzm and kzm+1 (1 <= kzm < nlvl). They are that column's full
// levels with one full level added in the layer that holds the new level,
// midway in eta between the new level and the layer's own half level, so
// they stay monotone and every layer keeps one half level.
void insert_zsgfull(const Array<float>& zsg_full, int32_t nlvl, const Array<float>& zsgadd,
                    int32_t kzm, Array<float>& zsg_fulladd, Array<float>& dzsg_fulladd);

// Heights as compute_allagl, for half levels anywhere within their layers:
// each half level at its own eta, so that eta2agl of a level gives its
// height.
void compute_layeragl(float mu, const Array<float>& alt0, const Array<float>& zsg, int32_t nlvl,
                      const Array<float>& zsg_full, const Array<float>& dzsg_full,
                      Array<float>& zlvls, Array<float>& zfull);

// Height above ground (m) of eta value etain. With compute_zlvls false,
// zlvls and zfull must hold the values of an earlier call for the column.
void eta2agl(float etain, float& zaglout, float mu, const Array<float>& alt0,
             const Array<float>& zsg, int32_t nlvl, const Array<float>& zsg_full,
             const Array<float>& dzsg_full, Array<float>& zlvls, Array<float>& zfull,
             bool compute_zlvls);

// Eta of the height above ground zaglin (m).
void agl2eta(float zaglin, float& etaout, float mu, const Array<float>& alt0,
             const Array<float>& zsg, int32_t nlvl, const Array<float>& zsg_full,
             const Array<float>& dzsg_full, Array<float>& zlvls, Array<float>& zfull,
             bool compute_zlvls);

}  // namespace karv
