// WRF columns: synthetic eta columns with closed-form truths (dry-mass
// pressures p = mu eta + ptop, isothermal hypsometric heights), the
// convective mass budget, the extrapolation above the data, the stops and
// the run counters.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "common/records.h"
#include "common/stop.h"
#include "common/streams.h"
#include "metinput/wrfeta.h"
#include "prf_testing.h"
#include "profiles/prfwrf.h"

namespace karv {
namespace {

constexpr float kG = 9.80616f;
constexpr float kRd = 287.04f;
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// The flags, surface values and columns of one call; data layers are set
// by their full-level eta, internal levels by eta (vcoord 2) or height.
struct WrfCall {
    bool vmix = true, qflg = false, uflg = true, tflg = true, pflg = true, sflg = true;
    bool fluxflg = false, deepflg = false, shallflg = false;
    int32_t vcoord = 2;
    float zsfc = 0.0f, p0 = 1000.0f, u0 = 0.0f, v0 = 0.0f, t0 = 250.0f, z0 = 0.1f, w0 = 0.0f;
    float mu = 95000.0f, muu = 95000.0f, muv = 95000.0f, msfu = 1.0f, msfv = 1.0f, msft = 1.0f;
    float zmdl = 8192.0f;
    column_data in;
    column_levels out;
    Array<float> zsg, zsg_full, dzsg_full;
    int32_t nz = 0, nl = 0;

    void data_eta(const std::vector<float>& full) {
        nz = static_cast<int32_t>(full.size());
        prftest::alloc_data(in, nz);
        for (int32_t i = 1; i <= nz; ++i) {
            in.psg(i) = full[i - 1];
            in.q(i) = 50.0f;
            in.alt(i) = 1.0f;
        }
    }
    // Eta half level of data layer i.
    float half(int32_t i) const { return 0.5f * ((i == 1 ? 1.0f : in.psg(i - 1)) + in.psg(i)); }
    // Internal levels as eta half levels.
    void levels_eta(const std::vector<float>& etas) {
        nl = static_cast<int32_t>(etas.size());
        zsg.allocate(nl);
        for (int32_t k = 1; k <= nl; ++k) zsg(k) = etas[k - 1];
        compute_zsgfull(zsg, nl, zsg_full, dzsg_full);
        alloc_out();
    }
    // Internal levels at heights above ground (vcoord 1).
    void levels_agl(const std::vector<float>& heights) {
        vcoord = 1;
        nl = static_cast<int32_t>(heights.size());
        zsg.allocate(nl);
        for (int32_t k = 1; k <= nl; ++k) zsg(k) = 1.0f - heights[k - 1] / (zmdl - zsfc);
        zsg_full.allocate(Dim(0, nl));
        dzsg_full.allocate(nl);
        alloc_out();
    }
    void alloc_out() { prftest::alloc_levels(out, nl, kNaN); }  // unfilled values show
    // Dry isothermal column of air temperature temp with the pressure of the
    // dry-mass coordinate: p = mu eta / 100 + ptop (hPa).
    void isothermal(float temp, float ptop) {
        p0 = mu / 100.0f + ptop;
        for (int32_t i = 1; i <= nz; ++i) {
            const float ph = mu * half(i) / 100.0f + ptop;
            in.p(i) = ph;
            in.t(i) = temp * std::pow(1000.0f / ph, 0.286f);
            in.alt(i) = kRd * temp / (100.0f * ph);
        }
        t0 = temp;
    }
    void run() {
        prfwrf(vmix, qflg, uflg, tflg, pflg, sflg, zsfc, p0, u0, v0, t0, z0, w0, mu, muu, muv,
               msfu, msfv, msft, fluxflg, nz, in, nl, zmdl, zsg, zsg_full, dzsg_full, out,
               deepflg, shallflg, vcoord);
    }
};

class PrfwrfTest : public prftest::MessageFiles {
protected:
    PrfwrfTest() : MessageFiles("prfwrf") {}
    void SetUp() override {
        MessageFiles::SetUp();
        prfwrf_save = prfwrf_save_t{};
    }
    // Runs the call and returns its stop text ("(returned)" when it returns).
    static std::string stop_text(WrfCall& c, std::string* out = nullptr) {
        testing::internal::CaptureStdout();
        std::string text = "(returned)";
        try {
            c.run();
        } catch (const StopRequest& s) {
            text = s.text;
        }
        const std::string o = testing::internal::GetCapturedStdout();
        if (out) *out = o;
        return text;
    }
};

// Dry-mass eta: column mass 95000 Pa and a top of 50 hPa. Internal levels
// at the data half levels take the data pressures (995.25 hPa at eta
// 0.995); above the data the pressures follow 950 eta + 50 exactly.
TEST_F(PrfwrfTest, DryMassEtaPressures) {
    WrfCall c;
    c.data_eta({0.99f, 0.97f, 0.93f});
    // The first three at the data half levels, formed as a run forms them.
    c.levels_eta({c.half(1), c.half(2), c.half(3), 0.9f, 0.8f, 0.6f});
    c.isothermal(280.0f, 50.0f);
    EXPECT_NEAR(c.in.p(1), 995.25f, 1e-4f);
    testing::internal::CaptureStdout();
    c.run();
    const std::string out = testing::internal::GetCapturedStdout();
    for (int32_t k = 1; k <= c.nl; ++k) {
        const float ptrue = 950.0f * c.zsg(k) + 50.0f;
        EXPECT_NEAR(c.out.pp(k), ptrue, 2e-3f) << k;
    }
    EXPECT_NEAR(c.out.pp(1), 995.25f, 1e-3f);
    // Once per run, on standard output. Level 3, at the half level of the
    // top layer, takes that layer's values; extrapolation starts at level 4.
    EXPECT_EQ(out,
              " WARNING prfwrf: data extrapolation because kl or klw < nl(+1): 4 4 6\n"
              " from level (eta): 0.9\n");
    testing::internal::CaptureStdout();
    c.run();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// A 37-value eta set with the internal levels at its half levels, as a run
// forms them: every level, the top one too, lies on a half level and takes
// its values; nothing is extrapolated.
TEST_F(PrfwrfTest, InternalLevelsOnHalfLevelsOfAnEtaSet) {
    const std::vector<float> eta = {
        0.993f, 0.983f, 0.97f,  0.954f, 0.934f, 0.909f, 0.88f,  0.8409f, 0.7942f, 0.7426f,
        0.6879f, 0.6315f, 0.5752f, 0.5201f, 0.4674f, 0.4179f, 0.3719f, 0.3296f, 0.291f, 0.2559f,
        0.2241f, 0.1954f, 0.1696f, 0.1465f, 0.1259f, 0.1075f, 0.0911f, 0.0766f, 0.0637f, 0.0523f,
        0.0423f, 0.0334f, 0.0256f, 0.0187f, 0.0126f, 0.0073f, 0.0f};
    WrfCall c;
    c.data_eta(eta);
    std::vector<float> halves;
    for (int32_t i = 1; i < c.nz; ++i) halves.push_back(c.half(i));
    c.levels_eta(halves);
    c.isothermal(250.0f, 50.0f);
    testing::internal::CaptureStdout();
    c.run();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    for (int32_t k = 1; k <= c.nl; ++k) EXPECT_FLOAT_EQ(c.out.pp(k), c.in.p(k)) << k;
}

// Isothermal column: the heights the eta layers give follow the
// hypsometric equation z = (Rd T / g) ln(ps / p).
TEST_F(PrfwrfTest, IsothermalHeightsFollowHypsometricEquation) {
    const float temp = 260.0f, scale = kRd * temp / kG;
    std::vector<float> full, halves;
    for (int i = 1; i <= 50; ++i) full.push_back(1.0f - 0.01f * static_cast<float>(i));
    {
        // In eta: internal levels at the data half levels (but the top one).
        WrfCall c;
        c.data_eta(full);
        for (int32_t i = 1; i < c.nz; ++i) halves.push_back(c.half(i));
        c.levels_eta(halves);
        c.isothermal(temp, 50.0f);
        testing::internal::CaptureStdout();
        c.run();
        testing::internal::GetCapturedStdout();
        for (int32_t k = 1; k <= c.nl; ++k) {
            const float ztrue = scale * std::log(c.p0 / c.out.pp(k));
            EXPECT_NEAR(c.out.zz(k), ztrue, 0.01f * ztrue) << k;
            EXPECT_NEAR(c.out.aa(k), temp, 0.05f) << k;
            EXPECT_NEAR(c.out.den(k), 100.0f * c.out.pp(k) / (kRd * temp), 1e-4f) << k;
        }
    }
    {
        // In height: pressures at the internal heights.
        WrfCall c;
        c.data_eta(full);
        c.zmdl = 16384.0f;
        c.levels_agl({16, 100, 500, 1000, 2000, 3000, 4000});
        c.isothermal(temp, 50.0f);
        c.run();
        for (int32_t k = 1; k <= c.nl; ++k) {
            const float zk = (1.0f - c.zsg(k)) * c.zmdl;
            const float ptrue = c.p0 * std::exp(-zk / scale);
            EXPECT_NEAR(c.out.pp(k), ptrue, 2e-4f * ptrue) << k;
            EXPECT_FLOAT_EQ(c.out.zz(k), zk) << k;
            EXPECT_NEAR(c.out.aa(k), temp, 0.05f) << k;
        }
    }
}

// The ambient temperature and the inverse density are filled above the
// data top as well: ambient from the held potential temperature and the
// extrapolated pressure, inverse density held.
TEST_F(PrfwrfTest, AmbientTemperatureAndInverseDensityAboveTop) {
    for (int32_t vc : {1, 2}) {
        WrfCall c;
        c.data_eta({0.99f, 0.97f, 0.93f, 0.88f});
        if (vc == 2)
            c.levels_eta({0.995f, 0.97f, 0.9f, 0.8f, 0.7f});
        else
            c.levels_agl({20, 200, 1000, 2000, 3000});
        c.isothermal(270.0f, 50.0f);
        testing::internal::CaptureStdout();
        c.run();
        testing::internal::GetCapturedStdout();
        int32_t above = 0;
        for (int32_t k = 1; k <= c.nl; ++k) {
            ASSERT_TRUE(std::isfinite(c.out.aa(k))) << vc << " " << k;
            ASSERT_TRUE(std::isfinite(c.out.alt(k))) << vc << " " << k;
            EXPECT_NEAR(c.out.aa(k), c.out.tt(k) * std::pow(c.out.pp(k) / 1000.0f, 0.286f), 1e-3f);
            EXPECT_NEAR(c.out.den(k), 100.0f * c.out.pp(k) / (kRd * c.out.aa(k)), 1e-5f);
            if (c.out.pp(k) < c.in.p(c.nz)) {
                ++above;
                EXPECT_FLOAT_EQ(c.out.alt(k), c.out.alt(k - 1));
                EXPECT_FLOAT_EQ(c.out.tt(k), c.out.tt(k - 1));
            }
        }
        EXPECT_GE(above, 2) << vc;
    }
}

// Above the data the density is 100 pp / (Rd tt (pp / 1000)^0.286), the
// product taken in that order.
TEST_F(PrfwrfTest, DensityAboveTheDataInTheOrderWritten) {
    for (int32_t vc : {1, 2}) {
        WrfCall c;
        c.data_eta({0.99f, 0.97f, 0.93f});
        std::vector<float> lv;
        for (int32_t k = 1; k <= 40; ++k)
            lv.push_back(vc == 2 ? 0.995f - 0.0123f * static_cast<float>(k - 1) : 20.0f + 97.0f * static_cast<float>(k - 1));
        if (vc == 2)
            c.levels_eta(lv);
        else
            c.levels_agl(lv);
        c.isothermal(270.0f, 50.0f);
        testing::internal::CaptureStdout();
        c.run();
        testing::internal::GetCapturedStdout();
        int32_t above = 0;
        for (int32_t k = 2; k <= c.nl; ++k) {
            if (c.out.pp(k) >= c.in.p(c.nz)) continue;
            ++above;
            const float pp = c.out.pp(k), tt = c.out.tt(k);
            ASSERT_EQ(c.out.den(k), 100.0f * pp / (kRd * tt * std::pow(pp / 1000.0f, 0.286f))) << vc << " " << k;
        }
        EXPECT_GE(above, 20) << vc;
    }
}

// Vertical motion at the ground: -w0 / D with vcoord 1, 0 with vcoord 2;
// mass-coupled vertical motion with vcoord 2 is msft / mu times the data.
TEST_F(PrfwrfTest, VerticalMotionAtFullLevels) {
    WrfCall c;
    c.data_eta({0.99f, 0.97f, 0.93f, 0.88f});
    c.mu = 98061.6f;  // mu alt / g = 10000 m with alt = 1
    c.levels_agl({10, 20, 150, 500, 700});
    c.w0 = 0.05f;
    for (int32_t i = 1; i <= 4; ++i) c.in.w(i) = 0.05f;
    for (int32_t i = 1; i <= 4; ++i) c.in.p(i) = 1000.0f - 20.0f * static_cast<float>(i);
    for (int32_t i = 1; i <= 4; ++i) c.in.t(i) = 290.0f;
    c.run();
    for (int32_t k = 1; k <= c.nl; ++k) EXPECT_NEAR(c.out.ww(k), -0.05f / c.zmdl, 1e-9f) << k;

    WrfCall e;
    e.data_eta({0.99f, 0.97f, 0.93f, 0.88f});
    e.levels_eta({0.995f, 0.98f, 0.95f, 0.9f});
    e.isothermal(270.0f, 50.0f);
    e.w0 = 0.05f;
    e.fluxflg = true;
    e.msft = 1.25f;
    for (int32_t i = 1; i <= 4; ++i) e.in.w(i) = 950.0f;
    e.run();
    EXPECT_EQ(e.out.ww(1), 0.0f);
    // Internal full level 2 at eta 0.9875, in data layer 2: w rises from 950
    // at the top of layer 1 and stays there.
    for (int32_t k = 2; k <= e.nl; ++k)
        EXPECT_NEAR(e.out.ww(k), 1.25f / e.mu * 950.0f, 1e-6f) << k;
}

// Lower-bound winds: the 10-m winds unscaled with uflg, even with mass
// coupling; otherwise the log law with a roughness of at least 0.01 m, and
// mass-coupled winds divided by the column mass.
TEST_F(PrfwrfTest, LowerBoundWinds) {
    auto column = [](WrfCall& c) {
        c.data_eta({0.99f, 0.97f, 0.93f});
        c.mu = 98061.6f;  // layer 1 is 100 m deep, half level 1 at 50 m
        c.levels_agl({10, 40, 300});
        for (int32_t i = 1; i <= 3; ++i) {
            c.in.p(i) = 1000.0f - 20.0f * static_cast<float>(i);
            c.in.t(i) = 290.0f;
            c.in.u(i) = 8.0f * c.mu;  // mass-coupled
            c.in.v(i) = -4.0f * c.mu;
        }
        c.fluxflg = true;
        c.muu = c.muv = c.mu;
    };
    WrfCall a;
    column(a);
    a.u0 = 3.0f;
    a.v0 = 1.0f;
    a.run();
    // 10 m is a fifth of the way from the ground to the half level at 50 m.
    EXPECT_NEAR(a.out.uu(1), 3.0f + 0.2f * (8.0f - 3.0f), 1e-4f);
    EXPECT_NEAR(a.out.vv(1), 1.0f + 0.2f * (-4.0f - 1.0f), 1e-4f);

    WrfCall b;
    column(b);
    b.uflg = false;
    b.z0 = 0.0001f;
    b.run();
    const float ratio = std::log(10.0f / 0.01f) / std::log(50.0f / 0.01f);
    const float ulow = 8.0f * ratio;
    EXPECT_NEAR(b.out.uu(1), ulow + 0.2f * (8.0f - ulow), 1e-3f);
    EXPECT_NEAR(b.out.uu(2), ulow + 0.8f * (8.0f - ulow), 1e-3f);
}

// The log-law wind is u(1) ln(z1 / z0) / ln(h1 / z0) in that order of
// operations, h1 the height of half level 1.
TEST_F(PrfwrfTest, LogLawWindInTheOrderWritten) {
    for (int n = 0; n < 60; ++n) {
        WrfCall c;
        c.data_eta({0.99f, 0.97f, 0.93f});
        c.mu = 70000.0f + 2713.0f * static_cast<float>(n % 11);
        c.levels_agl({10, 150, 300});
        const float u1 = 1.3f + 0.61f * static_cast<float>(n);
        for (int32_t i = 1; i <= 3; ++i) {
            c.in.p(i) = 1000.0f - 20.0f * static_cast<float>(i);
            c.in.t(i) = 290.0f;
            c.in.u(i) = i == 1 ? u1 : 20.0f;
        }
        c.uflg = false;
        c.run();
        const float h1 = -(0.5f * (0.99f - 1.0f)) * c.mu * c.in.alt(1) / kG;
        const float zk = (1.0f - c.zsg(1)) * c.zmdl;
        const float ulow = u1 * std::log(zk / 0.1f) / std::log(h1 / 0.1f);
        ASSERT_EQ(c.out.uu(1), ulow + zk / h1 * (u1 - ulow)) << n;
    }
}

// Without a surface temperature the lower bound is the potential
// temperature of layer 1 brought to the surface pressure (t0 is not read).
TEST_F(PrfwrfTest, SurfaceTemperatureWithoutData) {
    WrfCall c;
    c.data_eta({0.99f, 0.97f, 0.93f});
    c.mu = 98061.6f;
    c.levels_agl({10, 200, 400});
    c.isothermal(280.0f, 20.0f);
    c.tflg = false;
    c.t0 = -999.0f;
    c.run();
    const float tsfc = c.in.t(1) * std::pow(c.p0 / 1000.0f, 0.286f);
    const float temp1 = 280.0f;                           // air temperature at half level 1
    const float h1 = 0.005f * c.mu * c.in.alt(1) / kG;  // its height
    EXPECT_NEAR(c.out.aa(1), tsfc + (10.0f / h1) * (temp1 - tsfc), 1e-3f);
    EXPECT_NEAR(c.out.aa(1), 280.0f, 0.5f);
}

// Without terrain height it is derived from p0 and t(1) and a line goes to
// the second message file at every call; without either the run stops.
TEST_F(PrfwrfTest, TerrainFromSurfacePressure) {
    WrfCall c;
    c.data_eta({0.99f, 0.97f, 0.93f});
    c.levels_eta({0.995f, 0.98f, 0.95f});
    c.isothermal(280.0f, 50.0f);
    c.sflg = false;
    c.p0 = 900.0f;
    c.zsfc = -1.0f;
    for (int n = 0; n < 12; ++n) c.run();  // past the ten dump calls
    EXPECT_NEAR(c.zsfc, std::log(1013.0f / 900.0f) * kRd * c.in.t(1) / kG, 1e-2f);
    const std::string z = zkt();
    EXPECT_EQ(prftest::count_of(z, "\n prfwrf: SFLG=FALSE, computed zsfc from P0,T(1): "), 12);
    EXPECT_EQ(prftest::count_of(z, "Entered PRFwrf with icall="), 10);
    EXPECT_NE(z.find("Entered PRFwrf with icall=      10 and flags for\nzsfc (sflg)=         F\n"),
              std::string::npos);

    c.pflg = false;
    EXPECT_EQ(stop_text(c), "prfwrf: SFLG and PFLG are FALSE, cannot recover");
    EXPECT_NE(zkt().find("prfwrf: SFLG and PFLG are FALSE, cannot recover\n"),
              std::string::npos);
}

TEST_F(PrfwrfTest, InvalidVcoordStops) {
    WrfCall c;
    c.data_eta({0.99f, 0.97f});
    c.levels_eta({0.995f, 0.98f});
    c.isothermal(280.0f, 50.0f);
    c.vcoord = 3;
    std::string out;
    EXPECT_EQ(stop_text(c, &out), "prfwrf: invalid vcoord");
    EXPECT_EQ(out, " prfwrf: invalid vcoord= 3\n");
    EXPECT_NE(zkt().find("\n prfwrf: invalid vcoord= 3\n"), std::string::npos);
}

// Data that end below the first internal level leave nothing to hold.
TEST_F(PrfwrfTest, DataTopBelowFirstLevelStops) {
    WrfCall c;
    c.data_eta({0.999f});
    c.levels_agl({100, 200});
    c.isothermal(280.0f, 50.0f);
    EXPECT_EQ(stop_text(c), "prfwrf: data top below the first internal level");
}

// Data layers of 100 m (mu alt / g = 10000 m) with faces at 0, 100, ...,
// 1000 m; internal layers of vcoord 1.
struct Convective {
    WrfCall c;
    explicit Convective(const std::vector<float>& heights) {
        std::vector<float> full;
        for (int i = 1; i <= 10; ++i) full.push_back(1.0f - 0.01f * static_cast<float>(i));
        c.data_eta(full);
        c.mu = 98061.6f;
        c.levels_agl(heights);
        for (int32_t i = 1; i <= c.nz; ++i) {
            c.in.p(i) = 1000.0f - 10.0f * static_cast<float>(i);
            c.in.t(i) = 290.0f;
        }
        c.deepflg = true;
    }
};

// A consistent updraft and downdraft pair on the data layers: two data
// layers to an internal layer, the internal budgets close with no
// correction, and the totals are the sums of the data layers'.
TEST_F(PrfwrfTest, ConvectiveBudgetClosesOnInternalLayers) {
    Convective cv({100, 300, 500, 700});  // faces 0, 200, 400, 600, 800 m
    WrfCall& c = cv.c;
    const std::vector<float> up = {0.2f, 0.5f, 0.9f, 1.2f, 1.2f, 1.0f, 0.6f, 0.3f, 0.1f, 0.0f};
    const std::vector<float> dn = {-0.1f, -0.3f, -0.4f, -0.2f, -0.1f, 0, 0, 0, 0, 0};
    for (int32_t i = 1; i <= c.nz; ++i) {
        const float u1 = i > 1 ? up[i - 2] : 0.0f, u2 = up[i - 1];
        const float a = i > 1 ? std::fabs(dn[i - 2]) : 0.0f, b = std::fabs(dn[i - 1]);
        c.in.cfxup1(i) = u2;
        c.in.cfxdn1(i) = dn[i - 1];
        c.in.efxup1(i) = u2 > u1 ? u1 - u2 : 0.0f;
        c.in.dfxup1(i) = u2 > u1 ? 0.0f : u1 - u2;
        c.in.efxdn1(i) = a > b ? b - a : 0.0f;
        c.in.dfxdn1(i) = a > b ? 0.0f : b - a;
    }
    c.run();
    for (int32_t k = 1; k <= c.nl; ++k) {
        const int32_t i1 = 2 * k - 1, i2 = 2 * k;
        EXPECT_NEAR(c.out.cfxup1(k), up[i2 - 1], 1e-4f) << k;
        EXPECT_NEAR(c.out.cfxdn1(k), dn[i2 - 1], 1e-4f) << k;
        EXPECT_NEAR(c.out.dfxup1(k), c.in.dfxup1(i1) + c.in.dfxup1(i2), 1e-4f) << k;
        EXPECT_NEAR(c.out.efxup1(k), c.in.efxup1(i1) + c.in.efxup1(i2), 1e-4f) << k;
        EXPECT_NEAR(c.out.dfxdn1(k), c.in.dfxdn1(i1) + c.in.dfxdn1(i2), 1e-4f) << k;
        EXPECT_NEAR(c.out.efxdn1(k), c.in.efxdn1(i1) + c.in.efxdn1(i2), 1e-4f) << k;
        const float below = k > 1 ? c.out.cfxup1(k - 1) - std::fabs(c.out.cfxdn1(k - 1)) : 0.0f;
        const float budget = (c.out.cfxup1(k) - std::fabs(c.out.cfxdn1(k))) - below +
                             c.out.dfxup1(k) + c.out.dfxdn1(k) + c.out.efxup1(k) +
                             c.out.efxdn1(k);
        EXPECT_NEAR(budget, 0.0f, 1e-4f) << k;
    }
    // Without shallow fluxes the shallow columns are zero.
    for (int32_t k = 1; k <= c.nl; ++k) {
        EXPECT_EQ(c.out.cfxup2(k), 0.0f);
        EXPECT_EQ(c.out.dfxup2(k), 0.0f);
        EXPECT_EQ(c.out.efxup2(k), 0.0f);
    }
    EXPECT_NE(zkt().find("Input convective fluxes:"), std::string::npos);
}

// In eta the internal layers at the data layers take each data layer's
// detrainment and entrainment once: a face that rounding puts just beyond
// or just inside a data layer top is counted on one side only.
TEST_F(PrfwrfTest, EtaLayersTakeEachShareOnce) {
    WrfCall c;
    std::vector<float> full, halves;
    for (int i = 1; i <= 30; ++i) full.push_back(1.0f - 0.02f * static_cast<float>(i));
    c.data_eta(full);
    for (int32_t i = 1; i < c.nz; ++i) halves.push_back(c.half(i));
    c.levels_eta(halves);
    c.isothermal(280.0f, 50.0f);
    c.deepflg = true;
    for (int32_t i = 1; i <= c.nz; ++i) {
        c.in.cfxup1(i) = 0.02f;  // constant updraft: balanced exchange in every layer
        c.in.dfxup1(i) = 0.001f * static_cast<float>(i);
        c.in.efxup1(i) = -0.001f * static_cast<float>(i);
    }
    c.run();
    for (int32_t k = 1; k <= c.nl; ++k) {
        EXPECT_NEAR(c.out.dfxup1(k), 0.001f * static_cast<float>(k), 1e-6f) << k;
        EXPECT_NEAR(c.out.efxup1(k), -0.001f * static_cast<float>(k), 1e-6f) << k;
    }
}

// A budget off by more than 5 % of the largest flux is restored: entrainment
// where the updraft grows, detrainment where it shrinks or stays, and the
// mirror for the downdraft; layer 1 is never corrected. Equal shallow fluxes
// at both faces leave the shallow totals as they are.
TEST_F(PrfwrfTest, ConvectiveBudgetIsRestored) {
    Convective cv({100, 300, 500, 700});
    WrfCall& c = cv.c;
    c.shallflg = true;
    const std::vector<float> up = {0.5f, 1.0f, 1.0f, 2.0f, 2.0f, 2.0f, 2.0f, 1.0f, 1.0f, 1.0f};
    const std::vector<float> dn = {-1.0f, -1.0f, -1.0f, -1.0f, -0.5f, -0.5f, -2.0f, -2.0f, -2, -2};
    for (int32_t i = 1; i <= c.nz; ++i) {
        c.in.cfxup1(i) = up[i - 1];
        c.in.cfxdn1(i) = dn[i - 1];
        c.in.cfxup2(i) = 0.3f;
        c.in.dfxup2(i) = 0.01f;  // off the shallow budget, equal faces
        c.in.efxup2(i) = 0.0f;
    }
    c.run();
    // Layer 1 (faces 0..200 m): no correction, no totals.
    EXPECT_EQ(c.out.dfxup1(1), 0.0f);
    EXPECT_EQ(c.out.efxup1(1), 0.0f);
    // Layer 2: updraft 1 -> 2 grows: entrainment -1; downdraft 1 -> 1 stays.
    EXPECT_NEAR(c.out.efxup1(2), -1.0f, 1e-5f);
    EXPECT_EQ(c.out.dfxup1(2), 0.0f);
    EXPECT_NEAR(c.out.dfxdn1(2), 0.0f, 1e-5f);
    // Layer 3: updraft stays at 2: detrainment 0; downdraft 1 -> 0.5 at the
    // top: gains going down, entrainment -0.5.
    EXPECT_NEAR(c.out.dfxup1(3), 0.0f, 1e-5f);
    EXPECT_NEAR(c.out.efxdn1(3), -0.5f, 1e-5f);
    // Layer 4: updraft 2 -> 1 shrinks: detrainment 1; downdraft 0.5 -> 2:
    // detrainment of the downdraft 1.5.
    EXPECT_NEAR(c.out.dfxup1(4), 1.0f, 1e-5f);
    EXPECT_NEAR(c.out.dfxdn1(4), 1.5f, 1e-5f);
    for (int32_t k = 2; k <= c.nl; ++k) {
        const float budget = (c.out.cfxup1(k) - std::fabs(c.out.cfxdn1(k))) -
                             (c.out.cfxup1(k - 1) - std::fabs(c.out.cfxdn1(k - 1))) +
                             c.out.dfxup1(k) + c.out.dfxdn1(k) + c.out.efxup1(k) +
                             c.out.efxdn1(k);
        EXPECT_NEAR(budget, 0.0f, 1e-5f) << k;
        // Shallow: two data layers of 0.01 detrainment each, left alone.
        EXPECT_NEAR(c.out.dfxup2(k), 0.02f, 1e-5f) << k;
    }
    const std::string z = zkt();
    EXPECT_NE(z.find("Output convective fluxes:"), std::string::npos);
    EXPECT_NE(z.find("\n     " + std::string(15 * 7, ' ')), std::string::npos) << z;
}

// A data layer wholly inside one internal layer gives it all of its
// detrainment and entrainment (here in balance, so no correction hides it).
TEST_F(PrfwrfTest, DataLayerInsideInternalLayerKeepsItsShare) {
    Convective cv({75, 300, 575});  // faces 0, 150, 450, 700 m
    WrfCall& c = cv.c;
    for (int32_t i = 1; i <= c.nz; ++i) c.in.cfxup1(i) = 1.0f;
    c.in.dfxup1(4) = 0.3f;  // 300..400 m
    c.in.efxup1(4) = -0.3f;
    c.in.dfxup1(3) = 0.2f;  // 200..300 m
    c.in.efxup1(3) = -0.2f;
    c.in.dfxup1(2) = 0.1f;  // 100..200 m: half below 150 m, half above
    c.in.efxup1(2) = -0.1f;
    c.run();
    EXPECT_NEAR(c.out.dfxup1(1), 0.05f, 1e-4f);
    EXPECT_NEAR(c.out.dfxup1(2), 0.55f, 1e-4f);
    EXPECT_NEAR(c.out.efxup1(2), -0.55f, 1e-4f);
    EXPECT_NEAR(c.out.dfxup1(3), 0.0f, 1e-4f);
}

// Fluxes below 0.00001 give zero columns and no convective dump; above the
// data the flux columns halve level by level.
TEST_F(PrfwrfTest, SmallFluxesAndExtrapolation) {
    {
        Convective cv({100, 300});
        WrfCall& c = cv.c;
        c.shallflg = true;
        for (int32_t i = 1; i <= c.nz; ++i) {
            c.in.cfxup1(i) = 0.000009f;
            c.in.cfxup2(i) = -0.000009f;
            c.in.dfxup1(i) = 0.5f;
        }
        c.run();
        for (Array<float>* a : {&c.out.cfxup1, &c.out.cfxdn1, &c.out.dfxup1, &c.out.dfxdn1,
                                &c.out.efxup1, &c.out.efxdn1, &c.out.cfxup2, &c.out.dfxup2,
                                &c.out.efxup2})
            for (int32_t k = 1; k <= c.nl; ++k) EXPECT_EQ((*a)(k), 0.0f);
        EXPECT_EQ(zkt().find("convective"), std::string::npos);
        EXPECT_EQ(prfwrf_save.iprcnv, 0);
    }
    {
        // Internal faces up to 1400 m over data that end at 1000 m.
        Convective cv({100, 300, 500, 700, 900, 1100, 1300});
        WrfCall& c = cv.c;
        for (int32_t i = 1; i <= c.nz; ++i) c.in.cfxup1(i) = 1.0f;
        testing::internal::CaptureStdout();
        c.run();
        testing::internal::GetCapturedStdout();
        // Faces 200..800 m lie in the data; face 1000 m is the data top,
        // where the flux is 0; the faces above halve it.
        EXPECT_NEAR(c.out.cfxup1(4), 1.0f, 1e-4f);
        for (int32_t k = 6; k <= c.nl; ++k)
            EXPECT_FLOAT_EQ(c.out.cfxup1(k), 0.5f * c.out.cfxup1(k - 1)) << k;
        for (int32_t k = 2; k <= c.nl; ++k) EXPECT_TRUE(std::isfinite(c.out.ww(k)));
    }
}

// Dumps during the first ten calls only, convective dumps for the first ten
// calls with fluxes; the profile dump in its layout.
TEST_F(PrfwrfTest, DumpCounters) {
    Convective cv({100, 300});
    WrfCall& c = cv.c;
    for (int32_t i = 1; i <= c.nz; ++i) c.in.cfxup1(i) = 1.0f;
    for (int n = 0; n < 15; ++n) c.run();
    const std::string z = zkt();
    EXPECT_EQ(prftest::count_of(z, "Entered PRFwrf with icall="), 10);
    EXPECT_EQ(prftest::count_of(z, "Input convective fluxes:"), 10);
    EXPECT_EQ(prftest::count_of(z, "Output profile:\n"), 10);
    EXPECT_NE(z.find("\n    k          phalf          zhalf           thet           temp"
                     "             tv              q             rh              u"
                     "              v         w_full\n"),
              std::string::npos);
    EXPECT_NE(z.find("\nmu (Pa)=    98061.6    \n"), std::string::npos);
    EXPECT_EQ(prfwrf_save.icall, 15);
    EXPECT_EQ(prfwrf_save.iprcnv, 15);
}

// A WRF period written by the test writer becomes profiles on the internal
// eta levels: dry-mass pressures, ambient temperature and inverse density of
// the isothermal column, mass-coupled winds in grid units per minute, and
// convective fluxes whose budget closes on every internal layer.
TEST_F(PrfwrfTest, WrittenPeriodBecomesProfiles) {
    testsupport::Atmosphere atm;
    atm.temp = 280.0f;
    atm.psfc = 1000.0f;
    atm.u = 4.0f;
    atm.v = 3.0f;
    testsupport::WrfOptions opt;
    opt.mass_coupled = opt.deep = opt.shallow = true;
    std::vector<float> full;
    for (int i = 1; i <= 30; ++i) full.push_back(1.0f - 0.02f * static_cast<float>(i));
    const int32_t nz = static_cast<int32_t>(full.size());
    const testsupport::MetFile f = testsupport::wrf_case(10, 6, atm, opt, full);

    // Internal levels: the data half levels below the top layer.
    const int32_t nl = nz - 1;
    Array<float> zsg(nl), zsg_full, dzsg_full;
    for (int32_t k = 1; k <= nl; ++k)
        zsg(k) = 0.5f * ((k == 1 ? 1.0f : full[k - 2]) + full[k - 1]);
    compute_zsgfull(zsg, nl, zsg_full, dzsg_full);
    const prftest::ConvertedPeriod cp = prftest::convert_written(
        f, testing::TempDir() + "/wrf_" + std::to_string(::getpid()) + ".bin", 20000.0f, zsg, nl, zsg_full, dzsg_full, 2);
    reopen();
    ASSERT_TRUE(cp.fluxflg);
    ASSERT_TRUE(cp.deepflg);
    ASSERT_TRUE(cp.shallflg);
    const float mu = testsupport::wrf_column_mass(atm, opt.ptop);
    const float q = 0.5f * 0.622f;  // specific humidity times p / es
    for (int32_t j = 1; j <= cp.ny; ++j)
        for (int32_t i = 1; i <= cp.nx; ++i) {
            for (int32_t k = 1; k <= nl; ++k) {
                const float ptrue = mu * zsg(k) / 100.0f + opt.ptop;
                ASSERT_NEAR(metval.p(i, j, k, 1, 1), ptrue, 1e-3f) << i << " " << j << " " << k;
                const float qk = q * std::exp(21.4f - 5351.0f / atm.temp) / ptrue;
                EXPECT_NEAR(metval.a(i, j, k, 1, 1), atm.temp * (1.0f + 0.61f * qk), 0.01f) << k;
                EXPECT_NEAR(metval.tlrams(i, j, k, 1, 1), kRd * atm.temp / (100.0f * ptrue),
                            1e-5f)
                    << k;
                EXPECT_NEAR(metval.q(i, j, k, 1, 1), 0.5f, 1e-3f) << k;
                EXPECT_NEAR(metval.u(i, j, k, 1, 1), atm.u * 60.0f / 50000.0f, 1e-6f) << k;
                EXPECT_NEAR(metval.v(i, j, k, 1, 1), atm.v * 60.0f / 50000.0f, 1e-6f) << k;
                // Internal layer tops are the data full levels.
                EXPECT_NEAR(metval.cfxup1(i, j, k, 1, 1), testsupport::wrf_updraft(k, nz), 2e-4f)
                    << k;
                EXPECT_NEAR(metval.cfxdn1(i, j, k, 1, 1), -0.5f * testsupport::wrf_updraft(k, nz),
                            2e-4f)
                    << k;
                EXPECT_NEAR(metval.cfxup2(i, j, k, 1, 1),
                            0.25f * testsupport::wrf_updraft(k, nz), 2e-4f)
                    << k;
            }
            auto at = [&](Array<float, 5>& a, int32_t k) { return a(i, j, k, 1, 1); };
            for (int32_t k = 2; k <= nl; ++k) {
                const float deep = (at(metval.cfxup1, k) - std::fabs(at(metval.cfxdn1, k))) -
                                   (at(metval.cfxup1, k - 1) - std::fabs(at(metval.cfxdn1, k - 1))) +
                                   at(metval.dfxup1, k) + at(metval.dfxdn1, k) +
                                   at(metval.efxup1, k) + at(metval.efxdn1, k);
                const float shallow = at(metval.cfxup2, k) - at(metval.cfxup2, k - 1) +
                                      at(metval.dfxup2, k) + at(metval.efxup2, k);
                EXPECT_NEAR(deep, 0.0f, 2e-4f) << k;
                EXPECT_NEAR(shallow, 0.0f, 1e-4f) << k;
            }
        }
}

}  // namespace
}  // namespace karv
