// Fortran-style arrays: column-major, each dimension with its own lower bound
// (1 by default). Indices are checked in the sanitizer build (KARV_BOUNDS_CHECK).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <type_traits>
#include <utility>
#include <vector>

namespace karv {

// A dimension: lower and upper bound, inclusive. An upper bound below the
// lower bound is an empty dimension.
struct Dim {
    int64_t lo = 1;
    int64_t hi = 0;
    Dim() = default;
    Dim(int64_t n) : lo(1), hi(n) {}  // NOLINT: 1..n
    Dim(int64_t l, int64_t h) : lo(l), hi(h) {}
    int64_t extent() const { return hi >= lo ? hi - lo + 1 : 0; }
};

[[noreturn]] void array_bounds_failure(int dim, int64_t index, int64_t lo, int64_t hi);

template <typename T, int N = 1>
class Array {
    static_assert(!std::is_same_v<T, bool>, "use uint8_t for logical arrays");

public:
    Array() { dims_.fill(Dim(0)); }

    template <typename... D>
    explicit Array(D... d) {
        static_assert(sizeof...(D) == N, "wrong number of dimensions");
        allocate(d...);
    }

    // Sizes multiply in 64 bits; an empty dimension gives an empty array.
    template <typename... D>
    void allocate(D... d) {
        static_assert(sizeof...(D) == N, "wrong number of dimensions");
        Dim ds[N] = {Dim(d)...};
        int64_t total = 1;
        base_ = 0;
        for (int k = 0; k < N; ++k) {
            dims_[k] = ds[k];
            int64_t e = ds[k].extent();
            stride_[k] = total;
            base_ += ds[k].lo * total;
            total = (e == 0) ? 0 : total * e;
        }
        data_.assign(static_cast<size_t>(total), T{});
    }

    void deallocate() {
        data_.clear();
        data_.shrink_to_fit();
        dims_.fill(Dim(0));
    }

    bool allocated() const { return !data_.empty() || dims_[0].hi != 0 || dims_[0].lo != 1; }
    size_t size() const { return data_.size(); }
    bool empty() const { return data_.empty(); }
    const Dim& dim(int k) const { return dims_[k]; }
    int64_t extent(int k) const { return dims_[k].extent(); }
    int64_t lbound(int k) const { return dims_[k].lo; }
    int64_t ubound(int k) const { return dims_[k].hi; }

    template <typename... I>
    T& operator()(I... idx) {
        return data_[offset(idx...)];
    }
    template <typename... I>
    const T& operator()(I... idx) const {
        return data_[offset(idx...)];
    }

    // Linear (column-major) offset of an element, for passing a section.
    template <typename... I>
    size_t offset(I... idx) const {
        static_assert(sizeof...(I) == N, "wrong number of indices");
#ifdef KARV_BOUNDS_CHECK
        const int64_t ix[N] = {static_cast<int64_t>(idx)...};
        int64_t off = 0;
        for (int k = 0; k < N; ++k) {
            if (ix[k] < dims_[k].lo || ix[k] > dims_[k].hi)
                array_bounds_failure(k + 1, ix[k], dims_[k].lo, dims_[k].hi);
            off += (ix[k] - dims_[k].lo) * stride_[k];
        }
        return static_cast<size_t>(off);
#else
        // The same offset in straight-line code: the strides' sum less the
        // lower bounds' part, kept from the allocation.
        return static_cast<size_t>(strided(std::make_integer_sequence<int, N>{}, idx...) - base_);
#endif
    }

    void fill(const T& v) { data_.assign(data_.size(), v); }
    T* data() { return data_.data(); }
    const T* data() const { return data_.data(); }
    std::vector<T>& vec() { return data_; }
    const std::vector<T>& vec() const { return data_; }

private:
    // The first stride is always 1.
    template <int... K, typename I0, typename... I>
    int64_t strided(std::integer_sequence<int, 0, K...>, I0 i0, I... idx) const {
        return (static_cast<int64_t>(i0) + ... + (static_cast<int64_t>(idx) * stride_[K]));
    }

    std::array<Dim, N> dims_{};
    std::array<int64_t, N> stride_{};
    int64_t base_ = 0;  // sum of lower bound times stride
    std::vector<T> data_;
};

}  // namespace karv
