#include "store/jet/JetReader.h"

#include "store/jet/JetPages.h"

#include <mdbtools.h>

#include <QFile>
#include <QScopeGuard>
#include <QtEndian>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Jet {

namespace {

// Windows-1252 at 0x80..0x9F; the five bytes it leaves undefined keep their
// own code points, as Windows maps them.
constexpr char16_t cp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

struct HandleCloser
{
    void operator()(MdbHandle* mdb) const { mdb_close(mdb); }
};
struct TableFreer
{
    void operator()(MdbTableDef* table) const { mdb_free_tabledef(table); }
};

bool isText(int type)
{
    return type == MDB_TEXT || type == MDB_MEMO;
}

// Page 0 of a Jet file keeps its bytes from 0x18 on (126 of them in Jet 3,
// 128 in Jet 4) under a fixed RC4 key stream, key 0x6b39dac7.
constexpr int headerStart = 0x18;
constexpr int headerLength = 128;

std::array<unsigned char, headerLength> headerKeyStream()
{
    const unsigned char key[4] = {0xc7, 0xda, 0x39, 0x6b};
    std::array<unsigned char, 256> s;
    for (int i = 0; i < 256; ++i)
        s[size_t(i)] = static_cast<unsigned char>(i);
    for (int i = 0, j = 0; i < 256; ++i) {
        j = (j + s[size_t(i)] + key[i % 4]) & 0xff;
        std::swap(s[size_t(i)], s[size_t(j)]);
    }
    std::array<unsigned char, headerLength> out;
    for (int n = 0, i = 0, j = 0; n < headerLength; ++n) {
        i = (i + 1) & 0xff;
        j = (j + s[size_t(i)]) & 0xff;
        std::swap(s[size_t(i)], s[size_t(j)]);
        out[size_t(n)] = s[(s[size_t(i)] + s[size_t(j)]) & 0xff];
    }
    return out;
}

// Whether the Jet file open at fd has a database password. It is at 0x42 in
// the header: 20 bytes in Jet 3; in Jet 4 40 bytes, each also XORed with the
// little-endian whole part of the creation date (a double at 0x72), four
// bytes over and over. No password reads as zeros. A header too short to
// hold one is left to libmdb.
bool hasPassword(int fd)
{
    unsigned char page[headerStart + headerLength];
    if (::pread(fd, page, sizeof page, 0) != ssize_t(sizeof page))
        return false;
    const std::array<unsigned char, headerLength> stream = headerKeyStream();
    unsigned char header[headerStart + headerLength];
    std::memcpy(header, page, headerStart);
    for (int i = 0; i < headerLength; ++i)
        header[headerStart + i] = page[headerStart + i] ^ stream[size_t(i)];
    const bool jet3 = header[0x14] == 0;
    unsigned char mask[4] = {0, 0, 0, 0};
    if (!jet3) {
        const double date = qFromLittleEndian<double>(header + 0x72);
        // The whole part as a 32-bit number, at its bounds when beyond them.
        const qint32 days = std::isnan(date) ? 0
                            : date >= 2147483647.0 ? std::numeric_limits<qint32>::max()
                            : date <= -2147483648.0 ? std::numeric_limits<qint32>::min()
                                                    : qint32(date);
        qToLittleEndian(days, mask);
    }
    const int length = jet3 ? 20 : 40;
    for (int i = 0; i < length; ++i) {
        if ((header[0x42 + i] ^ mask[i % 4]) != 0)
            return true;
    }
    return false;
}

} // namespace

QString decodeJet4(const char* data, qsizetype size)
{
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    QString text;
    if (size >= 2 && p[0] == 0xff && p[1] == 0xfe) {
        // Compressed: one byte a character, until a zero byte switches to two
        // bytes a character, and back.
        text.reserve(size);
        bool compressed = true;
        for (qsizetype i = 2; i < size;) {
            if (p[i] == 0) {
                compressed = !compressed;
                ++i;
            } else if (compressed) {
                text.append(QChar(char16_t(p[i])));
                ++i;
            } else if (i + 1 < size) {
                text.append(QChar(char16_t(p[i] | p[i + 1] << 8)));
                i += 2;
            } else {
                break;
            }
        }
        return text;
    }
    text.resize(size / 2);
    for (qsizetype i = 0; i < size / 2; ++i)
        text[i] = QChar(char16_t(p[2 * i] | p[2 * i + 1] << 8));
    return text;
}

QString decodeJet3(const char* data, qsizetype size)
{
    QString text(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i) {
        const unsigned char c = static_cast<unsigned char>(data[i]);
        text[i] = QChar(c >= 0x80 && c < 0xa0 ? cp1252High[c - 0x80] : char16_t(c));
    }
    return text;
}

namespace {

// The page size of the Jet file open at fd, from its version at 0x14: 2 KB
// in Jet 3, 4 KB after. Its size is a whole number of them.
quint32 pageCount(int fd)
{
    struct stat st {};
    unsigned char version = 0;
    if (::fstat(fd, &st) != 0 || ::pread(fd, &version, 1, 0x14) != 1)
        throw damaged(QStringLiteral("it is too short to be a Jet database"));
    const qint64 pageSize = version == 0 ? 2048 : 4096;
    if (st.st_size < 3 * pageSize || st.st_size % pageSize != 0)
        throw damaged(QStringLiteral("it ends part way through a page (it may have been cut short)"));
    if (st.st_size / pageSize > std::numeric_limits<qint32>::max())
        throw damaged(QStringLiteral("it is larger than a Jet database can be"));
    return quint32(st.st_size / pageSize);
}

// A table dvd that does not hold the rows it says it does.
Unreadable rowsMissing(quint64 declared, quint64 read)
{
    return damaged(QStringLiteral("its table dvd holds %1 rows, %2 of them could be read").arg(declared).arg(read));
}

// The catalogue's entry for the table dvd (any case), or null.
MdbCatalogEntry* dvdEntry(MdbHandle* mdb)
{
    for (guint i = 0; i < mdb->num_catalog; ++i) {
        auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb->catalog, i));
        if (entry->object_type == MDB_TABLE && g_ascii_strcasecmp(entry->object_name, "dvd") == 0)
            return entry;
    }
    return nullptr;
}

void readTable(const QString& path, const std::function<void(const std::vector<Column>&)>& columns,
               const std::function<void(const Row&)>& row)
{
    quint32 pagesInFile = 0;
    {
        // libmdb's own words for a file it cannot open are on standard error.
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            throw FileError::system(path, errno);
        const auto closeFd = qScopeGuard([fd] { ::close(fd); });
        // libmdb reads such a file without its password: it is refused here.
        if (hasPassword(fd))
            throw Unreadable(
                QStringLiteral("the Jet file is protected by a password (remove the password in Access first)"));
        pagesInFile = pageCount(fd);
    }
    std::unique_ptr<MdbHandle, HandleCloser> mdb(mdb_open(QFile::encodeName(path).constData(), MDB_NOFLAGS));
    if (!mdb)
        throw damaged(QStringLiteral("it cannot be opened"));
    const bool jet3 = mdb->f->jet_version == MDB_VER_JET3;
    mdb_set_date_fmt(mdb.get(), "%Y-%m-%d %H:%M:%S");
    mdb_set_boolean_fmt_numbers(mdb.get());
    Pages pages(mdb.get(), pagesInFile);
    // The list of tables is itself a table, defined on page 2.
    const QString tablesWords = QStringLiteral("its list of tables");
    {
        const TablePages tables = pages.checkTable(2, tablesWords);
        MdbCatalogEntry entry{};
        entry.mdb = mdb.get();
        entry.object_type = MDB_TABLE;
        entry.table_pg = 2;
        std::unique_ptr<MdbTableDef, TableFreer> table(mdb_read_table(&entry));
        if (!table || !mdb_read_columns(table.get()))
            throw damaged(QStringLiteral("its list of tables cannot be read"));
        pages.checkRows(tables, placesOf(table.get(), tablesWords), table->num_var_cols, jet3, tablesWords);
    }
    if (!mdb_read_catalog(mdb.get(), MDB_TABLE))
        throw damaged(QStringLiteral("its list of tables cannot be read"));
    MdbCatalogEntry* entry = dvdEntry(mdb.get());
    if (!entry)
        throw Unreadable(QStringLiteral("there is no table dvd in it"));
    const QString dvdWords = QStringLiteral("the table dvd");
    if (entry->table_pg > std::numeric_limits<quint32>::max())
        throw damaged(QStringLiteral("the definition of the table dvd points beyond the end of the file"));
    const TablePages dvd = pages.checkTable(quint32(entry->table_pg), dvdWords);
    std::unique_ptr<MdbTableDef, TableFreer> table(mdb_read_table(entry));
    if (!table)
        throw damaged(QStringLiteral("the definition of the table dvd cannot be read"));
    if (!mdb_read_columns(table.get()) || table->num_cols == 0)
        throw damaged(QStringLiteral("the columns of the table dvd cannot be read"));
    const std::vector<ColumnPlace> places = placesOf(table.get(), dvdWords);
    pages.checkRows(dvd, places, table->num_var_cols, jet3, dvdWords);
    if (dvd.rows != table->num_rows)
        throw rowsMissing(table->num_rows, dvd.rows);

    const unsigned n = table->num_cols;
    std::vector<Column> header(n);
    std::vector<int> types(n);
    std::vector<bool> autoNumber(n);
    // Values of types other than text are taken as libmdb writes them out.
    std::vector<std::vector<char>> bound(n);
    std::vector<int> boundLength(n, 0);
    for (unsigned i = 0; i < n; ++i) {
        auto* col = static_cast<MdbColumn*>(g_ptr_array_index(table->columns, i));
        header[i].name = QString::fromUtf8(col->name);
        types[i] = col->col_type;
        header[i].integer = col->col_type == MDB_BYTE || col->col_type == MDB_INT || col->col_type == MDB_LONGINT;
        autoNumber[i] = col->is_long_auto;
        if (col->is_long_auto && col->col_type != MDB_LONGINT)
            throw damaged(QStringLiteral("the AutoNumber %1 of the table dvd is not a Long Integer").arg(header[i].name));
        if (!isText(col->col_type) && col->col_type != MDB_OLE && col->col_type != MDB_BINARY) {
            bound[i].assign(mdb->bind_size + 1, '\0');
            mdb_bind_column(table.get(), int(i) + 1, bound[i].data(), &boundLength[i]);
        }
    }
    columns(header);

    Row values(n);
    unsigned read = 0;
    // The slots of the page libmdb reads from, taken once a page.
    std::vector<Slot> rows;
    quint32 rowsPage = 0;
    mdb_rewind_table(table.get());
    while (mdb_fetch_row(table.get())) {
        // The row just read, again, for its null mask and its values' bytes.
        if (++read > table->num_rows)
            break;
        const auto* page = mdb->pg_buf;
        if (rows.empty() || table->cur_phys_pg != rowsPage) {
            rows = pages.rowSlots(page, QStringLiteral("a page of the table dvd"));
            rowsPage = table->cur_phys_pg;
        }
        const Slot& slot = rows.at(table->cur_row - 1);
        if (slot.elsewhere)
            throw Unreadable(QStringLiteral("a row of the table dvd is kept where Cinedex cannot read it (compact "
                                            "the database in Access first)"));
        const std::vector<Field> fields = crackRow(page, slot, jet3, places, table->num_var_cols, dvdWords);
        for (unsigned c = 0; c < n; ++c) {
            const Field& f = fields[c];
            const int type = types[c];
            if (type == MDB_BOOL) {
                // Stored in the null mask: never Null.
                values[c] = QByteArray(bound[c].data());
            } else if (f.null) {
                if (autoNumber[c])
                    throw damaged(QStringLiteral("a movie has lost its id (its AutoNumber %1 is empty)")
                                      .arg(header[c].name));
                values[c].reset();
            } else if (isText(type)) {
                const QByteArray raw =
                    type == MDB_MEMO ? pages.longValue(page + f.start, f.size)
                                     : QByteArray(reinterpret_cast<const char*>(page) + f.start, f.size);
                if (!jet3 && raw.size() % 2 != 0 && !raw.startsWith("\xff\xfe"))
                    throw damaged(QStringLiteral("a text of the table dvd is cut in the middle of a character"));
                values[c] = (jet3 ? decodeJet3(raw.constData(), raw.size()) : decodeJet4(raw.constData(), raw.size()))
                                .toUtf8();
            } else if (bound[c].empty()) {
                values[c].reset(); // OLE objects and binary data are not text
            } else {
                values[c] = QString::fromUtf8(bound[c].data()).toUtf8();
            }
        }
        row(values);
    }
    if (read > table->num_rows)
        throw damaged(QStringLiteral("its table dvd holds more rows than the %1 it says").arg(table->num_rows));
    if (read != table->num_rows)
        throw rowsMissing(table->num_rows, read);
}

} // namespace

void readDvd(const QString& path, const std::function<void(const std::vector<Column>&)>& columns,
             const std::function<void(const Row&)>& row)
{
    try {
        readTable(path, columns, row);
    } catch (const Unreadable& e) {
        throw FileError(path, e.description());
    }
}

} // namespace Jet
