// Summation of the elements onto the concentration grids (the array csum,
// indexed x, y, level, pollutant, grid) and the clearing of a grid when its
// sampling period begins.
#pragma once

#include <cstdint>
#include <span>

#include "common/array.h"
#include "common/records.h"

namespace karv {

// Adds one element at (plat, plon) to every concentration grid sampling at
// jet: air concentration (mass per m3) into the levels the element occupies,
// weighted by the step dt (minutes, negative backward) against the sampling
// interval, and its deposit of the step (dept) into the levels of height 0.
// mass and dept hold the element's maxdim values. zmdl is the model top and
// zsfc the terrain height (m); kmsl 1 gives level heights above sea level.
// hdwp is the mode the element acts as (0..6; samplers, 6, add nothing).
// cgsize (km) is lowered to the size of every grid whose cells the element
// reaches.
void consum(Array<cset>& conc, int32_t numgrd, float plat, float plon, float dt, int32_t jet,
            float zmdl, float zsfc, int32_t kmsl, float& cgsize, std::span<const float> mass,
            std::span<const float> dept, float zpos, float sigh, float sigw, int32_t hdwp,
            int32_t ptyp, Array<float, 5>& csum, int32_t vcoord);

// As consum, on the cells of the meteorological grid: (xp, yp) the element's
// position in full-grid units, gdx, gdy the grid distances (m) there.
void metsum(Array<cset>& conc, int32_t numgrd, float xp, float yp, float gdx, float gdy,
            float dt, int32_t jet, float zmdl, float zsfc, int32_t kmsl, float& cgsize,
            std::span<const float> mass, std::span<const float> dept, float zpos, float sigh,
            float sigw, int32_t hdwp, int32_t ptyp, Array<float, 5>& csum, int32_t vcoord);

// Adds the element's mass itself (not a concentration) to the one cell and
// level that hold it, on every grid sampling at jet.
void massum(Array<cset>& conc, int32_t numgrd, float plat, float plon, float dt, int32_t jet,
            float zmdl, float zsfc, int32_t kmsl, float& cgsize, std::span<const float> mass,
            float zpos, int32_t ptyp, Array<float, 5>& csum, int32_t vcoord);

// Clears the sums of every grid whose sampling period (or averaging part of
// a period) begins at jet, the clock after the step, and stamps its now with
// the period's start and the forecast hour ifhr.
void conzro(Array<cset>& conc, int32_t numgrd, float dt, int32_t jet, int32_t ifhr,
            Array<float, 5>& csum);

// Forgets that the once-per-run warning was written (tests only).
void consum_reset();

}  // namespace karv
