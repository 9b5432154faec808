// Random errors of the wind profile each element meets and of its
// mixed-layer height, so that repeated runs spread like an ensemble. Both
// are first-order autoregressive: correlated in time, along the path and
// (for the wind) between levels. The statistics come from WINDERR and
// ZIERR; SETUP.CFG winderrtf 1 asks for wind errors, 2 for mixed-layer
// errors, 3 for both.
#pragma once

#include <cstdint>

#include "common/array.h"
#include "common/records.h"

namespace karv {

struct RunState;

struct ErrorState {
    // WINDERR: m/s, minutes, m, km.
    float siguverr = 0.0f, tluverr = 0.0f, zcorlen = 0.0f, horcorlen = 0.0f;
    // ZIERR: percent, minutes, km.
    float sigzierr = 0.0f, tlzierr = 0.0f, horcorzilen = 0.0f;
    // Per slot: 1 once the element's error state has its starting draw.
    Array<int32_t> drawn;
};

inline bool wind_errors(int32_t winderrtf) { return winderrtf == 1 || winderrtf == 3; }
inline bool zi_errors(int32_t winderrtf) { return winderrtf == 2 || winderrtf == 3; }

// Correlation exp(-d / len) of two errors a distance (or time) d apart; 1
// at no distance, whatever the length; 0 for a length of 0 otherwise.
float error_corr(float d, float len);

// Reads WINDERR (wind errors) and ZIERR (mixed-layer errors) as winderrtf
// asks, with their notices on standard output. A missing file stops the
// run with code 900; so does a negative value, which has no meaning.
void read_winderr(ErrorState& e);
void read_zierr(ErrorState& e);

// Layer gaps dz(k) = height of level k minus height of level k-1 (m), for
// k = 2..nlvl (dz(1) is 0): from the terrain-following levels of a column
// of depth zmdl - zsfc, or from level heights above ground.
void sigma_gaps(float zmdl, float zsfc, const Array<float>& zsg, int32_t nlvl, Array<float>& dz);
void height_gaps(const Array<float>& hgt, int32_t nlvl, Array<float>& dz);

// Horizontal displacement of the step in km.
float step_distance(float xpos, float ypos, float xposprev, float yposprev, float gdisx, float gdisy);

// Starting normalised wind-error profile: unit normal deviates at level 1,
// each level above correlated with the one below by exp(-dz / zcorlen);
// per level the u draw, then the v draw.
void draw_wind_state(windprof& w, const Array<float>& dz, int32_t nlvl, float zcorlen, int32_t rseed);

// One element's wind perturbation over a step of dt minutes that moved it
// d km: the start-of-step winds of metz get its previous error, the
// end-of-step winds the new one, correlated with the previous in time and
// along the path; the new error is kept (normalised) in w. The work
// profiles hold nlvl values. cx, cy: m per grid unit.
void perturb_winds(const ErrorState& e, Array<bset>& metz, windprof& w, const Array<float>& dz, int32_t nlvl,
                   float dt, float d, float gdisx, float gdisy, int32_t rseed, Array<float>& uerr,
                   Array<float>& verr, Array<float>& uerr2, Array<float>& verr2, Array<float>& uuerr_t,
                   Array<float>& vverr_t);

// One element's mixed-layer-height error (percent) over the step: the
// time correlation, then the path correlation, each with a fresh draw.
void perturb_zierr(const ErrorState& e, float& zierr, float dt, float d, int32_t rseed);

// Factor on the footprint contribution: max(0, (zierr + 100) / 100).
float footprint_factor(float zierr);

// First step of the run: the files read and every slot 1..kpm given its
// starting wind error (terrain meto.zter) and mixed-layer error.
void errors_first_step(RunState& s);

// The perturbation of active element kp after its advection: its position
// before the step, its terrain height zsfc. An element released after the
// first step gets its starting draw here, at its first perturbation.
void errors_element(RunState& s, int32_t kp, float dt, float xposprev, float yposprev, float zsfc);

}  // namespace karv
