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
    metval_t& m = metval;
    using advfields::release_group;
    release(kret, "3d variable deallocation",
            release_group(m.u, m.v, m.w, m.a, m.t, m.q, m.e, m.p, m.x, m.h, m.d, m.tlrams,
                          m.sigwrams, m.cfxup1, m.cfxup2, m.cfxdn1, m.dfxup1, m.dfxup2, m.dfxdn1,
                          m.efxup1, m.efxup2, m.efxdn1, m.tke, m.tl, m.sigw, m.dmass, m.xm, m.hm));
    release(kret, "2d variable deallocation",
            release_group(m.p0, m.rt, m.u0, m.v0, m.t0, m.zi, m.rc, m.tc, m.sw, m.lc, m.sm, m.w0,
                          m.muu, m.muv, m.mu, m.msfu, m.msfv, m.msft, m.zloc));
    release(kret, "Flux variable deallocation",
            release_group(m.ds, m.ss, m.uf, m.vf, m.hf, m.lf, m.sf));
    release(kret, "Fixed variable deallocation", release_group(m.gx, m.gy, m.z0, m.zt, m.lu));
}

// Creates the twelve groups of field arrays.
void create_fields(int32_t& kret, int32_t nxt, int32_t nyt, int32_t nzmax, int32_t ngrd) {
    metval_t& m = metval;
    auto a5 = [&](std::initializer_list<Array<float, 5>*> l) {
        for (Array<float, 5>* a : l) a->allocate(nxt, nyt, nzmax, 2, ngrd);
    };
    auto a4 = [&](std::initializer_list<Array<float, 4>*> l) {
        for (Array<float, 4>* a : l) a->allocate(nxt, nyt, 2, ngrd);
    };
    auto a3 = [&](std::initializer_list<Array<float, 3>*> l) {
        for (Array<float, 3>* a : l) a->allocate(nxt, nyt, ngrd);
    };
    create(kret, "Velocity variables", [&] { a5({&m.u, &m.v, &m.w}); });
    create(kret, "pelda 3d variables", [&] {
        a5({&m.d, &m.tlrams, &m.sigwrams, &m.cfxup1, &m.cfxup2, &m.cfxdn1, &m.dfxup1, &m.dfxup2,
            &m.dfxdn1, &m.efxup1, &m.efxup2, &m.efxdn1, &m.tke, &m.tl, &m.sigw, &m.dmass, &m.xm,
            &m.hm});
    });
    create(kret, "Temperature variables", [&] { a5({&m.t, &m.a}); });
    create(kret, "Moisture & TKE variables", [&] { a5({&m.q, &m.e}); });
    create(kret, "Diagnostic variables", [&] { a5({&m.p, &m.x, &m.h}); });
    create(kret, "Surface variables", [&] { a4({&m.p0, &m.rt, &m.u0, &m.zi}); });
    create(kret, "pelda 2d variables", [&] {
        a4({&m.rc, &m.tc, &m.sw, &m.lc, &m.sm, &m.w0, &m.muu, &m.muv, &m.mu, &m.msfu, &m.msfv,
            &m.msft, &m.lf, &m.zloc});
    });
    create(kret, "Flux variables", [&] { a4({&m.uf, &m.vf, &m.hf, &m.sf, &m.ss}); });
    create(kret, "Chemistry variables", [&] { a4({&m.ds}); });
    create(kret, "Shelter variables", [&] { a4({&m.v0, &m.t0}); });
    create(kret, "Grid size variables", [&] { a3({&m.gx, &m.gy}); });
    create(kret, "Fixed variables", [&] {
        a3({&m.z0, &m.zt});
        m.lu.allocate(nxt, nyt, ngrd);
    });
    m.nxt = nxt;
    m.nyt = nyt;
    m.nzmax = nzmax;
    m.ngrd = ngrd;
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
    metval_t& m = metval;
    int32_t& kret = c.kret;

    // First call: the time tables and each grid's sub-grid as sized.
    if (!m.ftime.allocated()) {
        create(kret, "Meteo array time pointer", [&] { m.ftime.allocate(c.ngrd, 2); });
        create(kret, "Meteo forecast time pointer", [&] { m.fhour.allocate(2, c.ngrd); });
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
    metpos(c.back, c.xp, c.yp, c.jet, c.ngrd, c.ntim, m.ftime, m.mtime, m.point, offg, c.kg, kgx,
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
    c.k1 = m.point[0];
    c.k2 = m.point[1];
    c.new1 = m.mtime[0] != m.ftime(kg, c.k1);
    c.new2 = m.mtime[1] != m.ftime(kg, c.k2);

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
    if (!m.a.allocated() || m.a.extent(0) < c.nxs || m.a.extent(1) < c.nys ||
        m.a.extent(2) < std::max(c.nzs, c.nlvl) || m.a.extent(4) < c.ngrd) {
        int32_t nxt = 0, nyt = 0;
        for (int32_t gg = 1; gg <= c.ngrd; ++gg) {
            nxt = std::max(nxt, advkeep.nxs(gg));
            nyt = std::max(nyt, advkeep.nys(gg));
        }
        const int32_t nzmax = std::max(level_extent(c.ngrd, c.ntim, c.nlvl), c.nzs);
        if (m.a.allocated()) release_fields(kret);
        create_fields(kret, nxt, nyt, nzmax, c.ngrd);
        msg(message_line(" NOTICE advpnt: (kg,nx,ny,nz) - ") << kg << nxt << nyt << nzmax);
        m.ftime.fill(0);
        c.new1 = c.new2 = true;
        c.nzs = g.nz - 1;
    }

    // Fixed fields, when the whole grid is loaded anew.
    if (c.new1 && c.new2)
        metgrd(kg, c.kt1, c.lx1, c.ly1, c.nxs, c.nys, plane(m.gx, kg), plane(m.gy, kg),
               plane(m.z0, kg), plane(m.lu, kg), plane(m.zt, kg));

    // Each new period: read, converted, its time compared with the request.
    // A record number the reader refuses leaves the slot as it was, and the
    // slot is not converted again.
    const int32_t kts[2] = {c.kt1, c.kt2};
    const bool want[2] = {c.new1, c.new2};
    bool read[2] = {false, false};
    for (int i = 0; i < 2; ++i) {
        if (!want[i]) continue;
        const int32_t kt = kts[i], slot = m.point[i];
        const fset& fl = file(kg, kt);
        const int64_t krec64 = first_record(kg, kt, m.mtime[i]);
        const int32_t krec = static_cast<int32_t>(std::clamp<int64_t>(
            krec64, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
        read[i] = krec64 >= 1 && krec64 <= fl.endrec;
        met_sections s = metval_sections(kg, slot);
        const auto t_read = std::chrono::steady_clock::now();
        metinp(kg, kt, fl.kunit, krec, c.lx1, c.ly1, c.nxs, c.nys, c.nzs, m.ftime(kg, slot),
               fl.endrec, m.fhour(slot, kg), s, m.fluxflg[kg], m.deepflg[kg], m.shallflg[kg]);
        const auto t_convert = std::chrono::steady_clock::now();
        run_times.read += std::chrono::duration<double>(t_convert - t_read).count();
        if (read[i]) {
            const float ziscale = mixed_layer_scale(c, m.mtime[i]);
            prfcom(c.tkerd, c.tkern, kg, kt, c.ksfc, m, slot, c.nxs, c.nys, c.nzs, c.zmdl, c.zsg,
                   c.nlvl, c.zsg_full, c.dzsg_full, c.vmix, c.kmixd, c.kmix0, c.iconvect, ziscale,
                   m.fluxflg[kg], m.deepflg[kg], m.shallflg[kg], c.vcoord);
            run_times.convert += seconds_since(t_convert);
        }
        if (m.ftime(kg, slot) != m.mtime[i]) {
            msg(message_line(i == 0 ? "WARNING advpnt: Time 1 input does not match request!"
                                    : "WARNING advpnt: Time 2 input does not match request!"));
            msg(message_line(" Internal time: ") << c.jet);
            msg(message_line("  Time of data: ") << m.ftime(kg, slot));
            msg(message_line("  Request time: ") << m.mtime[i]);
            m.mtime[i] = m.ftime(kg, slot);
        }
    }

    // The two periods may lie at most 720 minutes apart.
    c.dm = static_cast<float>(static_cast<int64_t>(m.mtime[1]) - m.mtime[0]);
    if (std::fabs(c.dm) > 720.0f) {
        msg(message_line("*ERROR* advpnt: excessive interpolation"));
        msg(message_line(" Greater than 720 min: ") << std::fabs(c.dm));
        stop(900);
    }

    // Vertical velocity by the chosen method, for each slot read in this call.
    if (c.kvel > 0) {
        for (int i = 0; i < 2; ++i)
            if (want[i] && read[i])
                metwnd(c.k1, c.k2, c.kvel, c.nxs, c.nys, c.nlvl, c.dm, c.zmdl, c.zsg, m,
                       m.point[i], kg);
    }

    c.fluxflg = m.fluxflg[kg];
    c.deepflg = m.deepflg[kg];
    c.shallflg = m.shallflg[kg];
}

}  // namespace karv
