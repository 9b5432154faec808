/*
 * Takes one element through a time step's losses: gravitational settling, dry and wet deposition
 * and radioactive decay. For each mass value depelm picks a deposition velocity, calling depdry
 * when it must come from surface resistances, then turns the dry and wet effects into one removal
 * rate per minute and moves that share from mass to dept. Settling also lowers the element itself,
 * so later steps in the same pass see the new position. Deposits already summed on the ground
 * levels are decayed separately by deprad.
 */
#include "dispersion/depelm.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "common/format.h"
#include "common/random.h"
#include "common/stop.h"
#include "common/streams.h"
#include "metinput/metinp.h"

namespace karv {

namespace {

// Huge but finite, so its reciprocal is practically zero and the branch drops out of the parallel
// sum in depdry.
constexpr float X = 1.0e25f;  // no such path

constexpr float kGrav = 9.801f;
constexpr float kKarman = 0.4f;
constexpr float kVisc = 0.01789f;         // dynamic viscosity of air, g/(m s)
constexpr float kVisc18 = 0.32202002f;    // 18 times that
constexpr float kDiffCoef = 0.1685238f;   // 3 pi times the viscosity
constexpr float kBoltz = 1.3804e-20f;     // g m2 / (s2 K)
constexpr float kAirMol = 28.9644f;
constexpr float kLn2 = 0.6931472f;
constexpr float kGasR = 0.082057f;        // L atm / (mol K)

// Mean free path (m) in air of density aird (g/m3) and the slip correction
// of a particle of diameter d (m).
float free_path(float aird) { return 1200.0f / aird * 6.53e-8f; }
// Divides by d, so depdry calls it only for a nonzero diameter. The correction grows as the
// particle shrinks towards the free path.
float slip(float d, float l) { return 1.0f + 2.0f * l / d * (1.26f + 0.4f * std::exp(-0.55f * d / l)); }

void msg(const std::string& text) {
    if (stream_open(funits::kMessage)) write_line(funits::kMessage, text);
}

}  // namespace

// Rows are land use 1 to 11 and columns the season, 0 summer and 1 winter. depdry raises the zeros
// in rac and rg1 to 1, but divides by rg2, rc1 and rc2 as they stand, so those must stay nonzero.
const DepTables deptab = {
    // ri
    {{X, X}, {60, X}, {120, X}, {70, X}, {130, 400}, {100, 800}, {X, X}, {X, X}, {80, X}, {100, X}, {150, X}},
    // rlu
    {{X, X}, {2000, X}, {2000, X}, {2000, X}, {2000, 6000}, {2000, 9000}, {X, X}, {X, X}, {2500, 9000},
     {2000, 9000}, {4000, 9000}},
    // rac
    {{100, 100}, {200, 10}, {100, 10}, {2000, 1000}, {2000, 2000}, {2000, 1500}, {0, 0}, {0, 0}, {300, 50},
     {150, 10}, {200, 50}},
    // rg1
    {{400, 100}, {150, 100}, {350, 100}, {500, 100}, {500, 100}, {100, 100}, {0, 0}, {1000, 1000}, {0, 100},
     {220, 100}, {400, 50}},
    // rg2
    {{300, 600}, {150, 3500}, {200, 3500}, {200, 3500}, {200, 3500}, {300, 3500}, {2000, 2000}, {400, 400},
     {1000, 3500}, {180, 3500}, {200, 3500}},
    // rc1
    {{X, X}, {2000, X}, {2000, X}, {2000, 9000}, {2000, 200}, {2000, 400}, {X, X}, {X, X}, {2500, 9000},
     {2000, X}, {4000, 9000}},
    // rc2
    {{X, X}, {1000, 1000}, {1000, 1000}, {1000, 400}, {1000, 1500}, {1000, 600}, {X, X}, {X, X}, {1000, 800},
     {1000, 1000}, {1000, 800}},
};

// Stokes settling in m/s from a diameter in micrometres, particle density in g/cm3 and air density
// in g/m3. For 5, 2.5, shape 1 and air at 1200, the slip factor is about 1.033 and the result
// about 0.002 m/s.
float settling_velocity(float pdiam, float pdens, float shape, float aird) {
    const float d = 1.0e-6f * pdiam;
    const float rhop = 1.0e6f * pdens;
    const float c = slip(d, free_path(aird));
    return d * d * kGrav * (rhop - aird) / kVisc18 * c / shape;
}

void depdry(const Array<pset>& dirt, float olat, int32_t ibmo, int32_t kpol, int32_t land, float roug,
            float sfcl, float ustr, float psi, float sflx, float aird, float temp, float pdia, float vg,
            float& vd) {
    if (land < 1 || land > 11) {
        msg(message_line("*ERROR* depdry: land-use category outside 1 to 11 -") << land);
        write_line(funits::kStdout, "*ERROR* depdry: see message file for more information");
        stop(900);
    }
    const pset& p = dirt(kpol);
    // A calm surface would make the resistances infinite.
    const float us = std::max(ustr, 1.0e-4f);
    const float nu = kVisc / aird;

    // Land use 7 ignores roug and derives the roughness from the friction velocity: 0.3 m/s gives
    // about 0.0001 m.
    const float z0 = land == 7 ? 0.011f * us * us / kGrav + nu / (9.1f * us) : roug;
    const float ra = (std::log(sfcl / z0) - psi) * 0.923f / (kKarman * us);

    float c = 1.0f, diff;
    // A zero diameter marks a gas. Particles diffuse by Brownian motion, gases at a rate scaled
    // from air by molar mass, so four times the mass of air halves it.
    if (pdia != 0.0f) {
        c = slip(pdia, free_path(aird));
        diff = temp * kBoltz * c / (kDiffCoef * pdia);
    } else {
        diff = nu * std::sqrt(kAirMol / p.gpmol);
    }
    float rb = 1.846f * std::pow(nu / diff, 0.67f) / (kKarman * us);
    // Impaction acts as a second path beside diffusion, so conductances add: st of 0.8 gives f 0.5
    // and adds a quarter of us.
    if (pdia > 0.0f) {
        const float st = 2.0f * vg * us * us / (kGrav * c * nu);
        const float f = st / (0.8f + st);
        rb = 0.923f / (1.0f / rb + us * f * f);
    }
    if (land == 7) rb = 10.0f;

    float rc = 0.0f;
    if (pdia == 0.0f) {
        const bool north = olat > 0.0f;
        // Seasons swap south of the equator, and latitude 0 counts as south: April is summer at 40
        // but winter at -30.
        const bool summer = north ? (ibmo >= 4 && ibmo <= 9) : (ibmo >= 10 || ibmo <= 3);
        const int s = summer ? 0 : 1, l = land - 1;
        const float ts = temp - 273.16f;
        const float hstar = p.henry, f0 = p.acvty;
        const float g = 200.0f / (sflx + 0.1f);
        // The temperature factor is 1 at 20 degrees and grows towards 0 and 40. The range test
        // closes this path outside them and keeps the divisor from reaching zero.
        const float rs = (ts > 0.0f && ts < 40.0f)
                             ? p.difty * deptab.ri[l][s] * (1.0f + g * g) * 400.0f / (ts * (40.0f - ts))
                             : 1.0e25f;
        const float rm = 1.0f / (hstar / 3000.0f + 100.0f * f0);
        const float rlux = deptab.rlu[l][s] / (1.0e-5f * hstar + f0);
        const float rdc = 100.0f * (1.0f + 1000.0f / (sflx + 10.0f));
        const float rclx = 1.0f / (1.0e-5f * hstar / deptab.rc1[l][s] + f0 / deptab.rc2[l][s]);
        const float rgx = 1.0f / (1.0e-5f * hstar / std::max(deptab.rg1[l][s], 1.0f) + f0 / deptab.rg2[l][s]);
        const float rac = std::max(deptab.rac[l][s], 1.0f);
        // Extra resistance in the cold: negligible at 20 degrees, about 18 at 0 and about 400000
        // at -10.
        const float rt = 1000.0f * std::exp(-ts - 4.0f);
        rc = 1.0f / (1.0f / (rs + rm) + 1.0f / (rlux + rt) + 1.0f / (rdc + rclx + rt) + 1.0f / (rac + rgx + rt));
        rc = std::min(std::max(rc, 10.0f), 9999.0f);
    }
    // Settling works beside the resistances, so vg is added on top. With vg 0 this is just the
    // reciprocal of ra + rb + rc.
    vd = 1.0f / (ra + rb + rc + ra * rb * vg) + vg;
}

void depelm(const Array<pset>& dirt, float olat, int32_t ibmo, int32_t nlvl, float zx, float dt, float zmdl,
            float zsfc, const Array<float>& zsg, std::span<float> mass, std::span<float> dept, float& zpos,
            float& sigw, int32_t ichem, int32_t ktyp, int32_t land, float roug, float sfcl, float ustr,
            float psi, float sflx, int32_t& hdwp, float rain, const Array<bset>& metz, Array<float>& dryd,
            int32_t vcoord) {
    if (hdwp == 5 || hdwp == 6) {
        // Nothing of such an element may reach the deposition levels.
        std::fill(dept.begin(), dept.end(), 0.0f);
        return;
    }
    if (vcoord != 1) {
        write_line(funits::kStdout, "ERROR depelm: only vcoord=1 supported");
        stop("ERROR depelm: only vcoord=1 supported");
    }
    const float adt = std::fabs(dt);
    const float h = zmdl - zsfc;
    const bool puff = hdwp == 1 || hdwp == 2;
    // Internal level l's sigma, the ground for level 0.
    auto zs = [&](int32_t l) { return l < 1 ? 1.0f : zsg(l); };

    float pbot, ptop, pdepth;
    // Sigma falls with height, so adding the spread gives the bottom. With zpos 0.95, sigw 0.02
    // and h 10000 the puff spans 192 to 808 m.
    if (puff) {
        pbot = (1.0f - std::min(1.0f, zpos + 1.54f * sigw)) * h;
        ptop = (1.0f - std::max(0.0f, zpos - 1.54f * sigw)) * h;
        pdepth = std::max(ptop - pbot, 1.0f);
    } else {
        pbot = ptop = (1.0f - zpos) * h;
        // The particle is spread over the layer that holds it, while kt below takes the nearest
        // level: zx 2.3 gives klvl 3 but kt 2.
        const int32_t klvl = std::clamp(static_cast<int32_t>(zx) + 1, 1, nlvl);
        pdepth = std::max(h * (zs(klvl - 1) - zs(klvl)), sfcl);
    }
    const int32_t kt = std::clamp(static_cast<int32_t>(std::lround(zx)), 1, nlvl);
    const float aird = 1000.0f * metz(kt).dens;

    const int32_t maxdim = static_cast<int32_t>(mass.size());
    for (int32_t k = 1; k <= maxdim; ++k) {
        const int32_t kk = maxdim == 1 ? ktyp : k;
        if (kk < 1 || kk > dirt.extent(0)) {
            msg(message_line("*ERROR* depelm: pollutant outside the pollutant table -") << kk);
            write_line(funits::kStdout, "*ERROR* depelm: see message file for more information");
            stop(900);
        }
        const pset& p = dirt(kk);
        float& m = mass[static_cast<size_t>(k - 1)];
        float& dep = dept[static_cast<size_t>(k - 1)];

        float vd = 0.0f, vg = 0.0f;
        // A prescribed velocity wins over settling, and settling over resistance alone. A gas
        // keeps vg 0, so it deposits without sinking.
        if (p.dodry) {
            vd = p.dryvl;
            vg = p.dogas ? 0.0f : p.dryvl;
        } else if (p.dogrv) {
            vg = settling_velocity(p.pdiam, p.pdens, p.shape, aird);
            if (p.dores)
                depdry(dirt, olat, ibmo, kk, land, roug, sfcl, ustr, psi, sflx, aird, metz(1).temp,
                       1.0e-6f * p.pdiam, vg, vd);
            else
                vd = vg;
        } else if (p.dores) {
            depdry(dirt, olat, ibmo, kk, land, roug, sfcl, ustr, psi, sflx, aird, metz(1).temp, 0.0f, 0.0f, vd);
        }
        dryd(kk) = vd;

        if (vg > 0.0f) {
            // Velocity is per second and dt in minutes: 0.002 m/s over 10 minutes lowers the
            // element 1.2 m.
            const float drop = vg * 60.0f * adt;
            ptop = std::max(0.0f, ptop - drop);
            pbot = std::max(0.0f, pbot - drop);
            zpos = 1.0f - (ptop + pbot) / 2.0f / h;
            if (puff) {
                // Inverts the 1.54 sigw half-depth used above, so a puff cut off at the ground
                // also becomes thinner.
                sigw = (ptop - pbot) / 1.54f / 2.0f / h;
                pdepth = std::max(ptop - pbot, 1.0f);
            }
        }

        // Dry removal rate per minute, only once the settled bottom is inside the surface layer:
        // 0.01 m/s over a depth of 75 m gives 0.008.
        float beta = (vd > 0.0f && pbot < sfcl) ? vd * 60.0f / pdepth : 0.0f;

        // Here dry deposition is all or nothing, drawn with the probability that the gradual loss
        // would have as a fraction. With ichem 7 over land use 7 the element keeps its mass and
        // turns into mode 5, which later calls leave alone.
        if ((ichem == 5 || ichem == 7) && beta > 0.0f) {
            const float rvalue = platform_uniform();
            const float bt = beta * adt;
            const float prob = bt >= 0.01f ? 1.0f - std::exp(-bt) : bt;
            if (prob > rvalue) {
                if (ichem == 7 && land == 7) {
                    hdwp = 5;
                    return;
                }
                dep = m;
                m = 0.0f;
                return;
            }
            // The draw has already settled dry deposition, so its rate must not also be applied
            // gradually below. Wet removal may still add to it.
            beta = 0.0f;
        }

        if (p.dowet && rain > 0.0f) {
            // Cloud runs from the first level at 80 percent humidity to the next one at 60 or
            // less, or to the model top.
            int32_t kbot = 0, ktop = nlvl;
            for (int32_t l = 1; l <= nlvl; ++l) {
                const int32_t rh = static_cast<int32_t>(100.0f * metz(l).rhfr + 0.5f);
                if (rh > 79 && kbot == 0) kbot = l;
                if (kbot != 0 && ktop == nlvl && rh <= 60) ktop = l;
            }
            // With no humid level, cloud is taken from the highest level under 500 m to the
            // highest under 3000 m, which relies on levels numbered upwards.
            if (kbot == 0) {
                for (int32_t l = 1; l <= nlvl; ++l) {
                    const float z = (1.0f - zsg(l)) * h;
                    if (z < 500.0f) kbot = l;
                    if (z < 3000.0f) ktop = l;
                }
                kbot = std::max(kbot, 1);
            }
            const float ctop = (1.0f - zsg(ktop)) * h;
            const float cbot = (1.0f - zsg(kbot)) * h;
            if (ctop > pbot) {
                // Shares of the element below cloud top and above cloud base: a puff from 400 to
                // 1400 m with cloud from 900 to 1200 m gives 0.8 and 0.5.
                const float frbct = ptop > ctop ? 1.0f - (ptop - ctop) / pdepth : 1.0f;
                float fracb = cbot > pbot ? 1.0f - (cbot - pbot) / pdepth : 1.0f;
                // A particle's depth is its layer's, so one below the base could still get a
                // positive share; it must count as wholly below cloud.
                if (ptop < cbot) fracb = 0.0f;
                if (p.dogas) {
                    beta += kGasR * p.wetgas * metz(kt).temp * rain * frbct / pdepth;
                } else {
                    if (cbot > pbot) beta += (1.0f - fracb) * p.wetlo * 60.0f;
                    if (ptop > cbot) beta += rain * p.wetin * frbct * fracb / pdepth;
                }
            }
        }

        // Decay comes before removal, so the deposit is taken from what is left. A half-life of
        // one day keeps about 97 percent over an hour.
        if (p.dorad) m = m * std::exp(-kLn2 * adt / (1440.0f * p.rhalf));

        // For tiny exponents the linear form replaces 1 - exp(-bt), which would lose digits in
        // single precision.
        const float bt = beta * adt;
        if (beta == 0.0f)
            dep = 0.0f;
        else if (bt < 0.01f)
            dep = m * bt;
        else
            dep = std::min(m, m * (1.0f - std::exp(-bt)));
        m = m - dep;
    }
}

// Only levels of height 0 decay here, since they hold deposits from earlier steps; airborne mass
// decays in depelm before it is summed. The magnitude of dt makes backward runs decay too.
void deprad(const Array<cset>& conc, const Array<pset>& dirt, int32_t numgrd, int32_t numtyp, float dt,
            Array<float, 5>& csum) {
    const int64_t nx = csum.extent(0), ny = csum.extent(1);
    for (int32_t g = 1; g <= numgrd; ++g) {
        for (int32_t p = 1; p <= numtyp; ++p) {
            if (!dirt(p).dorad) continue;
            const float factor = std::exp(-std::fabs(dt) * 60.0f * kLn2 / (86400.0f * dirt(p).rhalf));
            for (int32_t kl = 1; kl <= conc(g).levels; ++kl) {
                if (conc(g).height[kl - 1] != 0) continue;
                for (int64_t j = 1; j <= ny; ++j)
                    for (int64_t i = 1; i <= nx; ++i) csum(i, j, kl, p, g) *= factor;
            }
        }
    }
}

}  // namespace karv
