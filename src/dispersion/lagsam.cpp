/*
 * Carries Lagrangian samplers as particles marked by hdwp 6, whose ptyp is the sampler's index in
 * lags. lagems puts a due sampler into the particle table, lagsum adds the concentration at its
 * position to a running sum, and lagout divides that sum by the minutes accumulated and writes the
 * result. The sum and its minutes travel in the particle's mass and page, so the averaging state
 * moves with the sampler.
 */
#include "dispersion/lagsam.h"

#include <cmath>
#include <string>

#include "common/calendar.h"
#include "common/defgrid.h"
#include "common/format.h"
#include "common/stop.h"
#include "common/streams.h"
#include "metinput/gblgrid.h"
#include "metinput/metinp.h"

namespace karv {

namespace {

bool may_warn = true;  // lagsum writes one warning per run

void message(const std::string& line) { write_if_open(funits::kMessage, line); }

// The first warning silences later ones, even those with another cause, until lagsum_reset.
void warn_once(const char* a, const char* b = nullptr) {
    if (!may_warn) return;
    may_warn = false;
    message(message_line(a));
    if (b) message(message_line(b));
}

// Nearest whole number of a cell coordinate; false for values no cell can
// have (NaN, or beyond any grid).
bool cell_of(float v, int32_t& i) {
    // Written as a negated comparison because NaN fails every ordering test and so is refused
    // here, before lround.
    if (!(std::fabs(v) < 1.0e7f)) return false;
    i = static_cast<int32_t>(std::lround(v));
    return true;
}

}  // namespace

void lagsum_reset() { may_warn = true; }

void lagems(int32_t numlag, Array<lset>& lags, int32_t maxpar, int32_t jet, bool back, int32_t& kpm,
            Particles& part) {
    for (int32_t n = 1; n <= numlag; ++n) {
        lset& l = lags(n);
        // A racm of 0 means already released or nothing to release, hence the clearing below.
        // Otherwise the sampler waits until the clock reaches racm in the run's direction.
        if (l.racm == 0 || (back ? l.racm < jet : l.racm > jet)) continue;
        l.racm = 0;
        if (kpm + 1 > maxpar) {
            kpm = maxpar;
            message(message_line("WARNING lagems: exceeding source array limit"));
            message(message_line("... increase the value of MAXPAR in SETUP.CFG"));
            return;
        }
        const int32_t kp = ++kpm;
        part.nsort(kp) = kp;
        part.xpos(kp) = l.xp;
        part.ypos(kp) = l.yp;
        part.zpos(kp) = l.zp;
        part.sigh(kp) = part.sigu(kp) = part.sigv(kp) = part.sigw(kp) = 0.0f;
        part.hdwp(kp) = 6;
        part.page(kp) = 0;
        part.ptyp(kp) = n;
        part.pgrd(kp) = l.kg;
        for (int32_t m = 1; m <= part.maxdim; ++m) part.mass(m, kp) = 0.0f;
    }
}

void lagsum(const Array<lset>& lags, const Array<cset>& conc, int32_t numgrd, float plat, float plon,
            float zpos, float delt, int32_t jet, float zmdl, float zsfc, int32_t kmsl, float& mass1,
            int32_t& page, int32_t ptyp, const Array<float, 5>& csum, int32_t vcoord) {
    // A full average is cleared at the next call, not when it completes, so lagout can still read
    // it in between. With avrg 60 and 15-minute steps, the fifth call starts afresh; with avrg 0,
    // every call does.
    if (std::abs(page) >= lags(ptyp).avrg) {
        mass1 = 0.0f;
        page = 0;
    }
    int32_t g = 0;
    // If several grids have snap 1, the last one is used.
    for (int32_t k = 1; k <= numgrd; ++k)
        if (conc(k).snap == 1) g = k;
    if (g == 0) {
        message(message_line("*ERROR* lagsum: snapshot concentration grid not found"));
        stop(900);
    }
    if (vcoord != 1) {
        write_line(kStdout, message_line("ERROR lagsum: only vcoord=1 supported"));
        stop(std::string("ERROR lagsum: only vcoord=1 supported"));
    }
    const cset& c = conc(g);
    // Minutes since the grid's start in the run's direction; the start counts as inside, the stop
    // does not.
    const int32_t d = static_cast<int32_t>(delt) > 0 ? jet - c.start.macc : c.start.macc - jet;
    if (d >= std::abs(c.stop.macc - c.start.macc) || d < 0) {
        warn_once("WARNING lagsum: snapshot concentration grid turned off",
                  "... outside of temporal start-stop limits");
        // Neither mass1 nor page grows here or at the other warnings, so time without a sample
        // does not dilute the average.
        return;
    }
    // Longitude offset from the grid corner; a grid that spans the globe
    // takes a longitude west of its corner from the far side, and its column
    // past the last is the first.
    float offset = plon - c.x1y1_lon;
    const float span = static_cast<float>(c.numb_lon) * c.delt_lon;
    // With the corner at 170 and one-degree spacing, longitude -170 gives offset 20 and thus
    // column 21.
    if ((c.x1y1_lon >= 0.0f && plon < 0.0f) || (span > 180.0f && plon - c.x1y1_lon < 0.0f))
        offset = plon + 360.0f - c.x1y1_lon;
    int32_t ii = 0, jj = 0;
    const bool inside = cell_of(offset / c.delt_lon + 1.0f, ii) &&
                        cell_of((plat - c.x1y1_lat) / c.delt_lat + 1.0f, jj);
    if (inside && span >= 360.0f && ii == c.numb_lon + 1) ii = 1;
    if (!inside || ii < 1 || ii > c.numb_lon || jj < 1 || jj > c.numb_lat) {
        warn_once("WARNING lagsum: lagrangian sampler moved off the grid");
        return;
    }
    // The floor of 1 keeps a sampler at the ground above the initial zbot of 0, which the strict
    // comparison below needs.
    float zz = std::max((zmdl - zsfc) * (1.0f - zpos), 1.0f);
    if (kmsl == 1) zz = zz + zsfc;
    float zbot = 0.0f;
    for (int32_t k = 1; k <= c.levels; ++k) {
        const float top = static_cast<float>(c.height[k - 1]);
        // A height equal to a level's top belongs to that level, and a first level of height 0
        // never matches.
        if (zbot < zz && zz <= top) {
            // Concentration is weighted by minutes, and page gathers the same minutes while
            // keeping its sign: -30 becomes -45 after a 15-minute step.
            mass1 = mass1 + csum(ii, jj, k, 1, g) * std::fabs(delt);
            const int32_t add = static_cast<int32_t>(std::fabs(delt));
            page = page < 0 ? -(std::abs(page) + add) : std::abs(page) + add;
            return;
        }
        zbot = top;
    }
    warn_once("WARNING lagsum: lagrangian sampler above conc grid");
}

std::string lagout_line(int32_t yr, int32_t mo, int32_t da, int32_t hr, int32_t mn, float lat,
                        float lon, float height, float average) {
    return fmt_i(yr, 3) + fmt_i(mo, 3) + fmt_i(da, 3) + fmt_i(hr, 3) + fmt_i(mn, 3) + fmt_f(lat, 10, 3) +
           fmt_f(lon, 10, 3) + fmt_f(height, 10, 1) + fmt_e(average, 15, 4);
}

void lagout(Array<lset>& lags, int32_t numlag, int32_t jet, int32_t kpm, float delt,
            const Particles& part, float zmdl, int32_t vcoord) {
    int32_t yr = 0, mo = 0, da = 0, hr = 0, mn = 0;
    tm2day(jet, yr, mo, da, hr, mn);
    const bool back = delt < 0.0f;
    for (int32_t i = 1; i <= kpm; ++i) {
        if (part.hdwp(i) != 6) continue;
        const int32_t n = part.ptyp(i);
        if (n < 1 || n > numlag) continue;
        lset& l = lags(n);
        if (l.sacm == 0 || (back ? l.sacm < jet : l.sacm > jet)) continue;
        // An inactive sampler has no position to report.
        const int32_t kg = part.pgrd(i);
        // Skipping before sacm moves leaves the output due, so it is written once the sampler is
        // active again.
        if (kg == 0) continue;
        if (vcoord != 1) {
            write_line(kStdout, message_line("ERROR lagout: only vcoord=1 supported"));
            stop(std::string("ERROR lagout: only vcoord=1 supported"));
        }
        // The next output is one disk interval on, or one step on when disk is 0. Backward, 600
        // with disk 60 becomes 540.
        l.sacm += l.disk != 0 ? (back ? -l.disk : l.disk) : static_cast<int32_t>(delt);
        float clat = 0.0f, clon = 0.0f;
        grid2ll(kg, 1, part.xpos(i), part.ypos(i), clat, clon);
        const float height = (1.0f - part.zpos(i)) * zmdl;
        // A page of 0 means nothing was sampled, so the average is reported as 0 instead of
        // dividing by it.
        const float average =
            part.page(i) == 0 ? 0.0f : part.mass(1, i) / static_cast<float>(std::abs(part.page(i)));
        // Only samplers 1 to 9 have an output unit, though sacm has already advanced for the
        // others too.
        if (n <= 9 && stream_open(funits::kLagset + n))
            write_line(funits::kLagset + n, lagout_line(yr, mo, da, hr, mn, clat, clon, height, average));
    }
}

}  // namespace karv
