// A few small whole runs kept with checksums of the files they write, so
// that any change in what a run writes shows. A stored sum changes only
// with a reason given in the message of the commit that changes it; the
// failure message shows the new sum.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>

#include "e2e/e2e_case.h"

namespace karve2e {
namespace {

// 64-bit FNV-1a of the file's bytes.
uint64_t fnv1a(const std::string& bytes) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    return h;
}

std::string hex(uint64_t v) {
    char buf[19];
    std::snprintf(buf, sizeof buf, "0x%016llx", static_cast<unsigned long long>(v));
    return buf;
}

struct Kept {
    const char* name;
    const char* setup;
    bool back;
    const char* hours;
    const char* pollutant;
    uint64_t conc, particles;  // sums of cdump and PARTICLE.DAT
};

const Kept kKept[] = {
    {"mean_wind_forward", " nturb = 1, initd = 0, numpar = 20,\n", false, "4", "TEST\n1.0\n1.0\n00 00 00 00 00",
     0xd5265ddbd141a1b8ull, 0xc00322de28d291e5ull},
    {"mean_wind_backward", " nturb = 1, initd = 0, numpar = 20,\n", true, "-4", "TEST\n1.0\n1.0\n00 00 00 00 00",
     0x03efafc95b281244ull, 0x9d85a137d74c7435ull},
    {"dispersion_puffs", " numpar = 50,\n", false, "4", "TEST\n1.0\n1.0\n00 00 00 00 00",
     0xcabed7337319d280ull, 0x78808207ce94b33full},
    {"dispersion_particles", " initd = 0, numpar = 50, outdt = 30.0,\n", false, "3",
     "TEST\n2.0\n0.5\n00 00 00 00 30", 0x9a3b66a0c8e3e80cull, 0xde6ac8b884027adfull},
};

class Checksums : public ::testing::TestWithParam<Kept> {};

TEST_P(Checksums, OutputFilesUnchanged) {
    const Kept& k = GetParam();
    Case c;
    ts::Atmosphere atm;
    atm.u = 8.0f;
    atm.v = 3.0f;
    ts::MetFile f = ts::synthetic_case(1, 41, 41, atm);
    f.periods = ts::periods_every(2026, 12, 26, 0, 0, 5, 60);
    c.met("met.bin", f);
    c.write("SETUP.CFG", setup_cfg(k.setup));
    Control ctl;
    ctl.start = k.back ? "26 12 26 04 00" : "26 12 26 00 00";
    ctl.hours = k.hours;
    ctl.pollutants = {k.pollutant};
    ctl.conc = {"45.0 -84.0\n0.25 0.25\n8.0 8.0\n./\ncdump\n2\n100 1000\n00 00 00 00 00\n00 00 00 04 00\n0 1 0"};
    c.write("CONTROL", ctl.text());
    const RunResult r = c.run();
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(hex(fnv1a(c.read("cdump"))), hex(k.conc)) << k.name << " cdump";
    EXPECT_EQ(hex(fnv1a(c.read("PARTICLE.DAT"))), hex(k.particles)) << k.name << " PARTICLE.DAT";
}

void PrintTo(const Kept& k, std::ostream* os) { *os << k.name; }

INSTANTIATE_TEST_SUITE_P(Runs, Checksums, ::testing::ValuesIn(kKept),
                         [](const ::testing::TestParamInfo<Kept>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace karve2e
