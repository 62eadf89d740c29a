#pragma once

// What the reliability tests share: hostile movie texts from a seeded
// generator, a look at a catalogue file that bypasses the program (integrity,
// raw bytes of every row, a hash of the file), and a child program to kill.

#include "editor/Statements.h"
#include "store/db/Adodb.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QList>
#include <QString>

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>

namespace Reliability {

using Fields = Statements::Fields;

// The seed of a run, said in the log: CINEDEX_SEED when set, otherwise fresh.
inline quint64 seedFromEnvironment()
{
    bool ok = false;
    quint64 seed = qEnvironmentVariable("CINEDEX_SEED").toULongLong(&ok);
    if (!ok)
        seed = std::random_device{}() ^ (quint64(std::random_device{}()) << 32);
    qInfo("seed %llu (CINEDEX_SEED=%llu repeats this run)", seed, seed);
    return seed;
}

// A whole-number setting from the environment, or its default.
inline int envInt(const char* name, int fallback)
{
    bool ok = false;
    const int v = qEnvironmentVariableIntValue(name, &ok);
    return ok ? v : fallback;
}

// A text built from the pieces that break careless quoting, escaping,
// alignment or encoding, mixed with plain letters. Never holds U+0000 (the
// store refuses it, which the editor tests cover) and never a lone surrogate
// (no keyboard or clipboard can put one in a box).
inline QString hostileText(std::mt19937_64& rng, int maxPieces)
{
    static const QString pieces[] = {
        QStringLiteral("'"), QStringLiteral("''"), QStringLiteral("'''"), QStringLiteral("\""),
        QStringLiteral("\"\""), QStringLiteral("\\"), QStringLiteral("\\'"), QStringLiteral(";"),
        QStringLiteral("--"), QStringLiteral("/*"), QStringLiteral("*/"), QStringLiteral("%"),
        QStringLiteral("_"), QStringLiteral("["), QStringLiteral("]"), QStringLiteral("("), QStringLiteral(")"),
        QStringLiteral("\t"), QStringLiteral("\r\n"), QStringLiteral("\n"), QStringLiteral("\r"),
        QStringLiteral(" "), QStringLiteral("  "), QStringLiteral("'); delete from dvd; --"),
        QStringLiteral("' or '1'='1"), QStringLiteral("x'||'y"), QStringLiteral("' where id=1 or '"),
        QStringLiteral("%s%d%n"), QStringLiteral("NULL"), QStringLiteral("\\0"), QStringLiteral("$1"),
        QString(QChar(0x7F)), QString(QChar(0x1B)), QString(QChar(0x01)), QString(QChar(0x08)),
        QString(QChar(0x85)), QString(QChar(0xA0)), QString(QChar(0x2028)), QString(QChar(0xFEFF)),
        QString(QChar(0xFFFD)), QString(QChar(0xFFFF)),
        QStringLiteral("e\u0301"), QStringLiteral("a\u0338\u0301\u0327"), QStringLiteral("\u00C9toile"),
        QStringLiteral("\u05E9\u05DC\u05D5\u05DD"), QStringLiteral("\u0641\u064A\u0644\u0645"),
        QStringLiteral("\u202E'evil'\u202C"), QStringLiteral("\u200F\u200E"),
        QString::fromUcs4(U"\U0001F3AC"), QString::fromUcs4(U"\U0001F468\u200D\U0001F469\u200D\U0001F467"),
        QString::fromUcs4(U"\U0001F1EB\U0001F1F7"), QString::fromUcs4(U"\U00010348"),
        QString::fromUcs4(U"\U0010FFFD"), QStringLiteral("\u4E03\u4EBA\u306E\u4F8D"),
        QStringLiteral("Alien"), QStringLiteral("the"), QStringLiteral("1979"), QStringLiteral("O'Brien"),
    };
    constexpr int pieceCount = int(std::size(pieces));
    QString out;
    const int n = int(rng() % uint64_t(maxPieces + 1));
    for (int i = 0; i < n; ++i) {
        const uint64_t r = rng();
        switch (r % 4) {
        case 0: { // a run of plain letters
            const int len = int((r >> 8) % 8) + 1;
            for (int k = 0; k < len; ++k)
                out += QChar(char16_t('a' + (rng() % 26)));
            break;
        }
        case 1: { // any code point but NUL and the surrogates
            char32_t cp;
            do {
                const uint64_t kind = (r >> 8) % 3;
                cp = kind == 0 ? char32_t(1 + (rng() % 0x7F)) : kind == 1 ? char32_t(rng() % 0x10000)
                                                                           : char32_t(0x10000 + rng() % 0x100000);
            } while (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF));
            out += QString::fromUcs4(&cp, 1);
            break;
        }
        default:
            out += pieces[(r >> 8) % pieceCount];
        }
    }
    return out;
}

// A value of exactly `length` characters with apostrophes throughout.
inline QString longText(std::mt19937_64& rng, int length)
{
    QString out;
    out.reserve(length);
    while (out.size() < length)
        out += hostileText(rng, 6) + QLatin1Char('\'');
    out.truncate(length);
    if (out.size() > 0 && out.at(out.size() - 1).isHighSurrogate())
        out[out.size() - 1] = QLatin1Char('x');
    return out;
}

// The movie a child saves as number `seq`: hostile texts, with the number
// itself in the runtime box so that the row can be told apart.
inline Fields movie(quint64 seed, quint64 seq)
{
    std::mt19937_64 rng(seed * 0x9E3779B97F4A7C15ull + seq);
    Fields f;
    for (QString& v : f)
        v = hostileText(rng, 10);
    if (rng() % 40 == 0)
        f[3] = longText(rng, 4000 + int(rng() % 4000));
    f[0] = QStringLiteral("T") + f[0]; // a title the editor accepts
    f[5] = QString::number(seq);
    return f;
}

// ---- the file, seen without the program -------------------------------------

struct Row
{
    qint64 id = 0;
    std::array<QByteArray, 8> fields; // a Null is a null QByteArray

    bool operator==(const Row&) const = default;
};

class RawDb
{
public:
    explicit RawDb(const QString& path)
    {
        // Read and write, so that a hot journal left by a killed writer is
        // rolled back here as any later opener would.
        if (sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr)
            != SQLITE_OK) {
            m_error = QString::fromUtf8(sqlite3_errmsg(m_db));
            sqlite3_close(m_db);
            m_db = nullptr;
            return;
        }
        TitleOrder::installCollation(m_db);
        sqlite3_busy_timeout(m_db, 10000);
    }
    ~RawDb() { sqlite3_close(m_db); }
    RawDb(const RawDb&) = delete;
    RawDb& operator=(const RawDb&) = delete;

    sqlite3* handle() const { return m_db; }

    // Every row the statement returns, each value as the bytes stored (a
    // Null as a null QByteArray); what went wrong goes to error.
    QList<QList<QByteArray>> query(const char* sql, QString* error = nullptr) const
    {
        QList<QList<QByteArray>> out;
        sqlite3_stmt* st = nullptr;
        if (!m_db || sqlite3_prepare_v2(m_db, sql, -1, &st, nullptr) != SQLITE_OK) {
            if (error)
                *error = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : m_error;
            return out;
        }
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            QList<QByteArray>& row = out.emplace_back();
            for (int i = 0; i < sqlite3_column_count(st); ++i) {
                const auto* p = static_cast<const char*>(sqlite3_column_blob(st, i));
                row << (sqlite3_column_type(st, i) == SQLITE_NULL ? QByteArray()
                                                                   : QByteArray(p ? p : "", sqlite3_column_bytes(st, i)));
            }
        }
        if (rc != SQLITE_DONE && error)
            *error = QString::fromUtf8(sqlite3_errmsg(m_db));
        sqlite3_finalize(st);
        return out;
    }

    // "ok", or every complaint of the check joined.
    QString integrity() const
    {
        QString error;
        QStringList out;
        for (const QList<QByteArray>& complaint : query("PRAGMA integrity_check", &error))
            out << QString::fromUtf8(complaint.value(0));
        if (!error.isEmpty())
            out << error;
        return out.join(QLatin1Char('\n'));
    }

    // Every row of dvd in id order, values as the bytes stored.
    QList<Row> rows(QString* error = nullptr) const
    {
        QList<Row> out;
        for (const QList<QByteArray>& values :
             query("select id, title, year, genre, \"cast\", director, runtime, rating, studio from dvd order by id",
                   error)) {
            Row& r = out.emplace_back();
            r.id = values[0].toLongLong();
            std::copy(values.begin() + 1, values.end(), r.fields.begin());
        }
        return out;
    }

    bool exec(const char* sql) const { return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

private:
    sqlite3* m_db = nullptr;
    QString m_error;
};

// The bytes a text is stored as.
inline std::array<QByteArray, 8> utf8(const Fields& f)
{
    std::array<QByteArray, 8> out;
    for (size_t i = 0; i < 8; ++i)
        out[i] = f[i].toUtf8();
    return out;
}

} // namespace Reliability
