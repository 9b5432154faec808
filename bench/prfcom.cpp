// Conversion of one period on a 200 by 200 sub-grid: 40 sigma data levels
// onto 40 internal levels, with stability, similarity turbulence profiles,
// the mass budget and the horizontal mixing.
#include <benchmark/benchmark.h>

#include <cmath>

#include "common/defgrid.h"
#include "common/metval.h"
#include "profiles/prfcom.h"

using namespace karv;

namespace {

constexpr int nx = 200, ny = 200, nz = 40, nl = 40;
constexpr float zmdl = 20000.0f;

// The arrays are sized for one time slot and one grid, and their level extent is nz. Because nl
// has the same value as nz, that extent holds for the data levels and the internal levels alike;
// with a larger nl it would no longer cover the internal ones.
void allocate_fields(metval_t& mv) {
    for (Array<float, 5>* a : {&mv.u, &mv.v, &mv.w, &mv.d, &mv.tl, &mv.sigw, &mv.dmass, &mv.xm,
                               &mv.hm, &mv.t, &mv.a, &mv.q, &mv.e, &mv.p, &mv.x, &mv.h})
        a->allocate(nx, ny, nz, 1, 1);
    for (Array<float, 4>* a : {&mv.p0, &mv.u0, &mv.v0, &mv.t0, &mv.zi, &mv.uf, &mv.vf, &mv.hf,
                               &mv.sf, &mv.ss, &mv.zloc, &mv.muu})
        a->allocate(nx, ny, 1, 1);
    for (Array<float, 3>* a : {&mv.gx, &mv.gy, &mv.z0, &mv.zt}) a->allocate(nx, ny, 1);
}

// A sheared, slightly unstable period with a 6.5 K/km lapse rate.
void fill_period(metval_t& mv, const float* sig) {
    for (int j = 1; j <= ny; ++j)
        for (int i = 1; i <= nx; ++i) {
            mv.gx(i, j, 1) = mv.gy(i, j, 1) = 10000.0f;
            mv.z0(i, j, 1) = 0.1f;
            // Terrain rises from 2 to 400 along i while the surface pressure falls from 999.8 to
            // 960, so the columns differ from one another.
            mv.zt(i, j, 1) = 2.0f * i;
            mv.p0(i, j, 1, 1) = 1000.0f - 0.2f * i;
            mv.t0(i, j, 1, 1) = 290.0f;
            mv.u0(i, j, 1, 1) = 3.0f;
            mv.v0(i, j, 1, 1) = 1.0f;
            mv.uf(i, j, 1, 1) = 0.3f;
            mv.hf(i, j, 1, 1) = 50.0f + 0.5f * j;
            for (int k = 1; k <= nz; ++k) {
                // Height from sigma with a scale height of 8400 m. The 215 K floor below takes
                // over above about 11.5 km, since 75 / 0.0065 is 11538.
                const float z = 8400.0f * std::log(1.0f / sig[k - 1]);
                mv.u(i, j, k, 1, 1) = 3.0f + 0.002f * z + 0.01f * j;
                mv.v(i, j, k, 1, 1) = 1.0f + 0.001f * z - 0.01f * i;
                mv.w(i, j, k, 1, 1) = -1.0e-3f;
                mv.a(i, j, k, 1, 1) = std::max(290.0f - 0.0065f * z, 215.0f);
                mv.q(i, j, k, 1, 1) = 70.0f;
                mv.p(i, j, k, 1, 1) = 0.0f;
            }
        }
}

void BM_prfcom(benchmark::State& state) {
    // grid() and drec() reach shared module state, so it is reset before this case describes its
    // own data file.
    module_defgrid.reset();
    grid(1, 1).model_id = "TEST";
    // One more than nz because the surface counts as a level: height[0] is the surface, and data
    // level k sits in height[k] but in wflg[k - 1].
    grid(1, 1).nz = nz + 1;
    mset& d = drec(1, 1);
    d.z_flag = 1;
    d.height[0] = 1.0f;
    float sig[nz];
    for (int k = 1; k <= nz; ++k) {
        // Data sigma levels from 0.998 up to about 0.07 (about 22 km).
        sig[k - 1] = 1.0f - 0.93f * std::pow(static_cast<float>(k) / nz, 1.6f);
        d.height[k] = sig[k - 1];
        d.wflg[k - 1] = d.rflg[k - 1] = true;
    }
    d.prss = d.tflg = d.uflg = d.ustr = d.hflx = true;
    d.kbls = 1;
    d.kblt = 1;
    d.kdef = 1;
    Array<float> zsg(nl), zfull(Dim(0, nl)), dzfull(Dim(0, nl));
    for (int k = 1; k <= nl; ++k) {
        // Quadratic spacing from 10 m to 18010 m puts the levels closest near the ground and keeps
        // the top below zmdl, so zsg falls from 0.9995 to 0.0995 and stays positive.
        const float z = 10.0f + 18000.0f * std::pow(static_cast<float>(k - 1) / (nl - 1), 2.0f);
        zsg(k) = 1.0f - z / zmdl;
    }
    metval_t mv;
    allocate_fields(mv);
    for (auto _ : state) {
        // The input is filled again outside the timing, so each iteration converts the same period
        // whatever the last call left in mv.
        state.PauseTiming();
        fill_period(mv, sig);
        state.ResumeTiming();
        prfcom(0.0f, 0.0f, 1, 1, 2, mv, 1, nx, ny, nz, zmdl, zsg, nl, zfull, dzfull, true, 0, 250,
               0, 1.0f, false, false, false, 1);
        benchmark::DoNotOptimize(mv.u.data());
    }
    state.counters["columns/s"] =
        benchmark::Counter(static_cast<double>(nx) * ny, benchmark::Counter::kIsIterationInvariantRate);
}
// Wall-clock time is the basis of the rate, so work done on other threads is not missed as it
// would be with the main thread's CPU time.
BENCHMARK(BM_prfcom)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
