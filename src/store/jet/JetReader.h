#pragma once

// Reads the table dvd of a Jet (Access) database through libmdb. Text and
// Memo values are decoded here from their stored bytes: Jet 4 as UTF-16
// (characters beyond U+FFFF included, in Jet's compressed form or not),
// Jet 3 as Windows-1252, and a Null stays apart from the empty text. Values
// of any other type are the text libmdb makes of them.

#include "store/base/RuntimeError.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace Jet {

struct Column
{
    QString name;
    bool integer = false; // a whole-number type (Byte, Integer, Long Integer)
};

// One row, a value per column in the table's order; nullopt for a Null.
using Row = std::vector<std::optional<QByteArray>>; // UTF-8

// Reads the table `dvd` (any case) of the Jet file at path: `columns` once,
// then `row` for every row in the order stored. Throws FileError naming path
// when the file cannot be read, is protected by a password (before anything
// else is read), has no table dvd, or is damaged (a row or a long value that
// cannot be read); lets through what `columns` and `row` throw.
void readDvd(const QString& path, const std::function<void(const std::vector<Column>&)>& columns,
             const std::function<void(const Row&)>& row);

// The text of stored Jet 4 text bytes (UTF-16LE, or Jet's compressed form
// when they start with FF FE) and of Jet 3 text bytes (Windows-1252).
QString decodeJet4(const char* data, qsizetype size);
QString decodeJet3(const char* data, qsizetype size);

} // namespace Jet
