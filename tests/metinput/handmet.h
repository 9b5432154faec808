// Small packed meteorological files built byte by byte for the tests of
// the catalogue: labels, index headers and index entries are written here
// with printf layouts, independently of the reader's decoding.
#pragma once

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/testfs.h"

namespace handmet {

namespace fs = std::filesystem;

using karv::testfs::TempDir;

inline std::string fmt(const char* f, ...) __attribute__((format(printf, 1, 2)));
inline std::string fmt(const char* f, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, f);
    std::vsnprintf(buf, sizeof buf, f, ap);
    va_end(ap);
    return buf;
}

// A level value in 6 characters, with as many decimals as fit.
inline std::string level_text(float v) {
    for (int d = 2; d >= 0; --d) {
        std::string s = fmt("%6.*f", d, static_cast<double>(v));
        if (s.size() == 6) return s;
    }
    return "******";
}

struct Var {
    std::string id;
    std::string chk = "0";  // checksum text, right-aligned in its field
};

struct Level {
    float value = 0;
    std::vector<Var> vars;
};

struct Period {
    int yr = 95, mo = 10, da = 16, hr = 0, mn = 0, ic = 0;
    std::string index_id = "INDX";  // something else: no index where the period starts
};

// One indexed file.
struct Indexed {
    int lab_len = 50;
    int hdr_len = 108;
    std::string model = "TEST";
    int nx = 20, ny = 10;  // as written in the header
    std::string gid = "99";
    int z_flag = 2;
    float proj[12] = {40.0f, -80.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 31.0f, -99.0f, 0.0f};
    std::vector<Level> levels;
    std::vector<Period> periods;
    int lenh_override = -1;
    int nz_override = -1;
    bool truncate_last = false;  // the file ends after the last period's index records
    std::string index_tail;      // extra text after the entries (counted in lenh)
    // Bytes overwritten in the finished file: (offset, text).
    std::vector<std::pair<size_t, std::string>> patches;
    long max_bytes = -1;  // the file is cut after this many bytes

    int bpp() const {
        if (model == "RAMS" || model == "DWRF" || model == "DGEO" || model.rfind("ECX", 0) == 0)
            return 2;
        return 1;
    }
    // Grid points after the identifier extension.
    long field() const {
        long x = nx, y = ny;
        unsigned char c1 = static_cast<unsigned char>(gid[0]), c2 = static_cast<unsigned char>(gid[1]);
        if (c1 >= 64 || c2 >= 64) {
            x += 1000L * (c1 - 64);
            y += 1000L * (c2 - 64);
        }
        return x * y * bpp();
    }
    long rec_len() const { return lab_len + field(); }

    std::string label(const Period& p, int lv, const std::string& var) const {
        if (lab_len == 52)
            return fmt("%2d%2d%2d%2d%2dX%3d%-2.2s%-4.4s%4d%14.7E%14.7E", p.yr % 100, p.mo, p.da,
                       p.hr, p.ic, lv, gid.c_str(), var.c_str(), 0, 0.0, 0.0);
        return fmt("%2d%2d%2d%2d%2d%2d%-2.2s%-4.4s%4d%14.7E%14.7E", p.yr % 100, p.mo, p.da, p.hr,
                   p.ic, lv, gid.c_str(), var.c_str(), 0, 0.0, 0.0);
    }
    std::string entries() const {
        std::string s;
        for (const Level& l : levels) {
            s += level_text(l.value) + fmt("%2d", static_cast<int>(l.vars.size()));
            for (const Var& v : l.vars)
                s += fmt(bpp() == 2 ? "%-4.4s%5s " : "%-4.4s%3s ", v.id.c_str(), v.chk.c_str());
        }
        return s + index_tail;
    }
    int lenh() const {
        return lenh_override >= 0 ? lenh_override
                                  : hdr_len + static_cast<int>(entries().size());
    }
    std::string header(const Period& p) const {
        std::string h = fmt("%-4.4s%3d%2d", model.c_str(), p.ic, p.mn);
        for (float v : proj) h += fmt("%7.2f", static_cast<double>(v));
        const int nz = nz_override >= 0 ? nz_override : static_cast<int>(levels.size());
        if (hdr_len == 110)
            h += fmt("%3d%3d%3d%2dX%5d", nx, ny, nz, z_flag, lenh());
        else
            h += fmt("%3d%3d%3d%2d%4d", nx, ny, nz, z_flag, lenh());
        return h;
    }
    int nh() const { return static_cast<int>(lenh() / field()) + 1; }
    int rec_per() const {
        int n = nh();
        for (const Level& l : levels) n += static_cast<int>(l.vars.size());
        return n;
    }

    std::vector<unsigned char> bytes() const {
        std::vector<unsigned char> out;
        const long fl = field();
        auto put_record = [&](const std::string& lab, const std::string& data) {
            std::string r = lab + data;
            r.resize(static_cast<size_t>(lab_len + fl), '\0');
            out.insert(out.end(), r.begin(), r.end());
        };
        for (size_t ip = 0; ip < periods.size(); ++ip) {
            const Period& p = periods[ip];
            std::string text = header(p) + entries();
            text.resize(static_cast<size_t>(lenh()), ' ');
            for (int r = 0; r < nh(); ++r) {
                std::string part = text.substr(std::min(text.size(), static_cast<size_t>(r * fl)),
                                               static_cast<size_t>(fl));
                put_record(label(p, 0, p.index_id), part);
            }
            if (truncate_last && ip + 1 == periods.size()) break;
            for (size_t l = 0; l < levels.size(); ++l)
                for (const Var& v : levels[l].vars) put_record(label(p, static_cast<int>(l), v.id), "");
        }
        for (const auto& pt : patches)
            for (size_t i = 0; i < pt.second.size() && pt.first + i < out.size(); ++i)
                out[pt.first + i] = static_cast<unsigned char>(pt.second[i]);
        if (max_bytes >= 0 && out.size() > static_cast<size_t>(max_bytes))
            out.resize(static_cast<size_t>(max_bytes));
        return out;
    }
    void write(const std::string& path) const {
        std::vector<unsigned char> b = bytes();
        std::ofstream f(path, std::ios::binary);
        f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    }
};

// A file of the older layout without index records: 50-character labels,
// one byte per point, a period of one record per level and variable of the
// built-in grid (followed by the southern grid's records when `grids` has
// two numbers).
struct Old {
    std::vector<int> grids = {2};
    std::vector<Period> periods;
    std::string first_var = "PRSS";
    int points_override = 0;  // points per record other than the first grid's

    static std::vector<int> counts(int g) {
        if (g == 6) return {11, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5};
        return {3, 6, 6, 6, 6, 6, 6, 5, 5, 5, 5, 4, 4};
    }
    static int points(int g) { return g == 6 ? 33 * 28 : 65 * 65; }

    std::vector<unsigned char> bytes() const {
        std::vector<unsigned char> out;
        const int npts = points_override > 0 ? points_override : points(grids[0]);
        for (const Period& p : periods) {
            for (int g : grids) {
                std::vector<int> c = counts(g);
                int n = 0;
                for (size_t l = 0; l < c.size(); ++l)
                    for (int v = 0; v < c[l]; ++v, ++n) {
                        std::string var = n == 0 ? first_var : fmt("V%03d", n);
                        std::string r = fmt("%2d%2d%2d%2d%2d%2d%2d%-4.4s%4d%14.7E%14.7E", p.yr % 100,
                                            p.mo, p.da, p.hr, p.ic, static_cast<int>(l), g,
                                            var.c_str(), 0, 0.0, 0.0);
                        r.resize(static_cast<size_t>(50 + npts), '\0');
                        out.insert(out.end(), r.begin(), r.end());
                    }
            }
        }
        return out;
    }
    void write(const std::string& path) const {
        std::vector<unsigned char> b = bytes();
        std::ofstream f(path, std::ios::binary);
        f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    }
};

// Periods every `step` minutes from 1995-10-16 00 UTC.
inline std::vector<Period> hourly(int n, int step = 60) {
    std::vector<Period> ps;
    for (int i = 0; i < n; ++i) {
        Period p;
        int m = i * step;
        p.da = 16 + m / 1440;
        p.hr = (m / 60) % 24;
        p.mn = m % 60;
        ps.push_back(p);
    }
    return ps;
}

// A small surface-and-upper level layout used by several tests.
inline std::vector<Level> basic_levels() {
    return {Level{0.0f, {{"PRSS", "12"}, {"T02M", "7"}, {"U10M", "0"}}},
            Level{1000.0f, {{"UWND", "1"}, {"VWND", "2"}, {"WWND", "3"}}},
            Level{850.0f, {{"UWND", "4"}, {"VWND", "5"}, {"WWND", "6"}}}};
}

}  // namespace handmet
