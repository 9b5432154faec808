// Opening and describing a packed meteorological file: the index record of
// the first period fills the catalogue entry (grid, levels, variables,
// record layout, first time), the second gives the interval, and a walk
// over the period starts finds the last period. Files of the older layout
// without index records are described from built-in grid tables.
#pragma once

#include <cstdint>
#include <string>

#include "common/fixedread.h"

namespace karv {

// Decoded record label (50 or 52 characters).
struct met_label {
    int32_t yr = 0, mo = 0, da = 0, hr = 0;
    int32_t ic = 0;   // forecast hour; negative marks a record without data
    int32_t lv = 0;   // level number
    std::string grid = "  ";    // grid identifier, 2 characters
    std::string varb = "    ";  // variable identifier, 4 characters
    int32_t nexp = 0;           // packing exponent
    float prec = 0, var1 = 0;   // precision and starting value
};

// Decodes the first `len` (50 or 52) characters of `text` as a label.
// With `full` false only the date, forecast hour, grid and variable
// identifiers are decoded (the rest is left as it is). False when a
// decoded field is not a number.
bool decode_label(const std::string& text, int len, met_label& lab, bool full = false);

// Bytes per packed point for a model identifier: 2 for "RAMS", "DWRF",
// "DGEO" and identifiers beginning with "ECX", otherwise 1.
int bytes_per_point(const std::string& model_id);

// Fills catalogue entry (kg, kt) from its file and leaves the file open on
// the entry's stream with the record length of the data.
void metset(int32_t& kg, int32_t& kt);
// The same for a file without index records; klen is the length of the
// entry's directory without trailing blanks.
void metold(int32_t& kg, int32_t& kt, int32_t& klen);

}  // namespace karv
