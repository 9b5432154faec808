/*
 * Releases elements from a gridded emission inventory on a latitude/longitude grid spanned by two
 * source locations. emsini checks the header of emission.txt and returns the grid size, emsdat
 * then reads the inventory into hourly values per cell and pollutant, and emsgrd uses these at
 * each call to create elements over the cells that emit in the current hour. The order matters:
 * emsini leaves the emission unit open and rewound for emsdat, and the arrays passed to emsdat
 * must have the sizes emsini returned. Bad input ends the run with a message instead of being
 * repaired.
 */
#include "dispersion/emsgrd.h"

#include <algorithm>
#include <cmath>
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

const char* const kEmissionFile = "emission.txt";

// Serves the started and terminated notices alone, so that they appear when emission begins or
// ends and not at every step; it has no effect on what is released.
bool pmit = false;  // some pollutant emitted in the previous call

void message(const std::string& line) { write_if_open(funits::kMessage, line); }

// The reason must already be in the message file: this adds a pointer to it on standard output and
// stops with code 900.
[[noreturn]] void fail(const std::string& routine) {
    write_line(kStdout, message_line("*ERROR* " + routine + ": see message file for more information"));
    stop(900);
}

// First record of emission.txt: the number of pollutants, the values per day, a factor applied to
// each value, and the cell height and width in degrees.
struct header {
    int32_t npval = 0, nqval = 0;
    float units = 0, qdlat = 0, qdlon = 0;
};

// Returns false when the five values cannot be read, so that the caller can name the file in its
// own message.
bool read_header(header& h) {
    return list_read_status(funits::kEmission, {&h.npval, &h.nqval, &h.units, &h.qdlat, &h.qdlon})
               .status == ListStatus::ok;
}

// Part of a cell within which a position counts as on a cell edge: a
// spacing that is not exact in binary must neither merge neighbouring cells
// nor push a cell that ends on a corner past it.
constexpr float kEdgeTolerance = 1.0e-3f;

// Cell index (1-based) of an offset in spacings; an offset within the
// tolerance of a whole number is taken as that number.
int32_t cell_index(float offset, float spacing) {
    // An offset of 0.3 at spacing 0.1 may give 2.9999998, which would truncate to cell 3; snapped
    // to 3 it gives cell 4. The cast truncates towards zero, so an offset of -0.5 cells would come
    // out as cell 1: positions below the corner have to be rejected beforehand, as emsdat does
    // with outside.
    float r = offset / spacing;
    const float w = std::round(r);
    if (std::fabs(r - w) < kEdgeTolerance) r = w;
    return static_cast<int32_t>(r) + 1;
}

// A cell from corner `low` of `size` lies outside the range lo..hi when it
// starts before lo or ends after hi by more than the tolerance of a cell.
bool outside(float low, float size, float lo, float hi) {
    const float tol = kEdgeTolerance * size;
    return low < lo - tol || low + size > hi + tol;
}


}  // namespace

void emsgrd_reset() { pmit = false; }

// Without an emission file it sets qfile to false and leaves the three sizes untouched, so the
// caller must test qfile before using them.
void emsini(int32_t nloc, const Array<rset>& spot, bool& qfile, int32_t& nqlon, int32_t& nqlat,
            int32_t& npval) {
    qfile = file_exists(kEmissionFile);
    if (!qfile) return;
    if (!open_text_in(funits::kEmission, kEmissionFile)) {
        message(message_line("*ERROR* emsini: header information not found in emission.txt"));
        fail("emsini");
    }
    // The two locations are the south-west and north-east corners of the emission grid, not
    // separate sources.
    if (nloc != 2) {
        message(message_line("*ERROR* emsini: 2 source locations required to define grid"));
        fail("emsini");
    }
    header h;
    if (!read_header(h)) {
        message(message_line("*ERROR* emsini: header information not found in emission.txt"));
        fail("emsini");
    }
    // Tested here because a factor that is NaN or infinite would spread into every emission it
    // multiplies.
    if (!std::isfinite(h.units)) {
        message(message_line("*ERROR* emsini: emission units factor not a finite number - ") << h.units);
        fail("emsini");
    }
    // Counts, spacings and corners that leave no grid would make the
    // inventory arrays empty or the cell loops endless.
    if (h.npval <= 0 || h.nqval <= 0 || !(h.qdlat > 0.0f) || !(h.qdlon > 0.0f) || !std::isfinite(h.qdlat) ||
        !std::isfinite(h.qdlon)) {
        message(message_line("*ERROR* emsini: pollutant count, values per day and cell sizes must be "
                             "positive - ")
                << h.npval << h.nqval << h.qdlat << h.qdlon);
        fail("emsini");
    }
    // Each hour of the day takes the value of the period that holds it, so the
    // periods must fill the day exactly (more than 24 is refused when read).
    if (h.nqval <= 24 && 24 % h.nqval != 0) {
        message(message_line("*ERROR* emsini: values per day must divide 24 - ") << h.nqval);
        fail("emsini");
    }
    if (spot(2).olat < spot(1).olat || spot(2).olon < spot(1).olon) {
        message(message_line("*ERROR* emsini: the second location must lie north-east of the first - ")
                << spot(1).olat << spot(1).olon << spot(2).olat << spot(2).olon);
        fail("emsini");
    }
    // The cell counts are tested in floating point before they become integers.
    const float rows = (spot(2).olat - spot(1).olat) / h.qdlat;
    const float cols = (spot(2).olon - spot(1).olon) / h.qdlon;
    // 2.0e9 lies below the int32 limit of 2147483647, which keeps the casts and the added 1 in
    // range; the negated form also refuses NaN from corners that are not numbers.
    if (!(rows < 2.0e9f && cols < 2.0e9f)) {
        message(message_line("*ERROR* emsini: emission grid too large - ") << rows << cols);
        fail("emsini");
    }
    // emsdat reads the header again from the top, so the unit stays open and goes back to its
    // start.
    rewind_text(funits::kEmission);
    npval = h.npval;
    // The added 1 leaves room when the division falls just short of a whole number. Corners 10
    // degrees apart with 1 degree cells give 11 rows, of which a cell ending on the upper corner
    // takes row 10.
    nqlat = static_cast<int32_t>(rows) + 1;
    nqlon = static_cast<int32_t>(cols) + 1;
    message(message_line(" NOTICE emsini: internal emission grid defined - ")
            << h.npval << h.nqval << h.units << h.qdlat << h.qdlon << nqlat << nqlon);
}

// Expects the unit as emsini left it, qarea sized for nqlon x nqlat x npval x 24 and polid for
// npval names. It returns the cell sizes and closes the unit.
void emsdat(float& qdlon, float& qdlat, int32_t nqlon, int32_t nqlat, const Array<rset>& spot,
            Array<float, 4>& qarea, Array<std::string>& polid) {
    const int unit = funits::kEmission;
    header h;
    list_read(unit, {&h.npval, &h.nqval, &h.units, &h.qdlat, &h.qdlon});
    qdlat = h.qdlat;
    qdlon = h.qdlon;
    const int32_t npval = h.npval;
    std::vector<double> qsum(static_cast<size_t>(npval), 0.0);
    // Cell records are added to qarea, so it has to start from zero; a cell listed twice then
    // contributes the sum of its records.
    std::fill(qarea.data(), qarea.data() + qarea.size(), 0.0f);
    if (h.nqval > 24) {
        write_line(kStdout, message_line("*ERROR* emsdat: more than 24 emissions defined - ") << h.nqval);
        stop(900);
    }
    // Hours covered by one inventory value. The check in emsini that the count divides 24 makes
    // this exact: 4 values a day give 6 hours.
    const int32_t nqhrs = 24 / h.nqval;

    // Identifiers: 4 characters each, side by side, at most 255 a line.
    std::string line;
    // The inner loop advances l, so 300 pollutants take 255 names from the first line and 45 from
    // the second. Names beyond the end of a short line become blanks.
    for (int32_t l = 1; l <= npval;) {
        if (!read_line(unit, line)) list_read(unit, {});  // the end of the file: a read diagnostic
        for (int32_t c = 0; c < 255 && l <= npval; ++c, ++l)
            polid(l) = pad(line.size() > static_cast<size_t>(4 * c) ? line.substr(4 * c, 4) : "", 4);
    }
    std::string qname;
    if (!read_line(unit, qname)) list_read(unit, {});
    qname = rtrim(qname.substr(0, std::min<size_t>(qname.size(), 80)));
    // The same unit is used for the inventory itself, so emission.txt is closed before the file it
    // names is opened.
    close_unit(unit);
    message(message_line(" NOTICE emsdat: emission file header - ")
            << h.npval << h.nqval << h.units << h.qdlat << h.qdlon);

    if (!file_exists(qname) || !open_text_in(unit, qname)) {
        message(message_line("*ERROR* emsdat: gridded emissions file not found - ") << pad(qname, 80));
        fail("emsdat");
    }
    const float olat1 = spot(1).olat, olon1 = spot(1).olon;
    const float olat2 = spot(2).olat, olon2 = spot(2).olon;
    std::vector<float> v(static_cast<size_t>(h.nqval));
    for (;;) {
        int32_t ii = 0, jj = 0;
        float xlon = 0, xlat = 0;
        // The file ends cleanly before a cell record; a damaged one gets a
        // read diagnostic.
        std::string first;
        // Blank lines are passed over, and the first line with text is handed back to the unit so
        // that the list read sees the whole record.
        bool more = false;
        while (!more && read_line(unit, first)) more = first.find_first_not_of(" \t\r") != std::string::npos;
        if (!more) break;
        unread_line(unit, first);
        list_read(unit, {&ii, &jj, &xlon, &xlat});
        if (!std::isfinite(xlon) || !std::isfinite(xlat)) {
            message(message_line("*ERROR* emsdat: cell position not a finite number - ") << ii << jj << xlon << xlat);
            fail("emsdat");
        }
        // A cell counts when it lies wholly inside the two corners; one that straddles the border
        // is dropped, not shared out.
        bool skip = outside(xlat, qdlat, olat1, olat2) || outside(xlon, qdlon, olon1, olon2);
        int32_t i = 0, j = 0;
        if (!skip) {
            i = cell_index(xlon - olon1, qdlon);
            j = cell_index(xlat - olat1, qdlat);
            // Keeps the indices inside qarea even when the edge tolerance has let a position
            // through.
            skip = i < 1 || i > nqlon || j < 1 || j > nqlat;
        }
        // The values of a skipped cell are still read, because the next cell record starts after
        // them.
        for (int32_t l = 1; l <= npval; ++l) {
            std::vector<ListItem> items;
            for (float& x : v) items.emplace_back(&x);
            list_read(unit, items);
            for (float x : v)
                if (!std::isfinite(x)) {
                    message(message_line("*ERROR* emsdat: emission not a finite number - ") << ii << jj << l << x);
                    fail("emsdat");
                }
            if (skip) continue;
            for (int32_t n = 1; n <= 24; ++n) {
                // A value is the amount for its whole period and is spread evenly over the hours.
                // With 4 values a day, hour n = 8 takes v[7 / 6] = v[1], and a value of 12 with
                // units 1 adds 2 to each of hours 7 to 12.
                const float add = v[static_cast<size_t>((n - 1) / nqhrs)] * h.units / static_cast<float>(nqhrs);
                qarea(i, j, l, n) += add;
                qsum[static_cast<size_t>(l - 1)] += add;
            }
        }
    }
    int32_t kount = 0;
    for (int32_t j = 1; j <= nqlat; ++j)
        for (int32_t i = 1; i <= nqlon; ++i) {
            bool any = false;
            for (int32_t l = 1; l <= npval && !any; ++l)
                for (int32_t n = 1; n <= 24 && !any; ++n) any = qarea(i, j, l, n) > 0.0f;
            if (any) ++kount;
        }
    // An inventory that leaves no positive value inside the corners ends the run, since there
    // would be nothing to release.
    if (kount == 0) {
        message(message_line("*ERROR* emsdat: lat/lon emission selection"));
        message(message_line(" There are no emissions in the region"));
        fail("emsdat");
    }
    message(message_line(" NOTICE emsdat: gridded emissions initialized"));
    // Identifiers and totals, five to a line after a 10-character label.
    for (int32_t l0 = 1; l0 <= npval; l0 += 5) {
        std::string s(10, ' ');
        for (int32_t l = l0; l < l0 + 5 && l <= npval; ++l) s += fmt_a(rtrim(polid(l)), 10);
        write_line(funits::kMessage, s);
    }
    for (int32_t l0 = 1; l0 <= npval; l0 += 5) {
        std::string s = l0 == 1 ? fmt_a(" Kg/hr ", 10) : std::string(10, ' ');
        for (int32_t l = l0; l < l0 + 5 && l <= npval; ++l)
            s += fmt_e(static_cast<float>(qsum[static_cast<size_t>(l - 1)] / h.nqval), 10, 2);
        write_line(funits::kMessage, s);
    }
    message(message_line("Number of emission lat/lon points: ") << nqlat << nqlon);
    message(message_line("Total number of non-zero points  : ") << kount);
    write_line(funits::kMessage, " ");
    close_unit(unit);
}

void emsgrd(const Array<rset>& spot, Array<pset>& dirt, int32_t numtyp, int32_t& kpm,
            int32_t initd, float dt, int32_t jet, Particles& part, float qcycle, int32_t numpar,
            int32_t npval, int32_t nqlon, int32_t nqlat, float qdlon, float qdlat,
            const Array<float, 4>& qarea, const Array<std::string>& polid, int32_t maxpar) {
    int32_t iy = 0, im = 0, id = 0, ih = 0, mn = 0;
    tm2day(jet, iy, im, id, ih, mn);
    // The sign gives the direction of the run: positive steps go forward in time, negative ones
    // backward.
    const int32_t idt = static_cast<int32_t>(dt);

    // Emission windows and the fraction of the step each is still on.
    std::vector<uint8_t> on(static_cast<size_t>(numtyp + 1), 0);
    std::vector<float> tfact(static_cast<size_t>(numtyp + 1), 1.0f);
    bool any = false;
    for (int32_t k = 1; k <= numtyp; ++k) {
        const pset& d = dirt(k);
        int32_t ksb = 0, ksd = 0;
        if (idt > 0) {
            // ksb is the time in minutes since emission began and ksd its length, raised to at
            // least one step so that a short release is not missed between two calls.
            ksb = jet - d.start.macc;
            ksd = std::max(idt, static_cast<int32_t>(d.qhrs * 60.0f));
        } else {
            ksb = d.start.macc - jet;
            ksd = static_cast<int32_t>(std::max(std::fabs(dt), std::fabs(d.qhrs * 60.0f)));
        }
        if (0 <= ksb && ksb < ksd) {
            on[static_cast<size_t>(k)] = 1;
            any = true;
            // In the last, partial step the release is cut in proportion: 90 minutes of emission
            // with 60 minute steps leaves 30 minutes in the second step, a factor of 0.5.
            if (ksd - ksb < std::abs(idt))
                tfact[static_cast<size_t>(k)] = static_cast<float>(ksd - ksb) / std::fabs(dt);
        }
    }
    if (!any) {
        if (pmit) message(message_line(" NOTICE emsgrd: emissions terminated"));
        pmit = false;
        return;
    }
    if (!pmit) message(message_line(" NOTICE emsgrd: emissions started"));
    pmit = true;

    // Inventory column of each CONTROL pollutant: the last identifier that matches.
    std::vector<int32_t> kd(static_cast<size_t>(numtyp + 1), 0);
    bool match = false;
    for (int32_t k = 1; k <= numtyp; ++k)
        for (int32_t l = 1; l <= npval; ++l)
            if (pad(polid(l), 4) == pad(dirt(k).ident, 4)) {
                kd[static_cast<size_t>(k)] = l;
                match = true;
            }
    // One match is enough to go on. A pollutant without one keeps kd = 0 and is later released at
    // its own rate, without the inventory value.
    if (!match) {
        message(message_line("WARNING emsgrd: No matching pollutants found"));
        FreeLine f = message_line("  File content: ");
        for (int32_t l = 1; l <= npval; ++l) f << polid(l) << " ";
        message(f);
        FreeLine c = message_line("  Control file: ");
        for (int32_t k = 1; k <= numtyp; ++k) c << dirt(k).ident << " ";
        message(c);
        stop(900);
    }
    // All pollutants travel in the same element, pollutant k in mass slot k, so there must be a
    // slot for each of them.
    if (numtyp > part.maxdim) {
        message(message_line("*ERROR* emsgrd: Number of pollutants in CONTROL file"));
        message(message_line(" exceeds internal array. Increase MAXDIM in SETUP.CFG"));
        message(message_line(" namelist file to at least: ") << numtyp);
        fail("emsgrd");
    }

    const int32_t initk = acting_mode(initd);
    const bool puff = initk == 1 || initk == 2;
    int32_t npar = 1;
    if (!puff) {
        const float qstep = std::fabs(dt / 60.0f);
        float qmax = qstep;
        for (int32_t k = 1; k <= numtyp; ++k) qmax = std::max(qmax, std::fabs(dirt(k).qhrs));
        // Shares numpar over the cells and the longest emission, then scales to the step: 50000
        // over 100 cells is 500, over 24 hours 20 after truncation, and a 30 minute step gets 10.
        // A cell that emits always gets at least one.
        npar = static_cast<int32_t>(static_cast<float>(numpar / (nqlon * nqlat)) / qmax);
        npar = std::max(1, static_cast<int32_t>(static_cast<float>(npar) * qstep));
    }

    const int32_t kg = spot(1).kg;
    gset& g = grid(kg, 1);
    // Depth of the release layer in the vertical coordinate, which is 1 at the ground; the layer
    // reaches up to the height of the first location.
    const float delz = 1.0f - spot(1).zp;
    bool warned = false;
    for (int32_t j = 1; j <= nqlat; ++j) {
        for (int32_t i = 1; i <= nqlon; ++i) {
            float total = 0.0f;
            // ih counts hours from 0 and the last index of qarea from 1. The sum runs over all
            // inventory pollutants, whether or not they match one of the run.
            for (int32_t l = 1; l <= npval; ++l) total += qarea(i, j, l, ih + 1);
            if (!(total > 0.0f)) continue;
            // Elements start at the cell centre: corner 40 with 1 degree cells puts row 3 at 42.5.
            const float clat = qdlat * static_cast<float>(j - 1) + spot(1).olat + 0.5f * qdlat;
            const float clon = qdlon * static_cast<float>(i - 1) + spot(1).olon + 0.5f * qdlon;
            float xp = 0.0f, yp = 0.0f;
            ll2grid(kg, 1, clat, clon, xp, yp);
            // Cells outside the meteorological grid or close to its edge release nothing; the
            // negated test also drops a position that is NaN.
            if (!(xp > 2.0f && xp < static_cast<float>(g.nx) - 1.0f && yp > 2.0f &&
                  yp < static_cast<float>(g.ny) - 1.0f))
                continue;
            const float area = 1.2e10f * qdlat * qdlon * std::cos(clat / 57.29578f);
            for (int32_t e = 1; e <= npar; ++e) {
                // The break leaves the element loop alone, so later cells come back to this test;
                // warned keeps the message to one per call.
                if (kpm + 1 > maxpar) {
                    kpm = maxpar;
                    if (!warned) message(message_line("Warning: emsgrd - exceeding puff limit"));
                    warned = true;
                    break;
                }
                const int32_t kp = ++kpm;
                part.nsort(kp) = kp;
                part.xpos(kp) = xp;
                part.ypos(kp) = yp;
                part.sigh(kp) = std::sqrt(area / 3.1415927f) / 1.5f;
                if (puff) {
                    // A puff sits in the middle of the layer with a spread of a third of its
                    // depth: delz = 0.3 gives sigw 0.1 and zpos 0.85.
                    part.sigw(kp) = std::fabs(delz / 1.5f * 0.5f);
                    part.zpos(kp) = 1.0f - delz * 0.5f;
                } else {
                    part.sigw(kp) = 0.0f;
                    // Particles are stacked evenly from just above the ground to the layer top:
                    // delz = 0.2 with npar = 4 gives 0.95, 0.90, 0.85 and 0.80.
                    part.zpos(kp) = 1.0f - static_cast<float>(e) * delz / static_cast<float>(npar);
                }
                part.sigu(kp) = 0.0f;
                part.sigv(kp) = 0.0f;
                part.hdwp(kp) = initd;
                part.page(kp) = 0;
                part.ptyp(kp) = 1;
                part.pgrd(kp) = kg;
                // Pollutants whose emission is off are skipped below, so their slots must already
                // be zero.
                for (int32_t m = 1; m <= part.maxdim; ++m) part.mass(m, kp) = 0.0f;
                for (int32_t k = 1; k <= numtyp; ++k) {
                    if (!on[static_cast<size_t>(k)]) continue;
                    const pset& d = dirt(k);
                    // Number of steps in the emission period, at least 1: 2 hours with 30 minute
                    // steps give 4. Dividing the period total by it gives the amount for a full
                    // step.
                    const float nphr = std::max(1.0f, std::fabs(d.qhrs / dt) * 60.0f);
                    const int32_t l = kd[static_cast<size_t>(k)];
                    const float qtot = l > 0 ? std::fabs(d.qhrs) * qarea(i, j, l, ih + 1) * d.qrate
                                             : std::fabs(d.qhrs) * d.qrate;
                    // An inventory value of 8 per hour over 2 hours with qrate 1 totals 16; over 4
                    // steps and 2 elements a cell, each element gets 2, less in a partial last
                    // step.
                    float m = qtot / nphr * tfact[static_cast<size_t>(k)] / static_cast<float>(npar);
                    if (d.dovol) m = m * 2.24e7f / d.gpmol;
                    part.mass(k, kp) = m;
                }
            }
        }
    }

    // Repeat cycle: a period over by the end of this step starts again.
    for (int32_t k = 1; k <= numtyp; ++k) {
        pset& d = dirt(k);
        int32_t ksb = 0, ksd = 0;
        if (idt > 0) {
            ksb = jet + idt - d.start.macc;
            ksd = std::max(static_cast<int32_t>(d.qhrs * 60.0f), idt);
        } else {
            ksb = d.start.macc - jet - idt;
            ksd = static_cast<int32_t>(std::max(std::fabs(dt), std::fabs(d.qhrs * 60.0f)));
        }
        // The start moves by one cycle, with the sign of qhrs, so a negative duration repeats
        // earlier in time. A cycle of 24 hours shifts it by 1440 minutes, and a cycle of 0 leaves
        // it in place.
        if (ksb >= ksd) d.start.macc += static_cast<int32_t>(std::lround(std::copysign(qcycle * 60.0f, d.qhrs)));
    }
}

}  // namespace karv
