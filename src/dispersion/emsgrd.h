// The gridded emission inventory: emission.txt names a latitude-longitude
// inventory of values per cell, pollutant and hour of day on a grid whose
// corners are the two CONTROL release locations; every step each emitting
// cell releases elements carrying the masses of all CONTROL pollutants.
#pragma once

#include <cstdint>
#include <string>

#include "common/array.h"
#include "common/records.h"

namespace karv {

// qfile: emission.txt exists. When it does, checks the two corner locations,
// reads its header and leaves the file open for emsdat; nqlon, nqlat, npval
// out.
void emsini(int32_t nloc, const Array<rset>& spot, bool& qfile, int32_t& nqlon, int32_t& nqlat,
            int32_t& npval);

// Reads the inventory into qarea(nqlon, nqlat, pollutant, hour of day 1..24)
// and its identifiers into polid; qdlon, qdlat out. The caller allocates
// qarea and polid with a pollutant extent of at least npval.
void emsdat(float& qdlon, float& qdlat, int32_t nqlon, int32_t nqlat, const Array<rset>& spot,
            Array<float, 4>& qarea, Array<std::string>& polid);

// One step's releases from every cell that emits in the clock's hour of day.
void emsgrd(const Array<rset>& spot, Array<pset>& dirt, int32_t numtyp, int32_t& kpm,
            int32_t initd, float dt, int32_t jet, Particles& part, float qcycle, int32_t numpar,
            int32_t npval, int32_t nqlon, int32_t nqlat, float qdlon, float qdlat,
            const Array<float, 4>& qarea, const Array<std::string>& polid, int32_t maxpar);

// Forgets the emission flag kept between calls (tests only).
void emsgrd_reset();

}  // namespace karv
