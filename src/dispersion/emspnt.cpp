/*
 * Turns the open emission windows of the pollutants into new elements in the particle arrays, one
 * call per step. A call first settles which pollutants emit now and logs changes, then works out a
 * common element count, fills slots after kpm location by location, and last moves closed windows
 * on by the repeat cycle. The flags pmit and print_pmit carry state from call to call, so calls
 * must follow the clock in order. Running out of slots ends the filling but not the repeat-cycle
 * step.
 */
#include "dispersion/emspnt.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "common/defgrid.h"
#include "common/format.h"
#include "common/random.h"
#include "common/stop.h"
#include "common/streams.h"
#include "metinput/metinp.h"

namespace karv {

namespace {

// pmit(k): pollutant k emitted in the previous call (latched for good once
// set when its emission is shorter than a step); print_pmit(k): it was on in
// the previous call, for the "terminated" notice. Index 0 unused.
std::vector<uint8_t> pmit, print_pmit;

void msg(const std::string& text) { write_if_open(funits::kMessage, text); }

// Emission window of one pollutant at clock t: elapsed minutes since its
// start in the run's direction (ksb) and its length (ksd), both whole minutes.
void window(float dt, int32_t t, int32_t start, float qhrs, int32_t& ksb, int32_t& ksd) {
    // The sign of dt selects the direction, and ksd is never shorter than one step, so a brief
    // emission still meets a step. Backward with start 1000 and t 940, ksb is 60.
    const int32_t idt = static_cast<int32_t>(dt);
    const float qmin = qhrs * 60.0f;
    if (idt > 0) {
        ksb = t - start;
        ksd = std::max(idt, static_cast<int32_t>(qmin));
    } else {
        ksb = start - t;
        ksd = static_cast<int32_t>(std::max(std::fabs(dt), std::fabs(qmin)));
    }
}

// The pollutants location n emits: its own ptyp, the one of its number with
// ichem 1, else all of them.
void location_pollutants(const rset& s, int32_t n, int32_t numtyp, int32_t ichem,
                         int32_t& k1, int32_t& k2) {
    if (s.ptyp != 0) {
        k1 = k2 = s.ptyp;
    } else if (ichem == 1) {
        k1 = k2 = n;
    } else {
        k1 = 1;
        k2 = numtyp;
    }
    // The range later indexes dirt, emit and tfact, so it has to lie within 1..numtyp. With ichem
    // 1, location 3 of a two-pollutant run ends here unless it has its own ptyp.
    if (k1 < 1 || k2 > numtyp) {
        write_line(funits::kStdout,
                   FreeLine() << "*ERROR* emspnt: source pollutant outside the pollutant table - "
                              << n << k1 << numtyp);
        stop(900);
    }
}

}  // namespace

void emspnt_reset() {
    pmit.clear();
    print_pmit.clear();
}

void emspnt(Array<rset>& spot, Array<pset>& dirt, int32_t nloc, int32_t numtyp, int32_t& kpm,
            int32_t initd, float dt, int32_t jet, Particles& part, float qcycle,
            int32_t numpar, int32_t maxpar, int32_t job_id, int32_t num_job, int32_t ichem,
            int32_t& kret, int32_t rseed, const Array<float>& zsg, const Array<float>& zsg_full,
            int32_t nlvl) {
    // The flags only grow, and new entries start at 0, so what earlier calls recorded survives.
    if (pmit.size() < static_cast<size_t>(numtyp) + 1) {
        pmit.resize(static_cast<size_t>(numtyp) + 1, 0);
        print_pmit.resize(static_cast<size_t>(numtyp) + 1, 0);
    }
    kret = 0;
    std::vector<float> tfact(static_cast<size_t>(numtyp) + 1, 1.0f);
    std::vector<uint8_t> emit(static_cast<size_t>(numtyp) + 1, 0);
    int32_t nemit = 0;
    const float adt = std::fabs(dt);
    const int32_t iadt = std::abs(static_cast<int32_t>(dt));

    bool started = false, ended = false;
    for (int32_t k = 1; k <= numtyp; ++k) {
        const pset& d = dirt(k);
        const float aqmin = std::fabs(d.qhrs * 60.0f);
        int32_t ksb = 0, ksd = 0;
        window(dt, jet, d.start.macc, d.qhrs, ksb, ksd);
        // An emission shorter than a step goes out once, whole, and never again.
        if (pmit[k] && adt > aqmin) ksd = 0;
        // The window includes its start and excludes its end. A 90-minute emission with 60-minute
        // steps has 30 minutes left in its second step, so tfact becomes 0.5.
        if (ksb >= 0 && ksb < ksd) {
            emit[k] = 1;
            ++nemit;
            if (aqmin > adt && ksd - ksb < iadt)
                tfact[k] = static_cast<float>(ksd - ksb) / adt;
        }
        if (emit[k] && !pmit[k]) started = true;
        if (!emit[k] && print_pmit[k]) ended = true;
    }
    if (started)
        msg(message_line(" NOTICE emspnt: emissions started, jet, kpm, nemit=") << jet << kpm
                                                                                 << nemit);
    if (ended) msg(message_line(" NOTICE emspnt: emissions terminated, jet, kpm=") << jet << kpm);

    // The flags are renewed only after the notices have compared them with the previous call. For
    // an emission shorter than a step pmit stays set, which blocks a second release, while
    // print_pmit follows emit so that the terminated notice appears once.
    for (int32_t k = 1; k <= numtyp; ++k) {
        print_pmit[k] = emit[k];
        if (adt > std::fabs(dirt(k).qhrs * 60.0f))
            pmit[k] = pmit[k] || emit[k];
        else
            pmit[k] = emit[k];
    }
    // This return comes after the flag update, so a step that releases nothing still counts as the
    // previous call. It leaves zv and the start times untouched.
    if (nemit == 0 || numpar == 0) return;

    for (int32_t n = 1; n <= nloc; ++n) spot(n).zv = spot(n).zp;

    // Elements per step, the same for every location and pollutant.
    const int32_t initk = acting_mode(initd);
    // Keeps the modulo below from dividing by zero when num_job is 0.
    const int32_t jobs = std::max(num_job, 1);
    int32_t npar = 1;
    if (initk != 1 && initk != 2) {
        // numpar is spread over the summed emission hours, each counted as at least one step. With
        // numpar 2500 and one 24-hour source, 104 per hour results, and a 15-minute step gets 26.
        // The floor of num_job applies when the share rounds down to less.
        const float qstep = std::fabs(dt / 60.0f);
        float qsumall = 0.0f;
        for (int32_t n = 1; n <= nloc; ++n) {
            int32_t k1 = 0, k2 = 0;
            location_pollutants(spot(n), n, numtyp, ichem, k1, k2);
            for (int32_t k = k1; k <= k2; ++k) qsumall += std::max(std::fabs(dirt(k).qhrs), qstep);
        }
        npar = num_job;
        if (qsumall > 0.0f) {
            const float per_hour = static_cast<float>(std::lround(static_cast<float>(numpar) / qsumall));
            // A count beyond the integer range fills any particle table anyway.
            const float n = std::min(qstep * per_hour, 2.0e9f);
            npar = std::max(num_job, static_cast<int32_t>(n));
        }
    }

    const int32_t maxdim = static_cast<int32_t>(part.mass.extent(0));
    const int32_t limit = std::min<int64_t>(maxpar, part.xpos.extent(0));
    int32_t counter = 0;
    bool full = false;
    for (int32_t n = 1; n <= nloc && !full; ++n) {
        const rset& s = spot(n);
        // zv was just copied from zp, so a location with zp 0 releases nothing.
        if (s.zv == 0.0f) continue;

        float xp1 = s.xp, xp2 = s.xp, yp1 = s.yp, yp2 = s.yp;
        // dxyp is a half-width in grid units. The box is cut to stay inside the grid edges, and
        // without it both limits equal the point itself.
        if (s.dxyp > 0.0f) {
            const gset& g = grid(s.kg, 1);
            xp1 = std::max(2.0f, s.xp - s.dxyp);
            xp2 = std::min(static_cast<float>(g.nx) - 2.0f, s.xp + s.dxyp);
            yp1 = std::max(2.0f, s.yp - s.dxyp);
            yp2 = std::min(static_cast<float>(g.ny) - 2.0f, s.yp + s.dxyp);
        }
        float zp1 = s.zp, zp2 = s.zp;
        if (s.dzp > 0.0f) {
            // Vertical coordinates fall with height, so zp1 is the lower edge and zp2 the upper.
            // dzp is a fraction of the thickness of the layer holding the source, and -1 marks
            // that no layer was found.
            float dzfull = -1.0f;
            if (zsg_full(1) <= s.zp && s.zp <= 1.0f) {
                dzfull = 1.0f - zsg_full(1);
            } else {
                for (int32_t k = 1; k <= nlvl - 1; ++k) {
                    if (zsg_full(k) >= s.zp && s.zp >= zsg_full(k + 1)) {
                        dzfull = zsg_full(k) - zsg_full(k + 1);
                        break;
                    }
                }
            }
            if (dzfull < 0.0f) stop("emspnt: Unexpected SPOT%ZP > 1 or < zsg_full(nlvl)");
            zp1 = std::min(1.0f, s.zp + s.dzp * dzfull);
            zp2 = std::max(zsg(nlvl), s.zp - s.dzp * dzfull);
        }

        int32_t k1 = 0, k2 = 0;
        location_pollutants(s, n, numtyp, ichem, k1, k2);
        for (int32_t k = k1; k <= k2 && !full; ++k) {
            if (!emit[k]) continue;
            const pset& d = dirt(k);
            // Rounds to the nearest whole count. With npar 10 and tfact 0.5, 5 elements go out;
            // for the 90-minute case at rate 1 each carries 0.1, so 10 plus 5 elements add up to
            // the full 1.5.
            const int32_t np = static_cast<int32_t>(tfact[k] * static_cast<float>(npar) + 0.5f);
            const float rate = s.qtrm != 0.0f ? s.qtrm : d.qrate;
            const float qtot = rate * std::fabs(d.qhrs);
            // Each element carries a full step's share, also on a partial last step.
            const float pmass = qtot / std::max(1.0f, std::fabs(d.qhrs) * 60.0f / adt) /
                                static_cast<float>(npar);
            // Pollutants beyond the mass dimension share its last slot; with maxdim 1 they all use
            // slot 1 and only ptyp tells them apart.
            const int32_t km = std::min(k, maxdim);
            for (int32_t c = 1; c <= np; ++c) {
                ++counter;
                // The counter runs on across locations and pollutants, dealing elements out in
                // turn: with 4 jobs, job 1 keeps numbers 1, 5, 9 and so on.
                if (counter % jobs != job_id) continue;
                if (kpm + 1 > limit) {
                    kpm = limit;
                    msg(message_line("Warning: emspnt - exceeding puff limit"));
                    kret = 1;
                    // The break leaves only the innermost loop; this flag stops the two outer
                    // ones.
                    full = true;
                    break;
                }
                const int32_t p = ++kpm;
                part.nsort(p) = p;
                part.xpos(p) = xp1 == xp2 ? s.xp : xp1 + ran3(rseed) * (xp2 - xp1);
                part.ypos(p) = yp1 == yp2 ? s.yp : yp1 + ran3(rseed) * (yp2 - yp1);
                part.zpos(p) = zp1 == zp2 ? s.zp : zp2 + ran3(rseed) * (zp1 - zp2);
                part.sigu(p) = 0.0f;
                part.sigv(p) = 0.0f;
                part.sigw(p) = 0.0f;
                // The radius of a circle of equal area, divided by 1.54; an area of 10000 gives
                // about 36.6.
                part.sigh(p) = s.area > 0.0f ? std::sqrt(s.area / 3.1415927f) / 1.54f : 0.0f;
                part.hdwp(p) = initd;
                part.page(p) = 0;
                part.ptyp(p) = k;
                part.pgrd(p) = s.kg;
                for (int32_t m = 1; m <= maxdim; ++m) part.mass(m, p) = 0.0f;
                part.mass(km, p) = pmass;
            }
        }
    }

    // Repeat cycle: a period closed by the end of this step starts again
    // qcycle hours later in the run's direction.
    for (int32_t k = 1; k <= numtyp; ++k) {
        // Tested at the step's end so that the next call already sees the new start. With start
        // and jet 600, one hour of emission, a 60-minute step and qcycle 24, start becomes 2040. A
        // qcycle of 0 leaves it unchanged.
        pset& d = dirt(k);
        int32_t ksb = 0, ksd = 0;
        window(dt, jet + static_cast<int32_t>(dt), d.start.macc, d.qhrs, ksb, ksd);
        if (ksb >= ksd)
            d.start.macc += static_cast<int32_t>(std::lround(std::copysign(qcycle * 60.0f, d.qhrs)));
    }
}

}  // namespace karv
