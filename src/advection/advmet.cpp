#include "advection/advmet.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "advection/advint.h"
#include "advection/sun.h"
#include "metinput/metinp.h"

namespace karv {

namespace {

float lerp(float a, float b, float tf) { return a + (b - a) * tf; }

// Reads of one grid's fields at a position, per slot or interpolated in time.
struct Reader {
    int32_t kg, k1, k2;
    bool g;
    int32_t nxp, nyp;
    float tf;
    const GridSpot& at;  // the cell of the position the profiles are read at
    // adv2nt of one slot at the spot, and of both interpolated in time.
    float at2(Array<float, 4>& a, int32_t slot) const { return at.at(plane(a, slot, kg)); }
    float t2(Array<float, 4>& a) const { return lerp(at2(a, k1), at2(a, k2), tf); }
    // adv3nt of both slots at the spot, interpolated in time.
    float t3(Array<float, 5>& a, float z) const {
        return lerp(at.at(block(a, k1, kg), z), at.at(block(a, k2, kg), z), tf);
    }
};

}  // namespace

float snap_to_level(float zmix, const Array<float>& zlvls, int32_t nlvl) {
    if (nlvl < 2) return zmix;
    float znew = zlvls(2);
    for (int32_t k = 3; k <= nlvl; ++k)
        if (std::fabs(zlvls(k) - zmix) < std::fabs(znew - zmix)) znew = zlvls(k);
    return znew;
}

namespace {

bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The levels scaled by the mixed-layer depths of recent calls, kept from
// call to call: a slot's depth is often the one of the call before (the
// same nearest grid point) and the levels too. A quotient is reused only
// for the very same bits of level and depth, so it is the one a division
// would give.
struct ScaledLevels {
    std::vector<float> z;  // the levels (z[k - 1] level k) the entries hold
    struct Entry {
        float depth = 0.0f;
        bool held = false;
        std::vector<float> sc;  // sc[k] = z[k - 1] / depth
    } e[2];
    float zmix = 0.0f;
    bool mixed = false;
    std::vector<float> znowsc;  // znowsc[k] = z[k - 1] / zmix

    // Start a call: forget every quotient when the levels are other than
    // those held.
    void levels(const Array<float>& zlvls, int32_t nlvl) {
        const size_t n = static_cast<size_t>(std::max(nlvl, 0));
        if (n > 0) (void)zlvls(nlvl);  // the sanitizer build's check of the last level read
        const float* zl = n > 0 ? &zlvls(1) : nullptr;
        if (z.size() == n && (n == 0 || std::memcmp(z.data(), zl, n * sizeof(float)) == 0)) return;
        z.assign(zl, zl + n);
        e[0].held = e[1].held = mixed = false;
        for (Entry& x : e)
            if (x.sc.size() < n + 1) x.sc.resize(n + 1);
        if (znowsc.size() < n + 1) znowsc.resize(n + 1);
    }
    // The entry holding a depth, or -1.
    int find(float depth) const {
        for (int i = 0; i < 2; ++i)
            if (e[i].held && same_bits(e[i].depth, depth)) return i;
        return -1;
    }
    void scale(int i, float depth) {
        Entry& x = e[i];
        for (size_t k = 1; k <= z.size(); ++k) x.sc[k] = z[k - 1] / depth;
        x.depth = depth;
        x.held = true;
    }
    // The scaled levels of both slots' depths: those held, the others
    // scaled into an entry the other slot does not read.
    std::pair<const float*, const float*> slots(float depth1, float depth2) {
        int i1 = find(depth1), i2 = find(depth2);
        if (i1 < 0) {
            i1 = i2 == 0 ? 1 : 0;
            scale(i1, depth1);
            i2 = find(depth2);
        }
        if (i2 < 0) {
            i2 = i1 == 0 ? 1 : 0;
            scale(i2, depth2);
        }
        return {e[i1].sc.data(), e[i2].sc.data()};
    }
    const float* mixing(float depth) {
        if (!mixed || !same_bits(zmix, depth)) {
            for (size_t k = 1; k <= z.size(); ++k) znowsc[k] = z[k - 1] / depth;
            zmix = depth;
            mixed = true;
        }
        return znowsc.data();
    }
};

// The first level at or above kk whose scaled height is nearest znowsc,
// stepping up while the next level is nearer (each distance found once).
int32_t nearest_from(const float* sc, int32_t kk, int32_t nlvl, float znowsc) {
    if (kk >= nlvl) return kk;
    float here = std::fabs(sc[kk] - znowsc);
    while (kk < nlvl) {
        const float next = std::fabs(sc[kk + 1] - znowsc);
        if (!(here > next)) break;
        here = next;
        ++kk;
    }
    return kk;
}

}  // namespace

void match_turbulence(float zmix, float zmlk1, float zmlk2, float tf, const Array<float>& zlvls, int32_t nlvl,
                      const Array<float>& tlk1, const Array<float>& tlk2, const Array<float>& sigwk1,
                      const Array<float>& sigwk2, Array<bset>& metz, bool prev) {
    // The searches below compare the scaled levels again and again; each
    // quotient is found once, and kept for the calls after.
    thread_local ScaledLevels cache;
    cache.levels(zlvls, nlvl);
    // sc1[k] = zlvls(k) / zmlk1, sc2[k] = zlvls(k) / zmlk2, znowsc[k] = zlvls(k) / zmix.
    const auto [sc1, sc2] = cache.slots(zmlk1, zmlk2);
    const float* const znowsc = cache.mixing(zmix);
    int32_t kk1 = 1, kk2 = 1;
    for (int32_t k = 1; k <= nlvl; ++k) {
        kk1 = nearest_from(sc1, kk1, nlvl, znowsc[k]);
        kk2 = nearest_from(sc2, kk2, nlvl, znowsc[k]);
        const float sw = lerp(sigwk1(kk1), sigwk2(kk2), tf);
        const float tl = lerp(tlk1(kk1), tlk2(kk2), tf);
        if (prev) {
            metz(k).sigwprev = sw;
            metz(k).tlprev = tl;
        } else {
            metz(k).sigw = sw;
            metz(k).tl = tl;
        }
    }
}

void advmet(Array<bset>& metz, aset& meto, bool back, bool vmix, bool cdep, bool rdep, bool /*traj*/, float xpi,
            float ypi, int32_t jet, const int32_t (&mtime)[2], int32_t kcycle, int32_t nlvl,
            const int32_t (&fhour)[2], int32_t& ifhr, int32_t k1, int32_t k2, metval_t& mv, int32_t kg,
            const mset& dr, bool global, int32_t nxp, int32_t nyp, bool ramsflg, bool ecmflg, bool awrfflg,
            bool fluxflg, int32_t vcoord, const AdvNeeds& needs) {
    // RAMS values are read at grid points (the winds excepted).
    const float xp = ramsflg ? std::round(xpi) : xpi;
    const float yp = ramsflg ? std::round(ypi) : ypi;
    const float span = static_cast<float>(std::abs(mtime[1] - mtime[0]));
    const float tf = static_cast<float>(std::abs(jet - mtime[0])) / span;
    ifhr = static_cast<int32_t>(std::lround(static_cast<float>(fhour[1] - fhour[0]) * tf + static_cast<float>(fhour[0])));
    // Each position's cell is found once for every array and both slots.
    static ColumnCache cols;
    cols.begin(nlvl);
    auto spot = [&](float x, float y) { return GridSpot(x, y, global, nxp, nyp, mv.u.extent(0), mv.u.extent(1)); };
    const GridSpot sp = spot(xp, yp);
    const Reader r{kg, k1, k2, global, nxp, nyp, tf, sp};

    // Nearest grid point, kept within the arrays.
    int64_t ii = std::lround(xp), jj = std::lround(yp);
    if (global) {
        if (ii > nxp) ii = 1;
        if (ii < 1) ii = nxp;
        jj = std::min<int64_t>(std::max<int64_t>(jj, 1), nyp);
    }
    ii = std::min<int64_t>(std::max<int64_t>(ii, 1), mv.gx.extent(0));
    jj = std::min<int64_t>(std::max<int64_t>(jj, 1), mv.gx.extent(1));
    const float fnlvl = static_cast<float>(nlvl);
    const float zk = std::min(std::max(meto.zndx, 1.0f), fnlvl);

    meto.gdisx = mv.gx(ii, jj, kg);
    meto.gdisy = mv.gy(ii, jj, kg);
    meto.aero = mv.z0(ii, jj, kg);
    meto.land = mv.lu(ii, jj, kg);
    meto.zter = sp.at(plane(mv.zt, kg));
    float mu1 = 0.0f, mu2 = 0.0f;
    if (vcoord == 2) {
        mu1 = r.at2(mv.mu, k1);
        mu2 = r.at2(mv.mu, k2);
        meto.munext = lerp(mu1, mu2, tf);
    }
    meto.shtf = r.t2(mv.hf);
    meto.lhtf = r.t2(mv.lf);
    meto.tcld = dr.tclf ? r.t2(mv.tc) : -99.0f;
    meto.solw = dr.slmf ? r.t2(mv.sm) : -99.0f;
    meto.lcld = dr.lclf ? r.t2(mv.lc) : -99.0f;

    // The slot of winds that are means over the data interval: the later
    // data time, slot k1 backward and k2 forward.
    const int32_t klate = back ? k1 : k2;
    if (vmix) {
        meto.umix = r.t3(mv.h, zk);
        meto.vmix = r.t3(mv.e, zk);
        float zh = ramsflg ? std::trunc(zk) + 1.0f : zk;
        zh = std::min(std::max(zh, 1.0f), fnlvl);
        meto.hmix = r.t3(mv.hm, zh);
        const float xl = std::trunc(xp), yl = std::trunc(yp);
        // The columns of every level, each interpolated once: one slot, or
        // both slots for a value interpolated in time.
        struct Col {
            const float* c[2] = {nullptr, nullptr};
            float at(int32_t k) const { return c[0][k - 1]; }
        };
        auto one = [&](Array<float, 5>& a, int32_t slot, const GridSpot& at) {
            return Col{{cols.column(at, block(a, slot, kg)), nullptr}};
        };
        auto both = [&](Array<float, 5>& a, const GridSpot& at) {
            const auto [c1, c2] = cols.columns(at, block(a, k1, kg), block(a, k2, kg));
            return Col{{c1, c2}};
        };
        auto t3 = [&](const Col& c, int32_t k) { return lerp(c.c[0][k - 1], c.c[1][k - 1], tf); };
        // Pressure, temperature and humidity for a caller, deposition or
        // radiation that reads them, the vertical mixing for puffs.
        const bool thermo = needs.end_thermo || cdep || rdep || (dr.radf && !dr.dswf);
        const Col cx = needs.wmix ? both(mv.x, sp) : Col{};
        const Col cp = thermo ? both(mv.p, sp) : Col{}, cq = thermo ? both(mv.q, sp) : Col{};
        const Col cd = both(mv.d, sp);
        const Col cd1{{cd.c[0], nullptr}}, cd2{{cd.c[1], nullptr}};
        const Col cm = both(mv.dmass, spot(xl, yl));
        const Col cm1{{cm.c[0], nullptr}}, cm2{{cm.c[1], nullptr}};
        Col cu, cv, cdn, calt, ca;
        if (ramsflg) {
            cdn = klate == k1 ? cd1 : cd2;
            cu = one(mv.u, klate, spot(xpi, yp));
            cv = one(mv.v, klate, spot(xp, ypi));
        } else if (fluxflg) {
            cu = one(mv.u, klate, spot(xp + stagger.sux, yp + stagger.suy));
            cv = one(mv.v, klate, spot(xp + stagger.svx, yp + stagger.svy));
        } else if (awrfflg) {
            cu = both(mv.u, spot(xp + stagger.sux, yp + stagger.suy));
            cv = both(mv.v, spot(xp + stagger.svx, yp + stagger.svy));
        } else {
            cu = both(mv.u, sp);
            cv = both(mv.v, sp);
        }
        if (awrfflg && vcoord == 2) calt = both(mv.tlrams, sp);
        if (cdep) ca = both(mv.a, sp);
        for (int32_t k = 1; k <= nlvl; ++k) {
            bset& mz = metz(k);
            if (needs.wmix) mz.wmix = t3(cx, k);
            if (ramsflg) {
                // Staggered winds stored times the density: u along the row,
                // v along the column, divided by the same slot's density.
                const float dn = cdn.at(k);
                mz.uunext = cu.at(k) / dn;
                mz.vvnext = cv.at(k) / dn;
            } else if (fluxflg) {
                mz.uunext = cu.at(k);
                mz.vvnext = cv.at(k);
            } else {
                mz.uunext = t3(cu, k);
                mz.vvnext = t3(cv, k);
            }
            if (awrfflg && vcoord == 2) mz.alt0next = t3(calt, k);
            const float dens1 = cd1.at(k), dens2 = cd2.at(k);
            mz.dens = lerp(dens1, dens2, tf);

            const float dm1 = cm1.at(k), dm2 = cm2.at(k);
            float dmass = ((!ramsflg && !fluxflg) || ecmflg) ? lerp(dm1, dm2, tf) : (back ? dm1 : dm2);
            // The tendency here is over the magnitude of the interval, where
            // the start of the step divides by the signed one; with the
            // negation below the two come out with opposite signs in a
            // backward run. Both are kept as the budget defines them.
            if (vcoord == 1) dmass += ((dens2 - dens1) / ((dens1 + dens2) * 0.5f)) / span;
            else if (vcoord == 2) dmass += ((mu2 - mu1) / ((mu1 + mu2) * 0.5f)) / span;
            mz.dmassnext = back ? -dmass : dmass;

            if (!thermo) continue;
            mz.pres = t3(cp, k);
            mz.temp = ((mz.pres * 100.0f) / mz.dens) / 287.04f;
            mz.rhfr = t3(cq, k);
            if (cdep) {
                mz.temp = t3(ca, k);
                mz.dens = (100.0f * mz.pres) / (mz.temp * 287.04f);
            }
        }
    }

    // Surface-layer values for deposition and plume rise: filled in every
    // call, since the plume rise of a heat release reads them whether or
    // not resistance deposition is on.
    {
        const float a = r.t2(mv.uf) * mv.gx(ii, jj, kg) / 60.0f;
        const float b = r.t2(mv.vf) * mv.gy(ii, jj, kg) / 60.0f;
        meto.ustr = std::sqrt(a * a + b * b);
        meto.psi = r.t2(mv.sf);
        meto.ssp = r.t2(mv.ss);
        const float u0 = r.t2(mv.u0), v0 = r.t2(mv.v0);
        meto.ubar = std::sqrt(u0 * u0 + v0 * v0);
        meto.mixd = r.t2(mv.zi);
    }

    // Downward shortwave flux.
    if (dr.radf || rdep) {
        if (dr.dswf) {
            const float s1 = r.at2(mv.ds, k1), s2 = r.at2(mv.ds, k2);
            const float dmt = static_cast<float>(mtime[1] - mtime[0]);
            // The slot times recovered from tf in single precision.
            const int32_t jet1 = static_cast<int32_t>(static_cast<float>(jet) - tf * dmt);
            const int32_t jet2 = static_cast<int32_t>((1.0f - tf) * dmt + static_cast<float>(jet));
            const int32_t jetdel = std::abs(jet1 - jet2), jetmax = std::max(jet1, jet2);
            float swfc = 0.0f, swfc1 = 0.0f;
            sunave(jetmax, jetdel, meto.plat, meto.plon, swfc);
            sunclr(jet, meto.plat, meto.plon, swfc1);
            // Only ECMWF fluxes are means over the interval.
            if (!ecmflg) swfc = swfc1;
            auto ratio = [&](float s) {
                return (swfc > 0.0f && static_cast<double>(s) < 10.0 * static_cast<double>(swfc)) ? s / swfc : -1.0f;
            };
            const float rr = (jet1 > jet2) ? ratio(s1) : ratio(s2);
            meto.dswf = rr < 0.0f ? 0.0f : rr * swfc1;
        } else {
            float ea = 0.0f, sea = 0.0f, tr = 0.0f;
            sunang(jet, meto.plat, meto.plon, ea, sea);
            Array<float> qq(std::max(nlvl, 1));
            for (int32_t k = 1; k <= nlvl; ++k) qq(k) = metz(k).rhfr;
            sunflx(nlvl, sea, qq, meto.dswf, tr);
        }
    } else {
        meto.dswf = -999.0f;
    }

    // Precipitation from the accumulation buckets. The formulas take the
    // slots as they are: in a backward run slot k1 holds the later time, so
    // a growing bucket gives no rain there; kept as the data define the
    // buckets. A period of 0 means no accumulation (and no reset).
    const bool emptied = kcycle != 0 && (fhour[0] * 60) % std::abs(kcycle) == 0;
    {
        float r1 = r.at2(mv.rt, k1);
        const float r2 = r.at2(mv.rt, k2);
        if (kcycle > 0) {
            if (emptied) r1 = 0.0f;
            meto.rain = std::max((r2 - r1) / span, 0.0f);
        } else if (kcycle < 0) {
            meto.rain = std::max(emptied ? r2 : 2.0f * r2 - r1, 0.0f);
        } else {
            meto.rain = 0.0f;
        }
    }
    meto.crai = -0.9f;
    if (dr.cflg) {
        float c1 = r.at2(mv.rc, k1);
        const float c2 = r.at2(mv.rc, k2);
        if (kcycle > 0) {
            if (emptied) c1 = 0.0f;
            meto.crai = std::max((c2 - c1) / span, 0.0f);
        } else if (ecmflg) {
            meto.crai = 60.0f * lerp(c1, c2, tf);
        }
    }
}

void advmetgrell(Array<bset>& metz, float x, float y, metval_t& mv, int32_t slot, int32_t kg, int32_t nlvl,
                 bool global, int32_t nxp, int32_t nyp) {
    const float xn = std::round(x), yn = std::round(y);
    auto at = [&](Array<float, 5>& a, int32_t k) {
        float s = 0.0f;
        adv3nt(block(a, slot, kg), xn, yn, static_cast<float>(k), s, global, nxp, nyp);
        return s;
    };
    for (int32_t k = 1; k <= nlvl; ++k) {
        bset& z = metz(k);
        z.cfxup1 = at(mv.cfxup1, k);
        z.cfxup2 = at(mv.cfxup2, k);
        z.cfxdn1 = at(mv.cfxdn1, k);
        z.dfxup1 = at(mv.dfxup1, k);
        z.dfxup2 = at(mv.dfxup2, k);
        z.efxup1 = at(mv.efxup1, k);
        z.efxup2 = at(mv.efxup2, k);
        z.dfxdn1 = at(mv.dfxdn1, k);
        z.efxdn1 = at(mv.efxdn1, k);
        z.tken = at(mv.tke, k);
    }
}

}  // namespace karv
