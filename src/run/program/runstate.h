// Everything the main program owns during a run and hands by reference to
// the routines it calls: options, particle arrays, the run description, the
// level table, the clock, the sources, pollutants and concentration grids.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "common/array.h"
#include "common/records.h"
#include "run/options.h"
#include "run/program/winderr.h"

namespace karv {

struct RunState {
    std::chrono::steady_clock::time_point clock_start;  // for the elapsed time of the run
    std::string fname;  // first command-line argument (80 characters at most)
    int32_t klen = 0;   // length of the job suffix; <= 0: none

    Options opt;
    aset meto;
    Particles part;

    // Run description (CONTROL records 1 to 8).
    int32_t iunit = 0;
    int32_t nloc = 0;
    int32_t ibyr = 0, ibmo = 0, ibda = 0, ibhr = 0, ibmn = 0;
    Array<rset> spot;
    int32_t nhrs = 0, maxpage = 0, ngrd = 0, ntim = 0, kvel = 0;
    float zmdl = 0.0f, zdata = 0.0f;
    bool back = false;

    // Internal levels and the vertical set-up.
    int32_t nlvl = 0;
    Array<float> zsg;
    Array<float> zsg_full;   // 0..nlvl, level 0 the ground
    Array<float> dzsg_full;  // 1..nlvl
    Array<float> zlvls, zfull;  // vcoord 2 on WRF data only
    int32_t ksfc = 0;
    float sfcl = 0.0f;
    bool ramsflg = false, awrfflg = false, ecmflg = false;
    int32_t iconvectrams = 0;

    // Per-level profiles of the current particle and the main loop's work profiles.
    Array<bset> metz;
    Array<float> zmass;
    Array<float> uerr, verr, uerr2, verr2, uuerr_t, vverr_t, zprofm;

    // Clock and grid selection.
    int32_t jet = 0;
    int32_t kg = 1, kt = 1;
    int32_t kgrid = 1, ktime = 1;
    float cgsize = 0.0f;  // grid spacing of grid (1,1), km, lowered by the concentration grids
    float umax = 1.2f;

    int32_t rseed = 5;

    // Prescribed mixed-layer scaling (ZICONTROL).
    int32_t nhrszi = 0;
    Array<float> zipresc = Array<float>(150);

    // Pollutants (the table is nloc long with ichem 1, else numtyp long).
    int32_t numtyp = 0;
    Array<pset> dirt;
    Array<int32_t> countnparout;
    Array<float> dept, dryd;
    Array<qset, 2> sprt;  // (nloc, numtyp) when efile is given

    // Footprint layer, one entry per pollutant.
    Array<int32_t> dyn_veg, pdyn_veg;  // truth values
    Array<float> pveght, pveghtsum, pzmlsum, medzpos;
    Array<int32_t> npveght;

    // Concentration grids and deposition.
    int32_t numgrd = 0;
    Array<cset> conc;
    int32_t kavrg = 0, ksnap = 0, kmaxc = 0;
    int32_t nxp = 0, nyp = 0, nzp = 0;
    Array<float, 5> csum;  // (nxp, nyp, nzp, pollutant table, numgrd)
    bool cdep = false, rdep = false, sdep = false;
    int32_t initk = 0;

    // Gridded emission inventory (emission.txt).
    bool qfile = false;
    int32_t nqlon = 0, nqlat = 0, npval = 0;
    float qdlon = 0.0f, qdlat = 0.0f;
    Array<std::string> polid;
    Array<float, 4> qarea;  // (nqlon, nqlat, pollutant, hour of day)
    // The time-varying emission table is in use.
    bool qtemp = false;

    // Particle input: latitude and longitude of each loaded element, and
    // whether the input file is still to be read during the run.
    Array<float> tlat, tlon;
    bool pinp_open = false;

    // Lagrangian samplers.
    bool lagsam = false;
    int32_t numlag = 0;
    Array<lset> lags;

    // Wind and mixed-layer error statistics and the per-slot draw marks.
    ErrorState errs;
};

// Length of the pollutant table: one entry per source with ichem 1.
inline int32_t pollutant_table_length(const RunState& s) {
    return s.opt.ichem == 1 ? s.nloc : s.numtyp;
}

}  // namespace karv
