// A catalogue of meteorological files written by the test writer, the
// internal levels formed as the start-up forms them, and one element moved
// by loops of advection calls.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "advection/advpnt.h"
#include "common/calendar.h"
#include "common/defgrid.h"
#include "common/metval.h"
#include "common/records.h"
#include "common/streams.h"
#include "metinput/levels.h"
#include "metinput/metini.h"
#include "metinput/sfcinp.h"
#include "metinput/wrfeta.h"
#include "support/metwriter.h"
#include "support/testfs.h"

namespace advfix {

using namespace karv;
namespace ts = karv::testsupport;
namespace fs = std::filesystem;

// The element moved by the calls and what each call returned.
struct Element {
    float xp = 0, yp = 0, zp = 0;
    int32_t kg = 1, kt = 1;
    int32_t hdwp = 0;
    float ubar = 0, wwout = 0, convdur = 0, xposprev = 0, yposprev = 0;
    int32_t ifhr = 0, kret = 0;
};

class AdvRun : public testing::Test {
protected:
    testfs::TempDir tmp{"advrun"};
    fs::path old_cwd;
    // Options of the run as the start-up hands them on.
    bool back = false, cdep = false, rdep = false;
    int32_t ksfc = 2, kvel = 0, kmixd = 0, kmix0 = 250, vcoord = 1, iconvect = 0;
    float tkerd = 0.18f, tkern = 0.18f, tratio = 0.75f;
    float zdata = 10000.0f;
    int32_t ngrd = 0, ntim = 0, nlvl = 0;
    float zmdl = 0, sfcl = 0;
    bool ramsflg = false, ecmflg = false;
    Array<float> zsg, zsg_full, dzsg_full;
    Array<cset> conc{1};
    Array<float> zipresc{150};
    Array<bset> metz;
    aset meto;
    std::string ascdata = "-90.0 -180.0\n1.0 1.0\n180 360\n2\n0.2\n'./'\n";

    void SetUp() override {
        old_cwd = fs::current_path();
        fs::current_path(tmp.dir);
        reset();
    }
    void TearDown() override {
        close_all_units();
        sfcinp_reset();
        fs::current_path(old_cwd);
    }
    // A fresh message file, catalogue and advection state (for a table of cases).
    void reset() {
        close_all_units();
        testfs::write_file(tmp.dir / "MESSAGE", "");
        open_text_out(funits::kMessage, (tmp.dir / "MESSAGE").string());
        sfcinp_reset();
        tminit();
        module_defgrid.reset();
        metval = metval_t{};
        advkeep = advpnt_state{};
        stagger = stagger_t{};
    }
    std::string message() {
        flush_unit(funits::kMessage);
        return testfs::read_file(tmp.dir / "MESSAGE");
    }

    // Catalogue, levels and whole-grid sub-grids for the files of one grid
    // each (ntim files per grid, in order).
    void start(const std::vector<ts::MetFile>& files, int32_t nt = 1) {
        testfs::write_file(tmp.dir / "ASCDATA.CFG", ascdata);
        ngrd = static_cast<int32_t>(files.size()) / nt;
        ntim = nt;
        for (int32_t g = 1; g <= ngrd; ++g)
            for (int32_t t = 1; t <= ntim; ++t) {
                const std::string name = "met" + std::to_string(g) + "_" + std::to_string(t) + ".bin";
                ts::write_met_file((tmp.dir / name).string(), files[(g - 1) * ntim + t - 1]);
                file(g, t).dir = tmp.str();
                file(g, t).meteo = name;
                drec(g, t).zmdlt = 20000.0f;
            }
        int32_t ibyr = 0, ibmo = 0, ibda = 0, ibhr = 0, ibmn = 0, kv = kvel;
        testing::internal::CaptureStdout();
        metini(1, 1, 1.0f, 1, 1, ngrd, ntim, 40.0f, ibyr, ibmo, ibda, ibhr, ibmn, back, kv);
        metlvl(ngrd, zdata, nlvl, ksfc, sfcl);
        testing::internal::GetCapturedStdout();
        const gset& g1 = grid(1, 1);
        ramsflg = g1.model_id == "RAMS";
        ecmflg = g1.model_id.compare(0, 2, "EC") == 0;
        const bool awrf = g1.model_id.compare(1, 3, "WRF") == 0;
        zmdl = zdata;
        if (ramsflg) {
            nlvl = g1.nz - 2;
            zmdl = drec(1, 1).height[nlvl];
            zsg.allocate(nlvl);
            for (int32_t k = 1; k <= nlvl; ++k) zsg(k) = 1.0f - drec(1, 1).height[k] / zmdl;
        } else if (vcoord == 2 && awrf) {
            nlvl = g1.nz - 1;
            zsg.allocate(nlvl);
            for (int32_t k = 1; k <= nlvl; ++k) zsg(k) = 0.5f * (drec(1, 1).height[k - 1] + drec(1, 1).height[k]);
        } else {
            zsg.allocate(nlvl);
            for (int32_t n = 1; n <= nlvl; ++n)
                zsg(n) = 1.0f - (zztokk.aa * static_cast<float>(n * n) + zztokk.bb * static_cast<float>(n) +
                                 zztokk.cc) / zmdl;
        }
        compute_zsgfull(zsg, nlvl, zsg_full, dzsg_full);
        metz.allocate(nlvl);
        for (int32_t g = 1; g <= ngrd; ++g)
            for (int32_t t = 0; t <= mtim; ++t) {
                gset& e = grid(g, t);
                e.lx1 = 1;
                e.ly1 = 1;
                e.lxr = grid(g, 1).nx;
                e.lyr = grid(g, 1).ny;
            }
        conc(1).start.macc = -1;
    }
    void start(const ts::MetFile& f) { start(std::vector<ts::MetFile>{f}); }

    // One advection call of the element from time jet over dt minutes.
    void step(Element& e, int32_t jet, float dt) {
        advpnt(metz, meto, back, true, cdep, rdep, false, ksfc, tkerd, tkern, e.hdwp, e.xp, e.yp, e.zp, jet, dt,
               tratio, e.kg, e.kt, ngrd, ntim, zsg, nlvl, zsg_full, dzsg_full, zmdl, kvel, kmixd, kmix0, e.ubar,
               e.ifhr, e.kret, conc, e.wwout, 0, 0, zipresc, e.convdur, iconvect, ramsflg, ecmflg, e.xposprev,
               e.yposprev, vcoord);
    }
    // Calls of dt minutes from jet0 for `minutes` minutes (negative dt backward);
    // false when a call terminated the element.
    bool run(Element& e, int32_t jet0, float dt, int32_t minutes) {
        const int32_t n = minutes / static_cast<int32_t>(std::fabs(dt));
        for (int32_t i = 0; i < n; ++i) {
            step(e, jet0 + i * static_cast<int32_t>(dt), dt);
            if (e.kret != 0) return false;
        }
        return true;
    }
    // Internal coordinate of a height above flat ground (vcoord 1).
    float zint(float h, float terrain = 0.0f) const { return 1.0f - h / (zmdl - terrain); }
};

}  // namespace advfix
