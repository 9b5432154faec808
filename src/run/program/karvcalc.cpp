// The main program: options, the run description, the start-up of the run
// step by step, the main loop and the shutdown.
#include <chrono>
#include <string>

#include "common/format.h"
#include "common/runtimes.h"
#include "common/stop.h"
#include "common/streams.h"
#include "run/options.h"
#include "run/program/lagset.h"
#include "run/program/mainloop.h"
#include "run/program/runstate.h"
#include "run/program/startup.h"
#include "run/program/startup_input.h"
#include "run/program/startup_adv.h"

namespace karv {

namespace {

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
    allocate_particles(s.part, s.opt.maxpar, s.opt.maxdim, wind_errors(s.opt.winderrtf));
}

// The start-up, in its fixed order.
void startup(RunState& s) {
    startup_calendar(s);
    read_run_start(s);
    allocate_sources(s);
    read_sources_and_grids(s);
    check_vertical_motion(s);
    build_catalogue(s);
    level_count(s);
    level_table(s);
    // The catalogue may have chosen a vertical motion method (and the
    // level table reset the coordinate): check the pair again.
    check_vertical_motion(s);
    level_file(s);
    full_levels(s);
    level_arrays(s);
    check_source_heights(s);
    start_clock(s);
    open_run_files(s);
    choose_seed(s);
    init_slots(s);
    place_sources(s);
    drop_sources(s);
    write_source_lines(s);
    read_zicontrol(s);
    read_pollutant_count(s);
    footprint_arrays(s);
    pollutant_table(s);
    chemistry_notices(s);
    emission_table(s);
    concentration_grids(s);
    deposition(s);
    concentration_files(s);
    initial_mode(s);
    write_configuration(s);
    gridded_inventory(s);
    initial_particles(s);
    size_subgrids(s);
    prepare_sources(s);
    check_release_levels(s);
    lagset(s);
    final_checks(s);
    hand_over(s);
}

}  // namespace

int karvcalc(int argc, char** argv) {
    RunState s;
    start_run(s, argc, argv);
    read_options(s);
    startup(s);
    if (interrupt_signal() != 0) end_by_signal(s.jet);
    run_times.startup = seconds_since(s.clock_start);
    return main_loop(s);
}

}  // namespace karv
