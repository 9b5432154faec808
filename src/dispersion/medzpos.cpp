#include "dispersion/medzpos.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "common/stop.h"

namespace karv {

// Partition sort on the index array, after Singleton: the larger part of each
// partition stays pending, short ranges are finished by insertion (except
// those that begin at the first position, which are partitioned to the end).
void quicksort(int32_t n, const float* x, int32_t* ind) {
    if (n < 1) return;
    // 1-based views: the key at position p is x(ind(p)).
    auto key = [&](int32_t p) { return x[ind[p - 1] - 1]; };
    auto swap = [&](int32_t a, int32_t b) { std::swap(ind[a - 1], ind[b - 1]); };
    for (int32_t k = 1; k <= n; ++k) ind[k - 1] = k;
    // The pending store grows with log2(n) at most; 64 entries serve any count.
    std::array<int32_t, 64> il{}, iu{};
    int32_t m = 1, i = 1, j = n;
    float r = 0.375f;
    enum { fresh, partition, shortrange } next = fresh;
    for (;;) {
        if (next == fresh) {
            if (i == j) goto pop;
            if (r <= 0.5898437f)
                r = r + 0.0390625f;
            else
                r = r - 0.21875f;
            next = partition;
        }
        if (next == partition) {
            const int32_t ij = static_cast<int32_t>(static_cast<float>(i) + static_cast<float>(j - i) * r);
            float t = key(ij);
            if (key(i) > t) {
                swap(i, ij);
                t = key(ij);
            }
            if (key(j) < t) {
                swap(ij, j);
                t = key(ij);
                if (key(i) > t) {
                    swap(i, ij);
                    t = key(ij);
                }
            }
            int32_t l = j, k = i;
            for (;;) {
                do --l; while (key(l) > t);
                do ++k; while (key(k) < t);
                if (k > l) break;
                swap(k, l);
            }
            if (l - i > j - k) {
                il[m - 1] = i;
                iu[m - 1] = l;
                i = k;
            } else {
                il[m - 1] = k;
                iu[m - 1] = j;
                j = l;
            }
            ++m;
            next = shortrange;
        }
        // A current range: partition it again while long, else finish it.
        if (j - i > 10) {
            next = partition;
            continue;
        }
        if (i == 1) {
            next = fresh;
            continue;
        }
        // Straight insertion; the entry at i - 1 bounds the scan.
        for (int32_t p = i; p < j; ++p) {
            if (key(p + 1) < key(p)) {
                const int32_t moving = ind[p];
                const float tk = x[moving - 1];
                int32_t q = p;
                do {
                    ind[q] = ind[q - 1];
                    --q;
                } while (q >= 1 && tk < key(q));
                ind[q] = moving;
            }
        }
    pop:
        --m;
        if (m == 0) return;
        i = il[m - 1];
        j = iu[m - 1];
        next = shortrange;
    }
}

namespace {

// The mean of the sorted positions ipos1..ipos2 of each selected pollutant;
// pick gives the two positions for a count of particles.
template <typename Pick>
void percentile_table(const Particles& part, const Array<int32_t>& dyn_veg, Array<float>& medzpos,
                      int32_t kpm, int32_t numtyp, const char* stoptext, Pick pick) {
    for (int32_t jt = 1; jt <= numtyp; ++jt) medzpos(jt) = 0.0f;
    std::vector<float> zpostyp;
    std::vector<int32_t> ipostyp;
    zpostyp.reserve(static_cast<size_t>(std::max(kpm, 0)));
    for (int32_t jtyp = 1; jtyp <= numtyp; ++jtyp) {
        if (!dyn_veg(jtyp)) continue;
        zpostyp.clear();
        for (int32_t kp = 1; kp <= kpm; ++kp)
            if (part.pgrd(kp) != 0 && part.ptyp(kp) == jtyp && part.hdwp(kp) != 6)
                zpostyp.push_back(part.zpos(kp));
        const int32_t kpmtyp = static_cast<int32_t>(zpostyp.size());
        if (kpmtyp == 0) continue;
        ipostyp.resize(zpostyp.size());
        quicksort(kpmtyp, zpostyp.data(), ipostyp.data());
        int32_t ipos1 = 0, ipos2 = 0;
        float xpos = 0.0f;
        pick(kpmtyp, ipos1, ipos2, xpos);
        ipos1 = std::clamp(ipos1, 1, kpmtyp);
        ipos2 = std::clamp(ipos2, 1, kpmtyp);
        if (ipos1 > ipos2 || ipos2 - ipos1 + 1 > 2) stop(std::string(stoptext));
        const float a = zpostyp[static_cast<size_t>(ipostyp[ipos1 - 1] - 1)];
        const float b = zpostyp[static_cast<size_t>(ipostyp[ipos2 - 1] - 1)];
        medzpos(jtyp) = ipos1 == ipos2 ? a : (a + b) / 2.0f;
    }
}

}  // namespace

void compute_pctzpos(const Particles& part, const Array<int32_t>& dyn_veg, Array<float>& medzpos,
                     int32_t kpm, int32_t numtyp, int32_t pct) {
    percentile_table(part, dyn_veg, medzpos, kpm, numtyp,
                     "internal logic error in compute_pctzpos, nmed <1 or >2",
                     [pct](int32_t n, int32_t& i1, int32_t& i2, float& xpos) {
                         // The product in whole numbers, then divided in single precision.
                         xpos = static_cast<float>(static_cast<int64_t>(n - 1) * pct) / 100.0f;
                         i1 = static_cast<int32_t>(xpos) + 1;
                         i2 = static_cast<int32_t>(xpos + 0.5f) + 1;
                     });
}

void compute_medzpos(const Particles& part, const Array<int32_t>& dyn_veg, Array<float>& medzpos,
                     int32_t kpm, int32_t numtyp) {
    percentile_table(part, dyn_veg, medzpos, kpm, numtyp,
                     "internal logic error in compute_medzpos, nmed <1 or >2",
                     [](int32_t n, int32_t& i1, int32_t& i2, float&) {
                         i1 = (n + 1) / 2;
                         i2 = (n + 2) / 2;
                     });
}

}  // namespace karv
