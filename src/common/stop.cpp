#include "common/stop.h"

#include <cstdio>
#include <iostream>

#include "common/array.h"
#include "common/format.h"
#include "common/streams.h"
#include "common/workers.h"

namespace karv {

namespace {
[[noreturn]] void finish(StopRequest req) {
    // A stop on a thread whose output is held is made again at the replay.
    if (output_held()) throw req;
    close_all_units();
    std::fflush(stdout);
    if (req.has_code)
        std::fprintf(stderr, "STOP %d\n", req.code);
    else if (!req.text.empty())
        std::fprintf(stderr, "%s\n", req.text.c_str());
    std::fflush(stderr);
    throw req;
}
}  // namespace

void stop_again(const StopRequest& r) { finish(r); }

void stop(int code) {
    StopRequest r;
    r.code = code;
    r.has_code = true;
    r.status = code;
    r.text = "STOP " + std::to_string(code);
    finish(r);
}

void stop(const std::string& text) {
    StopRequest r;
    r.text = text;
    r.status = 1;
    finish(r);
}

void stop_failed() {
    StopRequest r;
    r.status = 1;
    finish(r);
}

void alloc_failure(const std::string& label) {
    write_line(kStdout, " ERROR karvcalc: memory allocation - " + pad(label, 80) + " 5014");
    stop(900);
}

void alloc_exceeds(const std::string& what, int64_t values) {
    write_line(kStdout, FreeLine() << "*ERROR* allocation of " + what + ":" << values << " values");
    stop("Allocation would exceed memory limit");
}

void array_bounds_failure(int dim, int64_t index, int64_t lo, int64_t hi) {
    std::fprintf(stderr, "array index %lld out of bounds %lld..%lld in dimension %d\n",
                 static_cast<long long>(index), static_cast<long long>(lo),
                 static_cast<long long>(hi), dim);
    std::abort();
}

int run_program(int (*body)(int, char**), int argc, char** argv) {
    try {
        int rc = body(argc, argv);
        close_all_units();
        std::fflush(stdout);
        return rc;
    } catch (const StopRequest& r) {
        // Exit statuses are seen modulo 256 by the shell; keep a non-zero
        // code non-zero.
        int st = r.status;
        if (st != 0 && st % 256 == 0) st = 1;
        return st;
    } catch (const std::bad_alloc&) {
        close_all_units();
        std::fflush(stdout);
        std::fprintf(stderr, "Allocation would exceed memory limit\n");
        return 1;
    } catch (const std::exception& e) {
        // Any other failure still keeps what was written and fails the run.
        close_all_units();
        std::fflush(stdout);
        std::fprintf(stderr, "*ERROR* internal error: %s\n", e.what());
        return 1;
    }
}

}  // namespace karv
