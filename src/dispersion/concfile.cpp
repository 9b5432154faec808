/*
 * Creates the binary concentration files with their header records and appends a block of results
 * whenever a grid's output interval ends. conini has to run first: it stores the stream number in
 * each cset it opens, and condsk writes to that stream. cpack chooses the layout in both: 1 stores
 * nonzero cells with their indices, 2 puts all grids into one file as single points with their
 * positions, and other values store the full grid.
 */
#include "dispersion/concfile.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "common/calendar.h"
#include "common/defgrid.h"
#include "common/format.h"
#include "common/stop.h"
#include "common/streams.h"
#include "metinput/gblgrid.h"

namespace karv {

namespace {

// At most this many concentration files are open at once (streams 168, 169).
constexpr int kMaxConcFiles = 2;

// A line to the message file (every run has it open; tests may not).
void message(const FreeLine& line) {
    if (stream_open(funits::kMessage)) write_line(funits::kMessage, line);
}

// Two-digit year, as every date in these files carries.
int32_t year2(int32_t yr) { return yr % 100; }

// Writes, in this order, the model and data start, one record per location, the grid, the levels
// and the pollutants. Fields carry no names, so their order and widths are the format itself.
void write_header(int unit, const Array<rset>& spot, const cset& c, const Array<pset>& dirt, int32_t nloc,
                  int32_t numtyp, int32_t cpack) {
    const tset& first = file(1, 1).first;
    ByteWriter r1;
    r1.text(grid(1, 1).model_id, 4);
    r1.i32(year2(first.yr));
    r1.i32(first.mo);
    r1.i32(first.da);
    r1.i32(first.hr);
    r1.i32(first.ic);
    r1.i32(nloc);
    r1.i32(cpack);
    write_seq(unit, r1.bytes);

    // Every location carries the release start of the first pollutant.
    const sset& st = dirt(1).start;
    for (int32_t n = 1; n <= nloc; ++n) {
        ByteWriter r2;
        r2.i32(year2(st.yr));
        r2.i32(st.mo);
        r2.i32(st.da);
        r2.i32(st.hr);
        r2.f32(spot(n).olat);
        r2.f32(spot(n).olon);
        r2.f32(spot(n).olvl);
        r2.i32(st.mn);
        write_seq(unit, r2.bytes);
    }

    ByteWriter r3;
    r3.i32(c.numb_lat);
    r3.i32(c.numb_lon);
    r3.f32(c.delt_lat);
    r3.f32(c.delt_lon);
    // With cpack 2 the corner is left at zero, because each data record carries the positions of
    // the grids.
    r3.f32(cpack == 2 ? 0.0f : c.x1y1_lat);
    r3.f32(cpack == 2 ? 0.0f : c.x1y1_lon);
    write_seq(unit, r3.bytes);

    ByteWriter r4;
    r4.i32(c.levels);
    // height is indexed from 0 while levels count from 1.
    for (int32_t kl = 1; kl <= c.levels; ++kl) r4.i32(c.height[kl - 1]);
    write_seq(unit, r4.bytes);

    ByteWriter r5;
    r5.i32(numtyp);
    for (int32_t kt = 1; kt <= numtyp; ++kt) r5.text(dirt(kt).ident, 4);
    write_seq(unit, r5.bytes);
}

// Whether a grid point lies on meteorological grid (kgm, ktm); its cell there.
bool met_cell(const cset& c, int32_t ii, int32_t jj, int32_t kgm, int32_t ktm, int32_t& ki, int32_t& kj) {
    // Point 1 is the corner itself: with a corner at 40.0 and a spacing of 0.5, jj = 3 lies at
    // 41.0.
    const float clat = static_cast<float>(jj - 1) * c.delt_lat + c.x1y1_lat;
    const float clon = static_cast<float>(ii - 1) * c.delt_lon + c.x1y1_lon;
    const gset& g = grid(kgm, ktm);
    float x = 0.0f, y = 0.0f;
    ll2grid(kgm, ktm, clat, clon, x, y);
    // The nearest whole number lies in 1..nx exactly when 0.5 <= x < nx + 0.5
    // (NaN and far positions fail the test before any conversion).
    if (!(x >= 0.5f && x < static_cast<float>(g.nx) + 0.5f)) return false;
    if (!(y >= 0.5f && y < static_cast<float>(g.ny) + 0.5f)) return false;
    // lround takes halves away from zero, so 0.5 becomes cell 1, and with nx = 100 a position of
    // 100.4 becomes cell 100.
    ki = static_cast<int32_t>(std::lround(x));
    kj = static_cast<int32_t>(std::lround(y));
    return ki >= 1 && ki <= g.nx && kj >= 1 && kj <= g.ny;
}

// The nonzero cells of one level and pollutant of grid kg, with their indices.
std::vector<uint8_t> packed_record(const cset& c, const std::string& ident, int32_t kl, int32_t kt, int32_t kg,
                                   int32_t ichem, int32_t kgm, int32_t ktm, const Array<float, 5>& csum) {
    // The cells are gathered apart from the record because their count, known only after the scan,
    // goes before them.
    ByteWriter cells;
    int32_t n = 0;
    try {
        // Room for the case that every cell is nonzero, at 2 + 2 + 4 bytes each: a 100 by 100 grid
        // reserves 80000 bytes.
        cells.bytes.reserve(static_cast<size_t>(c.numb_lon) * static_cast<size_t>(c.numb_lat) * 8u);
    } catch (const std::bad_alloc&) {
        message(FreeLine() << "*ERROR* condsk: temporary memory allocation");
        stop(900);
    } catch (const std::length_error&) {
        message(FreeLine() << "*ERROR* condsk: temporary memory allocation");
        stop(900);
    }
    for (int32_t jj = 1; jj <= c.numb_lat; ++jj) {
        for (int32_t ii = 1; ii <= c.numb_lon; ++ii) {
            float v = 0.0f;
            if (ichem == 4) {
                int32_t ki = 0, kj = 0;
                // With ichem 4 the sums are stored by meteorological cell, so neighbouring output
                // points can repeat one cell's value. Points outside that grid are left out, as
                // zeros are.
                if (!met_cell(c, ii, jj, kgm, ktm, ki, kj)) continue;
                v = csum(ki, kj, kl, kt, kg);
            } else {
                v = csum(ii, jj, kl, kt, kg);
            }
            if (v == 0.0f) continue;  // -0.0 too
            // Indices take two signed bytes, so they hold grids of up to 32767 points each way.
            cells.i16(static_cast<int16_t>(ii));
            cells.i16(static_cast<int16_t>(jj));
            cells.f32(v);
            ++n;
        }
    }
    ByteWriter r;
    r.text(ident, 4);
    r.i32(c.height[kl - 1]);
    r.i32(n);
    // The record is 12 bytes plus 8 per cell: 36 bytes for three cells, and just the 12 with a
    // count of 0 when the level is empty.
    r.bytes.insert(r.bytes.end(), cells.bytes.begin(), cells.bytes.end());
    // A member is not moved out by a plain return, so without std::move the whole record would be
    // copied.
    return std::move(r.bytes);
}

}  // namespace

void conini(const Array<rset>& spot, Array<cset>& conc, const Array<pset>& dirt, int32_t nloc,
            int32_t numgrd, int32_t numtyp, int32_t cpack) {
    const int32_t nfiles = cpack == 2 ? 1 : numgrd;
    for (int32_t kg = 1; kg <= nfiles; ++kg) {
        // Tested inside the loop, so the files for the first two grids already exist when a third
        // one stops the run.
        if (kg > kMaxConcFiles) {
            message(FreeLine() << "*ERROR* conini: exceeding max numb of conc grids");
            message(FreeLine() << "Compiled maximum: " << kMaxConcFiles);
            write_line(kStdout, FreeLine() << "*ERROR* conini: see message file for more information");
            stop(900);
        }
        cset& c = conc(kg);
        c.unit = 167 + kg;
        const std::string path = trim(c.dir) + rtrim(c.file);
        if (!open_seq_out(c.unit, path)) {
            // errno still belongs to the failed open here; a write made before this could change
            // it.
            const std::string text = "*ERROR* conini: cannot create concentration file " + path + ": " +
                                     std::strerror(errno);
            write_line(kStdout, FreeLine() << text);
            stop(text);
        }
        // Set before the header is written, so that a failure there is already reported under this
        // name.
        name_unit(c.unit, "condsk", "concentration file");
        write_header(c.unit, spot, c, dirt, nloc, numtyp, cpack);
    }
}

void condsk(const Array<cset>& conc, const Array<pset>& dirt, int32_t ichem, int32_t kgm, int32_t ktm,
            int32_t numgrd, int32_t numtyp, float dt, int32_t jet, int32_t ifhr, int32_t cpack,
            const Array<float, 5>& csum) {
    // The full-grid layout reads csum by output point, while with ichem 4 it is indexed by
    // meteorological cell; packed_record makes that translation.
    if (ichem == 4 && cpack == 0) {
        message(FreeLine() << "*ERROR* condsk: ichem=4 requires cpack=1");
        stop(900);
    }
    int32_t iy = 0, im = 0, id = 0, ih = 0, mn = 0;
    tm2day(jet, iy, im, id, ih, mn);

    const bool forward = static_cast<int32_t>(dt) >= 1;
    const int32_t ngrids = cpack == 2 ? 1 : numgrd;
    for (int32_t kg = 1; kg <= ngrids; ++kg) {
        const cset& c = conc(kg);
        // Minutes since the start of sampling, counted in the direction of the run, so it is
        // positive after the start in a backward run too.
        const int32_t ksb = forward ? jet - c.start.macc : c.start.macc - jet;
        const int32_t ksd = std::abs(c.stop.macc - c.start.macc);
        const int32_t mtime = std::abs(jet - c.start.macc);
        // An interval below one minute never ends a period (the start-up refuses it).
        if (c.delta.macc < 1) continue;
        // With a start at minute 600, a stop at 780 and an interval of 60, output falls at 660,
        // 720 and 780. Minute 600 gives KSB 0 and 840 gives 240, beyond the length of 180, so
        // neither writes.
        if (!(ksb > 0 && ksb <= ksd && mtime % c.delta.macc == 0)) continue;

        // Two time records open each block: the start of the sample from c.now, then its end,
        // converted from jet, with the forecast hour ifhr.
        ByteWriter ra;
        ra.i32(year2(c.now.yr));
        ra.i32(c.now.mo);
        ra.i32(c.now.da);
        ra.i32(c.now.hr);
        ra.i32(c.now.mn);
        ra.i32(c.now.ic);
        write_seq(c.unit, ra.bytes);
        ByteWriter rb;
        rb.i32(iy);
        rb.i32(im);
        rb.i32(id);
        rb.i32(ih);
        rb.i32(mn);
        rb.i32(ifhr);
        write_seq(c.unit, rb.bytes);

        for (int32_t kt = 1; kt <= numtyp; ++kt) {
            const std::string& ident = dirt(kt).ident;
            for (int32_t kl = 1; kl <= c.levels; ++kl) {
                if (cpack == 1) {
                    write_seq(c.unit, packed_record(c, ident, kl, kt, kg, ichem, kgm, ktm, csum));
                    continue;
                }
                ByteWriter r;
                r.text(ident, 4);
                r.i32(c.height[kl - 1]);
                if (cpack == 2) {
                    r.i32(numgrd);
                    // Each grid counts as one point here, its cell (1, 1), and adds longitude,
                    // latitude and value. Three grids make a record of 12 + 3 * 12 = 48 bytes.
                    for (int32_t ng = 1; ng <= numgrd; ++ng) {
                        r.f32(conc(ng).x1y1_lon);
                        r.f32(conc(ng).x1y1_lat);
                        r.f32(csum(1, 1, kl, kt, ng));
                    }
                } else {
                    // Longitude runs fastest and no count is stored; the size follows from the
                    // grid record of the header. A grid of 3 longitudes by 2 latitudes gives 8 +
                    // 24 = 32 bytes.
                    for (int32_t jj = 1; jj <= c.numb_lat; ++jj)
                        for (int32_t ii = 1; ii <= c.numb_lon; ++ii) r.f32(csum(ii, jj, kl, kt, kg));
                }
                write_seq(c.unit, r.bytes);
            }
        }

        message(FreeLine() << "NOTICE condsk: " << kg << " DELTA:" << c.delta.macc << " KSB:" << ksb
                           << " KSD:" << ksd << " MTIME:" << mtime);
        message(FreeLine() << "NOTICE condsk: " << kg << " output at " << im << id << ih << mn);
    }
}

}  // namespace karv
