/*
 * Runs one advection step by packing the arguments into an AdvCall and passing it through the
 * load, start, integrate, new-position and finish sections in that order. Results reach the caller
 * through the references held in the AdvCall. A section that ends the element sets c.ended, and
 * the call returns before the next one. The work profiles are borrowed from a static store for the
 * length of the call.
 */
#include "advection/advpnt.h"

#include "advection/advsections.h"

#include <utility>

namespace karv {

advpnt_state advkeep;

namespace {

// The call's work profiles, kept from call to call so that a call does not
// allocate them again: lent to the call and taken back on every way out.
struct WorkProfiles {
    Array<float> tlk1, tlk2, sigwk1, sigwk2, zlvls, zfull, tmp_alt0;
    void swap_with(AdvCall& c) {
        std::swap(tlk1, c.tlk1);
        std::swap(tlk2, c.tlk2);
        std::swap(sigwk1, c.sigwk1);
        std::swap(sigwk2, c.sigwk2);
        std::swap(zlvls, c.zlvls);
        std::swap(zfull, c.zfull);
        std::swap(tmp_alt0, c.tmp_alt0);
    }
};

struct Lent {
    WorkProfiles& w;
    AdvCall& c;
    // Swapping the same pairs twice restores both sides, so constructor and destructor share one
    // function.
    Lent(WorkProfiles& keep, AdvCall& call) : w(keep), c(call) { w.swap_with(c); }
    ~Lent() { w.swap_with(c); }
    // A copy would swap a second time on destruction and leave the profiles on the wrong side.
    Lent(const Lent&) = delete;
    Lent& operator=(const Lent&) = delete;
};

}  // namespace

void advpnt(Array<bset>& metz, aset& meto, bool back, bool vmix, bool cdep, bool rdep, bool traj,
            int32_t ksfc, float tkerd, float tkern, int32_t hdwp, float& xp, float& yp, float& zp,
            int32_t jet, float dt, float tratio, int32_t& kg, int32_t& kt, int32_t ngrd,
            int32_t ntim, const Array<float>& zsg, int32_t nlvl, const Array<float>& zsg_full,
            const Array<float>& dzsg_full, float zmdl, int32_t kvel, int32_t kmixd, int32_t kmix0,
            float& ubar, int32_t& ifhr, int32_t& kret, const Array<cset>& conc, float& wwout,
            int32_t zicontroltf, int32_t nhrszi, const Array<float>& zipresc, float& convdur1,
            int32_t iconvect, bool ramsflg, bool ecmflg, float& xposprev, float& yposprev,
            int32_t vcoord, const AdvNeeds& needs) {
    // The values follow the declaration order of AdvCall, so a member added among the arguments
    // there must be added here at the same place.
    AdvCall c{metz,      meto,    back,     vmix,     cdep,     rdep,       traj,     ksfc,
              tkerd,     tkern,   hdwp,     xp,       yp,       zp,         jet,      dt,
              tratio,    kg,      kt,       ngrd,     ntim,     zsg,        nlvl,     zsg_full,
              dzsg_full, zmdl,    kvel,     kmixd,    kmix0,    ubar,       ifhr,     kret,
              conc,      wwout,   zicontroltf, nhrszi, zipresc, convdur1,   iconvect, ramsflg,
              ecmflg,    xposprev, yposprev, vcoord};
    c.needs = needs;
    static WorkProfiles keep;
    // Declared after c and so destroyed before it: the profiles go back while c still exists, on
    // the early returns too.
    const Lent lent(keep, c);
    advpnt_load(c);
    if (c.ended) return;
    advpnt_start(c);
    if (c.ended) return;
    advpnt_integrate(c);
    if (c.ended) return;
    advpnt_newpos(c);
    if (c.ended) return;
    advpnt_finish(c);
}

}  // namespace karv
