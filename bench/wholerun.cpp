// Whole runs of the standard case for 10,000, 100,000 and 1,000,000
// released particles, each in a child process of its own: particle-steps
// per second of the main loop on one core, the start-up time, the time of
// reading and converting periods, and the peak memory against the particle
// and field arrays.
//
//   bench_wholerun [--hours H] [N ...]  runs the given particle counts
//                                       (over H hours instead of 24)
//   bench_wholerun --write DIR N        only writes the case into DIR
//
// The peak memory is the run's own: the growth of the child's resident
// set over the run, from its size when the run starts (the pages the child
// shares with this process are not the run's).
//
// Each case runs in a fresh directory under $TMPDIR (kept with KARV_KEEP=1).
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "standard_case.h"
#include "common/records.h"
#include "common/runtimes.h"
#include "common/stop.h"

namespace karv {
int karvcalc(int argc, char** argv);
}

// Every heap allocation of the process is counted, so that a run's count
// per particle-step shows whether the step allocates.
namespace {
std::atomic<long long> g_allocations{0};
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

namespace fs = std::filesystem;

struct Result {
    int status = -1;
    double total = 0, startup = 0, read = 0, convert = 0;
    double cpu = 0;  // user and system seconds of the run
    double allocations = 0;  // heap allocations of the run
    long maxrss_kb = 0;  // the run's peak growth of the resident set
};

// Sum of the element counts of the step notices: the particle-steps.
long long particle_steps(const std::string& message_file, long long& field_points, int& nzmax) {
    std::ifstream in(message_file);
    std::string line;
    long long steps = 0;
    field_points = 0;
    nzmax = 0;
    while (std::getline(in, line)) {
        if (line.rfind("  NOTICE   main: ", 0) == 0) {
            std::istringstream is(line.substr(17));
            long long kh = 0, jet = 0, kpm = 0;
            if (is >> kh >> jet >> kpm) steps += kpm;
        }
        const std::string tag = "NOTICE advpnt: (kg,nx,ny,nz) - ";
        const size_t p = line.find(tag);
        if (p != std::string::npos) {
            std::istringstream is(line.substr(p + tag.size()));
            long long kg = 0, nx = 0, ny = 0, nz = 0;
            if (is >> kg >> nx >> ny >> nz) {
                field_points = nx * ny;
                nzmax = static_cast<int>(nz);
            }
        }
    }
    return steps;
}

// Bytes of the particle arrays for maxpar elements of one mass each.
long long particle_bytes(int maxpar) {
    karv::Particles p;
    karv::allocate_particles(p, maxpar, 1);
    long long b = 0;
    auto add = [&](const auto&... a) { ((b += static_cast<long long>(a.size()) * sizeof(a.data()[0])), ...); };
    add(p.xpos, p.ypos, p.zpos, p.sigh, p.sigu, p.sigv, p.sigw, p.mass, p.page, p.hdwp, p.ptyp, p.pgrd,
        p.nsort, p.zierr, p.wwprev, p.uverr, p.areapru, p.areaprd, p.icndx, p.sampttcum, p.footcum, p.zfxcum,
        p.convdur, p.dmasswt);
    karv::release_particles(p);
    return b;
}

// A size line of /proc/self/status in kB (VmRSS, VmHWM), or -1.
long status_kb(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string k = std::string(key) + ":";
    while (std::getline(in, line))
        if (line.rfind(k, 0) == 0) return std::atol(line.c_str() + k.size());
    return -1;
}

Result run_case(const std::string& dir) {
    int fd[2];
    if (pipe(fd) != 0) std::abort();
    const auto t0 = std::chrono::steady_clock::now();
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fd[0]);
        if (chdir(dir.c_str()) != 0) _exit(120);
        if (!std::freopen("stdout.txt", "w", stdout)) _exit(121);
        if (!std::freopen("stderr.txt", "w", stderr)) _exit(122);
        char name[] = "karvcalc";
        char* argv[] = {name, nullptr};
        // Heap pages this process freed go back to the system, so that the
        // run's use of them counts; the high-water mark starts again from
        // the resident set now.
        malloc_trim(0);
        {
            std::ofstream reset("/proc/self/clear_refs");
            reset << "5";
        }
        const long base_kb = status_kb("VmRSS");
        g_allocations.store(0);
        const int rc = karv::run_program(karv::karvcalc, 1, argv);
        const long hwm_kb = status_kb("VmHWM");
        const double t[5] = {karv::run_times.startup, karv::run_times.read, karv::run_times.convert,
                             static_cast<double>(g_allocations.load()),
                             base_kb >= 0 && hwm_kb >= base_kb ? static_cast<double>(hwm_kb - base_kb) : -1.0};
        if (write(fd[1], t, sizeof t) != static_cast<ssize_t>(sizeof t)) _exit(123);
        close(fd[1]);
        std::fflush(stdout);
        _exit(rc);
    }
    close(fd[1]);
    Result r;
    double t[5] = {0, 0, 0, 0, -1};
    if (read(fd[0], t, sizeof t) != static_cast<ssize_t>(sizeof t)) std::fprintf(stderr, "no timings\n");
    close(fd[0]);
    int status = 0;
    struct rusage ru {};
    wait4(pid, &status, 0, &ru);
    r.total = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.startup = t[0];
    r.read = t[1];
    r.convert = t[2];
    r.allocations = t[3];
    // Without the process's own figures, the child's whole peak.
    r.maxrss_kb = t[4] >= 0 ? static_cast<long>(t[4]) : ru.ru_maxrss;
    r.cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
            1e-6 * static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec);
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--write") {
        fs::create_directories(argv[2]);
        karvbench::write_standard_case(argv[2], std::atoi(argv[3]));
        return 0;
    }
    std::vector<int> counts;
    int hours = 24;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--hours" && i + 1 < argc) hours = std::atoi(argv[++i]);
        else counts.push_back(std::atoi(argv[i]));
    }
    if (counts.empty()) counts = {10000, 100000, 1000000};

    const fs::path base = fs::temp_directory_path() / ("karv-wholerun-" + std::to_string(getpid()));
    fs::create_directories(base);
    const std::string met = (base / "met.bin").string();
    karvbench::write_standard_case(base.string(), 1);

    // The loop's rate is taken over the run's processor time less the
    // start-up, so that a busy machine does not lower it; the wall-clock
    // loop time stands beside it.
    std::printf("%10s %14s %10s %10s %10s %10s %10s %10s %10s %12s %12s %6s %12s\n", "particles", "part-steps/s",
                "loop cpu s", "loop s", "startup s", "read s", "convert s", "total s", "steps", "peak MB",
                "arrays MB", "ratio", "allocs/step");
    int failures = 0;
    for (int n : counts) {
        const fs::path dir = base / ("n" + std::to_string(n));
        fs::create_directories(dir);
        karvbench::write_standard_case(dir.string(), n, false, hours);
        fs::create_symlink(met, dir / "met.bin");
        const Result r = run_case(dir.string());
        long long points = 0;
        int nzmax = 0;
        const long long steps = particle_steps((dir / "MESSAGE").string(), points, nzmax);
        // Field arrays: 28 profile arrays of two slots, 26 surface arrays of
        // two slots and 5 fixed arrays, 4 bytes a point.
        const long long field = points * 4 * (28LL * nzmax * 2 + 26 * 2 + 5);
        const long long arrays = field + particle_bytes(n);
        const double loop = r.total - r.startup;
        const double loop_cpu = r.cpu - r.startup;
        const double peak = r.maxrss_kb * 1024.0;
        std::printf("%10d %14.0f %10.2f %10.2f %10.2f %10.3f %10.3f %10.2f %10lld %12.1f %12.1f %6.2f %12.4f%s\n", n,
                    static_cast<double>(steps) / loop_cpu, loop_cpu, loop, r.startup, r.read, r.convert, r.total, steps,
                    peak / 1048576.0, arrays / 1048576.0, peak / static_cast<double>(arrays),
                    r.allocations / static_cast<double>(std::max(steps, 1LL)), r.status == 0 ? "" : "  FAILED");
        std::fflush(stdout);
        if (r.status != 0) ++failures;
    }
    if (!std::getenv("KARV_KEEP")) fs::remove_all(base);
    return failures == 0 ? 0 : 1;
}
