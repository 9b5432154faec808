// Hand-built columns and particle arrays for the dispersion tests.
#pragma once

#include <cfloat>
#include <cstdint>
#include <vector>

#include "common/array.h"
#include "common/metval.h"
#include "common/random.h"
#include "common/records.h"

namespace karv::dsptest {

// Internal levels at the given heights (m) above the ground under the model
// top zmdl, over terrain of the given height (0 by default); the level
// heights come from the table, not a quadratic.
struct Column {
    int32_t nlvl = 0;
    float zmdl = 0.0f;
    float zsfc = 0.0f;
    Array<float> zsg, zsg_full, dzsg_full, tempnext;
    Array<bset> metz;
    aset meto;

    Column(const std::vector<float>& heights, float top, float terrain = 0.0f) {
        nlvl = static_cast<int32_t>(heights.size());
        zmdl = top;
        zsfc = terrain;
        zsg.allocate(nlvl);
        metz.allocate(nlvl);
        tempnext.allocate(nlvl);
        for (int32_t k = 1; k <= nlvl; ++k) zsg(k) = 1.0f - heights[k - 1] / (zmdl - zsfc);
        zztokk.aa = zztokk.bb = zztokk.cc = -FLT_MAX;
        meto.gdisx = meto.gdisy = 1000.0f;
        meto.zlocnext = -999.0f;
        // A dry column of 290 K potential temperature.
        for (int32_t k = 1; k <= nlvl; ++k) set(k, 0.5f, 100.0f, 1.0f);
    }

    // Internal coordinate of a height above ground (m).
    float sigma(float z) const { return 1.0f - z / (zmdl - zsfc); }
    float height(float zpos) const { return (1.0f - zpos) * (zmdl - zsfc); }

    // Turbulence and density of level k, the same at the start and the end.
    void set(int32_t k, float sigw, float tl, float dens) {
        bset& m = metz(k);
        m.sigw = m.sigwprev = sigw;
        m.tl = m.tlprev = tl;
        m.dens = m.densprev = dens;
        m.tempprev = tempnext(k) = 290.0f;
        m.rhfr = m.rhfrprev = 0.0f;
    }
    void wind(float uprev, float unext, float vprev, float vnext) {
        for (int32_t k = 1; k <= nlvl; ++k) {
            metz(k).uuprev = uprev;
            metz(k).uunext = unext;
            metz(k).vvprev = vprev;
            metz(k).vvnext = vnext;
        }
    }
    void mixed_layer(float zml) { meto.zmlprev = meto.zmlnext = zml; }
};

// n elements in use, active on grid 1, mass weight 1.
inline Particles particles(int32_t n) {
    Particles p;
    allocate_particles(p, n, 1);
    p.kpm = n;
    for (int32_t i = 1; i <= n; ++i) {
        p.pgrd(i) = 1;
        p.dmasswt(i) = 1.0f;
        p.nsort(i) = i;
    }
    return p;
}

// A fresh random sequence and the default time scales for each test.
inline void fresh_state() {
    random_reset();
    stblen = stblen_t{};
}

}  // namespace karv::dsptest
