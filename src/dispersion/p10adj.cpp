#include "dispersion/p10adj.h"

#include <algorithm>
#include <cmath>

namespace karv {

void p10adj(float p10f, float zwnd, float ubar, float rain, float area, float& mass, int32_t& pgrd) {
    const float uvel = ubar * 1000.0f / 60.0f;
    // Log-law wind over a roughness length of 2e-5 m; threshold friction
    // velocity 0.28 p10f m/s.
    const float zlog = std::log(zwnd / 2.0e-5f) / 0.4f;
    const float ut = 0.28f * p10f * zlog;
    float flux = 0.0f;
    if (uvel > ut) {
        const float us = uvel * (1.0f / zlog + 0.003f * (1.0f - ut / uvel));
        const float us2 = us * us;
        flux = 0.01f * (us2 * us2);
    }
    // A flux that is not a number, or beyond the real range, has no mass to give.
    if (rain > 0.0f || !(flux > 0.0f) || !std::isfinite(flux)) {
        mass = 0.0f;
        pgrd = 0;
        return;
    }
    mass = std::min(flux, 0.001f) * 3600.0f * area * std::fabs(mass);
}

}  // namespace karv
