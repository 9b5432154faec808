// The main program: options, the run description and, step by step, the
// start-up of the run.
#include <chrono>
#include <string>

#include "common/array.h"
#include "common/calendar.h"
#include "common/defgrid.h"
#include "common/format.h"
#include "common/records.h"
#include "common/stop.h"
#include "common/streams.h"
#include "run/control.h"
#include "run/options.h"

namespace karv {

namespace {

// Everything the main program owns and hands to the routines it calls.
struct RunState {
    std::chrono::steady_clock::time_point clock_start;  // for the elapsed time of the run
    std::string fname;  // first command-line argument (80 characters at most)
    int32_t klen = 0;   // length of the job suffix; <= 0: none

    Options opt;
    aset meto;
    Particles part;

    // Run description (CONTROL).
    int32_t iunit = 0;
    int32_t nloc = 0;
    int32_t ibyr = 0, ibmo = 0, ibda = 0, ibhr = 0, ibmn = 0;
    Array<rset> spot;
    int32_t nhrs = 0, maxpage = 0, ngrd = 0, ntim = 0, kvel = 0;
    float zmdl = 0.0f, zdata = 0.0f;
    bool back = false;
    int32_t numtyp = 0;
    Array<pset> dirt;
    int32_t numgrd = 0;
    Array<cset> conc;
    float cgsize = 0.0f;  // grid spacing of grid (1,1), km, lowered by the concentration grids
    bool cdep = false, rdep = false, sdep = false;

    // Internal levels.
    int32_t nlvl = 0;
};

// Job suffix, message file, banner.
void start_run(RunState& s, int argc, char** argv) {
    s.clock_start = std::chrono::steady_clock::now();
    job_suffix(argc, argv, s.fname, s.klen);
    open_message_file(s.klen, s.fname);
    write_banner(s.klen, s.fname);
}

// Options: defaults, SETUP.CFG, corrections; then the particle arrays.
void read_options(RunState& s) {
    set_option_defaults(s.opt, s.meto.flag);
    read_setup(setup_file_name(s.klen, s.fname), s.opt);
    check_options(s.opt);
    allocate_particles(s.part, s.opt.maxpar, s.opt.maxdim);
}

// CONTROL records 1 to 8: run start, sources, run length, top, grids.
void read_run_description(RunState& s) {
    datset(s.nloc, s.ibyr, s.ibmo, s.ibda, s.ibhr, s.ibmn, s.iunit, s.klen, s.fname);
    write_line(kStdout, " NOTICE   main: NLOC= " + fmt_i(s.nloc, 10));
    alloc_group("Source location array", [&] { s.spot.allocate(s.nloc); });
    rset& s1 = s.spot(1);
    s1.ibyr = s.ibyr;
    s1.ibmo = s.ibmo;
    s1.ibda = s.ibda;
    s1.ibhr = s.ibhr;
    s1.ibmn = s.ibmn;
    runset(s.spot, s.nloc, s.nhrs, s.maxpage, s.ngrd, s.ntim, s.zmdl, s.zdata, s.back, s.iunit, s.kvel);
    write_line(kStdout, FreeLine() << "LON/LAT Boundaries (minlon, minlat, maxlon, maxlat)");
    write_line(kStdout, FreeLine() << s.opt.minplon << s.opt.minplat << s.opt.maxplon << s.opt.maxplat);
}

// The run's message files that stay open to the end.
void open_run_files(RunState&) {
    if (!open_text_out(funits::kZktMessage, "ZKTmessage")) {
        write_line(kStdout, FreeLine() << "*ERROR* main: cannot create ZKTmessage");
        stop(900);
    }
    if (!open_text_out(funits::kParticle, "PARTICLE.DAT")) {
        write_line(kStdout, FreeLine() << "*ERROR* main: cannot create PARTICLE.DAT");
        stop(900);
    }
}

// CONTROL records 9 to 13: pollutants, concentration grids, deposition.
void read_pollutants_and_grids(RunState& s) {
    read_numtyp(s.iunit, s.numtyp);
    alloc_group("Pollutant description", [&] { s.dirt.allocate(s.numtyp); });
    emsset(s.dirt, s.numtyp, s.iunit, s.spot(1).ibyr, s.spot(1).ibmo, s.spot(1).ibda, s.spot(1).ibhr, s.back);

    read_numgrd(s.iunit, s.numgrd);
    alloc_group("Concentration grid structure", [&] { s.conc.allocate(s.numgrd); });
    conset(s.conc, s.zmdl, s.numgrd, s.iunit, s.cgsize, s.opt.cpack, s.spot(1).olat, s.spot(1).olon,
           s.spot(1).ibyr, s.spot(1).ibmo, s.spot(1).ibda, s.spot(1).ibhr, s.back, s.opt.vcoord);
    depset(s.dirt, s.numtyp, s.iunit, s.cdep, s.rdep, s.sdep);
}

// The effective options to CONC.CFG, the CONTROL stream closed, the
// configuration header of the message file.
void write_configuration(RunState& s) {
    write_conc_cfg(s.opt);
    close_control(s.iunit);
    write_message_header(s.opt, s.nlvl, s.dirt(1));
}

}  // namespace

int karvcalc(int argc, char** argv) {
    RunState s;
    start_run(s, argc, argv);
    read_options(s);
    tminit();
    read_run_description(s);
    s.cgsize = grid(1, 1).size;
    open_run_files(s);
    read_pollutants_and_grids(s);
    write_configuration(s);
    stop("karvcalc: run description read; the model run itself is not built yet");
}

}  // namespace karv
