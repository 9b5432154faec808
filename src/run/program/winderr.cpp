/*
 * Keeps random wind and mixed-layer errors for the particles in RunState and carries them from
 * step to step. errors_first_step must run before errors_element: it loads the statistics, sizes
 * the drawn flags and gives the slots in use a starting state. errors_element then takes one
 * element's stored state, ages it over the time and distance of the step and writes it back. Wind
 * errors are also added to the shared profile metz, so metz must hold that element's winds at the
 * call, and a second call would add errors again. When winderrtf asks for neither error, both
 * entry points return without touching anything.
 */
#include "run/program/winderr.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <utility>
#include <string>

#include "common/format.h"
#include "common/listread.h"
#include "common/random.h"
#include "common/stop.h"
#include "common/streams.h"
#include "metinput/wrfeta.h"
#include "run/program/runstate.h"

namespace karv {

namespace {

void out(const std::string& line) { write_line(kStdout, line); }

// Reads the values of a statistics file, one free-form read each, on the
// configuration stream. A missing file stops the run; so does a value
// that is not a finite number or is below 0, which would make the
// correlations or the square roots meaningless.
void read_stats(const char* file, std::initializer_list<std::pair<const char*, float*>> values) {
    if (!file_exists(file) || !open_text_in(funits::kConfig, file)) {
        out(FreeLine() << "============File \"" << file << "\" not found==========");
        stop(900);
    }
    // Values are matched by position: the order of the list must be the order in the file, and the
    // names serve only the error messages.
    for (const auto& [name, v] : values) list_read_v(funits::kConfig, *v);
    close_unit(funits::kConfig);
    for (const auto& [name, v] : values) {
        // Tested before the sign because positive infinity would pass the >= 0 test, and a NaN
        // would fail it and be reported as negative.
        if (!std::isfinite(*v)) {
            out(FreeLine() << "*ERROR* main: " << file << " value " << name << " must be a finite number:" << *v);
            stop(900);
        }
        if (*v >= 0.0f) continue;
        out(FreeLine() << "*ERROR* main: " << file << " value " << name << " must not be negative:" << *v);
        stop(900);
    }
}

// Weight of the fresh draw that goes with weight r on the old value. As r * r + q * q = 1, mixing
// two independent deviates of equal spread keeps that spread: r = 0.6 gives q = 0.8. The max keeps
// the root real if r exceeds 1.
float sqrt_rest(float r) { return std::sqrt(std::max(0.0f, 1.0f - r * r)); }

}  // namespace

float error_corr(float d, float len) {
    // Tested before the length, so that an element that has not moved keeps its error even with a
    // length of 0. Otherwise d = 50 and len = 100 give exp(-0.5), about 0.61. A negative d would
    // give more than 1, so callers pass magnitudes.
    if (d == 0.0f) return 1.0f;
    if (!(len > 0.0f)) return 0.0f;
    return std::exp(-d / len);
}

void read_winderr(ErrorState& e) {
    out(FreeLine() << "ENTERED INITIALIZATION!!!!");
    read_stats("WINDERR", {{"siguverr", &e.siguverr}, {"tluverr", &e.tluverr}, {"zcorlen", &e.zcorlen},
                           {"horcorlen", &e.horcorlen}});
}

void read_zierr(ErrorState& e) {
    out(FreeLine() << "ENTERED ZI ERROR INITIALIZATION!!!!");
    read_stats("ZIERR", {{"sigzierr", &e.sigzierr}, {"tlzierr", &e.tlzierr}, {"horcorzilen", &e.horcorzilen}});
    out(FreeLine() << "SIGZIERR:   " << e.sigzierr);
    out(FreeLine() << "TLZIERR:    " << e.tlzierr);
    out(FreeLine() << "HORCORZILEN:" << e.horcorzilen);
}

void sigma_gaps(float zmdl, float zsfc, const Array<float>& zsg, int32_t nlvl, Array<float>& dz) {
    dz.allocate(nlvl);
    // The levels fall from 1 at the ground upwards, hence lower minus upper: a 10000 m column with
    // levels 0.99 and 0.98 has a gap of 100 m.
    for (int32_t k = 2; k <= nlvl; ++k) dz(k) = (zmdl - zsfc) * (zsg(k - 1) - zsg(k));
}

void height_gaps(const Array<float>& hgt, int32_t nlvl, Array<float>& dz) {
    dz.allocate(nlvl);
    for (int32_t k = 2; k <= nlvl; ++k) dz(k) = hgt(k) - hgt(k - 1);
}

float step_distance(float xpos, float ypos, float xposprev, float yposprev, float gdisx, float gdisy) {
    // Grid units times metres per unit, over 1000, gives km, the unit of the horizontal
    // correlation lengths. A move of 0.3 by 0.4 cells on a 10000 m grid is 5 km.
    const float dx = (xpos - xposprev) * gdisx / 1000.0f;
    const float dy = (ypos - yposprev) * gdisy / 1000.0f;
    return std::sqrt(dx * dx + dy * dy);
}

void draw_wind_state(windprof& w, const Array<float>& dz, int32_t nlvl, float zcorlen, int32_t rseed) {
    // The state has unit spread and is scaled by siguverr only when used. Its arrays count from 0
    // while dz counts from 1, so level k sits at index k - 1.
    w.u[0] = gasdev(rseed, 1.0f);
    w.v[0] = gasdev(rseed, 1.0f);
    for (int32_t k = 2; k <= nlvl; ++k) {
        const float r = error_corr(dz(k), zcorlen), q = sqrt_rest(r);
        w.u[k - 1] = r * w.u[k - 2] + q * gasdev(rseed, 1.0f);
        w.v[k - 1] = r * w.v[k - 2] + q * gasdev(rseed, 1.0f);
    }
}

void perturb_winds(const ErrorState& e, Array<bset>& metz, windprof& w, const Array<float>& dz, int32_t nlvl,
                   float dt, float d, float gdisx, float gdisy, int32_t rseed, Array<float>& uerr,
                   Array<float>& verr, Array<float>& uerr2, Array<float>& verr2, Array<float>& uuerr_t,
                   Array<float>& vverr_t) {
    const float sig = e.siguverr;
    // Dividing m/s by these gives grid units per minute: with gdisx = 30000 m, cx is 500 and an
    // error of 5 m/s becomes 0.01.
    const float cx = gdisx / 60.0f, cy = gdisy / 60.0f;

    // Fresh vertically correlated deviates: two for the time step, two for the path.
    uerr(1) = gasdev(rseed, sig);
    verr(1) = gasdev(rseed, sig);
    uerr2(1) = gasdev(rseed, sig);
    verr2(1) = gasdev(rseed, sig);
    // Runs upwards because level k builds on the finished value at k - 1. The four profiles share
    // r and q but take separate draws, already scaled by sig.
    for (int32_t k = 2; k <= nlvl; ++k) {
        const float r = error_corr(dz(k), e.zcorlen), q = sqrt_rest(r);
        uerr(k) = r * uerr(k - 1) + q * gasdev(rseed, sig);
        uerr2(k) = r * uerr2(k - 1) + q * gasdev(rseed, sig);
        verr(k) = r * verr(k - 1) + q * gasdev(rseed, sig);
        verr2(k) = r * verr2(k - 1) + q * gasdev(rseed, sig);
    }

    // With no error at all the winds stay exactly as they are, and the
    // normalised state (0 / 0) is kept.
    const bool any = sig != 0.0f;

    // dt is negative in backward runs; its magnitude keeps the correlation at or below 1.
    const float rt = error_corr(std::fabs(dt), e.tluverr), qt = sqrt_rest(rt);
    for (int32_t k = 1; k <= nlvl; ++k) {
        // Back from the normalised state to m/s. This is the error that the previous step ended
        // with, so the start-of-step winds receive it unchanged.
        const float up = w.u[k - 1] * sig, vp = w.v[k - 1] * sig;
        if (any) {
            metz(k).uuprev += up / cx;
            metz(k).vvprev += vp / cy;
        }
        uuerr_t(k) = rt * up + qt * uerr(k);
        vverr_t(k) = rt * vp + qt * verr(k);
    }

    const float rh = error_corr(d, e.horcorlen), qh = sqrt_rest(rh);
    for (int32_t k = 1; k <= nlvl; ++k) {
        // The path correlation acts on the result of the time correlation, so the previous error
        // keeps the weight rt * rh: 0.8 and 0.5 leave 0.4 of it. With dt and d both 0 the error
        // stays as it was.
        const float un = rh * uuerr_t(k) + qh * uerr2(k);
        const float vn = rh * vverr_t(k) + qh * verr2(k);
        if (!any) continue;
        metz(k).uunext += un / cx;
        metz(k).vvnext += vn / cy;
        // Stored without sig, ready to be the previous error of the next call. The division is
        // reached only with a nonzero sig.
        w.u[k - 1] = un / sig;
        w.v[k - 1] = vn / sig;
    }
}

void perturb_zierr(const ErrorState& e, float& zierr, float dt, float d, int32_t rseed) {
    const float rt = error_corr(std::fabs(dt), e.tlzierr);
    // The second mix below starts from this updated value, so the old error ends with weight rt *
    // rh while the spread stays at sigzierr.
    zierr = rt * zierr + sqrt_rest(rt) * gasdev(rseed, e.sigzierr);
    const float rh = error_corr(d, e.horcorzilen);
    zierr = rh * zierr + sqrt_rest(rh) * gasdev(rseed, e.sigzierr);
}

// An error of -20 percent gives 0.8; at -100 or below the factor is 0, so a contribution cannot
// turn negative.
float footprint_factor(float zierr) { return std::max(0.0f, (zierr + 100.0f) / 100.0f); }

namespace {

// Starting error state of slot kp with terrain zsfc.
void draw_start(RunState& s, int32_t kp, float zsfc, bool wind, bool zi) {
    Particles& p = s.part;
    if (wind) {
        Array<float> dz;
        sigma_gaps(s.zmdl, zsfc, s.zsg, s.nlvl, dz);
        draw_wind_state(p.uverr(kp), dz, s.nlvl, s.errs.zcorlen, s.rseed);
    }
    if (zi) p.zierr(kp) = gasdev(s.rseed, s.errs.sigzierr);
    // Marks the slot so that later steps age this state instead of drawing a new one.
    s.errs.drawn(kp) = 1;
}

// Layer gaps of the element's column: terrain-following levels, or the
// eta levels' heights at the end of the step.
void element_gaps(RunState& s, float zsfc, Array<float>& dz) {
    if (s.opt.vcoord != 2) {
        sigma_gaps(s.zmdl, zsfc, s.zsg, s.nlvl, dz);
        return;
    }
    Array<float> alt0(s.nlvl), hgt(s.nlvl);
    // The whole column is filled first, because every eta2agl call below takes the complete alt0
    // profile.
    for (int32_t k = 1; k <= s.nlvl; ++k) alt0(k) = s.metz(k).alt0next;
    for (int32_t k = 1; k <= s.nlvl; ++k)
        eta2agl(s.zsg(k), hgt(k), s.meto.munext, alt0, s.zsg, s.nlvl, s.zsg_full, s.dzsg_full, s.zlvls, s.zfull,
                k == 1);
    height_gaps(hgt, s.nlvl, dz);
}

}  // namespace

void errors_first_step(RunState& s) {
    const int32_t tf = s.opt.winderrtf;
    const bool wind = wind_errors(tf), zi = zi_errors(tf);
    if (!wind && !zi) return;
    Particles& p = s.part;
    // Sized for maxpar rather than kpm, since elements released later use slots above the present
    // kpm.
    s.errs.drawn.allocate(p.maxpar);
    if (wind) {
        read_winderr(s.errs);
        Array<float> dz;
        sigma_gaps(s.zmdl, s.meto.zter, s.zsg, s.nlvl, dz);
        // One set of gaps serves all slots here, as they share the terrain height meto.zter;
        // elements drawn later use their own zsfc.
        for (int32_t kp = 1; kp <= p.kpm; ++kp) draw_wind_state(p.uverr(kp), dz, s.nlvl, s.errs.zcorlen, s.rseed);
    }
    if (zi) {
        read_zierr(s.errs);
        for (int32_t kp = 1; kp <= p.kpm; ++kp) p.zierr(kp) = gasdev(s.rseed, s.errs.sigzierr);
    }
    // Slots above kpm are left unmarked, which is how errors_element recognises an element that
    // still needs its starting draw.
    for (int32_t kp = 1; kp <= p.kpm; ++kp) s.errs.drawn(kp) = 1;
}

void errors_element(RunState& s, int32_t kp, float dt, float xposprev, float yposprev, float zsfc) {
    const int32_t tf = s.opt.winderrtf;
    const bool wind = wind_errors(tf), zi = zi_errors(tf);
    // Must come before the look at drawn, which is not allocated by errors_first_step when both
    // errors are off.
    if (!wind && !zi) return;
    Particles& p = s.part;
    // Has to precede the perturbation, which reads the stored state as the error at the start of
    // the step.
    if (s.errs.drawn(kp) == 0) draw_start(s, kp, zsfc, wind, zi);
    const float d = step_distance(p.xpos(kp), p.ypos(kp), xposprev, yposprev, s.meto.gdisx, s.meto.gdisy);
    if (wind) {
        Array<float> dz;
        element_gaps(s, zsfc, dz);
        perturb_winds(s.errs, s.metz, p.uverr(kp), dz, s.nlvl, dt, d, s.meto.gdisx, s.meto.gdisy, s.rseed, s.uerr,
                      s.verr, s.uerr2, s.verr2, s.uuerr_t, s.vverr_t);
    }
    if (zi) perturb_zierr(s.errs, p.zierr(kp), dt, d, s.rseed);
}

}  // namespace karv
