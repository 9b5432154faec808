// Surface-layer scales of the column being converted: written by the
// stability analysis for each column, read by the turbulence profiles of the
// same column. Each thread has its own (columns convert on several),
// zero when the thread starts; the type stays trivial so that reaching it
// needs no per-thread initialisation.
#pragma once

namespace karv {

struct stbcom_t {
    float fvel;  // friction velocity u* (m/s)
    float ustr;  // x component of u* (m/s)
    float vstr;  // y component of u* (m/s)
    float tstr;  // friction temperature t* (K)
    float wstr;  // convective velocity scale w* (m/s), 0 when stable
    float slen;  // Monin-Obukhov length L (m)
    float zmix;  // mixed-layer depth (m)
    float psi;   // integrated stability function for heat
};
inline thread_local stbcom_t stbcom;

}  // namespace karv
