// Helpers of the column tests: whole columns allocated at once, and the two
// message files opened in the test's temporary directory and read back.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <algorithm>

#include "common/calendar.h"
#include "common/defgrid.h"
#include "common/metval.h"
#include "common/records.h"
#include "common/streams.h"
#include "prffix.h"
#include "metinput/metini.h"
#include "metinput/metinp.h"
#include "profiles/prfcol.h"
#include "profiles/prfcom.h"
#include "support/metwriter.h"

namespace karv::prftest {

inline void alloc_data(column_data& c, int32_t nz) {
    for (Array<float>* a : {&c.psg, &c.esg, &c.p, &c.u, &c.v, &c.w, &c.t, &c.q, &c.e, &c.h, &c.x,
                            &c.alt, &c.tke, &c.cfxup1, &c.cfxup2, &c.cfxdn1, &c.dfxup1,
                            &c.dfxup2, &c.efxup1, &c.efxup2, &c.dfxdn1, &c.efxdn1})
        a->allocate(nz);
}

// Every internal column, filled with `fill` so that what a call leaves
// unset shows.
inline void alloc_levels(column_levels& c, int32_t nl, float fill = 0.0f) {
    prffix::alloc_levels(c, nl);
    for (Array<float>* a :
         {&c.pp, &c.uu, &c.vv, &c.ww, &c.tt, &c.zz, &c.rh, &c.den, &c.aa, &c.ee, &c.hh, &c.xx,
          &c.tl, &c.sigw, &c.xv, &c.alt, &c.tke, &c.cfxup1, &c.cfxup2, &c.cfxdn1, &c.dfxup1,
          &c.dfxup2, &c.efxup1, &c.efxup2, &c.dfxdn1, &c.efxdn1})
        a->fill(fill);
}

inline std::string slurp(const std::string& path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream s(text);
    for (std::string l; std::getline(s, l);) out.push_back(l);
    return out;
}

inline int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1))
        ++n;
    return n;
}

// MESSAGE (stream 170) and ZKTmessage (stream 180) of one test.
class MessageFiles : public testing::Test {
protected:
    // Names unique to the test and the process: ctest runs tests in parallel.
    explicit MessageFiles(const std::string& prefix)
        : msg_(unique_name(prefix) + "_MESSAGE"), zkt_(unique_name(prefix) + "_ZKTmessage") {}
    static std::string unique_name(const std::string& prefix) {
        const testing::TestInfo* t = testing::UnitTest::GetInstance()->current_test_info();
        return testing::TempDir() + "/" + prefix + "_" + (t ? t->name() : "x") + "_" +
               std::to_string(::getpid());
    }
    void SetUp() override { reopen(); }
    void TearDown() override {
        close_unit(funits::kMessage);
        close_unit(funits::kZktMessage);
    }
    // Opens both files anew (a stop closes them).
    void reopen() {
        ASSERT_TRUE(open_text_out(funits::kMessage, msg_));
        ASSERT_TRUE(open_text_out(funits::kZktMessage, zkt_));
    }
    std::string message() {
        if (stream_open(funits::kMessage)) flush_unit(funits::kMessage);
        return slurp(msg_);
    }
    std::string zkt() {
        if (stream_open(funits::kZktMessage)) flush_unit(funits::kZktMessage);
        return slurp(zkt_);
    }
    std::string msg_, zkt_;
};

// A written file as a run sees it: catalogued (grid 1, file 1), its first
// period read into slot 1 of the field arrays on the whole grid, and
// converted onto the internal levels (without stability and turbulence).
// Cell sizes are 50 km and the roughness 0.1 m.
struct ConvertedPeriod {
    int32_t nx = 0, ny = 0, nzs = 0;
    bool fluxflg = false, deepflg = false, shallflg = false;
};

inline ConvertedPeriod convert_written(const testsupport::MetFile& f, const std::string& path,
                                       float zmdl, const Array<float>& zsg, int32_t nlvl,
                                       const Array<float>& zsg_full,
                                       const Array<float>& dzsg_full, int32_t vcoord) {
    ConvertedPeriod cp;
    tminit();
    module_defgrid.reset();
    testsupport::write_met_file(path, f);
    const size_t slash = path.rfind('/');
    file(1, 1).dir = path.substr(0, slash + 1);
    file(1, 1).meteo = path.substr(slash + 1);
    int32_t ngrd = 1, ntim = 1, ibyr = 0, ibmo = 0, ibda = 0, ibhr = 0, ibmn = 0, kvel = 0;
    testing::internal::CaptureStdout();
    metini(0, 0, 1.0f, 1, 1, ngrd, ntim, 0.0f, ibyr, ibmo, ibda, ibhr, ibmn, false, kvel);
    testing::internal::GetCapturedStdout();
    cp.nx = grid(1, 1).nx;
    cp.ny = grid(1, 1).ny;
    cp.nzs = grid(1, 1).nz - 1;
    prffix::alloc_metval(metval, cp.nx, cp.ny, std::max(cp.nzs, nlvl));
    metval.gx.fill(50000.0f);
    metval.gy.fill(50000.0f);
    metval.z0.fill(0.1f);
    met_sections s = metval_sections(1, 1);
    int32_t mc = 0, ifhr = 0;
    metinp(1, 1, file(1, 1).kunit, 1, 1, 1, cp.nx, cp.ny, cp.nzs, mc, file(1, 1).endrec, ifhr, s,
           cp.fluxflg, cp.deepflg, cp.shallflg);
    testing::internal::CaptureStdout();
    prfcom(0.18f, 0.18f, 1, 1, 1, metval, 1, cp.nx, cp.ny, cp.nzs, zmdl, zsg, nlvl, zsg_full,
           dzsg_full, false, 0, 150, 0, 1.0f, cp.fluxflg, cp.deepflg, cp.shallflg, vcoord);
    testing::internal::GetCapturedStdout();
    return cp;
}

}  // namespace karv::prftest
