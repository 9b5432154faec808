// Wall-clock seconds of the phases of a run, kept for the benchmarks.
#pragma once

#include <chrono>

namespace karv {

struct run_times_t {
    double startup = 0.0;  // from the start of the run to the main loop
    double read = 0.0;     // reading and unpacking of periods
    double convert = 0.0;  // column conversion of periods
};
extern run_times_t run_times;

// Seconds since `t0`.
inline double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace karv
