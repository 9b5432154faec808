// Whole runs of the built karvcalc: each case gets a fresh directory, writes
// its meteorological files with the test writer, its SETUP.CFG and CONTROL,
// runs the binary there with standard input from a file, and reads back
// what it wrote, its standard output and error, and its exit status.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/metwriter.h"

namespace karve2e {

namespace fs = std::filesystem;
namespace ts = karv::testsupport;

struct RunResult {
    int status = -1;      // exit status as the shell sees it (code modulo 256)
    bool exited = false;  // false when the process died from a signal
    std::string out, err;
    std::vector<std::string> out_lines() const;
};

inline std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

inline std::vector<std::string> RunResult::out_lines() const { return split_lines(out); }

class Case {
public:
    fs::path dir;
    // Address-space limit of the run, MB (0: none); makes large allocations fail.
    long memory_limit_mb = 0;

    Case() {
        static std::atomic<int> count{0};
        dir = fs::temp_directory_path() /
              ("karv_e2e_" + std::to_string(::getpid()) + "_" + std::to_string(count++));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    ~Case() {
        // KARV_KEEP=1 keeps the directories for a look after a failure.
        const char* keep = std::getenv("KARV_KEEP");
        if (!(keep && *keep == '1')) {
            std::error_code ec;
            fs::remove_all(dir, ec);
        }
    }
    Case(const Case&) = delete;
    Case& operator=(const Case&) = delete;

    std::string path(const std::string& name) const { return (dir / name).string(); }
    bool exists(const std::string& name) const { return fs::exists(dir / name); }

    void write(const std::string& name, const std::string& text) const {
        std::ofstream f(path(name), std::ios::binary);
        f << text;
    }
    void met(const std::string& name, const ts::MetFile& f) const { ts::write_met_file(path(name), f); }

    std::string read(const std::string& name) const {
        std::ifstream f(path(name), std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
    std::vector<std::string> lines(const std::string& name) const { return split_lines(read(name)); }

    // Runs karvcalc in the directory with the given arguments and standard
    // input text (empty: an empty input).
    RunResult run(const std::vector<std::string>& args = {}, const std::string& input = "") const {
        write(".stdin", input);
        const std::string out_path = path(".stdout"), err_path = path(".stderr"), in_path = path(".stdin");
        RunResult r;
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (::chdir(dir.c_str()) != 0) ::_exit(127);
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
            std::vector<char*> argv;
            std::string prog = KARVCALC_BIN;
            argv.push_back(prog.data());
            std::vector<std::string> copy = args;
            for (std::string& a : copy) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(prog.c_str(), argv.data());
            ::_exit(127);
        }
        int wstatus = 0;
        if (pid > 0 && ::waitpid(pid, &wstatus, 0) == pid) {
            r.exited = WIFEXITED(wstatus);
            r.status = r.exited ? WEXITSTATUS(wstatus) : -WTERMSIG(wstatus);
        }
        r.out = read(".stdout");
        r.err = read(".stderr");
        return r;
    }
};

// Index of the first line that contains `text`, or -1.
inline int find_line(const std::vector<std::string>& lines, const std::string& text, int from = 0) {
    for (int i = from; i < static_cast<int>(lines.size()); ++i)
        if (lines[i].find(text) != std::string::npos) return i;
    return -1;
}
inline bool has_line(const std::vector<std::string>& lines, const std::string& line) {
    for (const std::string& l : lines)
        if (l == line) return true;
    return false;
}
// The numbers of a free-form line after its text `label`.
inline std::vector<double> numbers_after(const std::string& line, const std::string& label) {
    std::vector<double> v;
    const size_t p = line.find(label);
    if (p == std::string::npos) return v;
    std::istringstream in(line.substr(p + label.size()));
    double d = 0;
    while (in >> d) v.push_back(d);
    return v;
}

// The synthetic case on a latitude-longitude grid: 41 by 41 points from
// 40N 90W at 0.5 degrees, sigma levels, two hourly periods from
// 2026-12-26 00 UTC.
inline ts::MetFile latlon_met(int nx = 41, int ny = 41) {
    ts::Atmosphere atm;
    return ts::synthetic_case(1, nx, ny, atm);
}

// The same with the vertical velocity left out of every upper level.
inline ts::MetFile without_vertical_velocity(ts::MetFile f) {
    for (size_t l = 1; l < f.levels.size(); ++l) {
        auto& vars = f.levels[l].vars;
        for (size_t i = 0; i < vars.size(); ++i)
            if (vars[i].id == "WWND") {
                vars.erase(vars.begin() + static_cast<long>(i));
                break;
            }
    }
    return f;
}

// RAMS data on the same grid: heights of the terrain-following levels
// (ground, 10 m ... 20000 m, 21 levels).
inline ts::MetFile rams_met() {
    ts::Atmosphere atm;
    ts::MetFile f = ts::synthetic_case(3, 41, 41, atm);
    f.model_id = "RAMS";
    return f;
}

// A CONTROL file described by its records; every member is the text of
// its lines (several lines joined by line ends), with defaults that make a
// small 12-hour run on one met file "met.bin" in the working directory.
struct Control {
    std::string start = "26 12 26 00 00";
    std::vector<std::string> sources = {"45.0 -85.0 100.0"};
    std::string hours = "12";
    std::string kvel = "0";
    std::string top = "10000.0";
    std::string grids = "1 1";
    std::vector<std::string> met = {"./", "met.bin"};  // directory, file, directory, file...
    std::string numtyp = "1";
    std::vector<std::string> pollutants = {"TEST\n1.0\n1.0\n00 00 00 00 00"};
    std::string numgrd = "1";
    std::vector<std::string> conc = {
        "0.0 0.0\n0.5 0.5\n10.0 20.0\n./\ncdump\n1\n100\n00 00 00 00 00\n00 00 00 12 00\n0 1 0"};
    std::string ndep = "1";
    std::vector<std::string> dep = {"0.0 0.0 0.0\n0.0 0.0 0.0 0.0 0.0\n0.0 0.0 0.0\n0.0\n0.0"};

    std::string text() const {
        std::string t;
        auto add = [&](const std::string& s) { t += s + "\n"; };
        add(start);
        add(std::to_string(sources.size()));
        for (const std::string& s : sources) add(s);
        add(hours);
        add(kvel);
        add(top);
        add(grids);
        for (const std::string& s : met) add(s);
        add(numtyp);
        for (const std::string& s : pollutants) add(s);
        add(numgrd);
        for (const std::string& s : conc) add(s);
        add(ndep);
        for (const std::string& s : dep) add(s);
        return t;
    }
};

// SETUP.CFG with a fixed seed and the given extra items.
inline std::string setup_cfg(const std::string& items = "") {
    return "&SETUP\n random = 0,\n" + items + "/\n";
}

// CONC.CFG of the default options, with one value changed where asked.
inline std::vector<std::string> default_conc_cfg(const std::string& key = "", const std::string& value = "") {
    const char* items[][2] = {
        {"tratio", "0.75"}, {"delt", "0.0"},     {"initd", "4"},       {"kpuff", "0"},       {"khmax", "9999"},
        {"numpar", "2500"}, {"maxpar", "10000"}, {"qcycle", "0.0"},    {"efile", "''"},      {"kdef", "1"},
        {"kzmix", "1"},     {"kbls", "1"},       {"kblt", "1"},        {"isot", "-99"},      {"vscale", "200.0"},
        {"hscale", "10800.0"}, {"tvmix", "1.00"}, {"tkerd", "0.18"},   {"tkern", "0.18"},    {"kmix0", "250"},
        {"kmixd", "3"},     {"ninit", "1"},      {"ndump", "0"},       {"ncycl", "0"},       {"pinpf", "'PARINIT'"},
        {"poutf", "'PARDUMP'"}, {"mgmin", "10"}, {"conage", "48"},     {"kmsl", "0"},        {"ichem", "0"},
        {"cpack", "1"},     {"cmass", "0"},      {"kspl", "1"},        {"krnd", "6"},        {"frhmax", "3.00"},
        {"splitf", "1.00"}, {"frhs", "1.00"},    {"frvs", "0.01"},     {"frts", "0.10"},     {"dxf", "1.00"},
        {"dyf", "1.00"},    {"dzf", "0.01"},
    };
    std::vector<std::string> lines = {" &SETUP"};
    for (const auto& kv : items) lines.push_back(std::string(" ") + kv[0] + " = " + (key == kv[0] ? value : kv[1]) + ",");
    lines.push_back(" /");
    return lines;
}

}  // namespace karve2e
