// Whole runs of the built karvcalc: each case gets a fresh directory, writes
// its meteorological files with the test writer, its SETUP.CFG and CONTROL,
// runs the binary there with standard input from a file, and reads back
// what it wrote, its standard output and error, and its exit status.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/metwriter.h"
#include "support/testfs.h"

namespace karve2e {

namespace fs = std::filesystem;
namespace ts = karv::testsupport;

using karv::testfs::RunResult;
using karv::testfs::split_lines;

class Case {
public:
    karv::testfs::TempDir tmp{"e2e"};  // KARV_KEEP=1 keeps it for a look after a failure
    // Address-space limit of the run, MB (0: none); makes large allocations fail.
    long memory_limit_mb = 0;

    // The surface-data description with the default surface (roughness
    // 0.2 m, land use 2), which the start-up's first advection reads.
    Case() { write("ASCDATA.CFG", "-90.0 -180.0\n1.0 1.0\n180 360\n2\n0.2\n'./'\n"); }

    std::string path(const std::string& name) const { return tmp.path(name); }
    bool exists(const std::string& name) const { return fs::exists(tmp.dir / name); }

    void write(const std::string& name, const std::string& text) const { karv::testfs::write_file(path(name), text); }
    void met(const std::string& name, const ts::MetFile& f) const { ts::write_met_file(path(name), f); }

    std::string read(const std::string& name) const { return karv::testfs::read_file(path(name)); }
    std::vector<std::string> lines(const std::string& name) const { return split_lines(read(name)); }

    // Runs karvcalc in the directory with the given arguments and standard
    // input text (empty: an empty input).
    RunResult run(const std::vector<std::string>& args = {}, const std::string& input = "") const {
        return karv::testfs::run_program(tmp.dir, KARVCALC_BIN, args, input, memory_limit_mb);
    }
};

// A run that completed: exit status 0 and "Complete Karvelt" last on
// standard output.
inline void expect_complete(const RunResult& r) {
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const auto out = r.out_lines();
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back(), " Complete Karvelt") << r.out;
}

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

inline constexpr double kPi = 3.14159265358979323846;
inline constexpr double kDeg = 180.0 / kPi;
inline constexpr double kRearth = 6371.2;  // km, the radius of latitude-longitude grids

// The default columns of the particle table.
inline const std::vector<std::string> kColumns = {"TIME", "INDX", "LONG", "LATI", "ZAGL"};

// The synthetic case on a latitude-longitude grid: 41 by 41 points from
// 40N 90W at 0.5 degrees, sigma levels, two hourly periods from
// 2026-12-26 00 UTC.
inline ts::MetFile latlon_met(int nx = 41, int ny = 41) {
    ts::Atmosphere atm;
    return ts::synthetic_case(1, nx, ny, atm);
}

// Hourly periods of a uniform wind (u, v m/s) on the same grid.
inline ts::MetFile uniform_met(float u, float v = 0.0f, int periods = 7) {
    ts::Atmosphere atm;
    atm.u = u;
    atm.v = v;
    ts::MetFile f = ts::synthetic_case(1, 41, 41, atm);
    f.periods = ts::periods_every(2026, 12, 26, 0, 0, periods, 60);
    return f;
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

// WRF data on the same grid, with the upper levels' eta at the tops of
// layers on the sigma values of the synthetic case, two hourly periods.
inline ts::MetFile wrf_met() {
    ts::Atmosphere atm;
    ts::MetFile f = ts::wrf_case(41, 41, atm, ts::WrfOptions{}, ts::default_level_values(1));
    f.model_id = "AWRF";
    f.periods = ts::periods_every(2026, 12, 26, 0, 0, 2, 60);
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
