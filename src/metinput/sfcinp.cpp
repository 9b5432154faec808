/*
 * Looks up surface values for one point in up to three text grids that share one layout, keeping a
 * single row of each in memory. The first call runs setup, which fills one static state with the
 * grid geometry, the fallback values and the open streams. Later steps start from the fallbacks,
 * turn the coordinates into a record and a column, reread the rows only when the record changes,
 * and decode one four-character field per open file. An absent grid file leaves its fallback in
 * force, while an unusable configuration or a failed read ends in stop.
 */
#include "metinput/sfcinp.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/format.h"
#include "common/listread.h"
#include "common/records.h"
#include "common/stop.h"
#include "common/streams.h"
#include "metinput/metinp.h"
#include "metinput/metset.h"

namespace karv {

namespace {

// One gridded file: its stream, whether it is open, and the row it holds.
struct sfc_file {
    const char* name;
    int unit;
    const char* default_text;
    bool open = false;
    std::string path{};
    std::vector<uint8_t> row{};
};

struct sfc_state {
    bool done = false;
    float alatb = 0, alonl = 0, dlat = 0, dlon = 0;
    int32_t nlat = 0, nlon = 0;
    int32_t luse0 = 0;
    float znot0 = 0;
    std::string fdir;
    int32_t held = 0;  // row in the buffers; 0 = none
    // The last entry is message text only; the fallbacks in use are luse0 and znot0 from the
    // configuration, and 0 for the height.
    sfc_file files[3] = {
        {"LANDUSE.ASC", funits::kAscdata, " Using default value category 2 agricultural"},
        {"ROUGLEN.ASC", funits::kRoughness, " Using default value 0.20 m"},
        {"TERRAIN.ASC", funits::kTerrain, " Using default value 0 m"},
    };
};

sfc_state& state() {
    static sfc_state s;
    return s;
}

void msg(const std::string& text) { write_if_open(funits::kMessage, text); }

// Grid index from a real, truncated toward zero and limited to lo..hi.
int32_t bounded_index(float v, int32_t lo, int32_t hi) {
    // Converting NaN or a value beyond the integer range is undefined in C++, so NaN goes to the
    // lower limit and the rest is clamped before the cast.
    if (std::isnan(v)) return lo;
    const float c = std::clamp(v, -1.0e9f, 1.0e9f);
    return static_cast<int32_t>(std::clamp<int64_t>(static_cast<int64_t>(c), lo, hi));
}

void setup(sfc_state& s, bool hset) {
    std::string cfg = "ASCDATA.CFG";
    if (!file_exists(cfg)) cfg = "../bdyfiles/ASCDATA.CFG";
    if (!file_exists(cfg)) {
        msg(message_line("*ERROR* sfcinp: ASCDATA.CFG file not found!"));
        msg(message_line("Required in local directory or ../bdyfiles/"));
        write_line(funits::kStdout, message_line("*ERROR* sfcinp: ASCDATA.CFG file not found!"));
        write_line(funits::kStdout, message_line("  See MESSAGE file for more information  "));
        stop("*ERROR* sfcinp: ASCDATA.CFG file not found!");
    }
    msg(message_line(" NOTICE sfcinp: reading ASCDATA.CFG"));
    // The configuration borrows the land-use stream, so it has to be closed before LANDUSE.ASC is
    // opened on that unit below.
    const int u = funits::kAscdata;
    if (!open_text_in(u, cfg)) stop("sfcinp: cannot open " + cfg);
    list_read_v(u, s.alatb, s.alonl);
    list_read_v(u, s.dlat, s.dlon);
    list_read_v(u, s.nlat, s.nlon);
    list_read_v(u, s.luse0);
    list_read_v(u, s.znot0);
    list_read_v(u, s.fdir);
    close_unit(u);
    s.fdir = trim(s.fdir);
    // Counts and spacings that cannot describe a grid would make the row and
    // column lookup meaningless.
    if (s.nlat < 1 || s.nlon < 1 || s.nlon > 100000000 || !(s.dlat > 0.0f) ||
        !(s.dlon > 0.0f) || !std::isfinite(s.dlat) || !std::isfinite(s.dlon)) {
        const std::string text =
            message_line("*ERROR* sfcinp: ASCDATA.CFG grid not usable (nlat,nlon,dlat,dlon) - ")
            << s.nlat << s.nlon << s.dlat << s.dlon;
        msg(text);
        write_line(funits::kStdout, text);
        stop(900);
    }
    // A record is nlon fields of 4 characters plus one line-end byte, so 360 columns give 1441. A
    // two-byte line end would shift every later record.
    const int64_t reclen = 4 * static_cast<int64_t>(s.nlon) + 1;
    for (int k = 0; k < 3; ++k) {
        sfc_file& f = s.files[k];
        if (k == 2 && !hset) continue;
        std::string path = f.name;
        // A copy in the working directory wins. The directory is joined as it stands, so fdir must
        // end with its separator.
        if (!file_exists(path)) path = s.fdir + f.name;
        if (file_exists(path) && open_direct(f.unit, path, reclen)) {
            f.open = true;
            f.path = path;
            f.row.reserve(static_cast<size_t>(reclen));
        } else {
            msg(message_line(std::string(" NOTICE sfcinp: ") + f.name + " file not found"));
            msg(message_line(" On default directory:" + s.fdir));
            msg(message_line(f.default_text));
        }
    }
    s.done = true;
}

// Reads row jrec of an open file; the last line may lack its line end.
void read_row(sfc_state& s, sfc_file& f, int32_t jrec) {
    const int64_t fields = 4 * static_cast<int64_t>(s.nlon);
    if (read_direct(f.unit, jrec, f.row)) return;
    if (read_direct_part(f.unit, jrec, fields, f.row)) return;
    stop("sfcinp: read error in record " + std::to_string(jrec) + " of " + f.path);
}

// Columns count from 1: column 100 occupies bytes 396 to 399. The upper limit on nlon in setup
// keeps this int32 offset in range.
std::string field_at(const sfc_file& f, int32_t kk) {
    return std::string(reinterpret_cast<const char*>(f.row.data()) + 4 * (kk - 1), 4);
}

[[noreturn]] void field_failure(const sfc_file& f, int32_t jrec, int32_t kk) {
    stop("sfcinp: read error in column " + std::to_string(kk) + " of record " +
         std::to_string(jrec) + " of " + f.path + ": \"" + field_at(f, kk) + "\"");
}

}  // namespace

void sfcinp(float clat, float clon, float& znot, int32_t& luse, bool hset, float& hgts) {
    sfc_state& s = state();
    if (!s.done) setup(s, hset);
    luse = s.luse0;
    znot = s.znot0;
    hgts = 0.0f;
    if (!s.files[0].open && !s.files[1].open && !s.files[2].open) return;

    // Records run from north to south, while the index counts northward from alatb. With nlat 180,
    // alatb -90 and dlat 1, latitude 40.5 gives 180 - 130 = record 50; latitude 90 gives 0, which
    // the clamp raises to 1.
    const int64_t jrec =
        static_cast<int64_t>(s.nlat) - bounded_index((clat - s.alatb) / s.dlat, -s.nlat, s.nlat);
    const int32_t row = static_cast<int32_t>(std::clamp<int64_t>(jrec, 1, s.nlat));
    // With alonl -180 and dlon 1, longitude -80.2 gives index 99 and so column 100. Points beyond
    // either side take the edge column.
    const int32_t kk = std::clamp(bounded_index((clon - s.alonl) / s.dlon, -1, s.nlon) + 1, 1,
                                  s.nlon);
    // One row number serves all open files, so held changes only after each of them has been read.
    if (row != s.held) {
        for (sfc_file& f : s.files)
            if (f.open) read_row(s, f, row);
        s.held = row;
    }
    if (s.files[0].open) {
        int32_t v = 0;
        if (!fixed_int(field_at(s.files[0], kk), v)) field_failure(s.files[0], row, kk);
        luse = v;
    }
    if (s.files[1].open) {
        float v = 0.0f;
        if (!fixed_real(field_at(s.files[1], kk), 0, v)) field_failure(s.files[1], row, kk);
        // The file holds centimetres: 20 becomes 0.20 m.
        znot = v * 0.01f;
    }
    if (s.files[2].open) {
        float v = 0.0f;
        if (!fixed_real(field_at(s.files[2], kk), 0, v)) field_failure(s.files[2], row, kk);
        hgts = v;
    }
}

void sfcinp_reset() {
    sfc_state& s = state();
    // Closing comes first because the assignment below clears the open flags, along with the held
    // row and the done mark.
    for (sfc_file& f : s.files)
        if (f.open) close_unit(f.unit);
    s = sfc_state();
}

}  // namespace karv
