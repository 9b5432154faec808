// The meteorological field arrays on the sub-grids, shared for the whole
// run: profile arrays by (x, y, level, slot, grid), surface arrays by
// (x, y, slot, grid), fixed arrays by (x, y, grid). The advection step
// creates and grows them; the period reader (metinp) fills a slot with the
// data as unpacked, the column conversion (prfcom and the routines it calls)
// turns the profiles into the internal levels and the model's units in
// place, metwnd may replace the vertical velocity, metgrd fills the fixed
// arrays. Grid units are cells of the field's own grid.
#pragma once

#include <cstdint>

#include "common/array.h"
#include "common/defgrid.h"

namespace karv {

struct metval_t {
    // Velocity variables. As read by metinp, on the data levels: u, v wind components (m/s), w vertical
    // motion (a pressure tendency in hPa/s, or dz/dt in m/s as the kind of data says); RAMS winds come
    // times the air density, WRF winds and w mass-coupled when the data carry column-mass fluxes.
    // Converted by prfcom onto the internal levels: u, v in grid units per minute (RAMS: still times the
    // density, kg/m3), w in internal-coordinate units (sigma, or eta with vcoord 2) per minute; metwnd may
    // then replace w, in the same unit.
    Array<float, 5> u, v, w;
    // 3-D variables
    Array<float, 5> d,  // air density (kg/m3), prfcom
        // tlrams, sigwrams: RAMS Lagrangian time scale (TLGR, s) and sigma-w (SIGW, m/s) as read by metinp,
        // left on the data levels. WRF data: tlrams holds the inverse density (ALT0, m3/kg), read by
        // metinp and remapped onto the internal levels by prfcom.
        tlrams, sigwrams,
        // WRF convective mass fluxes of the deep updraft, shallow updraft and deep downdraft and the
        // detrainment and entrainment of each, in the data's units: read by metinp (set to 0 when the
        // period lacks the deep or the shallow set), remapped onto the internal levels by prfcom.
        cfxup1, cfxup2, cfxdn1, dfxup1, dfxup2, dfxdn1, efxup1, efxup2, efxdn1,
        // Turbulent kinetic energy (TKEN, m2/s2) of RAMS and WRF data, read by metinp (0 in a WRF period
        // without it); prfcom remaps it for WRF data with convective fluxes, else it stays on the data
        // levels. Never written for other data.
        tke,
        // Lagrangian time scale (s) and sigma-w (m/s) of turbulence method 1 (kblt 1), prfcom; prfcom
        // stores 0 with the other methods.
        tl, sigw,
        dmass,  // mass budget of each cell (per minute), prfcom
        xm,     // set to 0 by prfcom at every conversion; nothing else writes it
        hm;     // horizontal mixing coefficient, share along x (m2/s): stbhor with kdef 1, else 0 by prfcom
    // Temperature variables. t: potential temperature (K; virtual with specific humidity in GEOS and WRF
    // data), prfcom. a: air temperature as read by metinp (TEMP or THET, K), replaced by prfcom with the
    // ambient temperature (K); prfcom stores 0 for WRF data except on the levels above the data top.
    Array<float, 5> t, a;
    // Moisture and TKE variables. q: humidity as read by metinp (RELH in percent, or SPHU in kg/kg),
    // replaced by prfcom with the relative humidity as a fraction in [0, 1]. e: as read by metinp the TKE
    // (TKEN, m2/s2; 0.2 before the records when the data carry TKE) or the v variance (VVAR, m2/s2), for
    // GEOS data the HGTS or ASPH field; replaced by prfcom with the v variance of the turbulence method
    // (m2/s2, at least 0; with kblt 4 the remapped data value), and with kdef 1 by stbhor's (m2/s2).
    Array<float, 5> q, e;
    // Diagnostic variables. p: level pressure as read by metinp (PRES, hPa, with the PPRE perturbation
    // added; HGTS of other than GEOS data: the level height, m), replaced by prfcom with the pressure (hPa).
    // x: as read the w variance (WVAR, m2/s2), for GEOS data the AHGT or ATEM field; replaced by prfcom
    // with the w variance (m2/s2, at least 0). h: as read the u variance (UVAR, m2/s2), for GEOS data the
    // APRE field; replaced by prfcom with the u variance (m2/s2, at least 0), and with kdef 1 by stbhor's.
    Array<float, 5> p, x, h;
    // Surface variables, written by metinp. p0: surface pressure (PRSS, hPa), filled in by prfcom where
    // the data lack it. rt: precipitation accumulation (TPP*, PRT*) as the data carry it, not converted.
    // u0: 10-m wind x component (U10M, m/s). zi: data mixed-layer depth (MXH*, HPB*, PBL*, m), replaced by
    // prfcom (stbanl) with the mixed-layer depth (m).
    Array<float, 4> p0, rt, u0, zi;
    // 2-D variables, written by metinp as the data carry them, not converted, unless said:
    // rc convective precipitation (CPP*, CPR*); tc total cloud cover (TCL*); sw downward short-wave flux
    // (DSW*, W/m2) with values below 0 or not a number set to 0, read nowhere; lc low cloud cover (LCL*);
    // sm soil moisture (SOL*); w0 vertical motion at the ground (WWND or DZDT; 0 before the records);
    // muu WRF column mass at the u points (MUU0; GEOS data: the APRS surface pressure, hPa), muv at the
    // v points (MUV0), mu the WRF dry-air column mass (MUBA plus the MUPE perturbation, Pa); msfu, msfv,
    // msft WRF map factors at the u, v and mass points (no unit); lf latent heat flux (LHT*, WFL*, sign
    // reversed for EC, ETA and EDAS data); zloc top of the convective layer (m), -999.0 with iconvect 0,
    // written by prfcom (stbanl).
    Array<float, 4> rc, tc, sw, lc, sm, w0, muu, muv, mu, msfu, msfv, msft, lf, zloc;
    // Flux variables. uf, vf as read by metinp: the friction velocity (USTR, m/s, in uf), the momentum
    // fluxes (UMOF, VMOF, N/m2) or the exchange coefficient (EXCO, kg/(m2 s), in uf); replaced by prfcom
    // (stbanl) with the friction-velocity components, in grid units per minute with the sign reversed.
    // hf: sensible heat flux (SHT*, HFL*, W/m2; sign reversed for EC, ETA and EDAS data) or the friction
    // temperature (TST*, K), metinp, not converted. sf: integrated stability function (no unit) and
    // ss: static stability (1/s2), prfcom (stbanl).
    Array<float, 4> uf, vf, hf, sf, ss;
    // Chemistry variables. ds: downward short-wave flux (DSW*, W/m2) as unpacked, negative values kept,
    // metinp when the catalogue's dswf is set; never written otherwise.
    Array<float, 4> ds;
    // Shelter variables: 10-m wind y component (V10M, m/s) and surface temperature (TMPS, T02M, K), metinp.
    Array<float, 4> v0, t0;
    // Grid size variables: cell sizes in x and y (m), metgrd; prfcom replaces a zero by a neighbour's.
    Array<float, 3> gx, gy;
    // Fixed variables, metgrd: roughness length (m) and land-use category (7 water) from the surface
    // files or their defaults; terrain height zt (m) from the terrain file (else 0), replaced by metinp
    // (SHGT, TERR) and by prfcom where the remap derives it.
    Array<float, 3> z0, zt;
    Array<int32_t, 3> lu;

    // Extents of the last allocation (points, levels, grids), advpnt.
    int32_t nxt = 0, nyt = 0, nzmax = 0, ngrd = 0;

    // The slots that hold time 1 and time 2 of the current call (1 or 2), metpos.
    int32_t point[2] = {1, 2};
    // Data times (minutes) of time 1 and time 2 of the current call: metpos; advpnt replaces one by the
    // time of the data read when they differ.
    int32_t mtime[2] = {0, 0};
    // Data time (minutes) held in each slot: ftime(grid, slot); 0 = nothing loaded. metinp writes the
    // time of the period read; advpnt clears the table when it re-creates the arrays.
    Array<int32_t, 2> ftime;
    // Forecast hour (hours) held in each slot: fhour(slot, grid), metinp.
    Array<int32_t, 2> fhour;
    // Set by the period reader for each grid (index 1..mgrd): mass-flux winds,
    // deep and shallow convective fluxes present in that grid's data. Only
    // WRF periods set all three and GEOS periods fluxflg; other data leave
    // them as they were (false).
    bool fluxflg[mgrd + 1] = {}, deepflg[mgrd + 1] = {}, shallflg[mgrd + 1] = {};
};
extern metval_t metval;

// Level-height coefficients of the internal levels (the most negative real
// when the levels come from a level file).
struct zztokk_t {
    float aa = 0, bb = 0, cc = 0;
};
extern zztokk_t zztokk;

// Lagrangian time scales (s): vertical and horizontal.
struct stblen_t {
    float vscale = 200.0f, hscale = 10800.0f;
};
extern stblen_t stblen;

}  // namespace karv
