// cinedex-bench-catalogue [N [FOLDER]]: times the cinedex-catalogue beside it: import, export and
// backup of N movies (default 1,000,000), each next to its floor measured in
// the same run, and the import's peak resident memory:
//
//   import  vs  the same rows through one prepared insert in one transaction
//               (SQLite C API, the catalogue's schema and connection settings)
//   export  vs  stepping the list's select and writing the same bytes with stdio
//   backup  vs  cp of the catalogue file (and cp followed by an fsync)
//
// The tool runs as its own process, as a user would run it.
#include "store/db/Adodb.h"
#include "store/catalogue/Csv.h"
#include "store/db/Schema.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// The benchmark's environment, passed on to every child it spawns.
extern char** environ;

namespace {

using Movie = std::array<std::string, 8>;

// First letter from A to Z, the rest from a to z, each drawn with rng() % 26.
std::string word(std::mt19937_64& rng, int length)
{
    std::string s;
    for (int i = 0; i < length; ++i)
        s += char((i == 0 ? 'A' : 'a') + rng() % 26);
    return s;
}

// A fixed seed gives the same movies each run; fields contain only letters, digits, spaces and
// hyphens.
std::vector<Movie> makeMovies(int n)
{
    std::mt19937_64 rng(1979);
    std::vector<Movie> movies(static_cast<size_t>(n));
    static const char* const ratings[] = {"G", "PG", "PG-13", "R", "NC-17"};
    for (Movie& m : movies) {
        m[0] = word(rng, 9) + ' ' + word(rng, 10);                                // title, 20
        m[1] = std::to_string(1920 + rng() % 100);                                 // year
        m[2] = word(rng, 7);                                                       // genre
        m[3] = word(rng, 14) + ' ' + word(rng, 14) + ' ' + word(rng, 14) + ' ' + word(rng, 14); // cast, 59
        m[4] = word(rng, 6) + ' ' + word(rng, 8);                                  // director
        m[5] = std::to_string(80 + rng() % 100);                                   // runtime
        m[6] = ratings[rng() % 5];
        m[7] = word(rng, 12);                                                      // studio
    }
    return movies;
}

// Nanoseconds converted to seconds.
double seconds(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e9;
}

// status stays -1 unless the child exits normally.
struct Run
{
    double seconds = 0;
    long maxRssKb = 0;
    int status = -1;
};

// Runs a program to its end, stdout into `out` when given.
Run run(const std::vector<std::string>& args, const char* out = nullptr)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (out)
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    Run r;
    QElapsedTimer t;
    t.start();
    pid_t pid = -1;
    // posix_spawnp searches PATH, so a bare "cp" is found; a failure to start ends the whole
    // benchmark.
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "cannot start %s\n", argv[0]);
        std::exit(1);
    }
    // The peak resident memory of the tool's own image (VmHWM, a high-water
    // mark), read while it runs: what wait reports would count the memory of
    // this program, which the child shared until it started the tool.
    int status = 0;
    QFile proc(QStringLiteral("/proc/%1/status").arg(pid));
    // Polls every 5 ms. WNOHANG returns 0 while the child is still running; VmHWM only grows, so
    // the last sample read is the largest. A child that ends before the first read leaves maxRssKb
    // at 0.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (proc.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : proc.readAll().split('\n')) {
                if (line.startsWith("VmHWM:"))
                    r.maxRssKb = std::max(r.maxRssKb, line.mid(6).trimmed().split(' ').first().toLong());
            }
            proc.close();
        }
        ::usleep(5000);
    }
    r.seconds = seconds(t);
    // A child killed by a signal counts as -1, which then ends the benchmark.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    posix_spawn_file_actions_destroy(&actions);
    if (r.status != 0) {
        std::fprintf(stderr, "%s failed (%d)\n", args[0].c_str(), r.status);
        std::exit(1);
    }
    return r;
}

// Opens a connection with the collation, the busy timeout from Adodb::Connection, full sync, and a
// negative cache_size, which SQLite reads as KiB: -32768 gives 32 MiB.
sqlite3* openLikeTheProgram(const std::string& path)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    TitleOrder::installCollation(db);
    sqlite3_busy_timeout(db, Adodb::Connection::busyTimeoutMs);
    sqlite3_exec(db, "PRAGMA synchronous=FULL; PRAGMA cache_size=-32768", nullptr, nullptr, nullptr);
    return db;
}

// Creating the schema happens before the timer starts; the timed span covers open, every insert,
// commit and close.
double importFloor(const std::string& path, const std::vector<Movie>& movies)
{
    QString error;
    if (!Schema::createEmptyDatabase(QString::fromStdString(path), &error))
        std::exit(1);
    QElapsedTimer t;
    t.start();
    sqlite3* db = openLikeTheProgram(path);
    // IMMEDIATE takes the write lock at BEGIN rather than at the first insert.
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db,
                       "insert into dvd (title, year, genre, \"cast\", director, runtime, rating, studio) "
                       "values (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
                       -1, &st, nullptr);
    for (const Movie& m : movies) {
        for (int c = 0; c < 8; ++c)
            sqlite3_bind_text(st, c + 1, m[size_t(c)].data(), int(m[size_t(c)].size()), SQLITE_STATIC);
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    // A failed commit ends the benchmark, so no floor is reported for rows that were never stored.
    if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
        std::exit(1);
    sqlite3_close(db);
    return seconds(t);
}

// Writes the nine selected columns raw, with commas and CRLF line ends and no quoting. sameBytes
// later checks that the tool's export matches these bytes.
double exportFloor(const std::string& db, const std::string& out)
{
    QElapsedTimer t;
    t.start();
    sqlite3* h = openLikeTheProgram(db);
    FILE* f = std::fopen(out.c_str(), "wb");
    // A 1 MiB buffer with full buffering keeps the number of write calls low.
    static char buffer[1 << 20];
    std::setvbuf(f, buffer, _IOFBF, sizeof buffer);
    std::fputs("id,title,year,genre,cast,director,runtime,rating,studio\r\n", f);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(h, "select * from dvd order by title", -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) {
        for (int c = 0; c < 9; ++c) {
            if (c)
                std::fputc(',', f);
            const auto* p = sqlite3_column_text(st, c);
            std::fwrite(p, 1, size_t(sqlite3_column_bytes(st, c)), f);
        }
        std::fwrite("\r\n", 1, 2, f);
    }
    sqlite3_finalize(st);
    sqlite3_close(h);
    std::fclose(f);
    return seconds(t);
}

// Compares sizes first, then 1 MiB chunks from each file.
bool sameBytes(const std::string& a, const std::string& b)
{
    QFile fa(QString::fromStdString(a)), fb(QString::fromStdString(b));
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly) || fa.size() != fb.size())
        return false;
    while (!fa.atEnd()) {
        if (fa.read(1 << 20) != fb.read(1 << 20))
            return false;
    }
    return true;
}

} // namespace

const char* const usage =
    "usage: cinedex-bench-catalogue [N [FOLDER]]\n"
    "\n"
    "Times the cinedex-catalogue beside this program on N movies (default\n"
    "1,000,000): import, export and backup, each next to its floor measured in\n"
    "the same run. FOLDER, a new folder, keeps the files afterwards.\n";

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.contains(QLatin1String("--help")) || args.contains(QLatin1String("-h"))) {
        std::fputs(usage, stdout);
        return 0;
    }
    bool ok = true;
    // A first argument that is not a number clears ok, so the usage is printed and 2 returned, as
    // for 0, negative values or more than two arguments.
    const int n = args.isEmpty() ? 1000000 : args[0].toInt(&ok);
    if (!ok || n <= 0 || args.size() > 2) {
        std::fputs(usage, stderr);
        return 2;
    }
    // The tool of the same build, beside this program.
    const std::string tool = QFile::encodeName(QCoreApplication::applicationDirPath() + QStringLiteral("/cinedex-catalogue")).toStdString();
    if (::access(tool.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "cinedex-bench-catalogue: %s: not found beside this program\n", tool.c_str());
        return 1;
    }
    // A second argument names a new folder to work in, kept afterwards.
    QTemporaryDir dir;
    const std::string d = argc > 2 ? std::string(argv[2]) : dir.path().toStdString();
    // mkdir fails if FOLDER already exists, so the benchmark never writes into an existing folder.
    if (argc > 2 && ::mkdir(argv[2], 0755) != 0) {
        std::perror(argv[2]);
        return 1;
    }

    // The input CSV has no id column; text is written out whenever it passes 1 MiB, so memory
    // stays bounded.
    const std::vector<Movie> movies = makeMovies(n);
    {
        std::string text = "title,year,genre,cast,director,runtime,rating,studio\r\n";
        FILE* f = std::fopen((d + "/in.csv").c_str(), "wb");
        for (const Movie& m : movies) {
            for (int c = 0; c < 8; ++c) {
                if (c)
                    text += ',';
                Csv::appendField(text, m[size_t(c)]);
            }
            text += "\r\n";
            if (text.size() > (1 << 20)) {
                std::fwrite(text.data(), 1, text.size(), f);
                text.clear();
            }
        }
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }

    // Each figure starts with nothing left to write back from the one before.
    ::sync();
    // The floor imports into its own file, floor.mdb.
    const double floorImport = importFloor(d + "/floor.mdb", movies);
    ::sync();
    const Run import = run({tool, "--catalogue", d + "/dbDVD.mdb", "import", d + "/in.csv"}, "/dev/null");

    ::sync();
    // The export floor reads the catalogue the tool has just imported, so both exports read the
    // same rows.
    const double floorExport = exportFloor(d + "/dbDVD.mdb", d + "/floor.csv");
    ::sync();
    // The tool writes the export to stdout, which run redirects into out.csv.
    const Run exported = run({tool, "--catalogue", d + "/dbDVD.mdb", "export"}, (d + "/out.csv").c_str());
    const bool same = sameBytes(d + "/floor.csv", d + "/out.csv");

    ::sync();
    const Run cp = run({"cp", d + "/dbDVD.mdb", d + "/cp.mdb"});
    ::sync();
    QElapsedTimer t;
    t.start();
    // This span covers both the cp and the fsync of its copy.
    run({"cp", d + "/dbDVD.mdb", d + "/cp2.mdb"});
    const int fd = ::open((d + "/cp2.mdb").c_str(), O_RDONLY);
    ::fsync(fd);
    ::close(fd);
    const double cpSync = seconds(t);
    ::sync();
    const Run backup = run({tool, "--catalogue", d + "/dbDVD.mdb", "backup", d + "/backup.mdb"}, "/dev/null");

    // Sizes are in decimal MB (1e6 bytes).
    std::printf("%d movies, catalogue %.0f MB, CSV %.0f MB; export bytes %s the floor's\n\n", n,
                double(QFile(QString::fromStdString(d + "/dbDVD.mdb")).size()) / 1e6,
                double(QFile(QString::fromStdString(d + "/in.csv")).size()) / 1e6, same ? "identical to" : "DIFFER from");
    std::printf("| operation | floor | floor (s) | cinedex-catalogue (s) | ratio | target |\n|---|---|---:|---:|---:|---:|\n");
    std::printf("| import | one prepared insert, one transaction | %.2f | %.2f | %.2f | 2 |\n", floorImport,
                import.seconds, import.seconds / floorImport);
    std::printf("| export | step the list's select, stdio | %.2f | %.2f | %.2f | 1.5 |\n", floorExport,
                exported.seconds, exported.seconds / floorExport);
    // Both cp figures include starting a process, as the tool's figure does.
    std::printf("| backup | cp | %.2f | %.2f | %.2f | 1.5 |\n", cp.seconds, backup.seconds, backup.seconds / cp.seconds);
    std::printf("| backup | cp, then fsync | %.2f | %.2f | %.2f | |\n", cpSync, backup.seconds, backup.seconds / cpSync);
    std::printf("\nimport peak resident memory: %.0f MB (target 200 MB)\n", double(import.maxRssKb) / 1024.0);
    return 0;
}
