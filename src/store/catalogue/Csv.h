#pragma once

// Comma-separated values as the catalogue tool reads and writes them
// (RFC 4180, UTF-8). The reader streams: it holds one record at a time, so a
// file of any size is read in little memory.

#include <QString>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace Csv {

// A record whose fields hold more bytes than this is refused by the reader
// rather than held in memory: it is almost always a quote that is never
// closed.
constexpr size_t maxRecordBytes = size_t(64) << 20;

// What is wrong with the input, and on which line (1-based).
struct Problem
{
    qint64 line = 0;
    QString text;
};

// Collects problems, keeping the first `kept` of them.
class Problems
{
public:
    static constexpr int kept = 20;
    void add(qint64 line, const QString& text);
    bool any() const { return m_count > 0; }
    qint64 count() const { return m_count; }
    const std::vector<Problem>& first() const { return m_first; }

private:
    std::vector<Problem> m_first;
    qint64 m_count = 0;
};

// Reads records from a source of bytes. A field may be quoted ("...", inner
// quotes doubled) and then hold commas, quotes, CR and LF; records end with
// LF or CR LF. A leading UTF-8 byte-order mark is skipped, blank lines are
// skipped. Every field must be valid UTF-8 without NUL. Field bytes are given
// exactly as they stand, quotes removed.
class Reader
{
public:
    // Fills buf with up to size bytes; returns how many, 0 at the end. A
    // source that cannot read throws (a FileError saying why, taken where
    // the read failed), and the reader lets it through; one that returns a
    // negative count ends the input as failed().
    using Source = std::function<qint64(char* buf, qint64 size)>;

    // bufferSize (at least 4) is how much is read from the source at a time.
    Reader(Source source, Problems& problems, size_t bufferSize = size_t(1) << 20);

    // The next record; false at the end of the input (or after a read failure,
    // see failed()). A record with a problem is still given, after the
    // problem was added.
    bool next();
    qsizetype fieldCount() const { return qsizetype(m_ends.size()); }
    std::string_view field(qsizetype i) const;
    // The line the current record begins on.
    qint64 line() const { return m_recordLine; }
    bool failed() const { return m_failed; }

private:
    bool fill();
    void endField();
    void nul();
    void problem(qint64 line, const QString& text);

    Source m_source;
    Problems& m_problems;
    std::vector<char> m_buf;
    size_t m_pos = 0;
    size_t m_len = 0;
    bool m_eof = false;
    bool m_failed = false;
    bool m_started = false;

    std::string m_data;            // the current record's field bytes, one after the other
    std::vector<size_t> m_ends;    // where each field ends in m_data
    size_t m_fieldStart = 0;
    qint64 m_fieldLine = 1;        // where the current field begins
    bool m_fieldQuoted = false;
    qint64 m_line = 1;             // the line being read
    qint64 m_recordLine = 1;
    qint64 m_nulLine = 0;          // last line a NUL was reported on
};

// True when bytes are valid UTF-8 (no overlong forms, no surrogates, nothing
// beyond U+10FFFF); otherwise *bad is the offset of the first invalid byte.
bool validUtf8(std::string_view bytes, size_t* bad = nullptr);

// Appends one field to out, quoted (inner quotes doubled) only when it holds
// a comma, a quote, CR or LF, or begins or ends with a space.
void appendField(std::string& out, std::string_view value);

} // namespace Csv
