/*
 * Opens the meteorological file of one grid and file entry and fills the shared file, grid and
 * record tables from it: geometry, levels, variables, records per period, time interval, and first
 * and last times. metset probes the first record for its label and header lengths, reopens the
 * file with the true record length and decodes the index text. If the first record is not an
 * index, it hands over to metold, which takes the geometry from built-in tables and the variables
 * from the record labels. Both then step from period to period to find the end, and leave the unit
 * open for later reads.
 */
#include "metinput/metset.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <limits>
#include <vector>

#include "common/calendar.h"
#include "common/defgrid.h"
#include "common/format.h"
#include "common/records.h"
#include "common/stop.h"
#include "common/streams.h"

namespace karv {

namespace {

// Record numbers are kept as 32-bit integers in the tables, so the 64-bit walks over the file stop
// at this value.
constexpr int64_t kMaxInt32 = std::numeric_limits<int32_t>::max();
constexpr int kMaxHeader = 15000;  // longest index text

void out(const std::string& line) { write_line(funits::kStdout, line); }

// Returns fewer than n characters, or none, when the buffer is short. The decoders check the
// length they receive, so a truncated record shows up there as a failure.
std::string bytes_text(const std::vector<uint8_t>& b, size_t from, size_t n) {
    if (from >= b.size()) return std::string();
    if (from + n > b.size()) n = b.size() - from;
    return std::string(reinterpret_cast<const char*>(b.data()) + from, n);
}

// The read diagnostic of a record or field that cannot be read: the run
// ends with a text naming the file and what failed.
[[noreturn]] void read_failure(const std::string& path, int64_t rec, const std::string& what) {
    stop("metset: read error in " + what + " of record " + std::to_string(rec) + " of file " +
         path);
}

struct header_t {
    std::string model_id;
    int32_t ic = 0, mn = 0;
    float proj[12] = {};
    int32_t nx = 0, ny = 0, nz = 0, z_flag = 0, lenh = 0;
};

// Decodes the fixed part of an index text (108 or 110 characters).
bool decode_header(const std::string& h, int hdr_len, header_t& hd) {
    // The fields are packed without separators: 4 + 3 + 2 characters, twelve numbers of 7, three
    // sizes of 3 and a flag of 2 make 104. The short form ends with a 4-digit index length; the
    // long form has one marker character and then 5 digits, giving 110.
    if (static_cast<int>(h.size()) < hdr_len) return false;
    hd.model_id = h.substr(0, 4);
    if (!fixed_int(h.substr(4, 3), hd.ic)) return false;
    if (!fixed_int(h.substr(7, 2), hd.mn)) return false;
    for (int i = 0; i < 12; ++i)
        if (!fixed_real(h.substr(9 + 7 * i, 7), 0, hd.proj[i])) return false;
    if (!fixed_int(h.substr(93, 3), hd.nx)) return false;
    if (!fixed_int(h.substr(96, 3), hd.ny)) return false;
    if (!fixed_int(h.substr(99, 3), hd.nz)) return false;
    if (!fixed_int(h.substr(102, 2), hd.z_flag)) return false;
    if (hdr_len == 110) return fixed_int(h.substr(105, 5), hd.lenh);
    return fixed_int(h.substr(104, 4), hd.lenh);
}

// Forecast hour and minutes of a later period's index header.
bool decode_header_time(const std::string& h, int32_t& ic, int32_t& mn) {
    if (h.size() < 9) return false;
    return fixed_int(h.substr(4, 3), ic) && fixed_int(h.substr(7, 2), mn);
}

// Works from the date fields as they stand, so it must be called again after any of them changes,
// the minutes included.
void set_macc(tset& t) { t.macc = tm2min(t.yr, t.mo, t.da, t.hr, t.mn); }

// A label carries no minutes, so mn is left alone here and the caller sets it, from the index
// header or to 0 for the older layout.
void label_time(const met_label& lab, tset& t) {
    t.yr = lab.yr;
    t.mo = lab.mo;
    t.da = lab.da;
    t.hr = lab.hr;
    t.ic = lab.ic;
}

// "Simulation Date/Time" lines in the message file, from the wall clock.
void date_stamp() {
    // The clock is not read at all when there is no message file to write to.
    if (!stream_open(funits::kMessage)) return;
    const auto now = std::chrono::system_clock::now();
    const std::time_t tt = std::chrono::system_clock::to_time_t(now);
    std::tm lt{};
    localtime_r(&tt, &lt);
    const int ms = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000);
    const std::string date = fmt_i(lt.tm_year + 1900, 4, 4) + fmt_i(lt.tm_mon + 1, 2, 2) +
                             fmt_i(lt.tm_mday, 2, 2) + "    ";
    const std::string time = fmt_i(lt.tm_hour, 2, 2) + fmt_i(lt.tm_min, 2, 2) +
                             fmt_i(lt.tm_sec, 2, 2) + "." + fmt_i(ms, 3, 3) + "  ";
    write_line(funits::kMessage, FreeLine() << "Simulation Date (CCYYMMDD): " << date);
    write_line(funits::kMessage, FreeLine() << "Simulation Time (HHMMSS.S): " << time);
}

[[noreturn]] void interval_failure(int32_t delta, const std::string& meteo) {
    out(FreeLine() << "*ERROR* metset: time interval between periods not positive (min): "
                   << delta);
    out(FreeLine() << "   File: " << rtrim(meteo));
    stop(900);
}

}  // namespace

bool decode_label(const std::string& text, int len, met_label& lab, bool full) {
    if (static_cast<int>(text.size()) < len || (len != 50 && len != 52)) return false;
    // Parsing works on a copy, so a label that fails halfway leaves the caller's values unchanged.
    met_label r = lab;
    if (!fixed_int(text.substr(0, 2), r.yr) || !fixed_int(text.substr(2, 2), r.mo) ||
        !fixed_int(text.substr(4, 2), r.da) || !fixed_int(text.substr(6, 2), r.hr) ||
        !fixed_int(text.substr(8, 2), r.ic))
        return false;
    // The long label has a marker at offset 10 and a 3-digit level at 11, where the short one has
    // a 2-digit level at 10. Everything from the grid identifier on is therefore two characters
    // further along: the variable name is at 14 or 16.
    const size_t sh = (len == 52) ? 2 : 0;
    r.grid = text.substr(12 + sh, 2);
    r.varb = text.substr(14 + sh, 4);
    if (full) {
        const bool lv_ok = (len == 52) ? fixed_int(text.substr(11, 3), r.lv)
                                       : fixed_int(text.substr(10, 2), r.lv);
        if (!lv_ok || !fixed_int(text.substr(18 + sh, 4), r.nexp) ||
            !fixed_real(text.substr(22 + sh, 14), 7, r.prec) ||
            !fixed_real(text.substr(36 + sh, 14), 7, r.var1))
            return false;
    }
    lab = r;
    return true;
}

int bytes_per_point(const std::string& model_id) {
    const std::string m = pad(model_id, 4);
    // This choice sets the record length and the width of the index entries, so a wrong answer
    // would misplace every record after the first. Identifiers starting with ECX match by prefix,
    // the other three by their full four characters.
    if (m == "RAMS" || m == "DWRF" || m == "DGEO" || m.compare(0, 3, "ECX") == 0) return 2;
    return 1;
}

void metset(int32_t& kg, int32_t& kt) {
    fset& f = file(kg, kt);
    gset& g = grid(kg, kt);
    mset& m = drec(kg, kt);

    // Full file name.
    const std::string dir = rtrim(f.dir);
    int32_t klen = static_cast<int32_t>(dir.size());
    // An empty directory is refused rather than taken as the working one. The name is appended
    // directly to the directory, so the directory text has to end with its separator.
    if (klen == 0) {
        out(FreeLine() << "Directory: " << pad(f.dir, 80));
        out(FreeLine() << "String length exceeds character maximum");
        out(FreeLine() << "The directory line of meteorological grid" << kg << ", file" << kt
                       << " in CONTROL is empty; give the directory, ./ for the working one");
        stop(900);
    }
    const std::string path = dir + rtrim(f.meteo);
    if (!file_exists(path)) {
        out(FreeLine() << "Unable to find file: " << pad(f.meteo, 80));
        out(FreeLine() << "On local directory : " << dir);
        out(FreeLine() << "Check input CONTROL file for correct values");
        stop(900);
    }

    // First record: label and fixed header, in whichever lengths they have.
    const int unit = f.kunit;
    std::vector<uint8_t> buf;
    // The true record length depends on the grid size, which is inside the record. The file is
    // therefore opened first with just enough bytes for the shortest label and header, 158, and
    // reopened when a marker shows a longer form.
    int lab_len = 50, hdr_len = 108;
    auto read_first = [&]() {
        if (!open_direct(unit, path, lab_len + hdr_len)) read_failure(path, 1, "opening");
        if (!read_direct(unit, 1, buf)) read_failure(path, 1, "index header");
    };
    read_first();
    // In the short label this byte belongs to the level number, so a letter X can only mean the
    // long form. The label has to be settled first, because the header's marker is located
    // relative to its end.
    if (buf[10] == 'X') {
        close_unit(unit);
        lab_len = 52;
        read_first();
    }
    // In the short header this is the first digit of the index length.
    if (buf[static_cast<size_t>(lab_len) + 104] == 'X') {
        close_unit(unit);
        hdr_len = 110;
        read_first();
    }

    met_label lab;
    if (!decode_label(bytes_text(buf, 0, static_cast<size_t>(lab_len)), lab_len, lab))
        read_failure(path, 1, "label");
    label_time(lab, f.first);
    const std::string gid = lab.grid;

    // metold opens the same unit with a different record length, so the unit is closed before the
    // call. It also takes over all the remaining setup, and nothing below runs for such a file.
    if (lab.varb != "INDX") {
        out(FreeLine() << "WARNING metset: Old format meteo data grid " << kg << kt);
        close_unit(unit);
        metold(kg, kt, klen);
        m.type = 1;
        return;
    }

    m.type = 2;
    header_t hd;
    const std::string htext = bytes_text(buf, static_cast<size_t>(lab_len), static_cast<size_t>(hdr_len));
    if (!decode_header(htext, hdr_len, hd)) read_failure(path, 1, "index header");
    g.model_id = hd.model_id;
    f.first.mn = hd.mn;
    // The order of these pointers is the order of the twelve numbers in the header; changing one
    // without the other would swap projection values without any error.
    float* pv[12] = {&g.pole_lat, &g.pole_lon, &g.ref_lat,  &g.ref_lon,  &g.size,     &g.orient,
                     &g.tang_lat, &g.sync_xp,  &g.sync_yp,  &g.sync_lat, &g.sync_lon, &g.dummy};
    for (int i = 0; i < 12; ++i) *pv[i] = hd.proj[i];
    g.nx = hd.nx;
    g.ny = hd.ny;
    g.nz = hd.nz;
    m.z_flag = hd.z_flag;
    const int32_t lenh = hd.lenh;

    // Limits are checked before the level loop, so that an oversized file ends with a message
    // naming the dimension.
    if (g.nz > mlvl) {
        out(FreeLine() << "*ERROR* metset: exceeding DEFGRID dimension MLVL - " << mlvl);
        out(FreeLine() << "        data file dimension - " << g.nz);
        stop(900);
    }
    if (g.nz < 1) {
        out(FreeLine() << "*ERROR* metset: number of data levels below 1 - " << g.nz);
        out(FreeLine() << "   File: " << rtrim(f.meteo));
        stop(900);
    }
    if (lenh > kMaxHeader) {
        out(FreeLine() << "*ERROR* metset: exceeding compiled header length: " << kMaxHeader);
        // 33 blanks in all: the free-form blank and 32 more.
        out(FreeLine() << std::string(32, ' ') + "Input data file: " << lenh);
        stop(900);
    }
    if (lenh < 0) {
        out(FreeLine() << "*ERROR* metset: negative index length in file: " << rtrim(f.meteo)
                       << lenh);
        stop(900);
    }

    // Grid identifier: letters extend the grid by thousands of points.
    const int c1 = static_cast<unsigned char>(gid[0]);
    const int c2 = static_cast<unsigned char>(gid[1]);
    if (c1 >= 64 || c2 >= 64) {
        g.nx += 1000 * (c1 - 64);
        g.ny += 1000 * (c2 - 64);
        g.number = 10 * c1 + c2;
    } else {
        int32_t num = 0;
        if (!fixed_int(gid, num)) read_failure(path, 1, "grid identifier");
        // A negative number would mark the entry free and drop the file.
        if (num < 0) {
            out(FreeLine() << "*ERROR* metset: grid identifier is not a grid number: " << gid);
            out(FreeLine() << "   File: " << rtrim(f.meteo));
            stop(900);
        }
        g.number = num;
    }

    // Sizes in 64 bits: the record must hold the index header and its
    // length and the period's record count must be representable.
    const int bpp = bytes_per_point(g.model_id);
    const int64_t npts = static_cast<int64_t>(g.nx) * static_cast<int64_t>(g.ny);
    const int64_t field = npts * bpp;
    // Requiring a record at least as long as the fixed header means that the header lies wholly in
    // record 1, where it was read above.
    if (g.nx < 1 || g.ny < 1 || field < hdr_len || lab_len + field > kMaxInt32) {
        out(FreeLine() << "*ERROR* metset: grid size not usable (nx,ny,bytes per point): " << g.nx
                       << g.ny << bpp);
        out(FreeLine() << "   Record must hold the index header of " << hdr_len
                       << " characters and stay below 2 GB; file: " << rtrim(f.meteo));
        stop(900);
    }

    close_unit(unit);
    f.rec_len = static_cast<int32_t>(lab_len + field);
    // A damaged label or header can state a grid far larger than the file:
    // the file must hold at least one record of it.
    std::error_code ec;
    const auto file_bytes = static_cast<int64_t>(std::filesystem::file_size(path, ec));
    // When the size cannot be determined the check is skipped, and a short file is then caught by
    // the reads that follow.
    if (!ec && file_bytes < f.rec_len) {
        out(FreeLine() << "*ERROR* metset: file too short for one record of its grid (nx,ny,record,file bytes):"
                       << g.nx << g.ny << f.rec_len << file_bytes);
        out(FreeLine() << "   Grid identifier '" + gid + "' and header sizes of file: " << rtrim(f.meteo));
        stop(900);
    }
    if (!open_direct(unit, path, f.rec_len)) read_failure(path, 1, "opening");

    // Index text of the first period.
    const int64_t nh = lenh / field + 1;
    std::string itext;
    itext.reserve(static_cast<size_t>(lenh));
    for (int64_t r = 1; r <= nh; ++r) {
        const int64_t part = (r < nh) ? field : lenh - (nh - 1) * field;
        if (!read_direct_part(unit, r, lab_len + part, buf)) read_failure(path, r, "index record");
        itext += bytes_text(buf, static_cast<size_t>(lab_len), static_cast<size_t>(part));
    }

    // Levels and variables.
    const int nz = g.nz;
    m.size_levels(nz);
    // A variable entry is a 4-character name, a checksum and one filler character. The checksum
    // has 3 digits for one-byte data and 5 for two-byte data, which makes 8 or 10 characters.
    const size_t ventry = (bpp == 2) ? 10 : 8;
    const size_t vcheck = (bpp == 2) ? 5 : 3;
    // The level list starts directly after the fixed header, at 108 or 110 depending on its form.
    size_t k = static_cast<size_t>(hdr_len);  // 0-based position of the next entry
    int64_t nvar_total = 0;
    for (int l = 1; l <= nz; ++l) {
        // A level entry is 6 characters of height and 2 of variable count, followed by that many
        // variable entries. Checking each entry against the text keeps a damaged count from
        // reading past its end.
        if (k + 8 > itext.size()) {
            out(FreeLine() << "*ERROR* metset: index level entries run past the index length: "
                           << lenh);
            out(FreeLine() << "   Level " << l << " of " << nz << " in file: " << rtrim(f.meteo));
            stop(900);
        }
        float hv = 0;
        int32_t nv = 0;
        if (!fixed_real(itext.substr(k, 6), 2, hv) || !fixed_int(itext.substr(k + 6, 2), nv))
            read_failure(path, 1, "index level entry");
        if (nv > mvar) {
            out(FreeLine() << "*ERROR* metset: exceeding DEFGRID dimension MVAR - " << mvar);
            stop(900);
        }
        if (nv < 0) {
            out(FreeLine() << "*ERROR* metset: negative number of variables at level " << l << nv);
            stop(900);
        }
        m.height[l - 1] = hv;
        m.num_varb[l - 1] = nv;
        k += 8;
        for (int n = 1; n <= nv; ++n) {
            if (k + ventry > itext.size()) {
                out(FreeLine() << "*ERROR* metset: index variable entries run past the index length: "
                               << lenh);
                out(FreeLine() << "   Level " << l << " variable " << n << " in file: "
                               << rtrim(f.meteo));
                stop("variable ID read error in metset");
            }
            m.varb_id(n, l) = itext.substr(k, 4);
            int32_t cs = 0;
            // An unreadable checksum is stored as 0 and does not stop the run, unlike a bad height
            // or count, on which the position of all later entries depends.
            if (!fixed_int(itext.substr(k + 4, vcheck), cs)) cs = 0;
            m.chk_sum(n, l) = cs;
            k += ventry;
        }
        nvar_total += nv;
    }

    // A period is its index records followed by one record per variable and level. One index
    // record, 5 surface variables and 9 levels of 6 variables make 60, so the second period starts
    // at record 61.
    const int64_t rec_per = nh + nvar_total;
    if (!ec && file_bytes < rec_per * f.rec_len) {
        out(FreeLine() << "*ERROR* metset: file too short for one period of its grid (records,record,file bytes):"
                       << rec_per << f.rec_len << file_bytes);
        out(FreeLine() << "   File: " << rtrim(f.meteo));
        stop(900);
    }
    m.rec_per = static_cast<int32_t>(rec_per);
    m.offset = 0;
    f.first.ic = hd.ic;
    f.first.mn = hd.mn;
    set_macc(f.first);

    // Second period: the interval.
    if (!read_direct_part(unit, rec_per + 1, lab_len + hdr_len, buf)) {
        out(FreeLine() << "WARNING metset: Only one time period of meteo data");
        f.last = f.first;
        f.endrec = m.rec_per;
        m.delta = 1;
        return;
    }
    if (!decode_label(bytes_text(buf, 0, static_cast<size_t>(lab_len)), lab_len, lab))
        read_failure(path, rec_per + 1, "label");
    label_time(lab, f.last);
    if (lab.varb != "INDX") {
        // Without a second index the interval is unknown and the periods
        // cannot be addressed: the run cannot go on.
        out(FreeLine() << "*ERROR* metset: 2nd time period INDX record missing");
        stop(900);
    }
    // The header's forecast hour replaces the one just taken from the label, and its minutes
    // complete the time before it is converted.
    if (!decode_header_time(bytes_text(buf, static_cast<size_t>(lab_len), static_cast<size_t>(hdr_len)),
                            f.last.ic, f.last.mn))
        read_failure(path, rec_per + 1, "index header");
    set_macc(f.last);
    m.delta = f.last.macc - f.first.macc;
    if (m.delta <= 0) interval_failure(m.delta, f.meteo);
    // Holds the time of the previous period, so that each step in the walk can be compared with
    // the first interval.
    int32_t r = f.last.macc;

    // Walk over the period starts to the last period.
    int64_t kr = 2 * rec_per + 1;
    while (kr <= kMaxInt32) {
        // A record that is missing, unreadable or not an index ends the walk normally; it is taken
        // as the end of the data.
        if (!read_direct_part(unit, kr, lab_len + hdr_len, buf)) break;
        met_label lk;
        if (!decode_label(bytes_text(buf, 0, static_cast<size_t>(lab_len)), lab_len, lk)) break;
        if (lk.varb != "INDX") break;
        label_time(lk, f.last);
        const std::string hk =
            bytes_text(buf, static_cast<size_t>(lab_len), static_cast<size_t>(hdr_len));
        // The record has already been accepted as an index, so minutes that cannot be read are an
        // error here and not the end of the file.
        if (hk.size() < 9 || !fixed_int(hk.substr(7, 2), f.last.mn))
            read_failure(path, kr, "index header minutes");
        kr += rec_per;
        const int32_t t = tm2min(f.last.yr, f.last.mo, f.last.da, f.last.hr, f.last.mn);
        if (t - r != m.delta) {
            out(FreeLine() << "*ERROR* metset: meteorological data time interval varies");
            out(FreeLine() << " Changed from " << m.delta << " min to " << (t - r) << " min");
            out(FreeLine() << " At day/hr " << f.last.da << f.last.hr);
        }
        r = t;
    }
    // The walk stops one period past the last good one, so the record before kr is the last. If
    // the period at 121 is the last of 60 records, kr is 181 and the end is 180.
    f.endrec = static_cast<int32_t>(std::min<int64_t>(kr - 1, kMaxInt32));
    // The loop changed the date fields of the last time but not its minute count, which still
    // belongs to the second period until this call.
    set_macc(f.last);

    date_stamp();
}

void metold(int32_t& kg, int32_t& kt, int32_t& klen) {
    fset& f = file(kg, kt);
    gset& g = grid(kg, kt);
    mset& m = drec(kg, kt);
    const std::string path = f.dir.substr(0, static_cast<size_t>(klen)) + rtrim(f.meteo);
    const int unit = f.kunit;
    std::vector<uint8_t> buf;

    // A record length of 50 is enough to read a label; the full length is known once the grid
    // number has selected a description.
    if (!open_direct(unit, path, 50)) read_failure(path, 1, "opening");
    if (!read_direct(unit, 1, buf)) read_failure(path, 1, "label");
    met_label lab;
    if (!decode_label(bytes_text(buf, 0, 50), 50, lab)) read_failure(path, 1, "label");
    int32_t gnum = 0;
    if (!fixed_int(lab.grid, gnum)) read_failure(path, 1, "label");
    label_time(lab, f.first);
    f.first.mn = 0;
    close_unit(unit);

    if (gnum != 2 && gnum != 3 && gnum != 6) {
        out(FreeLine() << "*ERROR* metold: meteo grid not pre-defined");
        // Usually a damaged label: the file was taken for the older layout.
        out(FreeLine() << "   File " + path + ": the first label (variable '" + lab.varb + "', grid '" + lab.grid +
                              "') is not recognised: neither an index record (INDX) nor a grid of the older layout");
        stop(900);
    }
    if (lab.varb == "NULL" || lab.varb == "    ") {
        out(FreeLine() << "*ERROR* metold: meteo data file first record");
        out(FreeLine() << " contains NULL or BLANK field for variable ID");
        stop(900);
    }

    // Built-in descriptions of the three grids.
    struct old_grid {
        // Holds what an index record would have supplied. The projection values follow the order
        // of the pointer list below, and tables with fewer than 13 levels are filled up with zeros
        // that the loops to nz do not reach.
        const char* model;
        int32_t number, z_flag, nx, ny, nz;
        float proj[11];
        float height[13];
        int32_t nvar[13];
    };
    static const old_grid ngm = {"NGM ", 6, 1, 33, 28, 11,
                                 {90, 0, 60, -105, 182.9f, 0, 90, 13.25f, 42.75f, 90, 0},
                                 {1.0f, 0.9823f, 0.9432f, 0.8967f, 0.8437f, 0.7848f, 0.721f,
                                  0.6531f, 0.582f, 0.5086f, 0.4341f, 0, 0},
                                 {11, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 0, 0}};
    static const old_grid mrfn = {"MRFN", 2, 2, 65, 65, 13,
                                  {90, 0, 60, -80, 381, 0, 90, 33, 33, 90, 0},
                                  {0, 1000, 850, 700, 500, 400, 300, 250, 200, 150, 100, 70, 50},
                                  {3, 6, 6, 6, 6, 6, 6, 5, 5, 5, 5, 4, 4}};
    static const old_grid mrfs = {"MRFS", 3, 2, 65, 65, 13,
                                  {-90, 0, -60, -80, 381, 0, -90, 33, 33, -90, 0},
                                  {0, 1000, 850, 700, 500, 400, 300, 250, 200, 150, 100, 70, 50},
                                  {3, 6, 6, 6, 6, 6, 6, 5, 5, 5, 5, 4, 4}};
    const old_grid* d = nullptr;
    // A negative offset on entry asks for the southern grid whatever the first label says, so it
    // has to be set before the call. It is replaced further down by the real record offset.
    if (m.offset < 0) d = &mrfs;
    else if (gnum == 6) d = &ngm;
    else if (gnum == 2) d = &mrfn;
    else d = &mrfs;

    g.model_id = d->model;
    g.number = d->number;
    float* pv[11] = {&g.pole_lat, &g.pole_lon, &g.ref_lat, &g.ref_lon, &g.size,    &g.orient,
                     &g.tang_lat, &g.sync_xp,  &g.sync_yp, &g.sync_lat, &g.sync_lon};
    for (int i = 0; i < 11; ++i) *pv[i] = d->proj[i];
    // The built-in tables have eleven projection values, one fewer than an index header, so the
    // twelfth is cleared here.
    g.dummy = 0.0f;
    m.z_flag = d->z_flag;
    g.nx = d->nx;
    g.ny = d->ny;
    g.nz = d->nz;
    int32_t nrec = 0;
    for (int l = 1; l <= g.nz; ++l) {
        m.height[l - 1] = d->height[l - 1];
        m.num_varb[l - 1] = d->nvar[l - 1];
        // There are no index records in this layout, so the sum of the variable counts is the
        // length of one grid's period: 11 + 10 * 5 = 61 for the 33 by 28 grid and 67 for the 65 by
        // 65 ones.
        nrec += d->nvar[l - 1];
    }

    // One byte per point plus the label: 33 * 28 + 50 = 974.
    f.rec_len = g.nx * g.ny + 50;
    if (!open_direct(unit, path, f.rec_len)) read_failure(path, 1, "opening");

    // Variable identifiers from the labels of the first period.
    m.size_levels(g.nz);
    int32_t rec = 0;
    for (int l = 1; l <= g.nz; ++l) {
        for (int n = 1; n <= m.num_varb[l - 1]; ++n) {
            // Records run through the levels in order and through the variables within each level,
            // so a simple count pairs each label with its place in the table.
            ++rec;
            if (!read_direct_part(unit, rec, 50, buf)) read_failure(path, rec, "label");
            m.varb_id(n, l) = bytes_text(buf, 14, 4);
            m.chk_sum(n, l) = 0;
        }
    }

    // Second period.
    m.rec_per = nrec;
    // Unlike in metset, a file with a single period is refused, because this label is also needed
    // to tell whether one or two grids share the file.
    if (!read_direct_part(unit, nrec + 1, 50, buf) ||
        !decode_label(bytes_text(buf, 0, 50), 50, lab))
        read_failure(path, nrec + 1, "label");
    int32_t g2 = 0;
    if (!fixed_int(lab.grid, g2)) read_failure(path, nrec + 1, "label");
    label_time(lab, f.last);
    f.last.mn = 0;
    if (g2 == gnum) {
        m.offset = 0;
    } else {
        // Both hemispheric grids share the file: each period holds the
        // northern grid's records followed by the southern grid's.
        if (!read_direct_part(unit, 2 * static_cast<int64_t>(nrec) + 1, 50, buf) ||
            !decode_label(bytes_text(buf, 0, 50), 50, lab))
            read_failure(path, 2 * static_cast<int64_t>(nrec) + 1, "label");
        label_time(lab, f.last);
        // With 67 records per grid a shared file has 134 per period, and the second period starts
        // at 135. The southern grid's records then begin 67 after the start of a period, the
        // northern grid's at 0. The old offset is tested before it is overwritten, as its sign is
        // the request.
        m.rec_per = 2 * nrec;
        m.offset = (m.offset < 0) ? nrec : 0;
    }
    set_macc(f.first);
    set_macc(f.last);
    m.delta = f.last.macc - f.first.macc;
    if (m.delta <= 0) interval_failure(m.delta, f.meteo);

    // Walk from the start of the third period.
    int64_t k = 2 * static_cast<int64_t>(m.rec_per) + 1;
    while (k <= kMaxInt32) {
        met_label lk;
        // There is no index name to look for here, so any label that can be decoded at the
        // expected position counts as another period.
        if (!read_direct_part(unit, k, 50, buf) || !decode_label(bytes_text(buf, 0, 50), 50, lk))
            break;
        label_time(lk, f.last);
        f.last.mn = 0;
        k += m.rec_per;
    }
    // The record before the first position that failed is the end of the last period found.
    f.endrec = static_cast<int32_t>(std::min<int64_t>(k - 1, kMaxInt32));
    set_macc(f.first);
    // The walk has moved the last time beyond the second period, so its minute count is computed
    // again; the interval was taken earlier, from the first two periods.
    set_macc(f.last);
}

}  // namespace karv
