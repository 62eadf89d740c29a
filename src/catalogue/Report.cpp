/*
 * Formats everything the tool says on standard error, and the usage text. failure() chooses the
 * file a message is about: a FileError's own path, otherwise the catalogue. When the environment
 * asks for reasons, failure() also writes one tab-separated line on standard output.
 */
#include "catalogue/Report.h"

#include <QFile>

#include <cstdio>
#include <cstdlib>

namespace Report {

const char* const usage =
    "usage: cinedex-catalogue [--catalogue FILE] COMMAND [ARGUMENT]\n"
    "\n"
    "Works on dbDVD.mdb beside this tool, or on the catalogue FILE. Cinedex may\n"
    "be running at the same time.\n"
    "\n"
    "  backup [FILE]      a consistent copy into FILE (never replaced); by default\n"
    "                     into Backups/ beside the catalogue as\n"
    "                     dbDVD-YYYYMMDD-HHMMSS.mdb, keeping the newest 10 of those\n"
    "  restore BACKUP     backs up the catalogue as above, then replaces its movies\n"
    "                     with the backup's; refuses anything that is not a catalogue\n"
    "  check              checks the file and its table; prints ok or each problem\n"
    "  export [FILE | -]  every movie in the list's order as CSV (UTF-8, CR LF) into\n"
    "                     a new FILE or onto standard output (the default)\n"
    "  import FILE | -    adds the movies of a CSV file (- for standard input), all\n"
    "                     or none; the first line names the columns. A Jet (Access)\n"
    "                     file's table dvd is read directly\n"
    "  --help             this text\n"
    "\n"
    "Exit status: 0 on success, 1 on failure, 2 on wrong usage.\n";

namespace {

constexpr char prefix[] = "cinedex-catalogue: ";

bool reasonsWanted()
{
    // Read once and cached; only the exact value "1" turns the reasons on.
    static const bool wanted = qgetenv("CINEDEX_CATALOGUE_REASONS") == "1";
    return wanted;
}

} // namespace

void message(const QString& file, const QString& text)
{
    std::fprintf(stderr, "%s%s: %s\n", prefix, QFile::encodeName(file).constData(), text.toUtf8().constData());
}

void failure(const RuntimeError& e, const QString& catalogue, const QString& then)
{
    // A FileError supplies both its path and its bare reason; any other error is told against the
    // catalogue with its description.
    const auto* fileError = dynamic_cast<const FileError*>(&e);
    const QString& file = fileError ? fileError->path() : catalogue;
    const QString& reason = fileError ? fileError->reason() : e.description();
    message(file, reason + then);
    if (reasonsWanted()) {
        // The role comes from comparing paths, so a FileError about the catalogue's own path still
        // counts as "catalogue". Newlines become spaces, so the reason stays on one line.
        QByteArray line = QByteArray("failed\t") + (file == catalogue ? "catalogue" : "file") + '\t' + reason.toUtf8();
        line.replace('\n', ' ');
        std::printf("%s\n", line.constData());
        // Flushed at once so that the line is not held in the buffer of a piped standard output.
        std::fflush(stdout);
    }
}

int wrongUsage(const char* text)
{
    // The usage text follows the message, and 2 matches the exit status given in the usage text.
    std::fprintf(stderr, "%s%s\n%s", prefix, text, usage);
    return 2;
}

QByteArray progressLine(const QString& text)
{
    // The carriage return goes back to the line start, and ESC [K clears what remains, so a
    // shorter text leaves no leftover characters.
    return "\r" + QByteArray(prefix) + text.toUtf8() + "\033[K";
}

} // namespace Report
