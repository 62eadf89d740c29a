#pragma once

// What the tests of the catalogue's operations and of the catalogue tool
// share: files, exports and imports done as the tool does them, and runs of
// the tool.

#include "store/db/Adodb.h"

#include <QByteArray>
#include <QStringList>

#include <functional>

// A file's SHA-256, or "missing".
QByteArray hashOf(const QString& path);

// A connection opened on the catalogue at path as the program opens it.
struct OpenCatalogue : Adodb::Connection
{
    explicit OpenCatalogue(const QString& path) { Open(QStringLiteral("Data Source=") + path); }
};

// Everything the export writes of the catalogue at path.
QByteArray exportOf(const QString& path);

// Imports csv into the catalogue at path, a few bytes at a time; returns the
// problems as "line N: text". At byte failAt (unless -1) the source fails
// with EIO, as a read would.
QStringList importInto(const QString& path, const QByteArray& csv, qint64* imported = nullptr,
                       QStringList* skipped = nullptr, qint64 failAt = -1);

// A run of a program (by default the catalogue tool) with its exit status
// (-1 when it crashed, -2 when it did not finish within a minute and was
// killed) and what it wrote.
struct ToolRun
{
    int exitCode = -1;
    QByteArray out, err;
    bool operator==(const ToolRun&) const = default;
};
// A run as QCOMPARE shows it.
char* toString(const ToolRun& run);
ToolRun runTool(const QStringList& args, const QByteArray& input = {}, const QString& program = {},
                const std::function<void()>& inChild = {});
