// The model's one uniform random sequence and its normal deviates, with a
// single state for the whole run.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace karv {

// State of the sequence: the subtractive generator's table and positions,
// and the cached second deviate of the polar method. The draws are inline
// so that a routine that draws in a loop can hold the state in locals
// (LocalRandom below).
struct RandomState {
    int32_t ma[56] = {};  // ma[1..55]
    int32_t inext = 0, inextp = 0;
    int32_t iff = 0;
    int32_t iset = 0;
    float gset = 0.0f;

    // Uniform deviate in [0, 1] from the subtractive generator; seeds
    // itself on the first call and whenever the argument is negative.
    float ran3(int32_t idumi) {
        if (idumi < 0 || iff == 0) [[unlikely]]
            seed(idumi);
        return draw(ma, inext, inextp);
    }

    // Normal deviate with mean 0 and standard deviation sigma (polar
    // method), caching the second deviate of each pair unscaled. The cached
    // half is inline; a new pair is drawn out of line.
    float gasdev(int32_t idum, float sigma) {
        if (iset != 0) {
            iset = 0;
            return gset * sigma;
        }
        return gasdev_pair(idum, sigma);
    }

private:
    friend class LocalRandom;

    // A new pair of deviates: the first returned scaled, the second cached.
    // With the table seeded and idum not negative, no draw of the pair can
    // seed it again, so the positions are held in locals meanwhile.
    [[gnu::noinline]] float gasdev_pair(int32_t idum, float sigma) {
        float v1, v2, rsq;
        if (idum < 0 || iff == 0) [[unlikely]] {
            do {
                v1 = 2.0f * ran3(idum) - 1.0f;
                v2 = 2.0f * ran3(idum) - 1.0f;
                rsq = v1 * v1 + v2 * v2;
            } while (rsq >= 1.0f || rsq == 0.0f);
        } else {
            int32_t in = inext, inp = inextp;
            do {
                v1 = 2.0f * draw(ma, in, inp) - 1.0f;
                v2 = 2.0f * draw(ma, in, inp) - 1.0f;
                rsq = v1 * v1 + v2 * v2;
            } while (rsq >= 1.0f || rsq == 0.0f);
            inext = in;
            inextp = inp;
        }
        const float fac = std::sqrt(-2.0f * std::log(rsq) / rsq);
        gset = v1 * fac;
        iset = 1;
        return v2 * fac * sigma;
    }

    static constexpr int32_t kMbig = 1000000000;

    // One draw of the subtractive generator on the table ma with the
    // positions in and inp.
    static float draw(int32_t* ma, int32_t& in, int32_t& inp) {
        if (++in == 56) in = 1;
        if (++inp == 56) inp = 1;
        int32_t mj = ma[in] - ma[inp];
        if (mj < 0) mj += kMbig;
        ma[in] = mj;
        return static_cast<float>(mj) * 1.0e-9f;
    }

    [[gnu::noinline, gnu::cold]] void seed(int32_t idumi) {
        constexpr int32_t kMseed = 161803398;
        iff = 1;
        int32_t mj = (kMseed - std::abs(idumi)) % kMbig;
        ma[55] = mj;
        int32_t mk = 1;
        for (int32_t i = 1; i <= 54; ++i) {
            const int32_t ii = (21 * i) % 55;
            ma[ii] = mk;
            mk = mj - mk;
            if (mk < 0) mk += kMbig;
            mj = ma[ii];
        }
        for (int32_t k = 1; k <= 4; ++k) {
            for (int32_t i = 1; i <= 55; ++i) {
                ma[i] -= ma[1 + (i + 30) % 55];
                if (ma[i] < 0) ma[i] += kMbig;
            }
        }
        inext = 0;
        inextp = 31;
    }
};

// The run's state of the sequence.
RandomState& random_sequence();

// Uniform deviate of the run's sequence (RandomState::ran3).
float ran3(const int32_t& idumi);
// Normal deviate of the run's sequence (RandomState::gasdev).
float gasdev(const int32_t& idum, const float& sigma);
// Back to the state before the first call (tests only).
void random_reset();

// A copy of the run's sequence for the draws of one routine, stored back
// when it goes out of scope (also when a stop unwinds through it). The
// draws follow on the run's sequence exactly; no other draw may come in
// between while it lives.
//
// The normal deviates are worked out ahead in small batches: the uniform
// draws are made ahead into a queue (with the table value each one
// overwrote), and the pairs of the polar method are computed from the queue
// at the current position, several at a time, so that their logarithms,
// divisions and square roots overlap. A uniform deviate is taken from the
// queue at the position the pairs have reached; it shifts the pairing by one,
// so the pairs computed ahead are dropped (the queued draws are kept). When
// the copy is stored back, the draws made ahead are undone on the table, so
// the run's sequence is exactly what drawing one by one leaves.
class LocalRandom {
public:
    LocalRandom() : s_(random_sequence()) {}
    ~LocalRandom() {
        undo_ahead();
        random_sequence() = s_;
    }
    LocalRandom(const LocalRandom&) = delete;
    LocalRandom& operator=(const LocalRandom&) = delete;

    float ran3(int32_t idumi) {
        if (idumi < 0 || s_.iff == 0) [[unlikely]]
            return ran3_reseeding(idumi);
        untaken_ = 0;
        if (head_ < tail_) {
            scan_ = ++head_;
            return u_[head_ - 1];
        }
        head_ = tail_ = scan_ = 0;
        return RandomState::draw(s_.ma, s_.inext, s_.inextp);
    }

    float gasdev(int32_t idum, float sigma) {
        if (s_.iset != 0) {
            s_.iset = 0;
            return s_.gset * sigma;
        }
        if (untaken_ == 0 || idum < 0 || s_.iff == 0) return gasdev_refill(idum, sigma);
        return take_pair(sigma);
    }

private:
    // Candidates (pairs of uniform draws) examined in one batch: a multiple
    // of 4. At most kBatch pairs are accepted from a batch.
    static constexpr int kBatch = 16;
    // Uniform draws the queue can hold: when a batch is examined, at most
    // 2 * kBatch - 2 draws lie between the position and the batch's start.
    static constexpr int kQueue = 4 * kBatch;

    float take_pair(float sigma) {
        const int k = std::countr_zero(untaken_);
        untaken_ &= untaken_ - 1;
        head_ = base_ + 2 * k + 2;
        s_.gset = g1_[k];
        s_.iset = 1;
        return g2_[k] * sigma;
    }

    [[gnu::noinline]] float gasdev_refill(int32_t idum, float sigma);
    [[gnu::noinline]] float ran3_reseeding(int32_t idumi);
    // Draws ahead into the queue until it holds the positions before end.
    void draw_ahead(int end);
    // Examines batches from scan_ on until one has an accepted pair.
    void refill();
    // Undoes the draws made ahead of the position, newest first.
    void undo_ahead();

    RandomState s_;  // the table as drawn ahead; iset and gset as consumed
    // Queue of uniform draws [head_, tail_) not consumed yet, with the value
    // each overwrote in the table; the pairs computed ahead are those of the
    // candidates from head_ up to scan_.
    int head_ = 0, tail_ = 0, scan_ = 0;
    // The last batch examined: the queue position of its first candidate, the
    // accepted candidates not taken yet (one bit each) and each candidate's
    // deviates v2*fac (returned first) and v1*fac (cached).
    int base_ = 0;
    uint32_t untaken_ = 0;
    alignas(16) float u_[kQueue];
    int32_t old_[kQueue];
    alignas(16) float g2_[kBatch];
    alignas(16) float g1_[kBatch];
};

// The platform's own uniform generator, apart from the model's sequence: it
// derives the seed from the wall clock and drives probability deposition.
// Back to the generator's default seed.
void platform_uniform_reset();
// Next uniform deviate in [0, 1).
float platform_uniform();

}  // namespace karv
