// Interpolation helpers: exact on linear fields, the wrap and the pole
// reflection of global grids, the array edges, and no read outside the
// arrays for any position.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "advection/advint.h"
#include "common/array.h"
#include "common/stop.h"

using namespace karv;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// f(i, j, k) = 3 + 2 i + 5 j + 7 k at grid points: bilinear and linear
// interpolation reproduce it exactly at positions with binary fractions.
float linear(float x, float y, float z) { return 3.0f + 2.0f * x + 5.0f * y + 7.0f * z; }

struct Field3 {
    Array<float, 3> a;
    Field3(int nx, int ny, int nz, float (*f)(float, float, float)) : a(nx, ny, nz) {
        for (int k = 1; k <= nz; ++k)
            for (int j = 1; j <= ny; ++j)
                for (int i = 1; i <= nx; ++i)
                    a(i, j, k) = f(static_cast<float>(i), static_cast<float>(j), static_cast<float>(k));
    }
    field3<float> view() { return section(a); }
    field2<float> plane(int k) { return {&a(1, 1, k), a.extent(0), a.extent(1)}; }
};

std::string stop_text(const std::function<void()>& f) {
    try {
        f();
    } catch (const StopRequest& s) {
        return s.text;
    }
    return "(no stop)";
}

TEST(AdvInterp, LinearFieldsAreExactInEveryRoutine) {
    Field3 f(8, 6, 5, linear);
    struct P {
        float x, y, z;
    } cases[] = {{1.0f, 1.0f, 1.0f}, {4.0f, 3.0f, 2.0f}, {2.5f, 3.25f, 1.0f},
                 {7.75f, 5.5f, 4.0f}, {3.125f, 1.5f, 2.5f}, {6.0f, 2.0f, 4.75f}};
    for (const P& p : cases) {
        SCOPED_TRACE(testing::Message() << p.x << "," << p.y << "," << p.z);
        float ss = 0.0f;
        adv3nt(f.view(), p.x, p.y, p.z, ss, false, 8, 6);
        EXPECT_EQ(ss, linear(p.x, p.y, p.z));
        adv3ntwind(1.0f, 1.0f, f.view(), p.x, p.y, p.z, ss, false, 8, 6);
        EXPECT_EQ(ss, linear(p.x, p.y, p.z));
        const int k = static_cast<int>(p.z);
        adv2nt(f.plane(k), p.x, p.y, ss, false, 8, 6);
        EXPECT_EQ(ss, linear(p.x, p.y, static_cast<float>(k)));
        adv3ntzml(f.view(), p.x, p.y, static_cast<float>(k), ss, false, 8, 6);
        EXPECT_EQ(ss, linear(p.x, p.y, static_cast<float>(k)));
        // The lower-left grid point of the cell, uninterpolated.
        adv3ntzloc(f.view(), p.x, p.y, static_cast<float>(k), ss, false, 8, 6);
        EXPECT_EQ(ss, linear(std::trunc(p.x), std::trunc(p.y), static_cast<float>(k)));
    }
}

TEST(AdvInterp, LevelsAndTheWindBelowTheFirstLevel) {
    Field3 f(4, 4, 4, linear);
    // A whole level index does not read the level above: the top level here.
    f.a(2, 2, 4) = f.a(3, 2, 4) = f.a(2, 3, 4) = f.a(3, 3, 4) = kNaN;
    Field3 top(4, 4, 3, linear);
    float ss = 0.0f;
    adv3nt(top.view(), 2.5f, 2.5f, 3.0f, ss, false, 4, 4);
    EXPECT_EQ(ss, linear(2.5f, 2.5f, 3.0f));
    adv3nt(f.view(), 2.5f, 2.5f, 3.0f, ss, false, 4, 4);
    EXPECT_EQ(ss, linear(2.5f, 2.5f, 3.0f));
    // zx 3.25: 0.75 of level 3 and 0.25 of level 4.
    adv3nt(top.view(), 2.0f, 2.0f, 1.25f, ss, false, 4, 4);
    EXPECT_EQ(ss, 0.75f * linear(2, 2, 1) + 0.25f * linear(2, 2, 2));

    struct W {
        float zx, zagl, zagl1, want;
    } winds[] = {
        {0.5f, 5.0f, 10.0f, 0.5f * linear(2, 2, 1)},  // half way down to the ground
        {0.5f, 0.0f, 10.0f, 0.0f},                    // at the ground
        {0.0f, 2.5f, 10.0f, 0.25f * linear(2, 2, 1)},
        {1.0f, 0.0f, 10.0f, linear(2, 2, 1)},         // on level 1, unscaled
        {1.5f, 0.0f, 10.0f, linear(2, 2, 1.5f)},
    };
    for (const W& w : winds) {
        adv3ntwind(w.zagl, w.zagl1, top.view(), 2.0f, 2.0f, w.zx, ss, false, 4, 4);
        EXPECT_EQ(ss, w.want) << "zx " << w.zx << " zagl " << w.zagl;
    }
}

TEST(AdvInterp, FractionalIndexStopsTheSurfaceReaders) {
    Field3 f(4, 4, 2, linear);
    float ss = 0.0f;
    EXPECT_EQ(stop_text([&] { adv3ntzml(f.view(), 2.0f, 2.0f, 1.5f, ss, false, 4, 4); }),
              "adv3ntZML: vertical interpolation not allowed. STOP.");
    EXPECT_EQ(stop_text([&] { adv3ntzloc(f.view(), 2.0f, 2.0f, 1.5f, ss, false, 4, 4); }),
              "adv3ntZLOC: vertical interpolation not allowed. STOP.");
    // The surface arrays are read one slot at a time as a one-level section.
    Array<float, 4> zi(4, 4, 2, 3);
    zi(2, 3, 2, 3) = 850.0f;
    adv3ntzml(slot_section(zi, 2, 3), 2.0f, 3.0f, 1.0f, ss, false, 4, 4);
    EXPECT_EQ(ss, 850.0f);
}

// A global grid of 360 by 181 points, value 1000 j + i, held in arrays of
// 360 and of 362 columns.
float seam(float x, float y, float) { return 1000.0f * y + x; }

TEST(AdvInterp, GlobalSeamAndPoles) {
    Field3 narrow(360, 181, 1, seam), wide(362, 181, 1, seam);
    const float m = 0.5f;
    struct C {
        const char* what;
        bool wide;
        float x, y;
        float want;      // adv2nt, adv3nt
        float want_loc;  // adv3ntzloc
    } cases[] = {
        {"east neighbour limited to the array", false, 360.5f, 10.0f, seam(360, 10, 0), seam(360, 10, 0)},
        {"east neighbour wraps to column 1", true, 360.5f, 10.0f, 10000.0f + (360.0f + m * (1.0f - 360.0f)),
         seam(360, 10, 0)},
        {"past the seam", false, 361.25f, 10.0f, seam(1.25f, 10, 0), seam(1, 10, 0)},
        {"west of column 1, narrow", false, 0.5f, 10.0f, seam(360, 10, 0), seam(360, 10, 0)},
        {"west of column 1, wide", true, 0.5f, 10.0f, 10000.0f + (360.0f + m * (1.0f - 360.0f)),
         seam(360, 10, 0)},
        {"three columns west", false, -2.5f, 10.0f, seam(357.5f, 10, 0), seam(357, 10, 0)},
        {"across the first row", false, 5.0f, 0.5f, seam(5, 1.5f, 0), seam(5, 1, 0)},
        {"below the first row by more than one", false, 5.0f, -0.5f, seam(5, 2.5f, 0), seam(5, 2, 0)},
        {"across the last row", false, 5.0f, 181.25f, seam(5, 180.75f, 0), seam(5, 180, 0)},
        {"on the last row", false, 5.0f, 181.0f, seam(5, 181, 0), seam(5, 180, 0)},
    };
    for (const C& c : cases) {
        SCOPED_TRACE(c.what);
        Field3& f = c.wide ? wide : narrow;
        float s2 = 0, s3 = 0, sz = 0, sl = 0;
        adv2nt(f.plane(1), c.x, c.y, s2, true, 360, 181);
        adv3nt(f.view(), c.x, c.y, 1.0f, s3, true, 360, 181);
        adv3ntzml(f.view(), c.x, c.y, 1.0f, sz, true, 360, 181);
        adv3ntzloc(f.view(), c.x, c.y, 1.0f, sl, true, 360, 181);
        EXPECT_EQ(s2, c.want);
        EXPECT_EQ(s3, c.want);
        EXPECT_EQ(sz, c.want);
        EXPECT_EQ(sl, c.want_loc);
    }
}

TEST(AdvInterp, ArrayEdgeAndPositionsOffTheArray) {
    // An array wider than the sub-grid in use: the last column and row of
    // the array are their own upper neighbours.
    Field3 f(6, 5, 3, linear);
    float ss = 0.0f;
    for (float x : {6.0f, 6.25f, 6.75f}) {
        adv2nt(f.plane(2), x, 3.0f, ss, false, 6, 5);
        EXPECT_EQ(ss, linear(6, 3, 2)) << x;
        adv3nt(f.view(), x, 5.5f, 2.0f, ss, false, 6, 5);
        EXPECT_EQ(ss, linear(6, 5, 2)) << x;
    }
    // Far outside, below 1, above the levels: the edge values, never a read
    // outside the arrays (the sanitizer build checks every index).
    struct P {
        float x, y, z;
        float want;
    } edges[] = {{1.0e6f, 3.0f, 2.0f, linear(6, 3, 2)},
                 {-40.0f, -7.0f, 2.0f, linear(1, 1, 2)},
                 {2.0f, 2.0f, 9.5f, linear(2, 2, 3)},
                 {2.0f, 2.0f, -3.0f, linear(2, 2, 1)}};
    for (const P& p : edges) {
        adv3nt(f.view(), p.x, p.y, p.z, ss, false, 6, 5);
        EXPECT_EQ(ss, p.want) << p.x << " " << p.y << " " << p.z;
    }
    // The wind and convective-top readers report a neighbour past the array.
    testing::internal::CaptureStdout();
    adv3ntwind(1.0f, 1.0f, f.view(), 6.5f, 2.0f, 2.0f, ss, false, 6, 5);
    EXPECT_EQ(ss, linear(6, 2, 2));
    adv3ntzloc(f.view(), 2.0f, 5.0f, 1.0f, ss, false, 6, 5);
    EXPECT_EQ(ss, linear(2, 5, 1));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(" subroutine adv3ntWIND: i1p and/or j1p exceeds allowable limit: 7 3 6 5\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find(" subroutine adv3ntZLOC: i1p and/or j1p exceeds allowable limit: 3 6 6 5\n"),
              std::string::npos)
        << out;

    // Not a number, or beyond the integer range: off the grid, nothing read.
    for (float bad : {kNaN, 3.0e9f, -3.0e9f, std::numeric_limits<float>::infinity()}) {
        adv2nt(f.plane(1), bad, 2.0f, ss, true, 6, 5);
        EXPECT_TRUE(std::isnan(ss));
        adv3nt(f.view(), 2.0f, bad, 1.0f, ss, false, 6, 5);
        EXPECT_TRUE(std::isnan(ss));
        adv3ntwind(1.0f, 1.0f, f.view(), 2.0f, 2.0f, bad, ss, false, 6, 5);
        EXPECT_TRUE(std::isnan(ss));
        adv3ntzloc(f.view(), bad, 2.0f, 1.0f, ss, true, 6, 5);
        EXPECT_TRUE(std::isnan(ss));
        EXPECT_FALSE(adv_placeable(bad));
    }
}

}  // namespace

namespace {

// A field whose values differ at every point and level, so that any other
// corner, fraction or level would show.
float rough(float x, float y, float z) { return std::sin(1.3f * x + 0.7f * y * y) + 0.37f * z * z - 0.11f * x * z; }

bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(AdvInterp, SpotReadsAreTheHelpersOwnValues) {
    // Arrays of the spot's extents and one of other extents; regional and
    // global grids; positions inside, on the last row and column, at the
    // seam and the poles, beyond the array and not placeable.
    Field3 f(8, 6, 5, rough), g(8, 6, 5, linear), h(8, 6, 4, rough), deep(8, 6, 11, rough), other(5, 4, 3, rough);
    struct G {
        bool global;
        int nxp, nyp;
    } grids[] = {{false, 8, 6}, {false, 7, 5}, {true, 8, 6}};
    const float xs[] = {1.0f, 1.25f, 3.6f, 7.5f, 8.0f, 8.75f, 0.4f, -2.5f, 11.0f, kNaN, 3.0e9f};
    const float ys[] = {1.0f, 2.3f, 5.5f, 6.0f, 6.4f, 0.5f, -1.0f};
    const float zs[] = {0.25f, 1.0f, 1.5f, 3.0f, 4.75f, 5.0f, 7.0f, kNaN};
    for (const G& gr : grids)
        for (float x : xs)
            for (float y : ys) {
                const GridSpot at(x, y, gr.global, gr.nxp, gr.nyp, 8, 6);
                const GridSpot wind(x, y, gr.global, gr.nxp, gr.nyp, 8, 6, true);
                for (Field3* a : {&f, &g, &h, &deep, &other}) {
                    const std::string where = std::to_string(x) + " " + std::to_string(y) + " global " +
                                              std::to_string(gr.global) + " nx " + std::to_string(a->a.extent(0));
                    for (float z : zs) {
                        float want = 0.0f;
                        adv3nt(a->view(), x, y, z, want, gr.global, gr.nxp, gr.nyp);
                        EXPECT_TRUE(same_bits(at.at(a->view(), z), want)) << where << " z " << z;
                        testing::internal::CaptureStdout();
                        adv3ntwind(12.0f, 40.0f, a->view(), x, y, z, want, gr.global, gr.nxp, gr.nyp);
                        const std::string notice = testing::internal::GetCapturedStdout();
                        testing::internal::CaptureStdout();
                        const float got = wind.wind(12.0f, 40.0f, a->view(), z);
                        EXPECT_EQ(testing::internal::GetCapturedStdout(), notice) << where;
                        EXPECT_TRUE(same_bits(got, want)) << where << " wind z " << z;
                    }
                    // A plane as adv2nt reads it, with either spot.
                    for (int k = 1; k <= a->a.extent(2); k += 2) {
                        float want = 0.0f;
                        adv2nt(a->plane(k), x, y, want, gr.global, gr.nxp, gr.nyp);
                        EXPECT_TRUE(same_bits(at.at(a->plane(k)), want)) << where << " plane " << k;
                        EXPECT_TRUE(same_bits(wind.at(a->plane(k)), want)) << where << " wind spot, plane " << k;
                    }
                    float col[7];
                    at.column(a->view(), 7, col);
                    for (int k = 1; k <= 7; ++k) {
                        float want = 0.0f;
                        adv3nt(a->view(), x, y, static_cast<float>(k), want, gr.global, gr.nxp, gr.nyp);
                        EXPECT_TRUE(same_bits(col[k - 1], want)) << where << " level " << k;
                    }
                    // Two arrays' columns in one pass, with a partner of
                    // the same extents (and levels, or fewer) or of others;
                    // odd and even counts of levels read, within the
                    // arrays' levels and beyond them; by 4 lanes and by 8
                    // where the processor has them.
                    for (bool avx : {false, true}) {
                        if (columns_avx(avx) != avx) continue;
                        for (Field3* b : {&f, &g, &h, &deep, &other})
                            for (int n : {1, 2, 4, 5, 7, 11, 13}) {
                                float c1[13], c2[13];
                                at.columns(a->view(), b->view(), n, c1, c2);
                                const std::string what =
                                    where + (avx ? " by 8" : " by 4") + ", pair of " + std::to_string(n) + ", level ";
                                for (int k = 1; k <= n; ++k) {
                                    float want1 = 0.0f, want2 = 0.0f;
                                    const float z = static_cast<float>(k);
                                    adv3nt(a->view(), x, y, z, want1, gr.global, gr.nxp, gr.nyp);
                                    adv3nt(b->view(), x, y, z, want2, gr.global, gr.nxp, gr.nyp);
                                    EXPECT_TRUE(same_bits(c1[k - 1], want1)) << what << k << ", first";
                                    EXPECT_TRUE(same_bits(c2[k - 1], want2)) << what << k << ", second";
                                }
                            }
                    }
                    columns_avx(true);
                }
            }
    // The cache hands out a column of its own for every read, valid until
    // the next begin.
    ColumnCache cols;
    cols.begin(5);
    const GridSpot at(3.5f, 2.25f, false, 8, 6, 8, 6);
    const float* a = cols.column(at, f.view());
    const float* b = cols.column(at, g.view());
    const auto [c, d] = cols.columns(at, g.view(), f.view());
    for (int k = 1; k <= 5; ++k) {
        float want = 0.0f;
        adv3nt(f.view(), 3.5f, 2.25f, static_cast<float>(k), want, false, 8, 6);
        EXPECT_EQ(a[k - 1], want);
        EXPECT_EQ(b[k - 1], linear(3.5f, 2.25f, static_cast<float>(k)));
        EXPECT_EQ(c[k - 1], linear(3.5f, 2.25f, static_cast<float>(k)));
        EXPECT_EQ(d[k - 1], want);
    }
    // Many columns in one use, then a use of more levels: every column
    // keeps its values while the later ones are handed out.
    for (int n : {3, 7}) {
        cols.begin(n);
        std::vector<const float*> got;
        for (int i = 0; i < 20; ++i) {
            const auto [p, q] = cols.columns(at, f.view(), g.view());
            got.push_back(p);
            got.push_back(q);
            got.push_back(cols.column(at, g.view()));
        }
        for (size_t i = 0; i < got.size(); ++i)
            for (int k = 1; k <= n; ++k) {
                const float z = static_cast<float>(std::min(k, 5));
                float want = linear(3.5f, 2.25f, z);
                if (i % 3 == 0) adv3nt(f.view(), 3.5f, 2.25f, z, want, false, 8, 6);
                EXPECT_EQ(got[i][k - 1], want) << n << " levels, column " << i << ", level " << k;
            }
    }
}

}  // namespace
