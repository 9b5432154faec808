#include "advection/advint.h"

#include <algorithm>
#include <cmath>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && defined(__x86_64__)
#include <immintrin.h>
#endif

#include "common/format.h"
#include "common/records.h"
#include "common/stop.h"
#include "common/streams.h"

namespace karv {

namespace {

constexpr float kOffGrid = std::numeric_limits<float>::quiet_NaN();
// The smallest positive normal single-precision number.
constexpr float kTiny = 1.1754944E-38f;

// The cell of a position and the fractions within it; with the guard, the
// upper neighbours as found and whether one lies beyond the array.
struct Cell {
    int64_t i1 = 1, i1p = 1, j1 = 1, j1p = 1;
    float xf = 0.0f, yf = 0.0f;
    int64_t i1p_raw = 1, j1p_raw = 1;
    bool beyond = false;
};

int64_t trunc64(float v) { return static_cast<int64_t>(v); }

// The cell holding (x1, y1) in an array nxa by nya: the wrap and the
// reflection of a global grid, the upper neighbours (limited to the array,
// or, with `guard`, reported when beyond it), and every index kept inside
// the array. Fractions come from the position's own cell.
Cell find_cell(float x1, float y1, bool global, int32_t nxp, int32_t nyp, int64_t nxa, int64_t nya, bool guard) {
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
    c.i1p_raw = i1p;
    c.j1p_raw = j1p;
    c.beyond = guard && (i1p > nxa || j1p > nya);
    c.xf = x - static_cast<float>(i1);
    c.yf = y - static_cast<float>(j1);
    c.i1 = std::clamp<int64_t>(i1, 1, nxa);
    c.i1p = std::clamp<int64_t>(i1p, 1, nxa);
    c.j1 = std::clamp<int64_t>(j1, 1, nya);
    c.j1p = std::clamp<int64_t>(j1p, 1, nya);
    return c;
}

void beyond_notice(const char* guard, int64_t i1p, int64_t j1p, int64_t nxa, int64_t nya) {
    write_line(funits::kStdout, message_line(guard) << i1p << j1p << nxa << nya);
}

// find_cell, writing the guard's notice when a neighbour lies beyond the array.
Cell locate(float x1, float y1, bool global, int32_t nxp, int32_t nyp, int64_t nxa, int64_t nya,
            const char* guard) {
    const Cell c = find_cell(x1, y1, global, nxp, nyp, nxa, nya, guard != nullptr);
    if (c.beyond) beyond_notice(guard, c.i1p_raw, c.j1p_raw, nxa, nya);
    return c;
}

constexpr const char* kWindGuard = "subroutine adv3ntWIND: i1p and/or j1p exceeds allowable limit:";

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
    const Cell c = locate(x1, y1, global, nxp, nyp, s.ld, s.ny, kWindGuard);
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

GridSpot::GridSpot(float x1, float y1, bool global, int32_t nxp, int32_t nyp, int64_t nxa, int64_t nya, bool wind)
    : x1_(x1), y1_(y1), global_(global), wind_(wind), nxp_(nxp), nyp_(nyp), nxa_(nxa), nya_(nya) {
    placed_ = placeable(x1, y1);
    if (!placed_) return;
    const Cell c = find_cell(x1, y1, global, nxp, nyp, nxa, nya, wind);
    i1_ = c.i1;
    i1p_ = c.i1p;
    j1_ = c.j1;
    j1p_ = c.j1p;
    i1p_raw_ = c.i1p_raw;
    j1p_raw_ = c.j1p_raw;
    beyond_ = c.beyond;
    xf_ = c.xf;
    yf_ = c.yf;
}

// level_value with the spot's cell.
float GridSpot::level(const field3<float>& s, int64_t k) const {
    const int64_t kk = std::clamp<int64_t>(k, 1, std::max<int64_t>(s.nz, 1));
    const float s11 = s(i1_, j1_, kk), s21 = s(i1p_, j1_, kk);
    const float s12 = s(i1_, j1p_, kk), s22 = s(i1p_, j1p_, kk);
    const float sb = s11 + (s21 - s11) * xf_;
    const float st = s12 + (s22 - s12) * xf_;
    return sb + (st - sb) * yf_;
}

float GridSpot::at(const field3<float>& s, float zx) const {
    if (!same_extents(s)) {
        float ss = 0.0f;
        adv3nt(s, x1_, y1_, zx, ss, global_, nxp_, nyp_);
        return ss;
    }
    if (!placed_ || !adv_placeable(zx) || !s.p) return kOffGrid;
    const int64_t k1 = trunc64(zx);
    const float zf = zx - static_cast<float>(k1);
    float ss = level(s, k1);
    if (zf != 0.0f) {
        const float sh = level(s, k1 + 1);
        ss = ss + (sh - ss) * zf;
    }
    return ss;
}

float GridSpot::at(const field2<float>& s) const {
    // A spot with the wind guard finds its upper neighbours unlimited.
    if (wind_ || s.ld != nxa_ || s.ny != nya_) {
        float ss = 0.0f;
        adv2nt(s, x1_, y1_, ss, global_, nxp_, nyp_);
        return ss;
    }
    if (!placed_ || !s.p) return kOffGrid;
    Cell c;
    c.i1 = i1_;
    c.i1p = i1p_;
    c.j1 = j1_;
    c.j1p = j1p_;
    c.xf = xf_;
    c.yf = yf_;
    return bilinear(c, [&](int64_t i, int64_t j) { return s(i, j); });
}

float GridSpot::wind(float zagl, float zagl1, const field3<float>& s, float zx) const {
    if (!wind_ || !same_extents(s)) {
        float ss = 0.0f;
        adv3ntwind(zagl, zagl1, s, x1_, y1_, zx, ss, global_, nxp_, nyp_);
        return ss;
    }
    if (!placed_ || !adv_placeable(zx) || !s.p) return kOffGrid;
    int64_t k1 = 1;
    float znew = 1.0f;
    if (zx > 1.0f) {
        k1 = trunc64(zx);
        znew = zx;
    }
    if (beyond_) beyond_notice(kWindGuard, i1p_raw_, j1p_raw_, nxa_, nya_);
    float ss = level(s, k1);
    if (zx < 1.0f) return ss * (zagl / zagl1);
    const float zf = znew - static_cast<float>(k1);
    if (zf != 0.0f) {
        const float sh = level(s, k1 + 1);
        ss = ss + (sh - ss) * zf;
    }
    return ss;
}

void GridSpot::column(const field3<float>& s, int32_t n, float* out) const {
    if (!same_extents(s)) {
        const GridSpot own(x1_, y1_, global_, nxp_, nyp_, s.ld, s.ny);
        own.column(s, n, out);
        return;
    }
    if (!placed_ || !s.p) {
        std::fill(out, out + std::max(n, 0), kOffGrid);
        return;
    }
    // level() for each level, the corner offsets found once; the levels
    // above the array's last repeat it.
    const int64_t nz = std::max<int64_t>(s.nz, 1);
#ifdef KARV_BOUNDS_CHECK
    (void)s(i1_, j1_, 1);
    (void)s(i1p_, j1p_, nz);
#endif
    const int64_t o11 = (i1_ - 1) + s.ld * (j1_ - 1), o21 = (i1p_ - 1) + s.ld * (j1_ - 1);
    const int64_t o12 = (i1_ - 1) + s.ld * (j1p_ - 1), o22 = (i1p_ - 1) + s.ld * (j1p_ - 1);
    const int64_t plane = s.ld * s.ny;
    const float xf = xf_, yf = yf_;
    const int64_t top = std::min<int64_t>(n, nz);
    const float* q = s.p;
    for (int64_t k = 1; k <= top; ++k, q += plane) {
        const float sb = q[o11] + (q[o21] - q[o11]) * xf;
        const float st = q[o12] + (q[o22] - q[o12]) * xf;
        out[k - 1] = sb + (st - sb) * yf;
    }
    for (int64_t k = top + 1; k <= n; ++k) out[k - 1] = out[top - 1];
}

#if defined(__SSE2__)
namespace {

// (s11, s21, s12, s22): both rows' pairs of neighbours of one array at one
// level, q at the lower-left corner and the upper row `row` floats on.
inline __m128 corners(const float* q, int64_t row) {
    const __m128 lo = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(q));
    return _mm_loadh_pi(lo, reinterpret_cast<const __m64*>(q + row));
}

#if defined(__x86_64__)
// One 8-lane vector of two 4-lane ones, lo in the lower half.
__attribute__((target("avx"))) inline __m256 halves(__m128 lo, __m128 hi) {
    return _mm256_insertf128_ps(_mm256_castps128_ps256(lo), hi, 1);
}

// The two-level loop of GridSpot::columns with four levels an iteration:
// levels k and k + 1 in the lower half of each 8-lane vector, k + 2 and
// k + 3 in the upper, each half doing what the 4-lane loop does. Returns
// the first level not done; q1 and q2 move on with the levels.
__attribute__((target("avx"))) int64_t columns_by_four(const float*& q1, const float*& q2, int64_t row,
                                                       int64_t plane, float xf1, float yf1, int64_t k, int64_t top,
                                                       float* out1, float* out2) {
    const __m256 xf = _mm256_set1_ps(xf1), yf = _mm256_set1_ps(yf1);
    const int64_t two = 2 * plane;
    // In locals, so that the stores cannot be taken to move them.
    const float* p1 = q1;
    const float* p2 = q2;
    for (; k + 3 <= top; k += 4, p1 += 2 * two, p2 += 2 * two) {
        const __m256 a = halves(corners(p1, row), corners(p1 + two, row));
        const __m256 a2 = halves(corners(p1 + plane, row), corners(p1 + two + plane, row));
        const __m256 b = halves(corners(p2, row), corners(p2 + two, row));
        const __m256 b2 = halves(corners(p2 + plane, row), corners(p2 + two + plane, row));
        const __m256 alo = _mm256_shuffle_ps(a, a2, _MM_SHUFFLE(2, 0, 2, 0));
        const __m256 ahi = _mm256_shuffle_ps(a, a2, _MM_SHUFFLE(3, 1, 3, 1));
        const __m256 blo = _mm256_shuffle_ps(b, b2, _MM_SHUFFLE(2, 0, 2, 0));
        const __m256 bhi = _mm256_shuffle_ps(b, b2, _MM_SHUFFLE(3, 1, 3, 1));
        const __m256 ra = _mm256_add_ps(alo, _mm256_mul_ps(_mm256_sub_ps(ahi, alo), xf));
        const __m256 rb = _mm256_add_ps(blo, _mm256_mul_ps(_mm256_sub_ps(bhi, blo), xf));
        const __m256 sb = _mm256_shuffle_ps(ra, rb, _MM_SHUFFLE(2, 0, 2, 0));
        const __m256 st = _mm256_shuffle_ps(ra, rb, _MM_SHUFFLE(3, 1, 3, 1));
        const __m256 v = _mm256_add_ps(sb, _mm256_mul_ps(_mm256_sub_ps(st, sb), yf));
        const __m128 lo = _mm256_castps256_ps128(v), hi = _mm256_extractf128_ps(v, 1);
        _mm_storel_pi(reinterpret_cast<__m64*>(out1 + (k - 1)), lo);
        _mm_storeh_pi(reinterpret_cast<__m64*>(out2 + (k - 1)), lo);
        _mm_storel_pi(reinterpret_cast<__m64*>(out1 + (k + 1)), hi);
        _mm_storeh_pi(reinterpret_cast<__m64*>(out2 + (k + 1)), hi);
    }
    q1 = p1;
    q2 = p2;
    return k;
}

bool avx_present() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx");
}
#endif

}  // namespace
#endif

namespace {
// Whether the paired columns take the 8-lane loop.
#if defined(__SSE2__) && defined(__x86_64__)
bool column_avx_flag = avx_present();
#else
bool column_avx_flag = false;
#endif
}  // namespace

bool columns_avx(bool on) {
#if defined(__SSE2__) && defined(__x86_64__)
    column_avx_flag = on && avx_present();
#else
    (void)on;
#endif
    return column_avx_flag;
}

void GridSpot::columns(const field3<float>& s1, const field3<float>& s2, int32_t n, float* out1,
                       float* out2) const {
#if defined(__SSE2__)
    // Both arrays' cells at two levels side by side in the lanes of the
    // vectors, each lane doing level()'s operations in level()'s order, so
    // that every value is the one column() gives. Taken when the two
    // neighbours of a row are next to each other in memory, so that one
    // 8-byte load reads both.
    const bool paired = same_extents(s1) && same_extents(s2) && placed_ && s1.p && s2.p && s1.nz == s2.nz &&
                        i1p_ == i1_ + 1 && n > 0;
    if (paired) {
        const int64_t nz = std::max<int64_t>(s1.nz, 1);
#ifdef KARV_BOUNDS_CHECK
        (void)s1(i1_, j1_, 1);
        (void)s1(i1p_, j1p_, nz);
        (void)s2(i1_, j1_, 1);
        (void)s2(i1p_, j1p_, nz);
#endif
        const int64_t o1 = (i1_ - 1) + s1.ld * (j1_ - 1), row = s1.ld * (j1p_ - j1_);
        const int64_t plane = s1.ld * s1.ny;
        const __m128 xf = _mm_set1_ps(xf_), yf = _mm_set1_ps(yf_);
        const int64_t top = std::min<int64_t>(n, nz);
        const float* q1 = s1.p + o1;
        const float* q2 = s2.p + o1;
        int64_t k = 1;
#if defined(__x86_64__)
        if (column_avx_flag) k = columns_by_four(q1, q2, row, plane, xf_, yf_, k, top, out1, out2);
#endif
        for (; k + 1 <= top; k += 2, q1 += 2 * plane, q2 += 2 * plane) {
            const __m128 a = corners(q1, row), a2 = corners(q1 + plane, row);
            const __m128 b = corners(q2, row), b2 = corners(q2 + plane, row);
            // Lower value plus difference times fraction along x: (sb, st)
            // of the first array at levels k and k + 1, then the second's.
            const __m128 alo = _mm_shuffle_ps(a, a2, _MM_SHUFFLE(2, 0, 2, 0));
            const __m128 ahi = _mm_shuffle_ps(a, a2, _MM_SHUFFLE(3, 1, 3, 1));
            const __m128 blo = _mm_shuffle_ps(b, b2, _MM_SHUFFLE(2, 0, 2, 0));
            const __m128 bhi = _mm_shuffle_ps(b, b2, _MM_SHUFFLE(3, 1, 3, 1));
            const __m128 ra = _mm_add_ps(alo, _mm_mul_ps(_mm_sub_ps(ahi, alo), xf));
            const __m128 rb = _mm_add_ps(blo, _mm_mul_ps(_mm_sub_ps(bhi, blo), xf));
            // Then along y: (first k, first k + 1, second k, second k + 1).
            const __m128 sb = _mm_shuffle_ps(ra, rb, _MM_SHUFFLE(2, 0, 2, 0));
            const __m128 st = _mm_shuffle_ps(ra, rb, _MM_SHUFFLE(3, 1, 3, 1));
            const __m128 v = _mm_add_ps(sb, _mm_mul_ps(_mm_sub_ps(st, sb), yf));
            _mm_storel_pi(reinterpret_cast<__m64*>(out1 + (k - 1)), v);
            _mm_storeh_pi(reinterpret_cast<__m64*>(out2 + (k - 1)), v);
        }
        if (k <= top) {
            // The last of an odd count: both arrays' rows in one vector.
            const __m128 a = corners(q1, row), b = corners(q2, row);
            const __m128 lo = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
            const __m128 hi = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
            const __m128 r = _mm_add_ps(lo, _mm_mul_ps(_mm_sub_ps(hi, lo), xf));
            const __m128 t = _mm_shuffle_ps(r, r, _MM_SHUFFLE(3, 3, 1, 1));
            const __m128 v = _mm_add_ps(r, _mm_mul_ps(_mm_sub_ps(t, r), yf));
            out1[k - 1] = _mm_cvtss_f32(v);
            out2[k - 1] = _mm_cvtss_f32(_mm_movehl_ps(v, v));
        }
        for (k = top + 1; k <= n; ++k) {
            out1[k - 1] = out1[top - 1];
            out2[k - 1] = out2[top - 1];
        }
        return;
    }
#endif
    column(s1, n, out1);
    column(s2, n, out2);
}

void ColumnCache::grow() { blocks_.push_back(std::make_unique<float[]>(kBlock * stride_)); }

const float* ColumnCache::column(const GridSpot& at, const field3<float>& s) {
    float* out = slot();
    at.column(s, n_, out);
    return out;
}

std::pair<const float*, const float*> ColumnCache::columns(const GridSpot& at, const field3<float>& s1,
                                                           const field3<float>& s2) {
    float* out1 = slot();
    float* out2 = slot();
    at.columns(s1, s2, n_, out1, out2);
    return {out1, out2};
}

}  // namespace karv
