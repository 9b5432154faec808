// Wind and mixed-layer-height errors as statistics over many elements: the
// stationary variance, the lag-one correlation of a motionless element, the
// correlation of adjacent levels, sigmas of 0 leaving the winds untouched;
// the order of the draws; WINDERR and ZIERR and their refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "common/random.h"
#include "run/program/runstate.h"
#include "run/program/winderr.h"
#include "run/run_fixture.h"

namespace karvtest {
namespace {

using karv::Array;
using karv::bset;
using karv::ErrorState;
using karv::windprof;

constexpr int32_t kSeed = 7;

// Sample variance and correlation.
struct Moments {
    double sxx = 0, syy = 0, sxy = 0, sx = 0, sy = 0;
    int n = 0;
    void add(double x, double y) {
        sx += x, sy += y, sxx += x * x, syy += y * y, sxy += x * y;
        ++n;
    }
    double var_x() const { return sxx / n - (sx / n) * (sx / n); }
    double var_y() const { return syy / n - (sy / n) * (sy / n); }
    double corr() const { return (sxy / n - sx / n * sy / n) / std::sqrt(var_x() * var_y()); }
};

struct Column {
    int32_t nlvl = 6;
    float gdis = 30000.0f;  // m per grid unit
    Array<float> dz, uerr, verr, uerr2, verr2, uut, vvt;
    Array<bset> metz;
    explicit Column(float gap = 100.0f) : dz(nlvl), uerr(nlvl), verr(nlvl), uerr2(nlvl), verr2(nlvl), uut(nlvl),
                                          vvt(nlvl), metz(nlvl) {
        for (int32_t k = 2; k <= nlvl; ++k) dz(k) = gap;
    }
    void perturb(const ErrorState& e, windprof& w, float dt, float d) {
        for (int32_t k = 1; k <= nlvl; ++k) metz(k) = bset{};
        karv::perturb_winds(e, metz, w, dz, nlvl, dt, d, gdis, gdis, kSeed, uerr, verr, uerr2, verr2, uut, vvt);
    }
    // The error (m/s) the winds got at level k: before and after the step.
    double before_u(int32_t k) const { return metz(k).uuprev * gdis / 60.0f; }
    double after_u(int32_t k) const { return metz(k).uunext * gdis / 60.0f; }
    double after_v(int32_t k) const { return metz(k).vvnext * gdis / 60.0f; }
};

ErrorState stats(float sig, float tl, float zcor, float hcor) {
    ErrorState e;
    e.siguverr = sig, e.tluverr = tl, e.zcorlen = zcor, e.horcorlen = hcor;
    e.sigzierr = 2.0f * sig, e.tlzierr = tl, e.horcorzilen = hcor;
    return e;
}

TEST(ErrorCorr, ClosedForms) {
    EXPECT_EQ(karv::error_corr(0.0f, 0.0f), 1.0f);
    EXPECT_EQ(karv::error_corr(0.0f, 3.0f), 1.0f);
    EXPECT_EQ(karv::error_corr(4.0f, 0.0f), 0.0f);
    EXPECT_NEAR(karv::error_corr(10.0f, 60.0f), 0.8465, 5e-5);
    EXPECT_FLOAT_EQ(karv::error_corr(50.0f, 100.0f), std::exp(-0.5f));
    EXPECT_EQ(karv::footprint_factor(-150.0f), 0.0f);
    EXPECT_FLOAT_EQ(karv::footprint_factor(25.0f), 1.25f);
}

// Many elements carried over several steps, moving or not: every level's
// error keeps the variance siguverr^2; a motionless element's error after a
// step correlates with the one before as exp(-|dt| / tluverr).
TEST(WindErrors, StationaryVarianceAndLagOneCorrelation) {
    karv::random_reset();
    const ErrorState e = stats(1.5f, 60.0f, 300.0f, 50.0f);
    const int n = 20000, steps = 3;
    const struct {
        float d;  // km per step
        float dt;
    } cases[] = {{0.0f, 10.0f}, {0.0f, -10.0f}, {20.0f, 10.0f}};
    for (const auto& c : cases) {
        Column col;
        std::vector<windprof> w(n);
        for (auto& p : w) karv::draw_wind_state(p, col.dz, col.nlvl, e.zcorlen, kSeed);
        std::vector<Moments> lag(col.nlvl + 1);
        Moments vvar;
        for (int s = 0; s < steps; ++s)
            for (int i = 0; i < n; ++i) {
                col.perturb(e, w[i], c.dt, c.d);
                if (s < steps - 1) continue;
                for (int32_t k = 1; k <= col.nlvl; ++k) lag[k].add(col.before_u(k), col.after_u(k));
                vvar.add(col.after_v(3), 0.0);
            }
        const double want = 1.5 * 1.5, tol = 4.0 * want * std::sqrt(2.0 / n);
        for (int32_t k = 1; k <= col.nlvl; ++k) {
            EXPECT_NEAR(lag[k].var_x(), want, tol) << c.d << " level " << k;
            EXPECT_NEAR(lag[k].var_y(), want, tol) << c.d << " level " << k;
            const double rho = std::exp(-std::fabs(c.dt) / 60.0) * (c.d == 0.0f ? 1.0 : std::exp(-c.d / 50.0));
            EXPECT_NEAR(lag[k].corr(), rho, 0.01) << c.d << " level " << k;
        }
        EXPECT_NEAR(vvar.var_x(), want, tol);
        if (c.d == 0.0f) {
            EXPECT_NEAR(lag[2].corr(), 0.8465, 0.01);
        }
    }
}

// Adjacent levels of a fresh profile correlate as exp(-dz / zcorlen): the
// starting state, and the errors of a step that keeps nothing of the past
// (time scale 0, an element that moved far beyond the path length).
TEST(WindErrors, AdjacentLevelsOfFreshProfiles) {
    karv::random_reset();
    const float gap = 150.0f, zcor = 400.0f;
    const double want = std::exp(-gap / zcor);
    const ErrorState e = stats(2.0f, 0.0f, zcor, 0.0f);
    const int n = 20000;
    Column col(gap);
    Moments start, step;
    for (int i = 0; i < n; ++i) {
        windprof w;
        karv::draw_wind_state(w, col.dz, col.nlvl, zcor, kSeed);
        start.add(w.u[2], w.u[3]);
        col.perturb(e, w, 10.0f, 5.0f);
        step.add(col.after_u(4), col.after_u(5));
    }
    EXPECT_NEAR(start.corr(), want, 0.01);
    EXPECT_NEAR(start.var_x(), 1.0, 0.04);
    EXPECT_NEAR(step.corr(), want, 0.01);
    EXPECT_NEAR(step.var_x(), 4.0, 0.16);
}

// Sigmas of 0: every wind keeps its bits (negative zeros included), and the
// element's state stays finite.
TEST(WindErrors, ZeroSigmaLeavesWindsBitIdentical) {
    const ErrorState e = stats(0.0f, 60.0f, 100.0f, 0.0f);
    Column col;
    windprof w;
    karv::draw_wind_state(w, col.dz, col.nlvl, 100.0f, kSeed);
    for (int32_t k = 1; k <= col.nlvl; ++k) {
        col.metz(k).uuprev = 0.37f * static_cast<float>(k);
        col.metz(k).uunext = -0.0f;
        col.metz(k).vvprev = -1.0e-3f;
        col.metz(k).vvnext = 12.5f;
    }
    const Array<bset> before = col.metz;
    for (int s = 0; s < 3; ++s) {
        karv::perturb_winds(e, col.metz, w, col.dz, col.nlvl, 10.0f, 3.0f, col.gdis, col.gdis, kSeed, col.uerr,
                            col.verr, col.uerr2, col.verr2, col.uut, col.vvt);
        for (int32_t k = 1; k <= col.nlvl; ++k)
            EXPECT_EQ(std::memcmp(&col.metz(k), &before(k), sizeof(bset)), 0) << k;
    }
    for (int32_t k = 0; k < col.nlvl; ++k) EXPECT_TRUE(std::isfinite(w.u[k]) && std::isfinite(w.v[k]));
    float z = 12.0f;
    ErrorState ez = e;
    ez.sigzierr = 0.0f;
    karv::perturb_zierr(ez, z, 10.0f, 0.0f, kSeed);
    EXPECT_FLOAT_EQ(z, 12.0f * std::exp(-10.0f / 60.0f));
}

// The mixed-layer-height error: variance sigzierr^2 and, motionless, the
// lag-one correlation exp(-|dt| / tlzierr).
TEST(ZiErrors, StationaryVarianceAndLagOneCorrelation) {
    karv::random_reset();
    ErrorState e;
    e.sigzierr = 30.0f, e.tlzierr = 60.0f, e.horcorzilen = 0.0f;
    const int n = 20000;
    Moments m;
    for (int i = 0; i < n; ++i) {
        float z = karv::gasdev(kSeed, e.sigzierr);
        karv::perturb_zierr(e, z, 10.0f, 0.0f, kSeed);
        const float before = z;
        karv::perturb_zierr(e, z, -10.0f, 0.0f, kSeed);
        m.add(before, z);
    }
    EXPECT_NEAR(m.var_x(), 900.0, 4.0 * 900.0 * std::sqrt(2.0 / n));
    EXPECT_NEAR(m.var_y(), 900.0, 4.0 * 900.0 * std::sqrt(2.0 / n));
    EXPECT_NEAR(m.corr(), 0.8465, 0.01);
}

// The unit deviates of the run's sequence from its start.
std::vector<float> sequence(int n) {
    karv::random_reset();
    std::vector<float> g(n);
    for (float& v : g) v = karv::gasdev(kSeed, 1.0f);
    karv::random_reset();
    return g;
}

// Draw order of one step: at level 1 uerr, verr, uerr2, verr2; above, per
// level uerr, uerr2, verr, verr2. With no correlation anywhere a step's new
// error is the fresh draw itself: uerr with the path kept (d 0), uerr2 with
// the path forgotten (path length 0).
TEST(WindErrors, DrawOrder) {
    const float sig = 1.25f;
    const std::vector<float> g = sequence(64);
    auto at = [&](int32_t k, int slot) {  // slot 0 uerr, 1 verr, 2 uerr2, 3 verr2
        if (k == 1) return g[slot] * sig;
        static const int above[4] = {0, 2, 1, 3};
        return g[4 + 4 * (k - 2) + above[slot]] * sig;
    };
    for (const bool kept : {true, false}) {
        karv::random_reset();
        const ErrorState e = stats(sig, 0.0f, 0.0f, 0.0f);
        Column col;
        windprof w;
        col.perturb(e, w, 10.0f, kept ? 0.0f : 7.0f);
        for (int32_t k = 1; k <= col.nlvl; ++k) {
            EXPECT_FLOAT_EQ(w.u[k - 1] * sig, at(k, kept ? 0 : 2)) << k;
            EXPECT_FLOAT_EQ(w.v[k - 1] * sig, at(k, kept ? 1 : 3)) << k;
        }
    }
}

class ErrorFiles : public RunDir {
protected:
    karv::RunState s;
    void SetUp() override {
        RunDir::SetUp();
        karv::allocate_particles(s.part, 4, 1, true);
        s.rseed = kSeed;
        s.nlvl = 3;
        s.zmdl = 10000.0f;
        s.zsg.allocate(3);
        s.zsg(1) = 0.99f, s.zsg(2) = 0.98f, s.zsg(3) = 0.95f;
    }
};

// The first step: WINDERR's draws for every slot in use, level by level
// u then v, then ZIERR's one draw per slot; the statistics echoed.
TEST_F(ErrorFiles, FirstStepReadsAndDraws) {
    write_file("WINDERR", "1.5\n30.0\n0.0\n10.0\n");
    write_file("ZIERR", "20.0 extra\n45.0\n8.0\n");
    s.opt.winderrtf = 3;
    s.part.kpm = 2;
    const std::vector<float> g = sequence(32);
    testing::internal::CaptureStdout();
    karv::errors_first_step(s);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FLOAT_EQ(s.errs.siguverr, 1.5f);
    EXPECT_FLOAT_EQ(s.errs.horcorlen, 10.0f);
    EXPECT_FLOAT_EQ(s.errs.tlzierr, 45.0f);
    for (int32_t kp = 1; kp <= 2; ++kp) {
        for (int32_t k = 1; k <= 3; ++k) {
            EXPECT_EQ(s.part.uverr(kp).u[k - 1], g[6 * (kp - 1) + 2 * (k - 1)]);
            EXPECT_EQ(s.part.uverr(kp).v[k - 1], g[6 * (kp - 1) + 2 * (k - 1) + 1]);
        }
        EXPECT_FLOAT_EQ(s.part.zierr(kp), 20.0f * g[12 + kp - 1]);
    }
    EXPECT_EQ(s.part.zierr(3), 0.0f);
    const auto lines = split_lines(out);
    ASSERT_EQ(lines.size(), 5u) << out;
    EXPECT_EQ(lines[0], " ENTERED INITIALIZATION!!!!");
    EXPECT_EQ(lines[1], " ENTERED ZI ERROR INITIALIZATION!!!!");
    EXPECT_EQ(lines[2].substr(0, 13), " SIGZIERR:   ");
    EXPECT_EQ(std::stof(lines[2].substr(13)), 20.0f);
    EXPECT_EQ(lines[3].substr(0, 13), " TLZIERR:    ");
    EXPECT_EQ(lines[4].substr(0, 13), " HORCORZILEN:");
}

// Mixed-layer errors alone need no WINDERR; an element released after the
// first step gets its starting draw at its first perturbation.
TEST_F(ErrorFiles, ZiOnlyAndLateElements) {
    write_file("ZIERR", "20.0\n45.0\n8.0\n");
    s.opt.winderrtf = 2;
    s.part.kpm = 1;
    testing::internal::CaptureStdout();
    karv::errors_first_step(s);
    testing::internal::GetCapturedStdout();
    s.part.kpm = 2;
    s.metz.allocate(3);
    s.meto.gdisx = s.meto.gdisy = 1000.0f;
    karv::random_reset();
    const std::vector<float> g = sequence(4);
    karv::errors_element(s, 2, 10.0f, s.part.xpos(2), s.part.ypos(2), 0.0f);
    const float rt = std::exp(-10.0f / 45.0f);
    const float want = rt * 20.0f * g[0] + std::sqrt(1.0f - rt * rt) * 20.0f * g[1];
    EXPECT_NEAR(s.part.zierr(2), want, 1e-4f);
    EXPECT_EQ(s.errs.drawn(2), 1);
}

// A missing file, a statistic that is not finite or a negative one stops
// the run with code 900; a
// value of the wrong kind ends it with a diagnostic naming the file.
TEST_F(ErrorFiles, Refusals) {
    const struct {
        int32_t tf;
        const char* winderr;  // nullptr: no file
        const char* zierr;
        const char* out;      // expected on standard output
        bool coded;
    } cases[] = {
        {1, nullptr, nullptr, " ============File \"WINDERR\" not found==========", true},
        {3, "1\n1\n1\n1\n", nullptr, " ============File \"ZIERR\" not found==========", true},
        {2, nullptr, nullptr, " ============File \"ZIERR\" not found==========", true},
        {1, "1\n-30\n1\n1\n", nullptr, "tluverr", true},
        {2, nullptr, "-5\n1\n1\n", "sigzierr", true},
        // Not finite: the perturbations would be NaN.
        {1, "inf\n1\n1\n1\n", nullptr, " *ERROR* main: WINDERR value siguverr must be a finite number: Inf",
         true},
        {1, "1\n1\nnan\n1\n", nullptr, " *ERROR* main: WINDERR value zcorlen must be a finite number: NaN", true},
        {2, nullptr, "1\n1\n-inf\n", " *ERROR* main: ZIERR value horcorzilen must be a finite number: -Inf",
         true},
        {1, "1\nslow\n1\n1\n", nullptr, "", false},
        {1, "1\n1\n1\n", nullptr, "", false},
    };
    for (const auto& c : cases) {
        fs::remove("WINDERR");
        fs::remove("ZIERR");
        if (c.winderr) write_file("WINDERR", c.winderr);
        if (c.zierr) write_file("ZIERR", c.zierr);
        karv::RunState t;
        karv::allocate_particles(t.part, 2, 1);
        t.opt.winderrtf = c.tf;
        testing::internal::CaptureStdout();
        const karv::StopRequest r = expect_stop([&] { karv::errors_first_step(t); });
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(r.has_code, c.coded) << c.out << r.text;
        if (c.coded) {
            EXPECT_EQ(r.code, 900);
        } else {
            EXPECT_NE(r.text.find("WINDERR"), std::string::npos) << r.text;
        }
        EXPECT_NE(out.find(c.out), std::string::npos) << out;
        karv::close_all_units();
    }
    // Any other setting reads nothing.
    karv::RunState none;
    none.opt.winderrtf = 4;
    karv::errors_first_step(none);
}

}  // namespace
}  // namespace karvtest
