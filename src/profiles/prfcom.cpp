/*
 * Converts one time slot of meteorological fields in place, from the levels of the data to the
 * run's internal levels, and then derives a mass budget from the result. A row is copied into
 * buffers of its thread, remapped column by column through the routine that fits the model and
 * vertical type, given stability and turbulence if mixing is on, and written back over its own
 * input. The budget follows once all rows are done, because a cell needs converted neighbours. The
 * stability block and the last positive turbulence values pass from column to column, which limits
 * how rows may be shared among threads. Sizes or selections that cannot be handled end the run
 * with code 900.
 */
#include "profiles/prfcom.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/defgrid.h"
#include "common/format.h"
#include "common/stop.h"
#include "common/streams.h"
#include "common/workers.h"
#include "mapproj/cmapf.h"
#include "profiles/prfcol.h"
#include "profiles/prfgeo.h"
#include "profiles/prfmsg.h"
#include "profiles/prfwrf.h"
#include "profiles/remap.h"
#include "profiles/stbcom.h"
#include "profiles/stbanl.h"
#include "profiles/stbturb.h"

namespace karv {

namespace {

// One allocation group of the work storage.
template <typename F>
void work_group(const char* group, F&& f) {
    // Running out of memory raises bad_alloc and an impossible size can raise length_error; both
    // end the run with the same message, so the group name is what tells the user which storage
    // was too large.
    try {
        f();
    } catch (const std::bad_alloc&) {
        write_line(kStdout, std::string("*ERROR* prfcom: memory allocation - ") + group);
        stop(900);
    } catch (const std::length_error&) {
        write_line(kStdout, std::string("*ERROR* prfcom: memory allocation - ") + group);
        stop(900);
    }
}

void alloc_all(std::initializer_list<Array<float>*> cols, int32_t n) {
    for (Array<float>* a : cols) a->allocate(n);
}

// A zero cell size takes the size of the point one row below; a zero in the
// first row takes the first non-zero size above it in the same column.
void fill_zero_sizes(int32_t nxs, int32_t nys, Array<float, 3>& g, int32_t kg, const char* what) {
    // Going upwards lets a value just filled serve the next row, so a run of zeros takes the last
    // non-zero size below it. A column 0, 0, 5, 0 becomes 0, 0, 5, 5 here; only zeros that reach
    // down to row 1 are left for the second pass.
    for (int32_t j = 2; j <= nys; ++j)
        for (int32_t i = 1; i <= nxs; ++i)
            if (g(i, j, kg) == 0.0f) g(i, j, kg) = g(i, j - 1, kg);
    for (int32_t i = 1; i <= nxs; ++i) {
        if (g(i, 1, kg) != 0.0f) continue;
        // After the first pass the zeros of this column form one block from row 1 up, so the first
        // non-zero row jn marks its end. In the column 0, 0, 5, 5 jn is 3 and rows 1 and 2 take
        // the 5.
        int32_t jn = 2;
        while (jn <= nys && g(i, jn, kg) == 0.0f) ++jn;
        // A column of nothing but zeros has no size to copy, and the wind factors divide by these
        // sizes, so the run ends here.
        if (jn > nys) {
            write_line(kStdout, msgline(FreeLine() << (std::string("*ERROR* prfcom: zero grid size ") + what +
                                                       " in column") << i));
            stop(900);
        }
        for (int32_t j = 1; j < jn; ++j) g(i, j, kg) = g(i, jn, kg);
    }
}

// The levels of one row of a field, held as (level, point): a row is read
// from and written to the field arrays level by level along x.
struct row_buffer {
    // Sized by the users: data levels by nxs for the input rows, internal levels by nxs for the
    // output rows. The nlev given to read and write must not exceed the allocated level count.
    Array<float, 2> b;
    float& operator()(int32_t k, int32_t i) { return b(k, i); }
    void read(const Array<float, 5>& f, int32_t j, int32_t nlev, int32_t nxs, int32_t ks, int32_t kg) {
        for (int32_t k = 1; k <= nlev; ++k)
            for (int32_t i = 1; i <= nxs; ++i) b(k, i) = f(i, j, k, ks, kg);
    }
    void write(Array<float, 5>& f, int32_t j, int32_t nlev, int32_t nxs, int32_t ks, int32_t kg) const {
        for (int32_t k = 1; k <= nlev; ++k)
            for (int32_t i = 1; i <= nxs; ++i) f(i, j, k, ks, kg) = b(k, i);
    }
};

// The work columns and row buffers of one thread.
struct column_work {
    column_data dat;
    column_levels col;
    row_buffer ru, rv, rw, ra, rp, rq, re, rh, rx;                   // data levels of a row
    row_buffer ou, ov, ow, ot, oa, oq, op, od, otl, osw, oh, oe, ox;  // internal levels of a row
    float zmdlt = 0.0f;  // top of terrain-following data (RAMS columns set it)
    // Set when the thread takes its copy of the stability block, at its first row; later rows go
    // on with what the earlier ones left there.
    bool started = false;
};

}  // namespace

// Converts slot ks of grid kg. Input and output share the same arrays: winds come in as m/s and
// leave as grid cells per minute, and the surface momentum fluxes are scaled too when vmix is set.
// A second call on the same data would therefore scale them again, so a slot must hold freshly
// read data. nzs counts the data levels and nlvl the internal ones; either may be the larger.
void prfcom(float tkerd, float tkern, int32_t kg, int32_t kt, int32_t ksfc, metval_t& mv,
            int32_t ks, int32_t nxs, int32_t nys, int32_t nzs, float zmdl,
            const Array<float>& zsg, int32_t nlvl, const Array<float>& zsg_full,
            const Array<float>& dzsg_full, bool vmix, int32_t kmixd, int32_t kmix0,
            int32_t iconvect, float ziscale, bool fluxflg, bool deepflg, bool shallflg,
            int32_t vcoord) {
    // Catalogue values of the period.
    const mset& dr = drec(kg, kt);
    const gset& gr = grid(kg, kt);
    const int32_t z_flag = dr.z_flag;
    const int32_t kbls = dr.kbls, kblt = dr.kblt, kzmix = dr.kzmix, kdef = dr.kdef;
    const float tvmix = dr.tvmix;

    // Sizes the field arrays and the catalogue can hold.
    if (nzs < 1 || nzs + 1 > mlvl || nlvl < 2 || nlvl > mlvl) {
        // Data level heights are read at indices 1 to nzs with entry 0 skipped, so the catalogue
        // needs room for nzs + 1 values.
        write_line(kStdout, msgline(FreeLine() << "*ERROR* prfcom: level count out of range (data, internal):"
                                               << nzs << nlvl));
        stop(900);
    }
    // ksfc is an index into the internal levels, so it is tested against nlvl and not against the
    // data level count.
    if (ksfc < 1 || ksfc > nlvl) {
        write_line(kStdout, msgline(FreeLine() << "*ERROR* prfcom: surface-layer level out of range:" << ksfc));
        stop(900);
    }
    // The same arrays carry the data levels in and the internal levels out, so their third extent
    // must hold the larger of the two counts.
    if (nxs < 1 || nys < 1 || nxs > mv.u.extent(0) || nys > mv.u.extent(1) ||
        std::max(nzs, nlvl) > mv.u.extent(2)) {
        write_line(kStdout, msgline(FreeLine() << "*ERROR* prfcom: sub-grid larger than the field arrays:"
                                               << nxs << nys << std::max(nzs, nlvl)));
        stop(900);
    }

    // Model tests.
    const std::string mid = pad(gr.model_id, 4);
    // Blanks count in these comparisons: \" ETA\" has a leading one and \"NGM \" a trailing one.
    // The WRF and GEOS tests skip the first character, so any identifier with WRF in places two to
    // four takes the WRF path.
    const bool ramsflg = mid == "RAMS";
    const bool awrfflg = mid.substr(1, 3) == "WRF";
    const bool geosflg = mid.substr(1, 3) == "GEO";
    const bool hflip = mid == " ETA" || mid == "EDAS";
    const bool ngmflg = mid == "NGM ";


    // Rows convert on several threads where no value carries from one column
    // to the next (the fill values of zero TKE or velocity-variance data do)
    // and the column routines keep no state of their own between columns
    // (those of WRF and GEOS data do).
    const bool rows_apart = !awrfflg && !geosflg && !dr.tken && !dr.velv;
    // Rows are the pieces handed out, so threads beyond nys would only hold idle work columns. The
    // outer max keeps at least one thread whatever worker_threads returns.
    const int32_t nthreads = rows_apart ? std::max(1, std::min(worker_threads(), nys)) : 1;

    // Work storage of each thread.
    std::vector<column_work> work(static_cast<size_t>(nthreads));
    // Shared by all threads, which is possible because a row writes only its own j. The row loop
    // fills them for RAMS alone, with unscaled winds; the other two budgets fill them themselves
    // with fluxes.
    Array<float, 3> umf, vmf, wmf;
    work_group("sigma", [&] {
        for (column_work& cw : work) alloc_all({&cw.dat.psg, &cw.dat.esg}, nzs);
    });
    work_group("input", [&] {
        for (column_work& cw : work)
            alloc_all({&cw.dat.u, &cw.dat.v, &cw.dat.w, &cw.dat.t, &cw.dat.q, &cw.dat.p}, nzs);
    });
    work_group("turbulence", [&] {
        for (column_work& cw : work) alloc_all({&cw.dat.e, &cw.dat.h, &cw.dat.x}, nzs);
    });
    work_group("output", [&] {
        for (column_work& cw : work)
            alloc_all({&cw.col.uu, &cw.col.vv, &cw.col.ww, &cw.col.tt, &cw.col.rh, &cw.col.pp}, nlvl);
    });
    work_group("mixing", [&] {
        for (column_work& cw : work) alloc_all({&cw.col.ee, &cw.col.hh, &cw.col.xx}, nlvl);
    });
    work_group("diagnostic", [&] {
        for (column_work& cw : work) {
            column_data& dat = cw.dat;
            column_levels& col = cw.col;
            alloc_all({&col.aa, &col.zz, &col.den}, nlvl);
            // These columns are allocated for every model, though the convective flux ones are
            // filled only for WRF data, so the column routines can be handed complete structures.
            alloc_all({&dat.alt, &dat.cfxup1, &dat.cfxup2, &dat.cfxdn1, &dat.dfxup1, &dat.dfxup2,
                       &dat.efxup1, &dat.efxup2, &dat.dfxdn1, &dat.efxdn1, &dat.tke},
                      nzs);
            alloc_all({&col.xv, &col.alt, &col.cfxup1, &col.cfxup2, &col.cfxdn1, &col.dfxup1,
                       &col.dfxup2, &col.efxup1, &col.efxup2, &col.dfxdn1, &col.efxdn1, &col.tke,
                       &col.tl, &col.sigw},
                      nlvl);
            for (row_buffer* r : {&cw.ru, &cw.rv, &cw.rw, &cw.ra, &cw.rp, &cw.rq, &cw.re, &cw.rh, &cw.rx})
                r->b.allocate(nzs, nxs);
            for (row_buffer* r : {&cw.ou, &cw.ov, &cw.ow, &cw.ot, &cw.oa, &cw.oq, &cw.op, &cw.od,
                                  &cw.otl, &cw.osw, &cw.oh, &cw.oe, &cw.ox})
                r->b.allocate(nlvl, nxs);
        }
        umf.allocate(nxs, nys, nlvl);
        vmf.allocate(nxs, nys, nlvl);
        wmf.allocate(nxs, nys, nlvl);
    });

    for (column_work& cw : work) {
        // The level values are the same for the whole grid, so they are set once per thread and
        // not per column.
        for (int32_t k = 1; k <= nzs; ++k) cw.dat.psg(k) = dr.height[k];
        cw.zmdlt = dr.zmdlt;
    }
    // The spare header value holds the second true latitude on grids of the
    // projection module; only other grids carry the top of sigma data in it.
    const float offset = is_wps_marker(gr.gbase) ? 0.0f : gr.dummy;

    // WRF data are exempt because their branch is taken before z_flag is looked at. For the others
    // this test is what lets the final else of the remapping chain stand for type 4.
    if (!awrfflg && (z_flag < 1 || z_flag > 4)) {
        write_line(kStdout, "*ERROR* prfcom: no vertical data remapping");
        write_line(kStdout, msgline(FreeLine() << " Unknown vertical type:" << z_flag));
        stop(900);
    }

    // Zero cell sizes are replaced before any factor is formed from them.
    fill_zero_sizes(nxs, nys, mv.gx, kg, "gx");
    fill_zero_sizes(nxs, nys, mv.gy, kg, "gy");

    // These live outside the row loop on purpose: a column without a positive value takes the one
    // found in an earlier column. Until the first positive value turns up they are zero and zeros
    // in the data stay zero.
    float ebot = 0.0f, hbot = 0.0f, xbot = 0.0f;
    const bool turbdata = dr.tken || dr.velv || geosflg;
    // Each thread starts from the stability block as it stands; afterwards
    // the block holds what the last column left in it, as on one thread.
    const stbcom_t stb_start = stbcom;
    stbcom_t stb_last = stb_start;
    run_pieces(nys, nthreads, [&](int32_t w, int32_t j) {
        column_work& cw = work[static_cast<size_t>(w)];
        // The work entry stays with its thread from row to row, so the starting block is copied
        // only once. Copying it at each row would discard what the previous columns left.
        if (!cw.started) {
            cw.started = true;
            stbcom = stb_start;
        }
        column_data& dat = cw.dat;
        column_levels& col = cw.col;
        float& zmdlt = cw.zmdlt;
        row_buffer &ru = cw.ru, &rv = cw.rv, &rw = cw.rw, &ra = cw.ra, &rp = cw.rp, &rq = cw.rq,
                   &re = cw.re, &rh = cw.rh, &rx = cw.rx;
        row_buffer &ou = cw.ou, &ov = cw.ov, &ow = cw.ow, &ot = cw.ot, &oa = cw.oa, &oq = cw.oq,
                   &op = cw.op, &od = cw.od, &otl = cw.otl, &osw = cw.osw, &oh = cw.oh, &oe = cw.oe,
                   &ox = cw.ox;
        // The whole row is taken out before anything is stored, since the write at the end of the
        // row replaces these data levels with internal levels in the same arrays.
        ru.read(mv.u, j, nzs, nxs, ks, kg);
        rv.read(mv.v, j, nzs, nxs, ks, kg);
        rw.read(mv.w, j, nzs, nxs, ks, kg);
        // The input temperature is read from a, not from t. On return t holds the remapped col.tt
        // and a holds the ambient temperature col.aa.
        ra.read(mv.a, j, nzs, nxs, ks, kg);
        rp.read(mv.p, j, nzs, nxs, ks, kg);
        rq.read(mv.q, j, nzs, nxs, ks, kg);
        if (turbdata) {
            re.read(mv.e, j, nzs, nxs, ks, kg);
            rh.read(mv.h, j, nzs, nxs, ks, kg);
            rx.read(mv.x, j, nzs, nxs, ks, kg);
        }
        for (int32_t i = 1; i <= nxs; ++i) {
            // Turns m/s into grid cells per minute: with a cell of 12000 m the factor is 60 /
            // 12000 = 0.005, so 10 m/s becomes 0.05 cells per minute. This pair serves the surface
            // momentum fluxes; the winds get their own factors further down.
            float fx = 60.0f / mv.gx(i, j, kg);
            float fy = 60.0f / mv.gy(i, j, kg);

            // Fill values for zero turbulence data.
            if (dr.tken || dr.velv) {
                // The search goes up from the lowest level and stops at the first positive value.
                // Without TKE data the h and x of that same level are kept with it, so the three
                // fill values belong together.
                for (int32_t k = 1; k <= nzs; ++k) {
                    if (re(k, i) > 0.0f) {
                        ebot = re(k, i);
                        if (!dr.tken) {
                            hbot = rh(k, i);
                            xbot = rx(k, i);
                        }
                        break;
                    }
                }
            }

            // The data column.
            for (int32_t k = 1; k <= nzs; ++k) {
                dat.u(k) = ru(k, i);
                dat.v(k) = rv(k, i);
                dat.t(k) = ra(k, i);
                dat.p(k) = rp(k, i);
                // The flags count levels from 0 while the columns count from 1. A level whose flag
                // is off gets zero, so whatever the field array holds there does not enter the
                // remapping.
                dat.w(k) = dr.wflg[k - 1] ? rw(k, i) : 0.0f;
                dat.q(k) = dr.rflg[k - 1] ? rq(k, i) : 0.0f;
                if (awrfflg) {
                    if (deepflg || shallflg) dat.tke(k) = mv.tke(i, j, k, ks, kg);
                    if (deepflg) {
                        dat.cfxup1(k) = mv.cfxup1(i, j, k, ks, kg);
                        dat.cfxdn1(k) = mv.cfxdn1(i, j, k, ks, kg);
                        dat.dfxup1(k) = mv.dfxup1(i, j, k, ks, kg);
                        dat.efxup1(k) = mv.efxup1(i, j, k, ks, kg);
                        dat.dfxdn1(k) = mv.dfxdn1(i, j, k, ks, kg);
                        dat.efxdn1(k) = mv.efxdn1(i, j, k, ks, kg);
                    }
                    if (shallflg) {
                        dat.cfxup2(k) = mv.cfxup2(i, j, k, ks, kg);
                        dat.dfxup2(k) = mv.dfxup2(i, j, k, ks, kg);
                        dat.efxup2(k) = mv.efxup2(i, j, k, ks, kg);
                    }
                    // For WRF data tlrams carries the inverse density, in both directions: data
                    // levels are read here and internal levels are stored back into it below.
                    dat.alt(k) = mv.tlrams(i, j, k, ks, kg);
                } else {
                    dat.alt(k) = 0.0f;
                }
                if (geosflg) {
                    dat.e(k) = re(k, i);
                    dat.h(k) = rh(k, i);
                    dat.x(k) = rx(k, i);
                }
                if (vmix) {
                    if (dr.tken) {
                        dat.e(k) = re(k, i);
                        // With the values 0, 0, 0.4, 0 from the ground up, ebot is 0.4 and all
                        // four levels end up as 0.4. Positive values are never replaced.
                        if (dat.e(k) == 0.0f) dat.e(k) = ebot;
                    } else if (dr.velv) {
                        dat.e(k) = re(k, i);
                        dat.h(k) = rh(k, i);
                        dat.x(k) = rx(k, i);
                        // A zero in e alone decides for all three, so a level never mixes its own
                        // h or x with a filled e.
                        if (dat.e(k) == 0.0f) {
                            dat.e(k) = ebot;
                            dat.h(k) = hbot;
                            dat.x(k) = xbot;
                        }
                    }
                }
            }

            // Remap onto the internal levels.
            float zsfc = mv.zt(i, j, kg);
            float p0 = mv.p0(i, j, ks, kg);
            const float u0 = mv.u0(i, j, ks, kg), v0 = mv.v0(i, j, ks, kg);
            const float t0 = mv.t0(i, j, ks, kg), z0 = mv.z0(i, j, kg);
            // The order of the tests matters: WRF is chosen by model whatever its z_flag, and GEOS
            // data take their own routine only with type 1, falling through to the general ones
            // otherwise.
            if (awrfflg) {
                col.aa.fill(0.0f);  // no ambient temperature from WRF columns
                prfwrf(vmix, dr.qflg, dr.uflg, dr.tflg, dr.prss, dr.shgt, zsfc, p0, u0, v0, t0, z0,
                       mv.w0(i, j, ks, kg), mv.mu(i, j, ks, kg), mv.muu(i, j, ks, kg),
                       mv.muv(i, j, ks, kg), mv.msfu(i, j, ks, kg), mv.msfv(i, j, ks, kg),
                       mv.msft(i, j, ks, kg), fluxflg, nzs, dat, nlvl, zmdl, zsg, zsg_full,
                       dzsg_full, col, deepflg, shallflg, vcoord);
            } else if (z_flag == 1 && geosflg) {
                // The tavg surface pressure is a copy: muu keeps its value.
                float ap0 = mv.muu(i, j, ks, kg);
                prfgeo(vmix, dr.tken, dr.velv, dr.zflg, dr.qflg, dr.uflg, dr.tflg, dr.prss, dr.dzdt,
                       zsfc, p0, u0, v0, t0, z0, ap0, nzs, dat, nlvl, zmdl, zsg, col);
            } else if (z_flag == 1) {
                prfsig(vmix, dr.tken, dr.velv, dr.zflg, dr.qflg, dr.uflg, dr.tflg, dr.prss, dr.dzdt,
                       offset, zsfc, p0, u0, v0, t0, z0, nzs, dat, nlvl, zmdl, zsg, col);
            } else if (z_flag == 2) {
                prfprs(vmix, dr.tken, dr.velv, dr.qflg, dr.uflg, dr.tflg, dr.prss, dr.shgt, zsfc, p0,
                       u0, v0, t0, z0, nzs, dat, nlvl, zmdl, zsg, col);
            } else if (z_flag == 3) {
                prfter(vmix, dr.tken, dr.velv, dr.qflg, dr.uflg, dr.tflg, dr.prss, dr.shgt, zsfc,
                       zmdlt, p0, u0, v0, t0, z0, nzs, dat, nlvl, zmdl, zsg, col, ramsflg);
            } else {
                prfecm(vmix, dr.tken, dr.velv, dr.qflg, dr.uflg, dr.tflg, dr.prss, dr.shgt, zsfc, p0,
                       u0, v0, t0, z0, nzs, dat, nlvl, zmdl, zsg, col);
            }
            mv.zt(i, j, kg) = zsfc;
            mv.p0(i, j, ks, kg) = p0;

            if (vmix) {
                // The heat flux of the two ETA-type models has the opposite sign and is turned in
                // a local value, so mv.hf keeps the sign of the data.
                const float fhs = hflip ? -mv.hf(i, j, ks, kg) : mv.hf(i, j, ks, kg);
                // Stored in zloc after the analysis, so -999 is what a column shows there if
                // stbanl sets no height.
                float ztop = -999.0f;
                stbanl(kbls, i, j, ksfc, kmix0, kmixd, dr.mixd, dr.tken, dr.hflx, dr.eflx, dr.uflx,
                       dr.ustr, dr.tstr, z0, mv.uf(i, j, ks, kg), mv.vf(i, j, ks, kg), fhs, nlvl,
                       col.uu, col.vv, col.tt, col.zz, col.ee, col.den, mv.zi(i, j, ks, kg),
                       mv.sf(i, j, ks, kg), mv.ss(i, j, ks, kg), col.rh, ztop, iconvect, ziscale);
                // Method 4 calls no turbulence routine: ee, hh and xx go on as they stand after
                // stbanl. Only method 1 also hands over the tl, sigw and xv columns.
                if (kblt == 1)
                    stbsnd(tkerd, tkern, kzmix, tvmix, ksfc, nlvl, col.uu, col.vv, col.tt, col.zz,
                           col.ee, col.hh, col.xx, col.xv, col.tl, col.sigw, z0);
                else if (kblt == 2)
                    stbvar(tkerd, tkern, kzmix, tvmix, ksfc, nlvl, col.uu, col.vv, col.tt, col.zz,
                           col.ee, col.hh, col.xx);
                else if (kblt == 3)
                    stbtke(tkerd, tkern, kzmix, tvmix, ksfc, nlvl, col.uu, col.vv, col.zz, col.ee,
                           col.hh, col.xx);
                else if (kblt != 4) {
                    // Reached only with mixing on, so an unknown method goes unnoticed in runs
                    // without it.
                    write_line(kStdout, "*ERROR* prfcom: turbulence method undefined");
                    write_line(kStdout, msgline(FreeLine() << " Unknown selection: " << kblt));
                    stop(900);
                }
                mv.zloc(i, j, ks, kg) = ztop;
                // The scaling must come after stbanl, which is given the fluxes as read, and
                // before fx and fy are replaced by the wind factors. The sign is reversed in the
                // same step.
                mv.uf(i, j, ks, kg) = -mv.uf(i, j, ks, kg) * fx;
                mv.vf(i, j, ks, kg) = -mv.vf(i, j, ks, kg) * fy;
            }

            // Wind factors for storing.
            if (ramsflg) {
                // RAMS winds use the mean size of the cell and its next neighbour: sizes 4000 and
                // 6000 give 120 / 10000 = 0.012, the same as 60 / 5000. The last column and row
                // have no such neighbour and use their own size.
                fx = i < nxs ? 120.0f / (mv.gx(i + 1, j, kg) + mv.gx(i, j, kg)) : 60.0f / mv.gx(i, j, kg);
                fy = j < nys ? 120.0f / (mv.gy(i, j + 1, kg) + mv.gy(i, j, kg)) : 60.0f / mv.gy(i, j, kg);
            } else {
                fx = 60.0f / mv.gx(i, j, kg);
                fy = 60.0f / mv.gy(i, j, kg);
                if (awrfflg && fluxflg) {
                    // With flux data the factor is corrected by the ratio of the map factors, msft
                    // to msfu along x and msft to msfv along y.
                    fx *= mv.msft(i, j, ks, kg) / mv.msfu(i, j, ks, kg);
                    fy *= mv.msft(i, j, ks, kg) / mv.msfv(i, j, ks, kg);
                }
            }

            for (int32_t k = 1; k <= nlvl; ++k) {
                if (ramsflg) {
                    // Kept before scaling, because the RAMS budget works in m/s and applies its
                    // own size factors.
                    umf(i, j, k) = col.uu(k);
                    vmf(i, j, k) = col.vv(k);
                    wmf(i, j, k) = col.ww(k);
                }
                ou(k, i) = col.uu(k) * fx;
                ov(k, i) = col.vv(k) * fy;
                // Vertical motion is only changed from per second to per minute; cell sizes play
                // no part in it.
                ow(k, i) = col.ww(k) * 60.0f;
                ot(k, i) = col.tt(k);
                oa(k, i) = col.aa(k);
                // Remapped humidity is held to the range 0 to 1, so 1.07 is stored as 1 and -0.02
                // as 0.
                oq(k, i) = std::min(1.0f, std::max(0.0f, col.rh(k)));
                op(k, i) = col.pp(k);
                od(k, i) = col.den(k);
                otl(k, i) = col.tl(k);
                osw(k, i) = col.sigw(k);
                if (awrfflg) {
                    mv.tlrams(i, j, k, ks, kg) = col.alt(k);
                    if (deepflg || shallflg) mv.tke(i, j, k, ks, kg) = col.tke(k);
                    if (deepflg) {
                        mv.cfxup1(i, j, k, ks, kg) = col.cfxup1(k);
                        mv.cfxdn1(i, j, k, ks, kg) = col.cfxdn1(k);
                        mv.dfxup1(i, j, k, ks, kg) = col.dfxup1(k);
                        mv.efxup1(i, j, k, ks, kg) = col.efxup1(k);
                        mv.dfxdn1(i, j, k, ks, kg) = col.dfxdn1(k);
                        mv.efxdn1(i, j, k, ks, kg) = col.efxdn1(k);
                    }
                    if (shallflg) {
                        mv.cfxup2(i, j, k, ks, kg) = col.cfxup2(k);
                        mv.dfxup2(i, j, k, ks, kg) = col.dfxup2(k);
                        mv.efxup2(i, j, k, ks, kg) = col.efxup2(k);
                    }
                }
                if (vmix) {
                    // Negative turbulence values are cut to zero. Without mixing h and e are not
                    // written back at all, while x is still written, as zeros.
                    oh(k, i) = std::max(0.0f, col.hh(k));
                    oe(k, i) = std::max(0.0f, col.ee(k));
                    ox(k, i) = std::max(0.0f, col.xx(k));
                } else {
                    ox(k, i) = 0.0f;  // nothing fills it without mixing
                }
            }
        }
        ou.write(mv.u, j, nlvl, nxs, ks, kg);
        ov.write(mv.v, j, nlvl, nxs, ks, kg);
        ow.write(mv.w, j, nlvl, nxs, ks, kg);
        ot.write(mv.t, j, nlvl, nxs, ks, kg);
        oa.write(mv.a, j, nlvl, nxs, ks, kg);
        oq.write(mv.q, j, nlvl, nxs, ks, kg);
        op.write(mv.p, j, nlvl, nxs, ks, kg);
        od.write(mv.d, j, nlvl, nxs, ks, kg);
        otl.write(mv.tl, j, nlvl, nxs, ks, kg);
        osw.write(mv.sigw, j, nlvl, nxs, ks, kg);
        ox.write(mv.x, j, nlvl, nxs, ks, kg);
        if (vmix) {
            oh.write(mv.h, j, nlvl, nxs, ks, kg);
            oe.write(mv.e, j, nlvl, nxs, ks, kg);
        }
        // Only the row nys saves the block, so one thread alone writes stb_last. That row's last
        // column is also the last one a single thread would convert.
        if (j == nys) stb_last = stbcom;
    });
    // Puts the saved block into the calling thread's copy, whichever thread converted the last
    // row.
    stbcom = stb_last;

    // Cells the budget does not reach hold zero.
    for (int32_t k = 1; k <= nlvl; ++k)
        for (int32_t j = 1; j <= nys; ++j)
            for (int32_t i = 1; i <= nxs; ++i) mv.dmass(i, j, k, ks, kg) = 0.0f;
    // The budgets read the converted winds and, except for RAMS, densities or column masses of the
    // slot, so they need the fields written back. They skip edge cells without a needed neighbour,
    // which is why dmass was cleared first.
    if (ramsflg)
        prfcom_budget_rams(nxs, nys, nlvl, zmdl, zsg, gr.size, mv, ks, kg, umf, vmf, wmf);
    else if (awrfflg)
        prfcom_budget_wrf(nxs, nys, nlvl, zmdl, zsg, vcoord, mv, ks, kg, umf, vmf, wmf);
    else
        prfcom_budget(nxs, nys, nlvl, zmdl, zsg, ngmflg, dr.tflg, mv, ks, kg, umf, vmf, wmf,
                      worker_threads());

    // stbhor is given the whole fields and so waits for the last row. In the other case hm is
    // cleared, so no values of an earlier use of the slot remain.
    if (vmix && kdef == 1) {
        stbhor(nxs, nys, nlvl, mv, ks, kg, worker_threads());
    } else {
        for (int32_t k = 1; k <= nlvl; ++k)
            for (int32_t j = 1; j <= nys; ++j)
                for (int32_t i = 1; i <= nxs; ++i) mv.hm(i, j, k, ks, kg) = 0.0f;
    }

    // Runs over the full bounds of xm and not just the sub-grid in use, so cells outside nxs by
    // nys are cleared too.
    for (int64_t k = mv.xm.lbound(2); k <= mv.xm.ubound(2); ++k)
        for (int64_t j = mv.xm.lbound(1); j <= mv.xm.ubound(1); ++j)
            for (int64_t i = mv.xm.lbound(0); i <= mv.xm.ubound(0); ++i) mv.xm(i, j, k, ks, kg) = 0.0f;
}

// Budget from backward differences: a cell uses itself and its neighbours at i - 1, j - 1 and k -
// 1, so row 1 and column 1 keep their zeros. The flux arrays hold winds in m/s here, and the
// result is a rate per minute.
void prfcom_budget_rams(int32_t nxs, int32_t nys, int32_t nlvl, float zmdl,
                        const Array<float>& zsg, float size_km, metval_t& mv, int32_t ks,
                        int32_t kg, const Array<float, 3>& umf, const Array<float, 3>& vmf,
                        const Array<float, 3>& wmf) {
    const float gs = size_km * 1000.0f;
    for (int32_t k = 1; k <= nlvl; ++k) {
        for (int32_t j = 2; j <= nys; ++j) {
            for (int32_t i = 2; i <= nxs; ++i) {
                const float depth = zmdl - mv.zt(i, j, kg);
                // Ratio of the nominal cell size to the actual one: 1 where they agree, above 1
                // where the real cell is smaller.
                const float rx = gs / mv.gx(i, j, kg), ry = gs / mv.gy(i, j, kg);
                const float du = (umf(i, j, k) / depth - umf(i - 1, j, k) / depth) * zmdl * (rx * rx) / gs;
                const float dv = (vmf(i, j, k) / depth - vmf(i, j - 1, k) / depth) * zmdl * (ry * ry) / gs;
                // Sigma falls with height, so the minus sign turns a sigma rate per second into
                // upward metres per second.
                const float wup = -wmf(i, j, k) * zmdl;
                float wdn, dz;
                if (k == 1) {
                    wdn = 0.0f;
                    // The lowest layer starts at the ground, sigma 1, with no flow through it.
                    // With zsg(1) = 0.998 and zmdl = 25000 the layer is 50 m deep; zsg must fall
                    // with k to keep dz positive.
                    dz = -(zsg(1) - 1.0f) * zmdl;
                } else {
                    wdn = -wmf(i, j, k - 1) * zmdl;
                    dz = -(zsg(k) - zsg(k - 1)) * zmdl;
                }
                mv.dmass(i, j, k, ks, kg) = 60.0f * ((wup - wdn) / dz + du + dv);
            }
        }
    }
}

// Budget from forward differences: the flux at i or j is taken as the near side of a cell and that
// at i + 1 or j + 1 as its far side, so the last row and column keep their zeros. Winds are
// already in stored units, which makes the result a rate per minute. All fluxes are formed first,
// since cells read ahead in i, j and k.
void prfcom_budget_wrf(int32_t nxs, int32_t nys, int32_t nlvl, float zmdl,
                       const Array<float>& zsg, int32_t vcoord, metval_t& mv, int32_t ks,
                       int32_t kg, Array<float, 3>& umf, Array<float, 3>& vmf,
                       Array<float, 3>& wmf) {
    for (int32_t k = 1; k <= nlvl; ++k) {
        for (int32_t j = 1; j <= nys; ++j) {
            for (int32_t i = 1; i <= nxs; ++i) {
                if (vcoord == 1) {
                    // The wind at i lies between cells i - 1 and i, so it is weighted with the
                    // mean density of the two. At the first index the clamp makes the cell its own
                    // neighbour and the mean is just its own density.
                    const int32_t im = std::max(i - 1, 1), jm = std::max(j - 1, 1), km = std::max(k - 1, 1);
                    umf(i, j, k) = 0.5f * (mv.d(im, j, k, ks, kg) + mv.d(i, j, k, ks, kg)) * mv.u(i, j, k, ks, kg);
                    vmf(i, j, k) = 0.5f * (mv.d(i, jm, k, ks, kg) + mv.d(i, j, k, ks, kg)) * mv.v(i, j, k, ks, kg);
                    wmf(i, j, k) = 0.5f * (mv.d(i, j, km, ks, kg) + mv.d(i, j, k, ks, kg)) * mv.w(i, j, k, ks, kg);
                } else {
                    // For the other coordinate the column masses serve as weights, with one for
                    // each wind component, and no density is needed.
                    umf(i, j, k) = mv.muu(i, j, ks, kg) * mv.u(i, j, k, ks, kg);
                    vmf(i, j, k) = mv.muv(i, j, ks, kg) * mv.v(i, j, k, ks, kg);
                    wmf(i, j, k) = mv.mu(i, j, ks, kg) * mv.w(i, j, k, ks, kg);
                }
            }
        }
    }
    float zbot = 1.0f;
    for (int32_t k = 1; k <= nlvl; ++k) {
        // zsg is taken as the middle of a layer, so the top lies as far beyond it as the bottom
        // lies before it. Levels 0.99 and 0.96 give layers 1 to 0.98 and 0.98 to 0.94. dz is
        // negative, as sigma falls upwards.
        const float ztop = 2.0f * zsg(k) - zbot;
        const float dz = ztop - zbot;
        for (int32_t j = 1; j <= nys - 1; ++j) {
            for (int32_t i = 1; i <= nxs - 1; ++i) {
                // Vertical flux k belongs to the bottom of layer k, so k + 1 is its top; nothing
                // passes the top of the highest layer.
                const float wabove = k < nlvl ? wmf(i, j, k + 1) : 0.0f;
                const float wterm = (wabove - wmf(i, j, k)) / dz;
                if (vcoord == 1) {
                    const int32_t im = std::max(i - 1, 1), jm = std::max(j - 1, 1);
                    const float zt0 = mv.zt(i, j, kg);
                    const float dm = zmdl - zt0;
                    // Each side flux is weighted with the model depth at that side, taken from the
                    // mean terrain of the two cells. With zmdl = 20000 and terrain of 200 and 400
                    // the depth is 19700. Dividing by the cell's own depth dm brings the sum back
                    // to a density rate.
                    const float hxp = zmdl - 0.5f * (mv.zt(i + 1, j, kg) + zt0);
                    const float hxm = zmdl - 0.5f * (mv.zt(im, j, kg) + zt0);
                    const float hyp = zmdl - 0.5f * (mv.zt(i, j + 1, kg) + zt0);
                    const float hym = zmdl - 0.5f * (mv.zt(i, jm, kg) + zt0);
                    mv.dmass(i, j, k, ks, kg) =
                        ((umf(i + 1, j, k) * hxp - umf(i, j, k) * hxm + vmf(i, j + 1, k) * hyp -
                          vmf(i, j, k) * hym) / dm + wterm) / mv.d(i, j, k, ks, kg);
                } else {
                    mv.dmass(i, j, k, ks, kg) = (umf(i + 1, j, k) - umf(i, j, k) + vmf(i, j + 1, k) -
                                                 vmf(i, j, k) + wterm) / mv.mu(i, j, ks, kg);
                }
            }
        }
        // The next layer starts where this one ends, so levels must be taken in ascending order.
        zbot = ztop;
    }
}

// Budget of a box spanned by four grid points, i to i + 1 and j to j + 1, between one level and
// the one below; the result is stored at the lower corner i, j. The last row and column have no
// such box and keep their zeros.
void prfcom_budget(int32_t nxs, int32_t nys, int32_t nlvl, float zmdl, const Array<float>& zsg,
                   bool ngm, bool tflg, metval_t& mv, int32_t ks, int32_t kg,
                   Array<float, 3>& umf, Array<float, 3>& vmf, Array<float, 3>& wmf,
                   int32_t threads) {
    // Levels, then rows of cells (each cell carries its values up the
    // levels), go to the threads; every cell's arithmetic stays the same.
    run_pieces(nlvl, threads, [&](int32_t, int32_t k) {
        for (int32_t j = 1; j <= nys; ++j) {
            for (int32_t i = 1; i <= nxs; ++i) {
                const float dn = mv.d(i, j, k, ks, kg);
                umf(i, j, k) = dn * mv.u(i, j, k, ks, kg);
                vmf(i, j, k) = dn * mv.v(i, j, k, ks, kg);
                wmf(i, j, k) = dn * mv.w(i, j, k, ks, kg);
            }
        }
    });
    // With a single row or column there is no box, and the work arrays below would have no
    // elements. The flux arrays are already filled by then.
    if (nxs < 2 || nys < 2) return;
    // Values of the level below, per cell.
    Array<float, 2> xprev(nxs - 1, nys - 1), yprev(nxs - 1, nys - 1), wprev(nxs - 1, nys - 1),
        dprev(nxs - 1, nys - 1);
    // A row of boxes runs up through all its levels in one piece, because each level needs the
    // values left by the one below. Row j reads fluxes at j + 1 but writes only at j, so no row
    // depends on another's results.
    run_pieces(nys - 1, threads, [&](int32_t, int32_t j) {
        for (int32_t k = 1; k <= nlvl; ++k) {
            // Negative, since sigma falls upwards: zsg(1) = 0.998 gives 0.998 - 1 = -0.002. This
            // matches vertical motion expressed in sigma.
            const float dsg = zsg(k) - (k == 1 ? 1.0f : zsg(k - 1));
            for (int32_t i = 1; i <= nxs - 1; ++i) {
                const float d00 = zmdl - mv.zt(i, j, kg), d10 = zmdl - mv.zt(i + 1, j, kg);
                const float d01 = zmdl - mv.zt(i, j + 1, kg), d11 = zmdl - mv.zt(i + 1, j + 1, kg);
                // Mean flux through the far side in x less that through the near side, each corner
                // weighted with its own model depth so that sloping terrain changes the flow area.
                // ydiff does the same along y.
                const float xdiff = 0.5f * (umf(i + 1, j + 1, k) * d11 + umf(i + 1, j, k) * d10) -
                                    0.5f * (umf(i, j + 1, k) * d01 + umf(i, j, k) * d00);
                const float ydiff = 0.5f * (vmf(i, j + 1, k) * d01 + vmf(i + 1, j + 1, k) * d11) -
                                    0.5f * (vmf(i, j, k) * d00 + vmf(i + 1, j, k) * d10);
                const float dmean = 0.25f * (d00 + d10 + d01 + d11);
                const float wmean = 0.25f * (wmf(i, j, k) + wmf(i + 1, j, k) + wmf(i, j + 1, k) +
                                             wmf(i + 1, j + 1, k));
                const float rup = 0.25f * (mv.d(i, j, k, ks, kg) + mv.d(i + 1, j, k, ks, kg) +
                                           mv.d(i, j + 1, k, ks, kg) + mv.d(i + 1, j + 1, k, ks, kg));
                // These stay zero at level 1: winds and vertical motion vanish at the ground, and
                // only the density there needs a value of its own.
                float xlow = 0.0f, ylow = 0.0f, wlow = 0.0f, rdn;
                if (k == 1) {
                    if (ngm) {
                        rdn = rup;
                    } else {
                        // Ground density from the surface pressure and temperature.
                        float s = 0.0f;
                        const int32_t ci[4] = {i, i + 1, i, i + 1}, cj[4] = {j, j, j + 1, j + 1};
                        for (int c = 0; c < 4; ++c) {
                            // Uses the surface temperature if the data have one, else the ambient
                            // temperature of the first internal level. The ratio is formed at each
                            // corner and then averaged, which is not the same as dividing mean
                            // pressure by mean temperature.
                            const float tg = tflg ? mv.t0(ci[c], cj[c], ks, kg) : mv.a(ci[c], cj[c], 1, ks, kg);
                            s += mv.p0(ci[c], cj[c], ks, kg) / tg;
                        }
                        rdn = 0.3483835f * 0.25f * s;
                    }
                } else {
                    xlow = xprev(i, j);
                    ylow = yprev(i, j);
                    wlow = wprev(i, j);
                    rdn = dprev(i, j);
                }
                // Horizontal terms are the mean of the level and the one below. At level 1 the
                // lower value is zero, so half of the level's own difference counts: xdiff = 2 and
                // ydiff = 0 give 1 / dmean.
                const float hdiv = (0.5f * (xdiff + xlow) + 0.5f * (ydiff + ylow)) / dmean;
                const float vdiv = (wmean - wlow) / dsg;
                // Dividing by the mean density of the box's top and bottom turns the mass change
                // into a relative rate per minute.
                mv.dmass(i, j, k, ks, kg) = (hdiv + vdiv) / (0.5f * (rup + rdn));
                // Saved only after the budget has used the old values; the next level up then
                // finds this one as its lower side.
                xprev(i, j) = xdiff;
                yprev(i, j) = ydiff;
                wprev(i, j) = wmean;
                dprev(i, j) = rup;
            }
        }
    });
}

}  // namespace karv
