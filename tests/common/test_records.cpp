// Particle arrays and their allocation groups; the catalogue tables.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include "common/defgrid.h"
#include "common/records.h"
#include "common/stop.h"
#include "common/streams.h"

using namespace karv;

TEST(Particles, SizesAndEmptyArrays) {
    Particles p;
    allocate_particles(p, 0, 1);
    EXPECT_EQ(p.xpos.size(), 0u);
    EXPECT_EQ(p.mass.size(), 0u);
    allocate_particles(p, 10, 3);
    EXPECT_EQ(p.xpos.size(), 10u);
    EXPECT_EQ(p.mass.size(), 30u);
    EXPECT_EQ(p.mass.extent(0), 3);
    allocate_particles(p, -4, 2);
    EXPECT_EQ(p.pgrd.size(), 0u);
}

TEST(Particles, WindErrorProfilesOnlyWhenAskedFor) {
    // The profiles are most of an element's bytes: a run without wind
    // errors has none, one with them one per element.
    Particles p;
    allocate_particles(p, 10, 1);
    EXPECT_TRUE(p.uverr.empty());
    EXPECT_EQ(p.zierr.size(), 10u);
    allocate_particles(p, 10, 1, true);
    ASSERT_EQ(p.uverr.size(), 10u);
    EXPECT_EQ(p.uverr(10).u[74], 0.0f);
    allocate_particles(p, 10, 1, false);
    EXPECT_TRUE(p.uverr.empty());
}

#if !defined(__SANITIZE_ADDRESS__)
namespace {
int allocate_too_much(int, char**) {
    Particles q;
    allocate_particles(q, 100000000, 20);
    return 0;
}
void run_under_limit() {
    struct rlimit lim;
    lim.rlim_cur = lim.rlim_max = 512L << 20;
    setrlimit(RLIMIT_AS, &lim);
    std::exit(run_program(allocate_too_much, 0, nullptr) % 256);
}
}  // namespace

TEST(ParticlesDeathTest, AllocationFailureMessageAndCode) {
    // Under a lowered address-space limit the particle mass cannot be had.
    EXPECT_EXIT(run_under_limit(), ::testing::ExitedWithCode(900 % 256), "");
}
#endif

TEST(Particles, AllocationFailureLine) {
    testing::internal::CaptureStdout();
    try {
        alloc_group("Particle mass", [] { throw std::bad_alloc(); });
    } catch (const StopRequest& r) {
        EXPECT_EQ(r.code, 900);
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, " ERROR karvcalc: memory allocation - Particle mass" + std::string(80 - 13, ' ') + " 5014\n");
}

TEST(Particles, AllocationBeyondTheLimitSaysWhatAndHowLarge) {
    testing::internal::CaptureStdout();
    StopRequest got;
    try {
        alloc_exceeds("the map factors of meteorological grid 2", 1200000000);
    } catch (const StopRequest& r) {
        got = r;
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              " *ERROR* allocation of the map factors of meteorological grid 2: 1200000000 values\n");
    EXPECT_EQ(got.text, "Allocation would exceed memory limit");
}

TEST(Catalogue, EntriesStartFreeAndExchangeTogether) {
    module_defgrid.reset();
    EXPECT_EQ(grid(0, 0).number, -99);
    EXPECT_EQ(grid(60, 60).number, -99);
    grid(1, 1).number = 7;
    file(1, 1).meteo = "a.bin";
    drec(1, 1).delta = 180;
    swap_entries(1, 1, 0, 0);
    EXPECT_EQ(grid(0, 0).number, 7);
    EXPECT_EQ(file(0, 0).meteo, "a.bin");
    EXPECT_EQ(drec(0, 0).delta, 180);
    EXPECT_EQ(grid(1, 1).number, -99);
    // Variable tables are sized only for the levels a file has.
    EXPECT_EQ(drec(5, 5).varb_id.size(), 0u);
    drec(5, 5).size_levels(3);
    EXPECT_EQ(drec(5, 5).levels_held(), 3);
    EXPECT_EQ(drec(5, 5).varb_id(35, 3), "    ");
    module_defgrid.reset();
}
