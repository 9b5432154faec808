#include "metinput/wrfeta.h"

#include <algorithm>

namespace karv {

void compute_zsgfull(const Array<float>& zsg, int32_t nlvl, Array<float>& zsg_full,
                     Array<float>& dzsg_full) {
    const int32_t n = std::max<int32_t>(nlvl, 0);
    if (zsg_full.lbound(0) != 0 || zsg_full.ubound(0) < n) zsg_full.allocate(Dim(0, n));
    if (dzsg_full.extent(0) < n) dzsg_full.allocate(n);
    // Each half level lies midway in eta between the full levels around it.
    zsg_full(0) = 1.0f;
    for (int k = 1; k <= n; ++k) {
        dzsg_full(k) = 2.0f * (zsg(k) - zsg_full(k - 1));
        zsg_full(k) = zsg_full(k - 1) + dzsg_full(k);
    }
}

void compute_allagl(float mu, const Array<float>& alt0, const Array<float>& zsg, int32_t nlvl,
                    Array<float>& zlvls, Array<float>& zfull, const Array<float>& dzsg_full) {
    if (nlvl < 1) return;
    if (zlvls.extent(0) < nlvl) zlvls.allocate(nlvl);
    if (zfull.extent(0) < nlvl) zfull.allocate(nlvl);
    const float g = wrf_grav;
    zlvls(1) = (1.0f - zsg(1)) * mu * alt0(1) / g;
    zfull(1) = -dzsg_full(1) * mu * alt0(1) / g;
    for (int k = 2; k <= nlvl; ++k) {
        zlvls(k) = zlvls(k - 1) -
                   0.5f * mu * (dzsg_full(k - 1) * alt0(k - 1) + dzsg_full(k) * alt0(k)) / g;
        zfull(k) = zfull(k - 1) - dzsg_full(k) * mu * alt0(k) / g;
    }
}

void insert_zsgfull(const Array<float>& zsg_full, int32_t nlvl, const Array<float>& zsgadd,
                    int32_t kzm, Array<float>& zsg_fulladd, Array<float>& dzsg_fulladd) {
    const int32_t n = nlvl + 1;
    if (zsg_fulladd.lbound(0) != 0 || zsg_fulladd.ubound(0) < n) zsg_fulladd.allocate(Dim(0, n));
    if (dzsg_fulladd.extent(0) < n) dzsg_fulladd.allocate(n);
    // The new level lies in layer kzm or, above a much thicker layer, in
    // layer kzm+1; the added full level then lies above level kins.
    const int32_t kins = zsgadd(kzm + 1) > zsg_full(kzm) ? kzm : kzm + 1;
    zsg_fulladd(0) = 1.0f;
    for (int32_t k = 1; k <= n; ++k) {
        if (k < kins)
            zsg_fulladd(k) = zsg_full(k);
        else if (k == kins)
            zsg_fulladd(k) = 0.5f * (zsgadd(k) + zsgadd(k + 1));
        else
            zsg_fulladd(k) = zsg_full(k - 1);
        dzsg_fulladd(k) = zsg_fulladd(k) - zsg_fulladd(k - 1);
    }
}

void compute_layeragl(float mu, const Array<float>& alt0, const Array<float>& zsg, int32_t nlvl,
                      const Array<float>& zsg_full, const Array<float>& dzsg_full,
                      Array<float>& zlvls, Array<float>& zfull) {
    if (nlvl < 1) return;
    if (zlvls.extent(0) < nlvl) zlvls.allocate(nlvl);
    if (zfull.extent(0) < nlvl) zfull.allocate(nlvl);
    const float g = wrf_grav;
    // The same expressions as eta2agl within each layer.
    zlvls(1) = (1.0f - zsg(1)) * mu * alt0(1) / g;
    zfull(1) = -dzsg_full(1) * mu * alt0(1) / g;
    for (int k = 2; k <= nlvl; ++k) {
        zlvls(k) = zfull(k - 1) + (zsg_full(k - 1) - zsg(k)) * mu * alt0(k) / g;
        zfull(k) = zfull(k - 1) - dzsg_full(k) * mu * alt0(k) / g;
    }
}

void agl2eta(float zaglin, float& etaout, float mu, const Array<float>& alt0,
             const Array<float>& zsg, int32_t nlvl, const Array<float>& zsg_full,
             const Array<float>& dzsg_full, Array<float>& zlvls, Array<float>& zfull,
             bool compute_zlvls) {
    if (compute_zlvls) compute_allagl(mu, alt0, zsg, nlvl, zlvls, zfull, dzsg_full);
    if (nlvl < 1) {
        etaout = 1.0f;
        return;
    }
    int l = 1;
    while (l <= nlvl && !(zfull(l) > zaglin)) ++l;
    float zlow = 0.0f, etalow = 1.0f;
    if (l > 1) {
        zlow = zfull(l - 1);
        etalow = zsg_full(l - 1);
    }
    // Above the top full level the top layer's density is extended.
    etaout = etalow - (zaglin - zlow) * wrf_grav / (mu * alt0(std::min(l, nlvl)));
}

void eta2agl(float etain, float& zaglout, float mu, const Array<float>& alt0,
             const Array<float>& zsg, int32_t nlvl, const Array<float>& zsg_full,
             const Array<float>& dzsg_full, Array<float>& zlvls, Array<float>& zfull,
             bool compute_zlvls) {
    if (compute_zlvls) compute_allagl(mu, alt0, zsg, nlvl, zlvls, zfull, dzsg_full);
    // The highest full level below the value; the value then lies in the
    // layer above it (the top layer is extended above full level nlvl-1).
    for (int l = nlvl - 1; l >= 1; --l) {
        if (zsg_full(l) > etain) {
            zaglout = zfull(l) + (zsg_full(l) - etain) * mu * alt0(l + 1) / wrf_grav;
            return;
        }
    }
    if (nlvl < 1) {
        zaglout = 0.0f;
        return;
    }
    zaglout = (1.0f - etain) * mu * alt0(1) / wrf_grav;
}

}  // namespace karv
