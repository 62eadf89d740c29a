// A second Cinedex process for the reliability tests: it writes to the
// catalogue of a program folder through the program's own connection (cnDVD,
// opened with the program's connection text) and the editor's statements, and
// says on stdout, one line each, what has returned. The tests kill it, run it
// beside the program, or let it hold the file locked.
//
//   reliability_child <folder> saves <firstSeq> <seed>
//       "R" once open, then saves movie firstSeq, firstSeq+1, ... for ever,
//       "S <seq>" after each Execute returned.
//   reliability_child <folder> clear
//       "R" once open, then Clear Database's statement, then "C".
//   reliability_child <folder> hold <ms>
//       takes the file's exclusive lock, "L", keeps it ms milliseconds (or
//       until stdin closes when ms < 0), lets go, "U".
//   reliability_child <folder> import <csv>
//       "R" once open, then imports the CSV file as cinedex-catalogue does,
//       "I <n>" once it returned.
//   reliability_child <folder> restore <backup>
//       "R" once open, then restores the backup as cinedex-catalogue does,
//       "D" once it returned.
//   reliability_child <folder> backupclear
//       "R" once open, then Clear Database's backup ("B" once it returned)
//       and its statement ("C").
//   reliability_child <folder> convert <tool>
//       "R", then converts the Jet catalogue dbDVD.mdb as start-up does on
//       Yes, with <tool> as the catalogue tool, then "K 1" (or "K 0 <why>").
//   reliability_child <folder> serve
//       reads commands from stdin: "save <seq> <seed>" answers "S <seq>" or
//       "E <description>"; "list" answers "V <id> <runtime>" for every row
//       the list's statement returns, then "."; "quit".
#include "app/JetConversion.h"
#include "store/base/Paths.h"
#include "store/base/RuntimeError.h"
#include "store/db/Adodb.h"
#include "reliability/Reliability.h"
#include "app/Globals.h"
#include "store/catalogue/Backups.h"
#include "store/catalogue/Transfer.h"

#include <QCoreApplication>
#include <QDateTime>

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

#include <unistd.h>

namespace {

void say(const std::string& line)
{
    const std::string out = line + "\n";
    size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, out.data() + done, out.size() - done);
        if (n <= 0)
            std::_Exit(3);
        done += size_t(n);
    }
}

// Opens the program's connection as the program does, then says "R".
void openAndSayReady()
{
    cnDVD = std::make_unique<Adodb::Connection>();
    cnDVD->Open(connectionText());
    say("R");
}

int saves(quint64 first, quint64 seed)
{
    openAndSayReady();
    for (quint64 seq = first;; ++seq) {
        cnDVD->Execute(Statements::insert(Reliability::movie(seed, seq)));
        say("S " + std::to_string(seq));
    }
}

// Clear Database's statement, after its backup when backupFirst.
int clear(bool backupFirst)
{
    openAndSayReady();
    if (backupFirst) {
        cnDVD->BeginTrans();
        Backups::intoFolder(cnDVD->path());
        say("B");
    }
    cnDVD->Execute(QStringLiteral("delete from [dvd]"));
    if (backupFirst)
        cnDVD->CommitTrans();
    say("C");
    return 0;
}

int importCsv(const char* csv)
{
    QFile in(QString::fromLocal8Bit(csv));
    if (!in.open(QIODevice::ReadOnly))
        return 1;
    openAndSayReady();
    Csv::Problems problems;
    const auto result = Transfer::importCsv(
        *cnDVD, [&](char* buf, qint64 size) { return in.read(buf, size); }, problems);
    say("I " + std::to_string(result.imported));
    return problems.any() ? 1 : 0;
}

int restore(const char* backup)
{
    openAndSayReady();
    Backups::restore(*cnDVD, QString::fromLocal8Bit(backup));
    say("D");
    return 0;
}

int hold(int ms)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(Paths::ofUser(QStringLiteral("\\dbDVD.mdb"))).constData(), &db,
                        SQLITE_OPEN_READWRITE, nullptr)
            != SQLITE_OK
        || sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) != SQLITE_OK) {
        say(std::string("E ") + sqlite3_errmsg(db));
        return 1;
    }
    say("L");
    if (ms >= 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    } else {
        char c;
        while (::read(STDIN_FILENO, &c, 1) > 0) {
        }
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    say("U");
    return 0;
}

int serve()
{
    openAndSayReady();
    std::string line;
    while (std::getline(std::cin, line) && line != "quit") {
        try {
            if (line.rfind("save ", 0) == 0) {
                unsigned long long seq = 0, seed = 0;
                std::sscanf(line.c_str(), "save %llu %llu", &seq, &seed);
                cnDVD->Execute(Statements::insert(Reliability::movie(seed, seq)));
                say("S " + std::to_string(seq));
            } else if (line == "list") {
                // The list's own statement, read as listDVD reads it.
                Adodb::RecordSet rs;
                rs.Open(QStringLiteral("select * from dvd order by title"), cnDVD.get(), Adodb::adOpenStatic,
                        Adodb::adLockReadOnly);
                while (!rs.Eof()) {
                    say("V " + rs.Fields(u"id").toString().toStdString() + " "
                        + rs.Fields(u"runtime").toString().toStdString());
                    rs.MoveNext();
                }
            }
        } catch (const RuntimeError& e) {
            say(std::string("E ") + e.what());
        }
        if (line == "list")
            say(".");
    }
    cnDVD->Close();
    return 0;
}

int convertJet(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    JetConversion::setTool(QString::fromLocal8Bit(argv[3]));
    const QString catalogue = Paths::ofUser(QStringLiteral("\\dbDVD.mdb"));
    say("R");
    const JetConversion::Outcome outcome =
        JetConversion::convert(catalogue, JetConversion::keptName(catalogue, QDateTime::currentDateTime()));
    say(outcome.converted ? "K 1" : "K 0 " + outcome.error.toStdString());
    return outcome.converted ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <folder> saves|clear|import|restore|backupclear|hold|serve ...\n", argv[0]);
        return 2;
    }
    Paths::setProgramFolder(QString::fromLocal8Bit(argv[1]));
    const std::string mode = argv[2];
    try {
        if (mode == "saves" && argc == 5)
            return saves(std::strtoull(argv[3], nullptr, 10), std::strtoull(argv[4], nullptr, 10));
        if (mode == "clear" || mode == "backupclear")
            return clear(mode == "backupclear");
        if (mode == "hold" && argc == 4)
            return hold(std::atoi(argv[3]));
        if (mode == "import" && argc == 4)
            return importCsv(argv[3]);
        if (mode == "restore" && argc == 4)
            return restore(argv[3]);
        if (mode == "convert" && argc == 4)
            return convertJet(argc, argv);
        if (mode == "serve")
            return serve();
    } catch (const RuntimeError& e) {
        say(std::string("E ") + e.what());
        return 1;
    }
    std::fprintf(stderr, "bad arguments\n");
    return 2;
}
