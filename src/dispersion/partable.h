// The particle table PARTICLE.DAT: one text row per active element on each
// output step, its columns chosen by the SETUP.CFG names `varsiwant`.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace karv {

// Writes one row to stream `ifiln` (176) with the first `ivmax` columns named
// in `varsiwant` (4-character names, upper case or the lower-case form), each
// in its fixed layout. An unknown name writes "Weird variable in
// VARSIWANT(SETUP.CFG):  " and the name on standard output and ends the run
// without a code; no row is written then. `nturb` is not used.
// Columns: TIME `ietim`, INDX `kp`, ICDX `icndx`, LONG `xout`, LATI `yout`,
// ZAGL `zout`, SIGW `sigmaw`, TEMP `temp` (level 1), TEMZ `templocal`,
// PRES `preslocal`, DSWF `swf`, WOUT `wwout`, MLHT `zmlavg`, TLGR `tlgr`,
// DENS `denslocal`, ZFX1 `zfxcum`, PTYP `ptyp`; the others by their own name.
void output(int32_t ifiln, int32_t ivmax, const std::vector<std::string>& varsiwant, int32_t nturb,
            int32_t ietim, int32_t kp, int32_t icndx, float xout, float yout, float zout, float zsfc,
            float sigmaw, float temp, float sampttcum, float footcum, float swf, float wwout,
            float zmlavg, float rain, float crai, float zfxcum, float shtf, float whtf, float tcld,
            float dmasswt, float tlgr, float denslocal, float rhfr, float sphu, float solw, float lcld,
            float zlocnext, float preslocal, float templocal, int32_t ptyp);

// Whether the first `ivmax` names of `varsiwant` include the column of the
// given upper-case name (in either of its forms).
bool table_column(int32_t ivmax, const std::vector<std::string>& varsiwant, const std::string& upper);

}  // namespace karv
