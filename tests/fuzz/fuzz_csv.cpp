// The CSV reader never crashes and never gives back anything it should have
// refused: whatever it accepts is valid UTF-8 without NUL, and writing the
// records it read and reading them again gives the same fields.
//
// Input: one byte that sets how many bytes each read delivers and how large
// the reader's buffer is (so that records straddle refills), then the text.
#include "Fail.h"
#include "store/catalogue/Csv.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Records = std::vector<std::vector<std::string>>;

// Reads all records; false when the reader found a problem.
bool readAll(const uint8_t* data, size_t size, size_t chunk, Records& out)
{
    size_t at = 0;
    Csv::Problems problems;
    Csv::Reader reader(
        [&](char* buf, qint64 max) {
            const size_t n = std::min({size - at, chunk, size_t(max)});
            if (n)
                std::memcpy(buf, data + at, n);
            at += n;
            return qint64(n);
        },
        problems, chunk * 2 + 1);
    while (reader.next()) {
        std::vector<std::string> record;
        for (qsizetype i = 0; i < reader.fieldCount(); ++i)
            record.emplace_back(reader.field(i));
        out.push_back(std::move(record));
    }
    return !problems.any();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const size_t chunk = size_t(data[0] % 64) + 1;
    Records first;
    if (!readAll(data + 1, size - 1, chunk, first))
        return 0;
    std::string again = "\xEF\xBB\xBF";
    Records expected;
    for (const auto& record : first) {
        for (const std::string& field : record) {
            if (!Csv::validUtf8(field) || field.find('\0') != std::string::npos)
                fail("accepted a field with invalid UTF-8 or a NUL");
        }
        // A record of one empty field is written as a blank line, which
        // reading skips.
        if (record.size() == 1 && record[0].empty())
            continue;
        for (size_t i = 0; i < record.size(); ++i) {
            if (i)
                again += ',';
            Csv::appendField(again, record[i]);
        }
        again += "\r\n";
        expected.push_back(record);
    }
    Records second;
    if (!readAll(reinterpret_cast<const uint8_t*>(again.data()), again.size(), 4096, second))
        fail("its own output was refused");
    if (second != expected)
        fail("writing and reading again changed the records");
    return 0;
}
