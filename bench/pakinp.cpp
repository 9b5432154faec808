// Unpacking a 1000 x 1000 packed field (one and two bytes per point) beside
// plain loops that only add up the same bytes: one running float sum, the
// same chain of dependent additions a naive unpacking makes, and an
// integer sum the compiler can vectorise.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "metinput/metinp.h"

namespace {

constexpr int kN = 1000;

std::vector<uint8_t> packed(int nb) {
    std::mt19937 gen(3);
    std::uniform_int_distribution<int> d(120, 134);
    std::vector<uint8_t> b(static_cast<size_t>(kN) * kN * nb);
    for (uint8_t& v : b) v = static_cast<uint8_t>(d(gen));
    return b;
}

void BM_pakinp(benchmark::State& st) {
    const int nb = static_cast<int>(st.range(0));
    const std::vector<uint8_t> b = packed(nb);
    std::vector<float> out(static_cast<size_t>(kN) * kN);
    for (auto _ : st) {
        karv::pakinp(nb - 1, karv::field2<float>{out.data(), kN, kN}, b.data(), b.size(), kN, kN, 1,
                     1, kN, kN, 0.01f, nb == 1 ? 3 : 11, 10.0f);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    st.SetItemsProcessed(st.iterations() * kN * kN);
}
BENCHMARK(BM_pakinp)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_float_sum(benchmark::State& st) {
    const int nb = static_cast<int>(st.range(0));
    const std::vector<uint8_t> b = packed(nb);
    for (auto _ : st) {
        float acc = 0.0f;
        for (uint8_t v : b) acc += static_cast<float>(v);
        benchmark::DoNotOptimize(acc);
    }
    st.SetItemsProcessed(st.iterations() * kN * kN);
}
BENCHMARK(BM_float_sum)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_int_sum(benchmark::State& st) {
    const int nb = static_cast<int>(st.range(0));
    const std::vector<uint8_t> b = packed(nb);
    for (auto _ : st) {
        uint64_t acc = 0;
        for (uint8_t v : b) acc += v;
        benchmark::DoNotOptimize(acc);
    }
    st.SetItemsProcessed(st.iterations() * kN * kN);
}
BENCHMARK(BM_int_sum)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace
