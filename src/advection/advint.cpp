#include "advection/advint.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "common/format.h"
#include "common/records.h"
#include "common/stop.h"
#include "common/streams.h"

namespace karv {

namespace {

constexpr float kOffGrid = std::numeric_limits<float>::quiet_NaN();
// The smallest positive normal single-precision number.
constexpr float kTiny = 1.1754944E-38f;

// The cell of a position and the fractions within it.
struct Cell {
    int64_t i1 = 1, i1p = 1, j1 = 1, j1p = 1;
    float xf = 0.0f, yf = 0.0f;
};

int64_t trunc64(float v) { return static_cast<int64_t>(v); }

// The cell holding (x1, y1) in an array nxa by nya: the wrap and the
// reflection of a global grid, the upper neighbours (limited to the array,
// or, with `guard`, reported when beyond it), and every index kept inside
// the array. Fractions come from the position's own cell.
Cell locate(float x1, float y1, bool global, int32_t nxp, int32_t nyp, int64_t nxa, int64_t nya,
            const char* guard) {
    Cell c;
    float x = x1, y = y1;
    int64_t i1 = trunc64(x), j1 = trunc64(y);
    if (global) {
        // After a shift the cell is found again from the shifted position.
        if (i1 > nxp) {
            x = x - static_cast<float>(nxp);
            i1 = trunc64(x);
        } else if (i1 <= 0) {
            x = x + static_cast<float>(nxp);
            i1 = trunc64(x);
        }
        if (j1 <= 0) {
            y = 2.0f - y;
            j1 = trunc64(y);
        }
        if (j1 == nyp) {
            y = static_cast<float>(2 * static_cast<int64_t>(nyp)) - y;
            j1 = trunc64(y);
            if (j1 == nyp) {
                j1 = nyp - 1;
                y = static_cast<float>(nyp);
            }
        }
    }
    int64_t i1p = i1 + 1, j1p = j1 + 1;
    if (!guard) {
        i1p = std::min(i1p, nxa);
        j1p = std::min(j1p, nya);
    }
    if (global && i1p > nxp) i1p = 1;
    if (guard && (i1p > nxa || j1p > nya))
        write_line(funits::kStdout, message_line(guard) << i1p << j1p << nxa << nya);
    c.xf = x - static_cast<float>(i1);
    c.yf = y - static_cast<float>(j1);
    c.i1 = std::clamp<int64_t>(i1, 1, nxa);
    c.i1p = std::clamp<int64_t>(i1p, 1, nxa);
    c.j1 = std::clamp<int64_t>(j1, 1, nya);
    c.j1p = std::clamp<int64_t>(j1p, 1, nya);
    return c;
}

// Lower value plus difference times fraction, along x on both rows, then
// along y.
template <typename At>
float bilinear(const Cell& c, At at) {
    const float sb = at(c.i1, c.j1) + (at(c.i1p, c.j1) - at(c.i1, c.j1)) * c.xf;
    const float st = at(c.i1, c.j1p) + (at(c.i1p, c.j1p) - at(c.i1, c.j1p)) * c.xf;
    return sb + (st - sb) * c.yf;
}

float level_value(const field3<float>& s, const Cell& c, int64_t k) {
    const int64_t kk = std::clamp<int64_t>(k, 1, std::max<int64_t>(s.nz, 1));
    return bilinear(c, [&](int64_t i, int64_t j) { return s(i, j, kk); });
}

bool placeable(float x1, float y1) { return adv_placeable(x1) && adv_placeable(y1); }

}  // namespace

bool adv_placeable(float v) { return std::isfinite(v) && std::fabs(v) < 2.0e9f; }

void adv2nt(field2<float> s, float x1, float y1, float& ss, bool global, int32_t nxp,
            int32_t nyp) {
    if (!placeable(x1, y1) || !s.p) {
        ss = kOffGrid;
        return;
    }
    const Cell c = locate(x1, y1, global, nxp, nyp, s.ld, s.ny, nullptr);
    ss = bilinear(c, [&](int64_t i, int64_t j) { return s(i, j); });
}

void adv3nt(field3<float> s, float x1, float y1, float zx, float& ss, bool global, int32_t nxp,
            int32_t nyp) {
    if (!placeable(x1, y1) || !adv_placeable(zx) || !s.p) {
        ss = kOffGrid;
        return;
    }
    const Cell c = locate(x1, y1, global, nxp, nyp, s.ld, s.ny, nullptr);
    const int64_t k1 = trunc64(zx);
    const float zf = zx - static_cast<float>(k1);
    ss = level_value(s, c, k1);
    if (zf != 0.0f) {
        const float sh = level_value(s, c, k1 + 1);
        ss = ss + (sh - ss) * zf;
    }
}

void adv3ntwind(float zagl, float zagl1, field3<float> s, float x1, float y1, float zx,
                float& ss, bool global, int32_t nxp, int32_t nyp) {
    if (!placeable(x1, y1) || !adv_placeable(zx) || !s.p) {
        ss = kOffGrid;
        return;
    }
    int64_t k1 = 1;
    float znew = 1.0f;
    if (zx > 1.0f) {
        k1 = trunc64(zx);
        znew = zx;
    }
    const Cell c = locate(x1, y1, global, nxp, nyp, s.ld, s.ny,
                          "subroutine adv3ntWIND: i1p and/or j1p exceeds allowable limit:");
    ss = level_value(s, c, k1);
    if (zx < 1.0f) {
        // Below the first level the wind falls linearly to zero at the ground.
        ss = ss * (zagl / zagl1);
        return;
    }
    const float zf = znew - static_cast<float>(k1);
    if (zf != 0.0f) {
        const float sh = level_value(s, c, k1 + 1);
        ss = ss + (sh - ss) * zf;
    }
}

void adv3ntzml(field3<float> s, float x1, float y1, float zx, float& ss, bool global,
               int32_t nxp, int32_t nyp) {
    if (!placeable(x1, y1) || !adv_placeable(zx) || !s.p) {
        ss = kOffGrid;
        return;
    }
    const Cell c = locate(x1, y1, global, nxp, nyp, s.ld, s.ny, nullptr);
    const int64_t k1 = trunc64(zx);
    if (zx - static_cast<float>(k1) > kTiny)
        stop(std::string("adv3ntZML: vertical interpolation not allowed. STOP."));
    ss = level_value(s, c, k1);
}

void adv3ntzloc(field3<float> s, float x1, float y1, float zx, float& ss, bool global,
                int32_t nxp, int32_t nyp) {
    if (!placeable(x1, y1) || !adv_placeable(zx) || !s.p) {
        ss = kOffGrid;
        return;
    }
    const Cell c = locate(x1, y1, global, nxp, nyp, s.ld, s.ny,
                          "subroutine adv3ntZLOC: i1p and/or j1p exceeds allowable limit:");
    const int64_t k1 = trunc64(zx);
    if (zx - static_cast<float>(k1) > kTiny)
        stop(std::string("adv3ntZLOC: vertical interpolation not allowed. STOP."));
    ss = s(c.i1, c.j1, std::clamp<int64_t>(k1, 1, std::max<int64_t>(s.nz, 1)));
}

void ColumnCache::begin(int32_t n, bool global, int32_t nxp, int32_t nyp) {
    used_ = next_ = 0;
    n_ = std::max(n, 0);
    global_ = global;
    nxp_ = nxp;
    nyp_ = nyp;
}

size_t ColumnCache::find(const field3<float>& s, uint32_t xb, uint32_t yb) {
    auto same = [&](const Column& c) {
        return c.p == s.p && c.xb == xb && c.yb == yb && c.ld == s.ld && c.ny == s.ny && c.nz == s.nz;
    };
    // Columns are mostly asked for in the same order at every level.
    if (next_ < used_ && same(cols_[next_])) return next_;
    for (size_t i = 0; i < used_; ++i)
        if (same(cols_[i])) return i;
    if (used_ == cols_.size()) cols_.emplace_back();
    Column& c = cols_[used_];
    c.p = s.p;
    c.ld = s.ld;
    c.ny = s.ny;
    c.nz = s.nz;
    c.xb = xb;
    c.yb = yb;
    c.v.resize(static_cast<size_t>(n_));
    const float x1 = std::bit_cast<float>(xb), y1 = std::bit_cast<float>(yb);
    if (!placeable(x1, y1) || !s.p) {
        std::fill(c.v.begin(), c.v.end(), kOffGrid);
    } else {
        // level_value for each level, its corner offsets found once.
        const Cell cell = locate(x1, y1, global_, nxp_, nyp_, s.ld, s.ny, nullptr);
        const int64_t nz = std::max<int64_t>(s.nz, 1);
#ifdef KARV_BOUNDS_CHECK
        (void)s(cell.i1, cell.j1, 1);
        (void)s(cell.i1p, cell.j1p, nz);
#endif
        const int64_t o11 = (cell.i1 - 1) + s.ld * (cell.j1 - 1), o21 = (cell.i1p - 1) + s.ld * (cell.j1 - 1);
        const int64_t o12 = (cell.i1 - 1) + s.ld * (cell.j1p - 1), o22 = (cell.i1p - 1) + s.ld * (cell.j1p - 1);
        const int64_t plane = s.ld * s.ny;
        const float xf = cell.xf, yf = cell.yf;
        float* out = c.v.data();
        for (int64_t k = 1; k <= n_; ++k) {
            const float* q = s.p + plane * (std::min(k, nz) - 1);
            const float sb = q[o11] + (q[o21] - q[o11]) * xf;
            const float st = q[o12] + (q[o22] - q[o12]) * xf;
            out[k - 1] = sb + (st - sb) * yf;
        }
    }
    return used_++;
}

const float* ColumnCache::column(const field3<float>& s, float x1, float y1) {
    return cols_[find(s, std::bit_cast<uint32_t>(x1), std::bit_cast<uint32_t>(y1))].v.data();
}

float ColumnCache::at(const field3<float>& s, float x1, float y1, int32_t k) {
    const size_t i = find(s, std::bit_cast<uint32_t>(x1), std::bit_cast<uint32_t>(y1));
    next_ = i + 1 < used_ ? i + 1 : 0;
    return cols_[i].v[static_cast<size_t>(k - 1)];
}

}  // namespace karv
