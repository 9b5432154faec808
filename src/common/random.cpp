#include "common/random.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace karv {

namespace {
RandomState rs;
}  // namespace

RandomState& random_sequence() { return rs; }

float ran3(const int32_t& idumi) { return rs.ran3(idumi); }

float gasdev(const int32_t& idum, const float& sigma) { return rs.gasdev(idum, sigma); }

void random_reset() { rs = RandomState{}; }

float LocalRandom::gasdev_refill(int32_t idum, float sigma) {
    if (idum < 0 || s_.iff == 0) {
        // Every draw may seed the table: one by one, from the position.
        undo_ahead();
        return s_.gasdev(idum, sigma);
    }
    refill();
    return take_pair(sigma);
}

float LocalRandom::ran3_reseeding(int32_t idumi) {
    undo_ahead();
    return s_.ran3(idumi);
}

void LocalRandom::undo_ahead() {
    // The table was seeded and drawn from before any draw was made ahead, so
    // undoing never goes back past the first draw after a seed (the position
    // stays in 1..55).
    for (int k = tail_; k-- > head_;) {
        s_.ma[s_.inext] = old_[k];
        if (--s_.inext == 0) s_.inext = 55;
        if (--s_.inextp == 0) s_.inextp = 55;
    }
    head_ = tail_ = scan_ = 0;
    untaken_ = 0;
}

void LocalRandom::draw_ahead(int end) {
    // Held in locals: the table's stores could otherwise alias them.
    int32_t* ma = s_.ma;
    int32_t in = s_.inext, inp = s_.inextp;
    // Four draws at once need them 31 apart (as seeding sets them): then
    // none of the four reads a value another of them writes.
    const bool four = (inp - in + 55) % 55 == 31;
    int t = tail_;
    while (t < end) {
        // A run of draws in which neither position wraps.
        if (in == 55) in = 0;
        if (inp == 55) inp = 0;
        const int run = std::min({end - t, 55 - in, 55 - inp});
        int k = 0;
#ifdef __SSE2__
        if (four) {
            const __m128i big = _mm_set1_epi32(RandomState::kMbig);
            const __m128 scale = _mm_set1_ps(1.0e-9f);
            for (; k + 4 <= run; k += 4) {
                auto* at = reinterpret_cast<__m128i*>(ma + in + 1 + k);
                const __m128i overwritten = _mm_loadu_si128(at);
                const __m128i behind = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ma + inp + 1 + k));
                __m128i mj = _mm_sub_epi32(overwritten, behind);
                mj = _mm_add_epi32(mj, _mm_and_si128(_mm_srai_epi32(mj, 31), big));
                _mm_storeu_si128(at, mj);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(old_ + t + k), overwritten);
                _mm_storeu_ps(u_ + t + k, _mm_mul_ps(_mm_cvtepi32_ps(mj), scale));
            }
        }
#else
        (void)four;
#endif
        for (; k < run; ++k) {
            const int32_t overwritten = ma[in + 1 + k];
            int32_t mj = overwritten - ma[inp + 1 + k];
            if (mj < 0) mj += RandomState::kMbig;
            ma[in + 1 + k] = mj;
            old_[t + k] = overwritten;
            u_[t + k] = static_cast<float>(mj) * 1.0e-9f;
        }
        in += run;
        inp += run;
        t += run;
    }
    s_.inext = in;
    s_.inextp = inp;
    tail_ = t;
}

void LocalRandom::refill() {
    alignas(16) float v1[kBatch], v2[kBatch], rsq[kBatch], lg[kBatch];
    uint32_t accepted = 0;
    for (;;) {
        // The queue from the position on moves to its start.
        if (head_ > 0) {
            const int left = tail_ - head_;
            for (int k = 0; k < left; ++k) {
                u_[k] = u_[head_ + k];
                old_[k] = old_[head_ + k];
            }
            scan_ -= head_;
            tail_ = left;
            head_ = 0;
        }
        draw_ahead(scan_ + 2 * kBatch);
        // The candidates' v1, v2 and rsq, and which are accepted.
        const float* u = u_ + scan_;
#ifdef __SSE2__
        const __m128 one = _mm_set1_ps(1.0f), two = _mm_set1_ps(2.0f), zero = _mm_setzero_ps();
        for (int j = 0; j < kBatch; j += 4) {
            const __m128 a = _mm_loadu_ps(u + 2 * j), b = _mm_loadu_ps(u + 2 * j + 4);
            const __m128 x = _mm_sub_ps(_mm_mul_ps(two, _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0))), one);
            const __m128 y = _mm_sub_ps(_mm_mul_ps(two, _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1))), one);
            const __m128 r = _mm_add_ps(_mm_mul_ps(x, x), _mm_mul_ps(y, y));
            const int rejected = _mm_movemask_ps(_mm_or_ps(_mm_cmpge_ps(r, one), _mm_cmpeq_ps(r, zero)));
            accepted |= static_cast<uint32_t>(~rejected & 0xf) << j;
            _mm_store_ps(v1 + j, x);
            _mm_store_ps(v2 + j, y);
            _mm_store_ps(rsq + j, r);
        }
#else
        for (int j = 0; j < kBatch; ++j) {
            v1[j] = 2.0f * u[2 * j] - 1.0f;
            v2[j] = 2.0f * u[2 * j + 1] - 1.0f;
            rsq[j] = v1[j] * v1[j] + v2[j] * v2[j];
            accepted |= static_cast<uint32_t>(!(rsq[j] >= 1.0f || rsq[j] == 0.0f)) << j;
        }
#endif
        base_ = scan_;
        scan_ += 2 * kBatch;
        if (accepted != 0) break;
        // None accepted: the call that asked for a pair goes past them all.
        head_ = scan_;
    }
    // The logarithms of the accepted candidates only; the others' deviates
    // are never taken.
    for (int k = 0; k < kBatch; ++k) lg[k] = 0.0f;
    for (uint32_t m = accepted; m != 0; m &= m - 1) {
        const int k = std::countr_zero(m);
        lg[k] = std::log(rsq[k]);
    }
#ifdef __SSE2__
    const __m128 m2 = _mm_set1_ps(-2.0f);
    for (int k = 0; k < kBatch; k += 4) {
        const __m128 fac = _mm_sqrt_ps(_mm_div_ps(_mm_mul_ps(m2, _mm_load_ps(lg + k)), _mm_load_ps(rsq + k)));
        _mm_store_ps(g1_ + k, _mm_mul_ps(_mm_load_ps(v1 + k), fac));
        _mm_store_ps(g2_ + k, _mm_mul_ps(_mm_load_ps(v2 + k), fac));
    }
#else
    for (int k = 0; k < kBatch; ++k) {
        const float fac = std::sqrt(-2.0f * lg[k] / rsq[k]);
        g1_[k] = v1[k] * fac;
        g2_[k] = v2[k] * fac;
    }
#endif
    untaken_ = accepted;
}

void platform_uniform_reset() { std::srand(1); }

float platform_uniform() {
    const double u = static_cast<double>(std::rand()) / (static_cast<double>(RAND_MAX) + 1.0);
    const float f = static_cast<float>(u);
    // A value just below 1 can round up to 1 in single precision.
    return f < 1.0f ? f : std::nextafter(1.0f, 0.0f);
}

}  // namespace karv
