// The editor's insert and update statements, executed through the program's
// connection on a catalogue in memory, store exactly the eight values given
// and change no other row: whatever the values hold, each statement stays one
// statement with eight text literals.
//
// Input: up to sixteen values separated by 0x1E, UTF-8; the first eight are
// added, the next eight replace them.
#include "Fail.h"
#include "editor/Statements.h"
#include "store/db/Adodb.h"
#include "store/base/RuntimeError.h"
#include "store/db/Schema.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

struct Stored
{
    sqlite3_int64 id;
    std::vector<QByteArray> fields;
};

std::vector<Stored> readAll(sqlite3* db)
{
    std::vector<Stored> out;
    // The test relies on this column order matching the order of Statements::Fields, since check
    // compares stored field i with given value i.
    const char* sql = "select id, title, year, genre, \"cast\", director, runtime, rating, studio from dvd order by id";
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK)
        fail("cannot read back");
    while (sqlite3_step(st) == SQLITE_ROW) {
        // Column 0 is the row id. Columns 1 to 8 become fields 0 to 7.
        Stored s{sqlite3_column_int64(st, 0), {}};
        for (int i = 1; i <= 8; ++i) {
            if (sqlite3_column_type(st, i) == SQLITE_NULL) {
                // A null QByteArray stands for SQL null, so it is kept apart from a stored empty
                // text. check refuses it for the saved row.
                s.fields.emplace_back(); // null
                continue;
            }
            const auto* p = static_cast<const char*>(sqlite3_column_blob(st, i));
            // SQLite gives a null pointer for a zero-length value, so "" makes that value an empty
            // but non-null QByteArray.
            s.fields.emplace_back(p ? p : "", sqlite3_column_bytes(st, i));
        }
        out.push_back(std::move(s));
    }
    sqlite3_finalize(st);
    return out;
}

Adodb::Connection& connection()
{
    // The in-memory catalogue and its table are made once per process and shared by every input.
    // Each input then clears the table before it runs.
    static Adodb::Connection* cn = [] {
        auto* c = new Adodb::Connection;
        c->Open(QStringLiteral("Data Source=:memory:"));
        if (sqlite3_exec(c->handle(), Schema::createStatements(), nullptr, nullptr, nullptr) != SQLITE_OK)
            fail("cannot make the table");
        return c;
    }();
    return *cn;
}

bool hasNul(const Statements::Fields& f)
{
    return std::any_of(f.begin(), f.end(), [](const QString& v) { return v.contains(QChar(0)); });
}

// Runs one statement; true when it went in, false when it was refused as it
// must be (a NUL cannot stand in a statement's text).
bool run(Adodb::Connection& cn, const QString& sql, const Statements::Fields& values)
{
    // sqlite3_total_changes counts every row changed on this connection. An accepted insert or
    // update must raise it by exactly one, and a refused one by none.
    const int before = sqlite3_total_changes(cn.handle());
    try {
        cn.Execute(sql);
    } catch (const RuntimeError&) {
        // The only refusal allowed is for a value holding a NUL.
        if (!hasNul(values))
            fail("a statement of ordinary values was refused");
        if (sqlite3_total_changes(cn.handle()) != before)
            fail("a refused statement changed rows");
        return false;
    }
    if (hasNul(values))
        fail("a value with a NUL went in");
    if (sqlite3_total_changes(cn.handle()) != before + 1)
        fail("a statement changed other than one row");
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Adodb::Connection& cn = connection();
    sqlite3* db = cn.handle();
    sqlite3_exec(db, "delete from dvd", nullptr, nullptr, nullptr);
    // These two sentinel rows hold quotes, comment markers, a semicolon and nulls. A statement
    // that escaped its literals would probably disturb them, and check compares them byte for
    // byte.
    sqlite3_exec(db,
                 "insert into dvd (title, year, genre, \"cast\", director, runtime, rating, studio) values "
                 "('Keep', '1979', 'a''b', '', '\"', '--', '/*', ';'), "
                 "('O''Keep', null, null, null, null, null, null, null)",
                 nullptr, nullptr, nullptr);
    const std::vector<Stored> sentinels = readAll(db);

    Statements::Fields added, replaced;
    size_t part = 0, start = 0;
    // The loop runs to i == size so that the last piece is stored too. For example, "a\x1Eb" sets
    // added[0] to "a" and added[1] to "b", and the other values keep their defaults. Pieces after
    // the sixteenth are ignored.
    for (size_t i = 0; i <= size && part < 16; ++i) {
        if (i == size || data[i] == 0x1E) {
            const QString v = QString::fromUtf8(reinterpret_cast<const char*>(data) + start, qsizetype(i - start));
            (part < 8 ? added[part] : replaced[part - 8]) = v;
            ++part;
            start = i + 1;
        }
    }

    auto check = [&](const Statements::Fields& expected, sqlite3_int64 id) {
        const std::vector<Stored> rows = readAll(db);
        // An id of 0 means no row was saved, so only the sentinels may remain.
        if (rows.size() != sentinels.size() + (id ? 1 : 0))
            fail("the row count changed by other than the saved row");
        for (size_t i = 0; i < sentinels.size(); ++i) {
            if (rows[i].id != sentinels[i].id || rows[i].fields != sentinels[i].fields)
                fail("another row changed");
        }
        if (!id)
            return;
        if (rows.back().id != id)
            fail("the saved row has another id");
        for (size_t i = 0; i < 8; ++i) {
            // An empty value must be stored as an empty text, not as null.
            if (rows.back().fields[i] != expected[i].toUtf8() || rows.back().fields[i].isNull())
                fail("a stored value differs from the value given");
        }
    };

    if (!run(cn, Statements::insert(added), added)) {
        check(added, 0);
        return 0;
    }
    // The update is aimed at the row just inserted by passing its rowid as text.
    const sqlite3_int64 id = sqlite3_last_insert_rowid(db);
    check(added, id);
    // A refused update must leave the values the insert stored.
    if (run(cn, Statements::update(replaced, QString::number(id)), replaced))
        check(replaced, id);
    else
        check(added, id);
    return 0;
}
