// Time-varying emissions: the emission file gives, in time groups, each
// location's and pollutant's start, duration, height, rate, area and heat;
// emsmat keeps the table of the group that covers the clock, emstmp
// releases from it, emrise lifts elements with a heat release.
#pragma once

#include <cstdint>
#include <string>

#include "common/array.h"
#include "common/records.h"

namespace karv {

// At every step: keeps in sprt(nloc, numtyp) the group of the file efile
// whose interval holds jet (backward, a clock on a group's time is in the
// earlier group), each entry on over its record's own interval whatever the
// sign of its duration. qtemp is set while the file is in use; efile becomes
// blank when the file is missing or, in a forward run, has ended. kt is the
// catalogue time index whose grids locate the records.
void emsmat(Array<qset, 2>& sprt, int32_t ngrd, int32_t jet, int32_t kt, int32_t nloc,
            int32_t numtyp, std::string& efile, bool& qtemp, bool back);

// One step's releases from the entries whose emission is on at jet. Each new
// element's zpos is its release height in metres above ground (the caller
// converts it); with a heat release its sigw holds the heat and its page the
// emission duration until the plume rise. kret is 1 when the particle table
// filled.
void emstmp(const Array<qset, 2>& sprt, int32_t nloc, int32_t numtyp, int32_t& kpm, int32_t initd,
            float dt, int32_t jet, int32_t numpar, int32_t maxpar, Particles& part, int32_t job_id,
            int32_t num_job, int32_t& kret);

// Plume height (m above ground) of a heat release over an emission of kdur
// minutes, from the static stability, wind speed (m/s), friction velocity
// (m/s) and mixed-layer depth (m).
void emrise(int32_t kdur, float heat, float stab, float ubar, float ustr, float mixd, float& rise);

// Forgets the file position kept between calls (tests only).
void emsmat_reset();

}  // namespace karv
