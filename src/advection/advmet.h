// Meteorology at the element's new position and the end time of the step:
// single-level values and end-of-step profiles into meto and metz, and the
// convective flux profiles of the nearest column.
#pragma once

#include <cstdint>

#include "common/array.h"
#include "common/defgrid.h"
#include "common/metval.h"
#include "common/records.h"

namespace karv {

// The profile values beyond the motion that the caller reads: the ambient
// temperature and humidity at the start of the step (tempprev, rhfrprev),
// the pressure, temperature and humidity at its end (pres, temp, rhfr; also
// worked out with deposition or radiation, which read them), and the puffs'
// vertical mixing (wmix). Values not asked for are left as they were.
struct AdvNeeds {
    bool start_moist = true;
    bool end_thermo = true;
    bool wmix = true;
};

// Fills meto and metz(1..nlvl) at sub-grid position (xpi, ypi) and time jet
// from slots k1, k2 (data times mtime, forecast hours fhour) of grid kg of
// mv; dr carries the data's availability flags (dswf, radf, cflg, tclf,
// lclf, slmf); kcycle is the precipitation accumulation period (minutes).
// Returns the forecast hour at jet in ifhr.
void advmet(Array<bset>& metz, aset& meto, bool back, bool vmix, bool cdep, bool rdep, bool traj, float xpi,
            float ypi, int32_t jet, const int32_t (&mtime)[2], int32_t kcycle, int32_t nlvl,
            const int32_t (&fhour)[2], int32_t& ifhr, int32_t k1, int32_t k2, metval_t& mv, int32_t kg,
            const mset& dr, bool global, int32_t nxp, int32_t nyp, bool ramsflg, bool ecmflg, bool awrfflg,
            bool fluxflg, int32_t vcoord, const AdvNeeds& needs = AdvNeeds{});

// The convective flux profiles and the turbulent kinetic energy of time slot
// `slot` of grid kg at the grid point nearest (x, y).
void advmetgrell(Array<bset>& metz, float x, float y, metval_t& mv, int32_t slot, int32_t kg, int32_t nlvl,
                 bool global, int32_t nxp, int32_t nyp);

// The internal-level height (zlvls, levels 2..nlvl) nearest the mixed-layer
// depth zmix; of two equally near the lower one.
float snap_to_level(float zmix, const Array<float>& zlvls, int32_t nlvl);

// For each level, the turbulence of each slot at the level standing at the
// same fraction of that slot's mixed-layer depth (zmlk1, zmlk2) as the level
// stands of zmix, interpolated in time with tf: into sigwprev and tlprev
// (prev) or sigw and tl.
void match_turbulence(float zmix, float zmlk1, float zmlk2, float tf, const Array<float>& zlvls, int32_t nlvl,
                      const Array<float>& tlk1, const Array<float>& tlk2, const Array<float>& sigwk1,
                      const Array<float>& sigwk2, Array<bset>& metz, bool prev);

}  // namespace karv
