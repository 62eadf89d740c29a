// The Jet reader never crashes, never hangs and never reads past what the
// file holds, whatever the bytes: a file it cannot believe is refused with a
// FileError naming it, and what it accepts is every row the table holds, a
// value per column.
//
// Input: the file's bytes. The committed Jet test files are the corpus.
#include "Fail.h"
#include "store/jet/JetReader.h"

#include <QByteArray>
#include <QFile>
#include <QStringDecoder>

#include <cstdint>

#include <unistd.h>

namespace {

// The file the reader reads, removed when the run ends.
const QString& scratch()
{
    static const struct Scratch
    {
        QString path = QStringLiteral("/tmp/fuzz_jet-%1.mdb").arg(::getpid());
        ~Scratch() { QFile::remove(path); }
    } file;
    return file.path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    {
        QFile f(scratch());
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || f.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size))
            fail("cannot write the scratch file");
    }
    size_t width = 0;
    try {
        Jet::readDvd(
            scratch(), [&](const std::vector<Jet::Column>& columns) { width = columns.size(); },
            [&](const Jet::Row& row) {
                if (row.size() != width)
                    fail("a row without a value per column");
                for (const std::optional<QByteArray>& v : row) {
                    QStringDecoder utf8(QStringDecoder::Utf8);
                    if (v && (utf8.decode(*v), utf8.hasError()))
                        fail("a value that is not UTF-8");
                }
            });
    } catch (const FileError& e) {
        if (e.path() != scratch())
            fail("a refusal that does not name the file");
    }
    return 0;
}
