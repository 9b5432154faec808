// The first-layer wind of every column routine when the first internal
// level lies below, at or above the roughness length. Below and at it the
// wind at the ground is 0, so level 1 takes the share of the first data
// wind that a 10-m wind of 0 gives; above it the log law gives a wind
// between that and the first data wind.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "prf_testing.h"
#include "profiles/prfgeo.h"
#include "profiles/prfwrf.h"
#include "profiles/remap.h"

namespace karv {
namespace {

constexpr float kU1 = 10.0f;  // first data level wind, m/s

// One call of a routine: roughness z0, and whether a 10-m wind (u0 = 0)
// stands at the ground instead of the log law. Returns level 1's u.
using Call = std::function<float(float z0, bool uflg)>;

// Level 1 at `zk` m above flat ground on a model top of zmdl.
Array<float> two_levels(float zk, float z2, float zmdl) {
    Array<float> zsg(2);
    zsg(1) = 1.0f - zk / zmdl;
    zsg(2) = 1.0f - z2 / zmdl;
    return zsg;
}

column_data isothermal(std::initializer_list<float> psg, std::initializer_list<float> p) {
    column_data in;
    prftest::alloc_data(in, static_cast<int32_t>(psg.size()));
    int32_t k = 1;
    for (auto a = psg.begin(), b = p.begin(); a != psg.end(); ++a, ++b, ++k) {
        in.psg(k) = *a;
        in.p(k) = *b;
        in.u(k) = kU1;
        in.t(k) = 288.0f;
        in.q(k) = 50.0f;
        in.alt(k) = 1.0f;
    }
    return in;
}

float sig(float z0, bool uflg) {
    column_data in = isothermal({0.99f, 0.7f}, {990.0f, 700.0f});
    column_levels out;
    prftest::alloc_levels(out, 2);
    float zsfc = 0.0f, p0 = 1000.0f;
    prfsig(false, false, false, false, false, uflg, true, true, false, 0.0f, zsfc, p0, 0.0f, 0.0f,
           288.0f, z0, 2, in, 2, 20000.0f, two_levels(10.0f, 3000.0f, 20000.0f), out);
    return out.uu(1);
}

float prs(float z0, bool uflg) {
    // Pressure data carry their level heights: 80 m and 3000 m.
    column_data in = isothermal({990.0f, 700.0f}, {80.0f, 3000.0f});
    column_levels out;
    prftest::alloc_levels(out, 2);
    float zsfc = 0.0f, p0 = 1000.0f;
    prfprs(false, false, false, false, uflg, true, true, true, zsfc, p0, 0.0f, 0.0f, 288.0f, z0, 2,
           in, 2, 10000.0f, two_levels(10.0f, 2000.0f, 10000.0f), out);
    return out.uu(1);
}

float ter(float z0, bool uflg) {
    // Terrain-following heights 200 m and 2000 m over flat ground.
    column_data in = isothermal({200.0f, 2000.0f}, {990.0f, 780.0f});
    column_levels out;
    prftest::alloc_levels(out, 2);
    float zsfc = 0.0f, zmdlt = 20000.0f, p0 = 1000.0f;
    prfter(false, false, false, false, uflg, true, true, true, zsfc, zmdlt, p0, 0.0f, 0.0f, 288.0f,
           z0, 2, in, 2, 20000.0f, two_levels(10.0f, 1000.0f, 20000.0f), out, false);
    return out.uu(1);
}

float ecm(float z0, bool uflg) {
    column_data in = isothermal({0.99f, 7.5f}, {990.0f, 507.0f});
    column_levels out;
    prftest::alloc_levels(out, 2);
    float zsfc = 0.0f, p0 = 1000.0f;
    prfecm(false, false, false, false, uflg, true, true, true, zsfc, p0, 0.0f, 0.0f, 288.0f, z0, 2,
           in, 2, 20000.0f, two_levels(10.0f, 3000.0f, 20000.0f), out);
    return out.uu(1);
}

float geo(float z0, bool uflg) {
    // Heights given: 300 m and 1500 m.
    column_data in = isothermal({1.0f, 1.0f}, {900.0f, 800.0f});
    for (int32_t i = 1; i <= 2; ++i) {
        in.h(i) = in.p(i);
        in.e(i) = i == 1 ? 250.0f : 1500.0f;
        in.x(i) = i == 1 ? 300.0f : 1500.0f;
    }
    column_levels out;
    prftest::alloc_levels(out, 2);
    float zsfc = 0.0f, p0 = 1013.0f, ap0 = 1013.0f;
    prfgeo(true, false, false, true, false, uflg, true, true, true, zsfc, p0, 0.0f, 0.0f, 288.0f, z0,
           ap0, 2, in, 2, 8192.0f, two_levels(10.0f, 600.0f, 8192.0f), out);
    return out.uu(1);
}

float wrf(float z0, bool uflg) {
    // Full eta levels 0.99 and 0.9: the first half level about 48 m up.
    column_data in = isothermal({0.99f, 0.9f}, {995.0f, 950.0f});
    column_levels out;
    prftest::alloc_levels(out, 2);
    Array<float> zsg = two_levels(10.0f, 1000.0f, 8192.0f), zsg_full(Dim(0, 2)), dzsg_full(2);
    float zsfc = 0.0f, p0 = 1000.0f;
    prfwrf(true, false, uflg, true, true, true, zsfc, p0, 0.0f, 0.0f, 288.0f, z0, 0.0f, 95000.0f,
           95000.0f, 95000.0f, 1.0f, 1.0f, 1.0f, false, 2, in, 2, 8192.0f, zsg, zsg_full, dzsg_full,
           out, false, false, 1);
    return out.uu(1);
}

class FirstLayerWind : public prftest::MessageFiles {
protected:
    FirstLayerWind() : MessageFiles("firstlayer") {}
    void SetUp() override {
        MessageFiles::SetUp();
        remap_reset_notices();
        prfgeo_save = prfgeo_save_t{};
        prfwrf_save = prfwrf_save_t{};
    }
};

TEST_F(FirstLayerWind, ZeroWithinTheRoughnessLengthLogLawAbove) {
    const struct {
        const char* name;
        Call call;
    } routines[] = {{"prfsig", sig}, {"prfprs", prs}, {"prfter", ter},
                    {"prfecm", ecm}, {"prfgeo", geo}, {"prfwrf", wrf}};
    // Level 1 lies at 10 m.
    const struct {
        const char* where;
        float z0;
    } cases[] = {{"below", 20.0f}, {"at", 10.0f}, {"above", 1.0f}};
    // Notices of extrapolation above the data go to standard output.
    const auto quiet = [](const Call& f, float z0, bool uflg) {
        testing::internal::CaptureStdout();
        const float u = f(z0, uflg);
        testing::internal::GetCapturedStdout();
        return u;
    };
    for (const auto& r : routines) {
        const float calm = quiet(r.call, 1.0f, true);  // a ground wind of 0
        ASSERT_GT(calm, 0.0f) << r.name;
        ASSERT_LT(calm, kU1) << r.name;
        for (const auto& c : cases) {
            const float u = quiet(r.call, c.z0, false);
            SCOPED_TRACE(std::string(r.name) + " level 1 " + c.where + " z0");
            if (c.z0 >= 10.0f) {
                EXPECT_NEAR(u, calm, 1e-4f * kU1);
            } else {
                EXPECT_GT(u, calm + 0.1f);
                EXPECT_LT(u, kU1);
            }
        }
    }
}

}  // namespace
}  // namespace karv
