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
    // Start of the run on the steady clock, set by start_run, for the elapsed time of the run.
    std::chrono::steady_clock::time_point clock_start;
    std::string fname;  // first command-line argument (80 characters at most), job_suffix
    int32_t klen = 0;   // length of the job suffix (characters; <= 0: none), job_suffix

    // SETUP.CFG options: set_option_defaults, read_setup and check_options; the start-up then changes
    // iconvect and vcoord (level_table), ivmax and varsiwant (read_pollutant_count), mgmin (place_sources)
    // and frmr (final_checks); emsmat blanks efile, the end of a pass moves ndump on.
    Options opt;
    // Meteorology at the element (units as the advection gives them): filled by advpnt at every call;
    // set_option_defaults sets its flag marks, the start-up gdisx, gdisy (m) before summing loaded elements,
    // lagset the sampler wind uvel, vvel (grid units per minute); the main loop clears zter before a
    // preparatory advection.
    aset meto;
    // The element table: allocate_particles, init_slots; the emitters and parinp add elements, the particle
    // step and the main loop's conversions change them.
    Particles part;

    // Run description (CONTROL records 1 to 8).
    int32_t iunit = 0;  // stream of CONTROL (5: standard input), datset
    int32_t nloc = 0;   // number of release locations, datset; drop_sources lowers it to those on a grid
    // Run start: year, month, day, hour, minute; datset, then build_catalogue copies back what metini may
    // have taken from the data.
    int32_t ibyr = 0, ibmo = 0, ibda = 0, ibhr = 0, ibmn = 0;
    // Release locations: allocate_sources, runset; start_clock copies the run start into each,
    // place_sources and prepare_sources set grid, position and height, drop_sources packs the table.
    Array<rset> spot;
    // runset: run length (hours, magnitude), maximum element age (minutes), numbers of meteorological
    // grids and of files per grid (metini may change both), vertical motion method 0..6 (metini sets 5 when
    // the data carry no vertical motion).
    int32_t nhrs = 0, maxpage = 0, ngrd = 0, ntim = 0, kvel = 0;
    // Model top (m): runset (at least 25000), level_table (RAMS: the top data height), read_zsg.
    // zdata: CONTROL record 6 as given (m), runset.
    float zmdl = 0.0f, zdata = 0.0f;
    bool back = false;  // backward run (negative run time), runset

    // Internal levels and the vertical set-up.
    int32_t nlvl = 0;  // number of internal levels: metlvl, level_table (RAMS, WRF eta), read_zsg
    // Internal levels 1..nlvl: 1 - (level height over flat ground) / zmdl (no unit, decreasing upward from
    // just below 1), or the WRF eta half levels with vcoord 2; level_table, read_zsg.
    Array<float> zsg;
    // Full levels (same coordinate as zsg) and layer thicknesses, compute_zsgfull.
    Array<float> zsg_full;   // 0..nlvl, level 0 the ground
    Array<float> dzsg_full;  // 1..nlvl
    // Heights above ground (m) of the half and full levels of the current column, written by agl2eta and
    // eta2agl; vcoord 2 on WRF data only.
    Array<float> zlvls, zfull;
    int32_t ksfc = 0;  // internal level at the top of the surface layer: metlvl, level_table, read_zsg
    // Surface-layer height: metlvl, read_zsg (m); level_table: RAMS the first data height (m), WRF eta data
    // the eta value of data level 1 (no unit).
    float sfcl = 0.0f;
    // Kind of data of the current grid: level_table (grid 1), then at each step from the model identifier.
    bool ramsflg = false, awrfflg = false, ecmflg = false;
    int32_t iconvectrams = 0;  // 1: convective redistribution in the particle step, level_table

    // Per-level profiles of the current particle and the main loop's work profiles.
    // Meteorology of each internal level: advpnt; the particle step perturbs its winds (errors_element)
    // and sets the area fractions of convective redistribution.
    Array<bset> metz;
    // Mass of the elements on each internal level in the step (the release's mass units): tally_mass adds,
    // each step clears.
    Array<float> zmass;
    // Wind-error work profiles (m/s), perturb_winds. zprofm is allocated and released but never written or
    // read.
    Array<float> uerr, verr, uerr2, verr2, uuerr_t, vverr_t, zprofm;

    // Clock and grid selection.
    int32_t jet = 0;  // clock (minutes), start_clock, advanced by each step
    // Grid and file index of the start-up: 1 from level_table and start_clock, kg again from drop_sources,
    // kt from lagset.
    int32_t kg = 1, kt = 1;
    // Current grid and file index: hand_over; kgrid then follows each moved element and each prepared new
    // element.
    int32_t kgrid = 1, ktime = 1;
    // Grid spacing (km): grid (1,1) at start_clock, lowered by conset and by the summation routines; the
    // current grid's at the start of each pass.
    float cgsize = 0.0f;
    // Largest element speed of the pass (km per minute): 1.2 from size_subgrids and at a pass start when
    // not positive, cleared after the pass's sizing, raised by the particle step (to at least 0.06).
    float umax = 1.2f;

    int32_t rseed = 5;  // seed handed to the random generators, choose_seed (from the clock with random 1)

    // Prescribed mixed-layer scaling (ZICONTROL), read_zicontrol: the number of hourly factors and the
    // factors (no unit; a single negative one keeps the data's own depth).
    int32_t nhrszi = 0;
    Array<float> zipresc = Array<float>(150);

    // Pollutants (the table is nloc long with ichem 1, else numtyp long).
    int32_t numtyp = 0;  // number of pollutants: read_numtyp; deposition sets nloc with ichem 1
    // Pollutant and deposition constants: emsset, depset; deposition copies entry 1 with ichem 1.
    Array<pset> dirt;
    // Inactive elements of each pollutant in the step (a count): the particle step adds, each step clears.
    Array<int32_t> countnparout;
    // dept: mass the element deposited in the step, one value per mass of the element (the release's mass
    // units; its first maxdim entries), depelm, and the particle step with ichem 7. dryd: dry deposition
    // velocity of each pollutant (m/s), written by depelm and read nowhere.
    Array<float> dept, dryd;
    // Time-varying emission table (nloc, numtyp) when efile is given: emission_table, deposition (ichem 1),
    // then emsmat at each step.
    Array<qset, 2> sprt;

    // Footprint layer, one entry per pollutant; footprint_arrays allocates and footprint_layer evaluates.
    // Dynamic layer on now and at the last evaluation (truth values); footprint_layer switches them off.
    Array<int32_t> dyn_veg, pdyn_veg;
    // pveght: mean layer height (m; with veght below 9 a fraction of the mean mixed-layer depth),
    // footprint_layer. pveghtsum, pzmlsum: sums of layer heights and of mixed-layer depths (m) since the last
    // evaluation, footprint_height adds, footprint_layer takes pzmlsum to its mean and clears both.
    // medzpos: percentile of the elements' internal vertical positions (internal coordinate), compute_pctzpos.
    Array<float> pveght, pveghtsum, pzmlsum, medzpos;
    Array<int32_t> npveght;  // number of heights summed, footprint_height adds, footprint_layer clears

    // Concentration grids and deposition.
    int32_t numgrd = 0;  // number of concentration grids, read_numgrd
    Array<cset> conc;    // grid descriptions: conset, conini; conzro stamps each sampling period's time
    // Last averaging, snapshot and maximum-value grid (grid numbers, 0: none), concentration_grids.
    int32_t kavrg = 0, ksnap = 0, kmaxc = 0;
    int32_t nxp = 0, nyp = 0, nzp = 0;  // largest grid extents (points, levels), concentration_grids
    // (nxp, nyp, nzp, pollutant table, numgrd): air concentration (mass per m3, weighted by the step against
    // the sampling interval) and deposits (mass per m2) on the levels of height 0, the element mass itself
    // with cmass; consum, metsum, massum add, conzro clears, deprad decays deposits, the main loop keeps the
    // maximum-value grid.
    Array<float, 5> csum;
    // Any deposition, resistance deposition, resuspension: depset; deposition sets cdep with ichem 3.
    bool cdep = false, rdep = false, sdep = false;
    int32_t initk = 0;  // mode the initd option acts as, initial_mode

    // Gridded emission inventory (emission.txt).
    // emission.txt exists, its numbers of cells in longitude and latitude and of pollutants: emsini;
    // gridded_inventory raises npval to numtyp.
    bool qfile = false;
    int32_t nqlon = 0, nqlat = 0, npval = 0;
    float qdlon = 0.0f, qdlat = 0.0f;  // cell spacing (degrees), emsdat
    Array<std::string> polid;          // pollutant identifiers (4 characters), emsdat
    // (nqlon, nqlat, pollutant, hour of day): the file's values times its units factor, each shared evenly
    // over the hours of its period, emsdat.
    Array<float, 4> qarea;
    // The time-varying emission table is in use, emsmat.
    bool qtemp = false;

    // Particle input: latitude and longitude (degrees) of each loaded element, parinp, and whether the
    // input file is still to be read during the run (initial_particles, each pass end).
    Array<float> tlat, tlon;
    bool pinp_open = false;

    // Lagrangian samplers: LAGSET.CFG exists, the number of samplers and their table, lagset; lagems and
    // lagout update the table during the run.
    bool lagsam = false;
    int32_t numlag = 0;
    Array<lset> lags;

    // Wind and mixed-layer error statistics (read_winderr, read_zierr) and the per-slot draw marks
    // (errors_first_step, errors_element).
    ErrorState errs;
};

// Length of the pollutant table: one entry per source with ichem 1.
inline int32_t pollutant_table_length(const RunState& s) {
    return s.opt.ichem == 1 ? s.nloc : s.numtyp;
}

}  // namespace karv
