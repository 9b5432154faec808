#include "common/records.h"

#include "common/stop.h"

namespace karv {

void allocate_particles(Particles& p, int32_t maxpar, int32_t maxdim, bool wind_errors) {
    p.maxpar = maxpar;
    p.maxdim = maxdim;
    p.kpm = 0;
    const int64_t n = maxpar > 0 ? maxpar : 0;
    const int64_t nd = maxdim > 0 ? maxdim : 0;
    alloc_group("Particle position", [&] {
        p.xpos.allocate(n);
        p.ypos.allocate(n);
        p.zpos.allocate(n);
    });
    alloc_group("Particle sigma", [&] {
        p.sigh.allocate(n);
        p.sigu.allocate(n);
        p.sigv.allocate(n);
        p.sigw.allocate(n);
    });
    alloc_group("Particle mass", [&] { p.mass.allocate(nd, n); });
    alloc_group("Particle characteristics", [&] {
        p.page.allocate(n);
        p.hdwp.allocate(n);
        p.ptyp.allocate(n);
    });
    alloc_group("Particle grid and sort", [&] {
        p.pgrd.allocate(n);
        p.nsort.allocate(n);
    });
    alloc_group("Particle sigma err profile", [&] { p.zierr.allocate(n); });
    alloc_group("Particle sigma err profile", [&] {
        p.wwprev.allocate(n);
        if (wind_errors) p.uverr.allocate(n);
        else p.uverr.deallocate();
        p.areapru.allocate(n);
        p.areaprd.allocate(n);
        p.icndx.allocate(n);
        p.sampttcum.allocate(n);
        p.footcum.allocate(n);
        p.zfxcum.allocate(n);
        p.convdur.allocate(n);
        p.dmasswt.allocate(n);
    });
}

void release_particles(Particles& p) {
    p = Particles{};
}

}  // namespace karv
