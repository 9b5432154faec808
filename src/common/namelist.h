// Keyword groups: "&NAME key = value, ... /". Keys in any letter case, text
// values quoted, "!" starts a comment to the end of the line, a key may carry
// an index (key(6) = ...) and a list of values fills the key's entries from
// that index on.
#pragma once

#include <string>
#include <vector>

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

// Parses the first group in `text`; false with `error` set when the text
// holds no group or is malformed.
bool parse_namelist(const std::string& text, NamelistGroup& group, std::string& error);

// Writes "&NAME" ... "/" lines: each item on its own line as " key = value,".
struct NamelistWriter {
    std::vector<std::string> lines;
    explicit NamelistWriter(const std::string& name);
    void item(const std::string& key, const std::string& value_text);
    std::vector<std::string> finish();
};

// Text value quoted as a keyword group writes it.
std::string nl_quote(const std::string& s);

}  // namespace karv
