// Final release of the field arrays: six groups, each stopping at its first
// array that does not exist, named in one warning line.
#include <gtest/gtest.h>

#include <string>

#include "advection/advpnt.h"
#include "common/metval.h"

using namespace karv;

namespace {

// Every field array, small.
void create_all() {
    metval_t& m = metval;
    for (Array<float, 5>* a : {&m.u, &m.v, &m.w, &m.a, &m.t, &m.q, &m.e, &m.p, &m.x, &m.h, &m.d,
                               &m.tlrams, &m.sigwrams, &m.cfxup1, &m.cfxup2, &m.cfxdn1, &m.dfxup1,
                               &m.dfxup2, &m.dfxdn1, &m.efxup1, &m.efxup2, &m.efxdn1, &m.tke, &m.tl,
                               &m.sigw, &m.dmass, &m.xm, &m.hm})
        a->allocate(2, 2, 3, 2, 1);
    for (Array<float, 4>* a : {&m.p0, &m.rt, &m.u0, &m.v0, &m.t0, &m.zi, &m.rc, &m.tc, &m.sw, &m.lc,
                               &m.sm, &m.w0, &m.muu, &m.muv, &m.mu, &m.msfu, &m.msfv, &m.msft, &m.lf,
                               &m.zloc, &m.ds, &m.ss, &m.uf, &m.vf, &m.hf, &m.sf})
        a->allocate(2, 2, 2, 1);
    for (Array<float, 3>* a : {&m.gx, &m.gy, &m.z0, &m.zt}) a->allocate(2, 2, 1);
    m.lu.allocate(2, 2, 1);
}

std::string run_dalloc() {
    testing::internal::CaptureStdout();
    dalloc();
    return testing::internal::GetCapturedStdout();
}

const std::string kWarn = " dalloc warning: error in final deallocation of the following variable(s): ";

TEST(Dalloc, ReleasesEveryGroupAndNamesThoseThatStopped) {
    metval = metval_t{};
    create_all();
    EXPECT_EQ(run_dalloc(), "");
    EXPECT_FALSE(metval.u.allocated());
    EXPECT_FALSE(metval.zloc.allocated());
    EXPECT_FALSE(metval.lu.allocated());

    // Nothing left: every group stops at its first array.
    EXPECT_EQ(run_dalloc(), kWarn + " 3d-a  2d-a  flux  fixed  3d-b  2d-b \n");

    // One missing array stops its group there; the later ones stay.
    create_all();
    metval.w.deallocate();
    metval.gy.deallocate();
    EXPECT_EQ(run_dalloc(), kWarn + " 3d-a  fixed \n");
    EXPECT_FALSE(metval.v.allocated());
    EXPECT_TRUE(metval.a.allocated());
    EXPECT_TRUE(metval.h.allocated());
    EXPECT_TRUE(metval.z0.allocated());
    EXPECT_FALSE(metval.hm.allocated());
    metval = metval_t{};
}

}  // namespace
