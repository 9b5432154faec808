// Pieces of work on several threads: the lines, once-per-run notices and
// stops of the pieces come out in piece order, as on one thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/stop.h"
#include "common/streams.h"
#include "common/workers.h"

using namespace karv;

namespace {

struct result {
    std::string out;
    std::string stop_text;  // empty when nothing stopped
    std::string error;      // another exception's text
    std::vector<int32_t> ran;
};

// Piece p writes a line, pieces 3 and later each try the same once-per-run
// notice, piece `stop_at` stops after its line (0: none) and piece
// `throw_at` throws something else.
result run(int32_t n, int32_t threads, int32_t stop_at, int32_t throw_at) {
    bool notice = false;
    std::vector<std::atomic<int>> ran(static_cast<size_t>(n) + 1);
    result r;
    testing::internal::CaptureStdout();
    try {
        run_pieces(n, threads, [&](int32_t, int32_t p) {
            ran[static_cast<size_t>(p)] = 1;
            write_line(kStdout, "piece " + std::to_string(p));
            if (p >= 3)
                write_once(notice, kStdout, [&](std::vector<std::string>& lines) {
                    lines.push_back("notice first written by piece " + std::to_string(p));
                });
            if (p == stop_at) stop(900);
            if (p == throw_at) throw std::runtime_error("piece " + std::to_string(p) + " failed");
            write_line(kStdout, "piece " + std::to_string(p) + " done");
        });
    } catch (const StopRequest& s) {
        r.stop_text = s.text;
    } catch (const std::runtime_error& e) {
        r.error = e.what();
    }
    r.out = testing::internal::GetCapturedStdout();
    for (int32_t p = 1; p <= n; ++p)
        if (ran[static_cast<size_t>(p)]) r.ran.push_back(p);
    return r;
}

TEST(RunPieces, OutputInPieceOrderOnAnyThreadCount) {
    const result one = run(40, 1, 0, 0);
    EXPECT_EQ(one.ran.size(), 40u);
    EXPECT_EQ(one.out.find("piece 1\npiece 1 done\npiece 2\npiece 2 done\npiece 3\n"
                           "notice first written by piece 3\npiece 3 done\npiece 4\npiece 4 done\n"),
              0u);
    EXPECT_EQ(one.out.find("notice", one.out.find("notice") + 1), std::string::npos);
    for (int32_t threads : {2, 5, 40, 64}) {
        const result many = run(40, threads, 0, 0);
        EXPECT_EQ(many.out, one.out) << threads;
        EXPECT_EQ(many.ran, one.ran) << threads;
    }
}

TEST(RunPieces, FirstStopOrErrorInPieceOrderWins) {
    struct stop_case {
        int32_t stop_at, throw_at;
    };
    for (const stop_case c : {stop_case{17, 0}, stop_case{17, 23}, stop_case{23, 17}, stop_case{1, 2},
                              stop_case{0, 40}}) {
        const result one = run(40, 1, c.stop_at, c.throw_at);
        const int32_t first = c.stop_at == 0 ? c.throw_at
                              : c.throw_at == 0 ? c.stop_at
                                                : std::min(c.stop_at, c.throw_at);
        ASSERT_EQ(one.ran.back(), first);
        for (int32_t threads : {2, 7, 40}) {
            const result many = run(40, threads, c.stop_at, c.throw_at);
            EXPECT_EQ(many.out, one.out) << c.stop_at << " " << c.throw_at << " " << threads;
            EXPECT_EQ(many.stop_text, one.stop_text) << threads;
            EXPECT_EQ(many.error, one.error) << threads;
            // Every piece before the failing one ran; later ones may have.
            for (int32_t p = 1; p <= first; ++p)
                EXPECT_NE(std::find(many.ran.begin(), many.ran.end(), p), many.ran.end()) << p;
        }
    }
}

TEST(RunPieces, ThreadCountFromTheOverride) {
    set_worker_threads(3);
    EXPECT_EQ(worker_threads(), 3);
    set_worker_threads(0);
    EXPECT_GE(worker_threads(), 1);
}

}  // namespace
