// Particle arrays and their allocation groups; the catalogue tables.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <string>
#include <type_traits>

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

namespace {
// A value of slot `slot` in the m-th per-slot array (and mass row k) that no
// other array, slot or row holds.
float slot_value(int m, int32_t slot, int64_t k = 1) { return static_cast<float>(10000 * m + 100 * k + slot); }

// Fills every per-slot array of p with its slot_value.
void fill_slots(Particles& p) {
    int m = 0;
    for_each_slot_array(p, [&](const char*, auto& a) {
        ++m;
        for (int32_t s = 1; s <= p.maxpar; ++s) {
            using A = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<A, Array<float, 2>>) {
                for (int64_t k = 1; k <= a.extent(0); ++k) a(k, s) = slot_value(m, s, k);
            } else if constexpr (std::is_same_v<A, Array<windprof>>) {
                for (int l = 0; l < 75; ++l) {
                    a(s).u[l] = slot_value(m, s, l);
                    a(s).v[l] = -slot_value(m, s, l);
                }
            } else {
                a(s) = static_cast<std::decay_t<decltype(a(1))>>(slot_value(m, s));
            }
        }
    });
}

// Every per-slot value of slot `s` of p equals slot `was` of a filled table,
// apart from the order table when `nsort_is` is given.
void expect_slot_holds(const Particles& p, int32_t s, int32_t was, int32_t nsort_is = 0) {
    int m = 0;
    for_each_slot_array(p, [&](const char* group, const auto& a) {
        ++m;
        using A = std::decay_t<decltype(a)>;
        const std::string where = std::string(group) + " array " + std::to_string(m) + " slot " + std::to_string(s);
        if constexpr (std::is_same_v<A, Array<float, 2>>) {
            for (int64_t k = 1; k <= a.extent(0); ++k) EXPECT_EQ(a(k, s), slot_value(m, was, k)) << where;
        } else if constexpr (std::is_same_v<A, Array<windprof>>) {
            for (int l = 0; l < 75; ++l) {
                EXPECT_EQ(a(s).u[l], slot_value(m, was, l)) << where;
                EXPECT_EQ(a(s).v[l], -slot_value(m, was, l)) << where;
            }
        } else if (static_cast<const void*>(&a) == static_cast<const void*>(&p.nsort) && nsort_is != 0) {
            EXPECT_EQ(a(s), nsort_is) << where;
        } else {
            EXPECT_EQ(a(s), static_cast<std::decay_t<decltype(a(1))>>(slot_value(m, was))) << where;
        }
    });
}
}  // namespace

// Deleting a slot moves every later element down by one with all it
// carries, keeps the slots before it and the unused slots as they were, and
// points the order table of each moved slot to itself.
TEST(Particles, DeletingASlotMovesEveryMemberOfTheLaterElements) {
    Particles p;
    allocate_particles(p, 7, 3, true);
    fill_slots(p);
    p.kpm = 6;
    delete_slot(p, 2);
    EXPECT_EQ(p.kpm, 5);
    expect_slot_holds(p, 1, 1);
    for (int32_t s = 2; s <= 5; ++s) expect_slot_holds(p, s, s + 1, s);
    // The slot vacated at the end keeps its last element's values; the unused slot is untouched.
    expect_slot_holds(p, 6, 6);
    expect_slot_holds(p, 7, 7);
    // The last element deleted: nothing moves.
    delete_slot(p, 5);
    EXPECT_EQ(p.kpm, 4);
    for (int32_t s = 2; s <= 4; ++s) expect_slot_holds(p, s, s + 1, s);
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
