// The start-up's refusals, run end to end: the lines on standard output and
// the exit status (a stop with code 900 shows as 132).
#include <gtest/gtest.h>

#include <functional>
#include <ostream>

#include "e2e/e2e_case.h"

namespace karve2e {
namespace {

// A parent process on a POSIX system sees only the low eight bits of an exit code, so 900 arrives
// as 900 - 3 * 256 = 132. The full number can still be looked for on standard error, which is why
// most rows below pair this status with the text "900".
constexpr int kCode900 = 900 % 256;

// One row of the refusal table: a change to an otherwise complete set of inputs, and what the run
// must then write and return. Rows are filled by position, so a new field in the middle shifts the
// meaning of the values after it in each row.
struct Refusal {
    // Becomes the last part of the test's name, so it has to be unique in the table and made of
    // letters, digits and underscores. It points to a string literal and therefore stays valid
    // after the vector from refusals() is gone.
    const char* name;
    // Handed to setup_cfg() as namelist text; each non-empty value ends in a comma and a newline.
    // An empty string adds no items.
    std::string setup;                  // items of SETUP.CFG
    // Called once on a fresh Control before its text is formed. A row that changes nothing still
    // needs an empty lambda, because calling an empty std::function throws.
    std::function<void(Control&)> edit;  // changes to CONTROL
    std::string zsg_levs;               // ZSG_LEVS.IN, when not empty
    // Whole lines, not fragments. Other output may stand between them, but the last one must be
    // the last line of the run.
    std::vector<std::string> lines;     // expected on standard output, in order
    int status;
    // A fragment that may stand anywhere in the error text. Where the message itself goes to
    // standard error, as for too many output columns, this holds the message and the status is 1.
    std::string err;  // expected on standard error
};

// Builds the table by value for the parameterized suite below. Numbers in the expected lines
// follow from the inputs, so the two change together: a top of 200000 m needs 83 levels, because
// 30 k^2 - 25 k + 5 gives 199675 at k = 82 and 204600 at k = 83.
std::vector<Refusal> refusals() {
    // The five deposition records of a single pollutant; the row that uses it puts the block in
    // twice. Its lambda captures the string by copy because it runs long after this function has
    // returned, when a reference would dangle.
    const std::string two_pollutants_dep = "0.0 0.0 0.0\n0.0 0.0 0.0 0.0 0.0\n0.0 0.0 0.0\n0.0\n0.0";
    return {
        {"motion_method_needs_coordinate_1", " vcoord = 2,\n", [](Control& k) { k.kvel = "1"; }, "",
         {" ERROR karvcalc: kvel= 1 not supported for vcoord= 2",
          "  need to change either (1) vcoord=1 or (2) kvel=0"},
         kCode900, "900"},
        {"too_many_levels", "", [](Control& k) { k.top = "200000.0"; }, "",
         {" Diagnosed nlvl= 83 greater than array limit mlvl= 75",
          " Rerun with smaller ZDATA in CONTROL, or recompile with larger mlvl"},
         kCode900, "900"},
        {"level_file_of_one_level", "", [](Control&) {}, "1 1 5000.0\nENDHEADER\n10\n",
         {" ERROR karvcalc: Unexpected successfull return for max_nlvl= 1"}, kCode900, "900"},
        {"all_sources_off_the_grid", "", [](Control& k) { k.sources = {"10.0 10.0 10.0", "80.0 -85.0 10.0"}; },
         "",
         {" WARNING main: source point off grid 1 1", " WARNING main: source point off grid 1 2",
          " *ERROR* main: all source points off all meteo grids!"},
         kCode900, "900"},
        {"zicontrol_missing", " zicontroltf = 1,\n", [](Control&) {}, "", {" File ZICONTROL not found!"},
         kCode900, "900"},
        {"too_many_output_columns", " ivmax = 100,\n",
         [two_pollutants_dep](Control& k) {
             // The second pollutant is what makes the run add ptyp to varsiwant. With ivmax at 100
             // already, the stop follows that notice. The counts numtyp and ndep are fields apart
             // from the lists, so all four are set to agree on two pollutants.
             k.numtyp = "2";
             k.pollutants = {k.pollutants[0], k.pollutants[0]};
             k.ndep = "2";
             k.dep = {two_pollutants_dep, two_pollutants_dep};
         },
         "", {"  NOTICE   main: numtyp= 2 > 1, adding ptyp to varsiwant"}, 1,
         "Too many output vars (IVMAX) in SETUP.CFG!"},
        {"water_transport_needs_momentum_flux", " ichem = 7, initd = 0,\n", [](Control&) {}, "",
         {"  NOTICE   main: particle transport on water surfaces",
          "  *ERROR*  main: input data with momentum fluxes required"},
         kCode900, "900"},
        {"met_grid_concentrations_need_one_grid", " ichem = 4,\n",
         [](Control& k) {
             // The first number is the count of grids, and met then holds a directory and a file
             // name for each of them. The test body writes coarse.bin for every row, though only
             // this one names it.
             k.grids = "2 1";
             k.met = {"./", "met.bin", "./", "coarse.bin"};
         },
         "",
         {"  NOTICE   main: concentration grid set to meteorology grid",
          "  *ERROR* main: ichem=4 option only supports one meteo grid"},
         kCode900, "900"},
        {"more_pollutants_than_sources", " ichem = 1,\n",
         [](Control& k) {
             // Two pollutants against one source, the pair the expected line reports as numtyp= 2
             // nloc= 1. The opposite case, three sources with one pollutant, runs through in the
             // PollutantPerSource test.
             k.numtyp = "2";
             k.pollutants = {k.pollutants[0], k.pollutants[0]};
         },
         "",
         {" *ERROR* main: ichem=1 needs no more pollutants than sources - numtyp= 2 nloc= 1"}, kCode900, "900"},
        // Options and inputs the run could not go on with: code 900, naming the value.
        {"delt_not_whole_minutes", " delt = 1.5,\n", [](Control&) {}, "",
         {" *ERROR* main: DELT in SETUP.CFG must be a whole number of minutes from 1 to 60 - 1.5"}, kCode900, "900"},
        {"delt_above_an_hour", " delt = -90.0,\n", [](Control&) {}, "",
         {" *ERROR* main: DELT in SETUP.CFG must be a whole number of minutes from 1 to 60 - -90.0"}, kCode900,
         "900"},
        {"delt_not_dividing_the_interval", " delt = 7.0,\n", [](Control&) {}, "",
         {" *ERROR* main: DELT in SETUP.CFG - 7.0 does not divide the sampling interval (min) of concentration "
          "grid # 1 - 60"},
         kCode900, "900"},
        {"sampling_interval_below_a_minute", "",
         [](Control& k) { k.conc[0].replace(k.conc[0].rfind("0 1 0"), 5, "0 0 0"); }, "",
         {" *ERROR* conset: sampling interval below 1 minute on grid # 1 - 0"}, kCode900, "900"},
        {"packed_grid_too_large", "",
         [](Control& k) {
             // The spans are latitude, then longitude. 360 degrees at 0.01 make 36000 steps,
             // beyond 32767, while 180 degrees make 18000, which would fit: one side too long is
             // enough for the refusal. AllocationFailures uses the same grid with packing off to
             // get past this check.
             k.conc = {"0.0 0.0\n0.01 0.01\n180.0 360.0\n./\ncdump\n1\n100\n00 00 00 00 00\n00 00 00 12 00\n0 1 0"};
         },
         "", {" *ERROR* conset: packing 1 holds at most 32767 points a side, grid # 1 has 36100 by 18101"}, kCode900,
         "900"},
        {"maxdim_above_numtyp", " maxdim = 2,\n", [](Control&) {}, "",
         {" *ERROR* main: namelist file (maxdim) > control file (numtyp) - 2 1"}, kCode900, "900"},
        {"tlfrac_zero", " tlfrac = 0.0,\n", [](Control&) {}, "",
         {" *ERROR*  main: TLFRAC must be above 0 in SETUP.CFG - 0.0"}, kCode900, "900"},
        {"vscale_zero", " vscale = 0.0,\n", [](Control&) {}, "",
         {" *ERROR*  main: VSCALE must be above 0 in SETUP.CFG - 0.0"}, kCode900, "900"},
        {"hscale_negative", " hscale = -1.0,\n", [](Control&) {}, "",
         {" *ERROR*  main: HSCALE must be above 0 in SETUP.CFG - -1.0"}, kCode900, "900"},
        {"dust_source_on_the_ground", " ichem = 3,\n", [](Control& k) { k.sources = {"45.0 -85.0 0.0"}; }, "",
         {"  NOTICE   main: PM10 dust emission algorithm enabled",
          " *ERROR* main: ichem=3 needs the first source above the roughness length of 2e-5 m - height 0.0"},
         kCode900, "900"},
        // At the roughness length the log law of the dust flux is 0: an infinite flux.
        {"dust_source_at_the_roughness_length", " ichem = 3,\n",
         [](Control& k) { k.sources = {"45.0 -85.0 2e-5"}; }, "",
         {"  NOTICE   main: PM10 dust emission algorithm enabled",
          " *ERROR* main: ichem=3 needs the first source above the roughness length of 2e-5 m - height 2e-05"},
         kCode900, "900"},
        {"dust_factor_negative", " ichem = 3, p10f = -0.5,\n", [](Control&) {}, "",
         {" *ERROR*  main: P10F must not be negative with ICHEM=3 in SETUP.CFG - -0.5"}, kCode900, "900"},
        {"numpar_negative", " numpar = -5,\n", [](Control&) {}, "",
         {" *ERROR*  main: NUMPAR must not be negative in SETUP.CFG - -5"}, kCode900, "900"},
        // Reals of SETUP.CFG that are not finite numbers, and a step ratio of 0.
        {"tratio_minus_infinity", " tratio = -inf,\n", [](Control&) {}, "",
         {" *ERROR*  main: TRATIO must be a finite number in SETUP.CFG - -Inf"}, kCode900, "900"},
        {"tratio_zero", " tratio = 0.0,\n", [](Control&) {}, "",
         {" *ERROR*  main: TRATIO must be above 0 in SETUP.CFG - 0.0"}, kCode900, "900"},
        {"umaxi_nan", " umaxi = nan,\n", [](Control&) {}, "",
         {" *ERROR*  main: UMAXI must be a finite number in SETUP.CFG - NaN"}, kCode900, "900"},
        {"hscale_infinite", " hscale = inf,\n", [](Control&) {}, "",
         {" *ERROR*  main: HSCALE must be a finite number in SETUP.CFG - Inf"}, kCode900, "900"},
        // Reals of CONTROL that are not finite numbers, named by their record.
        {"emission_rate_nan", "", [](Control& k) { k.pollutants = {"TEST\nnan\n1.0\n00 00 00 00 00"}; }, "",
         {" *ERROR* CONTROL: value not a finite number in record 10, the emission rate of pollutant 1 (a real) - "
          "NaN"},
         kCode900, "900"},
        {"source_area_infinite", "", [](Control& k) { k.sources = {"45.0 -85.0 100.0 0.0 inf"}; }, "",
         {" *ERROR* CONTROL: value not a finite number in record 3, starting location 1 (latitude longitude "
          "height ...) - Inf"},
         kCode900, "900"},
        {"model_top_nan", "", [](Control& k) { k.top = "nan"; }, "",
         {" *ERROR* CONTROL: value not a finite number in record 6, the top of the model domain (m) - NaN"},
         kCode900, "900"},
        {"grid_span_infinite", "",
         [](Control& k) { k.conc[0].replace(k.conc[0].find("10.0 20.0"), 9, "10.0 inf"); }, "",
         {" *ERROR* CONTROL: value not a finite number in record 12, the spans of concentration grid 1 - Inf"},
         kCode900, "900"},
        {"half_life_nan", "",
         [](Control& k) { k.dep = {"0.0 0.0 0.0\n0.0 0.0 0.0 0.0 0.0\n0.0 0.0 0.0\nnan\n0.0"}; }, "",
         {" *ERROR* CONTROL: value not a finite number in record 13, the half-life of pollutant 1 (days) - NaN"},
         kCode900, "900"},
        {"maxpar_zero", " maxpar = 0,\n", [](Control&) {}, "",
         {" *ERROR*  main: MAXPAR must be at least 1 in SETUP.CFG - 0"}, kCode900, "900"},
        {"ichem_negative", " ichem = -1,\n", [](Control&) {}, "",
         {" *ERROR*  main: ICHEM must be 0 to 7 in SETUP.CFG - -1"}, kCode900, "900"},
        {"ichem_huge", " ichem = 99999,\n", [](Control&) {}, "",
         {" *ERROR*  main: ICHEM must be 0 to 7 in SETUP.CFG - 99999"}, kCode900, "900"},
        {"vcoord_zero", " vcoord = 0,\n", [](Control&) {}, "",
         {" *ERROR*  main: VCOORD must be 1 or 2 in SETUP.CFG - 0"}, kCode900, "900"},
        {"kvel_negative", "", [](Control& k) { k.kvel = "-1"; }, "",
         {" *ERROR* runset: vertical motion method (record 5) must be 0 to 6 - -1"}, kCode900, "900"},
        {"source_latitude_huge", "", [](Control& k) { k.sources = {"-1e38 -85.0 100.0"}; }, "",
         {" *ERROR* runset: starting location 1 (record 3) outside -90..90 latitude, -360..360 longitude: "
          "-1e+38 -85.0 100.0"},
         kCode900, "900"},
        {"source_longitude_beyond_360", "", [](Control& k) { k.sources = {"45.0 400.0 100.0"}; }, "",
         {" *ERROR* runset: starting location 1 (record 3) outside -90..90 latitude, -360..360 longitude: "
          "45.0 400.0 100.0"},
         kCode900, "900"},
        {"emission_hours_huge", "", [](Control& k) { k.pollutants = {"TEST\n1.0\n1e38\n00 00 00 00 00"}; }, "",
         {" *ERROR* emsset: hours of emission out of range for pollutant 1 - 1e+38"}, kCode900, "900"},
        {"negative_year", "", [](Control& k) { k.start = "-74 12 26 00 00"; }, "",
         {" *ERROR* CONTROL: year below 0 in the starting time (record 1) - -74"}, kCode900, "900"},
        // Paths longer than the records hold are refused, not cut.
        {"meteorological_directory_too_long", "", [](Control& k) { k.met = {"./" + std::string(99, 'd') + "/", "met.bin"}; },
         "",
         {" *ERROR* CONTROL: a meteorological directory longer than 80 characters - 102",
          " ./" + std::string(99, 'd') + "/"},
         kCode900, "900"},
        {"concentration_file_name_too_long", "",
         [](Control& k) { k.conc[0].replace(k.conc[0].find("cdump"), 5, std::string(81, 'c')); }, "",
         {" *ERROR* CONTROL: a concentration file name longer than 80 characters - 81", " " + std::string(81, 'c')},
         kCode900, "900"},
        {"empty_directory_line", "", [](Control& k) { k.met = {"", "met.bin"}; }, "",
         {" String length exceeds character maximum",
          " The directory line of meteorological grid 1, file 1 in CONTROL is empty; give the directory, ./ for the "
          "working one"},
         kCode900, "900"},
        {"model_top_below_the_surface_layer", "", [](Control& k) {
             // The quadratic levels are 10 m at k = 1 and 75 m at k = 2, so a top of 20 m is
             // reached with two levels, one short of the surface layer index 3. The source is
             // lowered to 10 m to stay below that top and keep the source height check out of the
             // way.
             k.top = "20.0";
             k.sources = {"45.0 -85.0 10.0"};
         },
         "",
         {" *ERROR* main: surface layer index 3 beyond the 2 internal levels; raise the top of the model domain "
          "in CONTROL (record 6) - 20.0"},
         kCode900, "900"},
    };
}

// Test names show the case name only.
void PrintTo(const Refusal& t, std::ostream* os) { *os << t.name; }

// Holds no state of its own: it ties the Refusal parameter to the suite, and each test builds its
// own Case.
class Refused : public ::testing::TestWithParam<Refusal> {};

// Starts from the inputs that LatLonGrid runs to completion and applies the row's change, so a
// stop can be put down to that change. Standard output is then searched for the expected lines in
// order, and the status and the error text are compared.
TEST_P(Refused, StopsWithItsMessage) {
    const Refusal& t = GetParam();
    Case c;
    c.met("met.bin", latlon_met());
    // A coarser second grid for the two-grid case.
    ts::MetFile coarse = latlon_met(21, 21);
    // 21 by 21 points at 1 degree from 35N 95W reach 55N 75W. The default source at 45N 85W
    // therefore lies inside this grid as well as inside the finer one, and the two-grid row does
    // not stop over a source off the grid.
    ts::set_latlon_grid(coarse, 35.0f, -95.0f, 1.0f, 1.0f);
    c.met("coarse.bin", coarse);
    c.write("SETUP.CFG", setup_cfg(t.setup));
    // An empty row must leave the file out altogether: without it the run keeps the quadratic
    // levels, on which the other rows' numbers rest.
    if (!t.zsg_levs.empty()) c.write("ZSG_LEVS.IN", t.zsg_levs);
    Control k;
    t.edit(k);
    c.write("CONTROL", k.text());
    const RunResult r = c.run();
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, t.status) << r.out << r.err;
    const auto out = r.out_lines();
    // Index of the first output line not matched yet. Searching from here enforces the order and
    // keeps one output line from serving two expected ones.
    int at = 0;
    for (const std::string& l : t.lines) {
        const int i = find_line(out, l, at);
        // A failed search gives -1, and since at is never negative this one comparison covers it.
        // The position then stays put, so the remaining lines are still looked for and reported.
        EXPECT_GE(i, at) << "missing in order: [" << l << "]\n" << r.out;
        if (i >= 0) {
            // The search is content with part of a line. Comparing the whole line catches a longer
            // value: an expected ending "- 2 1" would also be found inside "- 2 10".
            EXPECT_EQ(out[i], l);
            at = i + 1;
        }
    }
    // The stop is the last thing the run writes.
    if (!t.lines.empty() && !out.empty()) {
        EXPECT_EQ(out.back(), t.lines.back());
    }
    EXPECT_NE(r.err.find(t.err), std::string::npos) << r.err;
    EXPECT_LT(find_line(out, "start-up done"), 0);
}

// Makes one test of each row, named by the row instead of by its index, so that a single refusal
// can be picked with a test filter and keeps its name when rows are added above it.
INSTANTIATE_TEST_SUITE_P(Startup, Refused, ::testing::ValuesIn(refusals()),
                         [](const ::testing::TestParamInfo<Refusal>& i) { return std::string(i.param.name); });

// CONTROL or SETUP.CFG present as a directory: the run says so and stops,
// instead of reading standard input or taking the defaults.
TEST(Startup, InputFilesThatAreDirectories) {
    // Here out is the last line on standard output, left empty for SETUP.CFG because that message
    // goes to standard error. The two stops also differ in status: 1 for the namelist file, code
    // 900 for CONTROL.
    const struct {
        const char* name;
        int status;
        std::string out, err;
    } cases[] = {
        {"SETUP.CFG", 1, "", "*ERROR* main: namelist file SETUP.CFG - is a directory, not a file"},
        {"CONTROL", kCode900, " *ERROR* datset: the control file CONTROL is a directory, not a file", "900"},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        Case c;
        c.met("met.bin", latlon_met());
        c.write("SETUP.CFG", setup_cfg());
        c.write("CONTROL", Control{}.text());
        // Both files are written first so that the other one stays complete. The regular file has
        // to go before the directory is made, since a directory cannot be created over it.
        fs::remove(c.path(t.name));
        fs::create_directory(c.path(t.name));
        // Standard input carries a complete set of valid answers. A run that fell back to it would
        // get through, and the status check would show that; with empty input it could stop for a
        // different reason and hide the fallback.
        const RunResult r = c.run({}, Control{}.text());
        ASSERT_TRUE(r.exited);
        EXPECT_EQ(r.status, t.status) << r.out << r.err;
        const auto out = r.out_lines();
        if (!t.out.empty()) {
            ASSERT_FALSE(out.empty());
            EXPECT_EQ(out.back(), t.out);
        }
        EXPECT_NE(r.err.find(t.err), std::string::npos) << r.err;
        EXPECT_LT(find_line(out, "Calculation Started"), 0);
    }
}

// Meteorological data the reader cannot turn into finite values: a level
// value its vertical coordinate cannot hold, and a packing exponent beyond
// single precision in one record's label.
TEST(Startup, ImpossibleMeteorologyIsRefused) {
    // The sigma rows change a level value before the file is made, and the index counts from 0
    // while the message counts from 1: levels[3] is reported as data level 4. The exponent row
    // leaves the MetFile alone and patches the bytes of the finished file.
    const struct {
        const char* name;
        std::function<void(ts::MetFile&)> edit;
        // Null leaves the labels as written. Otherwise it must be exactly four characters, the
        // width of the field it replaces, or every later byte of the file would shift.
        const char* nexp;  // written into the label of the first VWND record
        std::string line;  // expected on standard output
    } cases[] = {
        {"sigma_below_zero", [](ts::MetFile& f) { f.levels[3].value = -0.995f; }, nullptr,
         " *ERROR* metinp: data level 4 of file ./met.bin holds -0.995, not a sigma value from 0 to 1"},
        {"sigma_above_one", [](ts::MetFile& f) { f.levels[1].value = 1.5f; }, nullptr,
         " *ERROR* metinp: data level 2 of file ./met.bin holds 1.5, not a sigma value from 0 to 1"},
        {"packing_exponent", [](ts::MetFile&) {}, "-200",
         " *ERROR* metinp: packing exponent beyond single precision in file ./met.bin record"},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        Case c;
        ts::MetFile f = latlon_met();
        t.edit(f);
        c.met("met.bin", f);
        if (t.nexp) {
            std::string bytes = c.read("met.bin");
            // A record is a label of 50 characters followed by one byte per grid point: 50 + 1681
            // = 1731 bytes on the 41 by 41 grid. The loop steps by whole records, so data bytes
            // that happen to spell VWND are not taken for a label. A change of the default grid
            // size has to be made here too.
            const size_t len = 50 + 41 * 41;
            size_t at = 0;
            while (at < bytes.size() && bytes.compare(at + 14, 4, "VWND") != 0) at += len;
            // Without a VWND record the loop ends at the file size; stopping here keeps the patch
            // from being written past the end.
            ASSERT_LT(at, bytes.size());
            bytes.replace(at + 18, 4, t.nexp);
            c.write("met.bin", bytes);
        }
        c.write("SETUP.CFG", setup_cfg());
        c.write("CONTROL", Control{}.text());
        const RunResult r = c.run();
        ASSERT_TRUE(r.exited);
        EXPECT_EQ(r.status, kCode900) << r.out << r.err;
        const auto out = r.out_lines();
        ASSERT_FALSE(out.empty());
        // Finding the text at position 0 means the line starts with it. The tail is left open
        // because the exponent message goes on with the record's name, level, time and exponent,
        // checked separately below.
        EXPECT_EQ(out.back().rfind(t.line, 0), 0u) << out.back();
        if (t.nexp) {
            EXPECT_NE(out.back().find(" - VWND level 1 time 26 12 26 0 exponent -200"), std::string::npos);
        }
        EXPECT_NE(r.err.find("900"), std::string::npos) << r.err;
    }
}

// The catalogue may choose the divergence method when the data have no
// vertical velocity: with WRF data on the eta coordinate the pair is
// refused after the catalogue set-up.
TEST(Startup, MotionMethodFromTheCatalogueOnEta) {
    Case c;
    ts::MetFile f = without_vertical_velocity(latlon_met());
    // This name makes the run take the data for WRF, so vcoord = 2 stays in force. Under the
    // default name it would be reset to 1, as in EtaCoordinateWithoutWrfData, and the divergence
    // method would be accepted.
    f.model_id = "AWRF";
    c.met("met.bin", f);
    c.write("SETUP.CFG", setup_cfg(" vcoord = 2,\n"));
    c.write("CONTROL", Control{}.text());
    const RunResult r = c.run();
    EXPECT_EQ(r.status, kCode900) << r.out;
    const auto out = r.out_lines();
    // Needed before the index below: the size is unsigned, so size() - 2 would wrap to a huge
    // index with fewer than two lines.
    ASSERT_GE(out.size(), 2u);
    EXPECT_EQ(out[out.size() - 2], " ERROR karvcalc: kvel= 5 not supported for vcoord= 2");
    EXPECT_EQ(out.back(), "  need to change either (1) vcoord=1 or (2) kvel=0");
    // The eta levels were formed: 15 levels between the 16 data levels.
    const int h = find_line(out, " NLVL, HEIGHT: 15 ");
    EXPECT_GE(h, 0);
}

// The first read of the level file only counts its levels; when the second
// read fails (here on heights that do not increase) the quadratic levels
// stay in force, count included.
TEST(Startup, LevelFileWithBadHeights) {
    Case c;
    c.met("met.bin", latlon_met());
    c.write("SETUP.CFG", setup_cfg());
    // The header announces three levels with a 5000 m top, and that much reads well. The third
    // height repeats the second, 50 m, so only the second read fails. If the count of the first
    // read stayed, the MESSAGE line checked below would show 3 instead of 19.
    c.write("ZSG_LEVS.IN", "3 1 5000.0\nENDHEADER\n10\n50\n50\n");
    c.write("CONTROL", Control{}.text());
    const RunResult r = c.run();
    EXPECT_EQ(r.status, 0) << r.out;
    const auto out = r.out_lines();
    EXPECT_GE(find_line(out, " WARNING karvcalc: second read_zsg call return code= 6, keeping the levels of the data"),
              0)
        << r.out;
    const auto msg = c.lines("MESSAGE");
    EXPECT_TRUE(has_line(msg, " Internal grid parameters (nlvl,aa,bb,cc): 19 30.0 -25.0 5.0"));
}

// A value of the wrong kind, in CONTROL or on standard input, names the
// record and the item expected on the line after the reader's message.
TEST(Startup, ReadErrorsNameTheRecord) {
    for (const bool interactive : {false, true}) {
        Case c;
        c.met("met.bin", latlon_met());
        c.write("SETUP.CFG", setup_cfg());
        Control k;
        k.kvel = "x";
        // The file has to be absent in the interactive pass, or the run would read it and never
        // turn to standard input. Both passes use the same text, so the two messages may differ
        // only in the name of the source.
        if (!interactive) c.write("CONTROL", k.text());
        const RunResult r = interactive ? c.run({}, k.text()) : c.run();
        EXPECT_EQ(r.status, 1) << r.err;
        // Compares the whole of standard error, so any further output there fails the test. With
        // one source the records are start time, source count, location, run hours and then the
        // motion method, which makes it record 5.
        EXPECT_EQ(r.err, std::string("*ERROR* reading ") + (interactive ? "standard input" : "CONTROL") +
                             ": bad value \"x\" for item 1 (integer expected)\n"
                             " while reading record 5, the vertical motion method (an integer)\n");
    }
}

#if !defined(__SANITIZE_ADDRESS__)
// Tables too large for the memory at hand end the run through the
// allocation message with the table's label: the source list, and the
// summed concentrations of a global grid of 0.01 degrees.
TEST(Startup, AllocationFailures) {
    // The label picks out the table that must fail to allocate: it forms the expected message and
    // also selects the extra change to the CONTROL text in the loop.
    struct Big {
        std::function<void(Control&)> edit;
        std::string label;
    };
    const Big cases[] = {
        {[](Control& k) { k.sources = {"45.0 -85.0 100.0"}; }, "Source location array"},
        {[](Control& k) {
             // About 36000 by 18000 points, or 648 million. At four bytes a value that is some 2.6
             // GB, well over the limit of 1024 MB set below.
             k.conc = {"0.0 0.0\n0.01 0.01\n180.0 360.0\n./\ncdump\n1\n100\n00 00 00 00 00\n00 00 00 12 00\n0 1 0"};
         },
         "STD Concentration array"},
    };
    for (const Big& b : cases) {
        Case c;
        // A fixed limit makes the allocations fail on machines with plenty of memory too. It has
        // to be set before run().
        c.memory_limit_mb = 1024;
        c.met("met.bin", latlon_met());
        // Unpacked: a packed grid this large is refused before its allocation.
        c.write("SETUP.CFG", setup_cfg(" cpack = 0,\n"));
        Control k;
        b.edit(k);
        // Control forms the count from its list of sources, so a count without its lines can only
        // be put into the finished text. The first line holding just "1" is the source count,
        // record 2; if the default had another number of sources, the search would find the wrong
        // line or replace() would throw.
        std::string text = k.text();
        // A source count of 100 million, its lines never reached.
        if (b.label == "Source location array") text.replace(text.find("\n1\n"), 3, "\n100000000\n");
        c.write("CONTROL", text);
        const RunResult r = c.run();
        EXPECT_EQ(r.status, kCode900) << r.out << r.err;
        const auto out = r.out_lines();
        ASSERT_FALSE(out.empty());
        // The label is padded with blanks to 80 characters before the code: "Source location
        // array" has 21, so 59 blanks follow. A label longer than 80 would wrap the unsigned
        // subtraction.
        EXPECT_EQ(out.back(), " ERROR karvcalc: memory allocation - " + b.label +
                                  std::string(80 - b.label.size(), ' ') + " 5014");
    }
}
#endif

}  // namespace
}  // namespace karve2e
