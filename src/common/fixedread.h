// Fixed-width numeric fields of formatted records (the Iw and Fw.d reads):
// blanks are ignored and an all-blank field is 0; fixed_real accepts any
// real notation, and a value written without a decimal point takes `d`
// implied decimals. Both return false when the field is not a number of
// that kind.
#pragma once

#include <cstdint>
#include <string>

namespace karv {

bool fixed_int(const std::string& field, int32_t& v);
bool fixed_real(const std::string& field, int d, float& v);

}  // namespace karv
