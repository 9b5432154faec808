// Free-form (list-directed) reads from a text stream: each read starts on a
// new line and takes its values in order, separated by blanks, commas or line
// ends, going on to further lines as needed; the rest of the last line read
// is ignored. Text may be quoted ('..' or ".."); a slash ends the read and
// leaves the remaining items unchanged; two commas in a row (a null value)
// leave that item unchanged; r*value repeats a value r times and r* skips r
// items.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace karv {

// One item a read fills.
using ListItem = std::variant<int32_t*, float*, double*, std::string*, bool*>;

enum class ListStatus { ok, end_of_file, bad_value };

struct ListResult {
    ListStatus status = ListStatus::ok;
    int items_read = 0;          // items given a value (or left by a null)
    std::string detail;          // the offending text, for bad values
};

// Reads the items from stream `unit`; returns the status, never stops.
ListResult list_read_status(int unit, const std::vector<ListItem>& items);
// Reads the items; on the end of the file or a value of the wrong kind ends
// the run with a diagnostic that names the file.
// `after` (a line end and a line, or empty) is added to the diagnostic.
void list_read(int unit, const std::vector<ListItem>& items, const std::string& after = "");

// The same rules applied to text already in memory (one string per line).
ListResult list_read_lines(const std::vector<std::string>& lines, size_t& next_line,
                           const std::vector<ListItem>& items);

// Convenience: list_read(unit, a, b, c).
template <typename... T>
void list_read_v(int unit, T&... v) {
    list_read(unit, std::vector<ListItem>{ListItem(&v)...});
}

// Parsing of single values by the list-directed rules (used by readers
// that split text themselves): false when the text is not of that kind.
bool parse_int(const std::string& s, int32_t& v);
bool parse_real(const std::string& s, float& v);
bool parse_double(const std::string& s, double& v);
bool parse_logical(const std::string& s, bool& v);
// Stores one value into an item by the rules of its kind; false (the item
// unchanged) when it does not fit: quoted text fits only a text item.
bool store_value(const ListItem& item, const std::string& text, bool quoted);
// "integer", "real", "double precision real", "text" or "logical".
const char* item_kind(const ListItem& item);

}  // namespace karv
