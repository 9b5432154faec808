// Benchmarks on the loaded data of the standard case (150 by 100 points of
// 1 degree, 32 sigma levels; the whole grid as the sub-grid):
//   BM_period: both periods of an advection call read and converted again;
//              the manual time is that of the column conversion alone,
//              columns/s its rate (threads: KARV_THREADS, else all cores).
//   BM_step:   one step of 1,000 three-dimensional particles around the
//              source: advection, dispersion and summation onto an hourly
//              concentration grid; steps/s the particle-steps per second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <span>
#include <string>

#include "advection/advpnt.h"
#include "common/calendar.h"
#include "common/defgrid.h"
#include "common/metval.h"
#include "common/records.h"
#include "common/runtimes.h"
#include "common/streams.h"
#include "dispersion/consum.h"
#include "dispersion/pardsp.h"
#include "metinput/levels.h"
#include "metinput/metini.h"
#include "metinput/sfcinp.h"
#include "metinput/wrfeta.h"
#include "standard_case.h"
#include "support/testfs.h"

using namespace karv;

namespace {

namespace fs = std::filesystem;

constexpr int32_t kDt = 10;  // minutes

// The catalogue of the standard case's file, its internal levels and the
// arrays a step needs, made once.
struct Loaded {
    testfs::TempDir tmp{"bench-loaded"};
    int32_t ngrd = 1, ntim = 1, nlvl = 0, ksfc = 2, kvel = 0;
    float zmdl = 10000.0f, sfcl = 0.0f;
    Array<float> zsg, zsg_full, dzsg_full;
    Array<cset> conc{1};
    Array<float> zipresc{150};
    Array<bset> metz;
    aset meto;
    Array<float, 5> csum;

    Loaded() {
        fs::current_path(tmp.dir);
        karvbench::write_standard_case(tmp.str(), 1);
        testfs::write_file(tmp.dir / "MESSAGE", "");
        open_text_out(funits::kMessage, (tmp.dir / "MESSAGE").string());
        sfcinp_reset();
        tminit();
        module_defgrid.reset();
        file(1, 1).dir = tmp.str();
        file(1, 1).meteo = "met.bin";
        drec(1, 1).zmdlt = 20000.0f;
        int32_t ibyr = 0, ibmo = 0, ibda = 0, ibhr = 0, ibmn = 0, kv = kvel;
        metini(1, 1, 1.0f, 1, 1, ngrd, ntim, 40.0f, ibyr, ibmo, ibda, ibhr, ibmn, false, kv);
        metlvl(ngrd, zmdl, nlvl, ksfc, sfcl);
        zsg.allocate(nlvl);
        for (int32_t n = 1; n <= nlvl; ++n)
            zsg(n) = 1.0f - (zztokk.aa * static_cast<float>(n * n) + zztokk.bb * static_cast<float>(n) + zztokk.cc) /
                                zmdl;
        compute_zsgfull(zsg, nlvl, zsg_full, dzsg_full);
        metz.allocate(nlvl);
        for (int32_t t = 0; t <= mtim; ++t) {
            gset& e = grid(1, t);
            e.lx1 = 1;
            e.ly1 = 1;
            e.lxr = grid(1, 1).nx;
            e.lyr = grid(1, 1).ny;
        }
        // The concentration grid of the standard case: 0.1 degree, 20 by 20
        // degrees over the source, three levels, hourly averages.
        cset& c = conc(1);
        c.numb_lat = c.numb_lon = 201;
        c.delt_lat = c.delt_lon = 0.1f;
        c.x1y1_lat = 30.0f;
        c.x1y1_lon = -100.0f;
        c.levels = 3;
        c.height[0] = 100;
        c.height[1] = 500;
        c.height[2] = 1000;
        c.start.macc = 0;
        c.stop.macc = 24 * 60;
        c.delta.macc = 60;
        csum.allocate(c.numb_lon, c.numb_lat, c.levels, 1, 1);
        // Start of the run in the calendar's minutes.
        jet0 = 0;
        int32_t macc = 0;
        tm2min(2026, 12, 26, 0, 0, macc);
        jet0 = macc;
        c.start.macc += jet0;
        c.stop.macc += jet0;
    }
    int32_t jet0 = 0;

    // One advection call of an element (grid position, internal height).
    int32_t advect(float& x, float& y, float& z, int32_t jet, float& ubar, float& wwout, float& convdur) {
        int32_t kg = 1, kt = 1, ifhr = 0, kret = 0;
        float xprev = x, yprev = y;
        advpnt(metz, meto, false, true, false, false, false, ksfc, 0.18f, 0.18f, 0, x, y, z, jet,
               static_cast<float>(kDt), 0.75f, kg, kt, ngrd, ntim, zsg, nlvl, zsg_full, dzsg_full, zmdl, kvel, 3,
               250, ubar, ifhr, kret, conc, wwout, 0, 0, zipresc, convdur, 0, false, false, xprev, yprev, 1);
        return kret;
    }
};

Loaded& loaded() {
    static Loaded l;
    return l;
}

void BM_period(benchmark::State& state) {
    Loaded& l = loaded();
    float x = 71.0f, y = 56.0f, z = 0.99f, ubar = 0, wwout = 0, convdur = 0;
    for (auto _ : state) {
        metval.ftime.fill(0);
        const double before = run_times.convert;
        l.advect(x, y, z, l.jet0 + 30, ubar, wwout, convdur);
        state.SetIterationTime(run_times.convert - before);
        x = 71.0f;
        y = 56.0f;
        z = 0.99f;
    }
    const double columns = 2.0 * grid(1, 1).nx * grid(1, 1).ny;
    state.counters["columns/s"] = benchmark::Counter(columns, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_period)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_step(benchmark::State& state) {
    Loaded& l = loaded();
    constexpr int32_t n = 1000;
    Particles p;
    allocate_particles(p, n, 1);
    Array<float> tempnext(l.nlvl);
    const std::vector<float> dept(1, 0.0f);
    int32_t rseed = 7;
    float cgsize = 0.0f;
    auto place = [&] {
        for (int32_t kp = 1; kp <= n; ++kp) {
            // A cloud over the source, 100 m to 1500 m.
            p.xpos(kp) = 71.0f + 0.002f * static_cast<float>(kp % 50);
            p.ypos(kp) = 56.0f + 0.002f * static_cast<float>(kp / 50);
            p.zpos(kp) = 1.0f - (100.0f + 1.4f * static_cast<float>(kp)) / l.zmdl;
            p.mass(1, kp) = 1.0f / n;
            p.pgrd(kp) = 1;
            p.ptyp(kp) = 1;
        }
    };
    place();
    // Both periods loaded before the timing.
    {
        float x = 71.0f, y = 56.0f, z = 0.99f, ubar = 0, wwout = 0, convdur = 0;
        l.advect(x, y, z, l.jet0 + 30, ubar, wwout, convdur);
    }
    int64_t steps = 0;
    for (auto _ : state) {
        state.PauseTiming();
        place();
        state.ResumeTiming();
        for (int32_t kp = 1; kp <= n; ++kp) {
            float ubar = 0, wwout = 0;
            if (l.advect(p.xpos(kp), p.ypos(kp), p.zpos(kp), l.jet0 + 30, ubar, wwout, p.convdur(kp)) != 0) continue;
            end_potential_temperature(l.metz, l.nlvl, tempnext);
            float sigmaw = 0, sigmau = 0, samptt = 0, samptt2 = 0, sphu = 0, foot = 0;
            const float zsfc = l.meto.zter;
            pardsp(l.meto, l.metz, static_cast<float>(kDt), l.zmdl, zsfc, l.nlvl, l.zsg, l.zsg_full, l.dzsg_full, p,
                   kp, 0, 0.1f, rseed, sigmaw, sigmau, samptt, samptt2, 0.1f, false, tempnext, sphu, foot, 1);
            // Longitude and latitude of a 1-degree grid from 15S 160W.
            const float lon = -160.0f + (p.xpos(kp) - 1.0f), lat = -15.0f + (p.ypos(kp) - 1.0f);
            consum(l.conc, 1, lat, lon, static_cast<float>(kDt), l.jet0 + 30, l.zmdl, zsfc, 0, cgsize,
                   std::span<const float>(&p.mass(1, kp), 1), dept, p.zpos(kp), p.sigh(kp), p.sigw(kp), 0, 1,
                   l.csum, 1);
            ++steps;
        }
    }
    benchmark::DoNotOptimize(l.csum.data());
    state.counters["steps/s"] = benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsRate);
    release_particles(p);
}
BENCHMARK(BM_step)->Unit(benchmark::kMillisecond);

}  // namespace
