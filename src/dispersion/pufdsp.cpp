/*
 * Grows puffs through a time step, thins out the element arrays and turns mixed-mode elements into
 * plain puffs or particles. All of this works in place on the 1-based arrays of Particles up to
 * kpm. pufdsp widens sigh first; for modes 1 and 2 it then takes a sub-step from puff_substep and
 * moves the top and bottom of the puff with the mixing found at each edge. pufdel shifts kept
 * elements forward, so an index held across the call may name another element afterwards. parpuf
 * and pufpar are the two directions of one age test.
 */
#include "dispersion/pufdsp.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>

#include "common/metval.h"
#include "common/stop.h"
#include "common/streams.h"
#include "metinput/levels.h"
#include "metinput/metinp.h"

namespace karv {

namespace {

// Level of a fractional level index, the index limited to 1..nlvl before
// the conversion (a NaN index gives level 1).
int32_t level_of(float zx, int32_t nlvl, bool nearest) {
    // The comparison is negated so that NaN fails it and becomes 1 before the integer conversion.
    // With nlvl 10, index 3.7 gives level 3, or 4 when nearest is set, and 12.2 gives 10.
    float z = zx;
    if (!(z >= 1.0f)) z = 1.0f;
    if (z > static_cast<float>(nlvl)) z = static_cast<float>(nlvl);
    const int32_t k = nearest ? static_cast<int32_t>(std::lround(z)) : static_cast<int32_t>(z);
    return std::clamp(k, 1, std::max(nlvl, 1));
}

void convert_by_age(Particles& part, int32_t conage, bool to_puff) {
    int32_t n = 0;
    for (int32_t i = 1; i <= part.kpm; ++i) {
        const int32_t m = part.hdwp(i);
        const bool mixed = to_puff ? (m == 103 || m == 104) : (m == 130 || m == 140);
        if (!mixed) continue;
        if (part.page(i) >= conage) {
            part.sigu(i) = 0.0f;
            part.sigv(i) = 0.0f;
            part.sigw(i) = 0.0f;
            // The remainder drops the hundreds, 103 to 3 and 104 to 4. sigh is left alone, so a
            // new puff keeps the horizontal spread it has reached.
            part.hdwp(i) = to_puff ? m % 100 : 0;
        } else {
            ++n;
        }
    }
    if (n > 0) {
        if (to_puff)
            write_if_open(funits::kMessage,
                          message_line(" NOTICE parpuf: ") << n << " unconverted particles");
        else
            write_if_open(funits::kMessage,
                          message_line(" NOTICE pufpar: ") << n << " unconverted puffs");
    }
}

}  // namespace

void puff_substep(float dt, float limit, float& delt, int32_t& knum) {
    // dt first, so that a limit that is not a number leaves dt.
    const float s = std::min(dt, limit);
    // The search for a divisor ends at 1 at the latest. With dt 60 and limit 7.6 it starts at 8; 8
    // and 7 leave remainders, 6 divides, so delt is 6 and knum 10.
    delt = static_cast<float>(std::max<long>(std::lround(s), 1L));
    const int32_t idt = static_cast<int32_t>(dt);
    while (static_cast<int32_t>(delt) > 1 && idt % static_cast<int32_t>(delt) != 0) delt -= 1.0f;
    knum = static_cast<int32_t>(std::lround(dt / delt));
}

void pufdsp(int32_t kpuff, const aset& meto, float dtm, float zmdl, float zsfc, int32_t nlvl,
            const Array<bset>& metz, const Array<float>& zsg, Particles& part, int32_t kp,
            int32_t vcoord) {
    const int32_t m = acting_mode(part.hdwp(kp));
    if (m == 0 || m == 5 || m == 6 || part.page(kp) < 0) return;

    // Minutes become seconds, and the absolute value makes puffs grow when dtm is negative too.
    const float dt = std::fabs(dtm * 60.0f);
    const float su = std::sqrt(meto.umix + meto.vmix);

    // Horizontal growth: linear, or with a factor that falls with age.
    float& sigh = part.sigh(kp);
    if (kpuff == 0) {
        sigh = sigh + su * 1.414f * dt;
    } else {
        const float age = static_cast<float>(part.page(kp)) * 60.0f;
        float d = 1.414f;
        if (age > 0.0f) {
            // The floor joins the root without a jump: an age of twice hscale gives e = 0.25,
            // whose root is 0.5.
            const float e = 0.5f * stblen.hscale / age;
            d = e > 0.25f ? std::sqrt(e) : 0.5f;
        }
        sigh = sigh + su * d * dt;
    }

    if (m != 1 && m != 2) return;
    if (vcoord != 1) {
        const std::string text = "ERROR pufdsp: only vcoord=1 supported";
        write_line(funits::kStdout, text);
        stop(text);
    }

    // Sub-steps short enough for the largest vertical variance to cross
    // about a third of the lowest layer.
    const float depth = zmdl - zsfc;
    const float delz = nlvl >= 2 ? depth * (zsg(1) - zsg(2)) : depth * (1.0f - zsg(1));
    float wmax = -FLT_MAX;
    for (int32_t k = 1; k <= nlvl; ++k) wmax = std::max(wmax, metz(k).wmix);
    const float vscale = stblen.vscale;
    const float limit = 0.125f * delz * delz / wmax / vscale;
    float delt = 0.0f;
    int32_t knum = 0;
    puff_substep(dt, limit, delt, knum);
    // A dt of 0 gives delt 1 and knum 0, which leaves the top hat unchanged.
    if (knum < 1) return;

    float& zpos = part.zpos(kp);
    float& sigw = part.sigw(kp);
    const float depth2 = depth * depth;
    for (int32_t n = 1; n <= knum; ++n) {
        // The top hat spans st (its top) to sb (its bottom).
        const float st = std::max(zpos - 1.54f * sigw, 0.0f);
        const float sb = std::min(zpos + 1.54f * sigw, 1.0f);
        float zxb = 0.0f, zxt = 0.0f;
        ind_zsg(zmdl, zsg, nlvl, sb, zxb, zztokk.aa, zztokk.bb, zztokk.cc, vcoord);
        ind_zsg(zmdl, zsg, nlvl, st, zxt, zztokk.aa, zztokk.bb, zztokk.cc, vcoord);
        const int32_t kb = level_of(zxb, nlvl, false);
        const int32_t kt = level_of(zxt, nlvl, true);
        const float wt = metz(kt).wmix, wb = metz(kb).wmix;
        // Variances add, so the mixing term joins the old square under the root. Both edges start
        // from the same old sigw, which is replaced after both are known.
        const float vt = std::sqrt(2.0f * wt * wt * vscale * delt / depth2 + sigw * sigw);
        const float vb = std::sqrt(2.0f * wb * wb * vscale * delt / depth2 + sigw * sigw);
        const float nb = std::min(zpos + 1.54f * vb, 1.0f);
        // Edges are held between the ground (1) and the top level, then centre and spread are
        // rebuilt from them. With zpos 0.95 and vt = vb = 0.05 the edges are 0.873 and 1 (cut from
        // 1.027), so zpos becomes 0.9365 and sigw about 0.041.
        const float nt = std::max(zpos - 1.54f * vt, zsg(nlvl));
        zpos = (nt + nb) / 2.0f;
        sigw = (nb - nt) / 1.54f / 2.0f;
    }
}

void pufdel(Particles& part, int32_t khmax, float fmass) {
    const int64_t nd = part.mass.extent(0);
    int32_t j = 0;
    for (int32_t i = 1; i <= part.kpm; ++i) {
        if (part.pgrd(i) == 0) continue;
        // Integer division counts full hours: with khmax 2 an age of 119 minutes stays and 120
        // goes.
        if (std::abs(part.page(i)) / 60 >= khmax) continue;
        if (part.hdwp(i) != 6) {
            float total = 0.0f;
            for (int64_t m = 1; m <= nd; ++m) total += part.mass(m, i);
            if (!(total > fmass)) continue;
        }
        ++j;
        // j never exceeds i, so copying forward overwrites no element still to be examined.
        if (j != i) {
            part.xpos(j) = part.xpos(i);
            part.ypos(j) = part.ypos(i);
            part.zpos(j) = part.zpos(i);
            part.sigh(j) = part.sigh(i);
            part.sigu(j) = part.sigu(i);
            part.sigv(j) = part.sigv(i);
            part.sigw(j) = part.sigw(i);
            part.hdwp(j) = part.hdwp(i);
            part.page(j) = part.page(i);
            part.ptyp(j) = part.ptyp(i);
            part.pgrd(j) = part.pgrd(i);
            for (int64_t m = 1; m <= nd; ++m) part.mass(m, j) = part.mass(m, i);
        }
        part.nsort(j) = j;
    }
    part.kpm = j;
}

void parpuf(Particles& part, int32_t conage) { convert_by_age(part, conage, true); }

void pufpar(Particles& part, int32_t conage) { convert_by_age(part, conage, false); }

}  // namespace karv
