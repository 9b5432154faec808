/*
 * Reads the numbered CONTROL records that define a run, either from a control file or from a
 * dialogue on standard input, and stops with a message naming the record when a value cannot be
 * used. All routines draw on one sequential stream, so they must be called in record order: datset
 * (1-2), runset (3-8), read_numtyp (9), emsset (10), read_numgrd (11), conset (12) and depset
 * (13). Numeric values are given defaults before they are read, and several defaults carry over
 * from the previous location, pollutant or grid. In a dialogue, the answers are echoed to STARTUP
 * in a form that can serve as a later CONTROL. check_grid_sampling reads nothing and needs the
 * grids that conset has filled.
 */
#include "run/control.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include "common/calendar.h"
#include "common/defgrid.h"
#include "common/format.h"
#include "common/listread.h"
#include "common/stop.h"
#include "common/streams.h"
#include "run/options.h"

namespace karv {

namespace {

// The unit chosen by datset is the sole mark of a dialogue, so every later routine must be handed
// that same unit.
bool interactive(int32_t iunit) { return iunit == kStdin; }

// Prompts go to standard output and echoes to STARTUP, in interactive mode only.
void prompt(int32_t iunit, const std::string& line) {
    if (interactive(iunit)) write_line(kStdout, line);
}
void echo(int32_t iunit, const std::string& line) {
    if (!interactive(iunit)) return;
    write_line(funits::kStartup, line);
    flush_unit(funits::kStartup);  // each answer is kept even if the session is cut short
}

// The record and item being read, named on a line after a read error.
std::string g_record;
// Call this before each read. The read helpers report whatever was set last, so a missed call
// would blame the previous record.
void at_record(const std::string& record) { g_record = record; }
std::string record_line() { return g_record.empty() ? std::string() : "\n while reading " + g_record; }

// A read that meets the end of the stream or a value of the wrong kind.
[[noreturn]] void read_failure(int32_t iunit, const std::string& detail) {
    stop("*ERROR* reading " + stream_path(iunit) + ": " + detail + record_line());
}

// A text, or a line already formed with its one leading blank.
[[noreturn]] void fail(const std::string& line) {
    write_line(kStdout, !line.empty() && line[0] == ' ' ? line : std::string(FreeLine() << line));
    stop(900);
}

// Every real of CONTROL enters the arithmetic: NaN or infinity stops the
// run, naming the record.
void finite_or_stop(const ListItem& item) {
    // get_if gives null for an item that is not a float pointer, so integers pass through
    // unchecked.
    const float* const* r = std::get_if<float*>(&item);
    if (r && !std::isfinite(**r))
        fail(FreeLine() << "*ERROR* CONTROL: value not a finite number in " + g_record + " -" << **r);
}

// Free-form values of the current record.
template <typename... T>
void rd(int32_t iunit, T&... v) {
    // The items hold pointers to the caller's variables, so the values are already stored when the
    // finite check runs over them.
    const std::vector<ListItem> items{ListItem(&v)...};
    list_read(iunit, items, record_line());
    for (const ListItem& it : items) finite_or_stop(it);
}

std::string next_line(int32_t iunit, const char* what) {
    std::string line;
    if (!read_line(iunit, line)) read_failure(iunit, std::string("end of file while reading ") + what);
    return line;
}

// A whole line, left-justified; the records hold 80 characters, and a
// longer text is refused rather than cut (a cut path can name another file).
std::string whole_line(int32_t iunit, const char* what) {
    const std::string t = trim(next_line(iunit, what));
    if (t.size() > 80) {
        write_line(kStdout, FreeLine() << "*ERROR* CONTROL: " + std::string(what) + " longer than 80 characters -"
                                       << static_cast<int64_t>(t.size()));
        // The leading blank makes fail write the text exactly as it stands, on its own line after
        // the length.
        fail(" " + t);
    }
    return t;
}

// A field made up of asterisks is the formatter's sign that the value did not fit. An empty string
// does not count as one.
bool all_stars(const std::string& s) { return !s.empty() && s.find_first_not_of('*') == std::string::npos; }

// Echo fields. Each keeps its specified layout when the value fits; a value
// too wide widens its field instead of printing asterisks, and a field
// that fills its columns gets a blank before it, so that STARTUP reads back
// as CONTROL.
std::string spaced(std::string s, bool first) {
    if (!first && !s.empty() && s[0] != ' ') s.insert(s.begin(), ' ');
    return s;
}
std::string ei(int32_t v, int w, int m = 0, bool first = false) {
    // Example: 2024 in width 3 comes back as asterisks, is retried at width 4 and gives "2024";
    // unless it is the first field, spaced then puts a blank before it so that it does not run
    // into its neighbour.
    std::string s = fmt_i(v, w, m);
    while (all_stars(s) && w < 24) s = fmt_i(v, ++w, m);
    return spaced(s, first);
}
std::string ef(float v, int w, int d, bool first = false) {
    std::string s = fmt_f(v, w, d);
    while (all_stars(s) && w < 64) s = fmt_f(v, ++w, d);
    // A value that does not fit even 64 columns falls back to its plain number text, so asterisks
    // do not reach STARTUP.
    if (all_stars(s)) s = num_text(v);
    return spaced(s, first);
}
std::string ee(float v, bool first = false) {
    int w = 10;
    std::string s = fmt_e(v, w, 3);
    while (all_stars(s) && w < 24) s = fmt_e(v, ++w, 3);
    return spaced(s, first);
}
// The five echo fields of a date-time.
std::string time_fields(const sset& t) {
    // The first field alone may start without a blank; the other four are kept apart by ei.
    return ei(t.yr, 3, 0, true) + ei(t.mo, 3) + ei(t.da, 3) + ei(t.hr, 3) + ei(t.mn, 3);
}

// Exact text of a value the specified echo leaves out.
std::string extra(float v) { return " " + num_text(v); }

// Nearest whole number of a value that must fit a 4-byte integer.
bool nint_fits(double v, int32_t& out) {
    // The bound lies a little below the largest 4-byte integer, which leaves callers room to add 1
    // to the result, as conset does with its point counts. On failure out is left untouched.
    if (!std::isfinite(v) || std::fabs(v) > 2147483000.0) return false;
    // Halves round away from zero: 2.5 becomes 3 and -2.5 becomes -3.
    out = static_cast<int32_t>(std::lround(v));
    return true;
}

// Returns how many values the line held.
template <typename T>
int32_t decode_line(int32_t iunit, size_t width, std::initializer_list<T*> values, const char* who) {
    // Padding to the full width lets the scan below look at each column up to width without a
    // separate test for short lines.
    std::string line = pad(next_line(iunit, who), width);
    // A "#" in column 2 or later ends the values; in column 1 it is data.
    const size_t hash = line.find('#');
    // The 0-based index of "#" equals the 1-based column just before it. In "12 0 # note" the
    // index is 5, so the limit is 5, and the 0 in column 4 is still read.
    const size_t limit = (hash != std::string::npos && hash >= 1) ? hash : width;  // 1-based column
    auto arg = values.begin();
    size_t c = 0;  // 0-based column
    // Ends when the caller's values are used up or the line has no more. Targets that were not
    // reached keep their previous contents, which is how the defaults survive a short line.
    while (arg != values.end()) {
        while (c < width && line[c] == ' ') ++c;
        if (c >= width || c + 1 >= limit) break;  // a value must start before the limit
        size_t e = line.find(' ', c);
        if (e == std::string::npos) e = width;
        // Each blank-separated token is parsed as a list of its own, so a bad one can be quoted in
        // the message.
        const std::vector<std::string> token{line.substr(c, e - c)};
        size_t next = 0;
        const ListResult r = list_read_lines(token, next, {ListItem(*arg)});
        if (r.status != ListStatus::ok)
            read_failure(iunit, std::string(who) + ": value '" + token[0] + "' is not a number");
        finite_or_stop(ListItem(*arg));
        ++arg;
        c = e;
    }
    // The number of values stored. emsset needs it to tell values that were typed from defaults
    // left in place.
    return static_cast<int32_t>(arg - values.begin());
}

// A time of a CONTROL record: a negative year or a month outside 1 to 12
// (with `month_zero` a 0 is allowed too) stops the run, naming the record.
void check_record_time(int32_t yr, int32_t mo, const std::string& record, bool month_zero = false) {
    if (yr < 0) fail(FreeLine() << "*ERROR* CONTROL: year below 0 in the " << record << " - " << yr);
    // month_zero lets through the month 0 that means a start time taken from the data. Everywhere
    // else the month must be settled before this check.
    if ((mo >= 1 && mo <= 12) || (month_zero && mo == 0)) return;
    write_line(kStdout, FreeLine() << "*ERROR* tm2min: month out of range (1-12) - " << mo);
    fail(FreeLine() << "in the " << record);
}

// Minutes since 1900 of a time whose day, hour and minute may lie outside
// their usual ranges (the relative forms), summed in 64 bits; a time
// outside the clock's calendar stops the run, naming the record.
int32_t record_minutes(int32_t yr, int32_t mo, int64_t da, int64_t hr, int64_t mn, const std::string& record) {
    check_record_time(yr, mo, record);
    // Starts from the first of the month and adds the rest as plain minutes, so overlong days and
    // hours carry over: 32 January, hour 25 adds 31 * 1440 + 1500 = 46140 minutes and lands on 2
    // February, 01:00.
    const int64_t m = static_cast<int64_t>(tm2min(yr, mo, 1, 0, 0)) + (da - 1) * 1440 + hr * 60 + mn;
    // Tested while still in 64 bits; after the narrowing below, an overflowed time could look
    // valid.
    if (m < 0 || m > static_cast<int64_t>(tmvals.nadpy[200]) * 1440)
        fail(FreeLine() << "*ERROR* CONTROL: time out of the calendar's range in the " << record);
    return static_cast<int32_t>(m);
}

}  // namespace

// Reads up to five integers from one line of 80 columns and returns how many it held. Set the
// targets beforehand, since values missing from the line are not written.
int32_t decodi(int32_t iunit, std::initializer_list<int32_t*> values) {
    if (values.size() > 5) stop("internal error: decodi takes at most five values");
    return decode_line(iunit, 80, values, "decodi");
}

// The counterpart of decodi for reals, with up to eight values in 130 columns. Each value is also
// checked to be finite.
int32_t decodr(int32_t iunit, std::initializer_list<float*> values) {
    if (values.size() > 8) stop("internal error: decodr takes at most eight values");
    return decode_line(iunit, 130, values, "decodr");
}

void datset(int32_t& nloc, int32_t& ibyr, int32_t& ibmo, int32_t& ibda, int32_t& ibhr, int32_t& ibmn,
            int32_t& iunit, int32_t klen, const std::string& fname) {
    // With klen 3 and fname "abcdef" the name is CONTROL.abc; with klen below 1 the suffix is
    // dropped and fname is ignored.
    const std::string name = klen < 1 ? "CONTROL" : "CONTROL." + fname.substr(0, klen);
    // Present but not a readable file: not a reason to read standard input instead.
    const std::string problem = input_path_problem(name);
    if (!problem.empty()) fail("*ERROR* datset: the control file " + name + " " + problem);
    if (file_exists(name)) {
        if (!open_text_in(funits::kControl, name)) fail("*ERROR* datset: cannot open " + name);
        iunit = funits::kControl;
    } else {
        // No control file means a dialogue. STARTUP is opened only here because echo writes
        // nothing in the other mode.
        iunit = kStdin;
        if (!open_text_out(funits::kStartup, "STARTUP")) fail("*ERROR* datset: cannot create STARTUP");
        name_unit(funits::kStartup, "datset", "input echo file");
    }

    // Zeros are the defaults for a short line, so a record without a month counts as month 0.
    ibyr = ibmo = ibda = ibhr = ibmn = 0;
    at_record("record 1, the starting time (year month day hour minute)");
    prompt(iunit, FreeLine() << "Enter starting time (year, month, day, hour)");
    prompt(iunit, FreeLine() << ibyr << ibmo << ibda << ibhr);
    decodi(iunit, {&ibyr, &ibmo, &ibda, &ibhr, &ibmn});
    // Month 0 takes the start from the data.
    check_record_time(ibyr, ibmo, "starting time (record 1)", true);
    // Called for its checks alone; the minutes are not kept. Month 0 has no calendar date to test
    // yet.
    if (ibmo != 0) record_minutes(ibyr, ibmo, ibda, ibhr, ibmn, "starting time (record 1)");
    // The minute is echoed only when it is not zero; read back without it, the field stays at its
    // default 0, so nothing is lost.
    echo(iunit, ei(ibyr, 3, 0, true) + ei(ibmo, 3) + ei(ibda, 3) + ei(ibhr, 3) + (ibmn != 0 ? ei(ibmn, 3) : ""));

    nloc = 1;
    at_record("record 2, the number of starting locations (an integer)");
    prompt(iunit, FreeLine() << "Enter number of starting locations");
    prompt(iunit, FreeLine() << nloc);
    rd(iunit, nloc);
    if (nloc < 1) fail(FreeLine() << "*ERROR* datset: number of starting locations must be at least 1 - " << nloc);
    echo(iunit, ei(nloc, 2, 2, true));
}

// Reads records 3 to 8. The run time keeps its sign until the very end, where it is turned into
// the back flag and a positive nhrs; code that needs the direction earlier would have to look at
// that sign.
void runset(Array<rset>& spot, int32_t nloc, int32_t& nhrs, int32_t& maxpage, int32_t& ngrd, int32_t& ntim,
            float& zmdl, float& zdata, bool& back, int32_t iunit, int32_t& kvel) {
    nhrs = 48;
    kvel = 0;
    zdata = 10000.0f;
    ngrd = 1;
    ntim = 1;
    // These two are the seeds for record 8, where each grid and time offers the previous names as
    // its default.
    file(1, 1).dir = "|main|sub|data|";
    file(1, 1).meteo = "file_name";

    for (int32_t kl = 1; kl <= nloc; ++kl) {
        rset& s = spot(kl);
        // The emission terms start at zero for each location and are not inherited, unlike the
        // position below.
        s.area = s.qtrm = s.dxyp = s.dzp = 0.0f;
        s.ptyp = 0;
        if (kl == 1) {
            s.olat = 40.0f;
            s.olon = -90.0f;
            s.olvl = 50.0f;
        } else {
            // Later locations start from the one before, so a short line such as a latitude alone
            // keeps the previous longitude and height.
            s.olat = spot(kl - 1).olat;
            s.olon = spot(kl - 1).olon;
            s.olvl = spot(kl - 1).olvl;
        }
        at_record("record 3, starting location " + std::to_string(kl) + " (latitude longitude height ...)");
        prompt(iunit, FreeLine() << "Enter starting location (lat, lon, m-agl)");
        prompt(iunit, FreeLine() << s.olat << s.olon << s.olvl);
        // decodr reads reals only, so the pollutant number passes through a float and is rounded
        // into ptyp afterwards.
        float pval = 0.0f;
        decodr(iunit, {&s.olat, &s.olon, &s.olvl, &s.qtrm, &s.area, &pval, &s.dxyp, &s.dzp});
        // Written as "not inside the range" so that a NaN, which fails every comparison, is
        // refused as well.
        if (!(s.olat >= -90.0f && s.olat <= 90.0f) || !(s.olon >= -360.0f && s.olon <= 360.0f) ||
            !std::isfinite(s.olvl))
            fail(FreeLine() << "*ERROR* runset: starting location" << kl
                            << " (record 3) outside -90..90 latitude, -360..360 longitude:" << s.olat << s.olon
                            << s.olvl);
        if (!nint_fits(pval, s.ptyp)) fail(FreeLine() << "*ERROR* runset: pollutant number out of range - " << pval);
        std::string line = ef(s.olat, 10, 3, true) + ef(s.olon, 10, 3) + ef(s.olvl, 10, 3);
        // The five optional values are echoed together or not at all: leaving out one zero would
        // shift the later ones into the wrong places when the line is read back.
        if (s.qtrm != 0.0f || s.area != 0.0f || pval != 0.0f || s.dxyp != 0.0f || s.dzp != 0.0f)
            line += extra(s.qtrm) + extra(s.area) + extra(pval) + extra(s.dxyp) + extra(s.dzp);
        echo(iunit, line);
        // Every location shares the start time of the first, so the caller must have stored it in
        // spot(1) before this call.
        s.ibyr = spot(1).ibyr;
        s.ibmo = spot(1).ibmo;
        s.ibda = spot(1).ibda;
        s.ibhr = spot(1).ibhr;
        s.ibmn = spot(1).ibmn;
    }

    // Both are read as reals and rounded, so a run time of 12.6 becomes 13 hours. An age missing
    // from the line stays 0.
    float hours = static_cast<float>(nhrs), age = 0.0f;
    at_record("record 4, the run time (hours)");
    prompt(iunit, FreeLine() << "Enter total run time (hours)");
    prompt(iunit, FreeLine() << nhrs);
    decodr(iunit, {&hours, &age});
    // |nhrs| x 60 minutes must fit the clock's integers.
    if (!nint_fits(hours, nhrs) || std::abs(static_cast<int64_t>(nhrs)) * 60 > 2147483000LL)
        fail(FreeLine() << "*ERROR* runset: run time out of range - " << hours);
    if (!nint_fits(std::fabs(age), maxpage))
        fail(FreeLine() << "*ERROR* runset: maximum particle age out of range - " << age);
    // An age of 0 stands for the whole run in minutes: 48 hours give 2880. A negative age has
    // already lost its sign through fabs above.
    if (maxpage <= 0) maxpage = std::abs(nhrs) * 60;
    echo(iunit, ei(nhrs, 4, 4, true) + (age != 0.0f ? extra(age) : ""));

    at_record("record 5, the vertical motion method (an integer)");
    prompt(iunit, FreeLine() << "Vertical (0:data 1:isob 2:isen 3:dens 4:sigma 5:diverg 6:eta)");
    prompt(iunit, FreeLine() << kvel);
    rd(iunit, kvel);
    echo(iunit, ei(kvel, 1, 0, true));
    // Checked after the echo, so STARTUP also holds the answer that ended the session.
    if (kvel < 0 || kvel > 6)
        fail(FreeLine() << "*ERROR* runset: vertical motion method (record 5) must be 0 to 6 -" << kvel);

    at_record("record 6, the top of the model domain (m)");
    prompt(iunit, FreeLine() << "Top of model domain (internal coordinates m-msl)");
    prompt(iunit, FreeLine() << zdata);
    rd(iunit, zdata);
    echo(iunit, ef(zdata, 10, 1, true));

    // The size of zdata is the domain top and its sign is a switch: -15000 gives top 15000 and
    // zmdlt 15000, while +15000 gives zmdlt 20000. zmdl is 25000 in both cases, since it is not
    // allowed below that.
    const float top = std::fabs(zdata);
    zmdl = std::isnan(top) ? 25000.0f : std::max(top, 25000.0f);
    drec(1, 1).zmdlt = zdata < 0.0f ? top : 20000.0f;

    // A second pass is needed because the locations come in record 3, before the top is known from
    // record 6. The test uses the entered top, not the larger zmdl.
    for (int32_t kl = 1; kl <= nloc; ++kl) {
        if (spot(kl).olvl > top) {
            write_line(kStdout, FreeLine() << "*ERROR* runset: Start height above mdl domain");
            write_line(kStdout, FreeLine() << "   Source - " << kl << "    Height - " << spot(kl).olvl);
            write_line(kStdout, FreeLine() << "   Model top ht - " << top);
            stop(900);
        }
    }

    at_record("record 7, the numbers of grids and times (integers)");
    prompt(iunit, FreeLine() << "Number of input grids");
    prompt(iunit, FreeLine() << ngrd);
    // The second number may be left out; ntim then keeps its default of 1.
    decodi(iunit, {&ngrd, &ntim});
    echo(iunit, ei(ngrd, 1, 0, true) + (ntim != 1 ? ei(ntim, 1) : ""));
    // Both counts are checked here because the loops below use them as indices into the file and
    // drec tables.
    if (ngrd > mgrd) fail(FreeLine() << "*ERROR* runset: Numb meteo grids exceed DEFGRID limit - " << mgrd);
    if (ngrd == 0) fail("*ERROR* runset: Number of input meteorology grids = zero");
    if (ngrd < 0) fail(FreeLine() << "*ERROR* runset: Number of input meteorology grids below one - " << ngrd);
    if (ntim > mtim) fail(FreeLine() << "*ERROR* runset: Numb meteo times exceed DEFGRID limit - " << mtim);
    if (ntim == 0) fail("*ERROR* runset: Number of meteorology time periods = zero");
    if (ntim < 0) fail(FreeLine() << "*ERROR* runset: Number of meteorology time periods below one - " << ntim);

    for (int32_t kg = 1; kg <= ngrd; ++kg) {
        if (kg > 1) {
            // The first time of a new grid takes its defaults from the first time of the grid
            // before it; later times take theirs from the time before. Along this chain the zmdlt
            // set for (1, 1) reaches every grid and time.
            file(kg, 1).dir = file(kg - 1, 1).dir;
            file(kg, 1).meteo = file(kg - 1, 1).meteo;
            drec(kg, 1).zmdlt = drec(kg - 1, 1).zmdlt;
        }
        for (int32_t kt = 1; kt <= ntim; ++kt) {
            fset& f = file(kg, kt);
            if (kt > 1) {
                f.dir = file(kg, kt - 1).dir;
                f.meteo = file(kg, kt - 1).meteo;
                drec(kg, kt).zmdlt = drec(kg, kt - 1).zmdlt;
            }
            at_record("record 8, the directory of grid " + std::to_string(kg) + ", time " + std::to_string(kt));
            prompt(iunit, " Enter grid #" + fmt_i(kg, 2) + " directory (|...|)");
            prompt(iunit, " " + rtrim(f.dir));
            // The entered line replaces the default whatever it holds. The value shown in the
            // prompt is for information and is not kept by an empty answer.
            f.dir = whole_line(iunit, "a meteorological directory");
            echo(iunit, f.dir);
            at_record("record 8, the file name of grid " + std::to_string(kg) + ", time " + std::to_string(kt));
            prompt(iunit, " Enter grid #" + fmt_i(kg, 2) + " file name (\?\?\?\?\?)");
            prompt(iunit, " " + rtrim(f.meteo));
            f.meteo = whole_line(iunit, "a meteorological file name");
            echo(iunit, f.meteo);
        }
    }

    // The sign must be read before the next line removes it. From here on direction is carried by
    // back, which emsset and conset take as an argument.
    back = nhrs < 0;
    nhrs = std::abs(nhrs);
}

namespace {
void read_count(int32_t iunit, const char* text, int32_t& count, const char* what, const char* record) {
    // Shared by records 9 and 11, which differ only in their texts. The count is later used as a
    // loop bound, so anything below 1 ends the run here.
    count = 1;
    at_record(std::string(record) + ", the number of " + what + " (an integer)");
    prompt(iunit, FreeLine() << text);
    prompt(iunit, FreeLine() << count);
    rd(iunit, count);
    echo(iunit, " " + fmt_i(count, 11));
    if (count < 1) fail(FreeLine() << "*ERROR* main: number of " << what << " must be at least 1 - " << count);
}
}  // namespace

void read_numtyp(int32_t iunit, int32_t& numtyp) {
    read_count(iunit, "Number of different pollutants", numtyp, "pollutants", "record 9");
}

void read_numgrd(int32_t iunit, int32_t& numgrd) {
    read_count(iunit, "Number of simultaneous concentration grids", numgrd, "concentration grids", "record 11");
}

// Reads record 10 for each pollutant: identifier, rate, hours and release start. The run start is
// used twice, as the default release time of the first pollutant and as the base for times entered
// with month 0.
void emsset(Array<pset>& dirt, int32_t numtyp, int32_t iunit, int32_t ibyr, int32_t ibmo, int32_t ibda,
            int32_t ibhr, bool back) {
    // Also guards the reference to dirt(1) taken next, which needs at least one pollutant.
    if (numtyp < 1) return;
    pset& d1 = dirt(1);
    d1.ident = "????";
    d1.qrate = 1.0f;
    d1.qhrs = 1.0f;
    d1.start.yr = ibyr;
    d1.start.mo = ibmo;
    d1.start.da = ibda;
    d1.start.hr = ibhr;
    d1.start.mn = 0;

    for (int32_t kk = 1; kk <= numtyp; ++kk) {
        pset& d = dirt(kk);
        if (kk > 1) {
            // The defaults come from the previous pollutant after its processing, so the start
            // time offered is already an absolute date and, in a backward run, the hours are
            // already negative.
            const pset& p = dirt(kk - 1);
            d.ident = p.ident;
            d.qrate = p.qrate;
            d.qhrs = p.qhrs;
            d.start.yr = p.start.yr;
            d.start.mo = p.start.mo;
            d.start.da = p.start.da;
            d.start.hr = p.start.hr;
            d.start.mn = p.start.mn;
        }
        at_record("record 10, the identifier of pollutant " + std::to_string(kk));
        prompt(iunit, FreeLine() << "Pollutant 4-Character Identification");
        prompt(iunit, pad(d.ident, 4));
        d.ident = pad(next_line(iunit, "a pollutant identifier"), 4);
        echo(iunit, d.ident);

        at_record("record 10, the emission rate of pollutant " + std::to_string(kk) + " (a real)");
        prompt(iunit, FreeLine() << "Emission rate (per hour)");
        prompt(iunit, FreeLine() << d.qrate);
        rd(iunit, d.qrate);
        echo(iunit, ee(d.qrate, true));

        at_record("record 10, the hours of emission of pollutant " + std::to_string(kk) + " (a real)");
        prompt(iunit, FreeLine() << "Hours of emission");
        prompt(iunit, FreeLine() << d.qhrs);
        rd(iunit, d.qhrs);
        echo(iunit, ef(d.qhrs, 10, 3, true));
        // Hours whose minutes the clock cannot count.
        if (!(std::fabs(d.qhrs) <= 2147483000.0f / 60.0f))
            fail(FreeLine() << "*ERROR* emsset: hours of emission out of range for pollutant" << kk << " -" << d.qhrs);
        // Taking the absolute value first makes the result negative whichever sign was entered,
        // and also when the default is already negative.
        if (back) d.qhrs = -std::fabs(d.qhrs);

        sset& s = d.start;
        at_record("record 10, the release start time of pollutant " + std::to_string(kk) + " (integers)");
        prompt(iunit, FreeLine() << "Release start time: year month day hour minute");
        prompt(iunit, FreeLine() << s.yr << s.mo << s.da << s.hr << s.mn);
        // Loaded with the defaults so that a short line with a real month keeps the remaining
        // fields of the default time.
        int32_t v[5] = {s.yr, s.mo, s.da, s.hr, s.mn};
        const int32_t given = decodi(iunit, {&v[0], &v[1], &v[2], &v[3], &v[4]});
        const std::string record = "release start time of pollutant " + std::to_string(kk) + " (record 10)";
        if (v[1] == 0) {
            // Relative to the run start: day, hour and minute count on from
            // it; those missing from the line are 0.
            for (int32_t k = given; k < 5; ++k) v[k] = 0;
            // With the run starting on day 5 at 12:00, the line "0 0 1 6" gives day 6, 18:00. The
            // entered year plays no part, and the minute counts from the full hour.
            const int32_t m = record_minutes(ibyr, ibmo, static_cast<int64_t>(v[2]) + ibda,
                                             static_cast<int64_t>(v[3]) + ibhr, v[4], record);
            tm2day(m, s.yr, s.mo, s.da, s.hr, s.mn);
        } else {
            // ic and macc are passed through because the line does not supply them; macc is then
            // set below from the date.
            s = sset{v[0], v[1], v[2], v[3], v[4], s.ic, s.macc};
            record_minutes(s.yr, s.mo, s.da, s.hr, s.mn, record);
        }
        echo(iunit, time_fields(s));
        // Fills macc, the release start in minutes, which the range test on the release's end
        // needs.
        tm2min(s.yr, s.mo, s.da, s.hr, s.mn, s.macc);
        // The release's end, in minutes, must fit the clock too.
        if (!(std::fabs(static_cast<double>(s.macc) + 60.0 * static_cast<double>(d.qhrs)) < 2147483000.0))
            fail(FreeLine() << "*ERROR* emsset: hours of emission out of range for pollutant" << kk << " -" << d.qhrs);
    }
}

namespace {


// Sampling start or stop of a concentration grid: as entered interactively;
// in CONTROL a month of 0 counts day and hour from the run start (negative
// in a backward run), and a stop of all zeros keeps its default.
void read_sampling_time(int32_t iunit, sset& t, bool is_stop, bool back, int32_t ibyr, int32_t ibda,
                        int32_t ibhr, int32_t kc) {
    const std::string record = std::string("sampling ") + (is_stop ? "stop" : "start") +
                               " time of concentration grid " + std::to_string(kc) + " (record 12)";
    // In a dialogue the values are taken as dates. There is no relative form here, so a month of 0
    // stops the run in record_minutes.
    if (interactive(iunit)) {
        rd(iunit, t.yr, t.mo, t.da, t.hr, t.mn);
        echo(iunit, time_fields(t));
        record_minutes(t.yr, t.mo, t.da, t.hr, t.mn, record);
        return;
    }
    int32_t v[5] = {0, 0, 0, 0, 0};
    decodi(iunit, {&v[0], &v[1], &v[2], &v[3], &v[4]});
    // Returning early leaves the default stop time that conset set up, which lies a year from the
    // run start.
    if (is_stop && static_cast<int64_t>(v[0]) + v[1] + v[2] + v[3] + v[4] == 0) return;
    if (v[1] != 0) {
        t = sset{v[0], v[1], v[2], v[3], v[4], t.ic, t.macc};
        record_minutes(t.yr, t.mo, t.da, t.hr, t.mn, record);
        return;
    }
    int64_t da = v[2], hr = v[3];
    if (back) {
        // Either sign may be entered for a backward run; both count back from the start. With a
        // start on day 10 at 00:00, "0 0 2 12" leads to day 7, 12:00, and in a forward run to day
        // 12, 12:00.
        da = -std::llabs(da);
        hr = -std::llabs(hr);
    }
    // The default stop lies in another year, so the year must be put back to the run's own before
    // offsets are added. A start time already has it.
    if (is_stop) t.yr = ibyr;
    // Summed in 64 bits and normalised, so that the day and hour fit.
    const int32_t m = record_minutes(t.yr, t.mo, da + ibda, hr + ibhr, t.mn, record);
    tm2day(m, t.yr, t.mo, t.da, t.hr, t.mn);
}

}  // namespace

// Reads record 12 for each concentration grid and derives corner, point counts, cell size, times
// in minutes and sampling interval. cgsize is both input and output: it ends as the smallest of
// its incoming value and all cell sizes, so the caller must set it first.
void conset(Array<cset>& conc, float zmdl, int32_t numgrd, int32_t iunit, float& cgsize, int32_t cpack,
            float olat, float olon, int32_t ibyr, int32_t ibmo, int32_t ibda, int32_t ibhr, bool back,
            int32_t vcoord) {
    float clat = olat, clon = olon;  // the grid centre, carried to the next grid interactively
    for (int32_t kc = 1; kc <= numgrd; ++kc) {
        cset& c = conc(kc);
        if (interactive(iunit) && kc > 1) {
            // In a dialogue, a new grid offers everything entered for the previous one as its
            // defaults. From a file, each grid starts afresh from the fixed defaults below.
            c = conc(kc - 1);
        } else {
            c = cset{};
            clat = olat;
            clon = olon;
            c.delt_lat = c.delt_lon = 1.0f;
            c.levels = 1;
            c.height[0] = 50;
            c.start = sset{ibyr, ibmo, ibda, ibhr, 0, 0, 0};
            // A year before or after the start, as two digits (99 before 00).
            c.stop = sset{(back ? ibyr + 99 : ibyr + 1) % 100, ibmo, ibda, ibhr, 0, 0, 0};
            c.dir = "|main|sub|output";
            c.file = "file_name";
            c.snap = 0;
            c.delta.hr = 24;
            c.delta.mn = 0;
        }

        prompt(iunit, FreeLine() << "Enter the follow for grid #:" << kc);
        at_record("record 12, the centre latitude and longitude of concentration grid " + std::to_string(kc));
        prompt(iunit, FreeLine() << "Center Latitude, Longitude");
        prompt(iunit, FreeLine() << clat << clon);
        rd(iunit, clat, clon);
        // In a file, a centre of 0, 0 stands for the release location. In a dialogue the default
        // is already shown, so zeros are taken literally.
        if (!interactive(iunit) && clat == 0.0f && clon == 0.0f) {
            clat = olat;
            clon = olon;
        }
        echo(iunit, ef(clat, 10, 3, true) + ef(clon, 10, 3));

        at_record("record 12, the spacings of concentration grid " + std::to_string(kc));
        prompt(iunit, FreeLine() << "Grid spacing (deg) Latitude, Longitude");
        prompt(iunit, FreeLine() << c.delt_lat << c.delt_lon);
        rd(iunit, c.delt_lat, c.delt_lon);
        echo(iunit, ef(c.delt_lat, 10, 3, true) + ef(c.delt_lon, 10, 3));
        // A spacing of 0 or below has no grid points to count and no cell
        // size, whatever the packing.
        if (!(c.delt_lat > 0.0f && c.delt_lon > 0.0f))
            fail(FreeLine() << "*ERROR* conset: grid spacing must be above zero on grid #" << kc);

        // The default spans scale with the spacing, and 0 entered for a span selects them; a
        // spacing of 1 degree gives 181 by 360.
        const float span_lat0 = 181.0f * c.delt_lat, span_lon0 = 360.0f * c.delt_lon;
        float span_lat = span_lat0, span_lon = span_lon0;
        at_record("record 12, the spans of concentration grid " + std::to_string(kc));
        prompt(iunit, FreeLine() << "Grid span (deg) Latitude, Longitide");
        prompt(iunit, FreeLine() << span_lat << span_lon);
        rd(iunit, span_lat, span_lon);
        if (span_lat == 0.0f) span_lat = span_lat0;
        if (span_lon == 0.0f) span_lon = span_lon0;
        echo(iunit, ef(span_lat, 10, 3, true) + ef(span_lon, 10, 3));

        // Kilometres covered by one cell. The east-west side shrinks with the cosine of latitude:
        // at 60 degrees and 1 degree spacing it is about 55.6 km against 111.2 km north-south, and
        // the smaller one becomes the cell size.
        const float across = 111.198326f * std::cos(clat / 57.29583f) * c.delt_lon;
        const float along = 111.198326f * c.delt_lat;
        c.size = std::isnan(across) ? along : std::min(across, along);
        cgsize = std::min(cgsize, c.size);

        // The corner is the centre less half the span, with the latitude held at the pole: centre
        // 40 and span 10 give 35.
        c.x1y1_lat = std::max(clat - span_lat / 2.0f, -90.0f);
        c.x1y1_lon = clon - span_lon / 2.0f;
        // A full circle starts at -180 whatever centre was entered. The reset centre also becomes
        // the default offered for the next grid in a dialogue.
        if (span_lon >= 360.0f) {
            c.x1y1_lon = -180.0f;
            clon = 0.0f;
            span_lon = 361.0f - c.delt_lon;
        }
        if (span_lat >= 180.0f) {
            c.x1y1_lat = -90.0f;
            clat = 0.0f;
            span_lat = 181.0f;
        }
        if (cpack == 2) {
            // Point receptor: the grid is its centre.
            c.x1y1_lat = clat;
            c.x1y1_lon = clon;
            c.numb_lat = c.numb_lon = 1;
        } else {
            int32_t nlat = 0, nlon = 0;
            if (!nint_fits(span_lat / c.delt_lat, nlat) || !nint_fits(span_lon / c.delt_lon, nlon) ||
                nlat < 0 || nlon < 0 || nlat >= 2147483000 || nlon >= 2147483000)
                fail(FreeLine() << "*ERROR* conset: grid spans do not give a usable number of points on grid #"
                                << kc);
            // Both ends of the span are grid points, hence the extra one: a span of 10 at a
            // spacing of 0.5 gives 21.
            c.numb_lat = nlat + 1;
            c.numb_lon = nlon + 1;
            // Moves a corner west of the date line into the usual range: -190 becomes 170. The
            // check of the release location further down allows for this shift.
            if (c.x1y1_lon < -180.0f) c.x1y1_lon += 360.0f;
        }

        const std::string prev_dir = c.dir, prev_file = c.file;
        at_record("record 12, the directory of concentration grid " + std::to_string(kc));
        prompt(iunit, " Enter grid #" + fmt_i(kc, 2) + " directory (|...|)");
        prompt(iunit, rtrim(c.dir));
        c.dir = whole_line(iunit, "a concentration directory");
        echo(iunit, c.dir);
        at_record("record 12, the file name of concentration grid " + std::to_string(kc));
        prompt(iunit, " Enter grid #" + fmt_i(kc, 2) + " file name (\?\?\?\?\?)");
        prompt(iunit, rtrim(c.file));
        c.file = whole_line(iunit, "a concentration file name");
        echo(iunit, c.file);
        // Two neighbouring grids with the same path would write to the same file. Point receptors
        // (cpack 2) are exempt.
        if (kc > 1 && cpack != 2 && rtrim(c.dir) == rtrim(conc(kc - 1).dir) &&
            rtrim(c.file) == rtrim(conc(kc - 1).file)) {
            write_line(kStdout, FreeLine() << "*ERROR* conset: Concentration dir/file names identical");
            write_line(kStdout, FreeLine() << kc << " " + rtrim(c.dir) << " " + rtrim(c.file));
            write_line(kStdout, FreeLine() << kc - 1 << " " + rtrim(conc(kc - 1).dir) << " " + rtrim(conc(kc - 1).file));
            stop(900);
        }

        at_record("record 12, the number of levels of concentration grid " + std::to_string(kc) + " (an integer)");
        prompt(iunit, FreeLine() << "Number of vertical concentration levels");
        prompt(iunit, FreeLine() << c.levels);
        rd(iunit, c.levels);
        echo(iunit, ei(c.levels, 2, 2, true));
        // Both limits must be tested before the level count is used to index c.height in the
        // prompt and the read below.
        if (c.levels > 99) fail("*ERROR* conset: Number of levels exceed limit");
        if (c.levels < 1) fail(FreeLine() << "*ERROR* conset: Number of levels must be at least 1 - " << c.levels);

        {
            FreeLine values;
            for (int32_t k = 1; k <= c.levels; ++k) values << c.height[k - 1];
            at_record("record 12, the level heights of concentration grid " + std::to_string(kc) + " (integers, m)");
            prompt(iunit, FreeLine() << "Height of each level m AGL");
            prompt(iunit, values);
        }
        // The number of values is known only at run time, so the list is built by hand instead of
        // through rd. The heights are integers and need no finite check.
        std::vector<ListItem> items;
        for (int32_t k = 1; k <= c.levels; ++k) items.emplace_back(&c.height[k - 1]);
        list_read(iunit, items, record_line());
        // Twenty heights go on each echo line, so 45 levels take three lines; the first height of
        // each line needs no separating blank.
        for (int32_t k0 = 1; k0 <= c.levels; k0 += 20) {
            std::string line;
            for (int32_t k = k0; k <= std::min(c.levels, k0 + 19); ++k) line += ei(c.height[k - 1], 6, 0, k == k0);
            echo(iunit, line);
        }
        if (vcoord != 1)
            write_line(kStdout, FreeLine() << "WARNING conset: vcoord=" << vcoord
                                           << ", for height check using ZMDL=" << zmdl);
        for (int32_t k = 1; k <= c.levels; ++k) {
            // A height of 0 is accepted for the first level only.
            if (k > 1 && c.height[k - 1] == 0) fail("*ERROR* conset: height=0 should be level=1");
            // Compared with the model top cut to whole metres: with zmdl 25000.7, a level at 25000
            // passes and 25001 does not.
            if (static_cast<double>(c.height[k - 1]) > std::trunc(static_cast<double>(zmdl)))
                fail("*ERROR* conset: level above model top");
        }

        at_record("record 12, the sampling start time of concentration grid " + std::to_string(kc) + " (integers)");
        prompt(iunit, FreeLine() << "Sampling start time: year month day hour minute");
        prompt(iunit, FreeLine() << c.start.yr << c.start.mo << c.start.da << c.start.hr << c.start.mn);
        read_sampling_time(iunit, c.start, false, back, ibyr, ibda, ibhr, kc);
        at_record("record 12, the sampling stop time of concentration grid " + std::to_string(kc) + " (integers)");
        prompt(iunit, FreeLine() << "Sampling stop time: year month day hour minute");
        prompt(iunit, FreeLine() << c.stop.yr << c.stop.mo << c.stop.da << c.stop.hr << c.stop.mn);
        read_sampling_time(iunit, c.stop, true, back, ibyr, ibda, ibhr, kc);

        at_record("record 12, the sampling kind and interval of concentration grid " + std::to_string(kc) + " (integers)");
        prompt(iunit, FreeLine() << "Sampling interval: type hour minute");
        prompt(iunit, FreeLine() << c.snap << c.delta.hr << c.delta.mn);
        rd(iunit, c.snap, c.delta.hr, c.delta.mn);
        echo(iunit, ei(c.snap, 3, 0, true) + ei(c.delta.hr, 3) + ei(c.delta.mn, 3));

        // The round trip through minutes brings date fields and macc into agreement, so a
        // two-digit year or an overlong hour entered above ends up in the calendar's own form.
        tm2min(c.start.yr, c.start.mo, c.start.da, c.start.hr, c.start.mn, c.start.macc);
        tm2min(c.stop.yr, c.stop.mo, c.stop.da, c.stop.hr, c.stop.mn, c.stop.macc);
        tm2day(c.start.macc, c.start.yr, c.start.mo, c.start.da, c.start.hr, c.start.mn);
        tm2day(c.stop.macc, c.stop.yr, c.stop.mo, c.stop.da, c.stop.hr, c.stop.mn);
        c.delta.yr = c.delta.mo = c.delta.da = 0;
        // One hour and 30 minutes becomes 60 minutes. An interval given in minutes alone is kept
        // as entered.
        if (c.delta.hr > 0 && c.delta.mn != 0) {
            write_line(kStdout, FreeLine() << "WARNING conset: averaging >1 hr requires zero minutes field");
            write_line(kStdout, FreeLine() << "Resetting averaging minutes to zero on grid #" << kc);
            c.delta.mn = 0;
        }
        // Minutes of the interval, and an hourly kind in minutes, must fit the clock's integers.
        const int64_t interval = c.delta.mn + 60 * static_cast<int64_t>(c.delta.hr);
        // A negative kind is a number of hours and is stored in minutes: -6 becomes -360. Other
        // kinds stay as they are.
        const int64_t kind = c.snap < 0 ? 60 * static_cast<int64_t>(c.snap) : c.snap;
        // Narrowing and comparing shows whether the 64-bit value survives as a 4-byte integer; the
        // assignments below rely on it.
        if (interval != static_cast<int32_t>(interval) || kind != static_cast<int32_t>(kind))
            fail(FreeLine() << "*ERROR* conset: sampling interval out of range on grid #" << kc);
        if (interval < 1)
            fail(FreeLine() << "*ERROR* conset: sampling interval below 1 minute on grid #" << kc << " -"
                            << interval);
        c.delta.macc = static_cast<int32_t>(interval);
        // Must follow the conversion above, because it copies macc along with the date fields.
        c.now = c.start;
        c.snap = static_cast<int32_t>(kind);

        // The first release location against the grid.
        const float lon = (olon < 0.0f && c.x1y1_lon > 0.0f) ? olon + 360.0f : olon;
        int32_t col = 0, row = 0;
        // Finds the cell nearest to the release: longitude -90 on a grid starting at -180 with 1
        // degree spacing gives column 91. A location off the grid brings a warning and the run
        // goes on.
        const bool placed = nint_fits((lon - c.x1y1_lon) / c.delt_lon, col) &&
                            nint_fits((olat - c.x1y1_lat) / c.delt_lat, row);
        col += 1;
        row += 1;
        if (!placed || col < 1 || col > c.numb_lon || row < 1 || row > c.numb_lat)
            write_line(kStdout, FreeLine() << "WARNING conset: source point not on concentration grid #" << kc);
    }

    // A maximum grid needs one average or snapshot grid beside it.
    for (int32_t kc = 1; kc <= numgrd; ++kc) {
        // This waits until all grids are read, since the average or snapshot grid that a maximum
        // grid needs may come after it.
        if (conc(kc).snap != 2) continue;
        int32_t n = 0;
        for (int32_t k = 1; k <= numgrd; ++k)
            if (conc(k).snap == 0 || conc(k).snap == 1) ++n;
        if (n == 0 || n > 2) {
            write_line(kStdout, FreeLine() << "*ERROR* conset: maximum concentration grid defined for #" << kc);
            write_line(kStdout, FreeLine() << (n == 0 ? "Requires definition of an identical snapshot or average grid!"
                                                      : "Requires one snapshot or average grid ... not multiple!"));
            // The leading blank that FreeLine adds is cut off for the stop message.
            stop((FreeLine() << "*ERROR* conset: maximum concentration grid defined for #" << kc).str().substr(1));
        }
    }

    // Without a grid there is no conc(1) to report. The times written are the normalised ones.
    if (numgrd >= 1) {
        const cset& c = conc(1);
        const int u = funits::kZktMessage;
        write_line(u, FreeLine() << "CONC(1)%START%YR:  " << c.start.yr);
        write_line(u, FreeLine() << "CONC(1)%START%MO:  " << c.start.mo);
        write_line(u, FreeLine() << "CONC(1)%START%DA:  " << c.start.da);
        write_line(u, FreeLine() << "CONC(1)%START%HR:  " << c.start.hr);
        write_line(u, FreeLine() << "CONC(1)%START%MN:  " << c.start.mn);
        write_line(u, FreeLine() << "CONC(1)%STOP%YR:  " << c.stop.yr);
        write_line(u, FreeLine() << "CONC(1)%STOP%MO:  " << c.stop.mo);
        write_line(u, FreeLine() << "CONC(1)%STOP%DA:  " << c.stop.da);
        write_line(u, FreeLine() << "CONC(1)%STOP%HR:  " << c.stop.hr);
        write_line(u, FreeLine() << "CONC(1)%STOP%MN:  " << c.stop.mn);
        write_line(u, FreeLine() << "CONC(1)%START%MACC:  " << c.start.macc);
        write_line(u, FreeLine() << "CONC(1)%STOP%MACC:  " << c.stop.macc);
    }
}

// Checks that need both the finished grids and the settings of the run, so it must come after
// conset, which sets the point counts and the interval in minutes.
void check_grid_sampling(const Array<cset>& conc, int32_t numgrd, int32_t cpack, float delt) {
    for (int32_t kc = 1; kc <= numgrd; ++kc) {
        const cset& c = conc(kc);
        // Packed indices are 2-byte integers.
        if (cpack == 1 && (c.numb_lat > 32767 || c.numb_lon > 32767))
            fail(FreeLine() << "*ERROR* conset: packing 1 holds at most 32767 points a side, grid #" << kc
                            << " has" << c.numb_lon << " by" << c.numb_lat);
    }
    // A step of 0 means that none is fixed, which leaves nothing to compare with the intervals.
    if (delt == 0.0f) return;
    // A fixed step: whole minutes, 1 to 60, ending every sampling period.
    const float m = std::fabs(delt);
    if (!(m >= 1.0f && m <= 60.0f) || m != std::trunc(m))
        fail(FreeLine() << "*ERROR* main: DELT in SETUP.CFG must be a whole number of minutes from 1 to 60 -"
                        << delt);
    // The range test above guarantees at least 1 here, so the remainder below cannot divide by
    // zero. A step of 20 fits an interval of 60 minutes, while 7 leaves 4 and stops the run.
    const int32_t step = static_cast<int32_t>(m);
    for (int32_t kc = 1; kc <= numgrd; ++kc)
        if (conc(kc).delta.macc % step != 0)
            fail(FreeLine() << "*ERROR* main: DELT in SETUP.CFG -" << delt
                            << " does not divide the sampling interval (min) of concentration grid #" << kc << " -"
                            << conc(kc).delta.macc);
}

// Reads record 13 for each pollutant and turns its constants into process switches. The three
// output flags start false and are raised as soon as one pollutant needs the process.
void depset(Array<pset>& dirt, int32_t numtyp, int32_t iunit, bool& cdep, bool& rdep, bool& sdep) {
    cdep = rdep = sdep = false;
    // The entered count is only compared. On a mismatch the run continues with numtyp, and the
    // loop below expects that many sets of lines in the record.
    int32_t count = numtyp;
    at_record("record 13, the number of pollutants (an integer)");
    prompt(iunit, FreeLine() << "Enter number of pollutants:" << numtyp);
    rd(iunit, count);
    if (count != numtyp) {
        write_line(kStdout, FreeLine() << "WARNING depset: # pollutants defined -" << numtyp);
        count = numtyp;
    }
    echo(iunit, ei(count, 2, 2, true));

    for (int32_t kk = 1; kk <= numtyp; ++kk) {
        pset& d = dirt(kk);
        prompt(iunit, FreeLine() << "Enter data for Pollutant:" << d.ident);

        d.dogas = false;
        d.pdiam = d.pdens = d.shape = 0.0f;
        at_record("record 13, the diameter, density and shape of pollutant " + std::to_string(kk));
        prompt(iunit, FreeLine() << "Define as gas (all zero) or particle");
        prompt(iunit, FreeLine() << "Diameter (um), density (g/cc), shape (1-2)");
        prompt(iunit, FreeLine() << d.pdiam << d.pdens << d.shape);
        rd(iunit, d.pdiam, d.pdens, d.shape);
        echo(iunit, ee(d.pdiam, true) + ee(d.pdens) + ee(d.shape));
        // One zero among the three is enough to make the pollutant a gas.
        if (d.pdiam == 0.0f || d.pdens == 0.0f || d.shape == 0.0f) d.dogas = true;

        d.dores = d.dodry = d.dovol = false;
        d.dryvl = d.gpmol = d.acvty = d.difty = d.henry = 0.0f;
        at_record("record 13, the dry deposition constants of pollutant " + std::to_string(kk));
        prompt(iunit, FreeLine() << "Dry deposition - ");
        prompt(iunit, FreeLine() << "---- explicit ----  --- resistence method --->");
        prompt(iunit, FreeLine() << "Set velocity (m/s), Gram Molecular Wt"
                                 << "Activity Ratio, Diffusivity Ratio, Henrys Constant");
        prompt(iunit, FreeLine() << d.dryvl << d.gpmol << d.acvty << d.difty << d.henry);
        rd(iunit, d.dryvl, d.gpmol, d.acvty, d.difty, d.henry);
        echo(iunit, ee(d.dryvl, true) + ee(d.gpmol) + ee(d.acvty) + ee(d.difty) + ee(d.henry));
        d.dodry = d.dryvl > 0.0f;
        // A negative molecular weight is a switch for dovol. The sign must be removed before the
        // test of gpmol below, which looks for a positive weight.
        if (d.gpmol < 0.0f) {
            d.dovol = true;
            d.gpmol = std::fabs(d.gpmol);
        }
        // The resistance method needs a molecular weight. A gas whose four other constants are all
        // zero is left out even so, while a particle with just a weight gets it.
        if (d.gpmol > 0.0f) d.dores = !(d.dogas && d.acvty + d.dryvl + d.difty + d.henry == 0.0f);
        d.dogrv = d.pdiam > 0.0f && d.pdens > 0.0f && d.shape > 0.0f;
        // An explicit velocity takes precedence over settling and resistance, so this must stay
        // after the lines that set those two switches.
        if (d.dryvl > 0.0f) d.dogrv = d.dores = false;

        d.dowet = false;
        d.wetgas = d.wetin = d.wetlo = 0.0f;
        at_record("record 13, the wet removal constants of pollutant " + std::to_string(kk));
        prompt(iunit, FreeLine() << "Wet removal constants - ");
        prompt(iunit, FreeLine() << "-- gasses ---   ----------- particles -----------");
        prompt(iunit, FreeLine() << "Henrys (M/atm), In-cloud (L/L), Below-cloud (1/s)");
        prompt(iunit, FreeLine() << d.wetgas << d.wetin << d.wetlo);
        rd(iunit, d.wetgas, d.wetin, d.wetlo);
        echo(iunit, ee(d.wetgas, true) + ee(d.wetin) + ee(d.wetlo));
        // Gases and particles are removed by different constants. Those of the other kind are
        // cleared, so a value entered for the wrong kind has no effect: a gas with only wetin set
        // ends with dowet false.
        if (d.dogas) {
            d.wetin = d.wetlo = 0.0f;
            d.dowet = d.wetgas > 0.0f;
        } else {
            d.wetgas = 0.0f;
            d.dowet = d.wetin > 0.0f || d.wetlo > 0.0f;
        }

        d.dorad = false;
        d.rhalf = 0.0f;
        at_record("record 13, the half-life of pollutant " + std::to_string(kk) + " (days)");
        prompt(iunit, FreeLine() << "Radioactive decay half-life (days / 0=none)");
        prompt(iunit, FreeLine() << d.rhalf);
        rd(iunit, d.rhalf);
        echo(iunit, ee(d.rhalf, true));
        d.dorad = d.rhalf > 0.0f;

        d.dosus = false;
        d.srate = 0.0f;
        at_record("record 13, the resuspension constant of pollutant " + std::to_string(kk) + " (1/m)");
        prompt(iunit, FreeLine() << "Deposition resuspension constant (1/m)");
        prompt(iunit, FreeLine() << d.srate);
        rd(iunit, d.srate);
        echo(iunit, ee(d.srate, true));
        d.dosus = d.srate > 0.0f;

        // cdep also covers radioactive decay, so a pollutant that decays without depositing raises
        // it. Resuspension has its own flag and does not.
        if (d.dodry || d.dores || d.dogrv || d.dowet || d.dorad) cdep = true;
        if (d.dores) rdep = true;
        if (d.dosus) sdep = true;
    }
}

}  // namespace karv
