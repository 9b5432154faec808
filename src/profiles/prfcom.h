// Conversion of one freshly read time period of one grid: every data column
// of the sub-grid onto the internal levels in the model's units, with
// stability, turbulence, the cell mass budget and the horizontal mixing.
#pragma once

#include <cstdint>

#include "common/array.h"
#include "common/metval.h"

namespace karv {

// Converts time slot `ks` of grid `kg` of the field arrays `mv` (catalogue
// entry (kg, kt)); the sub-grid is nxs by nys points with nzs data levels.
void prfcom(float tkerd, float tkern, int32_t kg, int32_t kt, int32_t ksfc, metval_t& mv,
            int32_t ks, int32_t nxs, int32_t nys, int32_t nzs, float zmdl,
            const Array<float>& zsg, int32_t nlvl, const Array<float>& zsg_full,
            const Array<float>& dzsg_full, bool vmix, int32_t kmixd, int32_t kmix0,
            int32_t iconvect, float ziscale, bool fluxflg, bool deepflg, bool shallflg,
            int32_t vcoord);

// The three variants of the cell mass budget (per minute) into dmass of slot
// ks of grid kg; umf, vmf, wmf (nxs, nys, nlvl) are work fields. RAMS data
// pass the unconverted winds in them; the others fill them.
void prfcom_budget_rams(int32_t nxs, int32_t nys, int32_t nlvl, float zmdl,
                        const Array<float>& zsg, float size_km, metval_t& mv, int32_t ks,
                        int32_t kg, const Array<float, 3>& umf, const Array<float, 3>& vmf,
                        const Array<float, 3>& wmf);
void prfcom_budget_wrf(int32_t nxs, int32_t nys, int32_t nlvl, float zmdl,
                       const Array<float>& zsg, int32_t vcoord, metval_t& mv, int32_t ks,
                       int32_t kg, Array<float, 3>& umf, Array<float, 3>& vmf,
                       Array<float, 3>& wmf);
// ngm: the first-layer density below is that of level 1; tflg: the data
// carry a surface temperature (otherwise the level-1 ambient temperature
// stands in for it). The work is shared among `threads` threads.
void prfcom_budget(int32_t nxs, int32_t nys, int32_t nlvl, float zmdl, const Array<float>& zsg,
                   bool ngm, bool tflg, metval_t& mv, int32_t ks, int32_t kg,
                   Array<float, 3>& umf, Array<float, 3>& vmf, Array<float, 3>& wmf,
                   int32_t threads = 1);

}  // namespace karv
