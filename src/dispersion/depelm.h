// Removal of mass from the elements: dry deposition (an explicit velocity or
// the resistance method), gravitational settling, wet removal in and below
// cloud, radioactive decay, and the decay of the deposits already summed.
#pragma once

#include <cstdint>
#include <span>

#include "common/array.h"
#include "common/records.h"

namespace karv {

// Surface resistance tables (s/m) of the resistance method, by land-use
// category 1..11 (row index 0..10) and season column 1..2 (index 0..1);
// 1.0e25 marks a path that does not exist.
struct DepTables {
    float ri[11][2];   // minimum stomatal
    float rlu[11][2];  // upper canopy (cuticle)
    float rac[11][2];  // in-canopy transfer
    float rg1[11][2];  // ground, Henry-constant part
    float rg2[11][2];  // ground, reactivity part
    float rc1[11][2];  // lower canopy, Henry-constant part
    float rc2[11][2];  // lower canopy, reactivity part
};
extern const DepTables deptab;

// Gravitational settling velocity (m/s) of a sphere of diameter `pdiam`
// (micrometres), density `pdens` (g/cm3) and shape factor `shape` in air of
// density `aird` (g/m3), with the slip correction.
float settling_velocity(float pdiam, float pdens, float shape, float aird);

// Dry deposition velocity `vd` (m/s) of pollutant `kpol` by the resistance
// method: aerodynamic, quasi-laminar and (gases) surface resistance. `aird`
// air density (g/m3), `temp` air temperature (K), `pdia` particle diameter
// (m, 0 for a gas), `vg` its settling velocity (m/s). `olat` and `ibmo`
// choose the season; `land` 1..11 (7 water), else the run stops (900).
void depdry(const Array<pset>& dirt, float olat, int32_t ibmo, int32_t kpol, int32_t land, float roug,
            float sfcl, float ustr, float psi, float sflx, float aird, float temp, float pdia, float vg,
            float& vd);

// One element's removal over the step `dt` (minutes, signed): `mass` and
// `dept` hold its maxdim values (`dept` out: the mass deposited in the step);
// `zpos` and `sigw` (puffs) follow the settling; `dryd`(pollutant) receives
// the dry deposition velocity. The column `metz` gives the air density,
// temperature and relative humidity of each internal level. Surface
// particles and samplers (modes 5, 6) only get `dept` = 0. With `ichem` 5
// or 7 deposition is all or nothing by chance, and with 7 over water an
// element that deposits becomes a surface particle (`hdwp` 5) instead.
void depelm(const Array<pset>& dirt, float olat, int32_t ibmo, int32_t nlvl, float zx, float dt, float zmdl,
            float zsfc, const Array<float>& zsg, std::span<float> mass, std::span<float> dept, float& zpos,
            float& sigw, int32_t ichem, int32_t ktyp, int32_t land, float roug, float sfcl, float ustr,
            float psi, float sflx, int32_t& hdwp, float rain, const Array<bset>& metz, Array<float>& dryd,
            int32_t vcoord);

// Radioactive decay of the deposits: every level of height 0 of every grid,
// for each pollutant with a half-life, over the step `dt` (minutes).
void deprad(const Array<cset>& conc, const Array<pset>& dirt, int32_t numgrd, int32_t numtyp, float dt,
            Array<float, 5>& csum);

}  // namespace karv
