// Run options: job suffix, SETUP.CFG with its corrections, CONC.CFG and the
// message-file header.
#include <gtest/gtest.h>

#include <functional>

#include "common/defgrid.h"
#include "common/format.h"
#include "common/metval.h"
#include "run/options.h"
#include "run_fixture.h"

using namespace karv;
using karvtest::expect_stop;
using karvtest::read_file;
using karvtest::read_lines;
using karvtest::split_lines;
using karvtest::write_file;

namespace {

// Options go through real files in a run directory: a text is written as SETUP.CFG, read_setup
// fills an Options object from it, check_options corrects it or stops, and write_conc_cfg writes
// the result to CONC.CFG. The tests look at the fields, at the captured standard output and at the
// bytes of the files written. Defaults must be set before a file is read, since keys the file
// leaves out keep what the object already holds. The two time scales sit in the global stblen
// rather than in Options, so two Options objects share them. The last tests cover the job suffix,
// the message file and the closing of the control stream.
class Options_ : public karvtest::RunDir {
protected:
    Options opt;
    mark flag;
    void SetUp() override {
        RunDir::SetUp();
        // A value other than 0, so that the defaults test can tell that set_option_defaults clears
        // the flag and does not merely leave it alone.
        flag.pres = 7;
        set_option_defaults(opt, flag);
    }
    // Reads `text` as SETUP.CFG and corrects it; returns what went to standard output.
    std::string setup(const std::string& text) {
        write_file("SETUP.CFG", text);
        testing::internal::CaptureStdout();
        // The capture has to end on a throw as well: GoogleTest allows one capture of standard
        // output at a time, and the next CaptureStdout would abort the program. The captured text
        // is dropped here, so tests that need the output of a stopped run capture it themselves.
        try {
            read_setup("SETUP.CFG", opt);
            check_options(opt);
        } catch (...) {
            testing::internal::GetCapturedStdout();
            throw;
        }
        return testing::internal::GetCapturedStdout();
    }
};

// Compared byte for byte with the file, so key order, blanks, decimals and the final line end all
// count. The text starts with the blank right after the opening parenthesis. isot = -99 is the
// value that stands for no preset.
const char* kDefaultConcCfg = R"( &SETUP
 tratio = 0.75,
 delt = 0.0,
 initd = 4,
 kpuff = 0,
 khmax = 9999,
 numpar = 2500,
 maxpar = 10000,
 qcycle = 0.0,
 efile = '',
 kdef = 1,
 kzmix = 1,
 kbls = 1,
 kblt = 1,
 isot = -99,
 vscale = 200.0,
 hscale = 10800.0,
 tvmix = 1.00,
 tkerd = 0.18,
 tkern = 0.18,
 kmix0 = 250,
 kmixd = 3,
 ninit = 1,
 ndump = 0,
 ncycl = 0,
 pinpf = 'PARINIT',
 poutf = 'PARDUMP',
 mgmin = 10,
 conage = 48,
 kmsl = 0,
 ichem = 0,
 cpack = 1,
 cmass = 0,
 kspl = 1,
 krnd = 6,
 frhmax = 3.00,
 splitf = 1.00,
 frhs = 1.00,
 frvs = 0.01,
 frts = 0.10,
 dxf = 1.00,
 dyf = 1.00,
 dzf = 0.01,
 /
)";

}  // namespace

TEST_F(Options_, DefaultsAndTheDefaultConcCfg) {
    EXPECT_EQ(flag.pres, 0);
    // The count and three positions pin the key list. A key added or moved has to be followed here
    // and in the header test, which counts the lines of the echoed group.
    EXPECT_EQ(option_keys().size(), 80u);
    EXPECT_EQ(option_keys().front(), "initd");
    EXPECT_EQ(option_keys()[70], "varsiwant");
    EXPECT_EQ(option_keys().back(), "hroutmin");
    EXPECT_EQ(opt.varsiwant.size(), 100u);
    EXPECT_EQ(opt.varsiwant[4], "ZAGL");
    // Unused entries hold four blanks rather than an empty string. Index 5 here is varsiwant(6) in
    // a SETUP.CFG, where entries count from 1.
    EXPECT_EQ(opt.varsiwant[5], "    ");
    EXPECT_EQ(stblen.vscale, 200.0f);
    EXPECT_EQ(stblen.hscale, 10800.0f);

    // No SETUP.CFG: nothing read, nothing written.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(read_setup("SETUP.CFG", opt));
    check_options(opt);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    write_conc_cfg(opt);
    EXPECT_EQ(read_file("CONC.CFG"), kDefaultConcCfg);
}

TEST_F(Options_, ConcCfgReadsBackAsSetupWithEveryKeyChanged) {
    // Values chosen to overflow the specified widths (they widen instead of
    // printing asterisks), with a quote inside a text and CR LF line ends.
    std::string text =
        "&SETUP\r\n tratio=12.5, delt=-5.0, initd=103, kpuff=1, khmax=12345,\r\n"
        " numpar=12345678, maxpar=99, qcycle=150.5, efile='emis.txt', kdef=0,\r\n"
        " kzmix=2, kbls=2, kblt=3, isot=9, vscale=150.5, hscale=7200.5, tvmix=0.5,\r\n"
        " tkerd=0.25, tkern=0.12, kmix0=-50, kmixd=2, ninit=3, ndump=24, ncycl=12,\r\n"
        " pinpf='PINPUT.BIN', poutf='It''s', mgmin=500, conage=100, kmsl=1,\r\n"
        " ichem=4, cpack=0, cmass=1, kspl=2, krnd=12, frhmax=2.5, splitf=-0.5,\r\n"
        " frhs=0.75, frvs=0.02, frts=0.2, dxf=0.5, dyf=-2.25, dzf=0.05\r\n/\r\n";
    setup(text);
    // The copy is taken after the corrections, so it holds splitf -1 and isot -99 instead of the
    // -0.5 and 9 in the text. CONC.CFG is written from these corrected values.
    const Options a = opt;
    // The second read stores its time scales in the same global, so the first pair must be saved
    // before it.
    const float vs = stblen.vscale, hs = stblen.hscale;
    write_conc_cfg(opt);
    const std::string conc = read_file("CONC.CFG");
    EXPECT_NE(conc.find(" delt = -5.0,\n"), std::string::npos);
    EXPECT_NE(conc.find(" khmax = 12345,\n"), std::string::npos);
    EXPECT_NE(conc.find(" numpar = 12345678,\n"), std::string::npos);
    EXPECT_NE(conc.find(" tratio = 12.50,\n"), std::string::npos);
    // A negative splitf becomes -1 whatever its size: -0.5 here, -3.5 in the corrections test.
    EXPECT_NE(conc.find(" splitf = -1.00,\n"), std::string::npos);
    EXPECT_NE(conc.find(" krnd = 12,\n"), std::string::npos);
    // A quote inside a text is doubled in the file, and reading turns the pair back into one
    // quote, as the check of poutf below shows.
    EXPECT_NE(conc.find(" poutf = 'It''s',\n"), std::string::npos);
    EXPECT_EQ(conc.find('*'), std::string::npos);

    Options b;
    mark f;
    set_option_defaults(b, f);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(read_setup("CONC.CFG", b));
    check_options(b);
    testing::internal::GetCapturedStdout();
    // Exact comparison of reals works because no input has more decimals than its key is written
    // with: one for delt, qcycle, vscale and hscale, two for the other reals. A qcycle of 12.25
    // would come back as 12.2.
    EXPECT_EQ(b.tratio, a.tratio);
    EXPECT_EQ(b.delt, a.delt);
    EXPECT_EQ(b.initd, a.initd);
    EXPECT_EQ(b.kpuff, a.kpuff);
    EXPECT_EQ(b.khmax, a.khmax);
    EXPECT_EQ(b.numpar, a.numpar);
    EXPECT_EQ(b.maxpar, a.maxpar);
    EXPECT_EQ(b.qcycle, a.qcycle);
    EXPECT_EQ(b.efile, "emis.txt");
    EXPECT_EQ(b.kdef, a.kdef);
    EXPECT_EQ(b.kzmix, a.kzmix);
    EXPECT_EQ(b.kbls, a.kbls);
    EXPECT_EQ(b.kblt, a.kblt);
    // The file already says -99, so the second check_options applies no preset over the turbulence
    // keys just read.
    EXPECT_EQ(b.isot, -99);
    EXPECT_EQ(stblen.vscale, vs);
    EXPECT_EQ(stblen.hscale, hs);
    EXPECT_EQ(b.tvmix, a.tvmix);
    EXPECT_EQ(b.tkerd, a.tkerd);
    EXPECT_EQ(b.tkern, a.tkern);
    EXPECT_EQ(b.kmix0, a.kmix0);
    EXPECT_EQ(b.kmixd, a.kmixd);
    EXPECT_EQ(b.ninit, a.ninit);
    EXPECT_EQ(b.ndump, a.ndump);
    EXPECT_EQ(b.ncycl, a.ncycl);
    EXPECT_EQ(b.pinpf, "PINPUT.BIN");
    EXPECT_EQ(b.poutf, "It's");
    EXPECT_EQ(b.mgmin, a.mgmin);
    EXPECT_EQ(b.conage, a.conage);
    EXPECT_EQ(b.kmsl, a.kmsl);
    EXPECT_EQ(b.ichem, a.ichem);
    EXPECT_EQ(b.cpack, a.cpack);
    EXPECT_EQ(b.cmass, a.cmass);
    EXPECT_EQ(b.kspl, a.kspl);
    EXPECT_EQ(b.krnd, a.krnd);
    EXPECT_EQ(b.frhmax, a.frhmax);
    EXPECT_EQ(b.splitf, -1.0f);
    EXPECT_EQ(b.frhs, a.frhs);
    EXPECT_EQ(b.frvs, a.frvs);
    EXPECT_EQ(b.frts, a.frts);
    EXPECT_EQ(b.dxf, a.dxf);
    EXPECT_EQ(b.dyf, a.dyf);
    EXPECT_EQ(b.dzf, a.dzf);
}

TEST_F(Options_, ConcCfgWidthsFollowTheValue) {
    struct Case {
        std::function<void(Options&)> set;
        std::string line;
    };
    // Most values take just the columns they need, but initd goes from one column for 9 to three
    // for 10, which leaves a second blank before 10; isot -5 is padded to three columns in the
    // same way. The tratio of -0.5 drops its leading zero and so stays within the four columns of
    // 0.75. 12.25 lies exactly between two one-decimal values and goes to the even digit, 12.2.
    const std::vector<Case> cases = {
        {[](Options& o) { o.delt = 12.5f; }, " delt = 12.5,"},
        {[](Options& o) { o.initd = 9; }, " initd = 9,"},
        {[](Options& o) { o.initd = 10; }, " initd =  10,"},
        {[](Options& o) { o.khmax = 99; }, " khmax = 99,"},
        {[](Options& o) { o.khmax = -5; }, " khmax = -5,"},
        {[](Options& o) { o.numpar = 100000; }, " numpar = 100000,"},
        {[](Options& o) { o.qcycle = 12.25f; }, " qcycle = 12.2,"},
        {[](Options& o) { o.qcycle = 100.0f; }, " qcycle = 100.0,"},
        {[](Options& o) { o.kmix0 = -5; }, " kmix0 = -5,"},
        {[](Options& o) { o.kmix0 = -999; }, " kmix0 = -999,"},
        {[](Options& o) { o.kmix0 = 999; }, " kmix0 = 999,"},
        {[](Options& o) { o.conage = 5; }, " conage = 5,"},
        {[](Options& o) { o.tratio = -0.5f; }, " tratio = -.50,"},
        {[](Options& o) { o.efile = "  lead"; }, " efile = '  lead',"},
        {[](Options& o) { o.isot = -5; }, " isot =  -5,"},
    };
    for (const Case& c : cases) {
        // Neither set_option_defaults nor check_options runs here, so the value reaches the file
        // as set, even an isot of -5 that the correction step has not seen.
        Options o;
        c.set(o);
        write_conc_cfg(o);
        const std::string conc = read_file("CONC.CFG");
        // The added line end makes the match reach the end of the line, so extra digits or blanks
        // after the value would fail.
        EXPECT_NE(conc.find(c.line + "\n"), std::string::npos) << c.line << "\n" << conc;
    }
}

TEST_F(Options_, CorrectionsInTheirOrder) {
    // The output is compared whole. An empty `out` therefore states that the correction is made
    // silently, with nothing after the notice line.
    struct Case {
        std::string setup;
        std::string out;  // standard output after the notice line
        std::function<void(const Options&)> check;
    };
    // The file name is padded with blanks to 80 characters, so the notice line ends in blanks.
    const std::string notice = "  NOTICE   main: using namelist file - " + pad("SETUP.CFG", 80) + "\n";
    // The limits seen here: kmix0 keeps its sign and is held to -999..999, with 0 turned into 1;
    // kmixd is held to 0..9999 and kzmix to 0..3. The third case breaks two rules at once and
    // fixes the order of the messages, probability deposition before the BL fraction warning. An
    // ivmax of 100 is the largest accepted, equal to the length of varsiwant.
    const std::vector<Case> cases = {
        {"&setup ichem=7, initd=4, maxdim=1 /",
         " NOTICE   main: Probability deposition requires INITD=0\n Configuration corrected, continuing ...\n",
         [](const Options& o) { EXPECT_EQ(o.initd, 0); }},
        {"&setup kmsl=2 /", "WARNING main: BL fraction height not valid in concentration run\n",
         [](const Options& o) { EXPECT_EQ(o.kmsl, 0); }},
        {"&setup kmsl=-1, ichem=5, initd=130 /",
         " NOTICE   main: Probability deposition requires INITD=0\n Configuration corrected, continuing ...\n"
         "WARNING main: BL fraction height not valid in concentration run\n",
         [](const Options& o) {
             EXPECT_EQ(o.kmsl, 0);
             EXPECT_EQ(o.initd, 0);
         }},
        {"&setup splitf=-3.5 /", "", [](const Options& o) { EXPECT_EQ(o.splitf, -1.0f); }},
        {"&setup kmix0=0 /", "", [](const Options& o) { EXPECT_EQ(o.kmix0, 1); }},
        {"&setup kmix0=5000 /", "", [](const Options& o) { EXPECT_EQ(o.kmix0, 999); }},
        {"&setup kmix0=-5000 /", "", [](const Options& o) { EXPECT_EQ(o.kmix0, -999); }},
        {"&setup kmixd=-1 /", "", [](const Options& o) { EXPECT_EQ(o.kmixd, 0); }},
        {"&setup kmixd=10000 /", "", [](const Options& o) { EXPECT_EQ(o.kmixd, 9999); }},
        {"&setup kzmix=-2 /", "", [](const Options& o) { EXPECT_EQ(o.kzmix, 0); }},
        {"&setup kzmix=5 /", "", [](const Options& o) { EXPECT_EQ(o.kzmix, 3); }},
        // The preset comes after the clamps: clamped to 3, then preset to 0.
        {"&setup isot=2, kzmix=5 /", "",
         [](const Options& o) {
             EXPECT_EQ(o.kzmix, 0);
             EXPECT_EQ(o.kbls, 2);
             EXPECT_EQ(o.kblt, 2);
             EXPECT_EQ(o.isot, -99);
         }},
        {"&setup isot=9, kzmix=2 /", "",
         [](const Options& o) {
             // 9 has no preset, so kzmix keeps its 2, yet isot still goes back to -99.
             EXPECT_EQ(o.kzmix, 2);
             EXPECT_EQ(o.isot, -99);
         }},
        {"&setup ivmax=100 /", "", [](const Options& o) { EXPECT_EQ(o.ivmax, 100); }},
    };
    for (const Case& c : cases) {
        // `opt` is shared by all cases; without new defaults, a correction such as initd 0 would
        // carry over into the next one.
        set_option_defaults(opt, flag);
        EXPECT_EQ(setup(c.setup), notice + c.out) << c.setup;
        c.check(opt);
    }
}

TEST_F(Options_, TurbulencePresets) {
    // isot: kbls, kdef, kzmix, kblt, kmixd (start values 7 mark "unchanged").
    const int table[7][6] = {
        {0, 1, 1, 1, 1, 7}, {1, 1, 0, 0, 2, 7}, {2, 2, 0, 0, 2, 7}, {3, 1, 1, 0, 1, 7},
        {4, 7, 7, 2, 3, 7}, {5, 7, 7, 2, 3, 2}, {6, 7, 7, 2, 4, 7},
    };
    for (const auto& row : table) {
        set_option_defaults(opt, flag);
        // kzmix starts at 2 and not at 7 because the clamp to 0..3 runs before the preset and
        // would turn a 7 into 3. In the kzmix column a 2 is thus the start value, as in the rows
        // for isot 4 to 6.
        setup("&setup isot=" + std::to_string(row[0]) + ", kbls=7, kdef=7, kzmix=2, kblt=7, kmixd=7 /");
        EXPECT_EQ(opt.kbls, row[1]) << row[0];
        EXPECT_EQ(opt.kdef, row[2]) << row[0];
        EXPECT_EQ(opt.kzmix, row[3]) << row[0];
        EXPECT_EQ(opt.kblt, row[4]) << row[0];
        EXPECT_EQ(opt.kmixd, row[5]) << row[0];
        // Once applied, the preset number is gone: the single keys carry its effect, and CONC.CFG
        // then shows those keys with isot -99.
        EXPECT_EQ(opt.isot, -99);
    }
}

TEST_F(Options_, StopsOnBadOptions) {
    struct Case {
        std::string setup;
        int status;
        std::string out;  // expected in standard output or the stop text
    };
    // Status 1 covers text that cannot be read as the keyword group, and also an ivmax above 100;
    // the maxdim cases and a negative ivmax give 900. In the varsiwant case 'A' takes entry 100,
    // the last one, and 'B' would need entry 101. The last three texts lack the closing slash,
    // lack the group name, or name another group.
    const std::vector<Case> cases = {
        {"&setup ivmax=101 /", 1, "Too many output vars (IVMAX) in SETUP.CFG!"},
        {"&setup ichem=5, initd=4, maxdim=2 /", 900,
         " NOTICE   main: Probability deposition requires INITD=0\n Configuration corrected, continuing ...\n"
         " *ERROR*  main: Probability deposition requires MAXDIM=1\n Configuration not corrected ...\n"},
        {"&setup maxdim=0 /", 900, "MAXDIM in SETUP.CFG must be at least 1 - 0"},
        // With ichem 5 or 7 a maxdim of 0 is refused by the probability-deposition check.
        {"&setup ichem=5, initd=4, maxdim=0 /", 900,
         " NOTICE   main: Probability deposition requires INITD=0\n Configuration corrected, continuing ...\n"
         " *ERROR*  main: Probability deposition requires MAXDIM=1\n Configuration not corrected ...\n"},
        {"&setup ivmax=-1 /", 900, "IVMAX in SETUP.CFG must not be negative - -1"},
        {"&setup nosuchkey=1 /", 1, "unknown key 'nosuchkey'"},
        {"&setup initd=1.5 /", 1, "initd"},
        {"&setup initd='4' /", 1, "initd"},
        {"&setup delt=abc /", 1, "delt"},
        {"&setup initd=4, 5 /", 1, "initd"},
        {"&setup varsiwant(100)='A','B' /", 1, "varsiwant"},
        {"&setup initd=4,\n khmax=5\n", 1, "SETUP.CFG"},
        {"initd=4 /", 1, "SETUP.CFG"},
        {"&other initd=4 /", 1, "&other"},
    };
    for (const Case& c : cases) {
        set_option_defaults(opt, flag);
        write_file("SETUP.CFG", c.setup);
        // setup() is not used, since it drops the output when a stop passes through it, and some
        // cases look for their message there.
        testing::internal::CaptureStdout();
        StopRequest r = expect_stop([&] {
            read_setup("SETUP.CFG", opt);
            check_options(opt);
        });
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(r.status, c.status) << c.setup;
        // Some messages are printed before the stop and others are carried in its text, so a match
        // in either place counts.
        EXPECT_TRUE(out.find(c.out) != std::string::npos || r.text.find(c.out) != std::string::npos)
            << c.setup << "\nout: " << out << "\ntext: " << r.text;
    }
}

TEST_F(Options_, TooManyOutputVariablesIsCheckedFirst) {
    // Each of the other settings would bring a message of its own: ichem 7 with initd 4 the
    // probability notice, kmsl 3 the BL fraction warning. Neither may appear, because the ivmax
    // check has to stop the run before any correction.
    write_file("SETUP.CFG", "&setup ivmax=101, ichem=7, initd=4, kmsl=3 /");
    testing::internal::CaptureStdout();
    StopRequest r = expect_stop([&] {
        read_setup("SETUP.CFG", opt);
        check_options(opt);
    });
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(r.text, "Too many output vars (IVMAX) in SETUP.CFG!");
    EXPECT_EQ(out.find("Probability"), std::string::npos);
    EXPECT_EQ(out.find("WARNING"), std::string::npos);
}

TEST_F(Options_, KeywordGroupConventions) {
    // Keys in any case, a list shorter than its key keeps the later
    // defaults, a key given twice takes the last value, "!" comments, an
    // indexed entry, texts cut to their lengths, the time scales in place.
    setup("! options of this case\n &SETUP  INITD = 3, ! first\n"
          " varsiwant = 'PRES', 'TEMPERATURE',\n khmax = 10, KHMAX = 20,\n"
          " varsiwant(6) = 'PTYP', ivmax = 6,\n efile = '" + std::string(100, 'e') + "',\n"
          " vscale = 150.0, hscale = 3600.0 /\n");
    EXPECT_EQ(opt.initd, 3);
    EXPECT_EQ(opt.khmax, 20);
    EXPECT_EQ(opt.varsiwant[0], "PRES");
    // Entries are cut to four characters. The list gave two names, so entries from the third on
    // still hold their defaults.
    EXPECT_EQ(opt.varsiwant[1], "TEMP");
    EXPECT_EQ(opt.varsiwant[2], "LONG");
    EXPECT_EQ(opt.varsiwant[3], "LATI");
    EXPECT_EQ(opt.varsiwant[4], "ZAGL");
    EXPECT_EQ(opt.varsiwant[5], "PTYP");
    EXPECT_EQ(opt.varsiwant[6], "    ");
    // The 100 characters given are cut to 80 without a stop.
    EXPECT_EQ(opt.efile, std::string(80, 'e'));
    EXPECT_EQ(stblen.vscale, 150.0f);
    EXPECT_EQ(stblen.hscale, 3600.0f);
}

// An empty value between two commas after a one-value key is a null value:
// it keeps the value already given.
TEST_F(Options_, EmptyValueAfterAOneValueKeyKeepsTheValue) {
    // The first case keeps the 3 just read, the second goes on to the next key after the double
    // comma, and the third keeps the default 4 as no value came at all. A real second value, as in
    // "initd=4, 5", stops the run instead.
    const struct {
        const char* text;
        int32_t initd;
        float tratio;
    } cases[] = {
        {"&setup initd = 3, , /", 3, 0.75f},
        {"&setup tratio = 0.5,, initd = 3 /", 3, 0.5f},
        {"&setup initd = , /", 4, 0.75f},
    };
    for (const auto& c : cases) {
        set_option_defaults(opt, flag);
        setup(c.text);
        EXPECT_EQ(opt.initd, c.initd) << c.text;
        EXPECT_EQ(opt.tratio, c.tratio) << c.text;
    }
}

TEST_F(Options_, JobSuffix) {
    struct Case {
        std::vector<std::string> args;
        int32_t klen;
        std::string setup;
    };
    // The suffix is the first argument up to its first blank, and klen is its length: "abc def"
    // gives 3, and " abc" gives 0, which leads to SETUP.CFG just as no argument does. 72 is the
    // longest allowed, since the 8 characters of "CONTROL." bring the name to 80. In the last case
    // the text after the blank does not count towards that limit.
    const std::vector<Case> cases = {
        {{"karvcalc"}, 0, "SETUP.CFG"},
        {{"karvcalc", "abc def"}, 3, "SETUP.abc"},
        {{"karvcalc", " abc"}, 0, "SETUP.CFG"},
        {{"karvcalc", std::string(72, 'x')}, 72, "SETUP." + std::string(72, 'x')},
        {{"karvcalc", std::string(72, 'x') + " " + std::string(20, 'y')}, 72, "SETUP." + std::string(72, 'x')},
    };
    for (const Case& c : cases) {
        std::vector<char*> argv;
        // The pointers lead into the strings of the case itself, which outlive the call.
        for (const std::string& a : c.args) argv.push_back(const_cast<char*>(a.c_str()));
        std::string fname;
        // Starts at 99 so that a klen of 0 can only come from job_suffix.
        int32_t klen = 99;
        job_suffix(static_cast<int>(argv.size()), argv.data(), fname, klen);
        EXPECT_EQ(klen, c.klen);
        EXPECT_EQ(setup_file_name(klen, fname), c.setup);
    }

    // A suffix with a '/', or too long for "CONTROL." and "MESSAGE." names
    // of 80 characters, is refused rather than cut.
    const std::pair<std::string, std::string> refused[] = {
        {"../other", "must not hold '/' - ../other"},
        {std::string(73, 'x'), "longer than the 72 characters its file names leave room for - " + std::string(73, 'x')},
        {std::string(120, 'x') + " y", "leave room for - " + std::string(120, 'x') + "\n"},
    };
    // The message quotes the suffix and not the whole argument: for 120 x's followed by " y" the
    // line ends right after the last x.
    for (const auto& [arg, message] : refused) {
        std::string a0 = "karvcalc", a1 = arg;
        char* argv[] = {a0.data(), a1.data()};
        std::string fname;
        int32_t klen = 0;
        testing::internal::CaptureStdout();
        StopRequest r = expect_stop([&] { job_suffix(2, argv, fname, klen); });
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(r.code, 900) << arg;
        EXPECT_NE(out.find(message), std::string::npos) << out;
    }
}

TEST_F(Options_, MessageFileAndBanner) {
    testing::internal::CaptureStdout();
    write_banner(3, "abc def");
    write_banner(0, "");
    const std::string out = testing::internal::GetCapturedStdout();
    // klen decides how much of the name is used, so "abc def" with 3 prints abc. With 0 nothing
    // follows the blank after "Initialization".
    EXPECT_EQ(out, std::string(" ") + kProductName + kVersionLabel + " - Initialization abc\n " + kProductName +
                       kVersionLabel + " - Initialization \n");
    open_message_file(3, "abc def");
    write_line(funits::kMessage, "x");
    // The unit is closed before the file is read, so that no written text is still waiting in a
    // buffer.
    close_unit(funits::kMessage);
    EXPECT_EQ(read_file("MESSAGE.abc"), "x\n");
}

TEST_F(Options_, MessageHeaderEchoesTheOptionsReadably) {
    setup("&setup initd=3, ivmax=6, varsiwant(6)='PTYP', efile='e.txt', tvmix=0.25, kagl=2 /");
    const Options a = opt;
    pset dirt1;
    dirt1.dogas = true;
    dirt1.dowet = true;
    // drec is global and describes the meteorological data. This one flag is set, so the ten meter
    // wind should be the only T in that part of the header.
    drec(1, 1).uflg = true;
    drec(1, 1).kblt = 2;
    drec(1, 1).tvmix = 0.5f;
    drec(1, 1).acycle = 360;
    zztokk.aa = 30.0f;
    zztokk.bb = -25.0f;
    zztokk.cc = 5.0f;
    // With klen 0 the file is plain MESSAGE, without the dot that a suffix brings.
    open_message_file(0, "");
    testing::internal::CaptureStdout();
    write_message_header(opt, 27, dirt1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), " Calculation Started ... please be patient\n");
    close_unit(funits::kMessage);
    // The grid constants are global; they are put back so that later tests do not run with the
    // values set above.
    zztokk = zztokk_t{};

    const std::vector<std::string> lines = read_lines("MESSAGE");
    // Guards the fixed indexes below. The full header has 4 lines before the group, 82 in it and
    // 26 from the end mark on, 112 in all.
    ASSERT_GT(lines.size(), 100u);
    EXPECT_EQ(lines[0], std::string(" ") + kProductName + kVersionLabel);
    EXPECT_EQ(trim(lines[1]), "");
    EXPECT_EQ(lines[2], " ------------- Start Namelist configuration -------------------");
    EXPECT_EQ(lines[3], " Internal grid parameters (nlvl,aa,bb,cc): 27 30.0 -25.0 5.0");
    // The keyword group of the header reads back as SETUP.CFG.
    size_t k = 4;
    // Takes the lines from index 4 up to the end mark; the size test in the loop ends it if the
    // mark never comes. k is then the index of the mark, which the tail check below starts from.
    std::string group;
    while (k < lines.size() && lines[k].find("End Namelist") == std::string::npos) group += lines[k++] + "\n";
    // 80 keys with one line each, plus the opening line and the closing slash.
    EXPECT_EQ(std::count(group.begin(), group.end(), '\n'), 82);
    write_file("ECHO.CFG", group);
    Options b;
    mark f;
    set_option_defaults(b, f);
    testing::internal::CaptureStdout();
    // Read without check_options, so the comparison below is with the values exactly as the header
    // wrote them.
    read_setup("ECHO.CFG", b);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(b.initd, 3);
    EXPECT_EQ(b.efile, "e.txt");
    EXPECT_EQ(b.tvmix, 0.25f);
    EXPECT_EQ(b.kagl, 2);
    EXPECT_EQ(b.varsiwant, a.varsiwant);

    const std::vector<std::string> tail(lines.begin() + static_cast<long>(k), lines.end());
    // The last figures come from drec(1, 1) and not from the options: Free Trop Mixing is 0.5
    // although the option tvmix is 0.25. The list runs to the end of the file, so a line added to
    // the header fails here.
    const std::vector<std::string> expected = {
        " ------------- End Namelist configuration -------------------",
        "  ",
        "  NOTICE   main: pollutant initialization flags",
        "       Gas pollutant - T",
        "      Wet deposition - T",
        "  NOTICE   main: meteorological data flags",
        "     Ten meter wind - T",
        "     Two meter temp - F",
        "     Exchange coeff - F",
        "          Heat flux - F",
        "      Momentum flux - F",
        "  Velocity variance - F",
        "       3D TKE field - F",
        "     Down shortwave - F",
        "  Friction velocity - F",
        "      Friction temp - F",
        "     Terrain height - F",
        "   Surface pressure - F",
        "  Mixed layer depth - F",
        "  Profile averaging - 0",
        "   Stability method - 0",
        "  Horizontal mixing - 0",
        "  PBL mixing scheme - 2",
        "   Free Trop Mixing - 0.5",
        "  Precip accumulate - 360",
        " ------------- Start computation messages -------------------",
    };
    EXPECT_EQ(tail, expected);
}

TEST_F(Options_, ControlStreamClosedAfterConcCfg) {
    ASSERT_TRUE(open_text_out(funits::kStartup, "STARTUP"));
    ASSERT_TRUE(open_text_in(funits::kControl, "STARTUP"));
    // Given standard input, close_control closes the start-up unit and leaves the control unit
    // open. Given the control unit, as below, it closes that one. Both units are opened first so
    // that each call can be seen to act on its own unit.
    close_control(kStdin);
    EXPECT_FALSE(stream_open(funits::kStartup));
    EXPECT_TRUE(stream_open(funits::kControl));
    close_control(funits::kControl);
    EXPECT_FALSE(stream_open(funits::kControl));
}
