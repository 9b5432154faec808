// Time-varying emission files in whole runs: every record emits over its
// own interval whatever the run's start minute, its direction and the sign
// of its duration; the mass released is read from the particle dump.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/e2e_case.h"
#include "support/dumpread.h"

namespace karve2e {
namespace {

// One group of one record at 45N 85W, 50 m: the group at `hour` with
// `kqinc` hours to the next, its record at `rec_hour` with duration `dur`
// (hhmm) and `rate` units per hour.
std::string group(int hour, int kqinc, int rec_hour, const std::string& dur, const std::string& rate) {
    return "26 12 26 " + std::to_string(hour) + " " + std::to_string(kqinc) + " 1\n" + "26 12 26 " +
           std::to_string(rec_hour) + " 00 " + dur + " 45.0 -85.0 50.0 " + rate + " 0.0 0.0\n";
}

// Hourly groups from 00:00 of 1, 10 and 100 units per hour, each record
// emitting over its own hour.
const std::string kHourly = group(0, 1, 0, "0100", "1.0") + group(1, 1, 1, "0100", "10.0") +
                            group(2, 1, 2, "0100", "100.0");

struct Outcome {
    std::vector<std::string> message;
    double mass = 0.0;  // of the elements in the dump at the end of the third pass
};

// A 3-pass run in 10-minute steps at rest, from `start` for `hours`, with
// the emission file `groups`. The CONTROL source has no emission hours, so
// after a forward run meets the end of the file nothing more is released.
Outcome run_case(const std::string& groups, const std::string& start, const std::string& hours) {
    Case c;
    c.met("met.bin", uniform_met(0.0f, 0.0f, 5));
    c.write("EMIT", "emission times\nheader\n" + groups);
    Control k;
    k.start = start;
    k.hours = hours;
    k.pollutants = {"TEST\n1.0\n0.0\n00 00 00 00 00"};
    c.write("CONTROL", k.text());
    c.write("SETUP.CFG",
            setup_cfg(" nturb = 1, initd = 0, delt = 10.0, numpar = 60, efile = 'EMIT', ndump = 3,\n"));
    const RunResult r = c.run();
    expect_complete(r);
    Outcome out;
    out.message = c.lines("MESSAGE");
    const auto dump = ts::read_dump(c.path("PARDUMP"));
    EXPECT_EQ(dump.size(), 1u);
    if (!dump.empty())
        for (const ts::DumpElement& e : dump[0].elements) out.mass += e.mass.at(0);
    return out;
}

std::vector<std::string> updates(const std::vector<std::string>& msg) {
    std::vector<std::string> v;
    for (const std::string& l : msg)
        if (l.find("emissions updated") != std::string::npos) v.push_back(l);
    return v;
}

// Runs that start off the group times, backward runs and negative
// durations release every record's whole interval: a sixth of its hourly
// rate at each 10-minute step the interval holds, and a notice each time
// the table takes another group.
TEST(EmissionFile, EveryRecordEmitsOverItsOwnInterval) {
    const char* u0 = " NOTICE emsmat: emissions updated - 26 12 26 0";
    const char* u1 = " NOTICE emsmat: emissions updated - 26 12 26 1";
    const char* u2 = " NOTICE emsmat: emissions updated - 26 12 26 2";
    struct Want {
        const char* name;
        std::string groups, start, hours;
        double mass;
        std::vector<std::string> notices;
    };
    const Want cases[] = {
        // Half of the first hour, then the next two whole.
        {"forward_from_half_past", kHourly, "26 12 26 00 30", "3", 0.5 + 10.0 + 100.0, {u0, u1, u2}},
        // A clock on a group's time falls in the earlier group.
        {"backward_from_the_last_group_end", kHourly, "26 12 26 03 00", "-3", 111.0, {u2, u1, u0}},
        {"backward_with_an_empty_group_at_the_start", kHourly + group(3, 1, 3, "0100", "0.0"), "26 12 26 03 00",
         "-3", 111.0, {u2, u1, u0}},
        // Written at 03:00 with a duration of -3 h: the three hours before.
        {"negative_duration_forward", group(0, 3, 3, "-0300", "10.0"), "26 12 26 00 00", "3", 30.0,
         {" NOTICE emsmat: emissions updated - 26 12 26 3"}},
        {"negative_duration_backward", group(0, 3, 3, "-0300", "10.0"), "26 12 26 03 00", "-3", 30.0,
         {" NOTICE emsmat: emissions updated - 26 12 26 3"}},
    };
    for (const Want& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome r = run_case(c.groups, c.start, c.hours);
        EXPECT_NEAR(r.mass, c.mass, 1e-3 * c.mass);
        EXPECT_EQ(updates(r.message), c.notices);
    }
}

// A forward run that starts on the hour: each group is read at the first
// step of its pass, before the pass's step notices, as it always was, and
// the whole 111 units are released, 10 elements a step.
TEST(EmissionFile, ForwardRunOnTheHourUnchanged) {
    const Outcome r = run_case(kHourly, "26 12 26 00 00", "3");
    EXPECT_NEAR(r.mass, 111.0, 1e-3);
    std::vector<std::string> seen;  // the emission notices and the clock of each step notice
    for (const std::string& l : r.message) {
        if (l.find("emsmat") != std::string::npos) seen.push_back(l);
        const auto n = numbers_after(l, "  NOTICE   main: ");
        if (l.rfind("  NOTICE   main: ", 0) == 0 && n.size() == 4) seen.push_back(std::to_string(int(n[2])));
    }
    std::vector<std::string> want = {" NOTICE emsmat: opened emission file - EMIT"};
    for (int h = 0; h < 3; ++h) {
        want.push_back(" NOTICE emsmat: emissions updated - 26 12 26 " + std::to_string(h));
        for (int s = 1; s <= 6; ++s) want.push_back(std::to_string(10 * (6 * h + s)));
    }
    EXPECT_EQ(seen, want);
}

}  // namespace
}  // namespace karve2e
