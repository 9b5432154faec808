// Keyword groups: parsing, storing into variables, errors, and the writer's
// layout (that of CONC.CFG).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/format.h"
#include "common/namelist.h"

namespace {

using karv::NamelistGroup;
using karv::NamelistItem;

// Checks keyword-group text in both directions. Parsing turns text into a group whose items keep
// the order of the text, each with a key, an index and a list of values. nl_store then moves one
// item's values into typed variables, and returns false with a message when they do not fit. The
// writer builds the same kind of text line by line, and its output goes back through the parser.
// The two parse helpers check success or failure themselves, so a test can go straight to the
// items or the message.
NamelistGroup parse_ok(const std::string& text) {
    NamelistGroup g;
    std::string err;
    EXPECT_TRUE(karv::parse_namelist(text, g, err)) << err << "\n" << text;
    EXPECT_TRUE(err.empty());
    return g;
}

// Uses EXPECT rather than ASSERT because gtest's fatal checks need a function returning void.
// After a failed check the message, perhaps empty, still goes back to the caller.
std::string parse_error(const std::string& text) {
    NamelistGroup g;
    std::string err;
    EXPECT_FALSE(karv::parse_namelist(text, g, err)) << text;
    EXPECT_FALSE(err.empty());
    return err;
}

// Marks a null value as <null> so that a comparison can tell it from an empty quoted string, whose
// text is also empty.
std::vector<std::string> texts(const NamelistItem& it) {
    std::vector<std::string> out;
    for (const auto& v : it.values) out.push_back(v.null ? "<null>" : v.text);
    return out;
}

TEST(Namelist, CaseCommentsQuotesAndLists) {
    NamelistGroup g = parse_ok(
        "! options of the run\n"
        " &SeTuP\n"
        "  NUMPAR = 500,  tratio=0.5  ! half a cell\n"
        "  efile = 'em''s file!.txt', pinpf=\"PAR INIT\"\r\n"
        "  varsiwant = 'TIME','INDX', 'LONG'\n"
        "     'LATI' , KAgl = .TRUE.\n"
        " /\n"
        " anything after the group\n");
    // Names and keys come back in lower case however they were typed: &SeTuP gives setup.
    EXPECT_EQ(g.name, "setup");
    EXPECT_TRUE(g.ended);
    // Fatal, because the lines below index into items and would read past the end of a shorter
    // vector.
    ASSERT_EQ(g.items.size(), 6u);
    EXPECT_EQ(g.items[0].key, "numpar");
    EXPECT_EQ(texts(g.items[0]), std::vector<std::string>{"500"});
    EXPECT_FALSE(g.items[0].values[0].quoted);
    EXPECT_EQ(g.items[1].key, "tratio");
    EXPECT_EQ(texts(g.items[1]), std::vector<std::string>{"0.5"});
    EXPECT_EQ(texts(g.items[2]), std::vector<std::string>{"em's file!.txt"});  // "!" in quotes is text
    EXPECT_TRUE(g.items[2].values[0].quoted);
    EXPECT_EQ(texts(g.items[3]), std::vector<std::string>{"PAR INIT"});
    EXPECT_EQ(g.items[4].key, "varsiwant");
    // The list runs on over a line break with no comma: 'LONG' and 'LATI' are separated by the
    // newline and its blanks alone.
    EXPECT_EQ(texts(g.items[4]), (std::vector<std::string>{"TIME", "INDX", "LONG", "LATI"}));
    EXPECT_EQ(g.items[5].key, "kagl");
    // Lower-casing stops at the key; the value keeps the case it was written in.
    EXPECT_EQ(texts(g.items[5]), std::vector<std::string>{".TRUE."});
}

TEST(Namelist, IndicesRepeatsNullsAndEnd) {
    NamelistGroup g = parse_ok(
        "&setup varsiwant(6) = 'PRES', 'TEMP'\n"
        " a = 3*0, 2*, 7\n"
        " b = 1,,3, c=,2 d=\n"
        " e(2)=5 kmix0 = 1 kmix0 = 2\n"
        "&END\n");
    EXPECT_TRUE(g.ended);
    ASSERT_EQ(g.items.size(), 8u);
    EXPECT_EQ(g.items[0].index, 6);
    EXPECT_EQ(texts(g.items[0]), (std::vector<std::string>{"PRES", "TEMP"}));
    // Index 0 means that the key had no parentheses; written indices start at 1.
    EXPECT_EQ(g.items[1].index, 0);
    // 3*0 expands to three values "0", 2* with nothing after the star to two nulls, and 7 follows
    // as the sixth value.
    EXPECT_EQ(texts(g.items[1]), (std::vector<std::string>{"0", "0", "0", "<null>", "<null>", "7"}));
    // The doubled comma makes a null, but the comma after 3, just before the next key, adds no
    // value.
    EXPECT_EQ(texts(g.items[2]), (std::vector<std::string>{"1", "<null>", "3"}));
    // A comma straight after the equals sign counts as a null first value, so 2 lands in second
    // place.
    EXPECT_EQ(texts(g.items[3]), (std::vector<std::string>{"<null>", "2"}));
    EXPECT_TRUE(g.items[4].values.empty());  // "d=" with nothing after it
    EXPECT_EQ(g.items[5].key, "e");
    EXPECT_EQ(g.items[5].index, 2);
    // A key given twice is two items; stored in order, the later wins.
    EXPECT_EQ(g.items[6].key, "kmix0");
    EXPECT_EQ(g.items[7].key, "kmix0");
    // Starts at a value that neither item holds, so a store that did nothing would show.
    int32_t kmix0 = 250;
    std::string err;
    for (const NamelistItem& it : g.items) {
        if (it.key == "kmix0") {
            ASSERT_TRUE(karv::nl_store(it, {&kmix0}, err)) << err;
        }
    }
    EXPECT_EQ(kmix0, 2);
}

TEST(Namelist, StoreIntoVariables) {
    NamelistGroup g = parse_ok(
        "&setup numpar=1000, tratio=.25, delt=1d1, efile='x.txt', flag=f,\n"
        " varsiwant(3)='PRES',, 'TEMP', pinpf=unquoted /");
    int32_t numpar = 0;
    float tratio = 0.0f;
    double delt = 0.0;
    std::string efile, pinpf;
    bool flag = true;
    // varsiwant(3)='PRES',,'TEMP' starts at the third slot: PRES replaces LONG, the null leaves
    // LATI alone, and TEMP replaces ZAGL.
    std::vector<std::string> vars = {"TIME", "INDX", "LONG", "LATI", "ZAGL", "", ""};
    std::vector<karv::ListItem> vt;
    // The reference matters: the targets are addresses of the elements of vars, so vars must not
    // be resized while vt is in use.
    for (auto& v : vars) vt.push_back(&v);
    std::string err;
    for (const NamelistItem& it : g.items) {
        // Stays false for a key that no branch handles, so an unexpected item fails the check
        // below.
        bool ok = false;
        if (it.key == "numpar") ok = karv::nl_store(it, {&numpar}, err);
        else if (it.key == "tratio") ok = karv::nl_store(it, {&tratio}, err);
        else if (it.key == "delt") ok = karv::nl_store(it, {&delt}, err);
        else if (it.key == "efile") ok = karv::nl_store(it, {&efile}, err);
        else if (it.key == "flag") ok = karv::nl_store(it, {&flag}, err);
        else if (it.key == "varsiwant") ok = karv::nl_store(it, vt, err);
        else if (it.key == "pinpf") ok = karv::nl_store(it, {&pinpf}, err);
        EXPECT_TRUE(ok) << it.key << ": " << err;
    }
    EXPECT_EQ(numpar, 1000);
    EXPECT_EQ(tratio, 0.25f);
    // The d in 1d1 is an exponent letter: 1 times 10 to the power 1.
    EXPECT_EQ(delt, 10.0);
    EXPECT_EQ(efile, "x.txt");
    EXPECT_FALSE(flag);
    EXPECT_EQ(pinpf, "unquoted");
    // A list shorter than the key fills from the index and leaves the rest.
    EXPECT_EQ(vars, (std::vector<std::string>{"TIME", "INDX", "PRES", "LATI", "TEMP", "", ""}));
}

TEST(Namelist, StoreRefusesWhatDoesNotFit) {
    NamelistGroup g = parse_ok(
        "&s n='5' m=1.5 k=1,2 v(4)=1 w(2)=1,2,3 x=abc /");
    int32_t n = 0;
    std::vector<int32_t> arr(3, 0);
    // Three targets accept indices 1 to 3, which is what makes v(4) and the list starting at w(2)
    // fail.
    std::vector<karv::ListItem> at = {&arr[0], &arr[1], &arr[2]};
    std::string err;
    EXPECT_FALSE(karv::nl_store(g.items[0], {&n}, err));  // quoted text for an integer
    EXPECT_NE(err.find("n"), std::string::npos);
    EXPECT_FALSE(karv::nl_store(g.items[1], {&n}, err));
    EXPECT_NE(err.find("\"1.5\" of m is not an integer"), std::string::npos) << err;
    EXPECT_FALSE(karv::nl_store(g.items[2], {&n}, err));  // two values for a scalar
    EXPECT_NE(err.find("too many values for k"), std::string::npos) << err;
    EXPECT_FALSE(karv::nl_store(g.items[3], at, err));
    EXPECT_NE(err.find("v(4)"), std::string::npos) << err;
    // Three values from index 2 would need slots 2, 3 and 4, one more than there are.
    EXPECT_FALSE(karv::nl_store(g.items[4], at, err));
    float f = 0.0f;
    EXPECT_FALSE(karv::nl_store(g.items[5], {&f}, err));
    EXPECT_NE(err.find("not a real"), std::string::npos) << err;
}

TEST(Namelist, Errors) {
    struct Case {
        const char* text;
        const char* message;  // part of the error
    };
    const Case cases[] = {
        {"", "no keyword group"},
        {"numpar = 5 /", "no keyword group"},
        {"&setup numpar = 5\n tratio = 0.5\n", "before the end of group &setup"},
        {"& setup a=1 /", "needs a name"},
        {"&setup 5 = 1 /", "expected a key"},
        {"&setup numpar 5 /", "expected '=' after key numpar"},
        {"&setup efile = 'open\n /\n", "without its closing quote"},
        {"&setup a(0) = 1 /", "below 1"},
        {"&setup a(x) = 1 /", "bad index"},
        {"&setup a = 0*1 /", "bad repeat count"},
        {"&setup a = 'x'y /", "text after a closing quote"},
        {"&setup a = 1 &other /", "unexpected '&other'"},
        {"&setup\n a = 1\n b == 2 /", "line 3"},
    };
    for (const Case& c : cases) {
        std::string err = parse_error(c.text);
        EXPECT_NE(err.find(c.message), std::string::npos) << c.text << " -> " << err;
    }
}

TEST(Namelist, WriterMakesTheConcCfgLayout) {
    karv::NamelistWriter w("SETUP");
    w.item("tratio", karv::fmt_f(0.75, 4, 2));
    // -5.0 takes four characters and the field has three, so the number is replaced by asterisks
    // that fill the width.
    w.item("DELT", karv::fmt_f(-5.0, 3, 1));
    w.item("isot", karv::fmt_i(-99, 3));
    // Trailing blanks are dropped before quoting: 80 blanks become '' and the padded PARINIT below
    // loses its padding.
    w.text("efile", std::string(80, ' '));
    w.text("pinpf", karv::pad("PARINIT", 80));
    w.text("poutf", "it's");
    // List entries are passed with their quotes already on; they come out joined by commas as
    // given.
    w.list("varsiwant", {"'TIME'", "'INDX'"});
    std::vector<std::string> lines = w.finish();
    const std::vector<std::string> expect = {
        " &SETUP",          " tratio = 0.75,",   " delt = ***,",
        " isot = -99,",     " efile = '',",      " pinpf = 'PARINIT',",
        " poutf = 'it''s',", " varsiwant = 'TIME','INDX',", " /"};
    EXPECT_EQ(lines, expect);

    // What the writer writes reads back.
    std::string text;
    // The lines from finish carry no newline, so it is added here.
    for (const auto& l : lines) text += l + "\n";
    NamelistGroup g = parse_ok(text);
    ASSERT_EQ(g.items.size(), 7u);
    EXPECT_EQ(g.items[3].key, "efile");
    // A written '' reads back as one empty quoted value, unlike a key with nothing after its
    // equals sign, which has no values.
    ASSERT_EQ(g.items[3].values.size(), 1u);
    EXPECT_EQ(g.items[3].values[0].text, "");
    EXPECT_TRUE(g.items[3].values[0].quoted);
    EXPECT_EQ(g.items[5].values[0].text, "it's");
    EXPECT_EQ(texts(g.items[6]), (std::vector<std::string>{"TIME", "INDX"}));
}

}  // namespace
