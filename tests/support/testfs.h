// Files for the tests: a fresh temporary directory per use, whole-file
// reads and writes, and a run of a built program in a directory with its
// standard input, output and error in files there.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace karv::testfs {

namespace fs = std::filesystem;

// A path under the system's temporary directory that no other test uses:
// ctest runs the tests side by side as separate processes, so the name
// holds the process id and a count within the process.
inline fs::path unique_temp_path(const std::string& tag) {
    static std::atomic<int> count{0};
    return fs::temp_directory_path() /
           ("karv_" + tag + "_" + std::to_string(::getpid()) + "_" + std::to_string(count++));
}

// A fresh empty directory, removed with all it holds at the end of its
// scope (kept when KARV_KEEP=1, for a look after a failure).
struct TempDir {
    fs::path dir;

    explicit TempDir(const std::string& tag = "tmp") : dir(unique_temp_path(tag)) {
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    ~TempDir() {
        const char* keep = std::getenv("KARV_KEEP");
        if (keep && *keep == '1') return;
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The directory with a trailing slash, as the programs' directory names are.
    std::string str() const { return dir.string() + "/"; }
    std::string path(const std::string& name) const { return (dir / name).string(); }
};

// The whole file as bytes; empty when it cannot be read.
inline std::vector<uint8_t> read_bytes(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// The whole file as text, byte for byte; empty when it cannot be read.
inline std::string read_file(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Writes `text` as the whole file, byte for byte.
inline void write_file(const fs::path& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary);
    f << text;
}

// The lines of a text, without their line ends.
inline std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

inline std::vector<std::string> read_lines(const fs::path& path) { return split_lines(read_file(path)); }

struct RunResult {
    int status = -1;      // exit status as the shell sees it (code modulo 256); minus the signal number
    bool exited = false;  // false when the process died from a signal
    std::string out, err;
    std::vector<std::string> out_lines() const { return split_lines(out); }
};

// Runs `program` with `args` in `dir`, its standard input the text `input`
// (empty: an empty input); standard output and error are read back. The
// three streams pass through the files .stdin, .stdout and .stderr in
// `dir`. `memory_limit_mb` above 0 limits the address space of the run,
// so that large allocations fail.
inline RunResult run_program(const fs::path& dir, const std::string& program, const std::vector<std::string>& args,
                             const std::string& input, long memory_limit_mb = 0) {
    const std::string in_path = (dir / ".stdin").string(), out_path = (dir / ".stdout").string(),
                      err_path = (dir / ".stderr").string();
    write_file(in_path, input);
    // Everything the child needs is made before the fork.
    std::string prog = program;
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    argv.push_back(prog.data());
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string where = dir.string();

    RunResult r;
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(where.c_str()) != 0) ::_exit(127);
        if (memory_limit_mb > 0) {
            struct rlimit lim;
            lim.rlim_cur = lim.rlim_max = static_cast<rlim_t>(memory_limit_mb) << 20;
            if (::setrlimit(RLIMIT_AS, &lim) != 0) ::_exit(127);
        }
        const int in = ::open(in_path.c_str(), O_RDONLY);
        const int o = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || o < 0 || e < 0) ::_exit(127);
        ::dup2(in, 0);
        ::dup2(o, 1);
        ::dup2(e, 2);
        ::execv(prog.c_str(), argv.data());
        ::_exit(127);
    }
    int wstatus = 0;
    if (pid > 0 && ::waitpid(pid, &wstatus, 0) == pid) {
        r.exited = WIFEXITED(wstatus);
        r.status = r.exited ? WEXITSTATUS(wstatus) : -WTERMSIG(wstatus);
    }
    r.out = read_file(out_path);
    r.err = read_file(err_path);
    return r;
}

}  // namespace karv::testfs
