/*
 * Converts between calendar dates and whole minutes since the start of 1900, using one shared
 * table of cumulative day counts. tminit must fill that table first, since both conversions check
 * its first entry and call stop(900) if it is not 365. tm2min looks up the days before the year
 * and adds the rest of the date; tm2day searches the same table for the year, then works down to
 * month, day, hour and minute.
 */
#include "common/calendar.h"

#include <cstdint>

#include "common/format.h"
#include "common/records.h"
#include "common/stop.h"
#include "common/streams.h"

namespace karv {

tmvals_t tmvals;

namespace {
// Days before the first of each month in a common year.
constexpr int32_t kMonthStart[13] = {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

bool gregorian_leap(int32_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

void check_month(int32_t im, const char* who) {
    if (im < 1 || im > 12) {
        write_line(funits::kStdout, FreeLine() << "*ERROR* " << who << ": month out of range (1-12) - " << im);
        stop(900);
    }
}
}  // namespace

void tminit() {
    int32_t sum = 0;
    for (int32_t k = 1; k <= 200; ++k) {
        const int32_t year = 1899 + k;
        // The century rule makes 1900 a common year, so nadpy[1] becomes 365, the value the
        // conversions test for.
        sum += gregorian_leap(year) ? 366 : 365;
        tmvals.nadpy[k] = sum;
    }
}

void tm2min(int32_t iy, int32_t im, int32_t id, int32_t ih, int32_t mn, int32_t& macc) {
    if (tmvals.nadpy[1] != 365) {
        write_line(funits::kStdout, " *ERROR* tm2min: calendar routines not initialized (tminit)");
        stop(900);
    }
    int32_t year;
    if (iy <= 100) {
        // Maps two-digit years onto 1940-2039: 40 gives y = 39 and 1940, while 39 gives y = 38 and
        // 2039. An input of 100 is treated like 0 and gives 2000.
        const int32_t y = (iy + 99) % 100;
        year = (1901 + y > 1939) ? 1901 + y : 2001 + y;
    } else if (iy <= 1940) {
        write_line(funits::kStdout, FreeLine() << "*ERROR* tm2min: year out of valid range (1941-2040) - " << iy);
        stop(900);
    } else {
        year = iy;
    }
    check_month(im, "tm2min");
    const int32_t k = year - 1900;
    if (k < 0 || k > 200) {
        write_line(funits::kStdout, FreeLine() << "*ERROR* tm2min: year out of valid range (1941-2040) - " << iy);
        stop(900);
    }
    // nadpy[k] runs to the end of the year before this one. For 1 March 2000, k = 100 gives 36524
    // days; adding 59 and the leap day makes 36584.
    const int64_t before = (k == 0) ? 0 : tmvals.nadpy[k];
    int64_t days = before + kMonthStart[im] + static_cast<int64_t>(id) - 1;
    if (year % 4 == 0 && im >= 3) days += 1;
    // Day, hour and minute count on freely; a sum beyond the 4-byte clock
    // is refused rather than wrapped.
    const int64_t m = (days * 24 + ih) * 60 + mn;
    if (m < INT32_MIN || m > INT32_MAX) {
        write_line(funits::kStdout, FreeLine() << "*ERROR* tm2min: time out of range - " << iy << im << id << ih << mn);
        stop(900);
    }
    macc = static_cast<int32_t>(m);
}

void tm2day(int32_t macm, int32_t& iy, int32_t& im, int32_t& id, int32_t& ih, int32_t& mn) {
    if (tmvals.nadpy[1] != 365) {
        write_line(funits::kStdout, " *ERROR* tm2day: calendar routines not initialized (tminit)");
        stop(900);
    }
    int32_t k = 0;
    int32_t m = 0;
    if (macm > 525600) {
        // Finds the first year whose end is not before macm. A time exactly on a year's end
        // therefore stays in the old year and is moved on at the bottom of this function.
        k = 2;
        while (k < 200 && static_cast<int64_t>(tmvals.nadpy[k]) * 1440 < macm) ++k;
        if (static_cast<int64_t>(tmvals.nadpy[k]) * 1440 < macm) {
            write_line(funits::kStdout, FreeLine() << "*ERROR* tm2day: time beyond the calendar - " << macm);
            stop(900);
        }
        // Subtracting the end of the previous year leaves minutes since 1 January.
        m = macm - tmvals.nadpy[k - 1] * 1440;
    } else {
        // Within 1900 (or before, where no caller goes): count from its start.
        k = 1;
        m = macm;
        if (m < 0) {
            write_line(funits::kStdout, FreeLine() << "*ERROR* tm2day: time before the calendar - " << macm);
            stop(900);
        }
    }
    const int32_t year = 1899 + k;
    iy = year % 100;
    mn = m % 60;
    const int32_t h = m / 60;
    const int32_t n = h / 24;
    ih = h - 24 * n;
    // Divisible by 4 is the leap rule from 1901 on; 1900 itself is a common year.
    const bool leap = (year % 4 == 0) && year != 1900;
    int32_t i = 1;
    int32_t start = 0;
    // Keeps the last month that starts on or before day n, counted from 0. For n = 59 that is 1
    // March in a common year but 29 February in a leap year.
    for (int32_t j = 1; j <= 12; ++j) {
        const int32_t sj = kMonthStart[j] + ((leap && j >= 3) ? 1 : 0);
        if (sj <= n) {
            i = j;
            start = sj;
        }
    }
    im = i;
    id = n - start + 1;
    // Only midnight at a year's end gets here: macm = 525600 gives n = 365 and day 32 of December,
    // which becomes 1 January of year 01.
    if (id > 31) {
        id = n - start - 30;
        im = 1;
        iy = (iy + 1) % 100;
    }
}

}  // namespace karv
