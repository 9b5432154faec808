// The integrators on hand-made field arrays: Heun's method on a solid-body
// rotation (whose discrete solution is known in closed form), the choice of
// sub-steps, the slot of mass-flux winds, surface and pressure-surface moves.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>

#include "advection/adviec.h"
#include "common/defgrid.h"
#include "common/metval.h"
#include "profiles/prffix.h"

namespace {

using namespace karv;

constexpr int kNx = 24, kNy = 24, kNl = 5;
constexpr float kZmdl = 10000.0f;

class Integrators : public testing::Test {
protected:
    Array<float> zsg;
    int32_t mtime[2] = {0, 60};
    void SetUp() override {
        metval = metval_t{};
        prffix::alloc_metval(metval, kNx, kNy, kNl);
        zztokk.aa = zztokk.bb = zztokk.cc = -99999.0f;  // levels by table
        stagger = stagger_t{};
        zsg.allocate(kNl);
        for (int k = 1; k <= kNl; ++k) zsg(k) = 1.0f - 100.0f * static_cast<float>(k) / kZmdl;
    }
    // Wind in both slots: u, v (grid units per minute) as functions of x, y.
    template <typename U, typename V>
    void wind(int slot, U u, V v) {
        for (int k = 1; k <= kNl; ++k)
            for (int j = 1; j <= kNy; ++j)
                for (int i = 1; i <= kNx; ++i) {
                    metval.u(i, j, k, slot, 1) = u(i, j);
                    metval.v(i, j, k, slot, 1) = v(i, j);
                    metval.w(i, j, k, slot, 1) = 0.0f;
                    metval.d(i, j, k, slot, 1) = 1.2f;
                }
    }
    // One call of the three-dimensional integrator, 300 m above flat ground.
    void move(float& x, float& y, float dt, float tratio, int32_t jet = 0, bool back = false,
              bool fluxflg = false, bool* dead_out = nullptr) {
        float z = 1.0f - 300.0f / kZmdl, zx = 0, ww = 0;
        bool dead = false;
        adviec(metval, 1, 1, 2, kNl, mtime, jet, kZmdl, x, y, z, zx, dt, tratio, back, false, kNx, kNy,
               300.0f, 100.0f, ww, false, fluxflg, zsg, false, dead, 1);
        if (dead_out) *dead_out = dead;
        EXPECT_NEAR(zx, 3.0f, 1e-5f);
        EXPECT_EQ(ww, 0.0f);
    }
};

TEST_F(Integrators, SolidBodyRotationFollowsHeunsAmplificationFactor) {
    // u = -w (y - c), v = w (x - c): each Heun step of h minutes multiplies
    // (x - c) + i (y - c) by 1 + iwh - (wh)^2 / 2. The start speed decides
    // the sub-step: the start wind covers 60 w r cells in the hour (at the
    // start angle; later calls choose again from their own start wind).
    struct Case {
        float r, cells, tratio;  // radius, cells the start wind covers in 60 min
        int delt;                // sub-step that must be chosen
        int calls;
    } cases[] = {
        {4.0f, 3.0f, 0.75f, 15, 1},     // four sub-steps of 15 minutes
        {4.0f, 6.0f, 0.75f, 6, 1},      // a first candidate of 7 lowered to 6
        {5.0f, 100.0f, 0.75f, 1, 3},    // candidate 0 becomes 1, at every angle
        {4.0f, 0.75f, 0.75f, 60, 1},    // exactly tratio: one whole step
        {4.0f, 1.2f, 0.75f, 30, 1},     // above tratio but below twice it: 37 lowered to 30
        {4.0f, 3.0f, 1000.0f, 60, 24},  // no sub-steps: a day of hourly steps
    };
    const float c = 12.0f;
    for (const Case& cs : cases) {
        const float w = cs.cells / (60.0f * cs.r);
        for (int s = 1; s <= 2; ++s)
            wind(s, [&](int, int j) { return -w * (static_cast<float>(j) - c); },
                 [&](int i, int) { return w * (static_cast<float>(i) - c); });
        float x = c + cs.r, y = c;
        for (int n = 0; n < cs.calls; ++n) move(x, y, 60.0f, cs.tratio, 0);
        const double wh = static_cast<double>(w) * cs.delt;
        const std::complex<double> g(1.0 - wh * wh / 2.0, wh);
        const std::complex<double> z = std::pow(g, cs.calls * 60 / cs.delt) * static_cast<double>(cs.r);
        EXPECT_NEAR(x - c, z.real(), 1e-4) << cs.cells;
        EXPECT_NEAR(y - c, z.imag(), 1e-4) << cs.cells;
    }
}

TEST_F(Integrators, VerticalVelocityLinearInHeightFollowsHeunsFactor) {
    // w = -a (z - zc) in internal units per minute about the middle level:
    // each Heun step of h minutes multiplies z - zc by 1 - a h + (a h)^2 / 2
    // (forward h > 0, backward h < 0). The horizontal wind only chooses the
    // sub-steps: u = cells / 60 cells per minute, uniform.
    struct Case {
        float a, dt, cells;  // rate (1/min), step (min), cells the wind covers in the step
        int delt;            // sub-step it must take
    } cases[] = {
        {0.01f, 60.0f, 0.0f, 60},    // one whole step: factor 0.58
        {0.01f, 60.0f, 3.0f, 15},    // four sub-steps of 15 minutes
        {0.01f, -60.0f, 0.0f, -60},  // backward: the departure grows by 1.78
        {0.02f, 30.0f, 0.0f, 30},
    };
    const float zc = zsg(3), dz0 = 0.004f;
    for (const Case& cs : cases) {
        for (int s = 1; s <= 2; ++s) {
            wind(s, [&](int, int) { return cs.cells / std::fabs(cs.dt); }, [](int, int) { return 0.0f; });
            for (int k = 1; k <= kNl; ++k)
                for (int j = 1; j <= kNy; ++j)
                    for (int i = 1; i <= kNx; ++i) metval.w(i, j, k, s, 1) = -cs.a * (zsg(k) - zc);
        }
        const bool back = cs.dt < 0.0f;
        mtime[0] = back ? 60 : 0;
        mtime[1] = back ? 0 : 60;
        float x = 6.0f, y = 6.0f, z = zc + dz0, zx = 0, ww = 0;
        bool dead = false;
        adviec(metval, 1, 1, 2, kNl, mtime, back ? 60 : 0, kZmdl, x, y, z, zx, cs.dt, 0.75f, back, false, kNx,
               kNy, 300.0f, 100.0f, ww, false, false, zsg, false, dead, 1);
        ASSERT_FALSE(dead);
        const double ah = static_cast<double>(cs.a) * cs.delt;
        const double g = std::pow(1.0 - ah + ah * ah / 2.0, cs.dt / static_cast<float>(cs.delt));
        EXPECT_NEAR(z - zc, dz0 * g, 2e-6) << cs.a << " " << cs.dt << " " << cs.cells;
        EXPECT_NEAR(x - 6.0f, cs.cells * (back ? -1.0f : 1.0f), 1e-4f);
    }
}

TEST_F(Integrators, MassFluxWindsComeFromTheLaterDataTime) {
    // Slot 1 holds 0.01, slot 2 0.02 cells per minute; at the middle of the
    // interval the interpolated wind is 0.015.
    wind(1, [](int, int) { return 0.01f; }, [](int, int) { return 0.0f; });
    wind(2, [](int, int) { return 0.02f; }, [](int, int) { return 0.0f; });
    struct Case {
        bool back, flux;
        float dx;
    } cases[] = {{false, false, 0.3f}, {false, true, 0.4f}, {true, true, -0.2f}, {true, false, -1.0f / 3.0f}};
    for (const Case& cs : cases) {
        float x = 10.0f, y = 10.0f;
        // Backward, slot 1 holds the later time 60 and slot 2 time 0.
        mtime[0] = cs.back ? 60 : 0;
        mtime[1] = cs.back ? 0 : 60;
        move(x, y, cs.back ? -20.0f : 20.0f, 100.0f, cs.back ? 30 : 20, cs.back, cs.flux);
        EXPECT_NEAR(x - 10.0f, cs.dx, 1e-5f) << cs.back << cs.flux;
        EXPECT_EQ(y, 10.0f);
    }
}

TEST_F(Integrators, PredictorOffTheArraysKillsTheElement) {
    for (int s = 1; s <= 2; ++s) wind(s, [](int, int) { return 0.05f; }, [](int, int) { return 0.0f; });
    float x = 22.5f, y = 10.0f;
    bool dead = false;
    testing::internal::CaptureStdout();
    move(x, y, 60.0f, 100.0f, 0, false, false, &dead);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(dead);
    EXPECT_EQ(x, 22.5f);
    EXPECT_NE(out.find(" subroutine adviec: xt and/or yt exceeds allowable limit: 25.5 10.0 24 24"),
              std::string::npos)
        << out;

    // With sub-steps the move stops where the failing sub-step began.
    x = 22.5f;
    move(x, y, 60.0f, 0.75f, 0, false, false, &dead);
    EXPECT_FALSE(dead);
    EXPECT_NEAR(x, 22.5f + 0.05f * 15.0f * 2.0f, 1e-5f);
}

TEST_F(Integrators, SurfaceParticleWithAWindLinearInTime) {
    // uf grows linearly in time from slot 1 to slot 2: Heun's trapezoid is
    // exact, the move is the mean of the two winds times the step.
    for (int j = 1; j <= kNy; ++j)
        for (int i = 1; i <= kNx; ++i) {
            metval.uf(i, j, 1, 1) = 0.01f;
            metval.uf(i, j, 2, 1) = 0.03f;
            metval.vf(i, j, 1, 1) = -0.02f;
            metval.vf(i, j, 2, 1) = -0.02f;
        }
    float x = 5.0f, y = 15.0f;
    advsfc(metval, 1, 1, 2, mtime, 0, x, y, 60.0f, false, kNx, kNy);
    EXPECT_NEAR(x, 5.0f + 0.02f * 60.0f, 1e-5f);
    EXPECT_NEAR(y, 15.0f - 0.02f * 60.0f, 1e-5f);
}

TEST_F(Integrators, SamplerRidesItsPressureSurface) {
    // Pressure 1000 - 100 k hPa and u = 0.01 k cells per minute on level k:
    // from index 2.5 (750 hPa) the surface lies halfway between levels 2
    // and 3 in every column, with u = 0.025.
    for (int s = 1; s <= 2; ++s) {
        for (int k = 1; k <= kNl; ++k)
            for (int j = 1; j <= kNy; ++j)
                for (int i = 1; i <= kNx; ++i) {
                    metval.p(i, j, k, s, 1) = 1000.0f - 100.0f * static_cast<float>(k);
                    metval.u(i, j, k, s, 1) = 0.01f * static_cast<float>(k);
                    metval.v(i, j, k, s, 1) = 0.0f;
                }
    }
    const float zmid = 0.5f * (zsg(2) + zsg(3));
    struct Case {
        float uvel, vvel, dx, dy;
    } cases[] = {{0.0f, 0.0f, 0.025f * 60.0f, 0.0f}, {0.0f, 0.01f, 0.0f, 0.6f}};
    for (const Case& cs : cases) {
        float x = 8.0f, y = 8.0f, z = zmid, zx = 0;
        adviso(metval, 1, zsg, 1, 2, kNl, mtime, 0, kZmdl, x, y, z, zx, 60.0f, 0.75f, false, kNx, kNy, cs.uvel,
               cs.vvel, false, 1);
        EXPECT_NEAR(x - 8.0f, cs.dx, 1e-5f);
        EXPECT_NEAR(y - 8.0f, cs.dy, 1e-5f);
        EXPECT_NEAR(z, zmid, 1e-6f);
    }
}

TEST_F(Integrators, SamplerHeightIsTheMeanOfItsSurfaceAtStartAndPredictor) {
    // Pressure 1000 + off - 100 k + s i hPa (off 0 in slot 1): the element's
    // surface lies at level index (1000 + off + s i - pp) / 100, linear in x
    // and time, so the corrector's height is the surface at the mean index of
    // the start (slot 1, x0) and the predictor (slot 2, x0 + u dt).
    struct Case {
        float off2, s;  // slot 2 offset (hPa), slope (hPa per column)
    } cases[] = {{50.0f, 0.0f}, {0.0f, 10.0f}, {-30.0f, -5.0f}};
    const float u = 0.02f, x0 = 8.0f, k0 = 2.5f;
    for (const Case& cs : cases) {
        for (int s = 1; s <= 2; ++s)
            for (int k = 1; k <= kNl; ++k)
                for (int j = 1; j <= kNy; ++j)
                    for (int i = 1; i <= kNx; ++i) {
                        metval.p(i, j, k, s, 1) = 1000.0f + (s == 2 ? cs.off2 : 0.0f) -
                                                  100.0f * static_cast<float>(k) + cs.s * static_cast<float>(i);
                        metval.u(i, j, k, s, 1) = u;
                        metval.v(i, j, k, s, 1) = 0.0f;
                    }
        const float pp = 1000.0f - 100.0f * k0 + cs.s * x0;
        const float x1 = x0 + u * 60.0f;
        const float k1 = (1000.0f + cs.off2 + cs.s * x1 - pp) / 100.0f;
        const float kmean = 0.5f * (k0 + k1);
        float x = x0, y = 8.0f, z = 1.0f - 100.0f * k0 / kZmdl, zx = 0;
        adviso(metval, 1, zsg, 1, 2, kNl, mtime, 0, kZmdl, x, y, z, zx, 60.0f, 100.0f, false, kNx, kNy, 0.0f, 0.0f,
               false, 1);
        EXPECT_NEAR(x, x1, 1e-5f);
        EXPECT_NEAR(z, 1.0f - 100.0f * kmean / kZmdl, 2e-6f) << cs.off2 << " " << cs.s;
    }
}

}  // namespace
