// Reading one time period of a catalogued meteorological file into the
// field arrays of one grid and one time slot, on the loaded sub-grid only,
// and the unpacking of one packed record onto a section.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/array.h"
#include "common/format.h"

namespace karv {

// A view of an x-y section of a field array: point (i, j), 1-based, lies at
// p[(i - 1) + (j - 1) * ld]. The sub-grid occupies the first nxs columns and
// nys rows of it. Indices are checked in the sanitizer build.
template <typename T>
struct field2 {
    T* p = nullptr;
    int64_t ld = 0, ny = 0;
    T& operator()(int64_t i, int64_t j) const {
#ifdef KARV_BOUNDS_CHECK
        if (i < 1 || i > ld) array_bounds_failure(1, i, 1, ld);
        if (j < 1 || j > ny) array_bounds_failure(2, j, 1, ny);
#endif
        return p[(i - 1) + (j - 1) * ld];
    }
};

// A view of an x-y-level section: (i, j, k) at p[(i-1) + ld*((j-1) + ny*(k-1))].
template <typename T>
struct field3 {
    T* p = nullptr;
    int64_t ld = 0, ny = 0, nz = 0;
    T& operator()(int64_t i, int64_t j, int64_t k) const {
#ifdef KARV_BOUNDS_CHECK
        if (i < 1 || i > ld) array_bounds_failure(1, i, 1, ld);
        if (j < 1 || j > ny) array_bounds_failure(2, j, 1, ny);
        if (k < 1 || k > nz) array_bounds_failure(3, k, 1, nz);
#endif
        return p[(i - 1) + ld * ((j - 1) + ny * (k - 1))];
    }
};

// Sections of whole arrays and of the field arrays' slot and grid parts.
template <typename T>
field2<T> section(Array<T, 2>& a) {
    return {a.empty() ? nullptr : &a(a.lbound(0), a.lbound(1)), a.extent(0), a.extent(1)};
}
template <typename T>
field3<T> section(Array<T, 3>& a) {
    return {a.empty() ? nullptr : &a(a.lbound(0), a.lbound(1), a.lbound(2)), a.extent(0),
            a.extent(1), a.extent(2)};
}
// Plane of grid kg of a fixed array (x, y, grid).
template <typename T>
field2<T> plane(Array<T, 3>& a, int32_t kg) {
    return {&a(1, 1, kg), a.extent(0), a.extent(1)};
}
// Slot part of a surface array (x, y, slot, grid).
inline field2<float> plane(Array<float, 4>& a, int32_t slot, int32_t kg) {
    return {&a(1, 1, slot, kg), a.extent(0), a.extent(1)};
}
// Slot part of a profile array (x, y, level, slot, grid).
inline field3<float> block(Array<float, 5>& a, int32_t slot, int32_t kg) {
    return {&a(1, 1, 1, slot, kg), a.extent(0), a.extent(1), a.extent(2)};
}

// The sections a period is read into: `zt` is the grid's fixed plane, the
// others the slot's parts; cfu1 ... efd1 stand for cfxup1, cfxup2, cfxdn1,
// dfxup1, dfxup2, efxup1, efxup2, dfxdn1, efxdn1.
struct met_sections {
    field2<float> zt, ds, p0, t0, u0, v0, uf, vf, hf, rt, zi, w0;
    field2<float> muu, muv, mu, msfu, msfv, msft, rc, lf, tc, lc, sw, sm;
    field3<float> u, v, w, a, q, p, e, h, x, tlrams, sigwrams;
    field3<float> cfu1, cfu2, cfd1, dfu1, dfu2, efu1, efu2, dfd1, efd1, tke;
};

// The sections of grid kg and time slot `slot` of the shared field arrays
// (which the advection step has created).
met_sections metval_sections(int32_t kg, int32_t slot);

// A free-form message line that starts with the message text as written: a
// text that begins with a blank supplies the line's leading blank itself.
FreeLine message_line(const std::string& text);
// Writes a line to a stream when it is open (standard output always is).
void write_if_open(int unit, const std::string& text);

// Unpacks one packed field (nx by ny points, one byte per point, or two
// with sxtnbit 1, low byte first) onto rvar(1..lx, 1..ly), which is
// full-grid point (nx1, ny1) onward. The running value starts at var1 and
// adds each packed step divided by 2^(7-nexp) (2^(15-nexp) for two bytes),
// first down full-grid column 1, then along each row of the section;
// values below prec in magnitude are stored as 0 except in column 1.
// cvar must hold at least nx * ny * B bytes (ncvar).
void pakinp(int32_t sxtnbit, field2<float> rvar, const uint8_t* cvar, size_t ncvar, int32_t nx,
            int32_t ny, int32_t nx1, int32_t ny1, int32_t lx, int32_t ly, float prec,
            int32_t nexp, float var1);

// Reads the period whose first record is krec of entry (kg, kt), open on
// stream kunit, into the sections for the sub-grid with corner (lx1, ly1)
// and size nxs by nys, levels 1..nzs above the surface. Returns the period
// time mc (minutes since 1900) and its forecast hour ifhr; sets fluxflg,
// deepflg, shallflg for WRF (all three) and GEOS (fluxflg) data. A krec
// before the file start or past kend warns and reads nothing.
void metinp(int32_t kg, int32_t kt, int32_t kunit, int32_t krec, int32_t lx1, int32_t ly1,
            int32_t nxs, int32_t nys, int32_t nzs, int32_t& mc, int32_t kend, int32_t& ifhr,
            met_sections& s, bool& fluxflg, bool& deepflg, bool& shallflg);

}  // namespace karv
