// The first section of an advection call: the grid and the two bracketing
// periods, the element's sub-grid, the creation and growth of the field
// arrays, and the reading and conversion of every period that its slot does
// not hold yet.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>

#include "advection/advpnt.h"
#include "advection/advsections.h"
#include "advection/fieldarrays.h"
#include "common/defgrid.h"
#include "common/format.h"
#include "common/metval.h"
#include "common/runtimes.h"
#include "common/stop.h"
#include "common/streams.h"
#include "metinput/metinp.h"
#include "metinput/metpos.h"
#include "profiles/metwnd.h"
#include "profiles/prfcom.h"

namespace karv {

namespace {

// Status of a creation that could not get its memory.
constexpr int32_t kNoMemory = 5014;

void msg(const std::string& text) { write_if_open(funits::kMessage, text); }

std::string label80(const std::string& label) {
    std::string s = label;
    s.resize(80, ' ');
    return s;
}

[[noreturn]] void memory_failure(int32_t status, const std::string& label) {
    write_line(funits::kStdout,
               message_line("*ERROR* advpnt: memory allocation - ") << status << " " + label80(label));
    stop(900);
}

// Runs one creation; its status goes into kret, a failure ends the run.
template <typename F>
void create(int32_t& kret, const char* label, F&& f) {
    try {
        f();
        kret = 0;
    } catch (const std::bad_alloc&) {
        kret = kNoMemory;
    } catch (const std::length_error&) {
        kret = kNoMemory;
    }
    if (kret != 0) memory_failure(kret, label);
}

// One release group; a group that meets an array that does not exist has
// status 1, a failure.
void release(int32_t& kret, const char* label, bool done) {
    kret = done ? 0 : 1;
    if (kret != 0) memory_failure(kret, label);
}

// Characters 2 to 4 of a model identifier.
bool model_is(const std::string& id, const char* tail) { return id.size() >= 4 && id.compare(1, 3, tail) == 0; }

// First record of the period at time t of entry (kg, kt), formed in 64 bits
// with the product before the division.
int64_t first_record(int32_t kg, int32_t kt, int32_t t) {
    const fset& f = file(kg, kt);
    const mset& d = drec(kg, kt);
    if (d.delta == 0) return 0;
    return static_cast<int64_t>(d.rec_per) * (static_cast<int64_t>(t) - f.first.macc) / d.delta + 1;
}

// Level extent that holds every grid's data levels and the internal levels.
int32_t level_extent(int32_t ngrd, int32_t ntim, int32_t nlvl) {
    int32_t n = nlvl;
    for (int32_t g = 1; g <= ngrd; ++g)
        for (int32_t t = 1; t <= ntim; ++t)
            if (grid(g, t).number >= 0) n = std::max(n, grid(g, t).nz - 1);
    return n;
}

// Releases every field array in the four groups of a re-creation.
void release_fields(int32_t& kret) {
    metval_t& mv = metval;
    using advfields::release_group;
    release(kret, "3d variable deallocation",
            release_group(mv.u, mv.v, mv.w, mv.a, mv.t, mv.q, mv.e, mv.p, mv.x, mv.h, mv.d, mv.tlrams,
                          mv.sigwrams, mv.cfxup1, mv.cfxup2, mv.cfxdn1, mv.dfxup1, mv.dfxup2, mv.dfxdn1,
                          mv.efxup1, mv.efxup2, mv.efxdn1, mv.tke, mv.tl, mv.sigw, mv.dmass, mv.xm, mv.hm));
    release(kret, "2d variable deallocation",
            release_group(mv.p0, mv.rt, mv.u0, mv.v0, mv.t0, mv.zi, mv.rc, mv.tc, mv.sw, mv.lc, mv.sm, mv.w0,
                          mv.muu, mv.muv, mv.mu, mv.msfu, mv.msfv, mv.msft, mv.zloc));
    release(kret, "Flux variable deallocation",
            release_group(mv.ds, mv.ss, mv.uf, mv.vf, mv.hf, mv.lf, mv.sf));
    release(kret, "Fixed variable deallocation", release_group(mv.gx, mv.gy, mv.z0, mv.zt, mv.lu));
}

// Creates the twelve groups of field arrays.
void create_fields(int32_t& kret, int32_t nxt, int32_t nyt, int32_t nzmax, int32_t ngrd) {
    metval_t& mv = metval;
    auto a5 = [&](std::initializer_list<Array<float, 5>*> l) {
        for (Array<float, 5>* a : l) a->allocate(nxt, nyt, nzmax, 2, ngrd);
    };
    auto a4 = [&](std::initializer_list<Array<float, 4>*> l) {
        for (Array<float, 4>* a : l) a->allocate(nxt, nyt, 2, ngrd);
    };
    auto a3 = [&](std::initializer_list<Array<float, 3>*> l) {
        for (Array<float, 3>* a : l) a->allocate(nxt, nyt, ngrd);
    };
    create(kret, "Velocity variables", [&] { a5({&mv.u, &mv.v, &mv.w}); });
    create(kret, "pelda 3d variables", [&] {
        a5({&mv.d, &mv.tlrams, &mv.sigwrams, &mv.cfxup1, &mv.cfxup2, &mv.cfxdn1, &mv.dfxup1, &mv.dfxup2,
            &mv.dfxdn1, &mv.efxup1, &mv.efxup2, &mv.efxdn1, &mv.tke, &mv.tl, &mv.sigw, &mv.dmass, &mv.xm,
            &mv.hm});
    });
    create(kret, "Temperature variables", [&] { a5({&mv.t, &mv.a}); });
    create(kret, "Moisture & TKE variables", [&] { a5({&mv.q, &mv.e}); });
    create(kret, "Diagnostic variables", [&] { a5({&mv.p, &mv.x, &mv.h}); });
    create(kret, "Surface variables", [&] { a4({&mv.p0, &mv.rt, &mv.u0, &mv.zi}); });
    create(kret, "pelda 2d variables", [&] {
        a4({&mv.rc, &mv.tc, &mv.sw, &mv.lc, &mv.sm, &mv.w0, &mv.muu, &mv.muv, &mv.mu, &mv.msfu, &mv.msfv,
            &mv.msft, &mv.lf, &mv.zloc});
    });
    create(kret, "Flux variables", [&] { a4({&mv.uf, &mv.vf, &mv.hf, &mv.sf, &mv.ss}); });
    create(kret, "Chemistry variables", [&] { a4({&mv.ds}); });
    create(kret, "Shelter variables", [&] { a4({&mv.v0, &mv.t0}); });
    create(kret, "Grid size variables", [&] { a3({&mv.gx, &mv.gy}); });
    create(kret, "Fixed variables", [&] {
        a3({&mv.z0, &mv.zt});
        mv.lu.allocate(nxt, nyt, ngrd);
    });
    mv.nxt = nxt;
    mv.nyt = nyt;
    mv.nzmax = nzmax;
    mv.ngrd = ngrd;
}

// Mixed-layer scaling factor of the period at time t: the prescribed factor
// of its whole hour from the start of concentration grid 1's sampling, -1
// (the data's own depth) for a single negative factor, else 1.
float mixed_layer_scale(const AdvCall& c, int32_t t) {
    if (c.zicontroltf != 1 || c.zipresc.empty()) return 1.0f;
    if (c.nhrszi == 1 && c.zipresc(1) < 0.0f) return -1.0f;
    if (c.conc.empty()) return 1.0f;
    const int64_t hours = (static_cast<int64_t>(t) - c.conc(1).start.macc) / 60;
    const float gridhr = static_cast<float>(std::llabs(hours));
    if (static_cast<float>(c.nhrszi) >= gridhr + 1.0f) {
        const int64_t h = static_cast<int64_t>(gridhr + 1.0f);
        if (h >= 1 && h <= c.zipresc.ubound(0)) return c.zipresc(h);
    }
    return 1.0f;
}

}  // namespace

void advpnt_load(AdvCall& c) {
    metval_t& mv = metval;
    int32_t& kret = c.kret;

    // First call: the time tables and each grid's sub-grid as sized.
    if (!mv.ftime.allocated()) {
        create(kret, "Meteo array time pointer", [&] { mv.ftime.allocate(c.ngrd, 2); });
        create(kret, "Meteo forecast time pointer", [&] { mv.fhour.allocate(2, c.ngrd); });
        create(kret, "Subgrid pointers", [&] {
            advkeep.lx1.allocate(c.ngrd);
            advkeep.ly1.allocate(c.ngrd);
            advkeep.nxs.allocate(c.ngrd);
            advkeep.nys.allocate(c.ngrd);
        });
        for (int32_t g = 1; g <= c.ngrd; ++g) {
            advkeep.lx1(g) = grid(g, 1).lx1;
            advkeep.ly1(g) = grid(g, 1).ly1;
            advkeep.nxs(g) = grid(g, 1).lxr;
            advkeep.nys(g) = grid(g, 1).lyr;
        }
    }
    create(kret, "temporary variables", [&] {
        for (Array<float>* a : {&c.tlk1, &c.tlk2, &c.sigwk1, &c.sigwk2, &c.zlvls, &c.zfull, &c.tmp_alt0})
            a->allocate(c.nlvl);
    });

    // Grid and periods; off every grid the element ends here untouched.
    bool offg = false;
    int32_t kgx = 0;
    metpos(c.back, c.xp, c.yp, c.jet, c.ngrd, c.ntim, mv.ftime, mv.mtime, mv.point, offg, c.kg, kgx,
           c.kt1, c.kt2);
    if (offg) {
        advpnt_end(c);
        return;
    }
    if (kgx != c.kg) {
        c.xposprev = c.xp;
        c.yposprev = c.yp;
    }
    c.kg = kgx;
    c.kt = c.kt1;
    const int32_t kg = c.kg;

    // Slots and whether their periods must be read.
    c.k1 = mv.point[0];
    c.k2 = mv.point[1];
    c.new1 = mv.mtime[0] != mv.ftime(kg, c.k1);
    c.new2 = mv.mtime[1] != mv.ftime(kg, c.k2);

    // The sub-grid; a changed one is stored in every file position of the
    // grid and both periods are read again on it.
    int32_t dummy_kret = 0;
    metsub(c.xp, c.yp, kg, c.kt1, offg, advkeep.lx1(kg), advkeep.ly1(kg), advkeep.nxs(kg),
           advkeep.nys(kg), dummy_kret);
    if (offg) {
        c.new1 = c.new2 = true;
        const bool datload = grid(kg, c.kt1).datload;
        for (int32_t t = 0; t <= mtim; ++t) {
            gset& e = grid(kg, t);
            e.lx1 = advkeep.lx1(kg);
            e.ly1 = advkeep.ly1(kg);
            e.lxr = advkeep.nxs(kg);
            e.lyr = advkeep.nys(kg);
            e.datload = datload;
        }
    }
    c.lx1 = advkeep.lx1(kg);
    c.ly1 = advkeep.ly1(kg);
    c.nxs = advkeep.nxs(kg);
    c.nys = advkeep.nys(kg);
    const gset& g = grid(kg, c.kt);
    if (c.new1 || c.new2) c.nzs = g.nz - 1;
    c.awrfflg = model_is(g.model_id, "WRF");
    c.geosflg = model_is(g.model_id, "GEO");
    c.global = g.global;
    c.nxp = g.nx;
    c.nyp = g.ny;

    // Field arrays: created, or re-created for every grid's sub-grid at once
    // when this one has outgrown them; every slot is then empty.
    if (!mv.a.allocated() || mv.a.extent(0) < c.nxs || mv.a.extent(1) < c.nys ||
        mv.a.extent(2) < std::max(c.nzs, c.nlvl) || mv.a.extent(4) < c.ngrd) {
        int32_t nxt = 0, nyt = 0;
        for (int32_t gg = 1; gg <= c.ngrd; ++gg) {
            nxt = std::max(nxt, advkeep.nxs(gg));
            nyt = std::max(nyt, advkeep.nys(gg));
        }
        const int32_t nzmax = std::max(level_extent(c.ngrd, c.ntim, c.nlvl), c.nzs);
        if (mv.a.allocated()) release_fields(kret);
        create_fields(kret, nxt, nyt, nzmax, c.ngrd);
        msg(message_line(" NOTICE advpnt: (kg,nx,ny,nz) - ") << kg << nxt << nyt << nzmax);
        mv.ftime.fill(0);
        c.new1 = c.new2 = true;
        c.nzs = g.nz - 1;
    }

    // Fixed fields, when the whole grid is loaded anew.
    if (c.new1 && c.new2)
        metgrd(kg, c.kt1, c.lx1, c.ly1, c.nxs, c.nys, plane(mv.gx, kg), plane(mv.gy, kg),
               plane(mv.z0, kg), plane(mv.lu, kg), plane(mv.zt, kg));

    // Each new period: read, converted, its time compared with the request.
    // A record number the reader refuses leaves the slot as it was, and the
    // slot is not converted again.
    const int32_t kts[2] = {c.kt1, c.kt2};
    const bool want[2] = {c.new1, c.new2};
    bool read[2] = {false, false};
    for (int i = 0; i < 2; ++i) {
        if (!want[i]) continue;
        const int32_t kt = kts[i], slot = mv.point[i];
        const fset& fl = file(kg, kt);
        const int64_t krec64 = first_record(kg, kt, mv.mtime[i]);
        const int32_t krec = static_cast<int32_t>(std::clamp<int64_t>(
            krec64, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
        read[i] = krec64 >= 1 && krec64 <= fl.endrec;
        met_sections s = metval_sections(kg, slot);
        const auto t_read = std::chrono::steady_clock::now();
        metinp(kg, kt, fl.kunit, krec, c.lx1, c.ly1, c.nxs, c.nys, c.nzs, mv.ftime(kg, slot),
               fl.endrec, mv.fhour(slot, kg), s, mv.fluxflg[kg], mv.deepflg[kg], mv.shallflg[kg]);
        const auto t_convert = std::chrono::steady_clock::now();
        run_times.read += std::chrono::duration<double>(t_convert - t_read).count();
        if (read[i]) {
            const float ziscale = mixed_layer_scale(c, mv.mtime[i]);
            prfcom(c.tkerd, c.tkern, kg, kt, c.ksfc, mv, slot, c.nxs, c.nys, c.nzs, c.zmdl, c.zsg,
                   c.nlvl, c.zsg_full, c.dzsg_full, c.vmix, c.kmixd, c.kmix0, c.iconvect, ziscale,
                   mv.fluxflg[kg], mv.deepflg[kg], mv.shallflg[kg], c.vcoord);
            run_times.convert += seconds_since(t_convert);
        }
        if (mv.ftime(kg, slot) != mv.mtime[i]) {
            msg(message_line(i == 0 ? "WARNING advpnt: Time 1 input does not match request!"
                                    : "WARNING advpnt: Time 2 input does not match request!"));
            msg(message_line(" Internal time: ") << c.jet);
            msg(message_line("  Time of data: ") << mv.ftime(kg, slot));
            msg(message_line("  Request time: ") << mv.mtime[i]);
            mv.mtime[i] = mv.ftime(kg, slot);
        }
    }

    // The two periods may lie at most 720 minutes apart.
    c.dm = static_cast<float>(static_cast<int64_t>(mv.mtime[1]) - mv.mtime[0]);
    if (std::fabs(c.dm) > 720.0f) {
        msg(message_line("*ERROR* advpnt: excessive interpolation"));
        msg(message_line(" Greater than 720 min: ") << std::fabs(c.dm));
        stop(900);
    }

    // Vertical velocity by the chosen method, for each slot read in this call.
    if (c.kvel > 0) {
        for (int i = 0; i < 2; ++i)
            if (want[i] && read[i])
                metwnd(c.k1, c.k2, c.kvel, c.nxs, c.nys, c.nlvl, c.dm, c.zmdl, c.zsg, mv,
                       mv.point[i], kg);
    }

    c.fluxflg = mv.fluxflg[kg];
    c.deepflg = mv.deepflg[kg];
    c.shallflg = mv.shallflg[kg];
}

}  // namespace karv
