// Lagrangian samplers: massless elements on a pressure surface (mode 6)
// that average the model's own snapshot concentration along their path and
// write it to a file of their own.
#pragma once

#include <cstdint>
#include <string>

#include "common/array.h"
#include "common/records.h"

namespace karv {

// Releases every sampler whose release time the clock has reached (in the
// run's direction) as a new element of mode 6 after slot kpm; its racm is
// cleared so it is released once.
void lagems(int32_t numlag, Array<lset>& lags, int32_t maxpar, int32_t jet, bool back, int32_t& kpm,
            Particles& part);

// Adds the snapshot concentration at the sampler element's position
// (plat, plon, zpos) times |delt| to its window sum mass1 and the step's
// minutes to page; a window of avrg minutes restarts once full.
void lagsum(const Array<lset>& lags, const Array<cset>& conc, int32_t numgrd, float plat, float plon,
            float zpos, float delt, int32_t jet, float zmdl, float zsfc, int32_t kmsl, float& mass1,
            int32_t& page, int32_t ptyp, const Array<float, 5>& csum, int32_t vcoord);

// Writes each sampler's window average to stream 190 + n at its output
// times (jet the clock after the step); sacm then moves on by disk minutes,
// or by the step when disk is 0.
void lagout(Array<lset>& lags, int32_t numlag, int32_t jet, int32_t kpm, float delt,
            const Particles& part, float zmdl, int32_t vcoord);

// One sampler file line: date, position, height and average.
std::string lagout_line(int32_t yr, int32_t mo, int32_t da, int32_t hr, int32_t mn, float lat,
                        float lon, float height, float average);

// Allows the once-per-run warning of lagsum again (tests only).
void lagsum_reset();

}  // namespace karv
