// Calendar conversions against the civil calendar of std::chrono.
#include <gtest/gtest.h>

#include <chrono>

#include "common/calendar.h"
#include "common/stop.h"

using namespace karv;
using namespace std::chrono;

namespace {
// Reference count worked out by std::chrono alone: whole days since 1 January 1900 times 1440,
// plus the clock time. Hours and minutes are added as plain offsets with no range check. For the
// years used here the result stays below 74 million, well within 32 bits.
int32_t chrono_minutes(int y, unsigned m, unsigned d, int h, int mn) {
    const sys_days day{year{y} / month{m} / d};
    const sys_days epoch{year{1900} / January / 1};
    return static_cast<int32_t>((day - epoch).count() * 1440 + h * 60 + mn);
}

// The conversions depend on the global tmvals, which another test in this program resets, so
// tminit runs again before each test of this fixture.
struct CalendarTest : ::testing::Test {
    void SetUp() override { tminit(); }
};
}  // namespace

// Entry k holds the days from 1 January 1900 to 1 January of 1900 + k. Entry 101 is 101 * 365 + 25
// leap days = 36890; entry 200 is 73000 + 49, since 2000 has a leap day and 1900 has none.
TEST_F(CalendarTest, TableOfAccumulatedDays) {
    EXPECT_EQ(tmvals.nadpy[1], 365);
    EXPECT_EQ(tmvals.nadpy[2], 730);
    EXPECT_EQ(tmvals.nadpy[101], 36890);
    EXPECT_EQ(tmvals.nadpy[200], 73049);
    for (int k = 1; k <= 200; ++k)
        EXPECT_EQ(tmvals.nadpy[k], (sys_days{year{1900 + k} / January / 1} - sys_days{year{1900} / January / 1}).count());
}

// The range ends with 2039 because the two-digit form is checked too: 41 to 99 mean 1941 to 1999
// and 0 to 39 mean 2000 to 2039, while 40 would read as 1940.
TEST_F(CalendarTest, EveryDayBothWaysAgainstChrono) {
    for (sys_days d = sys_days{year{1941} / January / 1}; d <= sys_days{year{2039} / December / 31}; d += days{1}) {
        const year_month_day ymd{d};
        const int y = static_cast<int>(ymd.year());
        const int m = static_cast<int>(static_cast<unsigned>(ymd.month()));
        const int dd = static_cast<int>(static_cast<unsigned>(ymd.day()));
        // The first and last minute of a day show a conversion that slips over midnight in either
        // direction.
        for (auto [h, mn] : {std::pair{0, 0}, std::pair{23, 59}}) {
            const int32_t want = chrono_minutes(y, m, dd, h, mn);
            ASSERT_EQ(tm2min(y, m, dd, h, mn), want) << y << "-" << m << "-" << dd;
            ASSERT_EQ(tm2min(y % 100, m, dd, h, mn), want) << y << "-" << m << "-" << dd;
            int32_t iy, im, id, ih, imn;
            tm2day(want, iy, im, id, ih, imn);
            ASSERT_EQ(iy, y % 100);
            ASSERT_EQ(im, m);
            ASSERT_EQ(id, dd);
            ASSERT_EQ(ih, h);
            ASSERT_EQ(imn, mn);
        }
    }
}

TEST_F(CalendarTest, TwoDigitYearsAndMidnightOfNewYear) {
    // 1 January 2000 lies 36524 days after the epoch, and 36524 * 1440 = 52594560. Year 100 counts
    // on from 1900 and gives the same minute as year 0.
    EXPECT_EQ(tm2min(0, 1, 1, 0, 0), 52594560);
    EXPECT_EQ(tm2min(100, 1, 1, 0, 0), 52594560);
    EXPECT_EQ(tm2min(40, 1, 1, 0, 0), chrono_minutes(1940, 1, 1, 0, 0));
    EXPECT_EQ(tm2min(39, 6, 1, 0, 0), chrono_minutes(2039, 6, 1, 0, 0));
    int32_t iy, im, id, ih, mn;
    tm2day(52594560, iy, im, id, ih, mn);
    EXPECT_EQ((std::array{iy, im, id, ih, mn}), (std::array{0, 1, 1, 0, 0}));
    // One minute less has to borrow through hour, day, month and year at once.
    tm2day(52594559, iy, im, id, ih, mn);
    EXPECT_EQ((std::array{iy, im, id, ih, mn}), (std::array{99, 12, 31, 23, 59}));
    tm2day(chrono_minutes(1940, 7, 4, 12, 0), iy, im, id, ih, mn);
    EXPECT_EQ(iy, 40);
}

TEST_F(CalendarTest, CountsWithin1900ReadBackAsCommonYearDates) {
    // 1900 is not a leap year: its March to December and the midnight that
    // ends it must not shift by a day.
    for (sys_days d = sys_days{year{1900} / January / 1}; d <= sys_days{year{1901} / January / 1}; d += days{1}) {
        const year_month_day ymd{d};
        const int y = static_cast<int>(ymd.year());
        const int m = static_cast<int>(static_cast<unsigned>(ymd.month()));
        const int dd = static_cast<int>(static_cast<unsigned>(ymd.day()));
        int32_t iy, im, id, ih, imn;
        tm2day(chrono_minutes(y, m, dd, 12, 30), iy, im, id, ih, imn);
        ASSERT_EQ((std::array{iy, im, id, ih, imn}), (std::array{y % 100, m, dd, 12, 30})) << y << "-" << m << "-" << dd;
        // For the last day of the loop this is minute 365 * 1440 = 525600, which must read as 1
        // January 1901 and not as one more day of 1900.
        tm2day(chrono_minutes(y, m, dd, 0, 0), iy, im, id, ih, imn);
        ASSERT_EQ((std::array{iy, im, id, ih, imn}), (std::array{y % 100, m, dd, 0, 0})) << y << "-" << m << "-" << dd;
    }
}

TEST_F(CalendarTest, RelativeDatesCountOnFromTheMonth) {
    EXPECT_EQ(tm2min(4, 2, 29, 0, 0), tm2min(4, 3, 1, 0, 0) - 1440);
    EXPECT_EQ(tm2min(95, 10, 16, 24, 0), tm2min(95, 10, 17, 0, 0));
    EXPECT_EQ(tm2min(95, 1, 32, 0, 0), tm2min(95, 2, 1, 0, 0));
    // A negative hour borrows from the day before: 6 hours before midnight is 18:00 on the 15th.
    EXPECT_EQ(tm2min(95, 10, 16, -6, 0), chrono_minutes(1995, 10, 15, 18, 0));
    EXPECT_EQ(tm2min(2020, 12, 31, 48, 30), chrono_minutes(2021, 1, 2, 0, 30));
}

TEST_F(CalendarTest, RefusedInputsStopWithCode900) {
    auto code_of = [](auto f) {
        try {
            f();
        } catch (const StopRequest& r) {
            return r.code;
        }
        // Reached when f returns normally, so an input that is wrongly accepted shows as -1
        // against 900.
        return -1;
    };
    EXPECT_EQ(code_of([] { tm2min(1940, 1, 1, 0, 0); }), 900);
    EXPECT_EQ(code_of([] { tm2min(101, 1, 1, 0, 0); }), 900);
    EXPECT_EQ(code_of([] { tm2min(95, 13, 1, 0, 0); }), 900);
    EXPECT_EQ(code_of([] { tm2min(95, 0, 1, 0, 0); }), 900);
    EXPECT_EQ(code_of([] { tm2min(2101, 1, 1, 0, 0); }), 900);
    // Relative fields that would carry the clock past 4 bytes.
    EXPECT_EQ(code_of([] { tm2min(95, 1, 1, 2000000000, 0); }), 900);
    EXPECT_EQ(code_of([] { tm2min(95, 1, 2000000000, 0, 0); }), 900);
    // The minutes fit 4 bytes by themselves; adding the 49965120 minutes up to 1 January 1995 is
    // what overflows.
    EXPECT_EQ(code_of([] { tm2min(95, 1, 1, 0, 2147483647); }), 900);
    EXPECT_EQ(tm2min(1941, 1, 1, 0, 0), chrono_minutes(1941, 1, 1, 0, 0));
}

TEST_F(CalendarTest, YearRangeMessage) {
    testing::internal::CaptureStdout();
    EXPECT_THROW(tm2min(1940, 1, 1, 0, 0), StopRequest);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              " *ERROR* tm2min: year out of valid range (1941-2040) - 1940\n");
}

// A plain TEST, as the fixture would run tminit first. It has its own suite name because
// googletest does not allow TEST and TEST_F in one suite.
TEST(CalendarUninitialised, ConversionsStop) {
    tmvals = tmvals_t{};
    testing::internal::CaptureStdout();
    EXPECT_THROW(tm2min(95, 1, 1, 0, 0), StopRequest);
    int32_t a, b, c, d, e;
    EXPECT_THROW(tm2day(52594560, a, b, c, d, e), StopRequest);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("*ERROR* tm2min: calendar routines not initialized (tminit)"), std::string::npos);
    EXPECT_NE(out.find("*ERROR* tm2day: calendar routines not initialized (tminit)"), std::string::npos);
    // Fills the global table again for whatever runs later in the same process.
    tminit();
}
