// GEOS columns: synthetic columns with closed-form truths (isothermal
// hypsometric pressures, winds linear in height), the field-set checks, the
// surface pressure without data, and the run counters of dumps and notices.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/records.h"
#include "common/stop.h"
#include "common/streams.h"
#include "prf_testing.h"
#include "profiles/prfgeo.h"

namespace karv {
namespace {

constexpr float kG = 9.80616f;
constexpr float kRd = 287.04f;

// The flags and surface values of one call, with defaults for a column
// that carries everything.
struct GeoCall {
    bool vmix = true, tken = false, velv = false, zflg = true, qflg = false, uflg = true,
         tflg = true, pflg = true, dzdt = true;
    float zsfc = 0.0f, p0 = 1013.0f, u0 = 0.0f, v0 = 0.0f, t0 = 250.0f, z0 = 0.1f,
          ap0 = 1013.0f;
    float zmdl = 25000.0f;
    column_data in;
    column_levels out;
    Array<float> zsg;
    int32_t nz = 0, nl = 0;

    void levels(const std::vector<float>& heights) {
        nl = static_cast<int32_t>(heights.size());
        zsg.allocate(nl);
        for (int32_t k = 1; k <= nl; ++k) zsg(k) = 1.0f - heights[k - 1] / (zmdl - zsfc);
        prftest::alloc_levels(out, nl);
    }
    void data(int32_t n) {
        nz = n;
        prftest::alloc_data(in, nz);
        for (int32_t i = 1; i <= nz; ++i) in.psg(i) = 1.0f;
    }
    void run() {
        prfgeo(vmix, tken, velv, zflg, qflg, uflg, tflg, pflg, dzdt, zsfc, p0, u0, v0, t0, z0,
               ap0, nz, in, nl, zmdl, zsg, out);
    }
};

class PrfgeoTest : public prftest::MessageFiles {
protected:
    PrfgeoTest() : MessageFiles("prfgeo") {}
    void SetUp() override {
        MessageFiles::SetUp();
        prfgeo_save = prfgeo_save_t{};
    }
};

// Isothermal column without level heights (tavg temperatures and humidity in
// the extra columns): the hypsometric heights make ln p linear in height, so
// the remapped pressure is p0 exp(-g z / (Rd T)) at every level inside the
// data; above, the temperature holds and the pressure steps hydrostatically.
TEST_F(PrfgeoTest, IsothermalColumnFollowsHypsometricEquation) {
    const float temp = 250.0f;
    const std::vector<float> pres = {1000, 900, 800, 700, 600, 500};
    GeoCall c;
    c.levels({10, 50, 100, 500, 1000, 2000, 3000, 5000, 7000, 9000});
    c.data(static_cast<int32_t>(pres.size()));
    for (int32_t i = 1; i <= c.nz; ++i) {
        c.in.p(i) = pres[i - 1];
        c.in.t(i) = temp;
        c.in.q(i) = 40.0f;
        c.in.e(i) = 60.0f;  // tavg humidity (percent)
        c.in.h(i) = pres[i - 1];
        c.in.x(i) = temp;  // tavg temperature
        c.in.u(i) = 3.0f * static_cast<float>(i);
        c.in.v(i) = -1.0f;
        c.in.w(i) = 0.01f;  // dz/dt, m/s
    }
    c.run();
    const float scale = kRd * temp / kG;
    const float ztop = scale * std::log(1013.0f / 500.0f);
    for (int32_t k = 1; k <= c.nl; ++k) {
        const float zk = (1.0f - c.zsg(k)) * c.zmdl;
        EXPECT_NEAR(c.out.zz(k), zk, 1e-3f * zk) << k;
        EXPECT_FLOAT_EQ(c.out.aa(k), temp) << k;
        if (zk <= ztop) {
            const float ptrue = 1013.0f * std::exp(-zk / scale);
            EXPECT_NEAR(c.out.pp(k), ptrue, 2e-5f * ptrue) << k;
            const float rho = 100.0f * ptrue / (kRd * temp);
            EXPECT_NEAR(c.out.den(k), rho, 2e-5f * rho) << k;
            EXPECT_NEAR(c.out.tt(k), temp * std::pow(1000.0f / ptrue, 0.286f), 5e-3f) << k;
            EXPECT_NEAR(c.out.rh(k), 0.40f, 1e-6f) << k;
        } else {
            // Hydrostatic step with the density of the level below.
            const float zb = (1.0f - c.zsg(k - 1)) * c.zmdl;
            EXPECT_NEAR(c.out.pp(k), c.out.pp(k - 1) * (1.0f - (zk - zb) / scale),
                        1e-4f * c.out.pp(k))
                << k;
            EXPECT_FLOAT_EQ(c.out.tt(k), c.out.tt(k - 1)) << k;
        }
    }
    // The tavg levels sit at the same hypsometric heights: the winds are
    // linear in height between them (from u0 = 0 at the ground), and held
    // above the top.
    std::vector<float> zlev(pres.size() + 1, 0.0f);
    for (size_t i = 0; i < pres.size(); ++i) zlev[i + 1] = scale * std::log(1013.0f / pres[i]);
    for (int32_t k = 1; k <= c.nl; ++k) {
        const float zk = (1.0f - c.zsg(k)) * c.zmdl;
        float utrue = k > 1 ? c.out.uu(k - 1) : 0.0f;  // held above the data
        for (size_t i = 1; i < zlev.size(); ++i) {
            if (zk <= zlev[i]) {
                const float f = (zk - zlev[i - 1]) / (zlev[i] - zlev[i - 1]);
                utrue = 3.0f * (static_cast<float>(i - 1) + f);
                break;
            }
        }
        EXPECT_NEAR(c.out.uu(k), utrue, 2e-3f) << k;
        if (zk > zlev.back()) {
            EXPECT_FLOAT_EQ(c.out.ww(k), 0.5f * c.out.ww(k - 1)) << k;
        } else if (zk > zlev[1]) {
            EXPECT_NEAR(c.out.ww(k), -0.01f / c.zmdl, 1e-10f) << k;
        }
    }
    const std::string msg = message();
    EXPECT_EQ(prftest::count_of(msg, " NOTICE prfgeo: extrapolation from inst level (k,m): 9 "), 1) << msg;
    EXPECT_EQ(prftest::count_of(msg, " NOTICE prfgeo: extrapolation from tavg level (k,m): 9 "), 1) << msg;
    EXPECT_EQ(prftest::count_of(msg, "Input data levels: 6    Internal Sigma levels: 10"), 2) << msg;
}

// Column with level heights: an internal level exactly at a data level
// takes that level's values; winds and dz/dt are linear in height.
TEST_F(PrfgeoTest, ColumnWithHeightsInterpolatesInHeight) {
    GeoCall c;
    c.zmdl = 8192.0f;  // every level height below is exact in binary
    c.zsfc = 0.0f;
    c.levels({64, 600, 1024, 2048});
    c.data(4);
    const std::vector<float> zinst = {300, 600, 1000, 2500};
    const std::vector<float> ztavg = {200, 600, 1200, 2600};
    for (int32_t i = 1; i <= 4; ++i) {
        c.in.p(i) = 1000.0f - 100.0f * static_cast<float>(i);
        c.in.t(i) = 280.0f - 5.0f * static_cast<float>(i);
        c.in.q(i) = 10.0f * static_cast<float>(i);
        c.in.e(i) = zinst[i - 1];
        c.in.h(i) = 990.0f - 100.0f * static_cast<float>(i);
        c.in.x(i) = ztavg[i - 1];
        c.in.u(i) = 1.0f + 0.01f * ztavg[i - 1];
        c.in.v(i) = 2.0f * static_cast<float>(i);
        c.in.w(i) = 0.002f * ztavg[i - 1];
    }
    c.u0 = 1.0f;
    c.run();
    // Level 2 is at 600 m, exactly data level 2 of both sets.
    EXPECT_FLOAT_EQ(c.out.pp(2), 800.0f);
    EXPECT_FLOAT_EQ(c.out.aa(2), 270.0f);
    EXPECT_FLOAT_EQ(c.out.rh(2), 0.20f);
    EXPECT_FLOAT_EQ(c.out.uu(2), 7.0f);
    EXPECT_FLOAT_EQ(c.out.vv(2), 4.0f);
    const float depth = c.zmdl;
    for (int32_t k = 1; k <= 4; ++k) {
        const float zk = (1.0f - c.zsg(k)) * depth;
        EXPECT_NEAR(c.out.uu(k), 1.0f + 0.01f * zk, 1e-5f) << k;
        EXPECT_NEAR(c.out.ww(k), -0.002f * zk / depth, 1e-9f) << k;
        EXPECT_FLOAT_EQ(c.out.zz(k), zk);
    }
    // Pressure is interpolated in ln p between 300 m (900 hPa) and 600 m.
    const float f = (64.0f - 0.0f) / 300.0f;
    EXPECT_NEAR(c.out.pp(1), std::exp(std::log(1013.0f) + f * (std::log(900.0f) - std::log(1013.0f))),
                1e-3f);
    EXPECT_EQ(message(), "");  // all levels inside the data: no notice
    EXPECT_NE(zkt().find("have_z=         T"), std::string::npos);
}

// Pressure tendencies become internal units with the inst-pass density.
TEST_F(PrfgeoTest, OmegaUsesDensityOfInstPass) {
    GeoCall c;
    c.dzdt = false;
    c.zmdl = 8192.0f;
    c.levels({600});
    c.data(2);
    const std::vector<float> z = {600, 1200};
    for (int32_t i = 1; i <= 2; ++i) {
        c.in.p(i) = 950.0f - 50.0f * static_cast<float>(i - 1);
        c.in.t(i) = 280.0f;
        c.in.q(i) = 50.0f;
        c.in.e(i) = z[i - 1];
        c.in.h(i) = c.in.p(i);
        c.in.x(i) = z[i - 1];
        c.in.w(i) = -0.01f;  // hPa/s
    }
    c.run();
    const float rho = 100.0f * 950.0f / (kRd * 280.0f);
    EXPECT_NEAR(c.out.den(1), rho, 1e-6f);
    EXPECT_NEAR(c.out.ww(1), 100.0f * -0.01f / (rho * kG * 8192.0f), 1e-10f);
}

// Both valid field sets are told apart by the largest zoraq value: above
// 200 it holds heights, at 200 or below humidity.
TEST_F(PrfgeoTest, HeightsOnlyAboveTwoHundred) {
    for (float zmax : {200.0f, 200.5f}) {
        prfgeo_save = prfgeo_save_t{};
        GeoCall c;
        c.t0 = 280.0f;
        c.levels({100, 150});
        c.data(2);
        for (int32_t i = 1; i <= 2; ++i) {
            c.in.p(i) = 1000.0f - 50.0f * static_cast<float>(i);
            c.in.t(i) = 280.0f;
            c.in.q(i) = 50.0f;
            c.in.h(i) = c.in.p(i);
            c.in.x(i) = zmax < 200.1f ? 280.0f : 150.0f * static_cast<float>(i) + 50.0f;
        }
        c.in.e(1) = zmax - 100.0f;
        c.in.e(2) = zmax;
        c.run();
        const std::string z = zkt();
        if (zmax <= 200.0f) {
            // Heights from the hypsometric equation with level 1 at 950 hPa.
            EXPECT_NE(z.find("have_z=         F"), std::string::npos);
            const float z1 = kRd * 280.0f / kG * std::log(1013.0f / 950.0f);
            EXPECT_NEAR(c.out.pp(1),
                        1013.0f * std::exp(-(100.0f / z1) * std::log(1013.0f / 950.0f)), 1e-2f);
        } else {
            // Level 1 of the inst set at 100.5 m, just above internal level 1.
            EXPECT_NE(z.find("have_z=         T"), std::string::npos);
            const float f = 100.0f / 100.5f;
            EXPECT_NEAR(c.out.pp(1),
                        std::exp(std::log(1013.0f) + f * (std::log(950.0f) - std::log(1013.0f))),
                        1e-2f);
        }
        TearDown();
        SetUp();
    }
}

// Each invalid flag combination stops with its text after its line on
// standard output.
TEST_F(PrfgeoTest, InvalidFieldSetsStop) {
    struct Case {
        bool tken, velv, zflg;
        const char* line;
        const char* text;
    };
    const char* turb = "PRFGEO: unexpected .TRUE. for tken and/or velv";
    const char* turb_line =
        "PRFGEO: unexpected .TRUE. for tken and/or velv, conflicts with usage of e/h/x arrays";
    const Case cases[] = {
        {true, false, true, turb_line, turb},
        {false, true, true, turb_line, turb},
        {true, true, true, turb_line, turb},
        {true, false, false, turb_line, turb},
        {false, false, false, "PRFGEO: unexpected .FALSE. for ZFLG: pressure values are required",
         "PRFGEO: unexpected .FALSE. for ZFLG"},
    };
    for (const Case& cs : cases) {
        GeoCall c;
        c.levels({100});
        c.data(1);
        c.in.p(1) = 900.0f;
        c.in.t(1) = 280.0f;
        c.in.h(1) = 900.0f;
        c.in.x(1) = 280.0f;
        c.tken = cs.tken;
        c.velv = cs.velv;
        c.zflg = cs.zflg;
        testing::internal::CaptureStdout();
        std::string text;
        try {
            c.run();
        } catch (const StopRequest& s) {
            text = s.text;
        }
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(text, cs.text);
        EXPECT_EQ(out, std::string(cs.line) + "\n");
        reopen();  // the stop closed the message files
    }
    EXPECT_EQ(prfgeo_save.icall, 0);  // checks come before the call is counted
}

// Without surface pressure data both surface pressures are 1013 hPa
// reduced hypsometrically with the level-1 temperature.
TEST_F(PrfgeoTest, SurfacePressureWithoutData) {
    GeoCall c;
    c.pflg = false;
    c.zsfc = 500.0f;
    c.p0 = -1.0f;
    c.ap0 = -2.0f;
    c.levels({100, 200});
    c.data(2);
    for (int32_t i = 1; i <= 2; ++i) {
        c.in.p(i) = 900.0f - 100.0f * static_cast<float>(i);
        c.in.t(i) = 270.0f;
        c.in.q(i) = 50.0f;
        c.in.h(i) = c.in.p(i);
        c.in.x(i) = 270.0f;
    }
    c.run();
    const float ptrue = 1013.0f * std::exp(-kG * 500.0f / (kRd * 270.0f));
    EXPECT_NEAR(c.p0, ptrue, 1e-3f);
    EXPECT_EQ(c.p0, c.ap0);
}

// Dumps at calls 1, 100, 200 ... up to the 100th print call; the first
// dump in its fixed layout.
TEST_F(PrfgeoTest, DumpsAtPrintCallsOnly) {
    GeoCall c;
    c.zmdl = 8192.0f;
    c.levels({64, 600});
    c.data(2);
    const std::vector<float> z = {300, 1000};
    for (int32_t i = 1; i <= 2; ++i) {
        c.in.p(i) = 1000.0f - 100.0f * static_cast<float>(i);
        c.in.t(i) = 280.0f;
        c.in.q(i) = 50.0f;
        c.in.e(i) = z[i - 1];
        c.in.h(i) = c.in.p(i);
        c.in.x(i) = z[i - 1];
        c.in.u(i) = 5.0f;
    }
    c.run();
    const std::vector<std::string> first = prftest::lines_of(zkt());
    auto ra = [](const std::string& t, size_t w) { return std::string(w - t.size(), ' ') + t; };
    auto labels = [&](std::initializer_list<const char*> names) {
        std::string l;
        for (const char* n : names) l += ra(n, l.empty() ? 5 : 15);
        return l;
    };
    // General layout of width 15: fixed-point in 11 columns and four blanks.
    auto g = [&](const char* fixed) { return ra(fixed, 11) + "    "; };
    ASSERT_GE(first.size(), 10u);
    EXPECT_EQ(first[0], "Entered prfgeo with icall=       1 and flags for");
    EXPECT_EQ(first[1], "pressures (zflg)=         T");
    EXPECT_EQ(first[2], "p0 (pflg)=         T");
    EXPECT_EQ(first[6], "have_z=         T");
    EXPECT_EQ(first[7], "Input and derived sfc variables:");
    EXPECT_EQ(first[8], "zsfc=" + g("0.00000"));
    EXPECT_EQ(first[9], "p0 =" + g("1013.00"));
    const std::vector<std::string> want = {
        "Input profile:",
        labels({"k", "p", "zoraq", "z(agl)", "temp", "tv", "q", "rh"}),
        "    1" + g("900.000") + g("300.000") + g("300.000") + g("280.000") + g("280.000") +
            g("50.0000") + g("0.500000"),
        labels({"k", "ap", "azort(msl,K)", "az(agl)", "u", "v", "omega"}),
        "Output profile:",
        labels({"k", "pp", "zsg", "zz", "temp", "thetv", "rh", "u", "v", "w", "den"}),
    };
    for (const std::string& l : want)
        EXPECT_NE(std::find(first.begin(), first.end(), l), first.end()) << l;
    // An output row ends with the density; values below 0.1 take the
    // exponent form (w is 0 here).
    EXPECT_EQ(first.back().substr(0, 5), "    2");

    for (int32_t n = 2; n <= 10001; ++n) c.run();
    const std::string all = zkt();
    EXPECT_EQ(prftest::count_of(all, "Entered prfgeo with icall="), 100);
    EXPECT_NE(all.find("icall=     100 and"), std::string::npos);
    EXPECT_NE(all.find("icall=    9900 and"), std::string::npos);
    EXPECT_EQ(all.find("icall=   10000 and"), std::string::npos);
    EXPECT_EQ(all.find("icall=     101 and"), std::string::npos);
    EXPECT_EQ(prfgeo_save.icall, 10001);
    EXPECT_EQ(prfgeo_save.iprint, 101);
}

// At most two extrapolation notices in a run, from either pass.
TEST_F(PrfgeoTest, AtMostTwoNotices) {
    GeoCall c;
    c.zmdl = 8192.0f;
    c.levels({64, 600, 2048});
    c.data(2);
    const std::vector<float> zi = {300, 1000};
    const std::vector<float> za = {300, 3000};  // tavg data reach every level
    for (int32_t i = 1; i <= 2; ++i) {
        c.in.p(i) = 1000.0f - 100.0f * static_cast<float>(i);
        c.in.t(i) = 280.0f;
        c.in.q(i) = 50.0f;
        c.in.e(i) = zi[i - 1];
        c.in.h(i) = c.in.p(i);
        c.in.x(i) = za[i - 1];
    }
    for (int n = 0; n < 5; ++n) c.run();
    const std::string msg = message();
    EXPECT_EQ(prftest::count_of(msg, "NOTICE prfgeo"), 2);
    EXPECT_EQ(prftest::count_of(msg, "from inst level"), 2);
    EXPECT_EQ(prftest::count_of(msg, std::string(56, '-') + "\n"), 4);
    EXPECT_EQ(prfgeo_save.kflag, 2);
}

// Levels under the first data level are stored negative without a surface
// temperature (for the stability analysis); positive otherwise.
TEST_F(PrfgeoTest, NegativeHeightsBelowFirstLevel) {
    struct Case {
        bool tflg, vmix, negative;
    };
    for (const Case& cs : {Case{false, true, true}, Case{true, true, false}, Case{false, false, false}}) {
        GeoCall c;
        c.zmdl = 8192.0f;
        c.tflg = cs.tflg;
        c.vmix = cs.vmix;
        c.levels({64, 600});
        c.data(2);
        for (int32_t i = 1; i <= 2; ++i) {
            c.in.psg(i) = 0.99f;
            c.in.p(i) = 1000.0f - 100.0f * static_cast<float>(i);
            c.in.t(i) = 280.0f;
            c.in.q(i) = 50.0f;
            c.in.e(i) = 300.0f * static_cast<float>(i);
            c.in.h(i) = c.in.p(i);
            c.in.x(i) = 300.0f * static_cast<float>(i);
        }
        c.run();
        EXPECT_FLOAT_EQ(c.out.zz(1), cs.negative ? -64.0f : 64.0f);
        EXPECT_FLOAT_EQ(c.out.zz(2), 600.0f);
    }
}

// Without 10-m winds a zero roughness length still gives finite winds
// below the first level.
TEST_F(PrfgeoTest, LogLawWithZeroRoughness) {
    GeoCall c;
    c.uflg = false;
    c.z0 = 0.0f;
    c.zmdl = 8192.0f;
    c.levels({64, 600});
    c.data(2);
    for (int32_t i = 1; i <= 2; ++i) {
        c.in.p(i) = 1000.0f - 100.0f * static_cast<float>(i);
        c.in.t(i) = 280.0f;
        c.in.q(i) = 50.0f;
        c.in.e(i) = 300.0f * static_cast<float>(i);
        c.in.h(i) = c.in.p(i);
        c.in.x(i) = 300.0f * static_cast<float>(i);
        c.in.u(i) = 10.0f;
    }
    c.run();
    const float ulow = 10.0f * std::log(64.0f / 0.01f) / std::log(300.0f / 0.01f);
    EXPECT_TRUE(std::isfinite(c.out.uu(1)));
    EXPECT_NEAR(c.out.uu(1), ulow + (64.0f / 300.0f) * (10.0f - ulow), 1e-4f);
}

// The log-law wind is u(1) ln(z1 / z0) / ln(a1 / z0) in that order of
// operations (a column with heights over z = 0).
TEST_F(PrfgeoTest, LogLawWindInTheOrderWritten) {
    for (int n = 0; n < 60; ++n) {
        GeoCall c;
        c.uflg = false;
        c.zmdl = 8192.0f;
        c.levels({10, 600});
        c.data(2);
        const float a1 = 37.0f + 7.3f * static_cast<float>(n % 11), u1 = 1.3f + 0.61f * static_cast<float>(n);
        for (int32_t i = 1; i <= 2; ++i) {
            c.in.p(i) = 1000.0f - 100.0f * static_cast<float>(i);
            c.in.t(i) = 280.0f;
            c.in.q(i) = 50.0f;
            c.in.e(i) = i == 1 ? 250.0f : 1500.0f;
            c.in.h(i) = c.in.p(i);
            c.in.x(i) = i == 1 ? a1 : 1500.0f;
            c.in.u(i) = i == 1 ? u1 : 20.0f;
        }
        c.run();
        const float zk = (1.0f - c.zsg(1)) * c.zmdl;
        const float ulow = u1 * std::log(zk / 0.1f) / std::log(a1 / 0.1f);
        ASSERT_EQ(c.out.uu(1), ulow + zk / a1 * (u1 - ulow)) << n;
    }
}

// A GEOS period written by the test writer, of either field set, becomes
// profiles on the internal levels: the isothermal pressures, the winds in
// grid units per minute, the humidity as a fraction.
TEST_F(PrfgeoTest, WrittenPeriodBecomesProfiles) {
    testsupport::Atmosphere atm;
    atm.temp = 270.0f;
    atm.psfc = 1000.0f;
    atm.u = 6.0f;
    atm.v = -2.0f;
    const float zmdl = 20000.0f;
    const std::vector<float> heights = {10, 50, 150, 400, 1000, 2500, 5000, 8000, 12000};
    Array<float> zsg(static_cast<int64_t>(heights.size())), none_full(Dim(0, 9)), none_dz(9);
    for (size_t k = 0; k < heights.size(); ++k) zsg(static_cast<int64_t>(k + 1)) = 1.0f - heights[k] / zmdl;
    const int32_t nl = zsg.extent(0);
    const float scale = kRd * atm.temp / kG;
    for (bool with_heights : {true, false}) {
        const testsupport::MetFile f = testsupport::geos_case(
            10, 6, atm, with_heights, testsupport::default_level_values(1));
        const prftest::ConvertedPeriod cp = prftest::convert_written(
            f, testing::TempDir() + "/geos_" + std::to_string(::getpid()) + ".bin", zmdl, zsg, nl, none_full, none_dz, 1);
        reopen();
        EXPECT_TRUE(cp.fluxflg);
        for (int32_t j = 1; j <= cp.ny; ++j)
            for (int32_t i = 1; i <= cp.nx; ++i)
                for (int32_t k = 1; k <= nl; ++k) {
                    // Exact with the data's heights; without them the
                    // hypsometric heights are virtual (q about 0.002).
                    const float ptrue = atm.psfc * std::exp(-heights[k - 1] / scale);
                    ASSERT_NEAR(metval.p(i, j, k, 1, 1), ptrue, (with_heights ? 1e-4f : 5e-3f) * ptrue)
                        << with_heights << " " << i << " " << j << " " << k;
                    // Virtual temperature of the specific humidity.
                    EXPECT_NEAR(metval.a(i, j, k, 1, 1), atm.temp, 0.01f * atm.temp);
                    EXPECT_NEAR(metval.q(i, j, k, 1, 1), 0.5f, 2e-3f);
                    EXPECT_NEAR(metval.u(i, j, k, 1, 1), atm.u * 60.0f / 50000.0f, 1e-6f);
                    EXPECT_NEAR(metval.v(i, j, k, 1, 1), atm.v * 60.0f / 50000.0f, 1e-6f);
                    EXPECT_NEAR(metval.w(i, j, k, 1, 1), 0.0f, 1e-9f);
                    EXPECT_NEAR(metval.d(i, j, k, 1, 1), 100.0f * ptrue / (kRd * atm.temp),
                                0.01f * 100.0f * ptrue / (kRd * atm.temp));
                }
        // Surface pressure of the time-averaged levels as the data give it.
        EXPECT_NEAR(metval.muu(1, 1, 1, 1), atm.psfc, 0.05f);
    }
}

}  // namespace
}  // namespace karv
