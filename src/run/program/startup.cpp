/*
 * Builds the state a run starts from: it reads the run description in sequence, catalogues the
 * meteorological data, derives the internal levels, sets the clock and seed, places the sources
 * and sizes the pollutant and concentration tables. The steps share one RunState, and later ones
 * rely on what earlier ones left there. Several read on from the same CONTROL stream, so their
 * order has to follow that of its records. Level steps must settle nlvl and zmdl before profiles
 * are allocated or source heights converted, and sources must be placed and packed before tables
 * as long as the source list are made. Input that cannot be used ends the run through stop.
 */
#include "run/program/startup.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>

#include "common/calendar.h"
#include "common/defgrid.h"
#include "common/format.h"
#include "common/listread.h"
#include "common/metval.h"
#include "common/random.h"
#include "common/stop.h"
#include "common/streams.h"
#include "mapproj/cmapf.h"
#include "metinput/gblgrid.h"
#include "metinput/levels.h"
#include "metinput/metini.h"
#include "metinput/wrfeta.h"
#include "dispersion/concfile.h"
#include "run/control.h"
#include "run/options.h"

namespace karv {

namespace {

void out(const std::string& line) { write_line(kStdout, line); }

// Allocations without a label of their own end the run with a plain text,
// after a line on what and how large.
template <typename F>
void alloc_unlabelled(const std::string& what, int64_t values, F&& f) {
    // Both exceptions are caught because a request can fail for want of memory (bad_alloc) or
    // because its size is not representable (length_error). The values argument serves the message
    // and does not influence what f allocates.
    try {
        f();
    } catch (const std::bad_alloc&) {
        alloc_exceeds(what, values);
    } catch (const std::length_error&) {
        alloc_exceeds(what, values);
    }
}

[[noreturn]] void too_many_levels(int32_t nlvl) {
    out(FreeLine() << "Diagnosed nlvl=" << nlvl << " greater than array limit mlvl=" << mlvl);
    out(FreeLine() << "Rerun with smaller ZDATA in CONTROL, or recompile with larger mlvl");
    stop(900);
}

}  // namespace

// Returns the position in grid units of grid kg, using the description of its first file.
// Latitude-longitude grids and conformal map projections need different conversions, so the grid's
// latlon flag chooses between them.
void source_position(int32_t kg, float olat, float olon, float& xp, float& yp) {
    gset& g = grid(kg, 1);
    if (g.latlon) {
        gbl2xy(kg, 1, olat, olon, xp, yp);
    } else {
        cll2xy_wps(g.gbase, olat, olon, xp, yp, g.proj);
    }
}

void startup_calendar(RunState&) { tminit(); }

void read_run_start(RunState& s) {
    datset(s.nloc, s.ibyr, s.ibmo, s.ibda, s.ibhr, s.ibmn, s.iunit, s.klen, s.fname);
    out(" NOTICE   main: NLOC= " + fmt_i(s.nloc, 10));
}

// Needs nloc from read_run_start. The start time goes into source 1 because build_catalogue hands
// that entry, not the run's own fields, to metini; the other sources get theirs in start_clock.
void allocate_sources(RunState& s) {
    alloc_group("Source location array", [&] { s.spot.allocate(s.nloc); });
    rset& s1 = s.spot(1);
    s1.ibyr = s.ibyr;
    s1.ibmo = s.ibmo;
    s1.ibda = s.ibda;
    s1.ibhr = s.ibhr;
    s1.ibmn = s.ibmn;
}

void read_sources_and_grids(RunState& s) {
    runset(s.spot, s.nloc, s.nhrs, s.maxpage, s.ngrd, s.ntim, s.zmdl, s.zdata, s.back, s.iunit, s.kvel);
    out(FreeLine() << "LON/LAT Boundaries (minlon, minlat, maxlon, maxlat)");
    out(FreeLine() << s.opt.minplon << s.opt.minplat << s.opt.maxplon << s.opt.maxplat);
}

// Vertical motion methods above 0 are accepted with vcoord 1 alone, so any other coordinate
// requires kvel 0, the data's own vertical motion.
void check_vertical_motion(RunState& s) {
    if (s.opt.vcoord != 1 && s.kvel > 0) {
        out(FreeLine() << "ERROR karvcalc: kvel=" << s.kvel << " not supported for vcoord=" << s.opt.vcoord);
        out(FreeLine() << " need to change either (1) vcoord=1 or (2) kvel=0");
        stop(900);
    }
}

void build_catalogue(RunState& s) {
    // metini takes the date fields of source 1 by reference and may replace them. They are copied
    // back below so that the run start and source 1 keep agreeing.
    rset& s1 = s.spot(1);
    metini(s.opt.kdef, s.opt.kzmix, s.opt.tvmix, s.opt.kbls, s.opt.kblt, s.ngrd, s.ntim, s1.olat, s1.ibyr,
           s1.ibmo, s1.ibda, s1.ibhr, s1.ibmn, s.back, s.kvel);
    // The start may have been taken from the data.
    s.ibyr = s1.ibyr;
    s.ibmo = s1.ibmo;
    s.ibda = s1.ibda;
    s.ibhr = s1.ibhr;
    s.ibmn = s1.ibmn;
    write_line(funits::kMessage,
               FreeLine() << " NOTICE   main: number meteo grids and times - " << s.ngrd << s.ntim);
}

void level_count(RunState& s) {
    metlvl(s.ngrd, s.zdata, s.nlvl, s.ksfc, s.sfcl);
    // Stops here, before level_table allocates and fills a profile of this length.
    if (s.nlvl > mlvl) too_many_levels(s.nlvl);
}

// Starts from a quadratic height law, aa*n*n + bb*n + cc in metres, and replaces it where the data
// bring usable levels of their own. With coefficients 30, -25 and 5 and a 25000 m top, level 2
// lies at 75 m and gets 1 - 75/25000 = 0.997. Since nlvl, zmdl, ksfc and sfcl may all change here,
// whatever depends on them has to wait until this routine is done.
void level_table(RunState& s) {
    alloc_group("Sigma profile - initial", [&] { s.zsg.allocate(s.nlvl); });
    const float aa = zztokk.aa, bb = zztokk.bb, cc = zztokk.cc;
    for (int32_t n = 1; n <= s.nlvl; ++n) {
        const int32_t m = n * n;
        s.zsg(n) = 1.0f - (aa * static_cast<float>(m) + bb * static_cast<float>(n) + cc) / s.zmdl;
    }
    s.kg = 1;
    s.kt = 1;

    const gset& g = grid(1, 1);
    const mset& d = drec(1, 1);
    // Padding to four characters lets the substr tests below find their positions even when the
    // identifier is shorter.
    const std::string id = pad(g.model_id, 4);
    Options& opt = s.opt;

    // RAMS data: the internal levels are the data levels above the surface.
    if (id == "RAMS") {
        // The request moves from iconvect to iconvectrams, so that the redistribution of the
        // particle step takes over and the iconvect scheme does not run as well.
        s.iconvectrams = opt.iconvect;
        if (opt.iconvect == 1) opt.iconvect = 0;
        s.ramsflg = true;
        // Array d.height counts from 0, so height[k] is data level k + 1. With nz = 32 there are
        // 30 internal levels, taken from data levels 2 to 31. The limit is tested on nlvl + 1
        // because that is the highest data level read below.
        s.nlvl = g.nz - 2;
        if (s.nlvl < 1 || s.nlvl + 1 > mlvl) {
            out(FreeLine() << "*ERROR* main: RAMS data need 3 to" << mlvl << "levels, not" << g.nz);
            stop(900);
        }
        alloc_group("Sigma profile - BRAMS branch", [&] { s.zsg.allocate(s.nlvl); });
        // The model top becomes the height of the highest level used, replacing the value from
        // CONTROL. The last zsg is therefore exactly 0.
        s.zmdl = d.height[s.nlvl];  // height(nlvl + 1)
        for (int32_t k = 1; k <= s.nlvl; ++k) s.zsg(k) = 1.0f - d.height[k] / s.zmdl;
        s.ksfc = 1;
        s.sfcl = d.height[1];
    } else {
        s.ramsflg = false;
        s.iconvectrams = 0;
    }

    // Characters 2 to 4 are compared here, so the first letter of a WRF identifier is free; the
    // test for EC looks at the first two characters.
    s.awrfflg = id.substr(1, 3) == "WRF";
    s.ecmflg = id.substr(0, 2) == "EC";

    // WRF eta levels: the internal levels lie midway between the data levels.
    if (opt.vcoord == 2) {
        if (s.awrfflg) {
            // Midpoints number one fewer than the data levels: nz = 51 gives 50 internal levels.
            s.nlvl = g.nz - 1;
            if (s.nlvl < 1 || s.nlvl + 1 > mlvl) {
                out(FreeLine() << "*ERROR* main: WRF data need 2 to" << mlvl << "levels, not" << g.nz);
                stop(900);
            }
            alloc_group("Sigma profile - vcoord=2 awrf branch", [&] {
                s.zsg.allocate(s.nlvl);
                s.zlvls.allocate(s.nlvl);
                s.zfull.allocate(s.nlvl);
            });
            FreeLine line;
            line << "NLVL, HEIGHT:" << s.nlvl;
            for (int32_t k = 1; k <= s.nlvl; ++k) {
                // These data levels are eta values rather than metres, so no division by zmdl is
                // needed: neighbours 1.0 and 0.99 give 0.995.
                s.zsg(k) = 0.5f * (d.height[k - 1] + d.height[k]);
                line << d.height[k - 1];
            }
            out(line);
            s.ksfc = 1;
            s.sfcl = d.height[1];
        } else {
            out(FreeLine() << "WARNING karvcalc: invalid vcoord=2 for awrfflg=FALSE, reset to 1");
            // The quadratic levels computed at the top of the routine are still in place, so
            // falling back to vcoord 1 needs nothing more. It also lets level_file look for a
            // level file.
            opt.vcoord = 1;
        }
    }

    // For these data iconvect 1 selects the particle-step redistribution, while -1 asks for the
    // scheme that 1 selects with other data. Testing 1 first and using else keeps a converted -1
    // from being converted again; 0 leaves both off.
    if (s.awrfflg || s.ecmflg) {
        if (opt.iconvect == 1) {
            opt.iconvect = 0;
            s.iconvectrams = 1;
        } else if (opt.iconvect == -1) {
            opt.iconvect = 1;
            s.iconvectrams = 0;
        }
    }
}

// Reads the level file in two calls: the first, with room for a single level, learns how many
// levels it holds, and the second fills a table of that size. RAMS levels and eta levels come from
// the data and are not replaced.
void level_file(RunState& s) {
    if (s.ramsflg || s.opt.vcoord != 1) return;
    out(FreeLine() << "Initial call to read_zsg to retrieve nlvl");
    int32_t max_nlvl = 1;
    int32_t ret_code = 0;

    // Kept to fall back on when the second read fails.
    const Array<float> zsg0 = s.zsg;
    const int32_t nlvl0 = s.nlvl, ksfc0 = s.ksfc;
    const float zmdl0 = s.zmdl, sfcl0 = s.sfcl;
    // The coefficients are global and read_zsg writes into them, so they need saving along with
    // the fields of the run state.
    const zztokk_t coef0 = zztokk;

    read_zsg("ZSG_LEVS.IN", funits::kZsgLevs, s.zmdl, s.zsg, max_nlvl, s.nlvl, s.ksfc, s.sfcl, zztokk.aa,
             zztokk.bb, zztokk.cc, ret_code);
    // Return code 0 is not expected with room for one level, and -1 is the answer that says the
    // table must grow. Any other code means there are no levels to take from the file, and the
    // routine returns with a message.
    if (ret_code == 0) {
        out(FreeLine() << "ERROR karvcalc: Unexpected successfull return for max_nlvl=" << max_nlvl);
        stop(900);
    }
    if (ret_code != -1) {
        out(FreeLine() << "Initial call return code=" << ret_code << ", cannot read in zsg levels");
        return;
    }
    // nlvl now holds the count reported by the first call, which must be checked before it sizes
    // the table.
    if (s.nlvl > mlvl || s.nlvl < 1) too_many_levels(s.nlvl);
    alloc_group("Sigma profile - read_zsg branch", [&] { s.zsg.allocate(s.nlvl); });
    // Until the file fills it, the table holds what it can of the levels in force.
    for (int32_t k = 1; k <= std::min(s.nlvl, nlvl0); ++k) s.zsg(k) = zsg0(k);
    out(FreeLine() << "Second call to read_zsg to read zsg levels");
    max_nlvl = s.nlvl;
    read_zsg("ZSG_LEVS.IN", funits::kZsgLevs, s.zmdl, s.zsg, max_nlvl, s.nlvl, s.ksfc, s.sfcl, zztokk.aa,
             zztokk.bb, zztokk.cc, ret_code);
    if (ret_code != 0) {
        // The file changed or could not be read again: the quadratic levels stay.
        out(FreeLine() << "WARNING karvcalc: second read_zsg call return code=" << ret_code
                       << ", keeping the levels of the data");
        // Levels, count, surface-layer index, tops and coefficients describe one profile and have
        // to go back together; a mixture would give heights that do not match the levels.
        s.zsg = zsg0;
        s.nlvl = nlvl0;
        s.ksfc = ksfc0;
        s.zmdl = zmdl0;
        s.sfcl = sfcl0;
        zztokk = coef0;
    }
}

void full_levels(RunState& s) {
    // The surface layer must lie within the levels.
    if (s.ksfc < 1 || s.ksfc > s.nlvl) {
        out(FreeLine() << "*ERROR* main: surface layer index" << s.ksfc << " beyond the" << s.nlvl
                       << " internal levels; raise the top of the model domain in CONTROL (record 6) -"
                       << s.zdata);
        stop(900);
    }
    // The count in the message is nlvl + 1 full levels, ground included, plus nlvl thicknesses: 41
    // values for 20 levels.
    alloc_unlabelled("the full levels", 2 * static_cast<int64_t>(s.nlvl) + 1, [&] {
        s.zsg_full.allocate(Dim(0, s.nlvl));
        s.dzsg_full.allocate(s.nlvl);
    });
    compute_zsgfull(s.zsg, s.nlvl, s.zsg_full, s.dzsg_full);
}

// Sized by nlvl, so it must follow level_table and level_file, which can both change that number.
void level_arrays(RunState& s) {
    const int32_t n = s.nlvl;
    alloc_group("Meteo return profile", [&] { s.metz.allocate(n); });
    alloc_group("Level diagnostic information", [&] { s.zmass.allocate(n); });
    alloc_group("wind sigma err profile", [&] {
        s.uerr.allocate(n);
        s.verr.allocate(n);
        s.uerr2.allocate(n);
        s.verr2.allocate(n);
        s.uuerr_t.allocate(n);
        s.vverr_t.allocate(n);
        s.zprofm.allocate(n);
    });
}

void check_source_heights(RunState& s) {
    if (s.opt.vcoord != 1) return;
    // The limit is the height of the highest internal level, which can lie below zmdl. With zmdl
    // 25000 m and a last level of 0.2 it is 20000 m, and a source at 21000 m ends the run. The
    // conversion holds for vcoord 1; eta levels are not fractions of zmdl.
    const float top = (1.0f - s.zsg(s.nlvl)) * s.zmdl;
    for (int32_t n = 1; n <= s.nloc; ++n) {
        if (s.spot(n).olvl > top) {
            out(FreeLine() << "ERROR karvcalc: Start height above mdl domain");
            out(FreeLine() << "   Source - " << n << "    Height - " << s.spot(n).olvl);
            out(FreeLine() << "   Model domain - " << top);
            out(FreeLine() << "   Model top ht - " << s.zmdl);
            stop("ERROR karvcalc: Start height above mdl domain");
        }
    }
}

// Takes the time from source 1, which by then may have been moved to a time in the data, and gives
// it to the others. That every source carries the start matters later, when drop_sources may put
// another one in first place.
void start_clock(RunState& s) {
    const rset& s1 = s.spot(1);
    s.jet = tm2min(s1.ibyr, s1.ibmo, s1.ibda, s1.ibhr, s1.ibmn);
    for (int32_t n = 2; n <= s.nloc; ++n) {
        rset& sn = s.spot(n);
        sn.ibyr = s1.ibyr;
        sn.ibmo = s1.ibmo;
        sn.ibda = s1.ibda;
        sn.ibhr = s1.ibhr;
        sn.ibmn = s1.ibmn;
    }
    s.kt = 1;
    s.kg = 1;
    // A first value that conset may lower to a finer concentration grid spacing.
    s.cgsize = grid(1, 1).size;
}

// Both files must be open before choose_seed, read_zicontrol and write_source_lines write to them.
void open_run_files(RunState&) {
    if (!open_text_out(funits::kZktMessage, "ZKTmessage")) {
        out(FreeLine() << "*ERROR* main: cannot create ZKTmessage");
        stop(900);
    }
    name_unit(funits::kZktMessage, "main", "message file");
    if (!open_text_out(funits::kParticle, "PARTICLE.DAT")) {
        out(FreeLine() << "*ERROR* main: cannot create PARTICLE.DAT");
        stop(900);
    }
    name_unit(funits::kParticle, "output", "particle table");
}

// Restarts the platform sequence and keeps the draw numbered millis, so the same millisecond gives
// the same seed. A value of 0 counts as 1, which guarantees a draw. A draw of 0.2 gives (0.2 -
// 0.5) * 10000 = -3000 and hence seed 3000; draws between 0 and 1 stay within 0 to 5000.
int32_t clock_seed(int32_t millis) {
    platform_uniform_reset();
    const int32_t n = std::max<int32_t>(millis, 1);
    float x = 0.0f;
    for (int32_t i = 0; i < n; ++i) x = platform_uniform();
    return static_cast<int32_t>(std::labs(std::lround((x - 0.5f) * 10000.0f)));
}

void choose_seed(RunState& s) {
    if (s.opt.random == 1) {
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        // Just the millisecond within the second is kept, 0 to 999, which also bounds the number
        // of draws in clock_seed.
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count() % 1000;
        s.rseed = clock_seed(static_cast<int32_t>(ms));
    }
    write_line(funits::kZktMessage, FreeLine() << "RSEED: " << s.rseed);
}

// Covers each slot up to maxpar, whether or not an element will use it, so that a new element
// finds defined values. It draws from rseed and therefore belongs after choose_seed.
void init_slots(RunState& s) {
    Particles& p = s.part;
    for (int32_t i = 1; i <= p.maxpar; ++i) {
        p.wwprev(i) = gasdev(s.rseed, 1.0f);
        p.sampttcum(i) = 0.0f;
        p.footcum(i) = 0.0f;
        p.dmasswt(i) = 1.0f;
        p.areapru(i) = 0.0f;
        p.areaprd(i) = 0.0f;
        p.icndx(i) = 2;
        p.zfxcum(i) = 0.0f;
        p.convdur(i) = 0.0f;
    }
    // No slot is occupied yet; the emitters and the particle input count up from here.
    p.kpm = 0;
}

// Gives each source the first grid that holds it, so lower-numbered grids take precedence. Needs
// the final zmdl, because the source height is scaled by it.
void place_sources(RunState& s) {
    for (int32_t n = 1; n <= s.nloc; ++n) {
        rset& sp = s.spot(n);
        // Zero means on no grid; it stays if the loop finds none, and drop_sources removes the
        // source by it.
        sp.kg = 0;
        for (int32_t kg = 1; kg <= s.ngrd; ++kg) {
            source_position(kg, sp.olat, sp.olon, sp.xp, sp.yp);
            const gset& g = grid(kg, 1);
            const float xmax = static_cast<float>(g.nx - 1), ymax = static_cast<float>(g.ny - 1);
            // The outermost row and column on each side are excluded: with nx = 100, xp must lie
            // between 2 and 99.
            if (sp.xp >= 2.0f && sp.xp <= xmax && sp.yp >= 2.0f && sp.yp <= ymax) {
                sp.kg = kg;
                break;
            }
            // Reached when the point fails the interior test. Global data have no outside, so the
            // source is still accepted, at the price of a sub-grid as large as the grid.
            if (g.gbldat) {
                // Global data: the sub-grid becomes the whole grid.
                s.opt.mgmin = std::max(g.nx, g.ny);
                sp.kg = kg;
                break;
            }
            out(FreeLine() << "WARNING main: source point off grid " << kg << n);
            out(FreeLine() << "Position:" << sp.olat << sp.olon);
            out(FreeLine() << "Grid Loc:" << sp.xp << sp.yp);
        }
        // A source at 500 m under a 25000 m top gets 0.98. With eta levels the height cannot be
        // scaled this way, and -999 stands in for it.
        sp.zp = s.opt.vcoord == 1 ? (s.zmdl - sp.olvl) / s.zmdl : -999.0f;
    }
}

// Packs the table in place and keeps the order. The target index never exceeds the one being read,
// so no source is overwritten before it has been moved: with grids 1, 0, 2 the third source moves
// to place 2 and nloc becomes 2. Entries beyond nloc are leftovers, and entry 1 may now be a
// different source.
void drop_sources(RunState& s) {
    int32_t kept = 0;
    for (int32_t n = 1; n <= s.nloc; ++n) {
        if (s.spot(n).kg == 0) continue;
        ++kept;
        if (kept != n) s.spot(kept) = s.spot(n);
    }
    if (kept == 0) {
        out(FreeLine() << "*ERROR* main: all source points off all meteo grids!");
        stop(900);
    }
    if (kept < s.nloc) {
        s.nloc = kept;
        out(FreeLine() << "WARNING main: number of sources reduced to - " << s.nloc);
    }
    s.kg = 1;
}

void write_source_lines(RunState& s) {
    for (int32_t n = 1; n <= s.nloc; ++n) {
        const rset& sp = s.spot(n);
        write_line(funits::kParticle, FreeLine() << sp.olat << sp.olon << sp.olvl);
    }
}

void read_zicontrol(RunState& s) {
    if (s.opt.zicontroltf != 1) return;
    if (!file_exists("ZICONTROL")) {
        out(FreeLine() << "File ZICONTROL not found!");
        stop(900);
    }
    if (!open_text_in(funits::kConfig, "ZICONTROL")) {
        out(FreeLine() << "*ERROR* main: cannot open ZICONTROL");
        stop(900);
    }
    // The file gives the count first and then that many factors. The count is checked against the
    // table before the loop, since it bounds the writes into zipresc.
    list_read_v(funits::kConfig, s.nhrszi);
    const int32_t room = static_cast<int32_t>(s.zipresc.extent(0));
    if (s.nhrszi < 1 || s.nhrszi > room) {
        out(FreeLine() << "*ERROR* main: ZICONTROL must hold 1 to" << room << "hourly factors, not" << s.nhrszi);
        stop(900);
    }
    for (int32_t h = 1; h <= s.nhrszi; ++h) list_read_v(funits::kConfig, s.zipresc(h));
    write_line(funits::kZktMessage, " ZI prescribed from ZICONTROL: nhrszi= " + fmt_i(s.nhrszi, 4) +
                                        " zipresc(1)= " + fmt_g(s.zipresc(1), 15, 6));
    close_unit(funits::kConfig);
}

void read_pollutant_count(RunState& s) {
    // Set beforehand so that a single pollutant is the starting value handed to read_numtyp.
    s.numtyp = 1;
    read_numtyp(s.iunit, s.numtyp);
    // One pollutant per source: the table is as long as the source list.
    if (s.opt.ichem == 1 && s.numtyp > s.nloc) {
        out(FreeLine() << "*ERROR* main: ichem=1 needs no more pollutants than sources - numtyp=" << s.numtyp
                       << " nloc=" << s.nloc);
        stop(900);
    }
    if (s.numtyp <= 1) return;
    Options& opt = s.opt;
    bool found = false;
    // Bounded by both ivmax and the list's real size, as the two need not be equal.
    for (int32_t k = 0; k < opt.ivmax && k < static_cast<int32_t>(opt.varsiwant.size()); ++k) {
        if (opt.varsiwant[k] == "ptyp" || opt.varsiwant[k] == "PTYP") found = true;
    }
    if (found) {
        out(FreeLine() << " NOTICE   main: numtyp= " << s.numtyp << " > 1, ptyp already in varsiwant");
        return;
    }
    out(FreeLine() << " NOTICE   main: numtyp= " << s.numtyp << " > 1, adding ptyp to varsiwant");
    // With several pollutants the output needs the type of each element. The count is raised
    // before the limit test, so a list already holding kMaxVarsiwant names ends the run instead of
    // growing past it.
    opt.ivmax += 1;
    if (opt.ivmax > kMaxVarsiwant) stop("Too many output vars (IVMAX) in SETUP.CFG!");
    if (static_cast<int32_t>(opt.varsiwant.size()) < opt.ivmax) opt.varsiwant.resize(opt.ivmax, "    ");
    opt.varsiwant[opt.ivmax - 1] = "PTYP";
}

void footprint_arrays(RunState& s) {
    const int32_t n = pollutant_table_length(s);
    // Seven arrays of n entries each; the product is the size named in the message if memory runs
    // out.
    alloc_unlabelled("the vegetation and footprint columns of each pollutant", 7 * static_cast<int64_t>(n), [&] {
        s.dyn_veg.allocate(n);
        s.pveght.allocate(n);
        s.pveghtsum.allocate(n);
        s.pzmlsum.allocate(n);
        s.medzpos.allocate(n);
        s.npveght.allocate(n);
        s.pdyn_veg.allocate(n);
    });
    s.dyn_veg.fill(s.opt.mindveg > 0.0f ? 1 : 0);
    // The state at the last evaluation starts equal to the present one, so no change shows before
    // the first evaluation.
    s.pdyn_veg = s.dyn_veg;
}

void pollutant_table(RunState& s) {
    // With ichem 1 this is nloc, which may exceed the numtyp entries emsset fills; deposition
    // fills the rest.
    const int32_t n = pollutant_table_length(s);
    alloc_group("Pollutant description", [&] {
        s.dirt.allocate(n);
        s.countnparout.allocate(n);
    });
    alloc_group("Deposition description", [&] {
        s.dept.allocate(n);
        s.dryd.allocate(n);
    });
    const rset& s1 = s.spot(1);
    emsset(s.dirt, s.numtyp, s.iunit, s1.ibyr, s1.ibmo, s1.ibda, s1.ibhr, s.back);
    // An element carries maxdim masses, and each needs a pollutant entry to describe it.
    if (s.opt.maxdim > s.numtyp) {
        out(FreeLine() << "*ERROR* main: namelist file (maxdim) > control file (numtyp) -" << s.opt.maxdim
                       << s.numtyp);
        stop(900);
    }
}

// Besides announcing the option, it ends the run for two options whose input does not suffice: the
// dust source height with 3 and the momentum fluxes with 7.
void chemistry_notices(RunState& s) {
    switch (s.opt.ichem) {
        case 1: out(FreeLine() << " NOTICE   main: concentration file treated as matrix"); break;
        case 2: out(FreeLine() << " NOTICE   main: simple particle species conversion enabled"); break;
        case 3:
            out(FreeLine() << " NOTICE   main: PM10 dust emission algorithm enabled");
            // The dust flux takes its wind from a log law over a roughness
            // length of 2e-5 m at the first source's height: at or below it
            // the law has no value.
            if (!(s.spot(1).olvl > 2.0e-5f)) {
                out(FreeLine() << "*ERROR* main: ichem=3 needs the first source above the roughness length of "
                                  "2e-5 m - height"
                               << s.spot(1).olvl);
                stop(900);
            }
            break;
        case 4: out(FreeLine() << " NOTICE   main: concentration grid set to meteorology grid"); break;
        case 5: out(FreeLine() << " NOTICE   main: particle dry deposition using probability"); break;
        case 6: out(FreeLine() << " NOTICE   main: invalid ichem=6 option ignored"); break;
        case 7:
            out(FreeLine() << " NOTICE   main: particle transport on water surfaces");
            if (!drec(1, 1).uflx) {
                out(FreeLine() << " *ERROR*  main: input data with momentum fluxes required");
                stop(900);
            }
            break;
        default: break;
    }
}

namespace {

// Entries of the time-varying emission table from the sources and the
// pollutants as they stand; the emission file replaces them later.
void fill_emission_table(RunState& s) {
    // With ichem 1 the table is wider than the pollutants known so far. Given 3 sources and 1
    // pollutant, the first call fills column 1, and the call from deposition, when numtyp has
    // become 3, fills all three.
    const int32_t npol = std::min<int32_t>(static_cast<int32_t>(s.sprt.extent(1)), s.numtyp);
    for (int32_t n = 1; n <= s.nloc; ++n) {
        const rset& sp = s.spot(n);
        for (int32_t j = 1; j <= npol; ++j) {
            const pset& p = s.dirt(j);
            qset& q = s.sprt(n, j);
            // Times are in minutes and the duration in hours, so 2.5 hours put the stop 150
            // minutes after the start.
            q.start = p.start.macc;
            // In double precision: minutes since 1900 do not fit a real exactly.
            q.stop = static_cast<int32_t>(static_cast<double>(q.start) + static_cast<double>(60.0f * p.qhrs));
            // Grid and position are copies, so the sources must have been placed and packed before
            // this.
            q.kg = sp.kg;
            q.xp = sp.xp;
            q.yp = sp.yp;
            q.qlvl = sp.olvl;
            // A positive rate given with the source takes precedence over the pollutant's; zero or
            // a negative value falls back to qrate.
            q.rate = sp.qtrm > 0.0f ? sp.qtrm : p.qrate;
            q.area = sp.area;
            q.heat = 0.0f;
        }
    }
}

}  // namespace

void emission_table(RunState& s) {
    // Without an emission file the table stays empty, and deposition relies on that to skip
    // refilling it.
    if (trim(s.opt.efile).empty()) return;
    // As many pollutants as the final table: one per source with ichem 1.
    alloc_group("Source-Pollutant Matrix (from EFILE)",
                [&] { s.sprt.allocate(s.nloc, pollutant_table_length(s)); });
    fill_emission_table(s);
}

void concentration_grids(RunState& s) {
    s.numgrd = 1;
    read_numgrd(s.iunit, s.numgrd);
    alloc_group("Concentration grid structure", [&] { s.conc.allocate(s.numgrd); });
    const rset& s1 = s.spot(1);
    conset(s.conc, s.zmdl, s.numgrd, s.iunit, s.cgsize, s.opt.cpack, s1.olat, s1.olon, s1.ibyr, s1.ibmo,
           s1.ibda, s1.ibhr, s.back, s.opt.vcoord);
    check_grid_sampling(s.conc, s.numgrd, s.opt.cpack, s.opt.delt);

    // Later grids replace earlier ones of the same kind: snap values 0, 1, 0 give kavrg 3, ksnap 2
    // and kmaxc 0.
    s.kavrg = s.ksnap = s.kmaxc = 0;
    s.nxp = s.nyp = s.nzp = 0;
    for (int32_t kc = 1; kc <= s.numgrd; ++kc) {
        const cset& c = s.conc(kc);
        if (c.snap == 0) s.kavrg = kc;
        if (c.snap == 1) s.ksnap = kc;
        if (c.snap == 2) s.kmaxc = kc;
        // One array holds all grids, so each dimension takes the largest extent found, even if
        // different grids supply them.
        s.nxp = std::max(s.nxp, c.numb_lon);
        s.nyp = std::max(s.nyp, c.numb_lat);
        s.nzp = std::max(s.nzp, c.levels);
    }
    // The concentration grid follows the meteorological one here, so the array must hold at least
    // its points; a single extent cannot follow several such grids.
    if (s.opt.ichem == 4) {
        s.nxp = std::max(s.nxp, grid(1, 1).nx);
        s.nyp = std::max(s.nyp, grid(1, 1).ny);
        if (s.ngrd > 1) {
            out(FreeLine() << " *ERROR* main: ichem=4 option only supports one meteo grid");
            stop(900);
        }
    }
    alloc_group("STD Concentration array",
                [&] { s.csum.allocate(s.nxp, s.nyp, s.nzp, pollutant_table_length(s), s.numgrd); });
    // The summation routines add to this array, so it has to begin at zero.
    s.csum.fill(0.0f);
}

void deposition(RunState& s) {
    depset(s.dirt, s.numtyp, s.iunit, s.cdep, s.rdep, s.sdep);
    if (s.opt.ichem == 1) {
        // From here each source has its own pollutant. Entry 1 is copied after depset so that its
        // deposition constants go along, and the entries read for other pollutants are
        // overwritten. The identifiers become source numbers padded with zeros, 0001, 0002 and so
        // on. The table was allocated nloc long, so the copies fit.
        s.numtyp = s.nloc;
        s.dirt(1).ident = fmt_i(1, 4, 4);
        for (int32_t k = 2; k <= s.numtyp; ++k) {
            s.dirt(k) = s.dirt(1);
            s.dirt(k).ident = fmt_i(k, 4, 4);
        }
        // The emission table follows the grown pollutant table.
        if (!s.sprt.empty()) fill_emission_table(s);
    }
    // Must come after depset, which sets the same flag from the deposition records.
    if (s.opt.ichem == 3) s.cdep = true;
}

void concentration_files(RunState& s) {
    // Uses numtyp and the identifiers in dirt, which deposition may change, so it belongs after
    // that step.
    conini(s.spot, s.conc, s.dirt, s.nloc, s.numgrd, s.numtyp, s.opt.cpack);
}

void initial_mode(RunState& s) {
    s.initk = acting_mode(s.opt.initd);
}

void write_configuration(RunState& s) {
    write_conc_cfg(s.opt);
    // Ends the reading of CONTROL; the steps that read from iunit, down to the deposition records,
    // must be finished by now.
    close_control(s.iunit);
    write_message_header(s.opt, s.nlvl, s.dirt(1));
}

}  // namespace karv
