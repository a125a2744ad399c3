/*
 * Checks the day-count date functions. EncodeDate maps a calendar date to a count of days, with
 * day 0 being the first date in the table. DecodeDate maps a count back and ignores its fraction.
 * FormatDateText and ParseDateText write and read dates with a platform format pattern. Both
 * encode and decode give an empty optional for impossible dates or out-of-range values, and
 * formatting such a value gives empty text.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "DateUtils.h"

namespace {

// Worked example: 1900 has no 29 February, so 1 March 1900 is day 2 + 31 + 28 = 61.
TEST(DateUtilsTest, DayCountsOfKnownDates) {
    struct Case {
        int y, m, d;
        double dayCount;
    } cases[] = {{1899, 12, 30, 0},
                 {1899, 12, 31, 1},
                 {1900, 1, 1, 2},
                 {1899, 12, 29, -1},
                 {1950, 1, 1, 18264},
                 {2000, 2, 29, 36585},
                 {2024, 1, 15, 45306},
                 // Century years: 1900 and 2100 have no 29 February, 2000 has.
                 {1900, 3, 1, 61},
                 {2100, 2, 28, 73109},
                 {2100, 3, 1, 73110}};
    for (const auto& c : cases) {
        EXPECT_EQ(EncodeDate(c.y, c.m, c.d), c.dayCount) << c.y << "-" << c.m << "-" << c.d;
        // The time of day does not count; before day 0 it lies towards the more negative.
        const auto parts = DecodeDate(c.dayCount < 0 ? c.dayCount - 0.75 : c.dayCount + 0.75);
        ASSERT_TRUE(parts);
        EXPECT_EQ(parts->Year, c.y);
        EXPECT_EQ(parts->Month, c.m);
        EXPECT_EQ(parts->Day, c.d);
    }
    // Before day 0 the fraction still runs forward from midnight of the integer part's day.
    EXPECT_EQ(DecodeDate(-1.25)->Day, 29);
}

// 2400 divides by 400 and so has 29 February; 2100 and 1900 do not. Year 0, month 13, NaN and
// 1e300 all give empty.
TEST(DateUtilsTest, ImpossibleDatesAndValues) {
    EXPECT_FALSE(EncodeDate(2023, 2, 29));
    EXPECT_FALSE(EncodeDate(1900, 2, 29));
    EXPECT_FALSE(EncodeDate(2100, 2, 29));
    EXPECT_TRUE(EncodeDate(2400, 2, 29));
    EXPECT_FALSE(EncodeDate(2024, 13, 1));
    EXPECT_FALSE(EncodeDate(0, 1, 1));
    EXPECT_FALSE(DecodeDate(std::nan("")));
    EXPECT_FALSE(DecodeDate(1e300));
    EXPECT_EQ(FormatDateText(-1e300, "M/d/yyyy"), "");
}

// In this notation "yy" and "y" print the full year, lowercase "m" is read as the month, quoted
// text is copied as it stands and '' prints one quote. "ddd"/"dddd" and "MMM"/"MMMM" give English
// day and month names.
TEST(DateUtilsTest, FormatsInThePlatformNotation) {
    const double date = *EncodeDate(2024, 3, 5);
    struct Case {
        const char* format;
        const char* text;
    } cases[] = {
        {"M/d/yyyy", "3/5/2024"},
        {"MM/dd/yyyy", "03/05/2024"},
        {"dd.MM.yy", "05.03.2024"},
        {"d/M/y", "5/3/2024"},
        {"yyyy-MM-dd", "2024-03-05"},
        {"m/d/yyyy", "3/5/2024"},
        {"dd'.'MM", "05.03"},
        {"d 'de' MMMM", "5 de March"},
        {"ddd, MMM d", "Tue, Mar 5"},
        {"dddd", "Tuesday"},
        {"''yy", "'2024"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatDateText(date, c.format), c.text) << c.format;
    // A year below 1000 is padded to four digits.
    EXPECT_EQ(FormatDateText(*EncodeDate(950, 1, 1), "yy"), "0950");
}

// Fields are read in the order the format gives. MM accepts one digit, and blanks around the text
// are allowed. A three-digit day, a time after the date, a missing field, an impossible day, a
// three-digit year and empty text are rejected.
TEST(DateUtilsTest, ParsesInTheFormatsFieldOrder) {
    struct Case {
        const char* text;
        const char* format;
        int y, m, d;  // y 0: not a date
    } cases[] = {
        {"01/01/1950", "M/d/yyyy", 1950, 1, 1},
        {"1/1/1950", "MM/dd/yyyy", 1950, 1, 1},
        {"3/5/2024", "M/d/yyyy", 2024, 3, 5},
        {"5.3.2024", "dd.MM.yyyy", 2024, 3, 5},
        {"2024-3-5", "yyyy-M-d", 2024, 3, 5},
        {" 3/5/2024 ", "M/d/yyyy", 2024, 3, 5},
        {"2/30/2024", "M/d/yyyy", 0, 0, 0},
        {"3/5", "M/d/yyyy", 0, 0, 0},
        {"3/5/2024 10:00", "M/d/yyyy", 0, 0, 0},
        {"03/005/2024", "M/d/yyyy", 0, 0, 0},
        {"March 5 2024", "M/d/yyyy", 0, 0, 0},
        {"3/5/224", "M/d/yyyy", 0, 0, 0},
        {"", "M/d/yyyy", 0, 0, 0},
    };
    for (const auto& c : cases) {
        const auto date = ParseDateText(c.text, c.format);
        // A year of 0 in the table marks text that must not parse.
        if (c.y == 0) {
            EXPECT_FALSE(date) << c.text;
        } else {
            EXPECT_EQ(date, EncodeDate(c.y, c.m, c.d)) << c.text;
        }
    }
    // Two-digit years land in the hundred years from 50 years ago: the
    // first of them and the last, at the boundary.
    const auto parts = DecodeDate(*ParseDateText("1/1/00", "M/d/yy"));
    EXPECT_EQ(parts->Year % 100, 0);
    EXPECT_GE(parts->Year, 1950);
    // If the current year were 2024, first would be 1974: "74" gives 1974 and "73" gives 2073, so
    // both ends of the hundred years are inside the window.
    const int first = DecodeDate(NowDayCount())->Year - 50;
    auto yearOf = [](int twoDigits) {
        const std::string text =
            "1/1/" + std::string(twoDigits < 10 ? "0" : "") + std::to_string(twoDigits);
        return DecodeDate(*ParseDateText(text, "M/d/yy"))->Year;
    };
    EXPECT_EQ(yearOf(first % 100), first);
    EXPECT_EQ(yearOf((first + 99) % 100), first + 99);
}

}  // namespace
