// The built karvcalc in a fresh directory: job suffix, banner, message
// file, SETUP.CFG, and the run description typed on standard input.
#include <gtest/gtest.h>

#include "common/format.h"
#include "run/options.h"
#include "run_fixture.h"

using karvtest::read_lines;
using karvtest::write_file;
namespace fs = std::filesystem;

namespace {

// Outcome of one run. status is an exit code only while exited is true; a run ended by a signal
// leaves it at -1. out holds standard output split into lines, err the whole of standard error as
// one string.
struct Result {
    bool exited = false;  // ended by exit, not by a signal
    int status = -1;
    std::vector<std::string> out;
    std::string err;
};

// Runs karvcalc in the working directory with `args` and `input` on standard input.
Result run_karvcalc(const std::vector<std::string>& args, const std::string& input) {
    // EXPECT and not ASSERT, since gtest's ASSERT macros return without a value and this function
    // returns a Result.
    EXPECT_TRUE(fs::exists(KARVCALC_BIN)) << "build the karvcalc target first: " << KARVCALC_BIN;
    // The program starts in the test's own working directory, so the bare file names the tests
    // write and read are the ones it sees.
    const karv::testfs::RunResult run = karv::testfs::run_program(fs::current_path(), KARVCALC_BIN, args, input);
    Result r;
    r.exited = run.exited;
    r.status = r.exited ? run.status : -1;
    r.out = run.out_lines();
    r.err = run.err;
    return r;
}

// The first line the program prints. With an empty suffix the blank after "Initialization" stays,
// and the comparison includes it.
std::string banner(const std::string& suffix) {
    return std::string(" ") + karv::kProductName + karv::kVersionLabel + " - Initialization " + suffix;
}

class Karvcalc : public karvtest::RunDir {};

}  // namespace

TEST_F(Karvcalc, TypedRunDescriptionGoesToStartup) {
    const Result r = run_karvcalc({}, "24 7 15 12 30\n1\n40.0 -90.0 10.0\n24\n0\n10000.0\n1\n./\nmetdata.bin\n");
    ASSERT_TRUE(r.exited);
    ASSERT_GE(r.out.size(), 5u);
    EXPECT_EQ(r.out[0], banner(""));
    EXPECT_EQ(r.out[1], " Enter starting time (year, month, day, hour)");
    EXPECT_EQ(r.out[2], " 0 0 0 0");
    EXPECT_EQ(r.out[3], " Enter number of starting locations");
    EXPECT_TRUE(fs::exists("MESSAGE"));
    const std::vector<std::string> startup = read_lines("STARTUP");
    const std::vector<std::string> expected = {" 24  7 15 12 30", "01", "    40.000   -90.000    10.000",
                                               "0024", "0", "   10000.0", "1", "./", "metdata.bin"};
    // Stops the test here if STARTUP is too short, because begin() + 9 below would then lie past
    // the end.
    ASSERT_GE(startup.size(), expected.size());
    // Compares the first nine lines only; anything after them is left open. Values come back in
    // fixed layouts, so the typed 24 is expected as 0024 and 40.0 as 40.000 in ten columns.
    EXPECT_EQ(std::vector<std::string>(startup.begin(), startup.begin() + 9), expected);
    EXPECT_NE(r.status, 0);  // the input ends before the run description does, or the data are missing
}

TEST_F(Karvcalc, JobSuffixSelectsItsFiles) {
    write_file("SETUP.abc", "&setup initd=3 /\n");
    write_file("CONTROL.abc", "24 7 15 12\n1\n40.0 -90.0 10.0\n");
    // One argument with a blank inside: only abc, the part before the blank, may reach the banner
    // and the file names.
    const Result r = run_karvcalc({"abc def"}, "");
    ASSERT_TRUE(r.exited);
    ASSERT_GE(r.out.size(), 2u);
    EXPECT_EQ(r.out[0], banner("abc"));
    EXPECT_EQ(r.out[1], "  NOTICE   main: using namelist file - " + karv::pad("SETUP.abc", 80));
    EXPECT_TRUE(fs::exists("MESSAGE.abc"));
    EXPECT_FALSE(fs::exists("MESSAGE"));
    EXPECT_FALSE(fs::exists("STARTUP"));  // CONTROL.abc was read
    EXPECT_NE(r.status, 0);               // CONTROL.abc ends early
    EXPECT_NE(r.err.find("CONTROL.abc"), std::string::npos) << r.err;
}

TEST_F(Karvcalc, BadInputEndsWithAMessage) {
    struct Case {
        // An empty setup or control means that file is not written for the case.
        std::vector<std::string> args;
        std::string setup, control;
        int status;
        std::string message;  // in standard output or standard error
    };
    // A POSIX exit status keeps the low eight bits, so stop code 900 arrives as 900 - 3 * 256 =
    // 132.
    const std::vector<Case> cases = {
        {{}, "&setup nosuchkey = 1 /\n", "", 1, "unknown key 'nosuchkey'"},
        {{}, "&setup initd = 1 \n", "", 1, "SETUP.CFG"},
        {{}, "&setup maxdim = 0 /\n", "", 900 % 256, "MAXDIM"},
        {{}, "", "24 7 15 12\n0\n", 900 % 256, "number of starting locations must be at least 1"},
        {{}, "", "24 7 15 12\n1\n40.0 -90.0 10.0\n24\n0\n10000.0\n61\n", 900 % 256,
         "Numb meteo grids exceed DEFGRID limit"},
        {{}, "", "24 7 15 x\n", 1, "CONTROL"},
        {{"../elsewhere"}, "", "", 900 % 256, "must not hold '/'"},
    };
    for (const Case& c : cases) {
        // The cases share one directory. Without the removal, the maxdim = 0 file of the third
        // case would still be there for the fourth. Removing an absent file is no error.
        fs::remove("SETUP.CFG");
        fs::remove("CONTROL");
        if (!c.setup.empty()) write_file("SETUP.CFG", c.setup);
        if (!c.control.empty()) write_file("CONTROL", c.control);
        const Result r = run_karvcalc(c.args, "");
        ASSERT_TRUE(r.exited) << c.message;
        EXPECT_EQ(r.status, c.status) << c.message;
        std::string out;
        for (const std::string& l : r.out) out += l + "\n";
        EXPECT_TRUE(out.find(c.message) != std::string::npos || r.err.find(c.message) != std::string::npos)
            << c.message << "\nout: " << out << "\nerr: " << r.err;
    }
    EXPECT_FALSE(fs::exists("../MESSAGE.elsewhere"));
}
