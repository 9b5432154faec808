// Keyword groups: "&NAME key = value, ... /". Keys in any letter case, text
// values quoted, "!" starts a comment to the end of the line, a key may carry
// an index (key(6) = ...) and a list of values fills the key's entries from
// that index on.
#pragma once

#include <string>
#include <vector>

#include "common/listread.h"

namespace karv {

struct NamelistValue {
    std::string text;   // the value as written (quotes removed)
    bool quoted = false;
    bool null = false;  // an empty value between two commas
};

struct NamelistItem {
    std::string key;      // lower case
    int index = 0;        // 0 when no index was written
    std::vector<NamelistValue> values;  // repeat counts expanded
};

struct NamelistGroup {
    std::string name;     // lower case, without the '&'
    std::vector<NamelistItem> items;  // in the order written
    bool ended = false;   // the closing '/' (or '&end') was found
};

// Parses the first group in `text` (anything before its "&" is skipped; the
// group ends at "/" or "&end"; repeat counts r*v and r* as in free-form
// reads; a key given twice gives two items, so the later wins when the items
// are stored in order). False with `error` set, naming the line, when the
// text holds no group, is malformed or ends before the group does.
bool parse_namelist(const std::string& text, NamelistGroup& group, std::string& error);

// Stores an item's values into its variable: `targets` are the entries of the
// key (one for a scalar), filled from the item's index (1-based) on; null
// values leave their entry unchanged (and those at the end are not counted).
// False with `error` set when there are more values than entries or a value does not fit its kind (a quoted value
// fits only text).
bool nl_store(const NamelistItem& item, const std::vector<ListItem>& targets, std::string& error);

// Writes a group in the layout of CONC.CFG: " &NAME", then one line per item
// " key = value," (key in lower case), then " /".
struct NamelistWriter {
    std::vector<std::string> lines;
    explicit NamelistWriter(const std::string& name);
    // A value already laid out (a fixed-format field, for instance).
    void item(const std::string& key, const std::string& value_text);
    // A text value between single quotes without its trailing blanks.
    void text(const std::string& key, const std::string& value);
    // Several values laid out, joined by commas.
    void list(const std::string& key, const std::vector<std::string>& value_texts);
    // Adds the closing " /" and returns all the lines.
    std::vector<std::string> finish();
};

// Text value in single quotes, quotes inside doubled (trailing blanks kept).
std::string nl_quote(const std::string& s);

}  // namespace karv
