// Reading of binary files made of framed sequential records: each record is
// its payload preceded and followed by the payload length in bytes as a
// 4-byte little-endian signed integer. Written for the output-file readers
// of the tests, independently of the program's own stream layer, so that a
// fault in that layer cannot hide in both writer and reader.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace karv::testsupport {

// A file that cannot be read or does not follow its layout. The message
// names the file, the record (1-based) and what is wrong.
struct FileFormatError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One record's payload with the place it came from.
struct FramedRecord {
    std::vector<uint8_t> bytes;
    int64_t number = 0;  // 1-based position in the file
    int64_t offset = 0;  // byte offset of the leading length in the file
};

// Every record of the file. Throws FileFormatError for a file that cannot be
// opened, a negative length, a payload running past the end, a trailing
// length that differs from the leading one, or bytes after the last record.
std::vector<FramedRecord> read_framed_records(const std::string& path);

// Little-endian fields of one payload, read in order with bounds checks.
// Every fault throws FileFormatError naming `file` and the record number.
class PayloadReader {
public:
    PayloadReader(const FramedRecord& rec, std::string file, std::string what);
    int32_t i4();
    int16_t i2();
    float r4();
    std::string text(size_t n);  // n characters as stored
    size_t remaining() const { return rec_.bytes.size() - pos_; }
    // The payload must be exactly `n` bytes long.
    void expect_size(size_t n) const;
    // Everything has been read.
    void expect_end() const;
    [[noreturn]] void fail(const std::string& why) const;

private:
    const uint8_t* take(size_t n);
    const FramedRecord& rec_;
    std::string file_, what_;
    size_t pos_ = 0;
};

}  // namespace karv::testsupport
