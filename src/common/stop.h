// The one way a run ends early: every stop flushes and closes the open
// streams, reports on standard error and unwinds to the program's entry,
// which exits with the stop's status.
#pragma once

#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>

namespace karv {

// Thrown by stop(); main() catches it and exits with `status`.
struct StopRequest : std::exception {
    int code = 0;       // the stop code (0 for a stop with a text)
    bool has_code = false;
    std::string text;   // the stop text, when there is one
    int status = 1;     // the exit status the process ends with
    const char* what() const noexcept override { return text.c_str(); }
};

// Stop with a numeric code: the code goes to standard error, the process
// exits with it.
[[noreturn]] void stop(int code);
// Stop with a text: the text goes to standard error, the exit status is 1.
[[noreturn]] void stop(const std::string& text);
// Makes a stop caught earlier (without its effects) again, effects and all.
[[noreturn]] void stop_again(const StopRequest& r);

[[noreturn]] void alloc_failure(const std::string& label);
// A table without an allocation label of its own that cannot be had: says
// on standard output what it is and how many values it holds, then stops
// with the text "Allocation would exceed memory limit".
[[noreturn]] void alloc_exceeds(const std::string& what, int64_t values);

// Allocation groups: runs `f`; when it cannot get its memory, writes
// "ERROR karvcalc: memory allocation - " with the label padded to 80
// characters and the status 5014 on standard output, then stops with 900.
template <typename F>
void alloc_group(const std::string& label, F&& f) {
    try {
        f();
    } catch (const std::bad_alloc&) {
        alloc_failure(label);
    } catch (const std::length_error&) {
        alloc_failure(label);
    }
}

// Interruption: SIGTERM, SIGINT and SIGHUP only note the signal, and the
// main loop ends the run at its next step; a second signal ends the process
// at once by its default action.
void catch_interrupts();
// Blocks (or unblocks) the three on the calling thread; threads started
// while they are blocked keep them blocked, so only the main thread sees
// them.
void block_interrupts(bool block);
// The signal noted, 0 when none.
int interrupt_signal();
// Ends an interrupted run: "run interrupted by signal N" with the model
// time `jet` (minutes since 1900) to the message file and standard error,
// every stream closed (a failure there is said but changes nothing), then
// the signal raised again with its default action, so the process ends by
// it.
[[noreturn]] void end_by_signal(int32_t jet);

// Runs the program body and turns a stop into the process's exit status.
int run_program(int (*body)(int, char**), int argc, char** argv);

}  // namespace karv
