#pragma once

// The nine columns of the table dvd, said once: the id, then the eight fields
// of a movie in the order the list shows them, each with its field name, its
// caption and its heading in the list. The schema, the statements of the
// program and of the catalogue tool, the CSV header, the check of a
// catalogue, the list's headings and the editor's labels are all written
// from this table.

#include <QByteArray>
#include <QLatin1String>
#include <QStringView>

#include <array>

namespace Columns {

struct Column
{
    const char* field;   // the column's name in the table
    const char* caption; // its name for the user (the editor's label before ':')
    const char* heading; // its heading in the list
};

// The id, numbered by the database.
inline constexpr const char* id = "id";

// The eight fields after the id, in the list's order.
inline constexpr int fieldCount = 8;
inline constexpr std::array<Column, fieldCount> fields = {{
    {"title", "Title", "Title"},
    {"year", "Year", " Year"},
    {"genre", "Genre", "Genre"},
    {"cast", "Cast", "Cast"},
    {"director", "Director", "Director"},
    {"runtime", "Runtime", "Runtime"},
    {"rating", "MPAA Rating", "MPAA Rating"},
    {"studio", "Studio", "Studio"},
}};

// What a column name of another file stands for: a field (0 to 7), the id,
// or nothing.
inline constexpr int idMatch = fieldCount;
inline constexpr int noMatch = -1;

// The field (0 to 7) a name stands for, idMatch for the id, noMatch for
// none: its field name or caption, without regard to case. The caller trims
// the name as its format asks.
inline int match(QStringView name)
{
    if (name.compare(QLatin1String(id), Qt::CaseInsensitive) == 0)
        return idMatch;
    for (int i = 0; i < fieldCount; ++i) {
        if (name.compare(QLatin1String(fields[size_t(i)].field), Qt::CaseInsensitive) == 0
            || name.compare(QLatin1String(fields[size_t(i)].caption), Qt::CaseInsensitive) == 0)
            return i;
    }
    return noMatch;
}

// A field name as an SQL identifier: "cast" is a keyword, so quoted.
inline QByteArray sqlName(const char* field)
{
    return qstrcmp(field, "cast") == 0 ? QByteArray("\"cast\"") : QByteArray(field);
}

// The field names, separated by `separator`, as SQL identifiers when
// `sql`; the id first when withId.
inline QByteArray list(bool withId, const char* separator, bool sql)
{
    QByteArray out;
    auto append = [&](const char* name) {
        if (!out.isEmpty())
            out += separator;
        out += sql ? sqlName(name) : QByteArray(name);
    };
    if (withId)
        append(id);
    for (const Column& c : fields)
        append(c.field);
    return out;
}

} // namespace Columns
