/*
 * Splits a whole file into framed records, then decodes fields from one record's payload.
 * read_framed_records loads the file into memory and walks it frame by frame, throwing at the
 * first fault, so a caller gets a complete list or none. A PayloadReader then moves a cursor
 * through one of those records: i4, i2, r4 and text go through take, which does the bounds check,
 * and its faults leave through fail.
 */
#include "support/framedread.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace karv::testsupport {

namespace {

// Each byte is widened to uint32_t before its shift, because p[3] << 24 on a promoted int could
// run into the sign bit.
uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

std::vector<FramedRecord> read_framed_records(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) throw FileFormatError(path + ": cannot be opened");
    const std::vector<uint8_t> b{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    std::vector<FramedRecord> out;
    size_t pos = 0;
    while (pos < b.size()) {
        const int64_t number = static_cast<int64_t>(out.size()) + 1;
        const std::string where = path + ": record " + std::to_string(number) + " at byte " + std::to_string(pos);
        if (b.size() - pos < 4) throw FileFormatError(where + ": " + std::to_string(b.size() - pos) +
                                                      " bytes left, too few for a record length");
        const int32_t len = static_cast<int32_t>(le32(&b[pos]));
        if (len < 0) throw FileFormatError(where + ": negative record length " + std::to_string(len));
        const size_t n = static_cast<size_t>(len);
        // At least 4 bytes remain here, so the unsigned subtraction cannot wrap. The extra 4
        // reserves room for the trailing length read next.
        if (b.size() - pos - 4 < n + 4)
            throw FileFormatError(where + ": record of " + std::to_string(len) + " bytes runs past the end of the file");
        const int32_t tail = static_cast<int32_t>(le32(&b[pos + 4 + n]));
        if (tail != len)
            throw FileFormatError(where + ": leading length " + std::to_string(len) + " but trailing length " +
                                  std::to_string(tail));
        FramedRecord r;
        r.bytes.assign(b.begin() + static_cast<std::ptrdiff_t>(pos + 4),
                       b.begin() + static_cast<std::ptrdiff_t>(pos + 4 + n));
        r.number = number;
        r.offset = static_cast<int64_t>(pos);
        out.push_back(std::move(r));
        // A 12-byte payload takes 20 bytes with its two lengths; an empty one still takes 8, so
        // the loop advances.
        pos += n + 8;
    }
    return out;
}

// The record is held by reference and must outlive the reader.
PayloadReader::PayloadReader(const FramedRecord& rec, std::string file, std::string what)
    : rec_(rec), file_(std::move(file)), what_(std::move(what)) {}

void PayloadReader::fail(const std::string& why) const {
    throw FileFormatError(file_ + ": record " + std::to_string(rec_.number) + " (" + what_ + "): " + why);
}

const uint8_t* PayloadReader::take(size_t n) {
    // Checked before the cursor moves, so a failed read leaves pos_ unchanged.
    if (remaining() < n)
        fail("payload of " + std::to_string(rec_.bytes.size()) + " bytes ends before byte " + std::to_string(pos_ + n));
    const uint8_t* p = rec_.bytes.data() + pos_;
    pos_ += n;
    return p;
}

int32_t PayloadReader::i4() { return static_cast<int32_t>(le32(take(4))); }

int16_t PayloadReader::i2() {
    const uint8_t* p = take(2);
    return static_cast<int16_t>(uint16_t(p[0]) | uint16_t(p[1]) << 8);
}

float PayloadReader::r4() {
    const uint32_t u = le32(take(4));
    float v;
    std::memcpy(&v, &u, 4);
    return v;
}

std::string PayloadReader::text(size_t n) {
    const uint8_t* p = take(n);
    return std::string(reinterpret_cast<const char*>(p), n);
}

// Compares the whole payload, not the unread rest, so it gives the same answer at any point.
void PayloadReader::expect_size(size_t n) const {
    if (rec_.bytes.size() != n)
        fail("payload of " + std::to_string(rec_.bytes.size()) + " bytes, expected " + std::to_string(n));
}

void PayloadReader::expect_end() const {
    if (remaining() != 0) fail(std::to_string(remaining()) + " bytes left over at the end of the payload");
}

}  // namespace karv::testsupport
