#include "dispersion/emstmp.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "common/calendar.h"
#include "common/defgrid.h"
#include "common/format.h"
#include "common/listread.h"
#include "common/stop.h"
#include "common/streams.h"
#include "metinput/gblgrid.h"
#include "metinput/metinp.h"

namespace karv {

namespace {

// Time of the next group (the current group's time plus its interval); 0
// before the first group and after each rewind.
int32_t macc = 0;
int32_t kqinc = 0;
// Backward runs: after a reading of the file, the clock range (held_lo,
// held_hi] over which a reading would end on the same group.
bool held = false;
int32_t held_lo = 0, held_hi = 0;

void message(const std::string& line) { write_if_open(funits::kMessage, line); }

bool blank(const std::string& s) { return s.find_first_not_of(' ') == std::string::npos; }

void skip_header_lines(int unit) {
    std::string line;
    for (int k = 0; k < 2; ++k)
        if (!read_line(unit, line)) list_read(unit, {});  // a missing header line: read diagnostic
}

// One data record of a group.
struct data_record {
    int32_t yr = 0, mo = 0, da = 0, hr = 0, mn = 0, dur = 0;
    float lat = 0, lon = 0, qlvl = 0, rate = 0, area = 0, heat = 0;
};

[[noreturn]] void premature(int32_t nrec, int32_t k) {
    message(message_line("*ERROR* emsmat: emissions file premature data termination"));
    message(message_line("Required number of data records per group: ") << nrec);
    message(message_line("Data records processed in this time group: ") << k);
    stop(900);
}

}  // namespace

void emsmat_reset() {
    macc = 0;
    kqinc = 0;
    held = false;
}

namespace {

// Reads the next group of the file into sprt, leaving in d its last data
// record and setting macc to the next group's time. False when there is no
// further group header.
bool read_group(Array<qset, 2>& sprt, int32_t ngrd, int32_t kt, int32_t nloc, int32_t numtyp, bool back,
                data_record& d) {
    const int unit = funits::kEfile;
    int32_t gy = 0, gm = 0, gd = 0, gh = 0, nrec = 0;
    const ListResult hr = list_read_status(unit, {&gy, &gm, &gd, &gh, &kqinc, &nrec});
    if (hr.status != ListStatus::ok) return false;
    macc = tm2min(gy, gm, gd, gh, 0) + kqinc * 60;
    // Records come as whole locations, one per pollutant.
    if (nrec < 0 || numtyp <= 0 || nrec % numtyp != 0) {
        message(message_line("*ERROR* emsmat: records per group not a multiple of the pollutant count - ")
                << nrec << numtyp);
        write_line(kStdout, message_line("*ERROR* emsmat: see message file for more information"));
        stop(900);
    }
    int32_t k = 0, n = 1;
    d = data_record{};
    for (int32_t j = 1; j <= nrec / numtyp; ++j) {
        bool offg = false;
        for (int32_t m = 1; m <= numtyp; ++m) {
            const ListResult r = list_read_status(
                unit, {&d.yr, &d.mo, &d.da, &d.hr, &d.mn, &d.dur, &d.lat, &d.lon, &d.qlvl, &d.rate, &d.area,
                       &d.heat});
            if (r.status != ListStatus::ok) premature(nrec, k);
            // hhmm to minutes: 130 is 90, -130 is -90.
            const int32_t dur = d.dur - 40 * (d.dur / 100);
            const int32_t t = tm2min(d.yr, d.mo, d.da, d.hr, d.mn);
            qset e;
            e.qlvl = d.qlvl;
            e.rate = d.rate;
            e.area = d.area;
            e.heat = d.heat;
            // The record emits between its time and its time plus its
            // duration, whichever sign the duration has: start is the end
            // the run meets first.
            const int32_t other = static_cast<int32_t>(std::clamp<int64_t>(
                int64_t{t} + dur, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
            const int32_t early = std::min(t, other), late = std::max(t, other);
            e.start = back ? late : early;
            e.stop = back ? early : late;
            // The first grid that holds the point.
            e.kg = 0;
            for (int32_t kk = 1; kk <= ngrd; ++kk) {
                gset& g = grid(kk, kt);
                float xp = 0.0f, yp = 0.0f;
                ll2grid(kk, kt, d.lat, d.lon, xp, yp);
                e.xp = xp;
                e.yp = yp;
                if (xp >= 2.0f && xp <= static_cast<float>(g.nx) - 1.0f && yp >= 2.0f &&
                    yp <= static_cast<float>(g.ny) - 1.0f) {
                    e.kg = kk;
                    ++k;
                    break;
                }
            }
            if (e.kg == 0) offg = true;
            // Rows beyond the table are never stored; the count check refuses them.
            if (n <= nloc) sprt(n, m) = e;
        }
        if (!offg) ++n;
    }
    if (numtyp == 1 && k < nloc) {
        message(message_line("WARNING emsmat: emission file has fewer locations than CONTROL"));
        message(message_line("Emission file: ") << n - 1 << "   CONTROL file: " << nloc);
    } else if (k != nloc * numtyp) {
        message(message_line("*ERROR* emsmat: emission file mismatch with CONTROL"));
        message(message_line("Emission file data records per group: ") << nrec);
        message(message_line("Actual number of data records  input: ") << k);
        message(message_line("CONTROL file  locations * pollutants: ") << nloc << " * " << numtyp);
        stop(900);
    }
    return true;
}

void updated(const data_record& d) {
    message(message_line(" NOTICE emsmat: emissions updated - ") << d.yr << d.mo << d.da << d.hr);
}

bool same(const qset& a, const qset& b) {
    return a.start == b.start && a.stop == b.stop && a.kg == b.kg && a.xp == b.xp && a.yp == b.yp &&
           a.qlvl == b.qlvl && a.rate == b.rate && a.area == b.area && a.heat == b.heat;
}

}  // namespace

void emsmat(Array<qset, 2>& sprt, int32_t ngrd, int32_t jet, int32_t kt, int32_t nloc,
            int32_t numtyp, std::string& efile, bool& qtemp, bool back) {
    const int unit = funits::kEfile;
    if (blank(efile)) return;
    const std::string name = rtrim(efile);
    if (!qtemp) {
        qtemp = file_exists(name) && open_text_in(unit, name);
        if (!qtemp) {
            message(message_line("WARNING emsmat: emission file specified but not found!"));
            message(message_line("     File name: ") << efile.substr(0, std::min<size_t>(efile.size(), 40)));
            efile = std::string(80, ' ');
            return;
        }
        skip_header_lines(unit);
        message(message_line(" NOTICE emsmat: opened emission file - ")
                << efile.substr(0, std::min<size_t>(efile.size(), 40)));
        macc = 0;
        held = false;
    }

    data_record d;
    if (!back) {
        // Forward: read on while the clock has reached the next group's time.
        while (jet >= macc) {
            if (!read_group(sprt, ngrd, kt, nloc, numtyp, back, d)) {
                message(message_line("WARNING emsmat: emissions termination"));
                efile = std::string(80, ' ');
                qtemp = false;
                return;
            }
            updated(d);
        }
        return;
    }

    // Backward: read from the first group while the clock is after the next
    // group's time, so that a clock on a group's time stays in the earlier
    // group; past the end of the file the last group stays. The same clock
    // range gives the same group, so the file is read again only when the
    // clock leaves it.
    if (held && held_lo < jet && jet <= held_hi) return;
    const Array<qset, 2> before = sprt;
    int32_t lo = 0, reached = 0;  // the latest next-group time before the current group, and including it
    bool ended = false;
    while (jet > macc) {
        if (!read_group(sprt, ngrd, kt, nloc, numtyp, back, d)) {
            ended = true;
            break;
        }
        lo = reached;
        reached = std::max(reached, macc);
    }
    held = true;
    held_lo = lo;
    held_hi = ended ? std::numeric_limits<int32_t>::max() : macc;
    bool changed = false;
    for (int32_t n = 1; n <= nloc && !changed; ++n)
        for (int32_t m = 1; m <= numtyp && !changed; ++m) changed = !same(before(n, m), sprt(n, m));
    if (changed) updated(d);
    rewind_text(unit);
    skip_header_lines(unit);
    macc = 0;
}

void emstmp(const Array<qset, 2>& sprt, int32_t nloc, int32_t numtyp, int32_t& kpm, int32_t initd,
            float dt, int32_t jet, int32_t numpar, int32_t maxpar, Particles& part, int32_t job_id,
            int32_t num_job, int32_t& kret) {
    const int32_t maxdim = part.maxdim;
    if (maxdim != 1 && maxdim != numtyp) {
        message(message_line("*ERROR*: emstmp - max mass dimension other than 1 or numtyp"));
        message(message_line(" maxdim = ") << maxdim << "   numtyp = " << numtyp);
        write_line(kStdout, message_line("Abnormal termination (emstmp) - see MESSAGE file"));
        stop(std::string("Abnormal termination (emstmp) - see MESSAGE file"));
    }
    kret = 0;
    const int32_t numpol = maxdim == 1 ? numtyp : 1;
    const int32_t initk = acting_mode(initd);
    const float qstep = std::fabs(dt / 60.0f);
    int32_t npar = 1;
    if (initk != 1 && initk != 2) {
        float qsum = qstep;
        for (int32_t n = 1; n <= nloc; ++n)
            for (int32_t m = 1; m <= numtyp; ++m)
                qsum = std::max(qsum, static_cast<float>(std::abs(sprt(n, m).stop - sprt(n, m).start)) / 60.0f);
        if (maxdim == 1)
            npar = static_cast<int32_t>(std::lround(static_cast<float>(numpar / nloc / numtyp) / qsum));
        else
            npar = static_cast<int32_t>(std::lround(static_cast<float>(numpar / nloc) / qsum));
        npar = std::max(num_job, static_cast<int32_t>(static_cast<float>(npar) * qstep));
    }
    auto entry_on = [&](const qset& e) {
        return dt > 0.0f ? (e.start <= jet && jet < e.stop) : (e.stop < jet && jet <= e.start);
    };
    const float nphr = std::max(1.0f, std::fabs(60.0f / dt));
    int32_t counter = 0;
    for (int32_t n = 1; n <= nloc; ++n) {
        for (int32_t m = 1; m <= numpol; ++m) {
            bool on = false;
            if (maxdim == 1) {
                on = entry_on(sprt(n, m));
            } else {
                for (int32_t kk = 1; kk <= numtyp; ++kk) on = on || entry_on(sprt(n, kk));
            }
            if (!on) continue;
            const qset& e = sprt(n, m);
            for (int32_t c = 1; c <= npar; ++c) {
                ++counter;
                if (counter % num_job != job_id) continue;
                if (kpm + 1 > maxpar) {
                    kpm = maxpar;
                    message(message_line("Warning: emstmp - exceeding puff limit"));
                    kret = 1;
                    return;
                }
                const int32_t kp = ++kpm;
                part.nsort(kp) = kp;
                part.xpos(kp) = e.xp;
                part.ypos(kp) = e.yp;
                part.zpos(kp) = e.qlvl;
                part.sigu(kp) = 0.0f;
                part.sigv(kp) = 0.0f;
                part.sigw(kp) = 0.0f;
                part.sigh(kp) = e.area > 0.0f ? std::sqrt(e.area / 3.1415927f) / 1.54f : 0.0f;
                part.hdwp(kp) = initd;
                part.page(kp) = 0;
                part.ptyp(kp) = m;
                part.pgrd(kp) = e.kg;
                if (maxdim == 1) {
                    part.mass(1, kp) = e.rate / nphr / static_cast<float>(npar);
                } else {
                    for (int32_t kk = 1; kk <= numtyp; ++kk)
                        part.mass(kk, kp) = entry_on(sprt(n, kk))
                                                ? sprt(n, kk).rate / nphr / static_cast<float>(npar)
                                                : 0.0f;
                }
                if (e.heat > 0.0f) {
                    part.sigw(kp) = e.heat;
                    part.page(kp) = std::abs(e.stop - e.start);
                }
            }
        }
    }
}

void emrise(int32_t kdur, float heat, float stab, float ubar, float ustr, float mixd, float& rise) {
    const float fb = 7.6e-7f * heat;
    if (stab <= 0.0f) {
        rise = fb * 1.3f / ubar / ustr / ustr;
        rise = kdur > 1439 ? std::min(rise, 3000.0f) : std::min(rise, 0.75f * mixd);
    } else {
        if (ubar > 0.5f)
            rise = 2.6f * std::pow(fb / ubar / stab, 0.333333f);
        else
            rise = 5.3f * std::pow(fb, 0.25f) / std::pow(stab, 0.375f);
        rise = kdur > 1439 ? std::min(rise, 3000.0f) : std::min(rise, 2.0f * mixd);
    }
}

}  // namespace karv
