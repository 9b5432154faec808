// Reader of the concentration files: the header records, then one block per
// sampling period with a record per pollutant and level, in any of the three
// packings (every cell; nonzero cells with their indices; cell (1, 1) of
// every grid). Reads a whole file; a damaged file throws FileFormatError.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/framedread.h"

namespace karv::testsupport {

struct ConcDate {
    int32_t yr = 0, mo = 0, da = 0, hr = 0, mn = 0;
    int32_t fh = 0;  // forecast hour
};

// One release location of the header.
struct ConcRelease {
    int32_t yr = 0, mo = 0, da = 0, hr = 0, mn = 0;  // start of pollutant 1's emission
    float lat = 0, lon = 0, hgt = 0;
};

struct ConcHeader {
    std::string model_id;                      // 4 characters as stored
    int32_t yr = 0, mo = 0, da = 0, hr = 0;    // first time of meteorological grid 1
    int32_t fh = 0;                            // its forecast hour
    int32_t nloc = 0;
    int32_t cpack = 0;
    std::vector<ConcRelease> releases;         // nloc entries
    int32_t numb_lat = 0, numb_lon = 0;
    float delt_lat = 0, delt_lon = 0;
    float x1y1_lat = 0, x1y1_lon = 0;
    std::vector<int32_t> heights;              // level tops (m), 0 for a deposition level
    std::vector<std::string> idents;           // pollutant identifiers, 4 characters as stored
};

// A nonzero cell of the second packing, 1-based indices.
struct ConcCell {
    int32_t i = 0, j = 0;  // longitude index, latitude index
    float value = 0;
};

// Cell (1, 1) of one grid in the third packing.
struct ConcPoint {
    float lon = 0, lat = 0;  // corner of the grid
    float value = 0;
};

enum class ConcPacking { full, nonzero, points };

// One data record: one pollutant at one level.
struct ConcRecord {
    std::string ident;  // 4 characters as stored
    int32_t height = 0;
    std::vector<float> values;      // full: numb_lon * numb_lat, longitude index fastest
    std::vector<ConcCell> cells;    // nonzero: in file order (latitude outer, longitude inner)
    std::vector<ConcPoint> points;  // points: one per grid
};

struct ConcBlock {
    ConcDate sample_start;  // record A: start of the sample
    ConcDate current;       // record B: the clock when written, with the caller's forecast hour
    std::vector<ConcRecord> records;  // pollutant outer, level inner
};

struct ConcFile {
    ConcHeader header;
    ConcPacking packing = ConcPacking::full;  // from the header's cpack (1, 2, anything else full)
    std::vector<ConcBlock> blocks;

    // Record of pollutant kt (1-based) and level kl (1-based) of block b (0-based).
    const ConcRecord& record(size_t b, int32_t kt, int32_t kl) const;
    // Value of cell (i, j), 1-based, of that record, for the first two packings
    // (a cell absent from the nonzero packing is 0).
    float value(size_t b, int32_t kt, int32_t kl, int32_t i, int32_t j) const;
};

// Reads the whole file. Checks every record's length against the header,
// the nonzero packing's indices (within the grid, in file order, no repeat)
// and values (none exactly zero), and that each block is complete.
ConcFile read_conc(const std::string& path);

}  // namespace karv::testsupport
