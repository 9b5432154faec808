// Small synthetic columns and sub-grids for the profile tests.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <unistd.h>

#include "common/array.h"
#include "common/defgrid.h"
#include "common/metval.h"
#include "common/records.h"
#include "common/stop.h"
#include "common/streams.h"
#include "profiles/prfcol.h"

namespace prffix {

using namespace karv;

// A 1-based column from values.
inline Array<float> col(std::initializer_list<float> v) {
    Array<float> a(static_cast<int64_t>(v.size()));
    int k = 1;
    for (float x : v) a(k++) = x;
    return a;
}

// Internal levels: zsg(k) = 1 - z(k) / zmdl for heights z(k) over flat ground.
inline Array<float> levels(std::initializer_list<float> heights, float zmdl) {
    Array<float> a(static_cast<int64_t>(heights.size()));
    int k = 1;
    for (float z : heights) a(k++) = 1.0f - z / zmdl;
    return a;
}

inline void alloc_levels(column_levels& c, int32_t nl) {
    for (Array<float>* a : {&c.pp, &c.uu, &c.vv, &c.ww, &c.tt, &c.zz, &c.rh, &c.den, &c.aa, &c.ee,
                            &c.hh, &c.xx, &c.tl, &c.sigw, &c.xv, &c.alt, &c.tke, &c.cfxup1,
                            &c.cfxup2, &c.cfxdn1, &c.dfxup1, &c.dfxup2, &c.efxup1, &c.efxup2,
                            &c.dfxdn1, &c.efxdn1})
        a->allocate(nl);
}

// The message file on its stream, in a fresh temporary file.
struct MessageFile {
    std::string path;
    MessageFile() {
        char buf[] = "/tmp/prfmsgXXXXXX";
        int fd = mkstemp(buf);
        if (fd >= 0) close(fd);
        path = buf;
        open_text_out(funits::kMessage, path);
    }
    ~MessageFile() {
        close_unit(funits::kMessage);
        std::remove(path.c_str());
    }
    std::string text() {
        flush_unit(funits::kMessage);
        std::ifstream in(path);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
};

// Every field array for nx by ny points, nz levels, two slots, one grid.
inline void alloc_metval(metval_t& mv, int nx, int ny, int nz, int ngrd = 1) {
    for (Array<float, 5>* a :
         {&mv.u, &mv.v, &mv.w, &mv.d, &mv.tlrams, &mv.sigwrams, &mv.cfxup1, &mv.cfxup2, &mv.cfxdn1,
          &mv.dfxup1, &mv.dfxup2, &mv.dfxdn1, &mv.efxup1, &mv.efxup2, &mv.efxdn1, &mv.tke, &mv.tl,
          &mv.sigw, &mv.dmass, &mv.xm, &mv.hm, &mv.t, &mv.a, &mv.q, &mv.e, &mv.p, &mv.x, &mv.h})
        a->allocate(nx, ny, nz, 2, ngrd);
    for (Array<float, 4>* a :
         {&mv.p0, &mv.rt, &mv.u0, &mv.zi, &mv.rc, &mv.tc, &mv.sw, &mv.lc, &mv.sm, &mv.w0, &mv.muu,
          &mv.muv, &mv.mu, &mv.msfu, &mv.msfv, &mv.msft, &mv.lf, &mv.zloc, &mv.uf, &mv.vf, &mv.hf,
          &mv.sf, &mv.ss, &mv.ds, &mv.v0, &mv.t0})
        a->allocate(nx, ny, 2, ngrd);
    for (Array<float, 3>* a : {&mv.gx, &mv.gy, &mv.z0, &mv.zt}) a->allocate(nx, ny, ngrd);
    mv.lu.allocate(nx, ny, ngrd);
    mv.nxt = nx;
    mv.nyt = ny;
    mv.nzmax = nz;
    mv.ngrd = ngrd;
}

// Runs f expecting a stop; returns it with what went to standard output.
inline StopRequest expect_stop(const std::function<void()>& f, std::string& out) {
    testing::internal::CaptureStdout();
    StopRequest got;
    bool stopped = false;
    try {
        f();
    } catch (const StopRequest& r) {
        got = r;
        stopped = true;
    }
    out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(stopped);
    return got;
}

}  // namespace prffix
