// Stand-in interpolation helpers until the shared ones land (removed then).
#pragma once

#include <cstdint>

#include "metinput/metinp.h"

namespace karv::pending {

// Turns a position into the cell's lower corner (i1, j1), its upper neighbours (i1p, j1p) and the
// x, y from which callers take fractions. With nxp = 360 on a global grid, x1 = 360.5 gives i1 =
// 360, i1p = 1 and a fraction of 0.5 across the seam.
inline void cell(float x1, float y1, bool global, int32_t nxp, int32_t nyp, int64_t nxa, int64_t nya,
                 float& x, float& y, int64_t& i1, int64_t& j1, int64_t& i1p, int64_t& j1p) {
    x = x1;
    y = y1;
    i1 = static_cast<int64_t>(x1);
    j1 = static_cast<int64_t>(y1);
    int64_t first = i1 + 1;
    if (global) {
        if (i1 > nxp) { x -= nxp; i1 = 1; first = 2; }
        else if (i1 <= 0) { x += nxp; i1 = nxp; first = nxp + 1; }
        // Reflects about row 1: y = 0.75 becomes 1.25.
        if (j1 <= 0) { j1 = 1; y = 2.0f - y; }
        if (j1 == nyp) {
            // Reflects about the last row: with nyp = 181, y = 181.25 becomes 180.75 in row 180.
            // Exactly 181 stays put, so row 180 is used with a fraction of 1.
            y = 2.0f * nyp - y;
            j1 = static_cast<int64_t>(y);
            if (j1 == nyp) { j1 = nyp - 1; y = static_cast<float>(nyp); }
        }
    }
    // Capping the neighbour at the array edge makes both corners equal there, so the interpolated
    // difference is zero.
    i1p = first < nxa ? first : nxa;
    j1p = j1 + 1 < nya ? j1 + 1 : nya;
    if (global && i1p > nxp) i1p = 1;
    if (i1 < 1) i1 = 1;
    if (j1 < 1) j1 = 1;
    if (i1 > nxa) i1 = nxa;
    if (j1 > nya) j1 = nya;
}

inline float bil3(const field3<float>& s, float x1, float y1, int64_t k, bool global, int32_t nxp, int32_t nyp) {
    float x, y;
    int64_t i1, j1, i1p, j1p;
    cell(x1, y1, global, nxp, nyp, s.ld, s.ny, x, y, i1, j1, i1p, j1p);
    const float xf = x - static_cast<float>(i1);
    const float yf = y - static_cast<float>(j1);
    const float sb = s(i1, j1, k) + (s(i1p, j1, k) - s(i1, j1, k)) * xf;
    const float st = s(i1, j1p, k) + (s(i1p, j1p, k) - s(i1, j1p, k)) * xf;
    return sb + (st - sb) * yf;
}

inline void adv2nt(const field2<float>& s, float x1, float y1, float& ss, bool global, int32_t nxp, int32_t nyp) {
    // Builds a one-level field on the same data so that bil3 serves 2-D fields too.
    field3<float> f{s.p, s.ld, s.ny, 1};
    ss = bil3(f, x1, y1, 1, global, nxp, nyp);
}
inline void adv3nt(const field3<float>& s, float x1, float y1, float zx, float& ss, bool global, int32_t nxp,
                   int32_t nyp) {
    const int64_t k1 = static_cast<int64_t>(zx);
    const float zf = zx - static_cast<float>(k1);
    ss = bil3(s, x1, y1, k1, global, nxp, nyp);
    // A whole-number zx skips this read, so a point exactly on the top level never touches the
    // level above it. For zx = 2.25, level 3 gets weight 0.25.
    if (zf != 0.0f) ss += (bil3(s, x1, y1, k1 + 1, global, nxp, nyp) - ss) * zf;
}
inline void adv3ntwind(float zagl, float zagl1, const field3<float>& s, float x1, float y1, float zx, float& ss,
                       bool global, int32_t nxp, int32_t nyp) {
    if (zx <= 1.0f) {
        ss = bil3(s, x1, y1, 1, global, nxp, nyp);
        // Below level 1 the value shrinks linearly with height: zagl = 5 and zagl1 = 10 halve it.
        // zagl1 must not be zero here.
        if (zx < 1.0f) ss *= zagl / zagl1;
        return;
    }
    adv3nt(s, x1, y1, zx, ss, global, nxp, nyp);
}
inline void adv3ntzml(const field3<float>& s, float x1, float y1, float zx, float& ss, bool global, int32_t nxp,
                      int32_t nyp) {
    // Interpolates horizontally only; zx is truncated, so 3.9 reads level 3.
    ss = bil3(s, x1, y1, static_cast<int64_t>(zx), global, nxp, nyp);
}
inline void adv3ntzloc(const field3<float>& s, float x1, float y1, float zx, float& ss, bool global, int32_t nxp,
                       int32_t nyp) {
    float x, y;
    int64_t i1, j1, i1p, j1p;
    cell(x1, y1, global, nxp, nyp, s.ld, s.ny, x, y, i1, j1, i1p, j1p);
    // No interpolation at all: the value at the cell's lower corner is taken, so x1 = 4.8 inside
    // the grid reads column 4.
    ss = s(i1, j1, static_cast<int64_t>(zx));
}

}  // namespace karv::pending
