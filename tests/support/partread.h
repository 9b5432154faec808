// Reader of the particle table PARTICLE.DAT: first the release-location lines
// (latitude, longitude, height as free-form reals), then one fixed-format
// row per element and output step with the columns the run chose. Each
// field is checked against its column's edit descriptor and kept both as
// the text written and as a number. Reads a whole file; a damaged file
// throws FileFormatError.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/framedread.h"

namespace karv::testsupport {

// A column's edit descriptor: `blanks` spaces, then a field of `width`
// characters, fixed form (kind 'f') or general form (kind 'g') with
// `decimals` digits.
struct PartColumn {
    std::string name;  // upper-case name
    int32_t blanks = 1;
    char kind = 'f';
    int32_t width = 0, decimals = 0;
};

// The descriptor of a column name, accepted in upper case or in its
// lower-case form (ZFX1's is "zcfx"); any other name throws
// std::invalid_argument.
PartColumn particle_column(const std::string& name);

struct PartRelease {
    double lat = 0, lon = 0, hgt = 0;
};

struct PartRow {
    std::string line;               // the whole line as written
    std::vector<std::string> text;  // each field's `width` characters, without the blanks before it
    std::vector<double> value;      // each field as a number; NaN for a field of asterisks
};

struct PartTable {
    std::vector<PartRelease> releases;
    std::vector<PartColumn> columns;
    std::vector<PartRow> rows;

    // Position (0-based) of the first column of that name (either form);
    // throws std::out_of_range when the table has none.
    size_t column(const std::string& name) const;
    // Number in that column of row r (0-based).
    double value(size_t r, const std::string& name) const;
};

// Reads the whole table: `nloc` release lines, then rows of `columns` in the
// order the run wrote them (including a PTYP the run appended). Every row
// must be exactly as long as the descriptors make it, with blanks where
// they put blanks and each field in its descriptor's form.
PartTable read_particle_table(const std::string& path, int32_t nloc, const std::vector<std::string>& columns);

}  // namespace karv::testsupport
