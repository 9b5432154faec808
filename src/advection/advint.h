// Values of a gridded field at a real position on the loaded sub-grid.
// Positions are in the array's index space (1.0 the first column or row);
// nxa, nya are the array's own extents (the views' ld and ny). On a global
// latitude-longitude grid (global true; nxp by nyp points) the column wraps
// with period nxp and the row is reflected at the first and the last row.
// No routine reads outside its array: a neighbour beyond it is taken at the
// array's edge. A position that is not a number or beyond the integer range
// is off the grid: nothing is read and the result is NaN.
#pragma once

#include <cstdint>
#include <vector>

#include "common/array.h"
#include "metinput/metinp.h"

namespace karv {

// Bilinear value of a 2-D field.
void adv2nt(field2<float> s, float x1, float y1, float& ss, bool global, int32_t nxp,
            int32_t nyp);

// Bilinear value on level int(zx), linear toward the level above when zx
// has a fraction (a whole zx does not read the level above).
void adv3nt(field3<float> s, float x1, float y1, float zx, float& ss, bool global, int32_t nxp,
            int32_t nyp);

// adv3nt for the horizontal winds: below the first level (zx < 1) the
// level-1 value falls linearly to zero at the ground, scaled by zagl / zagl1.
void adv3ntwind(float zagl, float zagl1, field3<float> s, float x1, float y1, float zx,
                float& ss, bool global, int32_t nxp, int32_t nyp);

// Bilinear value at a whole third index zx; a fractional one stops the run.
void adv3ntzml(field3<float> s, float x1, float y1, float zx, float& ss, bool global,
               int32_t nxp, int32_t nyp);

// The value of the grid point at the lower-left corner of the cell, at a
// whole third index zx; a fractional one stops the run.
void adv3ntzloc(field3<float> s, float x1, float y1, float zx, float& ss, bool global,
                int32_t nxp, int32_t nyp);

// A position component the helpers can place: a number within the integer
// range.
bool adv_placeable(float v);

// adv3nt at whole levels, one column at a time: the first value asked of an
// array section at a position computes its levels 1..n together, later
// levels of the same column come from the kept values. Valid while the
// fields do not change: call begin() at the start of each use. The storage
// is kept from use to use.
class ColumnCache {
public:
    void begin(int32_t n, bool global, int32_t nxp, int32_t nyp);
    // adv3nt(s, x1, y1, k) for a whole level k in 1..n.
    float at(const field3<float>& s, float x1, float y1, int32_t k);
    // The column's levels 1..n (element k - 1 holds level k), valid until
    // the next begin().
    const float* column(const field3<float>& s, float x1, float y1);

private:
    struct Column {
        const float* p = nullptr;
        int64_t ld = 0, ny = 0, nz = 0;
        uint32_t xb = 0, yb = 0;  // the position's bits
        std::vector<float> v;
    };
    size_t find(const field3<float>& s, uint32_t xb, uint32_t yb);
    std::vector<Column> cols_;
    size_t used_ = 0, next_ = 0;
    int32_t n_ = 0, nxp_ = 0, nyp_ = 0;
    bool global_ = false;
};

// The slot part of a surface array (x, y, slot, grid) as a 3-D section of
// one level, for adv3ntzml and adv3ntzloc with index 1.0.
inline field3<float> slot_section(Array<float, 4>& a, int32_t slot, int32_t kg) {
    return {&a(1, 1, slot, kg), a.extent(0), a.extent(1), 1};
}

}  // namespace karv
