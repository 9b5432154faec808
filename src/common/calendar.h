// Calendar: whole minutes since 1900-01-01 00:00, two-digit years 40-99 for
// 1940-1999 and 00-39 for 2000-2039.
#pragma once

#include <cstdint>

namespace karv {

// Days from 1900-01-01 to the end of year 1899 + k, k = 1..200.
struct tmvals_t {
    int32_t nadpy[201] = {};  // nadpy[k], k = 1..200
};
extern tmvals_t tmvals;

void tminit();
void tm2min(int32_t iy, int32_t im, int32_t id, int32_t ih, int32_t mn, int32_t& macc);
void tm2day(int32_t macm, int32_t& iy, int32_t& im, int32_t& id, int32_t& ih, int32_t& mn);

// Returning form of tm2min.
inline int32_t tm2min(int32_t iy, int32_t im, int32_t id, int32_t ih, int32_t mn) {
    int32_t m = 0;
    tm2min(iy, im, id, ih, mn, m);
    return m;
}

}  // namespace karv
