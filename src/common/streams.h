// Numbered file streams. Every file of a run is opened by name on a fixed
// stream number; 5 is standard input and 6 standard output. Three kinds:
// text files read and written by lines, direct-access binary files of
// fixed-length records, and sequential binary files whose records are framed
// by their byte count (4-byte little-endian) before and after.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace karv {

constexpr int kStdin = 5;
constexpr int kStdout = 6;

enum class StreamKind { text_in, text_out, direct, seq_in, seq_out };

bool file_exists(const std::string& path);
bool stream_open(int unit);
const std::string& stream_path(int unit);

// Every write, flush and close of an output stream is checked: a failure
// ends the run through stop() with a text naming the routine that writes
// the file, what it is, its name and the system's reason, e.g.
// "*ERROR* condsk: cannot write concentration file cdump: No space left on
// device". The text goes to standard output and the message file as well,
// where they can still be written. name_unit gives an open stream its
// routine and kind of file (by default "main" and "file").
void name_unit(int unit, const std::string& routine, const std::string& what);

// Text files. open_text_in returns false when the file cannot be opened.
// open_text_out replaces any file of that name (false when it cannot be
// created); append keeps what is there.
bool open_text_in(int unit, const std::string& path);
bool open_text_out(int unit, const std::string& path, bool append = false);
// Next line without its line end (a carriage return before the line feed is
// dropped too); false at the end of the file. Stream 5 reads standard input.
bool read_line(int unit, std::string& line);
// Puts a line back so that the next read_line returns it again.
void unread_line(int unit, const std::string& line);
// Goes back to the first line of a text file opened for reading.
void rewind_text(int unit);
// One line with its line end. Stream 6 is standard output.
void write_line(int unit, const std::string& line);

// Direct-access files of fixed-length records, read only.
bool open_direct(int unit, const std::string& path, int64_t rec_len);
int64_t direct_rec_len(int unit);
// Reads record `rec` (1-based) whole into `buf` (resized to the record
// length); false when the record cannot be read whole.
bool read_direct(int unit, int64_t rec, std::vector<uint8_t>& buf);
// Reads the first `nbytes` of record `rec` (which may be the start of a
// record shorter than the file's record length at its end).
bool read_direct_part(int unit, int64_t rec, int64_t nbytes, std::vector<uint8_t>& buf);

// Sequential binary files with framed records.
bool open_seq_out(int unit, const std::string& path);
bool open_seq_in(int unit, const std::string& path);
void write_seq(int unit, const std::vector<uint8_t>& record);
// Next record: a damaged or cut frame is reported, not stopped on, so the
// reader can name what it was reading; the stream stays where it was.
enum class SeqRead { ok, end, damaged };
SeqRead read_seq_checked(int unit, std::vector<uint8_t>& record);
// Steps back over the record read last, so that the next read returns it
// again (one step only; false when nothing was read since the last step).
bool backspace_seq(int unit);

void close_unit(int unit);
void flush_unit(int unit);
// Flushes and closes every open output stream, closes the inputs and
// flushes standard output; at the end of the run.
void close_all_units();
// The same without a stop: every stream is closed whatever fails, and the
// text of the first failure (empty when none) is returned. The stop path
// uses it, so a failure while stopping neither loops nor hides the cause.
std::string close_all_units_quietly();

// Little-endian byte buffers for binary records.
struct ByteWriter {
    std::vector<uint8_t> bytes;
    void i32(int32_t v);
    void i16(int16_t v);
    void f32(float v);
    void f64(double v);
    void logical(bool v) { i32(v ? 1 : 0); }
    // Fixed-length text, padded with blanks or cut to `len`.
    void text(const std::string& s, size_t len);
    void raw(const void* p, size_t n);
};

struct ByteReader {
    const std::vector<uint8_t>& bytes;
    size_t pos = 0;
    explicit ByteReader(const std::vector<uint8_t>& b) : bytes(b) {}
    bool has(size_t n) const { return pos + n <= bytes.size(); }
    // Each read stops the run with a clear message when the record is too short.
    int32_t i32();
    int16_t i16();
    float f32();
    double f64();
    bool logical() { return i32() != 0; }
    std::string text(size_t len);
};

}  // namespace karv
