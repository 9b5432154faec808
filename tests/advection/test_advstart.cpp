// The start-of-step section on hand-made field arrays: the stop on an empty
// data interval and the RAMS warnings near the sub-grid's edges, which the
// grid choice normally keeps elements away from.
#include <gtest/gtest.h>

#include <string>

#include "advection/advsections.h"
#include "common/defgrid.h"
#include "common/metval.h"
#include "common/stop.h"
#include "profiles/prffix.h"

namespace {

using namespace karv;

struct StartCall {
    Array<bset> metz{5};
    aset meto;
    float xp = 5.0f, yp = 5.0f, zp = 0.99f;
    int32_t kg = 1, kt = 1;
    Array<float> zsg{5}, zsg_full, dzsg_full{5};
    float ubar = 0, wwout = 0, convdur = 0, xposprev = 0, yposprev = 0;
    int32_t ifhr = 0, kret = 0;
    Array<cset> conc{1};
    Array<float> zipresc{150};
    AdvCall make(bool rams) {
        for (int k = 1; k <= 5; ++k) zsg(k) = 1.0f - 0.01f * static_cast<float>(k);
        zsg_full.allocate(Dim(0, 5));
        AdvCall c{metz, meto, false, true, false, false, false, 1, 0.18f, 0.18f, 0, xp, yp, zp, 0, 10.0f, 0.75f,
                  kg, kt, 1, 1, zsg, 5, zsg_full, dzsg_full, 1000.0f, 0, 0, 250, ubar, ifhr, kret, conc,
                  wwout, 0, 0, zipresc, convdur, 0, rams, false, xposprev, yposprev, 1};
        c.nxs = c.nys = 10;
        c.nxp = c.nyp = 10;
        c.kt1 = c.kt2 = 1;
        for (Array<float>* a : {&c.tlk1, &c.tlk2, &c.sigwk1, &c.sigwk2, &c.zlvls, &c.zfull, &c.tmp_alt0})
            a->allocate(5);
        return c;
    }
};

class Start : public testing::Test {
protected:
    void SetUp() override {
        module_defgrid.reset();
        metval = metval_t{};
        prffix::alloc_metval(metval, 10, 10, 5);
        metval.d.fill(1.2f);
        metval.zi.fill(800.0f);
        metval.mtime[0] = 0;
        metval.mtime[1] = 60;
        for (int k = 1; k <= 5; ++k) drec(1, 1).height[k - 1] = 10.0f * static_cast<float>(k - 1);
    }
};

TEST_F(Start, EqualDataTimesStop) {
    StartCall s;
    AdvCall c = s.make(false);
    c.dm = 0.0f;
    std::string text;
    try {
        advpnt_start(c);
    } catch (const StopRequest& r) {
        text = r.text;
    }
    EXPECT_EQ(text, "ADVPNT: DM == 0. STOP.");
}

TEST_F(Start, RamsWarningsNearTheEdges) {
    struct Case {
        float xp, yp;
        std::vector<std::string> lines;
    } cases[] = {
        {5.0f, 5.0f, {}},
        {10.0f, 5.0f, {" advpnt: X1 off grid, >NXS 9.5"}},
        {5.0f, 10.2f, {" advpnt: Y1 off grid, >NYS 9.7"}},
        {2.0f, 1.5f, {" advpnt: YY1 off grid, <1.0 1.0"}},
        {1.4f, 1.25f, {" advpnt: XX1 off grid, <1.0 0.9", " advpnt: YY1 off grid, <1.0 0.75"}},
    };
    for (const Case& cs : cases) {
        StartCall s;
        s.xp = cs.xp;
        s.yp = cs.yp;
        AdvCall c = s.make(true);
        c.dm = 60.0f;
        testing::internal::CaptureStdout();
        advpnt_start(c);
        const std::string out = testing::internal::GetCapturedStdout();
        // The warnings, in their order, and nothing else from this section
        // (the helpers add their own guard lines beyond the arrays).
        size_t at = 0, n = 0;
        for (const std::string& l : cs.lines) {
            at = out.find(l + "\n", at);
            EXPECT_NE(at, std::string::npos) << l << "\n" << out;
        }
        for (size_t p = out.find("off grid"); p != std::string::npos; p = out.find("off grid", p + 1)) ++n;
        EXPECT_EQ(n, cs.lines.size()) << out;
        EXPECT_FLOAT_EQ(s.meto.zmlprev, 800.0f);
    }
}

}  // namespace
