// The column driver on small synthetic sub-grids: unit conversion, the
// values it stores or leaves, the mass budgets and its failures.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "prffix.h"
#include "profiles/prfcom.h"
#include "profiles/remap.h"
#include "profiles/stbcom.h"

using namespace karv;
using namespace prffix;

namespace {

constexpr double kRd = 287.04, kG = 9.80616;

struct PrfcomTest : ::testing::Test {
    static constexpr int nx = 4, ny = 3, nz = 6, nl = 5;
    MessageFile msg;
    metval_t mv;
    Array<float> zsg = levels({10, 100, 500, 2000, 6000}, 20000.0f);
    Array<float> zfull{Dim(0, nl)}, dzfull{Dim(0, nl)};
    const float sig[nz] = {0.995f, 0.98f, 0.9f, 0.7f, 0.5f, 0.4f};
    bool vmix = true;
    int32_t kmixd = 1500;

    void SetUp() override {
        remap_reset_notices();
        module_defgrid.reset();
        gset& g = grid(1, 1);
        g.model_id = "TEST";
        g.number = 1;
        g.nz = nz + 1;
        g.size = 10.0f;
        mset& d = drec(1, 1);
        d.z_flag = 1;
        d.height[0] = 1.0f;
        for (int k = 1; k <= nz; ++k) {
            d.height[k] = sig[k - 1];
            d.wflg[k - 1] = d.rflg[k - 1] = true;
        }
        d.prss = d.tflg = d.uflg = true;
        d.kbls = 2;
        d.kblt = 2;
        alloc_metval(mv, nx, ny, nz);
        mv.gx.fill(10000.0f);
        mv.gy.fill(10000.0f);
        mv.z0.fill(0.1f);
        mv.u.fill(10.0f);
        mv.a.fill(288.0f);
        mv.q.fill(50.0f);
        mv.p0.fill(1000.0f);
        mv.t0.fill(288.0f);
        mv.u0.fill(10.0f);
        mv.zi.fill(-5.0f);
        mv.zloc.fill(-7.0f);
        mv.e.fill(-3.0f);
        mv.h.fill(-4.0f);
        mv.x.fill(-6.0f);
        mv.tl.fill(-8.0f);
        mv.sigw.fill(-9.0f);
        mv.hm.fill(-10.0f);
        mv.xm.fill(-11.0f);
        mv.dmass.fill(-12.0f);
    }
    void run(int32_t ks = 1) {
        prfcom(0.0f, 0.0f, 1, 1, 2, mv, ks, nx, ny, nz, 20000.0f, zsg, nl, zfull, dzfull, vmix, kmixd, 0,
               0, 1.0f, false, false, false, 1);
    }
};

// An isothermal 288 K sigma column with 1000 hPa at the ground, on every
// column, in the model's units.
TEST_F(PrfcomTest, IsothermalColumnsInModelUnits) {
    run();
    const double H = kRd * 288.0 / kG;
    for (int j = 1; j <= ny; ++j)
        for (int i = 1; i <= nx; ++i)
            for (int k = 1; k <= nl; ++k) {
                const double z = (1.0 - zsg(k)) * 20000.0;
                const double p = 1000.0 * std::exp(-z / H);
                SCOPED_TRACE(testing::Message() << i << " " << j << " " << k);
                EXPECT_NEAR(mv.p(i, j, k, 1, 1), p, 2e-5 * p);
                EXPECT_NEAR(mv.d(i, j, k, 1, 1), 100.0 * p / (kRd * 288.0), 3e-5);
                EXPECT_NEAR(mv.t(i, j, k, 1, 1), 288.0 * std::pow(1000.0 / p, 0.286), 3e-3);
                EXPECT_FLOAT_EQ(mv.a(i, j, k, 1, 1), 288.0f);
                EXPECT_NEAR(mv.u(i, j, k, 1, 1), 10.0f * 60.0f / 10000.0f, 1e-6);
                EXPECT_EQ(mv.w(i, j, k, 1, 1), 0.0f);
                EXPECT_NEAR(mv.q(i, j, k, 1, 1), 0.5f, 1e-6);
                // Uniform wind over flat terrain: no mass budget.
                EXPECT_NEAR(mv.dmass(i, j, k, 1, 1), 0.0f, 1e-6);
                // Nothing fills TL, sigma-w or the mixing coefficient here.
                EXPECT_EQ(mv.tl(i, j, k, 1, 1), 0.0f);
                EXPECT_EQ(mv.sigw(i, j, k, 1, 1), 0.0f);
                EXPECT_EQ(mv.hm(i, j, k, 1, 1), 0.0f);
                EXPECT_GE(mv.x(i, j, k, 1, 1), 0.0f);
                EXPECT_GE(mv.e(i, j, k, 1, 1), 0.0f);
            }
    // xm is zero over the whole section, the other slot untouched.
    for (int k = 1; k <= nz; ++k) EXPECT_EQ(mv.xm(nx, ny, k, 1, 1), 0.0f);
    EXPECT_EQ(mv.xm(1, 1, 1, 2, 1), -11.0f);
    EXPECT_FLOAT_EQ(mv.zi(2, 2, 1, 1), 1500.0f);
    EXPECT_EQ(mv.zloc(2, 2, 1, 1), -999.0f);
    // u* against the wind, in grid units per minute.
    EXPECT_NEAR(mv.uf(2, 2, 1, 1), -0.707107f * stbcom.fvel * 60.0f / 10000.0f, 1e-9);
}

// Without mixing the stability fields, e and h keep their entry values; x
// holds zero.
TEST_F(PrfcomTest, WithoutMixing) {
    vmix = false;
    mv.uf.fill(1.5f);
    mv.sf.fill(2.5f);
    mv.ss.fill(3.5f);
    run();
    EXPECT_EQ(mv.zi(1, 1, 1, 1), -5.0f);
    EXPECT_EQ(mv.zloc(1, 1, 1, 1), -7.0f);
    EXPECT_EQ(mv.uf(1, 1, 1, 1), 1.5f);
    EXPECT_EQ(mv.sf(1, 1, 1, 1), 2.5f);
    EXPECT_EQ(mv.ss(1, 1, 1, 1), 3.5f);
    EXPECT_EQ(mv.e(1, 1, 1, 1, 1), -3.0f);
    EXPECT_EQ(mv.h(1, 1, 1, 1, 1), -4.0f);
    EXPECT_EQ(mv.x(1, 1, 1, 1, 1), 0.0f);
    EXPECT_EQ(mv.hm(1, 1, 1, 1, 1), 0.0f);
    EXPECT_EQ(mv.tl(1, 1, 1, 1, 1), 0.0f);
}

// Zero TKE values take the lowest positive value of their column before the
// remap (turbulence method 4 keeps the remapped data).
TEST_F(PrfcomTest, ZeroTkeFilledFromTheLowestPositive) {
    drec(1, 1).tken = true;
    drec(1, 1).kblt = 4;
    const float tke[nz] = {0.0f, 0.8f, 0.0f, 0.5f, 0.0f, 0.2f};
    for (int j = 1; j <= ny; ++j)
        for (int i = 1; i <= nx; ++i)
            for (int k = 1; k <= nz; ++k) mv.e(i, j, k, 1, 1) = tke[k - 1];
    run();
    // Levels 1..4 (up to 2000 m) lie below data level 4 (about 2900 m).
    for (int k = 1; k <= 3; ++k) EXPECT_NEAR(mv.e(2, 2, k, 1, 1), 0.8f, 1e-6) << k;
    EXPECT_GT(mv.e(2, 2, 4, 1, 1), 0.5f);
    EXPECT_LT(mv.e(2, 2, 4, 1, 1), 0.8f);
}

// Relative humidity is stored as a fraction limited to [0, 1].
TEST_F(PrfcomTest, HumidityLimited) {
    for (int i = 1; i <= nx; ++i)
        for (int k = 1; k <= nz; ++k) {
            mv.q(i, 1, k, 1, 1) = 130.0f;
            mv.q(i, 2, k, 1, 1) = -20.0f;
        }
    run();
    EXPECT_EQ(mv.q(1, 1, 3, 1, 1), 1.0f);
    EXPECT_EQ(mv.q(1, 2, 3, 1, 1), 0.0f);
}

// The heat-flux sign of " ETA" and "EDAS" data is reversed here: an upward
// flux in the data becomes a stable surface layer. Other data (ECMWF's
// reversal belongs to the record reader) keep the sign.
TEST_F(PrfcomTest, EtaHeatFluxSign) {
    drec(1, 1).kbls = 1;
    drec(1, 1).ustr = drec(1, 1).hflx = true;
    mv.hf.fill(150.0f);
    for (const char* id : {"TEST", " ETA", "EDAS", "ECMW", "ETA ", "NGM "}) {
        grid(1, 1).model_id = id;
        mv.uf.fill(0.3f);
        run();
        const bool reversed = std::string(id) == " ETA" || std::string(id) == "EDAS";
        if (reversed)
            EXPECT_GT(stbcom.slen, 0.0f) << id;
        else
            EXPECT_LT(stbcom.slen, 0.0f) << id;
    }
}

// Staggered RAMS winds: the mean of the two cell sizes around the wind
// point, the cell's own size in the last column and row.
TEST_F(PrfcomTest, RamsWindFactors) {
    grid(1, 1).model_id = "RAMS";
    mset& d = drec(1, 1);
    d.z_flag = 3;
    d.shgt = true;
    const float hts[nz] = {50, 200, 800, 3000, 8000, 12000};
    for (int k = 1; k <= nz; ++k) d.height[k] = hts[k - 1];
    for (int j = 1; j <= ny; ++j)
        for (int i = 1; i <= nx; ++i) {
            mv.gx(i, j, 1) = 1000.0f * i;
            mv.gy(i, j, 1) = 2000.0f * j;
            for (int k = 1; k <= nz; ++k) {
                mv.p(i, j, k, 1, 1) = 1000.0f - 0.06f * hts[k - 1];
                mv.u(i, j, k, 1, 1) = 1.0f;
                mv.v(i, j, k, 1, 1) = 1.0f;
            }
        }
    run();
    for (int i = 1; i <= nx; ++i) {
        const float fx = i < nx ? 120.0f / (1000.0f * (2 * i + 1)) : 60.0f / (1000.0f * i);
        EXPECT_NEAR(mv.u(i, 2, 3, 1, 1), fx, 1e-6) << i;
    }
    for (int j = 1; j <= ny; ++j) {
        const float fy = j < ny ? 120.0f / (2000.0f * (2 * j + 1)) : 60.0f / (2000.0f * j);
        EXPECT_NEAR(mv.v(2, j, 3, 1, 1), fy, 1e-6) << j;
    }
    // The budget leaves the first row and column at zero.
    for (int k = 1; k <= nl; ++k) {
        EXPECT_EQ(mv.dmass(1, 2, k, 1, 1), 0.0f);
        EXPECT_EQ(mv.dmass(3, 1, k, 1, 1), 0.0f);
    }
}

// A zero cell size takes the size one row below; in the first row the first
// size above it.
TEST_F(PrfcomTest, ZeroCellSizes) {
    mv.gx(2, 1, 1) = 0.0f;
    mv.gx(3, 2, 1) = 0.0f;
    mv.gx(3, 1, 1) = 5000.0f;
    run();
    EXPECT_EQ(mv.gx(2, 1, 1), 10000.0f);
    EXPECT_EQ(mv.gx(3, 2, 1), 5000.0f);
    EXPECT_NEAR(mv.u(3, 2, 1, 1, 1), 10.0f * 60.0f / 5000.0f, 1e-6);
    EXPECT_TRUE(std::isfinite(mv.uf(2, 1, 1, 1)));
}

// The spare header value is the top of sigma data on conformal and
// latitude-longitude grids, but the second true latitude on grids of the
// projection module, where the sigma levels have no offset. A wind that
// grows with the data level shows where the levels were placed.
TEST_F(PrfcomTest, SigmaTopNotTakenFromAProjectionModuleGrid) {
    auto winds_with = [&](float dummy, bool module) {
        SetUp();
        gset& g = grid(1, 1);
        g.dummy = dummy;
        for (double& b : g.gbase) b = module ? -999.99 : 0.0;
        for (int k = 1; k <= nz; ++k) mv.u(2, 2, k, 1, 1) = 5.0f + 2.0f * static_cast<float>(k);
        run();
        std::vector<float> u;
        for (int k = 1; k <= nl; ++k) u.push_back(mv.u(2, 2, k, 1, 1));
        return u;
    };
    const std::vector<float> plain = winds_with(0.0f, false);
    EXPECT_EQ(winds_with(40.0f, true), plain);
    EXPECT_NE(winds_with(40.0f, false), plain);
}

// GEOS data without surface pressure: the tavg surface pressure handed to
// the column is a copy of muu, which keeps its value; p0 is filled.
TEST_F(PrfcomTest, GeosColumnsLeaveMuuAlone) {
    grid(1, 1).model_id = " GEO";
    mset& d = drec(1, 1);
    d.zflg = true;
    d.prss = false;
    vmix = false;
    for (int j = 1; j <= ny; ++j)
        for (int i = 1; i <= nx; ++i)
            for (int k = 1; k <= nz; ++k) {
                mv.p(i, j, k, 1, 1) = 1013.0f * sig[k - 1];
                mv.e(i, j, k, 1, 1) = 50.0f;                    // tavg humidity (percent)
                mv.h(i, j, k, 1, 1) = 1013.0f * sig[k - 1];     // tavg pressure
                mv.x(i, j, k, 1, 1) = 288.0f;                   // tavg temperature
            }
    mv.muu.fill(12345.0f);
    testing::internal::CaptureStdout();
    run();
    testing::internal::GetCapturedStdout();
    for (int j = 1; j <= ny; ++j)
        for (int i = 1; i <= nx; ++i) {
            EXPECT_EQ(mv.muu(i, j, 1, 1), 12345.0f) << i << " " << j;
            EXPECT_NEAR(mv.p0(i, j, 1, 1), 1013.0f, 1e-3f);
        }
    EXPECT_NEAR(mv.u(2, 2, 2, 1, 1), 10.0f * 60.0f / 10000.0f, 1e-6);
}

TEST_F(PrfcomTest, UnknownVerticalTypeOrTurbulenceMethodStops) {
    drec(1, 1).z_flag = 5;
    std::string out;
    StopRequest r = expect_stop([&] { run(); }, out);
    EXPECT_EQ(r.code, 900);
    EXPECT_EQ(out, "*ERROR* prfcom: no vertical data remapping\n Unknown vertical type: 5\n");
    drec(1, 1).z_flag = 1;
    drec(1, 1).kblt = 7;
    // The first column is remapped (here with its extrapolation notice) and
    // analysed before its turbulence method is found undefined.
    zsg = levels({10, 100, 500, 2000, 12000}, 20000.0f);
    open_text_out(funits::kMessage, msg.path);  // the stop above closed it
    r = expect_stop([&] { run(); }, out);
    EXPECT_EQ(r.code, 900);
    EXPECT_EQ(out, "*ERROR* prfcom: turbulence method undefined\n Unknown selection: 7\n");
    EXPECT_NE(msg.text().find(" NOTICE prfsig: extrapolation from level (k,m): 5 "), std::string::npos);
    drec(1, 1).kblt = 2;
    r = expect_stop([&] {
        prfcom(0.0f, 0.0f, 1, 1, nl + 1, mv, 1, nx, ny, nz, 20000.0f, zsg, nl, zfull, dzfull, true,
               kmixd, 0, 0, 1.0f, false, false, false, 1);
    }, out);
    EXPECT_EQ(r.code, 900);
    drec(1, 1).kblt = 7;
    // Without mixing the turbulence method is not used.
    vmix = false;
    run();
}

#if !defined(__SANITIZE_ADDRESS__)
// A work group that cannot be had names itself on standard output and ends
// the run with code 900: under an address-space limit just above what the
// process holds, the sub-grid's mass-flux fields of the last group fail.
void convert_under_limit() {
    constexpr int nx = 300, ny = 300, nz = 5;
    module_defgrid.reset();
    gset& g = grid(1, 1);
    g.model_id = "TEST";
    g.number = 1;
    g.nz = nz + 1;
    mset& d = drec(1, 1);
    d.z_flag = 1;
    d.height[0] = 1.0f;
    for (int k = 1; k <= nz; ++k) d.height[k] = 1.0f - 0.1f * static_cast<float>(k);
    d.prss = d.tflg = d.uflg = true;
    d.kblt = 2;
    metval_t mv;
    for (Array<float, 5>* a : {&mv.u, &mv.v, &mv.w, &mv.a, &mv.p, &mv.q, &mv.t, &mv.d, &mv.tl, &mv.sigw,
                               &mv.x, &mv.dmass, &mv.hm, &mv.xm})
        a->allocate(nx, ny, nz, 1, 1);
    for (Array<float, 4>* a : {&mv.p0, &mv.u0, &mv.v0, &mv.t0}) a->allocate(nx, ny, 1, 1);
    for (Array<float, 3>* a : {&mv.gx, &mv.gy, &mv.z0, &mv.zt}) a->allocate(nx, ny, 1);
    mv.gx.fill(10000.0f);
    mv.gy.fill(10000.0f);
    mv.a.fill(288.0f);
    mv.p0.fill(1000.0f);
    Array<float> zsg = levels({10, 100, 500, 2000, 6000}, 20000.0f), zfull(Dim(0, nz)), dzfull(Dim(0, nz));
    testing::internal::CaptureStdout();
    // The limit: what the process holds now and 768 kB more, less than one
    // mass-flux field (1.8 MB).
    long vm_kb = 0;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmSize:", 0) == 0) vm_kb = std::stol(line.substr(7));
    struct rlimit lim;
    lim.rlim_cur = lim.rlim_max = static_cast<rlim_t>(vm_kb + 768) * 1024;
    setrlimit(RLIMIT_AS, &lim);
    int code = 0;
    try {
        prfcom(0.0f, 0.0f, 1, 1, 2, mv, 1, nx, ny, nz, 20000.0f, zsg, nz, zfull, dzfull, false, 0, 0, 0,
               1.0f, false, false, false, 1);
    } catch (const StopRequest& r) {
        code = r.code;
    }
    const std::string out = testing::internal::GetCapturedStdout();
    std::fprintf(stderr, "[%s]", out.c_str());
    std::_Exit(code % 256);
}

TEST(PrfcomDeathTest, AllocationFailureNamesItsGroup) {
    EXPECT_EXIT(convert_under_limit(), ::testing::ExitedWithCode(900 % 256),
                // Which group meets the limit first depends on the allocator.
                "\\[\\*ERROR\\* prfcom: memory allocation - [a-z0-9 ]+\n\\]");
}
#endif

// Mass budgets of every variant on a uniform wind and on solid-body
// rotation over flat terrain: zero.
struct BudgetTest : ::testing::Test {
    static constexpr int nx = 6, ny = 5, nl = 4;
    metval_t mv;
    Array<float> zsg = col({0.99f, 0.95f, 0.85f, 0.7f});
    Array<float, 3> umf{nx, ny, nl}, vmf{nx, ny, nl}, wmf{nx, ny, nl};
    void SetUp() override {
        alloc_metval(mv, nx, ny, nl);
        mv.gx.fill(10000.0f);
        mv.gy.fill(10000.0f);
        mv.zt.fill(0.0f);
        mv.p0.fill(1000.0f);
        mv.t0.fill(1000.0f * 0.3483835f / 1.1f);
        mv.d.fill(1.1f);
        mv.mu.fill(9.0e4f);
        mv.muu.fill(9.0e4f);
        mv.muv.fill(9.0e4f);
    }
    void wind(int kind) {
        for (int k = 1; k <= nl; ++k)
            for (int j = 1; j <= ny; ++j)
                for (int i = 1; i <= nx; ++i) {
                    float u = 0.3f, v = -0.2f;
                    if (kind == 1) {
                        u = -0.01f * (j - 3);
                        v = 0.01f * (i - 3);
                    }
                    if (kind == 2) {
                        u = 0.002f * i;
                        v = 0.0f;
                    }
                    mv.u(i, j, k, 1, 1) = u;
                    mv.v(i, j, k, 1, 1) = v;
                    mv.w(i, j, k, 1, 1) = 0.0f;
                    umf(i, j, k) = u * 10000.0f / 60.0f;
                    vmf(i, j, k) = v * 10000.0f / 60.0f;
                    wmf(i, j, k) = 0.0f;
                }
    }
};

TEST_F(BudgetTest, ZeroForUniformWindAndRotation) {
    for (int kind : {0, 1}) {
        for (int variant = 0; variant < 4; ++variant) {
            wind(kind);
            mv.dmass.fill(0.0f);
            if (variant == 0) prfcom_budget(nx, ny, nl, 20000.0f, zsg, false, true, mv, 1, 1, umf, vmf, wmf);
            if (variant == 1) prfcom_budget_rams(nx, ny, nl, 20000.0f, zsg, 10.0f, mv, 1, 1, umf, vmf, wmf);
            if (variant == 2) prfcom_budget_wrf(nx, ny, nl, 20000.0f, zsg, 1, mv, 1, 1, umf, vmf, wmf);
            if (variant == 3) prfcom_budget_wrf(nx, ny, nl, 20000.0f, zsg, 2, mv, 1, 1, umf, vmf, wmf);
            for (int k = 1; k <= nl; ++k)
                for (int j = 1; j <= ny; ++j)
                    for (int i = 1; i <= nx; ++i)
                        EXPECT_NEAR(mv.dmass(i, j, k, 1, 1), 0.0f, 1e-6)
                            << kind << " " << variant << " " << i << j << k;
        }
    }
}

// A linear divergence alpha per minute gives alpha above the first level and
// half of it in the first layer (the ground carries no horizontal flux).
TEST_F(BudgetTest, GenericBudgetOfALinearDivergence) {
    wind(2);
    prfcom_budget(nx, ny, nl, 20000.0f, zsg, false, true, mv, 1, 1, umf, vmf, wmf);
    EXPECT_NEAR(mv.dmass(3, 3, 1, 1, 1), 0.001f, 1e-6);
    for (int k = 2; k <= nl; ++k) EXPECT_NEAR(mv.dmass(3, 3, k, 1, 1), 0.002f, 1e-6) << k;
    // Without a surface temperature the level-1 temperature stands in.
    mv.t0.fill(0.0f);
    mv.a.fill(1000.0f * 0.3483835f / 1.1f);
    prfcom_budget(nx, ny, nl, 20000.0f, zsg, false, false, mv, 1, 1, umf, vmf, wmf);
    EXPECT_NEAR(mv.dmass(3, 3, 1, 1, 1), 0.001f, 1e-6);
}

}  // namespace
