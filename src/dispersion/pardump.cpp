/*
 * Writes the elements in use as one dated group of fixed-length records, and loads such a group
 * back into the particle arrays. parout and parinp share the layout: a header of six integers,
 * then three records per element (masses, position and spreads, integer codes). Nothing in the
 * records names their fields, so a change of order or length in one function needs the same change
 * in the other. parinp walks the groups until one matches the clock, holds it in memory while
 * checking it, and only then touches the arrays. The position in the input stream carries over
 * from one call to the next.
 */
#include "dispersion/pardump.h"

#include <cmath>
#include <string>
#include <vector>

#include "common/calendar.h"
#include "common/defgrid.h"
#include "common/format.h"
#include "common/stop.h"
#include "common/streams.h"
#include "metinput/gblgrid.h"
#include "metinput/metinp.h"

namespace karv {

bool parinp_limit = false;

namespace {

void message(const std::string& line) { write_if_open(funits::kMessage, line); }

// Modes above 99 pass only as the four listed values; 100 or 105, for example, makes parinp stop
// the run.
bool valid_mode(int32_t m) {
    return (m >= 0 && m <= 6) || m == 103 || m == 104 || m == 130 || m == 140;
}

// One element as the file holds it.
struct stored_element {
    // The caller sizes this before reading, because its length sets the record length read_element
    // accepts: 3 masses demand exactly 12 bytes.
    std::vector<float> mass;
    float lat = 0, lon = 0, height = 0, sigh = 0, sigw = 0, sigv = 0;
    int32_t page = 0, hdwp = 0, ptyp = 0, pgrd = 0, nsort = 0;
};

// parinp sets count to -1 to mark a group that broke off while being read, since 0 is a valid,
// empty group.
struct group_header {
    int32_t count = 0, nmass = 0, yr = 0, mo = 0, da = 0, hr = 0;
};

// Reads one element's three records; 0 when whole, else the number (1 to 3)
// of the record that could not be read.
int read_element(int unit, stored_element& e) {
    std::vector<uint8_t> rec;
    // A record of the wrong length counts as unreadable, so the ByteReader below never runs past
    // the end of rec.
    if (read_seq_checked(unit, rec) != SeqRead::ok || rec.size() != 4 * e.mass.size()) return 1;
    {
        ByteReader r(rec);
        for (float& m : e.mass) m = r.f32();
    }
    if (read_seq_checked(unit, rec) != SeqRead::ok || rec.size() != 24) return 2;
    {
        ByteReader r(rec);
        e.lat = r.f32();
        e.lon = r.f32();
        e.height = r.f32();
        e.sigh = r.f32();
        e.sigw = r.f32();
        e.sigv = r.f32();
    }
    if (read_seq_checked(unit, rec) != SeqRead::ok || rec.size() != 20) return 3;
    ByteReader r(rec);
    e.page = r.i32();
    e.hdwp = r.i32();
    e.ptyp = r.i32();
    e.pgrd = r.i32();
    e.nsort = r.i32();
    return 0;
}

// Once the unit is closed, later parinp calls return at their stream_open test and the run goes on
// with the elements it has.
void close_input(const std::string& warning) {
    close_unit(funits::kParInit);
    message(message_line(warning));
}

void record_warning(int which) {
    close_input("WARNING parinp: error in particle file record #" + std::to_string(which));
}

FreeLine dated(const std::string& text, const group_header& h) {
    return message_line(text) << h.yr << h.mo << h.da << h.hr;
}

// A stored value outside its table would index past the run's tables.
[[noreturn]] void bad_value(const std::string& what, int32_t value) {
    const FreeLine l = message_line("*ERROR* parinp: " + what + " outside the run's table - ") << value;
    message(l);
    write_line(kStdout, message_line("*ERROR* parinp: see message file for more information"));
    stop(900);
}

// Masses, positions and spreads of a stored element must be finite numbers:
// the run would otherwise carry NaN into every output.
void check_finite(const stored_element& e, int32_t i) {
    bool ok = std::isfinite(e.lat) && std::isfinite(e.lon) && std::isfinite(e.height) && std::isfinite(e.sigh) &&
              std::isfinite(e.sigw) && std::isfinite(e.sigv);
    // One NaN or infinity among the masses is enough to reject the element.
    for (float m : e.mass) ok = ok && std::isfinite(m);
    if (ok) return;
    message(message_line("*ERROR* parinp: value not a finite number in element - ") << i);
    write_line(kStdout, message_line("*ERROR* parinp: see message file for more information"));
    stop(900);
}

}  // namespace

void parout(int32_t jet, int32_t kpm, const Particles& part, float zmdl, int32_t vcoord) {
    // Tested before the first write, so a refused call leaves no partial group in the dump.
    if (vcoord != 1) {
        write_line(kStdout, message_line("ERROR parout: only vcoord=1 supported"));
        stop(std::string("ERROR parout: only vcoord=1 supported"));
    }
    int32_t yr = 0, mo = 0, da = 0, hr = 0, mn = 0;
    // The minutes in mn are not stored: a dump at 10:30 carries hour 10, and parinp rebuilds its
    // time with minute 0.
    tm2day(jet, yr, mo, da, hr, mn);
    ByteWriter h;
    h.i32(kpm);
    h.i32(part.maxdim);
    h.i32(yr);
    h.i32(mo);
    h.i32(da);
    h.i32(hr);
    write_seq(funits::kParDump, h.bytes);
    for (int32_t kp = 1; kp <= kpm; ++kp) {
        const int32_t kg = part.pgrd(kp);
        float clat = 0.0f, clon = 0.0f;
        // An inactive element is on no grid; the reader converts none of them.
        if (kg > 0) grid2ll(kg, 1, part.xpos(kp), part.ypos(kp), clat, clon);
        ByteWriter m;
        for (int32_t k = 1; k <= part.maxdim; ++k) m.f32(part.mass(k, kp));
        write_seq(funits::kParDump, m.bytes);
        ByteWriter p;
        p.f32(clat);
        p.f32(clon);
        // zpos falls as height rises: with zmdl 10000, zpos 0.9 is written as 1000 and zpos 1 as
        // 0. parinp applies the inverse.
        p.f32((1.0f - part.zpos(kp)) * zmdl);
        p.f32(part.sigh(kp));
        p.f32(part.sigw(kp));
        p.f32(part.sigv(kp));
        write_seq(funits::kParDump, p.bytes);
        ByteWriter a;
        a.i32(part.page(kp));
        a.i32(part.hdwp(kp));
        a.i32(part.ptyp(kp));
        a.i32(part.pgrd(kp));
        a.i32(part.nsort(kp));
        write_seq(funits::kParDump, a.bytes);
    }
    message(message_line(" NOTICE parout: created PARDUMP file at - ") << yr << mo << da << hr);
    message(message_line(" NOTICE parout: number particles output - ") << kpm);
}

void parinp(int32_t jet, bool back, int32_t kt, int32_t& kpm, Particles& part, Array<float>& tlat,
            Array<float>& tlon, float zmdl, int32_t maxpar, int32_t ninit, int32_t vcoord,
            int32_t ngrd, int32_t npoll, int32_t numlag) {
    const int unit = funits::kParInit;
    if (!stream_open(unit)) return;
    std::vector<uint8_t> rec;
    for (;;) {
        group_header h;
        if (read_seq_checked(unit, rec) != SeqRead::ok || rec.size() != 24) {
            close_input("WARNING parinp: particle initialization file closed");
            return;
        }
        {
            ByteReader r(rec);
            h.count = r.i32();
            h.nmass = r.i32();
            h.yr = r.i32();
            h.mo = r.i32();
            h.da = r.i32();
            h.hr = r.i32();
        }
        // A group is taken only when its time equals jet exactly. In a backward run with jet 600,
        // a group at 540 is still to come and one at 660 is already past.
        const int32_t gtime = tm2min(h.yr, h.mo, h.da, h.hr, 0);
        // Later and earlier in the run's direction of time.
        const bool later = back ? gtime < jet : gtime > jet;
        const bool older = back ? gtime > jet : gtime < jet;
        if (later) {
            message(message_line("WARNING parinp: initialization in time wait mode"));
            // Steps back over the header just read, so that the next call meets this group from
            // its start.
            backspace_seq(unit);
            return;
        }
        // An empty group may carry any mass count. For the others, equality here is what lets the
        // copy loop below index g.mass up to maxdim.
        if (h.count > 0 && h.nmass != part.maxdim) {
            message(message_line("*ERROR* parinp: mismatch in number of pollutants"));
            message(message_line("Mode: ") << part.maxdim);
            message(message_line("     File: ") << h.nmass);
            stop(900);
        }
        stored_element e;
        // A negative count is raised to 0 first, as the cast to size_t would turn it into a huge
        // length.
        e.mass.assign(static_cast<size_t>(std::max(h.nmass, 0)), 0.0f);
        if (older) {
            // Skipped elements must still be read record by record to reach the next header; their
            // values are not checked.
            for (int32_t i = 1; i <= h.count; ++i) {
                if (int bad = read_element(unit, e)) {
                    record_warning(bad);
                    return;
                }
            }
            message(dated("WARNING parinp: particle record skipped - ", h));
            continue;
        }

        // The current group: read it whole first, so that a damaged group
        // changes no element in use.
        std::vector<stored_element> group;
        for (int32_t i = 1; i <= h.count; ++i) {
            if (int bad = read_element(unit, e)) {
                record_warning(bad);
                group.clear();
                h.count = -1;
                break;
            }
            check_finite(e, i);
            if (e.pgrd < 0 || e.pgrd > ngrd) bad_value("meteorological grid", e.pgrd);
            if (!valid_mode(e.hdwp)) bad_value("distribution mode", e.hdwp);
            if (e.hdwp == 6) {
                // For mode 6, ptyp is a sampler number. With numlag 2, an element of sampler 3 is
                // dropped, so group can end up shorter than h.count.
                if (e.ptyp < 1 || e.ptyp > numlag) continue;  // no such sampler in this run
            } else if (e.ptyp < 1 || e.ptyp > npoll) {
                bad_value("pollutant", e.ptyp);
            }
            group.push_back(e);
        }
        if (h.count >= 0) {
            // An empty group does not clear the elements in use, even with ninit 3.
            if (ninit == 3 && h.count > 0) kpm = 0;
            int32_t added = 0;
            for (const stored_element& g : group) {
                ++added;
                // With kpm 98, maxpar 100 and five elements, the first two fill slots 99 and 100
                // and the other three each overwrite slot 100; kpm then ends at 100.
                int32_t kp = kpm + added;
                if (kp > maxpar) {
                    if (!parinp_limit) message(message_line("WARNING parinp: exceeding particle number limit"));
                    parinp_limit = true;
                    kp = maxpar;
                }
                for (int32_t k = 1; k <= part.maxdim; ++k) part.mass(k, kp) = g.mass[static_cast<size_t>(k - 1)];
                tlat(kp) = g.lat;
                tlon(kp) = g.lon;
                part.sigh(kp) = g.sigh;
                part.sigw(kp) = g.sigw;
                part.sigv(kp) = g.sigv;
                // The file holds a single horizontal turbulent velocity, so both components start
                // from it.
                part.sigu(kp) = g.sigv;
                part.page(kp) = g.page;
                part.hdwp(kp) = g.hdwp;
                part.ptyp(kp) = g.ptyp;
                part.pgrd(kp) = g.pgrd;
                // Loaded elements are processed in slot order.
                part.nsort(kp) = kp;
                // An element with grid 0 has no position to convert, and its slot keeps the xpos,
                // ypos and zpos it already held.
                if (g.pgrd != 0) {
                    float x = part.xpos(kp), y = part.ypos(kp);
                    ll2grid(g.pgrd, kt, g.lat, g.lon, x, y);
                    part.xpos(kp) = x;
                    part.ypos(kp) = y;
                    part.zpos(kp) = (zmdl - g.height) / zmdl;
                    if (vcoord != 1)
                        write_line(kStdout, FreeLine() << "Warning parinp: vcoord=" << vcoord
                                                       << ", bad zpos(kp)=" << part.zpos(kp));
                }
            }
            kpm = std::min(maxpar, kpm + added);
        }
        message(dated(" NOTICE parinp: particle initialization - ", h));
        message(message_line(" Initialized with particles: ") << kpm);
        return;
    }
}

}  // namespace karv
