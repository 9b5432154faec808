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
#include <memory>
#include <utility>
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

// A position's cell on arrays of nxa by nya points, found once: every array
// of those extents, at any level and in either slot, is then read with the
// same corners and fractions. Its reads give exactly what adv3nt (or, made
// with the wind guard, adv3ntwind) gives for that array at that position;
// an array of other extents finds its own cell.
class GridSpot {
public:
    GridSpot() = default;
    // `wind` true: the cell as adv3ntwind finds it, with its notice on a
    // neighbour past the array.
    GridSpot(float x1, float y1, bool global, int32_t nxp, int32_t nyp, int64_t nxa, int64_t nya,
             bool wind = false);
    // adv3nt(s, x1, y1, zx).
    float at(const field3<float>& s, float zx) const;
    // adv2nt(s, x1, y1).
    float at(const field2<float>& s) const;
    // adv3ntwind(zagl, zagl1, s, x1, y1, zx) (a spot made with `wind`).
    float wind(float zagl, float zagl1, const field3<float>& s, float zx) const;
    // Levels 1..n of s into out (out[k - 1] holds level k), as adv3nt at
    // each whole level.
    void column(const field3<float>& s, int32_t n, float* out) const;
    // column() of two arrays (the two slots of a field) in one pass.
    void columns(const field3<float>& s1, const field3<float>& s2, int32_t n, float* out1, float* out2) const;

private:
    float level(const field3<float>& s, int64_t k) const;
    bool same_extents(const field3<float>& s) const { return s.ld == nxa_ && s.ny == nya_; }
    float x1_ = 0.0f, y1_ = 0.0f;
    bool global_ = false, wind_ = false, placed_ = false, beyond_ = false;
    int32_t nxp_ = 0, nyp_ = 0;
    int64_t nxa_ = 0, nya_ = 0;
    int64_t i1_ = 1, i1p_ = 1, j1_ = 1, j1p_ = 1;
    int64_t i1p_raw_ = 1, j1p_raw_ = 1;  // the upper neighbours before the limits
    float xf_ = 0.0f, yf_ = 0.0f;
};

// Whether the paired columns take the 8-lane loop (on where the processor
// has AVX, as found at start-up): `on` false keeps them to the 4-lane one,
// true turns the 8-lane one on if the processor has it. Returns the choice
// now in force. The values are the same either way.
bool columns_avx(bool on);

// Storage for the columns of one use (levels 1..n of each), kept from use to
// use: call begin() at the start of each use; a column stays valid until
// the next begin().
class ColumnCache {
public:
    void begin(int32_t n) {
        used_ = 0;
        n_ = n > 0 ? n : 0;
        if (static_cast<size_t>(n_) > stride_) {
            blocks_.clear();
            stride_ = static_cast<size_t>(n_);
        }
    }
    // The column of s at the spot's position.
    const float* column(const GridSpot& at, const field3<float>& s);
    // The columns of s1 and s2 at the spot's position.
    std::pair<const float*, const float*> columns(const GridSpot& at, const field3<float>& s1,
                                                  const field3<float>& s2);

private:
    // The next column's storage: blocks of kBlock columns of stride_
    // floats, never moved while in use, so that every column handed out
    // stays where it is.
    float* slot() {
        const size_t b = used_ / kBlock, i = used_ % kBlock;
        ++used_;
        if (b == blocks_.size()) grow();
        return blocks_[b].get() + i * stride_;
    }
    void grow();  // one block more
    static constexpr size_t kBlock = 16;
    std::vector<std::unique_ptr<float[]>> blocks_;
    size_t stride_ = 0;
    size_t used_ = 0;
    int32_t n_ = 0;
};

// The slot part of a surface array (x, y, slot, grid) as a 3-D section of
// one level, for adv3ntzml and adv3ntzloc with index 1.0.
inline field3<float> slot_section(Array<float, 4>& a, int32_t slot, int32_t kg) {
    return {&a(1, 1, slot, kg), a.extent(0), a.extent(1), 1};
}

}  // namespace karv
