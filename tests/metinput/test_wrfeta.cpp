// WRF eta coordinate: full levels, and heights in a column from its mass
// and inverse density.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "metinput/wrfeta.h"

using namespace karv;

namespace {

Array<float> column(const std::vector<float>& v) {
    Array<float> a(static_cast<int64_t>(v.size()));
    for (size_t i = 0; i < v.size(); ++i) a(static_cast<int64_t>(i + 1)) = v[i];
    return a;
}

}  // namespace

TEST(WrfEta, FullLevelsAroundTheHalfLevels) {
    Array<float> zsg = column({0.995f, 0.98f, 0.95f});
    Array<float> full, dz;
    compute_zsgfull(zsg, 3, full, dz);
    ASSERT_EQ(full.lbound(0), 0);
    ASSERT_EQ(full.ubound(0), 3);
    EXPECT_EQ(full(0), 1.0f);
    const float want_full[] = {0.99f, 0.97f, 0.93f}, want_dz[] = {-0.01f, -0.02f, -0.04f};
    for (int k = 1; k <= 3; ++k) {
        EXPECT_NEAR(full(k), want_full[k - 1], 1e-6f) << k;
        EXPECT_NEAR(dz(k), want_dz[k - 1], 1e-6f) << k;
        // Each half level is the midpoint of the full levels around it.
        EXPECT_NEAR(0.5f * (full(k - 1) + full(k)), zsg(k), 1e-6f);
    }

    // Half levels that are exact binary midpoints of given full levels give
    // those full levels back exactly.
    const float f[] = {1.0f, 0.9921875f, 0.96875f, 0.9375f, 0.875f, 0.75f, 0.5f};
    Array<float> mid(6);
    for (int k = 1; k <= 6; ++k) mid(k) = 0.5f * (f[k - 1] + f[k]);
    compute_zsgfull(mid, 6, full, dz);
    for (int k = 0; k <= 6; ++k) EXPECT_EQ(full(k), f[k]) << k;
    for (int k = 1; k <= 6; ++k) EXPECT_EQ(dz(k), f[k] - f[k - 1]) << k;
}

TEST(WrfEta, UniformColumnHeightsAndInverse) {
    // mu * alt0 / g = 7800 m in every layer.
    Array<float> zsg = column({0.995f, 0.98f, 0.95f});
    Array<float> full, dz, zl, zf;
    compute_zsgfull(zsg, 3, full, dz);
    const float mu = 90000.0f;
    Array<float> alt0(3);
    alt0.fill(7800.0f * wrf_grav / mu);
    float z = -1, e = -1;
    eta2agl(0.995f, z, mu, alt0, zsg, 3, full, dz, zl, zf, true);
    EXPECT_NEAR(z, 39.0f, 1e-3f);
    EXPECT_NEAR(zf(1), 78.0f, 1e-3f);
    EXPECT_NEAR(zl(2), 78.0f + 78.0f, 2e-3f);
    EXPECT_NEAR(zf(3), 546.0f, 2e-3f);
    agl2eta(39.0f, e, mu, alt0, zsg, 3, full, dz, zl, zf, true);
    EXPECT_NEAR(e, 0.995f, 1e-6f);
    agl2eta(0.0f, e, mu, alt0, zsg, 3, full, dz, zl, zf, false);
    EXPECT_EQ(e, 1.0f);
    eta2agl(1.0f, z, mu, alt0, zsg, 3, full, dz, zl, zf, false);
    EXPECT_EQ(z, 0.0f);
}

TEST(WrfEta, IsothermalColumnFollowsTheHypsometricEquation) {
    // p = eta * mu + ptop; alt0 = R T / p at each half level.
    const float rdry = 287.04f, temp = 280.0f, ptop = 5000.0f, mu = 95000.0f;
    std::vector<float> half;
    for (int k = 1; k <= 40; ++k) half.push_back(1.0f - (k - 0.5f) * 0.024f);
    const int n = static_cast<int>(half.size());
    Array<float> zsg = column(half), full, dz, zl, zf, alt0(n);
    compute_zsgfull(zsg, n, full, dz);
    for (int k = 1; k <= n; ++k) alt0(k) = rdry * temp / (zsg(k) * mu + ptop);
    const double scale = static_cast<double>(rdry) * temp / wrf_grav;
    const double psfc = mu + ptop;
    float z = 0;
    double midpoint_bias = 0;
    // Full levels: each layer's density at its eta midpoint.
    for (int k = 1; k <= n; ++k) {
        eta2agl(zsg(k), z, mu, alt0, zsg, n, full, dz, zl, zf, k == 1);
        const double want = scale * std::log(psfc / (static_cast<double>(zsg(k)) * mu + ptop));
        // Half levels take the layer's density at the half level down to
        // the full level below: a bias of at most scale * x^2 / 2, with x
        // the relative pressure step of that half layer.
        const double ph = static_cast<double>(zsg(k)) * mu + ptop;
        const double x = (static_cast<double>(full(k - 1)) - zsg(k)) * mu / ph;
        EXPECT_NEAR(z, want, 0.55 * scale * x * x + 2e-4 * want + 0.05) << k;
        // Full levels: the midpoint rule in each layer, short by about
        // scale * x^3 / 12 per layer of relative pressure step x.
        const double pm = static_cast<double>(zsg(k)) * mu + ptop;
        const double xl = -static_cast<double>(dz(k)) * mu / pm;
        midpoint_bias += scale * xl * xl * xl / 12.0;
        const double want_full = scale * std::log(psfc / (static_cast<double>(full(k)) * mu + ptop));
        EXPECT_NEAR(zf(k), want_full, 1.2 * midpoint_bias + 1e-5 * want_full + 0.02) << k;
    }
}

TEST(WrfEta, ConversionsAreInverseInEveryLayerAndAboveTheTop) {
    Array<float> zsg = column({0.997f, 0.99f, 0.975f, 0.95f, 0.9f});
    Array<float> full, dz, zl, zf, zl2, zf2;
    compute_zsgfull(zsg, 5, full, dz);
    Array<float> alt0 = column({0.80f, 0.82f, 0.85f, 0.9f, 1.0f});
    const float mu = 97000.0f;
    for (float eta : {0.999f, 0.996f, 0.99f, 0.98f, 0.96f, 0.93f, 0.87f, 0.83f, 0.7f}) {
        float z = 0, back = 0, z2 = 0;
        eta2agl(eta, z, mu, alt0, zsg, 5, full, dz, zl, zf, true);
        agl2eta(z, back, mu, alt0, zsg, 5, full, dz, zl, zf, false);
        EXPECT_NEAR(back, eta, 2e-6f) << eta;
        // The second call reusing the column gives the same height.
        eta2agl(eta, z2, mu, alt0, zsg, 5, full, dz, zl, zf, false);
        EXPECT_EQ(z2, z);
    }
    for (float h : {5.0f, 100.0f, 500.0f, 1200.0f, 3000.0f, 8000.0f}) {
        float e = 0, z = 0, e2 = 0;
        agl2eta(h, e, mu, alt0, zsg, 5, full, dz, zl2, zf2, true);
        eta2agl(e, z, mu, alt0, zsg, 5, full, dz, zl2, zf2, false);
        EXPECT_NEAR(z, h, 1e-4f * h + 1e-3f) << h;
        agl2eta(h, e2, mu, alt0, zsg, 5, full, dz, zl2, zf2, false);
        EXPECT_EQ(e2, e);
    }
    // Heights increase with decreasing eta, continuously across full levels.
    float prev = -1;
    for (float eta = 1.0f; eta > 0.75f; eta -= 0.0025f) {
        float z = 0;
        eta2agl(eta, z, mu, alt0, zsg, 5, full, dz, zl, zf, false);
        EXPECT_GT(z, prev);
        prev = z;
    }
}
