/*
 * Builds a gridded meteorological data file from a description held in memory and makes up test
 * cases to feed it. Writing goes from write_met_file through check_file to write_periods, which
 * has period_data turn each variable into packed step bytes and then writes records made of a text
 * label followed by those bytes. In the indexed layout, index_text puts the checksums of the
 * packed fields ahead of the data, so a period must be packed completely before its first record
 * is written. The helpers at the end fill in projections, periods and levels, with field functions
 * that period_data calls point by point.
 */
#include "metwriter/metwriter.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "common/calendar.h"
#include "common/format.h"
#include "common/listread.h"

namespace karv::metwriter {

namespace {

constexpr float kGrav = 9.80616f;
constexpr float kRdry = 287.04f;

[[noreturn]] void bad(const std::string& what) { throw std::invalid_argument("metwriter: " + what); }

// Integer field of width w, refusing values that do not fit.
std::string int_field(int64_t v, int w, const char* what) {
    // The formatter marks a value that does not fit with asterisks, so finding one turns a
    // silently spoiled field into an exception.
    std::string s = karv::fmt_i(v, w);
    if (s.find('*') != std::string::npos) bad(std::string(what) + " " + std::to_string(v) + " does not fit in " + std::to_string(w) + " characters");
    return s;
}

// Real field of width w with as many decimals (up to 4) as fit.
std::string real_field(float v, int w, const char* what) {
    if (!std::isfinite(v)) bad(std::string(what) + " is not a finite number");
    // Decimals are given up one at a time until the text fits. With width 7, 90 keeps four
    // decimals as "90.0000", while -999 fails with four and three and is written as "-999.00".
    for (int d = 4; d >= 0; --d) {
        std::string s = karv::fmt_f(v, w, d);
        if (s.find('*') == std::string::npos) return s;
    }
    bad(std::string(what) + " " + karv::num_text(v) + " does not fit in " + std::to_string(w) + " characters");
}

// The value a reader takes from a 14-character exponent field.
float label_real(float v) {
    // Going through the label's own text format gives the value after the label has rounded it.
    // pack_field must start from this number and not from the exact one, otherwise its running
    // values would differ from those a reader rebuilds.
    float r = 0.0f;
    if (!karv::parse_real(karv::trim(karv::fmt_e(v, 14, 7)), r)) bad("label real " + karv::num_text(v) + " cannot be written");
    return r;
}

// Shorter identifiers are padded to the fixed four columns; longer ones are refused, since cutting
// them could make two variables look the same.
std::string id4(const std::string& id, const char* what) {
    if (id.size() > 4) bad(std::string(what) + " \"" + id + "\" is longer than 4 characters");
    return karv::pad(id, 4);
}

bool is_two_byte(const std::string& m) {
    const std::string id = karv::pad(m, 4);
    // The first three names must match in full, but the last test compares three characters, so
    // any fourth character is accepted after "ECX".
    return id == "RAMS" || id == "DWRF" || id == "DGEO" || id.compare(0, 3, "ECX") == 0;
}

// Everything of a period's data records: the packed fields in file order.
struct PeriodData {
    std::vector<PackedField> fields;           // one per level and variable
    std::vector<std::vector<int32_t>> chk;     // checksum by level and variable
    std::vector<std::vector<bool>> miss;       // missing by level and variable
    std::vector<std::vector<bool>> miss_null;  // missing written as "NULL"
};

// Periods count from 0 while levels and variables count from 1, as in the entries that check_file
// accepts. If several entries name the same record, the first one decides how it is written.
const MetMissing* find_missing(const MetFile& f, int32_t p, int32_t l, int32_t n) {
    for (const MetMissing& m : f.missing)
        if (m.period == p && m.level == l && m.var == n) return &m;
    return nullptr;
}

// A missing record's field: every step 0 from a start of 0.
PackedField empty_field(int32_t nx, int32_t ny, int32_t b) {
    PackedField pf;
    pf.bytes.assign(static_cast<size_t>(nx) * ny * b, 0);
    // A step of 0 is stored as the middle code, not as a zero byte: 127 in one byte, or 32767 in
    // two bytes with the low byte first (0xFF, 0x7F). These are the offsets pack_field adds to its
    // steps.
    for (size_t k = 0; k < pf.bytes.size(); k += b) {
        if (b == 1) {
            pf.bytes[k] = 127;
        } else {
            pf.bytes[k] = 0xFF;
            pf.bytes[k + 1] = 0x7F;
        }
    }
    pf.values.allocate(nx, ny);
    return pf;
}

// In the older layout, which selects the first grid (0) or the southern one; in the indexed layout
// it has no effect and the number comes from the identifier.
int32_t grid_number(const MetFile& f, int32_t which) {
    if (f.old_format) return which == 0 ? f.old_grid : f.old_south_grid;
    return grid_id_info(f.grid_id).number;
}

// Packs one period on one grid. Fields are appended level by level and variable by variable, and
// write_periods walks them with a single counter in that same order, so the two loops must stay in
// step. The checksum and missing tables are indexed from 0 although the loops here count from 1.
PeriodData period_data(const MetFile& f, int32_t p, int32_t grid, int32_t b) {
    PeriodData pd;
    const int32_t nz = static_cast<int32_t>(f.levels.size());
    pd.chk.resize(nz);
    pd.miss.resize(nz);
    pd.miss_null.resize(nz);
    for (int32_t l = 1; l <= nz; ++l) {
        const MetLevel& lev = f.levels[l - 1];
        for (int32_t n = 1; n <= static_cast<int32_t>(lev.vars.size()); ++n) {
            const MetVar& var = lev.vars[n - 1];
            const MetMissing* m = find_missing(f, p, l, n);
            PackedField pf;
            if (m) {
                pf = empty_field(f.nx, f.ny, b);
            } else {
                karv::Array<float, 2> vals(f.nx, f.ny);
                // A function takes precedence over stored values. It is called for every grid
                // point with i running fastest, and it can use the grid number to give different
                // values on the two grids of an older file.
                if (var.fn) {
                    PointAt at;
                    at.level = l;
                    at.level_value = lev.value;
                    at.period = p;
                    at.grid = grid;
                    for (int32_t j = 1; j <= f.ny; ++j)
                        for (int32_t i = 1; i <= f.nx; ++i) {
                            at.i = i;
                            at.j = j;
                            vals(i, j) = var.fn(at);
                        }
                } else if (!var.values.empty()) {
                    if (var.values.extent(0) != f.nx || var.values.extent(1) != f.ny)
                        bad("values of " + var.id + " at level " + std::to_string(l) + " are not nx by ny");
                    vals = var.values;
                }
                pf = pack_field(vals, b);
            }
            // A missing record is listed in the index with checksum 0, whatever its filler bytes
            // add up to.
            pd.chk[l - 1].push_back(m ? 0 : pf.chk_sum);
            pd.miss[l - 1].push_back(m != nullptr);
            pd.miss_null[l - 1].push_back(m != nullptr && m->null_id);
            pd.fields.push_back(std::move(pf));
        }
    }
    return pd;
}

// Rejects a description that cannot be written before any output is touched. Later code relies on
// it: packing needs a grid of at least one point, and index_records divides by the size of a
// record's data.
void check_file(const MetFile& f) {
    if (f.nx < 1 || f.ny < 1) bad("grid size must be at least 1 by 1");
    if (f.levels.empty()) bad("no levels");
    if (f.periods.empty()) bad("no periods");
    // The index header holds the forecast hour in 3 characters; the older
    // layout has only its label's 2.
    const int32_t fh_max = f.old_format ? 99 : 999;
    for (const MetPeriod& per : f.periods)
        if (per.fh > fh_max)
            bad("forecast hour " + std::to_string(per.fh) + " does not fit the " +
                (f.old_format ? "older layout's 2 characters" : "index header's 3 characters"));
    id4(f.model_id, "model identifier");
    if (f.label_len != 50 && f.label_len != 52) bad("label length must be 50 or 52");
    if (f.header_len != 108 && f.header_len != 110) bad("header length must be 108 or 110");
    if (f.old_format && (f.label_len != 50)) bad("old-format files have 50-character labels");
    for (const MetLevel& lev : f.levels)
        for (const MetVar& v : lev.vars) id4(v.id, "variable identifier");
    const int32_t nz = static_cast<int32_t>(f.levels.size());
    for (const MetMissing& m : f.missing) {
        // The level is tested before the variable because the variable's limit is read from that
        // level; the other order would index outside the level list.
        if (m.period < 0 || m.period >= static_cast<int32_t>(f.periods.size()) || m.level < 1 || m.level > nz ||
            m.var < 1 || m.var > static_cast<int32_t>(f.levels[m.level - 1].vars.size()))
            bad("missing record outside the description (period " + std::to_string(m.period) + ", level " +
                std::to_string(m.level) + ", variable " + std::to_string(m.var) + ")");
    }
    if (!f.old_format) {
        if (f.grid_id.size() != 2) bad("grid identifier must have 2 characters");
        const GridIdInfo g = grid_id_info(f.grid_id);
        // The header has three digits for each size, so the thousands move into the grid
        // identifier. With nx = 1440 and a first letter "A", 1000 is taken off and the header
        // holds 440.
        const int64_t hx = int64_t(f.nx) - g.add_x, hy = int64_t(f.ny) - g.add_y;
        if (hx < 0 || hx > 999 || hy < 0 || hy > 999)
            bad("grid " + std::to_string(f.nx) + " by " + std::to_string(f.ny) + " cannot be written with identifier \"" +
                f.grid_id + "\" (header sizes must be 0 to 999)");
    }
}

void write_record(std::ofstream& out, const std::string& label, const std::vector<uint8_t>& field) {
    out.write(label.data(), static_cast<std::streamsize>(label.size()));
    out.write(reinterpret_cast<const char*>(field.data()), static_cast<std::streamsize>(field.size()));
}

}  // namespace

int32_t bytes_per_point(const std::string& model_id) { return is_two_byte(model_id) ? 2 : 1; }

// Sums single bytes, also for two-byte data, where only the folding limit changes. Each time the
// sum passes the limit, the limit is subtracted: 200 + 100 = 300 becomes 45 with one byte per
// point. A sum equal to the limit is kept, so 255 stays 255.
int32_t packed_checksum(const std::vector<uint8_t>& bytes, int32_t bytes_per_pt) {
    const int64_t fold = bytes_per_pt == 2 ? 65535 : 255;
    int64_t k = 0;
    for (uint8_t b : bytes) {
        k += b;
        if (k > fold) k -= fold;
    }
    return static_cast<int32_t>(k);
}

// Packs a field as differences: column 1 steps from the row before, and the other points step from
// their left neighbour. The exponent sets the step size for the whole field, so one sharp jump
// makes the steps coarser everywhere. The options can replace the start value, the exponent and
// the precision.
PackedField pack_field(const karv::Array<float, 2>& values, int32_t bytes, const PackOptions& opt) {
    if (bytes != 1 && bytes != 2) bad("bytes per point must be 1 or 2");
    const int32_t nx = static_cast<int32_t>(values.extent(0));
    const int32_t ny = static_cast<int32_t>(values.extent(1));
    if (nx < 1 || ny < 1) bad("empty field");
    for (int32_t j = 1; j <= ny; ++j)
        for (int32_t i = 1; i <= nx; ++i)
            if (!std::isfinite(values(i, j))) bad("field value at (" + std::to_string(i) + "," + std::to_string(j) + ") is not finite");

    PackedField pf;
    pf.var1 = label_real(opt.var1 ? *opt.var1 : values(1, 1));

    // Largest step the unpacking has to make: down column 1 from the start
    // value, then along each row.
    double maxdiff = std::fabs(double(values(1, 1)) - pf.var1);
    for (int32_t j = 2; j <= ny; ++j) maxdiff = std::max(maxdiff, std::fabs(double(values(1, j)) - values(1, j - 1)));
    for (int32_t j = 1; j <= ny; ++j)
        for (int32_t i = 2; i <= nx; ++i) maxdiff = std::max(maxdiff, std::fabs(double(values(i, j)) - values(i - 1, j)));

    // Smallest exponent whose steps hold every difference with a step to
    // spare for rounding of the running value.
    const int32_t bits = bytes == 1 ? 7 : 15;
    // One less than the largest positive difference that every code range can hold evenly on both
    // sides, 127 or 32767. The running value can be off by a fraction of a step, and this margin
    // keeps the next step in range.
    const double cmax = bytes == 1 ? 126.0 : 32766.0;
    // A completely flat field has no difference to scale by and keeps this fixed exponent; every
    // step then comes out as 0.
    int32_t nexp = -20;
    if (opt.nexp) {
        nexp = *opt.nexp;
        // Within these limits the scale stays between 2 to the power -123 and 2 to the power 125,
        // so neither it nor its inverse leaves the normal range of single precision.
        if (nexp < -110 || nexp > 130) bad("packing exponent out of range");
    } else if (maxdiff > 0.0) {
        nexp = -110;
        // Worked example for one byte and a largest difference of 1.0: exponent 0 gives 128 steps,
        // above 126, while exponent 1 gives 64 steps and is taken. One step is then 1/64 =
        // 0.015625.
        while (maxdiff * std::ldexp(1.0, bits - nexp) > cmax) {
            ++nexp;
            if (nexp > 130) bad("field differences too large to pack");
        }
    }
    pf.nexp = nexp;
    const float scale = std::ldexp(1.0f, bits - nexp);
    pf.prec = label_real(opt.prec ? *opt.prec : 1.0f / scale);

    // Each step is taken from the running value as the unpacking rebuilds
    // it, in single precision, so rounding does not accumulate.
    const int32_t lo = bytes == 1 ? -127 : -32767;
    // With 127 or 32767 added, the lowest step becomes code 0 and the highest becomes 255 or
    // 65535, so the codes fill their bytes exactly.
    const int32_t hi = bytes == 1 ? 128 : 32768;
    pf.bytes.assign(static_cast<size_t>(nx) * ny * bytes, 0);
    karv::Array<float, 2> running(nx, ny);
    // Stores the step from one running value to the target point and returns the new running
    // value, which the caller must pass to the next call. Because the next step is measured from
    // what was really reached, the rounding error of one point is made up at the next.
    auto put = [&](int32_t i, int32_t j, float from) {
        double d = (double(values(i, j)) - double(from)) * double(scale);
        int64_t c = std::llround(d);
        // Limits the step to what the bytes can hold. This matters when the caller fixes an
        // exponent too small for the field: the running value then lags behind and catches up over
        // the following points.
        c = std::min<int64_t>(std::max<int64_t>(c, lo), hi);
        const size_t pos = static_cast<size_t>(j - 1) * nx + (i - 1);
        if (bytes == 1) {
            pf.bytes[pos] = static_cast<uint8_t>(c + 127);
        } else {
            const int64_t u = c + 32767;
            // Low byte first, whatever the byte order of the machine.
            pf.bytes[2 * pos] = static_cast<uint8_t>(u & 0xFF);
            pf.bytes[2 * pos + 1] = static_cast<uint8_t>(u >> 8);
        }
        return from + static_cast<float>(c) / scale;
    };
    float col = pf.var1;
    for (int32_t j = 1; j <= ny; ++j) {
        // Column 1 carries its own chain down the grid, and the row loop works on a copy. Were the
        // row to change col itself, the next row would start from the end of this one.
        col = put(1, j, col);
        running(1, j) = col;
        float r = col;
        for (int32_t i = 2; i <= nx; ++i) {
            r = put(i, j, r);
            running(i, j) = r;
        }
    }
    pf.values.allocate(nx, ny);
    for (int32_t j = 1; j <= ny; ++j)
        for (int32_t i = 1; i <= nx; ++i) {
            const float r = running(i, j);
            // Values smaller than the precision become 0 in the returned field, except in column
            // 1. This is done after packing, on a separate array, so the chain of running values
            // and the stored bytes are not affected.
            pf.values(i, j) = (i > 1 && std::fabs(r) < pf.prec) ? 0.0f : r;
        }
    pf.chk_sum = packed_checksum(pf.bytes, bytes);
    return pf;
}

std::string met_label(const LabelFields& f, int32_t label_len) {
    if (label_len != 50 && label_len != 52) bad("label length must be 50 or 52");
    if (f.grid.size() != 2) bad("grid field must have 2 characters");
    std::string s;
    // Keeps the last two digits and stays at 0 or above for negative years: 2026 gives 26 and -1
    // gives 99.
    s += int_field(((f.yr % 100) + 100) % 100, 2, "year");
    s += int_field(f.mo, 2, "month");
    s += int_field(f.da, 2, "day");
    s += int_field(f.hr, 2, "hour");
    s += int_field(f.fh, 2, "forecast hour");
    if (label_len == 50) {
        s += int_field(f.level, 2, "level number");
    } else {
        // The longer label spends its two extra characters on this marker and a third level digit.
        // The fixed fields add up to 50 or 52 characters, which the check at the end confirms.
        s += "X";
        s += int_field(f.level, 3, "level number");
    }
    s += f.grid;
    s += id4(f.id, "variable identifier");
    s += int_field(f.nexp, 4, "packing exponent");
    s += karv::fmt_e(f.prec, 14, 7);
    s += karv::fmt_e(f.var1, 14, 7);
    if (static_cast<int32_t>(s.size()) != label_len) bad("label came out with " + std::to_string(s.size()) + " characters");
    return s;
}

GridIdInfo grid_id_info(const std::string& grid_id) {
    if (grid_id.size() != 2) bad("grid identifier must have 2 characters");
    const int c1 = static_cast<unsigned char>(grid_id[0]);
    const int c2 = static_cast<unsigned char>(grid_id[1]);
    GridIdInfo g;
    // Either character at code 64 or above selects the letter form, in which 64 ("@") stands for
    // no thousands. "AB" adds 1000 in x and 2000 in y, and its number is 10 * 65 + 66 = 716.
    if (c1 >= 64 || c2 >= 64) {
        g.add_x = 1000 * (c1 - 64);
        g.add_y = 1000 * (c2 - 64);
        g.number = 10 * c1 + c2;
    } else {
        int32_t n = 0;
        const std::string t = karv::trim(grid_id);
        // A blank identifier counts as grid 0 and does not reach the number parser.
        if (t.empty()) {
            n = 0;
        } else if (!karv::parse_int(t, n)) {
            bad("grid identifier \"" + grid_id + "\" is neither a number nor letters");
        }
        g.number = n;
    }
    return g;
}

// Must agree with the widths index_text writes: a level takes 6 characters for its value and 2 for
// its variable count, and a variable takes 4 for the identifier, 3 or 5 for the checksum and 1
// blank. An override of 0 or more replaces the computed length.
int32_t index_length(const MetFile& f) {
    if (f.lenh_override >= 0) return f.lenh_override;
    const int32_t ve = bytes_per_point(f.model_id) == 2 ? 10 : 8;
    int64_t n = f.header_len;
    for (const MetLevel& lev : f.levels) n += 8 + ve * static_cast<int64_t>(lev.vars.size());
    return static_cast<int32_t>(n);
}

int64_t record_length(const MetFile& f) {
    // The older layout stores one byte per point whatever the model identifier says.
    const int64_t b = f.old_format ? 1 : bytes_per_point(f.model_id);
    return f.label_len + int64_t(f.nx) * f.ny * b;
}

int32_t index_records(const MetFile& f) {
    if (f.old_format) return 0;
    const int64_t per = int64_t(f.nx) * f.ny * bytes_per_point(f.model_id);
    // The division rounds down and one is added, so a length that exactly fills its records gets
    // one more: 1000 index characters at 1000 data bytes per record give 2 records, the second
    // blank.
    return static_cast<int32_t>(index_length(f) / per + 1);
}

int32_t records_per_period(const MetFile& f) {
    int64_t n = 0;
    for (const MetLevel& lev : f.levels) n += static_cast<int64_t>(lev.vars.size());
    // Without an index, the period holds just the data records, twice over when a southern grid is
    // present.
    if (f.old_format) return static_cast<int32_t>(n * (f.old_south_grid != 0 ? 2 : 1));
    return static_cast<int32_t>(index_records(f) + n);
}

namespace {

// Lays out one period's index as fixed-width text: the header, then each level with its variables
// and checksums. The order and widths of the fields are the format itself, so nothing can be moved
// or widened without changing index_length too.
std::string index_text(const MetFile& f, int32_t p, const PeriodData& pd) {
    const MetPeriod& per = f.periods[p];
    const int32_t b = bytes_per_point(f.model_id);
    const GridIdInfo g = grid_id_info(f.grid_id);
    const MetProjection& pr = f.proj;
    std::string s = id4(f.model_id, "model identifier");
    s += int_field(per.fh, 3, "forecast hour");
    s += int_field(per.mn, 2, "minutes");
    for (float v : {pr.pole_lat, pr.pole_lon, pr.ref_lat, pr.ref_lon, pr.size, pr.orient, pr.tang_lat, pr.sync_xp,
                    pr.sync_yp, pr.sync_lat, pr.sync_lon, pr.dummy})
        s += real_field(v, 7, "projection value");
    s += int_field(int64_t(f.nx) - g.add_x, 3, "nx");
    s += int_field(int64_t(f.ny) - g.add_y, 3, "ny");
    s += int_field(static_cast<int64_t>(f.levels.size()), 3, "number of levels");
    s += int_field(f.z_flag, 2, "vertical coordinate flag");
    const int32_t lenh = index_length(f);
    // The 108-character header has four digits for the length, so an index above 9999 characters
    // is refused there; the 110-character header uses a marker and five digits.
    if (f.header_len == 108) {
        s += int_field(lenh, 4, "index length");
    } else {
        s += "X";
        s += int_field(lenh, 5, "index length");
    }
    for (size_t l = 0; l < f.levels.size(); ++l) {
        const MetLevel& lev = f.levels[l];
        s += real_field(lev.value, 6, "level value");
        s += int_field(static_cast<int64_t>(lev.vars.size()), 2, "variables at a level");
        for (size_t n = 0; n < lev.vars.size(); ++n) {
            const MetVar& v = lev.vars[n];
            s += id4(v.id, "variable identifier");
            const int w = b == 2 ? 5 : 3;
            // Text given for the checksum is used as it stands, then a given number, and only then
            // the computed sum. This lets a test file carry a checksum that does not match its
            // data.
            if (!v.chk_text.empty()) {
                s += karv::pad(v.chk_text, w);
            } else {
                s += int_field(v.chk_sum ? *v.chk_sum : pd.chk[l][n], w, "checksum");
            }
            s += " ";
        }
    }
    return karv::pad(s, static_cast<size_t>(lenh));
}

}  // namespace

std::string met_index_text(const MetFile& f, int32_t period) {
    check_file(f);
    if (f.old_format) bad("old-format files have no index");
    if (period < 0 || period >= static_cast<int32_t>(f.periods.size())) bad("no such period");
    // The whole period is packed just for its checksums, so this costs about as much as preparing
    // the period for writing.
    const PeriodData pd = period_data(f, period, grid_number(f, 0), bytes_per_point(f.model_id));
    return index_text(f, period, pd);
}

namespace {
void write_periods(std::ofstream& out, const std::string& path, const MetFile& f);

// A label's forecast hour has 2 characters: hours from 100 keep their last
// two digits there (indexed files carry the whole hour in the index header).
int32_t label_hour(int32_t fh) { return fh >= 100 ? fh % 100 : fh; }
}  // namespace

void write_met_file(const std::string& path, const MetFile& f) {
    // Checked before the file is opened, so a description refused here leaves an existing file of
    // that name untouched. Errors found later, such as a value that is not finite, come after the
    // old contents have been cleared.
    check_file(f);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("metwriter: cannot create " + path);
    // A file that fails part way is removed, never left with fewer periods.
    try {
        write_periods(out, path, f);
    } catch (...) {
        // Closed before removal because some systems, such as Windows, do not delete a file that
        // is still open.
        out.close();
        std::remove(path.c_str());
        throw;
    }
}

namespace {
void write_periods(std::ofstream& out, const std::string& path, const MetFile& f) {

    const int32_t b = f.old_format ? 1 : bytes_per_point(f.model_id);
    const size_t per_rec = static_cast<size_t>(f.nx) * f.ny * b;
    const int32_t nperiods = static_cast<int32_t>(f.periods.size());
    const int32_t nh = index_records(f);

    for (int32_t p = 0; p < nperiods; ++p) {
        const MetPeriod& per = f.periods[p];
        // The record limit applies to the last period alone; -1 means no limit. It counts index
        // and data records together and is shared by both grids of an older file, so the cut can
        // fall anywhere in the period.
        int32_t budget = (p == nperiods - 1 && f.last_period_records >= 0) ? f.last_period_records : -1;
        auto room = [&]() {
            if (budget == 0) return false;
            if (budget > 0) --budget;
            return true;
        };
        LabelFields lab;
        lab.yr = per.yr;
        lab.mo = per.mo;
        lab.da = per.da;
        lab.hr = per.hr;

        const int32_t ngrids = (f.old_format && f.old_south_grid != 0) ? 2 : 1;
        for (int32_t gi = 0; gi < ngrids; ++gi) {
            const int32_t gnum = grid_number(f, gi);
            lab.grid = f.old_format ? int_field(gnum, 2, "grid number") : f.grid_id;
            // Packed anew for each grid, because field functions are given the grid number.
            const PeriodData pd = period_data(f, p, gnum, b);

            if (!f.old_format) {
                const std::string text = index_text(f, p, pd);
                for (int32_t r = 1; r <= nh; ++r) {
                    if (!room()) break;
                    const size_t from = static_cast<size_t>(r - 1) * per_rec;
                    // Cuts the index text into pieces of one record's data size. The last piece is
                    // padded, and a record that starts past the end of the text is all padding, so
                    // every record keeps the same length.
                    std::string part = from < text.size() ? text.substr(from, per_rec) : std::string();
                    part = karv::pad(part, per_rec);
                    LabelFields il = lab;
                    il.fh = label_hour(per.fh);
                    il.level = 0;
                    il.id = per.index_id;
                    write_record(out, met_label(il, f.label_len), std::vector<uint8_t>(part.begin(), part.end()));
                }
            }

            size_t k = 0;
            for (size_t l = 0; l < f.levels.size(); ++l) {
                for (size_t n = 0; n < f.levels[l].vars.size(); ++n, ++k) {
                    if (!room()) continue;
                    const PackedField& pf = pd.fields[k];
                    LabelFields dl = lab;
                    // The position in the level list is shifted by the file's base, so the first
                    // level's number is the base itself. Index records above use level 0.
                    dl.level = static_cast<int32_t>(l) + f.level_base;
                    dl.id = f.levels[l].vars[n].id;
                    dl.fh = label_hour(per.fh);
                    dl.nexp = pf.nexp;
                    dl.prec = pf.prec;
                    dl.var1 = pf.var1;
                    // A missing record is still written at full length, so later records keep
                    // their places. It is marked either by the identifier "NULL" with its real
                    // hour, or by hour -1 with its real identifier. The index keeps the real
                    // identifier in both cases.
                    if (pd.miss[l][n]) {
                        dl.nexp = 0;
                        dl.prec = 0.0f;
                        dl.var1 = 0.0f;
                        if (pd.miss_null[l][n]) {
                            dl.id = "NULL";
                        } else {
                            dl.fh = -1;
                        }
                    }
                    write_record(out, met_label(dl, f.label_len), pf.bytes);
                }
            }
        }
    }
    // Closing flushes the last buffered bytes, so the stream is tested afterwards; a disk that
    // fills up at the end is noticed here, and the exception makes write_met_file remove the file.
    out.close();
    if (!out) throw std::runtime_error("metwriter: cannot write " + path);
}
}  // namespace

// --- Helpers ---------------------------------------------------------------

// The twelve values in header order: pole_lat, pole_lon, ref_lat, ref_lon,
// size, orient, tang_lat, sync_xp, sync_yp, sync_lat, sync_lon, dummy.
void set_latlon_grid(MetFile& f, float lat1, float lon1, float dlat, float dlon) {
    // The last point is n - 1 steps from the first, so nx and ny must be set before this call.
    // With lat1 = 40, ny = 21 and a spacing of 0.5, the last latitude is 50.
    const float last_lat = lat1 + static_cast<float>(f.ny - 1) * dlat;
    const float last_lon = lon1 + static_cast<float>(f.nx - 1) * dlon;
    f.proj = MetProjection{last_lat, last_lon, dlat, dlon, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, lat1, lon1, 0.0f};
}

void set_conformal_grid(MetFile& f, float tang_lat, float ref_lat, float ref_lon, float size_km, float orient,
                        float sync_xp, float sync_yp, float sync_lat, float sync_lon) {
    // The sign of the tangent latitude picks the pole; a tangent latitude of 0 counts as northern.
    const float pole = tang_lat >= 0.0f ? 90.0f : -90.0f;
    f.proj = MetProjection{pole,    0.0f,    ref_lat,  ref_lon,  size_km, orient,
                           tang_lat, sync_xp, sync_yp, sync_lat, sync_lon, 0.0f};
}

void set_projection_grid(MetFile& f, int32_t code, float lat1, float lon1, float knowni, float knownj, float dx_km,
                         float stdlon, float truelat1, float truelat2) {
    // Reuses the twelve header slots for other quantities: the projection code goes where orient
    // normally sits, and the second true latitude takes the dummy slot. The leading -999 values
    // are placeholders.
    f.proj = MetProjection{-999.0f,  -999.0f, -999.0f, stdlon, dx_km, static_cast<float>(code),
                           truelat1, knowni,  knownj,  lat1,   lon1,  truelat2};
}

std::vector<MetPeriod> periods_every(int32_t yr, int32_t mo, int32_t da, int32_t hr, int32_t mn, int32_t count,
                                     int32_t interval_min, int32_t fh0) {
    // The calendar tables are shared and filled on first use; this entry tells whether that has
    // been done. The conversions below come after it.
    if (karv::tmvals.nadpy[1] != 365) karv::tminit();
    std::vector<MetPeriod> ps;
    const int32_t m0 = karv::tm2min(yr, mo, da, hr, mn);
    for (int32_t p = 0; p < count; ++p) {
        MetPeriod per;
        // Each time is worked out from the start in minutes, so steps past midnight or the end of
        // a month roll over through the calendar conversion.
        karv::tm2day(m0 + p * interval_min, per.yr, per.mo, per.da, per.hr, per.mn);
        // Whole hours only, rounded down: with a 90-minute interval and fh0 = 0, the hours are 0,
        // 1, 3 and 4.
        per.fh = fh0 + (p * interval_min) / 60;
        ps.push_back(per);
    }
    return ps;
}

namespace {

// Pressure (hPa) of a data level in the atmosphere, by kind of coordinate.
float level_pressure(int32_t z_flag, float value, const Atmosphere& atm) {
    const float scale_h = kRdry * atm.temp / kGrav;
    switch (z_flag) {
        case 1: return atm.ptop + value * (atm.psfc - atm.ptop);
        case 2: return value;
        case 3: {
            // Terrain-following height: the level value is squeezed by the ratio of terrain to
            // model top, then turned into pressure with one scale height for a constant
            // temperature.
            const float zagl = value * (1.0f - atm.terrain / atm.ztop);
            return atm.psfc * std::exp(-zagl / scale_h);
        }
        case 4: {
            // Hybrid levels pack two numbers into one: the whole part is a pressure in hPa and the
            // fraction a share of the surface pressure. For 20.78 and a surface pressure of 1000,
            // this gives 20 + 0.78 * 1000 = 800.
            const float a = std::trunc(value);
            return a + (value - a) * atm.psfc;
        }
        default: return atm.psfc;
    }
}

}  // namespace

// Returns a function that gives one variable's value at any point. The functions hold copies of
// what they need from atm, so they stay valid after the caller's object is gone. Only the u wind
// changes with the period; pressure, height, potential temperature and humidity depend on the
// level.
FieldFn atmosphere_field(const std::string& id_in, int32_t z_flag, const Atmosphere& atm) {
    const std::string id = karv::pad(id_in, 4);
    auto constant = [](float v) { return FieldFn([v](const PointAt&) { return v; }); };
    const float scale_h = kRdry * atm.temp / kGrav;
    if (id == "PRSS") return constant(atm.psfc);
    if (id == "MSLP") return constant(atm.psfc * std::exp(atm.terrain / scale_h));
    if (id == "SHGT" || id == "TERR") return constant(atm.terrain);
    if (id == "T02M" || id == "TMPS" || id == "TEMP") return constant(atm.temp);
    if (id == "U10M" || id == "UWND") {
        const float u = atm.u, du = atm.du_period;
        return [u, du](const PointAt& at) { return u + du * static_cast<float>(at.period); };
    }
    if (id == "V10M" || id == "VWND") return constant(atm.v);
    if (id == "WWND" || id == "DZDT") return constant(atm.w);
    if (id == "RELH" || id == "RH2M") return constant(atm.relh);
    if (id == "MXHT" || id == "HPBL" || id == "PBLH") return constant(atm.mixd);
    if (id == "USTR") return constant(atm.ustr);
    if (id == "TSTR") return constant(atm.tstr);
    if (id == "SHTF" || id == "HFLX") return constant(atm.shtf);
    if (id == "DSWF") return constant(atm.dswf);
    if (id == "TKEN") return constant(atm.tke);
    if (id == "PRES") return [z_flag, atm](const PointAt& at) { return level_pressure(z_flag, at.level_value, atm); };
    if (id == "HGTS")
        return [z_flag, atm, scale_h](const PointAt& at) {
            // Inverts the exponential pressure profile, so on height levels the result is the
            // terrain plus the height above ground. The pressure must be above 0: a pressure level
            // of 0 gives an infinite height, which pack_field refuses.
            return atm.terrain + scale_h * std::log(atm.psfc / level_pressure(z_flag, at.level_value, atm));
        };
    if (id == "THET")
        return [z_flag, atm](const PointAt& at) {
            return atm.temp * std::pow(1000.0f / level_pressure(z_flag, at.level_value, atm), 0.286f);
        };
    if (id == "SPHU")
        return [z_flag, atm](const PointAt& at) {
            // Saturation vapour pressure in hPa from the temperature in kelvin, about 35.3 at 300
            // K. With 50 percent humidity at 1000 hPa, the returned value is about 0.011.
            const float es = std::exp(21.4f - 5351.0f / atm.temp);
            return atm.relh / 100.0f * 0.622f * es / level_pressure(z_flag, at.level_value, atm);
        };
    // Identifiers not handled above, such as the precipitation field TPP6 in surface_ids, give a
    // field of zeros and no error.
    return constant(0.0f);
}

std::vector<std::string> surface_ids() {
    return {"PRSS", "SHGT", "T02M", "U10M", "V10M", "USTR", "SHTF", "TPP6", "MXHT", "DSWF"};
}

std::vector<std::string> upper_ids(int32_t z_flag) {
    switch (z_flag) {
        case 2: return {"HGTS", "TEMP", "UWND", "VWND", "WWND", "RELH"};
        case 3: return {"PRES", "TEMP", "UWND", "VWND", "WWND", "RELH"};
        default: return {"UWND", "VWND", "WWND", "TEMP", "RELH"};
    }
}

std::vector<float> default_level_values(int32_t z_flag) {
    switch (z_flag) {
        case 1:
            return {0.995f, 0.985f, 0.97f, 0.95f, 0.92f, 0.88f, 0.83f, 0.77f, 0.7f, 0.62f, 0.53f, 0.43f, 0.32f, 0.2f, 0.1f};
        case 2:
            return {1000.0f, 975.0f, 950.0f, 925.0f, 900.0f, 850.0f, 800.0f, 700.0f, 600.0f,
                    500.0f,  400.0f, 300.0f, 250.0f, 200.0f, 150.0f, 100.0f, 50.0f};
        case 3:
            return {10.0f,   30.0f,   60.0f,   100.0f,  160.0f,  250.0f,  400.0f,  600.0f,  900.0f,  1300.0f,
                    1800.0f, 2500.0f, 3400.0f, 4500.0f, 6000.0f, 8000.0f, 10500.0f, 13500.0f, 17000.0f, 20000.0f};
        case 4:
            // These values use the combined form that level_pressure takes apart; 300.0 has no
            // fraction and is therefore a pure pressure level.
            return {0.997f, 0.99f,  0.98f,  0.96f,  0.93f,   0.89f,   10.84f,  20.78f,
                    30.7f,  50.6f,  70.5f,  100.4f, 150.3f,  200.2f,  250.1f,  300.0f};
        default: bad("vertical coordinate flag must be 1 to 4");
    }
}

// Puts the surface level first and the upper levels after it in the order given. That order
// becomes both the level numbers and the record order in the file.
std::vector<MetLevel> standard_levels(int32_t z_flag, float sfc_value, const std::vector<float>& upper,
                                      const Atmosphere& atm) {
    std::vector<MetLevel> levels;
    MetLevel sfc;
    sfc.value = sfc_value;
    for (const std::string& id : surface_ids()) sfc.vars.push_back(MetVar{id, atmosphere_field(id, z_flag, atm), {}, {}, {}});
    levels.push_back(std::move(sfc));
    for (float v : upper) {
        MetLevel lev;
        lev.value = v;
        for (const std::string& id : upper_ids(z_flag)) lev.vars.push_back(MetVar{id, atmosphere_field(id, z_flag, atm), {}, {}, {}});
        levels.push_back(std::move(lev));
    }
    return levels;
}

MetFile synthetic_case(int32_t z_flag, int32_t nx, int32_t ny, const Atmosphere& atm) {
    MetFile f;
    f.nx = nx;
    f.ny = ny;
    f.z_flag = z_flag;
    set_latlon_grid(f, 40.0f, -90.0f, 0.5f, 0.5f);
    // Must follow set_latlon_grid, which replaces the whole projection and would reset this slot
    // to 0.
    if (z_flag == 1) f.proj.dummy = atm.ptop;
    // The surface value follows the coordinate: 1.0 for sigma, where it means the full surface
    // pressure, and 0.0 for the others. A flag outside 1 to 4 ends in an exception from
    // default_level_values.
    f.levels = standard_levels(z_flag, z_flag == 1 ? 1.0f : 0.0f, default_level_values(z_flag), atm);
    f.periods = periods_every(2026, 12, 26, 0, 0, 2, 60);
    return f;
}

// Builds a file in the layout without an index, for grid 6 or for the hemispheric grids 2 and 3.
// With both set, passing 2 or 3 gives the same file: northern records first, then southern ones in
// each period, under the northern model identifier and projection.
MetFile old_format_file(int32_t grid, bool both, const Atmosphere& atm) {
    MetFile f;
    f.old_format = true;
    std::vector<float> values;
    std::vector<std::vector<std::string>> ids;
    if (grid == 6) {
        f.model_id = "NGM ";
        f.z_flag = 1;
        f.nx = 33;
        f.ny = 28;
        f.proj = {90, 0, 60, -105, 182.9f, 0, 90, 13.25f, 42.75f, 90, 0, 0};
        values = {1.0f, 0.9823f, 0.9432f, 0.8967f, 0.8437f, 0.7848f, 0.721f, 0.6531f, 0.582f, 0.5086f, 0.4341f};
        ids.push_back({"PRSS", "MSLP", "TPP3", "U10M", "V10M", "T02M", "SHTF", "LHTF", "USTR", "TSTR", "SHGT"});
        for (int l = 2; l <= 11; ++l) ids.push_back({"UWND", "VWND", "WWND", "TEMP", "RELH"});
    } else if (grid == 2 || grid == 3) {
        const bool south = grid == 3 && !both;
        f.model_id = south ? "MRFS" : "MRFN";
        f.z_flag = 2;
        f.nx = 65;
        f.ny = 65;
        if (south) {
            f.proj = {-90, 0, -60, -80, 381, 0, -90, 33, 33, -90, 0, 0};
        } else {
            f.proj = {90, 0, 60, -80, 381, 0, 90, 33, 33, 90, 0, 0};
        }
        values = {0, 1000, 850, 700, 500, 400, 300, 250, 200, 150, 100, 70, 50};
        // Number of variables per level, taken from the front of the upper list. From 250 hPa up,
        // RELH drops out, and at 70 and 50 hPa WWND does too. There must be as many counts as
        // level values.
        const int counts[13] = {3, 6, 6, 6, 6, 6, 6, 5, 5, 5, 5, 4, 4};
        const std::vector<std::string> upper = {"HGTS", "TEMP", "UWND", "VWND", "WWND", "RELH"};
        ids.push_back({"PRSS", "SHGT", "TPP6"});
        for (int l = 1; l < 13; ++l) ids.emplace_back(upper.begin(), upper.begin() + counts[l]);
    } else {
        bad("old-format grid must be 2, 3 or 6");
    }
    if (both && grid == 6) bad("only the two hemispheric grids (2 and 3) share a file");
    // Level values and identifier lists are matched by position, so both must have the same
    // length.
    for (size_t l = 0; l < values.size(); ++l) {
        MetLevel lev;
        lev.value = values[l];
        for (const std::string& id : ids[l]) lev.vars.push_back(MetVar{id, atmosphere_field(id, f.z_flag, atm), {}, {}, {}});
        f.levels.push_back(std::move(lev));
    }
    f.old_grid = both ? 2 : grid;
    f.old_south_grid = both ? 3 : 0;
    f.grid_id = int_field(f.old_grid, 2, "grid number");
    // Two periods, 3 hours apart on the sigma grid and 12 hours apart on the pressure grids, so
    // the second forecast hour is 3 or 12.
    f.periods = periods_every(2026, 12, 26, 0, 0, 2, f.z_flag == 1 ? 180 : 720);
    return f;
}

}  // namespace karv::metwriter
