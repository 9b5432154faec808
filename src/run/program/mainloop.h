// The main loop of a run: passes (each meant as one simulated hour), the
// time steps of a pass, the road of every element through a step, and the
// shutdown. The rules that decide the step length, the output steps and the
// early end are small functions of their own.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "common/array.h"
#include "run/options.h"
#include "run/program/runstate.h"

namespace karv {

// What the loop keeps from pass to pass and from step to step.
struct LoopState {
    int32_t kh = 0, ks = 0, nstep = 0;
    float dt = 0.0f;         // minutes, negative backward
    int32_t maxdt = 60;
    int32_t dt_saved = 0;    // step length last announced
    int32_t kpt = 0;
    float countout = 0.0f;   // minutes since the last output step
    bool writeout = false;
    float tmass = 0.0f;
    int32_t kemit = 0;       // 1 once an emitter found the particle table full
    int32_t ifhr = 0;        // forecast hour of the data last used
    int32_t convtmp = 0;     // convective duration passed from element to element
    bool early_end = false;
    // Whether the particle table writes the footprint and the mixing ratio
    // (FOOT, SPHU): the dispersion works them out only then.
    bool table_foot = true, table_sphu = true;
    // Whether anything reads the ambient pressure, temperature and humidity
    // at the end of the step: deposition, or a table column of them or of
    // what is formed from them (FOOT, SPHU, TEMP, TEMZ, PRES, RHFR, DSWF).
    bool table_thermo = true;

    // Timing of the advection calls.
    double elapsed_min = 1.0e10;
    double factor_elapsed = 10.0;
    int32_t printed_elapsed = 0;
};

// Automatic step (whole minutes, positive): the nearest whole number to
// tratio * cgsize / umax, limited to 1..maxdt, then lowered one minute at a
// time until it divides maxdt and every value of `divides`.
int32_t auto_step(float tratio, float cgsize, float umax, int32_t maxdt,
                  const std::vector<int32_t>& divides);

// The step of a pass (signed minutes): the automatic step, or |delt| when
// delt is not 0; negative in a backward run. A positive delt on RAMS data
// stops the run (code 900). `sampling` holds every concentration grid's
// sampling interval (minutes); the automatic step divides each and 60.
float pass_step(float delt, bool back, bool ramsflg, float tratio, float cgsize, float umax,
                int32_t maxdt, const std::vector<int32_t>& sampling);

// Steps of a pass: |60 / int(dt)|; none for a step below one minute.
int32_t steps_per_pass(float dt);

// The output-step rule: `countout` grows by |int(dt)|; the step writes
// when outdt is 0, countout reached outdt, the elapsed run time is at most
// hroutmin, or it is the last step of the last pass. The caller sets
// countout back to 0 after the particle loop of an output step.
bool output_step(float outdt, float& countout, int32_t hroutmin, int32_t kh, int32_t ks, int32_t nhrs,
                 int32_t nstep, float dt);

// Early end: every pollutant's count of elements found inactive in the
// step exceeds MAX(1, int(kpm * outfrac)).
bool early_end(const Array<int32_t>& countnparout, int32_t kpm, float outfrac);

// The age after one more step: the magnitude grows by the nearest whole
// number of |dt| and the sign stays (0 counts as positive).
int32_t advance_age(int32_t page, float dt);

// The output box: latitude and longitude within the SETUP.CFG bounds, all
// inclusive; a longitude range with maxplon below minplon crosses 180.
bool in_output_box(float lat, float lon, const Options& opt);

// One timed advection call of `elapsed` seconds (`tick` the clock's
// resolution): the fastest call so far is kept (at least one tick); a call
// slower than it by more than the factor is noted, and at the 101st such
// notice since the last reset the factor becomes twice this call's ratio
// and the fastest call this one.
struct SlowCall {
    bool notice = false;  // note the call
    bool reset = false;   // note the new factor as well
    double old_min = 0.0; // the fastest call before the reset
};
SlowCall slow_call(double elapsed, double tick, LoopState& l);

// The progress line after pass kh of nhrs, `seconds` since the run started.
std::string percent_line(int32_t kh, int32_t nhrs, double seconds);

// The vertical mass table: header and one row per level holding mass,
// from the top level down (empty when tmass is not positive).
std::vector<std::string> mass_table(const Array<float>& zmass, float tmass, const Array<float>& zsg,
                                    int32_t nlvl, float zmdl);

// The last checks of the start-up and the hand-over to the loop.
void final_checks(RunState& s);
void hand_over(RunState& s);

// The passes of the run, then the shutdown; returns the exit status 0.
int main_loop(RunState& s);

// One element through one step (slot `kp`).
void particle_step(RunState& s, LoopState& l, int32_t kp, Array<int32_t>& countnparout);

// Closing, the particle-limit warnings, "Complete Karvelt", the release of
// every array.
void shutdown(RunState& s, const LoopState& l);

}  // namespace karv
