/*
 * Sizes, shifts and frees the per-particle arrays. Sizing and copying both walk the list behind
 * for_each_slot_array, and delete_slot builds on copy_slot, so they cover the same arrays; release
 * assigns a fresh record instead.
 */
#include "common/records.h"

#include <type_traits>

#include "common/stop.h"

namespace karv {

void allocate_particles(Particles& p, int32_t maxpar, int32_t maxdim, bool wind_errors) {
    p.maxpar = maxpar;
    p.maxdim = maxdim;
    p.kpm = 0;
    const int64_t n = maxpar > 0 ? maxpar : 0;
    const int64_t nd = maxdim > 0 ? maxdim : 0;
    for_each_slot_array(p, [&](const char* group, auto& a) {
        alloc_group(group, [&] {
            using A = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<A, Array<float, 2>>) {
                a.allocate(nd, n);
            } else if constexpr (std::is_same_v<A, Array<windprof>>) {
                // The wind-error profiles only for a run that perturbs the winds.
                if (wind_errors)
                    a.allocate(n);
                else
                    a.deallocate();
            } else {
                a.allocate(n);
            }
        });
    });
}

void copy_slot(Particles& p, int32_t from, int32_t to) {
    for_each_slot_array(p, [&](const char*, auto& a) {
        if (a.empty()) return;  // an array the run does not use
        if constexpr (std::is_same_v<std::decay_t<decltype(a)>, Array<float, 2>>) {
            for (int64_t k = 1; k <= a.extent(0); ++k) a(k, to) = a(k, from);
        } else {
            a(to) = a(from);
        }
    });
}

void delete_slot(Particles& p, int32_t kp) {
    // Runs upward so each slot is read before it is overwritten: with kpm 5 and kp 3, slot 4 goes
    // to 3, then 5 to 4.
    for (int32_t k = kp; k < p.kpm; ++k) {
        copy_slot(p, k + 1, k);
        // The copy also brought down the entry of slot k + 1, so this must come after it.
        p.nsort(k) = k;
    }
    p.kpm -= 1;
}

void release_particles(Particles& p) {
    p = Particles{};
}

}  // namespace karv
