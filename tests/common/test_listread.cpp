// Free-form reads: separators, quotes, the slash, nulls, repeat counts,
// reading across lines, wrong kinds and the end of the file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/listread.h"
#include "common/stop.h"
#include "common/streams.h"
#include "support/testfs.h"

namespace {

using karv::ListItem;
using karv::ListResult;
using karv::ListStatus;

// The items are pointers whose type selects the conversion. next is both input and output: the
// index of the line to start on, and afterwards that of the first line not yet consumed.
ListResult read_from(const std::vector<std::string>& lines, size_t& next, const std::vector<ListItem>& items) {
    return karv::list_read_lines(lines, next, items);
}

TEST(ListRead, SeparatorsQuotesAndRestOfLine) {
    std::vector<std::string> lines = {
        "  12,  -3.5e2   'two words'  .TRUE. ,\"it''s\"  ignored rest",
        "7"};
    int32_t i = 0;
    float r = 0.0f;
    std::string a, b;
    bool l = false;
    size_t next = 0;
    ListResult res = read_from(lines, next, {&i, &r, &a, &l, &b});
    EXPECT_EQ(res.status, ListStatus::ok);
    EXPECT_EQ(res.items_read, 5);
    EXPECT_EQ(i, 12);
    EXPECT_EQ(r, -350.0f);
    EXPECT_EQ(a, "two words");
    EXPECT_TRUE(l);
    EXPECT_EQ(b, "it''s");  // a doubled quote of the other kind stays as written
    EXPECT_EQ(next, 1u);   // the rest of the line is gone; the next read starts on "7"
    int32_t j = 0;
    EXPECT_EQ(read_from(lines, next, {&j}).status, ListStatus::ok);
    EXPECT_EQ(j, 7);
}

TEST(ListRead, DoubledQuotesAndUnquotedText) {
    std::vector<std::string> lines = {"'it''s', \"say \"\"hi\"\"\" plain/text"};
    std::string a, b, c;
    size_t next = 0;
    read_from(lines, next, {&a, &b, &c});
    EXPECT_EQ(a, "it's");
    EXPECT_EQ(b, "say \"hi\"");
    EXPECT_EQ(c, "plain");  // the slash ends an unquoted text and the read
}

TEST(ListRead, AcrossLinesAndBlankLines) {
    // The comma after 3 and the line end behind it form one separator, so 4 follows without a null
    // between them. Blank lines are passed over, and the carriage return is not part of the value
    // 4.
    std::vector<std::string> lines = {"1 2", "", "   ", "3,", "4\r", "5 6"};
    int32_t v[5] = {};
    size_t next = 0;
    ListResult res = read_from(lines, next, {&v[0], &v[1], &v[2], &v[3], &v[4]});
    EXPECT_EQ(res.status, ListStatus::ok);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(v[k], k + 1);
    EXPECT_EQ(next, 6u);  // "6" is the ignored rest of the last line read
}

TEST(ListRead, QuotedTextGoesOnOverLineEnds) {
    std::vector<std::string> lines = {"'abc", "def' 5"};
    std::string s;
    int32_t i = 0;
    size_t next = 0;
    EXPECT_EQ(read_from(lines, next, {&s, &i}).status, ListStatus::ok);
    // The two pieces are joined directly, with no blank put in for the line end.
    EXPECT_EQ(s, "abcdef");
    EXPECT_EQ(i, 5);
}

TEST(ListRead, SlashLeavesTheRestUnchanged) {
    std::vector<std::string> lines = {"1, 2 / 3 4", "5"};
    int32_t a = -1, b = -1, c = -1, d = -1;
    size_t next = 0;
    ListResult res = read_from(lines, next, {&a, &b, &c, &d});
    EXPECT_EQ(res.status, ListStatus::ok);
    // Items behind the slash are not counted as read, yet the status is ok; a caller has to
    // compare items_read to notice them.
    EXPECT_EQ(res.items_read, 2);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(c, -1);
    EXPECT_EQ(d, -1);
    EXPECT_EQ(next, 1u);
    std::vector<std::string> only = {"/"};
    next = 0;
    EXPECT_EQ(read_from(only, next, {&a}).status, ListStatus::ok);
    // Still the 1 from the read before: a lone slash assigns nothing.
    EXPECT_EQ(a, 1);
}

TEST(ListRead, NullValuesLeaveItemsUnchanged) {
    struct Case {
        std::string line;
        int32_t expect[4];
    };
    const Case cases[] = {
        {"1,,3,4", {1, -1, 3, 4}},
        {",2,3,4", {-1, 2, 3, 4}},
        {"1 , , 3 4", {1, -1, 3, 4}},
        {"1,2,,", {1, 2, -1, 9}},  // one null, then the read goes on to the next line
    };
    for (const Case& c : cases) {
        std::vector<std::string> lines = {c.line, "9"};
        // The -1 marks an item that was not assigned, as none of the lines holds that value.
        int32_t v[4] = {-1, -1, -1, -1};
        size_t next = 0;
        ListResult res = read_from(lines, next, {&v[0], &v[1], &v[2], &v[3]});
        EXPECT_EQ(res.status, ListStatus::ok) << c.line;
        // Null values count as read, unlike the items a slash cuts off.
        EXPECT_EQ(res.items_read, 4) << c.line;
        for (int k = 0; k < 4; ++k) EXPECT_EQ(v[k], c.expect[k]) << c.line << " item " << k + 1;
    }
    // A comma at the end of a line and one at the start of the next enclose a null.
    std::vector<std::string> lines = {"1,", ",3"};
    int32_t a = -1, b = -1, c = -1;
    size_t next = 0;
    read_from(lines, next, {&a, &b, &c});
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, -1);
    EXPECT_EQ(c, 3);
}

TEST(ListRead, RepeatCounts) {
    // Counts add up to the eight items: three zeros for a to c, two nulls for d and e, two texts,
    // then 1.5.
    std::vector<std::string> lines = {"3*0 2* 2*'x y' 1.5"};
    int32_t a = 7, b = 7, c = 7, d = 7, e = 7;
    std::string s1, s2;
    float f = 0.0f;
    size_t next = 0;
    ListResult res = read_from(lines, next, {&a, &b, &c, &d, &e, &s1, &s2, &f});
    EXPECT_EQ(res.status, ListStatus::ok);
    EXPECT_EQ(res.items_read, 8);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(c, 0);
    EXPECT_EQ(d, 7);  // 2* is two null values
    EXPECT_EQ(e, 7);
    EXPECT_EQ(s1, "x y");
    EXPECT_EQ(s2, "x y");
    EXPECT_EQ(f, 1.5f);
    // A repeat running past the last item is cut there.
    std::vector<std::string> more = {"5*2"};
    next = 0;
    a = b = 0;
    EXPECT_EQ(read_from(more, next, {&a, &b}).status, ListStatus::ok);
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 2);
    // A repeat count of zero is refused as a bad value instead of being skipped.
    std::vector<std::string> zero = {"0*2"};
    next = 0;
    EXPECT_EQ(read_from(zero, next, {&a}).status, ListStatus::bad_value);
}

TEST(ListRead, ValueKinds) {
    struct RealCase {
        const char* text;
        double value;
    };
    // The exponent letter may be e, E, d or D, or be left out when a sign is there: 1.0+2 is 1.0 *
    // 10^2 = 100. A value too small for a float, such as 1e-50, is accepted as 0.
    const RealCase reals[] = {{"1.", 1.0},     {".5", 0.5},     {"1e3", 1000.0}, {"1d3", 1000.0},
                              {"-2.5E-1", -0.25}, {"+7", 7.0},   {"1.0+2", 100.0}, {"3D+0", 3.0},
                              {"1e-50", 0.0}};
    for (const RealCase& c : reals) {
        float f = -9.0f;
        EXPECT_TRUE(karv::parse_real(c.text, f)) << c.text;
        EXPECT_EQ(f, static_cast<float>(c.value)) << c.text;
        double d = -9.0;
        EXPECT_TRUE(karv::parse_double(c.text, d)) << c.text;
        // A double can hold 1e-50, so here the table's 0, which is meant for the float, does not
        // apply.
        EXPECT_EQ(d, c.text == std::string("1e-50") ? 1e-50 : c.value) << c.text;
    }
    // A float reads the text directly, not through a double (no double rounding).
    float f = 0.0f;
    // The text lies just above 1 + 2^-24, the midpoint between 1 and the next float, so it rounds
    // up to 1 + 2^-23. A double would lose the tiny excess and leave an exact tie, which then
    // rounds to the even neighbour, 1.
    ASSERT_TRUE(karv::parse_real("1.00000005960464477539062500000001", f));
    EXPECT_EQ(f, 1.00000011920928955078125f);
    // Overflow is refused, as 1e99999 shows, while underflow is not. A number also has to fill the
    // whole text: 1.5x and "1 2" fail.
    for (const char* bad : {"", ".", "e5", "1e", "1.5x", "--1", "1 2", "T", "1e99999"}) {
        EXPECT_FALSE(karv::parse_real(bad, f)) << bad;
    }
    double inf = 0.0;
    EXPECT_TRUE(karv::parse_double("-Infinity", inf));
    EXPECT_TRUE(std::isinf(inf) && inf < 0);
    EXPECT_TRUE(karv::parse_double("NaN", inf));
    EXPECT_TRUE(std::isnan(inf));

    int32_t i = 0;
    EXPECT_TRUE(karv::parse_int("-2147483648", i));
    // Written as a difference because 2147483648 does not fit an int, so negating it would give a
    // wider type.
    EXPECT_EQ(i, -2147483647 - 1);
    EXPECT_TRUE(karv::parse_int("+42", i));
    EXPECT_EQ(i, 42);
    // Integers take no decimal point or exponent, even where the value is whole, as in 1. and 1e3.
    for (const char* bad : {"1.5", "1.", "1e3", "2147483648", "", "-", "x"}) {
        EXPECT_FALSE(karv::parse_int(bad, i)) << bad;
    }

    bool b = false;
    // After an optional dot the first letter decides, in either case, so Tasty is true. The flag
    // is preset to the opposite value to prove that the parser writes it.
    for (const char* t : {"T", "t", ".TRUE.", ".true.", "Tasty"}) {
        b = false;
        EXPECT_TRUE(karv::parse_logical(t, b) && b) << t;
    }
    for (const char* t : {"F", ".false.", ".F."}) {
        b = true;
        EXPECT_TRUE(karv::parse_logical(t, b) && !b) << t;
    }
    for (const char* t : {"1", ".", "", "yes"}) EXPECT_FALSE(karv::parse_logical(t, b)) << t;
}

TEST(ListRead, WrongKindAndEndOfFile) {
    std::vector<std::string> lines = {"1 1.5 3"};
    int32_t a = 0, b = -1, c = -1;
    size_t next = 0;
    ListResult res = read_from(lines, next, {&a, &b, &c});
    EXPECT_EQ(res.status, ListStatus::bad_value);
    // The read stops at the first item that does not convert: the one before it keeps its new
    // value, the ones from there on keep their old, and detail holds the offending text.
    EXPECT_EQ(res.items_read, 1);
    EXPECT_EQ(res.detail, "1.5");
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, -1);

    std::vector<std::string> quoted = {"'5'"};
    next = 0;
    res = read_from(quoted, next, {&a});
    EXPECT_EQ(res.status, ListStatus::bad_value);  // quoted text is not a number

    // Text right behind a closing quote, with no separator, makes the item bad.
    std::vector<std::string> junk = {"'ab'cd"};
    std::string s;
    next = 0;
    EXPECT_EQ(read_from(junk, next, {&s}).status, ListStatus::bad_value);

    std::vector<std::string> shortl = {"1 2"};
    next = 0;
    res = read_from(shortl, next, {&a, &b, &c});
    EXPECT_EQ(res.status, ListStatus::end_of_file);
    // Both values found before the end are stored and counted, although the read as a whole fails.
    EXPECT_EQ(res.items_read, 2);
    EXPECT_EQ(b, 2);

    std::vector<std::string> open_quote = {"'never closed"};
    next = 0;
    EXPECT_EQ(read_from(open_quote, next, {&s}).status, ListStatus::end_of_file);

    // Every read takes a line, even one that asks for nothing.
    next = 1;
    EXPECT_EQ(read_from(shortl, next, {}).status, ListStatus::end_of_file);
}

// Gives each test a file of its own, named after the test, and reads it through one fixed unit
// number. A test calls write once before reading; TearDown closes and deletes.
class ListReadFile : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = karv::testfs::unique_temp_path(std::string("listread_") +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name())
                    .string() +
                ".txt";
    }
    void TearDown() override {
        // Closed first because the next test opens the same unit, and because some platforms
        // refuse to delete an open file.
        karv::close_unit(kUnit);
        std::remove(path_.c_str());
    }
    void write(const std::string& text) {
        karv::testfs::write_file(path_, text);
        // A failed ASSERT in a helper returns from the helper, not from the calling test, which
        // would go on with the unit not open.
        ASSERT_TRUE(karv::open_text_in(kUnit, path_));
    }
    static constexpr int kUnit = 181;
    std::string path_;
};

TEST_F(ListReadFile, ReadsLineByLineFromAStream) {
    // Each call below takes one line: "skipped" is dropped with the rest of its line, and lines
    // ending in CR LF read like those ending in LF.
    write("1 2 skipped\r\n'a b' 3.5\r\n4,,6\n");
    int32_t a = 0, b = 0;
    karv::list_read_v(kUnit, a, b);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    std::string s;
    double d = 0.0;
    karv::list_read_v(kUnit, s, d);
    EXPECT_EQ(s, "a b");
    EXPECT_EQ(d, 3.5);
    int32_t x = 0, y = -1, z = 0;
    karv::list_read_v(kUnit, x, y, z);
    EXPECT_EQ(x, 4);
    EXPECT_EQ(y, -1);
    EXPECT_EQ(z, 6);
}

TEST_F(ListReadFile, EndOfFileStopsNamingTheFile) {
    write("1\n");
    int32_t a = 0, b = 0;
    // Caught by hand instead of with EXPECT_THROW so that the fields of the stop can be examined.
    try {
        karv::list_read_v(kUnit, a, b);
        FAIL() << "no stop";
    } catch (const karv::StopRequest& r) {
        // This stop carries a text and a nonzero status instead of a numeric code.
        EXPECT_FALSE(r.has_code);
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.text.find(path_), std::string::npos) << r.text;
        EXPECT_NE(r.text.find("end of file"), std::string::npos) << r.text;
    }
}

TEST_F(ListReadFile, WrongKindStopsNamingFileItemAndText) {
    write("12 abc\n");
    int32_t a = 0;
    float f = 0.0f;
    try {
        karv::list_read_v(kUnit, a, f);
        FAIL() << "no stop";
    } catch (const karv::StopRequest& r) {
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.text.find(path_), std::string::npos) << r.text;
        // Items are numbered from 1, and the expected kind follows from the type of the variable,
        // here a float.
        EXPECT_NE(r.text.find("\"abc\" for item 2 (real expected)"), std::string::npos) << r.text;
    }
    // The first item was stored before the stop was raised.
    EXPECT_EQ(a, 12);
}

}  // namespace
