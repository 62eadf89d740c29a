#pragma once

// Everything cinedex-catalogue says on standard error, formatted here:
//
//   cinedex-catalogue: FILE: TEXT      a message about a file
//   cinedex-catalogue: TEXT            wrong usage, followed by the usage
//
// A failure names the file it is about: a FileError its own file, any other
// error the catalogue.
//
// A program that runs the tool and shows its failures in its own words sets
// CINEDEX_CATALOGUE_REASONS=1 in its environment: each failure is then also
// written on standard output as one line of three fields separated by tabs,
// "failed", the role of the file it is about ("catalogue" for the catalogue,
// "file" for any other) and the reason, without the file's name and without
// what the message adds for a person ("; nothing imported").

#include "store/base/RuntimeError.h"

#include <QByteArray>
#include <QString>

namespace Report {

// The text of --help.
extern const char* const usage;

// "cinedex-catalogue: FILE: TEXT".
void message(const QString& file, const QString& text);

// The failure e of work on catalogue, with `then` added to the message (not
// to the reason on standard output).
void failure(const RuntimeError& e, const QString& catalogue, const QString& then = {});

// Wrong usage: the text and the usage; returns the exit status 2.
int wrongUsage(const char* text);

// The progress line's text, to be rewritten in place on a terminal.
QByteArray progressLine(const QString& text);

} // namespace Report
