// metgen: writes a synthetic packed meteorological file (uniform wind,
// isothermal column, uniform surface values) on a chosen grid, levels and
// periods, for examples and hand tests.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "common/format.h"
#include "common/listread.h"
#include "common/streams.h"
#include "metwriter/metwriter.h"

namespace {

namespace ts = karv::metwriter;

// Defaults quoted here must be kept in step by hand with their sources: the locals at the top of
// main, and for wind, temperature and the other air values the initial state of Atmosphere, which
// main changes only when an option asks.
const char* kUsage =
    "usage: metgen [options] FILE\n"
    "Writes a synthetic packed meteorological file.\n"
    "  --zflag N          vertical coordinate: 1 sigma (default), 2 pressure,\n"
    "                     3 terrain-following height, 4 hybrid\n"
    "  --levels V,V,...   upper level values (default by coordinate)\n"
    "  --nx N --ny N      grid points (default 41 by 41)\n"
    "  --latlon LAT1,LON1,DLAT,DLON\n"
    "                     latitude-longitude grid, corner (1,1) and spacing\n"
    "                     (default 40,-90,0.5,0.5)\n"
    "  --conformal TANG_LAT,REF_LAT,REF_LON,SIZE_KM,ORIENT,SYNC_XP,SYNC_YP,SYNC_LAT,SYNC_LON\n"
    "                     conformal grid (tangent latitude 90 polar stereographic,\n"
    "                     0 Mercator, between Lambert)\n"
    "  --mapproj CODE,LAT1,LON1,KNOWNI,KNOWNJ,DX_KM,STDLON,TRUELAT1,TRUELAT2\n"
    "                     grid of the projection module\n"
    "  --model ID         model identifier (default TEST; RAMS, DWRF, DGEO and\n"
    "                     ECX... pack two bytes per point)\n"
    "  --grid-id XX       grid identifier, digits or letters (default \" 1\", or\n"
    "                     the letters that carry the thousands of a larger grid)\n"
    "  --start YY,MM,DD,HH[,MN]  first period (default 26,12,26,0,0)\n"
    "  --periods N        number of periods (default 2)\n"
    "  --interval MIN     minutes between periods (default 60)\n"
    "  --fhour H          forecast hour of the first period (default 0)\n"
    "  --u U --v V --w W  wind (m/s; w also hPa/s), default 5,0,0\n"
    "  --du DU            u grows by DU each period (default 0)\n"
    "  --temp T           isothermal temperature, K (default 288)\n"
    "  --psfc P           surface pressure, hPa (default 1000)\n"
    "  --terrain Z        terrain height, m (default 0)\n"
    "  --rh R             relative humidity, percent (default 50)\n"
    "  --mixd Z           mixed-layer depth, m (default 1000)\n"
    "  --ustr U           friction velocity, m/s (default 0.3)\n"
    "  --shtf H           sensible heat flux, W/m2 (default 0)\n"
    "  --ptop P           top pressure of sigma data, hPa (default 0)\n"
    "  --ztop Z           top of terrain-following data, m (default 20000)\n"
    "  --label52          52-character record labels\n"
    "  --header110        110-character index header\n"
    "  --level-base N     level number of the surface in the labels (0 or 1)\n"
    "  --missing P,L,V[,1]  write record V of level L of period P (all from 1)\n"
    "                     as missing; a fourth value 1 writes it as NULL\n"
    "  --truncate N       write only the first N records of the last period\n"
    "  --old NGM|MRFN|MRFS|MRF  older layout without index records and its\n"
    "                     built-in grid (MRF: both hemispheres in one file)\n";

// Ends the process with status 1 instead of throwing, so the handler in main does not see it and
// main's local objects are not destroyed. Being noreturn lets callers use it where a value would
// otherwise be needed, as in the val lambda.
[[noreturn]] void fail(const std::string& msg) {
    std::fprintf(stderr, "metgen: %s\n", msg.c_str());
    std::exit(1);
}

// Comma- or blank-separated numbers of one argument.
std::vector<double> numbers(const std::string& opt, const std::string& text, size_t lo, size_t hi) {
    // Holds the largest allowed number of slots, all 0 at first. The items below point into this
    // vector, so it must not be resized until the read is over.
    std::vector<double> v(hi, 0.0);
    std::vector<karv::ListItem> items;
    for (double& d : v) items.emplace_back(&d);
    size_t next = 0;
    const karv::ListResult r = karv::list_read_lines({text + " /"}, next, items);
    if (r.status == karv::ListStatus::bad_value) fail(opt + ": not a number: " + r.detail);
    const size_t n = static_cast<size_t>(r.items_read);
    if (n < lo || n > hi) fail(opt + ": expected " + std::to_string(lo) + (lo == hi ? "" : " to " + std::to_string(hi)) + " values");
    // Cut to the count really read, so callers can tell from the size whether an optional last
    // value was given, as the --missing handling does.
    v.resize(n);
    return v;
}

double number(const std::string& opt, const std::string& text) { return numbers(opt, text, 1, 1)[0]; }
// For options that must be integers. Text that parse_int rejects stops the program rather than
// being rounded.
int32_t whole(const std::string& opt, const std::string& text) {
    int32_t n = 0;
    if (!karv::parse_int(karv::trim(text), n)) fail(opt + ": not a whole number: " + text);
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        // Filled by the option loop and then passed to the calls that build the file, so the whole
        // command line must be read before any of them runs.
        ts::Atmosphere atm;
        int32_t z_flag = 1, nx = 41, ny = 41, nper = 2, interval = 60, fhour = 0;
        std::vector<double> start = {26, 12, 26, 0, 0};
        // latlon has a usable default. Empty conformal, mapproj or levels means the option was not
        // given, and the building steps below test for just that.
        std::vector<double> latlon = {40, -90, 0.5, 0.5}, conformal, mapproj, levels;
        std::string model = "TEST", grid_id, old, path;
        bool label52 = false, header110 = false;
        // truncate stays at -1 when the option is absent, which keeps it apart from a given count
        // of 0.
        int32_t level_base = 0, truncate = -1;
        std::vector<std::vector<double>> missing;

        // Options may come in any order and a repeated one replaces the earlier value, except
        // --missing, which adds an entry each time. A grid option clears the ones that would take
        // precedence over it, so the last grid named wins: --mapproj followed by --latlon gives a
        // latitude-longitude grid.
        for (int a = 1; a < argc; ++a) {
            const std::string opt = argv[a];
            // Takes the next argument and moves the loop's own index past it, so a value is not
            // read again as an option. It does not look at the text, which is why a negative
            // number such as --u -5 works. Call it once per option.
            auto val = [&]() -> std::string {
                if (a + 1 >= argc) fail(opt + ": value missing");
                return argv[++a];
            };
            if (opt == "-h" || opt == "--help") {
                // Returns at once, before the checks after the loop, so help needs no output file.
                std::fputs(kUsage, stdout);
                return 0;
            } else if (opt == "--zflag") { z_flag = whole(opt, val());
            } else if (opt == "--levels") { levels = numbers(opt, val(), 1, 999);
            } else if (opt == "--nx") { nx = whole(opt, val());
            } else if (opt == "--ny") { ny = whole(opt, val());
            } else if (opt == "--latlon") { latlon = numbers(opt, val(), 4, 4); conformal.clear(); mapproj.clear();
            } else if (opt == "--conformal") { conformal = numbers(opt, val(), 9, 9); mapproj.clear();
            } else if (opt == "--mapproj") { mapproj = numbers(opt, val(), 9, 9); conformal.clear();
            } else if (opt == "--model") { model = val();
            } else if (opt == "--grid-id") { grid_id = val();
            } else if (opt == "--start") { start = numbers(opt, val(), 4, 5); start.resize(5, 0.0);
            } else if (opt == "--periods") { nper = whole(opt, val());
            } else if (opt == "--interval") { interval = whole(opt, val());
            } else if (opt == "--fhour") { fhour = whole(opt, val());
            } else if (opt == "--u") { atm.u = static_cast<float>(number(opt, val()));
            } else if (opt == "--v") { atm.v = static_cast<float>(number(opt, val()));
            } else if (opt == "--w") { atm.w = static_cast<float>(number(opt, val()));
            } else if (opt == "--du") { atm.du_period = static_cast<float>(number(opt, val()));
            } else if (opt == "--temp") { atm.temp = static_cast<float>(number(opt, val()));
            } else if (opt == "--psfc") { atm.psfc = static_cast<float>(number(opt, val()));
            } else if (opt == "--terrain") { atm.terrain = static_cast<float>(number(opt, val()));
            } else if (opt == "--rh") { atm.relh = static_cast<float>(number(opt, val()));
            } else if (opt == "--mixd") { atm.mixd = static_cast<float>(number(opt, val()));
            } else if (opt == "--ustr") { atm.ustr = static_cast<float>(number(opt, val()));
            } else if (opt == "--shtf") { atm.shtf = static_cast<float>(number(opt, val()));
            } else if (opt == "--ptop") { atm.ptop = static_cast<float>(number(opt, val()));
            } else if (opt == "--ztop") { atm.ztop = static_cast<float>(number(opt, val()));
            } else if (opt == "--label52") { label52 = true;
            } else if (opt == "--header110") { header110 = true;
            } else if (opt == "--level-base") { level_base = whole(opt, val());
            } else if (opt == "--missing") { missing.push_back(numbers(opt, val(), 3, 4));
            } else if (opt == "--truncate") { truncate = whole(opt, val());
            } else if (opt == "--old") { old = val();
            } else if (!opt.empty() && opt[0] == '-') { fail("unknown option " + opt + " (see --help)");
            } else if (path.empty()) { path = opt;
            } else { fail("only one output file may be named");
            }
        }
        // These checks wait until the loop is done, since options can arrive in any order. They
        // also run for --old, before anything is built or written.
        if (path.empty()) fail("no output file named (see --help)");
        if (z_flag < 1 || z_flag > 4) fail("--zflag must be 1 to 4");
        if (nper < 1) fail("--periods must be at least 1");
        if (interval < 1) fail("--interval must be at least 1 minute");
        if (level_base != 0 && level_base != 1) fail("--level-base must be 0 or 1");
        // The values are still doubles here and lose their fraction when cast further down: month
        // 11.9 passes and becomes 11, while 12.5 is refused. The year is not checked.
        if (start[1] < 1 || start[1] > 12 || start[2] < 1 || start[2] > 31 || start[3] < 0 || start[3] > 23 ||
            start[4] < 0 || start[4] > 59)
            fail("--start: month 1-12, day 1-31, hour 0-23, minute 0-59");
        // Grids beyond 999 points need letters that carry the thousands.
        if (grid_id.empty()) {
            if (nx > 999 || ny > 999) {
                // Integer division gives the thousands, counted from the character before A. A
                // grid of 1200 by 500 gets 64 + 1 and 64 + 0, that is A followed by @. A --grid-id
                // given by the user skips this.
                grid_id = {static_cast<char>(64 + nx / 1000), static_cast<char>(64 + ny / 1000)};
            } else {
                grid_id = " 1";
            }
        }

        ts::MetFile f;
        if (!old.empty()) {
            // Upper-cased first, so ngm works as well. This branch takes the grid and levels from
            // old_format_file, so the grid, level, model and label options have no effect on it;
            // periods, level base, missing records and truncation are applied after both branches.
            const std::string o = karv::to_upper(old);
            // MRFN and MRF pass the same number and differ only in the flag, which is set for the
            // file with both hemispheres.
            if (o == "NGM") f = ts::old_format_file(6, false, atm);
            else if (o == "MRFN") f = ts::old_format_file(2, false, atm);
            else if (o == "MRFS") f = ts::old_format_file(3, false, atm);
            else if (o == "MRF") f = ts::old_format_file(2, true, atm);
            else fail("--old must be NGM, MRFN, MRFS or MRF");
        } else {
            // Builds the complete case first; the steps below then overwrite parts of it. A call
            // moved above this line would lose its effect, because f is replaced as a whole.
            f = ts::synthetic_case(z_flag, nx, ny, atm);
            f.model_id = karv::pad(model, 4);
            f.grid_id = grid_id;
            if (!mapproj.empty()) {
                // The spare header value of such grids is the second true
                // latitude, so a sigma top pressure has nowhere to go.
                if (atm.ptop != 0.0f) fail("--ptop cannot be combined with --mapproj");
                const auto& m = mapproj;
                ts::set_projection_grid(f, static_cast<int32_t>(m[0]), float(m[1]), float(m[2]), float(m[3]),
                                        float(m[4]), float(m[5]), float(m[6]), float(m[7]), float(m[8]));
            } else if (!conformal.empty()) {
                const auto& c = conformal;
                ts::set_conformal_grid(f, float(c[0]), float(c[1]), float(c[2]), float(c[3]), float(c[4]),
                                       float(c[5]), float(c[6]), float(c[7]), float(c[8]));
            } else {
                ts::set_latlon_grid(f, float(latlon[0]), float(latlon[1]), float(latlon[2]), float(latlon[3]));
            }
            // Comes after the grid calls so that the top pressure is what remains in the spare
            // value. With --mapproj that value is left alone.
            if (z_flag == 1 && mapproj.empty()) f.proj.dummy = atm.ptop;
            if (!levels.empty()) {
                std::vector<float> up(levels.begin(), levels.end());
                // Replaces the default levels. The bottom value passed is 1 for sigma, which is 1
                // at the ground, and 0 for the other coordinates; the user names only the levels
                // above it.
                f.levels = ts::standard_levels(z_flag, z_flag == 1 ? 1.0f : 0.0f, up, atm);
            }
            f.label_len = label52 ? 52 : 50;
            f.header_len = header110 ? 110 : 108;
            // The index header must fit in the data part of one record. At one byte per point, 10
            // by 10 gives 100 bytes, too few for 108, while 11 by 10 gives 110 and passes even
            // with the longer header. The product is taken in 64 bits so that large grids do not
            // overflow, and model_id must be set before, as it decides the bytes per point.
            const int64_t field = int64_t(f.nx) * f.ny * ts::bytes_per_point(f.model_id);
            if (field < f.header_len)
                fail("a record of " + std::to_string(f.nx) + " by " + std::to_string(f.ny) +
                     " points cannot hold the index header; use a larger grid");
        }
        f.level_base = level_base;
        // The first period's date and time are handed over as whole numbers; start has five
        // entries by now, as a missing minute was filled with 0.
        f.periods = ts::periods_every(static_cast<int32_t>(start[0]), static_cast<int32_t>(start[1]),
                                      static_cast<int32_t>(start[2]), static_cast<int32_t>(start[3]),
                                      static_cast<int32_t>(start[4]), nper, interval, fhour);
        // Only the period is shifted to count from 0. For example 2,1,3 is stored as period 1,
        // level 1, record 3 with the flag false; a fourth value other than 0 sets the flag.
        for (const auto& m : missing)
            f.missing.push_back(ts::MetMissing{static_cast<int32_t>(m[0]) - 1, static_cast<int32_t>(m[1]),
                                               static_cast<int32_t>(m[2]), m.size() > 3 && m[3] != 0.0});
        f.last_period_records = truncate;

        ts::write_met_file(path, f);
        // Reached only if write_met_file returned normally, so the success line does not appear
        // after an exception. The sizes come from f rather than the options, which makes them
        // right for the built-in grids too.
        karv::write_line(karv::kStdout, karv::FreeLine()
                                            << "metgen: wrote " << path << ":" << f.nx << " by" << f.ny << " points,"
                                            << static_cast<int32_t>(f.levels.size()) << " levels," << nper
                                            << " periods, record length" << static_cast<int32_t>(ts::record_length(f))
                                            << ", records per period" << ts::records_per_period(f));
        return 0;
    } catch (const std::exception& e) {
        // Gives library exceptions the same message form and exit status as a bad option.
        fail(e.what());
    }
}
