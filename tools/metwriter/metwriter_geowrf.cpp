// GEOS and WRF files for the tests: the field sets those data kinds need,
// with the values of an isothermal atmosphere.
#include <cmath>
#include <stdexcept>

#include "metwriter/metwriter.h"

namespace karv::metwriter {

namespace {

constexpr float kRdry = 287.04f;
constexpr float kPi = 3.14159265f;

FieldFn constant(float v) {
    return [v](const PointAt&) { return v; };
}

// The empty initialisers leave the fixed values, the checksum and the raw checksum text unset, so
// every variable added here takes its values from `fn` and has its checksum computed by the
// writer.
void add(MetLevel& lev, const std::string& id, FieldFn fn) {
    lev.vars.push_back(MetVar{id, std::move(fn), {}, {}, {}});
}

// Detrainment (positive) and entrainment (negative) that close the budget
// of a flux magnitude going from `below` to `above` across a layer, for an
// updraft (upward flow) or a downdraft (downward flow).
float detrain(float below, float above, bool up) {
    // `change` is inflow minus outflow. An updraft enters at the bottom and a downdraft at the
    // top, so the sign flips. With below 0.05 and above 0.0354, an updraft detrains 0.0146, while
    // a downdraft detrains nothing.
    const float change = up ? below - above : above - below;
    return up ? (above > below ? 0.0f : change) : (below > above ? 0.0f : change);
}
float entrain(float below, float above, bool up) {
    // This is the complement of detrain: for the same arguments at most one of the two is nonzero,
    // and their sum is `change`. An updraft growing from 0 to 0.0354 gives -0.0354 here and 0
    // there.
    const float change = up ? below - above : above - below;
    return up ? (above > below ? change : 0.0f) : (below > above ? change : 0.0f);
}

// A file of sigma-type levels (z_flag 1) on the latitude-longitude grid of
// the synthetic cases, with its surface level of value 1 to be filled.
MetFile base_file(const char* model_id, int32_t nx, int32_t ny) {
    MetFile f;
    f.model_id = model_id;
    f.nx = nx;
    f.ny = ny;
    f.z_flag = 1;
    set_latlon_grid(f, 40.0f, -90.0f, 0.5f, 0.5f);
    MetLevel sfc;
    sfc.value = 1.0f;
    f.levels.push_back(std::move(sfc));
    return f;
}

}  // namespace

MetFile geos_case(int32_t nx, int32_t ny, const Atmosphere& atm, bool heights,
                  const std::vector<float>& sigma) {
    if (sigma.empty()) throw std::invalid_argument("metwriter: GEOS case without levels");
    MetFile f = base_file("DGEO", nx, ny);
    f.proj.dummy = atm.ptop;
    // This reference points into the vector, so all surface variables must be added before the
    // loop below appends levels, which may reallocate it.
    MetLevel& sfc = f.levels.front();
    add(sfc, "PRSS", atmosphere_field("PRSS", 1, atm));
    // Averaged variables borrow the formula of their instantaneous counterpart, so both sets hold
    // the same values.
    add(sfc, "APRS", atmosphere_field("PRSS", 1, atm));
    for (const char* id : {"SHGT", "T02M", "U10M", "V10M"})
        add(sfc, id, atmosphere_field(id, 1, atm));
    // The surface level already exists, so `sigma` holds upper levels only: three entries give a
    // file of four levels.
    for (float s : sigma) {
        MetLevel lev;
        lev.value = s;
        for (const char* id : {"PRES", "TEMP", "SPHU", "UWND", "VWND", "WWND"})
            add(lev, id, atmosphere_field(id, 1, atm));
        add(lev, "APRE", atmosphere_field("PRES", 1, atm));
        if (heights) {
            add(lev, "HGTS", atmosphere_field("HGTS", 1, atm));
            add(lev, "AHGT", atmosphere_field("HGTS", 1, atm));
        } else {
            add(lev, "ATEM", atmosphere_field("TEMP", 1, atm));
            add(lev, "ASPH", atmosphere_field("SPHU", 1, atm));
        }
        f.levels.push_back(std::move(lev));
    }
    f.periods = periods_every(2026, 12, 26, 0, 0, 2, 180);
    return f;
}

// The mass is expressed as a pressure difference in Pa, without dividing by gravity: 1000 and 50
// hPa give 95000. `ptop` must stay below `psfc` for a positive mass.
float wrf_column_mass(const Atmosphere& atm, float ptop) { return (atm.psfc - ptop) * 100.0f; }

// Here i = 0 is the ground. With nz = 4 the fluxes for i = 0 to 4 are 0, 0.0354, 0.05, 0.0354 and
// 0, the last only within float rounding.
float wrf_updraft(int32_t i, int32_t nz) {
    return 0.05f * std::sin(kPi * static_cast<float>(i) / static_cast<float>(nz));
}

MetFile wrf_case(int32_t nx, int32_t ny, const Atmosphere& atm, const WrfOptions& opt,
                 const std::vector<float>& eta_full) {
    if (eta_full.empty()) throw std::invalid_argument("metwriter: WRF case without levels");
    const int32_t nz = static_cast<int32_t>(eta_full.size());
    const float mu = wrf_column_mass(atm, opt.ptop);
    const float ptop = opt.ptop, temp = atm.temp;
    // Half-level pressure of layer i (hPa).
    auto phalf = [eta_full, mu, ptop](int32_t i) {
        const float below = i == 1 ? 1.0f : eta_full[i - 2];
        return ptop + mu * 0.5f * (below + eta_full[i - 1]) / 100.0f;
    };
    // Data level 2 is layer 1, hence the minus one; on the surface level the index would fall
    // outside `eta_full`. `g` is a plain function pointer, so the lambdas passed in cannot
    // capture, and the temperature reaches them as `t`.
    auto layer_fn = [phalf](float (*g)(float p, float t), float t) {
        return FieldFn([phalf, g, t](const PointAt& at) { return g(phalf(at.level - 1), t); });
    };

    MetFile f = base_file("DWRF", nx, ny);
    MetLevel& sfc = f.levels.front();
    for (const char* id : {"PRSS", "SHGT", "T02M", "U10M", "V10M"})
        add(sfc, id, atmosphere_field(id, 1, atm));
    add(sfc, "MUBA", constant(mu));
    // A zero perturbation keeps the total column mass, MUBA plus MUPE, equal to `mu`.
    add(sfc, "MUPE", constant(0.0f));
    for (const char* id : {"MSFU", "MSFV", "MSFT"}) add(sfc, id, constant(opt.msf));
    if (opt.mass_coupled) {
        add(sfc, "MUU0", constant(mu));
        add(sfc, "MUV0", constant(mu));
    }

    // Winds and vertical motion; mass-coupled ones are times mu / msf.
    const float wind_factor = opt.mass_coupled ? mu / opt.msf : 1.0f;
    for (int32_t i = 1; i <= nz; ++i) {
        MetLevel lev;
        lev.value = eta_full[i - 1];
        add(lev, "PRES", layer_fn([](float p, float) { return p; }, temp));
        add(lev, "THET", layer_fn([](float p, float t) { return t * std::pow(1000.0f / p, 0.286f); },
                                  temp));
        add(lev, "SPHU", layer_fn(
                             [](float p, float t) {
                                 return 0.5f * 0.622f * std::exp(21.4f - 5351.0f / t) / p;
                             },
                             temp));
        // The factor 100 turns hPa into Pa for the ideal gas law: 288 K at 1000 hPa gives about
        // 0.827 m3/kg.
        add(lev, "ALT0", layer_fn([](float p, float t) { return kRdry * t / (100.0f * p); }, temp));
        add(lev, "UWND", constant(atm.u * wind_factor));
        add(lev, "VWND", constant(atm.v * wind_factor));
        add(lev, "WWND", constant(atm.w * wind_factor));
        // `up1` is the flux through the layer's bottom and equals `up2` of the layer beneath, so
        // budgets join without gaps. The stored fluxes are those at the layer top.
        const float up1 = wrf_updraft(i - 1, nz), up2 = wrf_updraft(i, nz);
        if (opt.deep) {
            const float dn1 = 0.5f * up1, dn2 = 0.5f * up2;
            add(lev, "CFU1", constant(up2));
            // Downdraft magnitudes stay positive for the budget helpers; only the stored flux
            // carries the minus sign.
            add(lev, "CFD1", constant(-dn2));
            add(lev, "DFU1", constant(detrain(up1, up2, true)));
            add(lev, "EFU1", constant(entrain(up1, up2, true)));
            add(lev, "DFD1", constant(detrain(dn1, dn2, false)));
            add(lev, "EFD1", constant(entrain(dn1, dn2, false)));
        }
        if (opt.shallow) {
            const float s1 = 0.25f * up1, s2 = 0.25f * up2;
            add(lev, "CFU2", constant(s2));
            add(lev, "DFU2", constant(detrain(s1, s2, true)));
            add(lev, "EFU2", constant(entrain(s1, s2, true)));
        }
        f.levels.push_back(std::move(lev));
    }
    f.periods = periods_every(2026, 12, 26, 0, 0, 2, 60);
    return f;
}

}  // namespace karv::metwriter
