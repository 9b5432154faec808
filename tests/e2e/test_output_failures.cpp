// Whole runs whose output cannot be kept: each output file (and standard
// output) on a device that is always full ends the run with the file, the
// routine and the system's reason, never with the completion notice; and a
// run interrupted by a signal keeps every period, dump group and row it
// finished, says so, and ends by that signal.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "e2e/e2e_case.h"
#include "support/concread.h"
#include "support/dumpread.h"
#include "support/partread.h"

namespace karve2e {
namespace {

// karvcalc started in the case's directory, standard input empty, standard
// error to .stderr and standard output to `out` (a path).
pid_t start(const Case& c, const std::string& out) {
    const std::string dir = c.tmp.dir.string(), err = c.path(".stderr");
    std::string prog = KARVCALC_BIN;
    char* argv[] = {prog.data(), nullptr};
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int in = ::open("/dev/null", O_RDONLY);
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (::chdir(dir.c_str()) != 0 || in < 0 || o < 0 || e < 0) ::_exit(127);
        ::dup2(in, 0);
        ::dup2(o, 1);
        ::dup2(e, 2);
        ::execv(argv[0], argv);
        ::_exit(127);
    }
    return pid;
}

int wait_for(pid_t pid) {
    int ws = 0;
    while (::waitpid(pid, &ws, 0) < 0 && errno == EINTR) {
    }
    return ws;
}

// A 3-hour run of 50 elements a step, averaged hourly on a 0.1-degree grid;
// every output file of an ordinary run, the particle dump after each pass.
void three_hours(const Case& c, const std::string& spacing = "0.1 0.1") {
    c.met("met.bin", uniform_met(5.0f));
    c.write("SETUP.CFG", setup_cfg(" delt = 10.0, numpar = 50, ndump = 1, ncycl = 1,\n"));
    Control k;
    k.hours = "3";
    k.pollutants = {"TEST\n1.0\n3.0\n00 00 00 00 00"};
    k.conc = {"45.0 -85.0\n" + spacing + "\n10.0 10.0\n./\ncdump\n1\n100\n00 00 00 00 00\n00 00 00 03 00\n0 1 0"};
    c.write("CONTROL", k.text());
}

struct FullCase {
    const char* file;  // linked to /dev/full; "" for standard output
    const char* text;  // what standard error says
};

TEST(OutputFailures, AFullDeviceEndsTheRunNamingTheFile) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    const std::string reason = std::strerror(ENOSPC);
    const FullCase cases[] = {
        {"cdump", "*ERROR* condsk: cannot write concentration file ./cdump: "},
        {"PARTICLE.DAT", "*ERROR* output: cannot write particle table PARTICLE.DAT: "},
        {"MESSAGE", "*ERROR* main: cannot write message file MESSAGE: "},
        {"ZKTmessage", "*ERROR* main: cannot write message file ZKTmessage: "},
        {"CONC.CFG", "*ERROR* main: cannot write options file CONC.CFG: "},
        {"PARDUMP", "*ERROR* parout: cannot write particle dump file PARDUMP: "},
        {"", "*ERROR* main: cannot write standard output: "},
    };
    // The same run completes when nothing is full, and writes each file.
    {
        Case c;
        three_hours(c);
        const pid_t pid = start(c, c.path(".stdout"));
        const int ws = wait_for(pid);
        ASSERT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 0) << c.read(".stderr");
        EXPECT_EQ(split_lines(c.read(".stdout")).back(), " Complete Karvelt");
        for (const FullCase& f : cases) {
            if (*f.file) {
                EXPECT_GT(std::filesystem::file_size(c.path(f.file)), 0u) << f.file;
            }
        }
    }
    for (const FullCase& f : cases) {
        SCOPED_TRACE(*f.file ? f.file : "standard output");
        Case c;
        three_hours(c);
        const bool on_stdout = !*f.file;
        if (!on_stdout) {
            std::filesystem::create_symlink("/dev/full", c.path(f.file));
        }
        const pid_t pid = start(c, on_stdout ? std::string("/dev/full") : c.path(".stdout"));
        const int ws = wait_for(pid);
        EXPECT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) != 0) << ws;
        const auto err = split_lines(c.read(".stderr"));
        if (err.empty()) {
            ADD_FAILURE() << "nothing on standard error";
            continue;
        }
        // The failure is the first thing said, once, with the system's reason.
        EXPECT_EQ(err.front(), f.text + reason) << c.read(".stderr");
        if (!on_stdout) {
            const auto out = split_lines(c.read(".stdout"));
            EXPECT_FALSE(has_line(out, " Complete Karvelt"));
            EXPECT_TRUE(has_line(out, std::string(" ") + f.text + reason)) << c.read(".stdout");
        }
        // The message file holds the cause too, where it can be written.
        if (std::string(f.file) != "MESSAGE") {
            EXPECT_GE(find_line(c.lines("MESSAGE"), f.text + reason), 0) << f.text;
        }
    }
}

// A full device that the stop itself meets (a concentration grid of
// spacing 0 stops the run while the message file's first lines wait to be
// written): the stop's code stays the cause and its exit status, the
// failure to keep the message file follows it.
TEST(OutputFailures, AFailureWhileStoppingKeepsTheFirstCause) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    Case c;
    three_hours(c, "0.0 0.0");
    std::filesystem::create_symlink("/dev/full", c.path("MESSAGE"));
    const int ws = wait_for(start(c, c.path(".stdout")));
    ASSERT_TRUE(WIFEXITED(ws));
    EXPECT_EQ(WEXITSTATUS(ws), 900 % 256) << c.read(".stderr");
    const auto err = split_lines(c.read(".stderr"));
    ASSERT_EQ(err.size(), 2u) << c.read(".stderr");
    EXPECT_EQ(err[0], "STOP 900");
    EXPECT_EQ(err[1], "*ERROR* main: cannot write message file MESSAGE: " + std::string(std::strerror(ENOSPC)));
}

// A long run: 300 elements released in the first step and followed for 12
// hours, a row each every step, hourly periods; far more rows than a pipe
// holds are left after the first period.
void long_run(const Case& c) {
    c.met("met.bin", uniform_met(2.0f, 0.0f, 13));
    c.write("SETUP.CFG", setup_cfg(" delt = 10.0, numpar = 300, maxpar = 100000, ndump = 1, ncycl = 1,\n"));
    Control k;
    k.hours = "12";
    k.pollutants = {"TEST\n1.0\n0.1\n00 00 00 00 00"};
    k.conc = {"45.0 -85.0\n0.1 0.1\n20.0 20.0\n./\ncdump\n1\n100\n00 00 00 00 00\n00 00 00 12 00\n0 1 0"};
    c.write("CONTROL", k.text());
}

// A row of the second pass (model minute 70 on) shows that the first
// period has been written.
bool past_first_period(const std::string& text) {
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) {
        const size_t end = text.find('\n', at + 1);
        if (end == std::string::npos) return false;
        std::istringstream row(text.substr(at + 1, end - at - 1));
        double t = 0;
        if (row >> t && t >= 70.0) return true;
    }
    return false;
}

// The particle table goes through a pipe the test reads, so the test alone
// decides how far the run gets: it stops reading to hold the run inside a
// write, signals it, and reads on to the end of the file.
class PipedRun {
public:
    // Starts the long run.
    explicit PipedRun(const Case& c) {
        long_run(c);
        EXPECT_EQ(::mkfifo(c.path("PARTICLE.DAT").c_str(), 0644), 0);
        pid_ = start(c, c.path(".stdout"));
        fd_ = ::open(c.path("PARTICLE.DAT").c_str(), O_RDONLY | O_NONBLOCK);
    }
    ~PipedRun() {
        if (fd_ >= 0) ::close(fd_);
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            wait_for(pid_);
        }
    }
    pid_t pid() const { return pid_; }
    const std::string& text() const { return text_; }

    // Reads until `done` holds for what was read, or the end of the file;
    // false after a generous wait.
    template <typename F>
    bool read_until(F done) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(3);
        char buf[65536];
        while (!done(text_)) {
            if (std::chrono::steady_clock::now() > limit) return false;
            pollfd p{fd_, POLLIN, 0};
            ::poll(&p, 1, 1000);
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n > 0) {
                text_.append(buf, static_cast<size_t>(n));
            } else if (n == 0 && writer_seen_) {
                return true;  // the run closed the file
            }
            if (n > 0) writer_seen_ = true;
        }
        return true;
    }
    bool read_to_end() { return read_until([](const std::string&) { return false; }); }

    // Reads until the first period has been written, then holds the run in
    // a write of the table.
    bool hold_after_first_period() { return read_until(past_first_period) && wait_full(); }

    // Waits, reading nothing, until the pipe is full and the run waits in
    // a write (where the system shows a process's current call). False
    // after a generous wait.
    bool wait_full() {
        const int size = ::fcntl(fd_, F_GETPIPE_SZ);
        const std::string call = "/proc/" + std::to_string(pid_) + "/syscall";
        const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(3);
        while (std::chrono::steady_clock::now() < limit) {
            int queued = 0;
            if (size > 0 && ::ioctl(fd_, FIONREAD, &queued) == 0 && queued >= size) {
                std::ifstream f(call);
                long nr = -1;
                if (!f || !(f >> nr) || nr == SYS_write) return true;
            }
            ::poll(nullptr, 0, 20);
        }
        return false;
    }

    // The run's wait status; -1 when it has not ended after a generous wait.
    int wait() {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(3);
        int ws = 0;
        while (std::chrono::steady_clock::now() < limit) {
            const pid_t r = ::waitpid(pid_, &ws, WNOHANG);
            if (r == pid_) {
                reaped_ = true;
                return ws;
            }
            ::poll(nullptr, 0, 20);
        }
        return -1;
    }

private:
    pid_t pid_ = -1;
    int fd_ = -1;
    bool reaped_ = false;
    bool writer_seen_ = false;
    std::string text_;
};

TEST(Interrupts, ASignalEndsTheRunAtAStepWithItsOutputWhole) {
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig);
        Case c;
        PipedRun run(c);
        // Signalled while held in a write of the table, the run goes on to
        // the end of its step.
        ASSERT_TRUE(run.hold_after_first_period()) << c.read(".stderr");
        ASSERT_EQ(::kill(run.pid(), sig), 0);
        ASSERT_TRUE(run.read_to_end());
        const int ws = run.wait();
        ASSERT_NE(ws, -1);
        ASSERT_TRUE(WIFSIGNALED(ws)) << c.read(".stderr");
        EXPECT_EQ(WTERMSIG(ws), sig);

        const std::string said = "run interrupted by signal " + std::to_string(sig) + " at model time 26 12 26 ";
        const auto err = split_lines(c.read(".stderr"));
        ASSERT_EQ(err.size(), 1u) << c.read(".stderr");
        EXPECT_EQ(err[0].rfind(said, 0), 0u) << err[0];
        EXPECT_GE(find_line(c.lines("MESSAGE"), said), 0);
        EXPECT_FALSE(has_line(split_lines(c.read(".stdout")), " Complete Karvelt"));

        // Whole periods: at least the first, never all twelve.
        const ts::ConcFile cf = ts::read_conc(c.path("cdump"));
        EXPECT_GE(cf.blocks.size(), 1u);
        EXPECT_LT(cf.blocks.size(), 12u);
        // Whole dump groups, one per finished pass (the last period's pass
        // may have ended without its dump).
        const auto groups = ts::read_dump(c.path("PARDUMP"));
        EXPECT_LE(groups.size(), cf.blocks.size());
        EXPECT_GE(groups.size() + 1, cf.blocks.size());
        // Every row whole, up to the end of a step: the last step has a row
        // for each of the elements, as the first did.
        ASSERT_FALSE(run.text().empty());
        EXPECT_EQ(run.text().back(), '\n');
        karv::testfs::write_file(c.path("table"), run.text());
        const auto pt = ts::read_particle_table(c.path("table"), 1, kColumns);
        ASSERT_FALSE(pt.rows.empty());
        std::map<double, int> rows_at;
        for (size_t r = 0; r < pt.rows.size(); ++r) ++rows_at[pt.value(r, "TIME")];
        EXPECT_EQ(rows_at.begin()->second, 300);
        EXPECT_EQ(rows_at.rbegin()->second, 300);
        EXPECT_GE(rows_at.rbegin()->first, 70.0);
    }
}

// A second signal ends the run at once: the run held in a write never
// reaches the end of its step, yet it ends, by a signal.
TEST(Interrupts, ASecondSignalEndsTheProcessAtOnce) {
    Case c;
    PipedRun run(c);
    ASSERT_TRUE(run.hold_after_first_period()) << c.read(".stderr");
    ASSERT_EQ(::kill(run.pid(), SIGHUP), 0);
    ASSERT_EQ(::kill(run.pid(), SIGINT), 0);
    const int ws = run.wait();
    ASSERT_NE(ws, -1) << "the run went on after a second signal";
    ASSERT_TRUE(WIFSIGNALED(ws));
    EXPECT_TRUE(WTERMSIG(ws) == SIGHUP || WTERMSIG(ws) == SIGINT) << WTERMSIG(ws);
}

}  // namespace
}  // namespace karve2e
