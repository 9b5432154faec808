/*
 * Fills the catalogue of meteorological grids and files and settles the options that depend on
 * what the data contain. For each grid kg and file slot kt, metini calls metset, derives flags
 * from the variables listed per level, sets up the projection and adjusts the mixing options.
 * Entries are then sorted by grid size, identical grids are merged into time sequences, and the
 * files of a grid are put in time order. A start time is taken from the data when no month is
 * given. The steps share the catalogue entries, where a negative grid number marks a free slot,
 * and ngrd and ntim may change on the way.
 */
#include "metinput/metini.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <stdexcept>
#include <string>

#include "common/calendar.h"
#include "common/defgrid.h"
#include "common/format.h"
#include "common/records.h"
#include "common/stop.h"
#include "common/streams.h"
#include "mapproj/cmapf.h"
#include "mapproj/map_utils.h"
#include "metinput/gblgrid.h"
#include "metinput/metset.h"

namespace karv {

namespace {

void out(const std::string& line) { write_line(funits::kStdout, line); }

// Lines for the message file (dropped when it is not open).
void msg(const std::string& line) {
    if (stream_open(funits::kMessage)) write_line(funits::kMessage, line);
}

// Free slots carry -99, written at the start of metini and again whenever an entry is moved away.
bool in_use(int kg, int kt) { return grid(kg, kt).number >= 0; }

// Availability flags from the surface variables of data level 1.
void surface_flags(int kg, int kt) {
    // Flags are switched on here but not off, so metini has to clear them before the call; a flag
    // left from an earlier entry would otherwise survive.
    mset& m = drec(kg, kt);
    // Without any data level the count is taken as 0, and num_varb is not consulted.
    const int nv = grid(kg, kt).nz >= 1 ? m.num_varb[0] : 0;
    for (int n = 1; n <= nv; ++n) {
        const std::string id = pad(m.varb_id(n, 1), 4);
        // A negative checksum leaves shgt, prss, uflx and hflx unset. Temperature and wind set
        // their flags whatever the value, and 0 merely adds a warning.
        const int32_t c = m.chk_sum(n, 1);
        if (id == "MXHT" || id == "HPBL" || id == "PBLH") m.mixd = true;
        // Replaces the 0 or 1 that metini stored from the model id, so this scan has to come after
        // that assignment.
        if (id == "MUU0" || id == "MUV0") m.wrf = 3;
        if (id == "DZDT") m.dzdt = true;
        if ((id == "SHGT" || id == "HGTS") && c >= 0) m.shgt = true;
        if (id == "PRSS" && c >= 0) m.prss = true;
        if (id == "TMPS" || id == "T02M") {
            m.tflg = true;
            if (c == 0) msg(FreeLine() << "WARNING: metini - initial 2 m TEMP missing");
        }
        if (id == "U10M") {
            m.uflg = true;
            if (c == 0) msg(FreeLine() << "WARNING: metini - initial 10 m WIND missing");
        }
        if (id == "DSWF") m.dswf = m.radf = true;
        if (id == "UMOF" && c >= 0) m.uflx = true;
        if ((id == "SHTF" || id == "HFLX") && c >= 0) m.hflx = true;
        if (id == "EXCO") m.eflx = true;
        if (id == "USTR") m.ustr = true;
        if (id == "TSTR") m.tstr = true;
        // These tests overwrite one another, so the last matching variable in the level's list
        // decides: TPPA followed by TPP6 leaves 360.
        if (id == "TPPA" || id == "TPPS") m.acycle = 99999;
        if (id == "TPPD") m.acycle = 1440;
        if (id == "TPPT") m.acycle = 720;
        if (id == "TPP6") m.acycle = 360;
        if (id == "TPP3") m.acycle = 180;
        if (id == "TPP1") m.acycle = 60;
        if (id == "PRT6") m.acycle = -360;
        if (id == "CPPT" || id == "CPPD" || id == "CPP3" || id == "CPP6" || id == "CPRC")
            m.cflg = true;
        if (id == "TCLD") m.tclf = true;
        if (id == "LCLD") m.lclf = true;
        if (id == "SOLW") m.slmf = true;
    }
}

// Flags of the upper levels: rflg(k) and wflg(k) belong to data level k + 1.
void upper_flags(int kg, int kt) {
    mset& m = drec(kg, kt);
    // Unlike surface_flags, this function clears its own flags, including the level slots beyond
    // the grid's nz.
    m.tken = m.qflg = m.velv = m.zflg = false;
    for (int k = 0; k < mlvl; ++k) m.rflg[k] = m.wflg[k] = false;
    for (int l = 2; l <= grid(kg, kt).nz; ++l) {
        for (int n = 1; n <= m.num_varb[l - 1]; ++n) {
            const std::string id = pad(m.varb_id(n, l), 4);
            if (id == "PRES") m.zflg = true;
            // Data level l is stored at index l - 2, so level 3 sets rflg[1]. Either humidity
            // variable sets rflg, but qflg needs SPHU.
            if (id == "SPHU") m.qflg = m.rflg[l - 2] = true;
            if (id == "RELH") m.rflg[l - 2] = true;
            if (id == "WWND" || id == "DZDT") m.wflg[l - 2] = true;
            if (id == "TKEN") m.tken = true;
            if (id == "UVAR") m.velv = true;
        }
    }
}

// The grid's projection: conformal or latitude-longitude from the header,
// or a grid of the projection module with its map factors.
void projection(int kg, int kt) {
    gset& g = grid(kg, kt);
    // Three header values at or below -999 together select the projection module; there the
    // remaining header fields take on other meanings, with orient holding the projection code.
    if (g.pole_lat <= -999.0f && g.pole_lon <= -999.0f && g.ref_lat <= -999.0f) {
        g.latlon = false;
        g.global = false;
        const int32_t code = static_cast<int32_t>(std::lround(g.orient));
        map_set_args a;
        a.lat1 = g.sync_lat;
        // Longitudes above 180 are brought to the negative range, so 255 becomes -105; ref_lon
        // gets the same treatment below.
        a.lon1 = g.sync_lon > 180.0f ? g.sync_lon - 360.0f : g.sync_lon;
        a.knowni = g.sync_xp;
        a.knownj = g.sync_yp;
        // The header size is in km and the projection gets metres: 12 becomes 12000.
        a.dx = 1000.0f * g.size;
        a.stdlon = g.ref_lon > 180.0f ? g.ref_lon - 360.0f : g.ref_lon;
        a.truelat1 = g.tang_lat;
        a.truelat2 = g.dummy;
        // The text is set before the first projection call and cleared after the last one, so that
        // an error raised in between can name the file and its header values.
        map_error_context = FreeLine() << "Projection header of meteorological file " + rtrim(file(kg, kt).meteo) +
                                              " (code, lat1, lon1, dx km, stdlon, truelat1, truelat2):"
                                       << code << g.sync_lat << *a.lon1 << g.size << *a.stdlon << g.tang_lat
                                       << g.dummy;
        map_set(code, g.proj, a);
        // The filled block serves as the marker that same_grid and metlvl look for through
        // is_wps_marker. It tells nothing about the projection itself, which lives in g.proj.
        for (double& v : g.gbase) v = -999.99;
        msg(FreeLine() << "metini: Using WPS geolocation routines with proj_code: " << code);

        Array<float, 2> xlat;
        try {
            g.mapfactor.allocate(g.nx, g.ny);
            xlat.allocate(g.nx, g.ny);
        } catch (const std::bad_alloc&) {
            // The size reported covers both arrays, mapfactor and xlat, and is computed in 64 bits
            // so that a huge nx * ny does not overflow.
            alloc_exceeds("the map factors of meteorological grid " + std::to_string(kg),
                          2 * static_cast<int64_t>(g.nx) * g.ny);
        } catch (const std::length_error&) {
            alloc_exceeds("the map factors of meteorological grid " + std::to_string(kg),
                          2 * static_cast<int64_t>(g.nx) * g.ny);
        }
        // The map factors are computed from latitudes, so the latitude of each grid point is
        // worked out first.
        for (int j = 1; j <= g.ny; ++j) {
            for (int i = 1; i <= g.nx; ++i) {
                float lat = 0, lon = 0;
                ij_to_latlon(g.proj, static_cast<float>(i), static_cast<float>(j), lat, lon);
                xlat(i, j) = lat;
            }
        }
        get_map_factor(g.proj, xlat, g.mapfactor, 1, 1, g.nx, g.ny);
        map_error_context.clear();
        return;
    }

    // Must run once per loaded header, ahead of the tests on latlon. It replaces a size of 0 by
    // the spacing in km (111.2 for 1 degree), so a second call would no longer see a
    // latitude-longitude grid.
    gblset(kg, kt);
    if (g.model_id == "RAMS") {
        msg(FreeLine() << "metini: Using RAMS grid mapping (SOBSTR)");
        sobstr(g.gbase, static_cast<double>(g.ref_lat), static_cast<double>(g.ref_lon));
    } else {
        msg(FreeLine() << "not RAMS, latlon flag=" << fmt_l(g.latlon, 10));
        msg(FreeLine() << " gbldat=" << fmt_l(g.gbldat, 10));
        msg(FreeLine() << " prime=" << fmt_l(g.prime, 10));
        if (!g.latlon)
            stlmbr_pelda(g.gbase, static_cast<double>(g.tang_lat), static_cast<double>(g.ref_lon));
    }
    // Completes the block begun by sobstr or stlmbr_pelda above, so it has to follow them.
    // Latitude-longitude grids skip it and use the conversions of gblgrid.
    if (!g.latlon) stcm1p_pelda(g);
}

// Per-file turbulence and mixing options, with fall-backs when the data
// lack the fields a method needs.
void options(int kg, int kt, int32_t kdef, int32_t kzmix, float tvmix, int32_t kbls,
             int32_t kblt) {
    // Depends on the flags from surface_flags and upper_flags, so both must have run for this
    // entry. Requests are first forced into range, then replaced where the data lack the fields.
    mset& m = drec(kg, kt);
    m.kdef = kdef > 0 ? 1 : 0;
    m.kzmix = std::clamp(kzmix, 0, 3);
    m.kbls = kbls > 1 ? 2 : 1;
    m.kblt = std::clamp(kblt, 1, 4);
    m.tvmix = std::clamp(tvmix, 0.01f, 100.0f);
    // Fluxes need one momentum field (EXCO, USTR or UMOF) and one heat field (TSTR, SHTF or HFLX).
    // A file with USTR but no heat field is switched to 2.
    if (kbls == 1 && (!(m.eflx || m.ustr || m.uflx) || !(m.tstr || m.hflx))) {
        msg(FreeLine() << "WARNING: metini - FLUXES not found in data (kg,kt)" << kg << kt);
        msg(FreeLine() << "Setting KBLS=2 to use the wind/temp profiles!");
        m.kbls = 2;
    }
    // This case has no fall-back: the warning is written and m.kbls stays at 2.
    if (kbls == 2 && (!m.uflg || !m.tflg)) {
        msg(FreeLine() << "WARNING: metini - SFC wind/temp not found in data (kg,kt)" << kg << kt);
        msg(FreeLine() << "KBLS setting unchanged but compuatation may not be as accurate!");
    }
    if (kblt == 3 && !m.tken) {
        msg(FreeLine() << "WARNING: metini - TKE not found in data (kg,kt)" << kg << kt);
        msg(FreeLine() << "Setting KBLT=1 to use Beljaaars-Betchov parameterization!");
        m.kblt = 1;
    }
    if (kblt == 4 && !m.velv) {
        msg(FreeLine() << "WARNING: metini - VARIANCE not found in data (kg,kt)" << kg << kt);
        msg(FreeLine() << "Setting KBLT=1 to use Beljaaars-Betchov parameterization!");
        m.kblt = 1;
    }
}

// Two first files describe the same grid: the same projection block, size
// and corner. Latitude-longitude grids must also agree in their spacings,
// and grids of the projection module in the parameters of their projection,
// since their blocks carry only the marker.
bool same_grid(const gset& a, const gset& b) {
    // Values are compared exactly, without tolerance, so headers differing in the last digit count
    // as separate grids.
    for (int i = 0; i < 15; ++i)
        if (a.gbase[i] != b.gbase[i]) return false;
    if (a.nx != b.nx || a.ny != b.ny || a.sync_lat != b.sync_lat || a.sync_lon != b.sync_lon)
        return false;
    if (a.size != b.size || a.latlon != b.latlon) return false;
    if (a.latlon && (a.ref_lat != b.ref_lat || a.ref_lon != b.ref_lon)) return false;
    if (is_wps_marker(a.gbase) &&
        (a.orient != b.orient || a.tang_lat != b.tang_lat || a.dummy != b.dummy ||
         a.ref_lon != b.ref_lon || a.sync_xp != b.sync_xp || a.sync_yp != b.sync_yp))
        return false;
    return true;
}

// Grids of one file each: finest first, identical grids merged into time
// sequences of one grid, then the grid numbers closed up.
void reorder_grids(int32_t& ngrd, int32_t& ntim) {
    // Sizes are comparable because projection has already given latitude-longitude grids a size in
    // km. Whole entries are exchanged, so header, file and flags stay together.
    for (int kg = 1; kg <= ngrd; ++kg)
        for (int j = kg + 1; j <= ngrd; ++j)
            if (grid(kg, 1).size > grid(j, 1).size) swap_entries(kg, 1, j, 1);

    for (int kg = 1; kg <= ngrd; ++kg) {
        for (int j = kg + 1; j <= ngrd; ++j) {
            // A grid merged earlier is marked free and skipped here, so it is not merged a second
            // time.
            if (!in_use(kg, 1) || !in_use(j, 1) || !same_grid(grid(kg, 1), grid(j, 1))) continue;
            int kt = mtim;
            for (int t = 2; t <= mtim - 1; ++t) {
                if (!in_use(kg, t)) {
                    kt = t;
                    break;
                }
            }
            // ntim grows with the longest sequence: three identical grids end up as grid 1 with
            // slots 1 to 3, and ntim goes from 1 to 3. The caller's later loops rely on the new
            // value.
            ntim = std::max(ntim, static_cast<int32_t>(kt));
            copy_entry(j, 1, kg, kt);
            grid(j, 1).number = -99;
        }
    }

    // Grids move down to n, which is below kg, so a grid still waiting to be moved is not
    // overwritten. With grids 1 and 3 in use, 3 moves to 2 and ngrd becomes 2. Slot 0 is carried
    // along with 1 to mtim.
    int n = 0;
    for (int kg = 1; kg <= ngrd; ++kg) {
        if (!in_use(kg, 1)) continue;
        ++n;
        if (n == kg) continue;
        for (int t = 0; t <= mtim; ++t) {
            copy_entry(kg, t, n, t);
            grid(kg, t).number = -99;
        }
    }
    ngrd = n;
}

}  // namespace

// ngrd, ntim and kvel are read and may be changed. With ibmo = 0, the day, hour and minute
// arguments come in as offsets and go out as the start time.
void metini(const int32_t& kdef, const int32_t& kzmix, const float& tvmix, const int32_t& kbls,
            const int32_t& kblt, int32_t& ngrd, int32_t& ntim, const float& olat, int32_t& ibyr,
            int32_t& ibmo, int32_t& ibda, int32_t& ibhr, int32_t& ibmn, const bool& back,
            int32_t& kvel) {
    // Marks the whole catalogue as free, so slots outside ngrd and ntim are later passed over by
    // in_use.
    for (int kg = 1; kg <= mgrd; ++kg)
        for (int kt = 1; kt <= mtim; ++kt) grid(kg, kt).number = -99;

    if (ngrd < 1 || ngrd > mgrd || ntim < 1 || ntim > mtim) {
        out(FreeLine() << "*ERROR* metini: meteorological grids and files per grid must be 1 to"
                       << mgrd << " - " << ngrd << ntim);
        stop(900);
    }

    for (int32_t kg = 1; kg <= ngrd; ++kg) {
        for (int32_t kt = 1; kt <= ntim; ++kt) {
            mset& m = drec(kg, kt);
            fset& f = file(kg, kt);
            gset& g = grid(kg, kt);
            // A negative olat is truncated toward zero, so -2.7 gives -2; other values give 0.
            m.offset = olat < 0.0f ? static_cast<int32_t>(olat) : 0;

            // Units follow one another without gaps from 10: with ntim = 3, file 1 of grid 2 gets
            // 3 + 1 + 9 = 13. The test below keeps the number within the range reserved for
            // meteorology.
            const int32_t kunit = (kg - 1) * ntim + kt + 9;
            if (kunit > funits::kMetLast) {
                out(FreeLine() << "*ERROR* metini: exceeding maximum number of meteorology files");
                out(FreeLine() << "Number permitted: " << (funits::kMetLast - funits::kMetFirst + 1));
                stop(900);
            }
            f.kunit = kunit;
            msg(FreeLine() << "NOTICE metini: For kg,kt= " << kg << kt << " reading "
                           << trim(f.meteo) << " in " << trim(f.dir));

            // Has to come first in the sequence, since model_id, the level variables and the
            // projection header are used by the steps that follow.
            metset(kg, kt);

            m.uflg = m.tflg = m.eflx = m.hflx = m.uflx = m.dswf = m.ustr = m.tstr = false;
            m.shgt = m.prss = m.cflg = m.tclf = m.lclf = m.radf = m.slmf = m.dzdt = false;
            m.mixd = false;
            m.acycle = 0;

            if (g.model_id == "AWRF") {
                m.wrf = 1;
                // stagger is a single shared value, not part of the catalogue entry, and is set
                // anew for each file.
                stagger = stagger_t{0.5f, 0.0f, 0.0f, 0.5f};
            } else {
                m.wrf = 0;
                stagger = stagger_t{};
            }

            surface_flags(kg, kt);
            upper_flags(kg, kt);

            // wflg[1] stands for data level 3. kvel belongs to the caller, so once a file without
            // vertical motion there turns 0 into 5, the change holds for the files after it as
            // well.
            if (!m.wflg[1] && kvel == 0) kvel = 5;
            // The id is compared with its padding, so both placements of the blank around ETA are
            // accepted.
            if (kvel == 6 && g.model_id != " ETA" && g.model_id != "ETA " && g.model_id != "EDAS") {
                out(FreeLine() << "*ERROR*: metini - WVEL option 6 only valid with ETA data");
                out(FreeLine() << "Input data file kg, kt, model_id: " << kg << kt << g.model_id);
                stop(900);
            }
            // One of the two fields is enough. A field listed with a negative checksum does not
            // count, because surface_flags left its flag off.
            if (!m.shgt && !m.prss) {
                out(FreeLine() << "*ERROR*: metini kg, kt, model_id:" << kg << kt << g.model_id
                               << " - input meteorology requires either");
                out(FreeLine() << "   Surface pressure: " << m.prss);
                out(FreeLine() << "   Terrain height  : " << m.shgt);
                stop(900);
            }

            msg(FreeLine() << "MODEL_ID: " << g.model_id);
            msg(FreeLine() << "TANG_LAT: " << g.tang_lat);
            msg(FreeLine() << "REF_LAT:  " << g.ref_lat);
            msg(FreeLine() << "REF_LON:  " << g.ref_lon);

            projection(kg, kt);

            msg(FreeLine() << "SYNC_XP,SYNC_YP:" << g.sync_xp << g.sync_yp);
            msg(FreeLine() << "SYNC_LON,SYNC_LAT:" << g.sync_lon << g.sync_lat);
            msg(FreeLine() << "SIZE,NX,NY:" << g.size << g.nx << g.ny);

            options(kg, kt, kdef, kzmix, tvmix, kbls, kblt);
        }
    }

    // Applies when the caller gave one file per grid. It must follow the loading loop, since
    // same_grid compares the projection blocks and sizes set there.
    if (ngrd > 1 && ntim == 1) reorder_grids(ngrd, ntim);

    // ntim may just have been raised by the merge, in which case the files of each merged grid are
    // put in time order here.
    if (ntim > 1) {
        for (int kg = 1; kg <= ngrd; ++kg) {
            for (int kt = 1; kt <= ntim; ++kt) {
                if (!in_use(kg, kt)) continue;
                // file(kg, kt) is looked up again after each swap, so slot kt ends with the
                // earliest first period among the remaining files.
                for (int j = kt + 1; j <= ntim; ++j)
                    if (in_use(kg, j) && file(kg, j).first.macc < file(kg, kt).first.macc)
                        swap_entries(kg, kt, kg, j);
            }
        }
        for (int kg = 1; kg <= ngrd; ++kg)
            for (int kt = 1; kt <= ntim; ++kt)
                msg(FreeLine() << "metini: Reordered kg,kt= " << kg << kt << " SIZE,NX,NY: "
                               << grid(kg, kt).size << grid(kg, kt).nx << grid(kg, kt).ny
                               << " file: " << trim(file(kg, kt).meteo));
    }

    // Start time from the data: the earliest first period (forward) or the
    // latest last period (backward), shifted by the given offsets.
    if (ibmo == 0) {
        // The starting values lie at the far ends, 0 for the maximum and a late date for the
        // minimum, so that the times in the data replace them.
        int32_t m = back ? 0 : tm2min(39, 12, 31, 23, 0);
        for (int kg = 1; kg <= ngrd; ++kg) {
            for (int kt = 1; kt <= ntim; ++kt) {
                if (!in_use(kg, kt)) continue;
                if (!back) {
                    const tset& t = file(kg, kt).first;
                    // Offsets are added without carrying: hour 22 with an offset of 6 is passed on
                    // as 28. Backward runs subtract them from the last period instead.
                    m = std::min(m, tm2min(t.yr, t.mo, t.da + ibda, t.hr + ibhr, t.mn + ibmn));
                } else {
                    const tset& t = file(kg, kt).last;
                    m = std::max(m, tm2min(t.yr, t.mo, t.da - ibda, t.hr - ibhr, t.mn - ibmn));
                }
            }
        }
        // Overwrites the offsets with the start time, so this has to wait until the loop has
        // finished using them.
        tm2day(m, ibyr, ibmo, ibda, ibhr, ibmn);
    }
}

}  // namespace karv
