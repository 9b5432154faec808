/*
 * Reads one time period of packed meteorological records from a direct-access file and unpacks a
 * chosen sub-grid of each field into arrays the caller supplies. metinp first checks the request,
 * the sections and the level heights, then proves from the first record that krec starts the
 * expected period. It next walks the data records level by level, and store_surface or store_upper
 * picks the target array by identifier and has pakinp decode the bytes. State for the call lives
 * in a period_reader, while presence remembers which WRF and GEOS fields turned up. Sums of base
 * and perturbation, zero fills and completeness checks wait until the last record is in, so they
 * do not depend on record order. Failed checks end the run; only a krec outside the file returns
 * with a warning.
 */
#include "metinput/metinp.h"

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <cmath>
#include <new>
#include <string>
#include <vector>

#include "common/calendar.h"
#include "common/defgrid.h"
#include "common/format.h"
#include "common/metval.h"
#include "common/records.h"
#include "common/stop.h"
#include "common/streams.h"
#include "metinput/metset.h"

namespace karv {

namespace {

constexpr float kPtol = 50.0f;     // hPa a pressure may rise upward before it is bad
constexpr int kMaxMissing = 20;    // missing records a period may have
// Written to e at each loaded level before reading when m.tken is set, so levels without a TKEN
// record keep this value.
constexpr float kTkeDefault = 0.2f;

// Each list is paired by position with a bool array of the same length in presence, so reordering
// a list is harmless but changing its length needs the same change there.
const char* const kWrfVars[6] = {"MUBA", "MUPE", "ALT0", "MSFU", "MSFV", "MSFT"};
const char* const kFluxVars[2] = {"MUU0", "MUV0"};
const char* const kDeepVars[6] = {"CFU1", "CFD1", "DFU1", "DFD1", "EFU1", "EFD1"};
const char* const kShallVars[3] = {"CFU2", "DFU2", "EFU2"};
const char* const kGeosHgts[2] = {"HGTS", "AHGT"};
const char* const kGeosAtem[2] = {"ATEM", "ASPH"};

FreeLine line(const std::string& t) { return message_line(t); }
void put(int unit, const std::string& text) { write_if_open(unit, text); }

// Flags are only ever raised here, so they accumulate over the records of a period. An identifier
// outside the set changes nothing.
template <size_t N>
void match(const std::string& id, const char* const (&set)[N], bool (&have)[N]) {
    for (size_t k = 0; k < N; ++k)
        if (id == set[k]) have[k] = true;
}

template <size_t N>
bool all_of(const bool (&have)[N]) {
    for (bool b : have)
        if (!b) return false;
    return true;
}

template <size_t N>
int count_of(const bool (&have)[N]) {
    int n = 0;
    for (bool b : have) n += b ? 1 : 0;
    return n;
}

// Writes the flags and then the identifiers in the same order, so the n-th flag in the message
// belongs to the n-th name.
template <size_t N>
FreeLine& flags_and_ids(FreeLine& f, const char* flag_label, const bool (&have)[N],
                        const char* id_label, const char* const (&set)[N]) {
    f << flag_label;
    for (bool b : have) f << b;
    f << id_label;
    for (const char* s : set) f << s;
    return f;
}

// Kind of data, from the model identifier.
struct data_kind {
    bool rams = false, ecm = false, awrf = false, geos = false, sxtn = false, eta = false;
};

data_kind kind_of(const std::string& model_id, int32_t type) {
    // Padding to four characters lets the fixed positions below be compared even for a short
    // identifier. The WRF and GEO tests skip the first character, so "AWRF" counts as WRF.
    const std::string m = pad(model_id, 4);
    data_kind k;
    k.rams = m == "RAMS";
    k.ecm = m.compare(0, 2, "EC") == 0;
    k.awrf = m.compare(1, 3, "WRF") == 0;
    k.geos = m.compare(1, 3, "GEO") == 0;
    // Two bytes a point are possible only in indexed files (type other than 1), whatever the model
    // identifier says.
    k.sxtn = type != 1 && bytes_per_point(m) == 2;
    k.eta = m == " ETA" || m == "EDAS";
    return k;
}

// Declared as not returning because callers go on to use the decoded values without a further
// test.
[[noreturn]] void label_failure(int unit, int64_t rec, const std::string& what) {
    stop("metinp: read error in " + what + " of record " + std::to_string(rec) + " of file " +
         stream_path(unit));
}

// Everything fixed for one call: what is read and where it goes.
struct period_reader {
    // nxs, nys and nzs are the size of the loaded section and lx1, ly1 its 1-based corner in the
    // full grid; nx and ny below are the full grid, which is what the packed bytes cover.
    int32_t kg, kt, kunit, krec, lx1, ly1, nxs, nys, nzs;
    met_sections& s;
    data_kind kind;
    int32_t nx = 0, ny = 0;
    size_t nbytes = 0;  // packed bytes of one record
    int lablen = 50;
    std::vector<uint8_t> cdata{};  // the record being read
    // Scratch for the perturbation fields, owned here. The views below point into these vectors,
    // so resizing one after its view is set would leave the view dangling.
    std::vector<float> ppert{}, mupert{};
    field3<float> pp{};  // view of ppert
    field2<float> mup{};  // view of mupert

    int64_t jrec = 0;  // the data record being stored

    // Decodes the record now in cdata, starting just past its label. The scale is checked first
    // because pakinp does not reject an unusable one.
    void unpack(field2<float> target, const met_label& lab) {
        check_scale(lab);
        pakinp(kind.sxtn ? 1 : 0, target, cdata.data() + lablen, nbytes, nx, ny, lx1, ly1, nxs,
               nys, lab.prec, lab.nexp, lab.var1);
    }
    // The packing scale 2^(7-nexp) (2^(15-nexp) with two bytes a point) and
    // one step of it must be finite and not zero in single precision, or the
    // field unpacks to NaN or infinity.
    void check_scale(const met_label& lab) const {
        // The clamp keeps the subtraction from overflowing on an extreme exponent. With one byte a
        // point, nexp from -120 to 134 passes: -121 gives 2^128, which is infinite, and 135 gives
        // 2^-128, whose reciprocal is infinite.
        const float scale = std::ldexp(1.0f, (kind.sxtn ? 15 : 7) - std::clamp(lab.nexp, -1000, 1000));
        if (std::isfinite(scale) && scale != 0.0f && std::isfinite(1.0f / scale)) return;
        put(funits::kStdout, line("*ERROR* metinp: packing exponent beyond single precision in file " +
                                  rtrim(stream_path(kunit)) + " record")
                                 << jrec << " - " + lab.varb + " level" << lab.lv << " time" << lab.yr
                                 << lab.mo << lab.da << lab.hr << " exponent" << lab.nexp);
        stop(900);
    }
    field2<float> level(const field3<float>& f, int32_t ll) const {
        // ll counts from 1 and must lie within the field. The stride uses the field's own extents,
        // not the sub-grid's: with ld 100 and ny 80, level 3 starts 16000 values in. The 64-bit
        // product avoids overflow on large fields.
        return {f.p + static_cast<int64_t>(ll - 1) * f.ld * f.ny, f.ld, f.ny};
    }
    // Visits only the nxs by nys sub-grid, so any storage beyond it keeps its contents. The
    // callback gets a reference and may change the value.
    template <typename F>
    void over2(const field2<float>& f, F&& fn) const {
        for (int32_t j = 1; j <= nys; ++j)
            for (int32_t i = 1; i <= nxs; ++i) fn(f(i, j));
    }
    template <typename F>
    void over3(const field3<float>& f, F&& fn) const {
        for (int32_t k = 1; k <= nzs; ++k)
            for (int32_t j = 1; j <= nys; ++j)
                for (int32_t i = 1; i <= nxs; ++i) fn(f(i, j, k));
    }
};

// Every section must hold the sub-grid (and the levels, for profiles).
void check_sections(const met_sections& s, int32_t nxs, int32_t nys, int32_t nzs) {
    // All sections are required, even those a given file has no record for, because the store
    // functions write without checking their target. Larger arrays are accepted since each view
    // carries its own leading dimension.
    const field2<float>* f2[] = {&s.zt,  &s.ds,  &s.p0,  &s.t0,   &s.u0,   &s.v0,   &s.uf, &s.vf,
                                 &s.hf,  &s.rt,  &s.zi,  &s.w0,   &s.muu,  &s.muv,  &s.mu, &s.msfu,
                                 &s.msfv, &s.msft, &s.rc, &s.lf,  &s.tc,   &s.lc,   &s.sw, &s.sm};
    const field3<float>* f3[] = {&s.u,    &s.v,    &s.w,    &s.a,    &s.q,    &s.p,    &s.e,
                                 &s.h,    &s.x,    &s.tlrams, &s.sigwrams, &s.cfu1, &s.cfu2,
                                 &s.cfd1, &s.dfu1, &s.dfu2, &s.efu1, &s.efu2, &s.dfd1, &s.efd1,
                                 &s.tke};
    bool ok = true;
    for (const auto* f : f2) ok = ok && f->p && f->ld >= nxs && f->ny >= nys;
    for (const auto* f : f3) ok = ok && f->p && f->ld >= nxs && f->ny >= nys && f->nz >= nzs;
    if (!ok)
        stop("internal error: metinp: field arrays smaller than the sub-grid (" +
             std::to_string(nxs) + " x " + std::to_string(nys) + " x " + std::to_string(nzs) +
             ")");
}

// The surface table: every test is made, in order, for each surface record.
void store_surface(period_reader& r, const met_label& lab, const mset& m) {
    // These tests are independent rather than an else chain, so adding an identifier that also
    // fits an existing prefix would unpack the record twice, into both targets.
    const std::string& id = lab.varb;
    const std::string p3 = id.substr(0, 3);
    met_sections& s = r.s;
    const data_kind& k = r.kind;
    if (id == "PRSS") r.unpack(s.p0, lab);
    // muu does double duty: it takes APRS for GEOS data and MUU0 for WRF data.
    if (id == "APRS" && k.geos) r.unpack(s.muu, lab);
    if (id == "TMPS" || id == "T02M") r.unpack(s.t0, lab);
    if (id == "U10M") r.unpack(s.u0, lab);
    if (id == "V10M") r.unpack(s.v0, lab);
    if (id == "SHGT" || id == "TERR") r.unpack(s.zt, lab);
    if (p3 == "MXH" || p3 == "HPB" || p3 == "PBL") r.unpack(s.zi, lab);
    if (id == "WWND" || id == "DZDT") r.unpack(s.w0, lab);
    if (p3 == "TPP" || p3 == "PRT") r.unpack(s.rt, lab);
    // m.ustr decides which records may fill uf, UST or else UMO and EXC. Without that choice a
    // file holding both would leave whichever came last. m.tstr plays the same part for hf below.
    if (p3 == "UST" && m.ustr) r.unpack(s.uf, lab);
    if ((p3 == "UMO" || p3 == "EXC") && !m.ustr) r.unpack(s.uf, lab);
    if (p3 == "VMO" && !m.ustr) r.unpack(s.vf, lab);
    if (p3 == "TST" && m.tstr) r.unpack(s.hf, lab);
    if ((p3 == "SHT" || p3 == "HFL") && !m.tstr) {
        r.unpack(s.hf, lab);
        // EC and ETA/EDAS fluxes have their sign reversed after unpacking, here and for lf; other
        // kinds are stored as read. The TST branch is not reversed.
        if (k.ecm || k.eta) r.over2(s.hf, [](float& v) { v = -v; });
    }
    if (p3 == "LHT" || p3 == "WFL") {
        r.unpack(s.lf, lab);
        if (k.ecm || k.eta) r.over2(s.lf, [](float& v) { v = -v; });
    }
    if (p3 == "CPP" || p3 == "CPR") r.unpack(s.rc, lab);
    if (p3 == "TCL") r.unpack(s.tc, lab);
    if (p3 == "LCL") r.unpack(s.lc, lab);
    if (p3 == "DSW") {
        r.unpack(s.sw, lab);
        // The raw flux goes to ds as unpacked; sw keeps only real, positive values.
        if (m.dswf)
            for (int32_t j = 1; j <= r.nys; ++j)
                for (int32_t i = 1; i <= r.nxs; ++i) s.ds(i, j) = s.sw(i, j);
        r.over2(s.sw, [](float& v) {
            // The negated test also turns NaN into 0, which v < 0 would let through. A raw -3
            // becomes 0 in sw, while ds, copied beforehand, still holds -3.
            if (!(v >= 0.0f)) v = 0.0f;
        });
    }
    if (p3 == "SOL") r.unpack(s.sm, lab);
    if (k.awrf) {
        if (id == "MUU0") r.unpack(s.muu, lab);
        if (id == "MUV0") r.unpack(s.muv, lab);
        if (id == "MUBA") r.unpack(s.mu, lab);
        // The perturbation goes to scratch and is added to mu once the period is read, so MUBA and
        // MUPE may come in either order.
        if (id == "MUPE") r.unpack(r.mup, lab);
        if (id == "MSFU") r.unpack(s.msfu, lab);
        if (id == "MSFV") r.unpack(s.msfv, lab);
        if (id == "MSFT") r.unpack(s.msft, lab);
    }
}

struct presence {
    // All flags start false and last for one metinp call, so fields found in an earlier period
    // never count for this one.
    bool wrf[6] = {}, flux[2] = {}, deep[6] = {}, shall[3] = {}, gh[2] = {}, ga[2] = {};
};

// The upper-level table: the identifier compared whole, stored on level ll.
void store_upper(period_reader& r, const met_label& lab, int32_t ll, mset& m, bool& have_ppre) {
    const std::string& id = lab.varb;
    met_sections& s = r.s;
    const data_kind& k = r.kind;
    // ll must be from 1 to nzs; the caller tests this before the call, since level does no range
    // check.
    auto put3 = [&](const field3<float>& f) { r.unpack(r.level(f, ll), lab); };
    // Some arrays serve several identifiers, so their meaning depends on the file: e can hold
    // TKEN, VVAR, or for GEOS either HGTS or ASPH. When two such records share a level, the later
    // one wins. An identifier listed for another kind of data is matched and dropped, not passed
    // on to later tests.
    if (id == "UWND") put3(s.u);
    else if (id == "VWND") put3(s.v);
    else if (id == "WWND" || id == "DZDT") put3(s.w);
    else if (id == "TEMP" || id == "THET") put3(s.a);
    else if (id == "RELH" || id == "SPHU") put3(s.q);
    else if (id == "PRES") put3(s.p);
    else if (id == "HGTS") put3(k.geos ? s.e : s.p);
    else if (id == "ASPH") { if (k.geos) put3(s.e); }
    else if (id == "AHGT" || id == "ATEM") { if (k.geos) put3(s.x); }
    else if (id == "APRE") { if (k.geos) put3(s.h); }
    else if (id == "PPRE") { put3(r.pp); have_ppre = true; }
    else if (id == "TLGR") { if (k.rams) put3(s.tlrams); }
    else if (id == "SIGW") { if (k.rams) put3(s.sigwrams); }
    else if (id == "ALT0") { if (k.awrf) put3(s.tlrams); }
    else if (id == "TKEN") {
        put3(s.e);
        // RAMS and WRF data keep a second copy in tke. tkef records that it was filled, which
        // stops the completion step from zeroing it for WRF.
        if (k.rams || k.awrf) {
            put3(s.tke);
            m.tkef = true;
        }
    } else if (id == "UVAR") put3(s.h);
    else if (id == "VVAR") put3(s.e);
    else if (id == "WVAR") put3(s.x);
    else if (k.rams || k.ecm || k.awrf) {
        // conv and dest are matched by position, so an entry added or moved in one needs the same
        // change in the other.
        const char* const conv[9] = {"CFU1", "CFU2", "CFD1", "DFU1", "DFU2",
                                     "DFD1", "EFU1", "EFU2", "EFD1"};
        const field3<float>* dest[9] = {&s.cfu1, &s.cfu2, &s.cfd1, &s.dfu1, &s.dfu2,
                                        &s.dfd1, &s.efu1, &s.efu2, &s.efd1};
        for (int c = 0; c < 9; ++c)
            if (id == conv[c]) put3(*dest[c]);
    }
}

// The data levels above the surface must hold values their vertical
// coordinate can have: sigma from 0 to 1, a pressure above 0 hPa, and a
// finite number whatever the kind (the surface level's own value and the
// hybrid codes are taken as they are).
void check_levels(const gset& g, const mset& m, int kunit) {
    // Level 1 is the surface, hence the start at 2; heights are stored from index 0. The loop
    // covers the file's levels up to g.nz, including those above the nzs that will be loaded.
    for (int32_t l = 2; l <= g.nz; ++l) {
        const float v = m.height[l - 1];
        const char* want = nullptr;
        if (!std::isfinite(v))
            want = "a finite number";
        else if (m.z_flag == 1 && !(v >= 0.0f && v <= 1.0f))
            want = "a sigma value from 0 to 1";
        else if (m.z_flag == 2 && !(v > 0.0f))
            want = "a pressure above 0 hPa";
        // Heights whose z_flag is neither 1 nor 2 are tested only for being finite.
        if (!want) continue;
        put(funits::kStdout, line("*ERROR* metinp: data level") << l << " of file " + rtrim(stream_path(kunit)) +
                                                                        " holds" << v << ", not " + std::string(want));
        stop(900);
    }
}

struct last_time {
    int32_t yr = 0, mo = 0, da = 0, hr = 0;
};

// Pressure check of a period with a pressure perturbation: suspect levels
// are listed; a negative pressure, or one rising upward by more than ptol,
// stops the run.
void check_pressure(const period_reader& r, const last_time& t, int32_t mc) {
    // p must already be the total pressure here, with the perturbation added.
    const field3<float>& p = r.s.p;
    const int32_t nzs = r.nzs;
    bool bad_any = false;
    for (int32_t ll = 1; ll <= nzs; ++ll) {
        float pmin = p(1, 1, ll);
        bool rising = false, bad = false;
        for (int32_t j = 1; j <= r.nys; ++j)
            for (int32_t i = 1; i <= r.nxs; ++i) {
                pmin = std::min(pmin, p(i, j, ll));
                // The top loaded level has nothing above it to compare with, so only its sign is
                // tested.
                if (ll < nzs) {
                    if (p(i, j, ll + 1) > p(i, j, ll)) rising = true;
                    // Rising at all makes a level suspect; rising by more than kPtol makes it bad.
                    // From 850 at one level, 880 above is only listed, 900 is still only listed,
                    // and 910 stops the run.
                    if (p(i, j, ll + 1) > p(i, j, ll) + kPtol) bad = true;
                }
            }
        if (pmin < 0.0f) bad = true;
        // No bad level is lost by this skip, because a rise beyond kPtol also sets rising and the
        // other cause is a negative pmin.
        if (!(pmin < 0.0f || rising)) continue;
        // Collected over the levels so that the remaining suspect levels are still listed before
        // the run stops.
        bad_any = bad_any || bad;
        put(funits::kStdout, line("metinp: suspect pressure at kg, krec, time,ll,pmin : ")
                                 << r.kg << r.krec << t.yr << t.mo << t.da << t.hr << mc << ll
                                 << pmin);
        put(funits::kStdout, line(" dim(p),NXS,NYS,lx1,ly1=")
                                 << p.ld << p.ny << r.nxs << r.nys << r.lx1 << r.ly1);
        for (int32_t j = 1; j <= r.nys; ++j)
            for (int32_t i = 1; i <= r.nxs; ++i) {
                // Points are reported in full-grid indices: with lx1 = 11, section column 1 is
                // printed as 11.
                if (p(i, j, ll) < 0.0f)
                    put(funits::kStdout, line(" i+lx1-1,j+ly1-1,p:")
                                             << r.lx1 + i - 1 << r.ly1 + j - 1 << p(i, j, ll));
                if (ll < nzs && p(i, j, ll + 1) > p(i, j, ll))
                    put(funits::kStdout, line(" i+lx1-1,j+ly1-1,p,p(l+1):")
                                             << r.lx1 + i - 1 << r.ly1 + j - 1 << p(i, j, ll)
                                             << p(i, j, ll + 1));
            }
    }
    if (!bad_any) return;
    put(funits::kStdout,
        line("metinp: bad pressure (<0 or increasing with height by more than ptol=") << kPtol
            << ")");
    // Extremes of total and perturbation pressure are listed side by side, which helps show which
    // of the two is out of range.
    for (int32_t ll = 1; ll <= nzs; ++ll) {
        float pl = p(1, 1, ll), ph = pl, ql = r.pp(1, 1, ll), qh = ql;
        for (int32_t j = 1; j <= r.nys; ++j)
            for (int32_t i = 1; i <= r.nxs; ++i) {
                pl = std::min(pl, p(i, j, ll));
                ph = std::max(ph, p(i, j, ll));
                ql = std::min(ql, r.pp(i, j, ll));
                qh = std::max(qh, r.pp(i, j, ll));
            }
        put(funits::kStdout, "ll=" + fmt_i(ll, 4) + " Min,max ptot=" + fmt_g(pl, 15, 6) +
                                 fmt_g(ph, 15, 6));
        put(funits::kStdout, "ll=" + fmt_i(ll, 4) + " Min,max ppert=" + fmt_g(ql, 15, 6) +
                                 fmt_g(qh, 15, 6));
    }
    stop("metinp: bad pressure");
}

}  // namespace

FreeLine message_line(const std::string& text) {
    FreeLine f;
    // Takes off one leading blank at most; further blanks are kept, and an empty text stays empty.
    f << (!text.empty() && text[0] == ' ' ? text.substr(1) : text);
    return f;
}

void write_if_open(int unit, const std::string& text) {
    // Text for a unit that is not open is dropped silently, so a run without the message file
    // still goes on. Standard output is written without that test.
    if (unit == funits::kStdout || stream_open(unit)) write_line(unit, text);
}

met_sections metval_sections(int32_t kg, int32_t slot) {
    metval_t& mv = metval;
    // Grid and slot both count from 1, and there are two time slots. The array a stands for the
    // whole set in this test, so the arrays are expected to be created together.
    if (mv.a.empty() || kg < 1 || kg > mv.a.extent(4) || slot < 1 || slot > 2)
        stop("internal error: field arrays not created for grid " + std::to_string(kg) +
             " slot " + std::to_string(slot));
    met_sections s;
    // zt has no time slot: both slots of a grid share it, so loading either one overwrites the
    // same terrain array.
    s.zt = plane(mv.zt, kg);
    // f2 and a2 are paired by position, as are f3 and a3 below. A field inserted in one list but
    // not at the same place in the other would shift the later fields onto the wrong arrays.
    field2<float>* f2[] = {&s.ds, &s.p0, &s.t0, &s.u0, &s.v0, &s.uf, &s.vf, &s.hf,
                           &s.rt, &s.zi, &s.w0, &s.muu, &s.muv, &s.mu, &s.msfu, &s.msfv,
                           &s.msft, &s.rc, &s.lf, &s.tc, &s.lc, &s.sw, &s.sm};
    Array<float, 4>* a2[] = {&mv.ds, &mv.p0, &mv.t0, &mv.u0, &mv.v0, &mv.uf, &mv.vf, &mv.hf,
                             &mv.rt, &mv.zi, &mv.w0, &mv.muu, &mv.muv, &mv.mu, &mv.msfu, &mv.msfv,
                             &mv.msft, &mv.rc, &mv.lf, &mv.tc, &mv.lc, &mv.sw, &mv.sm};
    for (size_t k = 0; k < std::size(f2); ++k) *f2[k] = plane(*a2[k], slot, kg);
    field3<float>* f3[] = {&s.u,    &s.v,    &s.w,    &s.a,    &s.q,    &s.p,      &s.e,
                           &s.h,    &s.x,    &s.tlrams, &s.sigwrams, &s.cfu1, &s.cfu2, &s.cfd1,
                           &s.dfu1, &s.dfu2, &s.efu1, &s.efu2, &s.dfd1, &s.efd1, &s.tke};
    Array<float, 5>* a3[] = {&mv.u,      &mv.v,      &mv.w,      &mv.a,      &mv.q,
                             &mv.p,      &mv.e,      &mv.h,      &mv.x,      &mv.tlrams,
                             &mv.sigwrams, &mv.cfxup1, &mv.cfxup2, &mv.cfxdn1, &mv.dfxup1,
                             &mv.dfxup2, &mv.efxup1, &mv.efxup2, &mv.dfxdn1, &mv.efxdn1,
                             &mv.tke};
    for (size_t k = 0; k < std::size(f3); ++k) *f3[k] = block(*a3[k], slot, kg);
    return s;
}

// Undoes difference packing. Each stored number is a step from the neighbouring point: column 1 is
// summed down the rows starting from var1, then each row is summed along from its column 1 value.
// One-byte steps are (byte - 127) / 2^(7 - nexp), so with nexp = 5 the divisor is 4 and a byte of
// 131 adds 1.0. A sub-grid therefore still needs the points before it to be summed, though not
// stored.
void pakinp(int32_t sxtnbit, field2<float> rvar, const uint8_t* cvar, size_t ncvar, int32_t nx,
            int32_t ny, int32_t nx1, int32_t ny1, int32_t lx, int32_t ly, float prec,
            int32_t nexp, float var1) {
    const int nb = sxtnbit == 1 ? 2 : 1;
    // Tested in 64 bits so that huge sizes cannot wrap round and pass. The later loops index cvar
    // and rvar without any check of their own.
    if (nx < 1 || ny < 1 || lx < 1 || ly < 1 || nx1 < 1 || ny1 < 1 ||
        static_cast<int64_t>(nx1) + lx - 1 > nx || static_cast<int64_t>(ny1) + ly - 1 > ny ||
        rvar.ld < lx || rvar.ny < ly || static_cast<uint64_t>(nx) * ny * nb > ncvar) {
        write_line(funits::kStdout, FreeLine() << "*ERROR* pakinp: section outside the packed field"
                                               << nx << ny << nx1 << ny1 << lx << ly);
        stop(900);
    }
    // Scale: a power of two, so dividing by it and multiplying by its
    // reciprocal give the same result whenever the reciprocal is exact.
    const float s = std::ldexp(1.0f, (nb == 1 ? 7 : 15) - std::clamp(nexp, -1000, 1000));
    const float inv = 1.0f / s;
    // When the reciprocal is infinite, multiplying would turn a zero step into NaN, whereas 0
    // divided by a non-zero s stays 0. Division is used in such cases.
    const bool exact = std::isfinite(inv) && inv != 0.0f && inv * s == 1.0f;
    auto step = [&](int32_t c) {
        return exact ? static_cast<float>(c) * inv : static_cast<float>(c) / s;
    };
    // One byte: the 256 possible steps.
    float table[256];
    if (nb == 1)
        for (int b = 0; b < 256; ++b) table[b] = step(b - 127);
    auto packed = [&](int64_t pos) -> float {  // pos: point index from 0, i fastest
        if (nb == 1) return table[cvar[pos]];
        // Two-byte values are stored low byte first with a bias of 32767: bytes 2 and 128 give 2 +
        // 256 * 128 - 32767 = 3.
        return step(static_cast<int32_t>(cvar[2 * pos]) + 256 * cvar[2 * pos + 1] - 32767);
    };
    // Last row and column of the section in full-grid indices; with ny1 = 11 and ly = 20, jlast is
    // 30.
    const int32_t jlast = ny1 + ly - 1;
    const int32_t ilast = nx1 + lx - 1;
    // Column 1, down every row up to the section's last.
    std::vector<float> col(static_cast<size_t>(jlast) + 1);
    float r = var1;
    for (int32_t j = 1; j <= jlast; ++j) {
        // Rows below ny1 are summed too, because each column 1 value builds on the row before it.
        r += packed(static_cast<int64_t>(j - 1) * nx);
        col[j] = r;
    }
    // Applied to the stored copy only, never to the running sum. With prec 0.01, a sum of 0.004 is
    // stored as 0, but a following step of 0.02 still gives 0.024.
    auto keep = [prec](float v) { return std::fabs(v) < prec ? 0.0f : v; };
    // Along the rows of the section. Rows are independent, so four are
    // carried at once to keep the additions of each row in order while
    // overlapping their latencies.
    const int32_t istore = std::max(nx1, 2);
    int32_t j = ny1;
    for (; j + 3 <= jlast; j += 4) {
        float r0 = col[j], r1 = col[j + 1], r2 = col[j + 2], r3 = col[j + 3];
        // The -1 allows for i counting from 1: with nx = 100 and j = 3, b0 is 199 and column 2 is
        // at position 201.
        const int64_t b0 = static_cast<int64_t>(j - 1) * nx - 1;  // pos of (i, j) is b0 + i
        const int64_t b1 = b0 + nx, b2 = b1 + nx, b3 = b2 + nx;
        const int64_t oj = j - ny1 + 1;
        int32_t i = 2;
        for (; i < istore; ++i) {
            r0 += packed(b0 + i);
            r1 += packed(b1 + i);
            r2 += packed(b2 + i);
            r3 += packed(b3 + i);
        }
        for (; i <= ilast; ++i) {
            r0 += packed(b0 + i);
            r1 += packed(b1 + i);
            r2 += packed(b2 + i);
            r3 += packed(b3 + i);
            const int64_t oi = i - nx1 + 1;
            rvar(oi, oj) = keep(r0);
            rvar(oi, oj + 1) = keep(r1);
            rvar(oi, oj + 2) = keep(r2);
            rvar(oi, oj + 3) = keep(r3);
        }
    }
    // Takes the one to three rows left over when ly is not a multiple of four, with the same
    // additions in the same order.
    for (; j <= jlast; ++j) {
        float rr = col[j];
        const int64_t b = static_cast<int64_t>(j - 1) * nx - 1;
        const int64_t oj = j - ny1 + 1;
        for (int32_t i = 2; i <= ilast; ++i) {
            rr += packed(b + i);
            if (i >= istore) rvar(i - nx1 + 1, oj) = keep(rr);
        }
    }
    // Full-grid column 1 is stored as accumulated.
    if (nx1 == 1)
        for (int32_t jj = ny1; jj <= jlast; ++jj) rvar(1, jj - ny1 + 1) = col[jj];
}

// Loads the period starting at record krec into s. On success mc is its time in minutes and ifhr
// its forecast hour. fluxflg is set for WRF and GEOS data, deepflg and shallflg for WRF data only;
// for other kinds the caller's values stay as they were.
void metinp(int32_t kg, int32_t kt, int32_t kunit, int32_t krec, int32_t lx1, int32_t ly1,
            int32_t nxs, int32_t nys, int32_t nzs, int32_t& mc, int32_t kend, int32_t& ifhr,
            met_sections& s, bool& fluxflg, bool& deepflg, bool& shallflg) {
    // Both range warnings return before anything is written, so mc, ifhr, the flags and the
    // sections keep the caller's values.
    if (krec < 1) {
        put(funits::kStdout, line("WARNING metinp: trying to read before file start - ") << krec);
        return;
    }
    if (krec > kend) {
        put(funits::kStdout, line("WARNING metinp: trying to read past end-of-file - ") << krec);
        return;
    }
    gset& g = grid(kg, kt);
    mset& m = drec(kg, kt);
    const fset& f = file(kg, kt);

    // The sums are made in 64 bits so they cannot overflow. With nx = 100 and lx1 = 61, 40 columns
    // fit and 41 do not. The nzs test counts the surface as one level more than the loaded ones.
    if (nxs < 1 || nys < 1 || lx1 < 1 || ly1 < 1 || static_cast<int64_t>(lx1) + nxs - 1 > g.nx ||
        static_cast<int64_t>(ly1) + nys - 1 > g.ny || nzs < 0 || nzs + 1 > mlvl) {
        put(funits::kStdout, line("*ERROR* metinp: sub-grid outside the meteorological grid")
                                 << kg << kt << lx1 << ly1 << nxs << nys << nzs << g.nx << g.ny);
        stop(900);
    }
    check_sections(s, nxs, nys, nzs);
    check_levels(g, m, kunit);

    // The initialisers follow the declaration order of period_reader; reordering its leading
    // members would silently swap these integers.
    period_reader r{kg, kt, kunit, krec, lx1, ly1, nxs, nys, nzs, s, kind_of(g.model_id, m.type)};
    r.nx = g.nx;
    r.ny = g.ny;
    r.nbytes = static_cast<size_t>(g.nx) * static_cast<size_t>(g.ny) * (r.kind.sxtn ? 2 : 1);
    // Cleared for each period, since store_upper can only raise it.
    m.tkef = false;
    presence have;
    try {
        r.cdata.reserve(static_cast<size_t>(std::max<int64_t>(direct_rec_len(kunit), 0)));
        // Zero filling means a level whose perturbation record is missing adds nothing later.
        // Using at least one level keeps the buffer from being empty when nzs is 0.
        r.ppert.assign(static_cast<size_t>(nxs) * nys * std::max(nzs, 1), 0.0f);
        r.mupert.assign(static_cast<size_t>(nxs) * nys, 0.0f);
    } catch (const std::bad_alloc&) {
        put(funits::kStdout, line("*ERROR* metinp: memory allocation"));
        stop(900);
    } catch (const std::length_error&) {
        put(funits::kStdout, line("*ERROR* metinp: memory allocation"));
        stop(900);
    }
    // Set only after the assigns above, which may move the storage.
    r.pp = {r.ppert.data(), nxs, nys, std::max(nzs, 1)};
    r.mup = {r.mupert.data(), nxs, nys};

    // The period's first record: its label, and for indexed files the
    // fixed part of the index header, which may run over several records
    // on a small grid.
    auto index_failure = [&](int32_t jrec) {
        put(funits::kStdout, line("*ERROR* metinp: reading index record in meteo file"));
        put(funits::kStdout, line("KG,KT,KUNIT,KREC,jrec=") << kg << kt << kunit << krec << jrec);
        stop(900);
    };
    if (!read_direct(kunit, krec, r.cdata)) index_failure(krec);
    r.lablen = (r.cdata.size() > 10 && r.cdata[10] == 'X') ? 52 : 50;
    // Later steps cut the label and the packed part out of the record by position, so it must hold
    // both: a 100 by 80 grid at one byte a point needs 8050 bytes with a 50-byte label.
    if (r.cdata.size() < static_cast<size_t>(r.lablen) + r.nbytes) {
        put(funits::kStdout, line("*ERROR* metinp: record length shorter than the grid's records")
                                 << kg << kt << static_cast<int64_t>(r.cdata.size()));
        stop(900);
    }
    const std::string first_label(r.cdata.begin(), r.cdata.begin() + r.lablen);
    met_label lab;
    if (!decode_label(first_label, r.lablen, lab, false)) label_failure(kunit, krec, "label");
    // For files without an index record these are the final values. For indexed files the header
    // replaces ifhr below and adds minutes to mc, since the label gives whole hours only.
    ifhr = lab.ic;
    mc = tm2min(lab.yr, lab.mo, lab.da, lab.hr, 0);

    // The period must start at krec: an index record (indexed files) of
    // the time the catalogue gives that period. A record number that lands
    // inside another period would otherwise be decoded as one.
    const int64_t rec_per = m.rec_per;
    // Records count from 1: with 50 records a period, starts are 1, 51 and 101. A rec_per of zero
    // skips the division and fails the test.
    const bool at_start = rec_per > 0 && (static_cast<int64_t>(krec) - 1) % rec_per == 0;
    // Whole periods before krec times the time step: krec 101 with 50 records a period and a step
    // of 180 minutes gives the file's first time plus 360.
    const int64_t expected =
        rec_per > 0 ? f.first.macc + static_cast<int64_t>(m.delta) * ((krec - 1) / rec_per) : 0;
    auto period_failure = [&](int64_t found, const std::string& id) {
        put(funits::kStdout,
            line("*ERROR* metinp: record is not the start of the expected period - ") << krec);
        put(funits::kStdout, line(" KG,KT,KUNIT,KREC,expected time,found time,identifier=")
                                 << kg << kt << kunit << krec << expected << found << id);
        stop(900);
    };
    if (!at_start || (m.type != 1 && lab.varb != "INDX")) period_failure(mc, lab.varb);

    int64_t jrec = krec;
    if (m.type != 1) {
        // Header text: the packed parts of consecutive index records.
        std::string hdr(r.cdata.begin() + r.lablen, r.cdata.end());
        std::vector<uint8_t> more;
        int64_t next = krec + 1;
        // Appends the packed parts of the following records until hdr is long enough; next carries
        // over between calls, so no record is read twice. With 50 bytes a record, 108 characters
        // take three records.
        auto fill_to = [&](size_t want) {
            while (hdr.size() < want) {
                if (!read_direct(kunit, next, more) || more.size() < static_cast<size_t>(r.lablen))
                    index_failure(static_cast<int32_t>(next));
                hdr.append(more.begin() + r.lablen, more.end());
                ++next;
            }
        };
        fill_to(108);
        // An X at position 104 marks the longer header form. The first 108 characters must be in
        // hand before that position can be tested.
        if (hdr[104] == 'X') fill_to(110);
        const int hlen = (hdr.size() > 104 && hdr[104] == 'X') ? 110 : 108;
        int32_t ic = 0, mn = 0, lenh = 0;
        // Positions 4 to 6 hold the forecast hour and 7 to 8 the minutes. The header length is
        // five digits from 105 in the longer form, otherwise four from 104.
        if (hdr.size() < static_cast<size_t>(hlen) || !fixed_int(hdr.substr(4, 3), ic) ||
            !fixed_int(hdr.substr(7, 2), mn) ||
            !fixed_int(hlen == 110 ? hdr.substr(105, 5) : hdr.substr(104, 4), lenh) || lenh < 0)
            label_failure(kunit, krec, "index header");
        ifhr = ic;
        mc += mn;
        // Number of index records to skip: a header of 9000 characters with 8000 bytes a record
        // takes 2, so data begins at krec + 2 before the offset is added.
        const int64_t nh = static_cast<int64_t>(lenh) / static_cast<int64_t>(r.nbytes) + 1;
        jrec = krec + nh;
    }
    // Compared only now because the minutes from the index header had to be added first.
    if (mc != expected) period_failure(mc, lab.varb);
    jrec += m.offset;

    // Defaults of the slot.
    r.over2(s.w0, [](float& v) { v = 0.0f; });
    // Must come before the records are read, or it would overwrite what they store in e.
    if (m.tken) r.over3(s.e, [](float& v) { v = kTkeDefault; });

    int missing = 0;
    bool shift = false, have_ppre = false;
    last_time lt{lab.yr, lab.mo, lab.da, lab.hr};  // the first record, until a data record is read
    for (int32_t kk = 0; kk <= nzs; ++kk) {
        // jrec advances in the loop header, so skipped records still move the position on.
        // num_varb must match the file's layout, as each record is found purely by counting.
        for (int32_t n = 1; n <= m.num_varb[kk]; ++n, ++jrec) {
            // The length is checked again for each record because unpacking reads nbytes past the
            // label without a test.
            if (jrec > 2147483647LL || !read_direct(kunit, jrec, r.cdata) ||
                r.cdata.size() < static_cast<size_t>(r.lablen) + r.nbytes) {
                put(funits::kStdout, line("*ERROR* metinp: reading data record in meteo file"));
                put(funits::kStdout, line("KG,KT,KUNIT,KREC,kk,nn,JREC=")
                                         << kg << kt << kunit << krec << kk << n << jrec);
                stop(900);
            }
            const std::string text(r.cdata.begin(), r.cdata.begin() + r.lablen);
            if (!decode_label(text, r.lablen, lab, true)) label_failure(kunit, jrec, "label");
            lt = {lab.yr, lab.mo, lab.da, lab.hr};
            if (lab.ic < 0 || lab.varb == "NULL") {
                // Missing UMOF and VMOF records are passed over without a warning or a count when
                // m.uflx is off.
                if ((lab.varb == "UMOF" || lab.varb == "VMOF") && !m.uflx) continue;
                // A missing record is not unpacked, so its target keeps the default set above or
                // whatever the array held before the call.
                ++missing;
                put(funits::kMessage, line("WARNING metinp: missing data - ") << lab.varb);
                put(funits::kMessage, line("          Time: ")
                                          << lab.yr << lab.mo << lab.da << lab.hr << lab.ic);
                put(funits::kMessage, line("         Level: ") << lab.lv << "   Variable: " << n);
                continue;
            }
            r.jrec = jrec;
            // Some files number the surface as level 1 instead of 0. The first data record settles
            // it for the whole period: with shift on, label levels 1 and 5 become 0 and 4.
            if (kk == 0 && n == 1 && lab.lv == 1) shift = true;
            const int32_t ll = shift ? lab.lv - 1 : lab.lv;
            if (ll <= 0) {
                store_surface(r, lab, m);
                // The WRF set mixes surface identifiers with ALT0, which store_upper handles, so
                // it is matched in both branches.
                if (r.kind.awrf) {
                    match(lab.varb, kFluxVars, have.flux);
                    match(lab.varb, kWrfVars, have.wrf);
                }
            } else if (ll <= nzs) {
                // A level beyond the loaded ones has no place and is not stored.
                store_upper(r, lab, ll, m, have_ppre);
                if (r.kind.awrf) {
                    match(lab.varb, kWrfVars, have.wrf);
                    match(lab.varb, kDeepVars, have.deep);
                    match(lab.varb, kShallVars, have.shall);
                } else if (r.kind.geos) {
                    match(lab.varb, kGeosHgts, have.gh);
                    match(lab.varb, kGeosAtem, have.ga);
                }
            }
        }
    }

    // Completion of the period.
    if (have_ppre) {
        // Added after the loop, so base and perturbation pressure may come in either order in the
        // file.
        for (int32_t k = 1; k <= nzs; ++k)
            for (int32_t j = 1; j <= nys; ++j)
                for (int32_t i = 1; i <= nxs; ++i) s.p(i, j, k) += r.pp(i, j, k);
        check_pressure(r, lt, mc);
    }
    if (r.kind.awrf) {
        fluxflg = all_of(have.flux);
        // Having neither flux field is allowed and leaves fluxflg false; having just one stops the
        // run.
        if (count_of(have.flux) == 1) {
            FreeLine fl = line("metinp: missing one or more fields for mom flux input:");
            flags_and_ids(fl, " haveflux= ", have.flux, " fluxvars= ", kFluxVars);
            put(funits::kZktMessage, fl);
            put(funits::kStdout, fl);
            stop("metinp: missing one or more fields for mom flux input");
        }
        if (!all_of(have.wrf)) {
            FreeLine fl = line("metinp: missing one or more fields for wrf input:");
            flags_and_ids(fl, " havewrf= ", have.wrf, " wrfvars= ", kWrfVars);
            put(funits::kZktMessage, fl);
            put(funits::kStdout, fl);
            stop("metinp: missing one or more fields for wrf input");
        }
        // An incomplete convective set counts as absent and its whole group is zeroed below, so
        // neither a partial set nor values from before the call remain.
        deepflg = all_of(have.deep);
        shallflg = all_of(have.shall);
        auto zero = [](float& v) { v = 0.0f; };
        // Without a TKEN record in this period, tke would otherwise keep what it held before the
        // call.
        if (!m.tkef) r.over3(s.tke, zero);
        if (!deepflg)
            for (const field3<float>* f3 : {&s.cfu1, &s.cfd1, &s.dfu1, &s.dfd1, &s.efu1, &s.efd1})
                r.over3(*f3, zero);
        if (!shallflg)
            for (const field3<float>* f3 : {&s.cfu2, &s.dfu2, &s.efu2}) r.over3(*f3, zero);
        for (int32_t j = 1; j <= nys; ++j)
            for (int32_t i = 1; i <= nxs; ++i) s.mu(i, j) += r.mup(i, j);
    } else if (r.kind.geos) {
        fluxflg = true;
        // The two pairs exclude each other because they share storage: HGTS and ASPH both go to e,
        // AHGT and ATEM both go to x. A mixture would leave arrays of unknown meaning.
        const bool heights = all_of(have.gh) && count_of(have.ga) == 0;
        const bool temps = all_of(have.ga) && count_of(have.gh) == 0;
        if (!heights && !temps) {
            FreeLine fl =
                line("metinp: For GEOS, have neither just all height nor just all avg temp/sphu: ");
            flags_and_ids(fl, " havegh= ", have.gh, " geoshgts= ", kGeosHgts);
            flags_and_ids(fl, " havega= ", have.ga, " geosatem= ", kGeosAtem);
            put(funits::kZktMessage, fl);
            stop("metinp: For GEOS, have neither just all height nor just all avg temp/sphu");
        }
    }
    // Tested after the loop so that each counted gap has already been reported. Twenty missing
    // records still pass; the twenty-first stops the run.
    if (missing > kMaxMissing) {
        put(funits::kMessage, line("*ERROR* metinp: too many missing times - ") << 1);
        put(funits::kMessage, line(" Current version no missing time permitted "));
        stop(900);
    }
    put(funits::kMessage, line(" NOTICE metinp: ") << pad(g.model_id, 4) << kg << krec << nxs
                                                   << nys << lx1 << ly1 << mc << lt.yr << lt.mo
                                                   << lt.da << lt.hr);
}

}  // namespace karv
