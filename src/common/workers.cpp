/*
 * Spreads numbered pieces of work over threads, collects what each would write, and writes it in
 * piece order on the calling thread. The thread-local pointer holding steers this: run_pieces
 * points it at the current piece's slot, hold_line and write_once append there, and while it is
 * null output goes straight out. Workers only read the once-per-run flags; these are set where
 * nothing is held, that is in a direct write_once or in the replay.
 */
#include "common/workers.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <exception>
#include <memory>
#include <thread>

#include "common/stop.h"
#include "common/streams.h"

namespace karv {

namespace {

// One line held back, or a once-per-run notice whose writing is decided at
// the replay.
struct held_item {
    int unit = 0;
    std::string line;
    // Null marks a plain line; otherwise line stays empty and block carries the notice.
    bool* once = nullptr;
    std::vector<std::string> block;
};

struct held_piece {
    std::vector<held_item> items;
    std::exception_ptr failure;
};

thread_local held_piece* holding = nullptr;

std::atomic<int32_t> thread_override{0};

// Values such as 0, 4x or an empty string fall through to the hardware count; 5000 is cut to 1024.
int32_t default_threads() {
    if (const char* s = std::getenv("KARV_THREADS")) {
        char* end = nullptr;
        const long v = std::strtol(s, &end, 10);
        if (end != s && *end == '\0' && v >= 1) return static_cast<int32_t>(std::min(v, 1024L));
    }
    const unsigned hw = std::thread::hardware_concurrency();
    return hw == 0 ? 1 : static_cast<int32_t>(hw);
}

void write_once_now(bool& flag, int unit, const std::vector<std::string>& lines) {
    // Several pieces may hold the same notice, so the flag is tested again and the first one
    // replayed wins.
    if (flag) return;
    flag = true;
    if (!stream_open(unit)) return;
    for (const std::string& l : lines) write_line(unit, l);
}

}  // namespace

int32_t worker_threads() {
    const int32_t o = thread_override.load();
    if (o >= 1) return o;
    static const int32_t n = default_threads();
    return n;
}

void set_worker_threads(int32_t n) { thread_override.store(std::max(n, 0)); }

bool output_held() { return holding != nullptr; }

bool hold_line(int unit, const std::string& line) {
    if (!holding) return false;
    holding->items.push_back({unit, line, nullptr, {}});
    return true;
}

void write_once(bool& flag, int unit, const std::function<void(std::vector<std::string>&)>& build) {
    // Nothing sets a flag while output is held, so reading it here is safe.
    if (flag) return;
    if (!holding) {
        flag = true;
        if (!stream_open(unit)) return;
        std::vector<std::string> lines;
        build(lines);
        for (const std::string& l : lines) write_line(unit, l);
        return;
    }
    // Within one piece only its first notice can be written.
    for (const held_item& h : holding->items)
        if (h.once == &flag) return;
    held_item h;
    h.unit = unit;
    h.once = &flag;
    // Built now, since what build refers to may be gone by the replay. The item is kept even with
    // an empty block, so that the replay still sets the flag.
    if (stream_open(unit)) build(h.block);
    holding->items.push_back(std::move(h));
}

void run_pieces(int32_t n, int32_t threads, const std::function<void(int32_t, int32_t)>& body) {
    threads = std::min(threads, n);
    // A call made inside a held piece runs in order here, so its output lands in that outer piece.
    if (threads <= 1 || holding) {
        for (int32_t p = 1; p <= n; ++p) body(0, p);
        return;
    }
    std::vector<held_piece> held(static_cast<size_t>(n));
    std::atomic<int32_t> next{1};
    std::atomic<int32_t> first_failed{n + 1};
    auto work = [&](int32_t worker) {
        for (;;) {
            const int32_t p = next.fetch_add(1);
            // Numbers are handed out rising, so every piece before a failed one has already been
            // taken and is run; the replay up to the failure lacks nothing.
            if (p > n || p > first_failed.load()) return;
            held_piece& h = held[static_cast<size_t>(p - 1)];
            holding = &h;
            try {
                body(worker, p);
            } catch (...) {
                h.failure = std::current_exception();
                int32_t f = first_failed.load();
                // Keeps the lowest failed number: when 5 and 3 fail, in either order, it ends at
                // 3. A lost exchange reloads f and tests again.
                while (p < f && !first_failed.compare_exchange_weak(f, p)) {
                }
            }
            holding = nullptr;
        }
    };
    std::vector<std::thread> pool;
    pool.reserve(static_cast<size_t>(threads - 1));
    // The workers start with the interrupting signals blocked: only the
    // main thread notes them.
    block_interrupts(true);
    try {
        for (int32_t w = 1; w < threads; ++w) pool.emplace_back(work, w);
    } catch (const std::exception&) {
        // Fewer threads than asked: the ones there take all pieces.
    }
    block_interrupts(false);
    work(0);
    for (std::thread& t : pool) t.join();

    // Replay in piece order, up to the first piece that failed.
    for (int32_t p = 1; p <= n; ++p) {
        held_piece& h = held[static_cast<size_t>(p - 1)];
        for (const held_item& it : h.items) {
            if (it.once)
                write_once_now(*it.once, it.unit, it.block);
            else
                write_line(it.unit, it.line);
        }
        if (h.failure) {
            try {
                // A stop is made again on the calling thread; other exceptions pass on to the
                // caller. Output of later pieces is dropped.
                std::rethrow_exception(h.failure);
            } catch (const StopRequest& r) {
                stop_again(r);
            }
        }
    }
}

}  // namespace karv
