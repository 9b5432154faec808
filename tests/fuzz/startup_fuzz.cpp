// Seeded mutation run of the start-up inputs: a few valid cases (a
// latitude-longitude grid with a level file and prescribed mixed-layer
// factors, a conformal grid, two meteorological files, a backward run,
// samplers with wind and mixed-layer errors, a gridded emission inventory,
// a time-varying emission file, a particle input file, chemistry, surface
// files, the interactive path) are mutated case by case (CONTROL, standard
// input, SETUP.CFG, ZSG_LEVS.IN, ZICONTROL, LAGSET.CFG, WINDERR, ZIERR,
// ASCDATA.CFG and the surface files, emission.txt and its inventory, the
// emission file, the particle file, CHEMRATE.TXT and the packed
// meteorological files) and karvcalc is run on each in a fresh directory.
// Mutations reach
// values, packing exponents and data bytes of the packed records, and the
// file names and paths the inputs give. A case fails on a sanitizer report,
// a signal, a hang, a run beyond the memory limit, an exit status of 0 that
// is not a completed run, that follows an error line or whose output
// (particle table, sampler files, concentration files, dumps) holds a value
// that is not finite or cannot be read whole, or a failed end with nothing
// on standard error. Failing cases are kept.
//
// usage: startup_fuzz KARVCALC [--cases N] [--seed S] [--jobs J]
//                     [--timeout SEC] [--limit-mb MB] [--budget SEC] [--keep DIR]
//                     [--stats] [--only CASE]
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/concread.h"
#include "support/dumpread.h"
#include "support/metwriter.h"

namespace {

namespace fs = std::filesystem;
namespace ts = karv::testsupport;
using Clock = std::chrono::steady_clock;

// A case: its files by name and standard input.
struct Input {
    std::string name;
    std::map<std::string, std::string> files;
    std::string stdin_text;
};

// The record length of each packed file of the seeds, by file name.
std::map<std::string, size_t> record_len;

std::string slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

void spill(const fs::path& p, const std::string& bytes) {
    std::error_code ec;
    if (p.has_parent_path()) fs::create_directories(p.parent_path(), ec);
    std::ofstream f(p, std::ios::binary);
    f << bytes;
}

// The bytes of a packed file written by the test writer.
std::string met_bytes(const ts::MetFile& f, const fs::path& scratch) {
    ts::write_met_file(scratch.string(), f);
    std::string b = slurp(scratch);
    fs::remove(scratch);
    return b;
}

// Short runs with few elements: a valid case ends quickly whether the run
// stops after the start-up or goes through the whole loop.
const char* kSetup =
    "&SETUP\n random = 0,\n numpar = 20,\n maxpar = 200,\n delt = 10.0,\n"
    " ivmax = 5,\n zicontroltf = 0,\n/\n";

// CONTROL of a one-pollutant, one-grid case; the sampling times relative to
// the start unless given (the interactive path has no relative form).
std::string control_text(const std::string& start, const std::vector<std::string>& sources, const std::string& hours,
                         const std::string& grids, const std::vector<std::string>& met,
                         const std::string& sampling = "00 00 00 00 00\n00 00 00 00 00") {
    std::string t = start + "\n" + std::to_string(sources.size()) + "\n";
    for (const std::string& s : sources) t += s + "\n";
    t += hours + "\n0\n10000.0\n" + grids + "\n";
    for (const std::string& m : met) t += m + "\n";
    t += "1\nTEST\n1.0\n1.0\n00 00 00 00 00\n";
    t += "1\n45.0 -85.0\n0.5 0.5\n10.0 10.0\n./\ncdump\n1\n100\n" + sampling + "\n0 1 0\n";
    t += "1\n0.0 0.0 0.0\n0.0 0.0 0.0 0.0 0.0\n0.0 0.0 0.0\n0.0\n0.0\n";
    return t;
}

std::vector<Input> seeds(const fs::path& scratch) {
    ts::Atmosphere atm;
    ts::MetFile ll = ts::synthetic_case(1, 21, 21, atm);
    ts::set_latlon_grid(ll, 40.0f, -90.0f, 0.5f, 0.5f);
    ts::MetFile coarse = ts::synthetic_case(1, 15, 15, atm);
    ts::set_latlon_grid(coarse, 38.0f, -92.0f, 1.0f, 1.0f);
    ts::MetFile lc = ts::synthetic_case(1, 21, 21, atm);
    ts::set_conformal_grid(lc, 45.0f, 45.0f, -85.0f, 40.0f, 0.0f, 11.0f, 11.0f, 45.0f, -85.0f);
    const std::string llb = met_bytes(ll, scratch), coarseb = met_bytes(coarse, scratch),
                      lcb = met_bytes(lc, scratch);
    const std::vector<std::string> one = {"./", "met.bin"};
    std::vector<Input> v;
    v.push_back({"latlon",
                 {{"met.bin", llb},
                  {"SETUP.CFG", std::string(kSetup).replace(std::string(kSetup).find("zicontroltf = 0"), 15,
                                                            "zicontroltf = 1")},
                  {"ZSG_LEVS.IN", "3 1 5000.0\nENDHEADER\n10\n50\n200\n"},
                  {"ZICONTROL", "2\n1.0\n1.2\n"},
                  {"CONTROL", control_text("26 12 26 00 00", {"45.0 -85.0 100.0", "44.0 -86.0 50.0"}, "1", "1 1",
                                           one)}},
                 ""});
    v.push_back({"conformal",
                 {{"met.bin", lcb},
                  {"SETUP.CFG", kSetup},
                  {"CONTROL", control_text("26 12 26 00 00", {"45.0 -85.0 100.0"}, "1", "1 1", one)}},
                 ""});
    v.push_back({"two_files",
                 {{"met.bin", llb},
                  {"coarse.bin", coarseb},
                  {"SETUP.CFG", kSetup},
                  {"CONTROL", control_text("26 12 26 00 00", {"45.0 -85.0 100.0"}, "1", "2 1",
                                           {"./", "met.bin", "./", "coarse.bin"})}},
                 ""});
    v.push_back({"backward",
                 {{"met.bin", llb},
                  {"SETUP.CFG", kSetup},
                  {"CONTROL", control_text("26 12 26 01 00", {"45.0 -85.0 100.0"}, "-1", "1 1", one)}},
                 ""});
    // Samplers (on a snapshot grid) and both error perturbations.
    std::string snap = control_text("26 12 26 00 00", {"45.0 -85.0 100.0"}, "1", "1 1", one);
    snap.replace(snap.find("\n0 1 0\n"), 7, "\n1 1 0\n");
    v.push_back({"samplers_errors",
                 {{"met.bin", llb},
                  {"SETUP.CFG", std::string(kSetup).replace(std::string(kSetup).find("zicontroltf = 0"), 15,
                                                            "winderrtf = 3")},
                  {"LAGSET.CFG", "2\n45.0 -85.0 200.0\n90.0 10.0\n26 12 26 00 00\n26 12 26 00 00\n30\n20\n"
                                 "lag1.txt\n44.0 -86.0 50.0\n0.0 0.0\n26 12 26 00 10\n26 12 26 00 00\n60\n0\n"
                                 "'lag 2.txt'\n"},
                  {"WINDERR", "1.5\n30.0\n300.0\n50.0\n"},
                  {"ZIERR", "20.0\n45.0\n8.0\n"},
                  {"CONTROL", snap}},
                 ""});
    // The gridded emission inventory between two corner sources.
    std::string hours24;
    for (int h = 1; h <= 24; ++h) hours24 += std::to_string(h) + " ";
    v.push_back({"inventory",
                 {{"met.bin", llb},
                  {"SETUP.CFG", kSetup},
                  {"emission.txt", "1 24 1.0 0.5 0.5\nTEST\ngrid.txt\n"},
                  {"grid.txt", "1 1 -86.0 44.0\n" + hours24 + "\n3 3 -85.0 45.0\n" + hours24 + "\n"},
                  {"CONTROL", control_text("26 12 26 00 00", {"44.0 -86.0 10.0", "46.0 -84.0 10.0"}, "1", "1 1",
                                           one)}},
                 ""});
    // A time-varying emission file with a heat release, two groups.
    v.push_back({"efile",
                 {{"met.bin", llb},
                  {"SETUP.CFG", std::string(kSetup).replace(std::string(kSetup).find("zicontroltf = 0"), 15,
                                                            "efile = 'EMIT'")},
                  {"EMIT", "emissions\nheader\n26 12 26 00 1 1\n26 12 26 00 00 0030 45.0 -85.0 50.0 6.0 0.0 1e8\n"
                           "26 12 26 01 1 1\n26 12 26 01 00 0100 44.0 -86.0 10.0 2.0 100.0 0.0\n"},
                  {"CONTROL", control_text("26 12 26 00 00", {"45.0 -85.0 100.0"}, "1", "1 1", one)}},
                 ""});
    // Elements loaded from a particle file: a group at the run start and
    // one an hour later; dumped after the first pass.
    std::string dump;
    auto i32 = [&](int32_t x) { dump.append(reinterpret_cast<const char*>(&x), 4); };
    auto f32 = [&](float x) { dump.append(reinterpret_cast<const char*>(&x), 4); };
    for (int32_t hr : {0, 1}) {
        for (int32_t x : {24, 1, 1, 26, 12, 26, hr, 24}) i32(x);
        i32(4), f32(1.0f), i32(4);
        i32(24), f32(45.0f), f32(-85.0f), f32(100.0f), f32(0.0f), f32(0.0f), f32(0.0f), i32(24);
        for (int32_t x : {20, 0, 0, 1, 1, 1, 20}) i32(x);
    }
    v.push_back({"restart",
                 {{"met.bin", llb},
                  {"SETUP.CFG", std::string(kSetup).replace(std::string(kSetup).find("zicontroltf = 0"), 15,
                                                            "ndump = 1, ninit = 2, pinpf = 'PARINIT.bin'")},
                  {"PARINIT.bin", dump},
                  {"CONTROL", control_text("26 12 26 00 00", {"45.0 -85.0 100.0"}, "1", "1 1", one)}},
                 ""});
    // Two pollutants converted by the rates of CHEMRATE.TXT, with deposition.
    std::string two = control_text("26 12 26 00 00", {"45.0 -85.0 100.0"}, "1", "1 1", one);
    two.replace(two.find("1\nTEST\n"), 8, "2\nTES2\n0.0\n1.0\n00 00 00 00 00\nTEST\n");
    const std::string dep = "0.0 0.0 0.0\n0.0 0.0 0.0 0.0 0.0\n0.0 0.0 0.0\n0.0\n0.0\n";
    two.replace(two.rfind("1\n" + dep), 2 + dep.size(), "2\n0.0 0.0 0.0\n0.01 0.0 0.0 0.0 0.0\n0.0 0.0 0.0\n"
                                                          "0.0\n0.0\n" + dep);
    v.push_back({"chemistry",
                 {{"met.bin", llb},
                  {"SETUP.CFG", std::string(kSetup).replace(std::string(kSetup).find("zicontroltf = 0"), 15,
                                                            "ichem = 2, maxdim = 2")},
                  {"CHEMRATE.TXT", "2 1 0.1 1.0\n"},
                  {"CONTROL", two}},
                 ""});
    // Surface files of a 1-degree grid around the case: land use, roughness
    // (cm) and terrain (m), one 4-character field a cell, the north first.
    auto surface = [](int kind) {
        std::string t;
        char b[8];
        for (int r = 0; r < 14; ++r) {
            for (int c = 0; c < 14; ++c) {
                const int v = kind == 0 ? 1 + (r + c) % 11 : kind == 1 ? 5 + 10 * ((r * c) % 9) : 20 * r + 5 * c;
                std::snprintf(b, sizeof b, "%4d", v);
                t += b;
            }
            t += "\n";
        }
        return t;
    };
    v.push_back({"surface",
                 {{"met.bin", llb},
                  {"SETUP.CFG", kSetup},
                  {"ASCDATA.CFG", "38.0 -92.0\n1.0 1.0\n14 14\n2\n0.2\n'./'\n"},
                  {"LANDUSE.ASC", surface(0)},
                  {"ROUGLEN.ASC", surface(1)},
                  {"TERRAIN.ASC", surface(2)},
                  {"CONTROL", control_text("26 12 26 00 00", {"45.0 -85.0 100.0"}, "1", "1 1", one)}},
                 ""});
    v.push_back({"interactive",
                 {{"met.bin", llb}, {"SETUP.CFG", kSetup}},
                 control_text("26 12 26 00 00", {"45.0 -85.0 100.0"}, "1", "1 1", one,
                              "26 12 26 00 00\n26 12 26 01 00")});
    // The older layout without index records, on its built-in polar grid.
    ts::MetFile old = ts::old_format_file(6, false, atm);
    old.periods = ts::periods_every(2026, 12, 26, 0, 0, 3, 60);
    v.push_back({"older_layout",
                 {{"old.bin", met_bytes(old, scratch)},
                  {"SETUP.CFG", kSetup},
                  {"CONTROL", control_text("26 12 26 00 00", {"40.0 -100.0 100.0"}, "1", "1 1", {"./", "old.bin"})}},
                 ""});
    // The surface-data description the first advection reads (default surface).
    for (Input& in : v) in.files.emplace("ASCDATA.CFG", "-90.0 -180.0\n1.0 1.0\n180 360\n2\n0.2\n'./'\n");
    // Both grids of met.bin have the same size.
    record_len["met.bin"] = static_cast<size_t>(ts::record_length(ll));
    record_len["coarse.bin"] = static_cast<size_t>(ts::record_length(coarse));
    record_len["old.bin"] = static_cast<size_t>(ts::record_length(old));
    return v;
}

// --- Mutations ------------------------------------------------------------

const char* kValues[] = {"0",   "-1",  "1",    "2147483647", "-2147483648", "99999", "1e38", "-1e38", "nan",
                         "inf", "-inf", "0.0", "-0.5",       "abc",         "''",    "/",    "#",     "9e9",
                         "1.5", "60",  "61",  "-999",        "32768",       "100000000", "-0", "1e308"};

// Names and paths in place of a file name: long, climbing out, quoted, with
// blanks, or a directory where a file is expected.
const char* kPaths[] = {"../", "..", "'../met.bin'", "\"met.bin\"", "'a b'", "sub/", "sub", "./sub/", "/", "''",
                        "/dev/null", "met.bin/", "./../../x"};

struct Token {
    size_t at, len;
};

std::vector<Token> tokens(const std::string& s) {
    std::vector<Token> t;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\n' || s[i] == ',' || s[i] == '\t' || s[i] == '='))
            ++i;
        const size_t b = i;
        while (i < s.size() && !(s[i] == ' ' || s[i] == '\n' || s[i] == ',' || s[i] == '\t' || s[i] == '=')) ++i;
        if (i > b) t.push_back({b, i - b});
    }
    return t;
}

std::vector<std::string> lines_of(const std::string& s) {
    std::vector<std::string> v;
    std::istringstream in(s);
    for (std::string l; std::getline(in, l);) v.push_back(l);
    return v;
}

std::string join(const std::vector<std::string>& v) {
    std::string s;
    for (const std::string& l : v) s += l + "\n";
    return s;
}

void mutate_text(std::string& s, std::mt19937_64& rng) {
    auto pick = [&](size_t n) { return n ? static_cast<size_t>(rng() % n) : 0; };
    switch (rng() % 9) {
        case 0:
        case 1:
        case 2: {  // a token becomes a value of interest
            const auto t = tokens(s);
            if (t.empty()) break;
            const Token k = t[pick(t.size())];
            s.replace(k.at, k.len, kValues[pick(std::size(kValues))]);
            break;
        }
        case 3: {  // a number scaled, negated or shifted
            const auto t = tokens(s);
            if (t.empty()) break;
            const Token k = t[pick(t.size())];
            char* end = nullptr;
            const std::string w = s.substr(k.at, k.len);
            const double d = std::strtod(w.c_str(), &end);
            if (end == w.c_str()) break;
            const double f[] = {-1.0, 10.0, 0.1, 1000.0, 1.0};
            const double nd = d * f[pick(5)] + static_cast<double>(static_cast<int>(rng() % 3) - 1);
            std::ostringstream o;
            o << nd;
            s.replace(k.at, k.len, o.str());
            break;
        }
        case 4: {  // a line dropped or doubled
            auto l = lines_of(s);
            if (l.empty()) break;
            const size_t i = pick(l.size());
            if (rng() % 2)
                l.erase(l.begin() + static_cast<long>(i));
            else
                l.insert(l.begin() + static_cast<long>(i), l[i]);
            s = join(l);
            break;
        }
        case 5: {  // two lines swapped
            auto l = lines_of(s);
            if (l.size() < 2) break;
            const size_t i = pick(l.size() - 1);
            std::swap(l[i], l[i + 1]);
            s = join(l);
            break;
        }
        case 6:  // cut short
            s.resize(pick(s.size() + 1));
            break;
        case 7: {  // a line made long or empty
            auto l = lines_of(s);
            if (l.empty()) break;
            const size_t i = pick(l.size());
            l[i] = rng() % 2 ? std::string(60 + pick(120), 'x') + l[i] : std::string();
            s = join(l);
            break;
        }
        default: {  // a byte changed
            if (s.empty()) break;
            s[pick(s.size())] = static_cast<char>(rng() % 2 ? 32 + rng() % 95 : rng() % 256);
            break;
        }
    }
}

// A label field of a record replaced: the packing exponent (characters
// 19-22), the precision or the first value (two fields of 14).
void mutate_record_label(std::string& s, size_t reclen, std::mt19937_64& rng) {
    auto pick = [&](size_t n) { return n ? static_cast<size_t>(rng() % n) : 0; };
    const size_t nrec = s.size() / reclen;
    if (nrec == 0 || reclen < 50) return;
    const size_t at = pick(nrec) * reclen;
    static const char* nexp[] = {"-999", " 999", " 134", "-120", " 127", "-128", "  -1", " 200", "   7", "  40"};
    static const char* reals[] = {"           NaN", "      Infinity", "     -Infinity", " 0.1000000E+309",
                                  " 0.1797693E+309", "-0.0000000E+00", " 0.1000000E-45", " 0.1000000E+39",
                                  " 0.9999999E+38", "-0.3400000E+39"};
    switch (rng() % 3) {
        case 0: s.replace(at + 18, 4, nexp[pick(std::size(nexp))]); break;
        case 1: s.replace(at + 22, 14, reals[pick(std::size(reals))]); break;
        default: s.replace(at + 36, 14, reals[pick(std::size(reals))]); break;
    }
}

// Packed data bytes of a record changed: a run of extreme differences, or
// a few bytes anywhere in the field.
void mutate_record_data(std::string& s, size_t reclen, std::mt19937_64& rng) {
    auto pick = [&](size_t n) { return n ? static_cast<size_t>(rng() % n) : 0; };
    const size_t nrec = s.size() / reclen;
    if (nrec == 0 || reclen <= 50) return;
    const size_t at = pick(nrec) * reclen + 50;
    const size_t field = reclen - 50;
    if (rng() % 2) {
        const size_t from = pick(field), n = 1 + pick(std::min<size_t>(field - from, 64));
        const char v = rng() % 2 ? '\xff' : '\x00';
        for (size_t k = 0; k < n; ++k) s[at + from + k] = v;
    } else {
        for (int k = 0; k < 6; ++k) s[at + pick(field)] = static_cast<char>(rng() % 256);
    }
}

void mutate_binary(std::string& s, size_t reclen, std::mt19937_64& rng) {
    auto pick = [&](size_t n) { return n ? static_cast<size_t>(rng() % n) : 0; };
    if (s.empty()) return;
    const char* label_chars = " 0123456789-.abNaXZ";
    if (reclen > 0 && rng() % 2) {
        if (rng() % 2)
            mutate_record_label(s, reclen, rng);
        else
            mutate_record_data(s, reclen, rng);
        return;
    }
    switch (rng() % 6) {
        case 0:
        case 1: {  // label or index text of the first records
            const size_t at = pick(std::min<size_t>(s.size(), 400));
            const size_t n = 1 + pick(4);
            for (size_t k = 0; k < n && at + k < s.size(); ++k)
                s[at + k] = label_chars[pick(std::char_traits<char>::length(label_chars))];
            break;
        }
        case 2:  // the grid identifier's two characters (label columns 9-10) become letters
            if (s.size() > 10) {
                s[8] = static_cast<char>('A' + pick(26));
                s[9] = static_cast<char>('a' + pick(26));
            }
            break;
        case 3:  // cut short
            s.resize(pick(s.size()));
            break;
        case 4:  // random bytes anywhere
            for (int k = 0; k < 8; ++k) s[pick(s.size())] = static_cast<char>(rng() % 256);
            break;
        default:  // junk appended
            s += std::string(1 + pick(5000), static_cast<char>(rng() % 256));
            break;
    }
}

// A file name or path of CONTROL or SETUP.CFG replaced: a token that names
// a directory ("./") or a file of the case, or a quoted SETUP.CFG value.
void mutate_path(std::string& s, const Input& in, std::mt19937_64& rng) {
    auto pick = [&](size_t n) { return n ? static_cast<size_t>(rng() % n) : 0; };
    std::vector<Token> names;
    for (const Token& t : tokens(s)) {
        const std::string w = s.substr(t.at, t.len);
        const bool quoted = w.size() >= 2 && (w.front() == '\'' || w.front() == '"');
        if (w == "./" || w == "cdump" || quoted || in.files.count(w) || w.find('/') != std::string::npos)
            names.push_back(t);
    }
    if (names.empty()) return;
    const Token k = names[pick(names.size())];
    std::string repl;
    switch (rng() % 3) {
        case 0: repl = std::string(200 + pick(400), 'p'); break;                 // long
        case 1: repl = "./" + std::string(100 + pick(200), 'q') + "/met.bin"; break;  // long path
        default: repl = kPaths[pick(std::size(kPaths))]; break;
    }
    s.replace(k.at, k.len, repl);
}

Input mutated(const Input& seed, std::mt19937_64& rng) {
    Input in = seed;
    std::vector<std::string> names;
    for (const auto& [k, v] : in.files) names.push_back(k);
    if (!in.stdin_text.empty()) names.push_back("<stdin>");
    const int n = 1 + static_cast<int>(rng() % 3);
    for (int m = 0; m < n; ++m) {
        const std::string& name = names[rng() % names.size()];
        if (name == "<stdin>") {
            if (rng() % 4 == 0)
                mutate_path(in.stdin_text, in, rng);
            else
                mutate_text(in.stdin_text, rng);
        } else if (name.size() > 4 && name.substr(name.size() - 4) == ".bin") {
            const auto r = record_len.find(name);
            mutate_binary(in.files[name], r == record_len.end() ? 0 : r->second, rng);
        } else if ((name == "CONTROL" || name == "SETUP.CFG") && rng() % 4 == 0) {
            mutate_path(in.files[name], in, rng);
        } else {
            mutate_text(in.files[name], rng);
        }
    }
    // A directory that a mutated path may name, beside the case's files.
    in.files.emplace("sub/.keep", "");
    return in;
}

// --- Running a case -------------------------------------------------------

// Standard output without the notices whose text holds "ERROR" but that
// report no error (the start of the mixed-layer error perturbations).
std::string without_notices(std::string out) {
    const std::string notice = "ENTERED ZI ERROR INITIALIZATION!!!!";
    for (size_t p = out.find(notice); p != std::string::npos; p = out.find(notice, p)) out.erase(p, notice.size());
    return out;
}

struct Options {
    std::string karvcalc;
    int cases = 3000, jobs = 8;
    uint64_t seed = 1;
    double timeout = 60.0, budget = 240.0;
    long limit_mb = 2048;
    fs::path keep = "fuzz-failures";
    bool stats = false;  // print how the cases ended
    int only = -1;       // run this case alone and keep it
};

// A token that reads as a number that is not finite.
bool nonfinite_token(const std::string& w) {
    std::string t;
    for (char c : w) t += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) t.erase(0, 1);
    return t == "nan" || t == "inf" || t == "infinity";
}

bool all_finite(const std::vector<float>& v) {
    for (float x : v)
        if (!std::isfinite(x)) return false;
    return true;
}

// What is wrong with the output of a completed run in `dir`: a text output
// with a value that is not finite, or a concentration file or dump that
// cannot be read whole or holds one. Empty when the output is sound.
std::string output_fault(const fs::path& dir, const Input& in) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        if (!e.is_regular_file()) continue;
        const std::string name = e.path().filename().string();
        if (in.files.count(name) || name[0] == '.' || name == "MESSAGE" || name == "STARTUP" || name == "CONC.CFG" ||
            name == "ZKTmessage")
            continue;
        const std::string bytes = slurp(e.path());
        const bool text = bytes.find('\0') == std::string::npos;
        if (text) {
            std::istringstream words(bytes);
            for (std::string w; words >> w;)
                if (nonfinite_token(w)) return name + " holds the value " + w;
            continue;
        }
        if (name == "cdump" || name.rfind("cdump", 0) == 0) {
            try {
                const ts::ConcFile cf = ts::read_conc(e.path().string());
                for (const ts::ConcBlock& b : cf.blocks)
                    for (const ts::ConcRecord& r : b.records) {
                        bool ok = all_finite(r.values);
                        for (const ts::ConcCell& c : r.cells) ok = ok && std::isfinite(c.value);
                        for (const ts::ConcPoint& c : r.points) ok = ok && std::isfinite(c.value);
                        if (!ok) return name + " holds a value that is not finite";
                    }
            } catch (const std::exception& x) {
                return name + " cannot be read whole: " + x.what();
            }
        } else if (name.rfind("PARDUMP", 0) == 0) {
            try {
                for (const ts::DumpGroup& g : ts::read_dump(e.path().string()))
                    for (const ts::DumpElement& el : g.elements)
                        if (!all_finite(el.mass) || !std::isfinite(el.lat) || !std::isfinite(el.lon) ||
                            !std::isfinite(el.hgt) || !std::isfinite(el.sigh) || !std::isfinite(el.sigw) ||
                            !std::isfinite(el.sigv))
                            return name + " holds a value that is not finite";
            } catch (const std::exception& x) {
                return name + " cannot be read whole: " + x.what();
            }
        }
    }
    return "";
}

struct Outcome {
    std::string failure;  // empty: acceptable
    int status = 0;
    bool alloc_limit = false;  // an allocation the sanitizer's allocator refused
    double seconds = 0;
    std::string last_err;  // the last line on standard error
};

long rss_mb(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/statm");
    long size = 0, resident = 0;
    f >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024) / 1024;
}

bool contains(const std::string& s, const char* what) { return s.find(what) != std::string::npos; }

Outcome run_case(const Options& o, const Input& in, const fs::path& dir) {
    fs::create_directories(dir);
    for (const auto& [name, bytes] : in.files) spill(dir / name, bytes);
    spill(dir / ".stdin", in.stdin_text);
    const std::string where = dir.string(), in_path = (dir / ".stdin").string(),
                      out_path = (dir / ".stdout").string(), err_path = (dir / ".stderr").string();
    std::string prog = o.karvcalc;
    char* argv[] = {prog.data(), nullptr};
    // The sanitizer's allocator refuses allocations beyond the limit, as an
    // address-space limit makes them fail in a build without it.
    std::string asan = "ASAN_OPTIONS=" + std::string(std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "") +
                       ":max_allocation_size_mb=" + std::to_string(o.limit_mb) +
                       ":soft_rss_limit_mb=" + std::to_string(o.limit_mb);
    std::vector<std::string> env_text = {asan};
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("ASAN_OPTIONS=", 0) != 0) env_text.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
#if defined(__SANITIZE_ADDRESS__)
    const bool address_limit = false;  // the sanitizer reserves more address space than any limit
#else
    const bool address_limit = true;
#endif

    const auto t0 = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(where.c_str()) != 0) ::_exit(127);
        if (address_limit) {
            struct rlimit lim;
            lim.rlim_cur = lim.rlim_max = static_cast<rlim_t>(o.limit_mb) << 20;
            ::setrlimit(RLIMIT_AS, &lim);
        }
        const int i = ::open(in_path.c_str(), O_RDONLY);
        const int w = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (i < 0 || w < 0 || e < 0) ::_exit(127);
        ::dup2(i, 0);
        ::dup2(w, 1);
        ::dup2(e, 2);
        ::execve(prog.c_str(), argv, envp.data());
        ::_exit(127);
    }
    Outcome r;
    if (pid < 0) {
        r.failure = "cannot start the program";
        return r;
    }
    int ws = 0;
    std::string killed;
    for (;;) {
        const pid_t got = ::waitpid(pid, &ws, WNOHANG);
        if (got == pid) break;
        const double el = std::chrono::duration<double>(Clock::now() - t0).count();
        if (killed.empty() && el > o.timeout) killed = "hang (no end within the timeout)";
        // Room above the limit for the allocator's own refusal to act first.
        if (killed.empty() && rss_mb(pid) > o.limit_mb + 512) killed = "memory beyond the limit";
        if (!killed.empty()) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &ws, 0);
            break;
        }
        ::usleep(5000);
    }
    r.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    const std::string out = slurp(out_path), err = slurp(err_path);
    {
        const size_t e = err.find_last_not_of(" \n");
        const size_t b = e == std::string::npos ? std::string::npos : err.rfind('\n', e);
        r.last_err = e == std::string::npos ? "" : err.substr(b == std::string::npos ? 0 : b + 1, 70);
    }
    const bool sanitizer = contains(err, "Sanitizer") || contains(err, "runtime error:");
    r.alloc_limit = contains(err, "allocation-size-too-big") || contains(err, "out-of-memory") ||
                    contains(err, "allocator is out of memory");
    if (WIFSIGNALED(ws)) r.status = -WTERMSIG(ws);
    if (!killed.empty()) {
        r.failure = killed;
    } else if (WIFSIGNALED(ws) && !(sanitizer && r.alloc_limit)) {
        r.failure = "signal " + std::to_string(WTERMSIG(ws)) + (sanitizer ? " with a sanitizer report" : "");
    } else if (sanitizer && !r.alloc_limit) {
        r.failure = "sanitizer report";
    } else if (WIFEXITED(ws)) {
        r.status = WEXITSTATUS(ws);
        if (r.status == 127 && err.empty()) {
            r.failure = "cannot run " + o.karvcalc;
        } else if (r.status == 0) {
            // Only a completed run ends with status 0, and never after an error.
            if (!contains(out, "Complete Karvelt")) r.failure = "exit 0 without a completed run";
            else if (contains(without_notices(out), "ERROR") || !err.empty()) r.failure = "exit 0 after an error";
            else if (const std::string bad = output_fault(dir, in); !bad.empty()) r.failure = "exit 0 but " + bad;
        } else if (err.find_first_not_of(" \n") == std::string::npos && !r.alloc_limit) {
            r.failure = "failed end with nothing on standard error";
        }
    }
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (a == "--cases") o.cases = std::atoi(next().c_str());
        else if (a == "--seed") o.seed = std::strtoull(next().c_str(), nullptr, 10);
        else if (a == "--jobs") o.jobs = std::max(1, std::atoi(next().c_str()));
        else if (a == "--timeout") o.timeout = std::atof(next().c_str());
        else if (a == "--budget") o.budget = std::atof(next().c_str());
        else if (a == "--limit-mb") o.limit_mb = std::atol(next().c_str());
        else if (a == "--keep") o.keep = next();
        else if (a == "--stats") o.stats = true;
        else if (a == "--only") o.only = std::atoi(next().c_str());
        else if (o.karvcalc.empty() && a[0] != '-') o.karvcalc = fs::absolute(a).string();
        else {
            std::fprintf(stderr, "startup_fuzz: unknown argument %s\n", a.c_str());
            return 2;
        }
    }
    if (o.karvcalc.empty()) {
        std::fprintf(stderr,
                     "usage: startup_fuzz KARVCALC [--cases N] [--seed S] [--jobs J] [--timeout SEC]\n"
                     "                    [--limit-mb MB] [--budget SEC] [--keep DIR] [--stats] [--only CASE]\n");
        return 2;
    }
    char tmpl[] = "/tmp/karvfuzzXXXXXX";
    if (!::mkdtemp(tmpl)) {
        std::perror("startup_fuzz: mkdtemp");
        return 2;
    }
    const fs::path root = tmpl;
    const std::vector<Input> base = seeds(root / "scratch.bin");

    // Every seed must run unchanged: to its end, or to the stop after the start-up.
    for (size_t k = 0; k < base.size(); ++k) {
        const fs::path dir = root / ("seed_" + base[k].name);
        const Outcome r = run_case(o, base[k], dir);
        const std::string err = slurp(dir / ".stderr");
        if (!r.failure.empty() || (r.status != 0 && err.find("the run stops after the start-up") == std::string::npos)) {
            std::fprintf(stderr, "startup_fuzz: seed %s does not run: status %d %s\n%s", base[k].name.c_str(),
                         r.status, r.failure.c_str(), err.c_str());
            fs::remove_all(root);
            return 1;
        }
        fs::remove_all(dir);
    }

    std::atomic<int> next{0}, done{0}, failed{0}, alloc{0}, ok0{0};
    std::mutex mu;
    std::map<std::string, int> ends;
    const auto t0 = Clock::now();
    auto worker = [&] {
        for (;;) {
            const int i = o.only >= 0 ? o.only + next++ * o.cases : next++;
            if (i >= o.cases && o.only < 0) return;
            if (o.only >= 0 && i != o.only) return;
            if (std::chrono::duration<double>(Clock::now() - t0).count() > o.budget) return;
            std::mt19937_64 rng(o.seed * 1000003ull + static_cast<uint64_t>(i));
            const Input& seed = base[static_cast<size_t>(i) % base.size()];
            const Input in = mutated(seed, rng);
            const fs::path dir = root / ("case_" + std::to_string(i));
            const Outcome r = run_case(o, in, dir);
            ++done;
            if (r.alloc_limit) ++alloc;
            if (r.failure.empty() && r.status == 0) ++ok0;
            if (o.stats) {
                std::lock_guard<std::mutex> g(mu);
                ++ends[std::to_string(r.status) + " " + r.last_err];
                if (r.alloc_limit) std::printf("case %d: an allocation beyond the limit\n", i);
            }
            if (r.failure.empty() && o.only < 0) {
                fs::remove_all(dir);
                continue;
            }
            if (!r.failure.empty()) ++failed;
            std::lock_guard<std::mutex> g(mu);
            const fs::path kept = o.keep / ("case_" + std::to_string(i));
            std::error_code ec;
            fs::create_directories(o.keep, ec);
            fs::remove_all(kept, ec);
            fs::copy(dir, kept, fs::copy_options::recursive, ec);
            fs::remove_all(dir, ec);
            std::fprintf(stderr, "%s case %d (seed %s, %.1f s): %s; kept in %s\n",
                         r.failure.empty() ? "KEPT" : "FAIL", i, seed.name.c_str(), r.seconds,
                         r.failure.empty() ? "no failure" : r.failure.c_str(), kept.string().c_str());
            const std::string err = slurp(kept / ".stderr");
            std::fprintf(stderr, "%s\n", err.substr(0, 2000).c_str());
        }
    };
    std::vector<std::thread> pool;
    for (int j = 0; j < o.jobs; ++j) pool.emplace_back(worker);
    for (std::thread& t : pool) t.join();
    fs::remove_all(root);
    if (o.stats)
        for (const auto& [end, n] : ends) std::printf("%6d  %s\n", n, end.c_str());
    const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
    std::printf("startup_fuzz: %d cases from %zu seeds (seed %llu) in %.0f s: %d failed, %d completed runs, "
                "%d allocations refused by the sanitizer's limit\n",
                done.load(), base.size(), static_cast<unsigned long long>(o.seed), secs, failed.load(), ok0.load(),
                alloc.load());
    if (o.only < 0 && done.load() < o.cases)
        std::printf("startup_fuzz: the time budget of %.0f s ended the run after %d of %d cases\n", o.budget,
                    done.load(), o.cases);
    return failed.load() == 0 ? 0 : 1;
}
