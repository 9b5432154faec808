// Particle dump and initialisation files: the layout written, and groups
// read back by time, forward and backward, with damaged files and limits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "common/calendar.h"
#include "common/defgrid.h"
#include "common/records.h"
#include "common/stop.h"
#include "common/streams.h"
#include "dispersion/pardump.h"
#include "metinput/gblgrid.h"
#include "support/testfs.h"

using namespace karv;
using namespace karv::testfs;

namespace {

constexpr float kZmdl = 20000.0f;

struct DumpFixture : ::testing::Test {
    TempDir t{"pardump"};
    void SetUp() override {
        tminit();
        module_defgrid.reset();
        gset& g = grid(1, 1);
        g.number = 1;
        g.sync_lat = 20.0f;
        g.sync_lon = -130.0f;
        g.ref_lat = g.ref_lon = 0.5f;
        g.pole_lat = 50.0f;
        g.pole_lon = -60.0f;
        gblset(1, 1);
        parinp_limit = false;
        ASSERT_TRUE(open_text_out(funits::kMessage, t.path("MESSAGE")));
    }
    void TearDown() override { close_all_units(); }

    std::string messages() {
        flush_unit(funits::kMessage);
        return read_file(t.path("MESSAGE"));
    }

    // n elements with distinct values; element k on grid 1 unless inactive.
    static Particles elements(int32_t n, int32_t maxpar = 20, int32_t maxdim = 1) {
        Particles p;
        allocate_particles(p, maxpar, maxdim);
        for (int32_t k = 1; k <= n; ++k) {
            p.xpos(k) = 10.0f + 1.25f * k;
            p.ypos(k) = 5.0f + 0.5f * k;
            p.zpos(k) = 1.0f - 0.01f * k;
            p.sigh(k) = 100.0f * k;
            p.sigu(k) = -7.0f;
            p.sigv(k) = 0.25f * k;
            p.sigw(k) = 0.5f * k;
            for (int32_t m = 1; m <= maxdim; ++m) p.mass(m, k) = 1.0f / k + m;
            p.page(k) = 60 * k;
            p.hdwp(k) = k % 2 == 0 ? 3 : 0;
            p.ptyp(k) = 1;
            p.pgrd(k) = 1;
            p.nsort(k) = n + 1 - k;
        }
        p.kpm = n;
        return p;
    }

    void dump(const std::vector<std::pair<int32_t, Particles*>>& groups) {
        ASSERT_TRUE(open_seq_out(funits::kParDump, t.path("PARDUMP")));
        for (auto& g : groups) parout(g.first, g.second->kpm, *g.second, kZmdl, 1);
        close_unit(funits::kParDump);
        ASSERT_TRUE(open_seq_in(funits::kParInit, t.path("PARDUMP")));
    }

    // Reads at jet into p (tlat/tlon sized to its slots).
    void read(int32_t jet, Particles& p, int32_t ninit = 1, bool back = false, int32_t numlag = 0) {
        Array<float> tlat(p.maxpar), tlon(p.maxpar);
        parinp(jet, back, 1, p.kpm, p, tlat, tlon, kZmdl, p.maxpar, ninit, 1, 1, 1, numlag);
        lat = tlat;
        lon = tlon;
    }
    Array<float> lat, lon;
};

int32_t at(int h, int mn = 0) { return tm2min(23, 6, 21, h, mn); }

float f32_at(const std::vector<uint8_t>& b, size_t off) {
    float v;
    std::memcpy(&v, &b[off], 4);
    return v;
}
int32_t i32_at(const std::vector<uint8_t>& b, size_t off) {
    int32_t v;
    std::memcpy(&v, &b[off], 4);
    return v;
}

}  // namespace

TEST_F(DumpFixture, GroupLayoutByteForByte) {
    Particles p = elements(2);
    p.pgrd(2) = 0;  // inactive: written, never converted
    dump({{at(6, 30), &p}});
    const auto b = read_bytes(t.path("PARDUMP"));
    // Header (24) then per element masses (4), position (24), attributes (20),
    // each framed by 4-byte counts.
    ASSERT_EQ(b.size(), 32u + 2 * (12 + 32 + 28));
    const int32_t header[] = {24, 2, 1, 23, 6, 21, 6, 24};
    for (int k = 0; k < 8; ++k) EXPECT_EQ(i32_at(b, 4 * k), header[k]) << k;  // minute dropped
    size_t o = 32;
    EXPECT_EQ(i32_at(b, o), 4);
    EXPECT_FLOAT_EQ(f32_at(b, o + 4), 2.0f);
    o += 12;
    EXPECT_EQ(i32_at(b, o), 24);
    EXPECT_NEAR(f32_at(b, o + 4), 20.0f + (5.5f - 1) * 0.5f, 1e-5);     // latitude
    EXPECT_NEAR(f32_at(b, o + 8), -130.0f + (11.25f - 1) * 0.5f, 1e-4);  // longitude
    EXPECT_NEAR(f32_at(b, o + 12), 0.01f * kZmdl, 1e-2);                 // scaled height
    EXPECT_FLOAT_EQ(f32_at(b, o + 16), 100.0f);
    EXPECT_FLOAT_EQ(f32_at(b, o + 20), 0.5f);
    EXPECT_FLOAT_EQ(f32_at(b, o + 24), 0.25f);
    o += 32;
    const int32_t attrs[] = {20, 60, 0, 1, 1, 2, 20};
    for (int k = 0; k < 7; ++k) EXPECT_EQ(i32_at(b, o + 4 * k), attrs[k]) << k;
    EXPECT_NE(messages().find(" NOTICE parout: created PARDUMP file at - 23 6 21 6"), std::string::npos);
    EXPECT_NE(messages().find(" NOTICE parout: number particles output - 2"), std::string::npos);
}

TEST_F(DumpFixture, DumpReadBackAtItsHour) {
    Particles out = elements(3);
    out.pgrd(3) = 0;
    dump({{at(6, 30), &out}});
    Particles in = elements(0);
    in.xpos(3) = 77.0f;  // an inactive element keeps the slot's position fields
    read(at(6), in);
    ASSERT_EQ(in.kpm, 3);
    for (int32_t k = 1; k <= 3; ++k) {
        EXPECT_FLOAT_EQ(in.mass(1, k), out.mass(1, k));
        EXPECT_EQ(in.sigh(k), out.sigh(k));
        EXPECT_EQ(in.sigw(k), out.sigw(k));
        EXPECT_EQ(in.sigv(k), out.sigv(k));
        EXPECT_EQ(in.sigu(k), out.sigv(k));  // not stored: taken from sigv
        EXPECT_EQ(in.page(k), out.page(k));
        EXPECT_EQ(in.hdwp(k), out.hdwp(k));
        EXPECT_EQ(in.ptyp(k), out.ptyp(k));
        EXPECT_EQ(in.pgrd(k), out.pgrd(k));
        EXPECT_EQ(in.nsort(k), k);  // renumbered in slot order
    }
    for (int32_t k = 1; k <= 2; ++k) {
        EXPECT_NEAR(in.xpos(k), out.xpos(k), 1e-4);
        EXPECT_NEAR(in.ypos(k), out.ypos(k), 1e-4);
        EXPECT_NEAR(in.zpos(k), out.zpos(k), 1e-6);
        EXPECT_NEAR(lat(k), 20.0f + (out.ypos(k) - 1) * 0.5f, 1e-4);
    }
    EXPECT_EQ(in.xpos(3), 77.0f);
    EXPECT_TRUE(stream_open(funits::kParInit));
    const std::string m = messages();
    EXPECT_NE(m.find(" NOTICE parinp: particle initialization - 23 6 21 6"), std::string::npos);
    EXPECT_NE(m.find(" Initialized with particles: 3"), std::string::npos);
    // Nothing more in the file: closed with a warning.
    read(at(7), in);
    EXPECT_FALSE(stream_open(funits::kParInit));
    EXPECT_NE(messages().find(" WARNING parinp: particle initialization file closed"), std::string::npos);
}

// Groups before, at and after the clock, in both directions of time.
TEST_F(DumpFixture, GroupTimesInTheRunsDirection) {
    Particles a = elements(1), b = elements(2), c = elements(4);
    struct Case {
        bool back;
        int32_t jet;
        int32_t want_kpm;
        bool skipped, waiting;
    };
    // File groups at 06, 07, 08 forward; 08, 07, 06 backward.
    const Case cases[] = {
        {false, at(7), 2, true, false},     // 06 skipped, 07 added
        {false, at(5), 0, false, true},     // 06 lies ahead: wait
        {false, at(6, 30), 2, true, true},  // 06 older than 06:30: skipped; 07 waits, added at 07
        {true, at(7), 2, true, false},      // 08 is older going backward
        {true, at(9), 0, false, true},      // 08 lies ahead going backward
    };
    for (const Case& k : cases) {
        close_all_units();
        ASSERT_TRUE(open_text_out(funits::kMessage, t.path("MESSAGE")));
        if (k.back)
            dump({{at(8), &a}, {at(7), &b}, {at(6), &c}});
        else
            dump({{at(6), &a}, {at(7), &b}, {at(8), &c}});
        Particles in = elements(0);
        read(k.jet, in, 2, k.back);
        const std::string m = messages();
        if (k.jet == at(6, 30)) {
            EXPECT_EQ(in.kpm, 0);
            EXPECT_NE(m.find("WARNING parinp: initialization in time wait mode"), std::string::npos);
            read(at(7), in, 2, false);  // the waiting group is read again at its hour
        }
        EXPECT_EQ(in.kpm, k.want_kpm) << k.jet << " " << k.back;
        EXPECT_EQ(m.find("WARNING parinp: particle record skipped - 23 6 21") != std::string::npos, k.skipped);
        EXPECT_EQ(m.find("WARNING parinp: initialization in time wait mode") != std::string::npos, k.waiting);
        EXPECT_TRUE(stream_open(funits::kParInit));
    }
}

TEST_F(DumpFixture, ReplaceAndParticleLimit) {
    Particles g = elements(4);
    dump({{at(6), &g}, {at(7), &g}});
    Particles in = elements(8, 10);
    const float last_mass = g.mass(1, 4);
    read(at(6), in, 2);  // added after 8 elements of 10 slots
    EXPECT_EQ(in.kpm, 10);
    EXPECT_FLOAT_EQ(in.mass(1, 9), g.mass(1, 1));
    EXPECT_FLOAT_EQ(in.mass(1, 10), last_mass);  // each surplus element replaced the last slot
    read(at(7), in, 3);  // replaces every element
    EXPECT_EQ(in.kpm, 4);
    const std::string m = messages();
    const auto first = m.find("WARNING parinp: exceeding particle number limit");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(m.find("WARNING parinp: exceeding particle number limit", first + 1), std::string::npos);
}

TEST_F(DumpFixture, DamagedFileWarnsAndKeepsCurrentElements) {
    Particles g = elements(3);
    dump({{at(6), &g}});
    close_unit(funits::kParInit);
    auto b = read_bytes(t.path("PARDUMP"));
    b.resize(b.size() - 10);  // the last attribute record cut short
    {
        std::FILE* f = std::fopen(t.path("PARDUMP").c_str(), "wb");
        std::fwrite(b.data(), 1, b.size(), f);
        std::fclose(f);
    }
    ASSERT_TRUE(open_seq_in(funits::kParInit, t.path("PARDUMP")));
    Particles in = elements(5);
    read(at(6), in, 3);
    EXPECT_EQ(in.kpm, 5);  // a group that failed to read replaces nothing
    EXPECT_EQ(in.page(1), 60);
    EXPECT_FALSE(stream_open(funits::kParInit));
    EXPECT_NE(messages().find("WARNING parinp: error in particle file record #3"), std::string::npos);
}

TEST_F(DumpFixture, RefusedGroups) {
    // Two mass values into a run with one.
    Particles two = elements(2, 20, 2);
    dump({{at(6), &two}});
    Particles in = elements(0);
    try {
        read(at(7), in);  // even an older group is checked
        FAIL() << "no stop";
    } catch (const StopRequest& s) {
        EXPECT_EQ(s.code, 900);
    }
    EXPECT_NE(messages().find("*ERROR* parinp: mismatch in number of pollutants"), std::string::npos);
    EXPECT_NE(messages().find("     File: 2"), std::string::npos);

    // A grid beyond the catalogue and a pollutant beyond the table stop; a
    // sampler of no known sampler is skipped.
    struct Bad {
        int32_t pgrd, ptyp, hdwp;
        bool stops;
    };
    const Bad bads[] = {{2, 1, 0, true}, {-1, 1, 0, true}, {1, 2, 0, true}, {1, 0, 0, true},
                        {1, 1, 7, true}, {1, 3, 6, false}};
    for (const Bad& bd : bads) {
        close_all_units();
        ASSERT_TRUE(open_text_out(funits::kMessage, t.path("MESSAGE")));
        Particles p = elements(2);
        p.pgrd(2) = bd.pgrd;
        p.ptyp(2) = bd.ptyp;
        p.hdwp(2) = bd.hdwp;
        ASSERT_TRUE(open_seq_out(funits::kParDump, t.path("PARDUMP")));
        // Written with the raw attribute values; an unknown grid is not converted.
        const int32_t keep = p.pgrd(2);
        if (keep > 1 || keep < 0) p.pgrd(2) = 0;
        parout(at(6), p.kpm, p, kZmdl, 1);
        close_unit(funits::kParDump);
        if (keep != p.pgrd(2)) {
            auto b = read_bytes(t.path("PARDUMP"));
            const int32_t v = keep;
            std::memcpy(&b[b.size() - 4 - 8], &v, 4);  // pgrd of the last element
            std::FILE* f = std::fopen(t.path("PARDUMP").c_str(), "wb");
            std::fwrite(b.data(), 1, b.size(), f);
            std::fclose(f);
        }
        ASSERT_TRUE(open_seq_in(funits::kParInit, t.path("PARDUMP")));
        Particles q = elements(0);
        if (bd.stops) {
            EXPECT_THROW(read(at(6), q, 1, false, 2), StopRequest) << bd.pgrd << bd.ptyp << bd.hdwp;
        } else {
            read(at(6), q, 1, false, 2);
            EXPECT_EQ(q.kpm, 1);
        }
    }
}

TEST_F(DumpFixture, ValuesThatAreNotFiniteStop) {
    // A stored mass, position, height or spread that is not a number would
    // be carried into every output of the run.
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const std::vector<std::function<void(Particles&)>> damage = {
        [&](Particles& p) { p.mass(1, 2) = nan; }, [&](Particles& p) { p.xpos(2) = nan; },
        [&](Particles& p) { p.ypos(2) = inf; },    [&](Particles& p) { p.zpos(2) = -inf; },
        [&](Particles& p) { p.sigh(2) = inf; },    [&](Particles& p) { p.sigw(2) = nan; },
        [&](Particles& p) { p.sigv(2) = nan; },
    };
    for (size_t k = 0; k < damage.size(); ++k) {
        close_all_units();
        ASSERT_TRUE(open_text_out(funits::kMessage, t.path("MESSAGE")));
        Particles p = elements(2);
        damage[k](p);
        dump({{at(6), &p}});
        Particles q = elements(0);
        try {
            read(at(6), q);
            ADD_FAILURE() << "no stop for damage " << k;
        } catch (const StopRequest& s) {
            EXPECT_EQ(s.code, 900);
        }
        EXPECT_NE(messages().find("*ERROR* parinp: value not a finite number in element - 2"), std::string::npos)
            << k;
        EXPECT_EQ(q.kpm, 0) << k;
    }
}

TEST_F(DumpFixture, EmptyGroupAndOtherCoordinates) {
    Particles none = elements(0);
    dump({{at(6), &none}});
    EXPECT_EQ(read_bytes(t.path("PARDUMP")).size(), 32u);
    Particles in = elements(2);
    read(at(6), in, 3);
    EXPECT_EQ(in.kpm, 2);  // an empty current group adds and replaces nothing
    ASSERT_TRUE(open_seq_out(funits::kParDump, t.path("X")));
    try {
        parout(at(6), 0, none, kZmdl, 2);
        FAIL() << "no stop";
    } catch (const StopRequest& s) {
        EXPECT_FALSE(s.has_code);
        EXPECT_EQ(s.text, "ERROR parout: only vcoord=1 supported");
    }
}
