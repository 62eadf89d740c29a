/*
 * A streaming CSV reader built as a state machine over a refillable byte buffer, plus a UTF-8
 * validator and a field writer. next() pulls bytes from the Source through fill() and copies field
 * bytes into m_data, with m_ends marking where each field ends. Problems go to the shared Problems
 * object while the record is still returned. Every LF advances the line count, including LFs
 * inside quoted fields, so reported lines and line() match the source. endField checks each
 * finished field with validUtf8, and appendField is the writing side.
 */
#include "store/catalogue/Csv.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace Csv {

namespace {

// Bytes that end a run of plain field text.
constexpr std::array<bool, 256> specialTable(bool quoted)
{
    // NUL, quote and LF end a run in both states. Comma and CR end a run only outside quotes;
    // inside quotes a CR is copied as part of the field.
    std::array<bool, 256> t{};
    t[size_t('"')] = true;
    t[size_t('\n')] = true;
    t[0] = true;
    if (!quoted) {
        t[size_t(',')] = true;
        t[size_t('\r')] = true;
    }
    return t;
}
constexpr std::array<bool, 256> plainSpecial = specialTable(false);
constexpr std::array<bool, 256> quotedSpecial = specialTable(true);

} // namespace

void Problems::add(qint64 line, const QString& text)
{
    // Every problem is counted but only the first kept are stored. With 25 problems, count() is 25
    // and first() holds 20.
    ++m_count;
    if (m_first.size() < size_t(kept))
        m_first.push_back({line, text});
}

// The minimum of 4 ensures the buffer can hold the 3-byte byte-order mark that next() looks for.
Reader::Reader(Source source, Problems& problems, size_t bufferSize)
    : m_source(std::move(source)), m_problems(problems), m_buf(std::max<size_t>(bufferSize, 4))
{
}

std::string_view Reader::field(qsizetype i) const
{
    // Field 0 starts at 0, and every other field starts where the one before it ends. The record
    // a,bc gives m_data "abc" and m_ends {1,3}, so field 1 is "bc".
    const size_t begin = i == 0 ? 0 : m_ends[size_t(i - 1)];
    return std::string_view(m_data).substr(begin, m_ends[size_t(i)] - begin);
}

bool Reader::fill()
{
    if (m_eof)
        return false;
    // When everything has been consumed, reading restarts at the buffer's front. When the buffer
    // is full but partly consumed, the unread bytes are moved to the front to make room.
    if (m_pos == m_len) {
        m_pos = m_len = 0;
    } else if (m_len == m_buf.size()) {
        std::memmove(m_buf.data(), m_buf.data() + m_pos, m_len - m_pos);
        m_len -= m_pos;
        m_pos = 0;
    }
    const qint64 n = m_source(m_buf.data() + m_len, qint64(m_buf.size() - m_len));
    // A count of 0 ends the input normally; a negative count also sets failed. After either, fill
    // never calls the source again.
    if (n <= 0) {
        m_eof = true;
        m_failed = n < 0;
        return false;
    }
    m_len += size_t(n);
    return true;
}

void Reader::problem(qint64 line, const QString& text)
{
    m_problems.add(line, text);
}

void Reader::nul()
{
    // A line with several NULs is reported only once.
    if (m_nulLine != m_line)
        problem(m_line, QStringLiteral("a NUL character"));
    m_nulLine = m_line;
}

void Reader::endField()
{
    const std::string_view value = std::string_view(m_data).substr(m_fieldStart);
    size_t bad = 0;
    if (!validUtf8(value, &bad)) {
        const qint64 line = m_fieldLine + std::count(value.begin(), value.begin() + qsizetype(bad), '\n');
        problem(line, QStringLiteral("text that is not valid UTF-8"));
    }
    m_ends.push_back(m_data.size());
    m_fieldStart = m_data.size();
    m_fieldQuoted = false;
}

bool Reader::next()
{
    enum State { FieldStart, Plain, Quoted, QuoteInQuoted, AfterCR };

    if (!m_started) {
        m_started = true;
        // Reads until at least 3 bytes are present or input ends, so a short first read cannot
        // hide a byte-order mark split across reads.
        while (m_len - m_pos < 3 && fill()) {
        }
        if (m_len - m_pos >= 3 && std::memcmp(m_buf.data() + m_pos, "\xEF\xBB\xBF", 3) == 0)
            m_pos += 3;
    }
    m_data.clear();
    m_ends.clear();
    m_fieldStart = 0;
    m_fieldQuoted = false;
    m_recordLine = m_fieldLine = m_line;
    State state = FieldStart;
    bool inRecord = false; // false while only blank lines were seen

    for (;;) {
        // At the end of input, a record already begun is closed with its last field. If only blank
        // lines were seen, next returns false. An unclosed quote is reported on the line where its
        // field began.
        if (m_pos == m_len && !fill()) {
            if (state == Quoted)
                problem(m_fieldLine, QStringLiteral("a quote that is never closed"));
            if (!inRecord)
                return false;
            endField();
            return true;
        }
        // Once the record passes the limit, the input is abandoned: m_eof stops further reads and
        // the buffer is emptied. The cut-off record is still returned, and the next call returns
        // false.
        if (m_data.size() > maxRecordBytes) {
            problem(m_recordLine, QStringLiteral("a record of more than 64 MB (a quote that is never closed?)"));
            m_eof = true;
            m_pos = m_len = 0;
            endField();
            return true;
        }
        const char c = m_buf[m_pos];
        switch (state) {
        case FieldStart:
            // Only at the very start of a record. After a comma inRecord is true, so "a," followed
            // by LF goes to Plain, which sees the LF at once and gives two fields, the second
            // empty.
            if (!inRecord && (c == '\n' || c == '\r')) { // a blank line
                ++m_pos;
                if (c == '\n') {
                    ++m_line;
                    m_recordLine = m_fieldLine = m_line;
                } else {
                    state = AfterCR;
                }
                continue;
            }
            inRecord = true;
            m_fieldLine = m_line;
            if (c == '"') {
                ++m_pos;
                m_fieldQuoted = true;
                state = Quoted;
            } else {
                state = Plain;
            }
            continue;
        // The run up to the next special byte is copied in one append. At the buffer's end the
        // loop refills and the run continues.
        case Plain: {
            const size_t start = m_pos;
            while (m_pos < m_len && !plainSpecial[static_cast<unsigned char>(m_buf[m_pos])])
                ++m_pos;
            m_data.append(m_buf.data() + start, m_pos - start);
            if (m_pos == m_len)
                continue;
            const char s = m_buf[m_pos++];
            if (s == ',') {
                endField();
                state = FieldStart;
            } else if (s == '\n') {
                ++m_line;
                endField();
                return true;
            } else if (s == '\r') {
                state = AfterCR;
            } else {
                // A stray quote or NUL is reported but still kept as field text.
                if (s == '"')
                    problem(m_line, QStringLiteral("a quote inside a field that does not begin with one"));
                else
                    nul();
                m_data.push_back(s);
            }
            continue;
        }
        case Quoted: {
            const size_t start = m_pos;
            while (m_pos < m_len && !quotedSpecial[static_cast<unsigned char>(m_buf[m_pos])])
                ++m_pos;
            m_data.append(m_buf.data() + start, m_pos - start);
            if (m_pos == m_len)
                continue;
            const char s = m_buf[m_pos++];
            // Whether this quote closes the field or is the first of a doubled pair is decided by
            // the next byte, which may arrive only after a refill.
            if (s == '"') {
                state = QuoteInQuoted;
            } else {
                if (s == '\n')
                    ++m_line;
                else
                    nul();
                m_data.push_back(s);
            }
            continue;
        }
        case QuoteInQuoted:
            ++m_pos;
            if (c == '"') {
                m_data.push_back('"');
                state = Quoted;
            } else if (c == ',') {
                endField();
                state = FieldStart;
            } else if (c == '\n') {
                ++m_line;
                endField();
                return true;
            } else if (c == '\r') {
                state = AfterCR;
            } else {
                // The field "ab"c becomes abc with a problem, and reading goes on as plain text.
                problem(m_line, QStringLiteral("text after a closing quote"));
                if (c == '\0')
                    nul();
                m_data.push_back(c);
                state = Plain;
            }
            continue;
        // A CR followed by LF takes the LF too. A lone CR still ends the record, or the blank
        // line, with a problem, and the byte after it is left to start the next record.
        case AfterCR:
            if (c == '\n') {
                ++m_pos;
                ++m_line;
            } else {
                problem(m_line, QStringLiteral("a carriage return without a line feed"));
            }
            if (!inRecord) {
                m_recordLine = m_fieldLine = m_line;
                state = FieldStart;
                continue;
            }
            endField();
            return true;
        }
    }
}

bool validUtf8(std::string_view bytes, size_t* bad)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    size_t i = 0;
    while (i < n) {
        // Runs of ASCII eight bytes at a time.
        while (i + 8 <= n) {
            std::uint64_t w;
            std::memcpy(&w, p + i, 8);
            if (w & 0x8080808080808080ull)
                break;
            i += 8;
        }
        if (i >= n)
            break;
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int extra;
        // lo and hi bound the second byte; later bytes need only the 10xxxxxx form. Lead bytes C0,
        // C1, F5 to FF and stray continuation bytes fall to the error branch. E0 80 80 is refused
        // because 80 is below A0.
        unsigned char lo = 0x80, hi = 0xBF; // bounds of the second byte
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            if (c == 0xE0)
                lo = 0xA0; // no overlong forms
            else if (c == 0xED)
                hi = 0x9F; // no surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            if (c == 0xF0)
                lo = 0x90;
            else if (c == 0xF4)
                hi = 0x8F; // nothing beyond U+10FFFF
        } else {
            if (bad)
                *bad = i;
            return false;
        }
        // A sequence cut off at the end of the field is reported at its lead byte.
        if (n - i < size_t(extra) + 1) {
            if (bad)
                *bad = i;
            return false;
        }
        bool ok = p[i + 1] >= lo && p[i + 1] <= hi;
        for (int k = 2; ok && k <= extra; ++k)
            ok = (p[i + size_t(k)] & 0xC0) == 0x80;
        if (!ok) {
            if (bad)
                *bad = i;
            return false;
        }
        i += size_t(extra) + 1;
    }
    return true;
}

void appendField(std::string& out, std::string_view value)
{
    bool quote = !value.empty() && (value.front() == ' ' || value.back() == ' ');
    for (size_t i = 0; !quote && i < value.size(); ++i) {
        const char c = value[i];
        quote = c == ',' || c == '"' || c == '\r' || c == '\n';
    }
    if (!quote) {
        out.append(value);
        return;
    }
    out.push_back('"');
    size_t from = 0;
    // Each quote is copied followed by one more, so a"b is written as "a""b".
    for (size_t q; (q = value.find('"', from)) != std::string_view::npos; from = q + 1)
        out.append(value.substr(from, q + 1 - from)).push_back('"');
    out.append(value.substr(from));
    out.push_back('"');
}

} // namespace Csv
