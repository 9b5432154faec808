// Surface-layer scales of the column being converted: written by the
// stability analysis for each column, read by the turbulence profiles of the
// same column. Each thread has its own (columns convert on several).
#pragma once

namespace karv {

struct stbcom_t {
    float fvel = 0;  // friction velocity u* (m/s)
    float ustr = 0;  // x component of u* (m/s)
    float vstr = 0;  // y component of u* (m/s)
    float tstr = 0;  // friction temperature t* (K)
    float wstr = 0;  // convective velocity scale w* (m/s), 0 when stable
    float slen = 0;  // Monin-Obukhov length L (m)
    float zmix = 0;  // mixed-layer depth (m)
    float psi = 0;   // integrated stability function for heat
};
extern thread_local stbcom_t stbcom;

}  // namespace karv
