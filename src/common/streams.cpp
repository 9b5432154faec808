/*
 * Keeps the run's open files in a table keyed by stream number and does line, direct-access and
 * framed sequential input and output on them. An open replaces whatever stream the number had;
 * later calls look the stream up by its number. A failed write or close goes through write_failed,
 * which tells the message file and standard output and then stops the run, and the failed marks
 * set on the way keep the closing from reporting it twice. Standard input and output work without
 * a table entry. ByteWriter and ByteReader convert values to and from little-endian record bytes.
 */
#include "common/streams.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include "common/records.h"
#include "common/stop.h"
#include "common/workers.h"

namespace karv {

namespace {

struct Stream {
    StreamKind kind = StreamKind::text_in;
    std::string path;
    // Stream has no destructor that closes this, so an entry must go through close_stream before
    // it leaves the table.
    FILE* fp = nullptr;
    int64_t rec_len = 0;
    // Lines given back by unread_line; the last one given back is read first.
    std::vector<std::string> pushback;
    long last_seq = -1;  // offset of the frame read last, for a backspace
    // For the message of a failed write: the routine that writes the file
    // and what the file is.
    std::string routine = "main";
    std::string what = "file";
    bool failed = false;  // a write failed: the run is ending, nothing more is said of it
};

std::map<int, std::unique_ptr<Stream>>& table() {
    static std::map<int, std::unique_ptr<Stream>> t;
    return t;
}

// These live as long as the program because stream_path returns a reference to one of them.
const std::string kStdinName = "standard input";
const std::string kStdoutName = "standard output";
const std::string kNoName;

// The pointer stays good while other streams open and close, but not once this unit is closed or
// reopened.
Stream* find(int unit) {
    auto& t = table();
    auto it = t.find(unit);
    return it == t.end() ? nullptr : it->second.get();
}

// A stream number used while not open is an internal fault of the caller.
Stream& need(int unit) {
    Stream* s = find(unit);
    if (!s) stop("internal error: stream " + std::to_string(unit) + " is not open");
    return *s;
}

bool writes(const Stream& s) { return s.kind == StreamKind::text_out || s.kind == StreamKind::seq_out; }

// Set at the first failed write or flush of standard output and never cleared; later writes and
// flushes of it are then skipped.
bool stdout_failed = false;

std::string failure_text(const std::string& routine, const std::string& verb, const std::string& what,
                         const std::string& path, int err) {
    // Routine "main", verb "write", what "file" and path "out.dat" give "*ERROR* main: cannot
    // write file out.dat: " and then the system's text for err.
    std::string t = "*ERROR* " + routine + ": cannot " + verb + " " + what;
    if (!path.empty()) t += " " + path;
    return t + ": " + std::strerror(err);
}

std::string failure_text(const Stream& s, const char* verb, int err) {
    return failure_text(s.routine, verb, s.what, s.path, err);
}

std::string stdout_failure(int err) { return failure_text("main", "write", "standard output", "", err); }

// Ends the run after a failed write or close. The text goes to standard
// output and the message file where they still work, and through the stop
// to standard error; the stop's closing of the streams says nothing more of
// the one that failed.
[[noreturn]] void write_failed(const std::string& text) {
    // Writes with fwrite and ignores the result: going through write_line could fail and lead back
    // here.
    Stream* m = find(funits::kMessage);
    if (m && !m->failed && m->kind == StreamKind::text_out) {
        std::fwrite(text.data(), 1, text.size(), m->fp);
        std::fputc('\n', m->fp);
    }
    if (!stdout_failed) {
        std::fputc(' ', stdout);
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fputc('\n', stdout);
    }
    stop(text);
}

[[noreturn]] void stream_failed(Stream& s, const char* verb) {
    // errno is taken first, since later library calls may change it. The mark must be set before
    // write_failed, which would otherwise try the message file again when that is the stream that
    // failed.
    const int err = errno;
    s.failed = true;
    write_failed(failure_text(s, verb, err));
}

[[noreturn]] void stdout_write_failed() {
    const int err = errno;
    stdout_failed = true;
    write_failed(stdout_failure(err));
}

// Writes bytes and a line end when asked; false on a failure (errno says why).
bool put(FILE* fp, const void* p, size_t n, bool line_end) {
    if (n > 0 && std::fwrite(p, 1, n, fp) != n) return false;
    if (line_end && std::fputc('\n', fp) == EOF) return false;
    // The error flag stays set until it is cleared, so a failure left by an earlier call on fp is
    // caught here too.
    return !std::ferror(fp);
}

// Flushes and closes a stream; the failure's text, or empty.
std::string close_stream(Stream& s) {
    std::string err;
    if (!s.fp) return err;
    // Buffered bytes may reach a full disk only at this flush, so its result counts as a write
    // failure. The fclose below runs whatever the flush gave, to release the handle, and its own
    // failure is kept only when there is no earlier one.
    if (writes(s) && !s.failed && std::fflush(s.fp) != 0) err = failure_text(s, "write", errno);
    if (std::fclose(s.fp) != 0 && err.empty() && writes(s) && !s.failed) err = failure_text(s, "close", errno);
    s.fp = nullptr;
    return err;
}

// Flushes standard output; the failure's text, or empty.
std::string flush_stdout() {
    if (stdout_failed) return {};
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        // Marked before the text is returned, so one failure is told once and later calls return
        // an empty text.
        stdout_failed = true;
        return stdout_failure(errno);
    }
    return {};
}

bool open_file(int unit, const std::string& path, const char* mode, StreamKind kind,
               int64_t rec_len = 0) {
    // The old stream goes first, so a failed fopen leaves the unit closed. This close can itself
    // stop the run when the old stream's last bytes cannot be written.
    close_unit(unit);
    FILE* fp = std::fopen(path.c_str(), mode);
    if (!fp) return false;
    auto s = std::make_unique<Stream>();
    s->kind = kind;
    s->path = path;
    s->fp = fp;
    s->rec_len = rec_len;
    table()[unit] = std::move(s);
    return true;
}

bool get_line(FILE* fp, std::string& line) {
    line.clear();
    // An int, so that EOF stays distinct from a byte of 0xff.
    int c;
    // Tells an empty line from the end of the file. A last line without a line end still counts as
    // a line.
    bool any = false;
    while ((c = std::fgetc(fp)) != EOF) {
        any = true;
        if (c == '\n') break;
        line.push_back(static_cast<char>(c));
    }
    if (!any) return false;
    // Drops the carriage return of a CR LF line end, so both kinds of text file read alike.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

void put_u32(std::vector<uint8_t>& b, uint32_t v) {
    // Lowest byte first whatever the host's order: 0x01020304 becomes 04 03 02 01.
    for (int k = 0; k < 4; ++k) b.push_back(static_cast<uint8_t>((v >> (8 * k)) & 0xffu));
}

uint32_t get_u32(const uint8_t* p) {
    // Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would run
    // into the sign bit.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

bool file_exists(const std::string& path) {
    struct stat st;
    // A directory or device gives false; a symbolic link is followed to what it points to.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool stream_open(int unit) { return unit == kStdin || unit == kStdout || find(unit) != nullptr; }

void name_unit(int unit, const std::string& routine, const std::string& what) {
    // Must follow the open, because each open makes a fresh Stream with the default names.
    Stream& s = need(unit);
    s.routine = routine;
    s.what = what;
}

const std::string& stream_path(int unit) {
    if (Stream* s = find(unit)) return s->path;
    if (unit == kStdin) return kStdinName;
    if (unit == kStdout) return kStdoutName;
    return kNoName;
}

bool open_text_in(int unit, const std::string& path) {
    return open_file(unit, path, "rb", StreamKind::text_in);
}

bool open_text_out(int unit, const std::string& path, bool append) {
    return open_file(unit, path, append ? "ab" : "wb", StreamKind::text_out);
}

namespace {
Stream* stdin_stream() {
    // Static so that lines pushed back survive between calls, and outside the table so that
    // closing all streams leaves stdin open.
    static Stream in;
    in.fp = stdin;
    return &in;
}
}  // namespace

bool read_line(int unit, std::string& line) {
    // A file opened under the number of standard input takes precedence over the real one.
    Stream* s = find(unit);
    if (!s && unit == kStdin) {
        s = stdin_stream();
        flush_unit(kStdout);  // the prompt is seen before the answer is read
    }
    if (!s) stop("internal error: stream " + std::to_string(unit) + " is not open");
    if (!s->pushback.empty()) {
        line = s->pushback.back();
        s->pushback.pop_back();
        return true;
    }
    return get_line(s->fp, line);
}

void unread_line(int unit, const std::string& line) {
    Stream* s = find(unit);
    if (!s && unit == kStdin) s = stdin_stream();
    if (s) s->pushback.push_back(line);
}

void rewind_text(int unit) {
    Stream& s = need(unit);
    // Lines given back before the rewind would otherwise be read ahead of the first line of the
    // file.
    s.pushback.clear();
    std::fseek(s.fp, 0, SEEK_SET);
    std::clearerr(s.fp);
}

void write_line(int unit, const std::string& line) {
    // When hold_line returns true, nothing is written or looked up here, so a unit that is not
    // open goes unnoticed at this point.
    if (hold_line(unit, line)) return;
    if (unit == kStdout && !find(unit)) {
        if (stdout_failed) return;  // the run is ending for it already
        if (!put(stdout, line.data(), line.size(), true)) stdout_write_failed();
        return;
    }
    Stream& s = need(unit);
    if (s.failed) return;
    if (!put(s.fp, line.data(), line.size(), true)) stream_failed(s, "write");
}

bool open_direct(int unit, const std::string& path, int64_t rec_len) {
    // Refused before open_file, so a stream already on the unit stays open.
    if (rec_len <= 0) return false;
    return open_file(unit, path, "rb", StreamKind::direct, rec_len);
}

int64_t direct_rec_len(int unit) { return need(unit).rec_len; }

bool read_direct_part(int unit, int64_t rec, int64_t nbytes, std::vector<uint8_t>& buf) {
    Stream& s = need(unit);
    if (rec < 1 || nbytes < 0) return false;
    // buf has nbytes entries even after a short read, so its contents count only when the result
    // is true.
    buf.resize(static_cast<size_t>(nbytes));
    // Records count from 1: with rec_len 100, record 3 starts at byte 200. An nbytes above rec_len
    // reads on into the following records.
    if (std::fseek(s.fp, static_cast<long>((rec - 1) * s.rec_len), SEEK_SET) != 0) return false;
    size_t got = std::fread(buf.data(), 1, buf.size(), s.fp);
    return got == buf.size();
}

bool read_direct(int unit, int64_t rec, std::vector<uint8_t>& buf) {
    return read_direct_part(unit, rec, need(unit).rec_len, buf);
}

bool open_seq_out(int unit, const std::string& path) {
    return open_file(unit, path, "wb", StreamKind::seq_out);
}

bool open_seq_in(int unit, const std::string& path) {
    return open_file(unit, path, "rb", StreamKind::seq_in);
}

void write_seq(int unit, const std::vector<uint8_t>& record) {
    Stream& s = need(unit);
    // A frame is the byte count, the record and the count again, so a 3-byte record takes 11
    // bytes.
    std::vector<uint8_t> frame;
    frame.reserve(record.size() + 8);
    put_u32(frame, static_cast<uint32_t>(record.size()));
    frame.insert(frame.end(), record.begin(), record.end());
    put_u32(frame, static_cast<uint32_t>(record.size()));
    if (s.failed) return;
    if (!put(s.fp, frame.data(), frame.size(), false)) stream_failed(s, "write");
}

namespace {

// Reads one frame at the current offset; on a damaged frame the offset is
// put back where the frame began.
SeqRead read_frame(Stream& s, std::vector<uint8_t>& record) {
    const long at = std::ftell(s.fp);
    auto damaged = [&] {
        if (at >= 0) std::fseek(s.fp, at, SEEK_SET);
        return SeqRead::damaged;
    };
    uint8_t head[4];
    size_t got = std::fread(head, 1, 4, s.fp);
    if (got == 0) return SeqRead::end;
    // One to three bytes are a cut-off count, which is damage and not an end.
    if (got != 4) return damaged();
    uint32_t n = get_u32(head);
    // A count beyond what is left of the file is a damaged frame: refuse it
    // before making room for it.
    struct stat st;
    // Each frame needs its n bytes and 8 for the two counts: n = 10 at offset 0 needs a file of at
    // least 18 bytes. The sum is done in 64 bits so that a huge n cannot wrap round.
    if (at < 0 || ::fstat(fileno(s.fp), &st) != 0 ||
        static_cast<int64_t>(n) + 8 > st.st_size - static_cast<int64_t>(at))
        return damaged();
    record.resize(n);
    if (std::fread(record.data(), 1, n, s.fp) != n) return damaged();
    uint8_t tail[4];
    if (std::fread(tail, 1, 4, s.fp) != 4 || get_u32(tail) != n) return damaged();
    // Set only for a whole frame, so after an end or a damaged frame a backspace still returns to
    // the last whole one.
    s.last_seq = at;
    return SeqRead::ok;
}

}  // namespace

SeqRead read_seq_checked(int unit, std::vector<uint8_t>& record) {
    return read_frame(need(unit), record);
}

bool backspace_seq(int unit) {
    Stream& s = need(unit);
    if (s.last_seq < 0) return false;
    std::fseek(s.fp, s.last_seq, SEEK_SET);
    // Only one step back is remembered; a second backspace without a read between returns false.
    s.last_seq = -1;
    return true;
}

void flush_unit(int unit) {
    if (Stream* s = find(unit)) {
        // Input streams are skipped, and a unit that is not open is ignored unless it is standard
        // output.
        if (writes(*s) && !s->failed && std::fflush(s->fp) != 0) stream_failed(*s, "write");
    } else if (unit == kStdout) {
        const std::string err = flush_stdout();
        if (!err.empty()) write_failed(err);
    }
}

void close_unit(int unit) {
    auto& t = table();
    auto it = t.find(unit);
    if (it == t.end()) return;
    // Out of the table before a failure is told, so the stop does not try it again.
    const std::unique_ptr<Stream> s = std::move(it->second);
    t.erase(it);
    const std::string err = close_stream(*s);
    if (!err.empty()) write_failed(err);
}

namespace {
// Closes every stream but the message file, then flushes standard output:
// the message file stays open to be told of a failure there.
std::string close_all_but_message() {
    auto& t = table();
    std::string first;
    for (auto it = t.begin(); it != t.end();) {
        if (it->first == funits::kMessage) {
            ++it;
            continue;
        }
        const std::string err = close_stream(*it->second);
        // Only the first failure is kept, but the loop goes on so that the other streams are
        // closed as well.
        if (first.empty()) first = err;
        it = t.erase(it);
    }
    const std::string err = flush_stdout();
    return first.empty() ? err : first;
}
}  // namespace

std::string close_all_units_quietly() {
    // Returns the failure's text rather than stopping, because the stop itself closes the streams
    // through here.
    std::string first = close_all_but_message();
    auto& t = table();
    // Only the message file can still be in the table at this point.
    for (auto& kv : t) {
        const std::string err = close_stream(*kv.second);
        if (first.empty()) first = err;
    }
    t.clear();
    return first;
}

void close_all_units() {
    const std::string err = close_all_but_message();
    if (!err.empty()) write_failed(err);
    // Closed last, so that write_failed above can still write to it; when that happens, the stop
    // does this closing.
    close_unit(funits::kMessage);
}

void ByteWriter::i32(int32_t v) { put_u32(bytes, static_cast<uint32_t>(v)); }

void ByteWriter::i16(int16_t v) {
    uint16_t u = static_cast<uint16_t>(v);
    bytes.push_back(static_cast<uint8_t>(u & 0xffu));
    bytes.push_back(static_cast<uint8_t>(u >> 8));
}

void ByteWriter::f32(float v) {
    uint32_t u;
    // Copies the bit pattern unchanged; a cast would convert the value to an integer.
    std::memcpy(&u, &v, 4);
    put_u32(bytes, u);
}

void ByteWriter::f64(double v) {
    uint64_t u;
    std::memcpy(&u, &v, 8);
    // The low half goes first, which makes the eight bytes little-endian as a whole.
    put_u32(bytes, static_cast<uint32_t>(u & 0xffffffffu));
    put_u32(bytes, static_cast<uint32_t>(u >> 32));
}

void ByteWriter::text(const std::string& s, size_t len) {
    // Fits the text to exactly len bytes: with len 4, "AB" gets two spaces and "ABCDE" loses its
    // E.
    for (size_t k = 0; k < len; ++k) bytes.push_back(k < s.size() ? static_cast<uint8_t>(s[k]) : ' ');
}

void ByteWriter::raw(const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    // Bytes go in as they lie in memory, with no change of byte order.
    bytes.insert(bytes.end(), b, b + n);
}

namespace {
void need_bytes(const ByteReader& r, size_t n) {
    // Runs before pos moves or a byte is read. The size in the message is that of the whole
    // record, not of what is left.
    if (!r.has(n)) stop("*ERROR* binary record too short: " + std::to_string(r.bytes.size()) + " bytes");
}
}  // namespace

int32_t ByteReader::i32() {
    need_bytes(*this, 4);
    uint32_t u = get_u32(&bytes[pos]);
    pos += 4;
    return static_cast<int32_t>(u);
}

int16_t ByteReader::i16() {
    need_bytes(*this, 2);
    // Low byte first: 0x34 then 0x12 gives 0x1234.
    uint16_t u = static_cast<uint16_t>(bytes[pos] | (bytes[pos + 1] << 8));
    pos += 2;
    return static_cast<int16_t>(u);
}

float ByteReader::f32() {
    need_bytes(*this, 4);
    uint32_t u = get_u32(&bytes[pos]);
    pos += 4;
    float v;
    std::memcpy(&v, &u, 4);
    return v;
}

double ByteReader::f64() {
    need_bytes(*this, 8);
    // Both halves are held in 64 bits, since shifting a 32-bit value by 32 is undefined.
    uint64_t lo = get_u32(&bytes[pos]);
    uint64_t hi = get_u32(&bytes[pos + 4]);
    pos += 8;
    uint64_t u = lo | (hi << 32);
    double v;
    std::memcpy(&v, &u, 8);
    return v;
}

std::string ByteReader::text(size_t len) {
    need_bytes(*this, len);
    // Padding spaces stay in the result, which has exactly len characters.
    std::string s(reinterpret_cast<const char*>(&bytes[pos]), len);
    pos += len;
    return s;
}

}  // namespace karv
