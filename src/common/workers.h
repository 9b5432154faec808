// Work split over threads without changing what a run writes: the pieces
// (rows of a grid, say) run on several threads, while the lines each piece
// writes and the stop it makes are held back and given out afterwards in
// piece order, as one thread would have written them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace karv {

// Threads to use: KARV_THREADS when set (a whole number of at least 1),
// else the machine's hardware threads. 1 keeps every loop on the calling
// thread.
int32_t worker_threads();
// Overrides the count (0 goes back to the default above).
void set_worker_threads(int32_t n);

// True on a thread whose output is being held back.
bool output_held();
// Takes the line instead of writing it when output is held; false when it
// is not held (the caller writes it then).
bool hold_line(int unit, const std::string& line);

// A notice written once per run: `flag` says it has been written. When it
// has not, the flag is set and the lines `build` makes are written on
// `unit` if that unit is open. Held output keeps the decision for the
// replay, so the first piece in order writes it.
void write_once(bool& flag, int unit, const std::function<void(std::vector<std::string>&)>& build);

// Runs body(worker, piece) for piece = 1..n, on up to `threads` threads
// (worker 0 is the calling thread, the others 1..threads-1); each thread
// takes the next piece not yet taken. With one thread (or one piece) the
// pieces run in order on the calling thread, output unheld. Otherwise each
// piece's output is held and replayed in piece order after all threads are
// done; a piece that stops (or throws) ends the call at its place in that
// order, after the output of the pieces before it, and the pieces after it
// are skipped where they have not started.
void run_pieces(int32_t n, int32_t threads, const std::function<void(int32_t, int32_t)>& body);

}  // namespace karv
