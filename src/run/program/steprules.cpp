// The small rules of the main loop: step length, output steps, early end,
// ages, the output box, the progress line and the vertical mass table.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "common/format.h"
#include "common/stop.h"
#include "common/streams.h"
#include "run/program/mainloop.h"

namespace karv {

// Rounds the ratio to whole minutes, then steps down to the first value that divides maxdt and
// every positive entry of divides. With tratio 0.75, cgsize 100 and umax 2 the ratio 37.5 rounds
// to 38; if maxdt and the only entry are 60, the result is 30. The search ends at 1 at the latest.
int32_t auto_step(float tratio, float cgsize, float umax, int32_t maxdt, const std::vector<int32_t>& divides) {
    const float raw = tratio * cgsize / umax;
    // Clamped in floating point first: a huge ratio must not overflow the integer.
    const float lim = std::clamp(raw, 1.0f, static_cast<float>(std::max(maxdt, 1)));
    int32_t dt = static_cast<int32_t>(std::lround(lim));
    dt = std::clamp(dt, 1, std::max(maxdt, 1));
    auto fits = [&](int32_t d) {
        if (maxdt % d != 0) return false;
        for (int32_t v : divides)
            if (v > 0 && v % d != 0) return false;
        return true;
    };
    while (dt > 1 && !fits(dt)) --dt;
    return dt;
}

// A nonzero delt fixes the step by its magnitude, and zero selects the automatic step. The sign of
// the result comes from back alone, so a negative delt does not make a run go backward.
float pass_step(float delt, bool back, bool ramsflg, float tratio, float cgsize, float umax, int32_t maxdt,
                const std::vector<int32_t>& sampling) {
    float dt = 0.0f;
    if (delt != 0.0f) {
        if (delt > 0.0f && ramsflg) {
            write_line(kStdout, FreeLine() << "ERROR: don't use fixed time step for RAMS");
            stop(900);
        }
        dt = std::fabs(delt);
    } else {
        std::vector<int32_t> divides = sampling;
        // Makes a whole number of automatic steps fill the 60 minutes that steps_per_pass divides.
        divides.push_back(60);
        dt = static_cast<float>(auto_step(tratio, cgsize, umax, maxdt, divides));
    }
    return back ? -dt : dt;
}

// A step of -20 gives 3. A step under one minute truncates to zero and is caught before the
// division.
int32_t steps_per_pass(float dt) {
    const int32_t idt = static_cast<int32_t>(dt);
    if (idt == 0) return 0;
    return std::abs(60 / idt);
}

// countout grows on each call and is not reset here, so the caller has to clear it after an
// output. With outdt 60 and steps of 20 the third call returns true.
bool output_step(float outdt, float& countout, int32_t hroutmin, int32_t kh, int32_t ks, int32_t nhrs,
                 int32_t nstep, float dt) {
    const int32_t adt = std::abs(static_cast<int32_t>(dt));
    countout += static_cast<float>(adt);
    if (outdt == 0.0f) return true;
    if (countout >= outdt) return true;
    // Minutes since the run start at the end of this step: hour 2, step 1 of 20 minutes gives 80.
    if ((kh - 1) * 60 + ks * adt <= hroutmin) return true;
    // The last step of the last hour gives output whatever the interval.
    return kh == nhrs && ks == nstep;
}

// True only when every count exceeds the limit: kpm 1000 with outfrac 0.5 gives 500, and a single
// count of 500 keeps the run going. The limit is at least 1, and an empty table never ends the
// run.
bool early_end(const Array<int32_t>& countnparout, int32_t kpm, float outfrac) {
    // Single precision, as the counts are compared with a real limit.
    const int32_t limit = std::max(1, static_cast<int32_t>(static_cast<float>(kpm) * outfrac));
    if (countnparout.empty()) return false;
    for (int32_t v : countnparout.vec())
        if (v <= limit) return false;
    return true;
}

// The sign of an age is a mark that must survive, so only the magnitude grows, in backward runs
// too: -30 after a 15 minute step is -45.
int32_t advance_age(int32_t page, float dt) {
    const int32_t step = static_cast<int32_t>(std::lround(std::fabs(dt)));
    const int32_t mag = std::abs(page) + step;
    return page < 0 ? -mag : mag;
}

bool in_output_box(float lat, float lon, const Options& opt) {
    if (lat < opt.minplat || lat > opt.maxplat) return false;
    // Limits are inclusive. A box with maxplon below minplon crosses the date line: 170 to -170
    // accepts 175 and -175.
    if (opt.maxplon >= opt.minplon) return lon >= opt.minplon && lon <= opt.maxplon;
    return lon >= opt.minplon || lon <= opt.maxplon;
}

SlowCall slow_call(double elapsed, double tick, LoopState& l) {
    SlowCall c;
    // Keeps the shortest time so far, but not below one clock tick, since a call timed at zero
    // would make every later one look slow.
    l.elapsed_min = std::max(std::min(l.elapsed_min, elapsed), tick);
    if (elapsed <= l.elapsed_min * l.factor_elapsed) return c;
    c.notice = true;
    l.printed_elapsed += 1;
    if (l.printed_elapsed > 100) {
        // Too many notices: the threshold follows this call from now on.
        c.reset = true;
        c.old_min = l.elapsed_min;
        // Uses the old minimum, so it must precede the assignment below. With elapsed 1.0 and
        // minimum 0.1 the factor becomes 20, and the next notice needs more than 20.
        l.factor_elapsed = 2.0 * elapsed / l.elapsed_min;
        l.printed_elapsed = 0;
        l.elapsed_min = elapsed;
    }
    return c;
}

std::string percent_line(int32_t kh, int32_t nhrs, double seconds) {
    const float pct = 100.0f * static_cast<float>(kh) / static_cast<float>(nhrs);
    return " Percent complete: " + fmt_f(pct, 5, 1) + " hour, elapsed=" + fmt_i(kh, 6) +
           fmt_g(static_cast<float>(seconds), 15, 6);
}

// Rows run from the top level down and skip levels without mass; a total that is not positive
// gives no rows, not even the heading. Heights assume flat ground: zsg 0.95 with zmdl 10000 prints
// 500.
std::vector<std::string> mass_table(const Array<float>& zmass, float tmass, const Array<float>& zsg,
                                    int32_t nlvl, float zmdl) {
    std::vector<std::string> rows;
    if (!(tmass > 0.0f)) return rows;
    const std::string lead(55, ' ');
    rows.push_back(lead + fmt_a("Index", 6) + fmt_a("Height", 8) + fmt_a("%Mass", 6));
    for (int32_t kz = nlvl; kz >= 1; --kz) {
        const float share = 100.0f * zmass(kz) / tmass;
        if (!(share > 0.0f)) continue;
        rows.push_back(lead + fmt_i(kz, 6) + fmt_f((1.0f - zsg(kz)) * zmdl, 8, 1) + fmt_f(share, 6, 2));
    }
    return rows;
}

}  // namespace karv
