#include "common/stop.h"

#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "common/array.h"
#include "common/calendar.h"
#include "common/format.h"
#include "common/records.h"
#include "common/streams.h"
#include "common/workers.h"

namespace karv {

namespace {
// Closes every stream; a failure to write or close one is said on standard
// error after what the run ended for, which stays the cause.
void close_after(const std::string& cause) {
    const std::string later = close_all_units_quietly();
    if (!cause.empty()) std::fprintf(stderr, "%s\n", cause.c_str());
    if (!later.empty()) std::fprintf(stderr, "%s\n", later.c_str());
    std::fflush(stderr);
}

[[noreturn]] void finish(StopRequest req) {
    // A stop on a thread whose output is held is made again at the replay.
    if (output_held()) throw req;
    close_after(req.has_code ? "STOP " + std::to_string(req.code) : req.text);
    throw req;
}

// The signal that asked the run to end; 0 while none has.
volatile std::sig_atomic_t interrupt_by = 0;

extern "C" void on_interrupt(int sig) {
    if (interrupt_by != 0) {
        // The second: end at once, by the signal's default action.
        std::signal(sig, SIG_DFL);
        std::raise(sig);
        return;
    }
    interrupt_by = sig;
}

constexpr int kInterrupts[] = {SIGTERM, SIGINT, SIGHUP};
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

void catch_interrupts() {
    struct sigaction sa = {};
    sa.sa_handler = on_interrupt;
    // Reads and writes on pipes and terminals go on rather than fail.
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    for (int sig : kInterrupts) sigaddset(&sa.sa_mask, sig);
    for (int sig : kInterrupts) sigaction(sig, &sa, nullptr);
}

void block_interrupts(bool block) {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kInterrupts) sigaddset(&set, sig);
    pthread_sigmask(block ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
}

int interrupt_signal() { return interrupt_by; }

void end_by_signal(int32_t jet) {
    const int sig = interrupt_by;
    std::string text = "run interrupted by signal " + std::to_string(sig);
    if (tmvals.nadpy[1] == 365 && jet > 0) {
        int32_t iy = 0, im = 0, id = 0, ih = 0, mn = 0;
        tm2day(jet, iy, im, id, ih, mn);
        char when[64];
        std::snprintf(when, sizeof when, " at model time %02d %02d %02d %02d %02d", iy, im, id, ih, mn);
        text += when;
    }
    try {
        if (stream_open(funits::kMessage)) write_line(funits::kMessage, " " + text);
        close_all_units();
        close_after(text);
    } catch (const StopRequest&) {
        // The failure is on standard error; the run still ends by its signal.
        std::fprintf(stderr, "%s\n", text.c_str());
        std::fflush(stderr);
    }
    std::signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    std::raise(sig);
    ::_exit(128 + sig);
}

int run_program(int (*body)(int, char**), int argc, char** argv) {
    try {
        int rc = body(argc, argv);
        close_all_units();
        return rc;
    } catch (const StopRequest& r) {
        // Exit statuses are seen modulo 256 by the shell; keep a non-zero
        // code non-zero.
        int st = r.status;
        if (st != 0 && st % 256 == 0) st = 1;
        return st;
    } catch (const std::bad_alloc&) {
        close_after("Allocation would exceed memory limit");
        return 1;
    } catch (const std::exception& e) {
        // Any other failure still keeps what was written and fails the run.
        close_after(std::string("*ERROR* internal error: ") + e.what());
        return 1;
    }
}

}  // namespace karv
