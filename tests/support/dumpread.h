// Reader of the particle dump and initialisation files (the same layout):
// groups of a header (element count, mass count, two-digit year, month,
// day, hour) followed by three records per element (masses; position;
// attributes). Reads a whole file; a damaged file throws FileFormatError.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/framedread.h"

namespace karv::testsupport {

struct DumpElement {
    std::vector<float> mass;  // the group's mass count of values
    float lat = 0, lon = 0;   // degrees
    float hgt = 0;            // scaled height (1 - zpos) * zmdl (m)
    float sigh = 0, sigw = 0, sigv = 0;
    int32_t page = 0;  // age (min)
    int32_t hdwp = 0;  // distribution mode
    int32_t ptyp = 0;  // pollutant
    int32_t pgrd = 0;  // meteorological grid
    int32_t nsort = 0;
};

struct DumpGroup {
    int32_t count = 0;  // element count as stored; 0 or below: no element records follow
    int32_t nmass = 0;  // mass values per element
    int32_t yr = 0, mo = 0, da = 0, hr = 0;
    std::vector<DumpElement> elements;
};

// Every group of the file, in order. A group must be complete: a file that
// ends inside one, a record of the wrong length or a negative mass count is
// reported with the group, element and record that fail.
std::vector<DumpGroup> read_dump(const std::string& path);

}  // namespace karv::testsupport
