// Numbered streams: text lines, direct-access records and framed
// sequential records.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "common/records.h"
#include "common/stop.h"
#include "common/streams.h"
#include "support/testfs.h"

using namespace karv;

using karv::testfs::read_bytes;
using karv::testfs::TempDir;

TEST(Streams, TextLinesWithCrLfAndPushback) {
    TempDir t{"streams"};
    karv::testfs::write_file(t.path("a.txt"), "first\r\nsecond\nlast-no-newline");
    ASSERT_TRUE(open_text_in(175, t.path("a.txt")));
    std::string line;
    ASSERT_TRUE(read_line(175, line));
    EXPECT_EQ(line, "first");
    ASSERT_TRUE(read_line(175, line));
    EXPECT_EQ(line, "second");
    unread_line(175, line);
    ASSERT_TRUE(read_line(175, line));
    EXPECT_EQ(line, "second");
    ASSERT_TRUE(read_line(175, line));
    EXPECT_EQ(line, "last-no-newline");
    EXPECT_FALSE(read_line(175, line));
    close_unit(175);
    EXPECT_FALSE(open_text_in(175, t.path("missing.txt")));
}

TEST(Streams, StopFlushesAndClosesOutputs) {
    TempDir t{"streams"};
    ASSERT_TRUE(open_text_out(170, t.path("MESSAGE")));
    write_line(170, " a line before the stop");
    try {
        stop(900);
    } catch (const StopRequest& r) {
        EXPECT_EQ(r.code, 900);
        EXPECT_EQ(r.status, 900);
    }
    EXPECT_FALSE(stream_open(170));
    const auto b = read_bytes(t.path("MESSAGE"));
    EXPECT_EQ(std::string(b.begin(), b.end()), " a line before the stop\n");
    try {
        stop("a text");
    } catch (const StopRequest& r) {
        EXPECT_FALSE(r.has_code);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.text, "a text");
    }
}

TEST(Streams, DirectAccessRecords) {
    TempDir t{"streams"};
    {
        std::ofstream f(t.path("met.bin"), std::ios::binary);
        for (int k = 0; k < 25; ++k) f.put(static_cast<char>(k));
    }
    ASSERT_TRUE(open_direct(10, t.path("met.bin"), 10));
    std::vector<uint8_t> buf;
    ASSERT_TRUE(read_direct(10, 2, buf));
    EXPECT_EQ(buf.size(), 10u);
    EXPECT_EQ(buf[0], 10);
    EXPECT_FALSE(read_direct(10, 3, buf));  // only 5 bytes left
    ASSERT_TRUE(read_direct_part(10, 3, 5, buf));
    EXPECT_EQ(buf[4], 24);
    EXPECT_FALSE(read_direct(10, 0, buf));
    close_unit(10);
}

TEST(Streams, FramedSequentialRecordsHaveTheirBytes) {
    TempDir t{"streams"};
    ASSERT_TRUE(open_seq_out(168, t.path("cdump")));
    ByteWriter w;
    w.text("AB", 4);
    w.i32(-2);
    w.f32(1.5f);
    write_seq(168, w.bytes);
    write_seq(168, {});
    close_unit(168);
    const auto b = read_bytes(t.path("cdump"));
    const std::vector<uint8_t> want = {12, 0, 0, 0, 'A', 'B', ' ', ' ', 0xfe, 0xff, 0xff, 0xff,
                                       0, 0, 0xc0, 0x3f, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(b, want);
    ASSERT_TRUE(open_seq_in(172, t.path("cdump")));
    std::vector<uint8_t> rec;
    ASSERT_EQ(read_seq_checked(172, rec), SeqRead::ok);
    ByteReader r(rec);
    EXPECT_EQ(r.text(4), "AB  ");
    EXPECT_EQ(r.i32(), -2);
    EXPECT_EQ(r.f32(), 1.5f);
    ASSERT_EQ(read_seq_checked(172, rec), SeqRead::ok);
    EXPECT_TRUE(rec.empty());
    EXPECT_EQ(read_seq_checked(172, rec), SeqRead::end);
    close_unit(172);
    // Reading past the end of a record is an error (a stop closes the streams).
    EXPECT_THROW(r.i32(), StopRequest);
    // A damaged frame is an error, not silent data.
    {
        std::ofstream f(t.path("bad"), std::ios::binary);
        const char bad[] = {8, 0, 0, 0, 1, 2, 3};
        f.write(bad, sizeof bad);
    }
    ASSERT_TRUE(open_seq_in(172, t.path("bad")));
    EXPECT_EQ(read_seq_checked(172, rec), SeqRead::damaged);
}

// A write that the system refuses ends the run at once when it reaches the
// device, else at the flush of the close: either way the stop names the
// routine, the kind of file, its name and the system's reason, and the
// stream is closed.
TEST(Streams, FailedWritesAndClosesStopNamingTheFile) {
    if (!std::ifstream("/dev/full")) GTEST_SKIP() << "no /dev/full";
    const std::string reason = std::strerror(ENOSPC);
    auto stop_text = [](auto&& f) {
        try {
            f();
        } catch (const StopRequest& r) {
            return r.text;
        }
        return std::string("no stop");
    };
    ASSERT_TRUE(open_text_out(176, "/dev/full"));
    name_unit(176, "output", "particle table");
    write_line(176, " a short row");  // held in the buffer
    EXPECT_EQ(stop_text([] { close_unit(176); }),
              "*ERROR* output: cannot write particle table /dev/full: " + reason);
    EXPECT_FALSE(stream_open(176));

    ASSERT_TRUE(open_seq_out(168, "/dev/full"));
    name_unit(168, "condsk", "concentration file");
    EXPECT_EQ(stop_text([] { write_seq(168, std::vector<uint8_t>(1 << 20, 7)); }),
              "*ERROR* condsk: cannot write concentration file /dev/full: " + reason);
    EXPECT_FALSE(stream_open(168));

    // Without a name: the main program's file.
    ASSERT_TRUE(open_text_out(175, "/dev/full"));
    write_line(175, "x");
    EXPECT_EQ(stop_text([] { flush_unit(175); }), "*ERROR* main: cannot write file /dev/full: " + reason);
    EXPECT_FALSE(stream_open(175));
}

// Readers that recover from a damaged file see it reported, and can step
// back over a record to read it again.
TEST(Streams, CheckedFramedReadsReportDamageAndStepBack) {
    TempDir t{"streams"};
    ASSERT_TRUE(open_seq_out(173, t.path("dump")));
    write_seq(173, {1, 2, 3});
    write_seq(173, {4});
    close_unit(173);
    {
        std::ofstream f(t.path("dump"), std::ios::binary | std::ios::app);
        const char cut[] = {8, 0, 0, 0, 9, 9};  // a frame cut short by the end of the file
        f.write(cut, sizeof cut);
    }
    ASSERT_TRUE(open_seq_in(172, t.path("dump")));
    std::vector<uint8_t> rec;
    EXPECT_FALSE(backspace_seq(172));
    ASSERT_EQ(read_seq_checked(172, rec), SeqRead::ok);
    EXPECT_EQ(rec, (std::vector<uint8_t>{1, 2, 3}));
    ASSERT_EQ(read_seq_checked(172, rec), SeqRead::ok);
    EXPECT_EQ(rec, (std::vector<uint8_t>{4}));
    ASSERT_TRUE(backspace_seq(172));
    ASSERT_EQ(read_seq_checked(172, rec), SeqRead::ok);
    EXPECT_EQ(rec, (std::vector<uint8_t>{4}));
    EXPECT_EQ(read_seq_checked(172, rec), SeqRead::damaged);
    EXPECT_EQ(read_seq_checked(172, rec), SeqRead::damaged);  // stays on the damaged frame
    close_unit(172);
    // An empty file is just its end.
    ASSERT_TRUE(open_seq_out(173, t.path("empty")));
    close_unit(173);
    ASSERT_TRUE(open_seq_in(172, t.path("empty")));
    EXPECT_EQ(read_seq_checked(172, rec), SeqRead::end);
    close_unit(172);
}

#if !defined(__SANITIZE_ADDRESS__)
namespace {
std::string g_frame_path;
int read_oversized_frame(int, char**) {
    std::vector<uint8_t> rec;
    if (open_seq_in(172, g_frame_path) && read_seq_checked(172, rec) == SeqRead::damaged) return 3;
    return 0;
}
void read_under_limit() {
    struct rlimit lim;
    lim.rlim_cur = lim.rlim_max = 512L << 20;
    setrlimit(RLIMIT_AS, &lim);
    std::exit(run_program(read_oversized_frame, 0, nullptr) % 256);
}
}  // namespace

TEST(StreamsDeathTest, FrameCountBeyondTheFileIsDamagedNotAnAllocation) {
    // A count of nearly 4 GB in front of three bytes: the reader must call
    // it a damaged frame, not try to make room for it.
    TempDir t{"streams"};
    g_frame_path = t.path("huge");
    {
        std::ofstream f(g_frame_path, std::ios::binary);
        const unsigned char bad[] = {0xf0, 0xff, 0xff, 0xff, 1, 2, 3};
        f.write(reinterpret_cast<const char*>(bad), sizeof bad);
    }
    EXPECT_EXIT(read_under_limit(), ::testing::ExitedWithCode(3), "");
}
#endif

namespace {
std::string g_message_path;
int write_then_fail(int, char**) {
    open_text_out(170, g_message_path);
    write_line(170, " NOTICE before the failure");
    throw std::out_of_range("an index past the end");
}
}  // namespace

TEST(StreamsDeathTest, AFailureOutsideAStopStillClosesTheOutputsAndFails) {
    TempDir t{"streams"};
    g_message_path = t.path("MESSAGE");
    EXPECT_EXIT(std::exit(run_program(write_then_fail, 0, nullptr)), ::testing::ExitedWithCode(1),
                "an index past the end");
    EXPECT_EQ(karv::testfs::read_file(g_message_path), " NOTICE before the failure\n");
}

namespace {
int stop_with_code(int, char**) { stop(900); }
int stop_with_256(int, char**) { stop(256); }
int stop_with_text(int, char**) { stop("unsupported option"); }
int complete(int, char**) { return 0; }
}  // namespace

TEST(StreamsDeathTest, ExitStatusAndStandardErrorOfEachEnding) {
    struct Case {
        int (*body)(int, char**);
        int status;
        const char* stderr_text;
    };
    const Case cases[] = {
        {stop_with_code, 900 % 256, "^STOP 900\n$"},
        {stop_with_256, 1, "^STOP 256\n$"},  // seen as 0 by the shell: made 1
        {stop_with_text, 1, "^unsupported option\n$"},
        {complete, 0, "^$"},
    };
    for (const Case& c : cases)
        EXPECT_EXIT(std::exit(run_program(c.body, 0, nullptr)), ::testing::ExitedWithCode(c.status), c.stderr_text);
}
