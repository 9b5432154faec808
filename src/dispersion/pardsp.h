// Turbulent dispersion of one element through one time step: turbulent
// horizontal velocities of three-dimensional particles, vertical turbulent
// motion in sub-steps on the level profile (with one level inserted above
// the mixed-layer top), reflection at the ground and the top, the crossing
// rule between layers, the horizontal drift with the wind profile, the mass
// weight, the footprint and the time below the footprint layer, and the
// convective redistribution of a pending convective period.
#pragma once

#include <cstdint>

#include "common/array.h"
#include "common/records.h"

namespace karv {

// Moves element kp of the particle arrays through the step dtm (minutes,
// negative backward) by turbulence.
//
// hdwp is the element's mode with a value above 99 already reduced to its
// tens digit (0, 3 and 4 move; 1, 2, 5 and 6 return at once after the
// entry step).
// Read from meto: umix, vmix, gdisx, gdisy, zndx (RAMS), zmlprev, zmlnext,
// zlocnext, muprev, munext (vcoord 2).
// Read from metz(1..nlvl): sigwprev, tlprev, densprev, uuprev, vvprev,
// dmassprev, tempprev (potential temperature), rhfrprev, alt0prev for the
// start of the step; sigw, tl, dens, uunext, vvnext, dmassnext, rhfr,
// alt0next for the end. Zero sigw/sigwprev values become 0.001 and zero
// tl/tlprev values 100.0 in metz itself.
// tempnext(1..nlvl) is the potential temperature (K) at the end of the step
// (end_potential_temperature below forms it from metz).
// Element fields read and written: xpos, ypos, zpos, sigu, sigv (turbulent
// horizontal velocities), sigw (turbulent vertical velocity, out), wwprev,
// dmasswt, convdur.
// veght: footprint-layer height, a fraction of the mixed-layer depth when at
// most 9.0, else metres. rseed is handed to gasdev and ran3.
// Out: sigmaw (sigma w of the last sub-step), sigmau (mode 0 only),
// samptt (minutes below the footprint layer), samptt2 (time scale of the
// last sub-step, s), sphu (mixing ratio at the element's level, written at
// the end of each vertical pass), foot (footprint of the step).
// Sets stblen.vscale: 100 s on entry, then the time scale of the last sub-step.
void pardsp(const aset& meto, Array<bset>& metz, float dtm, float zmdl, float zsfc,
            int32_t nlvl, const Array<float>& zsg, const Array<float>& zsg_full,
            const Array<float>& dzsg_full, Particles& part, int32_t kp, int32_t hdwp,
            float tlfrac, const int32_t& rseed, float& sigmaw, float& sigmau, float& samptt,
            float& samptt2, float veght, bool ramsflg, const Array<float>& tempnext,
            float& sphu, float& foot, int32_t vcoord);
// The same with the end-of-step potential temperature worked out from
// metz (as end_potential_temperature gives it) only at the levels read, and
// the footprint (foot) and the mixing ratio (sphu) only when footprint and
// mixing ask for them (else both are left as they are).
void pardsp(const aset& meto, Array<bset>& metz, float dtm, float zmdl, float zsfc,
            int32_t nlvl, const Array<float>& zsg, const Array<float>& zsg_full,
            const Array<float>& dzsg_full, Particles& part, int32_t kp, int32_t hdwp,
            float tlfrac, const int32_t& rseed, float& sigmaw, float& sigmau, float& samptt,
            float& samptt2, float veght, bool ramsflg, float& sphu, float& foot, int32_t vcoord,
            bool footprint, bool mixing);

// The nearest integer to x, halves away from zero: std::lround's result,
// inline.
long round_away(float x);

// Whether a / 60 >= b in single precision, for a and b not negative and a
// finite, mostly without the division.
bool sixtieth_at_least(float a, float b);

// Levels of the extended column of one pass without RAMS data: the
// internal levels zsg(1..nlvl), nlvl >= 2, with one level inserted 5 % of
// the way from kzm, the first level at or above the mixed-layer top
// zmlsigma (to 4 decimals, at most nlvl-1), to the level above; with
// vcoord 2 also its full levels (zsg_full(1..nlvl) those of the internal
// levels). Returns kzm.
int32_t extended_levels(const Array<float>& zsg, const Array<float>& zsg_full, int32_t nlvl,
                        float zmlsigma, int32_t vcoord, Array<float>& zsgadd,
                        Array<float>& zsg_fulladd, Array<float>& dzsg_fulladd);

// Potential temperature (K) of the end-of-step profile, from the ambient
// temperature and pressure of metz: temp * (1000 / pres) ** 0.286, levels
// 1..nlvl (tempnext is allocated when too small).
void end_potential_temperature(const Array<bset>& metz, int32_t nlvl, Array<float>& tempnext);

}  // namespace karv
